// The controller's frames: exact bytes of every frame the engine sends, every
// frame it reads and what each one does, resynchronisation on the magic, the
// payload limit, and a Python reader as an outside judge of what we build.

#include <gtest/gtest.h>

#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ov_test_support.h"
#include "ovlog.h"
#include "ovmessage.h"

namespace {

std::string unhex(const std::string &text)
{
    std::string out;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> requestsSeen;

// A connected pair: the engine's end is the layer's socket; the test talks on
// the other end, where everything the engine sends is collected.
class Link : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        log = new OVLog(("ovmessage:3,error,ccm:2,logfile(" + dir.file("log") + ")").c_str(), 1,
                        &lock);
        OVMessage_setLog(log, 2, 1);
        OVMessage_setSockets(sv[0], sv[0]);
        OVMessage_setLock(&lock);
        OVMessage_setTimeout(10);
        static const OVMessageRequests handlers = {
            [] { requestsSeen.push_back("consoleConnect"); },
            [] { requestsSeen.push_back("startUseCase"); },
            [] { requestsSeen.push_back("finishUseCase"); },
            [] { requestsSeen.push_back("takeSnapshot"); },
            [](int flag) { requestsSeen.push_back("clearData " + std::to_string(flag)); },
            [] { requestsSeen.push_back("stopProgram"); },
            [] { requestsSeen.push_back("requestGC"); },
        };
        OVMessage_setRequests(&handlers);
        requestsSeen.clear();
        drain = std::thread([this] {
            char buffer[65536];
            ssize_t n;
            while ((n = read(sv[1], buffer, sizeof buffer)) > 0)
                received.append(buffer, static_cast<size_t>(n));
        });
    }

    void TearDown() override
    {
        closeEngineEnd();
        if (sv[1] >= 0)
            close(sv[1]);
        OVMessage_setSockets(-1, -1);
        OVMessage_setLock(nullptr);
        OVMessage_setRequests(nullptr);
        OVMessage_setLog(nullptr, 0, 0);
        delete log;
    }

    // Everything the engine sent, once its end is closed.
    std::string sent()
    {
        closeEngineEnd();
        return received;
    }

    void closeEngineEnd()
    {
        if (sv[0] >= 0) {
            OVMessage_flush();
            shutdown(sv[0], SHUT_WR);
            if (drain.joinable())
                drain.join();
        }
    }

    void peerWrites(const std::string &bytes)
    {
        ASSERT_EQ(write(sv[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    std::string logText() { return ovtest::readFile(dir.file("log")); }

    std::string judge(const std::string &bytes)
    {
        std::string file = dir.write("frames.bin", bytes);
        int status = 0;
        std::string out = ovtest::runCommand(
            "python3 '" OV_SOURCE_DIR "/tests/ovcontroller_dll/py/frames.py' '" + file + "'",
            &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

    ovtest::ScratchDir dir;
    ovtest::RecursiveLock lock;
    OVLog *log = nullptr;
    int sv[2] = {-1, -1};
    std::thread drain;
    std::string received;
};

struct SentCase {
    const char *name;
    void (*send)();
    const char *bytes;  // the whole frame, header included
    const char *judged; // the Python reader's line for it
};

const int64_t kMetrics[5] = {1, 2, 3, 4, 5};
const int64_t kHits[3] = {1, -1, 0x100};
const OVCmsgParam kParams[6] = {{1, "ab", 0},    {0, nullptr, 0}, {2, nullptr, -2},
                                {3, nullptr, 5}, {4, nullptr, 6}, {9, nullptr, 0}};

const SentCase kSent[] = {
    {"EngineDisconnect", [] { sendEngineDisconnectMessage(2); }, "76ba45d3 0100 0001 02", "256 2"},
    {"SnapshotAvailable", [] { sendSnapshotAvailableMessage(7, "ab", nullptr); },
     "76ba45d3 0104 0008 0007 0002 6162 0000", "260 7 'ab' ''"},
    {"ProgramInfo", [] { sendProgramInfoMessage(0x0102030405060708LL, "Main"); },
     "76ba45d3 012c 000e 0102030405060708 0004 4d61696e", "300 72623859790382856 'Main'"},
    {"UseCaseStatus", [] { sendUseCaseStatusMessage(1, -1); },
     "76ba45d3 012d 0009 01 ffffffffffffffff", "301 1 -1"},
    {"Cmsg", [] { sendCmsgMessage(1, 3, "k", 6, kParams); },
     "76ba45d3 0135 0027 01 03 0001 6b 06 001f 01 0002 6162 01 0000 02 fffffffe"
     " 03 0000000000000005 04 0000000000000006",
     "309 1 3 'k' 6 31 s:'ab' s:'' i:-2 q:5 q:6"},
    {"BasicRuntimeMetrics", [] { sendBasicRuntimeMetricsMessage(10, 1, kMetrics); },
     "76ba45d3 0136 0031 000000000000000a 01 0000000000000001 0000000000000002"
     " 0000000000000003 0000000000000004 0000000000000005",
     "310 10 1 1 2 3 4 5"},
    {"GCStart", [] { sendGCStartMessage(0x1122334455667788LL); },
     "76ba45d3 0137 0008 1122334455667788", "311 1234605616436508552"},
    {"CovState", [] { sendCovStateMessage(1, 0x1ff); }, "76ba45d3 0258 0002 01 ff", "600 1 255"},
    {"CovClassInfo", [] { sendCovClassInfoMessage(3, "A", "", -1); },
     "76ba45d3 0259 0011 0000000000000003 0001 41 0000 ffffffff", "601 3 'A' '' -1"},
    {"CovMethodInfo", [] { sendCovMethodInfoMessage(1, 2, "m", "()V", 1, 1, 2, 3, 0x7fffffff); },
     "76ba45d3 025a 0029 0000000000000001 0000000000000002 0001 6d 0003 282956 01"
     " 00000001 00000002 00000003 7fffffff",
     "602 1 2 'm' '()V' 1 1 2 3 2147483647"},
    {"CovHitData", [] { sendCovHitDataMessage(1, kHits); },
     "76ba45d3 025b 001a 0001 0000000000000001 ffffffffffffffff 0000000000000100",
     "603 1 1 -1 256"},
    {"CovHitDataEmpty", [] { sendCovHitDataMessage(0, nullptr); }, "76ba45d3 025b 0002 0000",
     "603 0"},
};

TEST_F(Link, EverySentFrameHasItsExactBytesAndThePythonReaderAgrees)
{
    std::string expected;
    std::string judged;
    for (const SentCase &c : kSent) {
        c.send();
        expected += unhex(c.bytes);
        judged += std::string(c.judged) + "\n";
    }
    std::string bytes = sent();
    // Compared frame by frame, so a failure names the frame.
    size_t pos = 0;
    for (const SentCase &c : kSent) {
        std::string want = unhex(c.bytes);
        EXPECT_EQ(ovtest::hex(bytes.substr(pos, want.size())), ovtest::hex(want)) << c.name;
        pos += want.size();
    }
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(judge(bytes), judged);
}

TEST_F(Link, FieldsThatDoNotFitAreCutOrSplitSoHeadersHold)
{
    // A U2 value above 65535 keeps its low 16 bits after an error line.
    beginMessage(OVMSG_SNAPSHOT_AVAILABLE, 6);
    writeU2(65537);
    writeString(nullptr);
    writeString(nullptr);
    endMessage();
    // A text too long for the payload is cut so that the frame still fits,
    // with the fields after it intact.
    std::string huge(70000, 'x');
    sendProgramInfoMessage(5, huge.c_str());
    sendCovClassInfoMessage(1, huge.c_str(), "tail", 9);
    OVCmsgParam params[2] = {{1, huge.c_str(), 0}, {2, nullptr, 77}};
    sendCmsgMessage(1, 3, huge.c_str(), 2, params);
    OVCmsgParam three[3] = {{1, huge.c_str(), 0}, {1, "ab", 0}, {3, nullptr, 8}};
    sendCmsgMessage(1, 3, "k", 3, three);
    // 2731 hit triples need two frames of the same kind, in order.
    std::vector<int64_t> hits(size_t{3} * 2731);
    for (size_t i = 0; i < hits.size(); ++i)
        hits[i] = static_cast<int64_t>(i);
    sendCovHitDataMessage(2731, hits.data());

    std::string bytes = sent();
    EXPECT_EQ(ovtest::hex(bytes.substr(0, 14)), "76ba45d3010400060001"
                                                "00000000");
    std::string out = judge(bytes);
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 7u) << out.substr(0, 300);
    EXPECT_EQ(lines[0], "260 1 '' ''");
    // The long text got exactly the room its frame had left, after the fields
    // that follow it: 8 + 2 + 65525 bytes; 8 + 2 + 65515 + 2 + 4 + 4; a key of
    // 65520 bytes that leaves the long parameter text none, with the declared
    // parameter size still right.
    EXPECT_EQ(ovtest::hex(bytes.substr(14, 8)), "76ba45d3012cffff");
    EXPECT_EQ(lines[1], "300 5 '" + std::string(65525, 'x') + "'");
    EXPECT_EQ(lines[2], "601 1 '" + std::string(65515, 'x') + "' 'tail' 9");
    EXPECT_EQ(lines[3], "309 1 3 '" + std::string(65520, 'x') + "' 2 8 s:'' i:77");
    // 1 + 1 + 3 + 1 + 2, then the data: 1 + 2 + 65510, 1 + 2 + 2 and 1 + 8.
    EXPECT_EQ(lines[4], "309 1 3 'k' 3 65527 s:'" + std::string(65510, 'x') + "' s:'ab' q:8");
    EXPECT_EQ(lines[5].substr(0, 11), "603 2730 0 ");
    EXPECT_EQ(lines[5].substr(lines[5].size() - 15), " 8187 8188 8189");
    EXPECT_EQ(lines[6], "603 1 8190 8191 8192");
    std::string text = logText();
    EXPECT_NE(text.find("error: value overflows U2: 65537\n"), std::string::npos);
    EXPECT_NE(text.find("error: string too long (70000): xxx"), std::string::npos);
}

TEST_F(Link, WithoutASocketNothingIsSentAndTheFrameIsLogged)
{
    OVMessage_setSockets(-1, -1);
    sendGCStartMessage(1);
    EXPECT_EQ(sent(), "");
    EXPECT_NE(logText().find("error: no fd for send\n"), std::string::npos);
}

TEST_F(Link, FramesFromManyThreadsNeverMix)
{
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([t] {
            std::string name(100 + t, static_cast<char>('a' + t));
            for (int i = 0; i < 200; ++i)
                sendProgramInfoMessage(i, name.c_str());
        });
    for (std::thread &s : senders)
        s.join();
    std::string out = judge(sent());
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 800);
}

// ---- several threads at full speed, and a link that is busy or idle ---------

// Frame i of sending thread t: its kind is i % 4, and every one carries the
// key t << 32 | i, so the sink can tell whose frame it is and where it belongs.
int64_t frameKey(int thread, int i)
{
    return (static_cast<int64_t>(thread) << 32) | i;
}

std::string frameName(int thread, int i)
{
    return std::string(static_cast<size_t>(i * 7 % 300), static_cast<char>('a' + thread));
}

int hitTriples(int i)
{
    return i == 2 ? OVMSG_MAX_HIT_TRIPLES : i * 37 % 200 + 1;
}

void sendThreadFrame(int thread, int i)
{
    const int64_t key = frameKey(thread, i);
    switch (i % 4) {
    case 0: sendUseCaseStatusMessage(i & 1, key); break;
    case 1: sendProgramInfoMessage(key, frameName(thread, i).c_str()); break;
    case 2: {
        std::vector<int64_t> values(size_t{3} * static_cast<size_t>(hitTriples(i)));
        for (size_t k = 0; k < values.size(); ++k)
            values[k] = key + static_cast<int64_t>(k);
        sendCovHitDataMessage(hitTriples(i), values.data());
        break;
    }
    default: sendCovClassInfoMessage(key, frameName(thread, i).c_str(), "t", i); break;
    }
}

// The Python reader's line for that frame.
std::string threadFrameLine(int thread, int i)
{
    const std::string key = std::to_string(frameKey(thread, i));
    switch (i % 4) {
    case 0: return "301 " + std::to_string(i & 1) + " " + key;
    case 1: return "300 " + key + " '" + frameName(thread, i) + "'";
    case 2: {
        std::string line = "603 " + std::to_string(hitTriples(i));
        for (int k = 0; k < 3 * hitTriples(i); ++k)
            line += " " + std::to_string(frameKey(thread, i) + k);
        return line;
    }
    default: return "601 " + key + " '" + frameName(thread, i) + "' 't' " + std::to_string(i);
    }
}

void sendStatusFrame(int thread, int i)
{
    sendUseCaseStatusMessage(i & 1, frameKey(thread, i));
}

std::string statusFrameLine(int thread, int i)
{
    return "301 " + std::to_string(i & 1) + " " + std::to_string(frameKey(thread, i));
}

// Starts the threads, each sending its frames 0 to each - 1 as fast as it
// can, and waits until they have all returned.
void sendFromThreads(int threads, int each, void (*send)(int thread, int i))
{
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([t, each, send] {
            for (int i = 0; i < each; ++i)
                send(t, i);
        });
    for (std::thread &sender : senders)
        sender.join();
}

// Waits (at most 20 s: a guard against a hang) until every frame handed over
// has been written, with no further send.
bool linkGoesQuiet()
{
    for (int i = 0; i < 2000 && OVMessage_linkBusy(); ++i)
        usleep(10000);
    return !OVMessage_linkBusy();
}

// The sink's verdict on the judged lines: every frame whole and as sent, each
// thread's frames in their order, and the count of each thread's frames.
std::vector<int> countPerThread(const std::string &judgedLines, int threads, std::string *fault,
                                std::string (*lineOf)(int thread, int i) = threadFrameLine)
{
    std::vector<int> next(static_cast<size_t>(threads), 0);
    std::istringstream stream(judgedLines);
    for (std::string line; std::getline(stream, line);) {
        std::istringstream fields(line);
        int64_t id = 0, first = 0, second = 0;
        fields >> id >> first >> second;
        const int64_t key = id == 301 || id == 603 ? second : first;
        const int thread = static_cast<int>(key >> 32);
        if (thread < 0 || thread >= threads) {
            *fault = "a frame of no sending thread: " + line.substr(0, 80);
            break;
        }
        const int i = next[static_cast<size_t>(thread)]++;
        if (line != lineOf(thread, i)) {
            *fault = "thread " + std::to_string(thread) + ", frame " + std::to_string(i) +
                     ": got " + line.substr(0, 80);
            break;
        }
    }
    return next;
}

TEST_F(Link, ThreadsSendingAtFullSpeedLoseNoFrameAndKeepTheirOrder)
{
    const int threads = 8;
    const int each = 600;
    sendFromThreads(threads, each, sendThreadFrame);
    // Nothing was left behind for a later send to take along.
    EXPECT_TRUE(linkGoesQuiet());
    EXPECT_EQ(OVMessage_pendingBytes(), 0u);
    std::string fault;
    std::vector<int> counts = countPerThread(judge(sent()), threads, &fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(counts, std::vector<int>(threads, each));
}

TEST_F(Link, OneThreadSendingAtFullSpeedLosesNoFrameAndKeepsItsOrder)
{
    // Its frames come faster than one write each: most of them wait for the
    // link's writer thread, whole and in order.
    const int each = 4000;
    sendFromThreads(1, each, sendThreadFrame);
    EXPECT_TRUE(linkGoesQuiet());
    std::string fault;
    std::vector<int> counts = countPerThread(judge(sent()), 1, &fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(counts, std::vector<int>(1, each));
}

// A link of its own whose far end the test reads when it chooses.
class QuietLink : public Link {
protected:
    void SetUp() override
    {
        Link::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        OVMessage_setSockets(pair[0], pair[0]);
    }
    void TearDown() override
    {
        OVMessage_setSockets(sv[0], sv[0]);
        close(pair[0]);
        close(pair[1]);
        Link::TearDown();
    }

    // Exactly n bytes from the far end (at most 20 s: a guard against a hang).
    std::string farEndReads(size_t n)
    {
        std::string out;
        char buffer[65536];
        while (out.size() < n) {
            pollfd p = {pair[1], POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0)
                break;
            ssize_t got = read(pair[1], buffer, std::min(sizeof buffer, n - out.size()));
            if (got <= 0)
                break;
            out.append(buffer, static_cast<size_t>(got));
        }
        return out;
    }

    // Whether the far end has nothing more to read now.
    bool farEndEmpty()
    {
        pollfd p = {pair[1], POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }

    // Starts a thread whose hit data frame cannot leave while the far end
    // does not read (the socket takes little), and waits until it writes.
    std::thread blockedWriter()
    {
        int small = 4096;
        EXPECT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        std::thread writer([] {
            std::vector<int64_t> values(size_t{3} * OVMSG_MAX_HIT_TRIPLES, 9);
            sendCovHitDataMessage(OVMSG_MAX_HIT_TRIPLES, values.data());
        });
        for (int i = 0; i < 2000 && !OVMessage_linkBusy(); ++i)
            usleep(10000);
        EXPECT_TRUE(OVMessage_linkBusy());
        return writer;
    }

    int pair[2] = {-1, -1};
};

const size_t kStatusFrame = 8 + 9;
const size_t kFullHitFrame = 8 + 2 + 24 * size_t{OVMSG_MAX_HIT_TRIPLES};

TEST_F(QuietLink, AFrameOnAnIdleLinkArrivesWithoutAnotherSend)
{
    // First a burst from several threads, read as it comes.
    const int threads = 4;
    const int each = 300;
    const size_t burst = size_t{threads} * each * kStatusFrame;
    std::thread reader([&] { EXPECT_EQ(farEndReads(burst).size(), burst); });
    sendFromThreads(threads, each, sendStatusFrame);
    reader.join();
    EXPECT_TRUE(farEndEmpty());
    // Then one frame, and nothing after it: it is there at once, whole; so
    // is another one once the link's writer thread has long gone to sleep.
    sendUseCaseStatusMessage(1, 42);
    EXPECT_EQ(ovtest::hex(farEndReads(kStatusFrame)), "76ba45d3012d000901000000000000002a");
    EXPECT_TRUE(linkGoesQuiet());
    EXPECT_TRUE(farEndEmpty());
    usleep(200000);
    sendUseCaseStatusMessage(0, 43);
    EXPECT_EQ(ovtest::hex(farEndReads(kStatusFrame)), "76ba45d3012d000900000000000000002b");
    EXPECT_TRUE(linkGoesQuiet());
    EXPECT_TRUE(farEndEmpty());
}

TEST_F(QuietLink, FramesThatComeWhileAnotherThreadWritesLeaveAfterItsWriteInOrder)
{
    std::thread writer = blockedWriter();
    // Every sender returns at once: its frames wait, whole, for the writer.
    const int threads = 4;
    const int each = 50;
    sendFromThreads(threads, each, sendStatusFrame);
    const size_t handedOver = size_t{threads} * each * kStatusFrame;
    EXPECT_TRUE(OVMessage_linkBusy());
    EXPECT_EQ(OVMessage_pendingBytes(), handedOver);
    // The far end reads: the writer's frame first, then all the others.
    std::string bytes = farEndReads(kFullHitFrame + handedOver);
    writer.join();
    EXPECT_TRUE(linkGoesQuiet());
    EXPECT_EQ(OVMessage_pendingBytes(), 0u);
    EXPECT_TRUE(farEndEmpty());
    ASSERT_EQ(bytes.size(), kFullHitFrame + handedOver);
    EXPECT_EQ(ovtest::hex(bytes.substr(0, 10)), "76ba45d3025bfff20aaa");
    std::string fault;
    std::vector<int> counts =
        countPerThread(judge(bytes.substr(kFullHitFrame)), threads, &fault, statusFrameLine);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(counts, std::vector<int>(threads, each));
}

TEST_F(QuietLink, ASenderWaitsWhileTheWaitingFramesFillTheirLimit)
{
    std::thread writer = blockedWriter();
    // More hit data than the limit holds: its sender is held back.
    const int frames = static_cast<int>(2 * OVMSG_PENDING_LIMIT / kFullHitFrame);
    std::atomic<bool> done{false};
    std::thread sender([&] {
        std::vector<int64_t> values(size_t{3} * OVMSG_MAX_HIT_TRIPLES);
        for (int i = 0; i < frames; ++i) {
            for (size_t k = 0; k < values.size(); ++k)
                values[k] = frameKey(0, i) + static_cast<int64_t>(k);
            sendCovHitDataMessage(OVMSG_MAX_HIT_TRIPLES, values.data());
        }
        done = true;
    });
    for (int i = 0; i < 2000 && OVMessage_pendingBytes() + kFullHitFrame <= OVMSG_PENDING_LIMIT;
         ++i)
        usleep(10000);
    EXPECT_GT(OVMessage_pendingBytes() + kFullHitFrame, OVMSG_PENDING_LIMIT);
    EXPECT_LE(OVMessage_pendingBytes(), OVMSG_PENDING_LIMIT);
    EXPECT_FALSE(done.load());
    // Once the far end reads, everything leaves, in order.
    std::string bytes = farEndReads(kFullHitFrame * static_cast<size_t>(frames + 1));
    writer.join();
    sender.join();
    EXPECT_TRUE(farEndEmpty());
    ASSERT_EQ(bytes.size(), kFullHitFrame * static_cast<size_t>(frames + 1));
    for (int i = 0; i < frames; ++i) {
        const std::string frame = bytes.substr(kFullHitFrame * static_cast<size_t>(i + 1), 18);
        EXPECT_EQ(ovtest::hex(frame),
                  "76ba45d3025bfff20aaa" +
                      ovtest::hex(std::string{0, 0, 0, 0, 0, 0, static_cast<char>(i >> 8),
                                              static_cast<char>(i & 0xff)}))
            << i;
    }
}

TEST_F(Link, AFrameBegunInsideAnotherLeavesWholeBeforeIt)
{
    // A holder of the lock that starts another frame: the inner one is whole
    // on the wire, and the outer one follows it, whole as well.
    beginMessage(OVMSG_SNAPSHOT_AVAILABLE, 8);
    writeU2(3);
    sendGCStartMessage(5);
    writeString("a");
    writeString("b");
    endMessage();
    EXPECT_EQ(ovtest::hex(sent()), "76ba45d3013700080000000000000005"
                                   "76ba45d3010400080003000161000162");
}

struct ReadCase {
    const char *bytes;
    int id;
    const char *request; // what process() did ("" for nothing)
    const char *logged;  // a line the log must hold ("" for none)
};

const ReadCase kRead[] = {
    {"76ba45d3 0101 0001 00", 257, "", "ccm: ignoring ConsoleDisconnectMessage\n"},
    {"76ba45d3 0102 0000", 258, "consoleConnect", "ccm: processing ConsoleConnectMessage\n"},
    {"76ba45d3 0130 0001 00", 304, "startUseCase", "ccm: done processing StartUseCaseMessage\n"},
    {"76ba45d3 0131 0001 00", 305, "finishUseCase", "ccm: processing FinishUseCaseMessage\n"},
    {"76ba45d3 0132 0001 00", 306, "takeSnapshot", "ccm: processing TakeSnapshotMessage\n"},
    {"76ba45d3 0133 0001 05", 307, "clearData 5", "ccm: processing ClearDataMessage\n"},
    // Without its byte a clear request clears with flag 0.
    {"76ba45d3 0133 0000", 307, "clearData 0", "error: not enough data for byte at 0 (0)\n"},
    {"76ba45d3 0134 0000", 308, "stopProgram", ""},
    {"76ba45d3 0138 0000", 312, "requestGC", "ccm: processing RequestGCMessage\n"},
    // The engine's own messages and 261-264 are only logged.
    {"76ba45d3 012c 0002 0000", 300, "", "errorUnexpected message from CM: 300\n"},
    {"76ba45d3 0105 0002 0001", 261, "", "errorUnexpected message from CM: 261\n"},
    {"76ba45d3 025b 0002 0000", 603, "", "errorUnexpected message from CM: 603\n"},
};

TEST_F(Link, EveryReadFrameBecomesItsMessageAndDoesItsPart)
{
    for (const ReadCase &c : kRead) {
        requestsSeen.clear();
        peerWrites(unhex(c.bytes));
        OVMessage *message = readMessage();
        ASSERT_NE(message, nullptr) << c.bytes;
        EXPECT_EQ(message->getId(), c.id);
        EXPECT_EQ(message->getLength(), static_cast<int>(unhex(c.bytes).size()) - 8);
        message->process();
        delete message;
        EXPECT_EQ(requestsSeen.empty() ? "" : requestsSeen[0], std::string(c.request)) << c.bytes;
        EXPECT_NE(logText().find(c.logged), std::string::npos) << c.logged;
    }
}

TEST_F(Link, UnknownIdsEndTheReadWithTheirPayloadUnread)
{
    for (const char *bytes : {"76ba45d3 0103 0001 00", "76ba45d3 012e 0000", "76ba45d3 0000 0000",
                              "76ba45d3 ffff 0000"}) {
        peerWrites(unhex(bytes));
        EXPECT_EQ(readMessage(), nullptr) << bytes;
        // Whatever payload followed stays in the stream; drop it for the next case.
        if (unhex(bytes).size() > 8) {
            char skip;
            ASSERT_EQ(read(sv[0], &skip, 1), 1);
        }
    }
    std::string text = logText();
    EXPECT_NE(text.find("error: unable to create message ID 259, len 1.\n"), std::string::npos);
    EXPECT_NE(text.find("error: unable to create message ID 302, len 0.\n"), std::string::npos);
    EXPECT_NE(text.find("error: unable to create message ID 65535, len 0.\n"), std::string::npos);
}

TEST_F(Link, GarbageBeforeAFrameIsSkippedWithOneReportPerProcess)
{
    // Plain garbage, then a break inside a magic, then a repeated first magic
    // byte: "76 76 BA 45 D3" is a magic after its first byte.
    peerWrites(unhex("00 ff 76ba 45 76ba45d3 0133 0001 01"));
    peerWrites(unhex("13 76 76ba45d3 0133 0001 02"));
    peerWrites(unhex("76 76 76 ba 76ba45 76ba45d3 0133 0001 03"));
    for (int flag = 1; flag <= 3; ++flag) {
        OVMessage *message = readMessage();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->getId(), OVMSG_CLEAR_DATA);
        EXPECT_EQ(message->getByte(0), flag);
        delete message;
    }
    std::string text = logText();
    size_t first = text.find("error: message synch problem; resynchronizing\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("error: message synch problem", first + 1), std::string::npos);
    EXPECT_NE(text.find("ovmessage: header: expected 0x76, got 0xff\n"), std::string::npos);
}

TEST_F(Link, AClosedOrBrokenPeerEndsTheReadWithItsReason)
{
    struct Case {
        const char *bytes;
        const char *line;
    } cases[] = {
        {"", "error: unable to read header\nerror: error reading message header.\n"},
        {"76ba45", "error: unable to read header\nerror: error reading message header.\n"},
        {"76ba45d3 01", "error: error reading message id.\n"},
        {"76ba45d3 0133 00", "error: error reading message data length.\n"},
        {"76ba45d3 0133 0004 0102", "error: error reading message data.\n"},
    };
    for (const Case &c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::string bytes = unhex(c.bytes);
        ASSERT_EQ(write(pair[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(pair[1]);
        OVMessage_setSockets(sv[0], pair[0]);
        EXPECT_EQ(readMessage(), nullptr) << c.bytes;
        close(pair[0]);
        std::string text = logText();
        EXPECT_NE(text.find(std::string("error: error reading message data\n") + c.line),
                  std::string::npos)
            << c.line;
    }
}

TEST_F(Link, AReadThatTimesOutWaitsAgainAndTheFrameArrivesWhole)
{
    // A frame broken off after its magic: each time-out of the receive is
    // logged and the read waits again, until the rest comes.
    OVMessage_setTimeout(1);
    OVMessage *message = nullptr;
    std::thread reader([&] { message = readMessage(); });
    peerWrites(unhex("76ba45d3"));
    for (int i = 0; i < 2000 && logText().find("ovmessage: timeout reading message data\n") ==
                                    std::string::npos;
         ++i)
        usleep(10000);
    EXPECT_NE(logText().find("ovmessage: timeout reading message data\n"), std::string::npos);
    peerWrites(unhex("0133 0001 05"));
    reader.join();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->getId(), OVMSG_CLEAR_DATA);
    EXPECT_EQ(message->getByte(0), 5);
    delete message;
}

TEST_F(Link, ASendToAPeerThatNeverReadsTimesOutAndTheEngineGoesOn)
{
    // A link of its own whose far end takes nothing: once its buffer is full,
    // each frame waits for the time-out, is logged, and the sender goes on.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    OVMessage_setSockets(pair[0], sv[0]);
    OVMessage_setTimeout(1);
    std::vector<int64_t> hits(size_t{3} * 2000, 7);
    for (int i = 0; i < 400 && logText().find("error: error sending ") == std::string::npos; ++i)
        sendCovHitDataMessage(2000, hits.data());
    EXPECT_NE(logText().find("error: error sending "), std::string::npos);
    // The lock is free again: the next frame is tried (and fails the same way).
    sendCovStateMessage(1, 2);
    OVMessage_setSockets(sv[0], sv[0]);
    close(pair[0]);
    close(pair[1]);
}

TEST(Message, FieldReadersCheckThePayloadEnd)
{
    OVMessage *message = OVMessageFactory::create(OVMSG_262, 15);
    ASSERT_NE(message, nullptr);
    memcpy(message->getPayload(), unhex("ff fe 80000001 0003 616263 0000 0001").data(), 15);
    EXPECT_EQ(message->getByte(0), 0xff);
    EXPECT_EQ(message->getShort(0), -2);
    EXPECT_EQ(message->getU2(0), 0xfffe);
    EXPECT_EQ(message->getInt(2), static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(message->getU4(2), 0x80000001LL);
    EXPECT_EQ(message->getLong(0), static_cast<int64_t>(0xfffe800000010003ULL));
    EXPECT_EQ(ovtest::take(message->getString(6)), "abc");
    // An empty string reads as NULL; so does one whose bytes pass the end.
    EXPECT_EQ(message->getString(11), nullptr);
    EXPECT_EQ(message->getString(13), nullptr);
    // Past the end every reader gives 0.
    EXPECT_EQ(message->getByte(15), 0);
    EXPECT_EQ(message->getShort(14), 0);
    EXPECT_EQ(message->getU2(14), 0);
    EXPECT_EQ(message->getInt(12), 0);
    EXPECT_EQ(message->getU4(12), 0);
    EXPECT_EQ(message->getLong(8), 0);
    EXPECT_EQ(message->getByte(-1), 0);
    delete message;
}

} // namespace
