// The compiled half of the test-support library (see ov_test_support.h).

#include "ov_test_support.h"

#include <stdint.h>

namespace ovtest {

namespace {

// The recorder that takes the messages now; the issuer of the chain stays
// installed after the recorder is gone and then records nothing.
MessageRecorder *&activeRecorder()
{
    // Handed out by reference, so the constructor and destructor can assign it; null means that no
    // recorder is listening.
    static MessageRecorder *recorder = nullptr;
    return recorder;
}

// The issue call's arguments as texts, read by the row's parameter types.
std::vector<std::string> paramsOf(const UT_Cmsg *message, va_list args)
{
    // Each va_arg steps to the next argument, so they must be read in order and with the type they
    // were passed as; a wrong type would spoil all that follow.
    std::vector<std::string> params;
    for (int i = 0; i < message->param_count; i++) {
        // A row without a type list has its arguments read as strings.
        int type = message->param_types != nullptr ? message->param_types[i] : UT_CMSG_PARAM_STRING;
        if (type == UT_CMSG_PARAM_STRING || type == UT_CMSG_PARAM_STRING1) {
            const char *s = va_arg(args, const char *);
            params.push_back(s != nullptr ? s : "(null)");
        } else if (type == UT_CMSG_PARAM_INT32) {
            params.push_back(std::to_string(va_arg(args, int)));
        } else if (type == UT_CMSG_PARAM_INT64) {
            params.push_back(std::to_string(va_arg(args, int64_t)));
        } else {
            // Every remaining type is read as a pointer to a 64-bit number, and the number behind
            // it is recorded, not the address.
            const int64_t *p = va_arg(args, const int64_t *);
            params.push_back(p != nullptr ? std::to_string(*p) : "(null)");
        }
    }
    return params;
}

} // namespace

MessageRecorder::MessageRecorder(const UT_Cmsg *table, int rowCount)
    : table_(table), rowCount_(rowCount)
{
    // Static, so record() is registered once per process however many recorders are made; later
    // ones only change where it delivers.
    static bool installed = false;
    if (!installed) {
        UT_ConsoleMessageIssuer(record);
        installed = true;
    }
    activeRecorder() = this;
}

// Leaves no recorder active, not the previous one, so recorders must not be nested.
MessageRecorder::~MessageRecorder()
{
    activeRecorder() = nullptr;
}

std::vector<std::string> MessageRecorder::keys() const
{
    std::vector<std::string> result;
    for (const IssuedMessage &message : issued)
        result.push_back(message.key);
    return result;
}

int MessageRecorder::record(const UT_Cmsg *message, va_list args)
{
    MessageRecorder *recorder = activeRecorder();
    if (recorder != nullptr) {
        IssuedMessage m;
        m.message = message;
        // The row is the message's index in the given table, so its fourth entry gives 3; a
        // message from elsewhere, or a recorder without a table, gives -1.
        m.row = recorder->table_ != nullptr && message >= recorder->table_ &&
                        message < recorder->table_ + recorder->rowCount_
                    ? static_cast<int>(message - recorder->table_)
                    : -1;
        m.key = message->key != nullptr ? message->key : "";
        va_list again;
        // vsnprintf uses up args, so the copy for paramsOf must be taken before formatting.
        va_copy(again, args);
        // Longer texts are cut to 2047 characters, while the entries in params keep their full
        // length.
        char text[2048];
        vsnprintf(text, sizeof text, message->text, args);
        m.text = text;
        m.params = paramsOf(message, again);
        va_end(again);
        recorder->issued.push_back(m);
    }
    return 0; // on to the default issuer
}

void writeFile(const std::string &path, const std::string &bytes, mode_t mode)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    // Setting the mode afterwards makes it exact: the umask does not reduce it, and a file that
    // already existed gets it too.
    chmod(path.c_str(), mode);
}

std::string readFile(const std::string &path, const std::string &whenMissing)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return whenMissing;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that the shift yields an index from 0 to 15: byte 0xe9 becomes "e9", where a
    // negative char would index before the table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes ownership of the text: it is copied first, then freed, and the caller must not use the
// pointer again.
std::string take(char *text)
{
    std::string result = text != nullptr ? text : "<null>";
    UT_FREE(text);
    return result;
}

std::string runCommand(const std::string &command, int *status)
{
    FILE *pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    std::string out;
    char buffer[4096];
    size_t n;
    // Reads to the end before pclose, so a command with much output is not cut off by a closed
    // pipe.
    while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int result = pipe != nullptr ? pclose(pipe) : -1;
    // A caller that passes status judges the exit code itself, with -1 for a command that could
    // not be run or was ended by a signal. Without it, anything but a clean exit 0 fails the test.
    if (status != nullptr)
        *status = result != -1 && WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    else
        EXPECT_EQ(result, 0) << command << "\n" << out;
    return out;
}

std::string runCommandAndErrors(const std::string &command, int *status)
{
    // The redirection binds to the last simple command only, so in "a; b" the errors of a are not
    // captured.
    return runCommand(command + " 2>&1", status);
}

std::string python(const std::string &program)
{
    ScratchDir dir;
    std::string script = dir / "judge.py";
    writeFile(script, program);
    int status = 0;
    std::string out = runCommand("python3 '" + script + "'", &status);
    // Drops the newlines print leaves at the end, so results compare directly with plain values;
    // inner line breaks stay.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Returns "" once the limit suffices, otherwise the reason. A hard limit that is too low is only
// reported, while a failing system call also fails the test.
std::string raiseDescriptorLimit(rlim_t wanted)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        ADD_FAILURE() << "getrlimit(RLIMIT_NOFILE) failed";
        return "getrlimit failed";
    }
    if (limit.rlim_cur >= wanted)
        return "";
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
        return "descriptor limit " + std::to_string(limit.rlim_max) + " is too low";
    // Only the soft limit moves, which needs no privilege: with soft 1024 and hard 4096, a wish
    // for 2000 sets soft to 2000.
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        ADD_FAILURE() << "setrlimit(RLIMIT_NOFILE) failed";
        return "setrlimit failed";
    }
    return "";
}

std::string buildLocale(const std::string &folder, const char *input, const char *charmap)
{
    if (access((std::string("/usr/share/i18n/locales/") + input).c_str(), R_OK) != 0 ||
        system("command -v localedef >/dev/null 2>&1") != 0)
        return std::string("localedef or its ") + input + " input is missing";
    const std::string locale = folder + "/" + input + "." + charmap;
    struct stat info;
    // A locale compiled earlier into the same folder is reused.
    if (stat((locale + "/LC_CTYPE").c_str(), &info) == 0)
        return "";
    mkdir(folder.c_str(), 0755);
    int status =
        system(("localedef -i " + std::string(input) + " -f " + charmap + " '" + locale + "' 2>&1")
                   .c_str());
    // localedef exits 1 for warnings after which it still writes the locale.
    if (stat((locale + "/LC_CTYPE").c_str(), &info) != 0 ||
        stat((locale + "/LC_NUMERIC").c_str(), &info) != 0) {
        ADD_FAILURE() << "localedef failed for " << locale << " (status " << status << ")";
        return "localedef failed";
    }
    return "";
}

// Collects mismatches as text instead of asserting, so a body run through inChild can return them
// all; the brackets make empty values and stray blanks visible.
void expectEqual(std::string &failures, const char *what, const std::string &expected,
                 const std::string &actual)
{
    if (expected != actual)
        failures +=
            std::string(what) + ":\n  expected [" + expected + "]\n  got      [" + actual + "]\n";
}

} // namespace ovtest
