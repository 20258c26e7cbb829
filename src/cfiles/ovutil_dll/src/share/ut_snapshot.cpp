// The snapshot file writer: header, named sections with their own running
// Adler-32, the section table and the trailer. All integers are big-endian.

#include "ut_snapshot.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include "ovlog.h"
#include "ut_files.h"
#include "ut_memory.h"
#include "ut_state.h"

// In src/posix: exclusive creation, owner-only, never through a link.
int ut_sf_create_exclusive(const char *path, FILE **stream);

// One entry of the list that becomes the section table. Each is allocated by UT_SFStartSection and
// freed by UT_SFCloseFile once its table entry is written, so no pointer to one may be kept past
// the close.
struct UT_SFSection {
    char name[UT_SF_NAME_SIZE]; // NUL-padded
    uint64_t start;             // first byte after the section's name
    uint64_t end;               // 0 until the section ends
    // value1 and value2 go only into the table at close, not next to the section's data.
    int32_t value1;
    int32_t value2;
    // Starts at 1 and covers the section's data only, not the marker and name in front of it.
    uint32_t adler;
    UT_SFSection *next;
};

// State of one open snapshot. Sections hang in a singly linked list in file order, with current as
// its tail and the only section that can take data.
struct UT_SFFile {
    FILE *stream;
    UT_SFSection *first;
    UT_SFSection *current;
    uint64_t position; // bytes written so far: the file position
    // Once set it is never cleared, and later writes still go ahead.
    bool failed;       // a misuse was refused; the file closes with 0
};

namespace {

const unsigned char kLineEndProbe[8] = {0x5B, 0x25, 0x0D, 0x0A, 0x4A, 0x0A, 0x7C, 0x5D};
// UT_SFCloseFile places the fields at the fixed offsets 32, 40, 48, 52 and 56, which fit only a
// name size of 32 and so an entry of 60 bytes. A change to the name size or field order must be
// made in both places.
const size_t kEntrySize = UT_SF_NAME_SIZE + 8 + 8 + 4 + 4 + 4;

bool snapshotOrErrorOn()
{
    return ut_level_snapshot != 0 || ut_level_error != 0;
}

// With "snapshot" above level 8 every block written is dumped to the log in
// rows of eight bytes: offset, hexadecimal, characters.
void dumpBlock(const unsigned char *bytes, size_t length)
{
    // The cast makes a negative level count as a very high one, so it turns the dump on too.
    if (static_cast<unsigned>(ut_level_snapshot) <= 8 || !ut_log)
        return;
    // Held over the whole loop so that the rows of one block stay together in the log.
    OVLog_lockSafe(ut_log);
    for (size_t row = 0; row < length; row += 8) {
        char line[128];
        int used = snprintf(line, sizeof line, "snapshot: %#04x:", static_cast<unsigned>(row));
        for (size_t i = row; i < row + 8; i++) {
            if (i < length) {
                used += snprintf(line + used, sizeof line - used, " %.2x", bytes[i]);
            } else {
                // Pads a short last row so that its character column lines up with the rows above.
                used += snprintf(line + used, sizeof line - used, "   ");
            }
        }
        used += snprintf(line + used, sizeof line - used, "   ");
        for (size_t i = row; i < row + 8 && i < length; i++) {
            // No bounds check is needed: offset, eight hexadecimal columns and eight characters
            // stay well below the 128 bytes of line.
            line[used++] = isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
        }
        line[used] = '\0';
        ut_trace("%s\n", line);
    }
    OVLog_unlockSafe(ut_log);
}

// Writes a block to the stream; adler, when given, takes the bytes in.
void put(UT_SFFile *file, const void *bytes, size_t length, uint32_t *adler)
{
    // Lets callers pass a null pointer with length 0, as UT_SFCreateFile does when there is no
    // text.
    if (length == 0)
        return;
    dumpBlock(static_cast<const unsigned char *>(bytes), length);
    // The result is not looked at here. A failed write leaves the stream's error flag set, which
    // UT_SFCloseFile tests; position advances regardless.
    fwrite(bytes, 1, length, file->stream);
    file->position += length;
    if (adler)
        *adler = UT_adler32(*adler, bytes, length);
}

// Fills from the last byte backwards, so 0x1234 with size 2 gives 12 34. Bits above size bytes are
// dropped.
void bigEndian(unsigned char *out, uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; i--) {
        out[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

// size may be at most 8, the length of the local buffer. Needs no open section, unlike
// writeNumber, so header, markers and trailer go through here.
void putNumber(UT_SFFile *file, uint64_t value, int size, uint32_t *adler)
{
    unsigned char bytes[8];
    bigEndian(bytes, value, size);
    put(file, bytes, static_cast<size_t>(size), adler);
}

// Clears the whole field first, then copies at most one byte less than its size: the result always
// ends in NUL, longer names are cut, and a null name becomes all zeros.
void storedName(char out[UT_SF_NAME_SIZE], const char *name)
{
    memset(out, 0, UT_SF_NAME_SIZE);
    if (name)
        strncpy(out, name, UT_SF_NAME_SIZE - 1);
}

// A write into the current section; refused (and remembered) without one.
bool canWrite(UT_SFFile *file, const char *function)
{
    if (!file) {
        ut_traceIf(ut_level_error, 1, "error: %s called with no snapshot file\n", function);
        return false;
    }
    if (!file->current) {
        ut_traceIf(ut_level_error, 1, "error: %s called before any snapshot section was started\n",
                   function);
        // Makes UT_SFCloseFile return 0 even if every later write succeeds. With no file, as
        // above, there is nowhere to remember it.
        file->failed = true;
        return false;
    }
    return true;
}

// Common path of the public section writers: the block is added to both the file and the current
// section's running checksum.
void writeSectionData(UT_SFFile *file, const void *bytes, size_t length, const char *function)
{
    if (!canWrite(file, function))
        return;
    put(file, bytes, length, &file->current->adler);
}

void writeNumber(UT_SFFile *file, uint64_t value, int size, const char *function)
{
    unsigned char bytes[8];
    bigEndian(bytes, value, size);
    writeSectionData(file, bytes, static_cast<size_t>(size), function);
}

// "<directory>/<base>_raw_<n><extension>" or "<directory>/ovs<n>".
char *buildName(const char *directory, const char *base, const char *middle, uint32_t number,
                const char *extension)
{
    // The 16 spare bytes cover the slash, up to ten digits of a 32-bit number and the NUL. The
    // caller owns the result and releases it with UT_FREE.
    size_t size = strlen(directory) + strlen(base) + strlen(middle) + strlen(extension) + 16;
    char *name = static_cast<char *>(UT_MALLOC(size));
    snprintf(name, size, "%s/%s%s%u%s", directory, base, middle, number, extension);
    return name;
}

// Tries numbers from first on until a name is free. The stream of the file
// created, NULL on failure; *path is the name tried last, *used its number.
FILE *createNumbered(const char *directory, const char *base, const char *middle,
                     const char *extension, uint32_t first, char **path, uint32_t *used)
{
    *path = nullptr;
    for (uint32_t tries = 0; tries < UT_SF_MAX_TRIES; tries++) {
        uint32_t number = first + tries;
        // Drops the name of the previous try; the last one is left to the caller, on failure as
        // well as on success.
        UT_FREE(*path);
        *path = buildName(directory, base, middle, number, extension);
        FILE *stream;
        // Creating exclusively is itself the test for a free name, so no other process can take
        // the name between a check and the open.
        int error = ut_sf_create_exclusive(*path, &stream);
        if (error == 0) {
            *used = number;
            return stream;
        }
        // Only a taken name is worth another number. Any other error, such as a missing directory,
        // would most likely repeat for each one, so the search stops.
        if (error != EEXIST) {
            if (snapshotOrErrorOn())
                ut_trace("snapshot: create failed, errno %d\n", error);
            return nullptr;
        }
        ut_traceIf(ut_level_snapshot, 2, "snapshot: \"%s\" exists\n", *path);
    }
    ut_traceIf(ut_level_error, 1, "error: unable to find available file at %s\n", directory);
    return nullptr;
}

} // namespace

// Can be chained: passing the result of one block as adler for the next gives the same sum as one
// call over both. A new sum starts at 1.
UT_API uint32_t UT_adler32(uint32_t adler, const void *bytes, size_t length)
{
    const Bytef *data = static_cast<const Bytef *>(bytes);
    uLong sum = adler;
    while (length > 0) { // zlib takes at most uInt bytes at a time
        // Pieces of at most 1 GiB fit a 32-bit uInt; a 5 GiB block takes five rounds.
        uInt chunk = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        sum = adler32(sum, data, chunk);
        data += chunk;
        length -= chunk;
    }
    return static_cast<uint32_t>(sum);
}

UT_API UT_SFFile *UT_SFCreateFile(UT_SFCreateInfo *info)
{
    if (!info) {
        ut_traceIf(ut_level_error, 1, "error: UT_SFCreateFile called with no create info\n");
        return nullptr;
    }
    const char *directory = info->directory ? info->directory : ".";
    const char *base = info->baseName ? info->baseName : "snapshot";
    const char *extension = info->extension ? info->extension : "";
    ut_traceIf(ut_level_snapshot, 1,
               "snapshot: creating snapshot with base name \"%s\" in \"%s\"\n", base, directory);
    uint32_t number = 0;
    // info->path receives an allocated name even when creation fails, and a pointer already there
    // is overwritten.
    FILE *stream =
        createNumbered(directory, base, "_raw_", extension, info->counter, &info->path, &number);
    if (!stream) {
        ut_traceIf(ut_level_error, 1, "error: unable to create snapshot file %s\n",
                   info->path ? info->path : directory);
        return nullptr;
    }
    ut_traceIf(ut_level_snapshot, 1, "snapshot: created snapshot \"%s\"\n", info->path);
    info->number = number;
    // Lets the same info be used for the next snapshot without retrying used numbers. With counter
    // 3 and files 3 and 4 present, number becomes 5 and counter 6. On failure both stay as they
    // were.
    info->counter = number + 1;

    UT_SFFile *file = static_cast<UT_SFFile *>(UT_MALLOC(sizeof(UT_SFFile)));
    file->stream = stream;
    size_t textLength = info->text ? strlen(info->text) : 0;
    if (textLength > 0xFFFF)
        textLength = 0xFFFF; // the length field has 16 bits

    // The fixed part of the header is 74 bytes, followed by the text and a 4-byte checksum over
    // everything before it. Order and widths are the file format, so a change here breaks existing
    // readers.
    uint32_t adler = 1;
    static const unsigned char zeros[16] = {0};
    putNumber(file, UT_SF_MAGIC, 4, &adler);
    putNumber(file, UT_SF_FORMAT, 4, &adler);
    put(file, zeros, sizeof zeros, &adler);
    put(file, kLineEndProbe, sizeof kLineEndProbe, &adler);
    putNumber(file, static_cast<uint32_t>(info->value1), 4, &adler);
    putNumber(file, UT_SF_VERSION, 4, &adler);
    putNumber(file, static_cast<uint32_t>(info->value2), 4, &adler);
    // Widened with its sign first, so -1 is stored as eight FF bytes.
    putNumber(file, static_cast<uint64_t>(static_cast<int64_t>(info->value3)), 8, &adler);
    putNumber(file, static_cast<uint64_t>(info->value4), 8, &adler);
    putNumber(file, static_cast<uint64_t>(info->value5), 8, &adler);
    putNumber(file, static_cast<uint32_t>(info->value6), 4, &adler);
    // Written after the clamp, so it matches the bytes that follow; the text has no NUL in the
    // file.
    putNumber(file, textLength, 2, &adler);
    put(file, info->text, textLength, &adler);
    // Null adler: the checksum does not cover itself.
    putNumber(file, adler, 4, nullptr);
    return file;
}

// Ends the section before it, if any; there is no separate call to end one. Must come before any
// section data is written.
UT_API void UT_SFStartSection(UT_SFFile *file, const char *name, int32_t value1, int32_t value2)
{
    if (!file) {
        ut_traceIf(ut_level_error, 1, "error: UT_SFStartSection called with no snapshot file\n");
        return;
    }
    // Taken before the marker goes out, so the marker and name of the new section do not count
    // towards the length of the old one.
    if (file->current)
        file->current->end = file->position;
    UT_SFSection *section = static_cast<UT_SFSection *>(UT_MALLOC(sizeof(UT_SFSection)));
    storedName(section->name, name);
    putNumber(file, UT_SF_SECTION_MARKER, 8, nullptr);
    put(file, section->name, UT_SF_NAME_SIZE, nullptr);
    // Must follow the two writes above: offsets and lengths count from the first data byte.
    section->start = file->position;
    section->value1 = value1;
    section->value2 = value2;
    section->adler = 1;
    // Appending at the tail keeps the table in file order.
    if (file->current) {
        file->current->next = section;
    } else {
        file->first = section;
    }
    file->current = section;
}

// Number of data bytes written to the current section so far, 0 right after UT_SFStartSection. A
// call without file or section returns -1 but does not mark the snapshot as failed.
UT_API int64_t UT_SFSectionOffset(UT_SFFile *file)
{
    if (!file || !file->current) {
        ut_traceIf(ut_level_error, 1, "error: UT_SFSectionOffset called with no %s\n",
                   file ? "snapshot section" : "snapshot file");
        return -1;
    }
    return static_cast<int64_t>(file->position - file->current->start);
}

UT_API void UT_SFWriteData(UT_SFFile *file, const void *bytes, size_t length)
{
    // Comes before the other checks, so an empty write is accepted even with null bytes or no open
    // section, and is not counted as misuse.
    if (length == 0)
        return;
    if (!bytes) {
        ut_traceIf(ut_level_error, 1, "error: UT_SFWriteData called with no data\n");
        if (file)
            file->failed = true;
        return;
    }
    writeSectionData(file, bytes, length, "UT_SFWriteData");
}

UT_API void UT_SFWriteString(UT_SFFile *file, const char *text)
{
    if (!text) {
        ut_traceIf(ut_level_error, 1, "error: UT_SFWriteString called with no text\n");
        if (file)
            file->failed = true;
        return;
    }
    // The terminating NUL is stored too: "abc" takes four bytes and an empty string one.
    writeSectionData(file, text, strlen(text) + 1, "UT_SFWriteString");
}

UT_API void UT_SFWriteJlong(UT_SFFile *file, int64_t value)
{
    writeNumber(file, static_cast<uint64_t>(value), 8, "UT_SFWriteJlong");
}

// The cast to the unsigned type of the same width keeps the bit pattern, so -2 is stored as FF FF
// FF FE. The short and byte writers work alike.
UT_API void UT_SFWriteJint(UT_SFFile *file, int32_t value)
{
    writeNumber(file, static_cast<uint32_t>(value), 4, "UT_SFWriteJint");
}

UT_API void UT_SFWriteJshort(UT_SFFile *file, int16_t value)
{
    writeNumber(file, static_cast<uint16_t>(value), 2, "UT_SFWriteJshort");
}

UT_API void UT_SFWriteJbyte(UT_SFFile *file, int8_t value)
{
    writeNumber(file, static_cast<uint8_t>(value), 1, "UT_SFWriteJbyte");
}

// Writes two to nine bytes. The first holds count - 2 in its top three bits, the sign in 0x10 and
// the highest four magnitude bits; the rest follow in big-endian order. 300 is 0x12C and becomes
// 01 2C, -300 becomes 11 2C, and 5000 (0x1388) needs three bytes: 20 13 88.
UT_API void UT_SFWriteVarJlong(UT_SFFile *file, int64_t value)
{
    // The magnitude as an unsigned number, so that the most negative value keeps
    // its 2^63 (it takes the full nine bytes).
    bool negative = value < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // n bytes hold 4 + 8 * (n - 1) bits of magnitude.
    int count = 2;
    // The limit of 9 also keeps the shift at 60 or below; a shift by 64 or more would be
    // undefined.
    while (count < 9 && (magnitude >> (4 + 8 * (count - 1))) != 0)
        count++;
    unsigned char bytes[9];
    for (int i = count - 1; i >= 1; i--) {
        bytes[i] = static_cast<unsigned char>(magnitude & 0xFF);
        magnitude >>= 8;
    }
    // The loop has shifted the lower bytes out, so only the top four bits are left in magnitude,
    // or none when count is 9.
    bytes[0] =
        static_cast<unsigned char>(((count - 2) << 5) | (negative ? 0x10 : 0) | (magnitude & 0x0F));
    writeSectionData(file, bytes, static_cast<size_t>(count), "UT_SFWriteVarJlong");
}

// Writes the table and trailer, then frees the sections and the file, whatever the result; the
// handle must not be used afterwards. Returns 1 only if no misuse was recorded and the stream
// reports no error. An incomplete file stays on disk.
UT_API int UT_SFCloseFile(UT_SFFile *file)
{
    if (!file) {
        ut_traceIf(ut_level_error, 1, "error: UT_SFCloseFile called with no snapshot file\n");
        return 0;
    }
    // Read before the table is written, so it is both the end of the last section and the table's
    // offset in the trailer.
    uint64_t tableOffset = file->position;
    if (file->current)
        file->current->end = tableOffset;
    // A separate sum over the table entries; it stays 1 if there are no sections.
    uint32_t adler = 1;
    for (UT_SFSection *section = file->first; section;) {
        unsigned char entry[kEntrySize];
        uint64_t end = section->end ? section->end : tableOffset;
        memcpy(entry, section->name, UT_SF_NAME_SIZE);
        bigEndian(entry + 32, section->start, 8);
        bigEndian(entry + 40, end - section->start, 8);
        bigEndian(entry + 48, static_cast<uint32_t>(section->value1), 4);
        bigEndian(entry + 52, static_cast<uint32_t>(section->value2), 4);
        bigEndian(entry + 56, section->adler, 4);
        put(file, entry, sizeof entry, &adler);
        // Saved before the section is freed.
        UT_SFSection *next = section->next;
        UT_FREE(section);
        section = next;
    }
    // The trailer has a fixed 16 bytes, so a reader can find it from the end of the file, and
    // through it the table. The number of entries is not stored but follows from the table's
    // length divided by the entry size.
    putNumber(file, tableOffset, 8, nullptr);
    putNumber(file, adler, 4, nullptr);
    putNumber(file, UT_SF_MAGIC, 4, nullptr);
    // Flushing first brings out errors of bytes still in the buffer.
    bool ok = !file->failed && fflush(file->stream) == 0 && !ferror(file->stream);
    // fclose stands on the left of && so that the stream is closed even when ok is already false.
    ok = fclose(file->stream) == 0 && ok;
    if (!ok)
        ut_traceIf(ut_level_error, 1, "error: snapshot file not written completely\n");
    UT_FREE(file);
    return ok ? 1 : 0;
}

// Tests by really creating a file, ovs1 or the next free number, and removing it again; 1 means a
// snapshot can be created there.
UT_API int UT_SFCheckDirectory(const char *directory)
{
    if (!directory) {
        ut_traceIf(ut_level_error, 1, "error: UT_SFCheckDirectory called with no directory\n");
        return 0;
    }
    ut_traceIf(ut_level_snapshot, 1, "snapshot: checking directory \"%s\"\n", directory);
    char *path = nullptr;
    uint32_t number = 0;
    FILE *stream = createNumbered(directory, "", "ovs", "", 1, &path, &number);
    int usable = 0;
    if (stream) {
        usable = 1;
        // Closed before removal, since some platforms refuse to delete an open file.
        fclose(stream);
        remove(path);
    }
    // Needed in both cases, as createNumbered also leaves a name behind when it fails.
    UT_FREE(path);
    return usable;
}

// Tries the current directory, then the temporary one. The result is a copy the caller owns, or
// NULL if neither accepts a new file.
UT_API char *UT_SFDefaultDirectory(void)
{
    ut_traceIf(ut_level_snapshot, 1, "snapshot: checking current directory as default directory\n");
    if (UT_SFCheckDirectory("."))
        return UT_STRALLOC(".");
    char temp[4096];
    // If UT_GetTempDir leaves the buffer untouched, it reads as empty and the choice below falls
    // back to ".".
    temp[0] = '\0';
    UT_GetTempDir(temp, sizeof temp);
    const char *directory = temp[0] ? temp : ".";
    ut_traceIf(ut_level_snapshot, 1, "snapshot: checking default directory \"%s\"\n", directory);
    if (UT_SFCheckDirectory(directory))
        return UT_STRALLOC(directory);
    if (snapshotOrErrorOn())
        ut_trace("snapshot: unable to find usable default directory.\n");
    return nullptr;
}
