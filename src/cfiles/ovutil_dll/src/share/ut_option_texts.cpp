// Option texts: "name=v1,v2,..." and quoted command texts.

#include <string.h>

#include "ut_memory.h"
#include "ut_options.h"
#include "ut_options_internal.h"
#include "ut_string.h"

// Takes option texts apart into heap strings that the caller must free. Texts of the form
// name=v1,v2 are matched and split at commas, either as they stand or trimmed. A command text goes
// through a small state machine that honours quotes and yields a null-terminated array of words.
// The comma splitter and the word parser both return null rather than an empty array when they
// find nothing, so callers test the pointer or the count before reading an element.
char *ut_optionCopyRange(const char *begin, const char *end)
{
    size_t length = static_cast<size_t>(end - begin);
    char *copy = static_cast<char *>(UT_MALLOC(length + 1));
    memcpy(copy, begin, length);
    copy[length] = '\0';
    return copy;
}

int UT_compareOption(const char *text, const char *name)
{
    if (text == nullptr || name == nullptr) {
        return 0;
    }
    size_t length = strlen(name);
    if (!ut_optionNameHasPrefix(text, name)) {
        return 0;
    }
    // The prefix test alone would let the name "Xm" match "Xmx=1". Requiring the end or '=' right
    // after the name rules that out, and the index is in range because all of the name's bytes
    // have just matched.
    return text[length] == '\0' || text[length] == '=';
}

// Appends a piece to a heap array that keeps one spare slot for a closing NULL.
static void appendPiece(char ***array, int *count, char *piece)
{
    *array = static_cast<char **>(
        UT_REALLOC(*array, sizeof(char *) * (static_cast<size_t>(*count) + 2)));
    (*array)[*count] = piece;
    ++*count;
    (*array)[*count] = nullptr;
}

// The comma-separated pieces of text (empty pieces skipped), trimmed or not.
static char **splitAtCommas(const char *text, bool trim, int *count)
{
    char **pieces = nullptr;
    *count = 0;
    const char *start = text;
    for (;;) {
        const char *end = strchr(start, ',');
        if (end == nullptr) {
            end = start + strlen(start);
        }
        // This test runs before trimming, so "a,,b" gives two pieces, while a piece made only of
        // blanks still counts as one.
        if (end > start) {
            char *piece = ut_optionCopyRange(start, end);
            if (trim) {
                char *trimmed = UT_trim(piece);
                UT_FREE(piece);
                piece = trimmed;
            }
            appendPiece(&pieces, count, piece);
        }
        if (*end == '\0') {
            return pieces;
        }
        start = end + 1;
    }
}

// "k=a,b" stores "k" in *name and returns {"a", "b"} with a count of 2. "k=" also stores "k" but
// returns null with a count of 0. The caller frees the name, each piece and the array.
char **UT_parseOption(const char *text, char **name, int *count)
{
    int ignored;
    if (count == nullptr) {
        count = &ignored;
    }
    if (text == nullptr) {
        text = "";
    }
    // Without '=' the whole text is the name and there are no values.
    const char *equals = strchr(text, '=');
    if (name != nullptr) {
        *name = equals != nullptr ? ut_optionCopyRange(text, equals) : UT_STRALLOC(text);
    }
    if (equals == nullptr) {
        *count = 0;
        return nullptr;
    }
    return splitAtCommas(equals + 1, false, count);
}

static void freePieces(char **pieces, int count)
{
    for (int i = 0; i < count; ++i) {
        UT_FREE(pieces[i]);
    }
    UT_FREE(pieces);
}

char *UT_getOptionValue(const char *text)
{
    int count = 0;
    char **values = UT_parseOption(text, nullptr, &count);
    // Exactly one piece counts as a value: "k=a,b" and "k=" both yield null, but "k=,a" yields "a"
    // because empty pieces are skipped.
    if (count != 1) {
        freePieces(values, count);
        return nullptr;
    }
    char *value = values[0];
    // Just the array is released; the string passes to the caller, who must free it.
    UT_FREE(values);
    return value;
}

char *UT_getOptionListValue(const char *const *texts, int count, const char *name)
{
    if (texts == nullptr || name == nullptr) {
        return nullptr;
    }
    // A negative count means the array ends with a null entry, and the scan still stops after 1000
    // texts.
    if (count < 0) {
        count = 1000;
    }
    for (int i = 0; i < count && texts[i] != nullptr; ++i) {
        if (UT_compareOption(texts[i], name)) {
            // The first text with a matching name decides, even when it yields null; later ones of
            // the same name are not tried.
            return UT_getOptionValue(texts[i]);
        }
    }
    return nullptr;
}

char **UT_parseOptionValues(const char *text, int *count)
{
    int ignored;
    if (count == nullptr) {
        count = &ignored;
    }
    *count = 0;
    if (text == nullptr) {
        return nullptr;
    }
    return splitAtCommas(text, true, count);
}

// ---- Command texts ------------------------------------------------------------

namespace {

enum class WordState {
    Outside,
    Inside,
    InDoubleQuotes,
    InSingleQuotes
};

// NUL ends the text, so it needs no place here.
bool isSeparator(char c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

} // namespace

char **UT_parseOptionString(const char *text)
{
    if (text == nullptr) {
        return nullptr;
    }
    // Words are built in place in a copy: a word never grows longer than the
    // text it comes from, because the quotes that change state are dropped.
    char *copy = UT_STRALLOC(text);
    char **words = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    WordState state = WordState::Outside;
    char *word = nullptr; // where the current word starts in the copy
    char *out = nullptr;  // where its next byte goes
    for (const char *in = copy;; ++in) {
        char c = *in;
        // The closing NUL goes through the switch as well, so that a word running up to the end of
        // the text is still stored.
        bool end = c == '\0';
        switch (state) {
        case WordState::Outside:
            if (end || isSeparator(c)) {
                break;
            }
            word = out = const_cast<char *>(in);
            if (c == '"') {
                state = WordState::InDoubleQuotes;
            } else if (c == '\'') {
                state = WordState::InSingleQuotes;
            } else {
                *out++ = c;
                state = WordState::Inside;
            }
            break;
        case WordState::Inside:
            if (end || isSeparator(c)) {
                *out = '\0';
                // One slot stays spare for the closing null. The first word allocates 50 slots,
                // and with 49 words stored 49 + 1 >= 50 grows the array to 100.
                if (count + 1 >= capacity) {
                    capacity += 50;
                    words = static_cast<char **>(UT_REALLOC(words, sizeof(char *) * capacity));
                }
                words[count++] = UT_STRALLOC(word);
                state = WordState::Outside;
            } else if (c == '"') {
                state = WordState::InDoubleQuotes;
            } else if (c == '\'') {
                state = WordState::InSingleQuotes;
            } else {
                *out++ = c;
            }
            break;
        case WordState::InDoubleQuotes:
        case WordState::InSingleQuotes:
            if (end) {
                break; // the quote never closes: the word is dropped
            }
            if (c == (state == WordState::InDoubleQuotes ? '"' : '\'')) {
                // A closing quote does not end the word: a"b c"d becomes the single word ab cd,
                // and a bare pair of quotes gives an empty word. The other kind of quote is
                // ordinary text in here.
                state = WordState::Inside;
            } else {
                *out++ = c;
            }
            break;
        }
        if (end) {
            break;
        }
    }
    UT_FREE(copy);
    if (count == 0) {
        UT_FREE(words);
        return nullptr;
    }
    words[count] = nullptr;
    return words;
}
