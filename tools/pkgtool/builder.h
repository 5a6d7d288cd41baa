// `pkgtool build`: turns a manifest, its payload folders and its language
// sources into a package folder (options file, SETUP.DA_, language files,
// pictures).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct BuildResult {
    std::vector<std::string> Notes;  // things worth telling that are not errors
    std::vector<std::string> Files;  // names written into the package folder
    std::vector<std::string> Warnings;  // "file:line: warning: ..."
};

// Builds the package into a staging folder beside `outDir` and moves it
// into place only when every file was written and the staged package
// verified. Throws PkgError; the output folder is then as it was. With
// `warningsAreErrors` a warning fails the build as well.
BuildResult BuildPackage(const std::filesystem::path& manifest, const std::filesystem::path& outDir,
                         const std::map<std::string, std::string>& defines = {}, bool warningsAreErrors = false);
