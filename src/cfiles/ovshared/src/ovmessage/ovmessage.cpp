// The controller's message layer: frames built per thread under the layer's
// lock and gathered into as few writes as the link's pace allows, the
// magic-resynchronising reader, the message classes with their factory, and
// one sender per outgoing message.

#include "ovmessage.h"

#include <stdarg.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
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
// One thread at a time writes to the link: the writer. A frame that finds no
// writer is sent at once by its own thread, which becomes the writer: it then
// sends whatever frames other threads handed over meanwhile, all of them in
// one write, and goes on so until none is left. A frame that finds a writer
// is added to the pending bytes and its sender returns. So frames leave in the
// order they were handed over, whole, and a frame on an idle link is never
// held back waiting for more. A writer that has sent a few writes for the
// others gives its role to the next sender that comes, which waits for the
// write in progress and carries on: no thread writes for the others for long.

// Guards everything below but outgoing and thisThreadWrites.
std::mutex linkMutex;
// Signalled when the writer has taken the pending bytes, has given its role
// away or has finished.
std::condition_variable linkChanged;
// The writer's role is taken; pending is empty whenever it is not.
bool writing = false;
// Whole frames handed over while a writer writes, in order.
std::vector<unsigned char> pending;
// The writes the writer has made since it took the role.
int writerWrites = 0;
// A sender waits to take the role over; the writer has left it the role
// (written under linkMutex; the successor also looks at it without).
bool successorWaits = false;
std::atomic<bool> roleHandedOver{false};
// Threads that wait in linkChanged.
int waiters = 0;
// The bytes the writer is sending: only the writer touches them (the role
// passes from one writer to the next under linkMutex).
std::vector<unsigned char> outgoing;
// Set while this thread is the writer, so that nothing it calls waits for it.
thread_local bool thisThreadWrites = false;
// The writes after which a writer gives its role to the next sender.
const int kWritesBeforeHandOver = 8;
// How long (in pauses) a successor looks for the role before it sleeps: about
// as long as a write takes.
const int kHandOverSpins = 1000;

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

// Takes linkMutex for the guard, trying a while before it sleeps: its holders
// keep it for a few instructions, far less than a sleep and a wake-up cost.
void lockLink(std::unique_lock<std::mutex> &guard)
{
    for (int i = 0; i < 100; ++i) {
        if (guard.try_lock())
            return;
        __builtin_ia32_pause();
    }
    guard.lock();
}

void waitForChange(std::unique_lock<std::mutex> &guard)
{
    ++waiters;
    linkChanged.wait(guard);
    --waiters;
}

// The writer's part, with linkMutex held: sends the pending bytes until none
// are left, or until a successor waits for the role.
void writePending(std::unique_lock<std::mutex> &guard)
{
    while (!pending.empty()) {
        if (successorWaits) {
            roleHandedOver = true;
            thisThreadWrites = false;
            linkChanged.notify_all();
            return;
        }
        outgoing.swap(pending);
        ++writerWrites;
        if (waiters > 0)
            linkChanged.notify_all();
        guard.unlock();
        sendBytes(outgoing.data(), outgoing.size());
        outgoing.clear();
        lockLink(guard);
    }
    writing = false;
    thisThreadWrites = false;
    if (waiters > 0)
        linkChanged.notify_all();
}

// Hands a whole frame to the link and releases the lock its sender took for
// it, once the frame has its place in line: while this thread then writes,
// other threads may build and hand over theirs.
void deliver(const std::vector<unsigned char> &frame, OVLock *lock)
{
    std::unique_lock<std::mutex> guard(linkMutex, std::defer_lock);
    lockLink(guard);
    while (writing && !thisThreadWrites && !pending.empty() &&
           pending.size() + frame.size() > OVMSG_PENDING_LIMIT)
        waitForChange(guard);
    if (!writing) {
        writing = true;
        thisThreadWrites = true;
        writerWrites = 0;
        guard.unlock();
        lock->unlock();
        sendBytes(frame.data(), frame.size());
        lockLink(guard);
        writePending(guard);
        return;
    }
    pending.insert(pending.end(), frame.begin(), frame.end());
    lock->unlock();
    if (thisThreadWrites || successorWaits || writerWrites < kWritesBeforeHandOver)
        return;
    // The writer has written long enough for the others: this thread takes
    // the role over once the write in progress is done.
    successorWaits = true;
    guard.unlock();
    for (int i = 0; i < kHandOverSpins && !roleHandedOver.load(); ++i)
        __builtin_ia32_pause();
    lockLink(guard);
    while (!roleHandedOver)
        waitForChange(guard);
    roleHandedOver = false;
    successorWaits = false;
    thisThreadWrites = true;
    writerWrites = 0;
    writePending(guard);
}

// Waits until the writer has sent everything handed over (unless this thread
// is the writer).
void waitForWriter(std::unique_lock<std::mutex> &guard)
{
    while (writing && !thisThreadWrites)
        waitForChange(guard);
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
    std::unique_lock<std::mutex> guard(linkMutex);
    waitForWriter(guard);
    sendSocket = send;
    receiveSocket = receive;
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
    std::lock_guard<std::mutex> guard(linkMutex);
    return writing;
}

size_t OVMessage_pendingBytes()
{
    std::lock_guard<std::mutex> guard(linkMutex);
    return pending.size();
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
