// The connection file: when it counts as complete, and how an old one is
// emptied before the Connection Manager starts.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "orvane.h"

namespace {

class ConnectionFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvane-connfile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string write(const std::string &name, const std::string &contents)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path) << contents;
        return path;
    }
    static std::string read(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string dir;
};

TEST_F(ConnectionFileTest, CompleteOnlyWithEndKeyExactlyTrue)
{
    struct Row {
        const char *contents;
        bool complete;
    } rows[] = {
        {"Agent.Port=1\nClient.Port=127.0.0.1:2\nConnection.File.End=true\n", true},
        {"Connection.File.End = true\n", true}, // properties separators
        {"Connection.File.End: true", true},    // no final line end
        {"connection.file.end=true\n", true},   // key names ignore case
        {"Connection.File.End=TRUE\n", false},  // the value's case counts
        {"Connection.File.End=true \n", false}, // trailing blanks are kept
        {"Connection.File.End=\n", false},
        {"Agent.Port=1\nClient.Port=127.0.0.1:2\n", false}, // still being written
        {"", false},
        {"Connection.File.End=tr\\u00", false}, // unreadable: bad escape
    };
    int n = 0;
    for (const Row &row : rows) {
        std::string path = write("conn" + std::to_string(n++), row.contents);
        EXPECT_EQ(connectionFileComplete(path.c_str()), row.complete) << row.contents;
    }
    EXPECT_FALSE(connectionFileComplete((dir + "/missing").c_str()));
}

TEST_F(ConnectionFileTest, OldFileIsEmptiedAndAMissingOneCreated)
{
    std::string stale = write("stale", "Connection.File.End=true\n");
    EXPECT_TRUE(emptyFile(stale.c_str()));
    EXPECT_EQ(read(stale), "");
    EXPECT_FALSE(connectionFileComplete(stale.c_str()));

    std::string fresh = dir + "/fresh";
    EXPECT_TRUE(emptyFile(fresh.c_str()));
    EXPECT_EQ(access(fresh.c_str(), F_OK), 0);

    // Nowhere to write it: nothing stale is there either.
    EXPECT_TRUE(emptyFile((dir + "/no-such-dir/conn").c_str()));
}

} // namespace
