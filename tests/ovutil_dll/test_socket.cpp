// The TCP layer: address records, sends and receives with their time-outs and
// results, descriptors above 1024, waits interrupted by signals, and the hex
// trace of the data. The far end is a Python echo peer over real TCP, or a
// socket pair where only the local edge cases matter.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ov_test_support.h"
#include "socket_peer.h"
#include "ut_socket.h"

namespace {

// A TCP connection to the echo peer, made with the library's own calls where
// it has them.
int connectTo(int port)
{
    const int fd = UT_CreateInetStream();
    if (fd < 0)
        return -1;
    struct sockaddr_in address;
    UT_GetHostAddr(&address, "127.0.0.1", port);
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Receives exactly size bytes (several receives), or fewer on a failure.
size_t receiveAll(int fd, char *buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const int n = UT_SocketReceive(fd, buffer + got, static_cast<int>(size - got), 5);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// Fills the socket's send buffer (and the peer's receive buffer) until a
// further send would block; returns the byte count written.
size_t fillUp(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    static char chunk[4096];
    size_t total = 0;
    for (;;) {
        const ssize_t n = send(fd, chunk, sizeof chunk, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
    }
    fcntl(fd, F_SETFL, flags);
    return total;
}

struct SocketPair {
    int local = -1, remote = -1;
    SocketPair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            local = fds[0];
            remote = fds[1];
        }
    }
    ~SocketPair()
    {
        if (local >= 0)
            close(local);
        if (remote >= 0)
            close(remote);
    }
};

} // namespace

// The record is the standard 16-byte IPv4 layout: family in host order, port
// and address in network order, eight zero bytes. Anything unresolvable leaves
// all 16 bytes zero.
TEST(SocketAddress, RecordLayoutForResolvedAndUnresolvedHosts)
{
    ASSERT_EQ(16u, sizeof(struct sockaddr_in));
    struct Case {
        const char *host;
        int port;
        bool resolved;
        unsigned char port_bytes[2];
    } cases[] = {
        {"127.0.0.1", 52991, true, {0xce, 0xff}},
        {"localhost", 80, true, {0x00, 0x50}},
        {"127.0.0.1", 65535, true, {0xff, 0xff}},
        {"", 80, false, {0, 0}},
        {nullptr, 80, false, {0, 0}},
        {"127.0.0.1", 0, false, {0, 0}},
        // Would wrap to port 4464 in a 16-bit field.
        {"127.0.0.1", 70000, false, {0, 0}},
        {"127.0.0.1", -1, false, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host ? c.host : "(null)") + ":" + std::to_string(c.port));
        struct sockaddr_in address;
        memset(&address, 0xa5, sizeof address);
        EXPECT_EQ(&address, UT_GetHostAddr(&address, c.host, c.port));
        unsigned char expected[16] = {0};
        if (c.resolved) {
            const unsigned short family = AF_INET;
            memcpy(expected, &family, 2);
            expected[2] = c.port_bytes[0];
            expected[3] = c.port_bytes[1];
            expected[4] = 127;
            expected[7] = 1;
        }
        EXPECT_EQ(0, memcmp(expected, &address, 16));
    }
}

// A megabyte in one call goes out in many sends and comes back whole.
TEST(SocketTransfer, LargeSendEchoedByPythonPeer)
{
    SocketPeer peer("echo");
    ASSERT_GT(peer.port(), 0);
    const int fd = connectTo(peer.port());
    ASSERT_GE(fd, 0);
    std::vector<char> data(1 << 20);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>(i * 7 + (i >> 9));
    int sent = -3;
    std::thread sender(
        [&] { sent = UT_SocketSend(fd, data.data(), static_cast<int>(data.size()), 5); });
    std::vector<char> back(data.size());
    const size_t got = receiveAll(fd, back.data(), back.size());
    sender.join();
    EXPECT_EQ(static_cast<int>(data.size()), sent);
    ASSERT_EQ(data.size(), got);
    EXPECT_TRUE(data == back);
    EXPECT_EQ(1, UT_SocketClose(fd));
    EXPECT_EQ(std::vector<std::string>{"end eof"}, peer.finish());
}

TEST(SocketTransfer, ResultsAtTheEdges)
{
    char byte = 'x';
    // Nothing to send: done at once, whatever the socket.
    EXPECT_EQ(0, UT_SocketSend(-1, &byte, 0, 5));
    // An invalid socket fails at once instead of waiting out the time-out.
    EXPECT_EQ(-1, UT_SocketReceive(-1, &byte, 1, 5));
    EXPECT_EQ(-1, UT_SocketSend(-1, &byte, 1, 5));
    {
        SocketPair pair;
        ASSERT_GE(pair.local, 0);
        // Nothing arrives within the time-out.
        EXPECT_EQ(-2, UT_SocketReceive(pair.local, &byte, 1, 0));
        // One receive returns what is there, not what was asked for.
        ASSERT_EQ(3, write(pair.remote, "abc", 3));
        char buffer[16];
        EXPECT_EQ(3, UT_SocketReceive(pair.local, buffer, sizeof buffer, 5));
        EXPECT_EQ(0, memcmp(buffer, "abc", 3));
        EXPECT_EQ(-1, UT_SocketSend(pair.local, &byte, -4, 5));
        // No room to send within the time-out.
        ASSERT_GT(fillUp(pair.local), 0u);
        EXPECT_EQ(-1, UT_SocketSend(pair.local, &byte, 1, 0));
        char drain[65536];
        while (recv(pair.remote, drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
        // The peer closed: a receive gives 0.
        close(pair.remote);
        pair.remote = -1;
        EXPECT_EQ(0, UT_SocketReceive(pair.local, &byte, 1, 5));
        // Sending to a peer that went away is an error, not a SIGPIPE that
        // would end this process.
        std::vector<char> data(size_t{256} * 1024, 'y');
        EXPECT_EQ(-1, UT_SocketSend(pair.local, data.data(), static_cast<int>(data.size()), 5));
        EXPECT_EQ(1, UT_SocketClose(pair.local));
        // Closed already: the descriptor is not open any more.
        EXPECT_EQ(-1, UT_SocketReceive(pair.local, &byte, 1, 5));
        EXPECT_EQ(0, UT_SocketClose(pair.local));
        pair.local = -1;
    }
}

// A peer that accepts and never reads: once the socket buffers are full no
// send can make progress, and the time-out must still end the call (-1). The
// data are far more than the buffers hold, so they cannot all leave at once.
// (In a child process: a send that ignores its time-out blocks for good, and
// the alarm ends it.)
TEST(SocketTransfer, SendTimesOutAgainstAPeerThatNeverReads)
{
    ovtest::inChild([] {
        alarm(30);
        std::string failures;
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return std::string("no listener");
        const int fd = connectTo(ntohs(address.sin_port));
        const int peer = accept(listener, nullptr, nullptr);
        if (fd < 0 || peer < 0)
            return std::string("no connection");
        std::vector<char> data(size_t(20) * 1024 * 1024, 'x');
        ovtest::expectEqual(failures, "send result", "-1",
                            std::to_string(UT_SocketSend(fd, data.data(), int(data.size()), 1)));
        // The connection is still usable for what fits.
        ovtest::expectEqual(failures, "small send after draining", "1", [&] {
            char sink[65536];
            while (recv(peer, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
            return std::to_string(UT_SocketSend(fd, "y", 1, 5));
        }());
        close(peer);
        close(fd);
        close(listener);
        return failures;
    });
}

// Descriptor numbers above 1024 do not fit a select set; the waits must still
// work there, both the ready case and the time-out.
TEST(SocketTransfer, DescriptorAbove1024)
{
    const std::string unavailable = ovtest::raiseDescriptorLimit(2100);
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    SocketPeer peer("echo");
    ASSERT_GT(peer.port(), 0);
    const int low = connectTo(peer.port());
    ASSERT_GE(low, 0);
    const int fd = fcntl(low, F_DUPFD_CLOEXEC, 2000);
    ASSERT_GE(fd, 2000);
    close(low);
    char buffer[8];
    EXPECT_EQ(-2, UT_SocketReceive(fd, buffer, sizeof buffer, 0));
    EXPECT_EQ(5, UT_SocketSend(fd, "hello", 5, 5));
    ASSERT_EQ(5u, receiveAll(fd, buffer, 5));
    EXPECT_EQ(0, memcmp(buffer, "hello", 5));
    EXPECT_EQ(1, UT_SocketClose(fd));
    EXPECT_EQ(std::vector<std::string>{"end eof"}, peer.finish());
}

namespace {

std::atomic<int> signals_seen{0};

void countSignal(int)
{
    signals_seen++;
}

// SIGUSR1 with a handler installed without SA_RESTART, so that every signal
// cuts a blocking wait short with EINTR; the old action is restored after.
class InterruptedWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = countSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ASSERT_EQ(0, sigaction(SIGUSR1, &action, &old_));
        signals_seen = 0;
    }
    void TearDown() override { sigaction(SIGUSR1, &old_, nullptr); }

    // Signals the thread until at least count signals arrived or stop is set.
    static void storm(pthread_t target, int count, const std::atomic<bool> &stop)
    {
        while (signals_seen < count && !stop) {
            pthread_kill(target, SIGUSR1);
            usleep(1000);
        }
    }

    struct sigaction old_;
};

} // namespace

TEST_F(InterruptedWait, ReceiveGoesOnUntilDataArrives)
{
    SocketPair pair;
    ASSERT_GE(pair.local, 0);
    const pthread_t self = pthread_self();
    std::atomic<bool> stop{false};
    std::thread helper([&] {
        storm(self, 20, stop);
        ASSERT_EQ(1, write(pair.remote, "z", 1));
    });
    char byte = 0;
    const int result = UT_SocketReceive(pair.local, &byte, 1, 5);
    stop = true;
    helper.join();
    EXPECT_EQ(1, result);
    EXPECT_EQ('z', byte);
    EXPECT_GE(signals_seen.load(), 20);
}

TEST_F(InterruptedWait, SendGoesOnUntilThereIsRoom)
{
    SocketPair pair;
    ASSERT_GE(pair.local, 0);
    const size_t filled = fillUp(pair.local);
    ASSERT_GT(filled, 0u);
    const pthread_t self = pthread_self();
    std::atomic<bool> stop{false};
    std::thread helper([&] {
        storm(self, 20, stop);
        // Make room: read exactly what was queued, so the byte sent then is
        // still there to be checked.
        char drain[65536];
        size_t drained = 0;
        while (drained < filled) {
            const size_t want = std::min(sizeof drain, filled - drained);
            const ssize_t n = recv(pair.remote, drain, want, 0);
            if (n <= 0)
                break;
            drained += static_cast<size_t>(n);
        }
    });
    const int result = UT_SocketSend(pair.local, "q", 1, 5);
    stop = true;
    helper.join();
    EXPECT_EQ(1, result);
    EXPECT_GE(signals_seen.load(), 20);
    char byte = 0;
    EXPECT_EQ(1, recv(pair.remote, &byte, 1, 0));
    EXPECT_EQ('q', byte);
}

// Signals that keep coming do not stretch the time-out: the wait resumes with
// the time that is left and still ends.
TEST_F(InterruptedWait, TimeOutStillEndsUnderSignals)
{
    SocketPair pair;
    ASSERT_GE(pair.local, 0);
    const pthread_t self = pthread_self();
    std::atomic<bool> stop{false};
    std::thread helper([&] { storm(self, 1 << 30, stop); });
    char byte = 0;
    const int result = UT_SocketReceive(pair.local, &byte, 1, 1);
    stop = true;
    helper.join();
    EXPECT_EQ(-2, result);
    EXPECT_GT(signals_seen.load(), 0);
}
