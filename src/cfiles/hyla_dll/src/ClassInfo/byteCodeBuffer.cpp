// The byte-code buffer's out-of-line parts: construction, borrowing a stream's
// bytes, and the dumps.

#include "byteCodeBuffer.h"

#include <limits.h>

#include <iomanip>
#include <ostream>

#include "byteCodeIStream.h"
#include "recovery.h"

#define HY_BCB_SOURCE "ClassInfo\\byteCodeBuffer"

using hyla::guarded;

HY_ByteCodeBuffer::HY_ByteCodeBuffer(long len, char *buf, bool copy)
    : owned(false), buflen(0), filebuf(nullptr)
{
    guarded([&] {
        // A negative or oversized length cannot describe bytes either.
        HY_CHECK_ASSERT(len > 0 && len <= INT32_MAX && buf != nullptr,
                        "buflen != 0 && fbuf != NULL", HY_BCB_SOURCE);
        if (copy) {
            filebuf = new char[len];
            memcpy(filebuf, buf, static_cast<size_t>(len));
            owned = true;
        } else {
            filebuf = buf;
        }
        buflen = static_cast<int32_t>(len);
    });
}

void HY_ByteCodeBuffer::initialize()
{
    initialize0();
}

void HY_ByteCodeBuffer::finalize()
{
    finalize0();
}

void HY_ByteCodeBuffer::finalize0()
{
    if (owned)
        delete[] filebuf;
    filebuf = nullptr;
    owned = false;
}

HY_ByteCodeBuffer::~HY_ByteCodeBuffer()
{
    if (owned)
        delete[] filebuf;
}

void HY_ByteCodeBuffer::mark(const ByteCodeIStream &bcs)
{
    guarded([&] {
        int32_t pos = bcs.getCurrPos();
        HY_CHECK_ASSERT(pos >= 0 && pos <= bcs.getBufferLength(), "offset >= 0 && offset < buflen",
                        HY_BCB_HEADER);
        if (owned)
            delete[] filebuf;
        owned = false;
        filebuf = bcs.getBuffer() + pos;
        buflen = -pos;
    });
}

void HY_ByteCodeBuffer::unmark(const ByteCodeIStream &bcs)
{
    guarded([&] {
        HY_CHECK_ASSERT(filebuf != nullptr && buflen <= 0, "filebuf != NULL && buflen <= 0",
                        HY_BCB_SOURCE);
        int64_t read = int64_t(buflen) + bcs.getCurrPos();
        bool inside = read >= 0 && bcs.getCurrPos() <= bcs.getBufferLength() &&
                      filebuf == bcs.getBuffer() + (bcs.getCurrPos() - read);
        HY_CHECK_ASSERT(inside, "buflen > 0 && filebuf == bcs.curr_sNbytes(-buflen)",
                        HY_BCB_SOURCE);
        buflen = static_cast<int32_t>(read);
    });
}

namespace {

void dump(const HY_ByteCodeBuffer &b, std::ostream &os, bool hex)
{
    ByteCodeIStream in(b.getBufferLength(), b.getBuffer());
    std::ios_base::fmtflags flags = os.flags();
    os << (hex ? std::hex : std::dec);
    int32_t n = in.getBufferLength();
    for (int32_t i = 0; i < n; ++i) {
        if (i % 16 == 0) {
            os << std::setw(hex ? 8 : 10) << i;
            if (hex)
                os << ": ";
        }
        os << std::setw(4) << unsigned(in.curr_u1byte());
        if (i % 16 == 15)
            os << '\n';
    }
    os << '\n';
    os.flags(flags);
}

} // namespace

void HY_ByteCodeBuffer::hexdump(std::ostream &os) const
{
    guarded([&] { dump(*this, os, true); });
}

void HY_ByteCodeBuffer::decdump(std::ostream &os) const
{
    guarded([&] { dump(*this, os, false); });
}
