/*
 * Finds the package appended to an executable, proves its bytes and unpacks its files.
 * LocateSingleFile works out where the program image ends, looks for the trailer at the end of the
 * file and checks its fields, on which SingleFileData then relies for its sizes and offsets. Open
 * proves the list of chunk digests against the trailer, and from then on Read hands out bytes only
 * from chunks whose digest matches that list. UnpackSingleFile walks the header and entries
 * through a DataCursor and gives each file to the target, either in place or through a sink with
 * its CRC checked.
 */
#include "format/single_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "format/archive_format.h"
#include "format/packed_file.h"

namespace {

// The piece size for copying and checking, independent of the trailer's ChunkSize, which sets how
// much is hashed as one unit.
constexpr size_t kChunk = 64 * 1024;

bool ReadAt(ByteSource& file, uint64_t offset, void* dest, size_t count) {
    // Compares by subtraction, so that a huge offset plus count cannot wrap round and pass. In a
    // file of 100 bytes, offset 90 with count 20 fails because only 10 remain.
    return offset <= file.Size() && count <= file.Size() - offset && file.Read(offset, dest, count);
}


bool IsTrailerMagic(const uint8_t* bytes) {
    return std::memcmp(bytes, kSingleFileTrailerMagic, sizeof(kSingleFileTrailerMagic)) == 0;
}

// Reads the proven data in order, never past its end.
class DataCursor {
public:
    // The end is taken once, here, and Size() is 0 until Open() has succeeded, so a cursor must be
    // made after that.
    explicit DataCursor(SingleFileData& data) : data_(data), end_(data.Size()) {}
    uint64_t Remaining() const { return end_ - at_; }
    uint64_t Position() const { return at_; }
    // Past `count` bytes that were read some other way; at most Remaining().
    void Skip(uint64_t count) { at_ += count; }
    // Short reads are damage (the data ends early) unless the source failed.
    SingleFileError Read(void* dest, size_t count, SingleFileError shortError) {
        if (count > Remaining()) return shortError;
        // The position moves only after a read that worked. A failure here reports what the data
        // recorded, which tells a wrong checksum from a failed read.
        if (!data_.Read(at_, dest, count)) return data_.Failure();
        at_ += count;
        return SingleFileError::None;
    }

private:
    SingleFileData& data_;
    uint64_t at_ = 0;
    uint64_t end_;
};

SingleFileError CopyStored(DataCursor& cursor, const SingleFileEntry& entry, ByteSink& sink, uint8_t* in,
                           uint32_t& crc) {
    // The CRC is only gathered here, for UnpackSingleFile to compare. An entry of 150000 bytes
    // goes through as 65536, 65536 and 18928.
    uint64_t left = entry.StoredSize;
    while (left > 0) {
        const size_t piece = left < kChunk ? static_cast<size_t>(left) : kChunk;
        if (SingleFileError e = cursor.Read(in, piece, SingleFileError::BadEntry); e != SingleFileError::None) return e;
        crc = SingleFileCrc(crc, in, piece);
        if (!sink.Write({in, piece})) return SingleFileError::WriteFailed;
        left -= piece;
    }
    return SingleFileError::None;
}

// Counts what goes to the sink and takes its CRC on the way.
class CheckedSink final : public ByteSink {
public:
    CheckedSink(ByteSink& sink, uint32_t& crc) : sink_(sink), crc_(crc) {}
    bool Write(std::span<const uint8_t> bytes) override {
        crc_ = SingleFileCrc(crc_, bytes.data(), bytes.size());
        written_ += bytes.size();
        return sink_.Write(bytes);
    }
    uint64_t Written() const { return written_; }

private:
    ByteSink& sink_;
    uint32_t& crc_;
    uint64_t written_ = 0;
};

// A deflated file through the packed files' own inflate loop: its stream
// must end exactly at the end of its stored bytes and give its size.
SingleFileError Inflate(SingleFileData& data, DataCursor& cursor, const SingleFileEntry& entry, ByteSink& sink,
                        uint32_t& crc) {
    // Checked again because reading the name has moved the cursor since UnpackSingleFile compared
    // this size with what remained.
    if (entry.StoredSize > cursor.Remaining()) return SingleFileError::BadEntry;
    CheckedSink checked(sink, crc);
    uint64_t unused = 0;
    const UnpackError error =
        InflateStream(data, cursor.Position(), entry.StoredSize, entry.Size, checked, nullptr, &unused);
    // InflateStream read from the data directly and left the cursor where it was, so it is moved
    // past the stored bytes here.
    cursor.Skip(entry.StoredSize);
    switch (error) {
    case UnpackError::None:
        return unused == 0 && checked.Written() == entry.Size ? SingleFileError::None : SingleFileError::BadData;
    case UnpackError::ReadFailed:
        // The inflate loop knows only that a read failed; the data knows whether that was a
        // checksum mismatch, which is the more useful answer.
        return data.Failure() != SingleFileError::None ? data.Failure() : SingleFileError::ReadFailed;
    case UnpackError::WriteFailed:
        return SingleFileError::WriteFailed;
    default:
        return SingleFileError::BadData;
    }
}

}  // namespace

uint32_t SingleFileTrailerCrc(const SingleFileTrailer& trailer) {
    uint8_t bytes[kSingleFileTrailerSize];
    EncodeRecord(trailer, bytes);
    // Covers the encoded bytes before the TrailerCrc field, so the field does not take part in its
    // own value. This needs EncodeRecord to place the fields at the same offsets as the struct.
    return SingleFileCrc(static_cast<uint32_t>(crc32(0, nullptr, 0)), bytes, offsetof(SingleFileTrailer, TrailerCrc));
}

const char* SingleFileErrorText(SingleFileError error) {
    switch (error) {
        case SingleFileError::None: return "no error";
        case SingleFileError::NoTrailer: return "the file ends before its trailer (cut short)";
        case SingleFileError::BadVersion: return "the installer is of a format version this program does not read";
        case SingleFileError::BadTrailer: return "the trailer is damaged";
        case SingleFileError::BadChecksum: return "the appended data does not match its SHA-256";
        case SingleFileError::BadHeader: return "the appended data does not start with its header";
        case SingleFileError::BadEntry: return "a file entry's method or sizes are wrong";
        case SingleFileError::BadName: return "a file entry's name is not a bare file name";
        case SingleFileError::BadData: return "a file's bytes do not unpack to its size and CRC";
        case SingleFileError::ExtraData: return "bytes follow the last file entry";
        case SingleFileError::ReadFailed: return "the file could not be read";
        case SingleFileError::WriteFailed: return "an unpacked file could not be written";
    }
    return "unknown error";
}

// Works out where the program's own bytes end, as the furthest of its headers, section data,
// section table and symbols. False means that this is no PE file or that its headers cannot be
// read; the certificate fields may already be set by then, so use the layout only after true.
bool ReadPeFileLayout(ByteSource& file, PeFileLayout& layout) {
    layout = {};
    uint8_t dos[64];
    if (!ReadAt(file, 0, dos, sizeof(dos)) || dos[0] != 'M' || dos[1] != 'Z') return false;
    // Offsets from the file are held in 64 bits, so that sums of 32-bit fields cannot wrap.
    const uint64_t pe = LoadU32(dos + 0x3C);
    uint8_t headers[24];
    if (!ReadAt(file, pe, headers, sizeof(headers)) || std::memcmp(headers, "PE\0\0", 4) != 0) return false;
    const uint16_t sectionCount = LoadU16(headers + 6);
    const uint64_t symbols = LoadU32(headers + 12);
    const uint64_t symbolCount = LoadU32(headers + 16);
    const uint16_t optionalSize = LoadU16(headers + 20);
    const uint64_t optional = pe + 24;
    // The fields read here lie within the first 240 bytes of either form.
    uint8_t opt[240] = {};
    // The rest of opt stays zero, so a field beyond a short optional header reads as 0; a
    // directory count that is not there thus means no directories.
    const size_t known = optionalSize < sizeof(opt) ? optionalSize : sizeof(opt);
    if (optionalSize < 96 || !ReadAt(file, optional, opt, known)) return false;
    const uint16_t magic = LoadU16(opt);
    size_t directories = 0;
    if (magic == 0x10B) {
        directories = 96;
    } else if (magic == 0x20B) {
        directories = 112;
    } else {
        return false;
    }
    uint64_t end = LoadU32(opt + 60);  // SizeOfHeaders
    // The security directory (index 4) holds a file offset, not an address.
    const uint32_t directoryCount = LoadU32(opt + directories - 4);
    // Index 4 needs at least five directories of 8 bytes each, all within what was read: up to
    // byte 136 in the 0x10B form and 152 in the 0x20B form.
    if (directoryCount > 4 && directories + 5 * 8 <= known) {
        layout.CertOffset = LoadU32(opt + directories + 4 * 8);
        layout.CertSize = LoadU32(opt + directories + 4 * 8 + 4);
        if (layout.CertSize == 0) layout.CertOffset = 0;
    }
    const uint64_t sections = optional + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        uint8_t section[40];
        if (!ReadAt(file, sections + 40ull * i, section, sizeof(section))) return false;
        const uint64_t rawSize = LoadU32(section + 16);
        const uint64_t rawPointer = LoadU32(section + 20);
        // A section without raw data takes no room in the file, so its pointer must not count.
        if (rawSize != 0 && rawPointer + rawSize > end) end = rawPointer + rawSize;
    }
    if (sections + 40ull * sectionCount > end) end = sections + 40ull * sectionCount;
    if (symbols != 0) {
        // The COFF symbols of an unstripped program, then their string table,
        // whose first four bytes are its size.
        uint64_t strings = symbols + symbolCount * 18;
        uint8_t size[4];
        end = strings > end ? strings : end;
        if (ReadAt(file, strings, size, sizeof(size))) {
            const uint64_t stringsEnd = strings + LoadU32(size);
            if (stringsEnd > end) end = stringsEnd;
        }
    }
    layout.ImageEnd = end;
    return true;
}

// Present tells the caller whether there is a package to speak of. A file with no trailer and
// nothing after its image gives None with Present false, while Present together with an error
// means that a package, or what may be one, cannot be used.
SingleFileError LocateSingleFile(ByteSource& file, SingleFileLocation& where) {
    where = {};
    const uint64_t size = file.Size();
    PeFileLayout pe;
    const bool isPe = ReadPeFileLayout(file, pe);
    uint64_t end = size;
    // A certificate table a signing tool appended ends the file.
    if (isPe && pe.CertOffset != 0 && pe.CertOffset + pe.CertSize == size && pe.CertOffset >= pe.ImageEnd)
        end = pe.CertOffset;

    bool found = false;
    uint8_t bytes[kSingleFileTrailerSize + 8];
    // Tries the trailer flush against the end, then with 1 to 7 bytes of padding after it, such as
    // fill placed before a certificate table. Each try reads the trailer and its padding together.
    for (size_t pad = 0; pad < 8 && !found; ++pad) {
        if (end < kSingleFileTrailerSize + pad) break;
        const uint64_t at = end - pad - kSingleFileTrailerSize;
        if (!ReadAt(file, at, bytes, kSingleFileTrailerSize + pad)) {
            where.Present = true;
            return SingleFileError::ReadFailed;
        }
        bool zeros = true;
        for (size_t i = 0; i < pad; ++i) zeros = zeros && bytes[kSingleFileTrailerSize + i] == 0;
        // A longer padding would include the same nonzero byte, so no later try could succeed.
        if (!zeros) break;  // the padding is zeros; further back is no trailer
        if (IsTrailerMagic(bytes)) {
            found = true;
            where.TrailerOffset = at;
        }
    }
    if (!found) {
        // Bytes after the image that are not a trailer: a single-file
        // installer cut short (or damaged at its very end).
        if (isPe && end > pe.ImageEnd) {
            where.Present = true;
            return SingleFileError::NoTrailer;
        }
        return SingleFileError::None;
    }
    where.Present = true;
    DecodeRecord(bytes, where.Trailer);
    const SingleFileTrailer& t = where.Trailer;
    // The CRC comes first, so that the fields below are judged only once the trailer is known to
    // be whole.
    if (t.TrailerCrc != SingleFileTrailerCrc(t)) return SingleFileError::BadTrailer;
    // A whole trailer of another version: not damage, another format.
    if (t.FormatVersion != kSingleFileVersion) return SingleFileError::BadVersion;
    if (t.TrailerSize != kSingleFileTrailerSize || t.Reserved != 0) return SingleFileError::BadTrailer;
    // The chunks cover the data exactly; the list follows the data, up to
    // 7 bytes of padding before the trailer.
    if (t.ChunkSize < kMinSingleFileChunk || t.ChunkSize > kMaxSingleFileChunk || t.ChunkCount == 0 ||
        t.ChunkCount > kMaxSingleFileChunks || t.DataLength > uint64_t{t.ChunkCount} * t.ChunkSize ||
        t.DataLength <= uint64_t{t.ChunkCount - 1} * t.ChunkSize)
        return SingleFileError::BadTrailer;
    // Each subtraction in the next test is made only after the one before it is known not to wrap.
    // As plain arithmetic, a trailer at 10000, data at 4000 of length 5964 and a list of 32 leave
    // 4 bytes of padding, which passes; 8 or more would not.
    const uint64_t listLength = uint64_t{t.ChunkCount} * kSha256Size;
    if (t.DataOffset > where.TrailerOffset || t.DataLength > where.TrailerOffset - t.DataOffset ||
        listLength > where.TrailerOffset - t.DataOffset - t.DataLength ||
        where.TrailerOffset - t.DataOffset - t.DataLength - listLength >= 8 ||
        t.DataLength < sizeof(SingleFileHeader) || (isPe && t.DataOffset < pe.ImageEnd))
        return SingleFileError::BadTrailer;
    return SingleFileError::None;
}

void SingleFileTrailerSha256(const SingleFileTrailer& trailer, uint8_t (&digest)[kSha256Size]) {
    uint8_t bytes[kSingleFileTrailerSize];
    EncodeRecord(trailer, bytes);
    Sha256 hash;
    // The same bytes that SingleFileTrailerCrc covers, so the CRC field itself is left out.
    hash.Update({bytes, offsetof(SingleFileTrailer, TrailerCrc)});
    hash.Finish(digest);
}

// One chunk in memory: read, being hashed, or proven.
struct SingleFileData::Slot {
    std::unique_ptr<uint8_t[]> Bytes;
    // All ones means that the slot holds no chunk.
    uint64_t Index = ~uint64_t{0};
    // Points into Bytes while a hasher works on it, so Bytes must be neither overwritten nor freed
    // until Settle has waited.
    ChunkHashJob Job;
    bool Hashing = false;  // given to the hasher and not yet waited for
    // The digest matched the list. Only then may Chunk hand out Bytes, and the comparison is not
    // repeated while the chunk stays in its slot.
    bool Proven = false;
};

SingleFileData::SingleFileData(ByteSource& file, const SingleFileTrailer& trailer, ChunkHasher* hasher)
    : file_(file), trailer_(trailer), hasher_(hasher) {}

SingleFileData::~SingleFileData() {
    // A hasher's thread may still be reading a chunk.
    for (Slot& slot : slots_) Settle(slot);
}

// Must succeed before Read will give anything. The trailer holds only the digest of the list, and
// the list holds the digest of each chunk, so proving the list first lets any chunk be proven
// alone, without reading the others.
SingleFileError SingleFileData::Open() {
    const uint64_t listLength = uint64_t{trailer_.ChunkCount} * kSha256Size;
    list_.assign(static_cast<size_t>(listLength), 0);
    if (!ReadAt(file_, trailer_.DataOffset + trailer_.DataLength, list_.data(), list_.size()))
        return SingleFileError::ReadFailed;
    Sha256 hash;
    hash.Update(list_);
    uint8_t digest[kSha256Size];
    hash.Finish(digest);
    if (std::memcmp(digest, trailer_.ChunkListSha256, kSha256Size) != 0) return SingleFileError::BadChecksum;
    // In order, a chunk is read while the ones before it are hashed.
    const unsigned ahead = hasher_ != nullptr ? std::min(2 * hasher_->Threads(), 8u) : 0;
    slots_.resize(1 + static_cast<size_t>(std::min<uint64_t>(ahead, trailer_.ChunkCount - 1)));
    for (Slot& slot : slots_) {
        slot.Bytes.reset(new (std::nothrow) uint8_t[trailer_.ChunkSize]);
        if (!slot.Bytes) return SingleFileError::ReadFailed;
    }
    open_ = true;
    return SingleFileError::None;
}

uint64_t SingleFileData::Size() const { return open_ ? trailer_.DataLength : 0; }

void SingleFileData::Settle(Slot& slot) {
    if (!slot.Hashing) return;
    hasher_->Wait(slot.Job);
    slot.Hashing = false;
}

// Reads chunk `index` into its slot and has it hashed.
bool SingleFileData::Load(uint64_t index) {
    // A chunk has just one slot it can be in: with 7 slots, chunk 9 replaces chunk 2 in slot 2.
    Slot& slot = slots_[static_cast<size_t>(index % slots_.size())];
    if (slot.Index == index) return true;
    // The hasher may still be reading the old bytes. The slot is then marked empty before the
    // read, so that a failed read cannot leave half-replaced bytes under the old index.
    Settle(slot);
    slot.Index = ~uint64_t{0};
    slot.Proven = false;
    const uint64_t at = index * trailer_.ChunkSize;
    // The last chunk may be shorter than ChunkSize, and its digest covers just the bytes it has.
    const size_t size = static_cast<size_t>(std::min<uint64_t>(trailer_.ChunkSize, trailer_.DataLength - at));
    if (!ReadAt(file_, trailer_.DataOffset + at, slot.Bytes.get(), size)) return false;
    slot.Index = index;
    slot.Job = ChunkHashJob{};
    slot.Job.Data = slot.Bytes.get();
    slot.Job.Size = size;
    if (hasher_ != nullptr) {
        hasher_->Start(slot.Job);
        slot.Hashing = true;
    } else {
        Sha256 hash;
        hash.Update({slot.Bytes.get(), size});
        hash.Finish(slot.Job.Digest);
        slot.Job.Done = true;
    }
    return true;
}

// Gives the proven bytes of one chunk, valid until a later call puts another chunk in the same
// slot.
const uint8_t* SingleFileData::Chunk(uint64_t index) {
    // A checksum mismatch is final for this object, while a failed read may be tried again.
    if (failure_ == SingleFileError::BadChecksum) return nullptr;
    const bool inOrder = index == last_ + 1;
    last_ = index;
    if (!Load(index)) {
        failure_ = SingleFileError::ReadFailed;
        return nullptr;
    }
    if (inOrder) {
        // The chunks after it, while it and the ones before are hashed; a
        // read that fails here is tried again when its chunk is wanted.
        for (uint64_t next = index + 1; next < index + slots_.size() && next < trailer_.ChunkCount; ++next)
            if (!Load(next)) break;
    }
    // Reading ahead stops short of index + slots_.size(), so none of those chunks falls into this
    // slot and the wanted one is still here.
    Slot& slot = slots_[static_cast<size_t>(index % slots_.size())];
    if (!slot.Proven) {
        Settle(slot);
        if (std::memcmp(slot.Job.Digest, list_.data() + static_cast<size_t>(index) * kSha256Size, kSha256Size) != 0) {
            failure_ = SingleFileError::BadChecksum;
            return nullptr;
        }
        slot.Proven = true;
    }
    return slot.Bytes.get();
}

// Gathers a range that may span chunks. With chunks of 65536 bytes, 1000 bytes at offset 65000 are
// 536 from the end of chunk 0 and 464 from the start of chunk 1. On failure, part of dest may
// already be filled.
bool SingleFileData::Read(uint64_t offset, void* dest, size_t count) {
    if (!open_ || offset > trailer_.DataLength || count > trailer_.DataLength - offset) {
        failure_ = SingleFileError::ReadFailed;
        return false;
    }
    auto* out = static_cast<uint8_t*>(dest);
    while (count > 0) {
        const uint64_t index = offset / trailer_.ChunkSize;
        const size_t within = static_cast<size_t>(offset % trailer_.ChunkSize);
        const size_t piece = std::min<size_t>(count, trailer_.ChunkSize - within);
        const uint8_t* chunk = Chunk(index);
        if (chunk == nullptr) return false;
        std::memcpy(out, chunk + within, piece);
        out += piece;
        offset += piece;
        count -= piece;
    }
    return true;
}

// Reads all the data and throws it away, as the proof lies in the reading itself. The header and
// entries are not looked at here.
SingleFileError CheckSingleFileData(ByteSource& file, const SingleFileTrailer& trailer) {
    SingleFileData data(file, trailer);
    if (SingleFileError e = data.Open(); e != SingleFileError::None) return e;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunk]);
    if (!buffer) return SingleFileError::ReadFailed;
    for (uint64_t at = 0; at < data.Size();) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(kChunk, data.Size() - at));
        if (!data.Read(at, buffer.get(), piece)) return data.Failure();
        at += piece;
    }
    return SingleFileError::None;
}

SingleFileError UnpackSingleFile(ByteSource& file, const SingleFileTrailer& trailer, SingleFileTarget& target) {
    SingleFileData data(file, trailer);
    if (SingleFileError e = data.Open(); e != SingleFileError::None) return e;
    return UnpackSingleFile(data, target);
}

// Expects data that Open() has accepted; otherwise its size is 0 and the result is BadHeader.
// Files are handed over one by one, so an error in a later entry leaves the earlier ones already
// with the target.
SingleFileError UnpackSingleFile(SingleFileData& data, SingleFileTarget& target) {
    DataCursor cursor(data);
    uint8_t headerBytes[sizeof(SingleFileHeader)];
    if (SingleFileError e = cursor.Read(headerBytes, sizeof(headerBytes), SingleFileError::BadHeader);
        e != SingleFileError::None)
        return e;
    SingleFileHeader header;
    DecodeRecord(headerBytes, header);
    if (std::memcmp(header.Magic, kSingleFileHeaderMagic, sizeof(header.Magic)) != 0 ||
        header.EntryCount > kMaxSingleFileEntries)
        return SingleFileError::BadHeader;

    std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[kChunk]);
    if (!in) return SingleFileError::ReadFailed;
    for (uint32_t i = 0; i < header.EntryCount; ++i) {
        uint8_t entryBytes[sizeof(SingleFileEntry)];
        if (SingleFileError e = cursor.Read(entryBytes, sizeof(entryBytes), SingleFileError::BadEntry);
            e != SingleFileError::None)
            return e;
        SingleFileEntry entry;
        DecodeRecord(entryBytes, entry);
        // Also bounds the read into nameBytes below, which has room for kMaxEntryNameLength units
        // of two bytes.
        if (entry.NameLength == 0 || entry.NameLength > kMaxEntryNameLength) return SingleFileError::BadName;
        if ((entry.Method != kSingleFileStored && entry.Method != kSingleFileDeflated) ||
            (entry.Method == kSingleFileStored && entry.StoredSize != entry.Size) ||
            entry.StoredSize > cursor.Remaining())
            return SingleFileError::BadEntry;
        uint8_t nameBytes[2 * kMaxEntryNameLength];
        if (SingleFileError e = cursor.Read(nameBytes, 2 * entry.NameLength, SingleFileError::BadEntry);
            e != SingleFileError::None)
            return e;
        std::u16string name(entry.NameLength, u'\0');
        for (uint32_t k = 0; k < entry.NameLength; ++k) name[k] = static_cast<char16_t>(LoadU16(nameBytes + 2 * k));
        // Checked before the target hears of the name, so KeepInPlace and Open are given only
        // names that passed.
        if (CheckEntryName(name) != EntryNameProblem::None) return SingleFileError::BadName;

        // Only a stored file can stay where it is, since its bytes in the data are the file's own.
        // The position passed counts from the start of the data, not of the installer.
        if (entry.Method == kSingleFileStored && target.KeepInPlace(name, cursor.Position(), entry.Size)) {
            cursor.Skip(entry.StoredSize);
            continue;
        }
        ByteSink* sink = target.Open(name, entry.Size);
        if (sink == nullptr) return SingleFileError::WriteFailed;
        uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
        SingleFileError e = entry.Method == kSingleFileStored ? CopyStored(cursor, entry, *sink, in.get(), crc)
                                                              : Inflate(data, cursor, entry, *sink, crc);
        if (e == SingleFileError::None && crc != entry.Crc) e = SingleFileError::BadData;
        // Close stands first in the condition so that it runs for each sink that was opened, even
        // after an error, and learns whether the file is good. Its own failure is reported only
        // when nothing failed before it.
        if (!target.Close(e == SingleFileError::None) && e == SingleFileError::None) e = SingleFileError::WriteFailed;
        if (e != SingleFileError::None) return e;
    }
    return cursor.Remaining() == 0 ? SingleFileError::None : SingleFileError::ExtraData;
}

uint32_t SingleFileCrc(uint32_t crc, const uint8_t* data, size_t size) {
    while (size > 0) {
        // zlib takes the length as uInt, which can be narrower than size_t, so large buffers go in
        // pieces of at most 1 GiB: 2.5 GiB takes three calls. With size 0 the CRC comes back
        // unchanged and data is not touched.
        const uInt piece = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = static_cast<uint32_t>(crc32(crc, data, piece));
        data += piece;
        size -= piece;
    }
    return crc;
}
