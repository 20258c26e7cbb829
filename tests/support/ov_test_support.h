// The test-support library that every test program links (through
// ov_unit_test): scratch directories, whole-file reads and writes, hex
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

// One console message as issued: its row, the row's key ("" for none), its
// text with the issue call's arguments, and those arguments one by one
// (strings as given, "(null)" for a null one; numbers in decimal; for an
// int64_t pointer the value it points to). row is the row's index in the
// recorder's table, -1 for a row of another table or when the recorder has
// none.
struct IssuedMessage {
    const UT_Cmsg *message;
    int row;
    std::string key;
    std::string text;
    std::vector<std::string> params;
};

// Records every console message issued while it lives and passes each on to
// the default issuer, which prints it unless its category is off. Its issuer
// joins the chain once per process; one recorder at a time. Give it a table
// (and its row count) to have each message's row index in that table.
class MessageRecorder {
public:
    MessageRecorder(const UT_Cmsg *table = nullptr, int rowCount = 0);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    // The keys issued so far, in order.
    std::vector<std::string> keys() const;

    std::vector<IssuedMessage> issued;

private:
    static int record(const UT_Cmsg *message, va_list args);

    const UT_Cmsg *table_;
    int rowCount_;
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

// Writes the bytes to the file (replacing it) and gives it the mode.
void writeFile(const std::string &path, const std::string &bytes, mode_t mode = 0644);

// The whole file; whenMissing when it cannot be opened (give a marker such as
// "<missing>" where an absent file must not pass for an empty one).
std::string readFile(const std::string &path, const std::string &whenMissing = "");

// Lower-case hex digits, two per byte.
std::string hex(const std::string &bytes);

// A heap text of the utility library as a string ("<null>" for NULL), freed.
std::string take(char *text);

// Runs a command line (made only of the test's own paths) through the shell and
// returns its standard output. With status, the exit code (-1 when it did not
// exit normally) is stored there; without it, a non-zero wait status is a test
// failure.
std::string runCommand(const std::string &command, int *status = nullptr);

// The same with standard error joined to standard output, for judges whose
// verdict is in either.
std::string runCommandAndErrors(const std::string &command, int *status = nullptr);

// Standard output of a Python 3 program, final line ends removed (the program
// text is passed in a file, so no quoting is involved).
std::string python(const std::string &program);

// Raises the soft limit of open descriptors to at least wanted: "" when the
// limit is there, else why it cannot be (the caller skips; a failing call is
// also a test failure).
std::string raiseDescriptorLimit(rlim_t wanted);

// A locale built for a test with localedef from its source <input> and character map
// <charmap> (for example "de_DE" and "UTF-8") into <folder>/<input>.<charmap>, once per
// folder; point LOCPATH at <folder> and set the locale "<input>.<charmap>" to use it. ""
// when it is there, else why it cannot be (the caller skips when localedef or its input
// is missing; a build that fails is also a test failure).
std::string buildLocale(const std::string &folder, const char *input, const char *charmap);

// Records a difference between what was expected and what came, for checks
// that run where no gtest assertion can report (a child process).
void expectEqual(std::string &failures, const char *what, const std::string &expected,
                 const std::string &actual);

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
