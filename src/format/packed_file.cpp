/*
 * Splits a packed file into header and stream, encodes headers and bounds the inflated size.
 */
#include "format/packed_file.h"

bool ParsePackedFile(std::span<const uint8_t> file, PackedFileHeader& header, std::span<const uint8_t>& stream) {
    if (file.size() < kPackedFileHeaderSize) return false;
    DecodeRecord(file.data(), header);
    // A view into `file`, not a copy.
    stream = file.subspan(kPackedFileHeaderSize);
    return true;
}

void EncodePackedFileHeader(const PackedFileHeader& header, uint8_t (&bytes)[kPackedFileHeaderSize]) {
    EncodeRecord(header, bytes);
}

// 10 compressed bytes give 10578.
uint64_t MaxInflatedSize(uint64_t compressedLength) {
    return compressedLength * 1032 + 258;
}
