#include "ovlinklock.h"

namespace {

// A waiter's pause between tries starts at one pause instruction and doubles up
// to kLongestPause; after kSpinPauses pauses in all it goes to the inner lock.
// A pause instruction takes 30 to 40 ns on current x86 processors: a waiter
// tries again within at most about 35 us and spins for at most about 0.3 ms
// (a handful of frames take well under a microsecond under the lock; a longer
// hold, a collection report or a full socket, ends in the inner lock's sleep).
// Shorter pauses let the waiters crowd the holder's line: with the longest
// pause at 64, four threads sending at once sent a third fewer frames.
const int kLongestPause = 1024;
const int kSpinPauses = 8192;

void spinPause(int count)
{
    for (int i = 0; i < count; ++i)
        __builtin_ia32_pause();
}

} // namespace

static_assert(std::atomic<std::thread::id>::is_always_lock_free,
              "the link lock's claim is read and swapped without a lock");

OVLinkLock::OVLinkLock(OVLock *inner) : inner(inner) {}

OVLinkLock::~OVLinkLock()
{
    delete inner;
}

void OVLinkLock::lock()
{
    const std::thread::id self = std::this_thread::get_id();
    if (owner.load(std::memory_order_relaxed) == self) {
        // Only this thread stores itself as the owner, so it holds the lock.
        inner->lock();
        ++depth;
        return;
    }
    bool claimed = false;
    for (int spent = 0, wait = 1; spent < kSpinPauses; spent += wait) {
        std::thread::id none;
        if (claim.load(std::memory_order_relaxed) == none &&
            claim.compare_exchange_weak(none, self, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
            claimed = true;
            break;
        }
        spinPause(wait);
        if (wait < kLongestPause)
            wait *= 2;
    }
    inner->lock();
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
    holdsClaim = claimed;
}

void OVLinkLock::unlock()
{
    if (--depth > 0) {
        inner->unlock();
        return;
    }
    const bool claimed = holdsClaim;
    owner.store(std::thread::id(), std::memory_order_relaxed);
    inner->unlock();
    // Given up only after the inner lock, so that the next claimant finds it
    // free and does not sleep in it.
    if (claimed)
        claim.store(std::thread::id(), std::memory_order_release);
}
