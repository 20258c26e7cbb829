// The launcher's option table: sets of -ov_ options and what the launcher
// makes of them (launch mode, flags, paths, the warning level), whether the
// table accepts them and which messages it issues; the 26 rows themselves;
// the stream redirections; the usage text against its fixture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcherconsole.h"
#include "launcherio.h"
#include "launchermessages.h"
#include "launcheroptions.h"
#include "launcherstate.h"
#include "ov_test_support.h"
#include "userinput.h"
#include "ut_cmsg.h"
#include "ut_io.h"

using ovtest::MessageRecorder;
using ovtest::ScratchDir;
using Texts = std::vector<std::string>;

namespace {

// The warning level in force: a warning above every level is never issued,
// and UT_Warning then answers the level.
int warningLevel()
{
    return UT_Warning(1000, launcher_messages, launcher_jvminfo_modified);
}

// Back to the state at start: the table's own state and what its handlers
// change in the utility library.
void resetAll()
{
    resetLauncherState();
    // The warning level and the quiet switch are kept outside LauncherState, so
    // resetLauncherState() alone would let -ov_warn=9 or -ov_quiet=true of one case leak into the
    // next. Level 3 is the "warn=3" that the defaults expect.
    UT_SetWarningLevel(3);
    UT_SetQuietOutput(0);
    setLauncherOutput(true);
}

// The state a case looks at, as "name=value" words.
Texts summary()
{
    const LauncherState &s = launcherState();
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    // Modes, functions and formats are written as their numbers, so renumbering one of them
    // changes the words the cases expect. An unset path gives a bare "export=", which matches only
    // an empty path, because the words are compared whole.
    return {"mode=" + std::to_string(s.launchMode),
            "function=" + std::to_string(s.functionCode),
            "export=" + std::string(s.exportPath.c_str()),
            "all=" + flag(s.exportAll),
            "environment=" + flag(s.exportEnvironment),
            "format=" + std::to_string(s.exportFormat),
            "echo=" + flag(s.echo),
            "validate=" + flag(s.validateOnly),
            "properties=" + flag(s.validateProperties),
            "check=" + flag(s.checkVm),
            "ovlenv=" + flag(s.engineOvlInEnvironment),
            "exitvalue=" + std::to_string(s.exitValueMode),
            "prompt=" + std::to_string(s.exitPromptMode),
            "java=" + std::string(s.javaPath.c_str()),
            "jvminfo=" + std::string(s.jvminfoPath.c_str()),
            "interface=" + std::string(s.vmInterface.c_str()),
            "connection=" + std::string(s.connectionFile.c_str()),
            "warn=" + std::to_string(warningLevel()),
            "output=" + flag(launcherOutput())};
}

// What one run of the table left behind. The state is copied as text, so a result stays valid
// after the next apply() has reset the launcher.
struct ApplyResult {
    // The answer of applyLauncherOptions: false when a handler refused its value, true when there
    // were only warnings.
    bool applied;
    Texts keys;
    Texts state;
};

// Runs the option table over the command line "ovlauncher <options> App". The reset comes first
// and there is none at the end, so cases do not affect each other, but the last one's state stays
// in force until the caller runs resetAll(). Redirected streams are not undone by either.
ApplyResult apply(const Texts &options)
{
    resetAll();
    std::vector<const char *> argv = {"ovlauncher"};
    // Only pointers are stored, so the strings in options have to outlive the input; they do, as
    // both are used only within this call.
    for (const std::string &option : options)
        argv.push_back(option.c_str());
    argv.push_back("App");
    UserInput input(static_cast<int>(argv.size()), argv.data(), OV_STAGE_DIR "/bin");
    MessageRecorder recorder;
    ApplyResult result;
    result.applied = applyLauncherOptions(input);
    // The keys are taken before summary(), which itself calls UT_Warning to read the level, so
    // they hold just what applying the options issued.
    result.keys = recorder.keys();
    result.state = summary();
    return result;
}

// One command line and its outcome. The keys are compared as a whole, so an empty list demands
// that no message is issued, while expected is only a subset: a state word left out of it is not
// checked.
struct OptionCase {
    Texts options;
    bool applied;
    Texts keys;     // the messages issued, in order
    Texts expected; // words of the summary that must be there
};

// What every case starts from: launch, no function, nothing asked.
const Texts defaults = {"mode=6",   "function=3", "export=", "all=0",    "environment=0",
                        "format=0", "echo=0",     "check=0", "ovlenv=0", "exitvalue=0",
                        "prompt=0", "java=",      "warn=3",  "output=1"};

// Handlers run in table order, not in command line order. With -ov_info_only=true and
// -ov_validate_only=true the first sets mode 4 and echo, then the later row sets mode 3, and echo
// stays 1. Likewise -ov_validate_jvminfo_only=true given before -ov_export_settings still ends in
// mode 2, because its row is 19 and the other's is 16. A refusal undoes nothing: after
// -ov_exit_value=both, function=0 from row 8 is kept, and -ov_exit_prompt in row 21 has not run.
const OptionCase optionCases[] = {
    {{}, true, {}, defaults},
    {{"-ov_function=performance"}, true, {}, {"function=0", "check=1", "mode=6"}},
    {{"-ov_function=MEMORY"}, true, {}, {"function=1"}},
    {{"-ov_function=heapdump"}, true, {}, {"function=1"}},
    {{"-ov_function= coverage "}, true, {}, {"function=2"}},
    {{"-ov_function=none"}, true, {}, {"function=3", "check=0"}},
    {{"-ov_function=profiler"}, false, {"ut_option_bad_value"}, {}},
    // Validation needs a function, and both probes' flags follow their values.
    {{"-ov_validate_only=true"}, false, {"launcher_bad_validate_function"}, {}},
    {{"-ov_function=coverage", "-ov_validate_only=true"}, true, {}, {"mode=3", "validate=1"}},
    {{"-ov_function=coverage", "-ov_validate_only=false"}, true, {}, {"mode=6", "validate=0"}},
    {{"-ov_validate_properties=true"}, true, {}, {"mode=3", "properties=1"}},
    {{"-ov_validate_properties=false"}, true, {}, {"mode=6", "properties=0"}},
    {{"-ov_validate_properties=maybe"}, false, {"ut_option_bad_value"}, {}},
    // Later rows win the launch mode.
    {{"-ov_function=performance", "-ov_info_only=true", "-ov_validate_only=true"},
     true,
     {},
     {"mode=3", "echo=1"}},
    {{"-ov_info_only=true"}, true, {}, {"mode=4", "echo=1"}},
    {{"-ov_function=memory", "-ov_validate_only=true", "-ov_export_ovl=/x/a.ovl"},
     true,
     {},
     {"mode=0", "export=/x/a.ovl"}},
    {{"-ov_export_ovl=/x/a.ovl", "-ov_validate_jvminfo_only=true"},
     true,
     {},
     {"mode=2", "export=/x/a.ovl"}},
    {{"-ov_export_ovl=/x/a.ovl", "-ov_export_expanded_ovl=/x/b.ovl"},
     true,
     {},
     {"mode=1", "export=/x/b.ovl"}},
    {{"-ov_export_settings=/x/s.ovl"},
     true,
     {},
     {"mode=5", "export=/x/s.ovl", "all=0", "environment=1"}},
    {{"-ov_export_all_settings=/x/s.ovl"},
     true,
     {},
     {"mode=5", "export=/x/s.ovl", "all=1", "environment=0"}},
    {{"-ov_export_settings=/x/s.ovl", "-ov_export_all_settings=/x/t.ovl"},
     true,
     {},
     {"mode=5", "export=/x/t.ovl", "all=1", "environment=1"}},
    {{"-ov_validate_jvminfo_only=true", "-ov_export_settings=/x/s.ovl"},
     true,
     {},
     {"mode=2", "export=/x/s.ovl"}},
    {{"-ov_validate_jvminfo_only=false"}, true, {}, {"mode=6"}},
    // Export formats, compared without case; another value is the batch form.
    {{"-ov_export_env=CSH"}, true, {}, {"format=3"}},
    {{"-ov_export_env=c"}, true, {}, {"format=1"}},
    {{"-ov_export_env=sh"}, true, {}, {"format=2"}},
    {{"-ov_export_env=bat"}, true, {}, {"format=4"}},
    {{"-ov_export_env=Was"}, true, {}, {"format=5"}},
    {{"-ov_export_env=none"}, true, {}, {"format=6"}},
    {{"-ov_export_env=zsh"}, true, {}, {"format=0"}},
    // Warning levels: the first digit, mapped.
    {{"-ov_warn=0"}, true, {}, {"warn=0"}},
    {{"-ov_warn=4"}, true, {}, {"warn=3"}},
    {{"-ov_warn= 7"}, true, {}, {"warn=4"}},
    {{"-ov_warn=9"}, true, {}, {"warn=5"}},
    {{"-ov_warn=10"}, false, {"ut_option_bad_int"}, {}},
    {{"-ov_warn=x"}, false, {"ut_option_bad_int"}, {}},
    {{"-ov_quiet=true"}, true, {}, {"warn=0", "output=0"}},
    {{"-ov_quiet=false"}, true, {}, {"warn=3", "output=1"}},
    {{"-ov_quiet=yes"}, false, {"ut_option_bad_value"}, {}},
    {{"-ov_check_vm=true", "-ov_function=none"}, true, {}, {"check=0"}},
    {{"-ov_check_vm=false", "-ov_function=performance"}, true, {}, {"check=0"}},
    {{"-ov_check_vm=true", "-ov_function=coverage"}, true, {}, {"check=1"}},
    {{"-ov_exit_value=launcher"}, true, {}, {"exitvalue=1"}},
    {{"-ov_exit_value=JVM"}, true, {}, {"exitvalue=0"}},
    {{"-ov_exit_value=both"}, false, {"ut_option_bad_value"}, {}},
    {{"-ov_exit_prompt=always"}, true, {}, {"prompt=2"}},
    {{"-ov_exit_prompt=error"}, true, {}, {"prompt=1"}},
    {{"-ov_exit_prompt=never"}, true, {}, {"prompt=0"}},
    {{"-ov_exit_prompt=sometimes"}, false, {"ut_option_bad_value"}, {}},
    {{"-ov_vm_interface=jvmpi"}, true, {}, {"interface=jvmpi"}},
    {{"-ov_vm_interface=JVMTI"}, true, {}, {"interface=jvmti"}},
    {{"-ov_vm_interface=jni"}, false, {"ut_option_bad_value"}, {}},
    {{"-ov_echo_command=true"}, true, {}, {"echo=1"}},
    {{"-ov_echo_command=1"}, false, {"ut_option_bad_value"}, {}},
    {{"-ov_engine_ovl_env=true"}, true, {}, {"ovlenv=1"}},
    {{"-ov_engine_ovl_env=false"}, true, {}, {"ovlenv=0"}},
    {{"-ov_java=/opt/jdk/bin/java", "-ov_jvminfo=/x/jvminfo.xml", "-ov_connection_file=/x/c.conn"},
     true,
     {},
     {"java=/opt/jdk/bin/java", "jvminfo=/x/jvminfo.xml", "connection=/x/c.conn"}},
    // A handler that refuses stops the table: later rows do not run.
    {{"-ov_function=performance", "-ov_exit_value=both", "-ov_exit_prompt=always"},
     false,
     {"ut_option_bad_value"},
     {"function=0", "prompt=0"}},
    // Options the table does not know are left alone.
    {{"-ov_snapshot_dir=/x", "-ov_use_case=none"}, true, {}, defaults},
    {{"-ov_messages=runtime:none"}, true, {}, {}},
    {{"-ov_messages=nosuch:none"}, false, {"ut_msg_bad_category"}, {}},
};

TEST(LauncherOptions, OptionSetsGiveModesFlagsAndMessages)
{
    for (const OptionCase &c : optionCases) {
        // The options joined by spaces label a failure; the case without options has an empty
        // label.
        std::string name;
        for (const std::string &o : c.options)
            name += o + " ";
        ApplyResult result = apply(c.options);
        EXPECT_EQ(c.applied, result.applied) << name;
        EXPECT_EQ(c.keys, result.keys) << name;
        // Whole words are looked up, so "mode=3" is found only if that is the complete entry. The
        // full state is printed with a miss, since the label alone would not show which value was
        // there instead.
        for (const std::string &word : c.expected)
            EXPECT_NE(result.state.end(), std::find(result.state.begin(), result.state.end(), word))
                << name << ": no " << word << " in " << ::testing::PrintToString(result.state);
    }
    // The last case leaves its settings in force, and they are global to the process, so later
    // tests would start from them.
    resetAll();
}

// The order is part of the behaviour: the rows that set the launch mode overwrite each other, so
// moving a row changes which option wins. A new or moved row needs the names, the flagged indexes
// and the count changed together.
TEST(LauncherOptions, TableRowsInOrder)
{
    const char *const names[] = {"-ov_messages",
                                 "-ov_resize",
                                 "-ov_debug",
                                 "-ov_quiet",
                                 "-ov_warn",
                                 "-ov_stderr",
                                 "-ov_stdout",
                                 "-ov_echo_command",
                                 "-ov_function",
                                 "-ov_java",
                                 "-ov_jvminfo",
                                 "-ov_info_only",
                                 "-ov_validate_only",
                                 "-ov_validate_properties",
                                 "-ov_export_ovl",
                                 "-ov_export_expanded_ovl",
                                 "-ov_export_settings",
                                 "-ov_export_env",
                                 "-ov_export_all_settings",
                                 "-ov_validate_jvminfo_only",
                                 "-ov_exit_value",
                                 "-ov_exit_prompt",
                                 "-ov_vm_interface",
                                 "-ov_check_vm",
                                 "-ov_engine_ovl_env",
                                 "-ov_connection_file"};
    // Zero-based rows whose flags are 1; the others must have 0. This is not the set that
    // removeLauncherOnlyOptions takes out: -ov_vm_interface, row 22, is flagged but stays in the
    // input, and -ov_java, row 9, is removed but not flagged.
    const unsigned flagged[] = {10, 12, 13, 15, 16, 17, 18, 19, 20, 22, 24, 25};
    // An assertion that ends the test, because the loop below reads 26 rows and must not run past
    // a shorter table.
    ASSERT_EQ(26, launcherOptionCount);
    // A null pointer follows the last row, so the array has one element more than
    // launcherOptionCount says.
    EXPECT_EQ(nullptr, launcherOptionTable[26]);
    for (int i = 0; i < 26; i++) {
        const UT_OptionDescriptor *row = launcherOptionTable[i];
        EXPECT_STREQ(names[i], row->name);
        // Cuts off the four characters of "-ov_": "-ov_quiet" gives "quiet", and its help keys are
        // then "quiet short help" and "quiet long help".
        std::string stem = std::string(row->name).substr(4);
        EXPECT_EQ(stem + " short help", row->shortHelp);
        // Two rows do not build the long help key from their own name, so they are spelled out
        // here.
        std::string longHelp = stem == "exit_value"    ? "option_value long help"
                               : stem == "exit_prompt" ? "option_name long help"
                                                       : stem + " long help";
        EXPECT_EQ(longHelp, row->longHelp);
        bool one = std::find(std::begin(flagged), std::end(flagged), i) != std::end(flagged);
        EXPECT_EQ(one ? 1u : 0u, row->flags) << row->name;
    }
}

// A console that records what it was asked.
class RecordingConsole : public LauncherConsole {
public:
    // The queries getTitle, findWindow and getIcon answer fixed values and leave no trace in
    // calls. An empty list therefore means that nothing was changed or loaded, not that the
    // console was never asked.
    OVString getTitle() override { return OVString("before"); }
    void setTitle(const char *title) override { calls.push_back(std::string("title ") + title); }
    UT_Window findWindow(const char *) override { return nullptr; }
    LauncherIcon getIcon(UT_Window, bool) override { return nullptr; }
    void setIcon(UT_Window, bool, LauncherIcon) override { calls.push_back("icon"); }
    LauncherIcon loadIcon(int resource) override
    {
        calls.push_back("load " + std::to_string(resource));
        return nullptr;
    }
    void enlargeBuffer() override { calls.push_back("enlarge"); }

    // The recorded requests in the order they came, kept over several apply() calls because
    // resetAll() does not touch the console.
    Texts calls;
};

TEST(LauncherOptions, ResizeEnlargesTheConsoleBuffer)
{
    RecordingConsole console;
    // The launcher is given a pointer to a local object, so it has to be set back to null before
    // this test returns.
    setLauncherConsole(&console);
    EXPECT_TRUE(apply({"-ov_resize=false"}).applied);
    EXPECT_TRUE(console.calls.empty());
    EXPECT_TRUE(apply({"-ov_resize=TRUE"}).applied);
    // Exactly one request, which also shows that the earlier "false" added none and that "TRUE" is
    // read without regard to case.
    EXPECT_EQ(Texts{"enlarge"}, console.calls);
    EXPECT_FALSE(apply({"-ov_resize=big"}).applied);
    setLauncherConsole(nullptr);
    resetAll();
}

TEST(LauncherOptions, StreamRedirection)
{
    ScratchDir dir;
    // The redirections act on the descriptors of the whole test process, so both are saved before
    // the first apply() changes them.
    ovtest::DescriptorKeeper keepOut(STDOUT_FILENO);
    ovtest::DescriptorKeeper keepErr(STDERR_FILENO);
    std::string out = dir / "out.txt";
    std::string err = dir / "err.txt";
    // The old lines make the difference visible: a redirection that truncated the file would lose
    // them.
    ovtest::writeFile(out, "old out\n");
    ovtest::writeFile(err, "old err\n");

    // Both streams are appended to.
    ApplyResult ok = apply({"-ov_stdout=" + out, "-ov_stderr=" + err});
    UT_printf("to out\n");
    UT_fprintf(stderr, "to err\n");
    // Output to a file is held in the stdio buffer, so without the flush the text might not be in
    // the file when it is read back.
    fflush(stdout);
    fflush(stderr);
    EXPECT_TRUE(ok.applied);
    EXPECT_EQ("old out\nto out\n", ovtest::readFile(out));
    EXPECT_EQ("old err\nto err\n", ovtest::readFile(err));

    // A target that cannot be opened: a warning, and the stream stays (here
    // on the files of the first case).
    std::string missing = dir / "no/such/dir/x.txt";
    ApplyResult refused = apply({"-ov_stdout=" + missing, "-ov_stderr=" + missing});
    UT_printf("still out\n");
    fflush(stdout);
    fflush(stderr);
    // A failed redirection does not stop the table, unlike a refused value: the run still counts
    // as applied.
    EXPECT_TRUE(refused.applied);
    // The standard error message comes first although -ov_stdout was given first, because
    // -ov_stderr is the earlier row, 5 before 6.
    EXPECT_EQ((Texts{"launcher_redir_stderr_err", "launcher_redir_stdout_err"}), refused.keys);
    EXPECT_EQ("old out\nto out\nstill out\n", ovtest::readFile(out));
    // The warnings go to standard error, which still leads to the first case's file. They are
    // searched for rather than compared whole, as that file also holds the earlier lines.
    std::string errText = ovtest::readFile(err);
    EXPECT_NE(std::string::npos,
              errText.find("Unable to redirect standard error stream to \"" + missing + "\"."))
        << errText;
    EXPECT_NE(std::string::npos,
              errText.find("Unable to redirect standard output stream to \"" + missing + "\"."))
        << errText;
    // The process gets its own streams back before the test ends, so that later tests do not write
    // into files of the scratch directory.
    keepOut.restore();
    keepErr.restore();
    resetAll();
}

// The input is only built and filtered, never applied, so paths such as /o and /e are not opened.
// The eighteen options up to -ov_engine_ovl_env must go, whatever their value: -ov_info_only=false
// is removed as well. The nine after them stay, among them -ov_snapshot_dir, which has no row in
// the table.
TEST(LauncherOptions, LauncherOnlyOptionsStayBehind)
{
    std::vector<const char *> argv = {"ovlauncher",
                                      "-ov_resize=true",
                                      "-ov_stdout=/o",
                                      "-ov_stderr=/e",
                                      "-ov_echo_command=true",
                                      "-ov_java=/j",
                                      "-ov_jvminfo=/i",
                                      "-ov_info_only=false",
                                      "-ov_validate_only=false",
                                      "-ov_validate_jvminfo_only=false",
                                      "-ov_export_ovl=/a",
                                      "-ov_export_expanded_ovl=/b",
                                      "-ov_export_settings=/c",
                                      "-ov_export_env=sh",
                                      "-ov_export_all_settings=/d",
                                      "-ov_exit_value=jvm",
                                      "-ov_exit_prompt=never",
                                      "-ov_check_vm=true",
                                      "-ov_engine_ovl_env=false",
                                      "-ov_messages=runtime:none",
                                      "-ov_debug=launcher",
                                      "-ov_quiet=false",
                                      "-ov_warn=3",
                                      "-ov_function=performance",
                                      "-ov_validate_properties=false",
                                      "-ov_vm_interface=jvmti",
                                      "-ov_connection_file=/f",
                                      "-ov_snapshot_dir=/s",
                                      "App"};
    UserInput input(static_cast<int>(argv.size()), argv.data(), OV_STAGE_DIR "/bin");
    // Works on the list inside input, so the loop below has to read it after this call.
    removeLauncherOnlyOptions(input);
    Texts left;
    for (const UT_OptionList *node = input.getOptions(); node != nullptr; node = node->next)
        left.push_back(node->option->name);
    // The names come without their values, and the order of the command line is kept.
    EXPECT_EQ((Texts{"-ov_messages", "-ov_debug", "-ov_quiet", "-ov_warn", "-ov_function",
                     "-ov_validate_properties", "-ov_vm_interface", "-ov_connection_file",
                     "-ov_snapshot_dir"}),
              left);
}

TEST(LauncherOptions, UsageTextMatchesItsFixture)
{
    ScratchDir dir;
    std::string out = dir / "usage.txt";
    {
        // The keeper lives only in this inner block, so standard output is back before the
        // comparison, and a mismatch is reported there instead of in usage.txt.
        ovtest::DescriptorKeeper keep(STDOUT_FILENO);
        // If the redirection fails the test stops here, since the usage text would otherwise land
        // in the test run's own output.
        ASSERT_TRUE(redirectStdout(out.c_str(), false));
        printUsage();
    }
    // The "<missing>" fallback keeps an unreadable fixture from passing as an empty text. A change
    // to the usage text needs the same change in the fixture, as the two are compared whole.
    EXPECT_EQ(ovtest::readFile(OV_SOURCE_DIR "/tests/ovlauncher/data/usage.txt", "<missing>"),
              ovtest::readFile(out));
}

} // namespace
