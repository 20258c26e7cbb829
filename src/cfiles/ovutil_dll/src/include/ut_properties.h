#ifndef UT_PROPERTIES_H
#define UT_PROPERTIES_H

/* Properties files and settings (OVL) files.
 *
 * The text settings of the system share one line-oriented key/value format, the
 * one java.util.Properties reads and writes: "key=value" or "key: value" or
 * "key value", "#" and "!" comment lines, backslash escapes, \uXXXX escapes and
 * continuation lines. In memory keys and values are UTF-8: \u escapes become
 * UTF-8 on reading (a surrogate pair becomes one four-byte character), and the
 * writer escapes everything outside printable ASCII, so a file holds ASCII only.
 *
 * A settings file is a properties file whose first entry is ovl_version=2.0 and
 * whose second is orvane_version=<non-empty>, with no key twice (names compared
 * without case) and no -ov_input.
 *
 * Failures are reported by result and by console messages of ut_messages. Every
 * list returned belongs to the caller (UT_freeOptionList); texts returned are
 * UT_malloc memory (UT_free). */

#include "ov_version.h"
#include "ut_export.h"
#include "ut_options.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The options written as the first two entries of a settings file. */
#define UT_OVL_VERSION_KEY "ovl_version"
#define UT_OVL_VERSION "2.0"
#define UT_ORVANE_VERSION_KEY "orvane_version"
#define UT_ORVANE_VERSION OV_VERSION

/* Reads a properties file into a new option list in file order (several entries
 * of one key are all kept). NULL on any failure, and for a file without entries;
 * with quiet non-zero no message is issued. A parse error names the path, the
 * line number (from 1) and the line's text. */
UT_API UT_OptionList *UT_readPropertiesFile(const char *path, int quiet);

/* Writes the header comment and one "key=value" line per option, replacing any
 * old file. A NULL value is written as nothing after "="; an option without a
 * name (which no reader could read back) is left out, with a line in the log.
 * 1 on success, 0 after a message. */
UT_API int UT_writePropertiesFile(const char *path, const UT_OptionList *list);

/* A new heap text: the encoded key, "=", the encoded value, no line end; the
 * form one entry takes in a properties file. NULL key or value count as "". */
UT_API char *UT_createNativeProperty(const char *key, const char *value);

/* Reads and checks a settings file; the list keeps both version entries at its
 * head. NULL after a message when the file cannot be read or is not valid. */
UT_API UT_OptionList *UT_readOvlPropertiesFile(const char *path);

/* Writes the list as a settings file: ovl_version and orvane_version first (with
 * the values they have in the list, else UT_OVL_VERSION and UT_ORVANE_VERSION), then the other
 * options in list order. The list itself is not changed. 1 on success, else 0. */
UT_API int UT_writeOvlFile(const char *path, const UT_OptionList *list);

#ifdef __cplusplus
}
#endif

#endif
