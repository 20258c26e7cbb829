#ifndef UT_SNAPSHOT_H
#define UT_SNAPSHOT_H

/* The snapshot file writer.
 *
 * A snapshot file carries analysis data from the engine to the tool's Java side.
 * All integers are big-endian. The file holds:
 *   the header (74 bytes + the header text, then its Adler-32);
 *   named sections, each the 8-byte marker, a 32-byte NUL-padded name (at most
 *   31 bytes of it kept) and the data written into it;
 *   the section table, one 60-byte entry per section: name (32), start offset (8),
 *   data length (8), the two caller values (4 + 4), Adler-32 of the data (4);
 *   the trailer: table offset (8), Adler-32 of the table (4), the magic (4).
 * What a client writes inside a section is its own format.
 *
 * A client creates the file, starts a section before its first write, writes
 * typed values and closes the file. Write errors show in the result of
 * UT_SFCloseFile. A write with no section started, or any call on a NULL file,
 * writes nothing and is logged under "error"; the file then closes with 0. */

#include <stddef.h>
#include <stdint.h>

#include "ut_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UT_SF_MAGIC 0xCABE6DFEu
#define UT_SF_FORMAT 0x00000020u
#define UT_SF_VERSION 701
#define UT_SF_SECTION_MARKER 0x69AAF99EFBE89D95ull
/* Bytes of a stored section name, its NUL padding included. */
#define UT_SF_NAME_SIZE 32
/* The most numbers tried when looking for a free file name. */
#define UT_SF_MAX_TRIES 10000u

/* What UT_SFCreateFile needs, and what it hands back. */
typedef struct UT_SFCreateInfo {
    const char *directory; /* NULL: "." */
    const char *baseName;  /* NULL: "snapshot" */
    const char *extension; /* put after the number; may be "" or NULL */
    uint32_t counter;      /* in: the first number to try; out: the number used + 1 */
    int32_t value1;        /* the header values, stored unchanged */
    int32_t value2;
    int32_t value3; /* written sign-extended to 64 bits */
    int64_t value4;
    int64_t value5;
    int32_t value6;
    const char *text; /* header text or NULL; at most 65535 bytes of it are kept */
    char *path;       /* out: heap text (UT_free) of the name tried last;
                               overwritten by each call, so free it before reuse */
    uint32_t number;  /* out: the number used */
} UT_SFCreateInfo;

/* An open snapshot file (opaque). */
typedef struct UT_SFFile UT_SFFile;

/* Creates <directory>/<baseName>_raw_<n><extension> for the first free n from the
 * counter on (at most UT_SF_MAX_TRIES numbers), exclusively and readable by the
 * owner only, and writes the header. NULL when no file could be created. */
UT_API UT_SFFile *UT_SFCreateFile(UT_SFCreateInfo *info);
/* Ends the current section, writes the marker and the name (cut to 31 bytes)
 * and makes the new section current. */
UT_API void UT_SFStartSection(UT_SFFile *file, const char *name, int32_t value1, int32_t value2);
/* Offset of the write position from the start of the current section's data;
 * -1 without a current section. */
UT_API int64_t UT_SFSectionOffset(UT_SFFile *file);
/* Writes the bytes into the current section (nothing for length 0). */
UT_API void UT_SFWriteData(UT_SFFile *file, const void *bytes, size_t length);
/* Writes the text with its terminating NUL. */
UT_API void UT_SFWriteString(UT_SFFile *file, const char *text);
UT_API void UT_SFWriteJlong(UT_SFFile *file, int64_t value);
UT_API void UT_SFWriteJint(UT_SFFile *file, int32_t value);
UT_API void UT_SFWriteJshort(UT_SFFile *file, int16_t value);
UT_API void UT_SFWriteJbyte(UT_SFFile *file, int8_t value);
/* 2 to 9 bytes: the first byte holds the byte count - 2 in its top three bits,
 * the sign in 0x10 and the magnitude's top bits in its low four; the rest of the
 * magnitude follows big-endian. */
UT_API void UT_SFWriteVarJlong(UT_SFFile *file, int64_t value);
/* Writes the section table and the trailer, closes the stream and frees the
 * handle. 1 when everything was written and closed cleanly, else 0. */
UT_API int UT_SFCloseFile(UT_SFFile *file);

/* 1 when a file can be created in the directory (a probe file "ovs<n>" is made
 * and removed again), else 0; NULL gives 0. */
UT_API int UT_SFCheckDirectory(const char *directory);
/* Heap text (UT_free) of the first usable directory: ".", else the temporary
 * directory; NULL when neither is usable. */
UT_API char *UT_SFDefaultDirectory(void);

/* The Adler-32 checksum (zlib's) of the bytes, continued from adler (start
 * with 1). */
UT_API uint32_t UT_adler32(uint32_t adler, const void *bytes, size_t length);

#ifdef __cplusplus
}
#endif

#endif
