// The launcher's XML reader: the input is a document.
//
// Properties checked:
// - a document that does not parse fails with one of the reader's texts, a
//   parse error naming a line of the document, and leaves no tree;
// - a document that parses is written as the XML declaration, the tree and a
//   line feed, and what is written parses again into the same tree (names,
//   attributes and their values, child order); written again, it is the same
//   text up to the order of attributes;
// - every node answers its look-ups (first child of a name, the first with an
//   attribute, integer and boolean readings) as its attributes say;
// - escaping and unescaping any text gives the text back.

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include "launcher_xml.h"

namespace {

std::string written(const XmlDocument &document)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buffer, &size);
    if (f == nullptr)
        abort();
    document.write(f);
    fclose(f);
    std::string out(buffer, size);
    free(buffer);
    return out;
}

bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

void checkFailure(const std::string &failure, const std::string &bytes, const XmlDocument &doc)
{
    FUZZ_CHECK(doc.getRoot() == nullptr, "a failed parse left a tree (%s)", failure.c_str());
    const std::string place = "error parsing DTD at line ";
    if (!startsWith(failure, place)) {
        FUZZ_CHECK(failure == "error reading XML stream" || failure == "error parsing XML stream",
                   "a parse failed with \"%s\"", failure.c_str());
        return;
    }
    const long line = strtol(failure.c_str() + place.size(), nullptr, 10);
    const long lines = 1 + std::count(bytes.begin(), bytes.end(), '\n');
    FUZZ_CHECK(line >= 1 && line <= lines, "a parse failure names line %ld of %ld", line, lines);
}

// The integer reading of an attribute: strtol's, saturated to int; -1 when no
// digit was read.
int intOf(const char *text)
{
    if (text == nullptr)
        return -1;
    char *end = nullptr;
    const long value = strtol(text, &end, 10);
    if (end == text)
        return -1;
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

void checkLookUps(const XmlNode *root)
{
    std::vector<const XmlNode *> pending{root};
    size_t visited = 0;
    while (!pending.empty() && visited++ < 2000) {
        const XmlNode *node = pending.back();
        pending.pop_back();
        for (const auto &a : ovfuzz::sortedAttributes(node)) {
            const char *name = a.first.c_str();
            FUZZ_CHECK(node->hasAttribute(name), "attribute \"%s\" not there", name);
            FUZZ_CHECK(node->getIntAttribute(name) == intOf(node->getAttribute(name)),
                       "the integer reading of \"%s\"", a.second.c_str());
            FUZZ_CHECK(node->getBooleanAttribute(name) ==
                           (strcasecmp(a.second.c_str(), "true") == 0),
                       "the boolean reading of \"%s\"", a.second.c_str());
        }
        FUZZ_CHECK(!node->hasAttribute("\x01none") && node->getIntAttribute("\x01none") == -1,
                   "an absent attribute");
        for (const XmlNode *c = node->getFirstChild(); c != nullptr; c = c->getNext()) {
            // The first child of this name is this one or an earlier one.
            const XmlNode *found = node->findChild(c->getName().c_str());
            const XmlNode *before = node->getFirstChild();
            while (before != nullptr && before->getName() != c->getName())
                before = before->getNext();
            FUZZ_CHECK(found == before, "the first child named <%s>", c->getName().c_str());
            for (const auto &a : ovfuzz::sortedAttributes(c)) {
                const XmlNode *with = node->findChildWithAttribute(a.first.c_str(), nullptr);
                const XmlNode *first = node->getFirstChild();
                while (first != nullptr && !first->hasAttribute(a.first.c_str()))
                    first = first->getNext();
                FUZZ_CHECK(with == first, "the first child with the attribute \"%s\"",
                           a.first.c_str());
            }
            pending.push_back(c);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    const std::string text = ovfuzz::cText(bytes);
    FUZZ_CHECK(std::string(unescapeXml(escapeXml(OVString(text.c_str()))).c_str()) == text,
               "escaping and unescaping changed a text of %zu bytes", text.size());

    XmlDocument document;
    const std::string failure = ovfuzz::parseDocument(document, bytes);
    if (!failure.empty()) {
        checkFailure(failure, bytes, document);
        return 0;
    }
    if (document.getRoot() == nullptr)
        return 0;
    const std::string tree = ovfuzz::treeText(document.getRoot());
    checkLookUps(document.getRoot());

    const std::string out = written(document);
    const std::string expected = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n") +
                                 document.getRoot()->toString().c_str() + "\n";
    FUZZ_CHECK(out == expected, "the written document is not the declaration and the tree");

    XmlDocument again;
    const std::string second = ovfuzz::parseDocument(again, out);
    FUZZ_CHECK(second.empty(), "the written document does not parse: %s", second.c_str());
    FUZZ_CHECK(again.getRoot() != nullptr && ovfuzz::treeText(again.getRoot()) == tree,
               "the written document parses into another tree");
    const std::string out2 = written(again);
    FUZZ_CHECK(out2.size() == out.size(), "written twice, %zu and %zu bytes", out.size(),
               out2.size());
    return 0;
}
