// The queue of trace lines written where the log's lock must not be waited
// for. Several producers (the VM thread, a thread that owns a raw monitor) and
// one consumer at a time (whoever holds the log's lock): each slot carries a
// sequence number that says whose turn it is, so a producer claims a position
// with one compare-and-swap and publishes its line with one release store, and
// the consumer never reads a line before it is complete.

#include "jvmti_trace_queue.h"

#include <stdio.h>
#include <string.h>

#include "ovlog.h"
#include "ut_general.h"

namespace jvmtitrace {

namespace {

// Appends snprintf's output at *used, keeping the count within the buffer.
void appendf(char *buffer, size_t size, size_t *used, const char *format, ...)
{
    if (*used + 1 >= size)
        return;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer + *used, size - *used, format, args);
    va_end(args);
    if (n > 0)
        *used = *used + (size_t)n < size ? *used + (size_t)n : size - 1;
}

bool startsWith(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// One entry of the log with a prefix written before the text.
void printEntry(OVLog *log, const char *prefix, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log->vprint(false, prefix, format, args);
    va_end(args);
}

} // namespace

void formatQueuedLine(char *buffer, size_t size, const char *format, va_list args)
{
    if (size == 0)
        return;
    size_t used = 0;
    const char *p = format;
    for (; *p != '\0' && used + 1 < size; p++) {
        if (*p != '%') {
            buffer[used++] = *p;
            continue;
        }
        const char *at = p + 1;
        if (*at == '%') {
            buffer[used++] = '%';
            p = at;
        } else if (*at == 'p') {
            const void *value = va_arg(args, const void *);
            if (value == nullptr)
                appendf(buffer, size, &used, "(nil)");
            else
                appendf(buffer, size, &used, "0x%016lx", (unsigned long)(uintptr_t)value);
            p = at;
        } else if (startsWith(at, "ld")) {
            appendf(buffer, size, &used, "%ld", va_arg(args, long));
            p = at + 1;
        } else if (startsWith(at, "I64d") || startsWith(at, "I64X")) {
            appendf(buffer, size, &used, at[3] == 'd' ? "%lld" : "%llX", va_arg(args, long long));
            p = at + 3;
        } else if (*at == 'g') {
            appendf(buffer, size, &used, "%g", va_arg(args, double));
            p = at;
        } else if (*at == 'd') {
            appendf(buffer, size, &used, "%d", va_arg(args, int));
            p = at;
        } else if (*at == 'c') {
            appendf(buffer, size, &used, "%c", va_arg(args, int));
            p = at;
        } else if (*at == 's' || startsWith(at, "<utf8:s>")) {
            const char *text = va_arg(args, const char *);
            appendf(buffer, size, &used, "%s", text != nullptr ? text : "(null)");
            p = *at == 's' ? at : at + 7;
        } else {
            // Not one of the trace formats' conversions: the rest as it stands.
            appendf(buffer, size, &used, "%s", p);
            p += strlen(p) - 1;
        }
    }
    buffer[used] = '\0';
    if (*p != '\0' && size > 5) {
        // Cut: the line still ends as a line.
        strcpy(buffer + (used > size - 6 ? size - 6 : used), " ...\n");
    }
}

TraceLineQueue::TraceLineQueue()
{
    reset();
}

void TraceLineQueue::reset()
{
    for (unsigned int i = 0; i < SLOTS; i++)
        slots[i].sequence.store(i, std::memory_order_relaxed);
    tail.store(0, std::memory_order_relaxed);
    head = 0;
    lost.store(0, std::memory_order_relaxed);
}

void TraceLineQueue::add(bool stamped, const char *format, va_list args)
{
    uint64_t position = tail.load(std::memory_order_relaxed);
    Slot *slot;
    for (;;) {
        slot = &slots[position % SLOTS];
        uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
        int64_t lag = (int64_t)(sequence - position);
        if (lag == 0) {
            if (tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        } else if (lag < 0) {
            // The slot still holds the line of the last round: full.
            lost.fetch_add(1, std::memory_order_relaxed);
            return;
        } else {
            position = tail.load(std::memory_order_relaxed);
        }
    }
    slot->stamped = stamped;
    slot->when = stamped ? time(nullptr) : 0;
    formatQueuedLine(slot->text, sizeof slot->text, format, args);
    slot->sequence.store(position + 1, std::memory_order_release);
}

void TraceLineQueue::drain(OVLog *log)
{
    for (;;) {
        Slot &slot = slots[head % SLOTS];
        if (slot.sequence.load(std::memory_order_acquire) != head + 1)
            break;
        char stamp[32] = "";
        if (slot.stamped) {
            struct tm local;
            UT_localtime(&slot.when, &local);
            strftime(stamp, sizeof stamp, "[%Y-%m-%dT%H:%M:%S] ", &local);
        }
        printEntry(log, stamp, "%s", slot.text);
        // The slot is free for the producer of the next round.
        slot.sequence.store(head + SLOTS, std::memory_order_release);
        head++;
    }
    unsigned long dropped = lost.exchange(0, std::memory_order_relaxed);
    if (dropped != 0)
        printEntry(log, "", "jvmti: %lu trace lines lost\n", dropped);
}

} // namespace jvmtitrace
