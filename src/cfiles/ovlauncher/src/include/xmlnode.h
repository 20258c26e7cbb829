#ifndef XMLNODE_H
#define XMLNODE_H

// One element of the launcher's XML reader: a name, attributes and child
// elements; there is no text content. A node owns its first child and its
// next sibling, and so the whole chain after it.

#include <iosfwd>

#include "hashmap.h"
#include "ovlist.h"
#include "ovstring.h"

class XmlNode {
public:
    // Builds a node from the text of a start tag (what stands between '<' and
    // '>', without a closing slash): the first whitespace-separated word is the
    // name, the rest is read as attributes name="value" or name='value', whose
    // values are unescaped; a repeated name keeps the last value. Throws
    // OVException "unable to determine XML node name", "incomplete xml
    // attribute", "expected quotes for attribute value", "missing closing
    // quotes for xml attribute value".
    explicit XmlNode(const OVString &tagText);
    // Name and attributes (values copied); no children, no sibling.
    XmlNode(const XmlNode &other);
    XmlNode &operator=(const XmlNode &) = delete;
    // Frees the attributes, the rest of the sibling chain and the children;
    // however long or deep they are, without recursion.
    ~XmlNode();

    const OVString &getName() const { return name; }
    XmlNode *getNext() const { return next; }
    XmlNode *getFirstChild() const { return firstChild; }

    // Appends node at the end of this node's sibling chain (NULL: nothing).
    void addSibling(XmlNode *node);
    // Appends node as the last child (NULL: nothing).
    void appendChild(XmlNode *node);
    // Detaches and destroys every child of that name.
    void removeChildren(const char *name);

    // Look-ups among the direct children, or among the siblings after this
    // node; names and values compare exactly. NULL when nothing matches.
    XmlNode *findChild(const char *name) const;
    XmlNode *findNextSibling(const char *name) const;
    // A child that has the attribute and, unless value is NULL, whose
    // attribute equals value. NULL for a NULL attribute.
    XmlNode *findChildWithAttribute(const char *attribute, const char *value) const;
    XmlNode *findNextSiblingWithAttribute(const char *attribute, const char *value) const;

    bool hasAttribute(const char *name) const;
    // The attribute's text, NULL when absent (or set without a value).
    const char *getAttribute(const char *name) const;
    // The text read as a decimal integer; -1 when absent or when no digit could
    // be read.
    int getIntAttribute(const char *name) const;
    // Whether the text, in any case, is "true".
    bool getBooleanAttribute(const char *name) const;
    // Appends every attribute name (const char *, valid while the node keeps
    // the attribute) in attribute order; a NULL list throws OVException
    // "destination attribute list cannot be NULL".
    void getAttributeNames(OVList *list) const;
    int getAttributeCount() const { return attributes.size(); }

    // Replaces the attribute's value with a copy of value (NULL: the attribute
    // stays, without a value).
    void setAttribute(const char *name, const char *value);
    void setIntAttribute(const char *name, int n);
    void setBooleanAttribute(const char *name, bool b);

    // This node, its descendants and its following siblings, one element a
    // line, indented by one tab per level below this node.
    OVString toString() const;

private:
    static void destroyChain(XmlNode *head);
    void parseAttributes(const OVString &text, int from);
    void freeAttributes();

    XmlNode *next;
    XmlNode *firstChild;
    OVString name;
    HashMap attributes; // name -> char * (UT_strAlloc), or NULL
};

// Writes node.toString().
std::ostream &operator<<(std::ostream &out, const XmlNode &node);

// The five entity references, both ways: < > & ' " and &lt; &gt; &amp; &apos;
// &quot;. No other reference is decoded.
OVString escapeXml(const OVString &text);
OVString unescapeXml(const OVString &text);

#endif
