// The agent's console-message table. Row order is fixed: the row indexes of
// agent.h name them.

#include "agent.h"

namespace {
// Holds the text, severity and parameter kinds of the agent's console messages in one constant
// array. Callers pass ag_messages with a row index to UT_Error or UT_Fatal, followed by the values
// for that row's conversions. The small int arrays ahead of the table describe those values, one
// entry for each conversion, and rows with the same pattern share an array. Nothing here runs; a
// static assertion ties the number of rows to AG_MESSAGE_COUNT.
const int params_0[] = {0};
// A 0 entry goes with a plain %s in the text. The three here serve ag_bad_socket_port_dead, which
// takes the port as a string because it reports text that is no valid integer, and then the two
// sides of "%s=%s".
const int params_0_0_0[] = {0, 0, 0};
// A 1 entry goes with %<utf8:s>, used for the task class and property names. It is kept apart from
// 0 although both stand for a string, so changing a text from one conversion to the other means
// changing the row's array as well.
const int params_1[] = {1};
// A 2 entry goes with %d, as in ag_bad_callback and ag_bad_client_id, so the caller passes an int
// there and not text.
const int params_2[] = {2};
// Mixed pattern for ag_bad_socket_port_value_dead: the number for %d comes first, then the two
// strings of "%s=%s". Entries follow the text from left to right, so a wording with the number at
// the end would need {0, 0, 2} and callers that pass their values in that order.
const int params_2_0_0[] = {2, 0, 0};
} // namespace

const UT_Cmsg ag_messages[] = {
    {UT_CMSG_CAT_SYSTEM, "ag_unexpected_obj_id", UT_CMSG_SEV_FATAL, "internal error: unexpected request for object ID\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_builtin_tls_reqd", UT_CMSG_SEV_FATAL, "internal error: JVMTI requires built-in TLS\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_multiple_input_dead", UT_CMSG_SEV_FATAL, "Multiple \"-ov_input\" values found on command line.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_input_exception", UT_CMSG_SEV_FATAL, "internal error: %s\n", 1, params_0},
    {UT_CMSG_CAT_SYSTEM, "ag_unknown_input_exception", UT_CMSG_SEV_FATAL, "internal error: unexpected error parsing input file\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_dup_register", UT_CMSG_SEV_FATAL, "internal error: already have a registered client\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_no_dispatch", UT_CMSG_SEV_FATAL, "internal error: client %s must provide a dispatch function\n", 1, params_0},
    {UT_CMSG_CAT_SYSTEM, "ag_bad_callback", UT_CMSG_SEV_FATAL, "internal error: bad callback event %d\n", 1, params_2},
    {UT_CMSG_CAT_SYSTEM, "ag_bad_client_id", UT_CMSG_SEV_FATAL, "internal error: bad client id %d\n", 1, params_2},
    {UT_CMSG_CAT_SYSTEM, "ag_setup_no_env", UT_CMSG_SEV_FATAL, "internal error: Unable to set up instrumentation for Orvane.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_agent_class_err", UT_CMSG_SEV_FATAL, "internal error: Unable to find Orvane class; check boot class path.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_reg_native_err", UT_CMSG_SEV_FATAL, "internal error: Unable to instrument for Orvane; VM may be unsupported.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_get_field_err", UT_CMSG_SEV_FATAL, "internal error: Unable to enable instrumention for Orvane; VM may be unsupported.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_lock_pool_lock", UT_CMSG_SEV_FATAL, "internal error: unable to allocate main lock pool lock\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_task_bad_class", UT_CMSG_SEV_FATAL, "internal error: Unable to find agent task class %<utf8:s>\n", 1, params_1},
    {UT_CMSG_CAT_SYSTEM, "ag_task_bad_method", UT_CMSG_SEV_FATAL, "internal error: Unable to find agent task method %s()\n", 1, params_0},
    {UT_CMSG_CAT_SYSTEM, "ag_no_function", UT_CMSG_SEV_ERROR, "internal error: The \"-ov_function\" option is required.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_bad_server_classes", UT_CMSG_SEV_ERROR, "internal error: The \"-ov_server_classes\" option requires at least one package.", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_bad_snapshot_dir", UT_CMSG_SEV_ERROR, "\"-ov_snapshot_dir=%s\" does not specify a writable directory.", 1, params_0},
    {UT_CMSG_CAT_SYSTEM, "ag_bad_connection_port", UT_CMSG_SEV_ERROR, "internal error: connection port not defined in \"%s\".", 1, params_0},
    {UT_CMSG_CAT_SYSTEM, "ag_bad_socket_port_dead", UT_CMSG_SEV_ERROR, "internal error: Invalid integer \"%s\" for port in \"%s=%s\"; must be between 1025 and 65535 inclusive.\n", 3, params_0_0_0},
    {UT_CMSG_CAT_SYSTEM, "ag_bad_socket_port_value_dead", UT_CMSG_SEV_ERROR, "Invalid port \"%d\" in \"%s=%s\"; must be between 1025 and 65535 inclusive.\n", 3, params_2_0_0},
    {UT_CMSG_CAT_SYSTEM, "ag_bad_option", UT_CMSG_SEV_ERROR, "Invalid Orvane argument: \"%s\".\n", 1, params_0},
    {UT_CMSG_CAT_SYSTEM, "ag_client_load_failed", UT_CMSG_SEV_ERROR, "internal error: could not load client library \"%s\".\n", 1, params_0},
    {UT_CMSG_CAT_SYSTEM, "ag_client_init_failed", UT_CMSG_SEV_ERROR, "internal error: could not initialize client library \"%s\".\n", 1, params_0},
    {UT_CMSG_CAT_SYSTEM, "ag_destroy_null_monitor", UT_CMSG_SEV_ERROR, "internal error: attempt to destroy null jvm monitor\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_enter_null_monitor", UT_CMSG_SEV_ERROR, "internal error: attempt to enter null jvm monitor\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_exit_null_monitor", UT_CMSG_SEV_ERROR, "internal error: attempt to exit null jvm monitor\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_notify_null_monitor", UT_CMSG_SEV_ERROR, "internal error: attempt to notify null jvm monitor\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_wait_null_monitor", UT_CMSG_SEV_ERROR, "internal error: attempt to wait on null jvmp monitor\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_request_null_class", UT_CMSG_SEV_ERROR, "internal error: Requested CLASS_LOAD for null ID\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_request_null_obj", UT_CMSG_SEV_ERROR, "internal error: Requested OBJECT_ALLOC for null ID\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_request_null_thread", UT_CMSG_SEV_ERROR, "internal error: Requested THREAD_START for null ID\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_request_bad_event", UT_CMSG_SEV_ERROR, "internal error: Requested invalid event\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_client_data_lock_create", UT_CMSG_SEV_ERROR, "internal error: Unable to create Orvane Client Data Lock.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_config_error", UT_CMSG_SEV_ERROR, "\nRun \"ovlauncher -ov_help\" for usage information.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_missing_jvmpi", UT_CMSG_SEV_ERROR, "internal error: Unsupported Java VM: JVMPI is required for Orvane.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_missing_jvmpi_event", UT_CMSG_SEV_ERROR, "internal error: Unsupported Java VM: lacks required JVMPI event.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_create_thread_obj_exception", UT_CMSG_SEV_ERROR, "internal error: Exception creating Thread object (exception may\nappear on standard error stream)\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_create_thread_name_exception", UT_CMSG_SEV_ERROR, "internal error: Exception creating Thread name (exception may\nappear on standard error stream)\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_create_thread_init", UT_CMSG_SEV_ERROR, "internal error: Exception finding Thread initializer (exception may\nappear on standard error stream)\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_create_thread_class", UT_CMSG_SEV_ERROR, "internal error: Exception finding java.lang.Thread (exception may\nappear on standard error stream)\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_no_jvmti", UT_CMSG_SEV_ERROR, "internal error: JVMTI was requested but is not supported on this platform.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_missing_jvmti", UT_CMSG_SEV_ERROR, "internal error: Unsupported Java VM: JVMTI is required.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_missing_jvmti_event", UT_CMSG_SEV_ERROR, "internal error: Unsupported Java VM: lacks required JVMTI event.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_hyla_dump_err", UT_CMSG_SEV_ERROR, "internal error: HYLA error dumping class.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_hyla_invalid_class", UT_CMSG_SEV_ERROR, "internal error: HYLA invalid class.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_dump_write_err", UT_CMSG_SEV_ERROR, "internal error: error writing \"%s\"\n", 1, params_0},
    {UT_CMSG_CAT_SYSTEM, "ag_dump_close_err", UT_CMSG_SEV_ERROR, "internal error: error closing \"%s\"\n", 1, params_0},
    {UT_CMSG_CAT_SYSTEM, "ag_prop_name", UT_CMSG_SEV_ERROR, "internal error: unable to construct property string for %<utf8:s>\n", 1, params_1},
    {UT_CMSG_CAT_SYSTEM, "ag_no_jlsystem", UT_CMSG_SEV_ERROR, "internal error: unable to find java.lang.System to dump properties\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_no_getproperty", UT_CMSG_SEV_ERROR, "internal error: unable to find getProperty() to dump properties\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_agent_class_ex", UT_CMSG_SEV_ERROR, "internal error: Exception loading Orvane class (exception may\nappear on standard error stream)\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_reg_native_ex", UT_CMSG_SEV_ERROR, "internal error: Exception registering Orvane class (exception may\nappear on standard error stream)\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_get_field_ex", UT_CMSG_SEV_ERROR, "internal error: Exception preparing Orvane class (exception may\nappear on standard error stream)\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "ag_dump_file_name", UT_CMSG_SEV_WARNING, "internal error: Unable to determine class name for dump file;\nusing \"%s\".\n", 1, params_0},
    {UT_CMSG_CAT_SYSTEM, "ag_dump_open_err", UT_CMSG_SEV_WARNING, "internal error: Unable to open \"%s\" for dump file.\n", 1, params_0},
    {UT_CMSG_CAT_SYSTEM, "ag_untrusted_connection_file", UT_CMSG_SEV_ERROR, "Connection file \"%s\" is not owned by the current user or can be written by others.\n", 1, params_0},
};

// The array has no written size, so its row count comes from the initialiser, as total bytes over
// the bytes of one row. Adding a row without raising AG_MESSAGE_COUNT, or the reverse, stops the
// build. Only the number is checked: two swapped rows, or a row and an index added at different
// places, still compile and pair an index with another row's text.
static_assert(sizeof ag_messages / sizeof ag_messages[0] == AG_MESSAGE_COUNT, "one row per index");
