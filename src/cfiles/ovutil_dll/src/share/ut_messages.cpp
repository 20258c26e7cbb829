// The utility library's own message table. Every row is of the category
// system; rows are named by position (the indexes in ut_cmsg.h). Rows 2, 3, 14
// and 37-42 come from other platforms and nothing here issues them; row 28 is
// kept although no code path issues it.

#include "ut_cmsg.h"

namespace {

// Parameter type lists, shared by the rows with the same signature.
const int params_i[] = {UT_CMSG_PARAM_INT32};
// A list holds no length and no end mark, so the count in the row must equal both its number of
// entries and the conversions in the text. Row 36 has "%s" as its whole text: the help text given
// by UT_applyOptions is an argument there, and a percent sign in it is not read as a conversion.
const int params_s[] = {UT_CMSG_PARAM_STRING};
// Used by row 7 alone. UT_validateSingleValue passes the option name, the trimmed value, the name
// again and the allowed values joined by "|". For an option "mode" with the value "x" and the
// choices "on" and "off" the text reads "Invalid option: mode=x, should be mode=[on|off]."
const int params_s_s_s_s[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING,
                              UT_CMSG_PARAM_STRING};
// Both entries have the same type, so the list cannot reveal swapped arguments; the order follows
// from each text. Row 20 takes the file and then the version, row 23 the property and then the
// file, and row 35 the option name and then the value being dropped.
const int params_s_s[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING};
// For row 16: file, line number, reason. The integer must stay in the middle, where the text has
// its "%d"; changing the order of the text means changing this list and the callers' arguments
// with it.
const int params_s_i_s[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_INT32, UT_CMSG_PARAM_STRING};
// Shared by rows 21 and 45. In row 21 the version found in the file comes before the expected one,
// and only the order of the arguments tells them apart.
const int params_s_s_s[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING};

} // namespace

// Builds one row. The macro takes the text last, while the structure wants it before the count and
// the types, so the arguments are reordered here. #key stores the index name as spelled, without
// expanding it, but does not place the row: a key in the wrong position still compiles. A row
// without parameters passes 0 and nullptr. The lists have static storage, so the pointers kept in
// the rows stay valid.
#define UT_ROW(key, sev, count, types, text)                                                       \
    {                                                                                              \
        UT_CMSG_CAT_SYSTEM, #key, sev, text, count, types                                          \
    }

// Callers pass the table and an index, so position alone selects a row. If a row were inserted
// before row 7 without renumbering, ut_option_bad_int (8) would select the text with four "%s"
// while UT_validateNumericValue passes two strings, and formatting would read arguments that were
// never given. A new row therefore needs its index and the count changed along with it. Too many
// rows fail to compile, but too few leave zeroed rows at the end without an error. The linkage
// specification also gives the const array external linkage, which other sources need to refer to
// it.
extern "C" const UT_Cmsg ut_messages[UT_MESSAGES_COUNT] = {
    /*  0 */ UT_ROW(
        ut_out_of_memory, UT_CMSG_SEV_FATAL, 0, nullptr,
        "Out of memory; increase available memory or simplify\nOrvane instrumentation.\n"),
    /*  1 */
    UT_ROW(ut_tlsalloc_failed, UT_CMSG_SEV_FATAL, 1, params_i,
           "internal error: TlsAlloc() failed (errcode = %#x)\n"),
    /*  2 */
    UT_ROW(
        ut_proc_ctl_open_err, UT_CMSG_SEV_ERROR, 1, params_s,
        "internal error: Unable to enable process accounting: could not open /proc/self/ctl: %s\n"),
    /*  3 */
    UT_ROW(ut_proc_ctl_write_err, UT_CMSG_SEV_ERROR, 1, params_s,
           "internal error: Unable to enable process accounting: write to /proc/self/ctl failed: "
           "%s\n"),
    /*  4 */
    UT_ROW(ut_msg_append_err, UT_CMSG_SEV_ERROR, 1, params_s,
           "Unable to open \"%s\" to append messages.\n"),
    /*  5 */
    UT_ROW(ut_msg_bad_category, UT_CMSG_SEV_ERROR, 1, params_s,
           "Unknown or ambiguous message category: \"%s\".\n"),
    /*  6 */
    UT_ROW(ut_option_no_value, UT_CMSG_SEV_ERROR, 1, params_s,
           "No value specified for option %s.\n"),
    /*  7 */
    UT_ROW(ut_option_bad_value, UT_CMSG_SEV_ERROR, 4, params_s_s_s_s,
           "Invalid option: %s=%s, should be %s=[%s].\n"),
    /*  8 */
    UT_ROW(ut_option_bad_int, UT_CMSG_SEV_ERROR, 2, params_s_s,
           "Invalid integer specified in %s=%s.\n"),
    /*  9 */
    UT_ROW(ut_option_input_open_failed, UT_CMSG_SEV_ERROR, 1, params_s,
           "Unable to open file \"%s\".\n"),
    /* 10 */
    UT_ROW(ut_option_input_seek_failed, UT_CMSG_SEV_ERROR, 1, params_s,
           "internal error: unable to seek on option file \"%s\".\n"),
    /* 11 */
    UT_ROW(ut_option_output_open_failed, UT_CMSG_SEV_ERROR, 1, params_s,
           "Unable to open file \"%s\" for writing.\n"),
    /* 12 */
    UT_ROW(ut_option_output_failed, UT_CMSG_SEV_ERROR, 1, params_s, "Error writing \"%s\".\n"),
    /* 13 */
    UT_ROW(ut_option_bad_unicode_escape, UT_CMSG_SEV_ERROR, 1, params_s,
           "Invalid Unicode escape: \"\\u%s\".\n"),
    /* 14 */
    UT_ROW(ut_option_no_unicode_escape, UT_CMSG_SEV_ERROR, 0, nullptr,
           "Unicode escapes are not supported on this platform.\n"),
    /* 15 */
    UT_ROW(ut_option_eof, UT_CMSG_SEV_ERROR, 1, params_s,
           "Unexpected end of input reading file \"%s\"."),
    /* 16 */
    UT_ROW(ut_option_parse_err, UT_CMSG_SEV_ERROR, 3, params_s_i_s,
           "Unable to parse file \"%s\", line %d: %s\n"),
    /* 17 */ UT_ROW(ut_option_bad_name, UT_CMSG_SEV_ERROR, 0, nullptr, "Invalid property name.\n"),
    /* 18 */
    UT_ROW(ut_option_bad_separator, UT_CMSG_SEV_ERROR, 0, nullptr,
           "Invalid separator: expecting \"=\" or \":\".\n"),
    /* 19 */
    UT_ROW(ut_option_bad_ovl, UT_CMSG_SEV_ERROR, 1, params_s, "Unable to read OVL file \"%s\".\n"),
    /* 20 */
    UT_ROW(ut_option_missing_ovl_version, UT_CMSG_SEV_ERROR, 2, params_s_s,
           "First property of OVL file \"%s\" must be \"ovl_version=%s\".\n"),
    /* 21 */
    UT_ROW(ut_option_bad_ovl_version, UT_CMSG_SEV_ERROR, 3, params_s_s_s,
           "OVL file \"%s\" has unsupported version \"%s\" (expected %s).\n"),
    /* 22 */
    UT_ROW(ut_option_missing_orvane_version, UT_CMSG_SEV_ERROR, 1, params_s,
           "Second property of OVL file \"%s\" must be \"orvane_version=[version]\".\n"),
    /* 23 */
    UT_ROW(ut_option_dup_property, UT_CMSG_SEV_ERROR, 2, params_s_s,
           "Duplicate property \"%s\" in OVL file \"%s\".\n"),
    /* 24 */
    UT_ROW(ut_option_ov_input, UT_CMSG_SEV_ERROR, 1, params_s,
           "Option \"-ov_input\" is not allowed in OVL file \"%s\""),
    /* 25 */
    UT_ROW(ut_option_xml, UT_CMSG_SEV_ERROR, 1, params_s,
           "Unable to use file \"%s\"; XML format no longer supported"),
    /* 26 */
    UT_ROW(ut_unknown_host, UT_CMSG_SEV_ERROR, 1, params_s,
           "Unable to connect to unknown host: \"%s\"\n"),
    /* 27 */
    UT_ROW(ut_negotiate_err, UT_CMSG_SEV_ERROR, 0, nullptr,
           "Unable to negotiate connection to Orvane Connection Manager.\n"),
    /* 28 */
    UT_ROW(ut_send_timeout, UT_CMSG_SEV_ERROR, 0, nullptr,
           "Send time-out while negotiating connection.\n"),
    /* 29 */
    UT_ROW(ut_bad_magic, UT_CMSG_SEV_ERROR, 0, nullptr,
           "internal error: Orvane Connection Manager refused magic number.\n"),
    /* 30 */
    UT_ROW(ut_recv_timeout, UT_CMSG_SEV_ERROR, 0, nullptr,
           "Receive time-out while negotiating connection.\n"),
    /* 31 */
    UT_ROW(
        ut_busy, UT_CMSG_SEV_ERROR, 0, nullptr,
        "internal error: Orvane Connection Manager already connected to another Orvane Engine.\n"),
    /* 32 */
    UT_ROW(ut_bad_version, UT_CMSG_SEV_ERROR, 0, nullptr,
           "internal error: Incorrect Orvane Connection Manager version number.\n"),
    /* 33 */
    UT_ROW(ut_bad_product, UT_CMSG_SEV_ERROR, 0, nullptr,
           "internal error: Attempt to connect to Orvane Connection Manager of wrong product.\n"),
    /* 34 */
    UT_ROW(ut_windows_err, UT_CMSG_SEV_ERROR, 2, params_s_s, "internal error: %s error: %s\n"),
    /* 35 */
    UT_ROW(ut_dup_opt, UT_CMSG_SEV_WARNING, 2, params_s_s,
           "Argument \"%s\" is specified multiple times;\nignoring previous value of \"%s\".\n"),
    /* 36 */ UT_ROW(ut_deprecated_opt, UT_CMSG_SEV_WARNING, 1, params_s, "%s"),
    /* 37 */
    UT_ROW(ut_tick_sig_fail, UT_CMSG_SEV_WARNING, 0, nullptr,
           "internal error: TICK register unavailable: unable to test safely.\n"),
    /* 38 */
    UT_ROW(
        ut_tick_proc_fail, UT_CMSG_SEV_WARNING, 1, params_s,
        "internal error: TICK register unavailable: error accessing processor information: %s\n"),
    /* 39 */
    UT_ROW(ut_tick_bind_fail, UT_CMSG_SEV_WARNING, 1, params_s,
           "internal error: TICK register unavailable: could not bind LWP: %s\n"),
    /* 40 */
    UT_ROW(ut_tick_mixed_avail, UT_CMSG_SEV_WARNING, 1, params_i,
           "internal error: Processor %d TICK register access is out of sync.\n"),
    /* 41 */
    UT_ROW(ut_unbind_fail, UT_CMSG_SEV_WARNING, 1, params_s,
           "internal error: Could not unbind LWP: %s\n"),
    /* 42 */
    UT_ROW(ut_sig_reset_fail, UT_CMSG_SEV_WARNING, 0, nullptr,
           "internal error: Error restoring previous illegal instruction signal handler.\n"),
    /* 43 */
    UT_ROW(ut_no_cpu_timing, UT_CMSG_SEV_WARNING, 0, nullptr,
           "CPU usage timing unavailable; using elapsed time.\n"),
    /* 44 */
    UT_ROW(ut_message_io_fail, UT_CMSG_SEV_ERROR, 0, nullptr,
           "File output error writing message file; further messages will be logged to the default "
           "error stream.\n"),
    /* 45 */
    UT_ROW(ut_using_orvane_options, UT_CMSG_SEV_INFO, 3, params_s_s_s, "%s: Using %s \"%s\"\n"),
};

#undef UT_ROW

// The table stays inside the library; code outside it reaches the rows here.
UT_API const UT_Cmsg *UT_GetUtilityMessages(int *row_count)
{
    // The count is optional: a caller that already knows its index may pass NULL. The value is the
    // declared bound of the array, so valid indexes run from 0 to one less.
    if (row_count != nullptr)
        *row_count = UT_MESSAGES_COUNT;
    // This is the table itself, not a copy. The caller must neither free nor change it, and the
    // pointer holds only while the library stays loaded.
    return ut_messages;
}
