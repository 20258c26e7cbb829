#ifndef UT_CMSG_H
#define UT_CMSG_H

/* Console messages: numbered rows of message tables, issued with printf
 * arguments through one process-wide chain of issuers. The last issuer of the
 * chain is the default issuer, which prints a message (with a severity prefix
 * for the category system) to the stream its category is routed to. */

#include <stdarg.h>

#include "ut_export.h"

/* The option list that UT_PropertyIssuer appends to (see ut_options.h). */
struct UT_OptionList;

/* Categories; their names, in this order, are the words of the routing text
 * of UT_SetMessages: "none", "system", "threshold_assert", "deadlock",
 * "runtime". */
enum {
    UT_CMSG_CAT_NONE = 0,
    UT_CMSG_CAT_SYSTEM = 1,
    UT_CMSG_CAT_THRESHOLD_ASSERT = 2,
    UT_CMSG_CAT_DEADLOCK = 3,
    UT_CMSG_CAT_RUNTIME = 4,
    UT_CMSG_CATEGORY_COUNT = 5
};

/* Severities; a row of the category system is printed with the prefix of its
 * severity ("Orvane Error: ", ...); severity 0 prints no prefix. */
enum {
    UT_CMSG_SEV_NONE = 0,
    UT_CMSG_SEV_FATAL = 1,
    UT_CMSG_SEV_ERROR = 2,
    UT_CMSG_SEV_WARNING = 3,
    UT_CMSG_SEV_INFO = 4
};

/* Parameter types; the arguments of an issue call follow them in order.
 * Types 0 and 1 are both a string (const char *, may be NULL). */
enum {
    UT_CMSG_PARAM_STRING = 0,
    UT_CMSG_PARAM_STRING1 = 1,
    UT_CMSG_PARAM_INT32 = 2,    /* int */
    UT_CMSG_PARAM_INT64 = 3,    /* int64_t */
    UT_CMSG_PARAM_INT64_PTR = 4 /* int64_t *: the pointed-to value is recorded */
};

/* One row of a message table. A table is a static array of rows; a row is
 * named by its table and its position. Rows never change after start-up. */
typedef struct UT_Cmsg {
    int category;
    const char *key; /* unique within its table; may be NULL */
    int severity;
    const char *text; /* a printf format */
    int param_count;
    const int *param_types; /* param_count entries; NULL when there are none */
} UT_Cmsg;

/* An issuer sees every issued message with the issue call's arguments.
 * Result 1: call this issuer again with the same message and arguments from
 * their start; any other result passes the message to the next issuer.
 * The va_list may be consumed: each call gets its own copy. */
typedef int (*UT_CmsgIssuer)(const UT_Cmsg *message, va_list args);

/* Issues row index of the table through the chain; returns the last issuer's
 * (the default issuer's) result: 0 printed or suppressed, 2 not printable. */
UT_API int UT_Error(const UT_Cmsg *table, int index, ...);
/* The same as UT_Error (used for information rows). */
UT_API int UT_ConsoleMessage(const UT_Cmsg *table, int index, ...);
/* Issues the row only when the warning level is non-zero and level is not
 * above it; otherwise returns the warning level without issuing. */
UT_API int UT_Warning(unsigned int level, const UT_Cmsg *table, int index, ...);
/* Issues the row, then ends the process with exit(exit_code). */
UT_API void UT_Fatal(int exit_code, const UT_Cmsg *table, int index, ...) __attribute__((noreturn));

/* Sets the warning level (initially 3); 0 silences every UT_Warning. */
UT_API void UT_SetWarningLevel(unsigned int level);

/* Puts a new node with the issuer at the head of the chain (never removed). */
UT_API void UT_ConsoleMessageIssuer(UT_CmsgIssuer issuer);

/* Routes categories of the default issuer: a comma-separated list of
 * "<category word>[:<destination>]" where the word is a case-insensitive
 * prefix of one category name and the destination is empty or "default"
 * (standard error), "none" (suppressed) or a file opened for appending.
 * Returns 1 on success, 0 after a message (row 4 or 5 of ut_messages);
 * entries before a bad one stay in force. */
UT_API int UT_SetMessages(const char *routing);

/* Index of the first row whose key equals key (case matters, rows without a
 * key skipped); row_count when there is none or key is NULL. */
UT_API int UT_FindCmsg(const UT_Cmsg *table, int row_count, const char *key);

/* Appends the message as properties to the option list:
 *   <prefix>.<n>.category, .severity, .name, .params, then for parameter i
 *   (from 1) <prefix>.<n>.parami.<i>.type and <prefix>.<n>.param.<i>.value. */
UT_API void UT_PropertyIssuer(const char *prefix, unsigned long n, struct UT_OptionList **list,
                              const UT_Cmsg *message, va_list args);

/* The utility library's own table and its row count, for code outside the
 * library (the table itself is not exported). */
UT_API const UT_Cmsg *UT_GetUtilityMessages(int *row_count);

/* The utility library's table: 46 rows, all of category system. Only code
 * inside libovutil.so links against it; others use UT_GetUtilityMessages. */
#ifdef __cplusplus
extern "C"
#else
extern
#endif
    const UT_Cmsg ut_messages[];

/* Row indexes of ut_messages. */
enum {
    ut_out_of_memory = 0,
    ut_tlsalloc_failed = 1,
    ut_proc_ctl_open_err = 2,
    ut_proc_ctl_write_err = 3,
    ut_msg_append_err = 4,
    ut_msg_bad_category = 5,
    ut_option_no_value = 6,
    ut_option_bad_value = 7,
    ut_option_bad_int = 8,
    ut_option_input_open_failed = 9,
    ut_option_input_seek_failed = 10,
    ut_option_output_open_failed = 11,
    ut_option_output_failed = 12,
    ut_option_bad_unicode_escape = 13,
    ut_option_no_unicode_escape = 14,
    ut_option_eof = 15,
    ut_option_parse_err = 16,
    ut_option_bad_name = 17,
    ut_option_bad_separator = 18,
    ut_option_bad_ovl = 19,
    ut_option_missing_ovl_version = 20,
    ut_option_bad_ovl_version = 21,
    ut_option_missing_orvane_version = 22,
    ut_option_dup_property = 23,
    ut_option_ov_input = 24,
    ut_option_xml = 25,
    ut_unknown_host = 26,
    ut_negotiate_err = 27,
    ut_send_timeout = 28,
    ut_bad_magic = 29,
    ut_recv_timeout = 30,
    ut_busy = 31,
    ut_bad_version = 32,
    ut_bad_product = 33,
    ut_windows_err = 34,
    ut_dup_opt = 35,
    ut_deprecated_opt = 36,
    ut_tick_sig_fail = 37,
    ut_tick_proc_fail = 38,
    ut_tick_bind_fail = 39,
    ut_tick_mixed_avail = 40,
    ut_unbind_fail = 41,
    ut_sig_reset_fail = 42,
    ut_no_cpu_timing = 43,
    ut_message_io_fail = 44,
    ut_using_orvane_options = 45,
    UT_MESSAGES_COUNT = 46
};

#endif
