// HashMap: Java-style growth, replacement, removal, bucket order and the key hash.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hashmap.h"
#include "ovexception.h"

namespace {

// Each n gives a distinct address that stays valid for the whole run. The tests compare these
// addresses and not the integers behind them, so n only has to stay within 0 to 63.
int *value(int n)
{
    static int values[64];
    return &values[n];
}

// The threshold is the capacity times the load factor, cut to an integer: 11 * 0.75 = 8.25 gives
// 8. Growth goes to twice the capacity plus one, so the steps are 11, 23, 47 and 95 with
// thresholds 8, 17 and 35.
TEST(HashMap, GrowsAtTheThresholdAndKeepsEveryEntry)
{
    HashMap map(11, 0.75f);
    EXPECT_EQ(11, map.getCapacity());
    EXPECT_EQ(8, map.getThreshold());
    std::vector<std::string> keys;
    for (int i = 0; i < 40; i++)
        keys.push_back("key" + std::to_string(i));
    for (int i = 0; i < 40; i++) {
        EXPECT_EQ(nullptr, map.put(keys[i].c_str(), value(i)));
        int n = i + 1;
        // The key that would exceed the threshold triggers the growth: key 9 moves to 23, key 18
        // to 47 and key 36 to 95.
        int expected = n <= 8 ? 11 : (n <= 17 ? 23 : (n <= 35 ? 47 : 95));
        EXPECT_EQ(expected, map.getCapacity()) << "after " << n << " keys";
    }
    EXPECT_EQ(40, map.size());
    // By now the entries have been through three growths, so a lookup that fails here points to an
    // entry lost while moving to new buckets.
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(value(i), map.get(keys[i].c_str())) << keys[i];
}

TEST(HashMap, PutGetRemove)
{
    HashMap map;
    EXPECT_EQ(nullptr, map.put("a", value(1)));
    EXPECT_EQ(value(1), map.put("a", value(2))); // replaced: old value back
    EXPECT_EQ(1, map.size());
    EXPECT_EQ(value(2), map.get("a"));
    EXPECT_TRUE(map.containsKey("a"));
    EXPECT_FALSE(map.containsKey("A")); // exact keys
    // A null key is ignored without an exception: put returns null and the size stays 1.
    EXPECT_EQ(nullptr, map.put(nullptr, value(3)));
    EXPECT_EQ(1, map.size());
    EXPECT_EQ(nullptr, map.get(nullptr));
    EXPECT_FALSE(map.containsKey(nullptr));
    EXPECT_EQ(nullptr, map.put("", value(4))); // the empty key is a key
    EXPECT_EQ(value(4), map.get(""));

    // Keys are copies: the caller's buffer may change.
    char key[] = "temp";
    map.put(key, value(5));
    key[0] = 'X';
    EXPECT_EQ(value(5), map.get("temp"));

    EXPECT_EQ(value(2), map.remove("a"));
    EXPECT_EQ(nullptr, map.remove("a"));
    EXPECT_EQ(nullptr, map.remove(nullptr));
    EXPECT_EQ(nullptr, map.get("a"));
    // Three keys were stored ("a", the empty key and "temp") and one was removed. The two failed
    // removals must not change the count.
    EXPECT_EQ(2, map.size());
}

TEST(HashMap, RemovesFromTheMiddleOfAChain)
{
    // "a", "l" and "w" share bucket 9 of 11 (97, 108, 119).
    HashMap map(11, 0.75f);
    map.put("a", value(1));
    map.put("l", value(2));
    map.put("w", value(3));
    // The three keys form one chain and "l" was put second, so it has a neighbour on both sides.
    // Its removal has to join them, or one of the two lookups below would fail.
    EXPECT_EQ(value(2), map.remove("l"));
    EXPECT_EQ(value(1), map.get("a"));
    EXPECT_EQ(value(3), map.get("w"));
    EXPECT_EQ(nullptr, map.get("l"));
}

TEST(HashMap, BucketOrderOfKeysValuesAndElements)
{
    HashMap map(11, 0.75f);
    map.put("a", value(1)); // bucket 9
    map.put("b", value(2)); // bucket 10
    map.put("l", value(3)); // bucket 9, head of its chain
    map.put("c", value(4)); // 99 % 11 = 0
    // Buckets are walked in ascending order and each chain from its newest entry: "c" in bucket 0,
    // then "l" before "a" in bucket 9, then "b" in bucket 10.
    const char *keys[] = {"c", "l", "a", "b"};
    int *values[] = {value(4), value(3), value(1), value(2)};
    OVEnumeration *e = map.elements();
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(keys[i], map.keyAt(i));
        EXPECT_EQ(values[i], map.valueAt(i));
        ASSERT_TRUE(e->hasMoreElements());
        EXPECT_EQ(values[i], e->nextElement());
    }
    EXPECT_FALSE(e->hasMoreElements());
    EXPECT_THROW(e->nextElement(), OVException);
    delete e;
    // An index outside the entries yields null here, unlike the enumeration, which throws when
    // read past its end.
    EXPECT_EQ(nullptr, map.keyAt(4));
    EXPECT_EQ(nullptr, map.valueAt(-1));
}

TEST(HashMap, ClearEmptiesAndTheMapIsUsableAgain)
{
    HashMap map(11, 0.75f);
    for (int i = 0; i < 20; i++)
        map.put(std::to_string(i).c_str(), value(i));
    // Twenty keys cross the thresholds 8 and 17, so the capacity is 47. Without this growth the
    // check for 11 after clear would prove nothing.
    ASSERT_EQ(47, map.getCapacity());
    map.clear();
    EXPECT_EQ(0, map.size());
    EXPECT_EQ(11, map.getCapacity());
    EXPECT_EQ(nullptr, map.get("3"));
    map.put("3", value(3));
    EXPECT_EQ(value(3), map.get("3"));
    OVEnumeration *e = map.elements();
    EXPECT_EQ(value(3), e->nextElement());
    delete e;
}

TEST(HashMap, ConstructorArguments)
{
    for (float bad : {0.0f, -0.5f}) {
        try {
            HashMap map(11, bad);
            ADD_FAILURE() << bad;
        } catch (const OVException &e) {
            EXPECT_STREQ("Initial HashMap load factor must be > 0", e.getMessage());
        }
    }
    HashMap tiny(0, 0.75f); // counts as 1, threshold 0: grows before the first entry
    EXPECT_EQ(1, tiny.getCapacity());
    // With a threshold of 0 even the empty map counts as full, so the first put grows it from 1 to
    // 2 * 1 + 1 = 3.
    tiny.put("x", value(1));
    EXPECT_EQ(3, tiny.getCapacity());
    EXPECT_EQ(value(1), tiny.get("x"));
}

TEST(HashMap, HashIsJavasStringHashOverSignedBytes)
{
    EXPECT_EQ(0, HashMap::hash(""));
    EXPECT_EQ(99162322, HashMap::hash("hello"));
    // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(-2147483647 - 1, HashMap::hash("polygenelubricants")); // wraps around
    // The byte 0xe9 is 233 unsigned and 233 - 256 = -23 signed, so the sign of the byte shows
    // directly in a one-byte hash.
    EXPECT_EQ(-23, HashMap::hash("\xe9"));
    // A negative hash still finds its bucket.
    HashMap map;
    // This hash is the smallest int, whose negation overflows. Taking the absolute value is
    // therefore not enough to get a valid bucket index.
    map.put("polygenelubricants", value(7));
    map.put("\xe9", value(8));
    EXPECT_EQ(value(7), map.get("polygenelubricants"));
    EXPECT_EQ(value(8), map.get("\xe9"));
}

} // namespace
