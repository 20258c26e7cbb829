// Class-name wildcard patterns: pattern and name both from the input. The
// compiled matcher must agree with a small reference matcher written here from
// the rules (a plain "*" glob with "." equal to "/", plus the rules for the
// default package and for patterns that begin with "."), and a compiled pattern
// must describe its own text.
//
// Input: one flag byte (bit 0: fold case), then the pattern, a line feed and the
// name.

#include <ctype.h>

#include "fuzz_support.h"
#include "ut_wildcard.h"

namespace {

bool sameChar(char a, char b, bool fold)
{
    if (a == b)
        return true;
    if ((a == '.' && b == '/') || (a == '/' && b == '.'))
        return true;
    return fold && toupper(static_cast<unsigned char>(a)) == toupper(static_cast<unsigned char>(b));
}

bool sameText(const std::string &a, const std::string &b, bool fold)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameChar(a[i], b[i], fold))
            return false;
    return true;
}

bool isSeparator(char c)
{
    return c == '.' || c == '/';
}

// "*" matches any run of characters, every other character itself: the
// classic two-pointer glob, which backs up to the last star on a mismatch.
bool glob(const std::string &p, const std::string &s, bool fold)
{
    size_t pi = 0, si = 0, star = std::string::npos, resume = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            resume = si;
        } else if (pi < p.size() && sameChar(p[pi], s[si], fold)) {
            ++pi;
            ++si;
        } else if (star != std::string::npos) {
            pi = star + 1;
            si = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

bool reference(const std::string &pattern, const std::string &name, bool fold)
{
    if (name.empty())
        return false;
    if (name == "*")
        return true;
    const bool noPackage = !pattern.empty() && pattern[0] == '.';
    const std::string p = noPackage ? pattern.substr(1) : pattern;
    const bool packaged = name.find_first_of("./") != std::string::npos;
    if (noPackage && packaged)
        return false;
    const size_t first = p.find('*');
    if (first == std::string::npos)
        return sameText(p, name, fold);
    if (!packaged && first == 0) {
        // A class of the default package: a separator that the pattern puts
        // right after its leading stars stands for "no package at all". The
        // name is then tried as if it began with "." (the pattern's own
        // "no package" rule has been applied to the name as given).
        const size_t last = p.rfind('*');
        const std::string suffix = p.substr(last + 1);
        std::vector<std::string> middles;
        size_t at = first + 1;
        while (at <= last) {
            size_t end = p.find('*', at);
            if (end > at)
                middles.push_back(p.substr(at, end - at));
            at = end + 1;
        }
        if (middles.empty() && !suffix.empty() && isSeparator(suffix[0]))
            return sameText(suffix.substr(1), name, fold);
        if (!middles.empty() && isSeparator(middles[0][0]))
            return glob(p, "." + name, fold);
    }
    return glob(p, name, fold);
}

void check(const UT_Regexp *re, const std::string &pattern, const std::string &name, bool fold)
{
    const int got = UT_RegexpMatch(re, name.c_str());
    const bool want = reference(pattern, name, fold);
    FUZZ_CHECK(got == (want ? 1 : 0),
               "pattern \"%s\" name \"%s\" fold %d: matcher %d, reference %d", pattern.c_str(),
               name.c_str(), fold ? 1 : 0, got, want ? 1 : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool fold = (data[0] & 1) != 0;
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t cut = rest.find('\n');
    const std::string pattern = ovfuzz::cText(rest.substr(0, cut));
    const std::string name =
        cut == std::string::npos ? std::string() : ovfuzz::cText(rest.substr(cut + 1));

    UT_Regexp *re = UT_RegexpMakeExpr(pattern.c_str(), fold ? 1 : 0);
    FUZZ_CHECK(re != nullptr, "no pattern made of \"%s\"", pattern.c_str());

    // What the compiled pattern says of itself.
    const std::string text = !pattern.empty() && pattern[0] == '.' ? pattern.substr(1) : pattern;
    FUZZ_CHECK(text == re->pattern, "pattern text \"%s\" kept as \"%s\"", text.c_str(),
               re->pattern);
    size_t fixed = 0;
    for (char c : text)
        fixed += c != '*';
    FUZZ_CHECK(re->minLength == fixed, "pattern \"%s\": minimum length %zu, %zu fixed characters",
               pattern.c_str(), re->minLength, fixed);
    FUZZ_CHECK((re->exact != 0) == (text.find('*') == std::string::npos),
               "pattern \"%s\": exact %d", pattern.c_str(), re->exact);
    FUZZ_CHECK(UT_RegexpSameString(re, name.c_str()) == (sameText(text, name, fold) ? 1 : 0),
               "pattern \"%s\" same string \"%s\"", pattern.c_str(), name.c_str());

    check(re, pattern, name, fold);
    check(re, pattern, text, fold);
    UT_RegexpDelRegexp(re);
    return 0;
}
