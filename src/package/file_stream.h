// Files as the byte sources and sinks of the portable readers: SETUP.DAT
// and the packed files are read through these.
#pragma once

#include <windows.h>

#include <cstdint>

#include "format/byte_stream.h"
#include "platform/handle.h"

// A file opened for reading. Sequential reads cost one ReadFile each: the
// file pointer is only moved when a read does not start where the last one
// ended.
class FileSource final : public ByteSource {
public:
    // Opens `path` for reading with the given sharing (FILE_SHARE_READ keeps
    // writers out while it is open) and takes its size. False when either
    // fails.
    bool Open(const WCHAR* path, DWORD share);
    // Takes over a file opened for reading (and maybe written through this
    // handle before) and takes its size. False, with the file closed, when
    // the size cannot be had.
    bool Adopt(UniqueFile file);
    void Close();
    bool IsOpen() const { return static_cast<bool>(file_); }

    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* dest, size_t count) override;

private:
    UniqueFile file_;
    uint64_t size_ = 0;
    // Where the system's file pointer stands; kUnknown after a failed read.
    static constexpr uint64_t kUnknown = ~uint64_t{0};
    uint64_t pointer_ = kUnknown;
};

// Writes into an open file. A write that fails or comes up short is not
// refused: the sink stops writing and remembers it, so that whoever streams
// into it can still prove its input whole; the file is then shorter than
// its data, which its reader notices.
class FileSink final : public ByteSink {
public:
    explicit FileSink(HANDLE file) : file_(file), failed_(file == INVALID_HANDLE_VALUE || file == nullptr) {}
    bool Write(std::span<const uint8_t> bytes) override;
    bool Failed() const { return failed_; }

private:
    HANDLE file_;
    bool failed_;
};
