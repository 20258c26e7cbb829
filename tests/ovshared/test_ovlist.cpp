// OVList, OVStack and their enumerations.

#include <gtest/gtest.h>

#include "ovexception.h"
#include "ovlist.h"
#include "ovstack.h"

namespace {

// Hands out stable, distinct addresses for n from 0 to 63; the lists are checked by comparing
// these pointers.
void *item(int n)
{
    static int items[64];
    return &items[n];
}

// Runs the action and returns the text of the OVException it throws, or a marker text if it throws
// none. The action is a plain function pointer, so the lambdas passed in cannot capture and get
// the list as a parameter.
std::string message(void (*action)(OVList &), OVList &list)
{
    try {
        action(list);
    } catch (const OVException &e) {
        return e.getMessage();
    }
    return "<no exception>";
}

// The new capacity is the old one plus its half, rounded down, plus one: 10 + 5 + 1 = 16, 16 + 8 +
// 1 = 25, 25 + 12 + 1 = 38, 38 + 19 + 1 = 58.
TEST(OVList, GrowsByHalfPlusOne)
{
    OVList list(10);
    int expected[] = {10, 16, 25, 38, 58};
    int step = 0;
    for (int n = 1; n <= 50; n++) {
        list.add(item(n % 64));
        if (n > expected[step])
            step++;
        EXPECT_EQ(expected[step], list.getCapacity()) << "after " << n << " items";
    }
    for (int n = 1; n <= 50; n++)
        EXPECT_EQ(item(n % 64), list.get(n - 1));

    OVList other(10);
    // A request just above the capacity still gets the full growth step, 16. A request beyond that
    // step, such as 100 against 25, gets exactly what it asks for, and a smaller one does not
    // shrink the list.
    other.ensureCapacity(11);
    EXPECT_EQ(16, other.getCapacity());
    other.ensureCapacity(100);
    EXPECT_EQ(100, other.getCapacity());
    other.ensureCapacity(5);
    EXPECT_EQ(100, other.getCapacity());

    // The "plus one" matters here: half of 0 is 0, so growing by half alone would leave no room
    // for the first item.
    OVList empty(0);
    empty.add(item(1));
    EXPECT_EQ(1, empty.getCapacity());
    EXPECT_EQ(item(1), empty.get(0));
}

TEST(OVList, InsertSetRemoveAndSearch)
{
    OVList list;
    EXPECT_EQ(10, list.getCapacity());
    EXPECT_EQ(1, list.add(item(1)));
    EXPECT_EQ(2, list.add(item(3)));
    EXPECT_EQ(3, list.insert(1, item(2)));
    EXPECT_EQ(4, list.insert(0, item(0)));
    EXPECT_EQ(5, list.insert(4, item(4))); // at the count: appends
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(item(i), list.get(i));
    // set returns the item it replaces. The list now holds items 0, 1, 9, 3, 4.
    EXPECT_EQ(item(2), list.set(2, item(9)));
    EXPECT_EQ(2, list.indexOf(item(9)));
    EXPECT_EQ(-1, list.indexOf(item(2)));
    EXPECT_TRUE(list.contains(item(4)));
    EXPECT_FALSE(list.contains(nullptr));

    // Removing the first item shifts the others down, so the old last item is found at index 3
    // afterwards.
    EXPECT_EQ(item(0), list.remove(0));
    EXPECT_EQ(4, list.size());
    EXPECT_EQ(item(1), list.get(0));
    EXPECT_EQ(item(4), list.remove(3));
    EXPECT_EQ(3, list.size());

    list.add(item(1)); // the same item twice: the first index counts
    EXPECT_EQ(0, list.indexOf(item(1)));

    OVEnumeration *e = list.elements();
    list.clear(); // the enumeration has its own copy
    // The expected order 1, 9, 3, 1 is the list as it was before clear, including the duplicate.
    EXPECT_EQ(item(1), e->nextElement());
    EXPECT_EQ(item(9), e->nextElement());
    EXPECT_EQ(item(3), e->nextElement());
    EXPECT_EQ(item(1), e->nextElement());
    EXPECT_FALSE(e->hasMoreElements());
    delete e;
    EXPECT_EQ(0, list.size());
    EXPECT_EQ(10, list.getCapacity());
}

TEST(OVList, IndexesOutsideTheItemsThrow)
{
    OVList list;
    list.add(item(1));
    const char *expected = "OVList index out of range";
    EXPECT_EQ(expected, message([](OVList &l) { l.get(1); }, list));
    EXPECT_EQ(expected, message([](OVList &l) { l.get(-1); }, list));
    EXPECT_EQ(expected, message([](OVList &l) { l.set(1, nullptr); }, list));
    EXPECT_EQ(expected, message([](OVList &l) { l.remove(1); }, list));
    // insert accepts an index equal to the count, so with one item 2 is the first index too high,
    // while get, set and remove already refuse 1.
    EXPECT_EQ(expected, message([](OVList &l) { l.insert(2, nullptr); }, list));
    EXPECT_EQ(expected, message([](OVList &l) { l.insert(-1, nullptr); }, list));
    // The refused calls must leave the list as it was.
    EXPECT_EQ(1, list.size());
    EXPECT_EQ(item(1), list.get(0));
}

TEST(OVStack, LastInFirstOut)
{
    OVStack stack;
    EXPECT_EQ(1, stack.push(item(1)));
    EXPECT_EQ(2, stack.push(item(2)));
    // Null is a valid entry. A null from pop or nextElement therefore does not mean that the stack
    // is empty; that case throws.
    EXPECT_EQ(3, stack.push(nullptr));
    // The enumeration runs from the top down and takes nothing off the stack, as the pops below
    // show. The caller deletes it.
    OVEnumeration *e = stack.elements();
    EXPECT_EQ(nullptr, e->nextElement());
    EXPECT_EQ(item(2), e->nextElement());
    EXPECT_EQ(item(1), e->nextElement());
    EXPECT_FALSE(e->hasMoreElements());
    try {
        e->nextElement();
        ADD_FAILURE();
    } catch (const OVException &ex) {
        EXPECT_STREQ("no more elements", ex.getMessage());
    }
    delete e;

    EXPECT_EQ(nullptr, stack.pop());
    EXPECT_EQ(item(2), stack.peek());
    EXPECT_EQ(2, stack.size());
    EXPECT_EQ(item(2), stack.pop());
    EXPECT_EQ(item(1), stack.pop());
    EXPECT_TRUE(stack.isEmpty());
    // The first round tries pop and the second peek; both must fail with the same message.
    for (int i = 0; i < 2; i++) {
        try {
            if (i == 0)
                stack.pop();
            else
                stack.peek();
            ADD_FAILURE();
        } catch (const OVException &ex) {
            EXPECT_STREQ("OVStack is empty", ex.getMessage());
        }
    }

    stack.push(item(5));
    stack.push(item(6));
    stack.clear();
    EXPECT_EQ(0, stack.size());
    EXPECT_THROW(stack.peek(), OVException);
    // An empty stack still returns an enumeration object, which has to be deleted like any other.
    OVEnumeration *none = stack.elements();
    EXPECT_FALSE(none->hasMoreElements());
    delete none;
}

} // namespace
