// The launcher's XML reader. Outside judges: xmllint checks that what the
// reader accepts and what it writes is well-formed XML, and Python's
// ElementTree reads the same files into the tree the reader must build.

#include <gtest/gtest.h>

#include <stdio.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dtddocument.h"
#include "ov_test_support.h"
#include "ovexception.h"
#include "xmldocument.h"

using ovtest::ScratchDir;

namespace {

// Single quotes keep the shell from expanding anything in the text, as long as the text holds no
// single quote itself.
std::string shellQuoted(const std::string &text)
{
    return "'" + text + "'";
}

// The tree in the judge's form (py/xml_tree.py).
void dumpNode(const XmlNode *node, int depth, std::string &out)
{
    // Siblings are walked in the loop and only children recurse, so the stack grows with the depth
    // of the tree and not with its width.
    for (; node != nullptr; node = node->getNext()) {
        std::vector<std::string> names;
        OVList list;
        node->getAttributeNames(&list);
        for (int i = 0; i < list.size(); i++)
            names.push_back(static_cast<const char *>(list.get(i)));
        // Sorted so that the line does not depend on the order in which a node keeps its
        // attributes.
        std::sort(names.begin(), names.end());
        std::string line = std::to_string(depth) + " " + node->getName().c_str();
        for (const std::string &name : names) {
            const char *value = node->getAttribute(name.c_str());
            // Values go out in hex so that blanks and line breaks inside them cannot be taken for
            // the separators of the dump. An attribute without a value looks the same as an empty
            // one, which suits save(), as it writes both as "".
            line += " " + name + "=" + ovtest::hex(value != nullptr ? value : "");
        }
        out += line + "\n";
        dumpNode(node->getFirstChild(), depth + 1, out);
    }
}

// A lone element <a/> gives "0 a" and a line break. A document without a root gives an empty
// string.
std::string dump(const XmlDocument &document)
{
    std::string out;
    dumpNode(document.getRoot(), 0, out);
    return out;
}

// ElementTree's dump of each file, in order.
std::vector<std::string> judgeTrees(const std::vector<std::string> &paths)
{
    // The paths go into one command, so Python starts once for the whole batch.
    std::string command =
        "python3 " + shellQuoted(std::string(OV_SOURCE_DIR) + "/tests/ovlauncher/py/xml_tree.py");
    for (const std::string &path : paths)
        command += " " + shellQuoted(path);
    std::string out = ovtest::runCommand(command);
    std::vector<std::string> trees;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // A line starting with "== " opens the tree of the next file. It cannot be confused with a
        // node, whose line starts with its depth. Output before the first such line is dropped.
        if (line.compare(0, 3, "== ") == 0)
            trees.emplace_back();
        else if (!trees.empty())
            trees.back() += line + "\n";
    }
    // The trees are matched to the files by position alone, so a caller must compare the counts,
    // or the whole vectors, before trusting an index.
    return trees;
}

// xmllint --noout over the files: "" when all are well-formed, else its report.
std::string xmllintReport(const std::vector<std::string> &paths)
{
    std::string command = "xmllint --noout";
    for (const std::string &path : paths)
        command += " " + shellQuoted(path);
    int status = 0;
    // xmllint writes its complaints to standard error, so that is joined to the captured output.
    // The exit status decides: output alongside status 0 is ignored.
    std::string out = ovtest::runCommand(command + " 2>&1", &status);
    return status == 0 ? "" : out;
}

// Returns void because a fatal gtest assertion needs that. A caller gets the tree from the
// document and a failure as the reader's own exception.
void parseText(XmlDocument &document, const std::string &text)
{
    FILE *file = tmpfile();
    ASSERT_NE(nullptr, file);
    // Written by length, so NUL bytes in the text reach the reader. The stream is handed over
    // standing at its end, so the cases depend on parse() starting from the beginning.
    fwrite(text.data(), 1, text.size(), file);
    try {
        document.parse(file);
    } catch (...) {
        // The file is closed on this path too, and the exception then goes on unchanged, since the
        // callers check its text.
        fclose(file);
        throw;
    }
    fclose(file);
}

// Gives the text of the reader's exception, or "<accepted>" when there is none, so that a table
// can hold either outcome. An exception of another type passes through and fails the test.
std::string parseError(const std::string &text, bool useDocumentType = true)
{
    XmlDocument document;
    document.setUseDocumentType(useDocumentType);
    try {
        parseText(document, text);
    } catch (const OVException &e) {
        // This holds for faults of syntax. A document that fails against its DTD keeps its tree,
        // so such a case cannot go through this helper.
        EXPECT_EQ(nullptr, document.getRoot()) << "a failed parse keeps no tree";
        return e.getMessage();
    }
    return "<accepted>";
}

// Documents the reader accepts. Each one is parsed and compared with
// ElementTree's tree; xmllint reads it and what save() writes of it; the
// saved file parses to the same tree.
const char *const accepted[] = {
    "<a x=\"1\"/>",
    "<a x=\"1\"></a>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a catalogue -->\n<!DOCTYPE jvminfo SYSTEM "
    "\"jvminfo.dtd\">\n<jvminfo version=\"1.8\">\n\t<jvm.info id='one' "
    "base=\"b\">\n\t\t<jvm.property "
    "name=\"os.name\" value=\"Linux\"/>\n\t\t<!-- between -->\n\t\t<jvm.return type=\"ok\" "
    "/>\n\t</jvm.info>\n\t<jvm.info id=\"two\"/>\n</jvminfo>\n",
    "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<r/>",
    "<r>\r\n  <c a='say \"hi\"' b=\"it's\"/>\r\n  <c/>\r\n</r>\r\n",
    "<r\n  first=\"1\"\n\tsecond='2'\n/>",
    "<r v=\"&lt;&gt;&amp;&apos;&quot;\" e=\"\" p=\"a/b\" q=\"x /y\"/>",
    "<r><s><t><u/></t></s><s2/></r >",
    "<r></r >",
    "<name.with-dots_and-dashes x.y=\"1\" _z=\"2\"/>",
    "<?pi one?><?pi two?>\n\n<r><!-- only a comment --></r>",
};

TEST(XmlReader, AcceptedDocumentsReadAsElementTreeReadsThem)
{
    ScratchDir dir;
    std::vector<std::string> inputs;
    std::vector<std::string> saved;
    std::vector<std::string> ours;
    for (size_t i = 0; i < sizeof accepted / sizeof accepted[0]; i++) {
        SCOPED_TRACE(accepted[i]);
        std::string input = dir.write("in" + std::to_string(i) + ".xml", accepted[i]);
        inputs.push_back(input);
        XmlDocument document;
        // One of the documents names jvminfo.dtd, which this test does not write. With the type
        // line unused, the reader has no need of the file.
        document.setUseDocumentType(false);
        ASSERT_NO_THROW(document.load(input.c_str()));
        ours.push_back(dump(document));
        std::string output = dir / ("out" + std::to_string(i) + ".xml");
        document.save(output.c_str());
        saved.push_back(output);
        XmlDocument again;
        // The second document keeps the default setting, under which a document type line counts,
        // so it also shows that the saved file can be loaded without special settings.
        again.load(output.c_str());
        EXPECT_EQ(ours.back(), dump(again)) << ovtest::readFile(output);
    }
    // The outside programs run after the loop, once per batch of files instead of once per
    // document.
    EXPECT_EQ("", xmllintReport(inputs));
    EXPECT_EQ("", xmllintReport(saved));
    std::vector<std::string> judged = judgeTrees(inputs);
    // Must hold before the loop below, which indexes both vectors with the same number.
    ASSERT_EQ(ours.size(), judged.size());
    for (size_t i = 0; i < ours.size(); i++)
        EXPECT_EQ(judged[i], ours[i]) << accepted[i];
}

// Random trees built through the node interface, written by save(): xmllint
// reads the files, ElementTree finds the tree that was built, and the reader
// reads it back the same.
TEST(XmlReader, SavedTreesReadBackTheSame)
{
    // The seed is fixed, and the numbers are cut down with % instead of a library distribution, so
    // the same trees come up on every run and platform.
    std::mt19937 random(7);
    auto pick = [&](const std::string &from) { return from[random() % from.size()]; };
    const std::string first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    // Digits, dots and dashes may not begin an XML name, so they are added only for later
    // characters. The colon is left out because ElementTree would take it for a namespace prefix.
    const std::string more = first + "0123456789.-";
    // The piece "&amp;" must come back as those five characters and not as a single ampersand,
    // which fails if escaping or decoding is done twice or not at all. The last piece is one
    // complete two-byte UTF-8 character. Tabs and line breaks are missing because an XML parser
    // turns them into spaces in attribute values.
    const std::vector<std::string> valuePieces = {"a", "X",  " ", "0", "<",     ">",       "&",
                                                  "'", "\"", "/", "=", ";",     "#",       "%",
                                                  "!", "?",  "-", "_", "&amp;", "\xc3\xa9"};
    auto name = [&]() {
        std::string text(1, pick(first));
        // Zero to seven further characters, so a name has between one and eight.
        for (int n = static_cast<int>(random() % 8); n > 0; n--)
            text += pick(more);
        return text;
    };
    ScratchDir dir;
    std::vector<std::string> paths;
    std::vector<std::string> built;
    for (int doc = 0; doc < 40; doc++) {
        XmlNode *root = new XmlNode(OVString(name().c_str()));
        std::vector<XmlNode *> nodes{root};
        for (int n = static_cast<int>(random() % 30); n > 0; n--) {
            XmlNode *node = new XmlNode(OVString(name().c_str()));
            // Up to three attributes. The same name may be drawn twice, and the later value must
            // then replace the earlier one, because xmllint refuses a repeated attribute.
            for (int a = static_cast<int>(random() % 4); a > 0; a--) {
                std::string value;
                // Zero to eleven pieces, so empty values turn up as well.
                for (int k = static_cast<int>(random() % 12); k > 0; k--)
                    value += valuePieces[random() % valuePieces.size()];
                node->setAttribute(name().c_str(), value.c_str());
            }
            // The parent is drawn before the new node joins the vector, so a node can never become
            // its own parent and everything hangs below the root.
            nodes[random() % nodes.size()]->appendChild(node);
            nodes.push_back(node);
        }
        XmlDocument document;
        document.setRoot(root);
        built.push_back(dump(document));
        std::string path = dir / ("tree" + std::to_string(doc) + ".xml");
        document.save(path.c_str());
        paths.push_back(path);
        XmlDocument again;
        again.load(path.c_str());
        // The reader's own round trip is checked at once, with the file shown on failure. The
        // outside judges follow after the loop.
        EXPECT_EQ(built.back(), dump(again)) << ovtest::readFile(path);
    }
    EXPECT_EQ("", xmllintReport(paths));
    // Comparing whole vectors checks the number of trees and their order along with their
    // contents.
    EXPECT_EQ(built, judgeTrees(paths));
}

// Well-formed XML outside the reader's subset: xmllint takes each one, the
// reader refuses it with a text that names the line.
TEST(XmlReader, RefusesWhatItDoesNotRead)
{
    ScratchDir dir;
    // The file really exists, so the row that puts its path in single quotes can fail only for the
    // quotes and not for a missing file.
    std::string dtd = dir.write("a.dtd", "<!ELEMENT a EMPTY>\n");
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"<a>\n  hello\n</a>", "error parsing DTD at line 2:   hello: expected NATIVE_C('<')"},
        {"<a><![CDATA[x]]></a>",
         "error parsing DTD at line 1: <a><![CDATA[x]]></a>: unable to determine XML node name"},
        {"<!DOCTYPE a [\n<!ELEMENT a EMPTY>\n]>\n<a/>",
         "error parsing DTD at line 2: <!ELEMENT a EMPTY>: internal document types not supported"},
        {"<!DOCTYPE a PUBLIC \"-//Orvane//X//EN\" \"a.dtd\">\n<a/>",
         "error parsing DTD at line 1: <!DOCTYPE a PUBLIC \"-//Orvane//X//EN\" \"a.dtd\">: public "
         "external document types not supported"},
        {"<!DOCTYPE a SYSTEM '" + dtd + "'>\n<a/>",
         "error parsing DTD at line 1: <!DOCTYPE a SYSTEM '" + dtd +
             "'>: missing dtd location after SYSTEM keyword"},
        {"<a x=\"1>2\"/>",
         "error parsing DTD at line 1: <a x=\"1>2\"/>: missing closing quotes for xml attribute "
         "value"},
        {"<r>\n<a x = \"1\"/>\n</r>",
         "error parsing DTD at line 2: <a x = \"1\"/>: expected quotes for attribute value"},
        {"<r>\n<a x=\"&#60;\"\n  y=\"&#x3e;\" z=\"a>b\"/>\n</r>",
         "error parsing DTD at line 3:   y=\"&#x3e;\" z=\"a>b\"/>: missing closing quotes for xml "
         "attribute value"},
    };
    std::vector<std::string> paths;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error, parseError(c.text));
        // The vector's size before the insertion numbers the file, so the names run from refused0
        // upwards without clashing.
        paths.push_back(dir.write("refused" + std::to_string(paths.size()) + ".xml", c.text));
    }
    // An empty report proves that the rows are well-formed XML, so the refusals above are limits
    // of the reader and not faults of the documents.
    EXPECT_EQ("", xmllintReport(paths));
}

// Faults of the document itself (xmllint refuses them too), and faults of
// the document type line.
TEST(XmlReader, ReportsFaultsWithTheirPlace)
{
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"<a>\n<b>\n</a>",
         "error parsing DTD at line 3: </a>: unmatched closing tag </a> expected </b>"},
        {"<a><b/></c>",
         "error parsing DTD at line 1: <a><b/></c>: unmatched closing tag </c> expected </a>"},
        {"<a>\n", "error parsing DTD at line 2: : unexpected end of XML document"},
        {"<a", "error parsing DTD at line 1: <a: unexpected end of XML document"},
        {"   ", "error parsing DTD at line 1:    : unexpected end of XML document"},
        {"<?xml version=\"1.0\"", "error parsing DTD at line 1: <?xml version=\"1.0\": mismatched "
                                  "XML process start tag '<?' during parsing"},
        {"<a><!-- open",
         "error parsing DTD at line 1: <a><!-- open: unclosed XML comment encountered"},
        {"<!DOCTYPE a SYSTEM \"x\"",
         "error parsing DTD at line 1: <!DOCTYPE a SYSTEM \"x\": unclosed XML doctype declaration"},
        {"<!DOCTYPE >\n<a/>", "error parsing DTD at line 1: <!DOCTYPE >: no root element defined "
                              "in document type declaration"},
        {"<!DOCTYPE a>\n<a/>",
         "error parsing DTD at line 1: <!DOCTYPE a>: invalid document type declaration"},
        {"<!DOCTYPE a FILE \"x\">\n<a/>",
         "error parsing DTD at line 1: <!DOCTYPE a FILE \"x\">: expected SYSTEMkeyword for "
         "document type declaration, found FILE"},
        {"<!DOCTYPE a SYSTEM \"/no/such.dtd\">\n<a/>",
         "error parsing DTD at line 1: <!DOCTYPE a SYSTEM \"/no/such.dtd\">: unable to open DTD "
         "file: /no/such.dtd"},
        {"<r>\n<>\n</r>", "error parsing DTD at line 2: <>: unable to determine XML node name"},
        // Names that, written back, would read as something else (the fuzz
        // target fuzz_xml found them read and then not read again).
        {"<r>< /a/></r>",
         "error parsing DTD at line 1: <r>< /a/></r>: unable to determine XML node name"},
        {"< !--a/>", "error parsing DTD at line 1: < !--a/>: unable to determine XML node name"},
        {"<r>\n\t< ?p/>\n</r>",
         "error parsing DTD at line 2: \t< ?p/>: unable to determine XML node name"},
        {"<a x/>", "error parsing DTD at line 1: <a x/>: incomplete xml attribute"},
        {"<a =\"1\"/>", "error parsing DTD at line 1: <a =\"1\"/>: incomplete xml attribute"},
        {"<a x=\"/>", "error parsing DTD at line 1: <a x=\"/>: incomplete xml attribute"},
        {"<a x=1/>", "error parsing DTD at line 1: <a x=1/>: expected quotes for attribute value"},
        {"<a x='1\"/>", "error parsing DTD at line 1: <a x='1\"/>: missing closing quotes for xml "
                        "attribute value"},
        {"</a>", "error parsing DTD at line 1: </a>: unmatched closing tag </a> expected </>"},
    };
    // The type line is in use here by default, which the rows with a DOCTYPE need in order to
    // fail.
    for (const Case &c : cases)
        EXPECT_EQ(c.error, parseError(c.text)) << c.text;
    // A NUL byte is refused where it stands (the fuzz target fuzz_xml found an
    // attribute name cut short at one, which was written back without a name
    // and then did not read).
    static const char nul[] = "<a>\n<b\0 x=\"1\"/>\n</a>";
    // The explicit length keeps the NUL in the middle, where a plain C string would end.
    // Subtracting one drops only the terminator. The message shows the line up to the NUL, so it
    // ends in "<b".
    EXPECT_EQ("error parsing DTD at line 2: <b: NUL character in XML document",
              parseError(std::string(nul, sizeof nul - 1)));
    // The document type line is skipped whole when it is not used.
    EXPECT_EQ("<accepted>", parseError("<!DOCTYPE a PUBLIC \"p\" \"x\">\n<a/>", false));
}

// What the reader does on purpose where XML says otherwise.
TEST(XmlReader, DocumentedDivergences)
{
    // One document takes all the texts in turn, so the checks also show that a new parse replaces
    // the previous tree.
    XmlDocument document;
    // Nothing after the root is read, not even to see that it is XML.
    parseText(document, "<a/>trailing <junk");
    EXPECT_EQ("0 a\n", dump(document));
    // Only the five named entities are decoded: a numeric reference stays.
    parseText(document, "<a v=\"&lt;&amp;&#38;\"/>");
    // &lt; and &amp; become < and &, and &#38; is kept as five plain characters, which gives
    // <&&#38; in total.
    EXPECT_STREQ("<&&#38;", document.getRoot()->getAttribute("v"));
    // Values are taken as written, without normalising white space.
    parseText(document, "<a v=\"1\t2\n3\"/>");
    // A conforming XML parser would report single spaces in place of the tab and the line break.
    EXPECT_STREQ("1\t2\n3", document.getRoot()->getAttribute("v"));
    // A repeated attribute keeps its last value.
    parseText(document, "<a v=\"1\" v=\"2\"/>");
    // Standard XML treats a repeated attribute as an error and not as a replacement.
    EXPECT_STREQ("2", document.getRoot()->getAttribute("v"));
    // No text at all: no root and no error.
    parseText(document, "");
    // The document held a tree just before, so the null root also shows that an empty text clears
    // what was there.
    EXPECT_EQ(nullptr, document.getRoot());
}

TEST(XmlReader, AFailedParseLeavesTheDocumentUsable)
{
    XmlDocument document;
    parseText(document, "<a><b/></a>");
    // The closing tag of a arrives while b is still open. The failure must drop the earlier, valid
    // tree as well, so that a caller cannot take old content for new.
    EXPECT_THROW(parseText(document, "<a><b></a>"), OVException);
    EXPECT_EQ(nullptr, document.getRoot());
    parseText(document, "<c/>");
    EXPECT_EQ("0 c\n", dump(document));
}

// Wide and deep trees are read, written and destroyed without recursion.
TEST(XmlReader, WideAndDeepTrees)
{
    // Large enough that a stack frame per sibling or per level would be likely to exhaust a usual
    // stack.
    const int count = 200000;
    std::string wide = "<r>";
    for (int i = 0; i < count; i++)
        wide += "<c/>";
    wide += "</r>";
    {
        // The inner block destroys the wide tree here, before the deep one is built, so its
        // destruction is exercised separately.
        XmlDocument document;
        parseText(document, wide);
        ASSERT_NE(nullptr, document.getRoot());
        // "<r>\n", a "\t<c/>\n" per child, "</r>\n".
        EXPECT_EQ(4 + 6 * count + 5, document.getRoot()->toString().length());
    }
    std::string deep;
    for (int i = 0; i < count; i++)
        deep += "<d>";
    for (int i = 0; i < count; i++)
        deep += "</d>";
    XmlDocument document;
    parseText(document, deep);
    int depth = 0;
    // The depth is counted in a loop because dump() recurses once per level and would itself need
    // the deep stack this test avoids.
    for (const XmlNode *node = document.getRoot(); node != nullptr; node = node->getFirstChild())
        depth++;
    EXPECT_EQ(count, depth);
}

TEST(XmlNodes, LookUpsAndAttributes)
{
    XmlDocument document;
    parseText(document, "<r n=\"12abc\" z=\"0\" x=\"x\" t=\"TRUE\" f=\"yes\">"
                        "<a id=\"1\"/><b id=\"2\" k=\"v\"/><a id=\"3\" k=\"w\"/><c/></r>");
    XmlNode *root = document.getRoot();
    // Leading digits are enough, so "12abc" reads as 12. A real zero stays 0, while "x" and an
    // absent attribute both give -1, so a stored -1 cannot be told from either.
    EXPECT_EQ(12, root->getIntAttribute("n"));
    EXPECT_EQ(0, root->getIntAttribute("z"));
    EXPECT_EQ(-1, root->getIntAttribute("x"));
    EXPECT_EQ(-1, root->getIntAttribute("absent"));
    // "TRUE" counts whatever its case, but "yes" is no true value, and an absent attribute reads
    // as false.
    EXPECT_TRUE(root->getBooleanAttribute("t"));
    EXPECT_FALSE(root->getBooleanAttribute("f"));
    EXPECT_FALSE(root->getBooleanAttribute("absent"));

    XmlNode *a = root->findChild("a");
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("1", a->getAttribute("id"));
    // The search passes over b to the next a, and it looks only among siblings: the parent r is
    // not found from here.
    EXPECT_STREQ("3", a->findNextSibling("a")->getAttribute("id"));
    EXPECT_EQ(nullptr, a->findNextSibling("r"));
    // A null value accepts any value, so b with k="v" comes first. Asking for "w" passes over it
    // to the third child. A null name finds nothing and does not throw, unlike a null list for the
    // names further down.
    EXPECT_STREQ("2", root->findChildWithAttribute("k", nullptr)->getAttribute("id"));
    EXPECT_STREQ("3", root->findChildWithAttribute("k", "w")->getAttribute("id"));
    EXPECT_EQ(nullptr, root->findChildWithAttribute(nullptr, "w"));
    EXPECT_STREQ("3", a->findNextSiblingWithAttribute("k", "w")->getAttribute("id"));
    EXPECT_EQ(nullptr, root->findChild("missing"));
    EXPECT_THROW(root->getAttributeNames(nullptr), OVException);

    // The lookups through a are finished by now, as a is one of the nodes this removes. Both a
    // elements go, and b and c keep their order.
    root->removeChildren("a");
    EXPECT_EQ(nullptr, root->findChild("a"));
    EXPECT_STREQ("b", root->getFirstChild()->getName().c_str());
    EXPECT_STREQ("c", root->getFirstChild()->getNext()->getName().c_str());

    // The copy takes the attributes but stands alone: b is followed by c in the tree, yet the copy
    // has no next sibling.
    XmlNode copy(*root->getFirstChild());
    EXPECT_EQ(nullptr, copy.getNext());
    EXPECT_STREQ("v", copy.getAttribute("k"));
    // A null value leaves the attribute in place without a value. A null from getAttribute()
    // therefore does not prove that the attribute is absent, and only hasAttribute() tells the two
    // apart.
    copy.setAttribute("k", nullptr);
    EXPECT_TRUE(copy.hasAttribute("k"));
    EXPECT_EQ(nullptr, copy.getAttribute("k"));
    // Numbers and truth values are stored as text, so they read back through getAttribute() as
    // well.
    copy.setIntAttribute("n", -5);
    copy.setBooleanAttribute("on", true);
    EXPECT_STREQ("-5", copy.getAttribute("n"));
    EXPECT_STREQ("true", copy.getAttribute("on"));
}

// The serialised form: one element a line, a tab per level, "/>" for an
// element without children, escaped values, an attribute without a value as
// "".
TEST(XmlNodes, Serialisation)
{
    XmlNode *root = new XmlNode(OVString("r"));
    XmlNode *child = new XmlNode(OVString("c"));
    child->setAttribute("q", "say \"<hi>\" & 'bye'");
    XmlNode *grandchild = new XmlNode(OVString("g"));
    // An attribute without a value cannot be expressed in XML, so the output below has it as
    // empty="".
    grandchild->setAttribute("empty", nullptr);
    child->appendChild(grandchild);
    root->appendChild(child);
    root->appendChild(new XmlNode(OVString("d")));
    EXPECT_STREQ("<r>\n\t<c q=\"say &quot;&lt;hi&gt;&quot; &amp; &apos;bye&apos;\">\n\t\t<g "
                 "empty=\"\"/>\n\t</c>\n\t<d/>\n</r>\n",
                 root->toString().c_str());
    std::ostringstream out;
    out << *child;
    // The output starts at the child without indentation and goes on to its following sibling d,
    // so streaming a node writes the rest of its level too. The root above has no siblings, so
    // nothing follows it there.
    EXPECT_EQ("<c q=\"say &quot;&lt;hi&gt;&quot; &amp; &apos;bye&apos;\">\n\t<g "
              "empty=\"\"/>\n</c>\n<d/>\n",
              out.str());

    ScratchDir dir;
    // The DTD declares the elements and attributes used in the tree, or xmllint could not find the
    // saved file valid at the end of the test.
    std::string dtdPath =
        dir.write("r.dtd", "<!ELEMENT r ANY>\n<!ELEMENT c ANY>\n"
                           "<!ATTLIST c q CDATA #IMPLIED>\n<!ELEMENT g EMPTY>\n"
                           "<!ATTLIST g empty CDATA #IMPLIED>\n<!ELEMENT d EMPTY>\n");
    XmlDocument document;
    document.setRoot(root);
    document.setDtd(new DtdDocument(dtdPath.c_str(), "r"));
    std::string path = dir / "out.xml";
    document.save(path.c_str());
    // The type line is made from the path and root name given to DtdDocument. toString() already
    // ends in a line break and save() adds one more, so the file ends with an empty line.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!DOCTYPE r SYSTEM \"" + dtdPath +
                  "\" >\n" + root->toString().c_str() + "\n",
              ovtest::readFile(path));
    // With --valid xmllint also loads the DTD named in the file and checks the tree against it.
    // Silence means that it found nothing wrong.
    EXPECT_EQ("", ovtest::runCommand("xmllint --noout --valid " + shellQuoted(path) + " 2>&1"));
}

TEST(XmlDocuments, FilesAndStreams)
{
    ScratchDir dir;
    XmlDocument document;
    std::string missing = dir / "missing.xml";
    // The failure line is reached only if nothing was thrown. The test then carries on, so the
    // other file and stream cases still report.
    try {
        document.load(missing.c_str());
        ADD_FAILURE() << "loaded a missing file";
    } catch (const OVException &e) {
        EXPECT_EQ("error accessing file: " + missing, e.getMessage());
    }
    try {
        document.parse(nullptr);
        ADD_FAILURE() << "parsed no stream";
    } catch (const OVException &e) {
        EXPECT_STREQ("unable to parse NULL stream", e.getMessage());
    }
    // The folder in between does not exist, so the file cannot even be created, and the text
    // differs from that of a failed write.
    std::string unwritable = dir / "no/such/dir/out.xml";
    try {
        document.save(unwritable.c_str());
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const OVException &e) {
        EXPECT_EQ("error creating file: " + unwritable, e.getMessage());
    }
    // /dev/full can be opened, but writing to it fails as on a full disk, so the fault shows only
    // once data goes out. Systems without the device skip this part.
    if (access("/dev/full", W_OK) == 0) {
        document.setRoot(new XmlNode(OVString("r")));
        try {
            document.save("/dev/full");
            ADD_FAILURE() << "a full device took the document";
        } catch (const OVException &e) {
            EXPECT_STREQ("error writing file: /dev/full", e.getMessage());
        }
    }
}

// With the document type line in use, the document is validated against the
// DTD it names, and a validation failure keeps the tree.
TEST(XmlDocuments, ValidatesAgainstTheDocumentTypeLine)
{
    ScratchDir dir;
    // An r may hold only c elements, in any number. The valid and the invalid document below both
    // name this file.
    std::string dtd = dir.write("r.dtd", "<!ELEMENT r (c*)>\n<!ELEMENT c EMPTY>\n");
    XmlDocument document;
    parseText(document, "<!DOCTYPE r SYSTEM \"" + dtd + "\">\n<r><c/><c/></r>");
    ASSERT_NE(nullptr, document.getDtd());
    EXPECT_STREQ("r", document.getDtd()->getRootName().c_str());
    try {
        // The inner r is declared but not allowed as a child of r. The check runs on the finished
        // tree, so the message lists the children found, [c, r], and names the line on which the
        // root was closed.
        parseText(document, "<!DOCTYPE r SYSTEM \"" + dtd + "\">\n<r><c/><r/></r>\n");
        ADD_FAILURE() << "an invalid document passed";
    } catch (const OVException &e) {
        EXPECT_STREQ("error parsing DTD at line 2: <r><c/><r/></r>: invalid child set for node "
                     "<r>: [c, r]",
                     e.getMessage());
    }
    ASSERT_NE(nullptr, document.getRoot());
    // The tree kept is that of the refused document, with its inner r, and not the valid one
    // parsed before. A caller that catches the exception can therefore still look at what was
    // read.
    EXPECT_EQ("0 r\n1 c\n1 r\n", dump(document));
}

} // namespace
