// The controller's frames: the input is what the peer sends, written into one
// end of a socket pair that the message layer reads from the other; the same
// bytes also choose the fields of frames that the layer's senders build.
//
// Properties checked, against a frame reader written here from the frame
// format (magic 76 BA 45 D3, U2 id, U2 length, payload; garbage before a
// magic skipped, a byte that breaks a match and is itself the magic's first
// byte beginning the next one):
// - the layer reads the same messages (id, length, payload) and ends where the
//   model ends: at the end of the bytes, inside a frame, or at an id that no
//   message class has;
// - each request reaches the controller's handler once, in order (the clear
//   request with its flag, 0 for an empty payload), every other message none;
// - every field reader at every offset gives the big-endian value, or 0 (a
//   string NULL) past the payload;
// - every frame a sender builds parses back: one frame per message (several
//   for many coverage hits) whose length is its payload, every number as
//   given (a U2 as its low 16 bits), every text as given or, when the frame
//   would pass 65535 bytes, cut to a prefix, never so far that a later field
//   is lost.

#include <fuzzer/FuzzedDataProvider.h>

#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ovlog.h"
#include "ovmessage.h"
#include "ut_debug.h"
#include "ut_memory.h"

namespace {

const unsigned char kMagic[4] = {0x76, 0xBA, 0x45, 0xD3};

bool knownId(int id)
{
    static const int ids[] = {256, 257, 258, 260, 261, 262, 263, 264, 300, 301, 304, 305,
                              306, 307, 308, 309, 310, 311, 312, 600, 601, 602, 603};
    for (int known : ids)
        if (known == id)
            return true;
    return false;
}

struct Frame {
    int id;
    std::string payload;
    bool operator==(const Frame &o) const { return id == o.id && payload == o.payload; }
};

// The frames in the bytes, up to the end, a cut frame or an unknown id.
std::vector<Frame> modelFrames(const std::string &bytes)
{
    std::vector<Frame> frames;
    size_t at = 0;
    for (;;) {
        int matched = 0;
        while (matched < 4) {
            if (at >= bytes.size())
                return frames;
            const unsigned char byte = static_cast<unsigned char>(bytes[at++]);
            if (byte == kMagic[matched])
                ++matched;
            else
                matched = byte == kMagic[0] ? 1 : 0;
        }
        if (at + 4 > bytes.size())
            return frames;
        const unsigned char *h = reinterpret_cast<const unsigned char *>(bytes.data() + at);
        const int id = (h[0] << 8) | h[1];
        const size_t length = static_cast<size_t>((h[2] << 8) | h[3]);
        at += 4;
        if (!knownId(id) || at + length > bytes.size())
            return frames;
        frames.push_back(Frame{id, bytes.substr(at, length)});
        at += length;
    }
}

// What the request handlers saw.
std::vector<std::string> requests;
const OVMessageRequests kRecorders = {
    [] { requests.push_back("viewer connected"); },
    [] { requests.push_back("start use case"); },
    [] { requests.push_back("finish use case"); },
    [] { requests.push_back("snapshot"); },
    [](int flag) { requests.push_back("clear " + std::to_string(flag)); },
    [] { requests.push_back("stop"); },
    [] { requests.push_back("gc"); },
};

std::string modelRequest(const Frame &f)
{
    switch (f.id) {
    case 258: return "viewer connected";
    case 304: return "start use case";
    case 305: return "finish use case";
    case 306: return "snapshot";
    case 307:
        return "clear " +
               std::to_string(f.payload.empty() ? 0 : static_cast<unsigned char>(f.payload[0]));
    case 308: return "stop";
    case 312: return "gc";
    default: return "";
    }
}

uint64_t bigEndian(const std::string &p, size_t at, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | static_cast<unsigned char>(p[at + i]);
    return v;
}

void checkFieldReaders(OVMessage *m, const std::string &p)
{
    const int n = static_cast<int>(p.size());
    for (int at = -1; at <= n + 1; ++at) {
        const bool in1 = at >= 0 && at + 1 <= n, in2 = at >= 0 && at + 2 <= n,
                   in4 = at >= 0 && at + 4 <= n, in8 = at >= 0 && at + 8 <= n;
        const size_t u = static_cast<size_t>(at);
        FUZZ_CHECK(m->getByte(at) == (in1 ? static_cast<int>(bigEndian(p, u, 1)) : 0), "byte %d",
                   at);
        FUZZ_CHECK(m->getU2(at) == (in2 ? static_cast<int>(bigEndian(p, u, 2)) : 0), "U2 %d", at);
        FUZZ_CHECK(m->getShort(at) == (in2 ? static_cast<int16_t>(bigEndian(p, u, 2)) : 0),
                   "short %d", at);
        FUZZ_CHECK(m->getInt(at) == (in4 ? static_cast<int32_t>(bigEndian(p, u, 4)) : 0), "int %d",
                   at);
        FUZZ_CHECK(m->getU4(at) == (in4 ? static_cast<int64_t>(bigEndian(p, u, 4)) : 0), "U4 %d",
                   at);
        FUZZ_CHECK(m->getLong(at) == (in8 ? static_cast<int64_t>(bigEndian(p, u, 8)) : 0),
                   "long %d", at);
        char *s = m->getString(at);
        const size_t count = in2 ? bigEndian(p, u, 2) : 0;
        const bool has = in2 && count > 0 && u + 2 + count <= p.size();
        FUZZ_CHECK((s != nullptr) == has, "string %d", at);
        if (s != nullptr) {
            FUZZ_CHECK(std::string(s) == ovfuzz::cText(p.substr(u + 2, count)), "string %d", at);
            UT_FREE(s);
        }
    }
}

struct Pair {
    int a = -1, b = -1;
    Pair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            abort();
        a = fds[0];
        b = fds[1];
        // Room for the largest sender call (three frames of coverage hits)
        // before anything is read.
        const int room = 1 << 20;
        setsockopt(a, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    }
    ~Pair()
    {
        close(a);
        close(b);
    }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
};

// ---- the reader --------------------------------------------------------------------

void checkReader(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    Pair pair;
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = send(pair.a, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            abort();
        sent += static_cast<size_t>(n);
    }
    shutdown(pair.a, SHUT_WR);
    OVMessage_setSockets(-1, pair.b);

    const std::vector<Frame> model = modelFrames(bytes);
    requests.clear();
    std::vector<std::string> wanted;
    size_t k = 0;
    for (;;) {
        OVMessage *m = readMessage();
        if (m == nullptr)
            break;
        FUZZ_CHECK(k < model.size(), "read a message past the model's %zu", model.size());
        const Frame got{m->getId(), std::string(reinterpret_cast<const char *>(m->getPayload()),
                                                static_cast<size_t>(m->getLength()))};
        FUZZ_CHECK(got == model[k], "message %zu: id %d length %zu, the model id %d length %zu", k,
                   got.id, got.payload.size(), model[k].id, model[k].payload.size());
        checkFieldReaders(m, got.payload);
        m->process();
        const std::string r = modelRequest(got);
        if (!r.empty())
            wanted.push_back(r);
        delete m;
        ++k;
    }
    FUZZ_CHECK(k == model.size(), "read %zu messages, the model %zu", k, model.size());
    FUZZ_CHECK(requests == wanted, "%zu requests handled, the model %zu", requests.size(),
               wanted.size());
    OVMessage_setSockets(-1, -1);
}

// ---- the senders -----------------------------------------------------------------

// Reads the frames one sender call produced: every byte on the link belongs to
// them.
std::vector<Frame> readBack(int socket)
{
    std::vector<Frame> frames;
    for (;;) {
        struct pollfd p = {socket, POLLIN, 0};
        if (poll(&p, 1, 0) != 1)
            return frames;
        OVMessage *m = readMessage();
        FUZZ_CHECK(m != nullptr, "a sent frame does not read back");
        frames.push_back(
            Frame{m->getId(), std::string(reinterpret_cast<const char *>(m->getPayload()),
                                          static_cast<size_t>(m->getLength()))});
        delete m;
    }
}

// A payload read field by field.
class Fields {
public:
    explicit Fields(const std::string &p) : p_(p) {}
    uint64_t number(size_t n)
    {
        FUZZ_CHECK(at_ + n <= p_.size(), "a field runs past the payload");
        const uint64_t v = bigEndian(p_, at_, n);
        at_ += n;
        return v;
    }
    std::string text()
    {
        const size_t n = static_cast<size_t>(number(2));
        FUZZ_CHECK(at_ + n <= p_.size(), "a text runs past the payload");
        std::string t = p_.substr(at_, n);
        at_ += n;
        return t;
    }
    bool done() const { return at_ == p_.size(); }

private:
    const std::string &p_;
    size_t at_ = 0;
};

void expectText(const std::string &got, const std::string &given, bool exact)
{
    FUZZ_CHECK(given.compare(0, got.size(), got) == 0 && got.size() <= given.size(),
               "a text of %zu bytes came back as %zu other bytes", given.size(), got.size());
    FUZZ_CHECK(!exact || got == given, "a text of %zu bytes was cut to %zu", given.size(),
               got.size());
}

size_t textsSize(std::initializer_list<const std::string *> texts)
{
    size_t n = 0;
    for (const std::string *t : texts)
        n += 2 + t->size();
    return n;
}

void checkSenders(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    Pair pair;
    OVMessage_setSockets(pair.a, pair.b);
    const int which = in.ConsumeIntegralInRange(0, 10);
    const int64_t l1 = in.ConsumeIntegral<int64_t>(), l2 = in.ConsumeIntegral<int64_t>();
    const int i1 = in.ConsumeIntegral<int>(), i2 = in.ConsumeIntegral<int>();
    const int32_t n1 = in.ConsumeIntegral<int32_t>(), n2 = in.ConsumeIntegral<int32_t>();
    const std::string t1 = ovfuzz::cText(in.ConsumeRandomLengthString(70000));
    const std::string t2 = ovfuzz::cText(in.ConsumeRandomLengthString(70000));

    std::vector<Frame> frames;
    auto one = [&](int id) {
        frames = readBack(pair.b);
        FUZZ_CHECK(frames.size() == 1 && frames[0].id == id, "%zu frames for message %d",
                   frames.size(), id);
        FUZZ_CHECK(frames[0].payload.size() <= 65535, "a payload of %zu bytes",
                   frames[0].payload.size());
        return Fields(frames[0].payload);
    };
    switch (which) {
    case 0: {
        sendEngineDisconnectMessage(i1);
        Fields f = one(256);
        FUZZ_CHECK(f.number(1) == static_cast<uint8_t>(i1) && f.done(), "disconnect");
        break;
    }
    case 1: {
        sendSnapshotAvailableMessage(static_cast<unsigned>(i1), t1.c_str(), t2.c_str());
        Fields f = one(260);
        FUZZ_CHECK(f.number(2) == (static_cast<unsigned>(i1) & 0xffff), "snapshot number");
        const bool fits = 2 + textsSize({&t1, &t2}) <= 65535;
        expectText(f.text(), t1, fits);
        expectText(f.text(), t2, fits || 2 + 2 + 2 + t2.size() <= 65535);
        FUZZ_CHECK(f.done(), "snapshot");
        break;
    }
    case 2: {
        sendProgramInfoMessage(l1, t1.c_str());
        Fields f = one(300);
        FUZZ_CHECK(f.number(8) == static_cast<uint64_t>(l1), "program start");
        expectText(f.text(), t1, 8 + textsSize({&t1}) <= 65535);
        FUZZ_CHECK(f.done(), "program info");
        break;
    }
    case 3: {
        sendUseCaseStatusMessage(i1, l1);
        Fields f = one(301);
        FUZZ_CHECK(f.number(1) == static_cast<uint8_t>(i1) &&
                       f.number(8) == static_cast<uint64_t>(l1) && f.done(),
                   "use-case status");
        break;
    }
    case 4: {
        // A console message with parameters of every type, its key and texts
        // from the input.
        std::vector<OVCmsgParam> params;
        const std::string *texts[] = {&t2, &t1};
        const int count = in.ConsumeIntegralInRange(0, 6);
        for (int p = 0; p < count; ++p) {
            const int type = in.ConsumeIntegralInRange(0, 4);
            params.push_back(
                OVCmsgParam{type, texts[p % 2]->c_str(), in.ConsumeIntegral<int64_t>()});
        }
        sendCmsgMessage(i1, i2, t1.c_str(), count, params.data());
        Fields f = one(309);
        FUZZ_CHECK(f.number(1) == static_cast<uint8_t>(i1) &&
                       f.number(1) == static_cast<uint8_t>(i2),
                   "category and severity");
        (void)f.text(); // the key, possibly cut to leave room for the parameters
        FUZZ_CHECK(f.number(1) == static_cast<uint8_t>(count), "parameter count");
        const size_t declared = static_cast<size_t>(f.number(2));
        size_t used = 0;
        for (const OVCmsgParam &p : params) {
            const uint64_t type = f.number(1);
            used += 1;
            if (p.type <= 1) {
                FUZZ_CHECK(type == 1, "a text parameter has the type %u", unsigned(type));
                const std::string t = f.text();
                expectText(t, p.text, false);
                used += 2 + t.size();
            } else if (p.type == 2) {
                FUZZ_CHECK(type == 2 && f.number(4) == static_cast<uint32_t>(p.value),
                           "an int parameter");
                used += 4;
            } else {
                FUZZ_CHECK(type == static_cast<uint64_t>(p.type) &&
                               f.number(8) == static_cast<uint64_t>(p.value),
                           "a long parameter");
                used += 8;
            }
        }
        FUZZ_CHECK(declared == used && f.done(), "parameter data of %zu bytes, declared %zu", used,
                   declared);
        break;
    }
    case 5: {
        const int64_t values[5] = {l2, l1, static_cast<int64_t>(i1), static_cast<int64_t>(i2),
                                   l1 ^ l2};
        sendBasicRuntimeMetricsMessage(l1, i1, values);
        Fields f = one(310);
        FUZZ_CHECK(f.number(8) == static_cast<uint64_t>(l1) &&
                       f.number(1) == static_cast<uint8_t>(i1),
                   "metrics");
        for (int64_t v : values)
            FUZZ_CHECK(f.number(8) == static_cast<uint64_t>(v), "metric value");
        FUZZ_CHECK(f.done(), "metrics");
        break;
    }
    case 6: {
        sendGCStartMessage(l2);
        Fields f = one(311);
        FUZZ_CHECK(f.number(8) == static_cast<uint64_t>(l2) && f.done(), "gc start");
        break;
    }
    case 7: {
        sendCovStateMessage(i1, i2);
        Fields f = one(600);
        FUZZ_CHECK(f.number(1) == static_cast<uint8_t>(i1) &&
                       f.number(1) == static_cast<uint8_t>(i2) && f.done(),
                   "coverage state");
        break;
    }
    case 8: {
        sendCovClassInfoMessage(l1, t1.c_str(), t2.c_str(), n1);
        Fields f = one(601);
        FUZZ_CHECK(f.number(8) == static_cast<uint64_t>(l1), "class id");
        const bool fits = 8 + textsSize({&t1, &t2}) + 4 <= 65535;
        expectText(f.text(), t1, fits);
        expectText(f.text(), t2, fits || 8 + 2 + 2 + t2.size() + 4 <= 65535);
        FUZZ_CHECK(f.number(4) == static_cast<uint32_t>(n1) && f.done(), "class info");
        break;
    }
    case 9: {
        sendCovMethodInfoMessage(l1, l2, t1.c_str(), t2.c_str(), i1, n1, n2, i2, n1 ^ n2);
        Fields f = one(602);
        FUZZ_CHECK(f.number(8) == static_cast<uint64_t>(l1) &&
                       f.number(8) == static_cast<uint64_t>(l2),
                   "method ids");
        const bool fits = 16 + textsSize({&t1, &t2}) + 1 + 16 <= 65535;
        expectText(f.text(), t1, fits);
        expectText(f.text(), t2, fits || 16 + 2 + 2 + t2.size() + 17 <= 65535);
        FUZZ_CHECK(f.number(1) == static_cast<uint8_t>(i1), "method flag");
        for (int32_t v : {n1, n2, static_cast<int32_t>(i2), n1 ^ n2})
            FUZZ_CHECK(f.number(4) == static_cast<uint32_t>(v), "method counts");
        FUZZ_CHECK(f.done(), "method info");
        break;
    }
    case 10: {
        // Many hits go out as several frames of at most OVMSG_MAX_HIT_TRIPLES.
        const int count = in.ConsumeIntegralInRange(0, 2 * OVMSG_MAX_HIT_TRIPLES + 5);
        std::vector<int64_t> triples(3 * static_cast<size_t>(count));
        for (size_t i = 0; i < triples.size(); ++i)
            triples[i] =
                static_cast<int64_t>(static_cast<uint64_t>(l1) * i + static_cast<uint64_t>(l2));
        sendCovHitDataMessage(count, triples.data());
        const std::vector<Frame> all = readBack(pair.b);
        const int frameCount =
            std::max(1, (count + OVMSG_MAX_HIT_TRIPLES - 1) / OVMSG_MAX_HIT_TRIPLES);
        FUZZ_CHECK(all.size() == static_cast<size_t>(frameCount), "%zu frames for %d hits",
                   all.size(), count);
        size_t next = 0;
        for (const Frame &fr : all) {
            FUZZ_CHECK(fr.id == 603, "a hit frame with the id %d", fr.id);
            Fields f(fr.payload);
            const size_t n = static_cast<size_t>(f.number(2));
            FUZZ_CHECK(n <= static_cast<size_t>(OVMSG_MAX_HIT_TRIPLES), "%zu hits in a frame", n);
            for (size_t i = 0; i < 3 * n; ++i)
                FUZZ_CHECK(f.number(8) == static_cast<uint64_t>(triples[next++]), "hit value");
            FUZZ_CHECK(f.done(), "hit frame");
        }
        FUZZ_CHECK(next == triples.size(), "%zu of %zu hit values came", next, triples.size());
        sendCovHitDataMessage(-1, nullptr);
        FUZZ_CHECK(readBack(pair.b).empty(), "a negative count sent a frame");
        break;
    }
    default: break;
    }
    OVMessage_setSockets(-1, -1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static OVLog *log = [] {
        // Every trace line of the layer and the socket functions written, to
        // nowhere: the hex trace and the error lines run on every input.
        OVLog *l = new OVLog("logfile(/dev/null),ovmessage:3,error:1,ccm:2,socket:6", 1, nullptr);
        UT_SetDebugLog(l);
        OVMessage_setLog(l, 2, 1);
        OVMessage_setRequests(&kRecorders);
        OVMessage_setTimeout(10);
        return l;
    }();
    (void)log;
    checkReader(data, size);
    checkSenders(data, size);
    return 0;
}
