// Packing, for the builder and the tests. Apart from the unpacking so that
// the setup program, which only unpacks, carries no deflate code.
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "format/alloc_guard.h"
#include "format/block_deflate.h"
#include "format/packed_file.h"

// The file is built in a local vector and swapped into `out` at the end, so a failure leaves `out`
// as it was.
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

// Both `failed` and `finished` are final: once either is set, Write and Finish return false.
struct PackedFileWriter::State {
    State(PatchableSink& sink, uint32_t r, int level, unsigned jobs, size_t head)
        : out(sink), reserved(r), headSize(head), zlib(sink, level, jobs, head) {}

    // Runs at the first Write or Finish, so the call that triggers it reports a refused header.
    // Later calls write nothing and only repeat whether anything has failed.
    bool Start() {
        if (started) return !failed;
        started = true;
        // UnpackedSize is written over when the content is complete.
        uint8_t header[kPackedFileHeaderSize];
        EncodePackedFileHeader(PackedFileHeader{reserved, 0}, header);
        if (!out.Write(header)) failed = true;
        return !failed;
    }

    PatchableSink& out;
    uint32_t reserved;
    size_t headSize;
    bool started = false;
    bool failed = false;
    bool finished = false;
    ZlibStreamWriter zlib;
};

// A null State from the allocation is not reported here; Write and Finish then return false and
// both sizes read 0.
PackedFileWriter::PackedFileWriter(PatchableSink& out, uint32_t reserved, int level, unsigned jobs, size_t headSize)
    : state_(new (std::nothrow) State(out, reserved, level, jobs, headSize)) {}

// Defined here because unique_ptr can delete State only where the type is complete.
PackedFileWriter::~PackedFileWriter() = default;

bool PackedFileWriter::Write(std::span<const uint8_t> bytes) {
    State* s = state_.get();
    if (s == nullptr || s->finished || !s->Start()) return false;
    // Subtracting keeps the check from overflowing: at a ContentSize of 4294967290, 5 more bytes
    // pass and 6 are refused before zlib sees them.
    if (bytes.size() > std::numeric_limits<uint32_t>::max() - s->zlib.ContentSize() || !s->zlib.Write(bytes)) {
        s->failed = true;
        return false;
    }
    return true;
}

bool PackedFileWriter::Finish(std::span<const uint8_t> head) {
    State* s = state_.get();
    // Start is needed here too: without any Write, the header has not gone out yet.
    if (s == nullptr || s->finished || !s->Start()) return false;
    // Set before the work, so Finish cannot be retried, even after a failure.
    s->finished = true;
    if (!s->zlib.Finish(head)) {
        s->failed = true;
        return false;
    }
    uint8_t header[kPackedFileHeaderSize];
    EncodePackedFileHeader(PackedFileHeader{s->reserved, static_cast<uint32_t>(s->zlib.ContentSize())}, header);
    // Stored bytes are not compressed, so the head can be replaced in place without moving what
    // follows. The header goes last; until then its UnpackedSize is 0.
    if ((s->headSize != 0 && !s->out.WriteAt(kPackedFileHeaderSize + kZlibStoredHeadOffset, head)) ||
        !s->out.WriteAt(0, header)) {
        s->failed = true;
        return false;
    }
    return true;
}

uint64_t PackedFileWriter::ContentSize() const { return state_ ? state_->zlib.ContentSize() : 0; }

// Counts the header as soon as Start has run, even if the sink refused it.
uint64_t PackedFileWriter::FileSize() const {
    return state_ && state_->started ? kPackedFileHeaderSize + state_->zlib.StreamSize() : 0;
}
