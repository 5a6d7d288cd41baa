// A smallest Windows program with a version resource and the seal of a
// single-file installer, laid out by hand from the PE and resource formats,
// standing in for SETUP.EXE: headers in the first 0x200 bytes, one section
// ".rsrc" at file offset 0x200 mapped at RVA 0x1000. The resource directory
// has three levels for each of its two types (16, RT_VERSION, then 10,
// RT_RCDATA; name 1; language 0x409), each with one data entry; the seal
// ("PNSFSEAL", version 2, not sealed, 32 zero bytes) lies at section offset
// 0x98 and the version resource (VS_VERSIONINFO, a VS_FIXEDFILEINFO and one
// string table) follows at 0xC8.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct MiniSetupExe {
    uint16_t Machine = 0x014C;  // x86, the default architecture of a package
    // The strings of the table and the characters each value takes,
    // its NUL among them.
    std::vector<std::pair<std::string, size_t>> Strings = {
        {"CompanyName", 128}, {"FileDescription", 128}, {"FileVersion", 128},
        {"ProductName", 128}, {"ProductVersion", 128}, {"OriginalFilename", 10}};

    bool Seal = true;  // false: a program without the seal's resource

    static constexpr size_t kSection = 0x200;
    static constexpr size_t kSealAt = kSection + 0x98;     // file offset of the seal
    static constexpr size_t kVersionAt = kSection + 0xC8;  // file offset of VS_VERSIONINFO

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> version = VersionInfo();
        const size_t rsrcSize = 0xC8 + version.size();
        const size_t rawSize = (rsrcSize + 0x1FF) & ~size_t{0x1FF};
        std::vector<uint8_t> b(kSection + rawSize, 0);
        auto put16 = [&](size_t at, uint32_t v) {
            b[at] = static_cast<uint8_t>(v);
            b[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        auto put32 = [&](size_t at, uint32_t v) {
            put16(at, v & 0xFFFF);
            put16(at + 2, v >> 16);
        };
        const bool plus = Machine == 0x8664;
        b[0] = 'M';
        b[1] = 'Z';
        put32(0x3C, 0x40);                       // e_lfanew
        b[0x40] = 'P';
        b[0x41] = 'E';
        put16(0x44, Machine);
        put16(0x46, 1);                          // NumberOfSections
        const uint32_t optionalSize = plus ? 240 : 224;
        put16(0x54, optionalSize);
        put16(0x56, 0x0002 | (plus ? 0x0020 : 0x0100));  // executable image; large addresses / 32-bit
        const size_t opt = 0x58;
        put16(opt, plus ? 0x20B : 0x10B);
        put32(opt + 64, 0xDEADBEEF);             // CheckSum: wrong on purpose
        put32(opt + (plus ? 108 : 92), 16);      // NumberOfRvaAndSizes
        const size_t dirs = opt + (plus ? 112 : 96);
        put32(dirs + 2 * 8, 0x1000);             // resource directory: RVA
        put32(dirs + 2 * 8 + 4, static_cast<uint32_t>(rsrcSize));
        const size_t section = opt + optionalSize;
        const char name[] = ".rsrc";
        for (size_t i = 0; i < 5; ++i) b[section + i] = static_cast<uint8_t>(name[i]);
        put32(section + 8, static_cast<uint32_t>(rsrcSize));    // VirtualSize
        put32(section + 12, 0x1000);                            // VirtualAddress
        put32(section + 16, static_cast<uint32_t>(rawSize));    // SizeOfRawData
        put32(section + 20, kSection);                          // PointerToRawData

        const size_t r = kSection;
        put16(r + 14, Seal ? 2 : 1);             // root: numbered entries
        put32(r + 16, 16);                       //   RT_VERSION
        put32(r + 20, 0x80000000u | 0x20);       //   -> directory at 0x20
        put32(r + 24, Seal ? 10 : 0);            //   RT_RCDATA
        put32(r + 28, Seal ? 0x80000000u | 0x50 : 0);  //   -> directory at 0x50
        put16(r + 0x20 + 14, 1);
        put32(r + 0x20 + 16, 1);                 // name 1
        put32(r + 0x20 + 20, 0x80000000u | 0x38);
        put16(r + 0x38 + 14, 1);
        put32(r + 0x38 + 16, 0x409);             // language
        put32(r + 0x38 + 20, 0x80);              //   -> data entry at 0x80
        put16(r + 0x50 + 14, 1);
        put32(r + 0x50 + 16, 1);                 // name 1
        put32(r + 0x50 + 20, 0x80000000u | 0x68);
        put16(r + 0x68 + 14, 1);
        put32(r + 0x68 + 16, 0x409);             // language
        put32(r + 0x68 + 20, 0x88);              //   -> data entry at 0x88
        put32(r + 0x80, 0x1000 + 0xC8);          // the version resource's data RVA and size
        put32(r + 0x80 + 4, static_cast<uint32_t>(version.size()));
        put32(r + 0x88, 0x1000 + 0x98);          // the seal's
        put32(r + 0x88 + 4, 48);
        const char magic[] = "PNSFSEAL";
        for (size_t i = 0; i < 8; ++i) b[kSealAt + i] = static_cast<uint8_t>(magic[i]);
        put32(kSealAt + 8, 2);                   // version; not sealed, no digest
        std::copy(version.begin(), version.end(), b.begin() + static_cast<std::ptrdiff_t>(kVersionAt));
        return b;
    }

private:
    static void Pad4(std::vector<uint8_t>& v) {
        while (v.size() % 4) v.push_back(0);
    }
    static void Text16(std::vector<uint8_t>& v, const std::string& s) {
        for (char c : s) {
            v.push_back(static_cast<uint8_t>(c));
            v.push_back(0);
        }
        v.push_back(0);
        v.push_back(0);
    }
    // One block: wLength, wValueLength, wType, key, padding, value,
    // padding, children (each already padded to 4 bytes).
    static std::vector<uint8_t> Block(const std::string& key, const std::vector<uint8_t>& value, uint16_t valueLength,
                                      uint16_t type, const std::vector<std::vector<uint8_t>>& children) {
        std::vector<uint8_t> v(6, 0);
        Text16(v, key);
        Pad4(v);
        v.insert(v.end(), value.begin(), value.end());
        for (const auto& c : children) {
            Pad4(v);
            v.insert(v.end(), c.begin(), c.end());
        }
        v[0] = static_cast<uint8_t>(v.size());
        v[1] = static_cast<uint8_t>(v.size() >> 8);
        v[2] = static_cast<uint8_t>(valueLength);
        v[3] = static_cast<uint8_t>(valueLength >> 8);
        v[4] = static_cast<uint8_t>(type);
        return v;
    }

    std::vector<uint8_t> VersionInfo() const {
        std::vector<uint8_t> fixed(52, 0);
        auto put32 = [&](size_t at, uint32_t x) {
            for (int i = 0; i < 4; ++i) fixed[at + i] = static_cast<uint8_t>(x >> (8 * i));
        };
        put32(0, 0xFEEF04BD);
        put32(4, 0x00010000);
        put32(8, 0x00020029);  // 2.41.0.0
        put32(16, 0x00020029);
        std::vector<std::vector<uint8_t>> strings;
        for (const auto& [key, room] : Strings) {
            // The runtime's placeholder: "x" characters filling the room.
            std::vector<uint8_t> value;
            for (size_t i = 0; i + 1 < room; ++i) {
                value.push_back('x');
                value.push_back(0);
            }
            value.push_back(0);
            value.push_back(0);
            strings.push_back(Block(key, value, static_cast<uint16_t>(room), 1, {}));
        }
        std::vector<uint8_t> table = Block("040904B0", {}, 0, 1, strings);
        std::vector<uint8_t> info = Block("StringFileInfo", {}, 0, 1, {table});
        return Block("VS_VERSION_INFO", fixed, 52, 0, {info});
    }
};
