#ifndef JVMOPTIONS_H
#define JVMOPTIONS_H

// The java launcher's options that shape the arguments after them: options
// that take their value as the next argument (the class path, and the module
// options of JDK 9 and later) and options after which the next argument is the
// application ("-jar", "-m"). Everything that walks a JVM command line (the
// argument adjuster, the command-line split) reads them from this one table, so
// that an option's value is never taken for the application or an option of
// its own.

enum JvmOptionRole {
    JVM_OPTION_CLASS_PATH, // the next argument is a class path
    JVM_OPTION_VALUE,      // the next argument is the option's value
    JVM_OPTION_MAIN        // the next argument is the application (jar, module)
};

struct JvmLauncherOption {
    const char *name;
    JvmOptionRole role;
};

extern const JvmLauncherOption jvmLauncherOptions[];
extern const int jvmLauncherOptionCount;

// The row whose name equals the argument exactly; NULL for any other argument.
const JvmLauncherOption *findJvmLauncherOption(const char *argument);

// What one argument of a JVM command line is.
enum JvmArgumentKind {
    JVM_ARGUMENT_OPTION,      // an option complete in itself, or an @argfile
    JVM_ARGUMENT_WITH_VALUE,  // an option whose value is the next argument
    JVM_ARGUMENT_MAIN,        // "-jar", "-m", "--module": the next argument is the application
    JVM_ARGUMENT_MAIN_INLINE, // "--module=<module>[/<class>]": the application itself
    JVM_ARGUMENT_APPLICATION  // anything else: the application's main class
};

// An option's value that stands in the next argument is not an argument of
// its own: ask for the kind of option arguments only.
JvmArgumentKind jvmArgumentKind(const char *argument);

// "-classpath", "-cp" and "--class-path" (which take the next argument) and
// "--class-path=<path>".
bool isJvmClassPathOption(const char *argument);

// Whether the argument is an option that must stay last among the JVM
// arguments, because what follows it is the application or its arguments
// (JVM_ARGUMENT_MAIN and JVM_ARGUMENT_MAIN_INLINE).
bool isJvmApplicationOption(const char *argument);

// The index of the application's start in the arguments: the argument after
// the first "-jar", "-m" or "--module", the argument after "--module=<...>",
// or the first that is neither an option, an @argfile nor an option's value;
// count when there is none.
int findJvmApplicationStart(const char *const *arguments, int count);

#endif
