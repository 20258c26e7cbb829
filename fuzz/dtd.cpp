// The launcher's DTD reader and document validation: the input is a DTD, a NUL
// byte and a document.
//
// The DTD is read from a file of the scratch folder and the document is
// validated against it (the root the DTD is made for is the document's own).
// Properties checked:
// - a DTD that does not read fails with an OVException whose text names a line
//   of the DTD;
// - the verdict of the validation, and the text of its first failure, equal a
//   validator written here from the rules: every element declared, its
//   children fitting its content model (matched over the model's tree, not a
//   regular expression), EMPTY elements without children,
//   each attribute declared when the element has an attribute list, NMTOKEN
//   values of name characters, enumeration values among the listed ones.

#include <ctype.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dtddocument.h"
#include "launcher_xml.h"

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNameCharacter(char c)
{
    return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_';
}

bool isSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Declarations and their contents are trimmed of every white-space character
// (isspace, so a vertical tab too, ovfuzz::trim); inside them only the five of
// XML separate.
using ovfuzz::trim;

// A content model: a name, or a sequence or a choice of models, each with its
// occurrence mark ('\0', '?', '*' or '+').
struct Model {
    enum Kind {
        Name,
        Sequence,
        Choice
    } kind = Name;
    std::string name;
    std::vector<Model> items;
    char occurrence = '\0';
};

class ModelReader {
public:
    explicit ModelReader(const std::string &text) : t(text) {}

    // The model of a content text the DTD reader accepted; false when this
    // reader cannot read it.
    bool read(Model *out)
    {
        skip();
        if (at >= t.size() || t[at] != '(')
            return false;
        ++at;
        if (!group(out))
            return false;
        out->occurrence = mark();
        skip();
        return at == t.size();
    }

private:
    void skip()
    {
        while (at < t.size() && isSpace(t[at]))
            ++at;
    }
    char mark()
    {
        if (at < t.size() && (t[at] == '?' || t[at] == '*' || t[at] == '+'))
            return t[at++];
        return '\0';
    }
    bool group(Model *out)
    {
        out->kind = Model::Sequence;
        char separator = '\0';
        for (;;) {
            Model item;
            if (!this->item(&item))
                return false;
            out->items.push_back(item);
            skip();
            if (at >= t.size())
                return false;
            const char c = t[at++];
            if (c == ')')
                break;
            if ((c != ',' && c != '|') || (separator != '\0' && separator != c))
                return false;
            separator = c;
        }
        if (separator == '|')
            out->kind = Model::Choice;
        return true;
    }
    bool item(Model *out)
    {
        skip();
        if (at >= t.size())
            return false;
        if (t[at] == '(') {
            ++at;
            if (!group(out))
                return false;
            out->occurrence = mark();
            return true;
        }
        if (!isLetter(t[at]))
            return false;
        out->kind = Model::Name;
        while (at < t.size() && isNameCharacter(t[at]))
            out->name += t[at++];
        out->occurrence = mark();
        return true;
    }

    const std::string &t;
    size_t at = 0;
};

// Where a model, started at each child, can end: for each start position
// (0 to the number of children) the end positions, sorted. Computed once per
// model node, so nested marks cost no more than a path through the children.
using Relation = std::vector<std::vector<size_t>>;

Relation identity(size_t n)
{
    Relation r(n + 1);
    for (size_t p = 0; p <= n; ++p)
        r[p] = {p};
    return r;
}

// First a, then b.
Relation compose(const Relation &a, const Relation &b)
{
    Relation out(a.size());
    for (size_t p = 0; p < a.size(); ++p) {
        std::set<size_t> ends;
        for (size_t q : a[p])
            ends.insert(b[q].begin(), b[q].end());
        out[p].assign(ends.begin(), ends.end());
    }
    return out;
}

// Zero or more times.
Relation star(const Relation &r)
{
    Relation out(r.size());
    for (size_t p = 0; p < r.size(); ++p) {
        std::vector<char> seen(r.size(), 0);
        std::vector<size_t> pending{p};
        seen[p] = 1;
        while (!pending.empty()) {
            const size_t q = pending.back();
            pending.pop_back();
            for (size_t e : r[q])
                if (!seen[e]) {
                    seen[e] = 1;
                    pending.push_back(e);
                }
        }
        for (size_t e = 0; e < r.size(); ++e)
            if (seen[e])
                out[p].push_back(e);
    }
    return out;
}

Relation relationOf(const Model &m, const std::vector<std::string> &names)
{
    const size_t n = names.size();
    Relation once(n + 1);
    switch (m.kind) {
    case Model::Name:
        for (size_t p = 0; p < n; ++p)
            if (names[p] == m.name)
                once[p] = {p + 1};
        break;
    case Model::Sequence:
        once = identity(n);
        for (const Model &item : m.items)
            once = compose(once, relationOf(item, names));
        break;
    case Model::Choice:
        for (const Model &item : m.items) {
            const Relation r = relationOf(item, names);
            for (size_t p = 0; p <= n; ++p) {
                std::set<size_t> ends(once[p].begin(), once[p].end());
                ends.insert(r[p].begin(), r[p].end());
                once[p].assign(ends.begin(), ends.end());
            }
        }
        break;
    }
    switch (m.occurrence) {
    case '?':
        for (size_t p = 0; p <= n; ++p)
            if (std::find(once[p].begin(), once[p].end(), p) == once[p].end()) {
                once[p].push_back(p);
                std::sort(once[p].begin(), once[p].end());
            }
        return once;
    case '*': return star(once);
    case '+': return compose(once, star(once));
    default: return once;
    }
}

// Whether the children's names, in order, fit the model.
bool fits(const Model &m, const std::vector<std::string> &names)
{
    const Relation r = relationOf(m, names);
    return std::find(r[0].begin(), r[0].end(), names.size()) != r[0].end();
}

struct Declared {
    bool empty = false, any = false, readable = true;
    Model model;
};

// The element declarations of a DTD the reader accepted, by name.
std::map<std::string, Declared> declarations(const std::string &dtd)
{
    std::map<std::string, Declared> out;
    size_t at = 0;
    for (;;) {
        while (at < dtd.size() && isSpace(dtd[at]))
            ++at;
        if (at >= dtd.size())
            return out;
        // The end is looked for after the opening ("<!-->" opens a comment).
        auto skipTo = [&](size_t opening, const char *end) {
            const size_t found = dtd.find(end, at + opening);
            at = found == std::string::npos ? dtd.size() : found + strlen(end);
        };
        if (dtd.compare(at, 2, "<?") == 0) {
            skipTo(2, "?>");
        } else if (dtd.compare(at, 4, "<!--") == 0) {
            skipTo(4, "-->");
        } else if (dtd.compare(at, 9, "<!ELEMENT") == 0) {
            const size_t end = dtd.find('>', at);
            const std::string text = trim(dtd.substr(at + 9, end - at - 9));
            at = end + 1;
            size_t word = 0;
            while (word < text.size() && !isSpace(text[word]))
                ++word;
            Declared d;
            const std::string content = trim(text.substr(word));
            d.empty = content == "EMPTY";
            d.any = content == "ANY";
            if (!d.empty && !d.any)
                d.readable = ModelReader(content).read(&d.model);
            out[text.substr(0, word)] = d;
        } else {
            skipTo(1, ">");
        }
    }
}

// The first fault of the document against the DTD, "" when there is none.
std::string modelVerdict(const XmlDocument &document, const DtdDocument &dtd,
                         const std::map<std::string, Declared> &declared)
{
    std::vector<const XmlNode *> pending{document.getRoot()};
    while (!pending.empty()) {
        const XmlNode *node = pending.back();
        pending.pop_back();
        const std::string name = node->getName().c_str();
        auto d = declared.find(name);
        if (d == declared.end())
            return "tag <" + name + "> not defined in DTD";
        std::vector<std::string> children;
        for (const XmlNode *c = node->getFirstChild(); c != nullptr; c = c->getNext())
            children.push_back(c->getName().c_str());
        if (d->second.empty && !children.empty())
            return "node " + name + " cannot contain sub-elements";
        if (!d->second.empty && !d->second.any) {
            FUZZ_CHECK(d->second.readable, "the model of <%s> was accepted but not read here",
                       name.c_str());
            if (!fits(d->second.model, children)) {
                std::string list;
                for (size_t i = 0; i < children.size(); ++i)
                    list += (i > 0 ? ", " : "") + children[i];
                return "invalid child set for node <" + name + ">: [" + list + "]";
            }
        }
        if (const DtdAttributeList *list = dtd.getAttributeList(name.c_str())) {
            OVList names;
            node->getAttributeNames(&names);
            for (int i = 0; i < names.size(); ++i) {
                const char *a = static_cast<const char *>(names.get(i));
                const DtdAttribute *attribute = list->getAttribute(a);
                if (attribute == nullptr)
                    return "node " + name + " cannot contain attribute " + a;
                const std::string value = node->getAttribute(a);
                if (attribute->getType() == DTD_NMTOKEN) {
                    for (char c : value)
                        if (!isNameCharacter(c))
                            return std::string("unexpected character '") + c +
                                   "' found in attribute " + a;
                } else if (attribute->getType() == DTD_ENUMERATION) {
                    bool listed = false;
                    std::string values;
                    const OVList &allowed = attribute->getEnumeration();
                    for (int k = 0; k < allowed.size(); ++k) {
                        const char *v = static_cast<const char *>(allowed.get(k));
                        listed = listed || value == v;
                        values += std::string(k > 0 ? ", " : "") + v;
                    }
                    if (!listed)
                        return std::string("attribute ") + a + " can only contain values [" +
                               values + "] not " + value;
                }
            }
        }
        const size_t mark = pending.size();
        for (const XmlNode *c = node->getFirstChild(); c != nullptr; c = c->getNext())
            pending.push_back(c);
        std::reverse(pending.begin() + static_cast<long>(mark), pending.end());
    }
    return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const size_t cut = bytes.find('\0');
    const std::string dtdText = bytes.substr(0, cut);
    const std::string documentText =
        cut == std::string::npos ? std::string() : bytes.substr(cut + 1);

    XmlDocument document;
    if (!ovfuzz::parseDocument(document, documentText).empty() || document.getRoot() == nullptr)
        return 0;
    const std::string path = ovfuzz::Scratch::get().write(
        "input.dtd", reinterpret_cast<const uint8_t *>(dtdText.data()), dtdText.size());
    const std::string root = document.getRoot()->getName().c_str();
    DtdDocument *dtd = nullptr;
    try {
        dtd = new DtdDocument(path.c_str(), root.c_str());
    } catch (const OVException &e) {
        const std::string failure = e.getMessage();
        const std::string place = "error parsing DTD at line ";
        if (failure.compare(0, place.size(), place) == 0) {
            const long line = strtol(failure.c_str() + place.size(), nullptr, 10);
            const long lines = 1 + std::count(dtdText.begin(), dtdText.end(), '\n');
            FUZZ_CHECK(line >= 1 && line <= lines, "a DTD failure names line %ld of %ld", line,
                       lines);
        } else {
            FUZZ_CHECK(failure == "error reading DTD stream" ||
                           failure == "error parsing DTD stream",
                       "a DTD failed with \"%s\"", failure.c_str());
        }
        return 0;
    }

    std::string verdict;
    try {
        dtd->validate(document);
    } catch (const OVException &e) {
        verdict = e.getMessage();
        FUZZ_CHECK(!verdict.empty(), "a validation failed without a text");
    }
    const std::string model = modelVerdict(document, *dtd, declarations(dtdText));
    FUZZ_CHECK(verdict == model, "validated as \"%s\", the model \"%s\"", verdict.c_str(),
               model.c_str());
    delete dtd;
    return 0;
}
