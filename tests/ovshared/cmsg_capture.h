// Records the console messages issued by the code under test, with their
// string and integer parameters, for tests that check which row was issued.

#ifndef OVSHARED_TEST_CMSG_CAPTURE_H
#define OVSHARED_TEST_CMSG_CAPTURE_H

#include <stdarg.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "ovshared_messages.h"
#include "ut_cmsg.h"

struct CapturedMessage {
    int row; // index in ovshared_messages, -1 for a row of another table
    std::vector<std::string> params;
};

inline std::vector<CapturedMessage> &capturedMessages()
{
    static std::vector<CapturedMessage> messages;
    return messages;
}

inline int captureIssuer(const UT_Cmsg *message, va_list args)
{
    CapturedMessage c;
    c.row = (message >= ovshared_messages && message < ovshared_messages + OVSHARED_MESSAGES_COUNT)
                ? (int)(message - ovshared_messages)
                : -1;
    for (int i = 0; i < message->param_count; i++) {
        int type = message->param_types != nullptr ? message->param_types[i] : UT_CMSG_PARAM_STRING;
        if (type == UT_CMSG_PARAM_STRING || type == UT_CMSG_PARAM_STRING1) {
            const char *s = va_arg(args, const char *);
            c.params.push_back(s != nullptr ? s : "(null)");
        } else if (type == UT_CMSG_PARAM_INT32) {
            c.params.push_back(std::to_string(va_arg(args, int)));
        } else if (type == UT_CMSG_PARAM_INT64) {
            c.params.push_back(std::to_string(va_arg(args, int64_t)));
        } else {
            va_arg(args, int64_t *);
            c.params.push_back("<ptr>");
        }
    }
    capturedMessages().push_back(c);
    return 0; // passed on: the default issuer still prints it
}

// Installs the recorder once per process and forgets what it saw so far.
inline void startCapture()
{
    static bool installed = false;
    if (!installed) {
        UT_ConsoleMessageIssuer(captureIssuer);
        installed = true;
    }
    capturedMessages().clear();
}

#endif
