// The JVM catalogue's integrity check value.

#include "jvminfohash.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "xmlnode.h"

// Flattens an element tree into one text, which jvmInfoCheckValue folds into 32 bits and
// jvmInfoCheckText prints as upper-case hex. The value of a hash element goes to stored instead
// and its children are skipped, so a recorded check does not feed into its own sum.
void jvmInfoCanonicalText(const XmlNode *node, OVString &canonical, OVString &stored)
{
    // Depth first: an element, then its children, then its next sibling.
    std::vector<const XmlNode *> pending;
    if (node != nullptr)
        pending.push_back(node);
    while (!pending.empty()) {
        const XmlNode *current = pending.back();
        pending.pop_back();
        // Pushed before the hash test, so the continue below loses no sibling, and before the
        // child, which is therefore popped first.
        if (current->getNext() != nullptr)
            pending.push_back(current->getNext());
        if (current->getName() == "hash") {
            stored += current->getAttribute("value");
            continue;
        }
        canonical += current->getName();
        OVList names;
        current->getAttributeNames(&names);
        std::vector<const char *> sorted;
        for (int i = 0; i < names.size(); i++)
            sorted.push_back(static_cast<const char *>(names.get(i)));
        // Sorting makes the value independent of the order in which the attributes are listed.
        std::sort(sorted.begin(), sorted.end(),
                  [](const char *a, const char *b) { return strcmp(a, b) < 0; });
        for (const char *name : sorted) {
            canonical += name;
            canonical += current->getAttribute(name);
        }
        if (current->getFirstChild() != nullptr)
            pending.push_back(current->getFirstChild());
    }
}

uint32_t jvmInfoCheckValue(const OVString &canonical)
{
    uint32_t value = JVMINFO_HASH_SEED;
    for (int i = 0; i < canonical.length(); i++) {
        // The byte's value as a signed character, sign-extended to 32 bits.
        auto byte =
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(canonical[i])));
        // The fifth byte lands on the first one's position again: "abcde" adds 'a' and 'e' both
        // unshifted. Sums wrap at 32 bits.
        value += byte << (8 * (i % 4));
    }
    return value;
}

OVString jvmInfoCheckText(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%X", static_cast<unsigned int>(value));
    return OVString(text);
}
