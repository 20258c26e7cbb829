#ifndef XMLDOCUMENT_H
#define XMLDOCUMENT_H

// The launcher's XML reader: the subset of XML that its JVM catalogue uses (an
// XML declaration and processing instructions, a document type line naming an
// external DTD, comments, elements with attributes and the five entity
// references; no text content, no CDATA, no internal subset). Every failure is
// an OVException; a parse failure's text names the place, "error parsing DTD
// at line <n>: <that line>: <reason>".

#include <stdio.h>

#include "ovstring.h"
#include "xmlnode.h"

class DtdDocument;

class XmlDocument {
public:
    // No root, no DTD, the document type line used.
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument &) = delete;
    XmlDocument &operator=(const XmlDocument &) = delete;

    // Reads and parses the file; "error accessing file: <path>" when it cannot
    // be opened.
    void load(const char *path);
    // Reads the whole stream and parses it in place of what the document held.
    // With the document type line in use, the line's DTD is read and the tree
    // is validated against it. A failure in the XML leaves no root; a failed
    // validation leaves the tree in place.
    void parse(FILE *file);
    // Writes the document to the file ("error creating file: <path>" when it
    // cannot be made, "error writing file: <path>" when the writing fails).
    void save(const char *path) const;
    // The XML declaration, the document type line (when there is a DTD) and
    // the tree, each followed by a line feed.
    void write(FILE *file) const;

    XmlNode *getRoot() const { return root; }
    // Takes the node (and its siblings) as the tree; the old one is destroyed.
    void setRoot(XmlNode *node);
    DtdDocument *getDtd() const { return dtd; }
    // Takes the DTD; the old one is destroyed.
    void setDtd(DtdDocument *newDtd);
    // Whether parse reads the document type line's DTD and validates against
    // it (on at construction).
    bool getUseDocumentType() const { return useDocumentType; }
    void setUseDocumentType(bool use) { useDocumentType = use; }

private:
    void parseText();
    bool parseProlog();
    void parseDocumentType();
    XmlNode *parseElements();
    void skipWhitespace();
    bool at(const char *text) const;

    XmlNode *root;
    DtdDocument *dtd;
    OVString text;
    int length;
    int position;
    bool useDocumentType;
};

#endif
