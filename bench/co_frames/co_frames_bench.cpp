// Sends framed messages through the controller's message layer to a sink on the
// local host and reports how long the sink took to receive and validate them.
//
//     co_frames_bench <port> hits|status <frames>
//
// hits: coverage hit data frames of 2730 triples each (the most one frame
// holds); triple value k of frame f is f * 8190 + k. status: use-case status
// frames; frame f says started = f & 1, time = f. After the last frame the
// sending side is shut and the sink's answer line is awaited: the time runs
// from the first send to that answer. Prints one line:
//     ours <kind> <frames> <bytes> <seconds>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ovmessage.h"

namespace {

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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || (strcmp(argv[2], "hits") != 0 && strcmp(argv[2], "status") != 0)) {
        fprintf(stderr, "usage: co_frames_bench <port> hits|status <frames>\n");
        return 2;
    }
    int port = atoi(argv[1]);
    long frames = atol(argv[3]);
    bool hits = strcmp(argv[2], "hits") == 0;
    if (port < 1 || port > 65535 || frames < 1) {
        fprintf(stderr, "co_frames_bench: bad port or frame count\n");
        return 2;
    }
    int fd = connectTo(port);
    if (fd < 0) {
        perror("co_frames_bench: connect");
        return 1;
    }
    OVMessage_setSockets(fd, fd);
    OVMessage_setTimeout(10);

    const int triples = OVMSG_MAX_HIT_TRIPLES;
    std::vector<int64_t> values(size_t{3} * triples);
    long long bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (long f = 0; f < frames; f++) {
        if (hits) {
            for (int k = 0; k < 3 * triples; k++)
                values[k] = static_cast<int64_t>(f) * 3 * triples + k;
            sendCovHitDataMessage(triples, values.data());
            bytes += 8 + 2 + 24 * triples;
        } else {
            sendUseCaseStatusMessage(static_cast<int>(f & 1), f);
            bytes += 8 + 9;
        }
    }
    shutdown(fd, SHUT_WR);
    std::string answer;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        answer += c;
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(fd);
    std::string want = "ok " + std::to_string(frames) + " " + std::to_string(bytes);
    if (answer != want) {
        fprintf(stderr, "co_frames_bench: the sink answered \"%s\", not \"%s\"\n", answer.c_str(),
                want.c_str());
        return 1;
    }
    printf("ours %s %ld %lld %.6f\n", argv[2], frames, bytes, seconds);
    return 0;
}
