// The engine's own side of the link, for testing cm.jar: reads the connection file with
// the utility library's properties reader as the agent does, runs the engine handshake
// with UT_EngineConnect, sends two frames and closes.
//
//   cm_engine_peer <connection-file> <product>
//
// Exit status: 0 after a completed session; 2 from UT_EngineConnect when the handshake is
// refused; 3 when no socket could be made; 4 when the file never completed; 5 on a bad
// command line.
#include <ut_options.h>
#include <ut_properties.h>
#include <ut_socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

void sleepBriefly()
{
    timespec ts{0, 50L * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

// True when the file reads as properties and Connection.File.End is exactly "true".
bool readPorts(const char *path, int *agent, int *client)
{
    UT_OptionList *list = UT_readPropertiesFile(path, 1);
    if (list == nullptr) {
        return false;
    }
    bool complete = false;
    UT_Option *end = UT_findOption(list, "Connection.File.End");
    UT_Option *agentPort = UT_findOption(list, "Agent.Port");
    UT_Option *clientPort = UT_findOption(list, "Client.Port");
    if (end != nullptr && end->value != nullptr && std::strcmp(end->value, "true") == 0 &&
        agentPort != nullptr && agentPort->value != nullptr) {
        complete = true;
        *agent = std::atoi(agentPort->value);
        *client = 0;
        if (clientPort != nullptr && clientPort->value != nullptr) {
            const char *colon = std::strrchr(clientPort->value, ':');
            *client = std::atoi(colon != nullptr ? colon + 1 : clientPort->value);
        }
    }
    UT_freeOptionList(&list);
    return complete;
}

void putU2(std::vector<unsigned char> &out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

void putLong(std::vector<unsigned char> &out, int64_t v)
{
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(static_cast<uint64_t>(v) >> shift));
    }
}

bool sendFrame(int sock, unsigned id, const std::vector<unsigned char> &payload)
{
    std::vector<unsigned char> f = {0x76, 0xba, 0x45, 0xd3};
    putU2(f, id);
    putU2(f, static_cast<unsigned>(payload.size()));
    f.insert(f.end(), payload.begin(), payload.end());
    int n = static_cast<int>(f.size());
    return UT_SocketSend(sock, f.data(), n, 5) == n;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: cm_engine_peer <connection-file> <product>\n");
        return 5;
    }
    int agent = 0;
    int client = 0;
    bool complete = false;
    for (int i = 0; i < 600 && !(complete = readPorts(argv[1], &agent, &client)); i++) {
        sleepBriefly();
    }
    if (!complete) {
        std::fprintf(stderr, "cm_engine_peer: connection file never completed\n");
        return 4;
    }
    std::printf("ports %d %d\n", agent, client);
    std::fflush(stdout);
    int sock = UT_EngineConnect("localhost", agent, client, std::atoi(argv[2]));
    if (sock < 0) {
        return 3;
    }
    std::vector<unsigned char> info;
    putLong(info, 7);
    const std::string name = "peer";
    putU2(info, static_cast<unsigned>(name.size()));
    info.insert(info.end(), name.begin(), name.end());
    bool sent = sendFrame(sock, 300, info) && sendFrame(sock, 256, {0});
    UT_SocketClose(sock);
    return sent ? 0 : 6;
}
