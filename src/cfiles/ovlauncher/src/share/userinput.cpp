// The user's input: the command line, the -ov_input settings file, the
// defaults file, the settings files the launcher writes and the environment
// export formats.

#include "userinput.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "jvmoptions.h"
#include "launcher.h"
#include "launcherexceptions.h"
#include "launcherlog.h"
#include "launchermessages.h"
#include "launcherstate.h"
#include "launchertext.h"
#include "ovexception.h"
#include "ovfile.h"
#include "ovlog.h"
#include "ovstring.h"
#include "ut_codepage.h"
#include "ut_io.h"
#include "ut_memory.h"
#include "ut_properties.h"
#include "ut_string.h"

namespace {

// Gathers what a launch is asked to do: engine options, JVM arguments, the application with its
// arguments, and properties that record where things came from. readUserInput drives it: the
// constructor splits the command line, processInputFile merges the settings file, and loadDefaults
// fills the gaps, so an option already present wins over one from a later source. recordRequested
// runs just before the defaults, which keeps them out of the requested entries. Afterwards
// writeOvl and formatEnvironment turn the collected state into text.
const char kOptionPrefix[] = "-ov_";

bool hasOptionPrefix(const char *name)
{
    return name != nullptr && strncmp(name, kOptionPrefix, sizeof kOptionPrefix - 1) == 0;
}

// Used for the jvm_args_ values of a settings file, where "-OV_" counts as well. On the command
// line the prefix must be in lower case.
bool hasOptionPrefixAnyCase(const char *text)
{
    return text != nullptr && UT_strncasecmp(text, kOptionPrefix, sizeof kOptionPrefix - 1) == 0;
}

const char *textAt(const OVList &list, int i)
{
    return static_cast<const char *>(list.get(i));
}

// The lists hold plain character blocks made by UT_STRALLOC or UT_DecodeUTF, so the blocks are
// freed one by one before the list is emptied for reuse.
void freeTexts(OVList &list)
{
    for (int i = 0; i < list.size(); i++)
        UT_FREE(list.get(i));
    list.clear();
}

// Replaces the first option of the name, or appends one.
void putOption(UT_OptionList **list, const char *name, const char *value)
{
    UT_Option *option = UT_findOption(*list, name);
    if (option != nullptr)
        UT_setOptionValue(option, value);
    else
        UT_appendToOptionList(list, UT_createOption(name, value));
}

OVString numbered(const char *prefix, int n)
{
    OVString text(prefix);
    text += OVString::valueOf(n);
    return text;
}

// Whether two option values are the same: trimmed, without regard to case.
bool sameValue(const char *a, const char *b)
{
    // Null is treated as empty, so a null value and one of blanks are the same.
    char *left = UT_trim(a != nullptr ? a : "");
    char *right = UT_trim(b != nullptr ? b : "");
    bool same = UT_strcasecmp(left, right) == 0;
    UT_FREE(left);
    UT_FREE(right);
    return same;
}

// The UTF-8 form of a command-line text (UT_free).
char *encoded(const char *text)
{
    return UT_EncodeUTF(text != nullptr ? text : "");
}

// Whether a properties file holds any entry line: one that is neither blank
// nor a comment. The properties reader answers nothing both for a file
// without entries and for one it could not read.
bool hasEntryLines(const char *path)
{
    // A file that cannot be opened counts as having entries. That way loadDefaults reports it as a
    // failure instead of taking it for an empty file.
    FILE *file = fopen(path, "r");
    if (file == nullptr)
        return true;
    bool found = false;
    bool lineStart = true;
    bool inComment = false;
    int c;
    while (!found && (c = fgetc(file)) != EOF) {
        if (c == '\n' || c == '\r') {
            lineStart = true;
            // Blanks leave lineStart set, so an indented '#' still opens a comment. In "a # b" the
            // 'a' settles the answer before the '#' is reached.
            inComment = false;
        } else if (inComment || c == ' ' || c == '\t' || c == '\f') {
            continue;
        } else if (lineStart && (c == '#' || c == '!')) {
            inComment = true;
        } else {
            found = true;
        }
    }
    fclose(file);
    return found;
}

void logPlain(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintIf(launcherLog(), "launcher", 1, format, args);
    va_end(args);
}

// The sh and csh forms of a value: in double quotes as long as nothing in it
// means something to the shell there; otherwise in single quotes, inside
// which nothing is special (a quote is written as quote, backslash, quote,
// quote). The C shell also expands '!' inside single quotes when it reads a
// line typed at a terminal, and a line end there must follow a backslash.
bool needsSingleQuotes(const char *value, bool cShell)
{
    // A single quote is not in the list, because it is an ordinary character inside double quotes:
    // it's becomes "it's".
    for (const char *p = value; *p != '\0'; p++) {
        if (*p == '$' || *p == '`' || *p == '"' || *p == '\\')
            return true;
        if (cShell && (*p == '!' || *p == '\n'))
            return true;
    }
    return false;
}

void appendShellValue(OVString &out, const char *value, bool cShell)
{
    if (!needsSingleQuotes(value, cShell)) {
        out += '"';
        out += value;
        out += '"';
        return;
    }
    out += '\'';
    // A character that cannot stand inside the quotes closes them, is written with a backslash and
    // opens them again: it's $5 becomes 'it'\''s $5', and for the C shell a!$b becomes 'a'\!'$b'.
    for (const char *p = value; *p != '\0'; p++) {
        if (*p == '\'')
            out += "'\\''";
        else if (cShell && *p == '!')
            out += "'\\!'";
        else if (cShell && *p == '\n')
            out += "\\\n";
        else
            out += *p;
    }
    out += '\'';
}

// The value for a double-quoted batch text: when it holds a double quote, a
// backslash is kept with the character after it and a double quote gets a
// backslash in front.
void appendBatchValue(OVString &out, const char *value)
{
    if (strchr(value, '"') == nullptr) {
        out += value;
        return;
    }
    for (const char *p = value; *p != '\0'; p++) {
        if (*p == '\\') {
            // The backslash and its follower are taken as a pair, so a quote that already has a
            // backslash does not get a second one: a\"b stays as it is, while a"b becomes a\"b.
            out += *p;
            if (p[1] != '\0')
                out += *++p;
        } else if (*p == '"') {
            out += "\\\"";
        } else {
            out += *p;
        }
    }
}

} // namespace

UserInput::UserInput(int argc, const char *const *argv, const char *programDirectory)
    : program(nullptr), options(nullptr), consoleEntries(nullptr), properties(nullptr),
      environment(nullptr), programDirectory(programDirectory != nullptr ? programDirectory : "")
{
    program = UT_STRALLOC(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    try {
        // The search is given the arguments without the program name, so its result is one less
        // than the index in argv. For "prog -ov_x=1 -cp lib Main" a result of 3 makes start 4, the
        // index of Main. With no arguments start equals argc and the two loops that sort the
        // arguments do nothing.
        int start = argc > 1 ? 1 + findJvmApplicationStart(argv + 1, argc - 1) : argc;
        for (int i = 0; i < argc; i++) {
            char *value = encoded(argv[i]);
            setProperty(numbered("orvane.ovlauncher.arg_", i).c_str(), value);
            UT_FREE(value);
        }
        // Before the application, the prefix alone decides whether an argument is for the engine
        // or for the JVM. From start on nothing is inspected, so an -ov_ text there goes to the
        // application.
        for (int i = 1; i < start; i++) {
            if (hasOptionPrefix(argv[i]))
                addCommandLineOption(argv[i]);
            else
                addJvmArgument(argv[i]);
        }
        for (int i = start; i < argc; i++)
            application.add(UT_STRALLOC(argv[i]));

        // The engine options of the environment join the options; what they
        // record (names other than -ov_) goes with the properties.
        UT_AddOrvaneOptions(&options, "ovlauncher");
        UT_OptionList *node = options;
        while (node != nullptr) {
            // The successor is fetched first because the current node may be unlinked below.
            UT_OptionList *next = node->next;
            const char *name = node->option != nullptr ? node->option->name : nullptr;
            if (!hasOptionPrefix(name) && name != nullptr) {
                UT_Option *moved = UT_findAndRemoveOption(&options, name);
                // The name and value belong to the removed option, so they are recorded before it
                // is freed.
                setProperty(moved->name, moved->value);
                UT_freeOption(moved);
            }
            node = next;
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so what was gathered
        // so far is released by hand.
        release();
        throw;
    }
}

UserInput::~UserInput()
{
    release();
}

void UserInput::release()
{
    UT_FREE(program);
    program = nullptr;
    UT_freeOptionList(&options);
    UT_freeOptionList(&consoleEntries);
    UT_freeOptionList(&properties);
    UT_freeOptionList(&environment);
    freeTexts(jvmArguments);
    freeTexts(application);
}

void UserInput::addCommandLineOption(const char *argument)
{
    const char *equals = strchr(argument, '=');
    // A value is required: both "-ov_x" and "-ov_x=" are refused.
    if (equals == nullptr || equals[1] == '\0') {
        launcherError(launcher_arg_no_value, argument);
        throw InvalidArgumentLauncherException();
    }
    char *text = encoded(argument);
    UT_Option *option = UT_createOptionFromString(text);
    UT_FREE(text);
    // A repeated option is removed and appended anew, so the last one given wins and also takes
    // the last place. The warning appears only when the values really differ: "Yes" followed by "
    // yes" is silent.
    UT_Option *old = UT_findAndRemoveOption(&options, option->name);
    if (old != nullptr && !sameValue(old->value, option->value))
        launcherWarning(launcher_dup_option, option->name, old->value, option->value);
    UT_freeOption(old);
    UT_appendToOptionList(&options, option);
}

bool UserInput::hasOption(const char *name) const
{
    return UT_findOption(options, name) != nullptr;
}

const UT_Option *UserInput::findOption(const char *name) const
{
    return UT_findOption(options, name);
}

void UserInput::setOption(const char *name, const char *value)
{
    putOption(&options, name, value);
}

// The option leaves the list and belongs to the caller, who releases it with UT_freeOption as
// processInputFile does.
UT_Option *UserInput::findAndRemoveOption(const char *name)
{
    return UT_findAndRemoveOption(&options, name);
}

void UserInput::addJvmArgument(const char *argument)
{
    jvmArguments.add(UT_STRALLOC(argument != nullptr ? argument : ""));
}

void UserInput::clearJvmArguments()
{
    freeTexts(jvmArguments);
}

// The current texts are freed before the new ones are copied, so the argument must not be this
// object's own list.
void UserInput::setJvmArguments(const OVList &arguments)
{
    clearJvmArguments();
    for (int i = 0; i < arguments.size(); i++)
        addJvmArgument(textAt(arguments, i));
}

// The whole text must match, with regard to case; a JVM option that carries a value is found only
// with that value.
bool UserInput::hasJvmArgument(const char *argument) const
{
    for (int i = 0; i < jvmArguments.size(); i++)
        if (strcmp(textAt(jvmArguments, i), argument) == 0)
            return true;
    return false;
}

// The text still belongs to the application list, so it is gone once the list is freed. Null means
// that no application is known yet.
const char *UserInput::getApplicationName() const
{
    return application.isEmpty() ? nullptr : textAt(application, 0);
}

void UserInput::setEnvironment(const char *name, const char *value)
{
    putOption(&environment, name, value);
}

void UserInput::setProperty(const char *name, const char *value)
{
    putOption(&properties, name, value);
}

// Takes a snapshot of options, JVM arguments and application under "requested" names. It has to
// run after the settings file is merged and before loadDefaults, or defaults would look like the
// user's wishes.
void UserInput::recordRequested()
{
    for (const UT_OptionList *node = options; node != nullptr; node = node->next) {
        OVString name("orvane.ovlauncher.requested.");
        name += node->option->name;
        setProperty(name.c_str(), node->option->value);
    }
    for (int i = 0; i < jvmArguments.size(); i++) {
        char *value = encoded(textAt(jvmArguments, i));
        setProperty(numbered("orvane.ovlauncher.requested.jvm_args_", i + 1).c_str(), value);
        UT_FREE(value);
    }
    for (int i = 0; i < application.size(); i++) {
        char *value = encoded(textAt(application, i));
        // The application is item 1, so its first argument is number 2.
        OVString name = i == 0 ? OVString("orvane.ovlauncher.requested.application")
                               : numbered("orvane.ovlauncher.requested.app_args_", i + 1);
        setProperty(name.c_str(), value);
        UT_FREE(value);
    }
}

// Picks a defaults file by the value of -ov_function and adds those of its entries that are not
// set yet. With "memory" the file is support/heapwatch.engine below the program directory.
void UserInput::loadDefaults()
{
    const UT_Option *function = findOption("-ov_function");
    const char *kind = nullptr;
    if (function != nullptr) {
        if (UT_matches(function, "heapdump") || UT_matches(function, "memory"))
            kind = "heapwatch";
        else if (UT_matches(function, "performance"))
            kind = "profiler";
        else if (UT_matches(function, "coverage"))
            kind = "coverage";
    }
    // A missing or unknown function is not an error: the launch goes on without defaults.
    if (kind == nullptr) {
        logPlain("launcher: Unknown product - unable to load defaults.\n");
        return;
    }
    OVString path(programDirectory);
    path += "/support/";
    path += kind;
    path += ".engine";
    bool readable = false;
    // A path that OVFile cannot resolve is handled like an unreadable file and ends in the error
    // below.
    try {
        readable = OVFile(path).canRead();
    } catch (const OVException &) {
    }
    UT_OptionList *defaults = readable ? UT_readPropertiesFile(path.c_str(), 0) : nullptr;
    // A readable file of blank lines and comments passes as one without defaults. Null is an error
    // only when the file is unreadable or does hold entries.
    if (defaults == nullptr && (!readable || hasEntryLines(path.c_str()))) {
        launcherError(launcher_defaults_failed, path.c_str());
        throw InvalidArgumentLauncherException();
    }
    logPlain("launcher: Arguments from default file '%s':\n", path.c_str());
    for (const UT_OptionList *node = defaults; node != nullptr; node = node->next) {
        const UT_Option *entry = node->option;
        // The lookup also sees defaults appended earlier in this loop, so when the file repeats a
        // name its first entry stays.
        const UT_Option *given = findOption(entry->name);
        if (given != nullptr) {
            logPlain("launcher:\tdefault '%s=%s' overridden by '%s'\n", entry->name,
                     entry->value != nullptr ? entry->value : "", given->value);
        } else {
            UT_appendToOptionList(&options, UT_createOption(entry->name, entry->value));
            logPlain("launcher:\tdefault '%s=%s' used\n", entry->name,
                     entry->value != nullptr ? entry->value : "");
        }
    }
    UT_freeOptionList(&defaults);
}

// Sorts the jvm_args_ values of a settings file: those with the engine prefix become options and
// the others are added to the JVM arguments, after those of the command line. The ordered list
// made here is freed on both ways out.
void UserInput::readInputJvmArguments(const UT_OptionList *entries, bool commandLineApplication)
{
    UT_OptionList *ordered = UT_retrieveOrderedOptionList(entries, "jvm_args_");
    try {
        for (const UT_OptionList *node = ordered; node != nullptr; node = node->next) {
            const char *value = node->option->value != nullptr ? node->option->value : "";
            if (hasOptionPrefixAnyCase(value)) {
                UT_Option *option = UT_createOptionFromString(value);
                bool complete = option->name != nullptr && option->name[0] != '\0' &&
                                option->value != nullptr && option->value[0] != '\0';
                // Both name and value must be present, so "-ov_x" is refused here as on the
                // command line. The option is not in a list yet and must be freed before the
                // throw; the text in the message belongs to the ordered list and is still valid.
                if (!complete) {
                    UT_freeOption(option);
                    launcherError(launcher_bad_jvm_arg, value);
                    throw InvalidArgumentLauncherException();
                }
                // The command line wins.
                if (hasOption(option->name))
                    UT_freeOption(option);
                else
                    UT_appendToOptionList(&options, option);
                continue;
            }
            // A trailing -jar belongs to the file's own application; the
            // command line named another.
            if (node->next == nullptr && commandLineApplication && strcmp(value, "-jar") == 0)
                continue;
            // Values in the file are UTF-8, while the argument lists hold decoded text.
            // addJvmArgument stores its own copy, so the decoded text is freed here.
            char *decoded = UT_DecodeUTF(value);
            addJvmArgument(decoded);
            UT_FREE(decoded);
        }
    } catch (...) {
        UT_freeOptionList(&ordered);
        throw;
    }
    UT_freeOptionList(&ordered);
}

// Merges the file named by -ov_input into what the command line gave. Without that option it goes
// straight to recording the request and loading defaults.
void UserInput::processInputFile()
{
    // Removing the option keeps -ov_input out of the requested options and out of the options that
    // writeOvl writes.
    UT_Option *input = findAndRemoveOption("-ov_input");
    if (input == nullptr) {
        logPlain("launcher: No '-ov_input=file' on command line -- now setting any required "
                 "defaults.\n");
        recordRequested();
        loadDefaults();
        return;
    }
    // addCommandLineOption stored the value as UTF-8; the file functions get the decoded path.
    // Decoding comes before the option that holds the value is freed.
    char *path = UT_DecodeUTF(input->value);
    UT_freeOption(input);
    logPlain("launcher: Input file '%s' specified\n", path);
    UT_OptionList *entries = UT_readOvlPropertiesFile(path);
    if (entries == nullptr) {
        UT_FREE(path);
        throw InvalidArgumentLauncherException();
    }
    logPlain("launcher: Arguments from ovl input file:'%s':\n", path);
    UT_FREE(path);
    for (const UT_OptionList *node = entries; node != nullptr; node = node->next)
        logPlain("launcher:\t%s=%s\n", node->option->name,
                 node->option->value != nullptr ? node->option->value : "");
    try {
        // The file's entries are recorded as they stand, including those that later lose to the
        // command line.
        for (const UT_OptionList *node = entries; node != nullptr; node = node->next) {
            OVString name("orvane.ovlauncher.ovl.");
            name += node->option->name;
            setProperty(name.c_str(), node->option->value);
        }
        const UT_Option *version = UT_findOption(entries, UT_ORVANE_VERSION_KEY);
        // A version entry without a value or not starting with "7.0" brings the warning; "7.0.2"
        // does not, nor does a file without the entry. The file's own options are not merged yet,
        // so an -ov_export_ovl in the file does not silence it.
        if (version != nullptr &&
            (version->value == nullptr || strncmp(version->value, "7.0", 3) != 0) &&
            !hasOption("-ov_export_ovl"))
            launcherWarning(launcher_orvane_version);

        // Taken now, because the application list may be filled from the file further down.
        bool commandLineApplication = !application.isEmpty();
        // The jvm_args_ entries go first, so an option hidden in them wins over a plain entry of
        // the same name in this file.
        readInputJvmArguments(entries, commandLineApplication);
        for (const UT_OptionList *node = entries; node != nullptr; node = node->next) {
            const UT_Option *entry = node->option;
            if (hasOptionPrefix(entry->name) && !hasOption(entry->name))
                UT_appendToOptionList(&options, UT_createOption(entry->name, entry->value));
        }
        // The application and its arguments are taken together: when the command line names an
        // application, the file's app_args_ are ignored too.
        if (!commandLineApplication) {
            const UT_Option *main = UT_findOption(entries, "application");
            if (main != nullptr && main->value != nullptr) {
                // The list takes over the decoded text, and release frees it later.
                application.add(UT_DecodeUTF(main->value));
                UT_OptionList *arguments = UT_retrieveOrderedOptionList(entries, "app_args_");
                for (const UT_OptionList *node = arguments; node != nullptr; node = node->next)
                    application.add(
                        UT_DecodeUTF(node->option->value != nullptr ? node->option->value : ""));
                UT_freeOptionList(&arguments);
            }
        }
        // Console entries have no effect on the launch in this class; they are kept for the dump
        // and so that writeOvl can write them again.
        for (const UT_OptionList *node = entries; node != nullptr; node = node->next)
            if (strncmp(node->option->name, "console_", 8) == 0)
                UT_appendToOptionList(&consoleEntries,
                                      UT_createOption(node->option->name, node->option->value));
    } catch (...) {
        UT_freeOptionList(&entries);
        throw;
    }
    UT_freeOptionList(&entries);
    logPlain("launcher: End of user input -- now setting any required default values...\n");
    recordRequested();
    loadDefaults();
    logPlain("launcher: Finished all input processing.\n");
}

// Builds one list in a fixed order: the entries that processInputFile can read back, then the
// console entries and properties, then the "actual" entries and the recorded messages. The object
// itself is left unchanged.
void UserInput::writeOvl(const char *path, bool present) const
{
    UT_OptionList *list = nullptr;
    for (const UT_OptionList *node = options; node != nullptr; node = node->next)
        if (hasOptionPrefix(node->option->name))
            UT_appendToOptionList(&list, UT_createOption(node->option->name, node->option->value));
    for (int i = 0; i < jvmArguments.size(); i++) {
        char *value = encoded(textAt(jvmArguments, i));
        UT_appendToOptionList(&list, UT_createOption(numbered("jvm_args_", i + 1).c_str(), value));
        UT_FREE(value);
    }
    for (int i = 0; i < application.size(); i++) {
        char *value = encoded(textAt(application, i));
        // Here the arguments count from 1 after the application, while the "actual" entries below
        // count the application as item 1. For "App x" the text x is written as app_args_1 and
        // again as orvane.actual.app_args_2.
        OVString name = i == 0 ? OVString("application") : numbered("app_args_", i);
        UT_appendToOptionList(&list, UT_createOption(name.c_str(), value));
        UT_FREE(value);
    }
    UT_appendListToOptionList(&list, consoleEntries);
    UT_appendListToOptionList(&list, properties);

    // What the launcher handed on, each beside the entry it shadows.
    if (present)
        UT_appendToOptionList(&list, UT_createOption("orvane.ovlauncher.present", "true"));
    for (const UT_OptionList *node = options; node != nullptr; node = node->next) {
        if (!hasOptionPrefix(node->option->name))
            continue;
        OVString name("orvane.ovlauncher.actual.option.");
        name += node->option->name;
        UT_appendToOptionList(&list, UT_createOption(name.c_str(), node->option->value));
    }
    for (int i = 0; i < jvmArguments.size(); i++) {
        char *value = encoded(textAt(jvmArguments, i));
        UT_appendToOptionList(
            &list, UT_createOption(numbered("orvane.actual.jvm_args_", i + 1).c_str(), value));
        UT_FREE(value);
    }
    for (int i = 0; i < application.size(); i++) {
        char *value = encoded(textAt(application, i));
        OVString name = i == 0 ? OVString("orvane.actual.application")
                               : numbered("orvane.actual.app_args_", i + 1);
        UT_appendToOptionList(&list, UT_createOption(name.c_str(), value));
        UT_FREE(value);
    }
    UT_appendListToOptionList(&list, launcherState().recordedMessages);

    int written = UT_writeOvlFile(path, list);
    // The list is freed before the result is tested, so the throw does not leak it.
    UT_freeOptionList(&list);
    if (!written) {
        launcherError(launcher_write_ovl_failed);
        throw LauncherException();
    }
}

// Returns a block from UT_MALLOC that the caller owns, or null with size 0 when there is no
// environment or the format is EXPORT_NONE.
char *UserInput::formatEnvironment(int format, size_t *size) const
{
    *size = 0;
    if (environment == nullptr || format == EXPORT_NONE)
        return nullptr;
    OVString out;
    for (const UT_OptionList *node = environment; node != nullptr; node = node->next) {
        const char *name = node->option->name;
        const char *value = node->option->value != nullptr ? node->option->value : "";
        switch (format) {
        // Entries end in a zero byte, so the block holds zeros inside and its extent must be taken
        // from size, not strlen: A=1 and B=2 make 8 bytes.
        case EXPORT_C:
        case EXPORT_WAS:
            out += name;
            out += '=';
            out += value;
            out += '\0';
            break;
        // A=1 becomes A="1"; export A; with a blank at the end, so that entries can follow one
        // another on a single line.
        case EXPORT_SH:
            out += name;
            out += '=';
            appendShellValue(out, value, false);
            out += "; export ";
            out += name;
            out += "; ";
            break;
        case EXPORT_CSH:
            out += "setenv ";
            out += name;
            out += ' ';
            appendShellValue(out, value, true);
            out += "; ";
            break;
        // Formats not named above get batch lines, one per variable, such as set A="1" and a line
        // end.
        default:
            out += "set ";
            out += name;
            out += "=\"";
            appendBatchValue(out, value);
            out += "\"\n";
            break;
        }
    }
    *size = static_cast<size_t>(out.length());
    char *bytes = static_cast<char *>(UT_MALLOC(*size + 1));
    memcpy(bytes, out.c_str(), *size + 1);
    return bytes;
}

void UserInput::dump(const char *category, int level) const
{
    OVLog *log = launcherLog();
    auto dumpTexts = [&](const char *title, const OVList &texts) {
        OVLog_printIf(log, category, level, "%s", title);
        if (texts.isEmpty())
            OVLog_printIf(log, category, level, "launcher: -- NO ARGUMENTS PROVIDED\n");
        for (int i = 0; i < texts.size(); i++)
            OVLog_printIf(log, category, level, "launcher: %i: %s\n", i,
                          textAt(texts, i) != nullptr ? textAt(texts, i) : "(null)");
    };
    // The flag named numbered hides the helper function of the same name inside this lambda.
    auto dumpOptions = [&](const char *title, const UT_OptionList *list, bool numbered) {
        OVLog_printIf(log, category, level, "%s", title);
        if (list == nullptr)
            OVLog_printIf(log, category, level, "launcher: -- NO ARGUMENTS PROVIDED\n");
        int i = 0;
        for (const UT_OptionList *node = list; node != nullptr; node = node->next, i++) {
            const char *name = node->option->name != nullptr ? node->option->name : "(null)";
            const char *value = node->option->value != nullptr ? node->option->value : "(null)";
            if (numbered)
                OVLog_printIf(log, category, level, "launcher: %i: %s=%s\n", i, name, value);
            else
                OVLog_printIf(log, category, level, "launcher: %s=%s\n", name, value);
        }
    };
    dumpOptions("launcher: Arguments for Orvane:\n", options, true);
    dumpTexts("launcher: Arguments for JVM:\n", jvmArguments);
    dumpTexts("launcher: User application:\n", application);
    dumpOptions("launcher: Console Args (ignored):\n", consoleEntries, false);
}

// Builds the input, shows usage if there is none, merges files and defaults, and hands the object
// to the caller, who owns it. The failure branches rely on exitLauncher not returning: after them
// input is null or already deleted.
UserInput *readUserInput(int argc, const char *const *argv, const char *programDirectory)
{
    UserInput *input = nullptr;
    try {
        input = new UserInput(argc, argv, programDirectory);
    } catch (const LauncherThrowable &) {
        exitLauncher(LAUNCHER_EXIT_BAD_ARGUMENT, true, true);
    }
    input->dump("launcher", 1);
    // Options taken from the environment count too, so a bare command line shows the usage only
    // when they are absent as well.
    if (input->getOptions() == nullptr && input->getJvmArguments().isEmpty() &&
        input->getApplication().isEmpty()) {
        logPlain("launcher: No arguments provided -- displaying usage.\n");
        UT_fprintf(stderr, "The Orvane Engine is started with the ovlauncher application.\n");
        UT_fprintf(stderr, "Run \"ovlauncher -ov_help\" for additional help.\n");
        delete input;
        exitLauncher(LAUNCHER_EXIT_OK, false, false);
    }
    try {
        input->processInputFile();
    } catch (const LauncherThrowable &) {
        delete input;
        logPlain("launcher: Caught exception while procesing input file\n");
        exitLauncher(LAUNCHER_EXIT_BAD_INPUT, true, true);
    } catch (...) {
        delete input;
        logPlain("launcher: exception while processing user input file.\n");
        exitLauncher(LAUNCHER_EXIT_BAD_INPUT, true, true);
    }
    OVLog_printIf(launcherLog(), "launcher", 1,
                  "launcher: Finished retrieving user input -- the results:\n");
    // The second dump shows the merged result; compared with the first, it tells what the settings
    // file and the defaults added.
    input->dump("launcher", 1);
    return input;
}
