#ifndef OVFILE_H
#define OVFILE_H

// A file path with the queries of a Java file object. The absolute path is made
// lexically, so an OVFile works for files that do not exist yet; every query
// uses the absolute path.

#include <stdio.h>

#include "ovstring.h"

class OVFile {
public:
    // The path, trimmed of surrounding white space and of trailing '/' (the
    // root "/" keeps its one). Throws OVException "Unable to determine absolute
    // path for file" when there is no absolute form (an empty path, an
    // unreadable current directory).
    explicit OVFile(const OVString &path);

    const OVString &getAbsolutePath() const { return absolutePath; }
    // The path as given, trimmed.
    const OVString &getPath() const { return path; }
    // The last component of the absolute path; "/" for the root.
    const OVString &getName() const { return name; }

    bool canRead() const;
    // Existence is not required, but a file that does not exist cannot be
    // written.
    bool canWrite() const;
    bool exists() const;
    // A regular file that this process may execute.
    bool isExecutable() const;
    bool isDirectory() const;
    bool isFile() const;
    // Exists and its name begins with '.'.
    bool isHidden() const;
    // Size in bytes; 0 when it does not exist, is a directory or cannot be
    // opened.
    long long length() const;
    // The file opened for text reading when it exists and is not a directory,
    // else NULL. The caller closes it.
    FILE *openForReading() const;

private:
    OVString absolutePath;
    OVString path;
    OVString name;
};

// NULL path: false. With executable, the path must name a regular file with
// execute permission. Then, with mustExist, whether it exists; unless it was
// required and missing, when read or write is asked, whether that access is
// granted.
bool checkFileAccess(const char *path, bool read, bool write, bool executable, bool mustExist);
// False for NULL or a path without file status; else whether it is a directory
// (directory true) or a regular file (directory false).
bool checkFileType(const char *path, bool directory);

// An OVFile of the working directory.
OVFile currentDirectory();
// True when the working directory could be changed.
bool changeDirectory(const char *path);

// Prints every query of an OVFile of path on standard output, one line each;
// an exception prints "exception occurred testing OVFile" and gives false.
bool testOVFile(const char *path);

#endif
