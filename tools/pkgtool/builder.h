// `pkgtool build`: turns a manifest, its payload folders and its language
// sources into a package folder (options file, SETUP.DA_, language files,
// pictures, SETUP.EXE).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct BuildResult {
    std::vector<std::string> Notes;  // things worth telling that are not errors
    std::vector<std::string> Files;  // names written into the package folder
    std::vector<std::string> Warnings;  // "file:line: warning: ..."
};

// What a build takes besides the manifest.
struct BuildInputs {
    std::map<std::string, std::string> Defines;  // --define NAME=VALUE
    std::filesystem::path SetupExe;              // --setup-exe; empty: the first candidate that exists
    std::filesystem::path Uninstaller;           // --uninstaller; empty: the first candidate that exists
    // Looked at in order; the first that exists and is built for the
    // package's architecture is taken.
    std::vector<std::filesystem::path> SetupExeCandidates;
    std::vector<std::filesystem::path> UninstallerCandidates;
    std::optional<std::string> Architecture;     // --architecture ("x86" or "x64"), over [build] architecture
    // A manifest is code: it names files to pack from anywhere and a
    // command to run. These keep one from elsewhere in bounds.
    bool NoSign = false;       // --no-sign: the [build] sign command is not run
    bool FollowLinks = false;  // --follow-links: payload links may lead out of their payload folder
    bool Untrusted = false;    // --untrusted: no sign command, no link out, every input below the manifest's folder
    std::vector<std::filesystem::path> OtherOutputs;  // --single-file: kept out of the inputs like OUTDIR
    std::optional<std::string> SourceDateEpoch;  // SOURCE_DATE_EPOCH of the environment
    bool WarningsAreErrors = false;              // --werror
    // --jobs: the threads that deflate SETUP.DA_ (and the single file's
    // parts); 0: one for each core the process may run on. The output is
    // the same whatever it is.
    unsigned Jobs = 0;
};

// The deflate threads a build with `in` uses: Jobs, or the number of cores
// the process may run on, at most kMaxDeflateJobs.
unsigned DeflateJobs(const BuildInputs& in);

// The inputs of the command line before its options: the runtime of the
// build tree pkgtool belongs to (named when it was built), then the files
// beside the pkgtool program; SOURCE_DATE_EPOCH from the environment.
BuildInputs DefaultBuildInputs();

// Builds the package into a staging folder beside `outDir` and moves it
// into place only when every file was written and the staged package
// verified. Throws PkgError; the output folder is then as it was. With
// `WarningsAreErrors` a warning fails the build as well.
BuildResult BuildPackage(const std::filesystem::path& manifest, const std::filesystem::path& outDir,
                         const BuildInputs& inputs);

// The same with DefaultBuildInputs() and `defines`.
BuildResult BuildPackage(const std::filesystem::path& manifest, const std::filesystem::path& outDir,
                         const std::map<std::string, std::string>& defines = {});
