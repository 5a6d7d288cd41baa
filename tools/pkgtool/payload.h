// The payload of a package: one tree of files and folders per archive
// group, collected from the payload folders and the [[file]] settings of
// the manifest and checked against what the setup program can place.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "format/archive_format.h"
#include "manifest.h"

struct PayloadNode {
    std::u16string Name;
    bool IsFolder = false;
    std::filesystem::path Source;  // files: where the content comes from
    uint64_t Size = 0;
    uint32_t Attributes = 0;
    FileTime CreationTime{};
    FileTime LastAccessTime{};
    FileTime LastWriteTime{};
    uint32_t NoUninstall = 0;
    std::vector<PayloadNode> Children;  // folders: in archive order
};

struct PayloadGroup {
    std::vector<PayloadNode> Items;
    uint64_t TotalSize = 0;
};

using Payload = std::array<PayloadGroup, kArchiveGroupCount>;

// Longest path below a group's target folder: the shortest target ("C:\")
// and the path must fit the setup program's 260-character buffers.
constexpr size_t kMaxPayloadPathLength = 256;

// Collects and checks the payload. Notes (an optional file left out) go
// to `notes`. Names that match one of the manifest's exclude patterns are
// left out, a folder with all it holds. With `latest`, no time taken from
// the payload files is later than it (the [[file]] times stay as given).
// The payload folders are walked in the byte order of their names, so the
// archive does not depend on the order the file system lists them in.
// Throws PkgError naming the manifest line or the payload path.
// A symbolic link to a file is followed when it leads to a file inside its
// payload folder; one that leads out of it is refused unless
// `followLinksOut` (a manifest from elsewhere could pack any file of the
// builder's machine so).
Payload CollectPayload(const Manifest& manifest, std::vector<std::string>& notes,
                       std::optional<FileTime> latest = std::nullopt, bool followLinksOut = false);

// Adds the file a [[file]] setting with a source describes to a payload
// collected before, with the same checks and times.
void AddPayloadFile(Payload& payload, const Manifest& manifest, const FileSetting& file,
                    std::vector<std::string>& notes, std::optional<FileTime> latest = std::nullopt);

// True when an exclude pattern matches a payload entry: `name` is the
// entry's own name, `path` its path below the payload folder ('/'
// separated). A pattern without '/' is matched against the name, one with
// '/' against the whole path; '*' stands for any run of characters and '?'
// for one, neither for a '/'; letters match without regard to case, as
// Windows compares names.
bool MatchesExcludePattern(std::string_view pattern, std::string_view name, std::string_view path);

// Why a name cannot be an entry name of the archive; empty when it can.
std::string CheckEntryName(const std::u16string& name);
