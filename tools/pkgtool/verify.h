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

VerifyReport VerifyPackage(const std::filesystem::path& dir);
