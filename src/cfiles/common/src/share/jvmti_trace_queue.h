#ifndef JVMTI_TRACE_QUEUE_H
#define JVMTI_TRACE_QUEUE_H

// The lines of threads that must not wait for the log's lock. The JVM calls
// the collection callbacks on its VM thread inside the collector's safepoint,
// where every Java thread stands still wherever it entered the JVM last: one
// that holds the log's lock (or a raw monitor the agent's collection callback
// enters) while it waits to enter the I/O lock is parked there until the
// collection ends, so the VM thread must never wait for either. Such lines are
// formatted with the C library's snprintf into a fixed slot of this queue,
// which takes no lock and never allocates, and are written to the log in the
// order they were queued by the next thread that writes a trace line under the
// log's lock (or writes the statistics). A line that finds every slot taken is
// counted, and the count is written when the queue is next drained.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <atomic>

class OVLog;

namespace jvmtitrace {

// Formats a line of the trace layer's formats into buffer with the C library's
// snprintf, one conversion at a time, as the utility library's formatted
// output writes it: "%p" (NULL as "(nil)", else "0x" and 16 hex digits), "%ld",
// "%I64d", "%I64X", "%g", "%d", "%c", "%s" and "%<utf8:s>" (NULL as "(null)"),
// "%%". A conversion of another kind is copied as it stands and ends the
// arguments read. A line longer than the buffer is cut and ends in " ...\n".
// Takes no lock.
void formatQueuedLine(char *buffer, size_t size, const char *format, va_list args);

class TraceLineQueue {
public:
    static constexpr unsigned int SLOTS = 512;
    static constexpr size_t TEXT_SIZE = 256;

    TraceLineQueue();
    TraceLineQueue(const TraceLineQueue &) = delete;
    TraceLineQueue &operator=(const TraceLineQueue &) = delete;

    // Queues one line; stamped: the log writes it with a time stamp of the
    // moment it was queued. Never blocks and takes no lock.
    void add(bool stamped, const char *format, va_list args);
    // Writes the queued lines to the log, in order, each as an entry of its
    // own, then "jvmti: <n> trace lines lost\n" when lines found the queue
    // full. The caller holds the log's lock. Stops at a slot whose line is
    // still being written: that line and those after it wait for the next
    // drain.
    void drain(OVLog *log);
    // Forgets every queued line and the lost count (while the layer is set
    // up, before the JVM sends an event).
    void reset();

private:
    struct Slot {
        // The position a producer may claim the slot for (position), or
        // that its line is complete (position + 1); the release store that
        // publishes it orders the slot's fields before it.
        std::atomic<uint64_t> sequence;
        bool stamped;
        time_t when;
        char text[TEXT_SIZE];
    };

    Slot slots[SLOTS];
    // The next position a producer claims; claimed by compare-and-swap.
    std::atomic<uint64_t> tail{0};
    // The next position to drain; guarded by the log's lock.
    uint64_t head = 0;
    // Lines that found the queue full since the last drain.
    std::atomic<unsigned long> lost{0};
};

} // namespace jvmtitrace

#endif
