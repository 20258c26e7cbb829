// Option records and option lists.
//
// A list is a doubly linked chain of nodes, each owning one option; the caller
// holds a pointer to the first node. Names compare without regard to case.

#include "ut_options.h"

#include <string.h>

#include "ut_memory.h"
#include "ut_options_internal.h"

// ---- Records ------------------------------------------------------------------

UT_Option *UT_createOption(const char *name, const char *value)
{
    UT_Option *option = static_cast<UT_Option *>(UT_MALLOC(sizeof(UT_Option)));
    option->name = UT_STRALLOC(name);
    option->value = UT_STRALLOC(value);
    return option;
}

// The split is at the first '=', so "a=b=c" gives the name "a" and the value "b=c". The text "=x"
// gives an empty name, which callers have to check for themselves.
UT_Option *UT_createOptionFromString(const char *text)
{
    if (text == nullptr) {
        return nullptr;
    }
    const char *equals = strchr(text, '=');
    if (equals == nullptr) {
        return UT_createOption(text, nullptr);
    }
    UT_Option *option = static_cast<UT_Option *>(UT_MALLOC(sizeof(UT_Option)));
    option->name = ut_optionCopyRange(text, equals);
    option->value = UT_STRALLOC(equals + 1);
    return option;
}

char *UT_createStringFromOption(const UT_Option *option)
{
    if (option == nullptr) {
        return nullptr;
    }
    const char *name = option->name != nullptr ? option->name : "";
    const char *value = option->value != nullptr ? option->value : "";
    size_t nameLength = strlen(name);
    size_t valueLength = strlen(value);
    // The two extra bytes hold the '=' and the closing NUL: "ab" and "c" need 2 + 1 + 2 = 5 bytes.
    // The second memcpy brings the NUL along with the value.
    char *text = static_cast<char *>(UT_MALLOC(nameLength + valueLength + 2));
    memcpy(text, name, nameLength);
    text[nameLength] = '=';
    memcpy(text + nameLength + 1, value, valueLength + 1);
    return text;
}

// The returned pointer is the option's own string, not a second copy. The caller must not free it,
// and it goes stale at the next call for this option or when the option is freed.
char *UT_setOptionValue(UT_Option *option, const char *value)
{
    if (option == nullptr) {
        return nullptr;
    }
    // Copy first: the new value may point into the old one.
    char *copy = UT_STRALLOC(value);
    UT_FREE(option->value);
    option->value = copy;
    return copy;
}

// Frees the record and both strings but no list node. An option still held by a list has to be
// unlinked first, or the node would point at freed memory.
void UT_freeOption(UT_Option *option)
{
    if (option == nullptr) {
        return;
    }
    UT_FREE(option->name);
    UT_FREE(option->value);
    UT_FREE(option);
}

// ---- Lists --------------------------------------------------------------------

static UT_OptionList *newNode(UT_Option *option)
{
    UT_OptionList *node = static_cast<UT_OptionList *>(UT_MALLOC(sizeof(UT_OptionList)));
    node->option = option;
    return node;
}

static UT_Option *copyOption(const UT_Option *option)
{
    return UT_createOption(option->name, option->value);
}

// On success the list owns the option. On a null return nothing was taken and the option still
// belongs to the caller.
UT_OptionList *UT_appendToOptionList(UT_OptionList **list, UT_Option *option)
{
    // A node without an option would break every walker of the list.
    if (list == nullptr || option == nullptr) {
        return nullptr;
    }
    UT_OptionList *node = newNode(option);
    if (*list == nullptr) {
        *list = node;
        return node;
    }
    // Each call walks the whole chain to find its end; loops that add many options keep the tail
    // and use ut_optionAppendAtTail instead.
    UT_OptionList *tail = *list;
    while (tail->next != nullptr) {
        tail = tail->next;
    }
    tail->next = node;
    node->prev = tail;
    return node;
}

UT_OptionList *ut_optionAppendAtTail(UT_OptionList **list, UT_OptionList *tail, UT_Option *option)
{
    UT_OptionList *node = newNode(option);
    // A null tail is taken to mean an empty list. Passing null for a list that has nodes would
    // overwrite *list and lose the old chain.
    if (tail == nullptr) {
        *list = node;
    } else {
        tail->next = node;
        node->prev = tail;
    }
    return node;
}

// The last node of a list, NULL for the empty list.
static UT_OptionList *lastNode(UT_OptionList *list)
{
    while (list != nullptr && list->next != nullptr) {
        list = list->next;
    }
    return list;
}

UT_OptionList *UT_prependToOptionList(UT_OptionList **list, UT_Option *option)
{
    if (list == nullptr) {
        return nullptr;
    }
    // A node with a predecessor is not the head, and linking in front of it would leave the nodes
    // before it out of step. The refusal returns the unchanged *list, not null, so a caller learns
    // whether its option was taken by comparing the returned node's option with its own.
    if (option == nullptr || (*list != nullptr && (*list)->prev != nullptr)) {
        return *list;
    }
    UT_OptionList *node = newNode(option);
    node->next = *list;
    if (*list != nullptr) {
        (*list)->prev = node;
    }
    *list = node;
    return node;
}

void UT_appendListToOptionList(UT_OptionList **list, const UT_OptionList *other)
{
    if (list == nullptr) {
        return;
    }
    // The end is looked up once and then carried along, so adding n options does not mean n walks.
    // The options are copied, which leaves both lists to be freed separately.
    UT_OptionList *tail = lastNode(*list);
    for (const UT_OptionList *node = other; node != nullptr; node = node->next) {
        if (node->option != nullptr) {
            tail = ut_optionAppendAtTail(list, tail, copyOption(node->option));
        }
    }
}

// When a name occurs more than once the node nearest the front wins, and a null name finds
// nothing. The lookup and removal functions here rely on this order.
static UT_OptionList *findNode(const UT_OptionList *list, const char *name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (const UT_OptionList *node = list; node != nullptr; node = node->next) {
        if (node->option != nullptr && node->option->name != nullptr &&
            ut_optionEqualNoCase(node->option->name, name)) {
            return const_cast<UT_OptionList *>(node);
        }
    }
    return nullptr;
}

UT_Option *UT_findOption(const UT_OptionList *list, const char *name)
{
    UT_OptionList *node = findNode(list, name);
    return node != nullptr ? node->option : nullptr;
}

// The node must belong to *list, since a node without a predecessor is taken for the head and
// moves *list. Removing the sole node leaves *list null. The option is not freed; it passes to the
// caller.
UT_Option *ut_optionUnlink(UT_OptionList **list, UT_OptionList *node)
{
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        *list = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    }
    UT_Option *option = node->option;
    UT_FREE(node);
    return option;
}

UT_OptionList *ut_optionFindNode(UT_OptionList *list, const char *name)
{
    return findNode(list, name);
}

// Removes one match, so a later option of the same name stays and would be found next. The caller
// owns the result and either frees it or puts it back into a list, as UT_writeOvlFile does.
UT_Option *UT_findAndRemoveOption(UT_OptionList **list, const char *name)
{
    if (list == nullptr) {
        return nullptr;
    }
    UT_OptionList *node = findNode(*list, name);
    return node != nullptr ? ut_optionUnlink(list, node) : nullptr;
}

// Matches are added behind what *dest already holds, in source order and with their full names,
// prefix included. The source keeps its own options.
void UT_collectOptionsWithPrefix(UT_OptionList **dest, const UT_OptionList *source,
                                 const char *prefix)
{
    if (dest == nullptr) {
        return;
    }
    UT_OptionList *tail = lastNode(*dest);
    for (const UT_OptionList *node = source; node != nullptr; node = node->next) {
        const UT_Option *option = node->option;
        if (option != nullptr && option->name != nullptr &&
            ut_optionNameHasPrefix(option->name, prefix)) {
            tail = ut_optionAppendAtTail(dest, tail, copyOption(option));
        }
    }
}

// The suffix of a numbered option's name as its number: plain decimal digits
// without a leading zero, 1 to 99999; 0 for anything else.
static long orderNumber(const char *suffix)
{
    // This also rejects an empty suffix, "0" and "01", so each number has one accepted spelling.
    if (suffix[0] < '1' || suffix[0] > '9') {
        return 0;
    }
    long number = 0;
    for (const char *digit = suffix; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') {
            return 0;
        }
        number = number * 10 + (*digit - '0');
        // Checking after every digit keeps the number below 1000000 however long the suffix is, so
        // it cannot overflow. "99999" passes and "100000" gives 0.
        if (number > 99999) {
            return 0;
        }
    }
    return number;
}

// With the prefix "x" and the names x3, x1, x3, x10 the passes pick 1, then the first x3, then 10,
// and a fourth pass finds nothing and returns. Gaps in the numbering do not end the list. The
// result holds copies, to be freed with UT_freeOptionList.
UT_OptionList *UT_retrieveOrderedOptionList(const UT_OptionList *source, const char *prefix)
{
    // The numbers 1, 2, 3 ... up to 99999 are looked for in turn, each taking the
    // first option of that name. Reading each candidate's number once and picking
    // the smallest unused one gives the same list without 99999 scans.
    size_t prefixLength = prefix != nullptr ? strlen(prefix) : 0;
    UT_OptionList *result = nullptr;
    long last = 0;
    for (;;) {
        const UT_Option *next = nullptr;
        long nextNumber = 0;
        for (const UT_OptionList *node = source; node != nullptr; node = node->next) {
            const UT_Option *option = node->option;
            if (option == nullptr || option->name == nullptr ||
                !ut_optionNameHasPrefix(option->name, prefix)) {
                continue;
            }
            long number = orderNumber(option->name + prefixLength);
            // Being greater than last excludes numbers already used as well as the 0 of an invalid
            // suffix. The strict comparison with nextNumber keeps the earlier option when two
            // carry the same number.
            if (number > last && (next == nullptr || number < nextNumber)) {
                next = option;
                nextNumber = number;
            }
        }
        if (next == nullptr) {
            return result;
        }
        UT_appendToOptionList(&result, copyOption(next));
        last = nextNumber;
    }
}

void UT_freeOptionList(UT_OptionList **list)
{
    if (list == nullptr) {
        return;
    }
    UT_OptionList *node = *list;
    while (node != nullptr) {
        // The link has to be read before the node that holds it is freed.
        UT_OptionList *next = node->next;
        UT_freeOption(node->option);
        UT_FREE(node);
        node = next;
    }
    *list = nullptr;
}
