// The launcher's lists as the tests compare them: the texts of an OVList and
// the name/value pairs of an option list.

#ifndef LAUNCHER_LISTS_H
#define LAUNCHER_LISTS_H

#include <string>
#include <utility>
#include <vector>

#include "ovlist.h"
#include "ut_options.h"

namespace ovlaunchertest {

using Texts = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

inline Texts texts(const OVList &list)
{
    Texts out;
    for (int i = 0; i < list.size(); i++)
        out.push_back(static_cast<const char *>(list.get(i)));
    return out;
}

// The options whose names begin with prefix, in list order; a value that is
// not there reads "<null>".
inline Pairs pairs(const UT_OptionList *list, const std::string &prefix = "")
{
    Pairs out;
    for (const UT_OptionList *node = list; node != nullptr; node = node->next) {
        std::string name = node->option->name;
        if (name.compare(0, prefix.size(), prefix) == 0)
            out.emplace_back(name, node->option->value != nullptr ? node->option->value : "<null>");
    }
    return out;
}

} // namespace ovlaunchertest

#endif
