// The writer of the single-file installer, apart from the reader so that
// SETUP.EXE, which only reads, does not carry zlib's deflate.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "format/archive_format.h"
#include "format/block_deflate.h"
#include "format/single_file.h"
#include "format/text16.h"

namespace {

// Bytes read from a source at a time.
constexpr size_t kPiece = 256 * 1024;

// Counts what it is given and keeps none of it.
class CountingSink final : public ByteSink {
public:
    // Never refuses, so a measuring pass that fails does so because of the source or of zlib, not
    // because of the output.
    bool Write(std::span<const uint8_t> bytes) override {
        count += bytes.size();
        return true;
    }
    uint64_t count = 0;
};

// The appended data on its way out: its length and the SHA-256 of each
// chunk taken as it goes.
class DataSink final : public ByteSink {
public:
    explicit DataSink(ByteSink& out) : out_(out) {}
    // Cuts the bytes at chunk borders however the caller cut its writes, so one chunk can hold the
    // end of one file and the entry, name and first bytes of the next. With 262,100 bytes in the
    // open chunk, a write of 100 gives it 44 and starts the next chunk with the other 56.
    bool Write(std::span<const uint8_t> bytes) override {
        length += bytes.size();
        for (std::span<const uint8_t> rest = bytes; !rest.empty();) {
            const size_t take = std::min<size_t>(rest.size(), kSingleFileChunkSize - inChunk_);
            chunk_.Update(rest.first(take));
            inChunk_ += take;
            rest = rest.subspan(take);
            // A full chunk is ended at once, so `inChunk_` stays below the chunk size and the next
            // `take` is at least 1; the loop could not advance otherwise.
            if (inChunk_ == kSingleFileChunkSize) EndChunk();
        }
        return out_.Write(bytes);
    }
    // The list of the chunks' SHA-256, the last one ended here.
    const std::vector<uint8_t>& List() {
        // Data that ends exactly on a chunk border adds no digest of an empty chunk, and a second
        // call adds nothing. 600,000 bytes give three digests, the last over 75,712 bytes. Call it
        // only after the last Write: later bytes would follow a short chunk in the middle of the
        // list.
        if (inChunk_ != 0) EndChunk();
        return list_;
    }
    uint64_t length = 0;

private:
    void EndChunk() {
        uint8_t digest[kSha256Size];
        chunk_.Finish(digest);
        list_.insert(list_.end(), std::begin(digest), std::end(digest));
        chunk_ = Sha256();
        inChunk_ = 0;
    }

    ByteSink& out_;
    Sha256 chunk_;
    size_t inChunk_ = 0;
    std::vector<uint8_t> list_;
};

// Feeds the whole of `source` to `sink` (when given) and takes its CRC.
// False when the source cannot be read (`readFailed`) or the sink refused.
bool Stream(ByteSource& source, ByteSink* sink, uint8_t* buffer, uint32_t& crc, bool& readFailed) {
    // zlib's starting value. An empty source never enters the loop, so it succeeds with this CRC.
    crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    readFailed = false;
    for (uint64_t at = 0; at < source.Size();) {
        // The rest is compared in 64 bits and narrowed only once it is known to be below kPiece,
        // so a large file's remainder is not cut off where size_t has 32 bits.
        const size_t piece = source.Size() - at < kPiece ? static_cast<size_t>(source.Size() - at) : kPiece;
        if (!source.Read(at, buffer, piece)) {
            readFailed = true;
            return false;
        }
        crc = SingleFileCrc(crc, buffer, piece);
        if (sink != nullptr && !sink->Write({buffer, piece})) return false;
        at += piece;
    }
    return true;
}

}  // namespace

// Names and the entry count are checked before anything goes out; a later failure leaves a partial
// file in `out` for the caller to discard. Every source is read through the one buffer, so the
// parts are taken strictly one after another.
bool WriteSingleFile(ByteSource& program, std::span<const SingleFileSourcePart> parts, ByteSink& out,
                     std::string& error, unsigned jobs, SingleFileTrailer* written) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const EntryNameProblem problem = CheckEntryName(parts[i].Name);
        if (problem != EntryNameProblem::None) {
            error = std::string("a file name cannot be used: ") + EntryNameProblemText(problem);
            return false;
        }
        for (size_t k = 0; k < i; ++k) {
            if (SameNameIgnoringCase(parts[i].Name, parts[k].Name)) {
                error = "two files whose names differ only in case";
                return false;
            }
        }
    }
    if (parts.size() > kMaxSingleFileEntries) {
        error = "more files than a single-file installer holds";
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
    if (!buffer) {
        error = "out of memory";
        return false;
    }
    const char* const kWriteFailed = "the output could not be written";
    uint32_t programCrc = 0;
    bool readFailed = false;
    // The program goes straight to `out`, not through DataSink: it belongs to no chunk and does
    // not count in DataLength.
    if (!Stream(program, &out, buffer.get(), programCrc, readFailed)) {
        error = readFailed ? "the program could not be read" : kWriteFailed;
        return false;
    }
    DataSink data(out);
    SingleFileHeader header{};
    std::memcpy(header.Magic, kSingleFileHeaderMagic, sizeof(header.Magic));
    header.EntryCount = static_cast<uint32_t>(parts.size());
    uint8_t headerBytes[sizeof(SingleFileHeader)];
    EncodeRecord(header, headerBytes);
    if (!data.Write(headerBytes)) {
        error = kWriteFailed;
        return false;
    }
    for (const SingleFileSourcePart& part : parts) {
        ByteSource& source = *part.Data;
        // First pass: how large deflating makes it, and its CRC.
        CountingSink counted;
        uint32_t crc = 0;
        if (part.Store) {
            // A part marked Store is read here too, with no sink, because its CRC stands in the
            // entry that goes out before its bytes.
            if (!Stream(source, nullptr, buffer.get(), crc, readFailed)) {
                error = "a package file could not be read";
                return false;
            }
        } else {
            // Must be set up with the same level and jobs as the second pass, since the size
            // counted here is promised in the entry.
            ZlibStreamWriter measure(counted, Z_DEFAULT_COMPRESSION, jobs);
            if (!Stream(source, &measure, buffer.get(), crc, readFailed) || !measure.Finish()) {
                error = readFailed ? "a package file could not be read" : "zlib could not deflate a file";
                return false;
            }
        }
        // A tie is stored: 1,000 bytes that deflate to 1,000 stay as they are, 999 would be
        // deflated. An empty file is therefore stored as well. `part.Store` needs its own test
        // because nothing was counted for such a part.
        const bool store = part.Store || counted.count >= source.Size();
        SingleFileEntry entry{};
        entry.NameLength = static_cast<uint32_t>(part.Name.size());
        entry.Method = store ? kSingleFileStored : kSingleFileDeflated;
        entry.Size = source.Size();
        entry.StoredSize = store ? source.Size() : counted.count;
        entry.Crc = crc;
        uint8_t entryBytes[sizeof(SingleFileEntry)];
        EncodeRecord(entry, entryBytes);
        // NameLength counts UTF-16 units, while the name takes two bytes for each: "a.txt" has
        // length 5 and fills 10 bytes.
        std::vector<uint8_t> name(2 * part.Name.size());
        for (size_t k = 0; k < part.Name.size(); ++k) StoreU16(name.data() + 2 * k, part.Name[k]);
        if (!data.Write(entryBytes) || !data.Write(name)) {
            error = kWriteFailed;
            return false;
        }
        // Second pass: the bytes themselves, which must be the ones measured.
        const uint64_t before = data.length;
        uint32_t again = 0;
        bool ok = false;
        if (store) {
            ok = Stream(source, &data, buffer.get(), again, readFailed);
        } else {
            ZlibStreamWriter deflate(data, Z_DEFAULT_COMPRESSION, jobs);
            ok = Stream(source, &deflate, buffer.get(), again, readFailed) && deflate.Finish();
        }
        if (!ok) {
            error = readFailed ? "a package file could not be read" : kWriteFailed;
            return false;
        }
        // The entry is already out and cannot be corrected, so a source that differs between the
        // passes can only fail the write. The CRC catches changed content, the length a stored
        // size other than the one promised.
        if (again != crc || data.length - before != entry.StoredSize) {
            error = "a package file changed while the single-file installer was written";
            return false;
        }
    }
    // The chunk list, then the trailer at a multiple of 8, so that a
    // signing tool's certificate table follows it without padding.
    const std::vector<uint8_t>& list = data.List();
    // The number of chunks is known only now, after the data went out. The limit is 65,536 chunks
    // of 256 KiB, 16 GiB, with the header, entries and names counted in.
    if (list.size() / kSha256Size > kMaxSingleFileChunks) {
        error = "the package is larger than a single-file installer holds";
        return false;
    }
    bool ok = out.Write(list);
    static const uint8_t kZeros[8] = {};
    const uint64_t listEnd = program.Size() + data.length + list.size();
    // The outer remainder turns a padding of 8 into 0 when the list already ends on a multiple of
    // 8. An end at 1,000,001 gets 7 zero bytes, so the trailer starts at 1,000,008.
    const size_t pad = static_cast<size_t>((8 - listEnd % 8) % 8);
    ok = ok && out.Write({kZeros, pad});

    SingleFileTrailer trailer{};
    std::memcpy(trailer.Magic, kSingleFileTrailerMagic, sizeof(trailer.Magic));
    trailer.FormatVersion = kSingleFileVersion;
    trailer.TrailerSize = kSingleFileTrailerSize;
    trailer.DataOffset = program.Size();
    trailer.DataLength = data.length;
    Sha256 listHash;
    listHash.Update(list);
    listHash.Finish(trailer.ChunkListSha256);
    trailer.ChunkSize = kSingleFileChunkSize;
    trailer.ChunkCount = static_cast<uint32_t>(list.size() / kSha256Size);
    // Taken last, since it covers the fields set above; a field changed after this line would make
    // the trailer's checksum wrong.
    trailer.TrailerCrc = SingleFileTrailerCrc(trailer);
    uint8_t trailerBytes[kSingleFileTrailerSize];
    EncodeRecord(trailer, trailerBytes);
    ok = ok && out.Write(trailerBytes);
    if (!ok) error = kWriteFailed;
    // Filled in only when every byte was accepted, so after a failure the caller's trailer is
    // unchanged.
    if (ok && written != nullptr) *written = trailer;
    return ok;
}

bool WriteSingleFile(std::span<const uint8_t> program, std::span<const SingleFilePart> parts, ByteSink& out,
                     std::string& error) {
    MemorySource programSource(program);
    std::vector<MemorySource> sources;
    std::vector<SingleFileSourcePart> streamed;
    // `streamed` keeps pointers into `sources`. Without the reservation a growing vector would
    // move its elements and leave the earlier pointers dangling.
    sources.reserve(parts.size());
    streamed.reserve(parts.size());
    for (const SingleFilePart& part : parts) {
        sources.emplace_back(part.Data);
        streamed.push_back({part.Name, &sources.back(), part.Store});
    }
    return WriteSingleFile(programSource, streamed, out, error);
}
