#ifndef HYLA_TEST_SUPPORT_H
#define HYLA_TEST_SUPPORT_H

// What the library's callers do: register a recovery point around a group of
// calls and take a jump back to it as the library's failure. Also what the
// class tests share: reading and writing a class the way callers do, and the
// manifests of the corpus tests (files and child programs come from the
// shared test support, ov_test_support.h).

#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classInfo.h"
#include "errorMsg.h"
#include "hyla.h"
#include "hyla_recovery_point.h"

namespace hyla_test {

// Runs f inside a recovery point with standard error captured; the captured text,
// or "<no failure>" when the library did not fail.
template <class F>
std::string failureText(F &&f)
{
    testing::internal::CaptureStderr();
    bool failed = failsInLibrary(f);
    std::string text = testing::internal::GetCapturedStderr();
    return failed ? text : "<no failure>";
}

inline std::string internalError(const char *condition, const char *file)
{
    return std::string("Internal Orvane HYLA error (") + condition + ") at (" + file + ":";
}

inline std::string assertFailed(const char *condition, const char *file)
{
    return std::string("DBG: HYLA - Assert failed (") + condition + ") at (" + file + ":";
}

// Every test program sets the library up once, as the agent does at its start
// (unless it tests the set-up itself).
#ifndef HYLA_TEST_NO_SETUP
class LibraryEnvironment : public testing::Environment {
public:
    void SetUp() override { initialize_hyla_dll(); }
};

inline const bool environmentRegistered =
    (testing::AddGlobalTestEnvironment(new LibraryEnvironment), true);
#endif

// Turns assertion texts on for one test.
class DebugLevel {
public:
    explicit DebugLevel(int level) : saved(hyla_debug_level) { HY_SetDebugLevel(level); }
    ~DebugLevel() { HY_SetDebugLevel(saved); }

private:
    int saved;
};

// Asks every method of a read class for its line table, as the agent does. A
// fault the read does not check may fail here, inside the caller's recovery point.
inline void readLineTables(HY_ClassInfo *cls)
{
    HY_Vector::Enumeration *ms = cls->getMethods();
    while (ms->hasMoreElements()) {
        HY_MethodInfo *m = static_cast<HY_MethodInfo *>(ms->nextElement());
        if (m->hasLineNumberTable())
            (void)m->getLineNumberTable()->getSize();
    }
}

// The bytes cls writes into a buffer of room bytes; "" when the library failed
// or the class claims a write length past room.
inline std::string writeWithin(HY_ClassInfo *cls, size_t room)
{
    std::string out;
    std::string *o = &out;
    bool failed = failsInLibrary([&] {
        uint32_t len = cls->getWriteLength();
        if (len > room)
            return;
        o->resize(len);
        cls->write(len, &(*o)[0]);
    });
    return failed ? std::string() : out;
}

// The lines of a manifest file, each cut at tabs into n fields (the last one takes
// the rest of the line; missing ones are empty). No lines when the file is missing.
inline std::vector<std::vector<std::string>> manifestRows(const std::string &path, size_t n)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> row(n);
        for (size_t i = 0; i < n; ++i)
            std::getline(fields, row[i], i + 1 < n ? '\t' : '\n');
        rows.push_back(row);
    }
    return rows;
}

} // namespace hyla_test

#endif
