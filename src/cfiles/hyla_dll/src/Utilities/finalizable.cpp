// The roots of the pooled classes and of the containers and enumerations.

#include "finalizable.h"

#include <stddef.h>

#include "collection.h"
#include "enumeration.h"
#include "errorMsg.h"

#define HY_ENUMERATION_HEADER "utilities\\include\\enumeration"

void Finalizable::initialize() {}
Finalizable::~Finalizable() {}

void HY_Collection::initialize()
{
    count = 0;
}
HY_Collection::~HY_Collection() {}
void HY_Collection::removeAll()
{
    count = 0;
}

HY_Enumeration::HY_Enumeration(HY_Collection *c) : collection(c) {}
HY_Enumeration::~HY_Enumeration() {}

// An enumeration holds node pointers of the list that owns it; a copy would be
// deleted twice, so copying and comparing are refused.
HY_Enumeration::HY_Enumeration(const HY_Enumeration &other) : collection(other.collection)
{
    HY_InternalError("false", HY_ENUMERATION_HEADER, __LINE__);
}

// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): every assignment is refused
HY_Enumeration &HY_Enumeration::operator=(const HY_Enumeration &)
{
    HY_InternalError("false", HY_ENUMERATION_HEADER, __LINE__);
}

bool HY_Enumeration::operator==(const HY_Enumeration &) const
{
    HY_InternalError("false", HY_ENUMERATION_HEADER, __LINE__);
}

uint32_t HY_Enumeration::getSize() const
{
    return collection != nullptr ? collection->getSize() : 0;
}
