#ifndef CLIENT_NAME_H
#define CLIENT_NAME_H

// The analysis client's name ("profiler", "coverage"): the one thing that tells
// the two libraries apart. Each library's own source (client_name.cpp.in, made
// per library by the build) defines it.
extern const char clientName[];

#endif
