#ifndef JVMINFOHASH_H
#define JVMINFOHASH_H

// The integrity check value of the JVM catalogue. The launcher computes it
// when it loads a catalogue, and the build stamps it into the catalogue that
// ships; both use this code and this seed.

#include <stdint.h>

#include "ovstring.h"

class XmlNode;

// The seed the check value starts from.
inline constexpr uint32_t JVMINFO_HASH_SEED = 0x4F564A49u;

// Walks the tree from node (each element, then its following siblings, depth
// first). A "hash" element adds its value to stored and is not descended into;
// any other element adds to canonical its name, then its attributes sorted by
// name (byte order) as name and value with nothing between, then its children.
void jvmInfoCanonicalText(const XmlNode *node, OVString &canonical, OVString &stored);

// The seed plus, for byte i of the text taken as a signed character, that
// value shifted left by 8 x (i mod 4) bits; 32-bit unsigned arithmetic.
uint32_t jvmInfoCheckValue(const OVString &canonical);

// The value in upper-case hexadecimal without leading zeros: how it is
// stored in the catalogue.
OVString jvmInfoCheckText(uint32_t value);

#endif
