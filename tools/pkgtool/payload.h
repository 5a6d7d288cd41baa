// The payload of a package: one tree of files and folders per archive
// group, collected from the payload folders and the [[file]] settings of
// the manifest and checked against what the setup program can place.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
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
// to `notes`. Throws PkgError naming the manifest line or the payload path.
Payload CollectPayload(const Manifest& manifest, std::vector<std::string>& notes);

// Why a name cannot be an entry name of the archive; empty when it can.
std::string CheckEntryName(const std::u16string& name);
