/*
 * Bounds-checked reads from memory or from a window of another source, and a sink that reports
 * exhausted memory as false.
 */
#include "format/byte_stream.h"

#include <cstring>
#include <new>

#include "format/alloc_guard.h"

bool MemorySource::Read(uint64_t offset, void* dest, size_t count) {
    // Subtracting after the first test avoids a wrapping sum: size 10, offset 8 allows count 2,
    // not 3.
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    if (count != 0) std::memcpy(dest, bytes_.data() + offset, count);
    return true;
}

bool SliceSource::Read(uint64_t offset, void* dest, size_t count) {
    if (whole_ == nullptr || offset > size_ || count > size_ - offset) return false;
    return whole_->Read(offset_ + offset, dest, count);
}

bool VectorSink::Write(std::span<const uint8_t> bytes) {
    SETUP_TRY {
        Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
        return true;
    } SETUP_CATCH_BAD_ALLOC {
        return false;
    }
}
