// Helpers shared by the console-message tests: capturing what reaches file
// descriptor 2, making standard error fail, temporary files.
#ifndef CMSG_TEST_SUPPORT_H
#define CMSG_TEST_SUPPORT_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

// Points file descriptor 2 at a temporary file (or at the given path) while
// it lives; text() gives what was written to it so far.
class StderrRedirect {
public:
    explicit StderrRedirect(const char *path = nullptr)
    {
        std::fflush(stderr);
        saved_ = dup(2);
        if (path == nullptr) {
            std::FILE *tmp = std::tmpfile();
            target_ = dup(fileno(tmp));
            std::fclose(tmp);
        } else {
            target_ = open(path, O_WRONLY);
        }
        EXPECT_GE(saved_, 0);
        EXPECT_GE(target_, 0);
        dup2(target_, 2);
    }
    ~StderrRedirect()
    {
        restore();
        if (target_ >= 0)
            close(target_);
    }
    std::string text()
    {
        std::fflush(stderr);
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
    void restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }

private:
    int saved_ = -1;
    int target_ = -1;
};

// A temporary directory removed with its files at the end of the test.
class TempDir {
public:
    TempDir()
    {
        const char *base = std::getenv("TMPDIR");
        path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/cmsgXXXXXX";
        EXPECT_NE(mkdtemp(&path_[0]), nullptr);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

#endif
