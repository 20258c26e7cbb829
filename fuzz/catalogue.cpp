// The JVM catalogue: the input is a jvminfo.xml, loaded by JvmInfo with the
// shipped jvminfo.dtd in the support folder of a program folder of the scratch
// folder.
//
// Properties checked, against the catalogue's rules:
// - the load fails, with the message of its step, exactly when the document
//   does not parse, does not validate against the DTD, or its version does
//   not read as 1.8;
// - a loaded catalogue is intact exactly when the stored hash texts, joined,
//   equal the check value computed here from the canonical text (element
//   names, then attributes sorted by name as name and value, then children;
//   hash elements left out), with the warning when it is not;
// - the probe properties are the names of the descriptors' jvm.property
//   elements and of the condition.vm.property elements in their retry,
//   variable and option entries' groups, each once, in the order met.

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dtddocument.h"
#include "fuzz_support.h"
#include "jvminfo.h"
#include "jvminfohash.h"
#include "launcher_xml.h"
#include "launcherexceptions.h"

namespace {

const std::string &programDirectory()
{
    static const std::string dir = [] {
        const ovfuzz::Scratch &scratch = ovfuzz::Scratch::get();
        const std::string program = scratch.file("program");
        std::filesystem::create_directories(program + "/support");
        std::ifstream in(OV_SOURCE_DIR "/src/cfiles/ovlauncher/support/jvminfo.dtd",
                         std::ios::binary);
        const std::string dtd((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        if (dtd.empty())
            abort();
        std::ofstream(program + "/support/jvminfo.dtd", std::ios::binary) << dtd;
        return program;
    }();
    return dir;
}

// The canonical text and the stored hash texts, by the rules.
void canonical(const XmlNode *node, std::string &text, std::string &stored)
{
    std::vector<const XmlNode *> pending;
    if (node != nullptr)
        pending.push_back(node);
    while (!pending.empty()) {
        const XmlNode *n = pending.back();
        pending.pop_back();
        if (n->getNext() != nullptr)
            pending.push_back(n->getNext());
        if (n->getName() == "hash") {
            const char *value = n->getAttribute("value");
            stored += value != nullptr ? value : "";
            continue;
        }
        text += n->getName().c_str();
        for (const auto &a : ovfuzz::sortedAttributes(n))
            text += a.first + (a.second == "<no value>" ? std::string() : a.second);
        if (n->getFirstChild() != nullptr)
            pending.push_back(n->getFirstChild());
    }
}

std::string checkText(const std::string &text)
{
    uint32_t value = JVMINFO_HASH_SEED;
    for (size_t i = 0; i < text.size(); ++i)
        value += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])))
                 << (8 * (i % 4));
    char out[16];
    snprintf(out, sizeof out, "%X", value);
    return out;
}

std::vector<std::string> probeProperties(const XmlNode *root)
{
    std::vector<std::string> out;
    auto add = [&](const char *name) {
        if (name != nullptr && std::find(out.begin(), out.end(), name) == out.end())
            out.emplace_back(name);
    };
    for (const char *kind : {"jvm.supportable", "jvm.info"}) {
        for (const XmlNode *d = root->getFirstChild(); d != nullptr; d = d->getNext()) {
            if (d->getName() != kind)
                continue;
            for (const XmlNode *p = d->getFirstChild(); p != nullptr; p = p->getNext())
                if (p->getName() == "jvm.property")
                    add(p->getAttribute("name"));
            for (const char *entry : {"jvm.retry", "jvm.variable.env", "jvm.variable.orvane"})
                for (const XmlNode *e = d->getFirstChild(); e != nullptr; e = e->getNext())
                    if (e->getName() == entry)
                        for (const XmlNode *g = e->getFirstChild(); g != nullptr; g = g->getNext())
                            for (const XmlNode *c = g->getFirstChild(); c != nullptr;
                                 c = c->getNext())
                                if (c->getName() == "condition.vm.property")
                                    add(c->getAttribute("name"));
        }
    }
    return out;
}

// The step at which the load must fail (the key of its message), "" when it
// must load.
std::string modelStep(const std::string &bytes, XmlDocument &document)
{
    if (!ovfuzz::parseDocument(document, bytes).empty())
        return "launcher_jvminfo_parse_exception";
    try {
        DtdDocument dtd((programDirectory() + "/support/jvminfo.dtd").c_str(), "jvminfo");
        dtd.validate(document);
    } catch (const OVException &) {
        return "launcher_jvminfo_validate_exception";
    }
    const char *version = document.getRoot()->getAttribute("version");
    // Read as strtod reads a decimal number (the fuzzing process runs in the C
    // locale); a hexadecimal form is no decimal number.
    char *end = nullptr;
    const bool hex = version != nullptr && strpbrk(version, "xX") != nullptr;
    const double number = version != nullptr && !hex ? strtod(version, &end) : 0.0;
    if (version == nullptr || hex || end == version || number != 1.8)
        return "launcher_bad_jvminfo_version";
    return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ovfuzz::quietMessages();
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::string path = ovfuzz::Scratch::get().write("jvminfo.xml", data, size);

    XmlDocument document;
    const std::string step = modelStep(bytes, document);

    ovfuzz::startRecording();
    JvmInfo *info = nullptr;
    bool refused = false;
    try {
        info = new JvmInfo(programDirectory().c_str(), path.c_str());
    } catch (const InternalLauncherError &) {
        refused = true;
    }
    const std::vector<std::string> messages = ovfuzz::stopRecording();
    if (!step.empty()) {
        FUZZ_CHECK(refused && !messages.empty() && messages.back() == step,
                   "a catalogue failing at %s was %s (%s)", step.c_str(),
                   refused ? "refused" : "loaded", messages.empty() ? "" : messages.back().c_str());
        return 0;
    }
    FUZZ_CHECK(!refused, "a valid catalogue was refused (%s)",
               messages.empty() ? "no message" : messages.back().c_str());

    std::string text, stored;
    canonical(document.getRoot(), text, stored);
    const bool intact = !stored.empty() && stored == checkText(text);
    FUZZ_CHECK(info->isIntact() == intact, "the catalogue is %s, the model says %s",
               info->isIntact() ? "intact" : "modified", intact ? "intact" : "modified");
    const bool warned =
        std::find(messages.begin(), messages.end(), "launcher_jvminfo_modified") != messages.end();
    FUZZ_CHECK(warned == !intact, "the modified warning %s", warned ? "came" : "did not come");
    FUZZ_CHECK(ovfuzz::treeText(info->getRoot()) == ovfuzz::treeText(document.getRoot()),
               "the catalogue's tree differs from the document's");

    std::vector<std::string> probed;
    const OVList &list = info->getProbeProperties();
    for (int i = 0; i < list.size(); ++i)
        probed.emplace_back(static_cast<const char *>(list.get(i)));
    FUZZ_CHECK(probed == probeProperties(document.getRoot()), "%zu probe properties, the model %zu",
               probed.size(), probeProperties(document.getRoot()).size());
    delete info;
    return 0;
}
