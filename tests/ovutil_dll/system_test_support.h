// Small helpers for the tests of processes, files, libraries and system facts:
// a scratch directory, environment and working-directory guards, and Python 3
// as the independent judge.

#ifndef SYSTEM_TEST_SUPPORT_H
#define SYSTEM_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ovtest {

// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ovsys-XXXXXX").string();
        char *made = mkdtemp(&pattern[0]);
        if (made == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(made).string();
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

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

inline void writeFile(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    chmod(path.c_str(), mode);
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard output of a Python 3 program (run through the shell with popen;
// the program text is passed in a file, so no quoting is involved).
inline std::string python(const std::string &program)
{
    ScratchDir dir;
    std::string script = dir / "judge.py";
    writeFile(script, program);
    std::string command = "python3 '" + script + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::string();
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace ovtest

#endif
