// Reading the headers, sections and resource tree of a PE file.

#include "pe_image.h"

namespace {

// Finds resources in a PE file held in memory and turns their addresses into file offsets.
// PeImage::load must succeed first, since it fills the section list and resourceRva that the
// lookups rely on. A lookup then descends the resource tree from type to name to language: names
// lists one type's entries, data resolves one of them, and find combines both. Tree reads go
// through fileOffset, which maps an address to the file, and the bounds-checked ByteView readers.
const uint32_t kDosMagic = 0x5a4d;        // "MZ"
const uint32_t kPeSignature = 0x00004550; // "PE\0\0"
const uint32_t kPe32Magic = 0x10b;
const uint32_t kPe32PlusMagic = 0x20b;
const uint32_t kResourceDirectoryIndex = 2;
// The high bit of an entry word: a string name (first word) or a
// subdirectory (second word); the other bits are an offset in the tree.
const uint32_t kHighBit = 0x80000000u;
// Sizes in bytes of the resource tree's records: directory header, directory entry and data entry.
const uint32_t kDirectorySize = 16;
const uint32_t kEntrySize = 8;
const uint32_t kDataEntrySize = 16;

} // namespace

// Subtracting instead of adding offset and count avoids wraparound with huge values. With size
// 100, offset 98 and count 4 the test is 4 <= 2, so it fails; offset 100 with count 0 holds.
bool ByteView::holds(uint64_t offset, uint64_t count) const
{
    return offset <= size && count <= size - offset;
}

bool ByteView::u8(uint64_t offset, uint32_t &value) const
{
    if (!holds(offset, 1))
        return false;
    value = data[offset];
    return true;
}

bool ByteView::u16(uint64_t offset, uint32_t &value) const
{
    // On failure value stays as it was; the other readers behave the same way.
    if (!holds(offset, 2))
        return false;
    // Assembled byte by byte, so neither alignment nor the host's byte order matters: 0x4d, 0x5a
    // gives 0x5a4d.
    value = static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8);
    return true;
}

bool ByteView::u32(uint64_t offset, uint32_t &value) const
{
    if (!holds(offset, 4))
        return false;
    value = static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8) |
            (static_cast<uint32_t>(data[offset + 2]) << 16) |
            (static_cast<uint32_t>(data[offset + 3]) << 24);
    return true;
}

bool PeImage::load()
{
    uint32_t magic = 0, peOffset = 0, signature = 0;
    if (!file.u16(0, magic) || magic != kDosMagic || !file.u32(0x3c, peOffset) ||
        !file.u32(peOffset, signature) || signature != kPeSignature)
        return false;
    // The COFF header follows the 4-byte signature and is 20 bytes long; the optional header comes
    // right after it.
    uint64_t coff = static_cast<uint64_t>(peOffset) + 4;
    uint32_t sectionCount = 0, optionalSize = 0;
    if (!file.u16(coff + 2, sectionCount) || !file.u16(coff + 16, optionalSize))
        return false;
    uint64_t optional = coff + 20;
    uint32_t optionalMagic = 0;
    if (!file.u16(optional, optionalMagic))
        return false;
    // Both are relative to the start of the optional header. PE32+ has wider fields ahead of them,
    // which moves them 16 bytes further.
    uint64_t countField, directories;
    if (optionalMagic == kPe32Magic) {
        countField = 92;
        directories = 96;
    } else if (optionalMagic == kPe32PlusMagic) {
        countField = 108;
        directories = 112;
    } else {
        return false;
    }
    uint32_t directoryCount = 0;
    if (!file.u32(optional + countField, directoryCount))
        return false;
    // Each directory entry takes 8 bytes, so this is 96 + 2 * 8 = 112 for PE32 and 128 for PE32+.
    uint64_t resourceField = directories + static_cast<uint64_t>(kResourceDirectoryIndex) * 8;
    // The resource directory's entry is there only when the optional header
    // counts it and has room for it.
    if (directoryCount > kResourceDirectoryIndex && resourceField + 8 <= optionalSize &&
        !file.u32(optional + resourceField, resourceRva))
        return false;

    // The section table is located by the header's declared size, not by the number of
    // directories.
    uint64_t table = optional + optionalSize;
    sections.clear();
    for (uint32_t i = 0; i < sectionCount; i++) {
        uint64_t at = table + 40ull * i;
        Section s;
        if (!file.u32(at + 8, s.virtualSize) || !file.u32(at + 12, s.virtualAddress) ||
            !file.u32(at + 16, s.rawSize) || !file.u32(at + 20, s.rawOffset))
            return false;
        sections.push_back(s);
    }
    return true;
}

// Maps count bytes at rva to the file; they must lie within the raw data of one section. With
// virtualAddress 0x1000 and rawOffset 0x400, rva 0x1010 maps to 0x410.
bool PeImage::fileOffset(uint32_t rva, uint32_t count, uint64_t &offset) const
{
    for (const Section &s : sections) {
        if (rva < s.virtualAddress)
            continue;
        uint64_t delta = static_cast<uint64_t>(rva) - s.virtualAddress;
        // Compared with the raw size because addresses beyond it have no bytes in the file.
        if (delta + count > s.rawSize)
            continue;
        uint64_t at = static_cast<uint64_t>(s.rawOffset) + delta;
        if (!file.holds(at, count))
            return false;
        offset = at;
        return true;
    }
    return false;
}

// The directory is an offset from the start of the resource tree. Each pair in out holds an
// entry's two raw words, high bits included, for the callers to interpret.
bool PeImage::entries(uint32_t directory, std::vector<std::pair<uint32_t, uint32_t>> &out) const
{
    out.clear();
    uint64_t rva = static_cast<uint64_t>(resourceRva) + directory;
    uint64_t at = 0;
    if (rva > UINT32_MAX || !fileOffset(static_cast<uint32_t>(rva), kDirectorySize, at))
        return false;
    uint32_t named = 0, numbered = 0;
    if (!file.u16(at + 12, named) || !file.u16(at + 14, numbered))
        return false;
    uint32_t count = named + numbered;
    uint64_t first = rva + kDirectorySize;
    // The sum is checked in 64 bits before it is narrowed for fileOffset. Both counts are 16-bit,
    // so count * kEntrySize cannot overflow.
    if (first + static_cast<uint64_t>(count) * kEntrySize > UINT32_MAX ||
        !fileOffset(static_cast<uint32_t>(first), count * kEntrySize, at))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t name = 0, target = 0;
        uint64_t entry = at + static_cast<uint64_t>(kEntrySize) * i;
        if (!file.u32(entry, name) || !file.u32(entry + 4, target))
            return false;
        out.emplace_back(name, target);
    }
    return true;
}

// The tree's root, at offset 0, lists the types; directory receives the offset of the one asked
// for, with the high bit removed.
bool PeImage::typeDirectory(uint32_t type, uint32_t &directory) const
{
    std::vector<std::pair<uint32_t, uint32_t>> types;
    if (resourceRva == 0 || !entries(0, types))
        return false;
    for (const auto &entry : types) {
        if ((entry.first & kHighBit) == 0 && entry.first == type) {
            if ((entry.second & kHighBit) == 0)
                return false;
            directory = entry.second & ~kHighBit;
            return true;
        }
    }
    return false;
}

// Entries keep their order in the tree. An absent type and an unreadable directory both give an
// empty list.
std::vector<ResourceName> PeImage::names(uint32_t type) const
{
    std::vector<ResourceName> out;
    uint32_t directory = 0;
    std::vector<std::pair<uint32_t, uint32_t>> found;
    if (!typeDirectory(type, directory) || !entries(directory, found))
        return out;
    for (const auto &entry : found) {
        // A name without languages below it holds no resource.
        if ((entry.second & kHighBit) == 0)
            continue;
        ResourceName name;
        name.named = (entry.first & kHighBit) != 0;
        name.id = name.named ? 0 : entry.first;
        name.languages = entry.second & ~kHighBit;
        out.push_back(name);
    }
    return out;
}

// Takes the first language listed and ignores the others. out is set only on success.
bool PeImage::data(const ResourceName &name, ResourceData &out) const
{
    std::vector<std::pair<uint32_t, uint32_t>> languages;
    if (!entries(name.languages, languages) || languages.empty())
        return false;
    uint32_t leaf = languages.front().second;
    if ((leaf & kHighBit) != 0)
        return false;
    // The leaf is an offset in the tree, but the data entry found there holds an address like
    // those of sections, so it goes through fileOffset without resourceRva added.
    uint64_t rva = static_cast<uint64_t>(resourceRva) + leaf;
    uint64_t at = 0;
    uint32_t dataRva = 0, size = 0;
    if (rva > UINT32_MAX || !fileOffset(static_cast<uint32_t>(rva), kDataEntrySize, at) ||
        !file.u32(at, dataRva) || !file.u32(at + 4, size))
        return false;
    uint64_t offset = 0;
    if (!fileOffset(dataRva, size, offset))
        return false;
    out.offset = offset;
    out.size = size;
    return true;
}

bool PeImage::find(uint32_t type, uint32_t id, ResourceData &out) const
{
    for (const ResourceName &name : names(type)) {
        // String-named entries carry id 0, so without the named test a search for id 0 would match
        // them. The first match decides, even when its data cannot be read.
        if (!name.named && name.id == id)
            return data(name, out);
    }
    return false;
}
