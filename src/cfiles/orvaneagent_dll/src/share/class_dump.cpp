// The class dump of the trace layers: a class that passes through the
// class-load hook is written to disk as the JVM gave it and as the client
// rewrote it, under the name of the class, in a dump directory.
//
// The name comes from the class bytes (or, under JVMTI, from the JVM), that is
// from outside input: a name that is empty, absolute or has an empty, "." or
// ".." component would write or rename a file outside the dump directory, so
// such a class is written under the name "HYLA_DUMP" like one whose name
// cannot be read.

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "agent.h"
#include "classInfo.h"
#include "errorMsg.h"
#include "ov_locking.h"
#include "ovlog.h"
#include "trace_layer.h"
#include "ut_files.h"
#include "ut_memory.h"

namespace {

const char UNKNOWN_CLASS[] = "HYLA_DUMP";

// How a dump reports its failures: the service-table form issues console
// messages, the JVMTI form writes log lines.
class DumpVoice {
public:
    virtual ~DumpVoice() = default;
    virtual void parseFailed() = 0;
    virtual void invalidClass() = 0;
    virtual void unknownName() = 0;
    virtual void openFailed(const char *path) = 0;
    virtual void writeFailed(const char *path) = 0;
    virtual void closeFailed(const char *path) = 0;
};

class ConsoleVoice : public DumpVoice {
public:
    void parseFailed() override { UT_Error(ag_messages, ag_hyla_dump_err); }
    void invalidClass() override { UT_Error(ag_messages, ag_hyla_invalid_class); }
    void unknownName() override { UT_Warning(4, ag_messages, ag_dump_file_name, UNKNOWN_CLASS); }
    void openFailed(const char *path) override
    {
        UT_Warning(4, ag_messages, ag_dump_open_err, path);
    }
    void writeFailed(const char *path) override { UT_Error(ag_messages, ag_dump_write_err, path); }
    void closeFailed(const char *path) override { UT_Error(ag_messages, ag_dump_close_err, path); }
};

class LogVoice : public DumpVoice {
public:
    explicit LogVoice(OVLog *log) : log(log) {}
    void parseFailed() override { OVLog_printSafe(log, "jvmti: unable to dump class\n"); }
    void invalidClass() override { OVLog_printSafe(log, "jvmti: invalid class\n"); }
    void unknownName() override
    {
        OVLog_printSafe(log, "jvmti: unknown class dumped as %s\n", UNKNOWN_CLASS);
    }
    void openFailed(const char *path) override
    {
        OVLog_printSafe(log, "jvmti: unable to open file \"%s\" to dump class\n", path);
    }
    void writeFailed(const char *) override
    {
        OVLog_printSafe(log, "jvmti: write error dumping class class\n");
    }
    void closeFailed(const char *) override
    {
        OVLog_printSafe(log, "jvmti: close error dumping class class\n");
    }

private:
    OVLog *log;
};

// The reusable copy of the class bytes that the class-file library parses:
// grows to the largest class seen and never shrinks. Guarded by agent lock 0.
struct ParseBuffer {
    char *data = nullptr;
    size_t size = 0;

    char *hold(const unsigned char *bytes, size_t length)
    {
        if (length > size) {
            UT_FREE(data);
            data = (char *)UT_MALLOC(length);
            size = length;
        }
        memcpy(data, bytes, length);
        return data;
    }
};

ParseBuffer serviceBuffer; // the service-table and JVMPI layers' dumps
ParseBuffer jvmtiBuffer;   // the JVMTI layer's dumps

// The name of the class's this_class constant, as a heap copy; NULL when the
// bytes cannot be parsed. A failed check of the class-file library comes back
// here through the recovery point, so this frame holds nothing that needs a
// destructor.
char *parseName(char *data, long length, DumpVoice &voice)
{
    jmp_buf point;
    HY_ClassInfo *volatile cls = nullptr;
    char *volatile name = nullptr;
    jmp_buf *previous = HY_SetjmpEnv(&point);
    if (setjmp(point) == 0) {
        cls = new HY_ClassInfo(length, data, false);
        if (!cls->isValid())
            voice.invalidClass();
        cls->parse();
        const char *text = cls->getName();
        if (text != nullptr)
            name = UT_STRALLOC(text);
    } else {
        voice.parseFailed();
    }
    // The registration served at most this one failure; the caller's comes back.
    HY_SetjmpEnv(previous);
    delete cls;
    return name;
}

char *readName(ParseBuffer &buffer, const unsigned char *bytes, int32_t length, DumpVoice &voice)
{
    return parseName(buffer.hold(bytes, (size_t)length), length, voice);
}

void writeClass(const char *directory, const char *name, bool dotsMakeFolders,
                const unsigned char *bytes, int32_t length, bool makeDirectories, DumpVoice &voice)
{
    std::string relative = name != nullptr ? name : "";
    if (dotsMakeFolders)
        for (char &c : relative)
            if (c == '.')
                c = '/';
    if (name == nullptr || !dumpNameIsSafe(relative)) {
        voice.unknownName();
        relative = UNKNOWN_CLASS;
    }
    std::string path = std::string(directory) + "/" + relative + ".class";
    if (UT_IsFile(path.c_str()))
        rename(path.c_str(), (path + "~").c_str());
    if (makeDirectories)
        UT_mkdirs(path.substr(0, path.rfind('/')).c_str());
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        voice.openFailed(path.c_str());
        return;
    }
    bool written = fwrite(bytes, 1, (size_t)length, file) == (size_t)length;
    if (!written)
        voice.writeFailed(path.c_str());
    if (fclose(file) != 0 && written)
        voice.closeFailed(path.c_str());
}

bool dumpable(const unsigned char *bytes, int32_t length)
{
    return bytes != nullptr && length > 0;
}

} // namespace

bool dumpNameIsSafe(const std::string &name)
{
    if (name.empty() || name[0] == '/')
        return false;
    size_t start = 0;
    for (;;) {
        size_t end = name.find('/', start);
        std::string part = name.substr(start, end == std::string::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

void dumpClass(const char *directory, const unsigned char *bytes, int32_t length,
               bool makeDirectories, char **name)
{
    if (name != nullptr)
        *name = nullptr;
    if (!dumpable(bytes, length))
        return;
    ConsoleVoice voice;
    // Agent lock 0 guards the shared buffer and serialises the agent's use of
    // the class-file library with the client's.
    AgentLockHold hold(AG_LOCK_AGENT);
    char *found = readName(serviceBuffer, bytes, length, voice);
    writeClass(directory, found, false, bytes, length, makeDirectories, voice);
    if (name != nullptr)
        *name = found;
    else
        UT_FREE(found);
}

void dumpJvmtiClass(OVLog *log, OVLock *parseLock, const char *directory,
                    const unsigned char *bytes, int32_t length, bool makeDirectories, char **name)
{
    if (!dumpable(bytes, length))
        return;
    LogVoice voice(log);
    if (*name == nullptr) {
        OVLockGuard<OVLock> hold(parseLock);
        *name = readName(jvmtiBuffer, bytes, length, voice);
    }
    writeClass(directory, *name, true, bytes, length, makeDirectories, voice);
}
