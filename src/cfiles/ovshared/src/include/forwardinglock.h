#ifndef FORWARDINGLOCK_H
#define FORWARDINGLOCK_H

// ForwardingLock, the lock object whose inner lock the agent replaces, stands
// beside OVLock in ovlock.h. The start-up library makes its log and I/O locks
// of this kind and supplies the member functions; the agent changes the inner
// lock with setInner and relies on the layout checked here: the inner pointer is
// the only field after the virtual table.

#include <stddef.h>

#include "ovlock.h"

static_assert(sizeof(ForwardingLock) == 2 * sizeof(void *),
              "ForwardingLock holds a virtual table and one pointer");

#endif
