// `pkgtool verify`: checks a package folder the way the setup program
// will read it and names every problem.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct VerifyReport {
    std::vector<std::string> Problems;  // each one makes the package unusable or wrong
    std::vector<std::string> Checked;   // what was looked at and found good
};

// What a package must hold besides its options, archive and languages to
// be complete. The builder leaves out what the manifest leaves out on
// purpose; `pkgtool verify` asks for everything.
struct VerifyScope {
    bool SetupExe = true;     // SETUP.EXE, a Windows program
    bool Uninstaller = true;  // PNUNS20.EXE in the SYSTEM group when the options register it
};

VerifyReport VerifyPackage(const std::filesystem::path& dir, const VerifyScope& scope = {});
