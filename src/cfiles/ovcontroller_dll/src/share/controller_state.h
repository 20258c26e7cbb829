#ifndef CONTROLLER_STATE_H
#define CONTROLLER_STATE_H

// The controller's process-wide state, shared by the link and the actions.

#include <stdarg.h>
#include <stdint.h>

#include <atomic>

#include "ov_controller.h"
#include "ovlock.h"
#include "ut_cmsg.h"

class OVLog;
struct UT_OptionList;

// The link's items are set once, by the thread that connects, while the
// client's other threads may already log and send: those they read are atomic.
struct ControllerState {
    std::atomic<unsigned int> status{0};
    OVLog *log = nullptr; // set by CO_Initialize, before any other call
    std::atomic<unsigned int> ccmLevel{0};
    std::atomic<unsigned int> errorLevel{0};
    std::atomic<int> socket{-1};
    char *host = nullptr;
    int port = -1;
    int cmPort = 0;
    std::atomic<const char *> peerName{"unknown target"};
    std::atomic<OVLock *> linkLock{nullptr};
    // Guarded by the link lock: the reader's stop flag, whether the reader runs,
    // and a socket the link closed while the reader received on it, which the
    // reader closes as it leaves.
    bool stop = false;
    bool readerRunning = false;
    int socketToClose = -1;
    vmid_ readerKey = 0;
    char *readerName = nullptr;

    // Actions.
    std::atomic<int> useCaseState{2}; // 1 started, 2 finished
    unsigned int useCaseCounter = 0;
    int64_t programStartTime = 0;
    UT_OptionList **executionLog = nullptr;
    int finishOnExit = 0;
};

extern ControllerState controller;

// A controller trace line: written when the cached level of "ccm" is at least
// threshold.
void ccmLog(int threshold, const char *format, ...);
// A line written without a level test (the caller has tested a level).
void controllerLog(const char *format, ...);

// The request rule: active and not terminating.
inline bool requestAllowed()
{
    return (controller.status.load() & (CO_STATUS_ACTIVE | CO_STATUS_TERMINATING)) ==
           CO_STATUS_ACTIVE;
}

// Splits the socket value "<host>:<port>" at its last colon into the host and
// port: 1 with a host, 0 when no connection is wanted (no value or "none"),
// -1 for a port text that is not a whole decimal number or is above 65535
// (after the error co_bad_port).
int getSocketInfo(const char *value);

// Ends the link: stop flag, socket closed, the layer's sockets gone.
void closeLink();

// The program's suspension by the controller (0 done, 1 refused) and its end.
int suspendProgram(vmid_ thread, int flags);
void resumeProgram(vmid_ thread, int flags);

// The stop request from the peer: last frame with code 2, link closed, exit 255.
void stopProgramRequest();

extern const UT_Cmsg co_messages[];
enum {
    co_ignore_start = 0,
    co_ignore_finish = 1,
    co_bad_port = 2
};

#endif
