#ifndef CO_TEST_PEER_H
#define CO_TEST_PEER_H

// A Connection Manager stand-in for the controller's tests: listens on
// 127.0.0.1, answers the engine handshake (or refuses it), sends its script of
// frames and keeps every byte the engine sends until the engine closes. The
// engine runs in a child process, so the peer acts on its own: it sends the
// script once the engine has sent scriptAfter bytes, and then hangs up when
// told to.

#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(listener_, 1) != 0) {
            perror("test peer: bind or listen");
            abort();
        }
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
        // Tests fork their engine right after: the peer thread must have finished
        // starting first, or the child may inherit a lock that the thread's start
        // (the sanitizer runtime's thread registry) held at the fork.
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait(guard, [this] { return started_; });
    }
    ~CoPeer()
    {
        shutdown(listener_, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (connection_ >= 0)
                shutdown(connection_, SHUT_RDWR);
        }
        thread_.join();
        close(listener_);
        if (connection_ >= 0)
            close(connection_);
    }

    int port() const { return port_; }
    std::string value() const { return "127.0.0.1:" + std::to_string(port_); }

    // Waits (at most 20 s, a guard against a hang) until the engine has sent at
    // least n bytes after the handshake, or closed.
    bool waitForBytes(size_t n)
    {
        return waitFor([this, n] { return received_.size() >= n || closed_; });
    }
    bool waitForClose()
    {
        return waitFor([this] { return closed_; });
    }
    std::string received()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }
    bool closed()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return closed_;
    }
    // The handshake bytes the engine sent: magic, version and product.
    std::string handshake()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return handshake_;
    }

private:
    template <typename Ready>
    bool waitFor(Ready ready)
    {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(20), ready);
    }

    bool readExactly(int fd, char *out, size_t n)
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

    void run()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            started_ = true;
        }
        changed_.notify_all();
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return finish();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            connection_ = fd;
        }
        char buffer[65536];
        if (!readExactly(fd, buffer, 4))
            return finish();
        handshake_.assign(buffer, 4);
        reply(fd, 1);
        reply(fd, 2);
        if (!readExactly(fd, buffer, 1))
            return finish();
        handshake_.append(buffer, 1);
        reply(fd, 3);
        if (!readExactly(fd, buffer, 1))
            return finish();
        handshake_.append(buffer, 1);
        reply(fd, 4);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            handshakeDone_ = true;
        }
        changed_.notify_all();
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
            std::lock_guard<std::mutex> guard(mutex_);
            received_.append(buffer, static_cast<size_t>(n));
            sendScript();
            changed_.notify_all();
        }
        finish();
    }

    void finish()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = true;
        handshakeDone_ = true;
        changed_.notify_all();
    }

    int refuse_;
    std::string script_;
    size_t scriptAfter_;
    bool hangUp_;
    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    std::string handshake_;
    bool handshakeDone_ = false;
    bool closed_ = false;
    bool started_ = false; // the peer thread is running (under mutex_)
};

#endif
