#ifndef LAUNCHEREXCEPTIONS_H
#define LAUNCHEREXCEPTIONS_H

// The launcher's own exceptions: empty classes thrown by value, told apart by
// their bases where they are caught. A console message is always issued before
// one is thrown, so they carry no text of their own.

class LauncherThrowable {};

// Internal errors.
class LauncherError : public LauncherThrowable {};
// A bad regular expression, a catalogue that cannot be read or checked, a
// missing jar, a probe file that cannot be written or read.
class InternalLauncherError : public LauncherError {};

// Failures of what the user asked for.
class LauncherException : public LauncherThrowable {};
// A probe JVM could not be run or its result read.
class UnableToStartVMLauncherException : public LauncherException {};
// A bad command-line or settings-file argument, a missing defaults file.
class InvalidArgumentLauncherException : public LauncherException {};

#endif
