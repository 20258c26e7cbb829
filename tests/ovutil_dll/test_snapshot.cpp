// The snapshot file writer, judged by an independent reader (py/snapshot_reader.py,
// written from the file format alone, checksums by zlib) and by a golden file.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ov_test_support.h"
#include "ovlog.h"
#include "ut_debug.h"
#include "ut_memory.h"
#include "ut_snapshot.h"

#ifndef OV_PYTHON
// Drives the snapshot writer through its public calls and checks the bytes that land on disk, the
// return values and the log lines. A test fills a create record, opens a file from it, starts
// sections, writes values and closes; the close result tells whether all of that worked, and the
// path left in the record leads back to the file. The content is then compared with literal bytes,
// with the golden file, or with what a separate Python reader prints about it. The tests share one
// process-wide log, so those that look at log text first discard what earlier tests left there.
#define OV_PYTHON "python3"
#endif

using ovtest::hex;
using ovtest::readFile;
using ovtest::ScratchDir;

namespace {

// One log for the whole program, in a file, with "error" on and "snapshot" at
// the level that dumps every block written.
class SnapshotLog {
public:
    // The first call creates the log and installs it in the library, so a test calls this before
    // it touches the writer. Later calls return the same object.
    static SnapshotLog &get()
    {
        static SnapshotLog log;
        return log;
    }
    // What the log received since the last call.
    std::string fresh()
    {
        // The text is read back through the file, not the stream, so whatever the stream still
        // buffers must be written out first.
        fflush(log_->getStream());
        std::string all = readFile(dir_.file("log"));
        // The log file may only grow: substr throws if the file has become shorter than what was
        // already seen.
        std::string out = all.substr(seen_);
        seen_ = all.size();
        return out;
    }

private:
    SnapshotLog()
    {
        std::string setting = "error:1,snapshot:9,logfile(" + dir_.file("log") + ")";
        // The setting contains the path of the scratch directory, which works because dir_ is a
        // member and is therefore constructed before this body runs.
        log_ = new OVLog(setting.c_str(), 1, nullptr);
        UT_SetDebugLog(log_);
    }
    ScratchDir dir_;
    OVLog *log_;
    size_t seen_ = 0;
};

// The file path is quoted for the shell, while sections stays unquoted so that "v0 v1" becomes two
// arguments. Error output is merged into the returned text, which lets a test search for the
// reader's complaint.
std::string runReader(const std::string &file, const std::string &sections = "",
                      int *status = nullptr)
{
    return ovtest::runCommand(std::string("'") + OV_PYTHON + "' '" + OV_SOURCE_DIR +
                                  "/tests/ovutil_dll/py/snapshot_reader.py' '" + file + "' " +
                                  sections + " 2>&1",
                              status);
}

// The record borrows the pointers of directory and base and copies neither, so both strings must
// outlive its use. Fields not set here are zero, which gives a header with zero values and an
// empty text.
UT_SFCreateInfo infoFor(const std::string &directory, const char *base = "snap")
{
    UT_SFCreateInfo info = {};
    info.directory = directory.c_str();
    info.baseName = base;
    info.extension = ".ovs";
    info.counter = 1;
    return info;
}

// The content of data/snapshot_golden.bin.
void writeGoldenContent(UT_SFFile *file)
{
    // The order, names and numbers of all calls below are fixed by the golden file; any change
    // here needs a new golden file too.
    UT_SFStartSection(file, "alpha", 7, -1);
    UT_SFWriteJint(file, 0x11223344);
    UT_SFWriteJshort(file, -2);
    UT_SFWriteJbyte(file, -128);
    UT_SFWriteJlong(file, 0x0102030405060708LL);
    UT_SFWriteString(file, "hi");
    UT_SFWriteVarJlong(file, 5);
    UT_SFWriteVarJlong(file, -5);
    // 0x1234 needs more than the twelve magnitude bits of the two-byte form, so it covers the
    // three-byte form next to the two short ones above.
    UT_SFWriteVarJlong(file, 0x1234);
    // The length is passed explicitly because the data start with a NUL byte.
    UT_SFWriteData(file, "\x00\xff", 2);
    UT_SFStartSection(file, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0,
                      0); // 40 bytes: cut to 31
    UT_SFWriteJint(file, 1);
    UT_SFStartSection(file, "empty", 3, 4);
}

TEST(Snapshot, MatchesTheGoldenFile)
{
    SnapshotLog::get();
    ScratchDir dir;
    UT_SFCreateInfo info = infoFor(dir.path());
    // Six different values, with both signs and a long whose bytes all differ, make swapped fields
    // or a wrong byte order show up in the comparison.
    info.value1 = 1;
    info.value2 = -2;
    info.value3 = -3;
    info.value4 = 0x0102030405060708LL;
    info.value5 = -5;
    info.value6 = 6;
    info.text = "abc";
    UT_SFFile *file = UT_SFCreateFile(&info);
    ASSERT_NE(file, nullptr);
    writeGoldenContent(file);
    ASSERT_EQ(UT_SFCloseFile(file), 1);
    ASSERT_NE(info.path, nullptr);
    EXPECT_EQ(
        hex(readFile(info.path)),
        hex(readFile(std::string(OV_SOURCE_DIR) + "/tests/ovutil_dll/data/snapshot_golden.bin")));
    // The create call allocates the path and the caller releases it, after the last use of
    // info.path.
    UT_FREE(info.path);
}

TEST(Snapshot, IndependentReaderChecksEverySection)
{
    SnapshotLog::get();
    ScratchDir dir;
    UT_SFCreateInfo info = infoFor(dir.path());
    info.value3 = -1;
    info.value4 = INT64_MIN;
    info.value5 = INT64_MAX;
    UT_SFFile *file = UT_SFCreateFile(&info);
    ASSERT_NE(file, nullptr);

    UT_SFStartSection(file, "first", 1, 2);
    EXPECT_EQ(UT_SFSectionOffset(file), 0);
    UT_SFWriteString(file, "");
    UT_SFWriteData(file, "abc", 0); // nothing
    UT_SFWriteJlong(file, -2);
    // One zero byte for the empty string, nothing for the zero-length data and eight bytes for the
    // long: 1 + 0 + 8 = 9.
    EXPECT_EQ(UT_SFSectionOffset(file), 9);
    UT_SFStartSection(file, "varints", -7, 0x7fffffff);
    // The values sit on both sides of the points where the encoding grows by a byte, such as 0xFFF
    // and 0x1000, plus the extremes of the type.
    const int64_t varints[] = {0,        5,     -5,     -1,      0xF,      0x10,      0xFFF,
                               0x1000,   0x123, 0x1234, 0xFFFFF, 0x100000, INT64_MAX, INT64_MIN + 1,
                               INT64_MIN};
    for (int64_t v : varints)
        UT_SFWriteVarJlong(file, v);
    UT_SFStartSection(file, "", 0, 0); // an empty name is stored as 32 NUL bytes
    std::string big(70000, 'z');
    UT_SFWriteData(file, big.data(), big.size());
    ASSERT_EQ(UT_SFCloseFile(file), 1);

    // Naming a section makes the reader also decode it as variable-length integers; that line
    // comes after those of the sections.
    std::string out = runReader(info.path, "varints");
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    // The six header values are followed by the text in hexadecimal; the text is empty here, hence
    // the space at the end.
    EXPECT_EQ(line, "header 0 0 -1 -9223372036854775808 9223372036854775807 0 ");
    std::getline(lines, line);
    // The fields are the name in hexadecimal, data offset, data length, the two section values and
    // the data. The 78-byte header and 40 bytes ahead of the section's data give offset 118.
    EXPECT_EQ(line, "section " + hex("first") + " 118 9 1 2 00fffffffffffffffe");
    std::getline(lines, line);
    // The previous data end at 118 + 9 = 127, and 40 more bytes precede this section's data: 167.
    // Searching with rfind at position 0 tests for a prefix.
    EXPECT_EQ(line.rfind("section " + hex("varints") + " 167 ", 0), 0u) << line;
    EXPECT_NE(line.find(" -7 2147483647 "), std::string::npos) << line;
    std::getline(lines, line);
    // Two spaces, because the hexadecimal form of the empty name has no characters.
    EXPECT_EQ(line.rfind("section  ", 0), 0u) << line;
    EXPECT_NE(line.find(" 70000 0 0 7a7a"), std::string::npos);
    std::getline(lines, line);
    std::string expected = "varints " + hex("varints");
    for (int64_t v : varints)
        expected += " " + std::to_string(v);
    EXPECT_EQ(line, expected);

    // The judge is not lenient: one changed byte of section data is caught.
    {
        // Opening for both input and output keeps the existing content; output alone would
        // truncate the file. The enclosing block closes the stream, so the changed byte is on disk
        // before the reader runs.
        std::fstream f(info.path, std::ios::in | std::ios::out | std::ios::binary);
        // The section's data are 00 ff ff ff and so on, so the byte at index 3 is ff and writing
        // 55 really changes it.
        f.seekp(118 + 3);
        f.put('\x55');
    }
    int status = 0;
    out = runReader(info.path, "", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("checksum mismatch in section b'first'"), std::string::npos) << out;
    UT_FREE(info.path);
}

TEST(Snapshot, VariableLengthIntegersAtTheirEdges)
{
    SnapshotLog::get();
    // The top three bits of the first byte hold the total length less two, the next bit is the
    // sign, and the low four bits begin the magnitude. For -5 that is 10 05: two bytes, sign set,
    // magnitude 5. For 0x100000 it is 40 10 00 00: 2 + 2 = 4 bytes.
    const struct {
        int64_t value;
        const char *bytes;
    } cases[] = {
        {0, "0000"},
        {5, "0005"},
        {-5, "1005"},
        {-1, "1001"},
        {0x123, "0123"},
        {0xFFF, "0fff"}, // the largest two-byte magnitude
        {0x1000, "201000"},
        {0x1234, "201234"},
        {-0xFFFFF, "3fffff"}, // twenty bits fill three bytes
        {0x100000, "40100000"},
        {INT64_MAX, "e07fffffffffffffff"},
        // The magnitude 2^63 needs all nine bytes; a two-byte "10 00" would read
        // back as zero.
        {INT64_MIN, "f08000000000000000"},
    };
    // One section per case, so that one run of the reader judges them all.
    ScratchDir dir;
    UT_SFCreateInfo info = infoFor(dir.path());
    UT_SFFile *file = UT_SFCreateFile(&info);
    ASSERT_NE(file, nullptr);
    std::string names;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        std::string name = "v" + std::to_string(i);
        UT_SFStartSection(file, name.c_str(), 0, 0);
        UT_SFWriteVarJlong(file, cases[i].value);
        names += " " + name;
    }
    ASSERT_EQ(UT_SFCloseFile(file), 1);
    std::string out = runReader(info.path, names);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        std::string name = hex("v" + std::to_string(i));
        // The two zeros are the section values. The space before the bytes and the newline after
        // them anchor both ends, so a longer encoding that merely contains these digits does not
        // match.
        EXPECT_NE(out.find(" 0 0 " + std::string(cases[i].bytes) + "\n"), std::string::npos)
            << cases[i].value;
        EXPECT_NE(out.find("varints " + name + " " + std::to_string(cases[i].value) + "\n"),
                  std::string::npos)
            << cases[i].value;
    }
    UT_FREE(info.path);
}

TEST(Snapshot, FileWithoutSections)
{
    SnapshotLog::get();
    ScratchDir dir;
    UT_SFCreateInfo info = infoFor(dir.path());
    info.text = "abc";
    UT_SFFile *file = UT_SFCreateFile(&info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(UT_SFCloseFile(file), 1);
    std::string bytes = readFile(info.path);
    // 72 bytes come before the text's length field, then 2 for the length, 3 for the text and 4
    // more: 81. The 16 bytes at the end are an 8-byte offset, a 4-byte checksum and the 4-byte
    // magic.
    ASSERT_EQ(bytes.size(), 81u + 16u);
    EXPECT_EQ(hex(bytes.substr(72, 5)), "0003616263");
    // Table offset = header length, the Adler-32 of no bytes, the magic.
    EXPECT_EQ(hex(bytes.substr(81)), "0000000000000051"
                                     "00000001"
                                     "cabe6dfe");
    runReader(info.path);
    UT_FREE(info.path);
}

TEST(Snapshot, LongHeaderTextIsCutToItsLengthField)
{
    SnapshotLog::get();
    ScratchDir dir;
    UT_SFCreateInfo info = infoFor(dir.path());
    // The length field has two bytes, so 65535 is the most it can state. A length that wrapped
    // around would come out as 70000 - 65536 = 4464 instead.
    std::string text(70000, 't');
    info.text = text.c_str();
    UT_SFFile *file = UT_SFCreateFile(&info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(UT_SFCloseFile(file), 1);
    std::string out = runReader(info.path);
    EXPECT_EQ(out.rfind("header 0 0 0 0 0 0 " + hex(text.substr(0, 65535)) + "\n", 0), 0u);
    UT_FREE(info.path);
}

TEST(Snapshot, NamesAndNumbers)
{
    SnapshotLog::get();
    ScratchDir dir;
    // Number 1 is taken: the file gets number 2 and the counter moves on to 3.
    std::ofstream(dir.file("snapshot_raw_1")) << "taken";
    // Without a base name or an extension the file is called "snapshot_raw_" plus the number, with
    // nothing after it.
    UT_SFCreateInfo info = {};
    info.directory = dir.path().c_str();
    info.counter = 1;
    UT_SFFile *file = UT_SFCreateFile(&info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(UT_SFCloseFile(file), 1);
    EXPECT_EQ(std::string(info.path), dir.file("snapshot_raw_2"));
    EXPECT_EQ(info.number, 2u);
    EXPECT_EQ(info.counter, 3u);
    EXPECT_EQ(readFile(dir.file("snapshot_raw_1")), "taken");
    UT_FREE(info.path);

    // Assigning a whole new record also drops the path pointer that was just freed.
    info = infoFor(dir.path(), "heap");
    info.counter = 41;
    file = UT_SFCreateFile(&info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(UT_SFCloseFile(file), 1);
    EXPECT_EQ(std::string(info.path), dir.file("heap_raw_41.ovs"));
    EXPECT_EQ(info.counter, 42u);
    UT_FREE(info.path);
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"heap_raw_41.ovs", "snapshot_raw_1", "snapshot_raw_2"}));

    // A directory that does not exist: no file, the name tried is reported.
    SnapshotLog::get().fresh();
    // Kept in a named string because the record only points to it.
    std::string missing = dir.file("missing");
    info = infoFor(missing);
    EXPECT_EQ(UT_SFCreateFile(&info), nullptr);
    // The path is set even though the create failed, so it must be freed on this way out as well.
    EXPECT_EQ(std::string(info.path), missing + "/snap_raw_1.ovs");
    std::string log = SnapshotLog::get().fresh();
    EXPECT_NE(log.find("snapshot: create failed, errno " + std::to_string(ENOENT) + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("error: unable to create snapshot file "), std::string::npos) << log;
    UT_FREE(info.path);
}

TEST(Snapshot, PlantedLinksAreNotFollowed)
{
    SnapshotLog::get();
    ScratchDir dir;
    ScratchDir elsewhere;
    std::string victim = elsewhere.file("victim");
    std::ofstream(victim) << "keep me";
    ASSERT_EQ(symlink(victim.c_str(), dir.file("snap_raw_1.ovs").c_str()), 0);
    // This link's target does not exist. A test for existence that follows links would call the
    // name free, and opening it could then create the target; the name has to count as taken.
    ASSERT_EQ(symlink(elsewhere.file("absent").c_str(), dir.file("snap_raw_2.ovs").c_str()), 0);
    // This one is meant for the directory check further down, which makes a probe file of its own.
    ASSERT_EQ(symlink(victim.c_str(), dir.file("ovs1").c_str()), 0);

    UT_SFCreateInfo info = infoFor(dir.path());
    UT_SFFile *file = UT_SFCreateFile(&info);
    ASSERT_NE(file, nullptr);
    UT_SFStartSection(file, "s", 0, 0);
    UT_SFWriteJint(file, 1);
    EXPECT_EQ(UT_SFCloseFile(file), 1);
    EXPECT_EQ(info.number, 3u);
    struct stat st;
    // lstat describes the entry itself, so a link at this path would show up as a link and not as
    // the file behind it.
    ASSERT_EQ(lstat(info.path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    UT_FREE(info.path);

    EXPECT_EQ(UT_SFCheckDirectory(dir.path().c_str()), 1);
    EXPECT_EQ(readFile(victim), "keep me");
    // The target is looked up directly: had the writer opened the second link for creation, this
    // file would now be there.
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("absent")));
    // The probe file is gone again; the planted links stay as they were.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"ovs1", "snap_raw_1.ovs", "snap_raw_2.ovs",
                                                     "snap_raw_3.ovs"}));
}

TEST(Snapshot, MisuseWritesNothingAndFailsTheClose)
{
    SnapshotLog::get().fresh();
    ScratchDir dir;
    UT_SFCreateInfo info = infoFor(dir.path());
    UT_SFFile *file = UT_SFCreateFile(&info);
    ASSERT_NE(file, nullptr);
    // With no section open there is no offset to give, and -1 sets that apart from the 0 of a
    // section that has just started.
    EXPECT_EQ(UT_SFSectionOffset(file), -1);
    UT_SFWriteJint(file, 1);
    UT_SFWriteData(file, "abc", 3);
    UT_SFWriteVarJlong(file, 7);
    UT_SFWriteString(file, "x");
    // The refused writes return nothing to the caller; the file remembers them and the close
    // reports them.
    EXPECT_EQ(UT_SFCloseFile(file), 0);
    std::string log = SnapshotLog::get().fresh();
    EXPECT_NE(log.find("error: UT_SFWriteJint called before any snapshot section was started\n"),
              std::string::npos)
        << log;
    // Nothing reached the file: it is a valid file without sections.
    EXPECT_EQ(readFile(info.path).size(), 78u + 16u);
    runReader(info.path);
    UT_FREE(info.path);

    // With a section, a NULL text or data is refused the same way.
    info = infoFor(dir.path());
    file = UT_SFCreateFile(&info);
    ASSERT_NE(file, nullptr);
    UT_SFStartSection(file, "s", 0, 0);
    UT_SFWriteString(file, nullptr);
    UT_SFWriteData(file, nullptr, 4);
    // The offset has not moved, so neither refused call left a partial write such as a length or a
    // terminator.
    EXPECT_EQ(UT_SFSectionOffset(file), 0);
    EXPECT_EQ(UT_SFCloseFile(file), 0);
    UT_FREE(info.path);

    // Every call on a NULL file.
    SnapshotLog::get().fresh();
    UT_SFStartSection(nullptr, "s", 0, 0);
    EXPECT_EQ(UT_SFSectionOffset(nullptr), -1);
    UT_SFWriteData(nullptr, "a", 1);
    UT_SFWriteString(nullptr, "a");
    UT_SFWriteJlong(nullptr, 1);
    UT_SFWriteJint(nullptr, 1);
    UT_SFWriteJshort(nullptr, 1);
    UT_SFWriteJbyte(nullptr, 1);
    UT_SFWriteVarJlong(nullptr, 1);
    EXPECT_EQ(UT_SFCloseFile(nullptr), 0);
    EXPECT_EQ(UT_SFCreateFile(nullptr), nullptr);
    EXPECT_EQ(UT_SFCheckDirectory(nullptr), 0);
    log = SnapshotLog::get().fresh();
    EXPECT_NE(log.find("error: UT_SFCloseFile called with no snapshot file\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("error: UT_SFWriteJbyte called with no snapshot file\n"), std::string::npos)
        << log;
}

TEST(Snapshot, WriteErrorsShowAtClose)
{
    SnapshotLog::get();
    ScratchDir dir;
    UT_SFCreateInfo info = infoFor(dir.path());
    UT_SFFile *file = UT_SFCreateFile(&info);
    ASSERT_NE(file, nullptr);
    UT_SFStartSection(file, "s", 0, 0);
    // A file-size limit makes the stream's writes fail (EFBIG) once the data
    // passes it; the writer reports that at close, not as success.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails
    // with an error the writer can notice.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Just the soft limit is lowered; an unprivileged process could not raise the hard limit again
    // afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string big(20000, 'b');
    UT_SFWriteData(file, big.data(), big.size());
    // The result is kept and checked after the limit and the signal handler are restored, because
    // the limit applies to the whole process, including its log file and the test output.
    int closed = UT_SFCloseFile(file);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(closed, 0);
    UT_FREE(info.path);
}

TEST(Snapshot, TraceDumpsEveryBlock)
{
    SnapshotLog::get().fresh();
    ScratchDir dir;
    UT_SFCreateInfo info = infoFor(dir.path());
    UT_SFFile *file = UT_SFCreateFile(&info);
    ASSERT_NE(file, nullptr);
    UT_SFStartSection(file, "s", 0, 0);
    UT_SFWriteData(file, "AB\x01", 3);
    EXPECT_EQ(UT_SFCloseFile(file), 1);
    std::string log = SnapshotLog::get().fresh();
    EXPECT_NE(
        log.find("snapshot: creating snapshot with base name \"snap\" in \"" + dir.path() + "\"\n"),
        std::string::npos);
    EXPECT_NE(log.find("snapshot: created snapshot \"" + std::string(info.path) + "\"\n"),
              std::string::npos);
    // Rows of eight: offset, the bytes in hexadecimal (three spaces for each
    // missing byte), three spaces, the bytes as characters.
    EXPECT_NE(log.find("snapshot: 0000: ca be 6d fe" + std::string(12 + 3, ' ') + "..m.\n"),
              std::string::npos)
        << log;
    // Three bytes leave five places empty, 5 × 3 = 15 spaces, and 01 is shown as a dot.
    EXPECT_NE(log.find("snapshot: 0000: 41 42 01" + std::string(15 + 3, ' ') + "AB.\n"),
              std::string::npos)
        << log;
    UT_FREE(info.path);
}

TEST(Snapshot, DefaultDirectory)
{
    SnapshotLog::get().fresh();
    ScratchDir dir;
    char saved[4096];
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end of the test.
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    char *chosen = UT_SFDefaultDirectory();
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, ".");
    UT_FREE(chosen);
    // Checking that the directory is usable must leave no file behind in it.
    EXPECT_TRUE(dir.names().empty());

    // The current directory unusable: the temporary directory, also on the heap.
    if (geteuid() != 0) {
        // Mode 0500 takes away the right to create files. Root is not held back by mode bits,
        // hence the condition around this part.
        ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
        ScratchDir temp;
        const char *old = getenv("TMPDIR");
        // Copied before setenv, which may invalidate the text that getenv returned; afterwards the
        // old pointer serves just to tell whether the variable was set.
        std::string oldValue = old ? old : "";
        setenv("TMPDIR", temp.path().c_str(), 1);
        chosen = UT_SFDefaultDirectory();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(std::string(chosen), temp.path());
        UT_FREE(chosen);
        // Now neither the current nor the temporary directory can be written to, so no candidate
        // is left.
        ASSERT_EQ(chmod(temp.path().c_str(), 0500), 0);
        EXPECT_EQ(UT_SFDefaultDirectory(), nullptr);
        EXPECT_NE(
            SnapshotLog::get().fresh().find("snapshot: unable to find usable default directory.\n"),
            std::string::npos);
        if (old)
            setenv("TMPDIR", oldValue.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    ASSERT_EQ(chdir(saved), 0);
}

TEST(Snapshot, Adler32)
{
    EXPECT_EQ(UT_adler32(1, "", 0), 1u);
    // The low half is 1 plus the sum of the bytes, 920 = 0x398; the high half adds up the running
    // values of that sum, 4582 = 0x11E6.
    EXPECT_EQ(UT_adler32(1, "Wikipedia", 9), 0x11E60398u);
    // Continued in pieces gives the same sum as at once.
    EXPECT_EQ(UT_adler32(UT_adler32(1, "Wiki", 4), "pedia", 5), 0x11E60398u);
}

} // namespace
