#ifndef OVMESSAGE_H
#define OVMESSAGE_H

// The controller's framed messages on the link to the Connection Manager (or a
// console), after the engine handshake.
//
// Frame, every multi-byte number big-endian:
//     magic 76 BA 45 D3 | U2 message id | U2 payload length | payload
// Payload fields: byte (low 8 bits), U2, int (32 bits), long (64 bits) and
// string (U2 byte count, then the bytes without a terminator; NULL is count 0).
//
// Sending: a frame is built in a buffer of the sending thread while the layer's
// lock is held and is handed to the link whole, so the bytes of two frames
// never mix. One thread at a time writes: a frame that finds the link idle is
// sent at once by its own thread; frames that come while the link is busy are
// gathered, and the link's writer thread sends them all in one write. A thread
// that sends frames in quick succession has its later ones gathered the same
// way. Frames leave in the order they ended. The header's length is the
// number of payload bytes actually written, and string values are cut so that
// a payload never exceeds 65535 bytes.
//
// Receiving: the reader thread alone calls readMessage, which resynchronises on
// the magic after garbage and hands over a message object that the caller owns.

#include <stddef.h>
#include <stdint.h>

class OVLock;
class OVLog;

enum {
    OVMSG_ENGINE_DISCONNECT = 256,
    OVMSG_CONSOLE_DISCONNECT = 257,
    OVMSG_CONSOLE_CONNECT = 258,
    OVMSG_SNAPSHOT_AVAILABLE = 260,
    OVMSG_261 = 261,
    OVMSG_262 = 262,
    OVMSG_263 = 263,
    OVMSG_264 = 264,
    OVMSG_PROGRAM_INFO = 300,
    OVMSG_USE_CASE_STATUS = 301,
    OVMSG_START_USE_CASE = 304,
    OVMSG_FINISH_USE_CASE = 305,
    OVMSG_TAKE_SNAPSHOT = 306,
    OVMSG_CLEAR_DATA = 307,
    OVMSG_STOP_PROGRAM = 308,
    OVMSG_CMSG = 309,
    OVMSG_BASIC_RUNTIME_METRICS = 310,
    OVMSG_GC_START = 311,
    OVMSG_REQUEST_GC = 312,
    OVMSG_COV_STATE = 600,
    OVMSG_COV_CLASS_INFO = 601,
    OVMSG_COV_METHOD_INFO = 602,
    OVMSG_COV_HIT_DATA = 603
};

// The largest payload a frame can declare.
inline constexpr int OVMSG_MAX_PAYLOAD = 65535;
// The most coverage hit triples one frame carries (2 + 2730 * 24 bytes).
inline constexpr int OVMSG_MAX_HIT_TRIPLES = (OVMSG_MAX_PAYLOAD - 2) / 24;

// One received message: its id and its payload. process runs on the reader
// thread; the base form logs the message as unexpected.
class OVMessage {
public:
    OVMessage(int id, int length);
    virtual void process();
    virtual ~OVMessage();
    OVMessage(const OVMessage &) = delete;
    OVMessage &operator=(const OVMessage &) = delete;

    int getId() const { return id; }
    int getLength() const { return length; }
    unsigned char *getPayload() { return payload; }

    // Field readers at a payload offset. A field that runs past the payload is
    // logged and reads as 0 (a string as NULL).
    int getByte(int offset);
    int getShort(int offset);
    int getU2(int offset);
    int32_t getInt(int offset);
    int64_t getU4(int offset);
    int64_t getLong(int offset);
    // A new zero-terminated copy (UT_malloc; free with UT_free), or NULL when the
    // count is 0 or the bytes run past the payload.
    char *getString(int offset);

protected:
    int id;
    int length;
    unsigned char *payload;
};

class OVMessageFactory {
public:
    // A new message of the id's class with a zero-filled payload block of
    // length bytes, or NULL for an id the link does not know.
    static OVMessage *create(int id, int length);
};

// What the requests from the peer do; the controller installs them. A NULL
// entry makes the request do nothing beyond its log lines.
struct OVMessageRequests {
    void (*consoleConnect)();
    void (*startUseCase)();
    void (*finishUseCase)();
    void (*takeSnapshot)();
    void (*clearData)(int flag);
    void (*stopProgram)();
    void (*requestGC)();
};

// Set-up of the layer. The log is the controller log (the layer reads the
// levels of "ovmessage" and "error" from it); ccmLevel and errorLevel are the
// controller's cached levels of "ccm" and "error", used by the request lines.
void OVMessage_setLog(OVLog *log, int ccmLevel, int errorLevel);
// Waits first until the frames already handed over have been written.
void OVMessage_setSockets(int sendSocket, int receiveSocket);
// The link's writer thread, which sends the frames that wait. By default the
// layer makes it itself, as a plain thread, the first time a frame waits. A
// host whose threads must all be known to it (the JVM: the writer enters the
// log's lock and the socket trace's) starts it instead, before it sets the
// sockets: start runs the function it is given on a new thread of the host
// (its outcome is not looked at). With a NULL start there is no writer
// thread, and each sender writes the frames that wait before it returns; so
// it is also until the writer thread runs, or when it cannot be made.
void OVMessage_startWriter(void (*start)(void (*function)(void *)));
// NULL restores the do-nothing lock.
void OVMessage_setLock(OVLock *lock);
void OVMessage_setTimeout(int seconds);
void OVMessage_setRequests(const OVMessageRequests *requests);

// Starts a frame: takes the layer's lock and opens the frame buffer of this
// thread. length is the payload the caller means to write; the header carries
// the length actually written. Frames may nest on one thread (the lock lets a
// holder take it again): each has its own buffer.
void beginMessage(int id, int length);
// Hands the open frame to the link (or logs why it cannot go out) and
// releases the lock. The frame is written before the call returns when the
// link was idle; otherwise the link's writer thread sends it.
void endMessage();

// Field writers for the open frame of this thread (outside a frame they log
// and write nothing). writeString keeps reserve bytes free for the fields
// that follow it, cutting the text when the payload would pass 65535 bytes.
void writeByte(int value);
void writeU2(long value);
void writeInt(int32_t value);
void writeLong(int64_t value);
void writeString(const char *text, int reserve = 0);
// The payload bytes written so far in the open frame (0 outside one).
int messagePayloadSize();
// Overwrites a U2 already written at a payload offset of the open frame.
void patchU2(int offset, unsigned value);

// How far the frames waiting for the writer may grow before a sender waits
// for it to take them: a peer that reads slowly, or not at all,
// holds the senders back instead of letting the bytes pile up.
inline constexpr size_t OVMSG_PENDING_LIMIT = size_t{1024} * 1024;
// Whether a thread is writing to the link now or frames wait for a write, and
// how many bytes of whole frames wait.
bool OVMessage_linkBusy();
size_t OVMessage_pendingBytes();
// Waits until every frame handed over so far has been written (or its write
// has failed). Closing the link (OVMessage_setSockets) and the process's exit
// wait the same way.
void OVMessage_flush();

// The next message from the receiving socket, or NULL on a read failure, a
// closed connection or an id the factory does not know.
OVMessage *readMessage();

// One parameter of a console message: types 0 and 1 are texts, 2 a 32-bit
// integer, 3 and 4 a 64-bit integer; other types send nothing.
struct OVCmsgParam {
    int type;
    const char *text;
    int64_t value;
};

// The per-message senders: one frame each, fields in wire order.
void sendEngineDisconnectMessage(int code);
void sendSnapshotAvailableMessage(unsigned number, const char *first, const char *second);
void sendProgramInfoMessage(int64_t startTime, const char *programName);
void sendUseCaseStatusMessage(int started, int64_t time);
void sendCmsgMessage(int category, int severity, const char *key, int count,
                     const OVCmsgParam *params);
void sendBasicRuntimeMetricsMessage(int64_t first, int flag, const int64_t values[5]);
void sendGCStartMessage(int64_t value);
void sendCovStateMessage(int first, int second);
void sendCovClassInfoMessage(int64_t id, const char *first, const char *second, int32_t value);
void sendCovMethodInfoMessage(int64_t first, int64_t second, const char *name,
                              const char *signature, int flag, int32_t a, int32_t b, int32_t c,
                              int32_t d);
// count triples of longs; more than OVMSG_MAX_HIT_TRIPLES go out as several
// frames of the same kind, in order. A negative count sends nothing.
void sendCovHitDataMessage(int count, const int64_t *triples);

#endif
