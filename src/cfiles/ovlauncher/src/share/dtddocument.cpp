// The DTD reader and the validation of documents against a DTD.

#include "dtddocument.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "ovexception.h"
#include "launchertext.h"
#include "ut_memory.h"
#include "xmldocument.h"
#include "xmlnode.h"

namespace {

// ASCII letters, tested by range and so independent of the locale. A byte above 127 is no letter,
// so a name with accented or other UTF-8 letters is refused.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The characters after the first one of a name. Names of elements and attributes must still start
// with a letter, which parseItem and parseAttribute test on their own.
bool isNameCharacter(char c)
{
    return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_';
}

} // namespace

// A content model as it is read: a name, or a sequence or a choice of models,
// each with its occurrence mark ('\0', '?', '*' or '+').
struct DtdModelNode {
    // A NAME uses the name field and leaves items empty; the two group kinds use items. parseGroup
    // picks the group kind once it has seen the separators.
    enum Kind {
        NAME,
        SEQUENCE,
        CHOICE
    } kind = NAME;
    OVString name;
    // The members of a group in the order they are written. A group has at least one, since
    // parseGroup adds an item before it looks for the closing ')'; buildOnce relies on this when
    // it takes items.back().
    std::vector<DtdModelNode> items;
    char occurrence = '\0';
};

namespace {

// Builds the automaton of node backwards: the states that match node and then
// go on to next; returns the state to enter it by. Repetition loops back
// through a state of its own, so nothing is copied (the automaton has a state
// per name and per mark or choice of the model).
int addState(std::vector<DtdState> &states, const OVString &name, int next, int alternative)
{
    // States refer to each other by index, with -1 for no state. An index stays good when the
    // vector grows, while a reference or pointer to a state would not. An empty name marks a state
    // that is passed through without taking a child.
    states.push_back(DtdState{name, next, alternative});
    return static_cast<int>(states.size()) - 1;
}

// Declared ahead because the two builders call each other: buildMarked handles a node's mark,
// buildOnce its body.
int buildOnce(const DtdModelNode &node, int next, std::vector<DtdState> &states);

// Builds node with its occurrence mark. Example: for (a,b*) with the end state 0, b* gives loop
// state 1 (next 0) and state 2 (b, next 1), then a gives state 3 (a, next 1). The entry returned
// for the whole model is 3.
int buildMarked(const DtdModelNode &node, int next, std::vector<DtdState> &states)
{
    switch (node.occurrence) {
    // The new state forks: into the body, or straight on to next, which leaves the item out.
    case '?': return addState(states, OVString(), buildOnce(node, next, states), next);
    case '*':
    case '+': {
        // The loop state has to exist before the body, because the body goes on to it. Its
        // alternative stays -1 until the body's entry is known and is then set by index, as
        // building the body may have moved the vector's storage.
        int loop = addState(states, OVString(), next, -1);
        int body = buildOnce(node, loop, states);
        states[loop].alternative = body;
        // Entering at the loop state allows zero passes; entering at the body forces one pass
        // before the loop state can lead on to next.
        return node.occurrence == '*' ? loop : body;
    }
    default: return buildOnce(node, next, states);
    }
}

// Builds one pass of node and ignores the node's own mark, which buildMarked has dealt with. The
// marks of its items are honoured, since those go through buildMarked.
int buildOnce(const DtdModelNode &node, int next, std::vector<DtdState> &states)
{
    if (node.kind == DtdModelNode::NAME)
        return addState(states, node.name, next, -1);
    if (node.kind == DtdModelNode::SEQUENCE) {
        // Runs from the last item to the first, since each item needs the entry state of the item
        // that follows it.
        for (size_t i = node.items.size(); i-- > 0;)
            next = buildMarked(node.items[i], next, states);
        return next;
    }
    // The branches of a choice share the same next. The last branch is entered directly and each
    // earlier one adds a fork, so a|b|c gets three name states and two forks.
    int entry = buildMarked(node.items.back(), next, states);
    for (size_t i = node.items.size() - 1; i-- > 0;)
        entry = addState(states, OVString(), buildMarked(node.items[i], next, states), entry);
    return entry;
}

// Being noreturn, it can end a function that has a result, as parseType does, without a return
// statement after it.
[[noreturn]] void fail(const OVString &message)
{
    throw OVException(message.c_str());
}

// Deletes every value of the map (each a T) and empties it.
template <typename T>
void deleteValues(HashMap &map)
{
    // T must be the type the values were stored as, since the map holds untyped pointers and the
    // destructor is chosen by the cast. Emptying the map afterwards leaves no pointer to a deleted
    // value behind.
    for (int i = 0; i < map.size(); i++)
        delete static_cast<T *>(map.valueAt(i));
    map.clear();
}

const char endOfDeclaration[] = "unexpected end of DTD element declaration";

// The deepest nesting of groups a content model may have: each group is read,
// and its part of the automaton built, by a nested call. The catalogue's own
// models nest two deep.
const int maxGroupDepth = 32;

// The names of the node's children: each followed by the separator, or with
// the separator between them.
OVString childNames(const XmlNode *node, const char *separator, bool between)
{
    // For children a and b with the separator ", " the result is "a, b" when between is true and
    // "a, b, " when it is false. A node without children gives an empty text.
    OVString names;
    for (const XmlNode *child = node->getFirstChild(); child != nullptr; child = child->getNext()) {
        if (between && child != node->getFirstChild())
            names += separator;
        names += child->getName();
        if (!between)
            names += separator;
    }
    return names;
}

} // namespace

// ---- attributes

DtdAttribute::DtdAttribute(const OVString &name, int type)
    : name(name), type(type), required(false), fixed(false)
{}

// The enumeration holds the heap copies made by addValue, and the list does not free them itself.
DtdAttribute::~DtdAttribute()
{
    for (int i = 0; i < enumeration.size(); i++)
        UT_FREE(enumeration.get(i));
}

void DtdAttribute::addValue(const OVString &value)
{
    enumeration.add(UT_STRALLOC(value.c_str()));
}

void DtdAttribute::setFixed(const OVString &value)
{
    fixed = true;
    defaultValue = value;
}

// Throws when the value is not allowed and returns silently otherwise. The text is examined for
// NMTOKEN and enumerated attributes; the other types accept any text.
void DtdAttribute::validate(const char *value) const
{
    // DtdAttributeList::validate asks for names the node itself listed, so a null here means an
    // attribute that was set without a value.
    if (value == nullptr)
        throw OVException("internal error: NULL attribute value encountered");
    if (type == DTD_NMTOKEN) {
        for (const char *c = value; *c != '\0'; c++)
            if (!isNameCharacter(*c))
                fail(OVString("unexpected character '") + OVString::valueOf(*c) +
                     "' found in attribute " + name);
    } else if (type == DTD_ENUMERATION) {
        // The allowed values are collected during the comparison so that a failure can list them:
        // with yes and no allowed, "maybe" is reported with [yes, no]. The comparison is exact,
        // case included.
        OVString values;
        for (int i = 0; i < enumeration.size(); i++) {
            const char *allowed = static_cast<const char *>(enumeration.get(i));
            if (strcmp(allowed, value) == 0)
                return;
            if (i > 0)
                values += ", ";
            values += allowed;
        }
        fail(OVString("attribute ") + name + " can only contain values [" + values + "] not " +
             value);
    }
}

DtdAttributeList::DtdAttributeList(const OVString &declaration)
    : text(declaration), length(declaration.length()), position(0)
{
    // A constructor that throws gets no destructor call, so the attributes stored before the
    // failure have to be deleted here.
    try {
        parse();
    } catch (...) {
        deleteValues<DtdAttribute>(attributes);
        throw;
    }
    // The declaration is needed for parsing alone; what remains is the element name and the
    // attributes.
    text = "";
}

DtdAttributeList::~DtdAttributeList()
{
    deleteValues<DtdAttribute>(attributes);
}

// NULL when the element does not declare the attribute; validate turns that into an error.
const DtdAttribute *DtdAttributeList::getAttribute(const char *name) const
{
    return static_cast<const DtdAttribute *>(attributes.get(name));
}

void DtdAttributeList::skipWhitespace()
{
    position = skipXmlSpace(text, position);
}

// Reads the element name, then attribute after attribute until the text is used up. For "item kind
// (a|b) #REQUIRED" the element name is item, and one pass of the loop reads the rest.
void DtdAttributeList::parse()
{
    try {
        skipWhitespace();
        int start = position;
        position = findXmlSpace(text, position);
        if (position == start)
            throw OVException("missing DTD element name in attribute list declaration");
        elementName = text.substring(start, position);
        for (;;) {
            skipWhitespace();
            if (position >= length)
                break;
            parseAttribute();
        }
        if (attributes.size() == 0)
            fail(OVString("no attributes declared in for element ") + elementName);
    } catch (const OVException &) {
        // An OVException keeps its own message. Anything else, such as a failed allocation,
        // becomes an OVException, so the DTD's constructor can add the line to it.
        throw;
    } catch (...) {
        throw OVException("unknown error encountered while parsing DTD attribute");
    }
}

// Reads name, type and default, in that order, and leaves position just after the default. The
// caller has skipped white space and checked that text remains, so the first character can be read
// without a test.
void DtdAttributeList::parseAttribute()
{
    int start = position;
    if (!isLetter(text[position]))
        throw OVException("invalid attribute name declaration");
    while (position < length && isNameCharacter(text[position]))
        position++;
    OVString name = text.substring(start, position);
    // Within one declaration a name may occur once. Testing before the attribute is built means
    // there is nothing to free on this failure.
    if (attributes.containsKey(name.c_str()))
        fail(OVString("attribute ") + name + " redefinition");
    skipWhitespace();
    if (position >= length)
        throw OVException(endOfDeclaration);
    // The values are gathered before the attribute exists, so a failure in parseType leaves no
    // half-built object.
    std::vector<OVString> values;
    int type = parseType(name, values);
    DtdAttribute *attribute = new DtdAttribute(name, type);
    // Until the put below hands it to the map, the attribute belongs to this method and has to be
    // deleted when something throws.
    try {
        for (const OVString &value : values)
            attribute->addValue(value);
        skipWhitespace();
        if (position >= length)
            throw OVException(endOfDeclaration);
        parseDefault(*attribute);
    } catch (...) {
        delete attribute;
        throw;
    }
    attributes.put(name.c_str(), attribute);
}

// Expects position on the first character of the type and leaves it just after the type. The
// values are filled for an enumeration: "(yes|no) #IMPLIED" gives yes and no, with position on the
// space before #IMPLIED.
int DtdAttributeList::parseType(const OVString &name, std::vector<OVString> &values)
{
    if (text[position] == '(') {
        int close = text.indexOf(')', position + 1);
        if (close < 0)
            throw OVException("unclosed attribute list enumerated value");
        OVString list = text.substring(position + 1, close);
        position = close + 1;
        int from = 0;
        for (;;) {
            int bar = list.indexOf('|', from);
            int end = bar >= 0 ? bar : list.length();
            // White space around a value is dropped, so "( yes | no )" reads the same as
            // "(yes|no)". An empty value, as in "(a||b)" or "()", is an error.
            OVString value = list.substring(from, end).trim();
            if (value.length() == 0)
                throw OVException("attribute enumerated value must have length > 0");
            for (int i = 0; i < value.length(); i++)
                if (!isNameCharacter(value[i]))
                    throw OVException("invalid attribute enumerated value");
            values.push_back(value);
            if (bar < 0)
                break;
            from = bar + 1;
        }
        if (values.empty())
            throw OVException("no values found in attribute list enumeration");
        return DTD_ENUMERATION;
    }
    // The first keyword the text starts with, whatever follows it.
    static const struct {
        // The order of the table matters, because a keyword matches as a prefix. With ID ahead of
        // IDREFS, the text "IDREFS" would be taken as ID, and the remaining "REFS" would fail as a
        // default. The same holds for NMTOKENS and NMTOKEN.
        const char *keyword;
        int type;
    } types[] = {{"CDATA", DTD_CDATA},       {"IDREFS", DTD_IDREFS},
                 {"IDREF", DTD_IDREF},       {"ID", DTD_ID},
                 {"ENTITIES", DTD_ENTITIES}, {"ENTITY", DTD_ENTITY},
                 {"NMTOKENS", DTD_NMTOKENS}, {"NMTOKEN", DTD_NMTOKEN}};
    for (const auto &candidate : types)
        if (text.startsWith(candidate.keyword, position)) {
            position += static_cast<int>(strlen(candidate.keyword));
            return candidate.type;
        }
    fail(OVString("unable to determine attribute type for atttribute ") + name);
}

// Expects position on the default with text remaining. One of the three keywords is required; a
// quoted default without #FIXED in front is refused.
void DtdAttributeList::parseDefault(DtdAttribute &attribute)
{
    if (text.startsWith("#REQUIRED", position)) {
        position += static_cast<int>(strlen("#REQUIRED"));
        attribute.setRequired();
    } else if (text.startsWith("#IMPLIED", position)) {
        // Nothing to record: a new attribute is already neither required nor fixed.
        position += static_cast<int>(strlen("#IMPLIED"));
    } else if (text.startsWith("#FIXED", position)) {
        position += static_cast<int>(strlen("#FIXED"));
        skipWhitespace();
        if (position >= length || text[position] != '"')
            throw OVException("expected \"default value\"");
        int close = text.indexOf('"', position + 1);
        if (close < 0)
            throw OVException("unclosed default value");
        // The value is kept as written between the double quotes, without decoding entity
        // references. Single quotes are not accepted here.
        attribute.setFixed(text.substring(position + 1, close));
        position = close + 1;
    } else {
        fail(OVString("unable to determine default value for atttribute ") + attribute.getName());
    }
}

// Checks the attributes the node carries: each must be declared for the element, and its value
// must pass the attribute's own check. The first failure throws.
void DtdAttributeList::validate(const XmlNode *node) const
{
    if (node == nullptr || node->getName() != elementName)
        throw OVException("internal error validating node against DTD attribute list");
    OVList names;
    // The list receives pointers to names the node owns, so there is nothing to free, and they
    // hold as long as the node keeps its attributes.
    node->getAttributeNames(&names);
    for (int i = 0; i < names.size(); i++) {
        const char *name = static_cast<const char *>(names.get(i));
        const DtdAttribute *attribute = getAttribute(name);
        if (attribute == nullptr)
            fail(OVString("node ") + elementName + " cannot contain attribute " + name);
        attribute->validate(node->getAttribute(name));
    }
}

// ---- elements

DtdElement::DtdElement(const OVString &declaration)
    : empty(false), any(false), startState(-1), contentLength(0), contentPosition(0)
{
    // The name runs up to the first white space and the rest is the content: "item (a,b*)" gives
    // item and "(a,b*)". Without a space, as in "item(a)", the whole text is taken as the name and
    // the empty content is refused.
    OVString trimmed = declaration.trim();
    int end = findXmlSpace(trimmed, 0);
    if (end == 0)
        throw OVException("missing DTD element name");
    name = trimmed.substring(0, end);
    content = trimmed.substring(end).trim();
    contentLength = content.length();
    if (content == "EMPTY") {
        empty = true;
    } else if (content == "ANY") {
        any = true;
    } else if (content.indexOf("#PCDATA") >= 0) {
        throw OVException("current version of parser unable to handle mixed content");
    } else if (!content.startsWith("(")) {
        fail(OVString("unexpected DTD element content: ") + content);
    } else {
        try {
            // parseGroup starts after the opening parenthesis, which the startsWith test above has
            // already seen.
            contentPosition = 1;
            DtdModelNode model;
            OVString group = parseGroup(1, model);
            OVString occurrence = parseOccurrence();
            model.occurrence = occurrence.length() > 0 ? occurrence[0] : '\0';
            skipWhitespace();
            // The outer group and its mark must be the whole content, so "(a) b" fails at the b.
            if (contentPosition < contentLength)
                fail(OVString("encountered invalid character in DTD element content: ") +
                     OVString::valueOf(content[contentPosition]));
            // The model as a regular expression over child names that each end in a comma: (a,b*)
            // becomes ^((a,)(b,)*)$. validate walks the automaton and does not use this text.
            pattern = OVString("^(") + group + ")" + occurrence + "$";
            // Built once: every validation of this element runs it.
            int end = addState(states, OVString(), -1, -1);
            // The end state made just above has no name and no next state; this pair is how
            // validate recognises that the model is complete.
            startState = buildMarked(model, end, states);
        } catch (const OVException &) {
            throw;
        } catch (...) {
            throw OVException("unknown error encountered while parsing DTD element");
        }
    }
    content = "";
}

DtdElement::~DtdElement() {}

void DtdElement::skipWhitespace()
{
    contentPosition = skipXmlSpace(content, contentPosition);
}

// Reads the items up to and including the closing ')'. The text returned has no parentheses around
// it, and a mark after the ')' is left for the caller, which stores it in the node.
OVString DtdElement::parseGroup(int depth, DtdModelNode &node)
{
    std::vector<OVString> items;
    char separator = '\0';
    for (;;) {
        node.items.emplace_back();
        // The reference to the new item stays valid during the call, since nested calls add to
        // that item's own list and not to this one.
        items.push_back(parseItem(depth, node.items.back()));
        skipWhitespace();
        if (contentPosition >= contentLength)
            throw OVException(endOfDeclaration);
        char c = content[contentPosition++];
        if (c == ')')
            break;
        if (c != ',' && c != '|')
            fail(OVString("encountered invalid character in DTD element content: ") +
                 OVString::valueOf(c));
        // The first separator settles the kind of the group. (a,b|c) is refused; a mix needs a
        // group of its own, as in (a,(b|c)).
        if (separator != '\0' && separator != c)
            throw OVException("invalid mixing of choice/sequence set in DTD element content");
        separator = c;
    }
    // A group of one item has no separator and counts as a sequence.
    node.kind = separator == '|' ? DtdModelNode::CHOICE : DtdModelNode::SEQUENCE;
    OVString group;
    for (size_t i = 0; i < items.size(); i++) {
        // The commas of a sequence are left out of the text, because pieces that stand side by
        // side already mean one after the other.
        if (i > 0 && separator == '|')
            group += '|';
        group += items[i];
    }
    return group;
}

// Reads one member with its mark: a nested group, or a name. A name with a mark, such as a*, gives
// the text (a,)* and a NAME node with the mark '*'.
OVString DtdElement::parseItem(int depth, DtdModelNode &node)
{
    skipWhitespace();
    if (contentPosition >= contentLength)
        throw OVException(endOfDeclaration);
    char c = content[contentPosition];
    if (c == '(') {
        // The outermost group has depth 1, so 32 groups may stand inside each other and the
        // opening of a 33rd throws. The limit bounds the call depth here and in the builders.
        if (depth >= maxGroupDepth)
            fail(OVString("DTD element content nested more than ") +
                 OVString::valueOf(maxGroupDepth) + " groups deep");
        contentPosition++;
        OVString group = parseGroup(depth + 1, node);
        OVString occurrence = parseOccurrence();
        node.occurrence = occurrence.length() > 0 ? occurrence[0] : '\0';
        return OVString("(") + group + ")" + occurrence;
    }
    if (!isLetter(c))
        fail(OVString("unexpexted character encountered while parsing DTD element: ") +
             OVString::valueOf(c));
    // A name matches itself: '.' is the only name character that a regular
    // expression reads otherwise.
    OVString item("(");
    node.kind = DtdModelNode::NAME;
    while (contentPosition < contentLength && isNameCharacter(content[contentPosition])) {
        if (content[contentPosition] == '.')
            item += '\\';
        // The node gets the plain name, which is compared with the children's names; the backslash
        // goes into the regular expression alone.
        node.name += content[contentPosition];
        item += content[contentPosition++];
    }
    // The comma closes the name, so that the children ab and c cannot be read as a and bc.
    item += ",)";
    OVString occurrence = parseOccurrence();
    node.occurrence = occurrence.length() > 0 ? occurrence[0] : '\0';
    item += occurrence;
    return item;
}

// Empty when there is no mark. White space is not skipped first, so a mark must directly follow
// its name or ')'.
OVString DtdElement::parseOccurrence()
{
    OVString occurrence;
    if (contentPosition < contentLength) {
        char c = content[contentPosition];
        if (c == '*' || c == '+' || c == '?') {
            occurrence += c;
            contentPosition++;
        }
    }
    return occurrence;
}

// False means that the children do not fit the content model. A node of another name, or a child
// in an EMPTY element, throws instead.
bool DtdElement::validate(const XmlNode *node) const
{
    if (node == nullptr || node->getName() != name)
        throw OVException("internal error validating node against DTD element");
    if (empty) {
        if (node->getFirstChild() != nullptr)
            fail(OVString("node ") + name + " cannot contain sub-elements");
        return true;
    }
    // Any mix of children is accepted here, but DtdDocument::validate still requires each of them
    // to be declared.
    if (any)
        return true;
    // The states the children read so far may have reached, after following
    // every move that takes no child; marks are per step.
    std::vector<char> marked(states.size(), 0);
    std::vector<int> touched;
    // Adds to set the states that can be reached from a state without taking a child. The pending
    // states are kept in a vector, so long chains of forks do not nest calls.
    auto reach = [&](std::vector<int> &set, int from) {
        std::vector<int> pending{from};
        while (!pending.empty()) {
            int s = pending.back();
            pending.pop_back();
            // The mark keeps a state from being added twice in one step and ends the cycles of
            // nested repetition: in (a*)* the two loop states lead to each other without taking a
            // child.
            if (s < 0 || marked[s])
                continue;
            marked[s] = 1;
            touched.push_back(s);
            const DtdState &state = states[s];
            // States that wait for a child, and the end state, are kept. The rest are forks, loops
            // or plain passages, and both of their ways are followed.
            if (state.name.length() > 0 || state.next < 0) {
                set.push_back(s);
            } else {
                pending.push_back(state.next);
                pending.push_back(state.alternative);
            }
        }
    };
    // Clears just the marks set since the last call, so the cost of a step depends on the states
    // it reached and not on the size of the model.
    auto unmark = [&] {
        for (int s : touched)
            marked[s] = 0;
        touched.clear();
    };
    std::vector<int> current, following;
    reach(current, startState);
    // Each child moves the whole set one step, so no choice has to be undone. For (a,b*) with the
    // states 0 to 3 described at buildMarked, the set starts as {3}; child a gives {2, 0}, and
    // each b gives {2, 0} again. A first child b matches nothing and ends with false.
    for (const XmlNode *child = node->getFirstChild(); child != nullptr; child = child->getNext()) {
        unmark();
        following.clear();
        for (int s : current)
            if (states[s].name.length() > 0 && states[s].name == child->getName())
                reach(following, states[s].next);
        current.swap(following);
        if (current.empty())
            return false;
    }
    // The children may stop here if the end state is in the set. For (a,b) with the single child
    // a, the set holds just the state of b, and the result is false.
    for (int s : current)
        if (states[s].next < 0 && states[s].name.length() == 0)
            return true;
    return false;
}

// ---- the DTD

DtdDocument::DtdDocument(const char *location, const char *rootName)
    : location(location), rootName(rootName), length(0), position(0)
{
    // The outer handler frees the declarations stored so far, since the destructor does not run
    // for a constructor that throws.
    try {
        read();
        // Reading stays outside this inner block because its failures have no place in the text.
        // Failures in the parsing get the line of position put in front.
        try {
            int nul = findNulByte(text);
            if (nul >= 0) {
                // Moves to the NUL so that the message names its line.
                position = nul;
                throw OVException("NUL character in DTD");
            }
            parse();
        } catch (const OVException &e) {
            fail(describeParsePosition(text, position) + ": " + e.getMessage());
        } catch (...) {
            throw OVException("error parsing DTD stream");
        }
    } catch (...) {
        deleteValues<DtdElement>(elements);
        deleteValues<DtdAttributeList>(attributeLists);
        throw;
    }
    text = "";
}

DtdDocument::~DtdDocument()
{
    deleteValues<DtdElement>(elements);
    deleteValues<DtdAttributeList>(attributeLists);
}

const DtdElement *DtdDocument::getElement(const char *name) const
{
    return static_cast<const DtdElement *>(elements.get(name));
}

const DtdAttributeList *DtdDocument::getAttributeList(const char *name) const
{
    return static_cast<const DtdAttributeList *>(attributeLists.get(name));
}

// Opened in binary, so the bytes arrive as stored and line ends are not converted. The file is
// closed before the result is examined, which covers the failing results too.
void DtdDocument::read()
{
    FILE *file = fopen(location.c_str(), "rb");
    if (file == nullptr)
        fail(OVString("unable to open DTD file: ") + location);
    ReaderTextResult result = readWholeStream(file, text);
    fclose(file);
    if (result == READER_TEXT_SHORT)
        throw OVException("error reading DTD stream");
    if (result != READER_TEXT_READ)
        throw OVException("error openning DTD stream");
    length = text.length();
}

bool DtdDocument::at(const char *word) const
{
    return text.startsWith(word, position);
}

// With endIsError, reaching the end of the text is an error, for places where something must
// follow; without it, the end is left for the caller's loop to notice.
void DtdDocument::skipWhitespace(bool endIsError)
{
    position = skipXmlSpace(text, position);
    if (endIsError && position >= length)
        throw OVException("unexpected end of DTD document");
}

// Processing instructions come first, then declarations and comments. After the first of those, a
// "<?" is reported as an unknown declaration.
void DtdDocument::parse()
{
    while (position < length) {
        skipWhitespace(true);
        if (at("<?")) {
            position = skipPast(text, position + 2, "?>",
                                "unmatched DTD process start tag '<?' during parsing");
        } else if (at("<!DOCTYPE")) {
            throw OVException("encountered nested document type declaration");
        } else {
            break;
        }
    }
    while (position < length) {
        if (at("<!--")) {
            position = skipPast(text, position + 4, "-->", "unclosed XML comment encountered");
        } else if (text[position] != '<') {
            fail(OVString("expected '<' found '") + OVString::valueOf(text[position]) + "'");
        } else if (at("<!ELEMENT") && position + 9 < length && isXmlSpace(text[position + 9])) {
            // The keyword with its '<' is nine characters long, so the character at position + 9
            // must be white space; a longer word such as <!ELEMENTS does not pass as an element.
            parseDeclaration("!ELEMENT", true);
        } else if (at("<!ATTLIST") && position + 9 < length && isXmlSpace(text[position + 9])) {
            parseDeclaration("!ATTLIST", false);
        } else {
            // The message shows the text after '<' up to the next space or line feed, not the
            // whole declaration.
            int end = position + 1;
            while (end < length && text[end] != ' ' && text[end] != '\n')
                end++;
            fail(OVString("unknown / unsupported DTD declaration encountered: ") +
                 text.substring(position + 1, end));
        }
        skipWhitespace(false);
    }
}

void DtdDocument::parseDeclaration(const char *keyword, bool element)
{
    // The keyword carries its '!' but not the '<', which the 1 accounts for: with '<' at 100,
    // "!ELEMENT" gives start 109, the white space after the word.
    int start = position + 1 + static_cast<int>(strlen(keyword));
    int close = text.indexOf('>', start);
    if (close < 0)
        fail(OVString("unclosed ") + keyword + " attribute encountered");
    // Errors inside the declaration name the line where it starts.
    OVString declaration = text.substring(start, close).trim();
    if (element) {
        DtdElement *declared = new DtdElement(declaration);
        if (elements.containsKey(declared->getName().c_str())) {
            // The name is copied because the message is built after the element has been deleted.
            OVString name = declared->getName();
            delete declared;
            fail(OVString("element ") + name + " declared more than once");
        }
        elements.put(declared->getName().c_str(), declared);
    } else {
        // put hands back the list stored earlier for the same element, if there was one. The new
        // list takes its place as a whole, and the old one is deleted here.
        DtdAttributeList *list = new DtdAttributeList(declaration);
        delete static_cast<DtdAttributeList *>(
            attributeLists.put(list->getElementName().c_str(), list));
    }
    // Moved on after the declaration has been stored, so a failure above still has position on its
    // '<'.
    position = close + 1;
}

// Throws at the first node that does not fit and returns silently when the tree passes. Elements
// and attribute lists are looked up by name here, so their order in the DTD does not matter.
void DtdDocument::validate(const XmlDocument &document) const
{
    const XmlNode *root = document.getRoot();
    if (root == nullptr)
        throw OVException("unable to validate empty document");
    if (root->getName() != rootName)
        fail(OVString("XML document must contain same root defined as ") +
             "document type: " + rootName);
    // Pre-order over the root and everything below it.
    std::vector<const XmlNode *> pending{root};
    while (!pending.empty()) {
        const XmlNode *node = pending.back();
        pending.pop_back();
        // Each node is checked in three steps: its name is declared, its children fit the model,
        // and its attributes fit the list if the element has one.
        const DtdElement *element = getElement(node->getName().c_str());
        if (element == nullptr)
            fail(OVString("tag <") + node->getName() + "> not defined in DTD");
        if (!element->validate(node)) {
            fail(OVString("invalid child set for node <") + node->getName() + ">: [" +
                 childNames(node, ", ", true) + "]");
        }
        if (const DtdAttributeList *list = getAttributeList(node->getName().c_str()))
            list->validate(node);
        // The children are pushed in order and then reversed from mark on, so the first child is
        // on top. With x waiting and the children a, b and c, pending becomes x, c, b, a, and a is
        // taken next. Errors are thus met in document order.
        size_t mark = pending.size();
        for (const XmlNode *child = node->getFirstChild(); child != nullptr;
             child = child->getNext())
            pending.push_back(child);
        std::reverse(pending.begin() + static_cast<long>(mark), pending.end());
    }
}
