// PackedFile: the container of "SETUP.DA_" and of the options file. An
// 8-byte header (a uint32 the packer may use freely, then the unpacked
// size) followed by one zlib-format stream that runs to the end of file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "format/byte_stream.h"
#include "format/progress_sink.h"
#include "format/record_codec.h"

struct PackedFileHeader {
    uint32_t Reserved;      // written by the packer, never interpreted
    uint32_t UnpackedSize;  // size of the unpacked file in bytes
};

SETUP_RECORD_FIELDS(PackedFileHeader, SETUP_FIELD(Reserved) SETUP_FIELD(UnpackedSize));

static_assert(sizeof(PackedFileHeader) == 8);
static_assert(offsetof(PackedFileHeader, UnpackedSize) == 4);

constexpr size_t kPackedFileHeaderSize = sizeof(PackedFileHeader);

// Reads the header; false when the file is shorter than 8 bytes. `stream`
// receives the compressed bytes that follow it.
bool ParsePackedFile(std::span<const uint8_t> file, PackedFileHeader& header, std::span<const uint8_t>& stream);

void EncodePackedFileHeader(const PackedFileHeader& header, uint8_t (&bytes)[kPackedFileHeaderSize]);

// The most bytes a zlib stream of `compressedLength` bytes can inflate to
// (deflate cannot exceed 1032 output bytes per input byte). An unpacker may
// cap its output buffer at this without changing any result: a stream can
// never fill more, so a header that claims a larger UnpackedSize cannot
// make it allocate memory that no data could use.
uint64_t MaxInflatedSize(uint64_t compressedLength);

// --- zlib: packing and unpacking --------------------------------------
// (kept in packed_zlib.cpp so that programs that only parse headers do not
// pull in zlib.)

// Packs `data` into a complete PackedFile (header + zlib stream).
bool PackBytes(std::span<const uint8_t> data, uint32_t reserved, std::vector<uint8_t>& out);

// A sink whose earlier bytes can be written over: the place of a header
// that is known only when everything after it has gone out.
class PatchableSink : public ByteSink {
public:
    // Writes `bytes` over what was written at `offset` (counted from the
    // sink's first byte); they must lie within what was written.
    virtual bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes) = 0;
};

// Writes a PackedFile while its content is still being made, in bounded
// memory whatever its length: the header, then one zlib stream whose
// deflate data comes in blocks from `jobs` worker threads (see
// block_deflate.h), each written out as soon as the blocks before it are.
// The first `headSize` content bytes (at most 65535) go into a stored block
// of their own: Finish writes their final value over them, and the
// UnpackedSize over the header's, when the whole content is known. The
// bytes are the same whatever `jobs` is.
class PackedFileWriter final : public ByteSink {
public:
    PackedFileWriter(PatchableSink& out, uint32_t reserved, int level, unsigned jobs, size_t headSize = 0);
    ~PackedFileWriter() override;
    PackedFileWriter(const PackedFileWriter&) = delete;
    PackedFileWriter& operator=(const PackedFileWriter&) = delete;

    // Content bytes, in order. False when the content would reach 4 GiB
    // (UnpackedSize is 32 bits), or zlib, the memory or the sink failed.
    bool Write(std::span<const uint8_t> bytes) override;
    // `head`: the final first `headSize` bytes of the content.
    bool Finish(std::span<const uint8_t> head = {});

    uint64_t ContentSize() const;
    uint64_t FileSize() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

enum class UnpackError {
    None,
    NoHeader,       // shorter than 8 bytes
    OutOfMemory,
    BadStream,      // not a valid zlib stream, or it ends before its end marker
    TooLarge,       // the stream produces more than UnpackedSize bytes
    ReadFailed,     // the source could not deliver bytes it holds
    WriteFailed,    // the sink refused bytes
};

// Unpacks the PackedFile in `source` into `sink`, as the runtime does: the
// stream is read through a bounded window and handed to zlib (zlib format,
// 15-bit window, Z_SYNC_FLUSH) in slices of kInflateSliceSize bytes; the
// output goes to
// the sink through a bounded window, so memory stays the same whatever the
// file's size. The output may be shorter than UnpackedSize when the stream
// ends early, never longer.
//
// `progress` (may be null) gets ReportProgress(0, L / 100, consumed / 100)
// after every step but every 50th, L being the stream's length and consumed
// the end offset of the slice handed to zlib: the bar runs in units of 100
// compressed bytes. A stream of at most one slice that ends in its first
// step reports nothing.
//
// The slice paces the reports; it is large enough that zlib spends its
// time inflating rather than starting and stopping (slices of a kilobyte
// halved its speed; 16 KiB still cost 5 %), and small enough that the bar
// has a thousand steps and more on a large archive to choose its
// thousandths from.
constexpr uint32_t kInflateSliceSize = 64 * 1024;
UnpackError InflatePackedFile(ByteSource& source, ByteSink& sink, ProgressSink* progress = nullptr);

// The loop behind it, for any zlib stream of `length` bytes at `offset` of
// `source` that inflates to at most `limit` bytes (the single-file
// installer's files as well): the same windows, slices and reports.
// `unusedInput` (may be null) receives, once the stream has ended, how many
// of its `length` bytes came after its end marker.
UnpackError InflateStream(ByteSource& source, uint64_t offset, uint64_t length, uint64_t limit, ByteSink& sink,
                          ProgressSink* progress = nullptr, uint64_t* unusedInput = nullptr);

// The same for a PackedFile held in memory, into `out` (left alone on a
// failure).
bool UnpackBytes(std::span<const uint8_t> file, std::vector<uint8_t>& out, UnpackError* error = nullptr);

const char* UnpackErrorText(UnpackError error);
