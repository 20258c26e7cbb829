// Patching the icon images of a Windows executable from an icon (.ico) file.
//
// Formats as read (little-endian). Icon file: at 4 the number of images, from 6
// one 16-byte entry per image: width, height, colour count, reserved (8 bits
// each), planes, bits per pixel (16 bits each), the image's size and its offset
// in the file (32 bits each). Icon group resource (type 14): at 4 the number of
// images, from 6 one 14-byte entry per image: the same first six fields, the
// image's size (32 bits) and the id of its icon resource (type 3, 16 bits).

#include "icon_patcher.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "pe_image.h"

namespace {

const uint32_t kIconEntrySize = 16;
const uint32_t kGroupEntrySize = 14;
const uint32_t kDirectoryHeader = 6;

typedef std::vector<unsigned char> Bytes;

// What an image of the executable and one of the icon file are compared by.
struct ImageKey {
    uint32_t size;
    uint32_t width;
    uint32_t height;
    uint32_t depth; // the 8-bit product of the low bytes of planes and bits per pixel
    uint32_t planesTimesBits;
};

// Reads the four fields of an image entry that both directories share at the
// same places; false when the entry does not lie in the view.
bool readKey(const ByteView &view, uint64_t entry, uint64_t sizeField, ImageKey &key)
{
    uint32_t planes = 0, bits = 0;
    if (!view.u8(entry, key.width) || !view.u8(entry + 1, key.height) ||
        !view.u16(entry + 4, planes) || !view.u16(entry + 6, bits) ||
        !view.u32(entry + sizeField, key.size))
        return false;
    key.depth = ((planes & 0xff) * (bits & 0xff)) & 0xff;
    key.planesTimesBits = planes * bits;
    return true;
}

bool sameKey(const ImageKey &a, const ImageKey &b)
{
    return a.size == b.size && a.width == b.width && a.height == b.height && a.depth == b.depth;
}

// The whole file and its permission bits; false after a message.
bool readWholeFile(const char *path, Bytes &bytes, mode_t &mode)
{
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        fprintf(stderr, "Error opening file '%s'\n", path);
        return false;
    }
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || status.st_size <= 0) {
        fprintf(stderr, "Error opening file '%s'\n", path);
        fclose(file);
        return false;
    }
    mode = status.st_mode & 0777;
    size_t size = static_cast<size_t>(status.st_size);
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "Error allocating buffer for file '%s'\n", path);
        fclose(file);
        return false;
    }
    bool complete = fread(bytes.data(), 1, size, file) == size;
    fclose(file);
    if (!complete) {
        fprintf(stderr, "Error reading file '%s'\n", path);
        Bytes().swap(bytes);
        return false;
    }
    return true;
}

// Overwrites the image found at position (a resource of resourceSize bytes) with
// the first image of the icon file that has the same key; whether it did.
bool copyMatchingIcoImage(Bytes &executable, size_t position, uint32_t resourceSize,
                          const ImageKey &wanted, const ByteView &icons)
{
    uint32_t count = 0;
    icons.u16(4, count);
    fprintf(stderr, "\tICO file contains %d icons\n", static_cast<int>(count));
    for (uint32_t i = 0; i < count; i++) {
        uint64_t entry = kDirectoryHeader + static_cast<uint64_t>(kIconEntrySize) * i;
        ImageKey key;
        uint32_t offset = 0;
        if (!readKey(icons, entry, 8, key) || !icons.u32(entry + 12, offset)) {
            fprintf(stderr, "\t  [bad] entries %d to %d lie outside the icon file\n",
                    static_cast<int>(i), static_cast<int>(count) - 1);
            break;
        }
        if (!icons.holds(offset, key.size)) {
            fprintf(stderr, "\t  [bad] %d[%u bytes at %u] lies outside the icon file\n",
                    static_cast<int>(i), key.size, offset);
            continue;
        }
        if (!sameKey(key, wanted)) {
            fprintf(stderr, "\t  [loose] %d[%d bytes] %dx%d %d-bit.\n", static_cast<int>(i),
                    static_cast<int>(key.size), static_cast<int>(key.width),
                    static_cast<int>(key.height), static_cast<int>(key.planesTimesBits));
            continue;
        }
        // The group's size of the image may disagree with its resource: the copy
        // never runs past the resource it replaces.
        if (key.size > resourceSize || position > executable.size() ||
            key.size > executable.size() - position) {
            fprintf(stderr,
                    "\t  [bad] %d[%u bytes] is larger than the icon it replaces (%u bytes)\n",
                    static_cast<int>(i), key.size, resourceSize);
            continue;
        }
        fprintf(stderr, "\t  [match] %d[%d bytes] %dx%d %d-bit.\n", static_cast<int>(i),
                static_cast<int>(key.size), static_cast<int>(key.width),
                static_cast<int>(key.height), static_cast<int>(key.planesTimesBits));
        memcpy(executable.data() + position, icons.bytes() + offset, key.size);
        return true;
    }
    return false;
}

// Replaces the images of one icon group; the number replaced.
int replaceGroupIconImages(const PeImage &image, const ByteView &module, const ResourceName &group,
                           Bytes &executable, const ByteView &icons)
{
    ResourceData data;
    if (!image.data(group, data)) {
        fprintf(stderr, "\ticon group %d cannot be read\n", static_cast<int>(group.id));
        return 0;
    }
    ByteView entries(module.bytes() + data.offset, data.size);
    uint32_t count = 0;
    entries.u16(4, count);
    int replaced = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint64_t entry = kDirectoryHeader + static_cast<uint64_t>(kGroupEntrySize) * i;
        ImageKey key;
        uint32_t id = 0;
        if (!readKey(entries, entry, 8, key) || !entries.u16(entry + 12, id)) {
            fprintf(stderr, "\tentries %d to %d lie outside icon group %d\n", static_cast<int>(i),
                    static_cast<int>(count) - 1, static_cast<int>(group.id));
            break;
        }
        ResourceData icon;
        if (!image.find(kResourceIcon, id, icon)) {
            fprintf(stderr, "\ticon %d of group %d cannot be read\n", static_cast<int>(id),
                    static_cast<int>(group.id));
            continue;
        }
        fprintf(stderr, "Icon found: %d.%d[%d bytes] %dx%d %d-bit (%d bytes loaded).\n",
                static_cast<int>(group.id), static_cast<int>(id), static_cast<int>(key.size),
                static_cast<int>(key.width), static_cast<int>(key.height),
                static_cast<int>(key.planesTimesBits), static_cast<int>(icon.size));
        if (icon.size == 0)
            continue;
        // The first place in the executable that holds the icon's bytes.
        const void *found =
            memmem(executable.data(), executable.size(), module.bytes() + icon.offset, icon.size);
        if (found == nullptr)
            continue;
        size_t position =
            static_cast<size_t>(static_cast<const unsigned char *>(found) - executable.data());
        if (copyMatchingIcoImage(executable, position, icon.size, key, icons))
            replaced++;
        else
            fprintf(stderr, "\tno replacement was found for icon\n");
    }
    return replaced;
}

// Replaces the images of the executable's first icon group; the number
// replaced, or -1 after a message when there was none.
int replaceIcons(const char *path, const Bytes &module, Bytes &executable, const ByteView &icons)
{
    ByteView file(module.data(), module.size());
    PeImage image(file);
    if (!image.load()) {
        fprintf(stderr, "cannot load file '%s' to find an icon\n", path);
        return -1;
    }
    int replaced = 0;
    std::vector<ResourceName> groups = image.names(kResourceGroupIcon);
    if (!groups.empty())
        replaced = replaceGroupIconImages(image, file, groups.front(), executable, icons);
    if (replaced <= 0) {
        fprintf(stderr, "cannot find or replace icons in file '%s'\n", path);
        return -1;
    }
    return replaced;
}

bool writeAll(int fd, const Bytes &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the bytes to a temporary file beside the output and renames it over
// the output once it is complete; false after a message.
bool writeOutput(const char *output, const Bytes &bytes, mode_t sourceMode)
{
    std::string path(output);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        // Where the installer showed a message box.
        fprintf(stderr, "Error: Unable to open file\n");
        return false;
    }
    // A replaced output keeps its permissions; a new one gets the executable's.
    struct stat existing;
    mode_t mode = stat(output, &existing) == 0 ? (existing.st_mode & 0777) : sourceMode;
    int error = 0;
    if (fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || fsync(fd) != 0)
        error = errno != 0 ? errno : EIO;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(temporary.c_str(), output) != 0)
        error = errno;
    if (error != 0) {
        fprintf(stderr, "Error writing file '%s': %s\n", output, strerror(error));
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

bool patchIcons(const char *output, const char *executable, const char *iconFile)
{
    Bytes module, icons;
    mode_t mode = 0, iconMode = 0;
    if (!readWholeFile(executable, module, mode) || !readWholeFile(iconFile, icons, iconMode))
        return false;
    // The executable's bytes as read stay untouched (its resources are read from
    // them); the images are replaced in a copy.
    try {
        Bytes patched(module);
        ByteView iconView(icons.data(), icons.size());
        if (replaceIcons(executable, module, patched, iconView) <= 0)
            return false;
        Bytes().swap(icons);
        return writeOutput(output, patched, mode);
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "Error allocating buffer for file '%s'\n", executable);
        return false;
    }
}
