// PackedFile unpacking: a header's UnpackedSize must never make the
// unpacker use more memory than the stream could fill.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/packed_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    if (UnpackBytes({data, size}, out)) {
        PackedFileHeader header;
        std::span<const uint8_t> stream;
        if (!ParsePackedFile({data, size}, header, stream) || out.size() > header.UnpackedSize) abort();
    }
    return 0;
}
