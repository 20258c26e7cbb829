#ifndef LAUNCHERTEMPFILES_H
#define LAUNCHERTEMPFILES_H

// The temporary files the launcher made (the probe's result file, the
// connection file, the settings file): each is known here from its creation
// until it is removed, so that every way out of the launcher removes what is
// left of them.

#include "ovstring.h"

// Makes a new empty temporary file (mode 0600, in the temporary directory),
// remembers it and puts its path into path. False when none can be made.
bool createTemporaryFile(OVString &path);
// Remembers a file the launcher created.
void addTemporaryFile(const char *path);
// Removes the file and forgets it; false when it could not be removed (it
// is forgotten all the same). A path never remembered is removed too.
bool removeTemporaryFile(const char *path);
// Removes every file still remembered.
void removeAllTemporaryFiles();

#endif
