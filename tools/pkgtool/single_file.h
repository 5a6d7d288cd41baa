// The single-file installer: a built package folder and SETUP.EXE in one
// file (the layout is src/format/single_file.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "verify.h"

struct SingleFileBuild {
    std::vector<std::string> Files;  // the package files it carries, in order
    uint64_t Size = 0;               // of the file written
};

// Writes `out`: the program (`setupExe`, or the package folder's SETUP.EXE
// when empty), then every other file of `packageDir`. The file is written
// beside `out` under a temporary name as it is made, read back from the
// disk and proven whole against the package's files, and only then renamed
// to `out`; on any failure `out` is as it was. The package files are
// streamed (memory stays the same whatever their size) and deflated on
// `jobs` threads; the file is the same whatever `jobs` is. Throws PkgError.
SingleFileBuild BuildSingleFile(const std::filesystem::path& packageDir, const std::filesystem::path& setupExe,
                                const std::filesystem::path& out, unsigned jobs = 1);

// The command line's step after a build: writes the file and prints what it
// holds; the exit status (0, or 1 with the message on stderr).
int RunSingleFile(const std::string& packageDir, const std::string& setupExe, const std::string& out,
                  unsigned jobs = 1);

// What a single-file installer carries, read back through the runtime's
// own reader: the trailer found, the data proven by its SHA-256, every file
// unpacked and proven by its size and CRC.
struct SingleFileContents {
    bool IsSingleFile = false;  // a program with data appended (whole or not)
    std::string Error;          // why it cannot be used; empty when it can
    uint64_t ProgramSize = 0;   // where the appended data starts
    std::string Sha256;         // of the chunk list, as the trailer gives it
    struct File {
        std::string Name;
        std::vector<uint8_t> Bytes;
    };
    std::vector<File> Files;
};
SingleFileContents ReadSingleFileInstaller(std::span<const uint8_t> bytes);

// `pkgtool verify` of a single-file installer: proven and unpacked as
// SETUP.EXE would, its program taken as the package's SETUP.EXE, then
// checked as a package folder is.
VerifyReport VerifySingleFile(const std::filesystem::path& file);
