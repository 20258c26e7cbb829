#ifndef OV_FUZZ_LAUNCHER_XML_H
#define OV_FUZZ_LAUNCHER_XML_H

// What the targets over the launcher's XML reader share: parsing a text as a
// document (the document type line not followed: no input names a file the
// fuzzer opens), and a tree as a text that does not depend on the order the
// attributes are kept in.

#include <stdio.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "ovexception.h"
#include "ovlist.h"
#include "xmldocument.h"
#include "xmlnode.h"

namespace ovfuzz {

// The node's attributes, sorted by name.
inline std::vector<std::pair<std::string, std::string>> sortedAttributes(const XmlNode *node)
{
    OVList names;
    node->getAttributeNames(&names);
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < names.size(); ++i) {
        const char *name = static_cast<const char *>(names.get(i));
        const char *value = node->getAttribute(name);
        out.emplace_back(name, value != nullptr ? value : "<no value>");
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The tree from node (with its following siblings), one element a line:
// depth, name and sorted attributes. Walked without recursion: trees may be
// deep.
inline std::string treeText(const XmlNode *node)
{
    std::string out;
    std::vector<std::pair<const XmlNode *, int>> pending;
    for (const XmlNode *n = node; n != nullptr; n = n->getNext())
        pending.emplace_back(n, 0);
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const auto [n, depth] = pending.back();
        pending.pop_back();
        out += std::to_string(depth) + " <" + n->getName().c_str() + ">";
        for (const auto &a : sortedAttributes(n))
            out += " [" + a.first + "]=[" + a.second + "]";
        out += "\n";
        const size_t mark = pending.size();
        for (const XmlNode *c = n->getFirstChild(); c != nullptr; c = c->getNext())
            pending.emplace_back(c, depth + 1);
        std::reverse(pending.begin() + static_cast<long>(mark), pending.end());
    }
    return out;
}

// Parses the bytes as a document; the failure's text, or "" when it parsed.
inline std::string parseDocument(XmlDocument &document, const std::string &bytes)
{
    document.setUseDocumentType(false);
    FILE *f = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
    if (f == nullptr) {
        // fmemopen refuses an empty buffer: an empty file.
        f = tmpfile();
        if (f == nullptr)
            abort();
    }
    std::string failure;
    try {
        document.parse(f);
    } catch (const OVException &e) {
        failure = e.getMessage();
        if (failure.empty())
            failure = "<empty message>";
    }
    fclose(f);
    return failure;
}

} // namespace ovfuzz

#endif
