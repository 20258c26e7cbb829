#ifndef TEST_OPTIONS_SUPPORT_H
#define TEST_OPTIONS_SUPPORT_H

// Small helpers shared by the option tests.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "ov_test_support.h"
#include "ut_memory.h"
#include "ut_options.h"

namespace options_test {

// The names of a list, in order.
inline std::vector<std::string> Names(const UT_OptionList *list)
{
    std::vector<std::string> names;
    for (; list != nullptr; list = list->next) {
        names.push_back(list->option->name != nullptr ? list->option->name : "(null)");
    }
    return names;
}

// "name=value" per option ("name" alone when the value is NULL), in order.
inline std::vector<std::string> Pairs(const UT_OptionList *list)
{
    std::vector<std::string> pairs;
    for (; list != nullptr; list = list->next) {
        std::string pair = list->option->name;
        if (list->option->value != nullptr) {
            pair += std::string("=") + list->option->value;
        }
        pairs.push_back(pair);
    }
    return pairs;
}

// Every node's neighbours point back at it and the first node has no previous.
inline void checkLinks(const UT_OptionList *list)
{
    if (list == nullptr) {
        return;
    }
    EXPECT_EQ(list->prev, nullptr);
    for (const UT_OptionList *node = list; node != nullptr; node = node->next) {
        ASSERT_NE(node->option, nullptr);
        if (node->next != nullptr) {
            ASSERT_EQ(node->next->prev, node);
        }
    }
}

// Frees a heap array of count heap texts.
inline void freeWords(char **words, int count)
{
    for (int i = 0; words != nullptr && i < count; ++i) {
        UT_FREE(words[i]);
    }
    UT_FREE(words);
}

using ovtest::hex;

inline std::string unhex(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return out;
}

// A temporary file holding the text; its path. The caller unlinks it.
inline std::string writeTempFile(const std::string &text)
{
    char path[] = "/tmp/ov-options-test-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    return path;
}

// The words of each text as Python's POSIX shell-word splitter sees them.
inline std::vector<std::vector<std::string>> pythonShellWords(const std::vector<std::string> &texts)
{
    static const char script[] =
        "import shlex, sys\n"
        "for line in open(sys.argv[1]):\n"
        "    text = bytes.fromhex(line.strip()).decode('utf-8')\n"
        "    words = shlex.split(text)\n"
        "    print(' '.join('w' + w.encode('utf-8').hex() for w in words))\n";
    std::string input;
    for (const std::string &text : texts) {
        input += hex(text) + "\n";
    }
    std::string scriptPath = writeTempFile(script);
    std::string inputPath = writeTempFile(input);
    std::string command = "python3 " + scriptPath + " " + inputPath;
    std::vector<std::vector<std::string>> result;
    std::istringstream lines(ovtest::runCommand(command));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> words;
        std::istringstream fields(line);
        for (std::string word; fields >> word;) {
            words.push_back(unhex(word.substr(1)));
        }
        result.push_back(words);
    }
    unlink(scriptPath.c_str());
    unlink(inputPath.c_str());
    return result;
}

} // namespace options_test

#endif
