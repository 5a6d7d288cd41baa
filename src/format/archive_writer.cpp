/*
 * Builds an archive in a single forward pass through a ByteSink, without ever seeking back. Start
 * reserves zeros for the header and group table; entries, file data and terminators then go
 * through Emit, which advances the write position and the running checksum together. The group
 * slot, folder depth and file bytes still owed decide which call is legal next, and a refused call
 * or sink failure sets a flag that makes all later calls fail. Finish emits nothing: it returns
 * the real head for the caller to write over the zeros.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "format/alloc_guard.h"
#include "format/archive_format.h"
#include "format/text16.h"

namespace {

constexpr uint64_t kMaxArchiveSize = std::numeric_limits<uint32_t>::max();

}  // namespace

bool ArchiveWriter::Fail() {
    failed_ = true;
    return false;
}

bool ArchiveWriter::Emit(std::span<const uint8_t> bytes) {
    // Offsets and FileSize are 32-bit: the archive must stay below 4 GiB.
    if (bytes.size() > kMaxArchiveSize - written_) return Fail();
    if (!sink_.Write(bytes)) return Fail();
    if (written_ >= kArchiveEntriesOffset) crc_ = ArchiveChecksum(bytes, crc_);
    written_ += bytes.size();
    return true;
}

bool ArchiveWriter::EmitEntry(const ArchiveEntry& entry) {
    uint8_t bytes[sizeof(ArchiveEntry)];
    EncodeRecord(entry, bytes);
    return Emit(bytes);
}

bool ArchiveWriter::Start() {
    if (started_ || failed_) return Fail();
    started_ = true;
    uint8_t zeros[kArchiveEntriesOffset] = {};
    // Goes straight to the sink rather than through Emit, so these placeholder zeros never enter
    // crc_.
    if (!sink_.Write(zeros)) return Fail();
    written_ = kArchiveEntriesOffset;
    return true;
}

bool ArchiveWriter::BeginGroup(size_t slot, std::u16string_view name) {
    if (!started_ || failed_ || finished_ || group_ >= 0 || slot >= kArchiveGroupCount || used_[slot]) return Fail();
    ArchiveGroup& g = groups_[slot];
    if (name.empty() || name.size() >= std::size(g.Name)) return Fail();
    g = ArchiveGroup{};
    std::copy(name.begin(), name.end(), g.Name);
    // The first group begun gets offset 554. The cast loses nothing because Emit keeps written_
    // within 32 bits.
    g.Offset = static_cast<uint32_t>(written_);
    used_[slot] = true;
    group_ = static_cast<int>(slot);
    depth_ = 0;
    return true;
}

bool ArchiveWriter::BeginFile(const ArchiveEntry& entry, uint32_t size) {
    if (failed_ || group_ < 0 || inFile_) return Fail();
    if (!IsBareEntryName(entry.Name, std::size(entry.Name)) || IsTerminatorEntry(entry)) return Fail();
    ArchiveGroup& g = groups_[group_];
    // Checked before anything is emitted, so the group's 32-bit sum cannot wrap.
    if (size > std::numeric_limits<uint32_t>::max() - g.TotalSize) return Fail();
    ArchiveEntry e = entry;
    // With the directory bit left set, a reader would take the file's data for the entries of a
    // folder.
    e.Attributes &= ~kFileAttributeDirectory;
    e.Size = size;
    e.StoredSize = size;
    // No Fail() needed here: Emit has already recorded the failure.
    if (!EmitEntry(e)) return false;
    g.TotalSize += size;
    fileLeft_ = size;
    inFile_ = true;
    return true;
}

bool ArchiveWriter::AppendData(std::span<const uint8_t> bytes) {
    if (failed_ || !inFile_ || bytes.size() > fileLeft_) return Fail();
    if (!Emit(bytes)) return false;
    fileLeft_ -= bytes.size();
    return true;
}

bool ArchiveWriter::EndFile() {
    // The entry already promised StoredSize bytes; ending short would make a reader swallow the
    // next entry as data.
    if (failed_ || !inFile_ || fileLeft_ != 0) return Fail();
    inFile_ = false;
    return true;
}

bool ArchiveWriter::AddFile(const ArchiveEntry& entry, std::span<const uint8_t> content) {
    if (content.size() > std::numeric_limits<uint32_t>::max()) return Fail();
    return BeginFile(entry, static_cast<uint32_t>(content.size())) && AppendData(content) && EndFile();
}

bool ArchiveWriter::BeginFolder(const ArchiveEntry& entry) {
    if (failed_ || group_ < 0 || inFile_) return Fail();
    if (!IsBareEntryName(entry.Name, std::size(entry.Name)) || IsTerminatorEntry(entry)) return Fail();
    // With 128 folders open, a 129th is refused.
    if (depth_ + 1 > kMaxArchiveFolderDepth) return Fail();
    ArchiveEntry e = entry;
    e.Attributes |= kFileAttributeDirectory;
    e.Size = 0;
    e.StoredSize = 0;
    if (!EmitEntry(e)) return false;
    ++depth_;
    return true;
}

bool ArchiveWriter::EndFolder() {
    if (failed_ || group_ < 0 || inFile_ || depth_ == 0) return Fail();
    if (!EmitEntry(MakeArchiveTerminator())) return false;
    --depth_;
    return true;
}

bool ArchiveWriter::EndGroup() {
    // Every folder must be closed first, since the terminator written next ends the group's top
    // level.
    if (failed_ || group_ < 0 || inFile_ || depth_ != 0) return Fail();
    if (!EmitEntry(MakeArchiveTerminator())) return false;
    group_ = -1;
    return true;
}

bool ArchiveWriter::Finish(uint8_t (&head)[kArchiveEntriesOffset], std::span<const uint8_t> prologue) {
    if (!started_ || failed_ || finished_ || group_ >= 0 || prologue.size() > 80) return Fail();
    finished_ = true;
    std::memset(head, 0, sizeof(head));
    uint8_t* table = head + kArchiveGroupTableOffset;
    for (size_t i = 0; i < kArchiveGroupCount; ++i) EncodeRecord(groups_[i], table + i * sizeof(ArchiveGroup));
    uint32_t tableCrc = ArchiveChecksum({table, kArchiveEntriesOffset - kArchiveGroupTableOffset});

    ArchiveHeader header{};
    std::copy(prologue.begin(), prologue.end(), header.Prologue);
    header.Signature[0] = 'Q';
    header.Signature[1] = 'Z';
    header.FormatVersion = kArchiveFormatVersion;
    // The table precedes the entries in the file but is known only now, so the two checksums are
    // joined. One group holding a 10-byte file emits 580 + 10 + 580 = 1170 bytes: that is the
    // length passed here, and FileSize becomes 1724.
    header.Crc = ArchiveChecksumCombine(tableCrc, crc_, written_ - kArchiveEntriesOffset);
    header.FileSize = static_cast<uint32_t>(written_);
    uint8_t headerBytes[kArchiveHeaderSize];
    EncodeArchiveHeader(header, headerBytes);
    std::memcpy(head, headerBytes, kArchiveHeaderSize);
    return true;
}
