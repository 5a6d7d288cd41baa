#include "package/archive_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "format/packed_file.h"
#include "platform/file_io.h"
#include "platform/handle.h"
#include "platform/sys.h"

namespace {

// Compressed bytes handed to zlib per step. The size only paces the
// progress reports; it is part of what the progress bar shows, so it
// stays fixed.
constexpr uInt kSliceSize = 1024;
// Every 50th step goes without a report.
constexpr unsigned kQuietEvery = 50;

// The stream is read and the output written through these two bounded
// buffers, so memory stays the same whatever the archive's size.
constexpr DWORD kInputWindow = 64 * 1024;
constexpr DWORD kOutputWindow = 256 * 1024;

using file_io::ReadWhole;
using file_io::SeekTo;
using file_io::SizeOfFile;

// The compressed stream of the source, served slice by slice from a
// window that is refilled from the file when a slice lies outside it.
class StreamInput {
public:
    StreamInput(HANDLE file, uint64_t length, uint8_t* window) : file_(file), length_(length), window_(window) {}

    // Points `out` at `count` bytes of the stream starting at `offset`.
    bool Slice(uint64_t offset, uInt count, const uint8_t*& out) {
        if (offset < start_ || offset + count > start_ + filled_) {
            uint64_t want = std::min<uint64_t>(kInputWindow, length_ - offset);
            filled_ = 0;
            if (!SeekTo(file_, kPackedFileHeaderSize + offset)) return false;
            if (!ReadWhole(file_, window_, static_cast<DWORD>(want))) return false;
            start_ = offset;
            filled_ = want;
            if (count > filled_) return false;
        }
        out = window_ + (offset - start_);
        return true;
    }

private:
    HANDLE file_;
    uint64_t length_;
    uint8_t* window_;
    uint64_t start_ = 0;
    uint64_t filled_ = 0;
};

// Collects inflated bytes and writes them to the temporary file a window
// at a time. After the first failed or short write nothing more is
// written; inflating goes on so that the stream is still proven whole.
class FileOutput {
public:
    FileOutput(HANDLE file, uint8_t* window) : file_(file), window_(window), failed_(file == INVALID_HANDLE_VALUE) {}

    uint8_t* Tail() { return window_ + used_; }
    DWORD Free() const { return kOutputWindow - used_; }
    void Commit(DWORD count) { used_ += count; }

    void Flush() {
        if (!failed_ && used_ != 0) {
            DWORD written = 0;
            if (!WriteFile(file_, window_, used_, &written, nullptr) || written != used_) failed_ = true;
        }
        used_ = 0;
    }

private:
    HANDLE file_;
    uint8_t* window_;
    DWORD used_ = 0;
    bool failed_;
};

// One inflate call with Z_SYNC_FLUSH into all the room that is left
// (limit - produced), as if the whole output were one buffer: the output
// window is flushed and inflate called again as long as only the window
// stopped it. The result is the one a single call would give: Z_OK when
// anything was consumed or produced, Z_BUF_ERROR when nothing could be.
int InflateStep(z_stream& z, FileOutput& out, uint64_t& produced, uint64_t limit) {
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

// Inflates the `length` compressed bytes of `input` into `out`, at most
// `limit` bytes. True when the stream reached its end.
bool InflateStream(ProgressSink* sink, StreamInput& input, uint64_t length, uint64_t limit, FileOutput& out) {
    z_stream z{};
    auto first = static_cast<uInt>(std::min<uint64_t>(length, kSliceSize));
    const uint8_t* slice = nullptr;
    if (first != 0 && !input.Slice(0, first, slice)) return false;
    z.next_in = const_cast<Bytef*>(slice);
    z.avail_in = first;
    if (inflateInit2(&z, 15) != Z_OK) return false;

    const uint64_t range = length / 100;
    uint64_t consumed = 0;
    uint64_t produced = 0;
    unsigned steps = 0;
    bool ok = false;
    for (;;) {
        // The end offset of the slice in zlib's hands. A slice that a step
        // did not use up is counted again; the bar only creeps ahead then,
        // and only on the way to a failure (no room left for the output).
        consumed += z.avail_in;
        int result = InflateStep(z, out, produced, limit);
        if (result == Z_STREAM_END) {
            ok = true;
            break;
        }
        ++steps;
        if (z.avail_in == 0 && consumed < length) {
            auto next = static_cast<uInt>(std::min<uint64_t>(length - consumed, kSliceSize));
            if (!input.Slice(consumed, next, slice)) break;
            z.next_in = const_cast<Bytef*>(slice);
            z.avail_in = next;
        }
        if (steps % kQuietEvery != 0 && sink != nullptr) {
            sink->ReportProgress(0, range, consumed / 100);
        }
        if (result != Z_OK) break;
    }
    inflateEnd(&z);
    return ok;
}

struct VirtualDeleter {
    void operator()(void* p) const { VirtualFree(p, 0, MEM_RELEASE); }
};

}  // namespace

bool MakeTempFileName(WCHAR* name) {
    WCHAR folder[MAX_PATH];
    DWORD length = SysGetTempPath(MAX_PATH, folder);
    // A result of MAX_PATH or more is the size the path would need.
    if (length == 0 || length >= MAX_PATH) return false;
    return SysGetTempFileName(folder, L"PNT", 0, name) != 0;
}

std::unique_ptr<WCHAR[]> ArchiveDecoder::Unpack(ProgressSink* sink, const WCHAR* sourcePath) const {
    std::unique_ptr<WCHAR[]> name(new (std::nothrow) WCHAR[kUnpackedNameCapacity]);
    if (!name) return nullptr;
    name[0] = L'\0';
    if (!MakeTempFileName(name.get())) return nullptr;

    bool ok = false;
    {
        UniqueFile source(SysCreateFile(sourcePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        uint8_t head[kPackedFileHeaderSize];
        uint64_t fileSize = 0;
        bool sized = source && SizeOfFile(source.get(), fileSize);
        // One block for both windows, straight from the system: the
        // windows are large and short-lived.
        std::unique_ptr<uint8_t, VirtualDeleter> windows(
            static_cast<uint8_t*>(VirtualAlloc(nullptr, kInputWindow + kOutputWindow, MEM_COMMIT, PAGE_READWRITE)));
        if (sized && windows && fileSize >= kPackedFileHeaderSize && ReadWhole(source.get(), head, sizeof(head))) {
            PackedFileHeader header{};
            DecodeRecord(head, header);
            uint64_t length = fileSize - kPackedFileHeaderSize;
            // Created before inflating, as the data now goes out as it is
            // made; a file that cannot be created is treated as a write
            // that failed.
            UniqueFile target(SysCreateFile(name.get(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
            StreamInput input(source.get(), length, windows.get());
            FileOutput output(target ? target.get() : INVALID_HANDLE_VALUE, windows.get() + kInputWindow);
            ok = InflateStream(sink, input, length, header.UnpackedSize, output);
            if (ok) output.Flush();
        }
    }
    if (!ok) {
        SysDeleteFile(name.get());
        return nullptr;
    }
    return name;
}

ArchiveDecoder& ProcessDecoder() {
    static ArchiveDecoder decoder;
    return decoder;
}
