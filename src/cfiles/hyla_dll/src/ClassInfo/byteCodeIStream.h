#ifndef HY_BYTECODEISTREAM_H
#define HY_BYTECODEISTREAM_H

#include "byteCodeBuffer.h"

#define HY_BCIS_HEADER "classInfo\\include\\byteCodeIStream"

/* A byte-code buffer with a current position that its curr_ operations read at
 * and advance by the width they handled. The position has already advanced
 * when a check fails. */
class ByteCodeIStream : public HY_ByteCodeBuffer {
public:
    /* Borrows the bytes. */
    ByteCodeIStream(long len, char *buf) : HY_ByteCodeBuffer(len, buf, false), currpos(0) {}
    /* Borrows bytes the library has checked before, at position pos. */
    ByteCodeIStream(char *buf, int32_t len, int32_t pos) : currpos(pos)
    {
        filebuf = buf;
        buflen = len;
    }

    int32_t getCurrPos() const { return currpos; }
    void setCurrPos(int32_t pos) { currpos = pos; }
    bool atEnd() const { return currpos >= buflen; }

    uint8_t curr_u1byte() { return u1byte(advance(1)); }
    int8_t curr_s1byte() { return s1byte(advance(1)); }
    uint16_t curr_u2bytes() { return u2bytes(advance(2)); }
    int16_t curr_s2bytes() { return s2bytes(advance(2)); }
    uint32_t curr_u4bytes() { return u4bytes(advance(4)); }
    int32_t curr_s4bytes() { return s4bytes(advance(4)); }
    /* A pointer to the next n bytes, skipping them. A zero-length item at the very
   * end of the bytes is legal (a class file may end with one). */
    unsigned char *curr_uNbytes(int32_t n)
    {
        return reinterpret_cast<unsigned char *>(curr_sNbytes(n));
    }
    char *curr_sNbytes(int32_t n)
    {
        int32_t p = advance(n);
        if (n == 0 && p == buflen)
            return filebuf + p;
        char *result = sNbytes(p);
        checkPosition();
        return result;
    }

    /* The next n bytes, skipping them, when they are all there; null (and the
   * position unchanged) otherwise, so that the caller reads them one field at
   * a time and a short item fails where it always did. */
    const unsigned char *take(int32_t n)
    {
        if (currpos < 0 || n < 0 || int64_t(currpos) + n > buflen)
            return nullptr;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(filebuf) + currpos;
        currpos += n;
        return p;
    }
    static uint16_t be16(const unsigned char *p) { return uint16_t((p[0] << 8) | p[1]); }

protected:
    /* The old position; the position moves on by w first. */
    int32_t advance(int32_t w)
    {
        int32_t p = currpos;
        int64_t next = int64_t(p) + w;
        currpos = next > INT32_MAX ? INT32_MAX : next < INT32_MIN ? INT32_MIN : int32_t(next);
        if (w < 0)
            checkPosition();
        return p;
    }
    void checkPosition() const
    {
        HY_CHECK_ASSERT(currpos >= 0 && currpos <= buflen, "currpos <= buflen", HY_BCIS_HEADER);
    }

    int32_t currpos;
};

#endif
