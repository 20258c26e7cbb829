// The controller's message layer: frames built per thread under the layer's
// lock and gathered into as few writes as the link's pace allows, the
// magic-resynchronising reader, the message classes with their factory, and
// one sender per outgoing message.

#include "ovmessage.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "ovlock.h"
#include "ovlog.h"
#include "ut_memory.h"
#include "ut_socket.h"

namespace {

const unsigned char kMagic[4] = {0x76, 0xBA, 0x45, 0xD3};
const size_t kHeaderSize = 8;

OVNullLock nullLock;

// The layer's set-up: made by the connecting thread while other threads may
// already send (their messages go nowhere until the sockets are set), so every
// item is atomic; the requests are set before the reader thread starts, and
// only it reads them.
std::atomic<OVLog *> layerLog{nullptr};
std::atomic<int> messageLevel{0}; // level of "ovmessage"
std::atomic<int> errorLevel{0};   // level of "ovmessage" plus level of "error"
std::atomic<int> ccmLevel{0};     // the controller's cached levels, for the request lines
std::atomic<int> ccmErrorLevel{0};
// The link closes them from another thread while the reader waits.
std::atomic<int> sendSocket{-1};
std::atomic<int> receiveSocket{-1};
std::atomic<OVLock *> layerLock{&nullLock};
std::atomic<int> ioTimeout{10};
bool resyncReportPending = true; // the reader thread's own
OVMessageRequests requests = {};

// A frame this thread is building and the lock it took for it.
struct OpenFrame {
    std::vector<unsigned char> bytes;
    OVLock *lock = nullptr;
};

// The frames this thread is building: open[0, depth) are open, innermost last
// (a frame nests only when a holder of the re-entrant lock starts another one
// before it ends); the slots above keep their storage for the next frames.
struct FrameStack {
    std::vector<OpenFrame> open;
    size_t depth = 0;
};
thread_local FrameStack frames;

// A frame's storage that is kept for the next frame of its thread; a larger
// one (a frame of hit data) is given back.
const size_t kKeptFrameCapacity = size_t{16} * 1024;

// ---- the link's writer ----------------------------------------------------
//
// One thread at a time writes to the link. A frame that finds the link idle
// (no write in progress, no frame waiting, and the link's writer thread not
// on the watch) is sent at once by its own thread. A frame that comes while a
// write is in progress, or while the writer thread is on the watch, is added
// to the pending bytes and its sender returns: the writer thread sends all the
// pending bytes in one write, and again, until none are left; then it watches
// a little longer for more before it sleeps. So frames leave in the order they
// were handed over, whole; a frame on an idle link is never held back; and
// frames that come faster than one system call each (from many threads, or
// one thread's burst) leave many to a write. The writer thread is woken by a
// frame that has to wait, and by a thread that writes its own frame right
// after its previous one: more are likely to follow, and they wait for the
// writer, which is then on its way or on the watch.
//
// While the writer thread runs and will look at the pending bytes again (it
// is on the watch or writing), a sender only appends its frame under the
// gathering lock, a spin lock held for the copy of one frame, and takes no
// other lock: the link's mutex, which every change of the writer's state
// needs, stays with the writer thread, so a burst of frames costs one
// exchange between the two per write, not one per frame.

// What the link's writer thread is doing.
enum class WriterState {
    Asleep,  // waits to be woken; the frames go out from their own threads
    Woken,   // has been woken and has not run yet
    Watching // runs, and looks at the pending bytes before it sleeps again
};

// A lock held only for a few instructions and a copy: a thread that finds it
// taken waits a while that doubles with each failed try (so that threads
// contending for it do not all seize its line at each release), spins on a
// read of it, and lets others run now and then (the holder may have been
// preempted).
class SpinLock {
public:
    void lock()
    {
        for (int spins = 0, pause = 1; held.exchange(true, std::memory_order_acquire);) {
            for (int i = 0; i < pause; ++i)
                __builtin_ia32_pause();
            pause = pause < 64 ? 2 * pause : pause;
            while (held.load(std::memory_order_relaxed)) {
                if (++spins % 1024 == 0)
                    std::this_thread::yield();
                else
                    __builtin_ia32_pause();
            }
        }
    }
    void unlock() { held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held{false};
};

// The link's state, made once and never destroyed, so that neither the writer
// thread nor a flush at exit meets it torn down.
struct LinkState {
    // Guards every item below up to the gathering lock.
    std::mutex lock;
    // Signalled when a write ends, when the writer thread takes the pending
    // bytes and when it goes to sleep.
    std::condition_variable changed;
    // Signalled to wake the writer thread.
    std::condition_variable wake;
    // A thread is inside a write to the socket.
    bool writing = false;
    WriterState writer = WriterState::Asleep;
    // The writer thread runs. Until it does (and when it cannot be made) the
    // senders write the pending bytes themselves.
    bool writerRunning = false;
    // The writer thread has been asked for; whether the layer may make it
    // itself, as a plain thread.
    bool writerLaunched = false;
    bool ownThreadAllowed = true;
    // The layer has made the writer thread itself: it will run.
    bool ownWriterComing = false;
    // When a thread's own write of a frame on an idle link last ended (ns of
    // the steady clock).
    int64_t lastOwnWrite = 0;
    // Threads that wait in changed.
    int waiters = 0;
    // Guards pending and gathering; taken after the lock when both are
    // held, never the other way round. On a cache line of its own with what
    // it guards: the senders keep writing it while the writer thread holds
    // the lock.
    alignas(64) SpinLock gatherLock;
    // Whole frames handed over while the link was busy, in order.
    std::vector<unsigned char> pending;
    // The writer thread is on the watch or writing, and looks at the pending
    // bytes again before it sleeps: a sender may append its frame without
    // the lock. Set and cleared with the lock held as well, together with
    // the writer's state.
    bool gathering = false;
    // Set when frames come into empty pending bytes (under the gathering
    // lock) and cleared when the writer takes them, so that the watching
    // writer sees new frames without a lock. On a cache line of its own: the
    // watching writer reads it over and over.
    alignas(64) std::atomic<bool> pendingSeen{false};
    // The bytes being written by whoever writes: only the thread that set
    // writing touches them.
    alignas(64) std::vector<unsigned char> outgoing;
};

LinkState &linkState()
{
    static LinkState *state = new LinkState;
    return *state;
}

// Set while this thread writes to the link, so that nothing it calls (a log
// line that becomes a frame) waits for that write.
thread_local bool thisThreadWrites = false;

// A thread's own write that starts within this time of the end of the
// previous one wakes the writer thread: less than any system call takes, so
// only a sender that does nothing between its frames but build them (not one
// that waits for the peer's answer to each) has its next frames gathered.
const int64_t kBurstNanos = 250;
// How long the writer thread watches for more frames after its last write.
const int64_t kWatchNanos = int64_t{50} * 1000;

int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void logError(const char *format, ...) __attribute__((format(printf, 1, 2)));

void logError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintIfLevel(layerLog, (unsigned)errorLevel, 1, format, args);
    va_end(args);
}

// printf checking is left off here: the log's formatter knows "%<utf8:s>".
void logErrorUtf8(const char *format, long length, const char *text)
{
    OVLog_printIfLevel(layerLog, errorLevel, 1, format, length, text);
}

std::vector<unsigned char> *currentFrame()
{
    FrameStack &stack = frames;
    if (stack.depth == 0) {
        logError("error: message field written outside a message\n");
        return nullptr;
    }
    return &stack.open[stack.depth - 1].bytes;
}

void append(const unsigned char *bytes, size_t n)
{
    std::vector<unsigned char> *frame = currentFrame();
    if (frame != nullptr)
        frame->insert(frame->end(), bytes, bytes + n);
}

void putBigEndian(unsigned char *out, uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value & 0xff);
        value >>= 8;
    }
}

// One write of whole frames to the link's socket, or the line that says why
// it did not go out.
void sendBytes(const unsigned char *bytes, size_t n)
{
    const int socket = sendSocket.load();
    if (socket == -1) {
        logError("error: no fd for send\n");
        return;
    }
    const long sent = UT_SocketSend(socket, bytes, static_cast<int>(n), ioTimeout);
    if (sent != static_cast<long>(n))
        logError("error: error sending %ld bytes, sent %ld\n", static_cast<long>(n), sent);
}

// Takes the link's lock for the guard, trying a while before it sleeps: its
// holders keep it for a few instructions, far less than a sleep and a wake-up
// cost.
void lockLink(std::unique_lock<std::mutex> &guard)
{
    for (int i = 0; i < 100; ++i) {
        if (guard.try_lock())
            return;
        __builtin_ia32_pause();
    }
    guard.lock();
}

void waitForChange(LinkState &state, std::unique_lock<std::mutex> &guard)
{
    ++state.waiters;
    state.changed.wait(guard);
    --state.waiters;
}

void notifyWaiters(LinkState &state)
{
    if (state.waiters > 0)
        state.changed.notify_all();
}

size_t pendingSize(LinkState &state)
{
    std::lock_guard<SpinLock> gather(state.gatherLock);
    return state.pending.size();
}

// With the gathering lock held: a whole frame joins the pending bytes.
void appendPending(LinkState &state, const std::vector<unsigned char> &frame)
{
    const bool first = state.pending.empty();
    state.pending.insert(state.pending.end(), frame.begin(), frame.end());
    if (first)
        state.pendingSeen.store(true, std::memory_order_release);
}

// With the lock held: writes the pending bytes, one write at a time after the
// one in progress, until none are left.
void writePending(LinkState &state, std::unique_lock<std::mutex> &guard)
{
    for (;;) {
        if (state.writing) {
            if (pendingSize(state) == 0)
                return;
            waitForChange(state, guard);
            continue;
        }
        {
            std::lock_guard<SpinLock> gather(state.gatherLock);
            if (state.pending.empty())
                return;
            state.outgoing.swap(state.pending);
            state.pendingSeen.store(false, std::memory_order_relaxed);
        }
        state.writing = true;
        thisThreadWrites = true;
        notifyWaiters(state);
        guard.unlock();
        sendBytes(state.outgoing.data(), state.outgoing.size());
        state.outgoing.clear();
        lockLink(guard);
        state.writing = false;
        thisThreadWrites = false;
        notifyWaiters(state);
    }
}

// At exit, the frames still pending leave before the process ends, unless
// the writer is stuck for longer than two writes may take.
void flushAtExit()
{
    LinkState &state = linkState();
    std::unique_lock<std::mutex> guard(state.lock);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2 * ioTimeout + 1);
    while (!thisThreadWrites && (state.writing || pendingSize(state) != 0)) {
        ++state.waiters;
        const bool late = state.changed.wait_until(guard, until) == std::cv_status::timeout;
        --state.waiters;
        if (late)
            break;
    }
}

// The writer thread: writes what is pending, watches a while for more, and
// sleeps until it is woken again.
void writerThread()
{
    LinkState &state = linkState();
    std::unique_lock<std::mutex> guard(state.lock);
    if (state.writerRunning)
        return;
    state.writerRunning = true;
    std::atexit(flushAtExit);
    for (;;) {
        state.writer = WriterState::Watching;
        {
            std::lock_guard<SpinLock> gather(state.gatherLock);
            state.gathering = true;
        }
        writePending(state, guard);
        guard.unlock();
        const int64_t until = nowNanos() + kWatchNanos;
        for (int i = 1; !state.pendingSeen.load(std::memory_order_acquire); ++i) {
            __builtin_ia32_pause();
            if (i % 64 == 0 && nowNanos() > until)
                break;
        }
        lockLink(guard);
        {
            // The senders append without the lock until gathering is
            // cleared; what came before that is written first.
            std::lock_guard<SpinLock> gather(state.gatherLock);
            if (!state.pending.empty())
                continue;
            state.gathering = false;
        }
        state.writer = WriterState::Asleep;
        notifyWaiters(state);
        while (state.writer == WriterState::Asleep)
            state.wake.wait(guard);
    }
}

void writerEntry(void *)
{
    writerThread();
}

// Waits, with the lock held, until every frame handed over has been written
// (unless this thread is the one writing).
void waitForQuiet(LinkState &state, std::unique_lock<std::mutex> &guard)
{
    while (!thisThreadWrites && (state.writing || pendingSize(state) != 0))
        waitForChange(state, guard);
}

// With the lock held: has the writer thread take the pending bytes and watch
// for more, the layer making it the first time when it may. While there is
// none that runs or will run, the pending bytes are written by a sender.
void wakeWriter(LinkState &state, std::unique_lock<std::mutex> &guard)
{
    if (state.writerRunning) {
        if (state.writer == WriterState::Asleep) {
            state.writer = WriterState::Woken;
            state.wake.notify_one();
        }
        return;
    }
    if (!state.writerLaunched && state.ownThreadAllowed) {
        state.writerLaunched = true;
        try {
            std::thread(writerThread).detach();
            state.ownWriterComing = true;
            state.writer = WriterState::Woken;
        } catch (const std::system_error &) {
            logError("error: no writer thread for the link; senders write their frames\n");
        }
    }
    // A thread that is writing now takes the frames along after its write;
    // else this one writes them.
    if (!state.ownWriterComing && !state.writing)
        writePending(state, guard);
}

// Hands a whole frame to the link and releases the lock its sender took for
// it, once the frame has its place in line: while this thread then writes,
// other threads may build and hand over theirs.
void deliver(const std::vector<unsigned char> &frame, OVLock *lock)
{
    LinkState &state = linkState();
    state.gatherLock.lock();
    if (state.gathering && (thisThreadWrites || state.pending.empty() ||
                            state.pending.size() + frame.size() <= OVMSG_PENDING_LIMIT)) {
        // The writer thread will take it: no other lock is needed.
        appendPending(state, frame);
        state.gatherLock.unlock();
        lock->unlock();
        return;
    }
    state.gatherLock.unlock();
    std::unique_lock<std::mutex> guard(state.lock, std::defer_lock);
    lockLink(guard);
    // A peer that reads slowly holds the senders back here.
    for (size_t waiting; !thisThreadWrites && (waiting = pendingSize(state)) != 0 &&
                         waiting + frame.size() > OVMSG_PENDING_LIMIT;)
        waitForChange(state, guard);
    // A frame that follows the last one at once while the writer thread is on
    // its way waits for it, with the ones after it: it is part of a burst.
    const bool idle =
        !state.writing && pendingSize(state) == 0 &&
        (state.writer == WriterState::Asleep ||
         (state.writer == WriterState::Woken && nowNanos() - state.lastOwnWrite >= kBurstNanos));
    if (idle) {
        // The link is idle: the frame leaves now, from this thread.
        state.writing = true;
        thisThreadWrites = true;
        guard.unlock();
        lock->unlock();
        const int64_t start = nowNanos();
        sendBytes(frame.data(), frame.size());
        const int64_t end = nowNanos();
        lockLink(guard);
        state.writing = false;
        thisThreadWrites = false;
        const bool burst = start - state.lastOwnWrite < kBurstNanos;
        state.lastOwnWrite = end;
        notifyWaiters(state);
        if (burst || pendingSize(state) != 0)
            wakeWriter(state, guard);
        return;
    }
    {
        std::lock_guard<SpinLock> gather(state.gatherLock);
        appendPending(state, frame);
    }
    lock->unlock();
    wakeWriter(state, guard);
}

// Receives exactly n bytes, waiting again after each time-out. 1 when they
// all came; 0 when the peer closed the link or the receive failed.
int receiveFully(unsigned char *buffer, int n)
{
    int got = 0;
    while (got < n) {
        int result = UT_SocketReceive(receiveSocket, buffer + got, n - got, ioTimeout);
        if (result > 0) {
            got += result;
        } else if (result == -2) {
            OVLog_printIfLevel(layerLog, messageLevel, 3,
                               "ovmessage: timeout reading message data\n");
        } else {
            logError("error: error reading message data\n");
            return 0;
        }
    }
    return 1;
}

void ccmLine(int threshold, const char *text)
{
    OVLog_printIfLevel(layerLog, ccmLevel, threshold, "%s", text);
}

// The request messages: each logs its processing and calls the controller.
class RequestMessage : public OVMessage {
public:
    RequestMessage(int id, int length, const char *name, void (**handler)())
        : OVMessage(id, length), name(name), handler(handler)
    {}
    void process() override
    {
        OVLog_printIfLevel(layerLog, ccmLevel, 1, "ccm: processing %s\n", name);
        if (*handler != nullptr)
            (*handler)();
        OVLog_printIfLevel(layerLog, ccmLevel, 2, "ccm: done processing %s\n", name);
    }

private:
    const char *name;
    void (**handler)();
};

class ConsoleDisconnectMessage : public OVMessage {
public:
    using OVMessage::OVMessage;
    void process() override { ccmLine(1, "ccm: ignoring ConsoleDisconnectMessage\n"); }
};

class ClearDataMessage : public OVMessage {
public:
    using OVMessage::OVMessage;
    void process() override
    {
        ccmLine(1, "ccm: processing ClearDataMessage\n");
        int flag = getByte(0);
        if (requests.clearData != nullptr)
            requests.clearData(flag);
        ccmLine(2, "ccm: done processing ClearDataMessage\n");
    }
};

// The stop request ends the process inside its handler; its lines are the
// controller's own.
class StopProgramMessage : public OVMessage {
public:
    using OVMessage::OVMessage;
    void process() override
    {
        if (requests.stopProgram != nullptr)
            requests.stopProgram();
    }
};

} // namespace

// ---- set-up ----------------------------------------------------------------

void OVMessage_setLog(OVLog *log, int controllerCcmLevel, int controllerErrorLevel)
{
    const int message = log != nullptr ? log->getLevel("ovmessage") : 0;
    messageLevel = message;
    errorLevel = log != nullptr ? message + log->getLevel("error") : 0;
    ccmLevel = controllerCcmLevel;
    ccmErrorLevel = controllerErrorLevel;
    layerLog = log;
}

void OVMessage_setSockets(int send, int receive)
{
    // The frames already handed over leave on the socket they were sent to,
    // and no write still uses a descriptor that its owner is about to close.
    LinkState &state = linkState();
    std::unique_lock<std::mutex> guard(state.lock);
    waitForQuiet(state, guard);
    sendSocket = send;
    receiveSocket = receive;
}

void OVMessage_startWriter(void (*start)(void (*function)(void *)))
{
    LinkState &state = linkState();
    std::unique_lock<std::mutex> guard(state.lock);
    state.ownThreadAllowed = false;
    if (state.writerLaunched || start == nullptr)
        return;
    state.writerLaunched = true;
    guard.unlock();
    start(writerEntry);
}

void OVMessage_setLock(OVLock *lock)
{
    layerLock = lock != nullptr ? lock : &nullLock;
}

void OVMessage_setTimeout(int seconds)
{
    ioTimeout = seconds;
}

void OVMessage_setRequests(const OVMessageRequests *given)
{
    if (given != nullptr)
        requests = *given;
    else
        requests = OVMessageRequests{};
}

// ---- sending ---------------------------------------------------------------

void beginMessage(int id, int length)
{
    OVLock *lock = layerLock;
    lock->lock();
    FrameStack &stack = frames;
    if (stack.depth == stack.open.size())
        stack.open.emplace_back();
    OpenFrame &frame = stack.open[stack.depth++];
    frame.lock = lock;
    std::vector<unsigned char> &bytes = frame.bytes;
    bytes.clear();
    bytes.reserve(kHeaderSize + (length > 0 && length <= OVMSG_MAX_PAYLOAD ? length : 0));
    bytes.insert(bytes.end(), kMagic, kMagic + 4);
    bytes.resize(kHeaderSize);
    putBigEndian(&bytes[4], static_cast<unsigned>(id) & 0xffff, 2);
    // The announced length is a hint; endMessage writes the one that holds.
    putBigEndian(&bytes[6], static_cast<unsigned>(length) & 0xffff, 2);
}

void endMessage()
{
    FrameStack &stack = frames;
    if (stack.depth == 0) {
        logError("error: message ended without a beginning\n");
        return;
    }
    OpenFrame &open = stack.open[--stack.depth];
    std::vector<unsigned char> &frame = open.bytes;
    OVLock *lock = open.lock;
    const long payload = static_cast<long>(frame.size() - kHeaderSize);
    const int id = (frame[4] << 8) | frame[5];
    const long announced = (frame[6] << 8) | frame[7];
    if (payload > OVMSG_MAX_PAYLOAD) {
        // The writers keep every payload in bounds; a frame whose length cannot
        // be stated is never put on the wire.
        logError("error: message %d too long (%ld bytes); not sent\n", id, payload);
        lock->unlock();
    } else if (sendSocket.load() == -1) {
        logError("error: no fd for send\n");
        lock->unlock();
    } else {
        if (payload != announced)
            OVLog_printIfLevel(layerLog, messageLevel, 2,
                               "ovmessage: message %d announced %ld bytes, wrote %ld\n", id,
                               announced, payload);
        putBigEndian(&frame[6], static_cast<unsigned long>(payload), 2);
        deliver(frame, lock);
    }
    if (frame.capacity() > kKeptFrameCapacity)
        std::vector<unsigned char>().swap(frame);
}

bool OVMessage_linkBusy()
{
    LinkState &state = linkState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.writing || pendingSize(state) != 0;
}

size_t OVMessage_pendingBytes()
{
    LinkState &state = linkState();
    std::lock_guard<std::mutex> guard(state.lock);
    return pendingSize(state);
}

void OVMessage_flush()
{
    LinkState &state = linkState();
    std::unique_lock<std::mutex> guard(state.lock);
    waitForQuiet(state, guard);
}

int messagePayloadSize()
{
    const FrameStack &stack = frames;
    return stack.depth == 0
               ? 0
               : static_cast<int>(stack.open[stack.depth - 1].bytes.size() - kHeaderSize);
}

void patchU2(int offset, unsigned value)
{
    if (offset < 0 || offset + 2 > messagePayloadSize())
        return;
    FrameStack &stack = frames;
    putBigEndian(&stack.open[stack.depth - 1].bytes[kHeaderSize + offset], value & 0xffff, 2);
}

void writeByte(int value)
{
    unsigned char byte = static_cast<unsigned char>(value & 0xff);
    append(&byte, 1);
}

void writeU2(long value)
{
    if (value > 65535 || value < 0)
        logError("error: value overflows U2: %ld\n", value);
    unsigned char bytes[2];
    putBigEndian(bytes, static_cast<unsigned long>(value) & 0xffff, 2);
    append(bytes, 2);
}

void writeInt(int32_t value)
{
    unsigned char bytes[4];
    putBigEndian(bytes, static_cast<uint32_t>(value), 4);
    append(bytes, 4);
}

void writeLong(int64_t value)
{
    unsigned char bytes[8];
    putBigEndian(bytes, static_cast<uint64_t>(value), 8);
    append(bytes, 8);
}

void writeString(const char *text, int reserve)
{
    long n = text != nullptr ? static_cast<long>(strlen(text)) : 0;
    if (n > OVMSG_MAX_PAYLOAD) {
        logErrorUtf8("error: string too long (%ld): %<utf8:s>\n", n, text);
        n = OVMSG_MAX_PAYLOAD;
    }
    // Room left in this frame for the text after its count and the fields that
    // follow it.
    long room = OVMSG_MAX_PAYLOAD - messagePayloadSize() - 2 - (reserve > 0 ? reserve : 0);
    if (room < 0)
        room = 0;
    if (n > room) {
        logErrorUtf8("error: string too long for the message (%ld): %<utf8:s>\n", n, text);
        n = room;
    }
    unsigned char count[2];
    putBigEndian(count, static_cast<unsigned long>(n), 2);
    append(count, 2);
    if (n > 0)
        append(reinterpret_cast<const unsigned char *>(text), static_cast<size_t>(n));
}

// ---- the per-message senders -----------------------------------------------

namespace {

// One frame from beginMessage to endMessage, also when a field writer throws.
class Frame {
public:
    Frame(int id, int length) { beginMessage(id, length); }
    ~Frame() { endMessage(); }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
};

// The longs of a run of values, appended to the open frame in one step.
void writeLongs(const int64_t *values, size_t n)
{
    std::vector<unsigned char> *frame = currentFrame();
    if (frame == nullptr)
        return;
    const size_t start = frame->size();
    frame->resize(start + 8 * n);
    unsigned char *out = frame->data() + start;
    for (size_t i = 0; i < n; ++i, out += 8)
        putBigEndian(out, static_cast<uint64_t>(values[i]), 8);
}

int textSize(const char *text)
{
    return 2 + (text != nullptr ? static_cast<int>(strlen(text)) : 0);
}

} // namespace

void sendEngineDisconnectMessage(int code)
{
    Frame frame(OVMSG_ENGINE_DISCONNECT, 1);
    writeByte(code);
}

void sendSnapshotAvailableMessage(unsigned number, const char *first, const char *second)
{
    Frame frame(OVMSG_SNAPSHOT_AVAILABLE, 2 + textSize(first) + textSize(second));
    writeU2(number);
    writeString(first, textSize(second));
    writeString(second);
}

void sendProgramInfoMessage(int64_t startTime, const char *programName)
{
    Frame frame(OVMSG_PROGRAM_INFO, 8 + textSize(programName));
    writeLong(startTime);
    writeString(programName);
}

void sendUseCaseStatusMessage(int started, int64_t time)
{
    Frame frame(OVMSG_USE_CASE_STATUS, 9);
    writeByte(started);
    writeLong(time);
}

void sendCmsgMessage(int category, int severity, const char *key, int count,
                     const OVCmsgParam *params)
{
    if (count < 0)
        count = 0;
    // The bytes that the parameters from first on need: what is kept free for
    // them while an earlier text is cut to fit, so that only a text too long
    // for what is left gets cut. The key names the message: it keeps its
    // text and leaves the parameter texts only their counts.
    auto fixedFrom = [&](int first, bool withTexts = true) {
        int fixed = 0;
        for (int i = first; i < count; ++i) {
            switch (params[i].type) {
            case 0:
            case 1: fixed += 1 + (withTexts ? textSize(params[i].text) : 2); break;
            case 2: fixed += 1 + 4; break;
            case 3:
            case 4: fixed += 1 + 8; break;
            default: break;
            }
        }
        return fixed;
    };
    const int declared = fixedFrom(0);
    Frame frame(OVMSG_CMSG, 7 + (textSize(key) - 2) + declared);
    writeByte(category);
    writeByte(severity);
    writeString(key, 1 + 2 + fixedFrom(0, false));
    writeByte(count);
    const int sizeOffset = messagePayloadSize();
    writeU2(0);
    const int dataStart = messagePayloadSize();
    for (int i = 0; i < count; ++i) {
        switch (params[i].type) {
        case 0:
        case 1:
            writeByte(1);
            writeString(params[i].text, fixedFrom(i + 1));
            break;
        case 2:
            writeByte(2);
            writeInt(static_cast<int32_t>(params[i].value));
            break;
        case 3:
        case 4:
            writeByte(params[i].type);
            writeLong(params[i].value);
            break;
        default: break;
        }
    }
    // The parameter data size is what was written, cut texts included.
    patchU2(sizeOffset, static_cast<unsigned>(messagePayloadSize() - dataStart));
}

void sendBasicRuntimeMetricsMessage(int64_t first, int flag, const int64_t values[5])
{
    Frame frame(OVMSG_BASIC_RUNTIME_METRICS, 8 + 1 + 5 * 8);
    writeLong(first);
    writeByte(flag);
    for (int i = 0; i < 5; ++i)
        writeLong(values != nullptr ? values[i] : 0);
}

void sendGCStartMessage(int64_t value)
{
    Frame frame(OVMSG_GC_START, 8);
    writeLong(value);
}

void sendCovStateMessage(int first, int second)
{
    Frame frame(OVMSG_COV_STATE, 2);
    writeByte(first);
    writeByte(second);
}

void sendCovClassInfoMessage(int64_t id, const char *first, const char *second, int32_t value)
{
    Frame frame(OVMSG_COV_CLASS_INFO, 8 + textSize(first) + textSize(second) + 4);
    writeLong(id);
    writeString(first, textSize(second) + 4);
    writeString(second, 4);
    writeInt(value);
}

void sendCovMethodInfoMessage(int64_t first, int64_t second, const char *name,
                              const char *signature, int flag, int32_t a, int32_t b, int32_t c,
                              int32_t d)
{
    Frame frame(OVMSG_COV_METHOD_INFO, 16 + textSize(name) + textSize(signature) + 1 + 16);
    writeLong(first);
    writeLong(second);
    writeString(name, textSize(signature) + 1 + 16);
    writeString(signature, 1 + 16);
    writeByte(flag);
    writeInt(a);
    writeInt(b);
    writeInt(c);
    writeInt(d);
}

void sendCovHitDataMessage(int count, const int64_t *triples)
{
    if (count < 0 || (count > 0 && triples == nullptr)) {
        logError("error: bad coverage hit data (%ld triples)\n", static_cast<long>(count));
        return;
    }
    int done = 0;
    do {
        int n = count - done;
        if (n > OVMSG_MAX_HIT_TRIPLES)
            n = OVMSG_MAX_HIT_TRIPLES;
        Frame frame(OVMSG_COV_HIT_DATA, 2 + n * 24);
        writeU2(n);
        writeLongs(triples + size_t{3} * done, size_t{3} * n);
        done += n;
    } while (done < count);
}

// ---- messages --------------------------------------------------------------

OVMessage::OVMessage(int id, int length)
    : id(id), length(length > 0 ? length : 0),
      payload(static_cast<unsigned char *>(UT_MALLOC(length > 0 ? length : 0)))
{}

OVMessage::~OVMessage()
{
    UT_FREE(payload);
}

void OVMessage::process()
{
    OVLog_printIfLevel(layerLog, ccmErrorLevel, 1, "errorUnexpected message from CM: %ld\n",
                       static_cast<long>(id));
}

int OVMessage::getByte(int offset)
{
    if (offset < 0 || offset + 1 > length) {
        logError("error: not enough data for byte at %d (%ld)\n", offset,
                 static_cast<long>(length));
        return 0;
    }
    return payload[offset];
}

int OVMessage::getShort(int offset)
{
    if (offset < 0 || offset + 2 > length) {
        logError("error: not enough data for short at %d (%ld)\n", offset,
                 static_cast<long>(length));
        return 0;
    }
    return static_cast<int16_t>((payload[offset] << 8) | payload[offset + 1]);
}

int OVMessage::getU2(int offset)
{
    if (offset < 0 || offset + 2 > length) {
        logError("error: not enough data for U2 at %d (%ld)\n", offset, static_cast<long>(length));
        return 0;
    }
    return (payload[offset] << 8) | payload[offset + 1];
}

int32_t OVMessage::getInt(int offset)
{
    if (offset < 0 || offset + 4 > length) {
        logError("error: not enough data for int at %d (%ld)\n", offset, static_cast<long>(length));
        return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | payload[offset + i];
    return static_cast<int32_t>(value);
}

int64_t OVMessage::getU4(int offset)
{
    if (offset < 0 || offset + 4 > length) {
        logError("error: not enough data for U4 at %d (%ld)\n", offset, static_cast<long>(length));
        return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | payload[offset + i];
    return static_cast<int64_t>(value);
}

int64_t OVMessage::getLong(int offset)
{
    if (offset < 0 || offset + 8 > length) {
        logError("error: not enough data for long at %d (%ld)\n", offset,
                 static_cast<long>(length));
        return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | payload[offset + i];
    return static_cast<int64_t>(value);
}

char *OVMessage::getString(int offset)
{
    long count = getU2(offset);
    const int start = offset + 2;
    if (count == 0 || start + count > length) {
        logError("error: not enough data for string length %ld at %d (%ld)\n", count, start,
                 static_cast<long>(length));
        return nullptr;
    }
    char *text = static_cast<char *>(UT_MALLOC(static_cast<size_t>(count) + 1));
    memcpy(text, payload + start, static_cast<size_t>(count));
    text[count] = '\0';
    return text;
}

OVMessage *OVMessageFactory::create(int id, int length)
{
    OVMessage *message = nullptr;
    switch (id) {
    case OVMSG_CONSOLE_DISCONNECT:
        message = new (std::nothrow) ConsoleDisconnectMessage(id, length);
        break;
    case OVMSG_CONSOLE_CONNECT:
        message = new (std::nothrow)
            RequestMessage(id, length, "ConsoleConnectMessage", &requests.consoleConnect);
        break;
    case OVMSG_START_USE_CASE:
        message = new (std::nothrow)
            RequestMessage(id, length, "StartUseCaseMessage", &requests.startUseCase);
        break;
    case OVMSG_FINISH_USE_CASE:
        message = new (std::nothrow)
            RequestMessage(id, length, "FinishUseCaseMessage", &requests.finishUseCase);
        break;
    case OVMSG_TAKE_SNAPSHOT:
        message = new (std::nothrow)
            RequestMessage(id, length, "TakeSnapshotMessage", &requests.takeSnapshot);
        break;
    case OVMSG_CLEAR_DATA: message = new (std::nothrow) ClearDataMessage(id, length); break;
    case OVMSG_STOP_PROGRAM: message = new (std::nothrow) StopProgramMessage(id, length); break;
    case OVMSG_REQUEST_GC:
        message =
            new (std::nothrow) RequestMessage(id, length, "RequestGCMessage", &requests.requestGC);
        break;
    // The engine's own messages and 261-264 are not requests: received, they
    // are only logged as unexpected.
    case OVMSG_ENGINE_DISCONNECT:
    case OVMSG_SNAPSHOT_AVAILABLE:
    case OVMSG_261:
    case OVMSG_262:
    case OVMSG_263:
    case OVMSG_264:
    case OVMSG_PROGRAM_INFO:
    case OVMSG_USE_CASE_STATUS:
    case OVMSG_CMSG:
    case OVMSG_BASIC_RUNTIME_METRICS:
    case OVMSG_GC_START:
    case OVMSG_COV_STATE:
    case OVMSG_COV_CLASS_INFO:
    case OVMSG_COV_METHOD_INFO:
    case OVMSG_COV_HIT_DATA: message = new (std::nothrow) OVMessage(id, length); break;
    default: return nullptr;
    }
    if (message == nullptr)
        UT_ALLOC_FAILED(sizeof(OVMessage));
    return message;
}

// ---- receiving -------------------------------------------------------------

OVMessage *readMessage()
{
    // The magic, one byte at a time. A byte that breaks a match but is itself
    // the first magic byte begins the next attempt, so "76 76 BA 45 D3" is
    // found after its first byte.
    int matched = 0;
    while (matched < 4) {
        unsigned char byte = 0;
        if (!receiveFully(&byte, 1)) {
            logError("error: unable to read header\n");
            logError("error: error reading message header.\n");
            return nullptr;
        }
        OVLog_printIfLevel(layerLog, messageLevel, 3, "ovmessage: header: expected %#x, got %#x\n",
                           static_cast<unsigned>(kMagic[matched]), static_cast<unsigned>(byte));
        if (byte == kMagic[matched]) {
            ++matched;
            continue;
        }
        if (resyncReportPending) {
            logError("error: message synch problem; resynchronizing\n");
            resyncReportPending = false;
        }
        matched = byte == kMagic[0] ? 1 : 0;
    }
    unsigned char field[2];
    if (!receiveFully(field, 2)) {
        logError("error: error reading message id.\n");
        return nullptr;
    }
    const int id = (field[0] << 8) | field[1];
    if (!receiveFully(field, 2)) {
        logError("error: error reading message data length.\n");
        return nullptr;
    }
    const int length = (field[0] << 8) | field[1];
    OVMessage *message = OVMessageFactory::create(id, length);
    if (message == nullptr) {
        logError("error: unable to create message ID %ld, len %ld.\n", static_cast<long>(id),
                 static_cast<long>(length));
        return nullptr;
    }
    if (length > 0 && !receiveFully(message->getPayload(), length)) {
        logError("error: error reading message data.\n");
        delete message;
        return nullptr;
    }
    return message;
}
