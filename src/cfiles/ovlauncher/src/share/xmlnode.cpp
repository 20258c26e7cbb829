// Elements of the launcher's XML reader, their attributes and their
// serialisation.

#include "xmlnode.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <ostream>
#include <vector>

#include "launchertext.h"
#include "ovexception.h"
#include "ut_memory.h"

namespace {

// Builds XML elements from the text of a tag, links them into a tree and writes the tree back as
// indented text. Each node points to its first child and its next sibling, and its destructor
// deletes both chains, so nodes linked into a tree must come from new and be unlinked before they
// are deleted alone. Attribute values are heap copies held in a map that does not own them;
// setting, clearing and destroying free them here. Parsing unescapes values and serialising
// escapes them again, both through one entity table.
struct Entity {
    char character;
    const char *reference;
};
// Read in both directions. No reference is a prefix of another, so at most one entry matches at a
// position and the order of the entries does not matter.
const Entity entities[] = {
    {'<', "&lt;"}, {'>', "&gt;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'"', "&quot;"},
};

} // namespace

XmlNode::XmlNode(const OVString &tagText) : next(nullptr), firstChild(nullptr)
{
    int start = skipXmlSpace(tagText, 0);
    int end = findXmlSpace(tagText, start);
    if (end == start)
        throw OVException("unable to determine XML node name");
    // A name that begins with '/', '!' or '?' would, written back after '<',
    // read as a closing tag, a comment or declaration, or a processing
    // instruction: no element can carry one.
    if (tagText[start] == '/' || tagText[start] == '!' || tagText[start] == '?')
        throw OVException("unable to determine XML node name");
    name = tagText.substring(start, end);
    // The destructor does not run for an object whose constructor throws, so the values already
    // stored are freed here before the exception goes on.
    try {
        parseAttributes(tagText, end);
    } catch (...) {
        freeAttributes();
        throw;
    }
}

// Copies the name and the attributes only: the new node has no children and no sibling. Each value
// is duplicated by setAttribute, so the two nodes never free the same memory.
XmlNode::XmlNode(const XmlNode &other) : next(nullptr), firstChild(nullptr), name(other.name)
{
    for (int i = 0; i < other.attributes.size(); i++)
        setAttribute(other.attributes.keyAt(i),
                     static_cast<const char *>(other.attributes.valueAt(i)));
}

// The links are cleared before the chains are destroyed. Deleting a node takes its following
// siblings along, not just its children.
XmlNode::~XmlNode()
{
    freeAttributes();
    XmlNode *rest = next;
    XmlNode *children = firstChild;
    next = nullptr;
    firstChild = nullptr;
    destroyChain(rest);
    destroyChain(children);
}

void XmlNode::destroyChain(XmlNode *head)
{
    // Each node's children are spliced in front of the rest of the chain
    // before the node goes, so a wide or deep tree needs neither recursion nor
    // memory of its own.
    while (head != nullptr) {
        XmlNode *node = head;
        if (node->firstChild != nullptr) {
            XmlNode *tail = node->firstChild;
            while (tail->next != nullptr)
                tail = tail->next;
            // With A holding B and C and followed by D, C is linked to D and the walk goes on at
            // B: B, C, D.
            tail->next = node->next;
            head = node->firstChild;
        } else {
            head = node->next;
        }
        // With both links null, the destructor run by delete finds no chain to follow, which keeps
        // destroyChain from recursing.
        node->next = nullptr;
        node->firstChild = nullptr;
        delete node;
    }
}

// Reads name="value" pairs from the index just after the element name. No blank is required
// between pairs, and a repeated name keeps its last value. Text left over without '=', such as a
// final '/', throws, so the caller passes the tag without it.
void XmlNode::parseAttributes(const OVString &text, int from)
{
    int length = text.length();
    int i = from;
    for (;;) {
        i = skipXmlSpace(text, i);
        if (i >= length)
            return;
        // The name runs to the '=' as it stands: blanks before '=' belong to it.
        int equals = text.indexOf('=', i);
        // Covers both a missing '=' (a negative index) and an empty name, where '=' stands at i
        // itself.
        if (equals <= i)
            throw OVException("incomplete xml attribute");
        OVString attribute = text.substring(i, equals);
        char quote = equals + 1 < length ? text[equals + 1] : '\0';
        if (quote != '"' && quote != '\'')
            throw OVException("expected quotes for attribute value");
        if (equals + 2 >= length)
            throw OVException("incomplete xml attribute");
        // Only the quote character that opened the value closes it, so "it's" in double quotes is
        // read whole.
        int closing = text.indexOf(quote, equals + 2);
        if (closing < 0)
            throw OVException("missing closing quotes for xml attribute value");
        // Entities are decoded after the closing quote is found, so a &quot; inside the value
        // cannot end it early.
        setAttribute(attribute.c_str(), unescapeXml(text.substring(equals + 2, closing)).c_str());
        i = closing + 1;
    }
}

void XmlNode::freeAttributes()
{
    for (int i = 0; i < attributes.size(); i++)
        UT_FREE(attributes.valueAt(i));
    attributes.clear();
}

// Appends at the end of the chain, whichever of its nodes this is called on. Siblings already
// linked behind the new node come along.
void XmlNode::addSibling(XmlNode *node)
{
    if (node == nullptr)
        return;
    XmlNode *last = this;
    while (last->next != nullptr)
        last = last->next;
    last->next = node;
}

void XmlNode::appendChild(XmlNode *node)
{
    if (node == nullptr)
        return;
    if (firstChild == nullptr)
        firstChild = node;
    else
        firstChild->addSibling(node);
}

void XmlNode::removeChildren(const char *childName)
{
    if (childName == nullptr)
        return;
    // link addresses the pointer that leads to the current child, be it firstChild or a sibling's
    // next, so removing the first child needs no special case. After a removal link stays put,
    // which catches matches in a row.
    XmlNode **link = &firstChild;
    while (*link != nullptr) {
        XmlNode *child = *link;
        if (child->name == childName) {
            *link = child->next;
            // Without this, the child's destructor would delete all the siblings after it.
            child->next = nullptr;
            delete child;
        } else {
            link = &child->next;
        }
    }
}

XmlNode *XmlNode::findChild(const char *childName) const
{
    if (childName == nullptr)
        return nullptr;
    for (XmlNode *child = firstChild; child != nullptr; child = child->next)
        if (child->name == childName)
            return child;
    return nullptr;
}

XmlNode *XmlNode::findNextSibling(const char *siblingName) const
{
    if (siblingName == nullptr)
        return nullptr;
    for (XmlNode *sibling = next; sibling != nullptr; sibling = sibling->next)
        if (sibling->name == siblingName)
            return sibling;
    return nullptr;
}

namespace {

// A null value asks only for the attribute's presence; otherwise the text must match exactly, case
// included.
bool hasValue(const XmlNode *node, const char *attribute, const char *value)
{
    if (!node->hasAttribute(attribute))
        return false;
    if (value == nullptr)
        return true;
    const char *text = node->getAttribute(attribute);
    return text != nullptr && strcmp(text, value) == 0;
}

} // namespace

XmlNode *XmlNode::findChildWithAttribute(const char *attribute, const char *value) const
{
    if (attribute == nullptr)
        return nullptr;
    for (XmlNode *child = firstChild; child != nullptr; child = child->next)
        if (hasValue(child, attribute, value))
            return child;
    return nullptr;
}

XmlNode *XmlNode::findNextSiblingWithAttribute(const char *attribute, const char *value) const
{
    if (attribute == nullptr)
        return nullptr;
    for (XmlNode *sibling = next; sibling != nullptr; sibling = sibling->next)
        if (hasValue(sibling, attribute, value))
            return sibling;
    return nullptr;
}

bool XmlNode::hasAttribute(const char *attribute) const
{
    return attributes.containsKey(attribute);
}

const char *XmlNode::getAttribute(const char *attribute) const
{
    return static_cast<const char *>(attributes.get(attribute));
}

// Reads a leading decimal number: "12px" gives 12. A missing attribute and a text without digits
// give -1, which callers cannot tell from a stored "-1". Numbers beyond int are clamped, so
// "3000000000" gives INT_MAX.
int XmlNode::getIntAttribute(const char *attribute) const
{
    const char *text = getAttribute(attribute);
    if (text == nullptr)
        return -1;
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    if (end == text)
        return -1;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Only "true", in any case, counts as true; "1", "yes" and a missing attribute are false.
bool XmlNode::getBooleanAttribute(const char *attribute) const
{
    const char *text = getAttribute(attribute);
    return text != nullptr && OVString(text).equalsIgnoreCase("true");
}

void XmlNode::getAttributeNames(OVList *list) const
{
    if (list == nullptr)
        throw OVException("destination attribute list cannot be NULL");
    // The pointers handed over are the map's own keys, with const cast away only to suit add; they
    // must not be changed or freed through the list.
    for (int i = 0; i < attributes.size(); i++)
        list->add(const_cast<char *>(attributes.keyAt(i)));
}

void XmlNode::setAttribute(const char *attribute, const char *value)
{
    if (attribute == nullptr)
        return;
    // The new value is copied before the old one is freed, so a pointer obtained from getAttribute
    // on this same attribute may be passed in.
    void *old = attributes.put(attribute, value != nullptr ? UT_STRALLOC(value) : nullptr);
    UT_FREE(old);
}

void XmlNode::setIntAttribute(const char *attribute, int n)
{
    setAttribute(attribute, OVString::valueOf(n).c_str());
}

void XmlNode::setBooleanAttribute(const char *attribute, bool b)
{
    setAttribute(attribute, b ? "true" : "false");
}

// Walks the tree without recursion, one element per line, indented by a tab per level. An a
// holding an empty b gives "<a>", a tab and "<b/>", then "</a>". The walk follows next from the
// starting node too, so its later siblings are written at depth 0.
OVString XmlNode::toString() const
{
    OVString out;
    // Elements whose closing line is still to come, innermost last.
    std::vector<std::pair<const XmlNode *, int>> open;
    const XmlNode *current = this;
    int depth = 0;
    while (current != nullptr || !open.empty()) {
        // A chain of siblings has run out: close the parent that was opened last, restore its
        // depth and go on with its next sibling.
        if (current == nullptr) {
            const XmlNode *closed = open.back().first;
            depth = open.back().second;
            open.pop_back();
            for (int i = 0; i < depth; i++)
                out += '\t';
            out += "</";
            out += closed->name;
            out += ">\n";
            current = closed->next;
            continue;
        }
        for (int i = 0; i < depth; i++)
            out += '\t';
        out += '<';
        out += current->name;
        for (int i = 0; i < current->attributes.size(); i++) {
            const char *value = static_cast<const char *>(current->attributes.valueAt(i));
            out += ' ';
            out += current->attributes.keyAt(i);
            out += "=\"";
            out += escapeXml(value);
            out += '"';
        }
        if (current->firstChild != nullptr) {
            out += ">\n";
            open.emplace_back(current, depth);
            current = current->firstChild;
            depth++;
        } else {
            out += "/>\n";
            current = current->next;
        }
    }
    return out;
}

std::ostream &operator<<(std::ostream &out, const XmlNode &node)
{
    return out << node.toString();
}

OVString escapeXml(const OVString &text)
{
    OVString out;
    for (int i = 0; i < text.length(); i++) {
        const char *reference = nullptr;
        for (const Entity &entity : entities)
            if (text[i] == entity.character)
                reference = entity.reference;
        if (reference != nullptr)
            out += reference;
        else
            out += text[i];
    }
    return out;
}

// Decodes in a single pass and never rescans its output: "&amp;lt;" becomes "&lt;", not '<'. An
// '&' that starts no entry of the table, as in "&#65;", is copied unchanged.
OVString unescapeXml(const OVString &text)
{
    OVString out;
    int i = 0;
    while (i < text.length()) {
        const Entity *found = nullptr;
        if (text[i] == '&')
            for (const Entity &entity : entities)
                if (text.startsWith(entity.reference, i))
                    found = &entity;
        if (found != nullptr) {
            out += found->character;
            i += static_cast<int>(strlen(found->reference));
        } else {
            out += text[i];
            i++;
        }
    }
    return out;
}
