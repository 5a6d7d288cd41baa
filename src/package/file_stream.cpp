/*
 * Reads and writes open files for the portable code, in pieces that fit the 32-bit counts of the
 * system calls. FileSource takes the size once, in Open or Adopt, and checks every read against
 * it; pointer_ tracks the system's file pointer to save seeks. FileSink keeps accepting data after
 * a failed write and reports the loss through Failed.
 */
#include "package/file_stream.h"

#include <utility>

#include "platform/file_io.h"
#include "platform/sys.h"

bool FileSource::Open(const WCHAR* path, DWORD share) {
    Close();
    file_.reset(SysCreateFile(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_ || !file_io::SizeOfFile(file_.get(), size_)) {
        Close();
        return false;
    }
    pointer_ = 0;
    return true;
}

bool FileSource::Adopt(UniqueFile file) {
    Close();
    file_ = std::move(file);
    if (!file_ || !file_io::SizeOfFile(file_.get(), size_)) {
        Close();
        return false;
    }
    // Wherever the writing left it.
    pointer_ = kUnknown;
    return true;
}

void FileSource::Close() {
    file_.reset();
    size_ = 0;
    pointer_ = kUnknown;
}

bool FileSource::Read(uint64_t offset, void* dest, size_t count) {
    // Written as a subtraction because offset + count could wrap. At size 100, offset 90 allows 10
    // bytes, and offset 100 allows a read of 0.
    if (!file_ || offset > size_ || count > size_ - offset) return false;
    if (offset != pointer_) {
        if (!file_io::SeekTo(file_.get(), offset)) {
            pointer_ = kUnknown;
            return false;
        }
        pointer_ = offset;
    }
    auto* p = static_cast<uint8_t*>(dest);
    while (count != 0) {
        // ReadFile takes 32-bit counts.
        DWORD piece = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        if (!file_io::ReadWhole(file_.get(), p, piece)) {
            // An earlier piece may already be in `dest`, and the system's pointer may have moved,
            // so the next read has to seek.
            pointer_ = kUnknown;
            return false;
        }
        p += piece;
        count -= piece;
        pointer_ += piece;
    }
    return true;
}

bool FileSink::Write(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    while (!failed_ && left != 0) {
        DWORD piece = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        // A failure ends the loop and turns later calls into no-ops, but the result stays true;
        // callers must ask Failed.
        if (!WriteFile(file_, p, piece, &written, nullptr) || written != piece) failed_ = true;
        p += written;
        left -= written;
    }
    return true;
}
