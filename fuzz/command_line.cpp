// The launcher's command line: the input's NUL-separated pieces are the
// arguments after the program name (at most 64), split by UserInput into
// -ov_ options, JVM arguments and the application, then written as a
// settings file and read back by the utility library's settings reader.
//
// Properties checked, against a model written here from the rules:
// - the application starts at the first argument that is neither an option
//   (beginning with '-' or '@') nor the value of an option that takes the next
//   argument; after -jar, -m or --module (or --module=<m>) at the argument
//   after it;
// - before it, an argument beginning with "-ov_" is an option (its name before
//   the first '=', its value after; a later option of the same name, in any
//   case, replaces an earlier one and goes last); one without '=' or with an
//   empty value is refused with launcher_arg_no_value naming it, and nothing
//   else is refused; every other argument is a JVM argument;
// - "orvane.ovlauncher.arg_<i>" records every argument;
// - the settings file reads back with the versions first, then the options,
//   jvm_args_<n> and application/app_args_<n> numbered from 1, the recorded
//   arguments, and the "actual" entries (app_args counted from 2), each
//   exactly, wherever the format carries the texts.

#include <stdint.h>
#include <stdlib.h>
#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "jvmoptions.h"
#include "launcherexceptions.h"
#include "userinput.h"
#include "ut_properties.h"

namespace {

using Pair = std::pair<std::string, std::string>;

struct Model {
    bool refused = false;
    std::string refusedArgument;
    std::vector<Pair> options;
    std::vector<std::string> jvm;
    std::vector<std::string> application;
};

size_t applicationStart(const std::vector<std::string> &args)
{
    size_t i = 0;
    while (i < args.size()) {
        const std::string &a = args[i];
        const JvmLauncherOption *option = findJvmLauncherOption(a.c_str());
        if (option != nullptr && option->role == JVM_OPTION_MAIN)
            return i + 1 < args.size() ? i + 1 : args.size();
        if (option != nullptr) {
            i += 2;
            continue;
        }
        if (a.compare(0, 9, "--module=") == 0)
            return i + 1 < args.size() ? i + 1 : args.size();
        if (!a.empty() && (a[0] == '-' || a[0] == '@')) {
            i++;
            continue;
        }
        return i;
    }
    return args.size();
}

Model model(const std::vector<std::string> &args)
{
    Model m;
    const size_t start = applicationStart(args);
    for (size_t i = 0; i < start && i < args.size(); i++) {
        const std::string &a = args[i];
        if (a.compare(0, 4, "-ov_") != 0) {
            m.jvm.push_back(a);
            continue;
        }
        const size_t equals = a.find('=');
        if (equals == std::string::npos || equals + 1 == a.size()) {
            m.refused = true;
            m.refusedArgument = a;
            return m;
        }
        const std::string name = a.substr(0, equals);
        for (auto it = m.options.begin(); it != m.options.end(); ++it) {
            if (strcasecmp(it->first.c_str(), name.c_str()) == 0) {
                m.options.erase(it);
                break;
            }
        }
        m.options.emplace_back(name, a.substr(equals + 1));
    }
    for (size_t i = start; i < args.size(); i++)
        m.application.push_back(args[i]);
    return m;
}

std::vector<Pair> listed(const UT_OptionList *list)
{
    std::vector<Pair> out;
    for (const UT_OptionList *node = list; node != nullptr; node = node->next)
        out.emplace_back(node->option->name,
                         node->option->value != nullptr ? node->option->value : "<null>");
    return out;
}

std::vector<std::string> texts(const OVList &list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.size(); i++)
        out.push_back(static_cast<const char *>(list.get(i)));
    return out;
}

// The settings file the model expects (without -ov_input, which no settings
// file may hold).
std::vector<Pair> expectedSettings(const Model &m, const std::vector<std::string> &argv)
{
    std::vector<Pair> out = {{UT_OVL_VERSION_KEY, UT_OVL_VERSION},
                             {UT_ORVANE_VERSION_KEY, UT_ORVANE_VERSION}};
    std::vector<Pair> options;
    for (const Pair &o : m.options)
        if (strcasecmp(o.first.c_str(), "-ov_input") != 0)
            options.push_back(o);
    out.insert(out.end(), options.begin(), options.end());
    for (size_t n = 0; n < m.jvm.size(); n++)
        out.emplace_back("jvm_args_" + std::to_string(n + 1), m.jvm[n]);
    for (size_t n = 0; n < m.application.size(); n++)
        out.emplace_back(n == 0 ? std::string("application") : "app_args_" + std::to_string(n),
                         m.application[n]);
    for (size_t i = 0; i < argv.size(); i++)
        out.emplace_back("orvane.ovlauncher.arg_" + std::to_string(i), argv[i]);
    for (const Pair &o : options)
        out.emplace_back("orvane.ovlauncher.actual.option." + o.first, o.second);
    for (size_t n = 0; n < m.jvm.size(); n++)
        out.emplace_back("orvane.actual.jvm_args_" + std::to_string(n + 1), m.jvm[n]);
    for (size_t n = 0; n < m.application.size(); n++)
        out.emplace_back(n == 0 ? std::string("orvane.actual.application")
                                : "orvane.actual.app_args_" + std::to_string(n + 1),
                         m.application[n]);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ovfuzz::quietMessages();
    unsetenv("ORVANE_ENGINE_OPTIONS");
    std::vector<std::string> args;
    for (const std::string &piece : ovfuzz::split(data, size, '\0'))
        if (args.size() < 64)
            args.push_back(piece);
    if (size == 0)
        args.clear();
    std::vector<std::string> argv = {"ovlauncher"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<const char *> pointers;
    for (const std::string &a : argv)
        pointers.push_back(a.c_str());

    const Model expected = model(args);
    ovfuzz::startRecording();
    UserInput *input = nullptr;
    try {
        input = new UserInput(static_cast<int>(pointers.size()), pointers.data(),
                              ovfuzz::Scratch::get().path().c_str());
    } catch (const InvalidArgumentLauncherException &) {
    }
    std::vector<std::string> messages = ovfuzz::stopRecording();
    FUZZ_CHECK((input == nullptr) == expected.refused, "refused %d, the model %d", input == nullptr,
               expected.refused);
    if (input == nullptr) {
        FUZZ_CHECK(!messages.empty() && messages.back() == "launcher_arg_no_value",
                   "a refusal without its message");
        return 0;
    }

    FUZZ_CHECK(listed(input->getOptions()) == expected.options, "the options differ");
    FUZZ_CHECK(texts(input->getJvmArguments()) == expected.jvm, "the JVM arguments differ");
    FUZZ_CHECK(texts(input->getApplication()) == expected.application, "the application differs");
    std::vector<Pair> recorded;
    for (const Pair &p : listed(input->getProperties()))
        if (p.first.compare(0, 22, "orvane.ovlauncher.arg_") == 0)
            recorded.push_back(p);
    FUZZ_CHECK(recorded.size() == argv.size(), "%zu arguments recorded of %zu", recorded.size(),
               argv.size());

    bool carried = true;
    for (const std::string &a : argv)
        carried = carried && ovfuzz::carried(a);
    UT_freeOption(input->findAndRemoveOption("-ov_input"));
    const std::string path = ovfuzz::Scratch::get().file("settings.ovl");
    bool written = true;
    try {
        input->writeOvl(path.c_str(), false);
    } catch (const LauncherException &) {
        written = false;
    }
    FUZZ_CHECK(written, "the settings file was not written");
    UT_OptionList *read = UT_readOvlPropertiesFile(path.c_str());
    FUZZ_CHECK(read != nullptr, "the settings file written was refused");
    if (carried)
        FUZZ_CHECK(listed(read) == expectedSettings(expected, argv),
                   "the settings file reads back otherwise");
    UT_freeOptionList(&read);
    delete input;
    return 0;
}
