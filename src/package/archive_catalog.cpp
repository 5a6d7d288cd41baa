#include "package/archive_catalog.h"

#include <cstring>
#include <cwchar>
#include <span>

#include "format/text16.h"
#include "platform/file_io.h"
#include "platform/sys.h"

namespace {

using file_io::ReadWhole;
using file_io::SeekTo;
using file_io::SizeOfFile;

constexpr DWORD kChecksumChunk = 4096;

}  // namespace

bool ArchiveCatalog::Open(ProgressSink* sink, const WCHAR* sourcePath, const ArchiveDecoder* decoder,
                          bool& outOfSpace) {
    outOfSpace = false;
    Close();
    if (decoder != nullptr) {
        std::unique_ptr<WCHAR[]> unpacked = decoder->Unpack(sink, sourcePath);
        if (!unpacked) return false;
        if (wcslen(unpacked.get()) >= MAX_PATH) {
            // Nowhere to keep the name for the clean-up: remove it now.
            SysDeleteFile(unpacked.get());
            return false;
        }
        wcscpy(path_, unpacked.get());
        keepFile_ = false;
    } else {
        // A cut path would name another file.
        if (sourcePath == nullptr || wcslen(sourcePath) >= MAX_PATH) return false;
        wcscpy(path_, sourcePath);
        keepFile_ = true;
    }

    // Readers only, so nobody can change the file between the check and
    // the last read.
    file_.reset(SysCreateFile(path_, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (!file_) return false;
    filePointer_ = 0;
    if (!Prove(outOfSpace)) {
        file_.reset();
        return false;
    }
    position_ = 0;
    return true;
}

// Header, size, checksum, group table, in that order; the file pointer
// starts at 0.
bool ArchiveCatalog::Prove(bool& outOfSpace) {
    uint8_t head[kArchiveHeaderSize];
    ArchiveHeader header{};
    if (!ReadAt(0, head, sizeof(head)) || !DecodeArchiveHeader(head, header) || !IsArchiveHeaderValid(header)) {
        return false;
    }

    uint64_t size = 0;
    if (!SizeOfFile(file_.get(), size) || size != header.FileSize) {
        outOfSpace = true;
        return false;
    }
    fileSize_ = size;

    uint8_t chunk[kChecksumChunk];
    uint32_t crc = 0;
    for (uint64_t offset = kArchiveHeaderSize; offset < size;) {
        auto count = static_cast<DWORD>(size - offset < kChecksumChunk ? size - offset : kChecksumChunk);
        // A fault while reading is not a damaged archive: no box for it.
        if (!ReadAt(offset, chunk, count)) return false;
        crc = ArchiveChecksum(std::span<const uint8_t>(chunk, count), crc);
        offset += count;
    }
    if (crc != header.Crc) {
        // Body and title in this order: the short phrase is the body.
        MessageBoxW(nullptr, L"SETUP.DAT CRC Error", L"The file Setup.DAT has been corrupted. Setup can not continue.",
                    MB_ICONERROR);
        return false;
    }

    uint8_t record[sizeof(ArchiveGroup)];
    for (size_t i = 0; i < kArchiveGroupCount; ++i) {
        if (!ReadAt(kArchiveGroupTableOffset + i * sizeof(ArchiveGroup), record, sizeof(record))) return false;
        DecodeRecord(record, groups_[i]);
    }
    return true;
}

bool ArchiveCatalog::ReadAt(uint64_t offset, void* dest, DWORD count) {
    if (!file_) return false;
    if (offset != filePointer_) {
        if (!SeekTo(file_.get(), offset)) {
            filePointer_ = kUnknownOffset;
            return false;
        }
        filePointer_ = offset;
    }
    if (!ReadWhole(file_.get(), dest, count)) {
        filePointer_ = kUnknownOffset;
        return false;
    }
    filePointer_ += count;
    return true;
}

const ArchiveGroup* ArchiveCatalog::FindGroup(const WCHAR* name) const {
    if (name == nullptr) return nullptr;
    size_t length = wcslen(name);
    for (const ArchiveGroup& group : groups_) {
        size_t slotLength = FieldLen16(group.Name, std::size(group.Name));
        if (slotLength == length && std::memcmp(group.Name, name, length * sizeof(WCHAR)) == 0) return &group;
    }
    return nullptr;
}

bool ArchiveCatalog::SeekGroup(const WCHAR* name) {
    const ArchiveGroup* group = FindGroup(name);
    if (group == nullptr) return false;
    position_ = group->Offset;
    return true;
}

bool ArchiveCatalog::AddGroupSize(const WCHAR* name, uint32_t& total) const {
    const ArchiveGroup* group = FindGroup(name);
    if (group == nullptr) return false;
    total += group->TotalSize;
    return true;
}

bool ArchiveCatalog::ReadEntry(ArchiveEntry& entry) {
    uint8_t record[sizeof(ArchiveEntry)];
    if (!ReadData(record, sizeof(record))) return false;
    DecodeRecord(record, entry);
    return true;
}

bool ArchiveCatalog::ReadData(void* buffer, uint32_t count) {
    if (!file_ || position_ > fileSize_ || count > fileSize_ - position_) return false;
    if (count != 0 && !ReadAt(position_, buffer, count)) return false;
    position_ += count;
    return true;
}

void ArchiveCatalog::Close() {
    file_.reset();
    filePointer_ = kUnknownOffset;
    if (path_[0] != L'\0' && !keepFile_) SysDeleteFile(path_);
    path_[0] = L'\0';
    keepFile_ = false;
    fileSize_ = 0;
    position_ = 0;
    for (ArchiveGroup& group : groups_) group = ArchiveGroup{};
}

