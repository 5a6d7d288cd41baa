// SETUP.DAT, the unpacked archive:
//
//   ArchiveHeader (114 bytes)
//   5 x ArchiveGroup (88 bytes each, offsets 114..553)
//   per group, from its Offset, a pre-order stream of ArchiveEntry records
//
// A level of a group's stream is a sequence of items closed by a
// terminator (an entry whose Name begins with ".."). An item is a file
// entry followed by StoredSize data bytes (the first Size of them are the
// file's content) or a folder entry (attribute 0x10, no data) followed by
// the level of that folder. The checksum covers every byte from offset 114
// to the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/byte_stream.h"
#include "format/record_codec.h"

constexpr size_t kArchiveHeaderSize = 114;
constexpr size_t kArchiveGroupCount = 5;
constexpr size_t kArchiveGroupTableOffset = 114;
constexpr size_t kArchiveEntriesOffset = 554;  // first byte after the group table
constexpr uint32_t kArchiveFormatVersion = 403;
constexpr uint32_t kFileAttributeDirectory = 0x10;
// Folder nesting the walkers accept. A folder path below the target must
// stay within 260 characters and every level adds at least two ("x\"), so
// no installable archive nests deeper.
constexpr unsigned kMaxArchiveFolderDepth = 128;
// The longest name an entry's 260-character field holds with its
// terminator.
constexpr size_t kMaxEntryNameLength = 259;

// The group names the installer asks for, in install order.
inline constexpr std::u16string_view kArchiveGroupNames[kArchiveGroupCount] = {u"NORMAL", u"SYSTEM", u"OPT1", u"OPT2",
                                                                                u"OPT3"};

// The header as values. Its file layout is not naturally aligned
// (FormatVersion sits at offset 82), so it has its own coder below
// instead of a field list; the offsets are the kArchiveHeader* constants.
struct ArchiveHeader {
    uint8_t Prologue[80];  // not interpreted
    char Signature[2];     // "QZ"
    uint32_t FormatVersion;
    uint8_t Opaque86[20];  // not interpreted
    uint32_t Crc;
    uint32_t FileSize;
};
constexpr size_t kArchiveHeaderSignatureOffset = 80;
constexpr size_t kArchiveHeaderVersionOffset = 82;
constexpr size_t kArchiveHeaderOpaqueOffset = 86;
constexpr size_t kArchiveHeaderCrcOffset = 106;
constexpr size_t kArchiveHeaderFileSizeOffset = 110;

// Decodes the first 114 bytes; false when there are fewer.
bool DecodeArchiveHeader(std::span<const uint8_t> bytes, ArchiveHeader& header);
void EncodeArchiveHeader(const ArchiveHeader& header, uint8_t (&bytes)[kArchiveHeaderSize]);
// Signature "QZ" and FormatVersion 403.
bool IsArchiveHeaderValid(const ArchiveHeader& header);

struct ArchiveGroup {
    char16_t Name[40];  // at most 39 characters
    uint32_t Offset;    // absolute offset of the group's first entry
    uint32_t TotalSize; // sum of Size of every file entry of the group
};

// Win32 FILETIME: two 32-bit halves, low first.
struct FileTime {
    uint32_t Low;
    uint32_t High;
};

struct ArchiveEntry {
    char16_t Name[260];  // bare name, no path
    uint32_t Attributes;
    FileTime CreationTime;
    FileTime LastAccessTime;
    FileTime LastWriteTime;
    uint32_t Size;         // content bytes
    uint32_t NoUninstall;  // nonzero: not registered for uninstall
    uint32_t Opaque556;    // written as 0
    uint32_t StoredSize;   // data bytes that follow the entry (>= Size)
    uint8_t Opaque564[16];
};

SETUP_RECORD_FIELDS(ArchiveGroup, SETUP_FIELD(Name) SETUP_FIELD(Offset) SETUP_FIELD(TotalSize));
SETUP_RECORD_FIELDS(FileTime, SETUP_FIELD(Low) SETUP_FIELD(High));
SETUP_RECORD_FIELDS(ArchiveEntry,
    SETUP_FIELD(Name) SETUP_FIELD(Attributes) SETUP_FIELD(CreationTime) SETUP_FIELD(LastAccessTime)
    SETUP_FIELD(LastWriteTime) SETUP_FIELD(Size) SETUP_FIELD(NoUninstall) SETUP_FIELD(Opaque556)
    SETUP_FIELD(StoredSize) SETUP_FIELD(Opaque564));

static_assert(sizeof(ArchiveGroup) == 88);
static_assert(offsetof(ArchiveGroup, Offset) == 80);
static_assert(offsetof(ArchiveGroup, TotalSize) == 84);
static_assert(sizeof(FileTime) == 8);
static_assert(sizeof(ArchiveEntry) == 580);
static_assert(offsetof(ArchiveEntry, Attributes) == 520);
static_assert(offsetof(ArchiveEntry, CreationTime) == 524);
static_assert(offsetof(ArchiveEntry, LastAccessTime) == 532);
static_assert(offsetof(ArchiveEntry, LastWriteTime) == 540);
static_assert(offsetof(ArchiveEntry, Size) == 548);
static_assert(offsetof(ArchiveEntry, NoUninstall) == 552);
static_assert(offsetof(ArchiveEntry, Opaque556) == 556);
static_assert(offsetof(ArchiveEntry, StoredSize) == 560);
static_assert(offsetof(ArchiveEntry, Opaque564) == 564);
static_assert(kArchiveGroupTableOffset + kArchiveGroupCount * sizeof(ArchiveGroup) == kArchiveEntriesOffset);

inline bool IsFolderEntry(const ArchiveEntry& e) { return (e.Attributes & kFileAttributeDirectory) != 0; }
// A level ends at an entry whose Name begins with "..".
inline bool IsTerminatorEntry(const ArchiveEntry& e) { return e.Name[0] == u'.' && e.Name[1] == u'.'; }

// Why an entry name cannot be placed as a file or folder of that name in a
// folder of Windows. The builder, the verifier and the setup program all
// ask this one question.
enum class EntryNameProblem {
    None,
    Empty,
    TooLong,            // more than 259 characters (unterminated in its field)
    Dot,                // "." names the folder itself
    EndMarker,          // begins with "..", which ends a level of the archive
    Separator,          // "\", "/" or ":" would reach another folder, drive or stream
    ControlCharacter,   // below U+0020
    ReservedCharacter,  // < > " | ? *
    DeviceName,         // CON, NUL, COM1, LPT1, ... with or without an extension, in any case
    TrailingDotOrBlank, // Windows drops it, so the file would have another name
};

EntryNameProblem CheckEntryName(std::u16string_view name);
const char* EntryNameProblemText(EntryNameProblem problem);

// A name that can be joined to a folder safely: terminated inside its
// field of `capacity` units and free of every problem above.
bool IsBareEntryName(const char16_t* name, size_t capacity);

// --- Checksum -----------------------------------------------------------
// Reflected CRC-32 (polynomial 0xEDB88320) with the register starting at 0
// and no final inversion. Feed the bytes in any number of pieces:
// crc = ArchiveChecksum(piece, crc).
uint32_t ArchiveChecksum(std::span<const uint8_t> bytes, uint32_t crc = 0);
// The checksum of A followed by B, from the checksums of A and of B and
// the length of B (lets a writer checksum the group table, which is only
// known at the end, ahead of the entries it has already streamed).
uint32_t ArchiveChecksumCombine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);

// --- Reading ------------------------------------------------------------

enum class ArchiveError {
    None,
    TooShort,      // fewer than 114 bytes
    BadSignature,  // not "QZ"
    BadVersion,    // not 403
    SizeMismatch,  // the length differs from FileSize (the runtime's out-of-space case)
    BadChecksum,
    NoGroupTable,  // the file ends inside the group table
    ReadFailed,    // the source could not deliver bytes it holds (a fault, not damage)
};

const char* ArchiveErrorText(ArchiveError error);

class ArchiveFileData;

// A read cursor over a whole SETUP.DAT, served by a ByteSource (the
// runtime's open file, or bytes in memory). Every read that would pass the
// end of the file, or that the source cannot deliver, returns false and
// leaves Position unchanged.
class ArchiveReader {
public:
    ArchiveReader() = default;
    // The reader may refer to a source of its own: never copied.
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Checks the file the way the catalogue does, in the same order
    // (header, signature, version, size, checksum read in pieces of 4096
    // bytes, group table) and loads the groups. Position is left at 0. The
    // source must stay until the reader is done with it.
    ArchiveError Open(ByteSource& file);
    // The same, with the checksum of everything after the header already
    // taken from the very bytes the source serves (by whoever wrote them,
    // as they went out): the bytes are not read a second time for it.
    ArchiveError Open(ByteSource& file, uint32_t checksumAfterHeader);
    // The same over bytes in memory, which must stay until then.
    ArchiveError Open(std::span<const uint8_t> file);

    // Serves bytes the caller has already checked, with the group table
    // the caller read. False when the file is 4 GiB or larger.
    bool Attach(ByteSource& file, const ArchiveGroup (&groups)[kArchiveGroupCount]);
    bool Attach(std::span<const uint8_t> file, const ArchiveGroup (&groups)[kArchiveGroupCount]);

    // Forgets the source; every read fails until the next Open or Attach.
    void Close();

    const ArchiveHeader& Header() const { return header_; }
    std::span<const ArchiveGroup, kArchiveGroupCount> Groups() const { return groups_; }
    uint64_t Size() const { return source_ != nullptr ? source_->Size() : 0; }

    // The first slot whose Name equals `name` exactly (case matters), or
    // null; an empty name finds nothing.
    const ArchiveGroup* FindGroup(std::u16string_view name) const;
    // Position = the group's Offset; false when no slot has that name.
    bool SeekGroup(std::u16string_view name);
    // total += the group's TotalSize; false (total unchanged) when no slot
    // has that name. The sum wraps at 32 bits like the field it feeds.
    bool AddGroupSize(std::u16string_view name, uint32_t& total) const;

    uint32_t Position() const { return position_; }
    bool SetPosition(uint32_t position);

    bool ReadEntry(ArchiveEntry& entry);
    bool ReadData(void* dest, size_t count);
    bool SkipData(size_t count);

private:
    friend class ArchiveFileData;
    ArchiveError Open(ByteSource& file, const uint32_t* knownChecksum);
    // `count` bytes at `offset`, without moving Position.
    bool ReadAt(uint64_t offset, void* dest, size_t count);
    void Reset();

    MemorySource memory_;
    ByteSource* source_ = nullptr;
    ArchiveHeader header_{};
    ArchiveGroup groups_[kArchiveGroupCount]{};
    uint32_t position_ = 0;
};

// --- Walking a group ----------------------------------------------------

enum class ArchiveWalkError {
    None,
    NoSuchGroup,
    EntryBeyondEnd,      // the stream ends (or cannot be read) before the level's terminator
    DataBeyondEnd,       // a file's StoredSize passes the end of the file
    StoredSizeTooSmall,  // StoredSize < Size
    BadName,             // not a bare name (see IsBareEntryName)
    TooDeep,             // folders nest deeper than kMaxArchiveFolderDepth
    Stopped,             // the visitor asked to stop
};

const char* ArchiveWalkErrorText(ArchiveWalkError error);

// The content of the file entry a walk stands on: the first Size of its
// StoredSize data bytes, read in order, as much or as little of it as the
// visitor wants (the walk goes on behind the whole data either way).
class ArchiveFileData {
public:
    ArchiveFileData(ArchiveReader& reader, uint64_t offset, uint32_t size)
        : reader_(reader), offset_(offset), left_(size), size_(size) {}
    uint32_t Size() const { return size_; }
    uint32_t Remaining() const { return left_; }
    // The next `count` bytes of the content. False, with nothing consumed,
    // when fewer are left or the source cannot deliver them.
    bool Read(void* dest, uint32_t count);
    // The rest of the content, appended to `out`.
    bool ReadRest(std::vector<uint8_t>& out);

private:
    ArchiveReader& reader_;
    uint64_t offset_;
    uint32_t left_;
    uint32_t size_;
};

class ArchiveVisitor {
public:
    virtual ~ArchiveVisitor() = default;
    // `depth` is 0 for the items of the level the walk starts in.
    // Returning false stops the walk.
    virtual bool OnFile(const ArchiveEntry& entry, ArchiveFileData& content, unsigned depth) = 0;
    virtual bool OnFolderBegin(const ArchiveEntry& entry, unsigned depth) = 0;
    virtual bool OnFolderEnd(const ArchiveEntry& entry, unsigned depth) = 0;
};

struct ArchiveWalkResult {
    ArchiveWalkError Error = ArchiveWalkError::None;
    uint32_t ErrorOffset = 0;  // offset of the entry at fault
    EntryNameProblem NameProblem = EntryNameProblem::None;  // with BadName: what is wrong with the name
    uint32_t Files = 0;
    uint32_t Folders = 0;
    uint64_t ContentSize = 0;  // sum of Size over the files (compare with TotalSize)
    uint32_t EndOffset = 0;    // first byte after the level's terminator
};

// What went wrong in a walk, for people: the error, its offset and, for a
// bad name, the name and what is wrong with it.
std::string DescribeWalkError(ArchiveReader& reader, const ArchiveWalkResult& result);

// Walks one level of a group's stream from the reader's Position to its
// terminator, folders and all, without recursion. A name is checked
// before the visitor sees its entry; a file's sizes are checked against
// the file before the visitor is called, so the data it is given are
// there. `visitor` may be null (checking only).
ArchiveWalkResult WalkArchiveLevel(ArchiveReader& reader, ArchiveVisitor* visitor);
// Seeks the group and walks its top level.
ArchiveWalkResult WalkArchiveGroup(ArchiveReader& reader, std::u16string_view group, ArchiveVisitor* visitor);

// --- Writing (the package builder) -------------------------------------

// Streams a SETUP.DAT. The first 554 bytes (header and group table) are
// written as zeros by Start and are only known at Finish, which hands them
// back to be written over the start of the output. Every call returns
// false on misuse (wrong order, bad name, sizes beyond 32 bits) or when
// the sink fails; the writer is then unusable.
//
//   Start
//   for each group: BeginGroup, then any of AddFile / BeginFile+AppendData+EndFile
//                   / BeginFolder ... EndFolder, then EndGroup
//   Finish
class ArchiveWriter {
public:
    explicit ArchiveWriter(ByteSink& sink) : sink_(sink) {}

    bool Start();
    // `slot` 0..4; the name must fit 39 characters. Slots never begun stay
    // zero (no name).
    bool BeginGroup(size_t slot, std::u16string_view name);
    // `entry` gives the name, attributes, times, NoUninstall and opaque
    // fields; Size and StoredSize are set from the data.
    bool AddFile(const ArchiveEntry& entry, std::span<const uint8_t> content);
    bool BeginFile(const ArchiveEntry& entry, uint32_t size);
    bool AppendData(std::span<const uint8_t> bytes);
    bool EndFile();
    bool BeginFolder(const ArchiveEntry& entry);
    bool EndFolder();
    bool EndGroup();
    // Fills in the groups, FileSize and the checksum and returns the 554
    // bytes that belong at offset 0. `prologue` (up to 80 bytes) may be empty.
    bool Finish(uint8_t (&head)[kArchiveEntriesOffset], std::span<const uint8_t> prologue = {});

private:
    bool Emit(std::span<const uint8_t> bytes);
    bool EmitEntry(const ArchiveEntry& entry);
    bool Fail();

    ByteSink& sink_;
    bool started_ = false;
    bool failed_ = false;
    bool finished_ = false;
    int group_ = -1;        // open group slot
    unsigned depth_ = 0;    // open folders inside the group
    uint64_t fileLeft_ = 0; // content bytes still owed by BeginFile
    bool inFile_ = false;
    uint64_t written_ = 0;  // bytes emitted so far
    uint32_t crc_ = 0;      // checksum of everything after the group table
    ArchiveGroup groups_[kArchiveGroupCount]{};
    bool used_[kArchiveGroupCount]{};
};

// Builds the zero-filled terminator entry ("..").
ArchiveEntry MakeArchiveTerminator();
