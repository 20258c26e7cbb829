#ifndef UT_OPTIONS_H
#define UT_OPTIONS_H

/* Options, option lists and option tables.
 *
 * Every deliverable that takes settings carries them as an option list: a doubly
 * linked chain of name/value records holding -ov_ options, properties (names that
 * begin with "orvane.") and recorded messages alike. Option names compare without
 * regard to case everywhere (byte by byte through tolower); values are UTF-8 texts.
 *
 * All memory here comes from UT_malloc/UT_strAlloc and goes back with UT_free; a
 * failed allocation ends the process, so no function reports memory errors. */

#include <stdint.h>

#include "ut_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One option. Name and value are heap copies; value is NULL when the option was
 * given without "=". */
typedef struct UT_Option {
    char *name;
    char *value;
} UT_Option;

/* One node of an option list. A list is held as a pointer to its first node (NULL:
 * the empty list); the first node's prev is NULL. The node owns its option.
 * Every function that changes a list takes the address of that pointer. */
typedef struct UT_OptionList {
    struct UT_OptionList *next;
    struct UT_OptionList *prev;
    UT_Option *option;
} UT_OptionList;

/* Handler of an option-table row: the row's name and the option the row holds
 * (NULL when the option was not given). Non-zero goes on, 0 stops the table. */
typedef int (*UT_OptionApplyFn)(const char *name, UT_Option *option);

/* Row flag: the option is deprecated; applying it warns with the short help. */
#define UT_OPTION_DEPRECATED 2u

/* One row of an option table. A table is a NULL-terminated array of pointers to
 * rows, owned statically by the deliverable that defines it. */
typedef struct UT_OptionDescriptor {
    const char *name; /* the full option name, e.g. "-ov_function" */
    const char *shortHelp;
    const char *longHelp;
    uint32_t flags; /* UT_OPTION_DEPRECATED; value 1 is carried but not read */
    UT_OptionApplyFn apply;
    UT_Option *option; /* held from UT_applyOptions until UT_resetOptions */
} UT_OptionDescriptor;

/* ---- Records ---------------------------------------------------------------- */

/* New option holding copies of name and value (a NULL value stays NULL). */
UT_API UT_Option *UT_createOption(const char *name, const char *value);
/* New option from "name=value": split at the first "=" (the value may be empty
 * and may hold further "="); without "=" the whole text is the name and the value
 * is NULL. A NULL text gives NULL. */
UT_API UT_Option *UT_createOptionFromString(const char *text);
/* New heap text "name=value" ("name=" when the value is NULL). */
UT_API char *UT_createStringFromOption(const UT_Option *option);
/* Replaces the value by a copy (NULL allowed); returns the stored copy. */
UT_API char *UT_setOptionValue(UT_Option *option, const char *value);
/* Frees name, value and record; NULL does nothing. */
UT_API void UT_freeOption(UT_Option *option);

/* ---- Lists -------------------------------------------------------------------- */

/* New node at the tail owning the option itself; returns the node (NULL, and
 * nothing added, for a NULL option). */
UT_API UT_OptionList *UT_appendToOptionList(UT_OptionList **list, UT_Option *option);
/* New node at the head owning the option; returns it. For a NULL option, or when
 * *list is not a first node, nothing is added and *list is returned. */
UT_API UT_OptionList *UT_prependToOptionList(UT_OptionList **list, UT_Option *option);
/* Appends a copy of every option of other, in its order. */
UT_API void UT_appendListToOptionList(UT_OptionList **list, const UT_OptionList *other);
/* The first option of that name (options without a name skipped); NULL when none
 * or for a NULL name. The list keeps the option. */
UT_API UT_Option *UT_findOption(const UT_OptionList *list, const char *name);
/* Unlinks the first option of that name and hands it to the caller; NULL when none. */
UT_API UT_Option *UT_findAndRemoveOption(UT_OptionList **list, const char *name);
/* Appends to *dest a copy of every source option whose name begins with prefix
 * ("" or NULL takes all), in source order. */
UT_API void UT_collectOptionsWithPrefix(UT_OptionList **dest, const UT_OptionList *source,
                                        const char *prefix);
/* New list of copies of the options named prefix1, prefix2, ... in numeric order
 * (gaps skipped; numbers with leading zeros, above 99999 or repeated are dropped).
 * NULL when there is none. */
UT_API UT_OptionList *UT_retrieveOrderedOptionList(const UT_OptionList *source, const char *prefix);
/* Frees every node and option; *list becomes NULL. */
UT_API void UT_freeOptionList(UT_OptionList **list);

/* ---- Option texts -------------------------------------------------------------- */

/* 1 when text equals name, or begins with name followed by "="; else 0. */
UT_API int UT_compareOption(const char *text, const char *name);
/* Splits "name=v1,v2,...". The name (heap copy; the whole text without "=") goes
 * to *name when name is not NULL. Returns a heap array of heap values (empty
 * pieces skipped, not trimmed) with *count set, or NULL and *count 0 when there
 * are no values. A NULL text counts as "". Free each value and the array. */
UT_API char **UT_parseOption(const char *text, char **name, int *count);
/* Heap copy of the single value of "name=value"; NULL unless there is exactly one. */
UT_API char *UT_getOptionValue(const char *text);
/* Finds the first text in texts[0..count) that is name or begins with name and
 * "=" (a negative count scans at most 1000 entries; a NULL entry ends the scan)
 * and returns its single value as UT_getOptionValue does. NULL when absent, not
 * single, or for a NULL array or name. */
UT_API char *UT_getOptionListValue(const char *const *texts, int count, const char *name);
/* Splits at commas (empty pieces skipped) and trims each piece. Returns a heap
 * array of *count + 1 slots, the last NULL; NULL and *count 0 when there is no
 * piece or the text is NULL. */
UT_API char **UT_parseOptionValues(const char *text, int *count);
/* Splits a command text into words: white space separates, double and single
 * quotes group (and are removed), no backslash escapes; a word whose quote never
 * closes is dropped. Returns a NULL-terminated heap array of heap words, or NULL
 * when there is no word. */
UT_API char **UT_parseOptionString(const char *text);

/* ---- Option tables and value checks ------------------------------------------------ */

/* Gives every row the last option of its name taken out of *list, then calls every
 * row's handler in table order (with NULL for an absent option). 1 when every
 * row was applied; 0 for an option without a value (before any handler runs) or
 * when a handler returned 0. */
UT_API int UT_applyOptions(UT_OptionDescriptor **table, UT_OptionList **list);
/* Frees the held option of every row and sets it to NULL. */
UT_API void UT_resetOptions(UT_OptionDescriptor **table);
/* 1 when the option's trimmed value equals one of the allowed values (a
 * NULL-terminated argument list) without regard to case; else issues
 * ut_option_bad_value and returns 0. */
UT_API int UT_validateSingleValue(const UT_Option *option, ...) __attribute__((sentinel));
/* 1 when the trimmed value is a whole decimal integer within [min, max]; else
 * issues ut_option_bad_int and returns 0. */
UT_API int UT_validateNumericValue(const UT_Option *option, long min, long max);
/* 1 when the trimmed value equals the trimmed text without regard to case. */
UT_API int UT_matches(const UT_Option *option, const char *text);
/* 1 when the value is "true" in any case, after trimming; anything else is 0. */
UT_API int UT_getBooleanValue(const UT_Option *option);

/* ---- Engine options from the environment ------------------------------------------- */

/* Merges the words of ORVANE_ENGINE_OPTIONS into *list for the component word
 * ("ovlauncher", "engine"), records them as orvane.<component>.ORVANE_ENGINE_OPTIONS
 * properties, and removes the variable from the process environment so that child
 * processes do not see it. */
UT_API void UT_AddOrvaneOptions(UT_OptionList **list, const char *component);

#ifdef __cplusplus
}
#endif

#endif
