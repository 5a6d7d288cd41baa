/*
 * Turns a packed file into a temporary file on disk, optionally with a checksum taken during the
 * writing. Unpack and UnpackOpen both end in UnpackInto, where inflated bytes pass through a
 * ChecksumSink into a FileSink on the new file. Unpack closes the file and hands back its name,
 * while UnpackOpen hands back name, open handle and checksum together. A failure to unpack deletes
 * the temporary file; a failed write does not count as one.
 */
#include "package/archive_decoder.h"

#include <cstdint>
#include <new>
#include <utility>

#include "format/archive_format.h"
#include "format/packed_file.h"
#include "package/file_stream.h"
#include "platform/handle.h"
#include "platform/sys.h"

bool MakeTempFileName(WCHAR* name) {
    WCHAR folder[MAX_PATH];
    DWORD length = SysGetTempPath(MAX_PATH, folder);
    // A result of MAX_PATH or more is the size the path would need.
    if (length == 0 || length >= MAX_PATH) return false;
    // A unique number of 0 makes the system pick the name and create the file, so from here on a
    // failing caller has a file to delete.
    return SysGetTempFileName(folder, L"PNT", 0, name) != 0;
}

namespace {

// Hands the bytes on and takes the checksum of those past `from`.
class ChecksumSink final : public ByteSink {
public:
    ChecksumSink(ByteSink& next, uint64_t from) : next_(next), from_(from) {}
    bool Write(std::span<const uint8_t> bytes) override {
        // Only the part of a block past `from_` is summed. With `from_` 100, `offset_` 60 and a
        // block of 64 bytes, 124 > 100, so 40 bytes are skipped and 24 summed. All bytes still go
        // on to `next_`.
        if (offset_ + bytes.size() > from_) {
            const size_t skip = offset_ >= from_ ? 0 : static_cast<size_t>(from_ - offset_);
            checksum_ = ArchiveChecksum(bytes.subspan(skip), checksum_);
        }
        offset_ += bytes.size();
        return next_.Write(bytes);
    }
    uint32_t Checksum() const { return checksum_; }

private:
    ByteSink& next_;
    uint64_t from_;
    uint64_t offset_ = 0;
    uint32_t checksum_ = 0;
};

// Inflates `source` into a new temporary file, opened as `share` allows
// others and left open in `file`.
bool UnpackInto(ProgressSink* sink, ByteSource* source, DWORD share, uint64_t checksumFrom, WCHAR* name,
                UniqueFile& file, uint32_t& checksum) {
    if (!MakeTempFileName(name)) return false;
    bool ok = false;
    if (source != nullptr && source->Size() >= kPackedFileHeaderSize) {
        // Created before inflating, as the data go out as they are made;
        // a file that cannot be created counts as a write that failed.
        file.reset(SysCreateFile(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        // Without a handle the sink starts out failed and drops the data, yet the stream is still
        // inflated to its end. `ok` therefore speaks for the packed input alone, not for the disk.
        FileSink output(file ? file.get() : INVALID_HANDLE_VALUE);
        ChecksumSink checked(output, checksumFrom);
        ok = InflatePackedFile(*source, checked, sink) == UnpackError::None;
        checksum = checked.Checksum();
    }
    if (!ok) {
        // The handle must go first: it was opened without delete sharing, so the deletion would
        // fail while it is open.
        file.reset();
        SysDeleteFile(name);
    }
    return ok;
}

bool UnpackInto(ProgressSink* sink, const WCHAR* sourcePath, DWORD share, uint64_t checksumFrom, WCHAR* name,
                UniqueFile& file, uint32_t& checksum) {
    FileSource source;
    const bool opened = source.Open(sourcePath, FILE_SHARE_READ);
    // A source that did not open travels on as null, so that the other overload handles this
    // failure too and removes the temporary file.
    return UnpackInto(sink, opened ? &source : nullptr, share, checksumFrom, name, file, checksum);
}

}  // namespace

std::unique_ptr<WCHAR[]> ArchiveDecoder::Unpack(ProgressSink* sink, const WCHAR* sourcePath) const {
    std::unique_ptr<WCHAR[]> name(new (std::nothrow) WCHAR[kUnpackedNameCapacity]);
    if (!name) return nullptr;
    name[0] = L'\0';
    UniqueFile file;
    uint32_t checksum = 0;
    // No stream reaches offset UINT64_MAX, so no checksum is computed. `file` closes on return,
    // which lets the caller open the result by name.
    if (!UnpackInto(sink, sourcePath, 0, UINT64_MAX, name.get(), file, checksum)) return nullptr;
    return name;
}

namespace {

template <typename Source>
bool UnpackKeptOpen(ProgressSink* sink, Source source, uint64_t checksumFrom, ArchiveDecoder::OpenFile& out) {
    // Drops what an earlier call left in `out`, closing its file. Name is filled in only on
    // success.
    out = ArchiveDecoder::OpenFile{};
    std::unique_ptr<WCHAR[]> name(new (std::nothrow) WCHAR[kUnpackedNameCapacity]);
    if (!name) return false;
    name[0] = L'\0';
    if (!UnpackInto(sink, source, FILE_SHARE_READ, checksumFrom, name.get(), out.File, out.Checksum)) return false;
    out.Name = std::move(name);
    return true;
}

}  // namespace

bool ArchiveDecoder::UnpackOpen(ProgressSink* sink, const WCHAR* sourcePath, uint64_t checksumFrom,
                                OpenFile& out) const {
    return UnpackKeptOpen(sink, sourcePath, checksumFrom, out);
}

bool ArchiveDecoder::UnpackOpen(ProgressSink* sink, ByteSource& source, uint64_t checksumFrom, OpenFile& out) const {
    return UnpackKeptOpen(sink, &source, checksumFrom, out);
}

ArchiveDecoder& ProcessDecoder() {
    static ArchiveDecoder decoder;
    return decoder;
}
