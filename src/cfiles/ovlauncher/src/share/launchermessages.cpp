// The launcher's console-message tables. Row order is fixed: the row indexes
// of launchermessages.h name them, and recorded message properties depend on
// them.

#include "launchermessages.h"

namespace {
// Holds the texts the launcher can show and picks one for a validation result. Each row of the two
// message tables joins a name, a severity and a format to a parameter count and a type list, and
// rows with the same argument shape share one of the lists below. launcher_messages goes with
// launcherWarningLevel, which turns a row index into a level through a separate list.
// jvminfo_messages is also searched by name: issueCatalogueMessage looks up a title and falls back
// to a generic or a missing-message row. The tables are constant and the functions keep no state,
// so calls may come in any order.
const int params_i[] = {UT_CMSG_PARAM_INT32};
// For rows whose format holds a single %s, whatever the string means there: a file name, an option
// or an exception text. Because many rows point at this one array, changing it changes the
// declared arguments of all of them; a row that needs another shape should get its own list.
const int params_s[] = {UT_CMSG_PARAM_STRING};
// The length must equal the count given in the row, here 2, since the array itself carries no
// length. The entries follow the order of the format: launcher_expand_env_err takes the variable
// name first and the reason it was not expanded second.
const int params_s_s[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING};
// Used by launcher_dup_option, whose three strings are easy to swap because they share one type.
// The order is the option, the value being dropped and the value being kept: with -x, a and b the
// text says that a is ignored and b is used.
const int params_s_s_s[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING};
// Goes with the formats that print through %<utf8:s> instead of plain %s, namely
// launcher_unsupported_jvm_info and jvminfo_generic. The type code differs from the one in
// params_s although both describe one string, so the format and the list of a row have to be
// changed together.
const int params_u[] = {UT_CMSG_PARAM_STRING1};
// The warning level of each warning row.
struct WarningLevel {
    // Position of the warning in launcher_messages, written with its named index and not as a
    // number. Positions in jvminfo_messages do not belong here: the two tables are numbered
    // separately, so the same number would mean a different message in each.
    int index;
    // Returned unchanged by launcherWarningLevel. The entries use 2 and 3; 0 must stay unused,
    // because that is the answer for a row that has no entry, and a caller could not tell the two
    // cases apart.
    unsigned int level;
};
// Covers each row of launcher_messages that has warning severity, and no error row. The list is
// kept apart from the table, so nothing ties the two together at compile time: a warning added to
// the table without an entry here still compiles and simply gets level 0. The order of entries is
// free, since they are found by index and not by position, but an index should appear once,
// because the first match wins.
const WarningLevel warningLevels[] = {
    {launcher_jvminfo_modified, 3}, {launcher_bad_warning_level, 2},
    {launcher_redir_stderr_err, 2}, {launcher_redir_stdout_err, 2},
    {launcher_expand_env_err, 3},   {launcher_non_standard_jvminfo, 2},
    {launcher_jvm_exit_err, 2},     {launcher_dup_option, 3},
    {launcher_orvane_version, 3},   {launcher_missing_envvar, 3},
};
} // namespace

// In each row the parameter count, the type list and the conversions in the format have to agree.
// For example, launcher_validate_err has one %d, a count of 1 and params_i, while a row without
// conversions has 0 and a null list. Changing a format to take another value means changing all
// three, and the arguments wherever the row is issued. The bound is explicit: one row too many
// fails to compile, but one too few leaves a zero-filled row at the end without an error.
const UT_Cmsg launcher_messages[LAUNCHER_MESSAGES_COUNT] = {
    {UT_CMSG_CAT_SYSTEM, "launcher_defaults_failed", UT_CMSG_SEV_ERROR,
     "internal error: error reading defaults file \"%s\".\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_bad_jvminfo_version", UT_CMSG_SEV_ERROR,
     "internal error: unsupported jvminfo.xml file version: %s\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_jvminfo_exception", UT_CMSG_SEV_ERROR,
     "internal error: error loading JvmInfo XML defined properties: %s\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_unknown_jvminfo_exception", UT_CMSG_SEV_ERROR,
     "internal error: unexpected error loading JvmInfo XML defined properties\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_validate_exec_err", UT_CMSG_SEV_ERROR,
     "Unable to validate specified Java VM; error executing Java command.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_validate_err", UT_CMSG_SEV_ERROR,
     "Unable to validate specified Java VM; command failed with exit code %d. Check for invalid "
     "Java command options.\n",
     1, params_i},
    {UT_CMSG_CAT_SYSTEM, "launcher_validate_file_open_err", UT_CMSG_SEV_ERROR,
     "Unable to validate specified Java VM; cannot open validation file.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_validate_file_err", UT_CMSG_SEV_ERROR,
     "Unable to validate specified Java VM; error reading validation file.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_validate_fake", UT_CMSG_SEV_ERROR,
     "Replacement java should not be used for validation.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_exec_error", UT_CMSG_SEV_ERROR,
     "Unable to execute JVM \"%s\".\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_launch_with_help_err", UT_CMSG_SEV_ERROR,
     "Run \"ovlauncher -ov_help\" for usage information.\n\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_base_merge_err", UT_CMSG_SEV_ERROR,
     "internal error: unable to merge with base VM descriptor \"%s\"\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_unknown_base_merge_err", UT_CMSG_SEV_ERROR,
     "internal error: unknown error trying to merge with base VM descriptor \"%s\"\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_cannot_remove_connection_file_err", UT_CMSG_SEV_ERROR,
     "Launcher is exiting but cannot remove temporary connection\nfile. You may have to end the "
     "process manually.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_bad_console_port_dead", UT_CMSG_SEV_ERROR,
     "Invalid port number in \"%s=%s\".\n", 2, params_s_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_bad_validate_function", UT_CMSG_SEV_ERROR,
     "The \"-ov_function\" option must be specified to validate a JVM for a specific Orvane "
     "product.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_bad_re", UT_CMSG_SEV_ERROR,
     "internal error: unable to compile regular expression: \"%s\".", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_jvminfo_parse_exception", UT_CMSG_SEV_ERROR,
     "internal error: error parsing jvminfo.xml file: %s\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_jvminfo_parse_unknown_exception", UT_CMSG_SEV_ERROR,
     "internal error: unknown error parsing jvminfo.xml file\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_jvminfo_validate_exception", UT_CMSG_SEV_ERROR,
     "internal error: error validating jvminfo.xml file: %s\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_missing_ovrun_jar", UT_CMSG_SEV_ERROR,
     "internal error: unable to locate \"%s\".\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_missing_req_jar", UT_CMSG_SEV_ERROR,
     "internal error: unable to locate required jar \"%s\".\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_unsupported_jvm", UT_CMSG_SEV_ERROR,
     "Unsupported JVM for this product: \"%s\".\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_unsupported_jvm_info", UT_CMSG_SEV_ERROR,
     "JVM information: %<utf8:s>\n", 1, params_u},
    {UT_CMSG_CAT_SYSTEM, "launcher_unknown_jvm", UT_CMSG_SEV_ERROR,
     "internal error: JVM not recognized: \"%s\" is not supported.\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_no_temp_file", UT_CMSG_SEV_ERROR,
     "Unable to get file for temporary OVL settings.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_temp_file_failed", UT_CMSG_SEV_ERROR,
     "Unable to save temporary OVL settings file.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_no_conn_file", UT_CMSG_SEV_ERROR,
     "Unable to create connection file.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_test_file_open_failed", UT_CMSG_SEV_ERROR,
     "Unable to create temporary validation file \"%s\".\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_test_file_write_failed", UT_CMSG_SEV_ERROR,
     "Error writing validation file \"%s\".\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_jvminfo_validate_unknown_exception", UT_CMSG_SEV_ERROR,
     "internal error: unknown error validating jvminfo.xml file\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_jvminfo_bad_element", UT_CMSG_SEV_ERROR,
     "internal error: unable to process jvminfo.xml element \"%s\".\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_jvminfo_bad_return", UT_CMSG_SEV_ERROR,
     "internal error: invalid return type in jvminfo.xml \"%s\".\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_jvminfo_bad_base", UT_CMSG_SEV_ERROR,
     "internal error: unable to find base \"%s\" in jvminfo.xml.\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_jvminfo_bad_ov_opt", UT_CMSG_SEV_ERROR,
     "internal error: invalid Orvane option in jvminfo.xml.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_jvminfo_unknown_err", UT_CMSG_SEV_ERROR,
     "internal error: Unknown error processing jvminfo.xml.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_no_suggested_opts", UT_CMSG_SEV_ERROR,
     "internal error: unable to give suggested arguments for unsupported JVM.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_no_complicated_args", UT_CMSG_SEV_ERROR,
     "internal error: unable to give option mappings for unsupported JVM.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_no_jvm", UT_CMSG_SEV_ERROR,
     "Unable to locate JVM; use \"-ov_java\".\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_cm_failed_dead", UT_CMSG_SEV_ERROR,
     "internal error: error launching Connection Manager.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_orvane_launch_exception", UT_CMSG_SEV_ERROR,
     "Exception during launch: %s\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_unexpected_launch_exception", UT_CMSG_SEV_ERROR,
     "internal error: unexpected exception during launch.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_unexpected_exception", UT_CMSG_SEV_ERROR,
     "internal error: unexpected exception.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_arg_no_value", UT_CMSG_SEV_ERROR,
     "No value for argument on command line: \"%s\".\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_bad_jvm_arg", UT_CMSG_SEV_ERROR,
     "Invalid Orvane option \"%s\" in OVL file JVM arguments.\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_write_ovl_failed", UT_CMSG_SEV_ERROR,
     "Unable to write OVL file.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_exec_format_dir_not_found", UT_CMSG_SEV_ERROR,
     "internal error: Specified executable format directory \"%s\" not found.\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_jvminfo_modified", UT_CMSG_SEV_WARNING,
     "The jvminfo.xml file has been modified and may not be officially supported.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_bad_warning_level", UT_CMSG_SEV_WARNING,
     "Ignoring unrecognized warning level \"%s\"\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_redir_stderr_err", UT_CMSG_SEV_WARNING,
     "Unable to redirect standard error stream to \"%s\".\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_redir_stdout_err", UT_CMSG_SEV_WARNING,
     "Unable to redirect standard output stream to \"%s\".\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_expand_env_err", UT_CMSG_SEV_WARNING,
     "Environment variable \"%s\" not expanded: %s\n", 2, params_s_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_non_standard_jvminfo", UT_CMSG_SEV_WARNING,
     "Using non-standard jvminfo file \"%s\"\n", 1, params_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_jvm_exit_err", UT_CMSG_SEV_WARNING,
     "JVM exited with return value of %d\n", 1, params_i},
    {UT_CMSG_CAT_SYSTEM, "launcher_dup_option", UT_CMSG_SEV_WARNING,
     "Conflicting values for %s found on command line; ignoring previous value \"%s\" and using "
     "\"%s\".\n",
     3, params_s_s_s},
    {UT_CMSG_CAT_SYSTEM, "launcher_orvane_version", UT_CMSG_SEV_WARNING,
     "Settings are from a different Orvane version; run \"ovlauncher -ov_input=<oldfilename> "
     "-ov_export_ovl=<newfilename>\" to update them.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "launcher_missing_envvar", UT_CMSG_SEV_WARNING,
     "internal error: missing environment variable name in VM node \"%s\"\n", 1, params_s},
};

// The name in each row is also a lookup key: issueCatalogueMessage compares titles with it, so a
// renamed row is no longer found under its old title and the fallback text appears instead. Only
// jvminfo_generic takes an argument, and the other rows print fixed text. A new row may take at
// most one argument, and it must be a string, because that is all the lookup path can supply.
// Severity is set row by row and does not follow position: jvminfo_jrockit_150_snapshot_hang is an
// error although it stands after the warnings.
const UT_Cmsg jvminfo_messages[JVMINFO_MESSAGES_COUNT] = {
    {UT_CMSG_CAT_SYSTEM, "jvminfo_generic", UT_CMSG_SEV_ERROR,
     "JVM Validation Message: %<utf8:s>\n", 1, params_u},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_missing", UT_CMSG_SEV_ERROR,
     "internal error: missing JVM Validation Message.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_gnu_gcj_unsupported", UT_CMSG_SEV_ERROR,
     "GNU GCJ lacks JVMPI and JVMTI and is not supported by Orvane.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_hp_122_prepatch_unsupported", UT_CMSG_SEV_ERROR,
     "Versions 1.2.2.00 to 1.2.2.07 of the HP JVM are not supported.\nPlease use 1.2.2.08 or "
     "later.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_hp_130_prepatch_unsupported", UT_CMSG_SEV_ERROR,
     "Version 1.3.0.00 of the HP JVM is not supported. Please use\n1.3.0.01 or later.\n", 0,
     nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_hp_140_prepatch_unsupported", UT_CMSG_SEV_ERROR,
     "Version 1.4.0.00 of the HP JVM is not supported. Please use\n1.4.0.01 or later.\n", 0,
     nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_blackdown_122_prerelease_unsupported", UT_CMSG_SEV_ERROR,
     "Blackdown 1.2.2 pre-release versions are not supported. Please\nuse 1.2.2_FCS or later.\n", 0,
     nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_blackdown_141_prerelease_unsupported", UT_CMSG_SEV_ERROR,
     "Pre-release versions and non-standard builds of Blackdown 1.4.1\nJVMs are not supported. "
     "Please use Blackdown 1.4.1-01 or later.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_sun_12_linux_unsupported", UT_CMSG_SEV_ERROR,
     "Sun 1.2 versions are not supported. Please use 1.3.1 or later,\nor a Blackdown 1.2.2 JVM.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_sun_130_linux_unsupported", UT_CMSG_SEV_ERROR,
     "Sun 1.3.0 versions are not supported. Please use 1.3.1 or later,\nor a Blackdown 1.3.0 "
     "JVM.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_ibm_linux_ppc64_32_unsupported", UT_CMSG_SEV_ERROR,
     "32-bit versions of this JVM are not supported. Please use\na 64-bit version.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_sun_12_prod_unsupported", UT_CMSG_SEV_ERROR,
     "Sun 1.2 Production JVMs have no JVMPI support. Please use\n1.2 Reference Classic VM.\n", 0,
     nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_sun_130_sparc_unsupported", UT_CMSG_SEV_ERROR,
     "Sun 1.3.0 Classic and HotSpot(TM) JVMs have JVMPI bugs. Please\nuse 1.3.1 or later.\n", 0,
     nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_sun_131_prerelease_unsupported", UT_CMSG_SEV_ERROR,
     "Pre-release versions and non-standard builds of Sun 1.3.1 JVMs\nare not supported. Please "
     "use Sun 1.3.1 FCS or later.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_sun_140_prerelease_unsupported", UT_CMSG_SEV_ERROR,
     "Pre-release versions and non-standard builds of Sun 1.4.0 JVMs\nare not supported. Please "
     "use Sun 1.4.0 FCS or later.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_sun_141_prerelease_unsupported", UT_CMSG_SEV_ERROR,
     "Pre-release versions and non-standard builds of Sun 1.4.1 JVMs\nare not supported. Please "
     "use Sun 1.4.1 FCS or later.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_sun_142_prerelease_unsupported", UT_CMSG_SEV_ERROR,
     "Pre-release versions and non-standard builds of Sun 1.4.2 JVMs\nare not supported. Please "
     "use Sun 1.4.2 FCS or later.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_sun_150_prerelease_unsupported", UT_CMSG_SEV_ERROR,
     "Pre-release versions and non-standard builds of Sun 1.5.0 JVMs\nare not supported. Please "
     "use Sun 1.5.0 FCS or later.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_sun_160_prerelease_unsupported", UT_CMSG_SEV_ERROR,
     "Pre-release versions and non-standard builds of Sun Java 6 SE JVMs\nare not supported. "
     "Please use Sun Java 6 SE FCS or later.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_jrockit_160_prerelease_unsupported", UT_CMSG_SEV_ERROR,
     "Pre-release versions and non-standard builds of BEA JRockit\nJava 6 SE JVMs are not "
     "supported. Please use a release version.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_linux_s390_64_unsupported", UT_CMSG_SEV_ERROR,
     "64-bit versions of this JVM are not supported. Please use\na 32-bit version.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_sun_131_01_classic_win32_unsupported", UT_CMSG_SEV_ERROR,
     "Sun 1.3.1_01 and 1.3.1_01a Classic JVMs have a bug that\naffects Orvane. Please use 1.3.1_02 "
     "or later, or HotSpot (TM).\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_jrockit_131_heap_unsupported", UT_CMSG_SEV_ERROR,
     "This Java VM is only supported by Orvane Performance and\nCoverage.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_jrockit_150_settag_unsupported", UT_CMSG_SEV_ERROR,
     "This version of JRockit is not supported by this version\nof Orvane. Please update to the "
     "latest JRockit release, or contact your\nHalvern Software Sales Representative for a "
     "different version of Orvane.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_heap_analysis_unsupported", UT_CMSG_SEV_ERROR,
     "The selected Java VM is unstable when taking heap snapshots\nand is not supported by Orvane "
     "Memory. Refer to the Readme file for\nfurther information.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_ibm_142sr1a_heap_unsupported", UT_CMSG_SEV_ERROR,
     "The selected IBM 1.4.2-SR1a Java VM is unstable when taking\nheap snapshots or when "
     "collecting stack traces during a case use and is\nnot supported by Orvane Memory. Please use "
     "a later Service Release.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_jvm_unrecognized", UT_CMSG_SEV_ERROR,
     "The Java VM was not recognized, so it is not supported.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_heap_analysis_warning", UT_CMSG_SEV_WARNING,
     "The selected Java VM may become unstable when taking\na heap snapshot. Refer to the Readme "
     "file for further information.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_dd_unstable_warning", UT_CMSG_SEV_WARNING,
     "Selected JVM may be unstable with deadlock detection enabled.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_dd_unsupported_warning", UT_CMSG_SEV_WARNING,
     "Performance does not support deadlock detection with this\nJVM at this time.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_dd_xint_warning", UT_CMSG_SEV_WARNING,
     "The selected Java VM may not reliably detect deadlocks unless\nyou specify the JVM option "
     "-Xint.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_ibm_142sr1a_warning", UT_CMSG_SEV_WARNING,
     "The selected IBM 1.4.2-SR1a Java VM may become unstable when\nthe Detect Deadlocks feature "
     "is enabled. Consider disabling this feature\nor using another JVM or later release of IBM "
     "1.4.2.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_reenable_obj_events_warning", UT_CMSG_SEV_WARNING,
     "The selected Java VM is only able to provide use case data for the\nfirst snapshot taken. "
     "Subsequent snapshots will be not contain use case data.\n",
     0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "jvminfo_jrockit_150_snapshot_hang", UT_CMSG_SEV_ERROR,
     "This version of BEA JRockit may hang during Finish Use Case\nor when taking snapshots. "
     "Consider using a more recent 1.5.0 release.\n",
     0, nullptr},
};

// Meant for indexes of launcher_messages only. The argument is a bare int, so an index of
// jvminfo_messages is accepted too and may match an unrelated launcher warning that has the same
// number. For launcher_dup_option the result is 3, for launcher_jvm_exit_err it is 2, and for an
// error such as launcher_no_jvm it is 0.
unsigned int launcherWarningLevel(int index)
{
    // A plain scan is enough for a list this short, and it leaves the entries free of any sorting
    // rule. The index is only compared and never used to address an array, so a negative or too
    // large value does no harm and ends in the default below.
    for (const WarningLevel &row : warningLevels)
        if (row.index == index)
            return row.level;
    // Reached for error rows, for indexes outside the table and for a warning that was not given a
    // level. The three cases look the same to the caller, so 0 says only that no level is
    // recorded, not that the index is valid.
    return 0;
}

// Prints one validation message, chosen by title, with text as its argument or its substitute. A
// title found in the table decides the message: a row without parameters prints its fixed wording
// and the text is dropped. An unknown title with text "too old" prints "JVM Validation Message:
// too old", so the reason still reaches the user. An unknown title with null text prints the
// internal error about a missing message. Null and empty text differ here: an empty string still
// selects the generic row, while null does not.
void issueCatalogueMessage(const char *title, const char *text)
{
    // The search covers jvminfo_messages alone, so the name of a launcher_messages row counts as
    // unknown. A result equal to the row count or above is taken as not found, which is why the
    // branches compare with the count before they read the row. Testing the bound first in the &&
    // keeps param_count from being read past the end of the table.
    int row = UT_FindCmsg(jvminfo_messages, JVMINFO_MESSAGES_COUNT, title);
    // A title may name the generic row itself: it takes the text as its one
    // parameter, and a row is never issued without the arguments it prints.
    if (row < JVMINFO_MESSAGES_COUNT && jvminfo_messages[row].param_count > 0)
        UT_ConsoleMessage(jvminfo_messages, row, text != nullptr ? text : "");
    else if (row < JVMINFO_MESSAGES_COUNT)
        UT_ConsoleMessage(jvminfo_messages, row);
    else if (text != nullptr)
        UT_ConsoleMessage(jvminfo_messages, jvminfo_generic, text);
    else
        UT_ConsoleMessage(jvminfo_messages, jvminfo_missing);
}
