#ifndef OV_FUZZ_OPTION_LISTS_H
#define OV_FUZZ_OPTION_LISTS_H

// Option lists as the properties and options targets judge them: the entries in
// order (a NULL value shown apart from an empty one), and the links of the
// chain checked node by node.

#include <ctype.h>

#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "ut_options.h"

namespace ovfuzz {

struct Entry {
    std::string name;
    bool hasValue;
    std::string value;

    bool operator==(const Entry &o) const
    {
        return name == o.name && hasValue == o.hasValue && value == o.value;
    }
};
using Entries = std::vector<Entry>;

inline Entry entry(const std::string &name, const char *value)
{
    return Entry{name, value != nullptr, value != nullptr ? value : ""};
}

inline std::string show(const Entries &entries)
{
    std::string out;
    for (const Entry &e : entries)
        out += "[" + e.name + (e.hasValue ? "=" + e.value : std::string(" (no value)")) + "]";
    return out;
}

// The entries of a list, after checking that it is a well-formed chain: the first
// node has no previous node, each node's next points back at it, and every node
// owns an option.
inline Entries entriesOf(const UT_OptionList *list)
{
    Entries entries;
    FUZZ_CHECK(list == nullptr || list->prev == nullptr, "the first node has a previous node");
    for (const UT_OptionList *node = list; node != nullptr; node = node->next) {
        FUZZ_CHECK(node->option != nullptr, "node %zu owns no option", entries.size());
        FUZZ_CHECK(node->next == nullptr || node->next->prev == node,
                   "node %zu: the next node does not point back", entries.size());
        const UT_Option *o = node->option;
        entries.push_back(entry(o->name != nullptr ? o->name : "", o->value));
    }
    return entries;
}

// A new list of the entries, in order.
inline UT_OptionList *listOf(const Entries &entries)
{
    UT_OptionList *list = nullptr;
    for (const Entry &e : entries)
        UT_appendToOptionList(
            &list, UT_createOption(e.name.c_str(), e.hasValue ? e.value.c_str() : nullptr));
    return list;
}

// Names compare without case, byte by byte through tolower.
inline bool sameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace ovfuzz

#endif
