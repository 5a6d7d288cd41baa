// A smallest Windows DLL file, laid out by hand at fixed offsets from the
// PE format's tables, for the checks of the extension library: headers in
// the first 0x200 bytes, one section ".edata" at file offset 0x200 mapped
// at 0x1000 that holds the export directory, the name table and the names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MiniDll {
    uint16_t Machine = 0x8664;  // 0x014C x86, 0x8664 x64
    bool IsDll = true;
    std::vector<std::string> Exports;

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b(0x400, 0);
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
        b[0x40] = 'P';                           // "PE\0\0"
        b[0x41] = 'E';
        put16(0x44, Machine);                    // COFF header: Machine
        put16(0x46, 1);                          // NumberOfSections
        const uint32_t optionalSize = plus ? 240 : 224;
        put16(0x54, optionalSize);               // SizeOfOptionalHeader
        put16(0x56, 0x0002 | (IsDll ? 0x2000 : 0));  // executable image, DLL
        const size_t opt = 0x58;
        put16(opt, plus ? 0x20B : 0x10B);        // Magic
        put32(opt + (plus ? 108 : 92), 16);      // NumberOfRvaAndSizes
        const size_t dirs = opt + (plus ? 112 : 96);
        put32(dirs, 0x1000);                     // export directory: RVA
        put32(dirs + 4, 0x200);                  //                   size
        const size_t section = opt + optionalSize;
        const char name[] = ".edata";
        for (size_t i = 0; i < 6; ++i) b[section + i] = static_cast<uint8_t>(name[i]);
        put32(section + 8, 0x200);               // VirtualSize
        put32(section + 12, 0x1000);             // VirtualAddress
        put32(section + 16, 0x200);              // SizeOfRawData
        put32(section + 20, 0x200);              // PointerToRawData
        // Export directory at 0x200 (RVA 0x1000); the name table at RVA
        // 0x1028, the names from RVA 0x1080 on.
        put32(0x200 + 24, static_cast<uint32_t>(Exports.size()));  // NumberOfNames
        put32(0x200 + 32, 0x1028);                                 // AddressOfNames
        uint32_t text = 0x1080;
        for (size_t i = 0; i < Exports.size(); ++i) {
            put32(0x228 + 4 * i, text);
            size_t at = text - 0x1000 + 0x200;  // file offset of the name
            for (char c : Exports[i]) b[at++] = static_cast<uint8_t>(c);
            b[at++] = 0;
            text = static_cast<uint32_t>(at - 0x200 + 0x1000);
        }
        return b;
    }
};
