// Option texts, option lists and option tables. The input is one text: a
// command text (as ORVANE_ENGINE_OPTIONS or a quoted -ov_cm_java_option holds)
// whose words are also options of a list and rows of an option table.
//
// Properties checked, each against a model written here from the rules:
// - the command text splits into the model's words; each word splits into its
//   name and values (raw and trimmed) as the model says;
// - ordered and prefixed collections of the words' options;
// - an option table applied to the list: which row holds which option, which
//   options stay in the list, which handlers run with what, the value checks'
//   verdicts, the messages issued, and where the apply stops;
// - the text as ORVANE_ENGINE_OPTIONS merged into the list for the engine:
//   the documented order of properties and options, the variable gone;
// - every list keeps its links (first node without a previous one, each next
//   pointing back).

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "option_lists.h"
#include "ut_codepage.h"
#include "ut_memory.h"
#include "ut_options.h"

namespace {

using ovfuzz::Entries;
using ovfuzz::Entry;
using Strings = std::vector<std::string>;

std::string show(const Strings &s)
{
    std::string out;
    for (const std::string &t : s)
        out += "[" + t + "]";
    return out;
}

// ---- the models ---------------------------------------------------------------

bool isWhite(char c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// A command text's words: white space separates, quotes group and are
// dropped, the other quote inside quotes is a character, a word whose quote
// never closes is dropped.
Strings words(const std::string &text)
{
    enum {
        Out,
        In,
        Double,
        Single
    } state = Out;
    Strings out;
    std::string word;
    for (char c : text) {
        switch (state) {
        case Out:
            if (isWhite(c))
                break;
            word.clear();
            if (c == '"')
                state = Double;
            else if (c == '\'')
                state = Single;
            else {
                word += c;
                state = In;
            }
            break;
        case In:
            if (isWhite(c)) {
                out.push_back(word);
                state = Out;
            } else if (c == '"') {
                state = Double;
            } else if (c == '\'') {
                state = Single;
            } else {
                word += c;
            }
            break;
        case Double:
        case Single:
            if (c == (state == Double ? '"' : '\''))
                state = In;
            else
                word += c;
            break;
        }
    }
    if (state == In)
        out.push_back(word);
    return out;
}

using ovfuzz::trim;

// The comma-separated pieces, empty ones skipped (a piece of blanks is not empty).
Strings pieces(const std::string &text, bool trimmed)
{
    Strings out;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        size_t end = comma == std::string::npos ? text.size() : comma;
        if (end > start)
            out.push_back(trimmed ? trim(text.substr(start, end - start))
                                  : text.substr(start, end - start));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

Entry optionOf(const std::string &word)
{
    size_t equals = word.find('=');
    if (equals == std::string::npos)
        return Entry{word, false, ""};
    return Entry{word.substr(0, equals), true, word.substr(equals + 1)};
}

bool hasPrefix(const std::string &name, const std::string &prefix)
{
    return name.size() >= prefix.size() && ovfuzz::sameName(name.substr(0, prefix.size()), prefix);
}

// The whole text a decimal integer with an optional sign, within long.
bool decimal(const std::string &text, long *value)
{
    size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i >= text.size())
        return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    errno = 0;
    long v = strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return false;
    *value = v;
    return true;
}

// ---- the table ----------------------------------------------------------------

// What a handler does with its option; the row's kind is its place mod 5.
enum Kind {
    SingleValue,
    Numeric,
    Boolean,
    Stops,
    Accepts
};
const char *const kAllowed[] = {"alpha", "Beta", " gamma delta "};
const long kMin = -5, kMax = 5;

struct Call {
    std::string row;
    bool given;
    Entry option;
    int result;
    bool operator==(const Call &o) const
    {
        return row == o.row && given == o.given && (!given || option == o.option) &&
               result == o.result;
    }
};
std::vector<Call> calls;

int record(const char *name, UT_Option *option, int result)
{
    Call call{name, option != nullptr, Entry{}, result};
    if (option != nullptr)
        call.option = ovfuzz::entry(option->name, option->value);
    calls.push_back(call);
    return result;
}

int applySingle(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return record(name, option, 1);
    return record(name, option,
                  UT_validateSingleValue(option, kAllowed[0], kAllowed[1], kAllowed[2], nullptr));
}

int applyNumeric(const char *name, UT_Option *option)
{
    if (option == nullptr)
        return record(name, option, 1);
    return record(name, option, UT_validateNumericValue(option, kMin, kMax));
}

// Records the boolean reading as the result; always goes on.
int applyBoolean(const char *name, UT_Option *option)
{
    record(name, option, UT_getBooleanValue(option));
    return 1;
}

int applyStops(const char *name, UT_Option *option)
{
    return record(name, option, UT_matches(option, " STOP ") ? 0 : 1);
}

int applyAccepts(const char *name, UT_Option *option)
{
    return record(name, option, 1);
}

const UT_OptionApplyFn kHandlers[] = {applySingle, applyNumeric, applyBoolean, applyStops,
                                      applyAccepts};

// The model's result of a row's handler for an option (the option given).
int modelResult(Kind kind, const Entry &o, Strings *messages)
{
    const std::string value = trim(o.value);
    switch (kind) {
    case SingleValue:
        for (const char *allowed : kAllowed)
            if (ovfuzz::sameName(value, allowed))
                return 1;
        messages->push_back("ut_option_bad_value");
        return 0;
    case Numeric: {
        long v = 0;
        if (decimal(value, &v) && v >= kMin && v <= kMax)
            return 1;
        messages->push_back("ut_option_bad_int");
        return 0;
    }
    case Boolean: return ovfuzz::sameName(value, "true") ? 1 : 0;
    case Stops: return ovfuzz::sameName(value, "STOP") ? 0 : 1;
    case Accepts: return 1;
    }
    return 1;
}

// Applies a table whose rows are named by the names, to a list of the entries,
// and compares with the model.
void checkTable(const Strings &names, const Entries &entries)
{
    const size_t n = std::min<size_t>(names.size(), 8);
    std::vector<UT_OptionDescriptor> rows(n);
    std::vector<UT_OptionDescriptor *> table;
    for (size_t i = 0; i < n; ++i) {
        rows[i] = UT_OptionDescriptor{names[i].c_str(), "short help",
                                      "long help",      i % 2 == 1 ? UT_OPTION_DEPRECATED : 0u,
                                      kHandlers[i % 5], nullptr};
        table.push_back(&rows[i]);
    }
    table.push_back(nullptr);

    // The model: the first pass gives each row, in table order, every option of
    // its name in list order (the last one wins) and stops at one without a
    // value; the second runs each handler in turn until one says stop.
    Entries left = entries;
    std::vector<std::pair<bool, Entry>> held(n, {false, Entry{}});
    Strings messages;
    std::vector<Call> expected;
    int result = 1;
    for (size_t i = 0; i < n && result; ++i) {
        for (size_t k = 0; k < left.size();) {
            if (!ovfuzz::sameName(left[k].name, names[i])) {
                ++k;
                continue;
            }
            if (!left[k].hasValue) {
                messages.push_back("ut_option_no_value");
                result = 0;
                break;
            }
            if (held[i].first)
                messages.push_back("ut_dup_opt");
            held[i] = {true, left[k]};
            left.erase(left.begin() + static_cast<long>(k));
        }
    }
    for (size_t i = 0; i < n && result; ++i) {
        if (i % 2 == 1 && held[i].first)
            messages.push_back("ut_deprecated_opt");
        Call call{names[i], held[i].first, held[i].second, 1};
        const Kind kind = static_cast<Kind>(i % 5);
        if (call.given)
            call.result = modelResult(kind, call.option, &messages);
        else if (kind == Boolean)
            call.result = 0; // a missing option is false
        expected.push_back(call);
        if (kind != Boolean && call.result == 0)
            result = 0; // the handler said stop
    }

    UT_OptionList *list = ovfuzz::listOf(entries);
    calls.clear();
    ovfuzz::startRecording();
    const int applied = UT_applyOptions(table.data(), &list);
    const Strings issued = ovfuzz::stopRecording();
    FUZZ_CHECK(applied == result, "apply gave %d, the model %d", applied, result);
    FUZZ_CHECK(calls == expected, "the handlers ran %zu times, the model %zu", calls.size(),
               expected.size());
    FUZZ_CHECK(issued == messages, "issued %s, the model %s", show(issued).c_str(),
               show(messages).c_str());
    const Entries remaining = ovfuzz::entriesOf(list);
    FUZZ_CHECK(remaining == left, "left %s in the list, the model %s",
               ovfuzz::show(remaining).c_str(), ovfuzz::show(left).c_str());
    for (size_t i = 0; i < n; ++i) {
        const UT_Option *o = rows[i].option;
        FUZZ_CHECK((o != nullptr) == held[i].first &&
                       (o == nullptr || ovfuzz::entry(o->name, o->value) == held[i].second),
                   "row %zu (%s) holds the wrong option", i, names[i].c_str());
    }
    UT_resetOptions(table.data());
    for (size_t i = 0; i < n; ++i)
        FUZZ_CHECK(rows[i].option == nullptr, "row %zu still holds an option after the reset", i);
    UT_freeOptionList(&list);
}

// ---- the engine options from the environment ------------------------------------

void checkEngineOptions(const std::string &text, const Entries &entries)
{
    const char kComponent[] = "engine";
    const std::string base = std::string("orvane.") + kComponent + ".ORVANE_ENGINE_OPTIONS";
    Entries model = entries;
    Strings messages;
    if (!text.empty()) {
        char *converted = UT_EncodeUTF(text.c_str());
        const std::string value = converted;
        UT_FREE(converted);
        messages.push_back("ut_using_orvane_options");
        model.insert(model.begin(), Entry{base, true, value});
        const Strings ws = words(value);
        for (size_t k = 0; k < ws.size(); ++k) {
            const Entry option = optionOf(ws[k]);
            // A word that names no option ("=x", "") makes none; it is still recorded.
            if (!option.name.empty()) {
                for (size_t i = 0; i < model.size(); ++i) {
                    if (ovfuzz::sameName(model[i].name, option.name)) {
                        model.erase(model.begin() + static_cast<long>(i));
                        break;
                    }
                }
                model.insert(model.begin(), option);
            }
            model.insert(model.begin(), Entry{base + "." + std::to_string(k + 1), true, ws[k]});
        }
    }

    setenv("ORVANE_ENGINE_OPTIONS", text.c_str(), 1);
    UT_OptionList *list = ovfuzz::listOf(entries);
    ovfuzz::startRecording();
    UT_AddOrvaneOptions(&list, kComponent);
    const Strings issued = ovfuzz::stopRecording();
    const Entries merged = ovfuzz::entriesOf(list);
    UT_freeOptionList(&list);
    FUZZ_CHECK(merged == model, "merged %s, the model %s", ovfuzz::show(merged).c_str(),
               ovfuzz::show(model).c_str());
    FUZZ_CHECK(issued == messages, "issued %s, the model %s", show(issued).c_str(),
               show(messages).c_str());
    const char *after = getenv("ORVANE_ENGINE_OPTIONS");
    FUZZ_CHECK(text.empty() || after == nullptr, "ORVANE_ENGINE_OPTIONS is still set");
    unsetenv("ORVANE_ENGINE_OPTIONS");
}

// ---- texts and lists ------------------------------------------------------------

Strings fromArray(char **array, int count)
{
    Strings out;
    for (int i = 0; i < count; ++i) {
        out.push_back(array[i]);
        UT_FREE(array[i]);
    }
    UT_FREE(array);
    return out;
}

void checkWord(const std::string &word, const std::string &other)
{
    char *name = nullptr;
    int count = -1;
    char **values = UT_parseOption(word.c_str(), &name, &count);
    const Entry e = optionOf(word);
    FUZZ_CHECK(name != nullptr && e.name == name, "\"%s\" gave the name \"%s\"", word.c_str(),
               name != nullptr ? name : "(null)");
    UT_FREE(name);
    FUZZ_CHECK((values == nullptr) == (count == 0), "\"%s\": %d values", word.c_str(), count);
    if (values != nullptr)
        FUZZ_CHECK(values[count] == nullptr, "\"%s\": no closing NULL", word.c_str());
    const Strings raw = fromArray(values, count);
    const Strings model = e.hasValue ? pieces(e.value, false) : Strings{};
    FUZZ_CHECK(raw == model, "\"%s\" gave the values %s, the model %s", word.c_str(),
               show(raw).c_str(), show(model).c_str());

    char *single = UT_getOptionValue(word.c_str());
    FUZZ_CHECK((single != nullptr) == (model.size() == 1) &&
                   (single == nullptr || model[0] == single),
               "\"%s\": the single value", word.c_str());
    UT_FREE(single);

    values = UT_parseOptionValues(word.c_str(), &count);
    FUZZ_CHECK((values == nullptr) == (count == 0), "\"%s\": %d trimmed values", word.c_str(),
               count);
    if (values != nullptr)
        FUZZ_CHECK(values[count] == nullptr, "\"%s\": no closing NULL", word.c_str());
    const Strings trimmed = fromArray(values, count);
    FUZZ_CHECK(trimmed == pieces(word, true), "\"%s\" gave the trimmed values %s", word.c_str(),
               show(trimmed).c_str());

    const std::string otherName = optionOf(other).name;
    const bool compares = word.size() >= otherName.size() &&
                          ovfuzz::sameName(word.substr(0, otherName.size()), otherName) &&
                          (word.size() == otherName.size() || word[otherName.size()] == '=');
    FUZZ_CHECK(UT_compareOption(word.c_str(), otherName.c_str()) == (compares ? 1 : 0),
               "compare \"%s\" with \"%s\"", word.c_str(), otherName.c_str());
}

// The first text that is the name or begins with it and "=", and its single value.
void checkListValue(const Strings &texts, const std::string &name)
{
    std::vector<const char *> array;
    for (const std::string &t : texts)
        array.push_back(t.c_str());
    array.push_back(nullptr);
    char *found = UT_getOptionListValue(array.data(), -1, name.c_str());
    bool want = false;
    std::string value;
    for (size_t i = 0; i < texts.size() && i < 1000; ++i) {
        const std::string &t = texts[i];
        if (t.size() >= name.size() && ovfuzz::sameName(t.substr(0, name.size()), name) &&
            (t.size() == name.size() || t[name.size()] == '=')) {
            const Entry e = optionOf(t);
            const Strings vs = e.hasValue ? pieces(e.value, false) : Strings{};
            want = vs.size() == 1;
            if (want)
                value = vs[0];
            break;
        }
    }
    FUZZ_CHECK((found != nullptr) == want && (found == nullptr || value == found),
               "the list value of \"%s\"", name.c_str());
    UT_FREE(found);
}

void checkCollections(const Entries &entries, const std::string &prefix)
{
    UT_OptionList *list = ovfuzz::listOf(entries);

    // Options named prefix1, prefix2, ...: the first of each number, in numeric
    // order; numbers with a leading zero or above 99999 are no numbers.
    std::map<long, Entry> numbered;
    for (const Entry &e : entries) {
        if (!hasPrefix(e.name, prefix))
            continue;
        const std::string digits = e.name.substr(prefix.size());
        if (digits.empty() || digits.size() > 5 || digits[0] == '0' ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        numbered.emplace(std::stol(digits), e);
    }
    Entries ordered;
    for (const auto &kv : numbered)
        ordered.push_back(kv.second);
    UT_OptionList *got = UT_retrieveOrderedOptionList(list, prefix.c_str());
    const Entries gotEntries = ovfuzz::entriesOf(got);
    UT_freeOptionList(&got);
    FUZZ_CHECK(gotEntries == ordered, "ordered by \"%s\": %s, the model %s", prefix.c_str(),
               ovfuzz::show(gotEntries).c_str(), ovfuzz::show(ordered).c_str());

    Entries prefixed = entries; // appended behind what dest holds
    for (const Entry &e : entries)
        if (hasPrefix(e.name, prefix))
            prefixed.push_back(e);
    UT_OptionList *dest = ovfuzz::listOf(entries);
    UT_collectOptionsWithPrefix(&dest, list, prefix.c_str());
    const Entries destEntries = ovfuzz::entriesOf(dest);
    UT_freeOptionList(&dest);
    FUZZ_CHECK(destEntries == prefixed, "collected by \"%s\"", prefix.c_str());

    // Taken out one by one by name, the options come out in list order.
    Entries taken;
    for (const Entry &e : entries) {
        UT_Option *o = UT_findAndRemoveOption(&list, e.name.c_str());
        FUZZ_CHECK(o != nullptr, "\"%s\" is not in the list", e.name.c_str());
        taken.push_back(ovfuzz::entry(o->name, o->value));
        UT_freeOption(o);
        (void)ovfuzz::entriesOf(list);
    }
    FUZZ_CHECK(list == nullptr, "options are left after taking each one out");
    for (size_t i = 0; i < entries.size(); ++i) {
        // The first of its name still in the list when its turn came.
        FUZZ_CHECK(ovfuzz::sameName(taken[i].name, entries[i].name), "taken out of order");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ovfuzz::quietMessages();
    const std::string text = ovfuzz::cText(std::string(reinterpret_cast<const char *>(data), size));

    const Strings model = words(text);
    char **array = UT_parseOptionString(text.c_str());
    Strings split;
    for (size_t i = 0; array != nullptr && array[i] != nullptr; ++i) {
        split.push_back(array[i]);
        UT_FREE(array[i]);
    }
    FUZZ_CHECK((array == nullptr) == model.empty(), "no array for %zu words", model.size());
    UT_FREE(array);
    FUZZ_CHECK(split == model, "split into %s, the model %s", show(split).c_str(),
               show(model).c_str());

    checkWord(text, model.empty() ? std::string() : model[0]);
    Entries entries;
    Strings names;
    for (size_t i = 0; i < model.size(); ++i) {
        checkWord(model[i], model[(i + 1) % model.size()]);
        entries.push_back(optionOf(model[i]));
        names.push_back(entries.back().name);
    }
    if (!model.empty()) {
        checkListValue(model, names.back());
        checkCollections(entries, names[0].substr(0, names[0].size() / 2));
    }
    checkTable(names, entries);
    checkEngineOptions(text, entries);
    return 0;
}
