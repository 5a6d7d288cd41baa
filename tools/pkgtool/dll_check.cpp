/*
 * Walks a Windows program file from its DOS header to its export names and returns the first
 * obstacle as a message, or an empty text when there is none. Each step yields the offset of the
 * next: PE signature, file header, optional header, section table, export directory, name table,
 * names. Reads go through Reader, which gives nothing outside the file, and addresses inside the
 * loaded image are turned into file offsets by FileOffset. The section table therefore has to be
 * read before the exports.
 */
#include "dll_check.h"

#include <optional>

#include "format/bytes.h"

namespace {

constexpr uint16_t kMachineX86 = 0x014C;
constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kFileIsDll = 0x2000;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
// More names than any real library has; a damaged count stops here.
constexpr uint32_t kMaxExportNames = 65536;

// Bounds-checked little view over the file's bytes. It does not own them, so they must outlive it.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> file) : file_(file) {}

    // Compares by subtraction, after `offset` is known to be in range, because offset + size could
    // wrap for large values from the file.
    bool Has(uint64_t offset, uint64_t size) const { return offset <= file_.size() && size <= file_.size() - offset; }
    std::optional<uint16_t> U16(uint64_t offset) const {
        if (!Has(offset, 2)) return std::nullopt;
        return LoadU16(file_.data() + static_cast<size_t>(offset));
    }
    std::optional<uint32_t> U32(uint64_t offset) const {
        if (!Has(offset, 4)) return std::nullopt;
        return LoadU32(file_.data() + static_cast<size_t>(offset));
    }
    // A NUL-terminated text at `offset`, at most 512 bytes.
    std::optional<std::string> Text(uint64_t offset) const {
        std::string s;
        if (offset >= file_.size()) return std::nullopt;
        // Running out of file or reaching 512 bytes without a NUL gives nothing, not a shortened
        // text; the longest text returned is thus 511 bytes.
        for (size_t i = static_cast<size_t>(offset); i < file_.size() && s.size() < 512; ++i) {
            if (file_[i] == 0) return s;
            s += static_cast<char>(file_[i]);
        }
        return std::nullopt;
    }

private:
    std::span<const uint8_t> file_;
};

struct Section {
    uint32_t Address, VirtualSize, RawSize, RawOffset;
};

// Maps an image address to its place in the file. With Address 0x1000, RawSize 0x200 and RawOffset
// 0x400, address 0x1010 gives 0x410. An address past RawSize has no bytes in the file and gives
// nothing. RawOffset comes from the file unchecked, so the caller still has to test the result
// against the file's size.
std::optional<uint64_t> FileOffset(const std::vector<Section>& sections, uint32_t rva) {
    for (const Section& s : sections) {
        uint32_t extent = s.VirtualSize > s.RawSize ? s.VirtualSize : s.RawSize;
        if (rva >= s.Address && rva - s.Address < extent && rva - s.Address < s.RawSize)
            return uint64_t{s.RawOffset} + (rva - s.Address);
    }
    return std::nullopt;
}

}  // namespace

std::string CheckDllFile(std::span<const uint8_t> file, DllFacts& facts) {
    // Facts are filled along the way, so after an error they may hold the machine and some of the
    // names. Use them only when the returned text is empty.
    facts = DllFacts{};
    Reader r(file);
    if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return "not a Windows program file (no \"MZ\" header)";
    // The 64 bytes required above end exactly where this field ends (0x3C + 4), so the value is
    // present.
    uint32_t pe = *r.U32(0x3C);
    auto signature = r.U32(pe);
    if (!signature || *signature != 0x00004550) return "not a Windows program file (no \"PE\" header)";
    auto machine = r.U16(pe + 4);
    auto sectionCount = r.U16(pe + 6);
    auto optionalSize = r.U16(pe + 20);
    auto characteristics = r.U16(pe + 22);
    // This field lies furthest into the header, so its presence also vouches for the machine,
    // section count and optional header size dereferenced below.
    if (!characteristics) return "truncated inside the file header";
    if (*machine == kMachineX86) {
        facts.Machine = "x86";
    } else if (*machine == kMachineX64) {
        facts.Machine = "x64";
    } else {
        char hex[8];
        static const char kDigits[] = "0123456789ABCDEF";
        // Takes the four hex digits from the highest down, with shifts 12, 8, 4 and 0. No NUL is
        // added, which is why the text below is built with an explicit length of 4.
        for (int i = 0; i < 4; ++i) hex[i] = kDigits[(*machine >> (12 - 4 * i)) & 15];
        return "built for a processor SETUP.EXE does not run on (machine 0x" + std::string(hex, 4) +
               "; x86 or x64 is needed)";
    }
    if ((*characteristics & kFileIsDll) == 0) return "a program, not a DLL";

    // Skips the 4-byte signature and the 20-byte file header. Widening to 64 bits first keeps the
    // sums that follow from wrapping.
    const uint64_t optional = uint64_t{pe} + 24;
    auto magic = r.U16(optional);
    if (!magic || (*magic != kMagicPe32 && *magic != kMagicPe32Plus)) return "unknown optional header";
    const bool plus = *magic == kMagicPe32Plus;
    if ((facts.Machine == "x64") != plus) return "the optional header does not match the machine";
    // The PE32+ form has wider fields, which moves the directory count and the directories behind
    // it by 16 bytes.
    auto directoryCount = r.U32(optional + (plus ? 108 : 92));
    const uint64_t directories = optional + (plus ? 112 : 96);
    if (!directoryCount) return "truncated inside the optional header";

    std::vector<Section> sections;
    // The section table starts after the optional header's declared size, not after a fixed one,
    // since the number of directories varies.
    const uint64_t table = optional + *optionalSize;
    for (uint32_t i = 0; i < *sectionCount; ++i) {
        const uint64_t at = table + uint64_t{i} * 40;
        if (!r.Has(at, 40)) return "truncated inside the section table";
        // Section lists the address first, but the file stores the virtual size (at 8) before it
        // (at 12). Keep this order in step with the struct.
        sections.push_back(Section{*r.U32(at + 12), *r.U32(at + 8), *r.U32(at + 16), *r.U32(at + 20)});
    }

    // No export directory: a DLL without exports.
    if (*directoryCount == 0) return {};
    auto exportRva = r.U32(directories);
    auto exportSize = r.U32(directories + 4);
    // The size follows the address, so one test covers both values.
    if (!exportSize) return "truncated inside the data directories";
    if (*exportRva == 0 || *exportSize == 0) return {};
    auto exportAt = FileOffset(sections, *exportRva);
    // The 40 bytes of the directory are checked at once, which lets the two fields below be
    // dereferenced directly.
    if (!exportAt || !r.Has(*exportAt, 40)) return "the export table lies outside the file";
    uint32_t nameCount = *r.U32(*exportAt + 24);
    uint32_t namesRva = *r.U32(*exportAt + 32);
    if (nameCount > kMaxExportNames) return "the export table is damaged (" + std::to_string(nameCount) + " names)";
    // A library that exports by ordinal alone has no names; it passes with an empty Exports.
    if (nameCount == 0) return {};
    auto namesAt = FileOffset(sections, namesRva);
    if (!namesAt || !r.Has(*namesAt, uint64_t{nameCount} * 4)) return "the export names lie outside the file";
    for (uint32_t i = 0; i < nameCount; ++i) {
        // The name table holds image addresses, not texts, so each entry needs its own mapping.
        // The entries themselves were covered by the range check before the loop.
        auto nameAt = FileOffset(sections, *r.U32(*namesAt + uint64_t{i} * 4));
        std::optional<std::string> name = nameAt ? r.Text(*nameAt) : std::nullopt;
        if (!name) return "export name " + std::to_string(i + 1) + " lies outside the file";
        facts.Exports.push_back(std::move(*name));
    }
    return {};
}
