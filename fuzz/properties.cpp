// Properties files and settings files: the input is a file for the reader, and
// its lines are also the entries of a list for the writers.
//
// Properties checked:
// - the reader gives the same entries with and without messages; a refusal
//   ends with its message, a success issues none;
// - the settings reader accepts exactly the lists that the settings rules
//   accept (versions first, no name twice, no -ov_input), with the message of
//   the first rule broken;
// - what the writer writes, the reader reads: the entries the reader found, and
//   the input's lines taken as raw name=value entries, come back after a write
//   and a read (the same texts wherever the format can carry them: UTF-8 and a
//   name that is not empty), and each line written is the one-entry encoder's
//   text;
// - the settings writer's file reads back with the version entries first.

#include <fstream>
#include <iterator>

#include "fuzz_support.h"
#include "option_lists.h"
#include "ut_memory.h"
#include "ut_properties.h"

namespace {

using ovfuzz::Entries;
using ovfuzz::Entry;

bool carried(const Entries &entries)
{
    for (const Entry &e : entries)
        if (e.name.empty() || !ovfuzz::carried(e.name) || !ovfuzz::carried(e.value))
            return false;
    return true;
}

std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The list as a reader gives it back: every value present (NULL is written as
// nothing after "=").
Entries asRead(Entries entries)
{
    for (Entry &e : entries)
        e.hasValue = true;
    return entries;
}

// Writes the entries and reads them back. The writer may refuse a list that
// holds an entry without a name (the format cannot carry one), or leave such
// entries out; any other list it writes, and the file reads back as the
// entries written: the same texts when the format carries them, else as
// many entries. Each line written is the one-entry encoder's text.
void writeAndReadBack(const Entries &entries)
{
    Entries named;
    for (const Entry &e : entries)
        if (!e.name.empty())
            named.push_back(e);
    const std::string path = ovfuzz::Scratch::get().file("written.properties");
    UT_OptionList *list = ovfuzz::listOf(entries);
    const int written = UT_writePropertiesFile(path.c_str(), list);
    UT_freeOptionList(&list);
    if (written != 1) {
        FUZZ_CHECK(named.size() < entries.size(), "writing %s failed",
                   ovfuzz::show(entries).c_str());
        return;
    }

    std::string lines;
    for (const Entry &e : named) {
        char *text =
            UT_createNativeProperty(e.name.c_str(), e.hasValue ? e.value.c_str() : nullptr);
        lines += text;
        lines += '\n';
        UT_FREE(text);
    }
    const std::string file = readWhole(path);
    FUZZ_CHECK(file.size() >= lines.size() &&
                   file.compare(file.size() - lines.size(), lines.size(), lines) == 0,
               "the written lines are not the encoder's texts of %s", ovfuzz::show(named).c_str());

    UT_OptionList *back = UT_readPropertiesFile(path.c_str(), 1);
    const Entries read = ovfuzz::entriesOf(back);
    UT_freeOptionList(&back);
    if (carried(named)) {
        FUZZ_CHECK(read == asRead(named), "wrote %s, read %s", ovfuzz::show(entries).c_str(),
                   ovfuzz::show(read).c_str());
    } else {
        FUZZ_CHECK(read.size() == named.size(), "wrote %zu entries %s, read %zu", named.size(),
                   ovfuzz::show(entries).c_str(), read.size());
    }
}

// What the settings reader makes of a properties file that read as the entries
// (nothing when it did not read): "" when accepted, else the key of the message
// for the first rule broken.
std::string settingsVerdict(const Entries *entries)
{
    if (entries == nullptr || entries->empty())
        return "ut_option_bad_ovl";
    const Entries &e = *entries;
    if (!ovfuzz::sameName(e[0].name, UT_OVL_VERSION_KEY))
        return "ut_option_missing_ovl_version";
    if (e[0].value != UT_OVL_VERSION)
        return "ut_option_bad_ovl_version";
    if (e.size() < 2 || !ovfuzz::sameName(e[1].name, UT_ORVANE_VERSION_KEY) || e[1].value.empty())
        return "ut_option_missing_orvane_version";
    for (size_t i = 0; i < e.size(); ++i) {
        for (size_t j = i + 1; j < e.size(); ++j)
            if (ovfuzz::sameName(e[i].name, e[j].name))
                return "ut_option_dup_property";
        if (ovfuzz::sameName(e[i].name, "-ov_input"))
            return "ut_option_ov_input";
    }
    return "";
}

// Reads the path as a settings file and compares with the verdict on what the
// plain reader made of it.
void checkSettingsRead(const std::string &path, const Entries *plain)
{
    ovfuzz::startRecording();
    UT_OptionList *settings = UT_readOvlPropertiesFile(path.c_str());
    const std::vector<std::string> messages = ovfuzz::stopRecording();
    const Entries read = ovfuzz::entriesOf(settings);
    UT_freeOptionList(&settings);
    const std::string verdict = settingsVerdict(plain);
    if (verdict.empty()) {
        FUZZ_CHECK(!read.empty() && messages.empty(), "a valid settings file was refused (%s)",
                   messages.empty() ? "no message" : messages.back().c_str());
        FUZZ_CHECK(read == *plain, "settings read as %s, plain %s", ovfuzz::show(read).c_str(),
                   ovfuzz::show(*plain).c_str());
    } else {
        FUZZ_CHECK(read.empty(), "a settings file breaking %s was accepted", verdict.c_str());
        FUZZ_CHECK(!messages.empty() && messages.back() == verdict,
                   "a settings file breaking %s was refused with %s", verdict.c_str(),
                   messages.empty() ? "no message" : messages.back().c_str());
    }
}

// The input's lines as raw entries: each line cut at its first "=" (a line
// without one is a name without a value).
Entries rawEntries(const uint8_t *data, size_t size)
{
    Entries entries;
    std::vector<std::string> lines = ovfuzz::split(data, size, '\n');
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    for (const std::string &line : lines) {
        const std::string text = ovfuzz::cText(line);
        const size_t equals = text.find('=');
        if (equals == std::string::npos)
            entries.push_back(Entry{text, false, ""});
        else
            entries.push_back(Entry{text.substr(0, equals), true, text.substr(equals + 1)});
    }
    return entries;
}

// The settings writer: the version entries go first (taken from the list, or
// made), then the rest in order; the file reads back as that list.
void checkSettingsWrite(const Entries &entries)
{
    Entries expected = entries;
    auto takeOut = [&](const char *name, const char *made) {
        for (size_t i = 0; i < expected.size(); ++i) {
            if (ovfuzz::sameName(expected[i].name, name)) {
                Entry found = expected[i];
                expected.erase(expected.begin() + static_cast<long>(i));
                return found;
            }
        }
        return Entry{name, true, made};
    };
    const Entry ovl = takeOut(UT_OVL_VERSION_KEY, UT_OVL_VERSION);
    const Entry orvane = takeOut(UT_ORVANE_VERSION_KEY, UT_ORVANE_VERSION);
    expected.insert(expected.begin(), orvane);
    expected.insert(expected.begin(), ovl);
    expected = asRead(expected);

    const std::string path = ovfuzz::Scratch::get().file("written.ovl");
    UT_OptionList *list = ovfuzz::listOf(entries);
    const int written = UT_writeOvlFile(path.c_str(), list);
    const Entries after = ovfuzz::entriesOf(list);
    UT_freeOptionList(&list);
    FUZZ_CHECK(after == entries, "the settings writer changed its list");
    FUZZ_CHECK(written == 1, "writing the settings %s failed", ovfuzz::show(entries).c_str());
    checkSettingsRead(path, &expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ovfuzz::quietMessages();
    const std::string path = ovfuzz::Scratch::get().write("input.properties", data, size);

    UT_OptionList *quiet = UT_readPropertiesFile(path.c_str(), 1);
    ovfuzz::startRecording();
    UT_OptionList *loud = UT_readPropertiesFile(path.c_str(), 0);
    const std::vector<std::string> messages = ovfuzz::stopRecording();
    const Entries read = ovfuzz::entriesOf(quiet);
    FUZZ_CHECK(read == ovfuzz::entriesOf(loud), "the quiet flag changed what was read");
    UT_freeOptionList(&quiet);
    UT_freeOptionList(&loud);
    if (!messages.empty()) {
        FUZZ_CHECK(read.empty(), "a file that was read issued %s", messages.back().c_str());
        FUZZ_CHECK(messages.back() == "ut_option_parse_err" || messages.back() == "ut_option_xml",
                   "a refused file ended with %s", messages.back().c_str());
    }
    for (const Entry &e : read)
        FUZZ_CHECK(!e.name.empty() && e.hasValue, "read an entry %s",
                   ovfuzz::show(Entries{e}).c_str());

    const bool refused = read.empty() && !messages.empty();
    checkSettingsRead(path, refused ? nullptr : &read);
    if (carried(read))
        writeAndReadBack(read);

    const Entries raw = rawEntries(data, size);
    writeAndReadBack(raw);
    if (carried(raw))
        checkSettingsWrite(raw);
    return 0;
}
