// The controller's link: socket value, engine handshake, link lock, console
// messages forwarded as frames, the reader thread and the closing of the link.

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <mutex>
#include <new>
#include <vector>

#include "ov_version.h"
#include "controller_state.h"
#include "ov_locking.h"
#include "ovlinklock.h"
#include "ovlog.h"
#include "ovmessage.h"
#include "ut_memory.h"
#include "ut_socket.h"

ControllerState controller;

namespace {

const char kReaderThreadName[] = "Console Connection";
const char kThreadPrefix[] = "Orvane Thread: ";
// The thread that sends the frames that wait while the link is busy.
const char kWriterThreadName[] = "Orvane Thread: Console Connection Writer";
const int kIoTimeout = 10;

// Revision texts of the headers the controller is built from.
const char *const kRevisions[] = {"ov_controller.h " OV_VERSION, "ov_api.h " OV_VERSION,
                                  "ov_version.h " OV_VERSION, "ov_util.h " OV_VERSION};

// A JVM raw monitor made through the service table, as an OVLock.
class OVAPIMonitorLock : public OVLock {
public:
    OVAPIMonitorLock(OVAPI_Interface *api, OVAPI_Monitor *monitor) : api(api), monitor(monitor) {}
    ~OVAPIMonitorLock() override
    {
        if (api->RawMonitorDestroy != nullptr)
            api->RawMonitorDestroy(monitor);
    }
    void lock() override { api->RawMonitorEnter(monitor); }
    void unlock() override { api->RawMonitorExit(monitor); }

private:
    OVAPI_Interface *api;
    OVAPI_Monitor *monitor;
};

} // namespace

int getSocketInfo(const char *value)
{
    if (value == nullptr || strcmp(value, "none") == 0)
        return 0;
    char *host = nullptr;
    long port = 0;
    const char *colon = strrchr(value, ':');
    if (colon != nullptr) {
        if (colon != value) {
            host = static_cast<char *>(UT_MALLOC(static_cast<size_t>(colon - value) + 1));
            memcpy(host, value, static_cast<size_t>(colon - value));
            host[colon - value] = '\0';
        }
        const char *text = colon + 1;
        if (*text != '\0') {
            // Whole decimal numbers only: strtol alone would also take leading
            // white space.
            const char *digits = (*text == '-' || *text == '+') ? text + 1 : text;
            char *end = nullptr;
            errno = 0;
            port = strtol(text, &end, 10);
            // A port above 65535 does not fit the address: it would be taken
            // for another port, or the host for an unknown one.
            if (!isdigit(static_cast<unsigned char>(*digits)) || *end != '\0' || errno == ERANGE ||
                port > 65535 || port < INT_MIN) {
                ccmLog(2, "ccm: bad port number: %s\n", text);
                ccmLog(1, "ccm: failed: no socket info\n");
                UT_Error(co_messages, co_bad_port, text, value);
                UT_FREE(host);
                return -1;
            }
        }
    } else {
        host = UT_STRALLOC(value);
    }
    if (host == nullptr || *host == '\0') {
        UT_FREE(host);
        host = const_cast<char *>("localhost");
    }
    if (port < 1)
        port = CO_DEFAULT_PORT;
    controller.host = host;
    controller.port = static_cast<int>(port);
    ccmLog(2, "ccm: host: %s port: %d\n", controller.host, controller.port);
    return 1;
}

namespace {

// Forwards every console message, with its parameters, to the peer; the
// message then goes on to the other issuers.
int sendConsoleMessage(const UT_Cmsg *msg, va_list args)
{
    ccmLog(1, "ccm: sending console message \"%s\" (\"%s\")\n", msg->key != nullptr ? msg->key : "",
           msg->text != nullptr ? msg->text : "");
    va_list copy;
    va_copy(copy, args);
    std::vector<OVCmsgParam> params;
    unsigned int size = 0;
    for (int i = 0; i < msg->param_count; ++i) {
        const int type = msg->param_types != nullptr ? msg->param_types[i] : -1;
        OVCmsgParam param = {type, nullptr, 0};
        ccmLog(4, "ccm: console message param %d type %d\n", i, type);
        switch (type) {
        case UT_CMSG_PARAM_STRING:
        case UT_CMSG_PARAM_STRING1:
            param.text = va_arg(copy, const char *);
            size += 1 + 2 + (param.text != nullptr ? static_cast<unsigned>(strlen(param.text)) : 0);
            break;
        case UT_CMSG_PARAM_INT32:
            param.value = va_arg(copy, int);
            size += 1 + 4;
            break;
        case UT_CMSG_PARAM_INT64:
            param.value = va_arg(copy, int64_t);
            size += 1 + 8;
            break;
        case UT_CMSG_PARAM_INT64_PTR: {
            const int64_t *pointer = va_arg(copy, const int64_t *);
            param.value = pointer != nullptr ? *pointer : 0;
            size += 1 + 8;
            break;
        }
        default:
            // An unknown type takes no argument, so the later ones cannot be
            // told apart any more; it is sent as nothing.
            if (controller.errorLevel != 0 || controller.ccmLevel != 0)
                controllerLog("error: Unknown message parameter type: %d\n", type);
            break;
        }
        params.push_back(param);
    }
    va_end(copy);
    ccmLog(4, "ccm: console message size is %u\n", size);
    sendCmsgMessage(msg->category, msg->severity, msg->key, static_cast<int>(params.size()),
                    params.data());
    return 0;
}

bool readerStopped()
{
    OVLockGuard guard(controller.linkLock.load());
    return controller.stop;
}

// Set on the reader thread: a closeLink there (the stop request) closes the
// socket at once, no receive of its own being in progress.
thread_local bool onReaderThread = false;

void cmReader(void *)
{
    ccmLog(1, "ccm: starting cmReader()\n");
    onReaderThread = true;
    {
        OVLockGuard guard(controller.linkLock.load());
        controller.readerRunning = true;
    }
    OVAPI_Interface *api = AG_GetOVAPIInterface();
    controller.readerKey = reinterpret_cast<vmid_>(api->GetCurrentThread());
    for (;;) {
        OVMessage *message = readMessage();
        if (message == nullptr || readerStopped()) {
            delete message;
            break;
        }
        message->process();
        delete message;
    }
    {
        // A link closed while this thread was receiving left its socket to be
        // closed here, once no receive uses the descriptor any more.
        OVLockGuard guard(controller.linkLock.load());
        controller.readerRunning = false;
        if (controller.socketToClose >= 0) {
            UT_SocketClose(controller.socketToClose);
            controller.socketToClose = -1;
        }
    }
    ccmLog(1, "ccm: done cmReader()\n");
}

const OVMessageRequests kRequests = {
    [] {
        AG_Event event = {};
        event.type = AG_EVENT_CTRL_VIEWER_CONNECTED;
        AG_DispatchEvent(controller.readerKey, &event);
    },
    [] { CO_StartUseCase(controller.readerKey, "console"); },
    [] { CO_FinishUseCase(controller.readerKey, nullptr, "console"); },
    [] { CO_SnapshotReqHandler(controller.readerKey, nullptr, "console"); },
    [](int flag) {
        CO_ClearDataReqHandler(controller.readerKey, static_cast<unsigned char>(flag));
    },
    [] { stopProgramRequest(); },
    [] { CO_GCRunReqHandler(); },
};

void setStatusBits(unsigned int bits)
{
    AgentLock lock(AG_LOCK_VMSTATE);
    OVLockGuard guard(&lock);
    controller.status |= bits;
}

} // namespace

void ccmLog(int threshold, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintIfLevel(controller.log, controller.ccmLevel.load(), threshold, format, args);
    va_end(args);
}

void controllerLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    OVLog_vprintSafe(controller.log, format, args);
    va_end(args);
}

CO_API void CO_Initialize(void)
{
    controller.log = AG_GetLog();
}

namespace {

int connectToViewer();

} // namespace

CO_API int CO_ConnectToViewer(void)
{
    // The link is set up once per process, whatever the threads do: the first
    // call connects, every other waits for it and gives its result.
    static std::once_flag once;
    static int result = 0; // written inside the once-only call
    bool first = false;
    std::call_once(once, [&first] {
        first = true;
        result = connectToViewer();
    });
    if (!first && controller.socket.load() >= 0)
        ccmLog(1, "ccm: ok: already connected to %s\n", controller.peerName.load());
    return result;
}

namespace {

void startLinkWriter(void (*function)(void *))
{
    AG_GetOVAPIInterface()->CreateSystemThread(kWriterThreadName, 5, function);
}

int connectToViewer()
{
    if (controller.readerName == nullptr) {
        controller.readerName =
            static_cast<char *>(UT_MALLOC(sizeof kThreadPrefix + sizeof kReaderThreadName));
        strcpy(controller.readerName, kThreadPrefix);
        strcat(controller.readerName, kReaderThreadName);
    }
    OVLog *log = controller.log;
    controller.ccmLevel = log != nullptr ? static_cast<unsigned>(log->getLevel("ccm")) : 0;
    controller.errorLevel = log != nullptr ? static_cast<unsigned>(log->getLevel("error")) : 0;
    const unsigned int version =
        log != nullptr ? static_cast<unsigned>(log->getLevel("version")) : 0;
    if (version != 0) {
        controllerLog("version: controller: %s %s %s\n", OV_VERSION, OV_BUILD_NAME, OV_BUILD_KIND);
        if (version >= 2)
            for (const char *revision : kRevisions)
                controllerLog("version: controller: %s\n", revision);
    }
    ccmLog(1, "ccm: connecting to %s\n", controller.peerName.load());
    setStatusBits(CO_STATUS_CONNECTING);
    setStatusBits(CO_STATUS_ACTIVE);

    const char *value = AG_GetSocketValue();
    controller.cmPort = AG_GetCMPort();
    ccmLog(2, "ccm: in getSocketInfo(): %s, %d\n", value != nullptr ? value : "(null)",
           controller.cmPort);
    controller.peerName = controller.cmPort != 0 ? "Connection Manager" : "Console";
    const int info = getSocketInfo(value);
    if (info < 0)
        return 0;
    if (info == 0) {
        ccmLog(1, "ccm: ok: no connection necessary\n");
        return 1;
    }

    OVAPI_Interface *api = AG_GetOVAPIInterface();
    OVAPI_Monitor *monitor = api->RawMonitorCreate("CM Communication Lock");
    // The monitor with a short spin in front: every frame is built under it,
    // and a sender that finds it taken would otherwise sleep at once.
    OVLock *monitorLock = new (std::nothrow) OVAPIMonitorLock(api, monitor);
    if (monitorLock == nullptr)
        UT_ALLOC_FAILED(sizeof(OVAPIMonitorLock));
    OVLock *linkLock = new (std::nothrow) OVLinkLock(monitorLock);
    if (linkLock == nullptr)
        UT_ALLOC_FAILED(sizeof(OVLinkLock));
    controller.linkLock = linkLock;
    const int socket = UT_EngineConnect(controller.host, controller.port, controller.cmPort,
                                        AG_GetOrvaneFunction());
    if (socket < 0) {
        ccmLog(1, "ccm: failed to connect to %s:%d\n", controller.host, controller.port);
        return 0;
    }
    controller.socket = socket;
    // The frame layer's writer is a thread of the JVM, as the reader is: it
    // enters the log's lock.
    OVMessage_startWriter(api->CreateSystemThread != nullptr ? startLinkWriter : nullptr);
    OVMessage_setLog(log, static_cast<int>(controller.ccmLevel.load()),
                     static_cast<int>(controller.errorLevel.load()));
    OVMessage_setSockets(socket, socket);
    OVMessage_setLock(linkLock);
    OVMessage_setTimeout(kIoTimeout);
    OVMessage_setRequests(&kRequests);

    ccmLog(2, "ccm: initializing handlers\n");
    setStatusBits(CO_STATUS_CONNECTED);
    setStatusBits(CO_STATUS_MAY_SEND);
    UT_ConsoleMessageIssuer(sendConsoleMessage);

    ccmLog(2, "ccm: creating socket listening thread\n");
    {
        OVLockGuard guard(linkLock);
        controller.stop = false;
    }
    // The slot's result is not looked at: the JVM interfaces report success
    // differently (JVMPI as 0, JVMTI as 1). Without a reader the link still
    // sends; only the peer's requests are lost.
    if (api->CreateSystemThread != nullptr)
        api->CreateSystemThread(controller.readerName, 5, cmReader);
    else
        ccmLog(1, "ccm: no system threads; requests will not be read\n");
    ccmLog(1, "ccm: ok: fully connected to %s\n", controller.peerName.load());
    return 1;
}

} // namespace

CO_API unsigned int CO_CheckState(unsigned int mask)
{
    AgentLock lock(AG_LOCK_VMSTATE);
    OVLockGuard guard(&lock);
    return controller.status.load() & mask;
}

CO_API void CO_SetStatus(unsigned int set, unsigned int clear)
{
    AgentLock lock(AG_LOCK_VMSTATE);
    OVLockGuard guard(&lock);
    if (set != 0)
        controller.status |= set;
    if (clear != 0)
        controller.status &= ~clear;
}

void closeLink()
{
    OVLock *linkLock = controller.linkLock.load();
    if (linkLock == nullptr)
        return;
    OVLockGuard guard(linkLock);
    controller.stop = true;
    const int socket = controller.socket.exchange(-1);
    OVMessage_setSockets(-1, -1);
    if (socket >= 0) {
        // Shutting the socket down wakes the reader from its receive: closing
        // alone does not end a wait on the descriptor in another thread. The
        // reader closes it when it leaves, so the descriptor's number cannot be
        // given to another file while a receive still uses it.
        shutdown(socket, SHUT_RDWR);
        if (controller.readerRunning && !onReaderThread)
            controller.socketToClose = socket;
        else
            UT_SocketClose(socket);
    }
}

void stopProgramRequest()
{
    ccmLog(1, "ccm: processing StopProgramMessage\n");
    sendEngineDisconnectMessage(2);
    closeLink();
    fflush(stdout);
    fflush(stderr);
    exit(255);
}
