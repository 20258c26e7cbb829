#ifndef HYLA_TEST_SUPPORT_H
#define HYLA_TEST_SUPPORT_H

// What the library's callers do: register a recovery point around a group of
// calls and take a jump back to it as the library's failure.

#include <setjmp.h>

#include <string>

#include <gtest/gtest.h>

#include "errorMsg.h"
#include "hyla.h"

namespace hyla_test {

// Runs f inside a recovery point; true when the library jumped back to it. The
// recovery point is restored to what it was. f must hold nothing that needs a
// destructor: a jump skips the caller's frames.
template <class F>
bool failsInLibrary(F &&f) {
  jmp_buf env;
  jmp_buf *volatile previous = HY_SetjmpEnv(&env);
  if (setjmp(env) == 0) {
    f();
    HY_SetjmpEnv(previous);
    return false;
  }
  HY_SetjmpEnv(previous);
  return true;
}

// Runs f inside a recovery point with standard error captured; the captured text,
// or "<no failure>" when the library did not fail.
template <class F>
std::string failureText(F &&f) {
  testing::internal::CaptureStderr();
  bool failed = failsInLibrary(f);
  std::string text = testing::internal::GetCapturedStderr();
  return failed ? text : "<no failure>";
}

inline std::string internalError(const char *condition, const char *file) {
  return std::string("Internal Orvane HYLA error (") + condition + ") at (" + file + ":";
}

inline std::string assertFailed(const char *condition, const char *file) {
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

}  // namespace hyla_test

#endif
