// The JVM catalogue: the shipped one (stamped by the build) loads, validates
// and is intact, and its descriptors match the real JDK 17 and JDK 25 of this
// machine; edited copies show each documented failure. An independent reader
// (Python's ElementTree) recomputes the check value.

#include <gtest/gtest.h>

#include <locale.h>
#include <regex.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jvminfo.h"
#include "jvminfohash.h"
#include "launcherexceptions.h"
#include "ov_test_support.h"
#include "ut_io.h"
#include "ut_options.h"
#include "ut_properties.h"

using ovtest::MessageRecorder;
using ovtest::ScratchDir;
using ovtest::StderrRedirect;
using Texts = std::vector<std::string>;

namespace {

const std::string programDirectory = std::string(OV_STAGE_DIR) + "/bin";
const std::string shippedCatalogue = programDirectory + "/support/jvminfo.xml";

// Single quotes keep spaces and dollar signs from being interpreted by the shell. The text must
// not contain a single quote itself, because that would end the quoting early.
std::string shellQuoted(const std::string &text)
{
    return "'" + text + "'";
}

// Changes only the first occurrence of from. If from is missing, the test fails and the text comes
// back unchanged, so an edit that no longer fits the shipped catalogue is noticed. The check is an
// EXPECT because ASSERT macros need a function that returns void.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

Texts probeList(const JvmInfo &info)
{
    Texts names;
    for (int i = 0; i < info.getProbeProperties().size(); i++)
        names.push_back(static_cast<const char *>(info.getProbeProperties().get(i)));
    return names;
}

// What loading a catalogue at path printed, and whether it threw the
// launcher's internal error; info is left loaded when it did not.
struct Load {
    // Stays null when the constructor threw, so a test has to check it, or internalError, before
    // using it.
    std::unique_ptr<JvmInfo> info;
    std::string printed;
    bool internalError = false;
};

// Catches InternalLauncherError alone; another exception leaves this function and fails the test.
// The default program lets edited copies written elsewhere be validated with the shipped DTD.
Load load(const std::string &path, const std::string &program = programDirectory)
{
    UT_io_initialize(nullptr, nullptr);
    Load result;
    StderrRedirect captured;
    try {
        result.info.reset(new JvmInfo(program.c_str(), path.c_str()));
    } catch (const InternalLauncherError &) {
        result.internalError = true;
    }
    // Read after the catch, so that the text of a failed load is captured as well, and while the
    // redirect still exists.
    result.printed = captured.text();
    return result;
}

const char modified[] =
    "Orvane Warning: The jvminfo.xml file has been modified and may not be officially supported.\n";

TEST(JvmCatalogue, TheShippedCatalogueLoadsIntact)
{
    UT_io_initialize(nullptr, nullptr);
    StderrRedirect captured;
    // This constructor gets only the program directory and has to find the catalogue itself, while
    // load() names the file.
    JvmInfo info(programDirectory.c_str());
    EXPECT_EQ("", captured.text());
    EXPECT_TRUE(info.isIntact());
    EXPECT_STREQ("linux-x86_64-1", info.getRevision());
    EXPECT_EQ((Texts{"java.class.version", "os.name", "os.arch", "java.vm.name", "java.version",
                     "java.vm.version", "java.vendor", "java.vm.vendor"}),
              probeList(info));
}

TEST(JvmCatalogue, TheShippedFilesAreValidAndComplete)
{
    std::string support = programDirectory + "/support/";
    // The --noout option keeps xmllint from printing the document and 2>&1 brings its complaints
    // into the compared text, so an empty result means the catalogue is valid.
    EXPECT_EQ("", ovtest::runCommand("xmllint --noout --dtdvalid " +
                                     shellQuoted(support + "jvminfo.dtd") + " " +
                                     shellQuoted(shippedCatalogue) + " 2>&1"));
    // The per-kind defaults files exist and read as properties files.
    for (const char *kind : {"profiler", "coverage", "heapwatch"}) {
        std::string path = support + kind + ".engine";
        struct stat info;
        EXPECT_EQ(0, stat(path.c_str(), &info)) << path;
        MessageRecorder recorder;
        UT_OptionList *list = UT_readPropertiesFile(path.c_str(), 0);
        EXPECT_TRUE(recorder.issued.empty()) << path;
        UT_freeOptionList(&list);
    }
}

// The patterns of a descriptor against properties, as the launcher matches
// them: each pattern anchored, extended, in any case; patterns of one name are
// alternatives, and every name must match. The first matching descriptor.
std::string matchingDescriptor(const JvmInfo &info,
                               const std::map<std::string, std::string> &properties)
{
    // Descriptors are tried in document order and the first full match wins, so a catch-all has to
    // stand after the specific ones.
    for (XmlNode *descriptor = info.getRoot()->findChild("jvm.info"); descriptor != nullptr;
         descriptor = descriptor->findNextSibling("jvm.info")) {
        // One entry for each property name, true once one of its patterns has matched. A
        // descriptor without properties leaves the map empty and therefore matches every JVM.
        std::map<std::string, bool> matched;
        for (XmlNode *property = descriptor->findChild("jvm.property"); property != nullptr;
             property = property->findNextSibling("jvm.property")) {
            std::string name = property->getAttribute("name");
            // The anchors make a plain pattern cover the whole value; without them 17 would also
            // match inside 117.0.
            std::string pattern = std::string("^") + property->getAttribute("value") + "$";
            regex_t compiled;
            EXPECT_EQ(0, regcomp(&compiled, pattern.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB))
                << pattern;
            auto value = properties.find(name);
            // A property the JVM did not report counts as no match. It still gets an entry below,
            // so the name rules the descriptor out instead of being ignored.
            bool match = value != properties.end() &&
                         regexec(&compiled, value->second.c_str(), 0, nullptr, 0) == 0;
            regfree(&compiled);
            // If the first of two patterns for a name fails and the second matches, the entry goes
            // from false to true, and a later failure cannot take it back.
            matched[name] = matched[name] || match;
        }
        bool all = true;
        for (const auto &entry : matched)
            all = all && entry.second;
        if (all)
            return descriptor->getAttribute("id");
    }
    return "<none>";
}

// The properties the probe list names, as a JVM reports them.
std::map<std::string, std::string> parseProperties(const std::string &out)
{
    std::map<std::string, std::string> properties;
    size_t from = 0;
    for (size_t at; (at = out.find('\n', from)) != std::string::npos; from = at + 1) {
        std::string line = out.substr(from, at - from);
        // Splits at the first equals sign, so a=b=c gives the name a and the value b=c. Lines
        // without one are dropped, and a repeated name keeps its last value.
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            properties[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return properties;
}

TEST(JvmCatalogue, DescriptorsMatchTheRealJvms)
{
    UT_io_initialize(nullptr, nullptr);
    JvmInfo info(programDirectory.c_str());
    struct Jvm {
        std::string java;
        std::string descriptor;
        FILE *pipe;
    };
    // The JDK 25 entry has to stay last, because pop_back() below removes it when that JDK is not
    // installed.
    std::vector<Jvm> jvms{{OV_JAVA, "openjdk-17-linux-x86_64", nullptr},
                          {OV_JAVA25, "openjdk-25-linux-x86_64", nullptr}};
    if (access(OV_JAVA25, X_OK) != 0)
        jvms.pop_back();
    for (Jvm &jvm : jvms) {
        std::string command =
            shellQuoted(jvm.java) + " -cp " + shellQuoted(OV_PROPERTIES_DIR) + " ReportProperties";
        for (const std::string &name : probeList(info))
            command += " " + name;
        // The processes are all started before the first one is read, so the JVMs start up side by
        // side instead of one after the other.
        jvm.pipe = popen(command.c_str(), "r");
        ASSERT_NE(nullptr, jvm.pipe);
    }
    for (Jvm &jvm : jvms) {
        std::string out;
        char buffer[4096];
        size_t n;
        // The output is read to its end before pclose(); closing early could kill a JVM that is
        // still writing and spoil its exit status.
        while ((n = fread(buffer, 1, sizeof buffer, jvm.pipe)) > 0)
            out.append(buffer, n);
        EXPECT_EQ(0, pclose(jvm.pipe));
        std::map<std::string, std::string> properties = parseProperties(out);
        EXPECT_EQ(probeList(info).size(), properties.size()) << out;
        EXPECT_EQ(jvm.descriptor, matchingDescriptor(info, properties)) << jvm.java << "\n" << out;
    }
    if (jvms.size() < 2)
        GTEST_SKIP() << OV_JAVA25 << " is missing; JDK 25 not matched";

    // Older JVMs and unknown vendors fall to the descriptor that refuses them.
    std::map<std::string, std::string> jdk8{{"java.class.version", "52.0"},
                                            {"os.name", "Linux"},
                                            {"os.arch", "amd64"},
                                            {"java.vm.name", "OpenJDK 64-Bit Server VM"},
                                            {"java.version", "1.8.0_392"},
                                            {"java.vm.version", "25.392-b08"},
                                            {"java.vendor", "Oracle Corporation"},
                                            {"java.vm.vendor", "Oracle Corporation"}};
    EXPECT_EQ("unsupported", matchingDescriptor(info, jdk8));
    // The copy changes in two steps so that each result has one cause. With class version 61.0 and
    // version 17.0.2 it matches the JDK 17 descriptor while the vendor is still Oracle
    // Corporation; then only the vendor changes, and the same JVM is refused.
    std::map<std::string, std::string> acme = jdk8;
    acme["java.class.version"] = "61.0";
    acme["java.version"] = acme["java.vm.version"] = "17.0.2";
    EXPECT_EQ("openjdk-17-linux-x86_64", matchingDescriptor(info, acme));
    acme["java.vendor"] = acme["java.vm.vendor"] = "Acme Java";
    EXPECT_EQ("unsupported", matchingDescriptor(info, acme));
    // The id alone would not show a refusal, so the descriptor must also return an error and carry
    // a message.
    XmlNode *refusal = info.getRoot()->findChildWithAttribute("id", "unsupported");
    ASSERT_NE(nullptr, refusal);
    ASSERT_NE(nullptr, refusal->findChild("jvm.return"));
    EXPECT_STREQ("error", refusal->findChild("jvm.return")->getAttribute("type"));
    EXPECT_NE(nullptr, refusal->findChild("jvm.return")->findChild("conditional.message"));
}

// Edited copies of the shipped catalogue, loaded with the program's DTD.
TEST(JvmCatalogue, EditsAndTheIntegrityCheck)
{
    std::string shipped = ovtest::readFile(shippedCatalogue);
    size_t at = shipped.find("<hash value=\"");
    ASSERT_NE(std::string::npos, at);
    // The opening text is 13 characters long, so with at 100 the value starts at 113, and a
    // closing quote at 121 gives 121 - 100 - 13 = 8 characters.
    std::string stamp = shipped.substr(at + 13, shipped.find('"', at + 13) - at - 13);
    // The intact flag tells what the check value covers. Element names, attribute names and
    // values, and the order of elements count; attribute order, quote style, white space and
    // comments do not. Splitting the stored value fails here because the added jvm.info element is
    // itself part of the checked text, although the two pieces still join to the same value.
    struct Case {
        const char *what;
        std::string text;
        bool intact;
    } cases[] = {
        {"a one-byte edit of a value", replaced(shipped, "value=\"amd64\"", "value=\"amd65\""),
         false},
        {"a one-byte edit of a name", replaced(shipped, "name=\"os.name\"", "name=\"os.namf\""),
         false},
        {"an element moved",
         replaced(replaced(shipped, "<jvm.return type=\"ok\"/>", ""),
                  "<jvm.interface type=\"jvmti\"/>",
                  "<jvm.return type=\"ok\"/><jvm.interface type=\"jvmti\"/>"),
         false},
        {"attributes reordered",
         replaced(shipped, "<jvm.property name=\"os.name\" value=\"Linux\"/>",
                  "<jvm.property value='Linux'\n   name=\"os.name\" />"),
         true},
        {"text between elements",
         replaced(shipped, "<jvm.interface", "<!-- new -->\n\n\t<jvm.interface"), true},
        {"the value split over two hash elements",
         replaced(shipped, "<hash value=\"" + stamp + "\"/>",
                  "<hash value=\"" + stamp.substr(0, 3) + "\"/><jvm.info id=\"x\"><hash value=\"" +
                      stamp.substr(3) + "\"/></jvm.info>"),
         false},
        {"no hash element", replaced(shipped, "<hash value=\"" + stamp + "\"/>", ""), false},
        {"the stored value in lower case",
         replaced(shipped, stamp, OVString(stamp.c_str()).toLowerCase().c_str()), false},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load loaded = load(dir.write("jvminfo.xml", c.text));
        // Even a modified catalogue has to load, since a failed check brings a warning and not an
        // exception.
        ASSERT_FALSE(loaded.internalError) << loaded.printed;
        EXPECT_EQ(c.intact, loaded.info->isIntact());
        EXPECT_EQ(c.intact ? "" : modified, loaded.printed);
        // Loading goes on: the probe list is there either way.
        EXPECT_FALSE(probeList(*loaded.info).empty());
    }
    // Two hash elements are one stored text, in document order: moving the
    // extra descriptor that holds the second one changes the check value, so
    // stamp it again through the stamping code.
    std::string split = replaced(shipped, "<hash value=\"" + stamp + "\"/>",
                                 "<hash value=\"@JVMINFO_HASH@\"/><jvm.info id=\"x\"><hash "
                                 "value=\"\"/></jvm.info>");
    // The extra descriptor with its empty hash is already in the source, so the tool computes the
    // value over the final structure. Hash elements are left out of the checked text, so filling
    // them in afterwards does not change the value.
    std::string source = dir.write("split-source.xml", split);
    std::string stamped = dir / "split.xml";
    ovtest::runCommand(shellQuoted(OV_STAMP_TOOL) + " " + shellQuoted(source) + " " +
                       shellQuoted(stamped));
    std::string text = ovtest::readFile(stamped);
    size_t first = text.find("<hash value=\"") + 13;
    std::string value = text.substr(first, text.find('"', first) - first);
    // A value such as 1A2B3C becomes 1A in the first element and 2B3C in the second, which join to
    // the whole again in document order.
    text = replaced(text, "<hash value=\"" + value + "\"/>",
                    "<hash value=\"" + value.substr(0, 2) + "\"/>");
    text = replaced(text, "<hash value=\"\"/>", "<hash value=\"" + value.substr(2) + "\"/>");
    Load two = load(dir.write("two.xml", text));
    ASSERT_TRUE(two.info != nullptr) << two.printed;
    EXPECT_TRUE(two.info->isIntact()) << two.printed;
}

TEST(JvmCatalogue, VersionsAndFailures)
{
    std::string shipped = ovtest::readFile(shippedCatalogue);
    const std::string version = "version=\"1.8\"";
    ScratchDir dir;
    std::string missing = dir / "missing.xml";
    // Text content fails the parse, which names the line it is on.
    std::string textContent =
        replaced(shipped, "<jvm.return type=\"ok\"/>", "<jvm.return type=\"ok\">ok</jvm.return>");
    size_t place = textContent.find(">ok<");
    // When the place is on the first line, rfind() gives npos, and adding 1 wraps to 0, the start
    // of the text.
    size_t start = textContent.rfind('\n', place) + 1;
    std::string textContentError =
        "Orvane Error: internal error: error parsing jvminfo.xml file: error parsing DTD at line " +
        std::to_string(1 + std::count(textContent.begin(), textContent.begin() + place, '\n')) +
        ": " + textContent.substr(start, textContent.find('\n', place) - start) +
        ": expected NATIVE_C('<')\n";
    // Versions 1.80 and 1.8.1 pass the version check and bring only the warning, while 1,8 is
    // refused like 1.9, so a comma is not taken for the decimal point. A removed version shows as
    // nothing after the colon.
    struct Case {
        const char *what;
        std::string text; // empty: no file at all
        std::string printed;
    } cases[] = {
        // A changed version is also a changed catalogue.
        {"1.80", replaced(shipped, version, "version=\"1.80\""), modified},
        {"1.8.1", replaced(shipped, version, "version=\"1.8.1\""), modified},
        {"1.9", replaced(shipped, version, "version=\"1.9\""),
         "Orvane Error: internal error: unsupported jvminfo.xml file version: 1.9\n"},
        {"1,8", replaced(shipped, version, "version=\"1,8\""),
         "Orvane Error: internal error: unsupported jvminfo.xml file version: 1,8\n"},
        {"no version", replaced(shipped, version, ""),
         "Orvane Error: internal error: unsupported jvminfo.xml file version: \n"},
        {"a DTD violation",
         replaced(shipped, "<jvm.return type=\"ok\"/>", "<jvm.return type=\"maybe\"/>"),
         "Orvane Error: internal error: error validating jvminfo.xml file: attribute type can only "
         "contain values [ok, error, warning, confirm] not maybe\n"},
        {"an undeclared element",
         replaced(shipped, "<jvm.return type=\"ok\"/>",
                  "<jvm.return type=\"ok\"><jvm.bogus/></jvm.return>"),
         "Orvane Error: internal error: error validating jvminfo.xml file: invalid child set for "
         "node <jvm.return>: [jvm.bogus]\n"},
        {"text content", textContent, textContentError},
        {"a missing file", "",
         "Orvane Error: internal error: error parsing jvminfo.xml file: error accessing file: " +
             missing + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.text.empty() ? missing : dir.write("jvminfo.xml", c.text);
        Load loaded = load(path);
        EXPECT_EQ(c.printed, loaded.printed);
        // The expected text also decides whether the load must throw. The prefix has 13
        // characters, so the comparison holds for the errors and not for the warning, which must
        // leave a loaded catalogue.
        EXPECT_EQ(c.printed.compare(0, 13, "Orvane Error:") == 0, loaded.internalError);
    }
    // The DTD always comes from the program's support directory.
    std::string program = dir / "program";
    mkdir(program.c_str(), 0755);
    // The catalogue is the shipped one and the program directory is empty, so the DTD is the one
    // thing that cannot be found. If the DTD were looked up next to the catalogue, this load would
    // succeed.
    Load noDtd = load(shippedCatalogue, program);
    EXPECT_TRUE(noDtd.internalError);
    EXPECT_EQ("Orvane Error: internal error: error validating jvminfo.xml file: unable to open DTD "
              "file: " +
                  program + "/support/jvminfo.dtd\n",
              noDtd.printed);
}

// Under a locale whose decimal point is ",", "1.8" is still 1.8. The locale
// is built for the test with localedef.
using JvmCatalogueDeathTest = ::testing::Test;
// The alias gives TEST_F a suite name that ends in DeathTest, and googletest runs such suites
// before the others.
TEST_F(JvmCatalogueDeathTest, TheVersionReadsTheSameInEveryLocale)
{
    std::string root = std::string(OV_TEST_BINARY_DIR) + "/jvminfo-locales";
    std::string why = ovtest::buildLocale(root, "de_DE", "UTF-8");
    if (!why.empty())
        GTEST_SKIP() << why << "; locale case not run";
    // The C library looks for locales in LOCPATH, so it has to be set before the setlocale() call
    // below.
    ovtest::EnvGuard path("LOCPATH", root.c_str());
    // A call to setlocale() changes the whole process, so the work is handed to inChild() to keep
    // the locale away from the other tests. Findings are gathered as text and returned; an empty
    // text means success.
    ovtest::inChild([] {
        std::string failures;
        // The decimal point is checked too, because with a point in place of the comma the rest
        // would pass without testing the locale's effect.
        if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr ||
            std::string(localeconv()->decimal_point) != ",")
            return std::string("the built de_DE locale does not load\n");
        Load loaded = load(shippedCatalogue);
        ovtest::expectEqual(failures, "printed", "", loaded.printed);
        if (loaded.info == nullptr || !loaded.info->isIntact())
            failures += "not loaded intact\n";
        return failures;
    });
}

TEST(JvmCatalogue, ProbePropertiesInOrderOfFirstAppearance)
{
    // The supportable descriptor is second in the document but gives the first names: a and b from
    // its properties, c and f from its retry, then d from its environment entry. The other
    // descriptor repeats b and c, which are not added again, and contributes e. The condition
    // under jvm.return and the condition.ovl name must not appear.
    const char catalogue[] = R"(<jvminfo version="1.8">
  <jvm.info id="second">
    <jvm.property name="b" value="1"/>
    <jvm.property name="c" value="1"/>
    <jvm.variable.orvane value="-ov_x=1">
      <conditional.include><condition.vm.property name="e" value="1"/></conditional.include>
    </jvm.variable.orvane>
  </jvm.info>
  <jvm.supportable id="first">
    <jvm.property name="a" value="1"/>
    <jvm.property name="b" value="2"/>
    <jvm.variable.env name="V" value="1">
      <conditional.exclude><condition.vm.property name="d" value="1"/>
        <condition.ovl name="-ov_function" value="coverage"/></conditional.exclude>
    </jvm.variable.env>
    <jvm.retry flavor="-Xint">
      <conditional.include><condition.vm.property name="c" value="1"/>
        <condition.vm.property name="f" value="1"/></conditional.include>
    </jvm.retry>
    <jvm.return type="ok"><conditional.include><condition.vm.property name="never" value="1"/></conditional.include></jvm.return>
  </jvm.supportable>
</jvminfo>
)";
    ScratchDir dir;
    Load loaded = load(dir.write("jvminfo.xml", catalogue));
    ASSERT_TRUE(loaded.info != nullptr) << loaded.printed;
    // The catalogue has no hash element, so it counts as modified but still loads.
    EXPECT_EQ(modified, loaded.printed);
    // Supportable descriptors first; in each, its properties, then the
    // conditions of its retries, environment and option entries.
    EXPECT_EQ((Texts{"a", "b", "c", "f", "d", "e"}), probeList(*loaded.info));
}

// An independent reader recomputes the check value from the same document:
// ElementTree for the tree, Python for the sum (bytes of the canonical text
// as signed characters, shifted by 8 x (i mod 4) bits, modulo 2^32).
TEST(JvmCatalogue, TheCheckValueAsAnotherReaderComputesIt)
{
    ScratchDir dir;
    // This document has attributes out of alphabetical order, an empty value, entities, characters
    // of two and three bytes, and a hash element with a child, which is skipped with it. Its
    // canonical text begins with jvminfo, a, version, 1.8 and z, and its stored text is XY.
    std::string unusual = dir.write(
        "unusual.xml", "<jvminfo version=\"1.8\" z=\"&lt;&amp;\xc3\xa9\xe2\x82\xac\" a=\"\">"
                       "<hash value=\"X\"/><jvm.info id=\"\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\">"
                       "<hash value=\"Y\"><jvm.property name=\"skipped\" value=\"1\"/></hash>"
                       "<jvm.property name=\"n\" value=\"v\"/></jvm.info></jvminfo>");
    for (const std::string &path : {shippedCatalogue, unusual}) {
        SCOPED_TRACE(path);
        XmlDocument document;
        document.setUseDocumentType(false);
        document.load(path.c_str());
        OVString canonical;
        OVString stored;
        jvmInfoCanonicalText(document.getRoot(), canonical, stored);
        // The seed comes from the C++ constant, so only the walk, the sorting and the sum are
        // checked independently. Byte 195 counts as 195 - 256 = -61, and the byte at index 5 is
        // shifted by 8 bits. Python's remainder by a positive number is not negative, so the
        // result matches unsigned 32-bit arithmetic.
        std::string judged = ovtest::python(
            "import xml.etree.ElementTree as ET\n"
            "canonical = bytearray()\n"
            "stored = []\n"
            "def walk(element):\n"
            "    if element.tag == 'hash':\n"
            "        stored.append(element.get('value', ''))\n"
            "        return\n"
            "    canonical.extend(element.tag.encode())\n"
            "    for name in sorted(element.attrib):\n"
            "        canonical.extend(name.encode() + element.attrib[name].encode())\n"
            "    for child in element:\n"
            "        walk(child)\n"
            "walk(ET.parse('" +
            path +
            "').getroot())\n"
            "value = " +
            std::to_string(JVMINFO_HASH_SEED) +
            "\n"
            "for i, byte in enumerate(canonical):\n"
            "    value = (value + ((byte - 256 if byte > 127 else byte) << (8 * (i % 4)))) % (1 << "
            "32)\n"
            "print('%X %s' % (value, ''.join(stored)))\n");
        EXPECT_EQ(judged, std::string(jvmInfoCheckText(jvmInfoCheckValue(canonical)).c_str()) +
                              " " + stored.c_str());
    }
}

// The stamping tool refuses a source it cannot stamp exactly once.
TEST(JvmCatalogue, TheStampingToolNeedsOnePlaceholder)
{
    ScratchDir dir;
    // Only the first source has exactly one placeholder in a well-formed document. The others have
    // none, have a second one in a comment, or leave an element open.
    struct Case {
        const char *source;
        bool stamped;
    } cases[] = {
        {"<jvminfo version=\"1.8\"><hash value=\"@JVMINFO_HASH@\"/></jvminfo>", true},
        {"<jvminfo version=\"1.8\"><hash value=\"0\"/></jvminfo>", false},
        {"<jvminfo version=\"1.8\"/>", false},
        {"<jvminfo version=\"1.8\"><hash value=\"@JVMINFO_HASH@\"/></jvminfo><!-- @JVMINFO_HASH@ "
         "-->",
         false},
        {"<jvminfo version=\"1.8\"><hash value=\"@JVMINFO_HASH@\">", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        std::string source = dir.write("source.xml", c.source);
        std::string output = dir / "out.xml";
        // The output of an earlier case would otherwise still be there and make a refusal look
        // like a success. On the first turn there is nothing to remove, so the result is ignored.
        remove(output.c_str());
        int status = 0;
        std::string out =
            ovtest::runCommand(shellQuoted(OV_STAMP_TOOL) + " " + shellQuoted(source) + " " +
                                   shellQuoted(output) + " 2>&1",
                               &status);
        EXPECT_EQ(c.stamped ? 0 : 1, status) << out;
        EXPECT_EQ(c.stamped, access(output.c_str(), R_OK) == 0);
        if (c.stamped) {
            // Loading the stamped file checks that the tool and the launcher compute the same
            // value.
            Load loaded = load(output);
            ASSERT_TRUE(loaded.info != nullptr) << loaded.printed;
            EXPECT_TRUE(loaded.info->isIntact());
        }
    }
}

} // namespace
