// The controller against an agent of the tests' own (fake_agent.cpp) and a
// Connection Manager stand-in (co_peer.h): the socket value, use cases and the
// other actions with their events and suspension, the execution-log
// properties, the requests from the peer, console messages as frames, the
// link lock across a collection, and the faults of the link.
//
// The controller's state is process-wide and its link opens once per
// process, so every case runs in a child process of its own.

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "co_peer.h"
#include "controller_state.h"
#include "fake_agent.h"
#include "ov_controller.h"
#include "ov_test_support.h"
#include "ovclock.h"
#include "ovlog.h"
#include "ut_cmsg.h"
#include "ut_io.h"
#include "ut_options.h"
#include "ut_timing.h"

namespace {

// Runs body in a child process, which passes when none of its checks failed.
template <typename Body>
void inChild(Body body)
{
    EXPECT_EXIT(
        {
            body();
            fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

std::string unhex(const std::string &text)
{
    std::string digits, out;
    for (char c : text)
        if (c != ' ')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

// A frame as the peer sends it.
std::string frame(int id, const std::string &payloadHex = "")
{
    std::string payload = unhex(payloadHex);
    std::string out = unhex("76ba45d3");
    out += static_cast<char>(id >> 8);
    out += static_cast<char>(id & 0xff);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xff);
    return out + payload;
}

// The Python frame reader's lines for the bytes.
std::vector<std::string> judged(const ovtest::ScratchDir &dir, const std::string &bytes)
{
    std::string file = dir.write("frames.bin", bytes);
    int status = 0;
    std::string out = ovtest::runCommand(
        "python3 '" OV_SOURCE_DIR "/tests/ovcontroller_dll/py/frames.py' '" + file + "'", &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::map<std::string, std::string> properties(const UT_OptionList *list)
{
    std::map<std::string, std::string> out;
    for (; list != nullptr; list = list->next)
        out[list->option->name] = list->option->value != nullptr ? list->option->value : "";
    return out;
}

std::vector<std::string> eventsFrom(size_t first)
{
    std::vector<std::string> all = fake::events();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(first, all.size())),
                                    all.end());
}

using Events = std::vector<std::string>;

struct LogFile {
    ovtest::ScratchDir dir;
    // The controller's reader thread may still write a line while the test's child
    // process ends, so the lock and the log are never destroyed, as a process's log
    // never is.
    ovtest::RecursiveLock &lock = *new ovtest::RecursiveLock;
    OVLog &log = *new OVLog(
        ("ccm:4,error,ovmessage:1,log,logfile(" + dir.file("log") + ")").c_str(), 1, &lock);
    std::string text() { return ovtest::readFile(dir.file("log")); }
    // Waits (up to 20 seconds) until the log holds the line `count` times: the
    // reader thread logs a request's end after its answer has left.
    bool waitForLine(const std::string &line, size_t count)
    {
        for (int i = 0; i < 2000; i++) {
            const std::string all = text();
            size_t seen = 0;
            for (size_t at = all.find(line); at != std::string::npos;
                 at = all.find(line, at + line.size()))
                seen++;
            if (seen >= count)
                return true;
            usleep(10000);
        }
        return false;
    }
};

TEST(SocketValue, HostAndPortFollowTheRules)
{
    struct Case {
        const char *value;
        int result;
        const char *host;
        int port;
    } cases[] = {
        {nullptr, 0, "", 0},
        {"none", 0, "", 0},
        {"myhost:", 1, "myhost", CO_DEFAULT_PORT},
        {":4000", 1, "localhost", 4000},
        {":", 1, "localhost", CO_DEFAULT_PORT},
        {"myhost", 1, "myhost", CO_DEFAULT_PORT},
        {"myhost:-5", 1, "myhost", CO_DEFAULT_PORT},
        {"myhost:0", 1, "myhost", CO_DEFAULT_PORT},
        {"a:b:7", 1, "a:b", 7},
        {"localhost:65535", 1, "localhost", 65535},
        {"myhost:12ab", -1, "12ab", 0},
        {"myhost: 12", -1, " 12", 0},
        {"localhost:65536", -1, "65536", 0},
        {"myhost:99999999999999", -1, "99999999999999", 0},
    };
    for (const Case &c : cases) {
        controller.host = nullptr;
        controller.port = -1;
        ovtest::StderrRedirect err;
        EXPECT_EQ(getSocketInfo(c.value), c.result) << (c.value ? c.value : "(null)");
        const std::string said = err.text();
        if (c.result == 1) {
            EXPECT_STREQ(controller.host, c.host) << c.value;
            EXPECT_EQ(controller.port, c.port) << c.value;
        } else {
            EXPECT_EQ(controller.host, nullptr);
        }
        // A bad port is reported as such, with the text it was given.
        if (c.result == -1)
            EXPECT_NE(said.find(std::string("Invalid port \"") + c.host + "\" in \"" + c.value +
                                "\"; a port is a whole number from 1 to 65535."),
                      std::string::npos)
                << said;
        else
            EXPECT_EQ(said, "") << c.value;
    }
}

TEST(UseCases, RunWithoutALinkWithTheirEventsUnderSuspension)
{
    inChild([&] {
        LogFile log;
        fake::settings = {&log.log, "none", 0, AG_FUNCTION_NONE, false};
        UT_OptionList *executionLog = nullptr;
        CO_Initialize();
        EXPECT_EQ(CO_ConnectToViewer(), 1);
        EXPECT_EQ(CO_CheckState(~0u), CO_STATUS_CONNECTING | CO_STATUS_ACTIVE);
        CO_ExecutionLog(&executionLog);
        const vmid_ key = fake::currentKey();

        ovtest::StderrRedirect err;
        EXPECT_EQ(CO_FinishUseCase(key, nullptr, "early"), 0);
        EXPECT_EQ(fake::events(), Events{});
        // Under neither function a start stops and starts the program twice:
        // the marks with flags 0, then the data clear.
        EXPECT_EQ(CO_StartUseCase(key, "manual"), 1);
        EXPECT_EQ(fake::events(), (Events{"stopped 0 S", "started 0 S", "stopped 0 S", "clear 0 S",
                                          "started 8 S"}));
        EXPECT_EQ(CO_StartUseCase(key, "again"), 0);
        EXPECT_EQ(fake::events().size(), 5u);
        size_t seen = fake::events().size();
        EXPECT_EQ(CO_SnapshotReqHandler(key, "snap", "asked"), 1);
        EXPECT_EQ(CO_ClearDataReqHandler(key, 5), 1);
        EXPECT_EQ(CO_GCRunReqHandler(), 1);
        EXPECT_EQ(CO_FinishUseCase(key, "last", "done"), 1);
        EXPECT_EQ(eventsFrom(seen),
                  (Events{"stopped 0 S", "snapshot snap asked S", "started 0 S", "stopped 0 S",
                          "clear 5 S", "started 8 S", "gc", "stopped 0 S",
                          "snapshot last use_case S", "started 0 S"}));
        std::string text = err.text();
        EXPECT_NE(text.find("Ignoring attempt to finish use case when no use case started.\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Ignoring attempt to start use case when use case already started.\n"),
                  std::string::npos)
            << text;

        // The exit breakpoint with finish-on-exit and no use case running: no
        // snapshot, no warning; afterwards every request is refused.
        CO_SetFinishUseCaseOnExit(1);
        seen = fake::events().size();
        CO_ProgramExitBreakpoint(key, 0);
        EXPECT_EQ(eventsFrom(seen), (Events{"stopped 1 S", "started 0 S"}));
        EXPECT_NE(CO_CheckState(CO_STATUS_TERMINATING), 0u);
        EXPECT_EQ(CO_StartUseCase(key, nullptr), 0);
        EXPECT_EQ(CO_SnapshotReqHandler(key, nullptr, nullptr), 0);
        EXPECT_EQ(CO_ClearDataReqHandler(key, 1), 0);
        EXPECT_EQ(CO_GCRunReqHandler(), 0);
        CO_ProgramExitBreakpoint(key, 0);
        EXPECT_EQ(fake::events().size(), seen + 2);
        EXPECT_NE(log.text().find("ccm: ignored; already terminating\n"), std::string::npos);

        std::map<std::string, std::string> p = properties(executionLog);
        EXPECT_EQ(p.count("orvane.engine.use_case.start.time.1"), 1u);
        EXPECT_EQ(p["orvane.engine.use_case.start.cause.1"], "manual");
        EXPECT_EQ(p.count("orvane.engine.use_case.finish.time.1"), 1u);
        EXPECT_EQ(p["orvane.engine.use_case.finish.cause.1"], "done");
        EXPECT_EQ(p.count("orvane.general.use_case_time"), 1u);
        EXPECT_EQ(p.count("orvane.engine.use_case.start.time.2"), 0u);
        EXPECT_EQ(p.count("orvane.engine.use_case.start.cause.2"), 0u);
        // Each key once, newest at the head.
        size_t nodes = 0;
        for (UT_OptionList *n = executionLog; n != nullptr; n = n->next)
            ++nodes;
        EXPECT_EQ(nodes, p.size());
        EXPECT_STREQ(executionLog->option->name, "orvane.engine.use_case.finish.cause.1");
        EXPECT_NE(log.text().find("log: orvane.engine.use_case.start.cause.1=manual"),
                  std::string::npos);
    });
}

TEST(UseCases, MarksFollowTheFunctionAndTheMarkBits)
{
    struct Case {
        int function;
        unsigned int marks;
        Events first; // the events before the data clear's
        unsigned int marksAfter;
    } cases[] = {
        {AG_FUNCTION_PERFORMANCE, 0, {}, 0},
        {AG_FUNCTION_PERFORMANCE, CO_STATUS_MARK_PERFORMANCE, {"stopped 66 S", "started 66 S"}, 0},
        {AG_FUNCTION_COVERAGE, CO_STATUS_MARK_COVERAGE, {"stopped 64 S", "started 64 S"}, 0},
        {AG_FUNCTION_COVERAGE, CO_STATUS_MARK_PERFORMANCE, {}, CO_STATUS_MARK_PERFORMANCE},
    };
    for (const Case &c : cases) {
        inChild([&] {
            fake::settings = {nullptr, nullptr, 0, c.function, false};
            CO_Initialize();
            EXPECT_EQ(CO_ConnectToViewer(), 1);
            CO_SetStatus(c.marks, 0);
            EXPECT_EQ(CO_StartUseCase(fake::currentKey(), nullptr), 1);
            Events expected = c.first;
            for (const char *e : {"stopped 0 S", "clear 0 S", "started 8 S"})
                expected.push_back(e);
            EXPECT_EQ(fake::events(), expected);
            EXPECT_EQ(CO_CheckState(CO_STATUS_MARK_PERFORMANCE | CO_STATUS_MARK_COVERAGE),
                      c.marksAfter);
        });
    }
}

TEST(UseCases, SetUseCaseStartedRecordsWithoutTouchingTheProgram)
{
    inChild([&] {
        fake::settings = {nullptr, "none", 0, AG_FUNCTION_PERFORMANCE, false};
        UT_OptionList *executionLog = nullptr;
        CO_Initialize();
        CO_ConnectToViewer();
        CO_ExecutionLog(&executionLog);
        CO_SetUseCaseStarted(1, "client");
        std::map<std::string, std::string> p = properties(executionLog);
        EXPECT_EQ(p["orvane.engine.use_case.start.time.1"], "0");
        EXPECT_EQ(p["orvane.general.use_case_time"], "0");
        EXPECT_EQ(p["orvane.engine.use_case.start.cause.1"], "client");
        EXPECT_EQ(fake::events(), Events{});
        // It counts as started: a start now is nested, a finish takes its snapshot.
        EXPECT_EQ(CO_StartUseCase(fake::currentKey(), nullptr), 0);
        EXPECT_EQ(CO_FinishUseCase(fake::currentKey(), nullptr, nullptr), 1);
        EXPECT_EQ(properties(executionLog).count("orvane.engine.use_case.finish.time.1"), 1u);
    });
}

TEST(UseCases, TwoStartsAtOnceMoveTheCounterOnce)
{
    inChild([&] {
        fake::settings = {nullptr, nullptr, 0, AG_FUNCTION_PERFORMANCE, false};
        UT_OptionList *executionLog = nullptr;
        CO_Initialize();
        CO_ConnectToViewer();
        CO_ExecutionLog(&executionLog);
        std::atomic<int> ready{0}, started{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                ++ready;
                while (ready.load() < 8) {
                }
                started += CO_StartUseCase(fake::currentKey(), nullptr);
            });
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(started.load(), 1);
        std::map<std::string, std::string> p = properties(executionLog);
        EXPECT_EQ(p.count("orvane.engine.use_case.start.time.1"), 1u);
        EXPECT_EQ(p.count("orvane.engine.use_case.start.time.2"), 0u);
    });
}

TEST(Times, EventsTakeThePerformanceCounterAndUseCasesTheUseCaseTime)
{
    // Each time against its own clock: the stop and start events against the
    // performance counter; the use-case status on the wire and the execution
    // log's time properties against the use-case time (the wall clock since
    // the program's start).
    CoPeer peer;
    const int64_t start = UT_GetTimeMillisec() * 1000000;
    inChild([&] {
        const std::string value = peer.value();
        fake::settings = {nullptr, value.c_str(), 7777, AG_FUNCTION_PERFORMANCE, false};
        UT_OptionList *executionLog = nullptr;
        CO_Initialize();
        ASSERT_EQ(CO_ConnectToViewer(), 1);
        CO_ExecutionLog(&executionLog);
        CO_ProgStartTime(start);
        const vmid_ key = fake::currentKey();
        const int64_t counterBefore = OVPerformanceCounterNanos();
        const int64_t before = UT_GetTimeMillisec() * 1000000 - start;
        EXPECT_EQ(CO_StartUseCase(key, nullptr), 1);
        EXPECT_EQ(CO_FinishUseCase(key, nullptr, nullptr), 1);
        const int64_t after = UT_GetTimeMillisec() * 1000000 - start;
        const int64_t counterAfter = OVPerformanceCounterNanos();
        const std::vector<int64_t> times = fake::breakpointTimes();
        EXPECT_EQ(times.size(), 4u);
        for (int64_t t : times)
            EXPECT_TRUE(t >= counterBefore && t <= counterAfter)
                << t << " not in [" << counterBefore << ", " << counterAfter << "]";
        auto props = properties(executionLog);
        for (const char *key :
             {"orvane.general.use_case_time", "orvane.engine.use_case.start.time.1",
              "orvane.engine.use_case.finish.time.1"}) {
            ASSERT_EQ(props.count(key), 1u) << key;
            const int64_t t = std::stoll(props[key]);
            EXPECT_TRUE(t >= before && t <= after)
                << key << " " << t << " not in [" << before << ", " << after << "]";
        }
        CO_ProgramExitBreakpoint(key, 0);
    });
    const int64_t end = UT_GetTimeMillisec() * 1000000 - start;
    ASSERT_TRUE(peer.waitForClose());
    ovtest::ScratchDir dir;
    int statuses = 0;
    for (const std::string &line : judged(dir, peer.received())) {
        if (line.rfind("301 ", 0) != 0)
            continue;
        ++statuses;
        const int64_t t = std::stoll(line.substr(line.rfind(' ') + 1));
        EXPECT_TRUE(t >= 0 && t <= end) << line << " not in [0, " << end << "]";
    }
    EXPECT_EQ(statuses, 2);
}

TEST(Suspension, TheExitBreakpointRetriesUntilAnotherActionHasResumed)
{
    // The exit breakpoint comes while a snapshot holds the suspension: it is
    // refused, waits its ten seconds and tries again, once the snapshot is done.
    inChild([&] {
        LogFile log;
        fake::settings = {&log.log, nullptr, 0, AG_FUNCTION_PERFORMANCE, false};
        CO_Initialize();
        CO_ConnectToViewer();
        std::thread exitThread;
        fake::onStopped = [&](int flags) {
            if (flags != 0 || exitThread.joinable())
                return;
            exitThread = std::thread([] { CO_ProgramExitBreakpoint(fake::currentKey(), 0); });
            // The snapshot goes on once the breakpoint has been refused.
            for (int i = 0;
                 i < 2000 && log.text().find("ccm: failed; waiting...\n") == std::string::npos; ++i)
                usleep(10000);
        };
        EXPECT_EQ(CO_SnapshotReqHandler(fake::currentKey(), "s", "c"), 1);
        exitThread.join();
        fake::onStopped = nullptr;
        EXPECT_EQ(fake::events(), (Events{"stopped 0 S", "snapshot s c S", "started 0 S",
                                          "stopped 1 S", "started 0 S"}));
        const std::string text = log.text();
        size_t at = 0;
        for (const char *line :
             {"ccm: starting exit breakpoint\n", "ccm: failed; waiting...\n",
              "ccm: retrying exit breakpoint\n", "ccm: done exit breakpoint\n"}) {
            at = text.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " missing in order in\n" << text;
        }
        EXPECT_NE(CO_CheckState(CO_STATUS_TERMINATING), 0u);
    });
}

TEST(Suspension, AnActionThatIsRefusedWaitsAndNeverEndsAnotherOnesSuspension)
{
    inChild([&] {
        fake::settings = {nullptr, nullptr, 0, AG_FUNCTION_PERFORMANCE, false};
        CO_Initialize();
        CO_ConnectToViewer();
        std::thread second;
        std::atomic<bool> secondDone{false};
        fake::onStopped = [&](int) {
            if (second.joinable())
                return;
            // While the snapshot holds the suspension, a data clear arrives on
            // another thread; it gets a moment to try before the first goes on.
            second = std::thread([&] {
                EXPECT_EQ(CO_ClearDataReqHandler(fake::currentKey(), 7), 1);
                secondDone = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(secondDone.load());
        };
        EXPECT_EQ(CO_SnapshotReqHandler(fake::currentKey(), "s", "c"), 1);
        second.join();
        fake::onStopped = nullptr;
        EXPECT_EQ(fake::events(), (Events{"stopped 0 S", "snapshot s c S", "started 0 S",
                                          "stopped 0 S", "clear 7 S", "started 8 S"}));
        EXPECT_EQ(CO_CheckState(CO_STATUS_SUSPENDED), 0u);
    });
}

// ---- with a link -------------------------------------------------------------

const int kEveryType[] = {0, 1, 2, 3, 4, 9};
const UT_Cmsg kTestMessages[] = {
    {UT_CMSG_CAT_RUNTIME, "co_test_params", UT_CMSG_SEV_INFO, "params %s %s %d %lld %p\n", 6,
     kEveryType},
};

TEST(Link, RequestsFromThePeerRunOnTheReaderAndAnswerOnTheWire)
{
    // Sent once the engine's first frame is in: a finish before any start,
    // start, start again, snapshot, clear with a flag, GC, a console connect
    // and a disconnect, finish.
    CoPeer peer(0,
                frame(305, "00") + frame(304, "00") + frame(304, "00") + frame(306, "00") +
                    frame(307, "04") + frame(312) + frame(258) + frame(257, "00") +
                    frame(305, "00"),
                1);
    inChild([&] {
        LogFile log;
        const std::string value = peer.value();
        fake::settings = {&log.log, value.c_str(), 7777, AG_FUNCTION_PERFORMANCE, false};
        CO_Initialize();
        ovtest::StderrRedirect err;
        ASSERT_EQ(CO_ConnectToViewer(), 1);
        EXPECT_EQ(CO_CheckState(~0u), 0xFu);
        // The link opens once: a second call keeps it (a second connection
        // would wait for a handshake that this peer never answers).
        EXPECT_EQ(CO_ConnectToViewer(), 1);
        const int64_t hits[3] = {1, 2, 3};
        CO_CovHitData(1, hits); // no use case runs: nothing is sent
        // Console messages issued after the link is up arrive as frames, with
        // their parameters of every type.
        int64_t pointed = 42;
        UT_ConsoleMessage(kTestMessages, 0, "ab", (const char *)nullptr, -3,
                          (int64_t)1234567890123LL, &pointed);
        EXPECT_TRUE(fake::waitForEvents(14));
        // The last finish sends its use-case status after the program is resumed
        // (the last event waited for), and the exit breakpoint below ends the link:
        // wait until both finishes are done, so the status is on the wire.
        EXPECT_TRUE(log.waitForLine("ccm: CO_FinishUseCase() done\n", 2)) << log.text();
        CO_ProgramInfo();
        CO_ProgramExitBreakpoint(fake::currentKey(), 3);
        EXPECT_EQ(fake::events(), (Events{"stopped 0 S", "clear 0 S", "started 8 S", "stopped 0 S",
                                          "snapshot (null) console S", "started 0 S", "stopped 0 S",
                                          "clear 4 S", "started 8 S", "gc", "viewer_connected",
                                          "stopped 0 S", "snapshot (null) use_case S",
                                          "started 0 S", "stopped 1 S", "started 0 S"}));
        std::string text = log.text();
        EXPECT_NE(text.find("ccm: ignoring ConsoleDisconnectMessage\n"), std::string::npos);
        EXPECT_NE(text.find("ccm: engine disconnect: 3\n"), std::string::npos);
    });
    ASSERT_TRUE(peer.waitForClose());
    EXPECT_EQ(ovtest::hex(peer.handshake()), "cabe6dfe0701");
    ovtest::ScratchDir dir;
    std::vector<std::string> lines = judged(dir, peer.received());
    std::string all;
    for (const std::string &l : lines)
        all += l + "\n";
    // A child that died early sent few frames or none: a failure, not a crash.
    ASSERT_FALSE(lines.empty()) << "the peer received no frame";
    EXPECT_EQ(lines.front(), "309 4 4 'co_test_params' 6 31 s:'ab' s:'' i:-3 q:1234567890123 q:42");
    // The finish before any start and the second start are answered by their
    // console messages, each start and finish by a use-case status.
    EXPECT_NE(all.find("309 1 3 'co_ignore_finish' 0 0\n301 1 "), std::string::npos) << all;
    EXPECT_NE(all.find("309 1 3 'co_ignore_start' 0 0\n"), std::string::npos) << all;
    EXPECT_NE(all.find("301 0 "), std::string::npos) << all;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("301 ", 0) == 0; }),
              2);
    // The program information goes out from this thread while the reader thread may
    // still be sending the last finish's use-case status, so only its presence before
    // the disconnect is fixed, not its place among the reader's frames.
    const auto info = std::find(lines.begin(), lines.end(), "300 0 'Demo'");
    EXPECT_NE(info, lines.end()) << all;
    EXPECT_EQ(lines.back(), "256 3");
    EXPECT_EQ(all.find("603 "), std::string::npos);
}

namespace {

// The engine connects, does its part and waits; the stand-in sends the stop
// request once the engine has sent scriptAfter bytes after the handshake. The
// process must end with status 255; the frames the stand-in got are returned.
std::vector<std::string> stoppedRun(int function, size_t scriptAfter, void (*act)())
{
    CoPeer peer(0, frame(308), scriptAfter);
    auto engine = [&] {
        const std::string value = peer.value();
        fake::settings = {nullptr, value.c_str(), 0, function, false};
        CO_Initialize();
        if (CO_ConnectToViewer() != 1)
            _exit(1);
        act();
        for (;;)
            pause();
    };
    EXPECT_EXIT(engine(), ::testing::ExitedWithCode(255), "");
    if (!peer.waitForClose())
        return {};
    ovtest::ScratchDir dir;
    return judged(dir, peer.received());
}

} // namespace

TEST(Link, AStopRequestSendsTheLastFrameWithCode2AndEndsWithStatus255)
{
    // While a use case runs and the hit data flows.
    std::vector<std::string> lines = stoppedRun(AG_FUNCTION_COVERAGE, 40, [] {
        CO_StartUseCase(fake::currentKey(), nullptr);
        const int64_t hits[6] = {1, 2, 3, 4, 5, 6};
        CO_CovHitData(2, hits);
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 6), "301 1 ");
    EXPECT_EQ(lines[1], "603 2 1 2 3 4 5 6");
    EXPECT_EQ(lines[2], "256 2");

    // While the program is suspended: the engine says from inside the
    // suspension that it is there (frame 600, ten bytes).
    lines = stoppedRun(AG_FUNCTION_PERFORMANCE, 10, [] {
        fake::onStopped = [](int) {
            CO_CovState(1, nullptr);
            for (;;)
                pause();
        };
        CO_SnapshotReqHandler(fake::currentKey(), "s", "c");
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"600 1 0", "256 2"}));
}

TEST(Link, ARefusedHandshakeEndsTheProcessWithStatus2)
{
    for (int step : {1, 2, 3, 4}) {
        CoPeer peer(step);
        auto engine = [&] {
            const std::string value = peer.value();
            fake::settings = {nullptr, value.c_str(), 7777, AG_FUNCTION_PERFORMANCE, false};
            CO_Initialize();
            CO_ConnectToViewer();
            _exit(0);
        };
        EXPECT_EXIT(engine(), ::testing::ExitedWithCode(2),
                    "Unable to negotiate connection to Orvane Connection Manager")
            << "refused at step " << step;
    }
}

TEST(Link, AnUnknownFrameEndsTheReaderAndTheProgramGoesOn)
{
    CoPeer peer(0, frame(259, "00") + frame(304, "00"));
    inChild([&] {
        LogFile log;
        const std::string value = peer.value();
        fake::settings = {&log.log, value.c_str(), 7777, AG_FUNCTION_PERFORMANCE, false};
        CO_Initialize();
        ASSERT_EQ(CO_ConnectToViewer(), 1);
        // The reader's last line tells that it has ended.
        for (int i = 0; i < 2000 && log.text().find("ccm: done cmReader()\n") == std::string::npos;
             ++i)
            usleep(10000);
        std::string text = log.text();
        EXPECT_NE(text.find("error: unable to create message ID 259, len 1.\n"), std::string::npos)
            << text;
        // The start that followed was never read; the link still sends.
        EXPECT_EQ(fake::events(), Events{});
        CO_CovState(1, nullptr);
        CO_ProgramExitBreakpoint(fake::currentKey(), 0);
    });
    ASSERT_TRUE(peer.waitForClose());
    ovtest::ScratchDir dir;
    EXPECT_EQ(judged(dir, peer.received()), (std::vector<std::string>{"600 1 0", "256 0"}));
}

TEST(Link, APeerThatHangsUpLeavesTheProgramRunning)
{
    CoPeer peer(0, "", 0, true);
    inChild([&] {
        LogFile log;
        const std::string value = peer.value();
        fake::settings = {&log.log, value.c_str(), 7777, AG_FUNCTION_PERFORMANCE, false};
        CO_Initialize();
        ASSERT_EQ(CO_ConnectToViewer(), 1);
        for (int i = 0; i < 2000 && log.text().find("ccm: done cmReader()\n") == std::string::npos;
             ++i)
            usleep(10000);
        EXPECT_NE(log.text().find("error: error reading message header.\n"), std::string::npos);
        // Requests made here still run; sends fail and are only logged.
        EXPECT_EQ(CO_StartUseCase(fake::currentKey(), nullptr), 1);
        for (int i = 0; i < 50; ++i)
            CO_GCStart(i), CO_GCFinish();
        CO_ProgramExitBreakpoint(fake::currentKey(), 0);
        EXPECT_NE(log.text().find("error: error sending "), std::string::npos);
        CO_GCStart(1);
        CO_GCFinish();
        EXPECT_NE(log.text().find("error: no fd for send\n"), std::string::npos);
    });
}

TEST(Link, WithoutAReaderThreadTheLinkStillSends)
{
    CoPeer peer;
    inChild([&] {
        LogFile log;
        const std::string value = peer.value();
        fake::settings = {&log.log, value.c_str(), 7777, AG_FUNCTION_PERFORMANCE, true};
        CO_Initialize();
        ASSERT_EQ(CO_ConnectToViewer(), 1);
        CO_SnapshotAvailable(1, "/tmp/a.snap", "use_case");
        CO_ProgramExitBreakpoint(fake::currentKey(), 0);
    });
    ASSERT_TRUE(peer.waitForClose());
    ovtest::ScratchDir dir;
    EXPECT_EQ(judged(dir, peer.received()),
              (std::vector<std::string>{"260 1 '/tmp/a.snap' 'use_case'", "256 0"}));
}

TEST(Link, TheReaderRunsWhicheverWayTheThreadSlotReportsSuccess)
{
    // JVMPI's CreateSystemThread gives 0 for a started thread, JVMTI's gives 1:
    // the controller does not read the result, and the reader serves either.
    for (bool jvmpi : {false, true}) {
        CoPeer peer(0, frame(258));
        inChild([&] {
            LogFile log;
            const std::string value = peer.value();
            fake::settings = {&log.log, value.c_str(), 7777, AG_FUNCTION_PERFORMANCE, false};
            fake::jvmpiThreadResults = jvmpi;
            CO_Initialize();
            ASSERT_EQ(CO_ConnectToViewer(), 1);
            EXPECT_TRUE(fake::waitForEvents(1));
            EXPECT_EQ(fake::events(), Events{"viewer_connected"});
            EXPECT_EQ(log.text().find("reader thread"), std::string::npos) << log.text();
            CO_ProgramExitBreakpoint(fake::currentKey(), 0);
        });
        ASSERT_TRUE(peer.waitForClose());
    }
}

TEST(Link, ManyThreadsConnectingAtOnceMakeOneLink)
{
    // The stand-in accepts one connection: a second link's handshake would go
    // unanswered and end the process (status 2) after its time-out.
    CoPeer peer;
    inChild([&] {
        const std::string value = peer.value();
        fake::settings = {nullptr, value.c_str(), 7777, AG_FUNCTION_PERFORMANCE, false};
        CO_Initialize();
        std::atomic<int> ready{0};
        std::atomic<int> connected{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < 8)
                    std::this_thread::yield();
                if (CO_ConnectToViewer() == 1)
                    connected.fetch_add(1);
                // Each thread sends at once, as a client's threads may.
                CO_CovState(1, nullptr);
            });
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(connected.load(), 8);
        CO_ProgramExitBreakpoint(fake::currentKey(), 0);
    });
    ASSERT_TRUE(peer.waitForClose());
    EXPECT_EQ(ovtest::hex(peer.handshake()), "cabe6dfe0701");
    ovtest::ScratchDir dir;
    std::vector<std::string> lines = judged(dir, peer.received());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "600 1 0"), 8);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "256 0");
}

TEST(Link, ACollectionKeepsTheLinkSoOtherThreadsWaitWithTheirMessages)
{
    CoPeer peer;
    inChild([&] {
        LogFile log;
        const std::string value = peer.value();
        fake::settings = {&log.log, value.c_str(), 7777, AG_FUNCTION_PERFORMANCE, false};
        CO_Initialize();
        ASSERT_EQ(CO_ConnectToViewer(), 1);
        CO_GCStart(77);
        std::thread other([] {
            int64_t pointed = 5;
            UT_ConsoleMessage(kTestMessages, 0, "x", "y", 1, (int64_t)2, &pointed);
        });
        // The other thread has had time to try; the collecting thread itself
        // may still send while it holds the link.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        CO_CovState(2, nullptr);
        CO_GCFinish();
        other.join();
        CO_ProgramExitBreakpoint(fake::currentKey(), 0);
        // Both have the entry and return lines of every sender, in this order.
        const std::string text = log.text();
        size_t at = 0;
        for (const char *line :
             {"ccm: CO_GCStart()\n", "ccm: sending GCStartMessage: 77\n",
              "ccm: CO_GCStart() done\n", "ccm: CO_GCFinish()\n", "ccm: CO_GCFinish() done\n"}) {
            at = text.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " missing in order in\n" << text;
        }
    });
    ASSERT_TRUE(peer.waitForClose());
    ovtest::ScratchDir dir;
    std::vector<std::string> lines = judged(dir, peer.received());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "311 77");
    EXPECT_EQ(lines[1], "600 2 0");
    EXPECT_EQ(lines[2].substr(0, 24), "309 4 4 'co_test_params'");
    EXPECT_EQ(lines[3], "256 0");
}

} // namespace
