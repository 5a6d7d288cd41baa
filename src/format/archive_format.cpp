/*
 * Decodes, checks and walks an archive: a header, a table of groups, and for a group a flat run of
 * entries with file data between them. Open tests the header, the length and the checksum before
 * Attach sets the source and the groups that later reads depend on. The reader keeps one position,
 * which SeekGroup moves to a group and ReadEntry, ReadData and SkipData carry forward. From there
 * the walker turns the run into folder and file calls on a visitor, passing on an entry only after
 * CheckEntryName accepts its name. The checksum is a plain CRC register, so the sums of two pieces
 * can be joined without reading them again.
 */
#include "format/alloc_guard.h"
#include "format/archive_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

#include "format/text16.h"

#include <zlib.h>

// --- Header -------------------------------------------------------------

bool DecodeArchiveHeader(std::span<const uint8_t> bytes, ArchiveHeader& header) {
    // Longer input is accepted and its tail ignored; shorter input leaves the header untouched.
    // The signature and version are only copied here, not judged.
    if (bytes.size() < kArchiveHeaderSize) return false;
    const uint8_t* p = bytes.data();
    std::memcpy(header.Prologue, p, sizeof(header.Prologue));
    header.Signature[0] = static_cast<char>(p[kArchiveHeaderSignatureOffset]);
    header.Signature[1] = static_cast<char>(p[kArchiveHeaderSignatureOffset + 1]);
    header.FormatVersion = LoadU32(p + kArchiveHeaderVersionOffset);
    std::memcpy(header.Opaque86, p + kArchiveHeaderOpaqueOffset, sizeof(header.Opaque86));
    header.Crc = LoadU32(p + kArchiveHeaderCrcOffset);
    header.FileSize = LoadU32(p + kArchiveHeaderFileSizeOffset);
    return true;
}

void EncodeArchiveHeader(const ArchiveHeader& header, uint8_t (&bytes)[kArchiveHeaderSize]) {
    std::memcpy(bytes, header.Prologue, sizeof(header.Prologue));
    bytes[kArchiveHeaderSignatureOffset] = static_cast<uint8_t>(header.Signature[0]);
    bytes[kArchiveHeaderSignatureOffset + 1] = static_cast<uint8_t>(header.Signature[1]);
    StoreU32(bytes + kArchiveHeaderVersionOffset, header.FormatVersion);
    std::memcpy(bytes + kArchiveHeaderOpaqueOffset, header.Opaque86, sizeof(header.Opaque86));
    StoreU32(bytes + kArchiveHeaderCrcOffset, header.Crc);
    StoreU32(bytes + kArchiveHeaderFileSizeOffset, header.FileSize);
}

// EncodeArchiveHeader does not clear its buffer, so a gap between fields would go out unset. These
// two hold that the opaque bytes run right up to the checksum and that the file size is the last
// field.
static_assert(kArchiveHeaderOpaqueOffset + sizeof(ArchiveHeader::Opaque86) == kArchiveHeaderCrcOffset);
static_assert(kArchiveHeaderFileSizeOffset + 4 == kArchiveHeaderSize);

// Open makes the same two tests one by one, because it reports a different error for each.
bool IsArchiveHeaderValid(const ArchiveHeader& header) {
    return header.Signature[0] == 'Q' && header.Signature[1] == 'Z' && header.FormatVersion == kArchiveFormatVersion;
}

namespace {

// The names Windows gives devices: a file of such a name, whatever its
// extension, is the device.
constexpr std::u16string_view kDeviceNames[] = {
    u"CON",  u"PRN",  u"AUX",  u"NUL",  u"CONIN$", u"CONOUT$", u"COM0", u"COM1", u"COM2",  u"COM3",
    u"COM4", u"COM5", u"COM6", u"COM7", u"COM8",   u"COM9",    u"COM\u00B9", u"COM\u00B2", u"COM\u00B3", u"LPT0",
    u"LPT1", u"LPT2", u"LPT3", u"LPT4", u"LPT5",   u"LPT6",    u"LPT7", u"LPT8", u"LPT9",  u"LPT\u00B9",
    u"LPT\u00B2", u"LPT\u00B3",
};

// Folds a to z only. The superscript digits in the device table pass through unchanged, and a name
// added to that table must be in upper case to match.
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool IsDeviceName(std::u16string_view name) {
    // Windows looks at the part before the first dot, without the blanks
    // at its end: "nul.txt", "Con .log" and "LPT1.a.b" are devices.
    std::u16string_view base = name.substr(0, name.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
    for (std::u16string_view device : kDeviceNames) {
        // Only the whole base counts: "COM10" and "console.txt" are ordinary names, though they
        // begin like a device.
        if (device.size() != base.size()) continue;
        bool same = true;
        for (size_t i = 0; i < base.size() && same; ++i) same = UpperAscii(base[i]) == device[i];
        if (same) return true;
    }
    return false;
}

}  // namespace

// The tests run in order and the first problem found is the one reported. The empty name must go
// first, since the test of the last character needs one to look at.
EntryNameProblem CheckEntryName(std::u16string_view name) {
    if (name.empty()) return EntryNameProblem::Empty;
    if (name.size() > kMaxEntryNameLength) return EntryNameProblem::TooLong;
    if (name == u".") return EntryNameProblem::Dot;
    // Any name that begins with two dots is caught, so "..a" is refused as well as "..". This
    // stands before the trailing dot test, so "..." is reported as an end marker; ".a" passes.
    if (name.size() >= 2 && name[0] == u'.' && name[1] == u'.') return EntryNameProblem::EndMarker;
    for (char16_t c : name) {
        // With one of these the name could lead into another folder, to a drive or to a stream of
        // a file, instead of naming one item in the current folder.
        if (c == u'\\' || c == u'/' || c == u':') return EntryNameProblem::Separator;
        if (c < 0x20) return EntryNameProblem::ControlCharacter;
        if (c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*') {
            return EntryNameProblem::ReservedCharacter;
        }
    }
    if (name.back() == u'.' || name.back() == u' ') return EntryNameProblem::TrailingDotOrBlank;
    if (IsDeviceName(name)) return EntryNameProblem::DeviceName;
    return EntryNameProblem::None;
}

const char* EntryNameProblemText(EntryNameProblem problem) {
    switch (problem) {
        case EntryNameProblem::None: return "no problem";
        case EntryNameProblem::Empty: return "the name is empty";
        case EntryNameProblem::TooLong: return "the name is longer than 259 characters";
        case EntryNameProblem::Dot: return "\".\" names the folder itself";
        case EntryNameProblem::EndMarker:
            return "a name may not begin with \"..\" (the archive uses such names to end a folder)";
        case EntryNameProblem::Separator: return "the name holds a path separator or a colon";
        case EntryNameProblem::ControlCharacter: return "the name holds a control character";
        case EntryNameProblem::ReservedCharacter:
            return "the name holds a character Windows does not allow in file names (< > \" | ? *)";
        case EntryNameProblem::DeviceName: return "the name is a Windows device name";
        case EntryNameProblem::TrailingDotOrBlank: return "Windows drops a dot or a blank at the end of a name";
    }
    return "unknown problem";
}

// A field filled to its capacity has no terminating zero and is refused before its content is
// looked at.
bool IsBareEntryName(const char16_t* name, size_t capacity) {
    size_t n = FieldLen16(name, capacity);
    if (n == capacity) return false;
    return CheckEntryName(std::u16string_view(name, n)) == EntryNameProblem::None;
}

// --- Checksum -----------------------------------------------------------

namespace {

// Multiplies a 32 by 32 bit matrix by a vector, where adding is XOR. Each word is a column, chosen
// by the bit of its index: vector 5 gives matrix[0] ^ matrix[2]. The loop ends with the highest
// set bit, so it stays within 32 columns.
uint32_t Gf2Times(const uint32_t* matrix, uint32_t vector) {
    uint32_t sum = 0;
    for (int i = 0; vector != 0; ++i, vector >>= 1) {
        if (vector & 1) sum ^= matrix[i];
    }
    return sum;
}

// Applying the matrix to its own columns gives the operator that does its work twice. The two
// arrays must differ, because the source columns are still read while the result is written.
void Gf2Square(uint32_t* square, const uint32_t* matrix) {
    for (int n = 0; n < 32; ++n) square[n] = Gf2Times(matrix, matrix[n]);
}

}  // namespace

// Passing the sum of one piece as `crc` for the next gives the sum of both, which is how Open
// reads a file in pieces. An empty span returns `crc` unchanged.
uint32_t ArchiveChecksum(std::span<const uint8_t> bytes, uint32_t crc) {
    // zlib's CRC-32 inverts the register before and after; inverting
    // around it gives the plain register, several times faster than a
    // byte at a time through the table.
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    crc = ~crc;
    while (left != 0) {
        // zlib takes the length as uInt, which can be narrower than size_t, so a long span goes in
        // pieces of at most 1 GiB.
        const uInt piece = left > 0x40000000u ? 0x40000000u : static_cast<uInt>(left);
        crc = static_cast<uint32_t>(crc32(crc, p, piece));
        p += piece;
        left -= piece;
    }
    return ~crc;
}

// With the register starting at 0 and no final inversion the checksum is
// linear: crc(A+B) = (crc(A) run through len(B) zero bytes) ^ crc(B). The
// zero-byte run is applied with repeated squaring of the one-bit operator.
uint32_t ArchiveChecksumCombine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
    if (lengthB == 0) return crcA ^ crcB;
    uint32_t odd[32];
    uint32_t even[32];
    // The operator for one zero bit: a set bit 0 is shifted out and brings in the reflected CRC-32
    // polynomial, while bit n moves down to n - 1, so column n holds 1 << (n - 1).
    odd[0] = 0xEDB88320u;
    uint32_t row = 1;
    for (int n = 1; n < 32; ++n) {
        odd[n] = row;
        row <<= 1;
    }
    Gf2Square(even, odd);  // two zero bits
    Gf2Square(odd, even);  // four zero bits
    // The first squaring in the loop gives eight zero bits, one byte, and later ones give 2, 4, 8
    // bytes and so on, matched to the bits of lengthB from the lowest. For length 5 the operators
    // for 1 and 4 bytes are applied. The two arrays take turns as source and result.
    do {
        Gf2Square(even, odd);
        if (lengthB & 1) crcA = Gf2Times(even, crcA);
        lengthB >>= 1;
        if (lengthB == 0) break;
        Gf2Square(odd, even);
        if (lengthB & 1) crcA = Gf2Times(odd, crcA);
        lengthB >>= 1;
    } while (lengthB != 0);
    return crcA ^ crcB;
}

// --- Reader -------------------------------------------------------------

const char* ArchiveErrorText(ArchiveError error) {
    switch (error) {
        case ArchiveError::None: return "no error";
        case ArchiveError::TooShort: return "the archive is shorter than its 114-byte header";
        case ArchiveError::BadSignature: return "the archive signature is not \"QZ\"";
        case ArchiveError::BadVersion: return "the archive format version is not 403";
        case ArchiveError::SizeMismatch: return "the archive length differs from the size in its header";
        case ArchiveError::BadChecksum: return "the archive checksum does not match";
        case ArchiveError::NoGroupTable: return "the archive ends inside its group table";
        case ArchiveError::ReadFailed: return "the archive could not be read";
    }
    return "unknown error";
}

// memory_ is left alone on purpose: the span overloads fill it before they call the code that
// resets, and clearing it here would empty the source about to be used.
void ArchiveReader::Reset() {
    source_ = nullptr;
    header_ = ArchiveHeader{};
    for (ArchiveGroup& g : groups_) g = ArchiveGroup{};
    position_ = 0;
}

void ArchiveReader::Close() { Reset(); }

ArchiveError ArchiveReader::Open(ByteSource& file) { return Open(file, nullptr); }

// For a caller that has already summed the bytes after the header. They are not read again for the
// checksum, but the given sum must still match the header.
ArchiveError ArchiveReader::Open(ByteSource& file, uint32_t checksumAfterHeader) {
    return Open(file, &checksumAfterHeader);
}

// The reader is reset first and attached last, so after any error it has no source and later reads
// fail. The cheap header tests come before the pass over the whole file.
ArchiveError ArchiveReader::Open(ByteSource& file, const uint32_t* knownChecksum) {
    Reset();
    const uint64_t size = file.Size();
    uint8_t head[kArchiveHeaderSize];
    if (size < kArchiveHeaderSize) return ArchiveError::TooShort;
    if (!file.Read(0, head, sizeof(head))) return ArchiveError::ReadFailed;
    ArchiveHeader header;
    DecodeArchiveHeader(head, header);
    if (header.Signature[0] != 'Q' || header.Signature[1] != 'Z') return ArchiveError::BadSignature;
    if (header.FormatVersion != kArchiveFormatVersion) return ArchiveError::BadVersion;
    if (size != header.FileSize) return ArchiveError::SizeMismatch;

    constexpr size_t kChecksumPiece = 4096;
    uint8_t piece[kChecksumPiece];
    uint32_t crc = knownChecksum != nullptr ? *knownChecksum : 0;
    // A known checksum starts the loop at the end, so it does not run. Otherwise summing starts
    // behind the header, which holds the sum itself: a file of 10000 bytes with the 114-byte
    // header is read as 4096, 4096 and 1694 bytes.
    for (uint64_t offset = knownChecksum != nullptr ? size : kArchiveHeaderSize; offset < size;) {
        auto count = static_cast<size_t>(std::min<uint64_t>(size - offset, kChecksumPiece));
        if (!file.Read(offset, piece, count)) return ArchiveError::ReadFailed;
        crc = ArchiveChecksum(std::span<const uint8_t>(piece, count), crc);
        offset += count;
    }
    if (crc != header.Crc) return ArchiveError::BadChecksum;

    // The checksum can be right in a file that still stops before its first entry, so the room for
    // the table is tested separately.
    if (size < kArchiveEntriesOffset) return ArchiveError::NoGroupTable;
    ArchiveGroup groups[kArchiveGroupCount];
    for (size_t i = 0; i < kArchiveGroupCount; ++i) {
        uint8_t record[sizeof(ArchiveGroup)];
        if (!file.Read(kArchiveGroupTableOffset + i * sizeof(ArchiveGroup), record, sizeof(record))) {
            return ArchiveError::ReadFailed;
        }
        DecodeRecord(record, groups[i]);
    }
    // Attach cannot refuse here, since the size equals the 32-bit size in the header. It resets
    // the reader and loads the header again, so the checked copy is stored after it.
    Attach(file, groups);
    header_ = header;
    return ArchiveError::None;
}

ArchiveError ArchiveReader::Open(std::span<const uint8_t> file) {
    // The reader keeps a pointer to its source, so the wrapper has to be a member; a local one
    // would be gone when this returns.
    memory_ = MemorySource(file);
    return Open(memory_);
}

// Takes the group table from the caller and tests neither signature, length nor checksum. The
// position starts at 0, in the header, so a group must be sought or a position set before entries
// are read.
bool ArchiveReader::Attach(ByteSource& file, const ArchiveGroup (&groups)[kArchiveGroupCount]) {
    Reset();
    // Position is a 32-bit offset, as in the format.
    if (file.Size() > std::numeric_limits<uint32_t>::max()) return false;
    source_ = &file;
    std::copy(groups, groups + kArchiveGroupCount, groups_);
    uint8_t head[kArchiveHeaderSize];
    // A head that cannot be read leaves header_ at its defaults and is no failure, because finding
    // groups and reading entries do not use it.
    if (file.Read(0, head, sizeof(head))) DecodeArchiveHeader(head, header_);
    return true;
}

bool ArchiveReader::Attach(std::span<const uint8_t> file, const ArchiveGroup (&groups)[kArchiveGroupCount]) {
    memory_ = MemorySource(file);
    return Attach(memory_, groups);
}

// The comparison is exact, case included, and the first of two equal names wins. The result points
// into the reader's own table, so its content changes with the next Open, Attach or Close.
const ArchiveGroup* ArchiveReader::FindGroup(std::u16string_view name) const {
    // An unused slot has an empty name; nothing asks for it.
    if (name.empty()) return nullptr;
    for (const ArchiveGroup& g : groups_) {
        std::u16string_view slot(g.Name, FieldLen16(g.Name, std::size(g.Name)));
        if (slot == name) return &g;
    }
    return nullptr;
}

// The offset is taken from the table untested; a bad one shows at the next read. An unknown name
// leaves the position where it was.
bool ArchiveReader::SeekGroup(std::u16string_view name) {
    const ArchiveGroup* g = FindGroup(name);
    if (g == nullptr) return false;
    position_ = g->Offset;
    return true;
}

// Adds to `total` instead of setting it, so a caller can sum several groups, and must give it a
// starting value. A missing group leaves it unchanged.
bool ArchiveReader::AddGroupSize(std::u16string_view name, uint32_t& total) const {
    const ArchiveGroup* g = FindGroup(name);
    if (g == nullptr) return false;
    total += g->TotalSize;
    return true;
}

// The end of the archive itself is a valid position, although no byte can be read there.
bool ArchiveReader::SetPosition(uint32_t position) {
    if (position > Size()) return false;
    position_ = position;
    return true;
}

// Offsets from the file (a group's Offset) may point anywhere; every read
// is bounded here, so a damaged offset is a failed read, never a stray one.
bool ArchiveReader::ReadAt(uint64_t offset, void* dest, size_t count) {
    if (source_ == nullptr) return false;
    const uint64_t size = source_->Size();
    // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. With size 100 and offset 90, a count of 20 fails against the 10 bytes left.
    if (offset > size || count > size - offset) return false;
    return count == 0 || source_->Read(offset, dest, count);
}

bool ArchiveReader::ReadEntry(ArchiveEntry& entry) {
    uint8_t bytes[sizeof(ArchiveEntry)];
    if (!ReadData(bytes, sizeof(bytes))) return false;
    DecodeRecord(bytes, entry);
    return true;
}

// The position moves only when the read succeeds, so a failed read can be tried again from the
// same place. The cast loses nothing: the count lies within a source that Attach limits to 32-bit
// sizes.
bool ArchiveReader::ReadData(void* dest, size_t count) {
    if (!ReadAt(position_, dest, count)) return false;
    position_ += static_cast<uint32_t>(count);
    return true;
}

bool ArchiveReader::SkipData(size_t count) {
    if (source_ == nullptr || position_ > Size() || count > Size() - position_) return false;
    position_ += static_cast<uint32_t>(count);
    return true;
}

// Reads through its own offset and leaves the reader's position alone, so a visitor may take the
// content in parts, or not at all, without disturbing the walk.
bool ArchiveFileData::Read(void* dest, uint32_t count) {
    if (count > left_ || !reader_.ReadAt(offset_, dest, count)) return false;
    offset_ += count;
    left_ -= count;
    return true;
}

// Appends what is still unread to `out`. On failure the vector gets its old length back, so
// earlier content stays and no half-read bytes remain.
bool ArchiveFileData::ReadRest(std::vector<uint8_t>& out) {
    size_t at = out.size();
    SETUP_TRY {
        out.resize(at + left_);
    } SETUP_CATCH_BAD_ALLOC {
        return false;
    }
    if (Read(out.data() + at, left_)) return true;
    out.resize(at);
    return false;
}

// --- Walker -------------------------------------------------------------

const char* ArchiveWalkErrorText(ArchiveWalkError error) {
    switch (error) {
        case ArchiveWalkError::None: return "no error";
        case ArchiveWalkError::NoSuchGroup: return "the archive has no group of that name";
        case ArchiveWalkError::EntryBeyondEnd: return "the group's entries end before their terminator";
        case ArchiveWalkError::DataBeyondEnd: return "a file's data runs past the end of the archive";
        case ArchiveWalkError::StoredSizeTooSmall: return "a file's stored size is smaller than its size";
        case ArchiveWalkError::BadName: return "an entry name is not a bare file name";
        case ArchiveWalkError::TooDeep: return "folders are nested too deeply";
        case ArchiveWalkError::Stopped: return "stopped";
    }
    return "unknown error";
}

// Starts at the reader's current position, which must be that of an entry, and ends behind the
// terminator that closes this level. A folder D holding file f is stored as D, f, "..", ".." and
// gives OnFolderBegin(D, 0), OnFile(f, 1), OnFolderEnd(D, 0). With a null visitor the structure is
// checked and counted only.
ArchiveWalkResult WalkArchiveLevel(ArchiveReader& reader, ArchiveVisitor* visitor) {
    ArchiveWalkResult result;
    // Open folders, innermost last; bounded by kMaxArchiveFolderDepth.
    std::vector<ArchiveEntry> open;
    // Errors leave through here with the counts gathered so far and the offset of the entry at
    // fault, which lets that entry be read again for a message.
    auto fail = [&](ArchiveWalkError error, uint32_t offset) {
        result.Error = error;
        result.ErrorOffset = offset;
        return result;
    };
    SETUP_TRY {
        for (;;) {
            uint32_t at = reader.Position();
            ArchiveEntry entry;
            if (!reader.ReadEntry(entry)) return fail(ArchiveWalkError::EntryBeyondEnd, at);
            if (IsTerminatorEntry(entry)) {
                if (open.empty()) break;
                // The folder being closed is still on the stack, so one is taken off to give the
                // same depth its OnFolderBegin received.
                auto depth = static_cast<unsigned>(open.size() - 1);
                if (visitor != nullptr && !visitor->OnFolderEnd(open.back(), depth)) {
                    return fail(ArchiveWalkError::Stopped, at);
                }
                open.pop_back();
                continue;
            }
            const size_t nameLength = FieldLen16(entry.Name, std::size(entry.Name));
            // A name field without a terminating zero counts as too long; its characters are not
            // examined.
            result.NameProblem = nameLength == std::size(entry.Name)
                                     ? EntryNameProblem::TooLong
                                     : CheckEntryName(std::u16string_view(entry.Name, nameLength));
            if (result.NameProblem != EntryNameProblem::None) return fail(ArchiveWalkError::BadName, at);
            auto depth = static_cast<unsigned>(open.size());
            if (IsFolderEntry(entry)) {
                if (depth + 1 > kMaxArchiveFolderDepth) return fail(ArchiveWalkError::TooDeep, at);
                if (visitor != nullptr && !visitor->OnFolderBegin(entry, depth)) {
                    return fail(ArchiveWalkError::Stopped, at);
                }
                open.push_back(entry);
                ++result.Folders;
                continue;
            }
            // Stored size may exceed the size: the visitor sees only the first Size bytes, and the
            // surplus is stepped over.
            if (entry.StoredSize < entry.Size) return fail(ArchiveWalkError::StoredSizeTooSmall, at);
            const uint32_t data = reader.Position();
            // The entry was just read, so the position is within the archive and the subtraction
            // cannot wrap. Testing before the visitor is called means a file with missing data is
            // not handed out at all.
            if (entry.StoredSize > reader.Size() - data) return fail(ArchiveWalkError::DataBeyondEnd, at);
            if (visitor != nullptr) {
                ArchiveFileData content(reader, data, entry.Size);
                if (!visitor->OnFile(entry, content, depth)) return fail(ArchiveWalkError::Stopped, at);
            }
            // Counted from the start of the data, not from wherever the visitor left the reader.
            // Data at 500 with size 80 and stored size 100 puts the next entry at 600.
            reader.SetPosition(data + entry.StoredSize);
            ++result.Files;
            result.ContentSize += entry.Size;
        }
    } SETUP_CATCH_BAD_ALLOC {
        // Only the folder stack allocates, and it is bounded; treat a
        // failure there like a damaged stream rather than let it escape.
        return fail(ArchiveWalkError::TooDeep, reader.Position());
    }
    result.EndOffset = reader.Position();
    return result;
}

// A missing group is reported without an offset, as no entry was reached.
ArchiveWalkResult WalkArchiveGroup(ArchiveReader& reader, std::u16string_view group, ArchiveVisitor* visitor) {
    if (!reader.SeekGroup(group)) {
        ArchiveWalkResult result;
        result.Error = ArchiveWalkError::NoSuchGroup;
        return result;
    }
    return WalkArchiveLevel(reader, visitor);
}

// Closes a folder's entries and a group's entries alike, so a group whose last item is a folder
// ends with two of these in a row.
ArchiveEntry MakeArchiveTerminator() {
    ArchiveEntry e{};
    e.Name[0] = u'.';
    e.Name[1] = u'.';
    return e;
}
