#ifndef LAUNCHERMESSAGES_H
#define LAUNCHERMESSAGES_H

// The launcher's two console-message tables. Every row is of the category
// system. launcher_messages holds the launcher's own errors and warnings;
// jvminfo_messages the texts that the JVM catalogue's conditional messages
// name by their title. A row is named by its position, and the position is
// also what the recorded message properties carry, so rows never move.

#include "ut_cmsg.h"

extern const UT_Cmsg launcher_messages[];
extern const UT_Cmsg jvminfo_messages[];

// Row indexes of launcher_messages.
enum {
    launcher_defaults_failed = 0,
    launcher_bad_jvminfo_version = 1,
    launcher_jvminfo_exception = 2,
    launcher_unknown_jvminfo_exception = 3,
    launcher_validate_exec_err = 4,
    launcher_validate_err = 5,
    launcher_validate_file_open_err = 6,
    launcher_validate_file_err = 7,
    launcher_validate_fake = 8,
    launcher_exec_error = 9,
    launcher_launch_with_help_err = 10,
    launcher_base_merge_err = 11,
    launcher_unknown_base_merge_err = 12,
    launcher_cannot_remove_connection_file_err = 13,
    launcher_bad_console_port_dead = 14,
    launcher_bad_validate_function = 15,
    launcher_bad_re = 16,
    launcher_jvminfo_parse_exception = 17,
    launcher_jvminfo_parse_unknown_exception = 18,
    launcher_jvminfo_validate_exception = 19,
    launcher_missing_ovrun_jar = 20,
    launcher_missing_req_jar = 21,
    launcher_unsupported_jvm = 22,
    launcher_unsupported_jvm_info = 23,
    launcher_unknown_jvm = 24,
    launcher_no_temp_file = 25,
    launcher_temp_file_failed = 26,
    launcher_no_conn_file = 27,
    launcher_test_file_open_failed = 28,
    launcher_test_file_write_failed = 29,
    launcher_jvminfo_validate_unknown_exception = 30,
    launcher_jvminfo_bad_element = 31,
    launcher_jvminfo_bad_return = 32,
    launcher_jvminfo_bad_base = 33,
    launcher_jvminfo_bad_ov_opt = 34,
    launcher_jvminfo_unknown_err = 35,
    launcher_no_suggested_opts = 36,
    launcher_no_complicated_args = 37,
    launcher_no_jvm = 38,
    launcher_cm_failed_dead = 39,
    launcher_orvane_launch_exception = 40,
    launcher_unexpected_launch_exception = 41,
    launcher_unexpected_exception = 42,
    launcher_arg_no_value = 43,
    launcher_bad_jvm_arg = 44,
    launcher_write_ovl_failed = 45,
    launcher_exec_format_dir_not_found = 46,
    launcher_jvminfo_modified = 47,
    launcher_bad_warning_level = 48,
    launcher_redir_stderr_err = 49,
    launcher_redir_stdout_err = 50,
    launcher_expand_env_err = 51,
    launcher_non_standard_jvminfo = 52,
    launcher_jvm_exit_err = 53,
    launcher_dup_option = 54,
    launcher_orvane_version = 55,
    launcher_missing_envvar = 56,
    LAUNCHER_MESSAGES_COUNT = 57
};

// Row indexes of jvminfo_messages: the two rows every catalogue may use; the
// others are found by their key.
enum {
    jvminfo_generic = 0, // UTF-8 text
    jvminfo_missing = 1,
    JVMINFO_MESSAGES_COUNT = 34
};

// The warning level a warning row of launcher_messages is issued with; 0 for an
// error row (and for an index outside the table).
unsigned int launcherWarningLevel(int index);

// Issues an error row of launcher_messages.
template <typename... Args>
void launcherError(int index, Args... args)
{
    UT_Error(launcher_messages, index, args...);
}

// Issues a warning row of launcher_messages at its own warning level, so the
// user's warning level decides whether it is shown (and recorded).
template <typename... Args>
void launcherWarning(int index, Args... args)
{
    UT_Warning(launcherWarningLevel(index), launcher_messages, index, args...);
}

// A catalogue's conditional message: the jvminfo_messages row whose key is the
// title, else jvminfo_generic with the text, else jvminfo_missing. Each row is
// issued with its own severity; a title that names jvminfo_generic itself gets
// the text (or "") as its parameter.
void issueCatalogueMessage(const char *title, const char *text);

#endif
