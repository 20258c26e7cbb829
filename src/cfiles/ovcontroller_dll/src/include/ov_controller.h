#ifndef OV_CONTROLLER_H
#define OV_CONTROLLER_H

/* The controller: the engine's link to the Connection Manager (or a console)
 * and the actions that the analysis client library and the peer's requests
 * start. CO_Initialize comes before every other call. A thread key is the
 * calling thread's JNIEnv pointer. */

#include <stdint.h>

#include "ov_api.h"

#ifdef __cplusplus
#define CO_API extern "C" __attribute__((visibility("default")))
#else
#define CO_API extern __attribute__((visibility("default")))
#endif

struct UT_OptionList;

/* Status word bits. */
#define CO_STATUS_CONNECTING 0x1u
#define CO_STATUS_MAY_SEND 0x2u
#define CO_STATUS_CONNECTED 0x4u
#define CO_STATUS_ACTIVE 0x8u
#define CO_STATUS_SUSPENDED 0x100u
#define CO_STATUS_TERMINATING 0x200u
#define CO_STATUS_MARK_PERFORMANCE 0x8000u
#define CO_STATUS_MARK_COVERAGE 0x10000u

/* The port taken when the socket value names none, or a port below 1. */
#define CO_DEFAULT_PORT 52991

/* ---- Link and status ---- */
CO_API void CO_Initialize(void);
/* 1 when connected or when no connection is needed; 0 for a bad port text or a
 * host that cannot be reached. A refused handshake ends the process (status 2). */
CO_API int CO_ConnectToViewer(void);
CO_API unsigned int CO_CheckState(unsigned int mask);
CO_API void CO_SetStatus(unsigned int set, unsigned int clear);

/* ---- Actions ---- */
/* The list that receives the use-case properties: the address of the client's
 * list, so that a property put at its head is seen there. */
CO_API void CO_ExecutionLog(struct UT_OptionList **list);
CO_API void CO_ProgStartTime(int64_t nanoseconds);
CO_API void CO_ProgramInfo(void);
CO_API void CO_SetFinishUseCaseOnExit(int finish);
CO_API int CO_StartUseCase(vmid_ thread, const char *cause);
CO_API int CO_FinishUseCase(vmid_ thread, const char *name, const char *cause);
CO_API void CO_SetUseCaseStarted(int started, const char *cause);
CO_API void CO_SendUseCaseStatus(void);
CO_API int CO_SnapshotReqHandler(vmid_ thread, const char *name, const char *cause);
CO_API void CO_SnapshotAvailable(unsigned int number, const char *first, const char *second);
CO_API int CO_ClearDataReqHandler(vmid_ thread, unsigned char flag);
CO_API int CO_GCRunReqHandler(void);
/* Sends the collection's start and keeps the link lock until CO_GCFinish. */
CO_API void CO_GCStart(int64_t value);
CO_API void CO_GCFinish(void);
CO_API void CO_ProgramExitBreakpoint(vmid_ thread, signed char code);
CO_API void CO_BasicRuntimeMetrics(int64_t value, unsigned char flag, const int64_t *five);
CO_API void CO_CovState(unsigned char state, const unsigned char *second);
CO_API void CO_CovClassInfo(int64_t id, const char *first, const char *second, int32_t value);
CO_API void CO_CovMethodInfo(int64_t first, int64_t second, const char *name, const char *signature,
                             unsigned char flag, int32_t a, int32_t b, int32_t c, int32_t d);
CO_API void CO_CovHitData(int count, const int64_t *triples);

#endif
