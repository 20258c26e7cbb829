#ifndef PE_IMAGE_H
#define PE_IMAGE_H

// A reader of Windows executables (the PE format, 32-bit PE32 and 64-bit PE32+)
// over the bytes of the whole file, far enough to find resources: the DOS
// header leads to the PE header, its optional header to the resource directory
// and the section table, which maps relative virtual addresses to file
// offsets. Every read is checked against the buffer and done byte by byte in
// little-endian order, so a truncated or corrupt file is refused, never read
// beyond.

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Bounded little-endian reads from a byte buffer. A read outside the buffer
// answers false and leaves the value untouched.
class ByteView {
public:
    ByteView(const unsigned char *data, size_t size) : data(data), size(size) {}

    bool u8(uint64_t offset, uint32_t &value) const;
    bool u16(uint64_t offset, uint32_t &value) const;
    bool u32(uint64_t offset, uint32_t &value) const;
    // Whether length bytes from offset lie inside the buffer.
    bool holds(uint64_t offset, uint64_t length) const;

    const unsigned char *bytes() const { return data; }
    size_t length() const { return size; }

private:
    const unsigned char *data;
    size_t size;
};

// Resource types the icon patcher looks up.
const uint32_t kResourceIcon = 3;
const uint32_t kResourceGroupIcon = 14;

// One resource's data: where its bytes lie in the file.
struct ResourceData {
    uint64_t offset = 0;
    uint32_t size = 0;
};

// One name of a resource type: a numeric id, or a string name (then id is 0).
struct ResourceName {
    bool named = false;
    uint32_t id = 0;
    uint32_t languages = 0; // offset of its language directory in the resource tree
};

class PeImage {
public:
    explicit PeImage(const ByteView &file) : file(file) {}

    // Reads the headers, the section table and the place of the resource
    // directory; false when the file is not a PE file this reader can follow.
    bool load();

    // The names of a resource type in directory order (string names first, then
    // ids in ascending order, as the format keeps them); empty when the file
    // has no such resources or their directory cannot be read.
    std::vector<ResourceName> names(uint32_t type) const;
    // The data of the first language of a resource name; false when it cannot
    // be read or its bytes do not lie inside the file.
    bool data(const ResourceName &name, ResourceData &out) const;
    // The data of the resource of a type with a numeric id.
    bool find(uint32_t type, uint32_t id, ResourceData &out) const;

private:
    struct Section {
        uint32_t virtualAddress;
        uint32_t virtualSize;
        uint32_t rawSize;
        uint32_t rawOffset;
    };

    // The file offset of length bytes at a relative virtual address, when they
    // lie in one section's bytes in the file.
    bool fileOffset(uint32_t rva, uint32_t length, uint64_t &offset) const;
    // The entries of a resource directory at an offset in the resource tree:
    // each entry's name or id word and its offset word.
    bool entries(uint32_t directory, std::vector<std::pair<uint32_t, uint32_t>> &out) const;
    // The subdirectory of a type; false when the type has none.
    bool typeDirectory(uint32_t type, uint32_t &directory) const;

    ByteView file;
    std::vector<Section> sections;
    // Where the resource tree starts; offsets inside the tree count from here.
    uint32_t resourceRva = 0;
};

#endif
