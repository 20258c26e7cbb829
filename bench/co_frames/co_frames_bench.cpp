// Sends framed messages through the controller's message layer to a sink on the
// local host and reports how long the sink took to receive and validate them.
//
//     co_frames_bench <port> hits|status <frames> <threads> [bare]
//     co_frames_bench <port> latency <rounds>
//
// hits: coverage hit data frames of 2730 triples each (the most one frame
// holds); triple value k of frame f of sending thread t is
// (t << 40) + f * 8190 + k. status: use-case status frames; frame f of thread
// t says started = f & 1, time = t << 40 | f. The frames are shared out evenly
// among the threads, which all send at once through the layer, its lock the
// controller's link lock (OVLinkLock) over a re-entrant lock that stands for
// the JVM raw monitor: like the monitor, it puts a thread that finds it taken
// to sleep at once. With "bare" the layer's lock is that re-entrant lock alone,
// without the link lock's spin in front: the difference shows what the spin
// saves when every thread does nothing but send. After the last frame the sending side is
// shut and the sink's answer line is awaited: the time runs from the start of
// the threads to that answer. Prints one line:
//     ours <kind> <frames> <bytes> <seconds>
//
// latency: one status frame at a time on an otherwise idle link to an echoing
// sink, which answers each frame with the moment (the monotonic clock) it had
// it whole; the next frame waits for that answer. Prints
//     ours latency <rounds> <median ns> <90th percentile ns>
// of the time from the send to the sink's having the frame.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ovlinklock.h"
#include "ovlock.h"
#include "ovmessage.h"

namespace {

const int kThreadShift = 40;

// Stands for the JVM raw monitor under the link's lock: re-entrant, and a
// thread that finds it taken sleeps at once.
class RecursiveLock : public OVLock {
public:
    void lock() override { mutex.lock(); }
    void unlock() override { mutex.unlock(); }

private:
    std::recursive_mutex mutex;
};

int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool readExactly(int fd, unsigned char *out, size_t n)
{
    for (size_t got = 0; got < n;) {
        ssize_t r = read(fd, out + got, n - got);
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// The sink's line once every frame handed to the layer has left and the
// sending side is shut.
std::string answerLine(int fd)
{
    OVMessage_flush();
    shutdown(fd, SHUT_WR);
    std::string answer;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        answer += c;
    return answer;
}

void sendFrames(bool hits, int64_t thread, long frames)
{
    const int triples = OVMSG_MAX_HIT_TRIPLES;
    std::vector<int64_t> values(hits ? size_t{3} * triples : 0);
    for (long f = 0; f < frames; f++) {
        if (hits) {
            const int64_t base = (thread << kThreadShift) + static_cast<int64_t>(f) * 3 * triples;
            for (int k = 0; k < 3 * triples; k++)
                values[k] = base + k;
            sendCovHitDataMessage(triples, values.data());
        } else {
            sendUseCaseStatusMessage(static_cast<int>(f & 1), (thread << kThreadShift) | f);
        }
    }
}

int throughput(int fd, const char *kind, long frames, int threads)
{
    const bool hits = strcmp(kind, "hits") == 0;
    const long each = frames / threads;
    const long long bytes =
        static_cast<long long>(each) * threads * (hits ? 8 + 2 + 24 * 2730 : 8 + 9);
    std::atomic<bool> go{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; t++)
        senders.emplace_back([&go, hits, t, each] {
            while (!go.load())
                std::this_thread::yield();
            sendFrames(hits, t, each);
        });
    auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread &sender : senders)
        sender.join();
    std::string answer = answerLine(fd);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string want = "ok " + std::to_string(each * threads) + " " + std::to_string(bytes) + " " +
                       std::to_string(threads);
    if (answer != want) {
        fprintf(stderr, "co_frames_bench: the sink answered \"%s\", not \"%s\"\n", answer.c_str(),
                want.c_str());
        return 1;
    }
    printf("ours %s %ld %lld %.6f\n", kind, each * threads, bytes, seconds);
    return 0;
}

int latency(int fd, long rounds)
{
    std::vector<int64_t> times;
    // As many rounds again first, as the Java side does.
    for (long r = 0; r < 2 * rounds; r++) {
        const int64_t sent = nowNanos();
        sendUseCaseStatusMessage(static_cast<int>(r & 1), r);
        unsigned char answer[8];
        if (!readExactly(fd, answer, sizeof answer)) {
            fprintf(stderr, "co_frames_bench: the sink gave no answer\n");
            return 1;
        }
        int64_t arrived = 0;
        for (unsigned char byte : answer)
            arrived = static_cast<int64_t>((static_cast<uint64_t>(arrived) << 8) | byte);
        if (r >= rounds)
            times.push_back(arrived - sent);
    }
    std::string answer = answerLine(fd);
    if (answer.rfind("ok " + std::to_string(2 * rounds) + " ", 0) != 0) {
        fprintf(stderr, "co_frames_bench: the sink answered \"%s\"\n", answer.c_str());
        return 1;
    }
    std::sort(times.begin(), times.end());
    printf("ours latency %ld %lld %lld\n", rounds, static_cast<long long>(times[rounds / 2]),
           static_cast<long long>(times[rounds * 9 / 10]));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool latencyRun = argc == 4 && strcmp(argv[2], "latency") == 0;
    const bool bare = argc == 6 && strcmp(argv[5], "bare") == 0;
    if (!latencyRun && ((argc != 5 && !bare) ||
                        (strcmp(argv[2], "hits") != 0 && strcmp(argv[2], "status") != 0))) {
        fprintf(stderr, "usage: co_frames_bench <port> hits|status <frames> <threads> [bare]\n"
                        "       co_frames_bench <port> latency <rounds>\n");
        return 2;
    }
    int port = atoi(argv[1]);
    long frames = atol(argv[3]);
    int threads = latencyRun ? 1 : atoi(argv[4]);
    if (port < 1 || port > 65535 || frames < 1 || threads < 1 || threads > 255 ||
        frames < threads) {
        fprintf(stderr, "co_frames_bench: bad port, frame or thread count\n");
        return 2;
    }
    int fd = connectTo(port);
    if (fd < 0) {
        perror("co_frames_bench: connect");
        return 1;
    }
    static OVLinkLock linkLock(new RecursiveLock());
    static RecursiveLock bareLock;
    OVMessage_setLock(bare ? static_cast<OVLock *>(&bareLock) : &linkLock);
    OVMessage_setSockets(fd, fd);
    OVMessage_setTimeout(10);
    const int result = latencyRun ? latency(fd, frames) : throughput(fd, argv[2], frames, threads);
    OVMessage_setSockets(-1, -1);
    close(fd);
    return result;
}
