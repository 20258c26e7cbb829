// Validation against the catalogue, with the properties probe (a properties
// file stands for the JVM): how descriptors match, what the matched one gives
// (status, return code, format, interface, adjustments, options, environment),
// conditions and their messages, and the base descriptor's options merged in.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jvmargadjuster.h"
#include "jvminfo.h"
#include "launcherexceptions.h"
#include "launcherstate.h"
#include "launcher_lists.h"
#include "ov_test_support.h"
#include "userinput.h"
#include "validator.h"

using ovlaunchertest::Pairs;
using ovlaunchertest::pairs;
using ovlaunchertest::Texts;
using ovlaunchertest::texts;
using ovtest::EnvGuard;
using ovtest::MessageRecorder;
using ovtest::ScratchDir;
using ovtest::StderrRedirect;

namespace {

// OV_STAGE_DIR has to expand to a string literal, since it is joined to "/bin" by literal
// concatenation.
const char kProgramDirectory[] = OV_STAGE_DIR "/bin";

// The vendor ends in "Inc.", so a pattern must cover the whole of "Sun Microsystems Inc." to
// match. There is no java.vm.vendor here, and JvmInformation relies on that for its first row.
const char kSun142[] = "java.vendor=Sun Microsystems Inc.\njava.version=1.4.2\n"
                       "java.vm.name=Java HotSpot(TM) Client VM\njava.vm.version=1.4.2-b28\n";

// One validation: the catalogue's body, the probed properties, the options
// and JVM arguments the user gave.
class Validation {
public:
    // The default arguments make -ov_function equal to performance, and the conditions in the
    // cases below are written against that value.
    Validation(const std::string &body, const std::string &properties,
               const Texts &arguments = {"-ov_function=performance", "App"})
    {
        // The launcher state is shared by the whole process, so what an earlier test left must go
        // first. validateProperties is set after the reset so that the reset cannot undo it.
        resetLauncherState();
        launcherState().validateProperties = true;
        // The body is wrapped in the document type line and the root element, so a case writes
        // only its descriptors.
        catalogue = dir.write("jvminfo.xml", "<!DOCTYPE jvminfo SYSTEM \"jvminfo.dtd\">\n"
                                             "<jvminfo version=\"1.8\" revision=\"t\">\n" +
                                                 body + "\n</jvminfo>\n");
        propertiesFile = dir.write("jvm.properties", properties);
        // As on a real command line, argv[0] is the program and the user's arguments start at
        // index 1.
        std::vector<const char *> argv = {"ovlauncher"};
        for (const std::string &a : arguments)
            argv.push_back(a.c_str());
        input.reset(new UserInput(static_cast<int>(argv.size()), argv.data(), kProgramDirectory));
        // JvmInfo is given the path of the catalogue, so the file has to be written before this
        // point.
        info.reset(new JvmInfo(kProgramDirectory, catalogue.c_str()));
    }
    // A destructor's body runs before the members are destroyed, so the state is reset while
    // validator, info and input still exist.
    ~Validation() { resetLauncherState(); }

    // Runs the validation; false when it threw InternalLauncherError.
    bool run()
    {
        // Matching happens inside the Validator constructor. When that throws, reset() is never
        // reached and validator stays null, so a test must see run() return true before it uses
        // validator. Another kind of exception is not caught here and fails the test.
        try {
            validator.reset(new Validator(propertiesFile.c_str(), true, FUNCTION_PERFORMANCE,
                                          *input, *info, OV_STAGE_DIR));
            return true;
        } catch (const InternalLauncherError &) {
            return false;
        }
    }

    std::string matched() const
    {
        const XmlNode *node = validator->getMatchedDescriptor();
        return node != nullptr && node->getAttribute("id") != nullptr ? node->getAttribute("id")
                                                                      : "<none>";
    }

    // Sends the arguments through both adjusting passes in a row: complicatedArguments works on
    // the result of adjustArguments, not on the arguments given. Needs a successful run() first.
    Texts adjusted(const Texts &arguments)
    {
        OVList list;
        // The list holds pointers into the strings of the arguments and takes them as non-const,
        // hence the cast. Those strings outlive the list.
        for (const std::string &a : arguments)
            list.add(const_cast<char *>(a.c_str()));
        OVList *first = validator->adjustArguments(list);
        OVList *second = validator->complicatedArguments(*first);
        Texts out = texts(*second);
        // The texts are collected in out before the two returned lists are freed. The local list
        // is not passed to freeArgumentList, as its entries belong to the caller's strings.
        freeArgumentList(first);
        freeArgumentList(second);
        return out;
    }

    // Members are destroyed in reverse order of declaration, so the folder declared first outlives
    // the objects built from its files.
    ScratchDir dir;
    std::string catalogue;
    std::string propertiesFile;
    std::unique_ptr<UserInput> input;
    std::unique_ptr<JvmInfo> info;
    // Declared last so that it is destroyed first, before the input and info it was constructed
    // with.
    std::unique_ptr<Validator> validator;
};

TEST(Validator, DescriptorsMatchByTheirProperties)
{
    // The jvm.info element is left open, so that a case can append further properties before
    // closing it.
    const std::string twoVendors = "<jvm.info id=\"sun-or-ibm\">"
                                   "<jvm.property name=\"java.vendor\" value=\"Sun.*\"/>"
                                   "<jvm.property name=\"java.vendor\" value=\"IBM.*\"/>";
    // Two rows show that a pattern must cover the whole value. Against java.version 1.4.2, the
    // pattern 1\.4 stops short and the descriptor fails although its vendor matches, while 1\.4.*
    // takes in the rest.
    struct Case {
        std::string body;
        std::string properties;
        std::string matched; // "<unknown>": no descriptor matched
    } cases[] = {
        // Alternatives within a name; every name must match.
        {twoVendors + "</jvm.info>", "java.vendor=IBM Corporation\n", "sun-or-ibm"},
        {twoVendors + "</jvm.info>", kSun142, "sun-or-ibm"},
        {twoVendors + "<jvm.property name=\"java.version\" value=\"1\\.4\"/></jvm.info>", kSun142,
         "<unknown>"},
        {twoVendors + "<jvm.property name=\"java.version\" value=\"1\\.4.*\"/></jvm.info>", kSun142,
         "sun-or-ibm"},
        // Anchored, without regard to case; a missing property never matches.
        {"<jvm.info id=\"s\"><jvm.property name=\"java.vendor\" value=\"sun microsystems inc\\.\"/>"
         "</jvm.info>",
         kSun142, "s"},
        {"<jvm.info id=\"s\"><jvm.property name=\"java.vendor\" value=\"Sun\"/></jvm.info>",
         kSun142, "<unknown>"},
        {"<jvm.info id=\"s\"><jvm.property name=\"no.such\" value=\".*\"/></jvm.info>", kSun142,
         "<unknown>"},
        // A descriptor without properties matches every JVM, in document order.
        {"<jvm.info id=\"all\"/><jvm.info id=\"s\"><jvm.property name=\"java.vendor\" "
         "value=\"Sun.*\"/></jvm.info>",
         kSun142, "all"},
    };
    for (const Case &c : cases) {
        Validation v(c.body, c.properties);
        // Set up before run(), since the message about an unknown JVM is issued during the
        // validation itself.
        MessageRecorder recorder;
        bool ran = v.run();
        EXPECT_EQ(c.matched != "<unknown>", ran) << c.body;
        if (ran) {
            EXPECT_EQ(c.matched, v.matched()) << c.body;
            EXPECT_EQ(VALIDATOR_SUPPORTED, v.validator->getStatus());
        } else {
            // Comparing the whole list also shows that an unmatched JVM causes exactly one
            // message.
            EXPECT_EQ(Texts{"launcher_unknown_jvm"}, recorder.keys()) << c.body;
        }
    }
}

TEST(Validator, MatchedDescriptorGivesReturnCodeFormatAndInterface)
{
    // The long row shows how the choice falls for Sun 1.4.2 with performance. The error return
    // wants coverage, so the warning counts; format x is excluded for Sun, so bin32 counts; jvmti
    // wants 1.5, so jvmpi counts. The last row shows that PERF.* matches performance, so
    // conditions ignore case too.
    struct Case {
        std::string body;
        int status;
        int returnCode;
        std::string format; // "<null>" for none
        std::string interface;
    } cases[] = {
        {"<jvm.info id=\"a\"/>", VALIDATOR_SUPPORTED, VALIDATOR_RETURN_OK, "<null>", "jvmpi"},
        {"<jvm.info id=\"a\"><jvm.return type=\"warning\"/></jvm.info>", VALIDATOR_SUPPORTED,
         VALIDATOR_RETURN_WARNING, "<null>", "jvmpi"},
        {"<jvm.info id=\"a\"><jvm.return type=\"confirm\"/></jvm.info>", VALIDATOR_SUPPORTED,
         VALIDATOR_RETURN_CONFIRM, "<null>", "jvmpi"},
        // An error return makes even a supported descriptor unsupported.
        {"<jvm.info id=\"a\"><jvm.return type=\"error\"/></jvm.info>", VALIDATOR_UNSUPPORTED,
         VALIDATOR_RETURN_ERROR, "<null>", "jvmpi"},
        // The first element whose conditions hold counts.
        {"<jvm.info id=\"a\">"
         "<jvm.return type=\"error\"><conditional.include><condition.ovl name=\"-ov_function\" "
         "value=\"coverage\"/></conditional.include></jvm.return>"
         "<jvm.return type=\"warning\"/>"
         "<jvm.executable format=\"x\"><conditional.exclude><condition.vm.property "
         "name=\"java.vendor\" value=\"Sun.*\"/></conditional.exclude></jvm.executable>"
         "<jvm.executable format=\"bin32\"/>"
         "<jvm.interface type=\"jvmti\"><conditional.include><condition.vm.property "
         "name=\"java.version\" value=\"1\\.5.*\"/></conditional.include></jvm.interface>"
         "<jvm.interface type=\"jvmpi\"/></jvm.info>",
         VALIDATOR_SUPPORTED, VALIDATOR_RETURN_WARNING, "bin32", "jvmpi"},
        // An element with only exclude groups, none of which holds, is not
        // active: the default interface.
        {"<jvm.info id=\"a\"><jvm.interface type=\"jvmti\"><conditional.exclude>"
         "<condition.ovl name=\"-ov_nosuch\" value=\".*\"/></conditional.exclude>"
         "</jvm.interface></jvm.info>",
         VALIDATOR_SUPPORTED, VALIDATOR_RETURN_OK, "<null>", "jvmpi"},
        {"<jvm.info id=\"a\"><jvm.interface type=\"jvmti\"><conditional.include>"
         "<condition.ovl name=\"-ov_function\" value=\"PERF.*\"/>"
         "<condition.vm.property name=\"java.vm.name\" value=\".*HotSpot.*\"/>"
         "</conditional.include></jvm.interface></jvm.info>",
         VALIDATOR_SUPPORTED, VALIDATOR_RETURN_OK, "<null>", "jvmti"},
    };
    for (const Case &c : cases) {
        Validation v(c.body, kSun142);
        // The getters below go through validator, which is null after a failed run, so the case
        // must stop here.
        ASSERT_TRUE(v.run()) << c.body;
        EXPECT_EQ(c.status, v.validator->getStatus()) << c.body;
        EXPECT_EQ(c.returnCode, v.validator->getReturnCode()) << c.body;
        // A descriptor without an active jvm.executable gives a null format, which is turned into
        // the table's "<null>" before the comparison.
        const char *format = v.validator->getExecutableFormat();
        EXPECT_EQ(c.format, format != nullptr ? format : "<null>") << c.body;
        EXPECT_EQ(c.interface, v.validator->getInterfaceType()) << c.body;
    }
}

TEST(Validator, ConditionalMessages)
{
    // The include group wants coverage but the user gave performance, so the condition fails. The
    // first message, without inverse, stays silent, and the three inverse ones are issued. The
    // values "TRUE" and "true" both count as set.
    Validation v("<jvm.info id=\"a\"><jvm.return type=\"ok\">"
                 "<conditional.include><condition.ovl name=\"-ov_function\" value=\"coverage\"/>"
                 "</conditional.include>"
                 "<conditional.message title=\"jvminfo_dd_xint_warning\"/>"
                 "<conditional.message title=\"jvminfo_heap_analysis_warning\" inverse=\"TRUE\"/>"
                 "<conditional.message text=\"Plain words.\" inverse=\"true\"/>"
                 "<conditional.message inverse=\"true\"/>"
                 "</jvm.return></jvm.info>",
                 kSun142);
    // The recorder and the redirection must both stand before run(), because the messages are
    // issued while the Validator is constructed.
    MessageRecorder recorder;
    StderrRedirect err;
    ASSERT_TRUE(v.run());
    // The keys come in document order: a title serves as the key itself, a plain text goes out
    // under jvminfo_generic, and a message with neither is reported as jvminfo_missing.
    EXPECT_EQ((Texts{"jvminfo_heap_analysis_warning", "jvminfo_generic", "jvminfo_missing"}),
              recorder.keys());
    EXPECT_NE(std::string::npos,
              err.text().find("Orvane Error: JVM Validation Message: Plain words.\n"))
        << err.text();
}

TEST(Validator, AdjustmentsAndTheBaseDescriptorsOptions)
{
    // The base names -Xrunhprof as a profiling option. The blocks below tell from the fate of that
    // argument whether the entry was merged in.
    const std::string base = "<jvm.base id=\"base\"><jvm.options>"
                             "<options.profile name=\"-Xrunhprof\"/>"
                             "</jvm.options></jvm.base>";
    // A descriptor without jvm.options of its own takes the base's.
    {
        Validation v(base + "<jvm.info id=\"a\" base=\"base\">"
                            "<jvm.argument.delete value=\"^-Xdebug$\"/>"
                            "<jvm.argument.add name=\"-Xint\"/></jvm.info>",
                     kSun142);
        ASSERT_TRUE(v.run());
        // The anchored pattern removes -Xdebug but leaves -Xdebugger. The base's profile entry
        // removes -Xrunhprof:cpu=samples, so a name also covers arguments that continue after it.
        // The added -Xint comes last.
        EXPECT_EQ((Texts{"-Xmx1m", "-Xdebugger", "-Xint"}),
                  v.adjusted({"-Xmx1m", "-Xdebug", "-Xrunhprof:cpu=samples", "-Xdebugger"}));
    }
    // Its own entry of the same name stays; other entries of the base join.
    {
        Validation v(base + "<jvm.info id=\"a\" base=\"base\"><jvm.options>"
                            "<options.profile name=\"-Xprof\"/></jvm.options></jvm.info>",
                     kSun142);
        ASSERT_TRUE(v.run());
        // Both entries are options.profile, so the descriptor's own -Xprof takes the place of the
        // base's. -Xprofile begins with -Xprof and goes, while -Xrunhprof:x is no longer named by
        // an entry and stays.
        EXPECT_EQ((Texts{"-Xrunhprof:x"}), v.adjusted({"-Xprofile", "-Xrunhprof:x"}));
    }
    // A base that is not there.
    {
        Validation v("<jvm.info id=\"a\" base=\"nosuch\"/>", kSun142);
        MessageRecorder recorder;
        // An unknown base fails the validation as a whole, although the descriptor itself has no
        // properties and would match.
        EXPECT_FALSE(v.run());
        EXPECT_EQ(Texts{"launcher_jvminfo_bad_base"}, recorder.keys());
    }
}

TEST(Validator, SuggestedOptionsAndEnvironment)
{
    // The three variables start out in different ways, one to be replaced, one to be extended and
    // one without a value, to show what collation does in each.
    EnvGuard set("OVTEST_SET", "old");
    EnvGuard appended("OVTEST_APPENDED", "a");
    EnvGuard prepended("OVTEST_PREPENDED", nullptr);
    Validation v("<jvm.info id=\"a\">"
                 "<jvm.variable.orvane value=\"-ov_vm_task=true\"/>"
                 "<jvm.variable.orvane value=\"-ov_never=1\"><conditional.include>"
                 "<condition.ovl name=\"-ov_function\" value=\"none\"/></conditional.include>"
                 "</jvm.variable.orvane>"
                 "<jvm.variable.env name=\"OVTEST_SET\" value=\"new\"/>"
                 "<jvm.variable.env name=\"OVTEST_APPENDED\" value=\"b\" collation_string=\":\" "
                 "collation_type=\"append\"/>"
                 "<jvm.variable.env name=\"OVTEST_PREPENDED\" value=\"p\" collation_string=\":\" "
                 "collation_type=\"prepend\"/>"
                 "<jvm.variable.env name=\"\" value=\"lost\"/>"
                 "</jvm.info>",
                 kSun142);
    ASSERT_TRUE(v.run());
    // The caller owns the returned list and frees it with UT_freeOptionList. The -ov_never option
    // is absent because its condition wants the function none.
    UT_OptionList *options = v.validator->suggestedOptions();
    EXPECT_EQ((Pairs{{"-ov_vm_task", "true"}}), pairs(options));
    UT_freeOptionList(&options);
    // Created after run(), so it holds only what extraEnvironment issues.
    MessageRecorder recorder;
    StderrRedirect err;
    UT_OptionList *environment = v.validator->extraEnvironment(true);
    // "b" is appended to "a" with the separator, giving a:b. The prepended variable had no value
    // to join with, so it becomes plain p without a stray colon.
    EXPECT_EQ((Pairs{{"OVTEST_SET", "new"}, {"OVTEST_APPENDED", "a:b"}, {"OVTEST_PREPENDED", "p"}}),
              pairs(environment));
    UT_freeOptionList(&environment);
    // The joined value is not only returned but also set in the environment of this process.
    EXPECT_STREQ("a:b", getenv("OVTEST_APPENDED"));
    // The variable with an empty name is reported and left out, and the others still go through.
    EXPECT_EQ(Texts{"launcher_missing_envvar"}, recorder.keys());
    // The report shows the catalogue's own value b, whereas the returned list holds the joined
    // a:b.
    EXPECT_NE(std::string::npos,
              err.text().find("JVM requires environment extra environment variables:\n"
                              "\tOVTEST_SET=new\n\tOVTEST_APPENDED=b\n\tOVTEST_PREPENDED=p\n"))
        << err.text();

    // An option text the catalogue gets wrong.
    Validation bad("<jvm.info id=\"a\"><jvm.variable.orvane value=\"=x\"/></jvm.info>", kSun142);
    // The faulty text "=x" has no option name, but the validation does not notice. Only
    // suggestedOptions() reads the text, and it throws then.
    ASSERT_TRUE(bad.run());
    EXPECT_THROW(bad.validator->suggestedOptions(), InternalLauncherError);
}

TEST(Validator, JvmInformation)
{
    // The VM's vendor appears only when it differs from java.vendor: V and V give "V (N )", V and
    // W give "V (W )". A part that is present brings its own space, so a missing VM version leaves
    // one before the bracket, and no known property at all leaves "()".
    struct Case {
        std::string properties;
        std::string text;
    } cases[] = {
        {kSun142, "Sun Microsystems Inc. 1.4.2 (Java HotSpot(TM) Client VM 1.4.2-b28)"},
        {"java.vendor=V\njava.vm.vendor=V\njava.vm.name=N\n", "V (N )"},
        {"java.vendor=V\njava.vm.vendor=W\n", "V (W )"},
        {"x=1\n", "()"},
    };
    for (const Case &c : cases) {
        Validation v("<jvm.info id=\"a\"><jvm.return type=\"error\"/></jvm.info>", c.properties);
        // An error return only makes the status unsupported. It does not throw, so the text can
        // still be asked for.
        ASSERT_TRUE(v.run());
        OVString text;
        v.validator->jvmInformation(text);
        EXPECT_EQ(c.text, text.c_str());
    }
}

TEST(Validator, BadPatternIsAnInternalError)
{
    // The lone bracket is not a valid expression. The parameter checked below shows that the
    // pattern is set between ^ and $ before it is compiled, which is also what anchors the matches
    // above.
    Validation v("<jvm.info id=\"a\"><jvm.property name=\"java.vendor\" value=\"(\"/></jvm.info>",
                 kSun142);
    MessageRecorder recorder;
    EXPECT_FALSE(v.run());
    EXPECT_EQ(Texts{"launcher_bad_re"}, recorder.keys());
    EXPECT_EQ(Texts{"^($"}, recorder.issued[0].params);
}

} // namespace
