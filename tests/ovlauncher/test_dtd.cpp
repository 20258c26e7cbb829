// The DTD reader and validation. xmllint --dtdvalid judges the same DTD and
// documents: for every content model below, every child sequence up to length
// 4 over the model's names gets the same verdict from both, and so do
// attribute values of enumerations and NMTOKENs.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dtddocument.h"
#include "ov_test_support.h"
#include "ovexception.h"
#include "xmldocument.h"

using ovtest::ScratchDir;

namespace {

// Puts the text in single quotes so that the shell takes a path as one word, whatever spaces or
// dollar signs it holds. Nothing inside is escaped, so the text must not hold a single quote
// itself; the callers pass only paths that ScratchDir gave them.
std::string shellQuoted(const std::string &text)
{
    return "'" + text + "'";
}

// The lines of the document that xmllint reports as validity errors of the
// element, and whether it called the content model non-deterministic.
std::set<int> xmllintInvalidLines(const std::string &dtd, const std::string &document,
                                  const std::string &element, bool *nonDeterministic)
{
    // Works from xmllint's printed messages and not from its exit status, because the tests need a
    // verdict for each line and one run judges a whole document. The messages go to standard
    // error, hence the 2>&1.
    int status = 0;
    std::string out = ovtest::runCommand("xmllint --noout --dtdvalid " + shellQuoted(dtd) + " " +
                                             shellQuoted(document) + " 2>&1",
                                         &status);
    // The flag is optional: a caller that has no use for it passes nullptr. The search text stops
    // before the end of the word, so it finds "determinist" and "deterministic" alike.
    if (nonDeterministic != nullptr)
        *nonDeterministic = out.find("not determinist") != std::string::npos;
    // A set, because xmllint may report more than one fault on a line and the callers only ask
    // whether a line was refused.
    std::set<int> lines;
    std::istringstream in(out);
    std::string line;
    // The element name is part of the marker, so faults of other elements on the same line are
    // left out.
    const std::string marker = ": element " + element + ": validity error";
    while (std::getline(in, line)) {
        size_t at = line.find(marker);
        // A report looks like "d/model.xml:12: element e: validity error". The path takes 11
        // characters, so the number starts at 12; the marker is found at 14, and 14 - 11 - 1 = 2
        // characters give "12". Demanding the path at the start of the line keeps out the source
        // excerpts that xmllint prints below a report.
        if (line.compare(0, document.size() + 1, document + ":") == 0 && at != std::string::npos)
            lines.insert(std::stoi(line.substr(document.size() + 1, at - document.size() - 1)));
    }
    return lines;
}

// The caller owns the result, and each caller here puts it in a unique_ptr at once. The documents
// carry no DOCTYPE; their DTD is given to a DtdDocument separately, which is why the document type
// is switched off before the load.
XmlDocument *loadDocument(const std::string &path)
{
    XmlDocument *document = new XmlDocument();
    document->setUseDocumentType(false);
    document->load(path.c_str());
    return document;
}

// Whether the node passes its element's declaration (a thrown fault counts
// as a refusal, as it refuses the document).
bool readerAccepts(const DtdElement *element, const XmlNode *node)
{
    // Only an OVException counts as a refusal. Any other exception passes through and fails the
    // test instead of being taken for a verdict.
    try {
        return element->validate(node);
    } catch (const OVException &) {
        return false;
    }
}

// One content model under test and the child names from which its sequences are built.
struct Model {
    // Inserted as it stands after the element name in the declaration of e, so it must be a
    // complete content specification, with parentheses or a keyword.
    const char *content;
    // Each of these gets a declaration of its own. They need not occur in the content: EMPTY and
    // ANY list a and b only so that there are children to refuse or accept.
    std::vector<const char *> names;
};

// In the model with x.y, the sequence of a single xzy is the telling one: it must be refused, yet
// it would pass if the '.' matched any character.
const Model models[] = {
    {"(a, b*)", {"a", "b"}},
    {"(a | b)+", {"a", "b"}},
    {"(a, (b | c)?)", {"a", "b", "c"}},
    {"(a?, b, c*)", {"a", "b", "c"}},
    {"((a, b) | c)*", {"a", "b", "c"}},
    {"(a+, (b | c)*)?", {"a", "b", "c"}},
    {"(a, b, c)", {"a", "b", "c"}},
    {"((a | b), c?)", {"a", "b", "c"}},
    // A '.' in a name is that character, not any character.
    {"(x.y, xzy?)", {"x.y", "xzy"}},
    {"EMPTY", {"a", "b"}},
    {"ANY", {"a", "b"}},
    // xmllint calls this one non-deterministic and is no judge of it.
    {"(a, b?, b)", {"a", "b"}},
};

// For each model, one document holds all the sequences, so xmllint runs once per model. The line
// number is the only link between its verdicts and the reader's, which makes the line layout of
// the document part of the test.
TEST(DtdValidation, ContentModelsAgreeWithXmllint)
{
    ScratchDir dir;
    for (const Model &model : models) {
        SCOPED_TRACE(model.content);
        // The root t takes any number of e elements, so that only the content of e is in question.
        // The children are declared EMPTY because an undeclared child would be a fault of its own,
        // even under ANY.
        std::string dtd = "<!ELEMENT t (e*)>\n<!ELEMENT e " + std::string(model.content) + ">\n";
        for (const char *name : model.names)
            dtd += "<!ELEMENT " + std::string(name) + " EMPTY>\n";
        std::string dtdPath = dir.write("model.dtd", dtd);

        // Every sequence of up to four names, one <e> a line from line 2.
        std::vector<std::vector<const char *>> sequences{{}};
        // The list grows while it is walked, shortest sequences first, and stops at length four.
        // Two names give 1 + 2 + 4 + 8 + 16 = 31 sequences, three give 1 + 3 + 9 + 27 + 81 = 121.
        // An index is used because push_back may move the storage and would invalidate iterators.
        for (size_t from = 0; from < sequences.size(); from++)
            if (sequences[from].size() < 4)
                for (const char *name : model.names) {
                    // A copy, since the original has to stay in the list and a reference to it
                    // would not survive the push_back below.
                    std::vector<const char *> longer = sequences[from];
                    longer.push_back(name);
                    sequences.push_back(longer);
                }
        std::string text = "<t>\n";
        for (const auto &sequence : sequences) {
            // No white space goes between the tags of an e: under EMPTY even a blank would be
            // content. The line break comes after the end tag and so belongs to t, where white
            // space between children is allowed.
            text += "<e>";
            for (const char *name : sequence)
                text += "<" + std::string(name) + "/>";
            text += "</e>\n";
        }
        text += "</t>\n";
        std::string documentPath = dir.write("model.xml", text);

        bool nonDeterministic = false;
        std::set<int> refused = xmllintInvalidLines(dtdPath, documentPath, "e", &nonDeterministic);
        // Without a verdict from xmllint there is nothing to compare, so the model is skipped. The
        // expectation makes sure that this happens to the one known model only and that no other
        // drops out of the comparison unnoticed.
        if (nonDeterministic) {
            EXPECT_STREQ("(a, b?, b)", model.content) << "xmllint judged no other model this way";
            continue;
        }
        DtdDocument reader(dtdPath.c_str(), "t");
        const DtdElement *element = reader.getElement("e");
        // An assertion and not an expectation, because the loop below dereferences the element.
        ASSERT_NE(nullptr, element);
        std::unique_ptr<XmlDocument> document(loadDocument(documentPath));
        // The counter moves in step with the siblings, which relies on the reader giving one node
        // per line and none for the line breaks between them.
        int line = 2;
        for (const XmlNode *node = document->getRoot()->getFirstChild(); node != nullptr;
             node = node->getNext(), line++) {
            std::string shown;
            for (const XmlNode *child = node->getFirstChild(); child != nullptr;
                 child = child->getNext())
                shown += std::string(child->getName().c_str()) + " ";
            EXPECT_EQ(refused.count(line) == 0, readerAccepts(element, node))
                << "children: " << shown;
        }
    }
}

// Works like the test of the content models: one element per line, the line number joining the two
// verdicts. Each value is tried twice, on v against an enumeration and on w against NMTOKEN.
TEST(DtdValidation, AttributeValuesAgreeWithXmllint)
{
    ScratchDir dir;
    std::string dtdPath =
        dir.write("values.dtd", "<!ELEMENT t (v | w)*>\n"
                                "<!ELEMENT v EMPTY>\n"
                                "<!ATTLIST v k (x | y | z-1 | a.b | 9) #IMPLIED>\n"
                                "<!ELEMENT w EMPTY>\n"
                                "<!ATTLIST w k NMTOKEN #IMPLIED>\n");
    // Every value of one and two characters over the alphabet, and some more.
    const std::string alphabet = "axyz19.-_:#,/& ";
    // These 17 values, the 15 single characters and the 225 pairs make 257 values, hence 514
    // elements. Some values occur twice, such as "x", which does no harm as each copy has its own
    // line.
    std::vector<std::string> values{"",      "x",   "y",   "z-1",     "a.b", "9",
                                    "z",     "X",   "a_b", "x y",     "xx",  "z-",
                                    "a b c", "1.2", " x ", "abc:def", "\t9"};
    for (char c : alphabet) {
        values.push_back(std::string(1, c));
        for (char d : alphabet)
            values.push_back(std::string(1, c) + d);
    }
    std::string text = "<t>\n";
    for (const char *element : {"v", "w"})
        for (const std::string &value : values) {
            std::string escaped;
            // The ampersand is the only character here that needs escaping, as no value holds '<'
            // or a double quote. A value with either would break the document for both judges.
            for (char c : value)
                escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
            text += "<" + std::string(element) + " k=\"" + escaped + "\"/>\n";
        }
    text += "</t>\n";
    std::string documentPath = dir.write("values.xml", text);
    // The helper looks for one element name at a time, so it is called for v and for w. The
    // results can be merged because a line holds only one of the two.
    std::set<int> refused = xmllintInvalidLines(dtdPath, documentPath, "v", nullptr);
    std::set<int> refusedTokens = xmllintInvalidLines(dtdPath, documentPath, "w", nullptr);
    refused.insert(refusedTokens.begin(), refusedTokens.end());

    DtdDocument reader(dtdPath.c_str(), "t");
    std::unique_ptr<XmlDocument> document(loadDocument(documentPath));
    int line = 2;
    for (const XmlNode *node = document->getRoot()->getFirstChild(); node != nullptr;
         node = node->getNext(), line++) {
        // Each element was written with a k, so the value is there to be read. Skipping a node
        // does not upset the count, since the line advances in the loop header, which continue
        // still runs.
        const char *value = node->getAttribute("k");
        // An empty NMTOKEN passes the reader (no character is wrong).
        if (node->getName() == "w" && value[0] == '\0')
            continue;
        // The attribute list reports a fault by throwing, so a return without an exception is the
        // acceptance.
        bool accepted = true;
        try {
            reader.getAttributeList(node->getName().c_str())->validate(node);
        } catch (const OVException &) {
            accepted = false;
        }
        EXPECT_EQ(refused.count(line) == 0, accepted)
            << node->getName().c_str() << " k=\"" << value << "\"";
    }
}

// Where the reader does less than a validating XML parser, on purpose.
TEST(DtdValidation, DocumentedDivergences)
{
    // Each document breaks one rule that the DTD states or implies, and the test pins both sides:
    // xmllint must refuse it and the reader must let it pass. A reader made stricter would fail
    // here.
    ScratchDir dir;
    std::string dtdPath = dir.write("lenient.dtd", "<!ELEMENT q (free*)>\n"
                                                   "<!ATTLIST q r CDATA #REQUIRED\n"
                                                   "            f CDATA #FIXED \"1\"\n"
                                                   "            t NMTOKEN #IMPLIED>\n"
                                                   "<!ELEMENT free EMPTY>\n");
    struct Case {
        const char *document;
        const char *why;
    } cases[] = {
        {"<q/>", "an absent #REQUIRED attribute"},
        {"<q r=\"x\" f=\"2\"/>", "a #FIXED attribute with another value"},
        {"<q r=\"x\" t=\"\"/>", "an empty NMTOKEN"},
        {"<q r=\"x\"><free any=\"1\"/></q>", "an attribute of an element without attribute list"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        std::string path = dir.write("doc.xml", c.document);
        // xmllint refuses every one of them...
        int status = 0;
        ovtest::runCommand("xmllint --noout --dtdvalid " + shellQuoted(dtdPath) + " " +
                               shellQuoted(path) + " 2>&1",
                           &status);
        EXPECT_NE(0, status);
        // ... and the reader passes them.
        std::unique_ptr<XmlDocument> document(loadDocument(path));
        DtdDocument reader(dtdPath.c_str(), "q");
        EXPECT_NO_THROW(reader.validate(*document));
    }
    // The declarations are not lost, only not enforced: the reader still records #FIXED, #REQUIRED
    // and the default value, the latter without its quotes.
    DtdDocument reader(dtdPath.c_str(), "q");
    const DtdAttribute *fixed = reader.getAttributeList("q")->getAttribute("f");
    ASSERT_NE(nullptr, fixed);
    EXPECT_TRUE(fixed->isFixed());
    EXPECT_STREQ("1", fixed->getDefaultValue().c_str());
    EXPECT_TRUE(reader.getAttributeList("q")->getAttribute("r")->isRequired());
}

// Gives the message of the validation fault, or "<valid>" if there was none. The document and the
// DTD are read outside the try block, so a fault in reading either one reaches the test as an
// exception and is not mistaken for a validation result.
std::string validationError(const std::string &dtd, const std::string &root,
                            const std::string &document)
{
    ScratchDir dir;
    std::string dtdPath = dir.write("v.dtd", dtd);
    std::string path = dir.write("v.xml", document);
    std::unique_ptr<XmlDocument> parsed(loadDocument(path));
    DtdDocument reader(dtdPath.c_str(), root.c_str());
    try {
        reader.validate(*parsed);
    } catch (const OVException &e) {
        return e.getMessage();
    }
    return "<valid>";
}

TEST(DtdValidation, FaultsNameTheNode)
{
    const std::string dtd = "<!ELEMENT t (e | v)*>\n<!ELEMENT e (a, b*)>\n<!ELEMENT a EMPTY>\n"
                            "<!ELEMENT b ANY>\n<!ELEMENT v EMPTY>\n"
                            "<!ATTLIST v k (x | y) #IMPLIED n NMTOKEN #IMPLIED>\n";
    // The first row is valid because b is ANY and may hold any declared element, even the root t.
    // The row with zz shows the limit of that: ANY does not admit an undeclared one. Child lists
    // in the messages keep document order, so "[b, a]" shows the wrong order itself.
    struct Case {
        const char *document;
        const char *error;
    } cases[] = {
        {"<t><e><a/><b><t/></b></e><v k=\"x\" n=\"a.b\"/></t>", "<valid>"},
        {"<r/>", "XML document must contain same root defined as document type: t"},
        {"<t><e><a/><b><zz/></b></e></t>", "tag <zz> not defined in DTD"},
        {"<t><e><b/><a/></e></t>", "invalid child set for node <e>: [b, a]"},
        {"<t><e/></t>", "invalid child set for node <e>: []"},
        {"<t><e><a><b/></a></e></t>", "node a cannot contain sub-elements"},
        {"<t><v other=\"1\"/></t>", "node v cannot contain attribute other"},
        {"<t><v k=\"z\"/></t>", "attribute k can only contain values [x, y] not z"},
        {"<t><v n=\"a#b\"/></t>", "unexpected character '#' found in attribute n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.error, validationError(dtd, "t", c.document)) << c.document;

    // Nothing was ever loaded into this document, so it has no root. The reader has to notice that
    // before it compares root names.
    XmlDocument empty;
    ScratchDir dir;
    DtdDocument reader(dir.write("t.dtd", dtd).c_str(), "t");
    try {
        reader.validate(empty);
        ADD_FAILURE() << "an empty document passed";
    } catch (const OVException &e) {
        EXPECT_STREQ("unable to validate empty document", e.getMessage());
    }
}

// Nested repeated groups are matched by the model's automaton: the regular-
// expression compiler took half a minute over eight of them, alternately *
// and + (found by the fuzz target fuzz_dtd), and minutes over twelve.
TEST(DtdValidation, NestedRepeatedGroups)
{
    // Two rounds give "((a)*)+"; twelve stay below the limit of 32 groups. The innermost '*'
    // already allows nothing at all, so the whole model means any number of a, and an empty t is
    // valid.
    std::string model = "a";
    for (int i = 0; i < 12; i++)
        model = "(" + model + (i % 2 == 0 ? ")*" : ")+");
    std::string dtd = "<!ELEMENT t " + model + ">\n<!ELEMENT a EMPTY>\n<!ELEMENT b EMPTY>\n";
    EXPECT_EQ("<valid>", validationError(dtd, "t", "<t/>"));
    EXPECT_EQ("<valid>", validationError(dtd, "t", "<t><a/><a/><a/></t>"));
    EXPECT_EQ("invalid child set for node <t>: [a, b]",
              validationError(dtd, "t", "<t><a/><b/></t>"));
}

// Every name turns into a group that ends in a comma, so the children a, b, b correspond to the
// text "a,b,b,", which "^((a,)(b,)*)$" matches. The comma keeps a name from matching the beginning
// of a longer one. The DTDs declare only e, so reading one does not require its children to be
// declared.
TEST(DtdReading, ContentModelsBecomePatterns)
{
    struct Case {
        const char *content;
        const char *pattern;
    } cases[] = {
        {"(a, b*)", "^((a,)(b,)*)$"},
        {"(a | b)+", "^((a,)|(b,))+$"},
        {"(a, (b | c)?)", "^((a,)((b,)|(c,))?)$"},
        {"( jvm.info |hash )*", "^((jvm\\.info,)|(hash,))*$"},
        {"(a)", "^((a,))$"},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        std::string path = dir.write("p.dtd", "<!ELEMENT e " + std::string(c.content) + ">");
        DtdDocument reader(path.c_str(), "e");
        EXPECT_STREQ(c.pattern, reader.getElement("e")->getPattern().c_str()) << c.content;
    }
}

TEST(DtdReading, FaultsNameTheLine)
{
    struct Case {
        const char *dtd;
        const char *error;
    } cases[] = {
        {"<!ELEMENT a (#PCDATA)>", "error parsing DTD at line 1: <!ELEMENT a (#PCDATA)>: current "
                                   "version of parser unable to handle mixed content"},
        {"<!ELEMENT a EMPTY>\n<!ATTLIST a x CDATA \"v\">",
         "error parsing DTD at line 2: <!ATTLIST a x CDATA \"v\">: unable to determine default "
         "value for atttribute x"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"x\">",
         "error parsing DTD at line 2: <!DOCTYPE a SYSTEM \"x\">: encountered nested document type "
         "declaration"},
        {"<!ELEMENT a EMPTY>\n<!-- again -->\n<!ELEMENT a ANY>",
         "error parsing DTD at line 3: <!ELEMENT a ANY>: element a declared more than once"},
        {"<!ENTITY x \"y\">", "error parsing DTD at line 1: <!ENTITY x \"y\">: unknown / "
                              "unsupported DTD declaration encountered: !ENTITY"},
        {"junk", "error parsing DTD at line 1: junk: expected '<' found 'j'"},
        {"<!ELEMENT a (b, c | d)>", "error parsing DTD at line 1: <!ELEMENT a (b, c | d)>: invalid "
                                    "mixing of choice/sequence set in DTD element content"},
        {"<!ELEMENT a (b",
         "error parsing DTD at line 1: <!ELEMENT a (b: unclosed !ELEMENT attribute encountered"},
        {"<!ATTLIST a x CDATA #IMPLIED", "error parsing DTD at line 1: <!ATTLIST a x CDATA "
                                         "#IMPLIED: unclosed !ATTLIST attribute encountered"},
        {"<!ELEMENT a (b>",
         "error parsing DTD at line 1: <!ELEMENT a (b>: unexpected end of DTD element declaration"},
        {"<!ELEMENT a (1b)>", "error parsing DTD at line 1: <!ELEMENT a (1b)>: unexpexted "
                              "character encountered while parsing DTD element: 1"},
        {"<!ELEMENT a (b; c)>", "error parsing DTD at line 1: <!ELEMENT a (b; c)>: encountered "
                                "invalid character in DTD element content: ;"},
        {"<!ELEMENT a (b)) >", "error parsing DTD at line 1: <!ELEMENT a (b)) >: encountered "
                               "invalid character in DTD element content: )"},
        {"<!ELEMENT a b>",
         "error parsing DTD at line 1: <!ELEMENT a b>: unexpected DTD element content: b"},
        {"<!ELEMENT >", "error parsing DTD at line 1: <!ELEMENT >: missing DTD element name"},
        {"<!ATTLIST a >",
         "error parsing DTD at line 1: <!ATTLIST a >: no attributes declared in for element a"},
        {"<!ATTLIST  >", "error parsing DTD at line 1: <!ATTLIST  >: missing DTD element name in "
                         "attribute list declaration"},
        {"<!ATTLIST a 1x CDATA #IMPLIED>", "error parsing DTD at line 1: <!ATTLIST a 1x CDATA "
                                           "#IMPLIED>: invalid attribute name declaration"},
        {"<!ATTLIST a x CDATA #IMPLIED x ID #IMPLIED>",
         "error parsing DTD at line 1: <!ATTLIST a x CDATA #IMPLIED x ID #IMPLIED>: attribute x "
         "redefinition"},
        {"<!ATTLIST a x (p|) #IMPLIED>",
         "error parsing DTD at line 1: <!ATTLIST a x (p|) #IMPLIED>: attribute enumerated value "
         "must have length > 0"},
        {"<!ATTLIST a x (p|q r) #IMPLIED>", "error parsing DTD at line 1: <!ATTLIST a x (p|q r) "
                                            "#IMPLIED>: invalid attribute enumerated value"},
        {"<!ATTLIST a x (p #IMPLIED>", "error parsing DTD at line 1: <!ATTLIST a x (p #IMPLIED>: "
                                       "unclosed attribute list enumerated value"},
        {"<!ATTLIST a x NUMBER #IMPLIED>",
         "error parsing DTD at line 1: <!ATTLIST a x NUMBER #IMPLIED>: unable to determine "
         "attribute type for atttribute x"},
        {"<!ATTLIST a x CDATA #FIXED v>",
         "error parsing DTD at line 1: <!ATTLIST a x CDATA #FIXED v>: expected \"default value\""},
        {"<!ATTLIST a x CDATA #FIXED \"v>",
         "error parsing DTD at line 1: <!ATTLIST a x CDATA #FIXED \"v>: unclosed default value"},
        {"<!ATTLIST a x CDATA>", "error parsing DTD at line 1: <!ATTLIST a x CDATA>: unexpected "
                                 "end of DTD element declaration"},
        {"<?xml version=\"1.0\"", "error parsing DTD at line 1: <?xml version=\"1.0\": unmatched "
                                  "DTD process start tag '<?' during parsing"},
        {"<!ELEMENT a ANY>\n<!-- open",
         "error parsing DTD at line 2: <!-- open: unclosed XML comment encountered"},
        {"  \r\n  ", "error parsing DTD at line 2:   : unexpected end of DTD document"},
        {"<!ELEMENT a\n   (b,\n    c>\n",
         "error parsing DTD at line 1: <!ELEMENT a: unexpected end of DTD element declaration"},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        std::string path = dir.write("bad.dtd", c.dtd);
        // The constructor does the reading, so the failure below it is reached only when a bad DTD
        // was accepted.
        try {
            DtdDocument reader(path.c_str(), "a");
            ADD_FAILURE() << "read: " << c.dtd;
        } catch (const OVException &e) {
            EXPECT_STREQ(c.error, e.getMessage()) << c.dtd;
        }
    }
    // A NUL byte is refused where it stands, as the XML reader refuses one.
    static const char nul[] = "<!ELEMENT a EMPTY>\n<!ELEMENT b\0 ANY>\n";
    // The length is given explicitly because a conversion from a plain char pointer would stop at
    // the embedded NUL. One is taken off for the terminator that the compiler appends to the
    // literal.
    std::string nulPath = dir.write("nul.dtd", std::string(nul, sizeof nul - 1));
    try {
        DtdDocument reader(nulPath.c_str(), "a");
        ADD_FAILURE() << "read a DTD with a NUL byte";
    } catch (const OVException &e) {
        EXPECT_STREQ("error parsing DTD at line 2: <!ELEMENT b: NUL character in DTD",
                     e.getMessage());
    }
    // More than 32 nested groups are refused (the fuzz target fuzz_dtd ran the
    // reader out of stack with a few thousand).
    auto nested = [](int n) {
        // nested(2) gives "((b)*)*", so n is exactly the number of groups.
        std::string model = "b";
        for (int i = 0; i < n; ++i)
            model = "(" + model + ")*";
        return "<!ELEMENT a " + model + ">";
    };
    // The two sides of the limit: 32 groups must be read, 33 refused.
    std::string deepPath = dir.write("deep.dtd", nested(32) + "\n<!ELEMENT b EMPTY>\n");
    EXPECT_NO_THROW(DtdDocument(deepPath.c_str(), "a"));
    deepPath = dir.write("deeper.dtd", nested(33) + "\n<!ELEMENT b EMPTY>\n");
    try {
        DtdDocument reader(deepPath.c_str(), "a");
        ADD_FAILURE() << "read 33 nested groups";
    } catch (const OVException &e) {
        // The declaration is quoted in full, all 113 characters of it, so long text is not cut in
        // messages.
        EXPECT_EQ("error parsing DTD at line 1: " + nested(33) +
                      ": DTD element content nested more than 32 groups deep",
                  e.getMessage());
    }
    // This only forms a path and writes no file. The message names the path and has no line
    // number, as no text was read.
    std::string missing = dir / "missing.dtd";
    try {
        DtdDocument reader(missing.c_str(), "a");
        ADD_FAILURE() << "read a missing file";
    } catch (const OVException &e) {
        EXPECT_EQ("unable to open DTD file: " + missing, e.getMessage());
    }
}

// A second attribute list for an element replaces the first; attribute
// types are read as written.
TEST(DtdReading, AttributeLists)
{
    ScratchDir dir;
    std::string path =
        dir.write("lists.dtd", "<!ELEMENT a EMPTY>\n"
                               "<!ATTLIST a old CDATA #IMPLIED>\n"
                               "<!ATTLIST a\n"
                               "   c CDATA #IMPLIED i ID #IMPLIED r IDREF #IMPLIED\n"
                               "   rs IDREFS #IMPLIED e ENTITY #IMPLIED\n"
                               "   es ENTITIES #IMPLIED t NMTOKEN #IMPLIED\n"
                               "   ts NMTOKENS #IMPLIED n ( one | two ) #REQUIRED>\n");
    DtdDocument reader(path.c_str(), "a");
    const DtdAttributeList *list = reader.getAttributeList("a");
    ASSERT_NE(nullptr, list);
    // The old attribute came from the first list; finding it would mean that the two lists had
    // been merged.
    EXPECT_EQ(nullptr, list->getAttribute("old"));
    const struct {
        const char *name;
        int type;
    } types[] = {{"c", DTD_CDATA},   {"i", DTD_ID},        {"r", DTD_IDREF},
                 {"rs", DTD_IDREFS}, {"e", DTD_ENTITY},    {"es", DTD_ENTITIES},
                 {"t", DTD_NMTOKEN}, {"ts", DTD_NMTOKENS}, {"n", DTD_ENUMERATION}};
    for (const auto &t : types) {
        ASSERT_NE(nullptr, list->getAttribute(t.name)) << t.name;
        EXPECT_EQ(t.type, list->getAttribute(t.name)->getType()) << t.name;
    }
    // The names are written with blanks around them in the DTD and must come back without. The
    // list holds untyped pointers, hence the casts, and its size is asserted first so that both
    // entries exist.
    const OVList &values = list->getAttribute("n")->getEnumeration();
    ASSERT_EQ(2, values.size());
    EXPECT_STREQ("one", static_cast<const char *>(values.get(0)));
    EXPECT_STREQ("two", static_cast<const char *>(values.get(1)));
}

} // namespace
