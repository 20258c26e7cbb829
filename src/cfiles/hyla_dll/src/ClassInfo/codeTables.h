#ifndef HY_CODETABLES_H
#define HY_CODETABLES_H

#include <string>
#include <utility>
#include <vector>

class HY_Attribute;

/* The attributes of a code that hold pcs, moved through the change table of
 * the code's new layout: the stack-map frames, the local-variable and
 * local-variable-type tables and the code's type annotations (the line table
 * and the exception table move as they are written). fits is false when the
 * layout cannot be written, with the reason in problem. */
struct HY_CodeTables {
    bool fits = true;
    const char *problem = "";
    std::vector<std::pair<const HY_Attribute *, std::string>> moved;

    const std::string *bytesOf(const HY_Attribute *a) const
    {
        for (const auto &m : moved)
            if (m.first == a)
                return &m.second;
        return nullptr;
    }
};

#endif
