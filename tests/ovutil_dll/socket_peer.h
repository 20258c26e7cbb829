#ifndef OV_TEST_SOCKET_PEER_H
#define OV_TEST_SOCKET_PEER_H

// The scripted Python peer of the socket and handshake tests
// (py/handshake_peer.py): spawned with pipes on its standard input and output,
// it prints the port it bound on 127.0.0.1 and then one line per step.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

class SocketPeer {
public:
    explicit SocketPeer(const std::string &mode, int product = 1)
    {
        int to_peer[2], from_peer[2];
        if (pipe2(to_peer, O_CLOEXEC) != 0 || pipe2(from_peer, O_CLOEXEC) != 0)
            return;
        const std::string script =
            std::string(OV_SOURCE_DIR) + "/tests/ovutil_dll/py/handshake_peer.py";
        const std::string product_text = std::to_string(product);
        char *argv[] = {const_cast<char *>("python3"), const_cast<char *>(script.c_str()),
                        const_cast<char *>(mode.c_str()), const_cast<char *>(product_text.c_str()),
                        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_peer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_peer[1], 1);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(to_peer[0]);
        close(from_peer[1]);
        input_ = fdopen(to_peer[1], "w");
        output_ = fdopen(from_peer[0], "r");
        const std::string first = readLine();
        if (sscanf(first.c_str(), "port %d", &port_) != 1)
            port_ = -1;
    }

    ~SocketPeer()
    {
        if (input_ != nullptr)
            fclose(input_);
        if (output_ != nullptr)
            fclose(output_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGTERM);
            reap();
        }
    }

    SocketPeer(const SocketPeer &) = delete;
    SocketPeer &operator=(const SocketPeer &) = delete;

    // The port the peer bound, -1 when it did not start.
    int port() const { return port_; }

    // The peer's next line without its line end; "" at its end.
    std::string readLine()
    {
        char line[512];
        if (output_ == nullptr || fgets(line, sizeof line, output_) == nullptr)
            return "";
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    void writeLine(const std::string &line)
    {
        if (input_ == nullptr)
            return;
        fprintf(input_, "%s\n", line.c_str());
        fflush(input_);
    }

    // Every further line up to the peer's exit; the peer is then reaped.
    std::vector<std::string> finish()
    {
        std::vector<std::string> lines;
        if (input_ != nullptr) {
            fclose(input_);
            input_ = nullptr;
        }
        for (std::string line = readLine(); !line.empty(); line = readLine())
            lines.push_back(line);
        reap();
        return lines;
    }

private:
    void reap()
    {
        if (pid_ <= 0 || reaped_)
            return;
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int port_ = -1;
    FILE *input_ = nullptr;
    FILE *output_ = nullptr;
};

#endif
