#ifndef CO_TEST_PEER_H
#define CO_TEST_PEER_H

// A Connection Manager stand-in for the controller's tests: listens on
// 127.0.0.1, answers the engine handshake (or refuses it), sends its script of
// frames and keeps every byte the engine sends until the engine closes. The
// engine runs in a child process, so the peer acts on its own: it sends the
// script once the engine has sent scriptAfter bytes, and then hangs up when
// told to.
//
// The peer is a process of its own, not a thread: the tests fork their engine
// after making the peer, and a process forked while another thread runs may
// inherit a lock that thread held (the sanitizers' allocator locks hung it),
// and ThreadSanitizer watches a child only when it was forked from a process
// of one thread. When the engine has closed, the peer hands what it saw back
// through a pipe and ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class CoPeer {
public:
    // refuse: the handshake step answered with 0 (0: none; 1 magic, 2
    // availability, 3 version, 4 product). script: frames sent right after the
    // handshake.
    explicit CoPeer(int refuse = 0, std::string script = "", size_t scriptAfter = 0,
                    bool hangUpAfterScript = false)
        : refuse_(refuse), script_(std::move(script)), scriptAfter_(scriptAfter),
          hangUp_(hangUpAfterScript)
    {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int results[2];
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0 || pipe(results) != 0) {
            perror("test peer: bind, listen or pipe");
            abort();
        }
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size);
        port_ = ntohs(address.sin_port);
        fflush(nullptr);
        pid_ = fork();
        if (pid_ < 0) {
            perror("test peer: fork");
            abort();
        }
        if (pid_ == 0) {
            close(results[0]);
            serve(listener);
            report(results[1]);
            _exit(0);
        }
        close(listener);
        close(results[1]);
        results_ = results[0];
    }
    ~CoPeer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (results_ >= 0)
            close(results_);
    }
    CoPeer(const CoPeer &) = delete;
    CoPeer &operator=(const CoPeer &) = delete;

    int port() const { return port_; }
    std::string value() const { return "127.0.0.1:" + std::to_string(port_); }

    // Waits (at most 20 s, a guard against a hang) until the engine has closed
    // the connection and the peer has handed over what it saw.
    bool waitForClose()
    {
        if (done_)
            return true;
        std::string all;
        char buffer[65536];
        for (;;) {
            pollfd p = {results_, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0)
                return false;
            ssize_t n = read(results_, buffer, sizeof buffer);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            all.append(buffer, static_cast<size_t>(n));
        }
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
        // Two parts, each a 4-byte length (host order) and its bytes.
        size_t at = 0;
        std::string *parts[] = {&handshake_, &received_};
        for (std::string *part : parts) {
            uint32_t length = 0;
            if (all.size() - at < sizeof length)
                return false;
            all.copy(reinterpret_cast<char *>(&length), sizeof length, at);
            at += sizeof length;
            if (all.size() - at < length)
                return false;
            part->assign(all, at, length);
            at += length;
        }
        done_ = true;
        return true;
    }
    // What the engine sent after the handshake, once it has closed.
    std::string received()
    {
        waitForClose();
        return received_;
    }
    // The handshake bytes the engine sent: magic, version and product.
    std::string handshake()
    {
        waitForClose();
        return handshake_;
    }

private:
    // ---- In the peer's process --------------------------------------------------

    static bool readExactly(int fd, char *out, size_t n)
    {
        size_t got = 0;
        while (got < n) {
            ssize_t r = recv(fd, out + got, n - got, 0);
            if (r <= 0)
                return false;
            got += static_cast<size_t>(r);
        }
        return true;
    }

    void reply(int fd, int step)
    {
        char byte = refuse_ == step ? 0 : 1;
        ::send(fd, &byte, 1, MSG_NOSIGNAL);
    }

    void serve(int listener)
    {
        int fd = accept(listener, nullptr, nullptr);
        close(listener);
        if (fd < 0)
            return;
        char buffer[65536];
        if (!readExactly(fd, buffer, 4))
            return;
        handshake_.assign(buffer, 4);
        reply(fd, 1);
        reply(fd, 2);
        if (!readExactly(fd, buffer, 1))
            return;
        handshake_.append(buffer, 1);
        reply(fd, 3);
        if (!readExactly(fd, buffer, 1))
            return;
        handshake_.append(buffer, 1);
        reply(fd, 4);
        bool scriptSent = false;
        auto sendScript = [&] {
            if (scriptSent || received_.size() < scriptAfter_)
                return;
            scriptSent = true;
            if (!script_.empty())
                ::send(fd, script_.data(), script_.size(), MSG_NOSIGNAL);
            if (hangUp_)
                shutdown(fd, SHUT_RDWR);
        };
        sendScript();
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            received_.append(buffer, static_cast<size_t>(n));
            sendScript();
        }
        close(fd);
    }

    void report(int fd)
    {
        for (const std::string *part : {&handshake_, &received_}) {
            uint32_t length = static_cast<uint32_t>(part->size());
            std::string bytes(reinterpret_cast<const char *>(&length), sizeof length);
            bytes += *part;
            for (size_t at = 0; at < bytes.size();) {
                ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0)
                    return;
                at += static_cast<size_t>(n);
            }
        }
        close(fd);
    }

    int refuse_;
    std::string script_;
    size_t scriptAfter_;
    bool hangUp_;
    int port_ = 0;
    pid_t pid_ = 0;
    int results_ = -1;
    bool done_ = false;
    std::string received_;
    std::string handshake_;
};

#endif
