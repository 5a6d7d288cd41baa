// What the builder reads and changes in the Windows programs it puts into
// a package: that SETUP.EXE and PNUNS20.EXE are programs for x86 or x64,
// the version resource of SETUP.EXE, and the header checksum that covers
// the whole file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Empty when `file` is a Windows program (not a DLL) for x86 or x64 and
// sets `machine` to "x86" or "x64"; else what it is instead.
std::string CheckWindowsProgram(std::span<const uint8_t> file, std::string& machine);

// The texts of a version resource's string table the builder fills, by
// their keys ("ProductName", "CompanyName", ...), and the numeric version
// of its fixed part (file and product alike), when there is one.
struct VersionStamp {
    std::vector<std::pair<std::string, std::u16string>> Texts;
    std::optional<std::array<uint16_t, 4>> Numbers;
};

struct StampResult {
    std::string Problem;              // empty: stamped
    std::vector<std::string> Cut;     // "ProductName": texts longer than their room, cut to it
    std::vector<std::string> Missing; // keys the resource has no room for
};

// Writes `stamp` into every version resource (RT_VERSION) of the program
// in place: each text into the room its string already takes (the rest
// filled with NULs; the block sizes stay as they are), the numbers into
// VS_FIXEDFILEINFO. The resource directory is walked from the header's
// data directory; every offset is checked before it is used. The header
// checksum is not touched (see SetPeChecksum).
StampResult StampVersionResource(std::vector<uint8_t>& file, const VersionStamp& stamp);

// The dotted numbers of a version text ("1.2", "2.0.1.7") as the four
// numbers of a VS_FIXEDFILEINFO; nothing when the text is anything else.
std::optional<std::array<uint16_t, 4>> ParseDottedVersion(std::u16string_view text);

// The header checksum of a PE file (the algorithm of the image help
// library's CheckSumMappedFile): the file summed as 16-bit words with the
// carries folded back, the checksum field itself left out, plus the length.
uint32_t PeChecksum(std::span<const uint8_t> file);

// Writes PeChecksum into the optional header; false when the file has none.
bool SetPeChecksum(std::vector<uint8_t>& file);

// Seals the program of a single-file installer: its one seal resource
// (format/single_file.h) gets Sealed 1 and the SHA-256 of the trailer that
// is appended to it (SingleFileTrailerSha256). Empty when sealed, else what is wrong (the program has no
// seal: not this runtime's SETUP.EXE). The header checksum is not touched.
std::string SealSingleFileProgram(std::vector<uint8_t>& file, std::span<const uint8_t, 32> trailerSha256);

// The program's seal, as SETUP.EXE reads it from its own image. Empty when
// it has exactly one, else what is wrong.
struct SingleFileSeal;
std::string ReadSingleFileSeal(std::span<const uint8_t> file, SingleFileSeal& seal);
