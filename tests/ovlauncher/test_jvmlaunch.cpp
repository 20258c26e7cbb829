// Preparing the JVM for the engine: the engine directory, the agent library
// argument, the agent arguments before a trailing -jar, the settings file, the
// environment the JVM inherits, and the two ways out of these steps (no
// temporary file: 16; a missing format directory: 15).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "jvmlaunch.h"
#include "launchermessages.h"
#include "launcherstate.h"
#include "launchertempfiles.h"
#include "launcher_lists.h"
#include "ov_test_support.h"
#include "userinput.h"
#include "ut_options.h"

using ovlaunchertest::Pairs;
using ovlaunchertest::pairs;
using ovlaunchertest::Texts;
using ovlaunchertest::texts;
using ovtest::EnvGuard;
using ovtest::MessageRecorder;
using ovtest::ScratchDir;

namespace {

// A home with bin/ (and a format directory bin/fmt) and the launcher's state
// pointing at it.
struct Home {
    ScratchDir dir;
    // The state is reset before the two directories are set, so a test starts without settings
    // left by an earlier one.
    Home()
    {
        std::filesystem::create_directories(dir / "bin/fmt");
        resetLauncherState();
        launcherState().programDirectory = bin().c_str();
        launcherState().orvaneDirectory = dir.path().c_str();
    }
    // The body runs before dir is destroyed, so the state is reset while the directory it names
    // still exists.
    ~Home() { resetLauncherState(); }
    std::string bin() const { return dir / "bin"; }
};

// The pointers in argv belong to arguments, which the tests pass as temporaries, so they are good
// only for the constructor call. The first entry stands for the program name.
UserInput makeInput(const Texts &arguments)
{
    std::vector<const char *> argv = {"ovlauncher"};
    for (const std::string &a : arguments)
        argv.push_back(a.c_str());
    return UserInput(static_cast<int>(argv.size()), argv.data(), nullptr);
}

TEST(JvmLaunch, EngineDirectory)
{
    Home home;
    OVString directory;
    // A null and an empty format both mean bin itself, while a name is appended and that directory
    // must exist. The recorder below starts just before the failing call, so its one message
    // belongs to that call.
    EXPECT_TRUE(engineDirectory(home.bin().c_str(), nullptr, directory));
    EXPECT_EQ(home.bin(), directory.c_str());
    EXPECT_TRUE(engineDirectory(home.bin().c_str(), "", directory));
    EXPECT_EQ(home.bin(), directory.c_str());
    EXPECT_TRUE(engineDirectory(home.bin().c_str(), "fmt", directory));
    EXPECT_EQ(home.bin() + "/fmt", directory.c_str());
    MessageRecorder recorder;
    EXPECT_FALSE(engineDirectory(home.bin().c_str(), "nosuch", directory));
    EXPECT_EQ(Texts{"launcher_exec_format_dir_not_found"}, recorder.keys());
    EXPECT_EQ(Texts{home.bin() + "/nosuch"}, recorder.issued[0].params);
}

TEST(JvmLaunch, AgentLibraryArgument)
{
    Home home;
    // For jvmti the argument is the library's path with the settings after an equals sign, for
    // jvmpi the bare name with the settings after a colon. When the settings path travels in the
    // environment, that part is left out. Case matters, so JVMPI takes the jvmti form.
    struct Case {
        const char *interface;
        bool inEnvironment;
        const char *expected;
    } cases[] = {
        {"jvmti", false, "/e/liborvane.so=/t/s.ovl"}, {"jvmti", true, "/e/liborvane.so"},
        {"jvmpi", false, "orvane:/t/s.ovl"},          {"jvmpi", true, "orvane"},
        {"JVMPI", false, "/e/liborvane.so=/t/s.ovl"},
    };
    for (const Case &c : cases) {
        launcherState().engineOvlInEnvironment = c.inEnvironment;
        EXPECT_STREQ(c.expected, agentLibraryArgument(c.interface, "/e", "/t/s.ovl").c_str())
            << c.interface << c.inEnvironment;
    }
}

TEST(JvmLaunch, AgentArgumentsComeBeforeATrailingJar)
{
    Home home;
    ScratchDir tmp;
    // Temporary files get a directory of their own, so the test can recognise the settings file by
    // its prefix and find leftovers at the end.
    EnvGuard tmpdir("TMPDIR", tmp.path().c_str());
    UserInput input = makeInput({"-Xmx64m", "-jar", "app.jar", "x"});
    // The java command takes what follows -jar as the archive, so the agent arguments have to go
    // between -Xmx64m and -jar. Placed after it, the first of them would be read as the archive's
    // name.
    OVString settings = addAgentArguments(input, nullptr, "fmt", "jvmti");
    EXPECT_EQ(0u, std::string(settings.c_str()).find(tmp.path() + "/ov"));
    EXPECT_TRUE(std::filesystem::exists(settings.c_str()));
    EXPECT_EQ((Texts{"-Xmx64m", "-Xbootclasspath/a:" + home.dir.path() + "/lib/ovagent.jar",
                     "-agentpath:" + home.bin() + "/fmt/liborvane.so=" + settings.c_str(), "-jar"}),
              texts(input.getJvmArguments()));
    // The temporary settings file is the launcher's: removed on the way out.
    removeAllTemporaryFiles();
    EXPECT_FALSE(std::filesystem::exists(settings.c_str()));

    // An export path is the settings file; JVMPI names the library for -Xrun.
    UserInput exported = makeInput({"Main"});
    // The export path comes back unchanged, and the empty directory below shows that no temporary
    // file was created for it.
    OVString path = addAgentArguments(exported, "/x/export.ovl", nullptr, "jvmpi");
    EXPECT_STREQ("/x/export.ovl", path.c_str());
    EXPECT_EQ((Texts{"-Xbootclasspath/a:" + home.dir.path() + "/lib/ovagent.jar",
                     "-Xrunorvane:/x/export.ovl"}),
              texts(exported.getJvmArguments()));
    EXPECT_EQ(Texts{}, tmp.names());
}

TEST(JvmLaunch, EnvironmentForTheJvm)
{
    Home home;
    // The function under test changes this process's own environment as well as returning a list.
    // The guards cover these variables, and the remaining ones are unset at the end.
    EnvGuard path("PATH", "");
    EnvGuard libraries("LD_LIBRARY_PATH", "/usr/local/lib");
    EnvGuard ovl("ORVANE_OVL", nullptr);
    // Without JVM arguments (only when exporting without a function) and with
    // an empty PATH.
    UserInput bare = makeInput({"Main"});
    // An empty PATH gives bin alone, without a trailing colon, which would add the current
    // directory to the search.
    UT_OptionList *variables = setUpEnvironment(bare, home.bin().c_str(), nullptr, nullptr);
    EXPECT_EQ((Pairs{{"ORVANE_JVM_ARGS", ""},
                     {"ORVANE_JVM_ARGS_SIZE", "0"},
                     {"ORVANE_ENGINE_DIR", home.bin()},
                     {"PATH", home.bin()},
                     {"LD_LIBRARY_PATH", home.bin() + ":/usr/local/lib"}}),
              pairs(variables));
    EXPECT_EQ(home.bin(), getenv("PATH"));
    UT_freeOptionList(&variables);

    // The arguments one by one and joined; ORVANE_OVL with -ov_engine_ovl_env.
    setenv("PATH", "/bin", 1);
    launcherState().engineOvlInEnvironment = true;
    UserInput input = makeInput({"-Da=1", "-Db=x y", "Main"});
    // PATH was put back to /bin but LD_LIBRARY_PATH was not, so its expected value is that of the
    // first call with bin/fmt in front. The joined text has no quotes; only the numbered variables
    // show that -Db=x y is one argument.
    variables = setUpEnvironment(input, home.bin().c_str(), "fmt", "/t/s.ovl");
    EXPECT_EQ((Pairs{{"ORVANE_JVM_ARG_1", "-Da=1"},
                     {"ORVANE_JVM_ARG_2", "-Db=x y"},
                     {"ORVANE_JVM_ARGS", "-Da=1 -Db=x y"},
                     {"ORVANE_JVM_ARGS_SIZE", "2"},
                     {"ORVANE_ENGINE_DIR", home.bin() + "/fmt"},
                     {"PATH", home.bin() + "/fmt:/bin"},
                     {"LD_LIBRARY_PATH", home.bin() + "/fmt:" + home.bin() + ":/usr/local/lib"},
                     {"ORVANE_OVL", "/t/s.ovl"}}),
              pairs(variables));
    EXPECT_STREQ("-Db=x y", getenv("ORVANE_JVM_ARG_2"));
    EXPECT_STREQ("/t/s.ovl", getenv("ORVANE_OVL"));
    UT_freeOptionList(&variables);
    for (const char *name : {"ORVANE_JVM_ARG_1", "ORVANE_JVM_ARG_2", "ORVANE_JVM_ARGS",
                             "ORVANE_JVM_ARGS_SIZE", "ORVANE_ENGINE_DIR"})
        unsetenv(name);
}

// The two ends of these steps, in a child process (they end it).
TEST(JvmLaunch, NoTemporaryFileEndsWith16)
{
    Home home;
    // The block runs in a child process, so TMPDIR needs no guard here. Exit code and message must
    // both match.
    EXPECT_EXIT(
        {
            setenv("TMPDIR", (home.dir / "no/such/dir").c_str(), 1);
            UserInput input = makeInput({"Main"});
            addAgentArguments(input, nullptr, nullptr, "jvmti");
        },
        ::testing::ExitedWithCode(16), "Unable to get file for temporary OVL settings.");
}

TEST(JvmLaunch, MissingFormatDirectoryEndsWith15)
{
    Home home;
    // A missing directory makes engineDirectory() return false, but met through setUpEnvironment()
    // it ends the process.
    EXPECT_EXIT(
        {
            UserInput input = makeInput({"Main"});
            setUpEnvironment(input, home.bin().c_str(), "nosuch", "/t/s.ovl");
        },
        ::testing::ExitedWithCode(15), "Specified executable format directory");
}

TEST(JvmLaunch, ExpandEnvironmentReferences)
{
    EnvGuard set("OVTEST_SET", "value");
    EnvGuard unset("OVTEST_UNSET", nullptr);
    MessageRecorder recorder;
    // Both spellings, %NAME% and ${NAME}, are replaced in one call. An undefined variable stays as
    // written and brings one message with the whole text and the reason.
    EXPECT_STREQ("/a/value/value",
                 expandEnvironmentReferences("/a/%OVTEST_SET%/${OVTEST_SET}").c_str());
    EXPECT_TRUE(recorder.keys().empty());
    EXPECT_STREQ("/a/${OVTEST_UNSET}", expandEnvironmentReferences("/a/${OVTEST_UNSET}").c_str());
    EXPECT_EQ(Texts{"launcher_expand_env_err"}, recorder.keys());
    EXPECT_EQ((Texts{"/a/${OVTEST_UNSET}", "variable 'OVTEST_UNSET' undefined"}),
              recorder.issued[0].params);
}

} // namespace
