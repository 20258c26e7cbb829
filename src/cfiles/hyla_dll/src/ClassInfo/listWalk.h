#ifndef HY_LISTWALK_H
#define HY_LISTWALK_H

#include "linkList.h"
#include "list.h"

namespace hyla {

// Calls f with each element of a linked list, head first, without handing out
// an enumeration (the list would keep it until it is finalized).
template <class F>
void eachNode(const HY_LinkList &l, F f)
{
    for (HY_LinkList::Node *n = l.getHeadLinkNode(); n != nullptr;
         n = n == l.getTailNode() ? nullptr : n->getNextNode())
        f(n->getContent());
}

// Calls f with each element of a HY_List in order, node by node.
template <class F>
void eachSlot(const HY_List &l, F f)
{
    uint32_t n = l.getSize();
    if (n == 0)
        return;
    const HY_List::Node *node = static_cast<const HY_List::Node *>(l.getHeadNode());
    uint32_t slot = l.getHeadIndex();
    for (uint32_t k = 0; k < n; ++k) {
        f(node->get(slot));
        if (++slot == HY_List::NODE_SIZE) {
            slot = 0;
            node = node->getNextNode();
        }
    }
}

// Hands each element of a linked list to f, head first, then gives the list's
// nodes back to the free-node list in one splice: what releasing a list of
// pooled objects costs is one walk, not a removal per node.
template <class F>
void releaseEach(HY_LinkList &l, F f)
{
    if (l.isEmpty())
        return;
    eachNode(l, f);
    l.removeAll();
}

} // namespace hyla

#endif
