#ifndef HY_BYTECODEBUFFER_H
#define HY_BYTECODEBUFFER_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <iosfwd>

#include "errorMsg.h"
#include "finalizable.h"

class ByteCodeIStream;

#define HY_BCB_HEADER "classInfo\\include\\byteCodeBuffer"

/* A big-endian byte array, borrowed from the caller or copied into a private
 * allocation, with bounds-checked readers and writers at explicit offsets.
 * Copies share the bytes of the original: finalize or destroy only one. */
class HY_CLASS HY_ByteCodeBuffer : public Finalizable {
public:
    HY_ByteCodeBuffer() : owned(false), buflen(0), filebuf(nullptr) {}
    /* buflen bytes at buf (assertion "buflen != 0 && fbuf != NULL"); with copy the
   * buffer owns a private copy, without copy it only points at them. */
    HY_ByteCodeBuffer(long buflen, char *buf, bool copy);
    HY_ByteCodeBuffer(const HY_ByteCodeBuffer &other) = default;
    HY_ByteCodeBuffer &operator=(const HY_ByteCodeBuffer &other) = default;

    virtual void initialize();
    virtual void finalize();
    virtual ~HY_ByteCodeBuffer();

    char *getBuffer() const { return filebuf; }
    int32_t getBufferLength() const { return buflen; }

    uint8_t u1byte(int32_t offset) const
    {
        HY_CHECK_ASSERT(offset >= 0 && offset < buflen, "offset >= 0 && offset < buflen",
                        HY_BCB_HEADER);
        return static_cast<uint8_t>(filebuf[offset]);
    }
    int8_t s1byte(int32_t offset) const
    {
        HY_CHECK_ASSERT(offset >= 0 && offset < buflen, "offset >= 0 && offset < buflen",
                        HY_BCB_HEADER);
        return static_cast<int8_t>(filebuf[offset]);
    }
    uint16_t u2bytes(int32_t offset) const
    {
        HY_CHECK_ASSERT(offset >= 0 && int64_t(offset) + 2 <= buflen,
                        "offset >= 0 && offset + 2 <= buflen", HY_BCB_HEADER);
        const unsigned char *b = reinterpret_cast<const unsigned char *>(filebuf) + offset;
        return static_cast<uint16_t>((b[0] << 8) | b[1]);
    }
    int16_t s2bytes(int32_t offset) const
    {
        HY_CHECK_ASSERT(offset >= 0 && int64_t(offset) + 2 <= buflen,
                        "offset >= 0 && offset + 2 <= buflen", HY_BCB_HEADER);
        return static_cast<int16_t>(get2(offset));
    }
    uint32_t u4bytes(int32_t offset) const
    {
        HY_CHECK_INTERNAL(offset >= 0 && int64_t(offset) + 4 <= buflen,
                          "offset >= 0 && offset + 4 <= buflen", HY_BCB_HEADER);
        return get4(offset);
    }
    int32_t s4bytes(int32_t offset) const
    {
        HY_CHECK_ASSERT(offset >= 0 && int64_t(offset) + 4 <= buflen,
                        "offset >= 0 && offset + 4 <= buflen", HY_BCB_HEADER);
        return static_cast<int32_t>(get4(offset));
    }
    /* A pointer to the byte at offset, which must lie inside the buffer. */
    unsigned char *uNbytes(int32_t offset) const
    {
        HY_CHECK_ASSERT(offset >= 0 && offset < buflen, "offset >= 0 && offset < buflen",
                        HY_BCB_HEADER);
        return reinterpret_cast<unsigned char *>(filebuf) + offset;
    }
    char *sNbytes(int32_t offset) const
    {
        HY_CHECK_ASSERT(offset >= 0 && offset < buflen, "offset >= 0 && offset < buflen",
                        HY_BCB_HEADER);
        return filebuf + offset;
    }

    void writeu1byte(int32_t offset, uint8_t value)
    {
        HY_CHECK_ASSERT(offset >= 0 && offset < buflen, "offset >=0 && offset < buflen",
                        HY_BCB_HEADER);
        filebuf[offset] = static_cast<char>(value);
    }
    void writes1byte(int32_t offset, int8_t value)
    {
        HY_CHECK_ASSERT(offset >= 0 && offset < buflen, "offset >= 0 && offset < buflen",
                        HY_BCB_HEADER);
        filebuf[offset] = static_cast<char>(value);
    }
    void writeu2bytes(int32_t offset, uint16_t value)
    {
        HY_CHECK_ASSERT(offset >= 0 && int64_t(offset) + 2 <= buflen,
                        "offset >= 0 && offset + 2 <= buflen", HY_BCB_HEADER);
        put2(offset, value);
    }
    void writes2bytes(int32_t offset, int16_t value)
    {
        HY_CHECK_ASSERT(offset >= 0 && int64_t(offset) + 2 <= buflen,
                        "offset >= 0 && offset + 2 <= buflen", HY_BCB_HEADER);
        put2(offset, static_cast<uint16_t>(value));
    }
    void writeu4bytes(int32_t offset, uint32_t value)
    {
        HY_CHECK_ASSERT(offset >= 0 && int64_t(offset) + 4 <= buflen,
                        "offset >= 0 && offset + 4 <= buflen", HY_BCB_HEADER);
        put4(offset, value);
    }
    void writes4bytes(int32_t offset, int32_t value)
    {
        HY_CHECK_ASSERT(offset >= 0 && int64_t(offset) + 4 <= buflen,
                        "offset >= 0 && offset + 4 <= buflen", HY_BCB_HEADER);
        put4(offset, static_cast<uint32_t>(value));
    }
    /* Copies len bytes from src to offset (the two may overlap); nothing when len
   * is 0, also at the very end of the buffer. */
    void writeuNbytes(int32_t offset, int32_t len, const unsigned char *src)
    {
        writesNbytes(offset, len, reinterpret_cast<const char *>(src));
    }
    void writesNbytes(int32_t offset, int32_t len, const char *src)
    {
        HY_CHECK_ASSERT(offset >= 0 && len >= 0 && int64_t(offset) + len <= buflen,
                        "offset >= 0 && len >= 0 && offset + len <= buflen", HY_BCB_HEADER);
        if (len == 0)
            return;
        HY_CHECK_ASSERT(offset >= 0 && offset < buflen, "offset >= 0 && offset < buflen",
                        HY_BCB_HEADER);
        memmove(filebuf + offset, src, static_cast<size_t>(len));
    }

    /* Every byte, 16 to a line, each line led by its offset: hexadecimal with the
   * offset in a field of 8 and ": ", or decimal with the offset in a field of
   * 10. The stream's format flags are restored afterwards. */
    void hexdump(std::ostream &os) const;
    void decdump(std::ostream &os) const;

protected:
    /* Borrow exactly the bytes that the stream consumes between the two calls. A
   * mark at the very end of the stream and an unmark after zero bytes are legal
   * (a zero-length item that ends the bytes). */
    void mark(const ByteCodeIStream &bcs);
    void unmark(const ByteCodeIStream &bcs);
    void initialize0()
    {
        owned = false;
        buflen = 0;
        filebuf = nullptr;
    }
    void finalize0();

    uint32_t get2(int32_t offset) const
    {
        const unsigned char *b = reinterpret_cast<const unsigned char *>(filebuf) + offset;
        return (uint32_t(b[0]) << 8) | b[1];
    }
    uint32_t get4(int32_t offset) const
    {
        const unsigned char *b = reinterpret_cast<const unsigned char *>(filebuf) + offset;
        return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    }
    void put2(int32_t offset, uint16_t v)
    {
        filebuf[offset] = static_cast<char>(v >> 8);
        filebuf[offset + 1] = static_cast<char>(v);
    }
    void put4(int32_t offset, uint32_t v)
    {
        filebuf[offset] = static_cast<char>(v >> 24);
        filebuf[offset + 1] = static_cast<char>(v >> 16);
        filebuf[offset + 2] = static_cast<char>(v >> 8);
        filebuf[offset + 3] = static_cast<char>(v);
    }

    bool owned;
    int32_t buflen;
    char *filebuf;
};

#endif
