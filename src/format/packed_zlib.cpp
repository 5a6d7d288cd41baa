#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "format/packed_file.h"

bool PackBytes(std::span<const uint8_t> data, uint32_t reserved, std::vector<uint8_t>& out) {
    if (data.size() > std::numeric_limits<uint32_t>::max()) return false;
    try {
        uLongf bound = compressBound(static_cast<uLong>(data.size()));
        std::vector<uint8_t> bytes(kPackedFileHeaderSize + bound);
        PackedFileHeader header{reserved, static_cast<uint32_t>(data.size())};
        uint8_t head[kPackedFileHeaderSize];
        EncodePackedFileHeader(header, head);
        std::copy_n(head, kPackedFileHeaderSize, bytes.begin());
        uLongf produced = bound;
        if (compress2(bytes.data() + kPackedFileHeaderSize, &produced, data.data(), static_cast<uLong>(data.size()),
                      Z_BEST_COMPRESSION) != Z_OK) {
            return false;
        }
        bytes.resize(kPackedFileHeaderSize + produced);
        out.swap(bytes);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

UnpackError Inflate(std::span<const uint8_t> stream, uint32_t unpackedSize, std::vector<uint8_t>& out) {
    // Room for exactly UnpackedSize bytes, but never more than the stream
    // could produce: the result is the same and a lying header cannot
    // demand gigabytes.
    uint64_t room = std::min<uint64_t>(unpackedSize, MaxInflatedSize(stream.size()));
    out.resize(static_cast<size_t>(room));

    z_stream z{};
    if (inflateInit(&z) != Z_OK) return UnpackError::OutOfMemory;
    UnpackError result = UnpackError::BadStream;
    size_t consumed = 0;
    // zlib refuses a null output pointer even when no room is asked for.
    uint8_t none = 0;
    z.next_out = room != 0 ? out.data() : &none;
    z.avail_out = static_cast<uInt>(room);
    for (;;) {
        // Slices keep avail_in within zlib's 32-bit counter on any host.
        if (z.avail_in == 0 && consumed < stream.size()) {
            size_t slice = std::min<size_t>(stream.size() - consumed, 1u << 20);
            z.next_in = const_cast<Bytef*>(stream.data() + consumed);
            z.avail_in = static_cast<uInt>(slice);
            consumed += slice;
        }
        int rc = inflate(&z, Z_SYNC_FLUSH);
        if (rc == Z_STREAM_END) {
            out.resize(z.total_out);
            result = UnpackError::None;
            break;
        }
        if (rc == Z_OK) continue;
        // No progress: either the input ran out before the end marker (a
        // cut stream) or the output is full with input left over.
        bool inputLeft = z.avail_in != 0 || consumed < stream.size();
        if (rc == Z_BUF_ERROR && z.avail_out == 0 && inputLeft) {
            result = UnpackError::TooLarge;
        } else if (rc == Z_MEM_ERROR) {
            result = UnpackError::OutOfMemory;
        }
        break;
    }
    inflateEnd(&z);
    return result;
}

}  // namespace

bool UnpackBytes(std::span<const uint8_t> file, std::vector<uint8_t>& out, UnpackError* error) {
    UnpackError result = UnpackError::None;
    PackedFileHeader header;
    std::span<const uint8_t> stream;
    std::vector<uint8_t> bytes;
    if (!ParsePackedFile(file, header, stream)) {
        result = UnpackError::NoHeader;
    } else {
        try {
            result = Inflate(stream, header.UnpackedSize, bytes);
        } catch (const std::bad_alloc&) {
            result = UnpackError::OutOfMemory;
        }
    }
    if (result == UnpackError::None) out.swap(bytes);
    if (error != nullptr) *error = result;
    return result == UnpackError::None;
}

const char* UnpackErrorText(UnpackError error) {
    switch (error) {
        case UnpackError::None: return "no error";
        case UnpackError::NoHeader: return "the packed file is shorter than its 8-byte header";
        case UnpackError::OutOfMemory: return "out of memory";
        case UnpackError::BadStream: return "the compressed stream is damaged or incomplete";
        case UnpackError::TooLarge: return "the compressed stream holds more than the header's unpacked size";
    }
    return "unknown error";
}
