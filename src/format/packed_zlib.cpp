#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "format/alloc_guard.h"
#include "format/packed_file.h"

namespace {

// Compressed bytes handed to zlib per step.
constexpr uInt kSliceSize = kInflateSliceSize;
// Every 50th step goes without a report.
constexpr unsigned kQuietEvery = 50;

// The stream is read and the output written through these two bounded
// windows.
constexpr size_t kInputWindow = 256 * 1024;
static_assert(kInputWindow >= kSliceSize);
constexpr size_t kOutputWindow = 256 * 1024;

// The compressed stream of the source (which starts at `base`), served
// slice by slice from a window that is refilled from the source when a
// slice lies outside it.
class StreamInput {
public:
    StreamInput(ByteSource& source, uint64_t base, uint64_t length, uint8_t* window)
        : source_(source), base_(base), length_(length), window_(window) {}

    // Points `out` at `count` bytes of the stream starting at `offset`.
    bool Slice(uint64_t offset, uInt count, const uint8_t*& out) {
        if (offset < start_ || offset + count > start_ + filled_) {
            uint64_t want = std::min<uint64_t>(kInputWindow, length_ - offset);
            filled_ = 0;
            if (count > want || !source_.Read(base_ + offset, window_, static_cast<size_t>(want))) {
                return false;
            }
            start_ = offset;
            filled_ = want;
        }
        out = window_ + (offset - start_);
        return true;
    }

private:
    ByteSource& source_;
    uint64_t base_;
    uint64_t length_;
    uint8_t* window_;
    uint64_t start_ = 0;
    uint64_t filled_ = 0;
};

// Collects inflated bytes and hands them to the sink a window at a time.
// After a refused write nothing more is handed over.
class StreamOutput {
public:
    StreamOutput(ByteSink& sink, uint8_t* window) : sink_(sink), window_(window) {}

    uint8_t* Tail() { return window_ + used_; }
    size_t Free() const { return kOutputWindow - used_; }
    void Commit(size_t count) { used_ += count; }
    bool Failed() const { return failed_; }

    void Flush() {
        if (!failed_ && used_ != 0 && !sink_.Write(std::span<const uint8_t>(window_, used_))) failed_ = true;
        used_ = 0;
    }

private:
    ByteSink& sink_;
    uint8_t* window_;
    size_t used_ = 0;
    bool failed_ = false;
};

// One inflate call with Z_SYNC_FLUSH into all the room that is left
// (limit - produced), as if the whole output were one buffer: the output
// window is flushed and inflate called again as long as only the window
// stopped it. The result is the one a single call would give: Z_OK when
// anything was consumed or produced, Z_BUF_ERROR when nothing could be.
int InflateStep(z_stream& z, StreamOutput& out, uint64_t& produced, uint64_t limit) {
    bool progress = false;
    for (;;) {
        if (out.Free() == 0) out.Flush();
        auto room = static_cast<uInt>(std::min<uint64_t>(out.Free(), limit - produced));
        z.next_out = out.Tail();
        z.avail_out = room;
        uInt inBefore = z.avail_in;
        int result = inflate(&z, Z_SYNC_FLUSH);
        uInt made = room - z.avail_out;
        out.Commit(made);
        produced += made;
        if (made != 0 || z.avail_in != inBefore) progress = true;
        if (result == Z_OK && z.avail_out == 0 && produced < limit) continue;
        if (result == Z_BUF_ERROR && progress) result = Z_OK;
        return result;
    }
}

}  // namespace

UnpackError InflatePackedFile(ByteSource& source, ByteSink& sink, ProgressSink* progress) {
    const uint64_t fileSize = source.Size();
    if (fileSize < kPackedFileHeaderSize) return UnpackError::NoHeader;
    uint8_t head[kPackedFileHeaderSize];
    if (!source.Read(0, head, sizeof(head))) return UnpackError::ReadFailed;
    PackedFileHeader header{};
    DecodeRecord(head, header);
    return InflateStream(source, kPackedFileHeaderSize, fileSize - kPackedFileHeaderSize, header.UnpackedSize, sink,
                         progress);
}

UnpackError InflateStream(ByteSource& source, uint64_t offset, uint64_t length, uint64_t limit, ByteSink& sink,
                          ProgressSink* progress, uint64_t* unusedInput) {
    if (unusedInput != nullptr) *unusedInput = 0;
    // One block for both windows; nothing else grows with the file.
    std::unique_ptr<uint8_t[]> windows(new (std::nothrow) uint8_t[kInputWindow + kOutputWindow]);
    if (!windows) return UnpackError::OutOfMemory;
    StreamInput input(source, offset, length, windows.get());
    StreamOutput output(sink, windows.get() + kInputWindow);

    z_stream z{};
    auto first = static_cast<uInt>(std::min<uint64_t>(length, kSliceSize));
    const uint8_t* slice = nullptr;
    if (first != 0 && !input.Slice(0, first, slice)) return UnpackError::ReadFailed;
    z.next_in = const_cast<Bytef*>(slice);
    z.avail_in = first;
    if (inflateInit2(&z, 15) != Z_OK) return UnpackError::OutOfMemory;

    const uint64_t range = length / 100;
    // The end of what zlib has been given.
    uint64_t fed = first;
    uint64_t consumed = 0;
    uint64_t produced = 0;
    unsigned steps = 0;
    UnpackError error = UnpackError::BadStream;
    for (;;) {
        // The end offset of the slice in zlib's hands. A slice that a step
        // did not use up is counted again; the bar only creeps ahead then,
        // and only on the way to a failure (no room left for the output).
        consumed += z.avail_in;
        int result = InflateStep(z, output, produced, limit);
        if (result == Z_STREAM_END) {
            output.Flush();
            error = output.Failed() ? UnpackError::WriteFailed : UnpackError::None;
            if (unusedInput != nullptr) *unusedInput = length - fed + z.avail_in;
            break;
        }
        ++steps;
        if (z.avail_in == 0 && consumed < length) {
            auto next = static_cast<uInt>(std::min<uint64_t>(length - consumed, kSliceSize));
            if (!input.Slice(consumed, next, slice)) {
                error = UnpackError::ReadFailed;
                break;
            }
            z.next_in = const_cast<Bytef*>(slice);
            z.avail_in = next;
            fed = consumed + next;
        }
        if (steps % kQuietEvery != 0 && progress != nullptr) progress->ReportProgress(0, range, consumed / 100);
        if (output.Failed()) {
            error = UnpackError::WriteFailed;
            break;
        }
        if (result == Z_OK) continue;
        // No progress: either the input ran out before the end marker (a
        // cut stream) or the output is full with input left over.
        bool inputLeft = z.avail_in != 0 || consumed < length;
        if (result == Z_BUF_ERROR && produced == limit && inputLeft) {
            error = UnpackError::TooLarge;
        } else if (result == Z_MEM_ERROR) {
            error = UnpackError::OutOfMemory;
        }
        break;
    }
    inflateEnd(&z);
    return error;
}

bool UnpackBytes(std::span<const uint8_t> file, std::vector<uint8_t>& out, UnpackError* error) {
    UnpackError result = UnpackError::NoHeader;
    MemorySource source(file);
    VectorSink sink;
    PackedFileHeader header;
    std::span<const uint8_t> stream;
    if (ParsePackedFile(file, header, stream)) {
        SETUP_TRY {
            // Room for the whole output at once, but never more than the
            // stream could produce: a lying header cannot demand gigabytes.
            sink.Bytes.reserve(static_cast<size_t>(std::min<uint64_t>(header.UnpackedSize, MaxInflatedSize(stream.size()))));
            result = InflatePackedFile(source, sink);
        } SETUP_CATCH_BAD_ALLOC {
            result = UnpackError::OutOfMemory;
        }
        // The only sink failure is a failed allocation.
        if (result == UnpackError::WriteFailed) result = UnpackError::OutOfMemory;
    }
    if (result == UnpackError::None) out.swap(sink.Bytes);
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
        case UnpackError::ReadFailed: return "the packed file could not be read";
        case UnpackError::WriteFailed: return "the unpacked data could not be written";
    }
    return "unknown error";
}
