// Files as the format code's byte sources and sinks, so that the builder,
// the verifier and the single-file writer stream what they read and write
// instead of holding it: memory stays the same whatever the payload.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "format/byte_stream.h"
#include "format/packed_file.h"

// A file opened for reading; reads at any offset. Throws PkgError when it
// cannot be opened ("cannot open <what> 'path': reason").
class FileSource final : public ByteSource {
public:
    FileSource(const std::filesystem::path& path, const char* what);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* dest, size_t count) override;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    FILE* file_ = nullptr;
    uint64_t size_ = 0;
    uint64_t at_ = 0;  // where the next read starts without a seek
};

// A new file written as the bytes come, whose earlier bytes can be written
// over. Throws PkgError when it cannot be created; a failed write makes
// every later one fail, and Close names the reason.
class FileSink final : public PatchableSink {
public:
    explicit FileSink(const std::filesystem::path& path);
    ~FileSink() override;  // closes without a word (Close reports)
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool Write(std::span<const uint8_t> bytes) override;
    bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override;
    uint64_t Size() const { return size_; }
    // Closes the file; throws PkgError "cannot write 'path': reason" when
    // any write or the close failed.
    void Close();
    // Why the first failed write failed; empty while none did.
    const std::string& Error() const { return error_; }

private:
    bool Fail(int err);

    std::filesystem::path path_;
    FILE* file_ = nullptr;
    uint64_t size_ = 0;
    std::string error_;
};

// The content of a PackedFile, unpacked as it is read, by the runtime's own
// inflater (InflatePackedFile) on a thread of its own that stays a bounded
// window ahead of the reader. Reads that go forward, the way the archive's
// walker reads, cost one pass over the stream; a read behind the window
// starts the unpacking over. The first kKeptHead bytes are kept, so the
// header and the group table can be read again at no cost.
//
// Size() is the UnpackedSize the header declares; a stream that ends early
// (or damaged) fails the reads past its end. Finish reads to the end and
// tells how the unpacking ended, how many bytes it gave and their archive
// checksum after the archive's header.
class PackedContentSource final : public ByteSource {
public:
    static constexpr size_t kKeptHead = 4096;

    // `packed` (a PackedFile of at least its header) must stay until the
    // source is destroyed.
    explicit PackedContentSource(ByteSource& packed);
    ~PackedContentSource() override;
    PackedContentSource(const PackedContentSource&) = delete;
    PackedContentSource& operator=(const PackedContentSource&) = delete;

    uint64_t Size() const override;
    bool Read(uint64_t offset, void* dest, size_t count) override;

    struct Outcome {
        UnpackError Error = UnpackError::None;
        uint64_t Produced = 0;               // bytes the stream gave
        uint32_t ChecksumAfterHeader = 0;    // ArchiveChecksum of those after the first 114
    };
    Outcome Finish();

private:
    struct Pump;
    ByteSource& packed_;
    uint64_t declared_ = 0;
    std::unique_ptr<Pump> pump_;
};
