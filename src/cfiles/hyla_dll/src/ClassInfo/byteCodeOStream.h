#ifndef HY_BYTECODEOSTREAM_H
#define HY_BYTECODEOSTREAM_H

#include "byteCodeBuffer.h"
#include "byteCodeIStream.h"

/* A byte-code buffer that a writer fills at a current position. */
class ByteCodeOStream : public HY_ByteCodeBuffer {
public:
    /* Over len bytes at buf, borrowed unless copy is set. */
    ByteCodeOStream(long len, char *buf, bool copy = false)
        : HY_ByteCodeBuffer(len, buf, copy), currpos(0)
    {}

    int32_t getCurrPos() const { return currpos; }
    void setCurrPos(int32_t pos) { currpos = pos; }

    void curr_writeu1byte(uint8_t v) { writeu1byte(advance(1), v); }
    void curr_writes1byte(int8_t v) { writes1byte(advance(1), v); }
    void curr_writeu2bytes(uint16_t v) { writeu2bytes(advance(2), v); }
    void curr_writes2bytes(int16_t v) { writes2bytes(advance(2), v); }
    void curr_writeu4bytes(uint32_t v) { writeu4bytes(advance(4), v); }
    void curr_writes4bytes(int32_t v) { writes4bytes(advance(4), v); }
    void curr_writeuNbytes(int32_t n, const unsigned char *src)
    {
        writeuNbytes(advance(n), n, src);
    }
    void curr_writesNbytes(int32_t n, const char *src) { writesNbytes(advance(n), n, src); }

protected:
    int32_t advance(int32_t w)
    {
        int32_t p = currpos;
        int64_t next = int64_t(p) + w;
        currpos = next > INT32_MAX ? INT32_MAX : next < INT32_MIN ? INT32_MIN : int32_t(next);
        // The write at p checks its own range; only a negative width is left.
        HY_CHECK_ASSERT(w >= 0 || (currpos >= 0 && currpos <= buflen), "currpos <= buflen",
                        HY_BCIS_HEADER);
        return p;
    }

    int32_t currpos;
};

#endif
