#include "package/archive_decoder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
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
    return SysGetTempFileName(folder, L"PNT", 0, name) != 0;
}

namespace {

// Hands the bytes on and takes the checksum of those past `from`.
class ChecksumSink final : public ByteSink {
public:
    ChecksumSink(ByteSink& next, uint64_t from) : next_(next), from_(from) {}
    bool Write(std::span<const uint8_t> bytes) override {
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

// Hands the bytes to a thread of its own, which passes them on to `next`
// (the checksum and the file), so that inflating overlaps with
// checksumming and writing where there is more than one processor. The
// bytes wait in a few fixed slots, so memory stays the same whatever the
// size of the file. Where no thread or memory can be had, the bytes are
// passed on at once.
class WriterThread final : public ByteSink {
public:
    explicit WriterThread(ByteSink& next) : next_(next) {
        slots_.reset(new (std::nothrow) uint8_t[kSlots * kSlotSize]);
        free_.reset(CreateSemaphoreW(nullptr, kSlots, kSlots, nullptr));
        filled_.reset(CreateSemaphoreW(nullptr, 0, kSlots, nullptr));
        if (slots_ && free_ && filled_) thread_.reset(CreateThread(nullptr, 0, &Run, this, 0, nullptr));
    }
    ~WriterThread() { Finish(); }
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;

    bool Write(std::span<const uint8_t> bytes) override {
        if (!thread_) return next_.Write(bytes);
        while (!bytes.empty()) {
            const size_t piece = bytes.size() < kSlotSize ? bytes.size() : kSlotSize;
            WaitForSingleObject(free_.get(), INFINITE);
            std::memcpy(slots_.get() + head_ * kSlotSize, bytes.data(), piece);
            sizes_[head_] = piece;
            head_ = (head_ + 1) % kSlots;
            ReleaseSemaphore(filled_.get(), 1, nullptr);
            bytes = bytes.subspan(piece);
        }
        return true;
    }

    // Returns when every byte has been passed on.
    void Finish() {
        if (!thread_) return;
        WaitForSingleObject(free_.get(), INFINITE);
        sizes_[head_] = 0;  // the end: no write is empty
        ReleaseSemaphore(filled_.get(), 1, nullptr);
        WaitForSingleObject(thread_.get(), INFINITE);
        thread_.reset();
    }

private:
    static constexpr LONG kSlots = 4;
    static constexpr size_t kSlotSize = 256 * 1024;

    static DWORD WINAPI Run(void* self) {
        static_cast<WriterThread*>(self)->Drain();
        return 0;
    }
    void Drain() {
        for (size_t tail = 0;; tail = (tail + 1) % kSlots) {
            WaitForSingleObject(filled_.get(), INFINITE);
            const size_t size = sizes_[tail];
            if (size == 0) return;
            next_.Write(std::span<const uint8_t>(slots_.get() + tail * kSlotSize, size));
            ReleaseSemaphore(free_.get(), 1, nullptr);
        }
    }

    ByteSink& next_;
    std::unique_ptr<uint8_t[]> slots_;
    size_t sizes_[kSlots] = {};
    size_t head_ = 0;
    // Kernel handles, closed as files are.
    UniqueFile free_;
    UniqueFile filled_;
    UniqueFile thread_;
};

// Inflates `sourcePath` into a new temporary file, opened as `share`
// allows others; the file is left open in `file` when `keep`.
bool UnpackInto(ProgressSink* sink, const WCHAR* sourcePath, DWORD share, uint64_t checksumFrom, WCHAR* name,
                UniqueFile& file, uint32_t& checksum) {
    if (!MakeTempFileName(name)) return false;
    bool ok = false;
    {
        FileSource source;
        if (source.Open(sourcePath, FILE_SHARE_READ) && source.Size() >= kPackedFileHeaderSize) {
            // Created before inflating, as the data go out as they are made;
            // a file that cannot be created counts as a write that failed.
            file.reset(SysCreateFile(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
            FileSink output(file ? file.get() : INVALID_HANDLE_VALUE);
            ChecksumSink checked(output, checksumFrom);
            WriterThread writer(checked);
            ok = InflatePackedFile(source, writer, sink) == UnpackError::None;
            writer.Finish();
            checksum = checked.Checksum();
        }
    }
    if (!ok) {
        file.reset();
        SysDeleteFile(name);
    }
    return ok;
}

}  // namespace

std::unique_ptr<WCHAR[]> ArchiveDecoder::Unpack(ProgressSink* sink, const WCHAR* sourcePath) const {
    std::unique_ptr<WCHAR[]> name(new (std::nothrow) WCHAR[kUnpackedNameCapacity]);
    if (!name) return nullptr;
    name[0] = L'\0';
    UniqueFile file;
    uint32_t checksum = 0;
    if (!UnpackInto(sink, sourcePath, 0, UINT64_MAX, name.get(), file, checksum)) return nullptr;
    return name;
}

bool ArchiveDecoder::UnpackOpen(ProgressSink* sink, const WCHAR* sourcePath, uint64_t checksumFrom,
                                OpenFile& out) const {
    out = OpenFile{};
    std::unique_ptr<WCHAR[]> name(new (std::nothrow) WCHAR[kUnpackedNameCapacity]);
    if (!name) return false;
    name[0] = L'\0';
    if (!UnpackInto(sink, sourcePath, FILE_SHARE_READ, checksumFrom, name.get(), out.File, out.Checksum)) return false;
    out.Name = std::move(name);
    return true;
}

ArchiveDecoder& ProcessDecoder() {
    static ArchiveDecoder decoder;
    return decoder;
}
