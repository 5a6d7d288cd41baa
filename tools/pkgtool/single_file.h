// The single-file installer: a built package folder and SETUP.EXE in one
// file (the layout is src/format/single_file.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SingleFileBuild {
    std::vector<std::string> Files;  // the package files it carries, in order
    uint64_t Size = 0;               // of the file written
};

// Writes `out`: the program (`setupExe`, or the package folder's SETUP.EXE
// when empty), then every other file of `packageDir`. The file is written
// beside `out` under a temporary name, read back and proven whole, and
// only then renamed to `out`; on any failure `out` is as it was. Throws
// PkgError.
SingleFileBuild BuildSingleFile(const std::filesystem::path& packageDir, const std::filesystem::path& setupExe,
                                const std::filesystem::path& out);

// The command line's step after a build: writes the file and prints what it
// holds; the exit status (0, or 1 with the message on stderr).
int RunSingleFile(const std::string& packageDir, const std::string& setupExe, const std::string& out);
