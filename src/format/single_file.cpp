#include "format/single_file.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "format/archive_format.h"
#include "format/packed_file.h"

namespace {

constexpr size_t kChunk = 64 * 1024;

bool ReadAt(ByteSource& file, uint64_t offset, void* dest, size_t count) {
    return offset <= file.Size() && count <= file.Size() - offset && file.Read(offset, dest, count);
}


bool IsTrailerMagic(const uint8_t* bytes) {
    return std::memcmp(bytes, kSingleFileTrailerMagic, sizeof(kSingleFileTrailerMagic)) == 0;
}

// Reads the appended data in order, never past its end.
class DataCursor {
public:
    DataCursor(ByteSource& file, const SingleFileTrailer& trailer)
        : file_(file), at_(trailer.DataOffset), end_(trailer.DataOffset + trailer.DataLength) {}
    uint64_t Remaining() const { return end_ - at_; }
    uint64_t Position() const { return at_; }
    // Past `count` bytes that were read some other way; at most Remaining().
    void Skip(uint64_t count) { at_ += count; }
    // Short reads are damage (the data ends early) unless the source failed.
    SingleFileError Read(void* dest, size_t count, SingleFileError shortError) {
        if (count > Remaining()) return shortError;
        if (!file_.Read(at_, dest, count)) return SingleFileError::ReadFailed;
        at_ += count;
        return SingleFileError::None;
    }

private:
    ByteSource& file_;
    uint64_t at_;
    uint64_t end_;
};

SingleFileError CopyStored(DataCursor& cursor, const SingleFileEntry& entry, ByteSink& sink, uint8_t* in,
                           uint32_t& crc) {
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
SingleFileError Inflate(ByteSource& file, DataCursor& cursor, const SingleFileEntry& entry, ByteSink& sink,
                        uint32_t& crc) {
    if (entry.StoredSize > cursor.Remaining()) return SingleFileError::BadEntry;
    CheckedSink checked(sink, crc);
    uint64_t unused = 0;
    const UnpackError error =
        InflateStream(file, cursor.Position(), entry.StoredSize, entry.Size, checked, nullptr, &unused);
    cursor.Skip(entry.StoredSize);
    switch (error) {
    case UnpackError::None:
        return unused == 0 && checked.Written() == entry.Size ? SingleFileError::None : SingleFileError::BadData;
    case UnpackError::ReadFailed:
        return SingleFileError::ReadFailed;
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
    return SingleFileCrc(static_cast<uint32_t>(crc32(0, nullptr, 0)), bytes, offsetof(SingleFileTrailer, TrailerCrc));
}

const char* SingleFileErrorText(SingleFileError error) {
    switch (error) {
        case SingleFileError::None: return "no error";
        case SingleFileError::NoTrailer: return "the file ends before its trailer (cut short)";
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

bool ReadPeFileLayout(ByteSource& file, PeFileLayout& layout) {
    layout = {};
    uint8_t dos[64];
    if (!ReadAt(file, 0, dos, sizeof(dos)) || dos[0] != 'M' || dos[1] != 'Z') return false;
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
    for (size_t pad = 0; pad < 8 && !found; ++pad) {
        if (end < kSingleFileTrailerSize + pad) break;
        const uint64_t at = end - pad - kSingleFileTrailerSize;
        if (!ReadAt(file, at, bytes, kSingleFileTrailerSize + pad)) {
            where.Present = true;
            return SingleFileError::ReadFailed;
        }
        bool zeros = true;
        for (size_t i = 0; i < pad; ++i) zeros = zeros && bytes[kSingleFileTrailerSize + i] == 0;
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
    if (t.TrailerCrc != SingleFileTrailerCrc(t) || t.FormatVersion != kSingleFileVersion ||
        t.TrailerSize != kSingleFileTrailerSize)
        return SingleFileError::BadTrailer;
    // The data lies between the program and the trailer, up to 7 bytes of
    // padding before the trailer.
    const uint64_t dataEnd = t.DataOffset + t.DataLength;
    if (t.DataOffset > where.TrailerOffset || t.DataLength > where.TrailerOffset - t.DataOffset ||
        where.TrailerOffset - dataEnd >= 8 || t.DataLength < sizeof(SingleFileHeader) ||
        (isPe && t.DataOffset < pe.ImageEnd))
        return SingleFileError::BadTrailer;
    return SingleFileError::None;
}

SingleFileError CheckSingleFileData(ByteSource& file, const SingleFileTrailer& trailer) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunk]);
    if (!buffer) return SingleFileError::ReadFailed;
    Sha256 hash;
    uint64_t at = trailer.DataOffset;
    uint64_t left = trailer.DataLength;
    while (left > 0) {
        const size_t piece = left < kChunk ? static_cast<size_t>(left) : kChunk;
        if (!ReadAt(file, at, buffer.get(), piece)) return SingleFileError::ReadFailed;
        hash.Update({buffer.get(), piece});
        at += piece;
        left -= piece;
    }
    uint8_t digest[kSha256Size];
    hash.Finish(digest);
    return std::memcmp(digest, trailer.DataSha256, kSha256Size) == 0 ? SingleFileError::None
                                                                       : SingleFileError::BadChecksum;
}

SingleFileError UnpackSingleFile(ByteSource& file, const SingleFileTrailer& trailer, SingleFileTarget& target) {
    DataCursor cursor(file, trailer);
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
        if (CheckEntryName(name) != EntryNameProblem::None) return SingleFileError::BadName;

        ByteSink* sink = target.Open(name, entry.Size);
        if (sink == nullptr) return SingleFileError::WriteFailed;
        uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
        SingleFileError e = entry.Method == kSingleFileStored ? CopyStored(cursor, entry, *sink, in.get(), crc)
                                                              : Inflate(file, cursor, entry, *sink, crc);
        if (e == SingleFileError::None && crc != entry.Crc) e = SingleFileError::BadData;
        if (!target.Close(e == SingleFileError::None) && e == SingleFileError::None) e = SingleFileError::WriteFailed;
        if (e != SingleFileError::None) return e;
    }
    return cursor.Remaining() == 0 ? SingleFileError::None : SingleFileError::ExtraData;
}

uint32_t SingleFileCrc(uint32_t crc, const uint8_t* data, size_t size) {
    while (size > 0) {
        const uInt piece = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = static_cast<uint32_t>(crc32(crc, data, piece));
        data += piece;
        size -= piece;
    }
    return crc;
}
