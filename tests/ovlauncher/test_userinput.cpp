// The user input: the command line split into options, JVM arguments and the
// application; the -ov_input settings file and the defaults file merged in;
// the settings file written (read back by the utility library's reader); the
// environment export formats byte by byte. The shells themselves judge the
// exports in the launcher's end-to-end test.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "launcherexceptions.h"
#include "launchermessages.h"
#include "launcherstate.h"
#include "launcher_lists.h"
#include "ov_test_support.h"
#include "userinput.h"
#include "ut_memory.h"
#include "ut_properties.h"

using ovlaunchertest::Pairs;
using ovlaunchertest::pairs;
using ovlaunchertest::Texts;
using ovlaunchertest::texts;
using ovtest::MessageRecorder;
using ovtest::ScratchDir;

namespace {

// A program directory with the defaults files given (name, contents).
struct Home {
    ScratchDir dir;
    // bin/support is created even with no defaults given, so a test for a missing defaults file
    // fails on the file and not on its directory.
    explicit Home(const Pairs &defaults = {})
    {
        std::filesystem::create_directories(dir / "bin/support");
        for (const auto &file : defaults)
            ovtest::writeFile(dir / ("bin/support/" + file.first), file.second);
    }
    // The program directory handed to UserInput; the defaults files are looked up in its support
    // subdirectory.
    std::string bin() const { return dir / "bin"; }
};

// Presents a list of strings as argc and argv, with the program name put in front as element 0.
// Argv({"App"}) therefore has a count() of 2. There is no null pointer at the end, so readers must
// go by the count.
struct Argv {
    explicit Argv(const Texts &arguments) : texts(arguments)
    {
        pointers.push_back("ovlauncher");
        for (const std::string &t : texts)
            pointers.push_back(t.c_str());
    }
    int count() const { return static_cast<int>(pointers.size()); }
    const char *const *data() const { return pointers.data(); }

    // Owns the characters that pointers refers to. Changing this vector after construction, or
    // copying the whole object, would leave pointers aimed at the wrong strings.
    Texts texts;
    std::vector<const char *> pointers;
};

// Follows one command line through the whole path: split by the constructor, completed by
// processInputFile(), recorded as properties, written as a settings file and read back.
TEST(UserInput, CommandLineSplitAndNumbering)
{
    // Options in this variable are merged into the option list, so one set in the developer's
    // shell would upset the exact comparisons below.
    ovtest::EnvGuard noEngineOptions("ORVANE_ENGINE_OPTIONS", nullptr);
    // With coverage requested and no input file, processInputFile() reads coverage.engine. An
    // empty one satisfies it and adds no options.
    Home home(Pairs{{"coverage.engine", ""}});
    // Splitting stops at the first argument that is neither an option nor a JVM argument.
    // "lib.jar" belongs to "-cp", so the application is "App", and the "-ov_x=1" after it stays an
    // application argument despite its prefix.
    Argv argv({"-cp", "lib.jar", "-ov_function=coverage", "App", "a", "-ov_x=1"});
    UserInput input(argv.count(), argv.data(), home.bin().c_str());
    input.processInputFile();
    EXPECT_EQ((Pairs{{"-ov_function", "coverage"}}), pairs(input.getOptions()));
    EXPECT_EQ((Texts{"-cp", "lib.jar"}), texts(input.getJvmArguments()));
    EXPECT_EQ((Texts{"App", "a", "-ov_x=1"}), texts(input.getApplication()));
    // The requested application arguments are numbered with the application itself as 1, so "a" is
    // app_args_2.
    EXPECT_EQ((Pairs{{"orvane.ovlauncher.requested.-ov_function", "coverage"},
                     {"orvane.ovlauncher.requested.jvm_args_1", "-cp"},
                     {"orvane.ovlauncher.requested.jvm_args_2", "lib.jar"},
                     {"orvane.ovlauncher.requested.application", "App"},
                     {"orvane.ovlauncher.requested.app_args_2", "a"},
                     {"orvane.ovlauncher.requested.app_args_3", "-ov_x=1"}}),
              pairs(input.getProperties(), "orvane.ovlauncher.requested."));
    // These properties keep the raw command line, with the number equal to the index in argv.
    EXPECT_EQ((Pairs{{"orvane.ovlauncher.arg_0", "ovlauncher"},
                     {"orvane.ovlauncher.arg_1", "-cp"},
                     {"orvane.ovlauncher.arg_2", "lib.jar"},
                     {"orvane.ovlauncher.arg_3", "-ov_function=coverage"},
                     {"orvane.ovlauncher.arg_4", "App"},
                     {"orvane.ovlauncher.arg_5", "a"},
                     {"orvane.ovlauncher.arg_6", "-ov_x=1"}}),
              pairs(input.getProperties(), "orvane.ovlauncher.arg_"));

    // The settings file numbers the application's arguments from 1, the
    // actual ones like the requested ones.
    ScratchDir out;
    input.writeOvl((out / "s.ovl").c_str(), true);
    // Reading the file with the library's own reader checks that the two sides agree on the
    // format, not just that some text was written.
    UT_OptionList *read = UT_readOvlPropertiesFile((out / "s.ovl").c_str());
    ASSERT_NE(nullptr, read);
    // Copied into strings first, so the list can be freed before the comparisons.
    Pairs all = pairs(read);
    UT_freeOptionList(&read);
    auto has = [&](const std::string &key, const std::string &value) {
        return std::find(all.begin(), all.end(), std::make_pair(key, value)) != all.end();
    };
    // Order matters for the first three entries: both versions come before any setting. The rest
    // are looked up by key and value, wherever they stand.
    EXPECT_EQ("ovl_version", all[0].first);
    EXPECT_EQ("orvane_version", all[1].first);
    EXPECT_EQ(std::make_pair(std::string("-ov_function"), std::string("coverage")), all[2]);
    // The same argument appears under two numbers: "a" is app_args_1 among the settings and
    // orvane.actual.app_args_2 among the recorded properties.
    for (const auto &entry : Pairs{{"jvm_args_1", "-cp"},
                                   {"jvm_args_2", "lib.jar"},
                                   {"application", "App"},
                                   {"app_args_1", "a"},
                                   {"app_args_2", "-ov_x=1"},
                                   {"orvane.ovlauncher.present", "true"},
                                   {"orvane.ovlauncher.actual.option.-ov_function", "coverage"},
                                   {"orvane.actual.jvm_args_1", "-cp"},
                                   {"orvane.actual.application", "App"},
                                   {"orvane.actual.app_args_2", "a"},
                                   {"orvane.actual.app_args_3", "-ov_x=1"}})
        EXPECT_TRUE(has(entry.first, entry.second)) << entry.first;
    // With false as the second argument the launcher's own record is left out, which shows in the
    // missing "orvane.ovlauncher.present".
    input.writeOvl((out / "export.ovl").c_str(), false);
    EXPECT_EQ(std::string::npos, ovtest::readFile(out / "export.ovl").find("present"));
}

TEST(UserInput, OptionsWithoutValueAndRepeatedOptions)
{
    Home home;
    // No equals sign and nothing after the equals sign are the same mistake. The constructor
    // reports it and throws, so no UserInput comes into being.
    for (const char *bad : {"-ov_function", "-ov_function="}) {
        MessageRecorder recorder;
        Argv argv({bad, "App"});
        EXPECT_THROW(UserInput(argv.count(), argv.data(), home.bin().c_str()),
                     InvalidArgumentLauncherException);
        EXPECT_EQ(Texts{"launcher_arg_no_value"}, recorder.keys());
        ASSERT_EQ(1u, recorder.issued.size());
        EXPECT_EQ(std::string("No value for argument on command line: \"") + bad + "\".\n",
                  recorder.issued[0].text);
    }
    MessageRecorder recorder;
    // Values are compared without surrounding blanks and without regard to case, so " Performance
    // " repeats "performance" and draws no message.
    Argv same({"-ov_function=performance", "-ov_function= Performance ", "App"});
    UserInput one(same.count(), same.data(), home.bin().c_str());
    EXPECT_TRUE(recorder.keys().empty());
    Argv different({"-ov_function=performance", "-ov_function=coverage", "App"});
    // Two differing values give a warning, not a failure, and the later one wins: one entry
    // remains, with "coverage".
    UserInput two(different.count(), different.data(), home.bin().c_str());
    EXPECT_EQ(Texts{"launcher_dup_option"}, recorder.keys());
    // The message's parameters are the option, the value given up and the value kept.
    EXPECT_EQ((Texts{"-ov_function", "performance", "coverage"}), recorder.issued.back().params);
    EXPECT_EQ((Pairs{{"-ov_function", "coverage"}}), pairs(two.getOptions()));
}

// Writes a settings file that starts with the two version lines the reader expects, followed by
// the entries in the given order. The name is fixed, so two files made in the same directory
// cannot be used side by side.
std::string settingsFile(const ScratchDir &dir, const Pairs &entries)
{
    std::string text = "ovl_version=2.0\norvane_version=7.0.1\n";
    for (const auto &entry : entries)
        text += entry.first + "=" + entry.second + "\n";
    return dir.write("in.ovl", text);
}

TEST(UserInput, InputFileMergesUnderTheCommandLine)
{
    Home home;
    ScratchDir dir;
    // The entries are chosen to collide. Options hidden among the JVM arguments have to be moved
    // to the option list, and two options also appear on the command line with other values.
    std::string file = settingsFile(dir, {{"-ov_function", "performance"},
                                          {"-ov_snapshot_dir", "/from/file"},
                                          {"jvm_args_1", "-Xmx64m"},
                                          {"jvm_args_2", "-ov_trigger=t1"},
                                          {"jvm_args_3", "-ov_use_case=none"},
                                          {"jvm_args_4", "-jar"},
                                          {"application", "app.jar"},
                                          {"app_args_1", "x"},
                                          {"console_title", "T"}});
    // Without an application on the command line the file's application
    // stays, and with it the trailing -jar.
    {
        // Function "none" reads no defaults file, so the options below come from the command line
        // and the settings file alone.
        Argv argv({"-ov_input=" + file, "-ov_use_case=start_entry", "-ov_function=none"});
        UserInput input(argv.count(), argv.data(), home.bin().c_str());
        input.processInputFile();
        // The command line's options come first and win: start_entry beats the "none" in
        // jvm_args_3, and "none" beats the file's "performance". Then follows the trigger lifted
        // out of jvm_args_2, then the file's remaining option.
        EXPECT_EQ((Pairs{{"-ov_use_case", "start_entry"},
                         {"-ov_function", "none"},
                         {"-ov_trigger", "t1"},
                         {"-ov_snapshot_dir", "/from/file"}}),
                  pairs(input.getOptions()));
        // The two lifted options leave no gaps behind: four JVM arguments become two.
        EXPECT_EQ((Texts{"-Xmx64m", "-jar"}), texts(input.getJvmArguments()));
        EXPECT_EQ((Texts{"app.jar", "x"}), texts(input.getApplication()));
        Pairs recorded = pairs(input.getProperties(), "orvane.ovlauncher.ovl.");
        // The file is recorded as read, two version lines plus nine entries, before any merging.
        // That is why -ov_function still shows "performance" here although "none" is in force.
        ASSERT_EQ(11u, recorded.size());
        EXPECT_EQ((Pairs{{"orvane.ovlauncher.ovl.ovl_version", "2.0"},
                         {"orvane.ovlauncher.ovl.orvane_version", "7.0.1"},
                         {"orvane.ovlauncher.ovl.-ov_function", "performance"}}),
                  Pairs(recorded.begin(), recorded.begin() + 3));
    }
    // A command-line application drops the file's trailing -jar and its
    // application.
    {
        Argv argv({"-ov_input=" + file, "-ov_function=none", "Main", "m"});
        UserInput input(argv.count(), argv.data(), home.bin().c_str());
        input.processInputFile();
        EXPECT_EQ((Texts{"-Xmx64m"}), texts(input.getJvmArguments()));
        // The file's application argument "x" goes along with its application; the two argument
        // lists are not mixed.
        EXPECT_EQ((Texts{"Main", "m"}), texts(input.getApplication()));
    }
}

TEST(UserInput, InputFileRefusals)
{
    Home home;
    ScratchDir dir;
    // An option among the file's JVM arguments needs a value too. The second row has an upper-case
    // prefix, which must be recognised as an option all the same and not passed on to the JVM.
    struct Case {
        Pairs entries;
        Texts keys;
    } cases[] = {
        {{{"jvm_args_1", "-ov_trigger"}}, {"launcher_bad_jvm_arg"}},
        {{{"jvm_args_1", "-OV_trigger="}}, {"launcher_bad_jvm_arg"}},
    };
    for (const Case &c : cases) {
        std::string file = settingsFile(dir, c.entries);
        Argv argv({"-ov_input=" + file, "App"});
        // Construction succeeds because the settings file is not examined until
        // processInputFile(). The recorder made afterwards therefore sees the messages of that
        // step alone.
        UserInput input(argv.count(), argv.data(), home.bin().c_str());
        MessageRecorder recorder;
        EXPECT_THROW(input.processInputFile(), InvalidArgumentLauncherException);
        EXPECT_EQ(c.keys, recorder.keys());
    }
    // A file that is no settings file: the reader's own message.
    Argv argv({"-ov_input=" + dir.write("bad.ovl", "a=1\n"), "App"});
    UserInput input(argv.count(), argv.data(), home.bin().c_str());
    MessageRecorder recorder;
    // The first line lacks ovl_version. The reader issues its message, and the launcher adds none
    // of its own but still throws its usual exception.
    EXPECT_THROW(input.processInputFile(), InvalidArgumentLauncherException);
    EXPECT_EQ(Texts{"ut_option_missing_ovl_version"}, recorder.keys());
}

TEST(UserInput, OtherVersionWarnsUnlessExporting)
{
    Home home;
    ScratchDir dir;
    // The format version is the same as in the other settings files; the product version alone
    // differs.
    std::string file = dir.write("old.ovl", "ovl_version=2.0\norvane_version=6.5\n");
    for (bool exporting : {false, true}) {
        Texts arguments = {"-ov_input=" + file, "App"};
        // The export option goes to the front, since after "App" it would count as an application
        // argument and have no effect.
        if (exporting)
            arguments.insert(arguments.begin(), "-ov_export_ovl=/x.ovl");
        Argv argv(arguments);
        UserInput input(argv.count(), argv.data(), home.bin().c_str());
        MessageRecorder recorder;
        // Both runs must return normally: another product version is worth a warning at most.
        input.processInputFile();
        EXPECT_EQ(exporting ? Texts{} : Texts{"launcher_orvane_version"}, recorder.keys());
    }
}

TEST(UserInput, DefaultsFileOfTheKind)
{
    // The function selects the file: "performance" reads profiler.engine and "coverage" reads
    // coverage.engine, while "memory" and "heapdump" share heapwatch.engine, which is deliberately
    // absent here.
    Home home(Pairs{{"profiler.engine", "# the defaults\n-ov_use_case=none\n-ov_trigger=t\n"},
                    {"coverage.engine", "# no entries at all\n\n"}});
    // Entries the user gave are not overridden.
    {
        Argv argv({"-ov_function=performance", "-ov_trigger=mine", "App"});
        UserInput input(argv.count(), argv.data(), home.bin().c_str());
        input.processInputFile();
        // Defaults are appended behind the user's options. "mine" survives against the file's "t",
        // and the use case, which the user left open, is filled in.
        EXPECT_EQ((Pairs{{"-ov_function", "performance"},
                         {"-ov_trigger", "mine"},
                         {"-ov_use_case", "none"}}),
                  pairs(input.getOptions()));
    }
    // A file with comments only is a file without defaults.
    {
        Argv argv({"-ov_function=coverage", "App"});
        UserInput input(argv.count(), argv.data(), home.bin().c_str());
        MessageRecorder recorder;
        input.processInputFile();
        EXPECT_TRUE(recorder.keys().empty());
    }
    // A missing file (heapwatch.engine) fails; without a function nothing is
    // read.
    for (const char *function : {"-ov_function=memory", "-ov_function=heapdump"}) {
        Argv argv({function, "App"});
        UserInput input(argv.count(), argv.data(), home.bin().c_str());
        MessageRecorder recorder;
        EXPECT_THROW(input.processInputFile(), InvalidArgumentLauncherException);
        EXPECT_EQ(Texts{"launcher_defaults_failed"}, recorder.keys());
        // The message names the full path that was tried.
        EXPECT_EQ(Texts{home.bin() + "/support/heapwatch.engine"}, recorder.issued[0].params);
    }
    // Two ways of having no function to look up: an explicit "none", and no -ov_function at all.
    // Neither may complain, although this home has no file for most functions.
    for (const char *function : {"-ov_function=none", "-ov_snapshot_dir=/s"}) {
        Argv argv({function, "App"});
        UserInput input(argv.count(), argv.data(), home.bin().c_str());
        MessageRecorder recorder;
        input.processInputFile();
        EXPECT_TRUE(recorder.keys().empty());
    }
}

TEST(UserInput, EngineOptionsFromTheEnvironment)
{
    Home home;
    // Two options in one value, separated by a blank.
    ovtest::EnvGuard engine("ORVANE_ENGINE_OPTIONS", "-ov_use_case=none -ov_trigger=t");
    Argv argv({"-ov_function=none", "App"});
    UserInput input(argv.count(), argv.data(), home.bin().c_str());
    // The variable's options are present right after construction, ahead of the command line's and
    // in reverse order: the trigger, written second, comes out first.
    EXPECT_EQ((Pairs{{"-ov_trigger", "t"}, {"-ov_use_case", "none"}, {"-ov_function", "none"}}),
              pairs(input.getOptions()));
    EXPECT_EQ(3u, pairs(input.getProperties(), "orvane.ovlauncher.ORVANE_ENGINE_OPTIONS").size());
    // The constructor removes the variable from the environment once it has taken the options
    // over.
    EXPECT_EQ(nullptr, getenv("ORVANE_ENGINE_OPTIONS"));
}

std::string exported(const Pairs &variables, int format)
{
    Home home;
    Argv argv({"App"});
    UserInput input(argv.count(), argv.data(), home.bin().c_str());
    for (const auto &v : variables)
        input.setEnvironment(v.first.c_str(), v.second.c_str());
    // The size is needed because some formats contain NUL bytes; a string built from the pointer
    // alone would end at the first.
    size_t size = 0;
    char *bytes = input.formatEnvironment(format, &size);
    std::string text = bytes != nullptr ? std::string(bytes, size) : "<none>";
    // The buffer belongs to the caller and comes from the utility library's allocator, so it is
    // released with the matching macro after copying.
    UT_FREE(bytes);
    return text;
}

TEST(UserInput, ExportFormats)
{
    // EXPORT_C and EXPORT_WAS end every pair with a NUL and quote nothing. The shell forms use
    // double quotes until the value holds something special, and then single quotes. A single
    // quote inside closes the quoting, adds \' and reopens it, so "it's" becomes 'it'\''s'. The C
    // shell also expands "!" inside single quotes, so it stands outside them as \!, and a newline
    // there needs a backslash before it; the Bourne form leaves both alone.
    struct Case {
        Pairs variables;
        int format;
        // Rows with NUL bytes state their length, since a literal would otherwise be cut at the
        // first NUL: "A=1" and "B=2" with their terminators make 8.
        std::string bytes;
    } cases[] = {
        {{{"A", "1"}, {"B", "2"}}, EXPORT_C, std::string("A=1\0B=2\0", 8)},
        {{{"A", "x y"}}, EXPORT_WAS, std::string("A=x y\0", 6)},
        {{{"A", "1"}, {"B", "x y"}}, EXPORT_SH, "A=\"1\"; export A; B=\"x y\"; export B; "},
        {{{"A", "1"}, {"B", "x y"}}, EXPORT_CSH, "setenv A \"1\"; setenv B \"x y\"; "},
        {{{"A", "1"}, {"B", "x y"}}, EXPORT_BAT, "set A=\"1\"\nset B=\"x y\"\n"},
        {{{"A", "1"}}, EXPORT_DEFAULT, "set A=\"1\"\n"},
        // What a shell would read inside double quotes goes in single quotes.
        {{{"N", "a\"b"}}, EXPORT_SH, "N='a\"b'; export N; "},
        {{{"N", "$(x) `y` it's \\"}}, EXPORT_SH, "N='$(x) `y` it'\\''s \\'; export N; "},
        {{{"N", "a!b\nc"}}, EXPORT_SH, "N=\"a!b\nc\"; export N; "},
        {{{"N", "a!b\nc"}}, EXPORT_CSH, "setenv N 'a'\\!'b\\\nc'; "},
        {{{"N", "it's $HOME"}}, EXPORT_CSH, "setenv N 'it'\\''s $HOME'; "},
        // The batch form escapes a double quote (and keeps a backslash with the
        // character after it) only when the value holds one.
        {{{"N", "a\"b"}}, EXPORT_BAT, "set N=\"a\\\"b\"\n"},
        {{{"N", "c:\\x\"y\\"}}, EXPORT_BAT, "set N=\"c:\\x\\\"y\\\"\n"},
        {{{"N", "c:\\x"}}, EXPORT_BAT, "set N=\"c:\\x\"\n"},
        {{{"A", "1"}}, EXPORT_NONE, "<none>"},
        {{}, EXPORT_SH, "<none>"},
    };
    // Comparing as hex makes NUL bytes and newlines visible when a case fails.
    for (const Case &c : cases)
        EXPECT_EQ(ovtest::hex(c.bytes), ovtest::hex(exported(c.variables, c.format)))
            << c.format << " " << c.bytes;
}

} // namespace
