// The java launcher's options that take the next argument, and where the
// application starts on a JVM command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jvmoptions.h"

namespace {

// Spellings are matched whole and with case: -cp takes a value, while -CP falls through to a plain
// option. A form with "=" already holds its value, so --module-path=mods is a plain option too;
// --module=m/p.Main has a kind of its own, because it also names the application.
TEST(JvmOptions, KindOfEachArgument)
{
    const struct {
        const char *argument;
        JvmArgumentKind kind;
    } cases[] = {
        {"-cp", JVM_ARGUMENT_WITH_VALUE},
        {"-classpath", JVM_ARGUMENT_WITH_VALUE},
        {"--class-path", JVM_ARGUMENT_WITH_VALUE},
        {"-p", JVM_ARGUMENT_WITH_VALUE},
        {"--module-path", JVM_ARGUMENT_WITH_VALUE},
        {"--upgrade-module-path", JVM_ARGUMENT_WITH_VALUE},
        {"--add-modules", JVM_ARGUMENT_WITH_VALUE},
        {"--add-opens", JVM_ARGUMENT_WITH_VALUE},
        {"--add-exports", JVM_ARGUMENT_WITH_VALUE},
        {"--add-reads", JVM_ARGUMENT_WITH_VALUE},
        {"--patch-module", JVM_ARGUMENT_WITH_VALUE},
        {"--limit-modules", JVM_ARGUMENT_WITH_VALUE},
        {"--enable-native-access", JVM_ARGUMENT_WITH_VALUE},
        {"--source", JVM_ARGUMENT_WITH_VALUE},
        {"-jar", JVM_ARGUMENT_MAIN},
        {"-m", JVM_ARGUMENT_MAIN},
        {"--module", JVM_ARGUMENT_MAIN},
        {"--module=m/p.Main", JVM_ARGUMENT_MAIN_INLINE},
        {"--module-path=mods", JVM_ARGUMENT_OPTION},
        {"--class-path=a.jar", JVM_ARGUMENT_OPTION},
        {"-CP", JVM_ARGUMENT_OPTION},
        {"-Xmx1g", JVM_ARGUMENT_OPTION},
        {"@options.txt", JVM_ARGUMENT_OPTION},
        {"Main", JVM_ARGUMENT_APPLICATION},
        {"p.Main", JVM_ARGUMENT_APPLICATION},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.kind, jvmArgumentKind(c.argument)) << c.argument;
    EXPECT_TRUE(isJvmClassPathOption("--class-path=a.jar"));
    EXPECT_TRUE(isJvmClassPathOption("-cp"));
    EXPECT_FALSE(isJvmClassPathOption("-p"));
    EXPECT_TRUE(isJvmApplicationOption("--module=m/p.Main"));
    EXPECT_FALSE(isJvmApplicationOption("-cp"));
    // No entry is found for -Xmx1g although its kind above is JVM_ARGUMENT_OPTION, so a null
    // answer does not mean that the argument is no option.
    EXPECT_EQ(nullptr, findJvmLauncherOption("-Xmx1g"));
}

TEST(JvmOptions, ApplicationStart)
{
    const struct {
        std::vector<const char *> arguments;
        // Index of the first argument that belongs to the application. In the -p case two pairs
        // fill 0 to 3 and -m is 4, so the module name at 5 is the start; after -jar even a name
        // like -odd.jar counts. With no application the answer is the argument count: a lone -cp
        // gives 1, not 2.
        int start;
    } cases[] = {
        {{"-cp", "lib", "App", "a"}, 2},
        {{"-p", "mods", "--add-modules", "m", "-m", "m/p.Main", "a"}, 5},
        {{"-jar", "-odd.jar", "a"}, 1},
        {{"--module=m/p.Main", "a"}, 1},
        {{"@args", "App"}, 1},
        {{"--add-opens", "java.base/java.lang=ALL-UNNAMED", "App"}, 2},
        {{"-Xmx1g"}, 1},
        {{"-cp"}, 1},
        {{"-jar"}, 1},
        {{}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.start,
                  findJvmApplicationStart(c.arguments.data(), static_cast<int>(c.arguments.size())))
            << (c.arguments.empty() ? "(none)" : c.arguments[0]);
}

} // namespace
