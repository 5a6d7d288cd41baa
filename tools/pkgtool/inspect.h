// `pkgtool inspect`: any package file, language file or uninstall log as
// readable text or JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

enum class FileKind {
    Unknown,
    Packed,         // a PackedFile; its content is one of the others
    OptionsStream,  // unpacked options file
    Archive,        // SETUP.DAT
    LanguageFile,
    UninstallLog,
};

// Recognises a file by its content (`name` settles the few cases the
// content leaves open).
FileKind DetectFileKind(std::span<const uint8_t> bytes, const std::string& name);

// The dump of one file. Throws PkgError when the file cannot be read or
// is of no known kind; a damaged file of a known kind is dumped as far as
// it goes, with the damage named, and `damaged` (when given) set.
std::string InspectFile(const std::filesystem::path& file, bool json, bool* damaged = nullptr);
std::string InspectBytes(std::span<const uint8_t> bytes, const std::string& name, bool json,
                         bool* damaged = nullptr);
