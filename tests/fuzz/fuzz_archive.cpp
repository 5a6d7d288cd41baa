// Archive catalogue: header checks, group lookup and the walk of every
// group. Most inputs would stop at the checksum, so the size and checksum
// fields are set right before reading unless the first byte is odd (which
// keeps the header checks themselves under test).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/archive_format.h"

namespace {

class Counter : public ArchiveVisitor {
public:
    uint64_t bytes = 0;
    // Reads each file's content in pieces whose sizes follow its first
    // bytes, some of it or all of it, as placement does.
    bool OnFile(const ArchiveEntry& e, ArchiveFileData& content, unsigned) override {
        if (content.Size() != e.Size) abort();
        uint8_t buffer[300];
        uint32_t piece = 1;
        while (content.Remaining() != 0) {
            uint32_t want = piece < content.Remaining() ? piece : content.Remaining();
            if (!content.Read(buffer, want)) abort();  // the walker proved the data are there
            for (uint32_t i = 0; i < want; ++i) bytes += buffer[i];  // touch every byte handed out
            piece = 1 + (buffer[0] + piece * 7) % sizeof(buffer);
            if (buffer[0] == 0x5A) break;  // leaves the rest unread
        }
        if (content.Read(buffer, content.Remaining() + 1)) abort();  // never past the content
        return true;
    }
    bool OnFolderBegin(const ArchiveEntry&, unsigned depth) override {
        if (depth >= kMaxArchiveFolderDepth) abort();
        return true;
    }
    bool OnFolderEnd(const ArchiveEntry&, unsigned) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    if (size >= kArchiveHeaderSize && (data[0] & 1) == 0) {
        StoreU32(file.data() + kArchiveHeaderFileSizeOffset, static_cast<uint32_t>(size));
        StoreU32(file.data() + kArchiveHeaderCrcOffset,
                 ArchiveChecksum(std::span<const uint8_t>(file).subspan(kArchiveHeaderSize)));
    }
    ArchiveReader reader;
    if (reader.Open(file) != ArchiveError::None) return 0;
    uint32_t total = 0;
    Counter counter;
    for (std::u16string_view name : kArchiveGroupNames) {
        reader.AddGroupSize(name, total);
        // A group's Offset may point past the end (the reads then fail), but
        // a walk that succeeded has read real bytes only.
        ArchiveWalkResult result = WalkArchiveGroup(reader, name, &counter);
        if (result.Error == ArchiveWalkError::None && result.EndOffset > file.size()) abort();
    }
    // Raw reads from wherever the last walk stopped.
    ArchiveEntry entry;
    uint8_t buffer[64];
    while (reader.ReadEntry(entry)) {
    }
    while (reader.ReadData(buffer, sizeof(buffer))) {
    }
    return 0;
}
