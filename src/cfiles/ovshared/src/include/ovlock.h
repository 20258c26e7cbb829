#ifndef OVLOCK_H
#define OVLOCK_H

// The lock interface shared by the log and its makers. A lock object may cross
// library boundaries (the start-up library makes the log and I/O locks and lends
// them to the agent), so its layout is fixed: the virtual table holds, in order,
// the deleting destructor, lock and unlock.

class OVLock {
public:
    virtual ~OVLock() {}
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// Holds a lock for its scope, so that it is released also when an exception passes:
// an OVLock, the log, or anything else with lock() and unlock(). A null pointer takes
// nothing.
template <class Lockable>
class OVLockGuard {
public:
    explicit OVLockGuard(Lockable *lockable) : held(lockable)
    {
        if (held != nullptr)
            held->lock();
    }
    explicit OVLockGuard(Lockable &lockable) : OVLockGuard(&lockable) {}
    ~OVLockGuard()
    {
        if (held != nullptr)
            held->unlock();
    }
    OVLockGuard(const OVLockGuard &) = delete;
    OVLockGuard &operator=(const OVLockGuard &) = delete;

private:
    Lockable *held;
};

// A lock whose operations do nothing: the default of a log made without a lock.
class OVNullLock : public OVLock {
public:
    void lock() override {}
    void unlock() override {}

    // The one shared instance of this library copy, made on first use and never
    // deleted (logs hold it by pointer until the process ends).
    static OVNullLock *shared();
};

// A lock that forwards to a replaceable inner lock (not owned). The agent swaps
// the inner lock of the start-up library's log and I/O locks for its own
// raw-monitor locks and relies on this layout alone: the inner pointer is the
// only field after the virtual table. The start-up library supplies the
// constructor, destructor, lock and unlock.
class ForwardingLock : public OVLock {
public:
    explicit ForwardingLock(OVLock *inner);
    ~ForwardingLock() override;
    void lock() override;
    void unlock() override;

    OVLock *getInner() const { return inner; }
    void setInner(OVLock *lock) { inner = lock; }

protected:
    OVLock *inner;
};

#endif
