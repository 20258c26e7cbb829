#ifndef OVEXCEPTION_H
#define OVEXCEPTION_H

// The one exception class of the shared foundation library: a message text.
// Thrown by value and caught by reference.
class OVException {
public:
    // A copy of the message is kept; NULL counts as "".
    explicit OVException(const char *message);
    OVException(const OVException &other);
    OVException &operator=(const OVException &other);
    ~OVException();

    const char *getMessage() const { return message; }

private:
    char *message;
};

// Terminate handler for programs that catch OVException at their top: prints
// "unhandled exception encountered." and "exiting program..." on standard output,
// one line each, and ends the process with exit status -1. Install it with
// std::set_terminate.
[[noreturn]] void OVTerminateHandler();

#endif
