// The writer of the single-file installer, apart from the reader so that
// SETUP.EXE, which only reads, does not carry zlib's deflate.
#include <zlib.h>

#include <cstring>

#include "format/archive_format.h"
#include "format/single_file.h"

namespace {

constexpr size_t kChunk = 64 * 1024;


char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

bool Deflate(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    out.clear();
    const uint8_t* next = data.data();
    size_t left = data.size();
    int rc = Z_OK;
    uint8_t buffer[kChunk / 4];
    do {
        const uInt piece = left > 0x10000000u ? 0x10000000u : static_cast<uInt>(left);
        z.next_in = const_cast<Bytef*>(next);
        z.avail_in = piece;
        next += piece;
        left -= piece;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof(buffer);
            rc = deflate(&z, flush);
            const size_t got = sizeof(buffer) - z.avail_out;
            out.insert(out.end(), buffer, buffer + got);
        } while (z.avail_out == 0);
    } while (left > 0);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

}  // namespace

bool WriteSingleFile(std::span<const uint8_t> program, std::span<const SingleFilePart> parts, ByteSink& out,
                     std::string& error) {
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
    if (!out.Write(program)) {
        error = "the output could not be written";
        return false;
    }
    Sha256 hash;
    uint64_t length = 0;
    auto emit = [&](std::span<const uint8_t> bytes) {
        hash.Update(bytes);
        length += bytes.size();
        return out.Write(bytes);
    };
    bool ok = true;
    SingleFileHeader header{};
    std::memcpy(header.Magic, kSingleFileHeaderMagic, sizeof(header.Magic));
    header.EntryCount = static_cast<uint32_t>(parts.size());
    uint8_t headerBytes[sizeof(SingleFileHeader)];
    EncodeRecord(header, headerBytes);
    ok = emit(headerBytes);
    std::vector<uint8_t> packed;
    for (const SingleFilePart& part : parts) {
        if (!ok) break;
        if (!Deflate(part.Data, packed)) {
            error = "zlib could not deflate a file";
            return false;
        }
        const bool store = packed.size() >= part.Data.size();
        SingleFileEntry entry{};
        entry.NameLength = static_cast<uint32_t>(part.Name.size());
        entry.Method = store ? kSingleFileStored : kSingleFileDeflated;
        entry.Size = part.Data.size();
        entry.StoredSize = store ? part.Data.size() : packed.size();
        entry.Crc = SingleFileCrc(static_cast<uint32_t>(crc32(0, nullptr, 0)), part.Data.data(), part.Data.size());
        uint8_t entryBytes[sizeof(SingleFileEntry)];
        EncodeRecord(entry, entryBytes);
        std::vector<uint8_t> name(2 * part.Name.size());
        for (size_t k = 0; k < part.Name.size(); ++k) StoreU16(name.data() + 2 * k, part.Name[k]);
        ok = emit(entryBytes) && emit(name) && emit(store ? part.Data : std::span<const uint8_t>(packed));
    }
    // The trailer starts at a multiple of 8, so that a signing tool's
    // certificate table follows it without padding.
    static const uint8_t kZeros[8] = {};
    const uint64_t dataEnd = program.size() + length;
    const size_t pad = static_cast<size_t>((8 - dataEnd % 8) % 8);
    ok = ok && out.Write({kZeros, pad});

    SingleFileTrailer trailer{};
    std::memcpy(trailer.Magic, kSingleFileTrailerMagic, sizeof(trailer.Magic));
    trailer.FormatVersion = kSingleFileVersion;
    trailer.TrailerSize = kSingleFileTrailerSize;
    trailer.DataOffset = program.size();
    trailer.DataLength = length;
    hash.Finish(trailer.DataSha256);
    trailer.TrailerCrc = SingleFileTrailerCrc(trailer);
    uint8_t trailerBytes[kSingleFileTrailerSize];
    EncodeRecord(trailer, trailerBytes);
    ok = ok && out.Write(trailerBytes);
    if (!ok) error = "the output could not be written";
    return ok;
}
