// Where the readers of the formats take their bytes from and where the
// writers send theirs. The runtime serves them from files of bounded
// buffers; the builder, the inspector, the fuzzers and the tests from
// memory. One reader or writer serves all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The number of bytes the source holds.
    virtual uint64_t Size() const = 0;
    // Copies `count` bytes from `offset` into `dest`. False, with nothing
    // usable in `dest`, when they pass the end or cannot be read (a fault
    // of the medium, a network share gone).
    virtual bool Read(uint64_t offset, void* dest, size_t count) = 0;
};

// A source over bytes held in memory by the caller.
class MemorySource final : public ByteSource {
public:
    MemorySource() = default;
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool Read(uint64_t offset, void* dest, size_t count) override;
    std::span<const uint8_t> Bytes() const { return bytes_; }

private:
    std::span<const uint8_t> bytes_;
};

// `size` bytes of another source from `offset` on, as a source of their
// own (offset 0 is the first of them).
class SliceSource final : public ByteSource {
public:
    SliceSource() = default;
    SliceSource(ByteSource& whole, uint64_t offset, uint64_t size) : whole_(&whole), offset_(offset), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* dest, size_t count) override;

private:
    ByteSource* whole_ = nullptr;
    uint64_t offset_ = 0;
    uint64_t size_ = 0;
};

// Takes bytes in order. False when they could not be kept; the writer or
// unpacker then stops.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(std::span<const uint8_t> bytes) = 0;
};

// Collects everything in memory.
class VectorSink final : public ByteSink {
public:
    bool Write(std::span<const uint8_t> bytes) override;
    std::vector<uint8_t> Bytes;
};
