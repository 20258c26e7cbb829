// Helpers shared by the foundation tests (utility library, shared library,
// launcher files): scratch directories, whole-file reads and writes, hex
// dumps, heap texts, capture of standard error, environment, working
// directory and descriptor guards, recorded console messages, checks run in a
// child process, and outside programs (Python 3, the JVM, readers) run as
// judges.

#ifndef OV_TEST_SUPPORT_H
#define OV_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovlock.h"
#include "ut_cmsg.h"
#include "ut_memory.h"

namespace ovtest {

// A fresh directory under the system's temporary directory (TMPDIR), removed
// with everything in it at the end; its path is canonical.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ovtest-XXXXXX").string();
        char *made = mkdtemp(&pattern[0]);
        if (made == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(made).string();
    }
    ~ScratchDir()
    {
        // A case may have taken away the write right to test a refusal.
        chmod(path_.c_str(), 0700);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::string operator/(const std::string &name) const { return file(name); }

    // Writes bytes to the named file and returns its path.
    std::string write(const std::string &name, const std::string &bytes) const
    {
        std::string p = file(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // The names directly in the directory, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(path_))
            out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

// Sets (or, with nullptr, unsets) an environment variable for a scope.
class EnvGuard {
public:
    EnvGuard(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Changes the working directory for a scope.
class CwdGuard {
public:
    explicit CwdGuard(const std::string &dir) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~CwdGuard()
    {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }

private:
    std::filesystem::path old_;
};

// Keeps a copy of a standard descriptor (1 or 2) and puts it back, with the
// stream flushed first, when the scope ends or at restore(): for code under
// test that points the descriptor elsewhere itself.
class DescriptorKeeper {
public:
    explicit DescriptorKeeper(int fd) : fd_(fd)
    {
        flush();
        saved_ = dup(fd);
        EXPECT_GE(saved_, 0);
    }
    ~DescriptorKeeper() { restore(); }
    DescriptorKeeper(const DescriptorKeeper &) = delete;
    DescriptorKeeper &operator=(const DescriptorKeeper &) = delete;

    void restore()
    {
        if (saved_ >= 0) {
            flush();
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
        }
    }

private:
    void flush() const { fflush(fd_ == 1 ? stdout : fd_ == 2 ? stderr : nullptr); }

    int fd_;
    int saved_ = -1;
};

// Points file descriptor 2 at a temporary file (or at the given path) while
// it lives; text() gives what was written to it so far.
class StderrRedirect {
public:
    explicit StderrRedirect(const char *path = nullptr) : saved_(2)
    {
        if (path == nullptr) {
            FILE *tmp = tmpfile();
            target_ = tmp != nullptr ? dup(fileno(tmp)) : -1;
            if (tmp != nullptr)
                fclose(tmp);
        } else {
            target_ = open(path, O_WRONLY);
        }
        EXPECT_GE(target_, 0);
        if (target_ >= 0)
            dup2(target_, 2);
    }
    ~StderrRedirect()
    {
        restore();
        if (target_ >= 0)
            close(target_);
    }
    StderrRedirect(const StderrRedirect &) = delete;
    StderrRedirect &operator=(const StderrRedirect &) = delete;

    std::string text()
    {
        fflush(stderr);
        std::string result;
        char buffer[4096];
        off_t offset = 0;
        ssize_t n;
        while ((n = pread(target_, buffer, sizeof buffer, offset)) > 0) {
            result.append(buffer, static_cast<size_t>(n));
            offset += n;
        }
        return result;
    }
    void restore() { saved_.restore(); }

private:
    DescriptorKeeper saved_;
    int target_ = -1;
};

// One console message as issued: its key ("" for none) and its row's text
// with the issue call's arguments.
struct IssuedMessage {
    std::string key;
    std::string text;
};

// Records every console message issued while it lives and passes each on to
// the default issuer, which prints it unless its category is off. Its issuer
// joins the chain once per process; one recorder at a time.
class MessageRecorder {
public:
    MessageRecorder()
    {
        static bool installed = false;
        if (!installed) {
            UT_ConsoleMessageIssuer(record);
            installed = true;
        }
        active() = this;
    }
    ~MessageRecorder() { active() = nullptr; }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    // The keys issued so far, in order.
    std::vector<std::string> keys() const
    {
        std::vector<std::string> result;
        for (const IssuedMessage &message : issued)
            result.push_back(message.key);
        return result;
    }

    std::vector<IssuedMessage> issued;

private:
    static MessageRecorder *&active()
    {
        static MessageRecorder *recorder = nullptr;
        return recorder;
    }
    static int record(const UT_Cmsg *message, va_list args)
    {
        if (active() != nullptr) {
            char text[2048];
            vsnprintf(text, sizeof text, message->text, args);
            active()->issued.push_back({message->key != nullptr ? message->key : "", text});
        }
        return 0; // on to the default issuer
    }
};

// A lock that one thread may take again, as the JVM's raw monitors (and so
// the log's lock) allow.
class RecursiveLock : public OVLock {
public:
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

inline void writeFile(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    chmod(path.c_str(), mode);
}

// The whole file; whenMissing when it cannot be opened (give a marker such as
// "<missing>" where an absent file must not pass for an empty one).
inline std::string readFile(const std::string &path, const std::string &whenMissing = "")
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return whenMissing;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lower-case hex digits, two per byte.
inline std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A heap text of the utility library as a string ("<null>" for NULL), freed.
inline std::string take(char *text)
{
    std::string result = text != nullptr ? text : "<null>";
    UT_FREE(text);
    return result;
}

// Runs a command through the shell and returns its standard output. With
// status, the exit code (-1 when it did not exit normally) is stored there;
// without it, a non-zero wait status is a test failure.
inline std::string runCommand(const std::string &command, int *status = nullptr)
{
    FILE *pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    std::string out;
    char buffer[4096];
    size_t n;
    while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int result = pipe != nullptr ? pclose(pipe) : -1;
    if (status != nullptr)
        *status = result != -1 && WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    else
        EXPECT_EQ(result, 0) << command << "\n" << out;
    return out;
}

// Standard output of a Python 3 program, final line ends removed (the program
// text is passed in a file, so no quoting is involved).
inline std::string python(const std::string &program)
{
    ScratchDir dir;
    std::string script = dir / "judge.py";
    writeFile(script, program);
    int status = 0;
    std::string out = runCommand("python3 '" + script + "'", &status);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Raises the soft limit of open descriptors to at least wanted: "" when the
// limit is there, else why it cannot be (the caller skips; a failing call is
// also a test failure).
inline std::string raiseDescriptorLimit(rlim_t wanted)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        ADD_FAILURE() << "getrlimit(RLIMIT_NOFILE) failed";
        return "getrlimit failed";
    }
    if (limit.rlim_cur >= wanted)
        return "";
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
        return "descriptor limit " + std::to_string(limit.rlim_max) + " is too low";
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        ADD_FAILURE() << "setrlimit(RLIMIT_NOFILE) failed";
        return "setrlimit failed";
    }
    return "";
}

// Records a difference between what was expected and what came, for checks
// that run where no gtest assertion can report (a child process).
inline void expectEqual(std::string &failures, const char *what, const std::string &expected,
                        const std::string &actual)
{
    if (expected != actual)
        failures +=
            std::string(what) + ":\n  expected [" + expected + "]\n  got      [" + actual + "]\n";
}

// Runs checks in a child process (for process-wide state: the locale, an
// installed log): the child exits 0 when they all hold (checks() returns "")
// and 1 after printing what failed.
template <typename Checks>
void inChild(Checks checks)
{
    EXPECT_EXIT(
        {
            std::string failures = checks();
            if (!failures.empty())
                fprintf(stderr, "%s", failures.c_str());
            exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace ovtest

#endif
