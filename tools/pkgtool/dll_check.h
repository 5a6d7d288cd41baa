// A check of the extension library a manifest names: SETUP.EXE loads it as
// PNEX.DLL and finds its entry points by their plain names, and says
// nothing when it cannot. So the builder looks at the file first: a
// Windows DLL for x86 or x64, with entry points it can find.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct DllFacts {
    // "x86" (32-bit) or "x64" (64-bit).
    std::string Machine;
    // The exported names, in the export table's order.
    std::vector<std::string> Exports;
};

// Empty when `file` is a DLL for x86 or x64 whose export table could be
// read (filling `facts`), else what is wrong with it. Every offset of the
// file is checked before it is used.
std::string CheckDllFile(std::span<const uint8_t> file, DllFacts& facts);

// The names SETUP.EXE looks up in an extension library.
inline constexpr const char* kExtensionEntryNames[] = {"PNEX_Init",       "PNEX_EnterState", "PNEX_DlgOpening",
                                                       "PNEX_DlgOpened",  "PNEX_DlgClosing", "PNEX_Unload"};
