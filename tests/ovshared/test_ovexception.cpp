// OVException, the terminate handler and the shared null lock.

#include <gtest/gtest.h>

#include <exception>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "ovexception.h"
#include "ovlock.h"

namespace {

TEST(OVException, OwnsACopyOfItsMessage)
{
    // A null message reads as an empty string. The temporary lives until the end of the full
    // statement, so the pointer is still valid during the comparison.
    EXPECT_STREQ("", OVException(nullptr).getMessage());
    char text[] = "first";
    OVException a(text);
    text[0] = 'X';
    EXPECT_STREQ("first", a.getMessage());
    OVException b(a);
    OVException c("other");
    c = a;
    OVException &same = c;
    c = same; // c assigned to itself
    EXPECT_STREQ("first", b.getMessage());
    EXPECT_STREQ("first", c.getMessage());
    // This compares the two pointers, not the texts: a copy must have a buffer of its own, or both
    // destructors would release the same one.
    EXPECT_NE(a.getMessage(), b.getMessage());
    try {
        throw OVException("thrown by value");
    } catch (const OVException &e) {
        EXPECT_STREQ("thrown by value", e.getMessage());
    }
}

TEST(OVException, TerminateHandlerPrintsAndExitsWithMinusOne)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    // Text still buffered in stdout would be inherited by the child and could end up in the pipe,
    // spoiling the exact comparison of the output.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        std::set_terminate(OVTerminateHandler);
        // An exception that leaves a thread's function reaches the terminate handler.
        std::thread thrower([] { throw OVException("nobody catches this"); });
        thrower.join();
        // Reached only if the handler did not end the process; status 0 then fails the check for
        // 255.
        _exit(0);
    }
    // The parent has to close its own write end, otherwise read would wait forever instead of
    // reporting the end of the data.
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, (size_t)n);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    // The parent sees only the low eight bits of the exit status, so -1 arrives as 255.
    EXPECT_EQ(255, WEXITSTATUS(status));
    EXPECT_EQ("unhandled exception encountered.\nexiting program...\n", out);
}

TEST(OVNullLock, OneSharedInstanceThatNests)
{
    OVNullLock *lock = OVNullLock::shared();
    ASSERT_NE(nullptr, lock);
    EXPECT_EQ(lock, OVNullLock::shared());
    OVLock *base = lock;
    base->lock();
    base->lock();
    base->unlock();
    base->unlock();
}

} // namespace
