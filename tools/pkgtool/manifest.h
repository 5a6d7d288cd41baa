// The package manifest: a TOML file that describes one setup package.
//
//   [package]            options_file ("SETUP.OP_" or "SETUP.OPT"), lead (uint32),
//                        language_copies (bool, default true)
//   [variables]          NAME = "text": ${NAME} in any text of the manifest;
//                        --define NAME=VALUE overrides; ${MANIFEST_DIR} is built in
//   [options]            the options record by its field names (AppName, UseWelcomeDlg,
//                        TargetOsMask, RunAfterProgram = [...], ...); texts are checked
//                        against their field sizes, flags take true/false or integers
//   [license], [readme]  file, format ("rich" | "plain"; default: rich for .rtf),
//                        encoding ("cp1252": UTF-8 source to code page 1252, plain
//                        texts get CR LF line ends; "bytes": stored as they are);
//                        their presence sets UseLicenseDlg / UseReadmeDlg
//   [[setup_type]]       caption, components (["OPT1", "OPT2", "OPT3"]); one to three
//   [[registry]]         root, key, name, type ("string" | "dword"), data, remove_on_uninstall
//   [[ini]]              location, file, section, key, value, remove_on_uninstall
//   [[shortcut]]         location, name, target, working_dir, arguments, icon_file, icon_index
//   [payload]            NORMAL, SYSTEM, OPT1, OPT2, OPT3 = payload folder of the group
//   [[file]]             group, path; source (adds a file), optional, attributes,
//                        creation_time, last_access_time, last_write_time, time,
//                        no_uninstall: per-file settings
//   [languages]          sources = [...]
//   [pictures]           SPLASH, LOGO, LOGO256, LOGO16 = picture files
//   [extension]          library = the extension DLL, copied into the package as PNEX.DLL
//   [uninstaller]        program = PNUNS20.EXE, put into the SYSTEM group; include (default:
//                        CreateUninstall), optional
//   [build]              setup_exe (default true: SETUP.EXE goes into the package),
//                        source_date_epoch, exclude = ["*.pdb", ...], sign = "command {file}"
//
// Relative paths are relative to the manifest's folder. reference.h holds
// every key, field, default and variable; docs/manifest.md is printed from it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "format/archive_format.h"
#include "format/options_format.h"

// Where in the manifest a value came from, for messages.
struct SourceLine {
    std::string File;
    uint32_t Line = 0;
    std::string Prefix() const { return File + ":" + std::to_string(Line) + ": "; }
};

struct TextSource {
    std::filesystem::path File;
    bool IsRich = false;
    bool Cp1252 = true;  // convert UTF-8 to code page 1252; false: bytes as they are
    SourceLine Where;
};

struct FileSetting {
    size_t Group = 0;  // index into kArchiveGroupNames
    std::string Path;  // inside the group, '/' separated
    std::optional<std::filesystem::path> Source;
    bool Optional = false;
    std::optional<uint32_t> Attributes;
    std::optional<FileTime> CreationTime;
    std::optional<FileTime> LastAccessTime;
    std::optional<FileTime> LastWriteTime;
    std::optional<bool> NoUninstall;
    SourceLine Where;
};

struct PathSetting {
    std::filesystem::path Path;
    SourceLine Where;
};

struct Manifest {
    std::filesystem::path File;
    std::string OptionsFileName = "SETUP.OP_";
    uint32_t Lead = 0;
    bool LanguageCopies = true;
    // The options stream without its texts (they are read at build time);
    // the flags of the licence and readme pages are already set.
    OptionsData Options;
    std::optional<TextSource> License;
    std::optional<TextSource> Readme;
    std::array<std::optional<PathSetting>, kArchiveGroupCount> Payload;
    std::vector<FileSetting> Files;
    std::vector<PathSetting> Languages;
    std::vector<std::pair<std::string, PathSetting>> Pictures;  // "SPLASH.BMP" -> file
    std::optional<PathSetting> Extension;                       // becomes PNEX.DLL
    // The package registers PNUNS20.EXE as its uninstaller and no
    // [uninstaller] program is named: the build tells when the SYSTEM
    // payload does not carry one either.
    bool UninstallerExpected = false;
    // Where each [[shortcut]] table begins, in the order of the records.
    std::vector<SourceLine> ShortcutLines;
    // The line of each field [options] sets.
    std::map<std::string, uint32_t, std::less<>> OptionLines;
    // "file:line: warning: ..." for what builds but will not do what its
    // author meant; the build prints them (and with --werror refuses).
    std::vector<std::string> Warnings;
    // [build]: how the package is made rather than what it holds.
    std::string Architecture = "x86";        // the runtime's machine: "x86" (32-bit) or "x64"
    SourceLine ArchitectureWhere;            // where the manifest names it (File empty: the default)
    bool CopySetupExe = true;                // false: the package folder gets no SETUP.EXE
    std::optional<int64_t> SourceDateEpoch;  // seconds since 1970; the latest payload time
    std::vector<std::string> Exclude;        // patterns of payload names left out
    std::string SignCommand;                 // run on each executable, "{file}" its path
    SourceLine BuildWhere;                   // the [build] table, for messages
    SourceLine SignWhere;
};

// The uninstaller's file name, as the runtime registers it in the system
// folder.
inline constexpr const char* kUninstallerFileName = "PNUNS20.EXE";

// Reads and checks a manifest. `defines` override its [variables].
// Throws PkgError with every problem found, one "file:line: problem" line
// each, in the order of the file.
Manifest LoadManifest(const std::filesystem::path& file, const std::map<std::string, std::string>& defines = {});

// The same for a manifest in memory; relative paths are taken relative to
// `baseDir`, and `displayName` names the manifest in messages.
Manifest ParseManifest(std::string_view text, const std::string& displayName, const std::filesystem::path& baseDir,
                       const std::map<std::string, std::string>& defines = {});
