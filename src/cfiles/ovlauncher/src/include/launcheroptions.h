#ifndef LAUNCHEROPTIONS_H
#define LAUNCHEROPTIONS_H

// The launcher's option table: 26 rows whose handlers turn the -ov_ options
// into the launcher's state (launcherstate.h). Every handler runs, in table
// order, also for an absent option (then it sets the option's default), so a
// later row wins the launch mode. The usage text, and the options that stay
// inside the launcher, are here too.

#include "ut_options.h"

class UserInput;

// NULL-terminated, in table order.
extern UT_OptionDescriptor *launcherOptionTable[];
extern const int launcherOptionCount;

// Applies the table to copies of the user input's -ov_ options. False when a
// handler refused its value (its message was issued).
bool applyLauncherOptions(const UserInput &input);

// The -ov_warn and -ov_quiet handlers, which the launcher also applies before
// it reads anything else.
int applyWarnOption(const char *name, UT_Option *option);
int applyQuietOption(const char *name, UT_Option *option);

// Takes out of the user input the options that concern the launcher alone;
// the others travel on in the settings file.
void removeLauncherOnlyOptions(UserInput &input);

// The usage text, on standard output.
void printUsage();

#endif
