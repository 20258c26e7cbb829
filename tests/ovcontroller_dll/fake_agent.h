#ifndef CO_TEST_FAKE_AGENT_H
#define CO_TEST_FAKE_AGENT_H

// An agent for the controller's tests: the AG_* functions the controller
// calls, with real locks, one global suspension and a record of the events.

#include <functional>
#include <string>
#include <vector>

#include "ov_api.h"

class OVLog;

namespace fake {

struct Settings {
    OVLog *log = nullptr;
    const char *socketValue = nullptr;
    int cmPort = 0;
    int function = AG_FUNCTION_PERFORMANCE;
    bool threadsFail = false;
};
extern Settings settings;
// CreateSystemThread reports as JVMPI does (0 started, -1 not) instead of as
// JVMTI does (1 started, 0 not).
extern bool jvmpiThreadResults;

// The events in order: "stopped <flags> <suspended>", "started <flags>
// <suspended>", "clear <flag> <suspended>", "snapshot <name> <cause>
// <suspended>", "viewer_connected", "gc"; <suspended> is "S" while the one
// suspension is in force, else "-".
std::vector<std::string> events();
// The time of every stop and start event, in order.
std::vector<int64_t> breakpointTimes();
// Waits (at most 20 seconds, as a guard against a hang) until there are n.
bool waitForEvents(size_t n);
// Called inside AG_ProgramStopped, while the program is suspended.
extern std::function<void(int flags)> onStopped;
// The thread key of the calling thread.
vmid_ currentKey();

} // namespace fake

#endif
