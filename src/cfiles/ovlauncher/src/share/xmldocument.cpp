// The launcher's XML document: reading, parsing and writing.

#include "xmldocument.h"

#include <string.h>

#include <vector>

#include "dtddocument.h"
#include "ovexception.h"
#include "launchertext.h"

namespace {

const char endOfDocument[] = "unexpected end of XML document";

} // namespace

XmlDocument::XmlDocument()
    : root(nullptr), dtd(nullptr), length(0), position(0), useDocumentType(true)
{}

// The document owns both the tree and the document type.
XmlDocument::~XmlDocument()
{
    delete root;
    delete dtd;
}

// Takes over the node and deletes the previous tree. Setting the current root again is harmless
// thanks to the comparison, and null empties the document.
void XmlDocument::setRoot(XmlNode *node)
{
    if (node != root)
        delete root;
    root = node;
}

void XmlDocument::setDtd(DtdDocument *newDtd)
{
    if (newDtd != dtd)
        delete dtd;
    dtd = newDtd;
}

void XmlDocument::load(const char *path)
{
    // Binary mode keeps the bytes as they are, so positions in error messages refer to the real
    // content.
    FILE *file = path != nullptr ? fopen(path, "rb") : nullptr;
    if (file == nullptr)
        throw OVException((OVString("error accessing file: ") + path).c_str());
    try {
        parse(file);
    } catch (...) {
        fclose(file);
        throw;
    }
    fclose(file);
}

// Replaces the content with that of the stream, which stays open for the caller to close. A failed
// read leaves the old tree in place; from then on it is gone, even if parsing fails.
void XmlDocument::parse(FILE *file)
{
    if (file == nullptr)
        throw OVException("unable to parse NULL stream");
    if (readWholeStream(file, text) != READER_TEXT_READ)
        throw OVException("error reading XML stream");
    length = text.length();
    delete root;
    // Cleared at once, since parsing may throw and the destructor would otherwise delete the old
    // tree again.
    root = nullptr;
    delete dtd;
    dtd = nullptr;
    position = 0;
    try {
        parseText();
    } catch (const OVException &e) {
        // Errors carry the place where position stood, so the parsing methods must keep it up to
        // date before they throw.
        OVString message = describeParsePosition(text, position);
        message += ": ";
        message += e.getMessage();
        throw OVException(message.c_str());
    } catch (...) {
        throw OVException("error parsing XML stream");
    }
}

void XmlDocument::parseText()
{
    int nul = findNulByte(text);
    if (nul >= 0) {
        // Moved here only so that the message points at the offending byte.
        position = nul;
        throw OVException("NUL character in XML document");
    }
    // A byte-order mark in front of the declaration says UTF-8 and is not
    // part of the document.
    if (at("\xEF\xBB\xBF"))
        position = 3;
    // A document that is empty, or ends directly after its prolog, is accepted and leaves the root
    // null.
    if (parseProlog())
        root = parseElements();
    if (useDocumentType && dtd != nullptr)
        dtd->validate(*this);
}

// Looks ahead without moving position.
bool XmlDocument::at(const char *word) const
{
    return text.startsWith(word, position);
}

// For places where more input must follow: reaching the end is an error here, not a normal stop.
void XmlDocument::skipWhitespace()
{
    position = skipXmlSpace(text, position);
    if (position >= length)
        throw OVException(endOfDocument);
}

bool XmlDocument::parseProlog()
{
    while (position < length) {
        skipWhitespace();
        if (at("<?")) {
            // The search starts behind the opening mark so that the two marks cannot share a
            // character: "<?>" does not close itself. Comments are skipped the same way.
            position = skipPast(text, position + 2, "?>",
                                "mismatched XML process start tag '<?' during parsing");
        } else if (at("<!--")) {
            // Comments may stand before the document type line too.
            position = skipPast(text, position + 4, "-->", "unclosed XML comment encountered");
        } else if (at("<!DOCTYPE")) {
            parseDocumentType();
        } else {
            return true;
        }
    }
    return false;
}

// Example: for root SYSTEM "x.dtd" the name ends at 4, the keyword runs from 5 to 11, and the
// location is what stands between the double quotes.
void XmlDocument::parseDocumentType()
{
    int start = position + static_cast<int>(strlen("<!DOCTYPE"));
    int close = text.indexOf('>', start);
    if (close < 0)
        throw OVException("unclosed XML doctype declaration");
    OVString line = text.substring(start, close);
    // Moved on before the line is examined, so a skipped document type costs nothing more, and
    // errors in it are reported just behind the line.
    position = close + 1;
    if (!useDocumentType)
        return;
    try {
        OVString words = line.trim();
        int nameEnd = findXmlSpace(words, 0);
        if (nameEnd == 0)
            throw OVException("no root element defined in document type declaration");
        OVString rootName = words.substring(0, nameEnd);
        int keyStart = skipXmlSpace(words, nameEnd);
        int keyEnd = findXmlSpace(words, keyStart);
        if (keyEnd == keyStart)
            throw OVException("invalid document type declaration");
        OVString keyword = words.substring(keyStart, keyEnd);
        if (keyword[0] == '[')
            throw OVException("internal document types not supported");
        if (keyword == "PUBLIC")
            throw OVException("public external document types not supported");
        if (keyword != "SYSTEM")
            throw OVException((OVString("expected ") + "SYSTEM" +
                               "keyword for document type declaration, found " + keyword)
                                  .c_str());
        int open = line.indexOf('"');
        int end = open >= 0 ? line.indexOf('"', open + 1) : -1;
        if (end < 0)
            throw OVException(
                (OVString("missing dtd location after ") + "SYSTEM" + " keyword").c_str());
        OVString location = line.substring(open + 1, end);
        dtd = new DtdDocument(location.c_str(), rootName.c_str());
    } catch (const OVException &) {
        throw;
    } catch (...) {
        throw OVException("incomplete dtd declaration");
    }
}

// Builds the tree in a loop with its own stack, so nesting does not use up the call stack. tail is
// the latest node on the current level and tailClosed tells whether its end was seen. An open tail
// takes the next element as a child, a closed one as a sibling. Reading stops where the root
// closes.
XmlNode *XmlDocument::parseElements()
{
    XmlNode *first = nullptr;
    // The open elements that enclose the current level, innermost last.
    std::vector<XmlNode *> parents;
    XmlNode *tail = nullptr;
    bool tailClosed = false;
    try {
        for (;;) {
            if (at("<!--")) {
                position = skipPast(text, position + 4, "-->", "unclosed XML comment encountered");
            } else if (text[position] != '<') {
                // Only tags and comments may stand between elements; plain character content is
                // refused.
                throw OVException("expected NATIVE_C('<')");
            } else if (position + 1 < length && text[position + 1] == '/') {
                int close = text.indexOf('>', position + 2);
                if (close < 0)
                    throw OVException(endOfDocument);
                // White space may stand between the name and '>'.
                int nameEnd = close;
                while (nameEnd > position + 2 && isXmlSpace(text[nameEnd - 1]))
                    nameEnd--;
                OVString name = text.substring(position + 2, nameEnd);
                position = close + 1;
                // In <a><b/></a> the tail is b, already closed, when </a> arrives, so the tag must
                // belong to a on top of the stack. In <a></a> the tail is a itself, still open.
                XmlNode *closed = tail != nullptr && !tailClosed ? tail
                                  : parents.empty()              ? nullptr
                                                                 : parents.back();
                if (closed == nullptr || name != closed->getName())
                    throw OVException((OVString("unmatched closing tag </") + name +
                                       "> expected </" +
                                       (closed != nullptr ? closed->getName() : OVString()) + ">")
                                          .c_str());
                if (closed != tail) {
                    // Going up one level: the closed parent becomes the tail, so that the next
                    // element is added as its sibling.
                    parents.pop_back();
                    tail = closed;
                }
                tailClosed = true;
                if (parents.empty())
                    break;
            } else {
                int from = position + 1;
                int end = from;
                // A slash ends the tag only together with '>', so slashes inside attribute values
                // such as paths are kept.
                while (end < length && text[end] != '>' &&
                       !(text[end] == '/' && end + 1 < length && text[end + 1] == '>'))
                    end++;
                if (end >= length)
                    throw OVException(endOfDocument);
                bool selfClosed = text[end] == '/';
                position = selfClosed ? end + 1 : end;
                if (text[position] != '>')
                    throw OVException("expected '>'");
                position++;
                // The node gets the text between the brackets, name and attributes, without the
                // closing slash.
                XmlNode *node = new XmlNode(text.substring(from, end));
                if (first == nullptr) {
                    first = node;
                } else if (tailClosed) {
                    tail->addSibling(node);
                } else {
                    parents.push_back(tail);
                    tail->appendChild(node);
                }
                tail = node;
                tailClosed = selfClosed;
                if (selfClosed && parents.empty())
                    break;
            }
            // Placed after the two breaks, because the file may end right behind the root and this
            // call would throw there.
            skipWhitespace();
        }
    } catch (...) {
        // New nodes are linked below first as they are made, which makes it the one handle to the
        // partial tree.
        delete first;
        throw;
    }
    return first;
}

void XmlDocument::save(const char *path) const
{
    FILE *file = path != nullptr ? fopen(path, "w") : nullptr;
    if (file == nullptr)
        throw OVException((OVString("error creating file: ") + path).c_str());
    write(file);
    // Checked before fclose, after which the stream may no longer be used. The result of fclose
    // counts too, as buffered data can fail to reach the disk only then.
    bool failed = ferror(file) != 0;
    if (fclose(file) != 0)
        failed = true;
    if (failed)
        throw OVException((OVString("error writing file: ") + path).c_str());
}

void XmlDocument::write(FILE *file) const
{
    OVString out("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n");
    if (dtd != nullptr) {
        // The line is written only when both parts are known, as parseDocumentType refuses it
        // without either one.
        if (dtd->getRootName().length() > 0 && dtd->getLocation().length() > 0)
            out += OVString("<!DOCTYPE ") + dtd->getRootName() + " " + "SYSTEM" + " \"" +
                   dtd->getLocation() + "\" " + ">";
        out += '\n';
    }
    if (root != nullptr) {
        out += root->toString();
        out += '\n';
    }
    fwrite(out.c_str(), 1, static_cast<size_t>(out.length()), file);
}
