#include "file_streams.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "format/archive_format.h"
#include "pkg_error.h"
#include "pkg_files.h"

namespace fs = std::filesystem;

namespace {

FILE* OpenFile(const fs::path& path, bool write) {
#ifdef _WIN32
    return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

// Offsets past 2 GiB, on every platform (long is 32 bits on Windows).
bool SeekTo(FILE* f, uint64_t offset, int whence = SEEK_SET) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<__int64>(offset), whence) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), whence) == 0;
#endif
}

bool TellIn(FILE* f, uint64_t& offset) {
#ifdef _WIN32
    const __int64 at = _ftelli64(f);
#else
    const off_t at = ftello(f);
#endif
    if (at < 0) return false;
    offset = static_cast<uint64_t>(at);
    return true;
}

// What the sink's file buffer holds before it goes to the system: the
// archive's 580-byte entries go out in a few calls rather than one each.
constexpr size_t kSinkBuffer = 256 * 1024;

}  // namespace

// --- FileSource -------------------------------------------------------------

FileSource::FileSource(const fs::path& path, const char* what) : path_(path) {
    file_ = OpenFile(path, false);
    if (file_ == nullptr) {
        throw PkgError("cannot open " + std::string(what) + " '" + DisplayPath(path) + "': " + std::strerror(errno));
    }
    if (!SeekTo(file_, 0, SEEK_END) || !TellIn(file_, size_) || !SeekTo(file_, 0)) {
        std::fclose(file_);
        file_ = nullptr;
        throw PkgError("cannot read " + std::string(what) + " '" + DisplayPath(path) + "': " + std::strerror(errno));
    }
}

FileSource::~FileSource() {
    if (file_ != nullptr) std::fclose(file_);
}

bool FileSource::Read(uint64_t offset, void* dest, size_t count) {
    if (offset > size_ || count > size_ - offset) return false;
    if (count == 0) return true;
    if (offset != at_) {
        if (!SeekTo(file_, offset)) return false;
        at_ = offset;
    }
    const size_t got = std::fread(dest, 1, count, file_);
    at_ += got;
    if (got != count) {
        // A short read leaves the stream's position unknown to us.
        std::clearerr(file_);
        at_ = UINT64_MAX;
        return false;
    }
    return true;
}

// --- FileSink ---------------------------------------------------------------

FileSink::FileSink(const fs::path& path) : path_(path) {
    file_ = OpenFile(path, true);
    if (file_ == nullptr) throw PkgError("cannot create '" + DisplayPath(path) + "': " + std::strerror(errno));
    std::setvbuf(file_, nullptr, _IOFBF, kSinkBuffer);
}

FileSink::~FileSink() {
    if (file_ != nullptr) std::fclose(file_);
}

bool FileSink::Fail(int err) {
    if (error_.empty()) error_ = err != 0 ? std::strerror(err) : "the write failed (disk full?)";
    return false;
}

bool FileSink::Write(std::span<const uint8_t> bytes) {
    if (!error_.empty() || file_ == nullptr) return false;
    errno = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return Fail(errno);
    size_ += bytes.size();
    return true;
}

bool FileSink::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (!error_.empty() || file_ == nullptr) return false;
    if (offset > size_ || bytes.size() > size_ - offset) return Fail(EINVAL);
    errno = 0;
    if (!SeekTo(file_, offset)) return Fail(errno);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return Fail(errno);
    if (!SeekTo(file_, size_)) return Fail(errno);
    return true;
}

void FileSink::Close() {
    if (file_ == nullptr) return;
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) Fail(errno);
    if (!error_.empty()) throw PkgError("cannot write '" + DisplayPath(path_) + "': " + error_);
}

// --- PackedContentSource ----------------------------------------------------

// The unpacking thread and the window between it and the reader. The
// thread runs InflatePackedFile into this sink, whose Write waits while the
// window is full; the reader takes bytes out of it in order.
struct PackedContentSource::Pump final : ByteSink {
    static constexpr size_t kWindow = 1024 * 1024;

    explicit Pump(ByteSource& source) : packed(source), ring(new uint8_t[kWindow]) {
        thread = std::thread([this] {
            const UnpackError result = InflatePackedFile(packed, *this);
            std::lock_guard<std::mutex> lock(mutex);
            error = result;
            ended = true;
            changed.notify_all();
        });
    }

    ~Pump() override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
        }
        changed.notify_all();
        if (thread.joinable()) thread.join();
    }

    // On the unpacking thread.
    bool Write(std::span<const uint8_t> bytes) override {
        // The archive's checksum and the kept head are taken here, as the
        // bytes come, so that they cover everything the stream gives.
        const uint64_t at = made;
        if (at + bytes.size() > kArchiveHeaderSize) {
            const uint64_t skip = at < kArchiveHeaderSize ? kArchiveHeaderSize - at : 0;
            checksum = ArchiveChecksum(bytes.subspan(static_cast<size_t>(skip)), checksum);
        }
        if (at < kKeptHead) {
            const size_t keep = std::min(bytes.size(), static_cast<size_t>(kKeptHead - at));
            std::memcpy(head + at, bytes.data(), keep);
        }
        made += bytes.size();
        while (!bytes.empty()) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return cancelled || produced - consumed < kWindow; });
            if (cancelled) return false;
            const size_t room = kWindow - static_cast<size_t>(produced - consumed);
            const size_t start = static_cast<size_t>(produced % kWindow);
            const size_t take = std::min({bytes.size(), room, kWindow - start});
            lock.unlock();
            // Only this thread writes the free part of the window.
            std::memcpy(ring.get() + start, bytes.data(), take);
            lock.lock();
            produced += take;
            changed.notify_all();
            bytes = bytes.subspan(take);
        }
        return true;
    }

    // On the reader's thread: waits until `end` bytes were produced or the
    // stream ended; true when they were.
    bool WaitFor(uint64_t end) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return ended || produced >= end; });
        return produced >= end;
    }

    // Moves the reader `count` bytes on, copying them to `dest` unless it is
    // null. False when the stream ends first.
    bool Take(uint8_t* dest, uint64_t count) {
        while (count > 0) {
            uint64_t have = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return ended || produced > consumed; });
                have = produced - consumed;
            }
            if (have == 0) return false;
            const size_t start = static_cast<size_t>(consumed % kWindow);
            const size_t take = static_cast<size_t>(std::min<uint64_t>({count, have, kWindow - start}));
            if (dest != nullptr) {
                std::memcpy(dest, ring.get() + start, take);
                dest += take;
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                consumed += take;
            }
            changed.notify_all();
            count -= take;
        }
        return true;
    }

    ByteSource& packed;
    std::unique_ptr<uint8_t[]> ring;
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t produced = 0;  // stream bytes put into the window
    uint64_t consumed = 0;  // stream bytes the reader has passed
    bool ended = false;
    bool cancelled = false;
    UnpackError error = UnpackError::None;
    // The unpacking thread's own, read by the reader once the bytes they
    // cover were produced (the window's lock orders the two).
    uint64_t made = 0;
    uint32_t checksum = 0;
    uint8_t head[kKeptHead] = {};
    std::thread thread;
};

PackedContentSource::PackedContentSource(ByteSource& packed) : packed_(packed) {
    uint8_t header[kPackedFileHeaderSize];
    if (packed.Size() >= kPackedFileHeaderSize && packed.Read(0, header, sizeof header)) {
        PackedFileHeader h{};
        DecodeRecord(header, h);
        declared_ = h.UnpackedSize;
    }
    pump_ = std::make_unique<Pump>(packed_);
}

PackedContentSource::~PackedContentSource() = default;

uint64_t PackedContentSource::Size() const { return declared_; }

bool PackedContentSource::Read(uint64_t offset, void* dest, size_t count) {
    if (offset > declared_ || count > declared_ - offset) return false;
    auto* out = static_cast<uint8_t*>(dest);
    if (offset + count <= kKeptHead) {
        if (!pump_->WaitFor(offset + count)) return false;
        if (count != 0) std::memcpy(out, pump_->head + offset, count);
        return true;
    }
    if (offset < pump_->consumed) {
        // Behind the window: from the start again.
        pump_.reset();
        pump_ = std::make_unique<Pump>(packed_);
    }
    return pump_->Take(nullptr, offset - pump_->consumed) && pump_->Take(out, count);
}

PackedContentSource::Outcome PackedContentSource::Finish() {
    // Whatever is left, to the end of the stream.
    while (pump_->Take(nullptr, Pump::kWindow)) {
    }
    pump_->thread.join();
    Outcome o;
    o.Error = pump_->error;
    o.Produced = pump_->made;
    o.ChecksumAfterHeader = pump_->checksum;
    return o;
}
