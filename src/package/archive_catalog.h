// The catalogue of SETUP.DAT: opens and proves the unpacked archive once,
// keeps its group table and serves sequential reads of entries and data
// through the portable ArchiveReader.
#pragma once

#include <windows.h>

#include <cstdint>

#include "format/archive_format.h"
#include "format/progress_sink.h"
#include "package/archive_decoder.h"
#include "package/file_stream.h"

class ArchiveCatalog {
public:
    ArchiveCatalog() = default;
    ArchiveCatalog(const ArchiveCatalog&) = delete;
    ArchiveCatalog& operator=(const ArchiveCatalog&) = delete;
    ~ArchiveCatalog() { Close(); }

    // Unpacks `sourcePath` ("SETUP.DA_") through `decoder` into a temporary
    // SETUP.DAT, or with a null decoder uses `sourcePath` itself as
    // SETUP.DAT, then proves the file: signature, version, size and
    // checksum. A checksum mismatch shows its message box; nothing else
    // here shows one. `outOfSpace` is set when the file's length differs
    // from the size its header gives (an unpacking that ran out of room).
    //
    // The file stays open, readable but not writable by anyone, from the
    // check until Close, so the bytes that were checked are the bytes that
    // are read.
    bool Open(ProgressSink* sink, const WCHAR* sourcePath, const ArchiveDecoder* decoder, bool& outOfSpace);
    // The same for a SETUP.DA_ that `packed` serves (a single-file
    // installer's, read in place and proven as it is read), which must stay
    // until Close. With a null decoder it is SETUP.DAT itself and is read
    // where it is.
    bool Open(ProgressSink* sink, ByteSource& packed, const ArchiveDecoder* decoder, bool& outOfSpace);

    // Position = the Offset of the first group slot named exactly `name`.
    bool SeekGroup(const WCHAR* name);
    // total += that group's TotalSize; false, total unchanged, when absent.
    bool AddGroupSize(const WCHAR* name, uint32_t& total) const;

    // Read the next 580-byte entry or `count` data bytes at Position and
    // move past them. False, with Position unchanged, when the bytes lie
    // beyond the end of the file, the catalogue is not open, or reading
    // fails (a vanished medium or network share).
    bool ReadEntry(ArchiveEntry& entry) { return reader_.ReadEntry(entry); }
    bool ReadData(void* buffer, uint32_t count) { return reader_.ReadData(buffer, count); }

    uint32_t Position() const { return reader_.Position(); }
    // The reader over the open file, for the walk of a group.
    ArchiveReader& Reader() { return reader_; }
    // The SETUP.DAT in use; empty until Open got that far.
    const WCHAR* Path() const { return path_; }
    // Set when Path is the package's own file, which must survive.
    bool KeepFile() const { return keepFile_; }
    std::span<const ArchiveGroup, kArchiveGroupCount> Groups() const { return reader_.Groups(); }

    // The exit clean-up: closes the file and deletes a temporary SETUP.DAT
    // (never the package's own file), also after a failed Open. Safe to
    // call more than once.
    void Close();

private:
    bool OpenUnpacked(ProgressSink* sink, const ArchiveDecoder& decoder, ByteSource* packed, const WCHAR* sourcePath,
                      bool& outOfSpace);
    bool Proven(ArchiveError opened, bool& outOfSpace);

    WCHAR path_[MAX_PATH] = {};
    FileSource file_;
    ArchiveReader reader_;
    bool keepFile_ = false;
};
