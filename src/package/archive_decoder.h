// Unpacking of PackedFiles ("SETUP.DA_", "SETUP.OP_") into temporary files.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>

#include "format/byte_stream.h"
#include "format/progress_sink.h"
#include "platform/handle.h"

// Characters in the name buffer that Unpack hands back.
constexpr size_t kUnpackedNameCapacity = 520;

// Creates a new empty file "PNTxxxx.TMP" in the system temporary folder
// and writes its full path into `name` (room for MAX_PATH characters).
// False, with nothing created, when either system call fails or the
// temporary folder's path does not fit.
bool MakeTempFileName(WCHAR* name);

// Stateless; the process keeps one (ProcessDecoder) and hands it to the
// options reader and the archive catalogue.
class ArchiveDecoder {
public:
    // Inflates the PackedFile at `sourcePath` into a new temporary file and
    // returns that file's full path, or null when the source is missing or
    // unreadable or its stream is damaged or longer than the header's
    // UnpackedSize; a failed call leaves no temporary file behind. The
    // caller owns the returned name and the file, and deletes the file
    // when done.
    //
    // A stream that ends early gives a file of the length it produced. A
    // failed or short write (a full temporary drive) still returns the
    // name: the file is then shorter than the data it should hold, which
    // the archive catalogue reports as lack of space.
    //
    // `sink` (may be null) gets ReportProgress(0, L / 100, consumed / 100)
    // in units of 100 compressed bytes, L being the stream's length, at
    // full width (the sink fits them to its bar).
    std::unique_ptr<WCHAR[]> Unpack(ProgressSink* sink, const WCHAR* sourcePath) const;

    // An unpacked file kept open: its name, the handle that wrote it (read
    // and write access; others may only read it, from its creation on),
    // and the checksum (ArchiveChecksum) of the bytes written after the
    // first `checksumFrom`, taken as they went out.
    struct OpenFile {
        std::unique_ptr<WCHAR[]> Name;
        UniqueFile File;
        uint32_t Checksum = 0;
    };
    // Unpack, with the file kept open as above: no other program can
    // change it between the unpacking and the last read, and the checksum
    // needs no second pass over it. The same failures and the same
    // progress reports.
    bool UnpackOpen(ProgressSink* sink, const WCHAR* sourcePath, uint64_t checksumFrom, OpenFile& out) const;
    // The same for a packed file served by `source` (a single-file
    // installer's SETUP.DA_, read in place).
    bool UnpackOpen(ProgressSink* sink, ByteSource& source, uint64_t checksumFrom, OpenFile& out) const;
};

// The decoder of this process.
ArchiveDecoder& ProcessDecoder();
