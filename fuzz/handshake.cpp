// The engine handshake: the input is the peer's side of it.
//
// Input: the product byte the engine announces, a byte of flags (bit 0: no
// console port is known, so the engine prints its dots; bit 1: the peer sends
// all its answers at once, as soon as the magic came, instead of one per
// step; bit 2: the host is named "localhost" rather than "127.0.0.1"), then
// the peer's answers: the magic reply, the availability, the version reply
// and the product reply. The peer, a listener of this process on 127.0.0.1,
// answers with what the input holds and then closes its side, reading what
// the engine sends until it ends. (The fuzzer's timer signal interrupts the
// peer's waits now and then; they wait again.)
//
// A failed handshake ends the process (exit status 2), so each input runs the
// engine in a child process; the child records the messages it issues. (The
// coverage that libFuzzer sees is this process's, the peer's: the engine's
// side runs in the child.) Properties checked, against the exchange as the
// handshake's rules give it:
// - the engine sends the magic CA BE 6D FE, then, when the magic and the
//   availability were answered yes, the version byte 7, then, when that was
//   answered yes, the product byte, and nothing else;
// - it returns a connected socket exactly when all four answers came and were
//   yes; otherwise it ends with exit status 2 after the row of the step that
//   failed (a refusal's own row; a closed connection is the time-out row) and
//   then the negotiation row.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ut_cmsg.h"
#include "ut_io.h"
#include "ut_socket.h"

namespace {

int listener = -1;
int port = 0;
int messagePipe = -1; // the child's end, for its recording issuer

int pipeIssuer(const UT_Cmsg *message, va_list)
{
    if (messagePipe >= 0) {
        std::string line = std::string(message->key != nullptr ? message->key : "") + "\n";
        (void)!write(messagePipe, line.data(), line.size());
    }
    return 0;
}

void listen()
{
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        abort();
    port = ntohs(address.sin_port);
}

// Whether the descriptor becomes readable within the time, waiting again when
// a signal interrupts the wait.
bool readable(int fd, int milliseconds)
{
    struct pollfd p = {fd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, milliseconds);
        if (r >= 0 || errno != EINTR)
            return r == 1;
    }
}

// Reads exactly n bytes (fewer when the engine ends), appending them.
void readSome(int socket, size_t n, std::string *got)
{
    while (n > 0) {
        if (!readable(socket, 10000))
            return;
        char buffer[64];
        const ssize_t r = recv(socket, buffer, std::min(n, sizeof buffer), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return;
        got->append(buffer, static_cast<size_t>(r));
        n -= static_cast<size_t>(r);
    }
}

void answer(int socket, char byte)
{
    (void)send(socket, &byte, 1, MSG_NOSIGNAL);
}

// The peer's side, once the engine's magic has come: what the engine sent.
std::string serve(int socket, std::string got, const std::string &answers, bool allAtOnce)
{
    if (allAtOnce) {
        (void)send(socket, answers.data(), answers.size(), MSG_NOSIGNAL);
    } else {
        // The magic's reply and the availability; the version byte and its
        // reply; the product byte and its reply.
        size_t next = 0;
        for (int step = 0; step < 4 && next < answers.size(); ++step) {
            if (step == 2 || step == 3)
                readSome(socket, 1, &got);
            answer(socket, answers[next++]);
        }
    }
    // Nothing more to say: the engine reads the end of the stream; whatever it
    // still sends is read until it closes (never a reset for unread data).
    shutdown(socket, SHUT_WR);
    readSome(socket, 1 << 20, &got);
    return got;
}

// Accepts the engine's connection and serves it; what the engine sent.
std::string acceptAndServe(const std::string &answers, bool allAtOnce)
{
    if (!readable(listener, 20000))
        return std::string();
    const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        return std::string();
    std::string magic;
    readSome(peer, 4, &magic);
    std::string sent = serve(peer, magic, answers, allAtOnce);
    close(peer);
    return sent;
}

struct Expected {
    std::string sent;
    bool connected;
    std::vector<std::string> messages;
};

Expected expected(unsigned char product, const std::string &answers)
{
    static const char *const refusals[] = {"ut_bad_magic", "ut_busy", "ut_bad_version",
                                           "ut_bad_product"};
    Expected e{std::string("\xCA\xBE\x6D\xFE", 4), true, {}};
    for (int step = 0; step < 4; ++step) {
        if (step == 2)
            e.sent += '\x07';
        if (step == 3)
            e.sent += static_cast<char>(product);
        if (static_cast<size_t>(step) >= answers.size() || answers[step] == 0) {
            e.connected = false;
            e.messages = {static_cast<size_t>(step) >= answers.size() ? "ut_recv_timeout"
                                                                      : refusals[step],
                          "ut_negotiate_err"};
            return e;
        }
    }
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (listener < 0) {
        listen();
        signal(SIGPIPE, SIG_IGN);
    }
    if (size < 2)
        return 0;
    const unsigned char product = data[0];
    const unsigned flags = data[1];
    const std::string answers(reinterpret_cast<const char *>(data + 2),
                              std::min<size_t>(size - 2, 4));
    const int consolePort = (flags & 1) != 0 ? 0 : 52990;
    const char *host = (flags & 4) != 0 ? "localhost" : "127.0.0.1";

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        abort();
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        abort();
    if (child == 0) {
        close(fds[0]);
        close(listener);
        messagePipe = fds[1];
        UT_SetQuietOutput(1);
        UT_SetMessages("none:none,system:none,threshold:none,deadlock:none,runtime:none");
        UT_ConsoleMessageIssuer(pipeIssuer);
        // The fatal end calls exit: leave with its status at once, before the
        // fuzzer's own exit handler takes any exit for a failure of its own.
        on_exit([](int status, void *) { _exit(status); }, nullptr);
        const int socket = UT_EngineConnect(host, port, consolePort, product);
        _exit(socket >= 0 ? 0 : 3);
    }
    close(fds[1]);

    const std::string sent = acceptAndServe(answers, (flags & 2) != 0);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t r = read(fds[0], buffer, sizeof buffer);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        text.append(buffer, static_cast<size_t>(r));
    }
    close(fds[0]);
    std::vector<std::string> messages;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        messages.push_back(text.substr(at, end - at));
        at = end + 1;
    }

    const Expected e = expected(product, answers);
    std::string issued;
    for (const std::string &m : messages)
        issued += " " + m;
    FUZZ_CHECK(WIFEXITED(status), "the engine's process ended by signal %d", WTERMSIG(status));
    const int code = WEXITSTATUS(status);
    FUZZ_CHECK(code == (e.connected ? 0 : 2) && sent == e.sent && messages == e.messages,
               "the engine ended with %d (expected %d), sent %zu bytes (expected %zu), issued%s "
               "(expected %zu messages)",
               code, e.connected ? 0 : 2, sent.size(), e.sent.size(), issued.c_str(),
               e.messages.size());
    return 0;
}
