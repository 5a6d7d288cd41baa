// Packing, for the builder and the tests. Apart from the unpacking so that
// the setup program, which only unpacks, carries no deflate code.
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "format/alloc_guard.h"
#include "format/packed_file.h"

bool PackBytes(std::span<const uint8_t> data, uint32_t reserved, std::vector<uint8_t>& out) {
    if (data.size() > std::numeric_limits<uint32_t>::max()) return false;
    SETUP_TRY {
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
    } SETUP_CATCH_BAD_ALLOC {
        return false;
    }
}
