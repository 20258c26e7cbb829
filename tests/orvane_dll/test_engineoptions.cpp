// Pieces of the engine's option list: recorded properties and their order,
// created options, and which environment values are hidden.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "orvane.h"
#include "ut_options.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Flattens the list into name and value pairs, so that one comparison covers names, values and
// order together.
Entries entriesOf(const UT_OptionList *list)
{
    Entries entries;
    for (; list != nullptr; list = list->next) {
        // A missing value is shown as "<null>" to keep "-OV_Port", which has none, apart from
        // "-ov_b=", whose value is empty.
        entries.emplace_back(list->option->name,
                             list->option->value != nullptr ? list->option->value : "<null>");
    }
    return entries;
}

TEST(EngineOptions, SecretEnvironmentNames)
{
    // Case is ignored. Words such as PASSWORD or TOKEN count anywhere in the name, but KEY counts
    // only as the ending "_KEY": "API_KEY" is hidden, "API_KEYS" and "MONKEY" are not.
    struct Row {
        const char *name;
        bool secret;
    } rows[] = {
        {"DB_PASSWORD", true},
        {"password", true},
        {"MyPassWordFile", true},
        {"AWS_SECRET", true},
        {"GITHUB_TOKEN", true},
        {"token", true},
        {"CREDENTIALS", true},
        {"GOOGLE_CREDENTIAL_FILE", true},
        {"API_KEY", true},
        {"ssh_key", true},
        {"_KEY", true},
        {"KEY", false},
        {"KEYBOARD", false},
        {"API_KEYS", false},
        {"MONKEY", false},
        {"PATH", false},
        {"", false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(isSecretEnvironmentName(row.name), row.secret) << row.name;
        EXPECT_STREQ(recordedEnvironmentValue(row.name, "v"), row.secret ? "<redacted>" : "v")
            << row.name;
    }
    // A null name is accepted and counts as not secret.
    EXPECT_FALSE(isSecretEnvironmentName(nullptr));
}

TEST(EngineOptions, RequestedOptionsStandFirstInReverseOrder)
{
    UT_OptionList *list = nullptr;
    for (const char *text : {"-ov_function=memory", "orvane.x=1", "-OV_Port", "-ov_b="}) {
        UT_appendToOptionList(&list, UT_createOptionFromString(text));
    }
    // Each record goes to the front of the list, so the last option's record ends up first. The
    // options themselves keep their order, and orvane.x gets no record because its name lacks the
    // -ov_ prefix, which is matched in either case.
    recordRequestedOptions(&list);
    EXPECT_EQ(entriesOf(list), (Entries{
                                   {"orvane.engine.requested.-ov_b", ""},
                                   {"orvane.engine.requested.-OV_Port", "<null>"},
                                   {"orvane.engine.requested.-ov_function", "memory"},
                                   {"-ov_function", "memory"},
                                   {"orvane.x", "1"},
                                   {"-OV_Port", "<null>"},
                                   {"-ov_b", ""},
                               }));
    UT_freeOptionList(&list);
}

TEST(EngineOptions, CreatedOptionIsRecordedInFrontOfIt)
{
    UT_OptionList *list = nullptr;
    UT_appendToOptionList(&list, UT_createOptionFromString("-ov_function=none"));
    // The new option goes in front of the existing ones and its record in front of that, both with
    // the same value.
    addCreatedOption(&list, "-ov_connection_file", "/tmp/ovAbc");
    EXPECT_EQ(entriesOf(list), (Entries{
                                   {"orvane.engine.create.-ov_connection_file", "/tmp/ovAbc"},
                                   {"-ov_connection_file", "/tmp/ovAbc"},
                                   {"-ov_function", "none"},
                               }));
    UT_freeOptionList(&list);
}

} // namespace
