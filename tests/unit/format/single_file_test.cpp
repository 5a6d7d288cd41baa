// The single-file installer's layout: SHA-256 against published vectors,
// the chunk list and the trailer at their offsets, a round trip of a
// package folder, damage and truncation anywhere, a chunk proven before a
// byte of it is handed out, a signing tool's certificate table after it,
// and names that would reach out of the folder they are unpacked into.
#include "format/single_file.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "fixture.h"

namespace {

std::string Hex(const uint8_t (&digest)[kSha256Size]) {
    static const char* const kDigits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : digest) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

std::string Sha(std::string_view text, size_t piece) {
    Sha256 hash;
    for (size_t at = 0; at < text.size(); at += piece) {
        const std::string_view part = text.substr(at, piece);
        hash.Update({reinterpret_cast<const uint8_t*>(part.data()), part.size()});
    }
    uint8_t digest[kSha256Size];
    hash.Finish(digest);
    return Hex(digest);
}

TEST(Sha256, PublishedVectorsInAnyPieces) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{3}, size_t{63}, size_t{64}, size_t{65}, size_t{4096}}) {
            if (c.text.size() > 100000 && piece < 63) continue;
            EXPECT_EQ(Sha(c.text, piece), c.digest) << c.text.size() << " bytes in pieces of " << piece;
        }
    }
}

// A small PE32+ program laid out by hand: headers up to 0x200, one section
// of 0x200 bytes, nothing after it.
constexpr size_t kPe = 0x40;
constexpr size_t kOptional = kPe + 24;
constexpr size_t kSecurityDirectory = kOptional + 112 + 4 * 8;

Bytes Program() {
    Bytes b(0x400, 0);
    PutAscii(b, 0, "MZ");
    Put32(b, 0x3C, kPe);
    PutAscii(b, kPe, std::string_view("PE\0\0", 4));
    Put16(b, kPe + 4, 0x8664);
    Put16(b, kPe + 6, 1);      // one section
    Put16(b, kPe + 20, 240);   // SizeOfOptionalHeader
    Put16(b, kOptional, 0x20B);
    Put32(b, kOptional + 60, 0x200);  // SizeOfHeaders
    Put32(b, kOptional + 108, 16);    // NumberOfRvaAndSizes
    const size_t section = kOptional + 240;
    PutAscii(b, section, ".text");
    Put32(b, section + 16, 0x200);  // SizeOfRawData
    Put32(b, section + 20, 0x200);  // PointerToRawData
    for (size_t i = 0x200; i < 0x400; ++i) b[i] = static_cast<uint8_t>(0xC3 ^ i);
    return b;
}

Bytes Text(size_t n) {
    Bytes b;
    while (b.size() < n) AppendAscii(b, "line of the options file\r\n");
    b.resize(n);
    return b;
}

Bytes Noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& v : b) {
        seed = seed * 1103515245 + 12345;
        v = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

struct Package {
    std::map<std::u16string, Bytes> Files;
    std::vector<std::u16string> Order;
};

Package SamplePackage() {
    Package p;
    p.Order = {u"SETUP.OP_", u"SETUP.DA_", u"lng0409.udb", u"EMPTY.TXT"};
    p.Files[u"SETUP.OP_"] = Text(20000);
    p.Files[u"SETUP.DA_"] = Noise(150000, 7);  // larger than one read, does not deflate
    p.Files[u"lng0409.udb"] = Text(70000);     // deflates; unpacks over several output slices
    p.Files[u"EMPTY.TXT"] = {};
    return p;
}

Bytes Build(const Bytes& program, const Package& p) {
    std::vector<SingleFilePart> parts;
    for (const auto& name : p.Order) parts.push_back({name, p.Files.at(name)});
    VectorSink out;
    std::string error;
    EXPECT_TRUE(WriteSingleFile(program, parts, out, error)) << error;
    return out.Bytes;
}

std::array<uint8_t, kSha256Size> Digest(const uint8_t* data, size_t size) {
    Sha256 hash;
    hash.Update({data, size});
    std::array<uint8_t, kSha256Size> digest;
    uint8_t raw[kSha256Size];
    hash.Finish(raw);
    std::copy(std::begin(raw), std::end(raw), digest.begin());
    return digest;
}

// What a forger (or a builder of its own) does after changing data bytes:
// the chunk list, its SHA-256 and the trailer written anew from the data
// as the layout says, here in chunks of `chunk` bytes.
Bytes Reseal(const Bytes& file, uint32_t chunk = 256 * 1024) {
    const size_t t = file.size() - 80;
    const size_t offset = static_cast<size_t>(LoadU64(&file[t + 16]));
    const size_t length = static_cast<size_t>(LoadU64(&file[t + 24]));
    Bytes out(file.begin(), file.begin() + offset + length);
    Bytes list;
    for (size_t at = 0; at < length; at += chunk) {
        const auto d = Digest(&file[offset + at], std::min<size_t>(chunk, length - at));
        list.insert(list.end(), d.begin(), d.end());
    }
    out.insert(out.end(), list.begin(), list.end());
    out.resize((out.size() + 7) / 8 * 8, 0);
    const size_t trailer = out.size();
    out.insert(out.end(), file.begin() + t, file.end());
    const auto listHash = Digest(list.data(), list.size());
    std::copy(listHash.begin(), listHash.end(), out.begin() + trailer + 32);
    Put32(out, trailer + 64, chunk);
    Put32(out, trailer + 68, static_cast<uint32_t>(list.size() / 32));
    Put32(out, trailer + 76, static_cast<uint32_t>(crc32(0, out.data() + trailer, 76)));
    return out;
}

class MemoryTarget final : public SingleFileTarget {
public:
    ByteSink* Open(std::u16string_view name, uint64_t) override {
        Names.emplace_back(name);
        current_ = VectorSink();
        return &current_;
    }
    bool Close(bool complete) override {
        if (complete) Files[Names.back()] = current_.Bytes;
        else Refused.push_back(Names.back());
        return true;
    }
    std::vector<std::u16string> Names;
    std::vector<std::u16string> Refused;
    std::map<std::u16string, Bytes> Files;

private:
    VectorSink current_;
};

// A 32-bit field written over at `at`, and what reading then says.
struct FieldCase {
    const char* name;
    size_t at;
    uint32_t value;
    SingleFileError expected;
};

struct Outcome {
    bool Present;
    SingleFileError Located;
    SingleFileError Checked = SingleFileError::None;
    SingleFileError Unpacked = SingleFileError::None;
};

Outcome Read(const Bytes& file, MemoryTarget* target = nullptr) {
    MemorySource source(file);
    SingleFileLocation where;
    Outcome o{false, LocateSingleFile(source, where)};
    o.Present = where.Present;
    if (!where.Present || o.Located != SingleFileError::None) return o;
    o.Checked = CheckSingleFileData(source, where.Trailer);
    if (o.Checked != SingleFileError::None) return o;
    MemoryTarget own;
    o.Unpacked = UnpackSingleFile(source, where.Trailer, target != nullptr ? *target : own);
    return o;
}

TEST(SingleFile, TrailerHeaderAndEntriesSitAtTheirOffsets) {
    const Bytes program = Program();
    Package p;
    p.Order = {u"A.TXT"};
    p.Files[u"A.TXT"] = Noise(21, 3);  // stored: 21 bytes do not deflate smaller
    const Bytes file = Build(program, p);
    // Header 16, entry 32, name 10, data 21: 79 bytes, one chunk of them,
    // its SHA-256 (32 bytes), 1 byte of padding to 0x400 + 112, then the
    // trailer.
    ASSERT_EQ(file.size(), 0x400u + 112 + 80);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), file.begin()));
    const size_t d = 0x400;
    EXPECT_EQ(std::string(file.begin() + d, file.begin() + d + 8), "PNSFDATA");
    EXPECT_EQ(LoadU32(&file[d + 8]), 1u);
    EXPECT_EQ(LoadU32(&file[d + 16]), 5u);                       // NameLength
    EXPECT_EQ(LoadU32(&file[d + 20]), kSingleFileStored);         // Method
    EXPECT_EQ(LoadU64(&file[d + 24]), 21u);                      // Size
    EXPECT_EQ(LoadU64(&file[d + 32]), 21u);                      // StoredSize
    EXPECT_EQ(LoadU32(&file[d + 40]), crc32(0, p.Files[u"A.TXT"].data(), 21));
    EXPECT_EQ(LoadU16(&file[d + 48]), u'A');
    EXPECT_EQ(LoadU16(&file[d + 56]), u'T');
    EXPECT_TRUE(std::equal(p.Files[u"A.TXT"].begin(), p.Files[u"A.TXT"].end(), file.begin() + d + 58));
    const auto chunk = Digest(&file[d], 79);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), file.begin() + d + 79));  // the chunk list
    EXPECT_EQ(file[d + 111], 0);  // padding
    const size_t t = file.size() - 80;
    EXPECT_EQ(std::string(file.begin() + t, file.begin() + t + 8), std::string("PNSFX\x1a\r\n"));
    EXPECT_EQ(LoadU32(&file[t + 8]), 2u);
    EXPECT_EQ(LoadU32(&file[t + 12]), 80u);
    EXPECT_EQ(LoadU64(&file[t + 16]), 0x400u);
    EXPECT_EQ(LoadU64(&file[t + 24]), 79u);
    const auto list = Digest(&file[d + 79], 32);
    EXPECT_TRUE(std::equal(list.begin(), list.end(), file.begin() + t + 32));
    EXPECT_EQ(LoadU32(&file[t + 64]), 256u * 1024);   // ChunkSize
    EXPECT_EQ(LoadU32(&file[t + 68]), 1u);            // ChunkCount
    EXPECT_EQ(LoadU32(&file[t + 72]), 0u);
    EXPECT_EQ(LoadU32(&file[t + 76]), crc32(0, file.data() + t, 76));
    // The seal names the trailer but its CRC.
    SingleFileTrailer trailer;
    DecodeRecord(&file[t], trailer);
    uint8_t sealed[kSha256Size];
    SingleFileTrailerSha256(trailer, sealed);
    const auto expected = Digest(&file[t], 76);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sealed));
}

TEST(SingleFile, RoundTripGivesEveryFileBackInOrder) {
    const Package p = SamplePackage();
    const Bytes file = Build(Program(), p);
    MemoryTarget target;
    const Outcome o = Read(file, &target);
    EXPECT_TRUE(o.Present);
    EXPECT_EQ(o.Located, SingleFileError::None);
    EXPECT_EQ(o.Checked, SingleFileError::None);
    EXPECT_EQ(o.Unpacked, SingleFileError::None);
    EXPECT_EQ(target.Names, p.Order);
    EXPECT_EQ(target.Files, p.Files);
    // The text was deflated: the file is smaller than the parts.
    EXPECT_LT(file.size(), 0x400u + 20000 + 150000 + 70000);
}

TEST(SingleFile, APlainProgramCarriesNothing) {
    for (const Bytes& plain : {Program(), Bytes(), Text(5000)}) {
        const Outcome o = Read(plain);
        EXPECT_FALSE(o.Present);
        EXPECT_EQ(o.Located, SingleFileError::None);
    }
}

TEST(SingleFile, DamageAnywhereIsFound) {
    const Bytes good = Build(Program(), SamplePackage());
    const size_t dataStart = 0x400;
    const uint64_t dataLength = LoadU64(&good[good.size() - 80 + 24]);
    const size_t list = dataStart + static_cast<size_t>(dataLength);
    const size_t trailer = good.size() - 80;
    struct Case {
        const char* name;
        size_t at;
        SingleFileError located;
        SingleFileError checked;
    };
    const Case cases[] = {
        {"first byte of the data", dataStart, SingleFileError::None, SingleFileError::BadChecksum},
        {"a middle byte of the data", dataStart + dataLength / 2, SingleFileError::None, SingleFileError::BadChecksum},
        {"last byte of the data", dataStart + dataLength - 1, SingleFileError::None, SingleFileError::BadChecksum},
        {"the chunk list", list + 5, SingleFileError::None, SingleFileError::BadChecksum},
        {"trailer magic", trailer, SingleFileError::NoTrailer, SingleFileError::None},
        {"trailer version", trailer + 8, SingleFileError::BadTrailer, SingleFileError::None},
        {"trailer data offset", trailer + 16, SingleFileError::BadTrailer, SingleFileError::None},
        {"trailer data length", trailer + 24, SingleFileError::BadTrailer, SingleFileError::None},
        {"trailer list SHA-256", trailer + 40, SingleFileError::BadTrailer, SingleFileError::None},
        {"trailer chunk size", trailer + 66, SingleFileError::BadTrailer, SingleFileError::None},
        {"trailer reserved", trailer + 72, SingleFileError::BadTrailer, SingleFileError::None},
        {"trailer checksum", trailer + 79, SingleFileError::BadTrailer, SingleFileError::None},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.at] ^= 0x40;
        const Outcome o = Read(bad);
        EXPECT_TRUE(o.Present) << c.name;
        EXPECT_EQ(o.Located, c.located) << c.name;
        EXPECT_EQ(o.Checked, c.checked) << c.name;
    }
}

// A trailer whose own checksum holds but whose fields cannot be: another
// version is another format (its own message), a chunk geometry that does
// not cover the data is damage.
TEST(SingleFile, ATrailerOfAnotherVersionOrGeometryIsRefused) {
    const Bytes good = Build(Program(), SamplePackage());
    const size_t t = good.size() - 80;
    const uint32_t count = LoadU32(&good[t + 68]);
    const FieldCase cases[] = {
        {"version 1", t + 8, 1, SingleFileError::BadVersion},
        {"version 3", t + 8, 3, SingleFileError::BadVersion},
        {"trailer size", t + 12, 88, SingleFileError::BadTrailer},
        {"chunk size below the least", t + 64, 4095, SingleFileError::BadTrailer},
        {"chunk size above the most", t + 64, 4 * 1024 * 1024 + 1, SingleFileError::BadTrailer},
        {"no chunks", t + 68, 0, SingleFileError::BadTrailer},
        {"one chunk more than the data has", t + 68, count + 1, SingleFileError::BadTrailer},
        {"reserved", t + 72, 1, SingleFileError::BadTrailer},
    };
    for (const FieldCase& c : cases) {
        Bytes bad = good;
        Put32(bad, c.at, c.value);
        Put32(bad, t + 76, static_cast<uint32_t>(crc32(0, bad.data() + t, 76)));
        const Outcome o = Read(bad);
        EXPECT_TRUE(o.Present) << c.name;
        EXPECT_EQ(o.Located, c.expected) << c.name;
    }
    // Six chunks of 4 KiB: twice the size would need three.
    Package p;
    p.Order = {u"NOISE.BIN"};
    p.Files[u"NOISE.BIN"] = Noise(5 * 4096 + 100, 11);
    Bytes chunked = Reseal(Build(Program(), p), 4096);
    const size_t c = chunked.size() - 80;
    ASSERT_EQ(Read(chunked).Unpacked, SingleFileError::None);
    Put32(chunked, c + 64, 8192);
    Put32(chunked, c + 76, static_cast<uint32_t>(crc32(0, chunked.data() + c, 76)));
    EXPECT_EQ(Read(chunked).Located, SingleFileError::BadTrailer);
    EXPECT_STREQ(SingleFileErrorText(SingleFileError::BadVersion),
                 "the installer is of a format version this program does not read");
}

// Chunks of 4 KiB laid out by hand: each is proven as it is read, so the
// chunks before a damaged one are read and the damaged one is not, in
// order or not, with a hasher on other threads or without.
TEST(SingleFile, EachChunkIsProvenBeforeAByteOfItIsHandedOut) {
    Package p;
    p.Order = {u"NOISE.BIN"};
    p.Files[u"NOISE.BIN"] = Noise(5 * 4096 + 100, 11);  // stored
    const Bytes file = Reseal(Build(Program(), p), 4096);
    const size_t t = file.size() - 80;
    ASSERT_EQ(LoadU32(&file[t + 68]), 6u);  // 16 + 32 + 18 + 20580 bytes of data in 4 KiB chunks
    Bytes bad = file;
    bad[0x400 + 2 * 4096 + 7] ^= 1;  // in the third chunk

    // Hashes when asked to wait, as a pool whose threads run late would.
    class LateHasher final : public ChunkHasher {
    public:
        unsigned Threads() const override { return 2; }
        void Start(ChunkHashJob& job) override {
            ++started;
            ++outstanding;
            most = std::max(most, outstanding);
            job.Done = false;
        }
        void Wait(ChunkHashJob& job) override {
            if (job.Done) return;
            Sha256 hash;
            hash.Update({job.Data, job.Size});
            hash.Finish(job.Digest);
            job.Done = true;
            --outstanding;
        }
        int started = 0, outstanding = 0, most = 0;
    };
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "with a hasher" : "without");
        LateHasher hasher;
        ChunkHasher* used = threaded ? &hasher : nullptr;
        {
            MemorySource source(file);
            SingleFileLocation where;
            ASSERT_EQ(LocateSingleFile(source, where), SingleFileError::None);
            SingleFileData data(source, where.Trailer, used);
            ASSERT_EQ(data.Open(), SingleFileError::None);
            ASSERT_EQ(data.Size(), LoadU64(&file[t + 24]));
            Bytes all(data.Size());
            for (size_t at = 0; at < all.size(); at += 1000)
                ASSERT_TRUE(data.Read(at, &all[at], std::min<size_t>(1000, all.size() - at))) << at;
            EXPECT_TRUE(std::equal(all.begin(), all.end(), file.begin() + 0x400));
            // Backwards, across a chunk's end.
            uint8_t across[10];
            ASSERT_TRUE(data.Read(4096 - 5, across, sizeof across));
            EXPECT_TRUE(std::equal(across, across + 10, file.begin() + 0x400 + 4096 - 5));
        }
        if (threaded) {
            EXPECT_GE(hasher.started, 6);
            EXPECT_LE(hasher.most, 5);  // itself and up to four ahead
        }
        MemorySource source(bad);
        SingleFileLocation where;
        ASSERT_EQ(LocateSingleFile(source, where), SingleFileError::None);
        SingleFileData data(source, where.Trailer, used);
        ASSERT_EQ(data.Open(), SingleFileError::None);
        uint8_t byte = 0;
        EXPECT_TRUE(data.Read(2 * 4096 - 1, &byte, 1));  // the second chunk's last byte
        EXPECT_FALSE(data.Read(2 * 4096, &byte, 1));     // the third's first
        EXPECT_EQ(data.Failure(), SingleFileError::BadChecksum);
        EXPECT_FALSE(data.Read(0, &byte, 1));            // and nothing after it
        MemoryTarget target;
        EXPECT_EQ(UnpackSingleFile(source, where.Trailer, target), SingleFileError::BadChecksum);
        EXPECT_TRUE(target.Files.empty());
    }
}

// The target may keep a stored file where it lies: its bytes are then not
// read by the unpacking but read later from the proven data.
TEST(SingleFile, AStoredFileCanBeKeptInPlace) {
    Package p = SamplePackage();
    class KeepArchive final : public SingleFileTarget {
    public:
        ByteSink* Open(std::u16string_view name, uint64_t) override {
            Opened.emplace_back(name);
            return &sink_;
        }
        bool Close(bool) override { return true; }
        bool KeepInPlace(std::u16string_view name, uint64_t offset, uint64_t size) override {
            if (name != u"SETUP.DA_") return false;
            Offset = offset;
            Size = size;
            return true;
        }
        std::vector<std::u16string> Opened;
        uint64_t Offset = 0, Size = 0;

    private:
        VectorSink sink_;
    };
    const Bytes file = Build(Program(), p);
    MemorySource source(file);
    SingleFileLocation where;
    ASSERT_EQ(LocateSingleFile(source, where), SingleFileError::None);
    SingleFileData data(source, where.Trailer);
    ASSERT_EQ(data.Open(), SingleFileError::None);
    KeepArchive target;
    ASSERT_EQ(UnpackSingleFile(data, target), SingleFileError::None);
    EXPECT_EQ(target.Opened, (std::vector<std::u16string>{u"SETUP.OP_", u"lng0409.udb", u"EMPTY.TXT"}));
    // SETUP.DA_ follows SETUP.OP_'s entry, name and stored bytes.
    const size_t first = 16;
    const size_t archive = first + 32 + 18 + static_cast<size_t>(LoadU64(&file[0x400 + first + 16])) + 32 + 18;
    EXPECT_EQ(target.Offset, archive);
    const Bytes& expected = p.Files[u"SETUP.DA_"];
    ASSERT_EQ(target.Size, expected.size());
    SliceSource slice(data, target.Offset, target.Size);
    Bytes back(expected.size());
    ASSERT_TRUE(slice.Read(0, back.data(), back.size()));
    EXPECT_EQ(back, expected);
    EXPECT_FALSE(slice.Read(1, back.data(), back.size()));

    // A part marked Store is stored though it would deflate.
    const Bytes text = Text(50000);
    const SingleFilePart parts[] = {{u"TEXT.TXT", text, true}};
    VectorSink out;
    std::string error;
    ASSERT_TRUE(WriteSingleFile(Program(), parts, out, error)) << error;
    EXPECT_EQ(LoadU32(&out.Bytes[0x400 + 16 + 4]), kSingleFileStored);
}

TEST(SingleFile, ACutShortFileIsDamagedNotPlain) {
    const Bytes good = Build(Program(), SamplePackage());
    for (size_t keep : {good.size() - 1, good.size() - 79, good.size() - 80, good.size() - 81, good.size() / 2,
                        size_t{0x400 + 1}}) {
        const Bytes cut(good.begin(), good.begin() + keep);
        const Outcome o = Read(cut);
        EXPECT_TRUE(o.Present) << keep;
        EXPECT_EQ(o.Located, SingleFileError::NoTrailer) << keep;
    }
    // Cut at the program's end: what is left is the plain program.
    EXPECT_FALSE(Read(Bytes(good.begin(), good.begin() + 0x400)).Present);
}

TEST(SingleFile, FoundBeforeASigningToolsCertificateTable) {
    Bytes signedFile = Build(Program(), SamplePackage());
    ASSERT_EQ(signedFile.size() % 8, 0u);
    const size_t table = signedFile.size();
    Bytes certificate = Noise(1000, 9);  // WIN_CERTIFICATE and its PKCS#7 blob, 8-aligned
    Put32(certificate, 0, 1000);
    signedFile.insert(signedFile.end(), certificate.begin(), certificate.end());
    Put32(signedFile, kSecurityDirectory, static_cast<uint32_t>(table));
    Put32(signedFile, kSecurityDirectory + 4, 1000);
    MemoryTarget target;
    const Outcome o = Read(signedFile, &target);
    EXPECT_TRUE(o.Present);
    EXPECT_EQ(o.Located, SingleFileError::None);
    EXPECT_EQ(o.Checked, SingleFileError::None);
    EXPECT_EQ(o.Unpacked, SingleFileError::None);
    EXPECT_EQ(target.Files, SamplePackage().Files);

    // A signed file whose appended data was cut before it was signed.
    Bytes cut = Program();
    const Bytes tail = Noise(200, 4);
    cut.insert(cut.end(), tail.begin(), tail.end());
    const size_t cutTable = cut.size();
    cut.insert(cut.end(), certificate.begin(), certificate.end());
    Put32(cut, kSecurityDirectory, static_cast<uint32_t>(cutTable));
    Put32(cut, kSecurityDirectory + 4, 1000);
    const Outcome damaged = Read(cut);
    EXPECT_TRUE(damaged.Present);
    EXPECT_EQ(damaged.Located, SingleFileError::NoTrailer);

    // A signed plain program.
    Bytes plain = Program();
    plain.insert(plain.end(), certificate.begin(), certificate.end());
    Put32(plain, kSecurityDirectory, 0x400);
    Put32(plain, kSecurityDirectory + 4, 1000);
    EXPECT_FALSE(Read(plain).Present);
}

// Names that would leave the folder they are unpacked into, or name a
// device or a stream, written over a harmless name of the same length (and
// the checksum made right again, as a forger would).
TEST(SingleFile, NamesThatEscapeAreRefused) {
    const std::u16string bad[] = {u"..",     u"..\\SETUP.EXE", u"a/b.txt",    u"sub\\b.txt", u"C:b.txt",
                                  u"a:strm", u"a<b",           u"a*b",        u"CON",        u"nul.txt",
                                  u".",      u"name.",         u"\\abs.txt",  u"ab\x01"};
    for (const std::u16string& name : bad) {
        // The writer refuses it outright.
        VectorSink sink;
        std::string error;
        const Bytes data = Text(10);
        const SingleFilePart part{name, data};
        EXPECT_FALSE(WriteSingleFile(Program(), {&part, 1}, sink, error)) << std::string(name.begin(), name.end());

        Package p;
        const std::u16string harmless(name.size(), u'x');
        p.Order = {u"FIRST.TXT", harmless};
        p.Files[u"FIRST.TXT"] = Text(30);
        p.Files[harmless] = Text(40);
        Bytes file = Build(Program(), p);
        // The second entry's name follows the first entry (32 + 18 + its
        // stored bytes) after the header.
        const size_t first = 0x400 + 16;
        const size_t second = first + 32 + 18 + static_cast<size_t>(LoadU64(&file[first + 16]));
        ASSERT_EQ(LoadU32(&file[second]), name.size());
        PutWide(file, second + 32, name);
        file = Reseal(file);

        MemoryTarget target;
        const Outcome o = Read(file, &target);
        EXPECT_EQ(o.Checked, SingleFileError::None);
        EXPECT_EQ(o.Unpacked, SingleFileError::BadName) << std::string(name.begin(), name.end());
        EXPECT_EQ(target.Names, std::vector<std::u16string>{u"FIRST.TXT"});
    }
    // Two names Windows takes for one.
    const Bytes data = Text(10);
    const SingleFilePart twins[] = {{u"Readme.txt", data}, {u"README.TXT", data}};
    VectorSink sink;
    std::string error;
    EXPECT_FALSE(WriteSingleFile(Program(), twins, sink, error));
}

// Bytes that pass their chunks' SHA-256 (a writer's fault, or a forger's)
// but do not unpack to the entry's size and CRC: the target drops the file.
TEST(SingleFile, AFileThatDoesNotUnpackToItsSizeIsDropped) {
    Package p;
    p.Order = {u"DOC.TXT"};
    p.Files[u"DOC.TXT"] = Text(5000);
    const Bytes good = Build(Program(), p);
    const size_t entry = 0x400 + 16;
    ASSERT_EQ(LoadU32(&good[entry + 4]), kSingleFileDeflated);
    const FieldCase cases[] = {
        {"size one less", entry + 8, 4999, SingleFileError::BadData},
        {"size one more", entry + 8, 5001, SingleFileError::BadData},
        {"crc", entry + 24, 0x12345678, SingleFileError::BadData},
        {"unknown method", entry + 4, 2, SingleFileError::BadEntry},
        {"stored size past the end", entry + 16, 0x7FFFFFFF, SingleFileError::BadEntry},
        {"entry count one more", 0x400 + 8, 2, SingleFileError::BadEntry},
        {"entry count beyond the limit", 0x400 + 8, kMaxSingleFileEntries + 1, SingleFileError::BadHeader},
        {"stream byte", entry + 32 + 14 + 20, 0xFFFFFFFF, SingleFileError::BadData},
    };
    // The stored bytes one short of the stream: it cannot end in them.
    const FieldCase cut = {"stored size one less", entry + 16, LoadU32(&good[entry + 16]) - 1, SingleFileError::BadData};
    std::vector<FieldCase> all(std::begin(cases), std::end(cases));
    all.push_back(cut);
    for (const FieldCase& c : all) {
        Bytes file = good;
        Put32(file, c.at, c.value);
        file = Reseal(file);
        MemorySource source(file);
        SingleFileLocation where;
        ASSERT_EQ(LocateSingleFile(source, where), SingleFileError::None);
        MemoryTarget target;
        EXPECT_EQ(UnpackSingleFile(source, where.Trailer, target), c.expected) << c.name;
        // Only a file that unpacked whole is kept (with one entry more than
        // there are, the one real file is).
        for (const auto& [name, bytes] : target.Files) EXPECT_EQ(bytes, p.Files.at(name)) << c.name;
        if (c.expected == SingleFileError::BadData) {
            EXPECT_EQ(target.Refused, std::vector<std::u16string>{u"DOC.TXT"}) << c.name;
        }
    }
}

// A part of several deflate blocks, streamed from its source: the same
// file whatever the number of threads, its stored bytes one zlib stream
// that zlib itself inflates to the part, and the whole read back whole.
TEST(SingleFile, StreamedPartsGiveTheSameFileWhateverTheThreads) {
    Bytes big = Text(3 * 1024 * 1024 + 17);
    const Bytes noise = Noise(2 * 1024 * 1024, 3);  // stored: deflating does not make it smaller
    for (size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<uint8_t>(i >> 12);
    const Bytes program = Program();
    Bytes first;
    for (unsigned jobs : {1u, 2u, 8u}) {
        MemorySource programSource(program), bigSource(big), noiseSource(noise);
        const SingleFileSourcePart parts[] = {{u"BIG.TXT", &bigSource}, {u"NOISE.BIN", &noiseSource}};
        VectorSink out;
        std::string error;
        ASSERT_TRUE(WriteSingleFile(programSource, parts, out, error, jobs)) << error;
        if (jobs == 1) first = out.Bytes;
        EXPECT_TRUE(out.Bytes == first) << jobs << " threads";
    }
    // The first entry's stored bytes follow its 32-byte entry and its name.
    const size_t entry = program.size() + 16;
    ASSERT_EQ(LoadU32(&first[entry + 4]), kSingleFileDeflated);
    const size_t stored = static_cast<size_t>(LoadU64(&first[entry + 16]));
    const size_t data = entry + 32 + 2 * 7;
    Bytes back(big.size() + 1);
    uLongf produced = static_cast<uLongf>(back.size());
    uLong consumed = static_cast<uLong>(stored);
    ASSERT_EQ(uncompress2(back.data(), &produced, &first[data], &consumed), Z_OK);
    EXPECT_EQ(consumed, stored);
    back.resize(produced);
    EXPECT_TRUE(back == big);
    const size_t second = data + stored;
    EXPECT_EQ(LoadU32(&first[second + 4]), kSingleFileStored);

    MemoryTarget target;
    const Outcome o = Read(first, &target);
    EXPECT_EQ(o.Unpacked, SingleFileError::None);
    EXPECT_TRUE(target.Files[u"BIG.TXT"] == big);
    EXPECT_TRUE(target.Files[u"NOISE.BIN"] == noise);
}

// A source whose bytes differ on the second reading (a file changed while
// it was written): the entry, written before the bytes, would lie.
TEST(SingleFile, APartThatChangesBetweenItsTwoReadingsFails) {
    class Changing final : public ByteSource {
    public:
        explicit Changing(Bytes bytes) : bytes_(std::move(bytes)) {}
        uint64_t Size() const override { return bytes_.size(); }
        bool Read(uint64_t offset, void* dest, size_t count) override {
            if (offset == 0 && ++starts_ == 2) bytes_[bytes_.size() / 2] ^= 1;
            return MemorySource(bytes_).Read(offset, dest, count);
        }

    private:
        Bytes bytes_;
        int starts_ = 0;
    };
    for (const Bytes& content : {Text(600000), Noise(600000, 9)}) {
        Changing source(content);
        const Bytes program = Program();
        MemorySource programSource(program);
        const SingleFileSourcePart part{u"DOC.TXT", &source};
        VectorSink out;
        std::string error;
        EXPECT_FALSE(WriteSingleFile(programSource, {&part, 1}, out, error, 4));
        EXPECT_EQ(error, "a package file changed while the single-file installer was written");
    }
}

}  // namespace
