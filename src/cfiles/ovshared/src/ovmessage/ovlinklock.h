#ifndef OVLINKLOCK_H
#define OVLINKLOCK_H

// The link's lock: a re-entrant lock whose waiters sleep at once (the JVM raw
// monitor the controller makes for the link), with a bounded spin in front.
//
// Every frame is built under the link's lock, so threads that send in quick
// succession take it from one another all the time. A raw monitor puts a
// thread that finds it taken to sleep, and its holder must then wake that
// thread on leaving: a system call on each side, many times the cost of a
// frame. In front of it, a thread first claims the lock with one
// compare-and-swap; a thread that finds it claimed by another tries again
// after a pause that doubles up to a bound (so that waiters do not take the
// claim's cache line from its holder at every try), and only after a bounded
// while enters the raw monitor and sleeps there.
//
// Whoever holds this lock holds the inner lock too (the claim only decides
// which thread goes for it first), so exclusion is exactly the inner lock's.
// The holder may take it again; it is given back by the thread that took it.

#include <atomic>
#include <thread>

#include "ovlock.h"

class OVLinkLock : public OVLock {
public:
    // Takes the inner lock, which it deletes.
    explicit OVLinkLock(OVLock *inner);
    ~OVLinkLock() override;
    OVLinkLock(const OVLinkLock &) = delete;
    OVLinkLock &operator=(const OVLinkLock &) = delete;

    void lock() override;
    void unlock() override;

private:
    OVLock *inner;
    // The thread that has claimed the lock, or none. On a line of its own:
    // the waiters read it.
    alignas(64) std::atomic<std::thread::id> claim{};
    // The thread that holds the inner lock through this one, or none. Only
    // the holder writes it; any thread may read it to learn whether it is the
    // holder itself.
    std::atomic<std::thread::id> owner{};
    // The holder's own: how often it has taken the lock, and whether it holds
    // the claim (one that spun out holds the inner lock without it). Guarded
    // by the inner lock.
    int depth = 0;
    bool holdsClaim = false;
};

#endif
