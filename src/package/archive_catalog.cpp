#include "package/archive_catalog.h"

#include <cwchar>
#include <string_view>
#include <utility>

#include "platform/sys.h"
#include "platform/run_log.h"
#include "platform/wide.h"

bool ArchiveCatalog::OpenUnpacked(ProgressSink* sink, const ArchiveDecoder& decoder, ByteSource* packed,
                                  const WCHAR* sourcePath, bool& outOfSpace) {
    ArchiveDecoder::OpenFile unpacked;
    const bool done = packed != nullptr ? decoder.UnpackOpen(sink, *packed, kArchiveHeaderSize, unpacked)
                                        : decoder.UnpackOpen(sink, sourcePath, kArchiveHeaderSize, unpacked);
    if (!done) return false;
    if (wcslen(unpacked.Name.get()) >= MAX_PATH) {
        // Nowhere to keep the name for the clean-up: remove it now.
        unpacked.File.reset();
        SysDeleteFile(unpacked.Name.get());
        return false;
    }
    wcscpy(path_, unpacked.Name.get());
    keepFile_ = false;
    // The file has been open, and closed to writers, since it was made:
    // the checksum taken as it was written holds for what is read from it.
    if (!file_.Adopt(std::move(unpacked.File))) return false;
    return Proven(reader_.Open(file_, unpacked.Checksum), outOfSpace);
}

bool ArchiveCatalog::Open(ProgressSink* sink, const WCHAR* sourcePath, const ArchiveDecoder* decoder,
                          bool& outOfSpace) {
    outOfSpace = false;
    Close();
    if (decoder != nullptr) return OpenUnpacked(sink, *decoder, nullptr, sourcePath, outOfSpace);
    // A cut path would name another file.
    if (sourcePath == nullptr || wcslen(sourcePath) >= MAX_PATH) return false;
    wcscpy(path_, sourcePath);
    keepFile_ = true;
    // Readers only, so nobody can change the file between the check and
    // the last read.
    if (!file_.Open(path_, FILE_SHARE_READ)) return false;
    return Proven(reader_.Open(file_), outOfSpace);
}

bool ArchiveCatalog::Open(ProgressSink* sink, ByteSource& packed, const ArchiveDecoder* decoder, bool& outOfSpace) {
    outOfSpace = false;
    Close();
    if (decoder != nullptr) return OpenUnpacked(sink, *decoder, &packed, nullptr, outOfSpace);
    return Proven(reader_.Open(packed), outOfSpace);
}

bool ArchiveCatalog::Proven(ArchiveError opened, bool& outOfSpace) {
    switch (opened) {
    case ArchiveError::None:
        return true;
    case ArchiveError::SizeMismatch:
        outOfSpace = true;
        break;
    case ArchiveError::BadChecksum:
        // Body and title in this order: the short phrase is the body.
        RunMessageBox(nullptr, L"SETUP.DAT CRC Error", L"The file Setup.DAT has been corrupted. Setup can not continue.",
                    MB_ICONERROR);
        break;
    default:
        // Damage before the checksum, or a fault while reading (not a
        // damaged archive): no box of its own.
        break;
    }
    reader_.Close();
    file_.Close();
    return false;
}

bool ArchiveCatalog::SeekGroup(const WCHAR* name) {
    return name != nullptr && reader_.SeekGroup(std::u16string_view(AsU16(name)));
}

bool ArchiveCatalog::AddGroupSize(const WCHAR* name, uint32_t& total) const {
    return name != nullptr && reader_.AddGroupSize(std::u16string_view(AsU16(name)), total);
}

void ArchiveCatalog::Close() {
    reader_.Close();
    file_.Close();
    if (path_[0] != L'\0' && !keepFile_) SysDeleteFile(path_);
    path_[0] = L'\0';
    keepFile_ = false;
}
