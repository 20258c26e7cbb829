// The engine options that arrive through the environment variable
// ORVANE_ENGINE_OPTIONS.

#include <stdio.h>
#include <string.h>

#include "ovlog.h"
#include "ut_cmsg.h"
#include "ut_codepage.h"
#include "ut_memory.h"
#include "ut_options.h"
#include "ut_options_internal.h"
#include "ut_state.h"

static const char kVariable[] = "ORVANE_ENGINE_OPTIONS";

// Prepends the option, or frees it when the list does not take it (a list
// pointer that is not at a first node).
static void prepend(UT_OptionList **list, UT_Option *option)
{
    UT_OptionList *node = UT_prependToOptionList(list, option);
    if (node == nullptr || node->option != option) {
        UT_freeOption(option);
    }
}

// "orvane.<component>.ORVANE_ENGINE_OPTIONS", with ".<n>=<word>" when a word is given.
static char *propertyText(const char *component, unsigned n, const char *word)
{
    size_t size = strlen(component) + strlen(word != nullptr ? word : "") + sizeof kVariable + 32;
    char *text = static_cast<char *>(UT_MALLOC(size));
    if (word == nullptr) {
        snprintf(text, size, "orvane.%s.%s", component, kVariable);
    } else {
        snprintf(text, size, "orvane.%s.%s.%u=%s", component, kVariable, n, word);
    }
    return text;
}

void UT_AddOrvaneOptions(UT_OptionList **list, const char *component)
{
    if (list == nullptr) {
        return;
    }
    if (component == nullptr) {
        component = "";
    }
    const char *found = ut_optionsGetEnv(kVariable);
    if (found == nullptr || found[0] == '\0') {
        return;
    }
    // Our own copy: the environment's storage goes away with the variable.
    char *raw = UT_STRALLOC(found);
    char *value = UT_EncodeUTF(raw);

    UT_ConsoleMessage(ut_messages, ut_using_orvane_options, component, kVariable, raw);

    char *name = propertyText(component, 0, nullptr);
    prepend(list, UT_createOption(name, value));
    UT_FREE(name);

    // Each word replaces the first option of its name and is recorded as a
    // numbered property; since all go to the front, the last word ends up first.
    char **words = UT_parseOptionString(value);
    for (unsigned n = 1; words != nullptr && words[n - 1] != nullptr; ++n) {
        const char *word = words[n - 1];
        UT_Option *option = UT_createOptionFromString(word);
        if (option->name[0] == '\0') {
            // A word such as "=x" or "" names no option: a nameless option could
            // not be written to a settings file and read back. The word is still
            // recorded below.
            OVLog_printIfSafe(ut_log, "args", 1, "args: %s word \"%s\" names no option; not used\n",
                              kVariable, word);
            UT_freeOption(option);
        } else {
            UT_freeOption(UT_findAndRemoveOption(list, option->name));
            prepend(list, option);
        }

        char *property = propertyText(component, n, word);
        prepend(list, UT_createOptionFromString(property));
        UT_FREE(property);
        UT_FREE(words[n - 1]);
    }
    UT_FREE(words);
    UT_FREE(value);
    UT_FREE(raw);

    // Child processes (the Connection Manager, the JVM) must not take the options
    // a second time.
    ut_optionsUnsetEnv(kVariable);
}
