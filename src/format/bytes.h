// Little-endian byte access shared by every file format of the package.
//
// The records of the package files are little-endian on disk whatever the
// host is. Nothing here depends on the host's byte order or on how the
// compiler lays out a struct: values are assembled byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

inline uint16_t LoadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t LoadU64(const uint8_t* p) {
    return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}

inline void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void StoreU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline void StoreU64(uint8_t* p, uint64_t v) {
    StoreU32(p, static_cast<uint32_t>(v));
    StoreU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A cursor over a span of bytes. Every read either succeeds whole or
// returns false and leaves the position where it was, so a caller can
// stop at the first failure without having consumed half a value.
class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
    ByteReader(const uint8_t* data, size_t size) : data_(data, size) {}

    size_t Position() const { return pos_; }
    size_t Size() const { return data_.size(); }
    size_t Remaining() const { return data_.size() - pos_; }
    std::span<const uint8_t> Data() const { return data_; }

    // Moves to an absolute position; false when it lies beyond the end.
    bool Seek(size_t position) {
        if (position > data_.size()) return false;
        pos_ = position;
        return true;
    }

    bool Skip(size_t count) {
        if (count > Remaining()) return false;
        pos_ += count;
        return true;
    }

    // Hands out the next `count` bytes in place and moves past them.
    bool View(size_t count, std::span<const uint8_t>& out) {
        if (count > Remaining()) return false;
        out = data_.subspan(pos_, count);
        pos_ += count;
        return true;
    }

    bool ReadBytes(void* dest, size_t count) {
        if (count > Remaining()) return false;
        if (count != 0) std::memcpy(dest, data_.data() + pos_, count);
        pos_ += count;
        return true;
    }

    bool ReadU8(uint8_t& v) {
        if (Remaining() < 1) return false;
        v = data_[pos_++];
        return true;
    }

    bool ReadU16(uint16_t& v) {
        if (Remaining() < 2) return false;
        v = LoadU16(data_.data() + pos_);
        pos_ += 2;
        return true;
    }

    bool ReadU32(uint32_t& v) {
        if (Remaining() < 4) return false;
        v = LoadU32(data_.data() + pos_);
        pos_ += 4;
        return true;
    }

    bool ReadI32(int32_t& v) {
        uint32_t u = 0;
        if (!ReadU32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }

    bool ReadU64(uint64_t& v) {
        if (Remaining() < 8) return false;
        v = LoadU64(data_.data() + pos_);
        pos_ += 8;
        return true;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// Appends little-endian values to a byte vector (used by the builder and
// the tests; the runtime writes its few records from fixed buffers).
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

    size_t Position() const { return out_.size(); }

    // resize + memcpy rather than insert: GCC 12 reports a false
    // stringop-overflow for small inserts into a byte vector.
    void WriteBytes(const void* data, size_t count) {
        if (count == 0) return;
        size_t at = out_.size();
        out_.resize(at + count);
        std::memcpy(out_.data() + at, data, count);
    }
    void WriteBytes(std::span<const uint8_t> data) { WriteBytes(data.data(), data.size()); }
    void WriteZeros(size_t count) { out_.resize(out_.size() + count); }
    void WriteU8(uint8_t v) { WriteBytes(&v, 1); }
    void WriteU16(uint16_t v) {
        uint8_t b[2];
        StoreU16(b, v);
        WriteBytes(b, 2);
    }
    void WriteU32(uint32_t v) {
        uint8_t b[4];
        StoreU32(b, v);
        WriteBytes(b, 4);
    }
    void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
    void WriteU64(uint64_t v) {
        uint8_t b[8];
        StoreU64(b, v);
        WriteBytes(b, 8);
    }

private:
    std::vector<uint8_t>& out_;
};
