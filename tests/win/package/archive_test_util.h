// Helpers of the archive tests: a private temporary folder, file bytes,
// test data and hand-built SETUP.DAT images.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace archive_test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, also made this
// process's TMP and TEMP so that every temporary name the code under test
// asks for lands in it (the two Windows families run side by side in one
// Wine prefix). Removed with its files at the end.
class PrivateTempFolder {
public:
    PrivateTempFolder();
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // Path with a trailing backslash.
    const std::wstring& Path() const { return path_; }
    std::wstring File(const wchar_t* name) const { return path_ + name; }
    // Files in the folder matching a pattern such as L"PNT*.TMP".
    int Count(const wchar_t* pattern) const;

private:
    std::wstring path_;
    std::wstring oldTmp_;
    std::wstring oldTemp_;
};

bool WriteBytes(const std::wstring& path, const Bytes& bytes);
bool ReadBytes(const std::wstring& path, Bytes& bytes);
bool Exists(const std::wstring& path);

// Deterministic data that compresses, but not trivially: runs of words,
// numbers and binary noise from a fixed-seed generator.
Bytes MixedData(size_t size, uint32_t seed);
// Data that does not compress at all.
Bytes NoiseData(size_t size, uint32_t seed);

// zlib stream of `data` (level 6), and the same with a Z_SYNC_FLUSH
// after every `flushEvery` input bytes.
Bytes Deflate(const Bytes& data, int level = 6);
Bytes DeflateWithFlushes(const Bytes& data, size_t flushEvery);
// A zlib stream of stored blocks of the given sizes (their sum is the
// data's size; the last block is the final one).
Bytes StoredStream(const Bytes& data, const std::vector<size_t>& blockSizes);
// The 8-byte header and the stream.
Bytes PackedFileOf(uint32_t unpackedSize, const Bytes& stream);

// The checksum of SETUP.DAT computed bit by bit (reflected polynomial
// 0xEDB88320, register starting at 0, no final inversion).
uint32_t BitwiseChecksum(const uint8_t* data, size_t size, uint32_t crc = 0);

// Builds SETUP.DAT images byte by byte from the offsets of the format.
class DatBuilder {
public:
    DatBuilder();
    // Starts group `slot` here (its Offset is the current end).
    void BeginGroup(int slot, const std::u16string& name);
    void File(const std::u16string& name, const Bytes& content, uint32_t extra = 0);
    void Folder(const std::u16string& name);
    void Terminator();
    // Fills signature, version, FileSize, TotalSizes and the checksum.
    Bytes Finish();

private:
    void Entry(const std::u16string& name, uint32_t attributes, uint32_t size, uint32_t stored);
    Bytes bytes_;
    int group_ = -1;
};

void PutU32(Bytes& bytes, size_t offset, uint32_t value);
uint32_t GetU32(const Bytes& bytes, size_t offset);
// Recomputes the checksum field after a test changed the bytes.
void Reseal(Bytes& dat);

}  // namespace archive_test
