// The JVM argument adjuster. Each adjusted list is also handed to a real JDK 17
// whose main class prints the input arguments the JVM reports, so the JVM
// judges what it really received: an option's value taken for the
// application, or an agent argument after "-jar", would show.

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "jvmargadjuster.h"
#include "launcherexceptions.h"
#include "launcherlog.h"
#include "ov_test_support.h"
#include "ovlog.h"
#include "ut_io.h"
#include "ut_memory.h"

using ovtest::ScratchDir;
using ovtest::StderrRedirect;
using Texts = std::vector<std::string>;

namespace {

// Used whole after "-agentlib:", and as jdwp + 5, which skips the five characters "jdwp=", where
// the agent is named separately. Port 0 lets the system pick a free port, so JVMs running side by
// side do not collide, and suspend=n lets the main class run without a debugger.
const char jdwp[] = "jdwp=transport=dt_socket,server=y,suspend=n,address=127.0.0.1:0";

// The placeholders of the table: the module folder (also a class path), the
// module path, the executable jar, an argument file and the JDK's jdwp agent.
std::string substitute(std::string text, const std::string &argfile)
{
    const std::string dir = OV_PRINTARGS_DIR;
    std::string java = OV_JAVA;
    // Cuts at the last "/bin/", so "/jdk/bin/java" gives "/jdk". OV_JAVA has to be a path with
    // that part in it for the agent library to be found.
    std::string home = java.substr(0, java.rfind("/bin/"));
    const std::pair<std::string, std::string> places[] = {
        {"@CLASSES@", dir + "/mods/ovtest.args"}, {"@MODS@", dir + "/mods"},
        {"@JAR@", dir + "/printargs.jar"},        {"@ARGFILE@", "@" + argfile},
        {"@JDWP@", home + "/lib/libjdwp.so"},
    };
    // Replaces a placeholder wherever it stands, also inside a longer argument such as
    // "-Xbootclasspath/a:@CLASSES@". The search restarts at the beginning after each replacement,
    // so a replacement must not contain its own placeholder, or the loop would not end.
    for (const auto &place : places)
        for (size_t at; (at = text.find(place.first)) != std::string::npos;)
            text.replace(at, place.first.size(), place.second);
    return text;
}

Texts substitute(const Texts &texts, const std::string &argfile)
{
    Texts out;
    for (const std::string &text : texts)
        out.push_back(substitute(text, argfile));
    return out;
}

// Runs the adjuster on plain strings and returns the result as strings of its own. The input list
// holds pointers into arguments, which therefore must outlive the list.
Texts adjust(const JvmArgAdjuster &adjuster, const Texts &arguments)
{
    OVList list;
    for (const std::string &argument : arguments)
        list.add(const_cast<char *>(argument.c_str()));
    OVList *result = adjuster.adjust(list);
    // The texts are copied out before the result list is freed, so the caller holds nothing that
    // belongs to it.
    Texts out;
    for (int i = 0; i < result->size(); i++)
        out.push_back(static_cast<const char *>(result->get(i)));
    freeArgumentList(result);
    // Compares addresses, not characters: the input entries must be the very same pointers in the
    // same places after the adjustment.
    for (int i = 0; i < list.size(); i++)
        EXPECT_EQ(arguments[i].c_str(), list.get(i)) << "the input list changed";
    return out;
}

// Quotes an argument for the shell, so that blanks, "*" or ";" reach the JVM unchanged. A single
// quote cannot stand inside single quotes, so it closes them, adds an escaped quote and opens them
// again: it's becomes 'it'\''s'.
std::string quoted(const std::string &argument)
{
    std::string out = "'";
    for (char c : argument)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// One row: removals, prepends and appends are handed to the adjuster entry by entry, so a
// directive and its value are two entries. The adjusted list must match exactly, order included.
struct AdjustCase {
    const char *name;
    Texts input;
    Texts removals;
    Texts prepends;
    Texts appends;
    Texts adjusted;
    // The JVM run: what follows the adjusted arguments, and the input
    // arguments the JVM must report.
    Texts launch;
    // The JVM reports its own form: "-p" and its value come back as one "--module-path=" argument,
    // and the class path and main class do not appear. An empty list here means that no JVM is
    // started for the row.
    Texts received;
};

// A removal that is no directive is a regular expression, searched anywhere and in any case:
// "-Xrun.*" also takes "-Dk=-Xrun", while "^-Xdebug$" spares "-Dx=-Xdebug". A directive at the end
// of its list without a value does nothing, as the trailing JVM_ADJUST_AGENTLIB of the "-Xrun" row
// shows. Appends go before a closing "-jar", "-m" or "--module=", since the JVM takes what follows
// for the application. In the probe row "-jar" is removed first, so the appended main class and
// "1234" come last.
const AdjustCase cases[] = {
    {"user application",
     {"-Xmx64m", "-cp", "@CLASSES@", "-jar", "@JAR@", "x"},
     {JVM_ADJUST_REMOVE_USER_APP},
     {},
     {},
     {"-Xmx64m", "-cp", "@CLASSES@"},
     {"ovtest.args.PrintArgs"},
     {"-Xmx64m"}},
    {"user application after --module=",
     {"-Xss1m", "--module=ovtest.args/ovtest.args.PrintArgs", "a"},
     {JVM_ADJUST_REMOVE_USER_APP},
     {},
     {},
     {"-Xss1m"},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Xss1m"}},
    {"every class path pair",
     {"-cp", "a", "-cp", "b", "-Dk=v", "--class-path", "c", "-classpath", "d", "--class-path=e"},
     {JVM_ADJUST_REMOVE_CLASSPATH},
     {},
     {},
     {"-Dk=v"},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Dk=v"}},
    {"class path at the end",
     {"-Dk=v", "-cp"},
     {JVM_ADJUST_REMOVE_CLASSPATH},
     {},
     {},
     {"-Dk=v"},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Dk=v"}},
    {"properties",
     {"-Da=1", "-Xss1m", "-Db", "-ea"},
     {JVM_ADJUST_REMOVE_PROPERTIES},
     {},
     {},
     {"-Xss1m", "-ea"},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Xss1m", "-ea"}},
    {"duplicates, options with values as one",
     {"-Xmx64m", "-ea", "-Xmx64m", "--add-opens", "java.base/java.lang=ALL-UNNAMED", "--add-opens",
      "java.base/java.util=ALL-UNNAMED", "--add-opens", "java.base/java.lang=ALL-UNNAMED", "-ea"},
     {JVM_ADJUST_REMOVE_DUPLICATES},
     {},
     {},
     {"-Xmx64m", "-ea", "--add-opens", "java.base/java.lang=ALL-UNNAMED", "--add-opens",
      "java.base/java.util=ALL-UNNAMED"},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Xmx64m", "-ea", "--add-opens=java.base/java.lang=ALL-UNNAMED",
      "--add-opens=java.base/java.util=ALL-UNNAMED"}},
    {"prefix, case as written",
     {"-Dorvane.x=1", "-Dother=2", "-DORVANE.y=3"},
     {JVM_ADJUST_REMOVE_PREFIX, "-Dorvane."},
     {},
     {},
     {"-Dother=2", "-DORVANE.y=3"},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Dother=2", "-DORVANE.y=3"}},
    {"pattern, any case, anywhere",
     {"-xrunhprof", "-Xmx64m", "-XRUNjdwp:x", "-Dk=-Xrun"},
     {"-Xrun.*"},
     {},
     {},
     {"-Xmx64m"},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Xmx64m"}},
    {"anchored pattern",
     {"-Xdebug", "-Dx=-Xdebug"},
     {"^-Xdebug$"},
     {},
     {},
     {"-Dx=-Xdebug"},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Dx=-Xdebug"}},
    {"pattern takes the option's value along",
     {"-Xss1m", "--add-modules", "java.sql"},
     {"^--add-modules$"},
     {},
     {},
     {"-Xss1m"},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Xss1m"}},
    {"empty pattern and prefix are skipped",
     {"-Dx"},
     {"", JVM_ADJUST_REMOVE_PREFIX, ""},
     {},
     {},
     {"-Dx"},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Dx"}},
    {"prefix directive at the end", {"-Dx"}, {JVM_ADJUST_REMOVE_PREFIX}, {}, {}, {"-Dx"}, {}, {}},
    {"prepends in their order",
     {"-Dx", "-Dy"},
     {},
     {"-Da", "-Db"},
     {},
     {"-Da", "-Db", "-Dx", "-Dy"},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Da", "-Db", "-Dx", "-Dy"}},
    {"prepend directive",
     {"-Dx"},
     {},
     {"-Da", JVM_ADJUST_AGENTLIB, jdwp, "-Db"},
     {},
     {"-Da", std::string("-agentlib:") + jdwp, "-Db", "-Dx"},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Da", std::string("-agentlib:") + jdwp, "-Db", "-Dx"}},
    {"boot class path before -jar",
     {"-Xmx64m", "-jar"},
     {},
     {},
     {JVM_ADJUST_BOOTCLASSPATH, "@CLASSES@"},
     {"-Xmx64m", "-Xbootclasspath/a:@CLASSES@", "-jar"},
     {"@JAR@", "app"},
     {"-Xmx64m", "-Xbootclasspath/a:@CLASSES@"}},
    {"agent path",
     {"-Dx"},
     {},
     {},
     {JVM_ADJUST_AGENTPATH, std::string("@JDWP@=") + (jdwp + 5)},
     {"-Dx", std::string("-agentpath:@JDWP@=") + (jdwp + 5)},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {"-Dx", std::string("-agentpath:@JDWP@=") + (jdwp + 5)}},
    {"-Xrun",
     {},
     {},
     {},
     {JVM_ADJUST_XRUN, std::string("jdwp:") + (jdwp + 5), JVM_ADJUST_AGENTLIB},
     {std::string("-Xrunjdwp:") + (jdwp + 5)},
     {"-cp", "@CLASSES@", "ovtest.args.PrintArgs"},
     {std::string("-Xrunjdwp:") + (jdwp + 5)}},
    {"-m stays last",
     {"-Xss1m", "-p", "@MODS@", "-m"},
     {},
     {},
     {"-Dadded=1"},
     {"-Xss1m", "-p", "@MODS@", "-Dadded=1", "-m"},
     {"ovtest.args/ovtest.args.PrintArgs", "app"},
     {"-Xss1m", "--module-path=@MODS@", "-Dadded=1", "-Djdk.module.main=ovtest.args"}},
    {"--module= stays last",
     {"-p", "@MODS@", "--module=ovtest.args/ovtest.args.PrintArgs"},
     {},
     {},
     {"-Dadded=1"},
     {"-p", "@MODS@", "-Dadded=1", "--module=ovtest.args/ovtest.args.PrintArgs"},
     {"app"},
     {"--module-path=@MODS@", "-Dadded=1", "-Djdk.module.main=ovtest.args"}},
    // The agent probe's own adjustment of the user's JVM arguments.
    {"probe",
     {"-Xmx64m", "-p", "@MODS@", "--add-modules", "java.sql", "-cp", "lib.jar", "-Dq=1", "-Xmx64m",
      "@ARGFILE@", "-jar"},
     {JVM_ADJUST_REMOVE_CLASSPATH, JVM_ADJUST_REMOVE_USER_APP, JVM_ADJUST_REMOVE_PROPERTIES,
      JVM_ADJUST_REMOVE_DUPLICATES},
     {},
     {"-classpath", "@CLASSES@", "-Dorvane.validation=true", "ovtest.args.PrintArgs", "1234"},
     {"-Xmx64m", "-p", "@MODS@", "--add-modules", "java.sql", "@ARGFILE@", "-classpath",
      "@CLASSES@", "-Dorvane.validation=true", "ovtest.args.PrintArgs", "1234"},
     {},
     {"-Xmx64m", "--module-path=@MODS@", "--add-modules=java.sql", "-Dfrom.argfile=1",
      "-Dorvane.validation=true"}},
};

// Reads the "jvm=" lines of a run.
struct JvmRun {
    // Open from popen until pclose in the reading loop; null if the command could not be started.
    FILE *pipe;
    std::string command;
};

TEST(JvmArgAdjuster, ListsAsAdjustedAndAsTheJvmReceivesThem)
{
    ScratchDir dir;
    // The java launcher opens this file itself, while the adjuster sees just the "@" argument.
    // That is why "-Dfrom.argfile=1" reaches the JVM in the probe row although properties are
    // removed there.
    std::string argfile = dir.write("args.txt", "-Dfrom.argfile=1\n");
    UT_io_initialize(nullptr, nullptr);
    std::vector<JvmRun> runs;
    std::vector<const AdjustCase *> judged;
    for (const AdjustCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new adjuster for each row, so no removal or addition carries over to the next.
        JvmArgAdjuster adjuster(c.name);
        // The substituted strings are gone when their loop ends, before the adjustment runs, so
        // the test relies on the adjuster holding its own copies of the entries.
        for (const std::string &entry : substitute(c.removals, argfile))
            adjuster.addRemoval(entry.c_str());
        for (const std::string &entry : substitute(c.prepends, argfile))
            adjuster.addPrepend(entry.c_str());
        for (const std::string &entry : substitute(c.appends, argfile))
            adjuster.addAppend(entry.c_str());
        Texts adjusted = adjust(adjuster, substitute(c.input, argfile));
        EXPECT_EQ(substitute(c.adjusted, argfile), adjusted);
        if (c.received.empty())
            continue;
        // Every JVM starts now and is read below, so they run side by side.
        std::string command = quoted(OV_JAVA);
        for (const std::string &argument : adjusted)
            command += " " + quoted(argument);
        for (const std::string &argument : substitute(c.launch, argfile))
            command += " " + quoted(argument);
        // Joins the error output to the pipe, so that a JVM that refuses its arguments explains
        // itself in the failure message.
        command += " 2>&1";
        runs.push_back({popen(command.c_str(), "r"), command});
        // Filled together with runs, so the same index finds a run and its row. Rows without a JVM
        // run are in neither list.
        judged.push_back(&c);
    }
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE(judged[i]->name);
        // A null pipe ends the test here, before it could be read.
        ASSERT_NE(nullptr, runs[i].pipe);
        std::string out;
        char buffer[4096];
        size_t n;
        // Reads until the JVM closes its output. Closing the pipe earlier could break its writing
        // and spoil the exit status.
        while ((n = fread(buffer, 1, sizeof buffer, runs[i].pipe)) > 0)
            out.append(buffer, n);
        int status = pclose(runs[i].pipe);
        // The exit status has a meaning just after a normal exit, so that is asked first; a JVM
        // ended by a signal fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << runs[i].command << "\n"
                                                                   << out;
        Texts received;
        size_t from = 0;
        // Keeps the lines that start with "jvm=" and passes over other output. For "jvm=-Xss1m" at
        // the start, from is 0 and the line break is at 10, so 10 - 0 - 4 = 6 characters are
        // taken: "-Xss1m".
        for (size_t at; (at = out.find('\n', from)) != std::string::npos; from = at + 1)
            if (out.compare(from, 4, "jvm=") == 0)
                received.push_back(out.substr(from + 4, at - from - 4));
        // Whole lists are compared, so an argument the JVM received beyond the expected ones fails
        // as well as a lost one.
        EXPECT_EQ(substitute(judged[i]->received, argfile), received) << runs[i].command;
    }
}

TEST(JvmArgAdjuster, ABadPatternIsAnInternalError)
{
    UT_io_initialize(nullptr, nullptr);
    JvmArgAdjuster adjuster("bad");
    adjuster.addRemoval("-Xfine");
    // The pattern is accepted here and fails when the list is adjusted: an exception from this
    // call would be outside EXPECT_THROW and fail the test. A valid removal stands before it, so
    // the error comes from a later entry.
    adjuster.addRemoval("(unclosed");
    OVList arguments;
    arguments.add(const_cast<char *>("-Xfine"));
    // Has to exist before the adjustment, because the message is written to stderr on the way to
    // the exception.
    StderrRedirect captured;
    EXPECT_THROW(adjuster.adjust(arguments), InternalLauncherError);
    EXPECT_EQ("Orvane Error: internal error: unable to compile regular expression: \"(unclosed\".",
              captured.text());
}

// The trace of the category argadjuster, in the process log.
TEST(JvmArgAdjuster, TracesEveryStep)
{
    ScratchDir dir;
    std::string path = dir / "adjuster.log";
    OVLog log(("logfile(" + path + "),argadjuster:3").c_str(), 1, nullptr);
    // Set before the adjuster is made, or its "created" line would be missing from the file.
    setLauncherLog(&log);
    {
        // The inner block destroys the adjuster while the log is still set, which brings the
        // "deleted" line into the file.
        JvmArgAdjuster adjuster("traced");
        adjuster.addRemoval(JVM_ADJUST_REMOVE_PROPERTIES);
        adjuster.addAppend("-Xint");
        Texts adjusted = adjust(adjuster, {"-Da", "-ea"});
        EXPECT_EQ((Texts{"-ea", "-Xint"}), adjusted);
    }
    // The log is a local object, so it is taken out of use before the function ends and destroys
    // it.
    setLauncherLog(nullptr);
    std::string text = ovtest::readFile(path);
    // Each line is searched for on its own, so their order is not checked. "arg[0]=-Da" comes from
    // the list before the adjustment and "arg[1]=-Xint" from the one after it, where "-ea" has
    // moved up to place 0.
    for (const char *line : {
             "argadjuster: 'traced' created.\n",
             "argadjuster: 'traced' will remove 'remove all properties'.\n",
             "argadjuster: 'traced' will append '-Xint'.\n",
             "argadjuster: 'traced' expecting to adjust:\n",
             "argadjuster:    arg[0]=-Da\n",
             "argadjuster: 'traced' removing 'remove all properties' from list.\n",
             "argadjuster: 'traced' done for pattern 'remove all properties' -- results:\n",
             "argadjuster:'traced' appending '-Xint' to the list.\n",
             "argadjuster: 'traced' finished adjusting:\n",
             "argadjuster:    arg[1]=-Xint\n",
             "argadjuster: 'traced' deleted.\n",
         })
        EXPECT_NE(std::string::npos, text.find(line)) << line << "\nin:\n" << text;
}

} // namespace
