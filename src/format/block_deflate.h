// Deflating on every core: a stream cut into blocks of a fixed size, each
// deflated on its own by a pool of worker threads, the results joined in
// order into one deflate stream that any inflater reads in one pass.
//
// Every block but the last ends with a sync flush (an empty stored block):
// its bits end on a byte boundary with the final-block bit clear, so the
// next block's bits simply follow. Each block is deflated with the 32 KiB
// before it as its dictionary, so that matches reach back across the joins
// as they would in one pass. A block's output depends on its bytes, the
// bytes before it and the level only, never on the number of workers or on
// which of them took it: the same input gives the same bytes on any
// machine. Memory is bounded by the blocks in flight (about two per
// worker), whatever the length of the stream.
//
// The builder's writers use it; SETUP.EXE, which only inflates, does not
// link it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "format/byte_stream.h"

// The uncompressed bytes of one block. Fixed, so that the output does not
// depend on the machine; large enough that the joins cost nothing
// measurable (a sync marker and a fresh code table per MiB).
constexpr size_t kDeflateBlockSize = 1024 * 1024;
// How far back a deflate match reaches, and so the dictionary of a block.
constexpr size_t kDeflateWindowSize = 32 * 1024;
// The most workers a deflater starts.
constexpr unsigned kMaxDeflateJobs = 64;

// Raw deflate data (RFC 1951) of everything written, to `out`.
class BlockDeflater final : public ByteSink {
public:
    // `level` as zlib takes it (0..9, or -1 for its default). `jobs`
    // workers deflate the blocks (at most kMaxDeflateJobs); with 1, or for
    // a stream of one block, the calling thread deflates them itself and
    // no thread is started.
    BlockDeflater(ByteSink& out, int level, unsigned jobs);
    ~BlockDeflater() override;
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // Takes uncompressed bytes. False when zlib, the memory or `out`
    // failed; the deflater is then unusable.
    bool Write(std::span<const uint8_t> bytes) override;
    // Deflates what is left as the final block and writes every block still
    // in flight; false on any failure. Nothing may be written after it.
    bool Finish();

    uint64_t BytesIn() const;
    uint64_t BytesOut() const;
    // zlib's Adler-32 of the bytes written, for the zlib wrapper.
    uint32_t Adler32() const;

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

// The zlib format (RFC 1950) around a BlockDeflater: the two-byte header
// zlib itself writes for `level`, the deflate data, the Adler-32 of the
// content. The first `storedHead` bytes written (at most 65535) go into one
// stored block of their own, at a fixed place in the output
// (kZlibStoredHeadOffset), so that a writer that learns them only at the
// end can write them over there without changing any length; Finish then
// takes them for the checksum.
constexpr uint64_t kZlibStoredHeadOffset = 2 + 5;  // zlib header, stored block header
constexpr size_t kMaxZlibStoredHead = 65535;

class ZlibStreamWriter final : public ByteSink {
public:
    ZlibStreamWriter(ByteSink& out, int level, unsigned jobs, size_t storedHead = 0);
    bool Write(std::span<const uint8_t> bytes) override;
    // `head`: the final value of the stored head (storedHead bytes; empty
    // when there is none). Writes the checksum; false on any failure.
    bool Finish(std::span<const uint8_t> head = {});

    // Content bytes taken so far.
    uint64_t ContentSize() const { return headTaken_ + deflater_.BytesIn(); }
    // Bytes written to `out` so far.
    uint64_t StreamSize() const { return written_ + deflater_.BytesOut(); }

private:
    bool Start();
    bool Emit(std::span<const uint8_t> bytes);

    ByteSink& out_;
    int level_;
    size_t storedHead_;
    size_t headTaken_ = 0;
    uint64_t written_ = 0;  // by this writer itself, not by the deflater
    bool started_ = false;
    bool failed_ = false;
    bool finished_ = false;
    BlockDeflater deflater_;
};

// The Adler-32 of A followed by B from those of A and of B and B's length,
// for any length.
uint32_t CombineAdler32(uint32_t first, uint32_t second, uint64_t secondLength);

// The two-byte zlib header zlib writes for `level` (no preset dictionary).
void ZlibHeaderFor(int level, uint8_t (&header)[2]);
