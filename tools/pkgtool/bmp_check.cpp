/*
 * Walks a BMP file's headers from front to back and stops at the first problem, which it returns
 * as a message for the package's author. Sizes, offsets and header fields are checked in an order
 * where each test makes the reads after it stay inside the buffer. The pixels themselves are not
 * decoded; for uncompressed and bit-field pictures their length is worked out from the header and
 * compared with the file.
 */
#include "bmp_check.h"

#include <cstdlib>

#include "format/bytes.h"

std::string CheckBmpFile(std::span<const uint8_t> file) {
    constexpr size_t kFileHeader = 14;
    // 26 bytes cover the file header and the smallest bitmap header, so the fixed reads up to the
    // header size field need no further test.
    if (file.size() < kFileHeader + 12) return "too short for a BMP file (" + std::to_string(file.size()) + " bytes)";
    const uint8_t* p = file.data();
    if (p[0] != 'B' || p[1] != 'M') return "not a BMP file (it does not begin with \"BM\")";
    uint32_t declared = LoadU32(p + 2);
    // Only a declared size above the real one is refused; extra bytes after the picture pass.
    if (declared > file.size()) {
        return "truncated: the header declares " + std::to_string(declared) + " bytes, the file has " +
               std::to_string(file.size());
    }
    uint32_t dataOffset = LoadU32(p + 10);
    uint32_t headerSize = LoadU32(p + 14);
    // The setup program loads its pictures with LoadImage, which reads the
    // core, info, V4 and V5 headers.
    if (headerSize != 12 && headerSize != 40 && headerSize != 108 && headerSize != 124) {
        return "a bitmap header of " + std::to_string(headerSize) +
               " bytes, which Windows does not read (save it as a Windows BMP: 40-byte header)";
    }
    // Must come before the fields are read: the longer headers are read up to offset 33, beyond
    // the 26 bytes known so far.
    if (kFileHeader + headerSize > file.size()) return "truncated inside the bitmap header";
    int64_t width = 0, height = 0;
    uint16_t planes = 0, bits = 0;
    uint32_t compression = 0;
    // The 12-byte header has unsigned 16-bit sizes and no compression field, so compression stays
    // 0.
    if (headerSize == 12) {
        width = LoadU16(p + 18);
        height = LoadU16(p + 20);
        planes = LoadU16(p + 22);
        bits = LoadU16(p + 24);
    } else {
        width = static_cast<int32_t>(LoadU32(p + 18));
        // The sign matters: a negative height marks a top-down picture.
        height = static_cast<int32_t>(LoadU32(p + 22));
        planes = LoadU16(p + 26);
        bits = LoadU16(p + 28);
        compression = LoadU32(p + 30);
    }
    if (width <= 0 || height == 0) return "the bitmap has no pixels";
    if (planes != 1) return "the bitmap header gives " + std::to_string(planes) + " planes instead of 1";
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return "unsupported colour depth of " + std::to_string(bits) + " bits";
    }
    // LoadImage draws uncompressed, run-length (8 and 4 bits, bottom-up) and
    // bit-field (16 and 32 bits) pictures; JPEG and PNG inside a BMP are for
    // printers only.
    switch (compression) {
        case 0: break;
        case 1:
        case 2:
            if (bits != (compression == 1 ? 8 : 4) || height < 0) {
                return "run-length compression with " + std::to_string(bits) + " bits" +
                       (height < 0 ? " top-down" : "") + ", which Windows does not draw (save it uncompressed)";
            }
            break;
        case 3:
            if (bits != 16 && bits != 32) {
                return "bit-field pixels of " + std::to_string(bits) + " bits, which Windows does not draw";
            }
            break;
        case 4:
        case 5:
            return std::string(compression == 4 ? "JPEG" : "PNG") +
                   " data inside a BMP, which Windows does not draw on screen (save it as an uncompressed BMP)";
        default: return "compression " + std::to_string(compression) + ", which Windows does not know";
    }
    if (dataOffset < kFileHeader + headerSize || dataOffset > file.size()) {
        return "the pixel data offset " + std::to_string(dataOffset) + " lies outside the file";
    }
    // Uncompressed (BI_RGB) and bit-field pictures: the rows must all be there.
    if (compression == 0 || compression == 3) {
        // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words,
        // 12 bytes.
        uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
        uint64_t need = stride * static_cast<uint64_t>(std::llabs(height));
        // The sum cannot wrap: need is at most 2^64 - 2^33, and the offset is below 2^32.
        if (dataOffset + need > file.size()) {
            return "truncated: the pixel data needs " + std::to_string(need) + " bytes from offset " +
                   std::to_string(dataOffset) + ", the file has " + std::to_string(file.size() - dataOffset);
        }
    }
    return {};
}
