// The engine handshake against a scripted Python Connection Manager on
// 127.0.0.1: each answer the peer can give, what the engine prints, the trace
// it writes (and the hex dump of the data), the exit status of the fatal ends,
// and the platform cases (a descriptor above 1024, a signal during the wait, a
// peer that listens late).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ov_test_support.h"
#include "ovlog.h"
#include "socket_peer.h"
#include "ut_debug.h"
#include "ut_socket.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kAcceptedLines = {"magic cabe6dfe ok", "available 1", "version 07 ok", "product 01 ok",
                              "handshake ok"};

std::string localWaiting(int port)
{
    return "\nWaiting to connect to local Orvane Console on port " + std::to_string(port) + " ...";
}

// A log file for the socket trace, installed as the process log. Logs are
// never deleted: the library keeps using the one installed last.
class TraceLog {
public:
    explicit TraceLog(const char *categories)
    {
        char name[] = "/tmp/ov-socket-trace-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        path_ = name;
        const std::string setting = std::string(categories) + ",logfile(" + path_ + ")";
        UT_SetDebugLog(new OVLog(setting.c_str(), 1, nullptr));
    }
    ~TraceLog() { unlink(path_.c_str()); }

    // The log's lines that begin with "socket: ".
    Lines socketLines() const
    {
        std::ifstream in(path_);
        Lines lines;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("socket: ", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    bool contains(const std::string &line) const
    {
        for (const std::string &l : socketLines())
            if (l == line)
                return true;
        return false;
    }

private:
    std::string path_;
};

} // namespace

// What the user sees depends on the console port and on the host text, which
// is compared exactly; the peer sees the magic, version 7 and the product.
TEST(EngineHandshake, AcceptedWithConsoleText)
{
    struct Case {
        const char *host;
        int console_port;
        int product;
        const char *expected; // %d: the peer's port
    } cases[] = {
        {"127.0.0.1", 0, 1,
         "\nWaiting to connect to local Orvane Console on port %d ....connected\n"},
        {"localhost", 0, 2,
         "\nWaiting to connect to local Orvane Console on port %d ....connected\n"},
        {"LOCALHOST", 0, 1,
         "\nWaiting to connect to Orvane Console on LOCALHOST, port %d ....connected\n"},
        {"127.0.0.1", 7000, 2,
         "\nOrvane Connection Manager is available for Console connections on port 7000\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host) + " console port " + std::to_string(c.console_port));
        SocketPeer peer("accept", c.product);
        ASSERT_GT(peer.port(), 0);
        testing::internal::CaptureStderr();
        const int fd = UT_EngineConnect(c.host, peer.port(), c.console_port, c.product);
        const std::string console = testing::internal::GetCapturedStderr();
        ASSERT_GE(fd, 0);
        char expected[256];
        snprintf(expected, sizeof expected, c.expected, peer.port());
        EXPECT_EQ(expected, console);
        EXPECT_EQ(1, UT_SocketClose(fd));
        Lines want = kAcceptedLines;
        want[3] = c.product == 1 ? "product 01 ok" : "product 02 ok";
        want.push_back("end eof");
        EXPECT_EQ(want, peer.finish());
    }
}

// The connected socket is the one the handshake ran on: it carries what
// follows the handshake.
TEST(EngineHandshake, SocketStaysUsableAfterTheHandshake)
{
    SocketPeer peer("accept", 2);
    ASSERT_GT(peer.port(), 0);
    testing::internal::CaptureStderr();
    const int fd = UT_EngineConnect("127.0.0.1", peer.port(), 0, 2);
    testing::internal::GetCapturedStderr();
    ASSERT_GE(fd, 0);
    char byte;
    // The peer sends nothing after its last answer.
    EXPECT_EQ(-2, UT_SocketReceive(fd, &byte, 1, 0));
    EXPECT_EQ(3, UT_SocketSend(fd, "end", 3, 5));
    EXPECT_EQ(1, UT_SocketClose(fd));
    const Lines lines = peer.finish();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("end eof", lines.back());
}

TEST(EngineHandshake, TraceOfASuccessfulHandshake)
{
    TraceLog log("socket:2,error");
    SocketPeer peer("accept", 1);
    ASSERT_GT(peer.port(), 0);
    testing::internal::CaptureStderr();
    const int fd = UT_EngineConnect("127.0.0.1", peer.port(), 0, 1);
    testing::internal::GetCapturedStderr();
    ASSERT_GE(fd, 0);
    UT_SocketClose(fd);
    peer.finish();
    const std::string port = std::to_string(peer.port());
    const Lines expected = {
        "socket: connecting to 127.0.0.1:" + port,
        "socket: UT_CreateInetStream() ok",
        "socket: close ok",
        "socket: resolved 127.0.0.1",
        "socket: UT_CreateInetStream() ok",
        "socket: connect ok",
        "socket: negotiating connection",
        "socket: sending magic number 0xcabe6dfe: 4",
        "socket: magic number response: 1",
        "socket: magic number ok",
        "socket: available response: 1",
        "socket: available",
        "socket: version response: 1",
        "socket: version ok",
        "socket: send product type 1: 1",
        "socket: product response: 1",
        "socket: product type ok",
        "socket: negotiation ok",
        "socket: ok: connected to server",
        "socket: close ok",
    };
    EXPECT_EQ(expected, log.socketLines());
}

// Above level 5 every byte sent and received is dumped, 8 to a row.
TEST(SocketTrace, HexDumpOfSentAndReceivedData)
{
    TraceLog log("socket:6");
    SocketPeer peer("echo");
    ASSERT_GT(peer.port(), 0);
    UT_SocketStartup();
    const int fd = UT_CreateInetStream();
    ASSERT_GE(fd, 0);
    struct sockaddr_in address;
    UT_GetHostAddr(&address, "127.0.0.1", peer.port());
    ASSERT_EQ(0, connect(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address));
    const char data[] = "AB\001CDEFGHI";
    ASSERT_EQ(10, UT_SocketSend(fd, data, 10, 5));
    char back[10];
    size_t got = 0;
    while (got < sizeof back) {
        const int n = UT_SocketReceive(fd, back + got, static_cast<int>(sizeof back - got), 5);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }
    UT_SocketClose(fd);
    peer.finish();
    const Lines lines = log.socketLines();
    const Lines sent = {"socket: > 0000: 41 42 01 43 44 45 46 47   AB.CDEFG",
                        "socket: > 0x08: 48 49                     HI"};
    Lines dumped_out;
    for (const std::string &line : lines)
        if (line.rfind("socket: > ", 0) == 0)
            dumped_out.push_back(line);
    EXPECT_EQ(sent, dumped_out);
    // The echo may arrive in pieces; each piece's rows start at its offset 0.
    bool received_dumped = false;
    for (const std::string &line : lines)
        received_dumped = received_dumped || line.rfind("socket: < 0000: 41 42", 0) == 0;
    EXPECT_TRUE(received_dumped);
}

// An unknown host is a console error and -1, so the caller can go on without
// a link; no connection is attempted.
TEST(EngineHandshake, UnknownHost)
{
    struct Case {
        const char *host;
        const char *shown;
    } cases[] = {{"", ""}, {nullptr, "(null)"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        testing::internal::CaptureStderr();
        const int fd = UT_EngineConnect(c.host, 52991, 0, 1);
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(-1, fd);
        const std::string waiting = std::string("\nWaiting to connect to Orvane Console on ") +
                                    c.shown + ", port 52991 ...\n";
        EXPECT_EQ(0u, console.find(waiting)) << console;
        EXPECT_NE(
            std::string::npos,
            console.find(std::string("Unable to connect to unknown host: \"") + c.shown + "\""))
            << console;
        EXPECT_EQ(std::string::npos, console.find('.', waiting.size())) << console;
    }
}

// Every refusal and every broken exchange ends the process with status 2
// after the step's message and the negotiation message; the peer's lines show
// what the engine had sent up to there, and a refusal's verdict is traced.
TEST(EngineHandshakeDeathTest, FailedHandshakeEndsTheProcess)
{
    struct Case {
        const char *mode;
        int peer_product;
        int product;
        const char *message;
        Lines peer_lines;
        const char *verdict; // the refused step's trace line; nullptr: no byte came
    } cases[] = {
        {"refuse-magic",
         1,
         1,
         "refused magic number",
         {"magic cabe6dfe ok", "end eof"},
         "socket: magic number bad"},
        {"busy",
         1,
         1,
         "already connected to another Orvane Engine",
         {"magic cabe6dfe ok", "available 0", "end eof"},
         "socket: not available"},
        {"bad-version",
         1,
         1,
         "Incorrect Orvane Connection Manager version number",
         {"magic cabe6dfe ok", "available 1", "version 07 ok", "end eof"},
         "socket: version bad"},
        {"bad-product",
         1,
         1,
         "Attempt to connect to Orvane Connection Manager of wrong product",
         {"magic cabe6dfe ok", "available 1", "version 07 ok", "product 01 ok", "end eof"},
         "socket: product type bad"},
        // The peer serves the other analysis kind.
        {"accept",
         1,
         2,
         "Attempt to connect to Orvane Connection Manager of wrong product",
         {"magic cabe6dfe ok", "available 1", "version 07 ok", "product 02 bad", "end eof"},
         "socket: product type bad"},
        {"close-early",
         1,
         1,
         "Receive time-out while negotiating connection",
         {"magic cabe6dfe ok", "end closed"},
         nullptr},
        // Waits out the 5 seconds of the magic's reply.
        {"silent",
         1,
         1,
         "Receive time-out while negotiating connection",
         {"magic cabe6dfe", "end eof"},
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        TraceLog log("socket:2");
        SocketPeer peer(c.mode, c.peer_product);
        ASSERT_GT(peer.port(), 0);
        const int port = peer.port();
        const std::string pattern = std::string(c.message) +
                                    ".*Unable to negotiate connection to Orvane Connection Manager";
        EXPECT_EXIT(UT_EngineConnect("127.0.0.1", port, 0, c.product), testing::ExitedWithCode(2),
                    pattern);
        EXPECT_EQ(c.peer_lines, peer.finish());
        if (c.verdict != nullptr) {
            EXPECT_TRUE(log.contains(c.verdict)) << testing::PrintToString(log.socketLines());
        }
    }
}

// A Connection Manager that is not listening yet is waited for: one attempt
// and one dot a second until it listens. The peer is told to listen only once
// the trace shows a failed attempt.
TEST(EngineHandshake, WaitsForAPeerThatListensLate)
{
    TraceLog log("socket:1");
    SocketPeer peer("late-listen");
    ASSERT_GT(peer.port(), 0);
    testing::internal::CaptureStderr();
    int fd = -1;
    std::thread engine([&] { fd = UT_EngineConnect("127.0.0.1", peer.port(), 0, 1); });
    while (!log.contains("socket: retrying..."))
        usleep(20000);
    peer.writeLine("listen");
    engine.join();
    const std::string console = testing::internal::GetCapturedStderr();
    ASSERT_GE(fd, 0);
    // The waiting line, then a dot for each of at least two attempts.
    const std::string waiting = localWaiting(peer.port());
    ASSERT_EQ(0u, console.find(waiting)) << console;
    const std::string rest = console.substr(waiting.size());
    const size_t dots = rest.find_first_not_of('.');
    EXPECT_GE(dots, 2u) << console;
    EXPECT_EQ("connected\n", rest.substr(dots == std::string::npos ? rest.size() : dots));
    EXPECT_TRUE(log.contains("socket: connect failed"));
    UT_SocketClose(fd);
    Lines want = kAcceptedLines;
    want.push_back("end eof");
    EXPECT_EQ(want, peer.finish());
}

// With every descriptor below 1100 taken, the handshake's socket is above
// 1024, where a select set would not reach.
TEST(EngineHandshake, SocketAbove1024)
{
    const std::string unavailable = ovtest::raiseDescriptorLimit(1200);
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    SocketPeer peer("accept", 1);
    ASSERT_GT(peer.port(), 0);
    std::vector<int> fillers;
    for (;;) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
        if (fd >= 1100)
            break;
    }
    testing::internal::CaptureStderr();
    const int fd = UT_EngineConnect("127.0.0.1", peer.port(), 0, 1);
    testing::internal::GetCapturedStderr();
    for (int filler : fillers)
        close(filler);
    EXPECT_GT(fd, 1024);
    EXPECT_EQ(1, UT_SocketClose(fd));
    Lines want = kAcceptedLines;
    want.push_back("end eof");
    EXPECT_EQ(want, peer.finish());
}

namespace {

std::atomic<int> handshake_signals{0};

void countHandshakeSignal(int)
{
    handshake_signals++;
}

} // namespace

// Signals delivered while the engine waits for the magic's reply (handler
// without SA_RESTART, so each wait is cut short) do not end the handshake.
TEST(EngineHandshake, SignalsDuringTheWait)
{
    struct sigaction action, old;
    memset(&action, 0, sizeof action);
    action.sa_handler = countHandshakeSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &old));
    SocketPeer peer("wait-go", 1);
    ASSERT_GT(peer.port(), 0);
    const pthread_t engine_thread = pthread_self();
    // Before the helper starts: capturing flushes every stream, the peer's too,
    // which the helper may be reading.
    testing::internal::CaptureStderr();
    std::thread helper([&] {
        if (peer.readLine() != "magic read")
            return;
        // The engine now waits for the reply.
        while (handshake_signals < 20) {
            pthread_kill(engine_thread, SIGUSR1);
            usleep(1000);
        }
        peer.writeLine("go");
    });
    const int fd = UT_EngineConnect("127.0.0.1", peer.port(), 0, 1);
    testing::internal::GetCapturedStderr();
    helper.join();
    sigaction(SIGUSR1, &old, nullptr);
    ASSERT_GE(fd, 0);
    EXPECT_GE(handshake_signals.load(), 20);
    UT_SocketClose(fd);
    Lines want = kAcceptedLines;
    want.push_back("end eof");
    EXPECT_EQ(want, peer.finish());
}
