// The java launcher's options that take the next argument.

#include "jvmoptions.h"

#include <string.h>

// Sorts the java launcher's arguments into kinds so that callers can tell options, option values
// and the application apart. The table lists options whose operand is the next argument;
// jvmArgumentKind looks there first and then at the argument's prefix, and findJvmApplicationStart
// walks a command line by those kinds.
const JvmLauncherOption jvmLauncherOptions[] = {
    {"-classpath", JVM_OPTION_CLASS_PATH},
    {"-cp", JVM_OPTION_CLASS_PATH},
    {"--class-path", JVM_OPTION_CLASS_PATH},
    {"-p", JVM_OPTION_VALUE},
    {"--module-path", JVM_OPTION_VALUE},
    {"--upgrade-module-path", JVM_OPTION_VALUE},
    {"--add-modules", JVM_OPTION_VALUE},
    {"--add-opens", JVM_OPTION_VALUE},
    {"--add-exports", JVM_OPTION_VALUE},
    {"--add-reads", JVM_OPTION_VALUE},
    {"--patch-module", JVM_OPTION_VALUE},
    {"--limit-modules", JVM_OPTION_VALUE},
    {"--enable-native-access", JVM_OPTION_VALUE},
    {"--source", JVM_OPTION_VALUE},
    {"-jar", JVM_OPTION_MAIN},
    {"-m", JVM_OPTION_MAIN},
    {"--module", JVM_OPTION_MAIN},
};

const int jvmLauncherOptionCount = sizeof jvmLauncherOptions / sizeof jvmLauncherOptions[0];

namespace {

const char moduleInline[] = "--module=";
const char classPathInline[] = "--class-path=";

bool startsWith(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

} // namespace

const JvmLauncherOption *findJvmLauncherOption(const char *argument)
{
    if (argument == nullptr)
        return nullptr;
    for (const JvmLauncherOption &option : jvmLauncherOptions)
        if (strcmp(option.name, argument) == 0)
            return &option;
    return nullptr;
}

JvmArgumentKind jvmArgumentKind(const char *argument)
{
    if (argument == nullptr)
        return JVM_ARGUMENT_OPTION;
    // The table must come before the dash test, which would class -cp as a lone option and leave
    // its value looking like the application.
    if (const JvmLauncherOption *option = findJvmLauncherOption(argument))
        return option->role == JVM_OPTION_MAIN ? JVM_ARGUMENT_MAIN : JVM_ARGUMENT_WITH_VALUE;
    if (startsWith(argument, moduleInline))
        return JVM_ARGUMENT_MAIN_INLINE;
    // An @argfile is expanded by the java launcher into JVM options.
    if (argument[0] == '-' || argument[0] == '@')
        return JVM_ARGUMENT_OPTION;
    return JVM_ARGUMENT_APPLICATION;
}

bool isJvmClassPathOption(const char *argument)
{
    const JvmLauncherOption *option = findJvmLauncherOption(argument);
    if (option != nullptr)
        return option->role == JVM_OPTION_CLASS_PATH;
    // The inline spelling carries its path in the same argument, so it is not in the table; null
    // is no class path option.
    return argument != nullptr && startsWith(argument, classPathInline);
}

bool isJvmApplicationOption(const char *argument)
{
    JvmArgumentKind kind = jvmArgumentKind(argument);
    return kind == JVM_ARGUMENT_MAIN || kind == JVM_ARGUMENT_MAIN_INLINE;
}

// For {"-cp", "a.jar", "-ea", "Main", "x"} the index goes 0, 2, 3 and 3 is returned. After -jar
// the result is the jar's own index; after --module= it is the next argument, or count when none
// follows.
int findJvmApplicationStart(const char *const *arguments, int count)
{
    int i = 0;
    while (i < count) {
        switch (jvmArgumentKind(arguments[i])) {
        // A missing value steps past count, which ends the loop and yields count.
        case JVM_ARGUMENT_WITH_VALUE: i += 2; break;
        case JVM_ARGUMENT_MAIN:
        case JVM_ARGUMENT_MAIN_INLINE: return i + 1 < count ? i + 1 : count;
        case JVM_ARGUMENT_APPLICATION: return i;
        case JVM_ARGUMENT_OPTION: i++; break;
        }
    }
    return count;
}
