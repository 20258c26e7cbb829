// Build tool: stamps the integrity value into the JVM catalogue that ships.
//
//     ovjvminfo_stamp <source catalogue> <output catalogue>
//
// The source holds one hash element whose value is the placeholder
// @JVMINFO_HASH@. The output is the source, byte for byte, with the placeholder
// replaced by the check value of the catalogue as the launcher computes it
// (the same reader, the same code, the same seed); the tool then reads the
// output back and checks that the launcher will find the value intact.

#include <stdio.h>

#include <string>

#include "jvminfohash.h"
#include "ovexception.h"
#include "xmldocument.h"

namespace {

const char placeholder[] = "@JVMINFO_HASH@";

int failure(const std::string &message)
{
    fprintf(stderr, "ovjvminfo_stamp: %s\n", message.c_str());
    return 1;
}

bool readFile(const char *path, std::string &bytes)
{
    FILE *file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    char buffer[8192];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

bool writeFile(const char *path, const std::string &bytes)
{
    FILE *file = fopen(path, "wb");
    if (file == nullptr)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (fclose(file) != 0)
        ok = false;
    return ok;
}

// The catalogue's computed and stored check texts.
void checkTexts(const char *path, OVString &computed, OVString &stored)
{
    XmlDocument document;
    document.setUseDocumentType(false);
    document.load(path);
    OVString canonical;
    jvmInfoCanonicalText(document.getRoot(), canonical, stored);
    computed = jvmInfoCheckText(jvmInfoCheckValue(canonical));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return failure("usage: ovjvminfo_stamp <source catalogue> <output catalogue>");
    const char *source = argv[1];
    const char *output = argv[2];
    try {
        OVString computed;
        OVString stored;
        checkTexts(source, computed, stored);
        if (stored != placeholder)
            return failure(std::string(source) + ": the hash values read \"" + stored.c_str() +
                           "\", not the one placeholder " + placeholder);
        std::string text;
        if (!readFile(source, text))
            return failure(std::string("cannot read ") + source);
        size_t at = text.find(placeholder);
        if (at == std::string::npos || text.find(placeholder, at + 1) != std::string::npos)
            return failure(std::string(source) + ": the placeholder must appear exactly once");
        text.replace(at, sizeof placeholder - 1, computed.c_str());
        if (!writeFile(output, text))
            return failure(std::string("cannot write ") + output);

        OVString check;
        OVString written;
        checkTexts(output, check, written);
        if (written != check) {
            remove(output);
            return failure(std::string(output) + ": stamped " + written.c_str() + ", reads as " +
                           check.c_str());
        }
    } catch (const OVException &e) {
        remove(output);
        return failure(e.getMessage());
    }
    return 0;
}
