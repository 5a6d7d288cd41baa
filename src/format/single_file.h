// The single-file installer: SETUP.EXE with a package folder's files
// appended, in one file that can be downloaded on its own.
//
//   SETUP.EXE's bytes, as built (its PE image)
//   the appended data, from DataOffset, DataLength bytes:
//     SingleFileHeader (16 bytes)
//     per file: SingleFileEntry (32 bytes), its name (NameLength UTF-16LE
//     units, no terminator), then StoredSize bytes: the file as it is
//     (Method 0) or one zlib stream of it (Method 1)
//   the chunk list, right after the data: the SHA-256 (32 bytes) of each
//   ChunkSize bytes of the data in order, the last chunk the rest
//   0 to 7 zero bytes, so that the trailer starts at a multiple of 8
//   SingleFileTrailer (80 bytes), whose checksum covers its first 76 bytes
//   [a certificate table, when a signing tool appended one]
//
// The trailer is found at the end of the file or, in a signed file, just
// before the certificate table the PE header points at (the signing tool
// aligns the table to 8 bytes, which the trailer's own alignment already
// is). The trailer gives the SHA-256 of the chunk list, and the list that
// of every chunk: a chunk is proven as it is read, before any byte of it
// is used, so the data is read once and nothing unproven is ever parsed
// (SingleFileData). A program with bytes after its image and no valid
// trailer is a damaged single-file installer (a download cut short), not a
// plain SETUP.EXE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/byte_stream.h"
#include "format/record_codec.h"
#include "format/sha256.h"

// Version 1 proved the data by one SHA-256 over all of it, so the whole had
// to be read before any of it could be used; its files are refused with
// their own message (BadVersion).
constexpr uint32_t kSingleFileVersion = 2;
constexpr uint8_t kSingleFileTrailerMagic[8] = {'P', 'N', 'S', 'F', 'X', 0x1A, '\r', '\n'};
constexpr uint8_t kSingleFileHeaderMagic[8] = {'P', 'N', 'S', 'F', 'D', 'A', 'T', 'A'};
constexpr uint32_t kSingleFileStored = 0;
constexpr uint32_t kSingleFileDeflated = 1;
// A package folder holds a handful of files; more is damage.
constexpr uint32_t kMaxSingleFileEntries = 4096;
// The chunk the writer proves the data in (small, so that the chunks read
// ahead while others are hashed take little memory). A reader takes any size from
// kMinSingleFileChunk to kMaxSingleFileChunk (a chunk is held in memory
// while it is proven) and at most kMaxSingleFileChunks of them (the list
// is held whole: 2 MiB at most).
constexpr uint32_t kSingleFileChunkSize = 256 * 1024;
constexpr uint32_t kMinSingleFileChunk = 4096;
constexpr uint32_t kMaxSingleFileChunk = 4 * 1024 * 1024;
constexpr uint32_t kMaxSingleFileChunks = 65536;

struct SingleFileHeader {
    uint8_t Magic[8];  // kSingleFileHeaderMagic
    uint32_t EntryCount;
    uint32_t Reserved;  // 0
};
SETUP_RECORD_FIELDS(SingleFileHeader, SETUP_FIELD(Magic) SETUP_FIELD(EntryCount) SETUP_FIELD(Reserved));
static_assert(sizeof(SingleFileHeader) == 16);
static_assert(offsetof(SingleFileHeader, EntryCount) == 8);
static_assert(offsetof(SingleFileHeader, Reserved) == 12);

struct SingleFileEntry {
    uint32_t NameLength;  // UTF-16 units of the name that follows, 1..259
    uint32_t Method;      // kSingleFileStored or kSingleFileDeflated
    uint64_t Size;        // the file's size
    uint64_t StoredSize;  // bytes that follow the name
    uint32_t Crc;         // zlib's CRC-32 of the file's content
    uint32_t Reserved;    // 0
};
SETUP_RECORD_FIELDS(SingleFileEntry, SETUP_FIELD(NameLength) SETUP_FIELD(Method) SETUP_FIELD(Size)
                                         SETUP_FIELD(StoredSize) SETUP_FIELD(Crc) SETUP_FIELD(Reserved));
static_assert(sizeof(SingleFileEntry) == 32);
static_assert(offsetof(SingleFileEntry, Method) == 4);
static_assert(offsetof(SingleFileEntry, Size) == 8);
static_assert(offsetof(SingleFileEntry, StoredSize) == 16);
static_assert(offsetof(SingleFileEntry, Crc) == 24);
static_assert(offsetof(SingleFileEntry, Reserved) == 28);

struct SingleFileTrailer {
    uint8_t Magic[8];         // kSingleFileTrailerMagic
    uint32_t FormatVersion;   // kSingleFileVersion
    uint32_t TrailerSize;     // 80
    uint64_t DataOffset;      // where the appended data starts in the file
    uint64_t DataLength;      // its length; the chunk list follows it
    uint8_t ChunkListSha256[32];  // SHA-256 of the chunk list
    uint32_t ChunkSize;       // bytes of data per chunk
    uint32_t ChunkCount;      // DataLength / ChunkSize, rounded up
    uint32_t Reserved;        // 0
    uint32_t TrailerCrc;      // zlib's CRC-32 of the trailer's first 76 bytes
};
SETUP_RECORD_FIELDS(SingleFileTrailer,
                    SETUP_FIELD(Magic) SETUP_FIELD(FormatVersion) SETUP_FIELD(TrailerSize) SETUP_FIELD(DataOffset)
                        SETUP_FIELD(DataLength) SETUP_FIELD(ChunkListSha256) SETUP_FIELD(ChunkSize)
                            SETUP_FIELD(ChunkCount) SETUP_FIELD(Reserved) SETUP_FIELD(TrailerCrc));
static_assert(sizeof(SingleFileTrailer) == 80);
static_assert(offsetof(SingleFileTrailer, FormatVersion) == 8);
static_assert(offsetof(SingleFileTrailer, TrailerSize) == 12);
static_assert(offsetof(SingleFileTrailer, DataOffset) == 16);
static_assert(offsetof(SingleFileTrailer, DataLength) == 24);
static_assert(offsetof(SingleFileTrailer, ChunkListSha256) == 32);
static_assert(offsetof(SingleFileTrailer, ChunkSize) == 64);
static_assert(offsetof(SingleFileTrailer, ChunkCount) == 68);
static_assert(offsetof(SingleFileTrailer, Reserved) == 72);
static_assert(offsetof(SingleFileTrailer, TrailerCrc) == 76);

constexpr size_t kSingleFileTrailerSize = sizeof(SingleFileTrailer);

// The seal the program of a single-file installer carries inside its own
// image (an RT_RCDATA resource of SETUP.EXE): the SHA-256 of the trailer
// appended to it (SingleFileTrailerSha256), which names the chunk list,
// which names every chunk of the data. The running program reads its seal from its mapped image,
// which nobody can swap while it runs, and takes appended data only when
// the trailer and the data match it: a file put in its place under its name
// after it started (after the user let it run) is not its package. A plain
// SETUP.EXE (Sealed 0) takes no appended data at all.
constexpr uint8_t kSingleFileSealMagic[8] = {'P', 'N', 'S', 'F', 'S', 'E', 'A', 'L'};
// (Version 1 named the SHA-256 of the data itself.)
constexpr uint32_t kSingleFileSealVersion = 2;
struct SingleFileSeal {
    uint8_t Magic[8];           // kSingleFileSealMagic
    uint32_t Version;           // kSingleFileSealVersion
    uint32_t Sealed;            // 1: the program of a single-file installer
    uint8_t TrailerSha256[32];  // SingleFileTrailerSha256 of its trailer
};
SETUP_RECORD_FIELDS(SingleFileSeal,
                    SETUP_FIELD(Magic) SETUP_FIELD(Version) SETUP_FIELD(Sealed) SETUP_FIELD(TrailerSha256));
static_assert(sizeof(SingleFileSeal) == 48);
static_assert(offsetof(SingleFileSeal, Version) == 8);
static_assert(offsetof(SingleFileSeal, Sealed) == 12);
static_assert(offsetof(SingleFileSeal, TrailerSha256) == 16);

// --- The program's PE layout ---------------------------------------------

struct PeFileLayout {
    uint64_t ImageEnd = 0;     // end of the headers, sections and COFF symbols
    uint64_t CertOffset = 0;   // the certificate table (IMAGE_DIRECTORY_ENTRY_SECURITY), 0 when none
    uint64_t CertSize = 0;
};
// False when the file is not a PE program (or its headers are cut short).
bool ReadPeFileLayout(ByteSource& file, PeFileLayout& layout);

// --- Reading --------------------------------------------------------------

enum class SingleFileError {
    None,
    NoTrailer,    // bytes after the program's image but no trailer: cut short
    BadVersion,   // a trailer of a format version this reader does not read
    BadTrailer,   // a trailer whose checksum, size, range or chunks are wrong
    BadChecksum,  // the chunk list or a chunk does not match its SHA-256
    BadHeader,    // the appended data does not start with its header
    BadEntry,     // an entry whose method or sizes cannot be
    BadName,      // an entry name that is not a bare file name
    BadData,      // a file's bytes do not unpack to its size and CRC
    ExtraData,    // bytes after the last entry
    ReadFailed,   // the file could not deliver bytes it holds
    WriteFailed,  // the target refused a file or its bytes
};
const char* SingleFileErrorText(SingleFileError error);

struct SingleFileLocation {
    bool Present = false;  // the file carries appended data (whole or not)
    uint64_t TrailerOffset = 0;
    SingleFileTrailer Trailer{};
};

// Looks for the trailer. None with Present false: a plain program (or no
// program at all) with nothing appended. None with Present true: a trailer
// whose own checksum and range hold (the data is not yet proven). Any
// other error: Present true, the file is a damaged single-file installer.
SingleFileError LocateSingleFile(ByteSource& file, SingleFileLocation& where);

// The SHA-256 the seal of the trailer's program names: of the trailer's
// first 76 bytes (all of it but its CRC).
void SingleFileTrailerSha256(const SingleFileTrailer& trailer, uint8_t (&digest)[kSha256Size]);

// Hashes chunks for SingleFileData, maybe on other threads, while the
// caller reads ahead. The runtime gives it a pool of threads; without one
// every chunk is hashed when it is read.
struct ChunkHashJob {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    uint8_t Digest[kSha256Size] = {};
    bool Done = false;  // the hasher's; read only after Wait
};
class ChunkHasher {
public:
    // How many jobs it works on at once (chunks worth reading ahead).
    virtual unsigned Threads() const = 0;
    // Starts hashing `job`, which stays where it is until Wait returns.
    virtual void Start(ChunkHashJob& job) = 0;
    // Returns once `job`'s digest is there.
    virtual void Wait(ChunkHashJob& job) = 0;

protected:
    ~ChunkHasher() = default;
};

// The appended data as a source of its own (offset 0 is its first byte,
// Size() its length) that hands out only proven bytes: each chunk is read
// once into memory, its SHA-256 compared with the proven chunk list, and
// only then copied out; a read of a chunk that fails fails (Failure says
// why). Reading in order reads chunks ahead, as many as the hasher works
// on at once, so that they are proven by the time they are wanted. The
// file must stay open, and closed to writers, while this lives.
class SingleFileData final : public ByteSource {
public:
    SingleFileData(ByteSource& file, const SingleFileTrailer& trailer, ChunkHasher* hasher = nullptr);
    ~SingleFileData() override;
    SingleFileData(const SingleFileData&) = delete;
    SingleFileData& operator=(const SingleFileData&) = delete;

    // Reads the chunk list and proves it by the trailer's SHA-256. Nothing
    // can be read before it succeeded. `trailer` must be one
    // LocateSingleFile accepted.
    SingleFileError Open();

    uint64_t Size() const override;
    bool Read(uint64_t offset, void* dest, size_t count) override;
    // Why the last read failed: BadChecksum (a chunk does not match its
    // SHA-256; every later read fails too) or ReadFailed.
    SingleFileError Failure() const { return failure_; }

private:
    struct Slot;
    const uint8_t* Chunk(uint64_t index);
    bool Load(uint64_t index);
    void Settle(Slot& slot);

    ByteSource& file_;
    SingleFileTrailer trailer_;
    ChunkHasher* hasher_;
    std::vector<uint8_t> list_;
    std::vector<Slot> slots_;
    uint64_t last_ = ~uint64_t{0};
    SingleFileError failure_ = SingleFileError::None;
    bool open_ = false;
};

// Proves the chunk list and every chunk: the whole data, read once.
SingleFileError CheckSingleFileData(ByteSource& file, const SingleFileTrailer& trailer);

// Where the unpacked files go. Open gives the sink for one file (null: the
// file cannot be made); Close ends it, `complete` false when its bytes were
// refused or wrong (the target then removes what it made).
//
// A file stored as it is may instead be kept where it is: when
// KeepInPlace says so, its bytes are neither read nor given to a sink
// here; whoever reads them later reads them from the data at `offset`,
// proven by their chunks (their CRC is not taken: the chunks prove more).
class SingleFileTarget {
public:
    virtual ByteSink* Open(std::u16string_view name, uint64_t size) = 0;
    virtual bool Close(bool complete) = 0;
    virtual bool KeepInPlace(std::u16string_view, uint64_t /*offset*/, uint64_t /*size*/) { return false; }

protected:
    ~SingleFileTarget() = default;
};

// Unpacks every file of the appended data into the target, each name
// proven a bare file name (CheckEntryName) before the target sees it, each
// file proven by its size and CRC, every byte by its chunk first. Stops at
// the first problem.
SingleFileError UnpackSingleFile(SingleFileData& data, SingleFileTarget& target);
// The same with the data opened here (its chunk list proven first).
SingleFileError UnpackSingleFile(ByteSource& file, const SingleFileTrailer& trailer, SingleFileTarget& target);

// --- Writing --------------------------------------------------------------

struct SingleFilePart {
    std::u16string Name;  // a bare file name
    std::span<const uint8_t> Data;
    bool Store = false;   // stored as it is, not deflated
};

// Writes the whole single-file installer: `program`, the parts (each
// deflated, or stored when deflating does not make it smaller), the
// padding and the trailer. False with `error` set for a name that is not a
// bare file name, two names that differ only in case, or a sink that
// refused bytes.
bool WriteSingleFile(std::span<const uint8_t> program, std::span<const SingleFilePart> parts, ByteSink& out,
                     std::string& error);

// A part read from a source as it is written, never held whole.
struct SingleFileSourcePart {
    std::u16string Name;  // a bare file name
    ByteSource* Data;
    // Stored as it is, without trying to deflate it (read once): a file
    // that is compressed already, or one the runtime reads in place.
    bool Store = false;
};

// The same, streamed: the program and each part are read in pieces from
// their sources, twice for a part not marked Store (the first pass deflates it only to learn
// whether that makes it smaller and its CRC, which its entry, written
// before its bytes, gives), and the result goes to `out` as it is made.
// The parts are deflated in blocks on `jobs` threads (block_deflate.h);
// the bytes are the same whatever `jobs` is. A source that does not give
// the same bytes on both passes fails the write. With `written`, the
// trailer written (for the seal of the program, pe_image.h). The chunk
// list is kept in memory as it is made (32 bytes a chunk).
bool WriteSingleFile(ByteSource& program, std::span<const SingleFileSourcePart> parts, ByteSink& out,
                     std::string& error, unsigned jobs = 1, SingleFileTrailer* written = nullptr);

// zlib's CRC-32 of `size` bytes, continuing from `crc`, whatever the size.
uint32_t SingleFileCrc(uint32_t crc, const uint8_t* data, size_t size);

// The trailer's checksum (zlib's CRC-32 of its first 76 bytes).
uint32_t SingleFileTrailerCrc(const SingleFileTrailer& trailer);
