// The check of extension libraries on DLL files laid out by hand
// (mini_dll.h): what SETUP.EXE could load and what it could not.
#include "dll_check.h"

#include <gtest/gtest.h>

#include "mini_dll.h"

namespace {

// Each row pairs the bytes of a hand-made DLL with what CheckDllFile must say of it. The refused
// files, apart from the program and ARM64 rows, start from a sound library and change or cut one
// spot in a copy, so the spot tells which check must answer.
TEST(DllCheck, Cases) {
    const MiniDll x64{0x8664, true, {"PNEX_Init", "PNEX_Unload"}};
    const MiniDll x86{0x014C, true, {"PNEX_EnterState"}};
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::string problem;  // a part of the message; empty: accepted
        std::string machine;
        std::vector<std::string> exports;
    } cases[] = {
        {"x64 library", x64.Bytes(), "", "x64", {"PNEX_Init", "PNEX_Unload"}},
        {"x86 library", x86.Bytes(), "", "x86", {"PNEX_EnterState"}},
        {"no exports", MiniDll{0x8664, true, {}}.Bytes(), "", "x64", {}},
        {"a program", MiniDll{0x8664, false, {"PNEX_Init"}}.Bytes(), "a program, not a DLL", "", {}},
        {"ARM64", MiniDll{0xAA64, true, {"PNEX_Init"}}.Bytes(), "machine 0xAA64", "", {}},
        {"no MZ", [&] {
             auto b = x64.Bytes();
             b[0] = 'Z';
             return b;
         }(),
         "no \"MZ\" header", "", {}},
        {"PE header beyond the end", [&] {
             auto b = x64.Bytes();
             // The little-endian offset of the PE header becomes 0xFFF0, or 65520, past the end of
             // this small file.
             b[0x3C] = 0xF0;
             b[0x3D] = 0xFF;
             return b;
         }(),
         "no \"PE\" header", "", {}},
        {"cut inside the export directory", [&] {
             auto b = x64.Bytes();
             // The export directory starts at 0x200 and takes 40 bytes, so a length of 0x210
             // leaves just 16 of them.
             b.resize(0x210);
             return b;
         }(),
         "the export table lies outside the file", "", {}},
        {"damaged name count", [&] {
             auto b = x64.Bytes();
             // NumberOfNames stands at byte 24 of the export directory; setting its top byte turns
             // 2 names into 0x7F000002.
             b[0x200 + 24 + 3] = 0x7F;
             return b;
         }(),
         "the export table is damaged", "", {}},
        {"name table outside every section", [&] {
             auto b = x64.Bytes();
             b[0x200 + 32 + 1] = 0x90;  // AddressOfNames 0x9028
             return b;
         }(),
         "the export names lie outside the file", "", {}},
        {"a name without its end", [&] {
             auto b = MiniDll{0x8664, true, {"PNEX_Init"}}.Bytes();
             b.resize(0x289);  // "PNEX_Init" starts at 0x280; its NUL is gone
             return b;
         }(),
         "export name 1 lies outside the file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DllFacts facts;
        std::string problem = CheckDllFile(c.file, facts);
        if (c.problem.empty()) {
            // find() with an empty string succeeds on any text, so an accepted file needs this
            // exact comparison. Machine and Exports are compared just here; the refused rows leave
            // them empty.
            EXPECT_EQ(problem, "");
            EXPECT_EQ(facts.Machine, c.machine);
            EXPECT_EQ(facts.Exports, c.exports);
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

}  // namespace
