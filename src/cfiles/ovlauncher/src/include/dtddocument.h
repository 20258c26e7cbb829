#ifndef DTDDOCUMENT_H
#define DTDDOCUMENT_H

// The DTD side of the launcher's XML reader: element declarations (EMPTY, ANY
// or a content model of names, sequences, choices and the marks ?, * and +;
// no mixed content) and attribute lists (the standard types, #REQUIRED,
// #IMPLIED and #FIXED), and the validation of a document against them. Each
// content model is compiled once into a POSIX extended regular expression over
// the children's names, each followed by ','; the children are matched against
// an automaton of the model (see DtdElement). Every failure is an OVException.
//
// What validation does not check: #REQUIRED attributes may be absent and
// #FIXED values may differ; values of the types other than NMTOKEN and
// enumerations are not checked; values are taken as written (no attribute-value
// normalisation); an element without an attribute list may carry any
// attributes.

#include <vector>

#include "hashmap.h"
#include "ovlist.h"
#include "ovstring.h"

class XmlDocument;
class XmlNode;

enum DtdAttributeType {
    DTD_CDATA = 0,
    DTD_ID = 1,
    DTD_IDREF = 2,
    DTD_IDREFS = 3,
    DTD_ENTITY = 4,
    DTD_ENTITIES = 5,
    DTD_NMTOKEN = 6,
    DTD_NMTOKENS = 7,
    DTD_ENUMERATION = 8
};

class DtdAttribute {
public:
    DtdAttribute(const OVString &name, int type);
    ~DtdAttribute();
    DtdAttribute(const DtdAttribute &) = delete;
    DtdAttribute &operator=(const DtdAttribute &) = delete;

    // Checks one value: NMTOKEN values hold name characters only, enumeration
    // values are one of the listed ones.
    void validate(const char *value) const;

    const OVString &getName() const { return name; }
    int getType() const { return type; }
    // The listed values of an enumeration (char *).
    const OVList &getEnumeration() const { return enumeration; }
    bool isRequired() const { return required; }
    bool isFixed() const { return fixed; }
    // The #FIXED value.
    const OVString &getDefaultValue() const { return defaultValue; }

    void addValue(const OVString &value);
    void setRequired() { required = true; }
    void setFixed(const OVString &value);

private:
    OVString name;
    OVString defaultValue;
    int type;
    OVList enumeration; // char *, owned
    bool required;
    bool fixed;
};

class DtdAttributeList {
public:
    // Parses the text of an <!ATTLIST ...> declaration after its keyword.
    explicit DtdAttributeList(const OVString &declaration);
    ~DtdAttributeList();
    DtdAttributeList(const DtdAttributeList &) = delete;
    DtdAttributeList &operator=(const DtdAttributeList &) = delete;

    // Checks every attribute of the node: declared here, and a valid value.
    void validate(const XmlNode *node) const;

    const OVString &getElementName() const { return elementName; }
    const DtdAttribute *getAttribute(const char *name) const;
    int getAttributeCount() const { return attributes.size(); }

private:
    void parse();
    void parseAttribute();
    void skipWhitespace();
    int parseType(const OVString &name, std::vector<OVString> &values);
    void parseDefault(DtdAttribute &attribute);

    OVString elementName;
    HashMap attributes; // name -> DtdAttribute *, owned
    OVString text;
    int length;
    int position;
};

// One state of a content model's automaton: a name that takes the next child
// (then next), a state that goes on to next and, when set, alternative without
// taking a child, or the end of the model (next below 0).
struct DtdState {
    OVString name;
    int next;
    int alternative;
};
struct DtdModelNode;

class DtdElement {
public:
    // Parses the text of an <!ELEMENT ...> declaration after its keyword and
    // compiles its content model.
    explicit DtdElement(const OVString &declaration);
    ~DtdElement();
    DtdElement(const DtdElement &) = delete;
    DtdElement &operator=(const DtdElement &) = delete;

    // Whether the node's children fit the content model.
    bool validate(const XmlNode *node) const;

    const OVString &getName() const { return name; }
    // The content model as a regular expression ("" for EMPTY and ANY), over
    // the children's names each followed by ','. Validation matches the same
    // language with the model's automaton: the POSIX compiler takes time far
    // beyond linear on nested repeated groups (eight of them, minutes).
    const OVString &getPattern() const { return pattern; }
    bool isEmpty() const { return empty; }
    bool isAny() const { return any; }

private:
    // depth: the groups open around this one (the whole content is group 1).
    // Each returns its piece of the pattern and fills its node of the model.
    OVString parseGroup(int depth, DtdModelNode &node);
    OVString parseItem(int depth, DtdModelNode &node);
    OVString parseOccurrence();
    void skipWhitespace();

    OVString name;
    OVString pattern;
    bool empty;
    bool any;
    std::vector<DtdState> states; // the automaton, built once
    int startState;
    OVString content;
    int contentLength;
    int contentPosition;
};

class DtdDocument {
public:
    // Reads and parses the DTD file at location, for documents whose root is
    // rootName. Reading errors name the DTD's line: "error parsing DTD at line
    // <n>: <line>: <reason>".
    DtdDocument(const char *location, const char *rootName);
    ~DtdDocument();
    DtdDocument(const DtdDocument &) = delete;
    DtdDocument &operator=(const DtdDocument &) = delete;

    // Checks the document's root and every element in document order; throws
    // at the first fault.
    void validate(const XmlDocument &document) const;

    const OVString &getLocation() const { return location; }
    const OVString &getRootName() const { return rootName; }
    const DtdElement *getElement(const char *name) const;
    const DtdAttributeList *getAttributeList(const char *name) const;

private:
    void read();
    void parse();
    void parseDeclaration(const char *keyword, bool element);
    void skipWhitespace(bool endIsError);
    bool at(const char *word) const;

    HashMap elements;       // name -> DtdElement *, owned
    HashMap attributeLists; // element name -> DtdAttributeList *, owned
    OVString location;
    OVString rootName;
    OVString text;
    int length;
    int position;
};

#endif
