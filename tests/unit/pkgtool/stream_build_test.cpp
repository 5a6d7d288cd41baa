// The builder streams and deflates on many threads: the package must be
// the same byte for byte whatever the number of threads, SETUP.DA_ must be
// one zlib stream that zlib itself inflates, with a header whose sizes and
// checksum are those of the bytes (taken here with a checksum of our own),
// and the streamed readers the verifier uses must give the bytes a plain
// unpacking gives, wherever they are read.
#include <gtest/gtest.h>

#include <zlib.h>

#include <map>
#include <random>

#include "builder.h"
#include "file_streams.h"
#include "format/archive_format.h"
#include "format/packed_file.h"
#include "format/text16.h"
#include "pkg_error.h"
#include "single_file.h"
#include "test_util.h"
#include "verify.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 64 KiB pieces, random or text-like in turn, as the benchmark payloads are.
Bytes Content(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    static const char* const kWords[] = {"setup ", "archive ", "group ", "entry ", "data ", "\r\n"};
    Bytes b;
    b.reserve(size + 16);
    while (b.size() < size) {
        const size_t end = std::min(size, b.size() + 65536);
        const bool noise = (rng() & 1) != 0;
        while (b.size() < end) {
            if (noise) {
                b.push_back(static_cast<uint8_t>(rng()));
            } else {
                const std::string w = rng() % 4 != 0 ? kWords[rng() % 6] : std::to_string(rng() % 99999) + " ";
                b.insert(b.end(), w.begin(), w.end());
            }
        }
        b.resize(end);
    }
    return b;
}

// The archive's checksum one bit at a time (reflected polynomial
// 0xEDB88320, register from 0, no final inversion), apart from the table
// the format code takes from zlib.
uint32_t ReferenceChecksum(const uint8_t* data, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

uint32_t Le32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
           static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// zlib's own inflate of the whole stream after the 8-byte header; the
// stream must end exactly at the end of the file.
Bytes ZlibUnpack(const Bytes& packed, size_t room) {
    Bytes out(room + 1);
    uLongf produced = static_cast<uLongf>(out.size());
    uLong consumed = static_cast<uLong>(packed.size() - 8);
    EXPECT_EQ(uncompress2(out.data(), &produced, packed.data() + 8, &consumed), Z_OK);
    EXPECT_EQ(consumed, packed.size() - 8);
    out.resize(produced);
    return out;
}

// Every file of a walk by its path, with its content.
class Contents : public ArchiveVisitor {
public:
    bool OnFile(const ArchiveEntry& e, ArchiveFileData& content, unsigned) override {
        Bytes bytes;
        if (!content.ReadRest(bytes)) return false;
        Files[Prefix() + U16ToUtf8(std::u16string_view(e.Name, FieldLen16(e.Name, std::size(e.Name))))] = bytes;
        return true;
    }
    bool OnFolderBegin(const ArchiveEntry& e, unsigned) override {
        path_.push_back(U16ToUtf8(std::u16string_view(e.Name, FieldLen16(e.Name, std::size(e.Name)))));
        return true;
    }
    bool OnFolderEnd(const ArchiveEntry&, unsigned) override {
        path_.pop_back();
        return true;
    }
    std::map<std::string, Bytes> Files;

private:
    std::string Prefix() const {
        std::string s;
        for (const auto& p : path_) s += p + "/";
        return s;
    }
    std::vector<std::string> path_;
};

class ParallelBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Files across several blocks, one that ends on a block's edge, and
        // many small ones, as a real payload mixes them.
        Add("pay/normal/big.bin", Content(2 * 1024 * 1024 + 512 * 1024 + 3, 1));
        Add("pay/normal/edge.bin", Content(1024 * 1024 - 554 - 580, 2));
        for (int i = 0; i < 40; ++i) {
            Add("pay/normal/dir" + std::to_string(i % 5) + "/file" + std::to_string(i) + ".dat",
                Content(1024 + static_cast<size_t>(i) * 397, 100 + static_cast<uint32_t>(i)));
        }
        Add("pay/system/lib.dll", Content(200 * 1024, 3));
    }

    void Add(const std::string& path, const Bytes& bytes) {
        fs::create_directories((dir_ / "src" / path).parent_path());
        WriteWholeFile(dir_ / "src" / path, bytes);
        const std::string below = path.substr(path.find('/', 4) + 1);
        (path.compare(0, 10, "pay/system") == 0 ? system_ : normal_)[below] = bytes;
    }

    fs::path Build(const std::string& name, unsigned jobs, const std::string& extra = "") {
        WriteText(dir_ / "src/setup.toml",
                  "[options]\nAppName = \"Parallel\"\nCreateUninstall = false\n" + extra +
                      "[payload]\nNORMAL = \"pay/normal\"\nSYSTEM = \"pay/system\"\n[languages]\nsources = [\"" +
                      EnglishSource() + "\"]\n");
        BuildInputs in = TestInputs(dir_ / "src/runtime");
        in.Jobs = jobs;
        BuildPackage(dir_ / "src/setup.toml", dir_ / name, in);
        return dir_ / name;
    }

    // What the archive holds against the payload, and its header against
    // its bytes.
    void CheckArchive(const Bytes& dat) {
        ASSERT_GE(dat.size(), kArchiveEntriesOffset);
        EXPECT_EQ(dat[80], 'Q');
        EXPECT_EQ(dat[81], 'Z');
        EXPECT_EQ(Le32(dat, 82), 403u);
        EXPECT_EQ(Le32(dat, 110), dat.size()) << "FileSize";
        EXPECT_EQ(Le32(dat, 106), ReferenceChecksum(dat.data() + 114, dat.size() - 114)) << "Crc";
        ArchiveReader reader;
        ASSERT_EQ(reader.Open(dat), ArchiveError::None);
        Contents normal, system;
        ASSERT_EQ(WalkArchiveGroup(reader, u"NORMAL", &normal).Error, ArchiveWalkError::None);
        ASSERT_EQ(WalkArchiveGroup(reader, u"SYSTEM", &system).Error, ArchiveWalkError::None);
        EXPECT_TRUE(normal.Files == normal_) << normal.Files.size() << " files in NORMAL";
        EXPECT_TRUE(system.Files == system_);
    }

    TempDir dir_;
    std::map<std::string, Bytes> normal_, system_;
};

TEST_F(ParallelBuildTest, TheSamePackageWhateverTheThreadsAndZlibReadsIt) {
    const fs::path one = Build("pkg1", 1);
    const Bytes archive = ReadBytes(one / "SETUP.DA_");
    for (unsigned jobs : {2u, 8u, 15u}) {
        const fs::path pkg = Build("pkg" + std::to_string(jobs), jobs);
        for (const char* file : {"SETUP.DA_", "SETUP.OP_", "lng0409.udb", "SETUP.EXE"}) {
            EXPECT_TRUE(ReadBytes(pkg / file) == ReadBytes(one / file)) << file << " with " << jobs << " threads";
        }
    }
    EXPECT_EQ(Le32(archive, 0), 0u) << "Reserved";
    const uint32_t unpackedSize = Le32(archive, 4);
    const Bytes dat = ZlibUnpack(archive, unpackedSize);
    EXPECT_EQ(dat.size(), unpackedSize);
    CheckArchive(dat);
    // The runtime's own unpacker gives the same.
    Bytes unpacked;
    ASSERT_TRUE(UnpackBytes(archive, unpacked));
    EXPECT_TRUE(unpacked == dat);
    EXPECT_TRUE(VerifyPackage(one).Problems.empty());
}

TEST_F(ParallelBuildTest, AStoredArchiveGetsItsHeadWrittenOver) {
    const fs::path pkg = Build("stored", 8, "ArchiveUncompressed = true\n");
    CheckArchive(ReadBytes(pkg / "SETUP.DA_"));
}

TEST_F(ParallelBuildTest, TheSameSingleFileWhateverTheThreads) {
    const fs::path pkg = Build("pkg", 4);
    BuildSingleFile(pkg, {}, dir_ / "one.exe", 1);
    BuildSingleFile(pkg, {}, dir_ / "many.exe", 8);
    EXPECT_TRUE(ReadBytes(dir_ / "one.exe") == ReadBytes(dir_ / "many.exe"));
    VerifyReport r = VerifySingleFile(dir_ / "many.exe");
    EXPECT_TRUE(r.Problems.empty()) << (r.Problems.empty() ? "" : r.Problems.front());
}

TEST(ArchiveSize, AnArchivePast4GiBIsRefusedBeforeAnythingIsRead) {
    // Each group below 4 GiB, together past it; sparse files, so that the
    // test costs no disk (and, refused first, no time).
    TempDir dir;
    fs::create_directories(dir / "pay/normal");
    fs::create_directories(dir / "pay/system");
    WriteText(dir / "pay/normal/a.bin", "");
    WriteText(dir / "pay/system/b.bin", "");
    fs::resize_file(dir / "pay/normal/a.bin", 2500ull << 20);
    fs::resize_file(dir / "pay/system/b.bin", 2000ull << 20);
    WriteText(dir / "setup.toml", "[options]\nAppName = \"Big\"\nCreateUninstall = false\n[payload]\nNORMAL = "
                                  "\"pay/normal\"\nSYSTEM = \"pay/system\"\n[languages]\nsources = [\"" +
                                      EnglishSource() + "\"]\n");
    try {
        BuildPackage(dir / "setup.toml", dir / "pkg", TestInputs(dir / "runtime"));
        ADD_FAILURE() << "built";
    } catch (const PkgError& e) {
        EXPECT_NE(std::string(e.what()).find("the archive would be 4718596614 bytes; the setup program reads archives "
                                             "below 4 GiB only"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "pkg"));
}

// --- The streamed readers -------------------------------------------------

class PackedContentTest : public ::testing::Test {
protected:
    void Write(const Bytes& packed) { WriteWholeFile(dir_ / "SETUP.DA_", packed); }
    fs::path Path() const { return dir_ / "SETUP.DA_"; }
    TempDir dir_;
};

TEST_F(PackedContentTest, ReadsAnywhereGiveThePlainBytes) {
    const Bytes content = Content(4 * 1024 * 1024 + 321, 9);
    Bytes packed;
    ASSERT_TRUE(PackBytes(content, 0, packed));
    Write(packed);
    FileSource file(Path(), "test file");
    PackedContentSource source(file);
    EXPECT_EQ(source.Size(), content.size());
    const uint64_t n = content.size();
    const struct {
        uint64_t offset;
        size_t count;
        bool ok;
    } reads[] = {
        {0, 114, true},
        {114, 440, true},
        {4000, 200, true},        // across the end of the kept head
        {10, 10, true},           // the head again, the window gone past it
        {3 * 1024 * 1024, 1000, true},
        {100000, 5000, true},     // behind the window: from the start again
        {100000, 5000, true},
        {n - 10, 10, true},
        {n - 5, 10, false},       // past the end
        {2 * 1024 * 1024, 70000, true},
    };
    for (const auto& r : reads) {
        Bytes got(r.count);
        EXPECT_EQ(source.Read(r.offset, got.data(), r.count), r.ok) << r.offset;
        if (r.ok) {
            EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin() + static_cast<ptrdiff_t>(r.offset)))
                << r.offset;
        }
    }
    const PackedContentSource::Outcome end = source.Finish();
    EXPECT_EQ(end.Error, UnpackError::None);
    EXPECT_EQ(end.Produced, content.size());
    EXPECT_EQ(end.ChecksumAfterHeader, ReferenceChecksum(content.data() + 114, content.size() - 114));
}

TEST_F(PackedContentTest, TheEndTellsWhatTheStreamGave) {
    const Bytes content = Content(300000, 4);
    Bytes packed;
    ASSERT_TRUE(PackBytes(content, 0, packed));
    Bytes longer = packed;  // the header claims more than the stream holds
    longer[5] = static_cast<uint8_t>(longer[5] + 1);  // 256 more
    const Bytes cut(packed.begin(), packed.end() - 1000);
    const struct {
        const char* what;
        Bytes file;
        UnpackError error;
        uint64_t size;
        bool lastByte;  // the content's last byte can be read
    } cases[] = {
        {"whole", packed, UnpackError::None, content.size(), true},
        {"a header claiming more", longer, UnpackError::None, content.size() + 256, true},
        {"cut short", cut, UnpackError::BadStream, content.size(), false},
    };
    for (const auto& c : cases) {
        Write(c.file);
        FileSource file(Path(), "test file");
        PackedContentSource source(file);
        EXPECT_EQ(source.Size(), c.size) << c.what;
        uint8_t last = 0;
        EXPECT_EQ(source.Read(content.size() - 1, &last, 1), c.lastByte) << c.what;
        const PackedContentSource::Outcome end = source.Finish();
        EXPECT_EQ(end.Error, c.error) << c.what;
        if (c.error == UnpackError::None) {
            EXPECT_EQ(end.Produced, content.size()) << c.what;
        } else {
            EXPECT_LT(end.Produced, content.size()) << c.what;
        }
    }
}

TEST(FileSink, AFullDiskIsNamedWhenTheFileIsClosed) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    // Large writes fail as they are made; a small one only when the close
    // flushes the buffer.
    for (size_t piece : {size_t{1024 * 1024}, size_t{100}}) {
        FileSink sink("/dev/full");
        const Bytes bytes(piece, 7);
        sink.Write(bytes);
        try {
            sink.Close();
            ADD_FAILURE() << "closed without an error after " << piece << " bytes";
        } catch (const PkgError& e) {
            EXPECT_NE(std::string(e.what()).find("cannot write '/dev/full': No space left on device"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(FileSink, WritesOverOnlyWhatWasWritten) {
    TempDir dir;
    FileSink sink(dir / "f");
    ASSERT_TRUE(sink.Write(Bytes{1, 2, 3, 4, 5}));
    EXPECT_TRUE(sink.WriteAt(1, Bytes{9, 9}));
    EXPECT_TRUE(sink.Write(Bytes{6}));
    EXPECT_FALSE(sink.WriteAt(5, Bytes{1, 1}));
    EXPECT_THROW(sink.Close(), PkgError);
    EXPECT_EQ(ReadBytes(dir / "f"), (Bytes{1, 9, 9, 4, 5, 6}));
}

}  // namespace
