#include "pe_image.h"

#include <algorithm>
#include <functional>

#include "format/bytes.h"
#include "format/single_file.h"

namespace {

constexpr uint16_t kMachineX86 = 0x014C;
constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kExecutableImage = 0x0002;
constexpr uint16_t kFileIsDll = 0x2000;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kResourceDirectory = 2;  // index in the data directories
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kRtRcdata = 10;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr size_t kFixedInfoSize = 52;
constexpr size_t kChecksumOffset = 64;  // in the optional header, PE32 and PE32+ alike
// More entries than a resource directory of a real program holds; a
// damaged count stops here.
constexpr uint32_t kMaxDirectoryEntries = 4096;

struct Section {
    uint32_t Address, VirtualSize, RawSize, RawOffset;
};

struct Headers {
    uint16_t Machine = 0;
    uint16_t Characteristics = 0;
    uint64_t OptionalAt = 0;
    uint32_t DirectoryCount = 0;
    uint64_t DirectoriesAt = 0;
    std::vector<Section> Sections;
};

bool Has(std::span<const uint8_t> file, uint64_t offset, uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
}

std::string ReadHeaders(std::span<const uint8_t> file, Headers& h) {
    if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return "not a Windows program file (no \"MZ\" header)";
    const uint32_t pe = LoadU32(file.data() + 0x3C);
    if (!Has(file, pe, 24) || LoadU32(file.data() + pe) != 0x00004550) {
        return "not a Windows program file (no \"PE\" header)";
    }
    h.Machine = LoadU16(file.data() + pe + 4);
    const uint16_t sectionCount = LoadU16(file.data() + pe + 6);
    const uint16_t optionalSize = LoadU16(file.data() + pe + 20);
    h.Characteristics = LoadU16(file.data() + pe + 22);
    h.OptionalAt = uint64_t{pe} + 24;
    if (!Has(file, h.OptionalAt, 2)) return "truncated inside the optional header";
    const uint16_t magic = LoadU16(file.data() + h.OptionalAt);
    if (magic != kMagicPe32 && magic != kMagicPe32Plus) return "unknown optional header";
    const bool plus = magic == kMagicPe32Plus;
    const uint64_t countAt = h.OptionalAt + (plus ? 108 : 92);
    if (optionalSize < (plus ? 112 : 96) || !Has(file, countAt, 4)) return "truncated inside the optional header";
    h.DirectoryCount = LoadU32(file.data() + countAt);
    h.DirectoriesAt = countAt + 4;
    // Only the directories the optional header has room for count.
    h.DirectoryCount = std::min<uint32_t>(h.DirectoryCount, static_cast<uint32_t>((optionalSize - (plus ? 112 : 96)) / 8));
    const uint64_t table = h.OptionalAt + optionalSize;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint64_t at = table + uint64_t{i} * 40;
        if (!Has(file, at, 40)) return "truncated inside the section table";
        const uint8_t* s = file.data() + at;
        h.Sections.push_back(Section{LoadU32(s + 12), LoadU32(s + 8), LoadU32(s + 16), LoadU32(s + 20)});
    }
    return {};
}

// The file offset of `size` bytes at `rva`, when they lie in one section's
// data in the file.
std::optional<uint64_t> FileOffset(std::span<const uint8_t> file, const Headers& h, uint32_t rva, uint32_t size) {
    for (const Section& s : h.Sections) {
        if (rva < s.Address) continue;
        const uint64_t into = uint64_t{rva} - s.Address;
        if (into + size > s.RawSize) continue;
        const uint64_t at = uint64_t{s.RawOffset} + into;
        if (Has(file, at, size)) return at;
    }
    return std::nullopt;
}

size_t Align4(size_t v) { return (v + 3) & ~size_t{3}; }

// One block of a version resource: WORD wLength, WORD wValueLength, WORD
// wType, the key (UTF-16, NUL-terminated), padding to a 32-bit boundary,
// the value, padding, the children. Offsets are relative to the start of
// the resource data, which the alignment is counted from.
struct Block {
    size_t At = 0;
    size_t End = 0;
    uint16_t ValueLength = 0;
    uint16_t Type = 0;  // 1: the value is text, its length counted in characters
    std::u16string Key;
    size_t ValueAt = 0;
    size_t ChildrenAt = 0;
};

std::optional<Block> ReadBlock(std::span<uint8_t> data, size_t at, size_t limit) {
    if (at + 6 > limit) return std::nullopt;
    Block b;
    b.At = at;
    const uint16_t length = LoadU16(data.data() + at);
    b.ValueLength = LoadU16(data.data() + at + 2);
    b.Type = LoadU16(data.data() + at + 4);
    if (length < 6 || at + length > limit) return std::nullopt;
    b.End = at + length;
    size_t p = at + 6;
    for (;;) {
        if (p + 2 > b.End) return std::nullopt;
        const char16_t c = LoadU16(data.data() + p);
        p += 2;
        if (c == 0) break;
        b.Key.push_back(c);
    }
    b.ValueAt = std::min(Align4(p), b.End);
    const size_t valueBytes = b.Type == 1 ? size_t{b.ValueLength} * 2 : b.ValueLength;
    b.ChildrenAt = std::min(Align4(b.ValueAt + valueBytes), b.End);
    return b;
}

// The children of a block, each checked to lie inside it.
template <class Visit>
bool ForEachChild(std::span<uint8_t> data, const Block& parent, Visit visit) {
    size_t at = parent.ChildrenAt;
    while (at < parent.End) {
        std::optional<Block> child = ReadBlock(data, at, parent.End);
        if (!child) return false;
        visit(*child);
        at = Align4(child->End);
    }
    return true;
}

std::u16string_view Key16(const std::string& key, std::u16string& storage) {
    storage.assign(key.begin(), key.end());
    return storage;
}

class VersionWriter {
public:
    VersionWriter(std::span<uint8_t> data, const VersionStamp& stamp, StampResult& result, std::vector<bool>& written)
        : data_(data), stamp_(stamp), result_(result), written_(written) {}

    bool Run() {
        std::optional<Block> root = ReadBlock(data_, 0, data_.size());
        if (!root || root->Key != u"VS_VERSION_INFO") return false;
        if (stamp_.Numbers && root->ValueLength >= kFixedInfoSize && root->ValueAt + kFixedInfoSize <= root->End &&
            LoadU32(data_.data() + root->ValueAt) == kFixedInfoSignature) {
            const auto& n = *stamp_.Numbers;
            const uint32_t ms = (uint32_t{n[0]} << 16) | n[1];
            const uint32_t ls = (uint32_t{n[2]} << 16) | n[3];
            uint8_t* fixed = data_.data() + root->ValueAt;
            StoreU32(fixed + 8, ms);   // dwFileVersionMS
            StoreU32(fixed + 12, ls);  // dwFileVersionLS
            StoreU32(fixed + 16, ms);  // dwProductVersionMS
            StoreU32(fixed + 20, ls);  // dwProductVersionLS
        }
        bool ok = true;
        ok = ForEachChild(data_, *root, [&](const Block& info) {
                 if (info.Key != u"StringFileInfo") return;
                 ok = ForEachChild(data_, info, [&](const Block& table) {
                          ok = ForEachChild(data_, table, [&](const Block& text) { Write(text); }) && ok;
                      }) && ok;
             }) && ok;
        return ok;
    }

private:
    void Write(const Block& text) {
        for (size_t i = 0; i < stamp_.Texts.size(); ++i) {
            std::u16string key;
            if (text.Key != Key16(stamp_.Texts[i].first, key)) continue;
            const size_t room = (text.End - text.ValueAt) / 2;  // characters, the terminating NUL among them
            if (room == 0) return;
            std::u16string value = stamp_.Texts[i].second;
            if (value.size() > room - 1) {
                size_t keep = room - 1;
                // Never half of a surrogate pair.
                if (keep > 0 && value[keep - 1] >= 0xD800 && value[keep - 1] < 0xDC00) --keep;
                value.resize(keep);
                result_.Cut.push_back(stamp_.Texts[i].first);
            }
            for (size_t c = 0; c < room; ++c) {
                StoreU16(data_.data() + text.ValueAt + 2 * c, c < value.size() ? static_cast<uint16_t>(value[c]) : 0);
            }
            // The value's length as a resource compiler writes it: the
            // text and its NUL; the rest of the room is padding.
            StoreU16(data_.data() + text.At + 2, static_cast<uint16_t>(value.size() + 1));
            written_[i] = true;
            return;
        }
    }

    std::span<uint8_t> data_;
    const VersionStamp& stamp_;
    StampResult& result_;
    std::vector<bool>& written_;
};

}  // namespace

std::string CheckWindowsProgram(std::span<const uint8_t> file, std::string& machine) {
    Headers h;
    std::string problem = ReadHeaders(file, h);
    if (!problem.empty()) return problem;
    if (h.Machine == kMachineX86) {
        machine = "x86";
    } else if (h.Machine == kMachineX64) {
        machine = "x64";
    } else {
        return "built for a processor other than x86 or x64";
    }
    if ((h.Characteristics & kFileIsDll) != 0) return "a DLL, not a program";
    if ((h.Characteristics & kExecutableImage) == 0) return "not marked as an executable image";
    return {};
}

namespace {

// Walks the resource directory to every resource of the numbered `type`
// (RT_VERSION, RT_RCDATA) and hands its data to `visit`, which says
// whether it could make sense of it. Empty when the walk went through (
// `found`: at least one such resource), else what is wrong.
std::string ForEachResource(std::vector<uint8_t>& file, const Headers& h, uint32_t type,
                            const std::function<bool(std::span<uint8_t>)>& visit, bool& found) {
    found = false;
    if (h.DirectoryCount <= kResourceDirectory) return {};
    const uint8_t* dir = file.data() + h.DirectoriesAt + 8 * kResourceDirectory;
    if (!Has(file, h.DirectoriesAt + 8 * kResourceDirectory, 8)) return "truncated inside the data directories";
    const uint32_t rsrcRva = LoadU32(dir);
    const uint32_t rsrcSize = LoadU32(dir + 4);
    if (rsrcRva == 0 || rsrcSize == 0) return {};
    std::optional<uint64_t> rsrcAt = FileOffset(file, h, rsrcRva, rsrcSize);
    if (!rsrcAt) return "the resource directory lies outside the file";
    const std::span<const uint8_t> rsrc(file.data() + *rsrcAt, rsrcSize);
    const std::string damaged = "the resource directory is damaged";

    // IMAGE_RESOURCE_DIRECTORY: 16 bytes, the counts of named and of
    // numbered entries at 12 and 14; then the entries, 8 bytes each: name
    // or number, and the offset of a subdirectory (high bit set) or of a
    // data entry, both from the start of the resource directory.
    struct Entry {
        uint32_t Name, Offset;
    };
    auto entries = [&](uint32_t at, std::vector<Entry>& out) {
        if (!Has(rsrc, at, 16)) return false;
        const uint32_t count = uint32_t{LoadU16(rsrc.data() + at + 12)} + LoadU16(rsrc.data() + at + 14);
        if (count > kMaxDirectoryEntries || !Has(rsrc, uint64_t{at} + 16, uint64_t{count} * 8)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = rsrc.data() + at + 16 + 8 * i;
            out.push_back(Entry{LoadU32(e), LoadU32(e + 4)});
        }
        return true;
    };
    constexpr uint32_t kSubdirectory = 0x80000000u;
    std::vector<Entry> types;
    if (!entries(0, types)) return damaged;
    for (const Entry& t : types) {
        if (t.Name != type) continue;  // a numbered type (a named one has the high bit)
        if ((t.Offset & kSubdirectory) == 0) return damaged;
        std::vector<Entry> names;
        if (!entries(t.Offset & ~kSubdirectory, names)) return damaged;
        for (const Entry& name : names) {
            std::vector<Entry> languages;
            if ((name.Offset & kSubdirectory) == 0 || !entries(name.Offset & ~kSubdirectory, languages)) return damaged;
            for (const Entry& language : languages) {
                // IMAGE_RESOURCE_DATA_ENTRY: the data's RVA and size.
                if ((language.Offset & kSubdirectory) != 0 || !Has(rsrc, language.Offset, 16)) return damaged;
                const uint32_t dataRva = LoadU32(rsrc.data() + language.Offset);
                const uint32_t dataSize = LoadU32(rsrc.data() + language.Offset + 4);
                std::optional<uint64_t> dataAt = FileOffset(file, h, dataRva, dataSize);
                if (!dataAt) return "a resource lies outside the file";
                if (!visit(std::span<uint8_t>(file.data() + *dataAt, dataSize))) return "a resource is damaged";
                found = true;
            }
        }
    }
    return {};
}

}  // namespace

StampResult StampVersionResource(std::vector<uint8_t>& file, const VersionStamp& stamp) {
    StampResult result;
    Headers h;
    result.Problem = ReadHeaders(file, h);
    if (!result.Problem.empty()) return result;
    std::vector<bool> written(stamp.Texts.size(), false);
    bool found = false;
    bool damagedVersion = false;
    result.Problem = ForEachResource(
        file, h, kRtVersion,
        [&](std::span<uint8_t> data) {
            if (VersionWriter(data, stamp, result, written).Run()) return true;
            damagedVersion = true;
            return false;
        },
        found);
    if (damagedVersion) result.Problem = "the version resource is damaged";
    if (result.Problem == "a resource lies outside the file") result.Problem = "a version resource lies outside the file";
    if (!result.Problem.empty()) return result;
    if (!found) {
        result.Problem = "has no version resource (VS_VERSIONINFO) to fill in";
        return result;
    }
    for (size_t i = 0; i < stamp.Texts.size(); ++i) {
        if (!written[i]) result.Missing.push_back(stamp.Texts[i].first);
    }
    std::sort(result.Cut.begin(), result.Cut.end());
    result.Cut.erase(std::unique(result.Cut.begin(), result.Cut.end()), result.Cut.end());
    return result;
}

namespace {

// Visits every seal of a single-file installer among the program's RCDATA
// resources (a resource of the seal's size that begins with its magic),
// with the seal read and the bytes it lies in; `visit` returns false to
// stop. `count` is how many were visited.
template <class Visit>
std::string ForEachSeal(std::vector<uint8_t>& file, size_t& count, Visit visit) {
    Headers h;
    std::string problem = ReadHeaders(file, h);
    if (!problem.empty()) return problem;
    count = 0;
    bool found = false;
    return ForEachResource(
        file, h, kRtRcdata,
        [&](std::span<uint8_t> data) {
            SingleFileSeal seal{};
            if (data.size() != sizeof seal) return true;  // another resource of the kind
            DecodeRecord(data.data(), seal);
            if (!std::equal(std::begin(seal.Magic), std::end(seal.Magic), std::begin(kSingleFileSealMagic))) return true;
            ++count;
            return visit(seal, data);
        },
        found);
}

}  // namespace

std::string SealSingleFileProgram(std::vector<uint8_t>& file, std::span<const uint8_t, 32> trailerSha256) {
    size_t seals = 0;
    size_t sealed = 0;
    const std::string problem = ForEachSeal(file, seals, [&](SingleFileSeal& seal, std::span<uint8_t> data) {
        // A seal of another version is of another runtime: not this one's.
        if (seal.Version != kSingleFileSealVersion) return false;
        seal.Sealed = 1;
        std::copy(trailerSha256.begin(), trailerSha256.end(), seal.TrailerSha256);
        EncodeRecord(seal, data.data());
        ++sealed;
        return true;
    });
    if (!problem.empty()) return problem;
    if (seals != 1 || sealed != 1) return "has no room for the seal of a single-file installer (a SETUP.EXE of this runtime has)";
    return {};
}

std::string ReadSingleFileSeal(std::span<const uint8_t> program, SingleFileSeal& seal) {
    std::vector<uint8_t> file(program.begin(), program.end());
    size_t seals = 0;
    const std::string problem = ForEachSeal(file, seals, [&](SingleFileSeal& found, std::span<uint8_t>) {
        seal = found;
        return true;
    });
    if (!problem.empty()) return problem;
    if (seals != 1) return "has no seal of a single-file installer";
    return {};
}

std::optional<std::array<uint16_t, 4>> ParseDottedVersion(std::u16string_view text) {
    std::array<uint16_t, 4> numbers{};
    size_t part = 0;
    size_t i = 0;
    for (;;) {
        if (part == 4 || i == text.size() || text[i] < u'0' || text[i] > u'9') return std::nullopt;
        uint32_t v = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            v = v * 10 + static_cast<uint32_t>(text[i] - u'0');
            if (v > 0xFFFF) return std::nullopt;
            ++i;
        }
        numbers[part++] = static_cast<uint16_t>(v);
        if (i == text.size()) return numbers;
        if (text[i] != u'.') return std::nullopt;
        ++i;
    }
}

uint32_t PeChecksum(std::span<const uint8_t> file) {
    Headers h;
    const bool hasField = ReadHeaders(file, h).empty() && Has(file, h.OptionalAt + kChecksumOffset, 4);
    const uint64_t field = hasField ? h.OptionalAt + kChecksumOffset : UINT64_MAX;
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i == field || i == field + 2) continue;
        const uint32_t word = i + 1 < file.size() ? LoadU16(file.data() + i) : file[i];
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + file.size());
}

bool SetPeChecksum(std::vector<uint8_t>& file) {
    Headers h;
    if (!ReadHeaders(file, h).empty() || !Has(file, h.OptionalAt + kChecksumOffset, 4)) return false;
    StoreU32(file.data() + h.OptionalAt + kChecksumOffset, PeChecksum(file));
    return true;
}
