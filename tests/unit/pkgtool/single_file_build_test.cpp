// pkgtool's single-file installer: what it carries and the refusals that
// leave the output as it was, with no temporary file beside it.
#include "single_file.h"

#include <gtest/gtest.h>

#include <map>

#include "format/bytes.h"
#include "format/sha256.h"
#include "format/single_file.h"
#include "mini_dll.h"
#include "mini_setup_exe.h"
#include "pkg_error.h"
#include "test_util.h"

namespace {

// The stand-in SETUP.EXE, with its seal resource unsealed.
std::vector<uint8_t> Program() { return MiniSetupExe{}.Bytes(); }

void Put(const fs::path& p, const std::vector<uint8_t>& bytes) { WriteWholeFile(p, bytes); }

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Keeps what UnpackSingleFile delivers in memory. One sink serves all files in turn: Open records
// the name and hands out the sink, and Close files its bytes under the last name opened, so each
// file must be closed before the next is opened.
class Collect final : public SingleFileTarget {
public:
    ByteSink* Open(std::u16string_view name, uint64_t) override {
        // Each UTF-16 unit is narrowed to one char, which keeps only plain ASCII names intact.
        Names.emplace_back(name.begin(), name.end());
        // A fresh sink, or the bytes of the file before would run into this one.
        sink_ = VectorSink();
        return &sink_;
    }
    bool Close(bool complete) override {
        // An incomplete file stays in Names but gets no entry in Files.
        if (complete) Files[Names.back()] = sink_.Bytes;
        return true;
    }
    std::vector<std::string> Names;
    std::map<std::string, std::vector<uint8_t>> Files;

private:
    VectorSink sink_;
};

// A small package in a temporary folder. dir must stay the first member, since package and out are
// built from it. The output has a folder of its own, so counting that folder's entries shows
// whether anything was left beside it.
struct Folder {
    TempDir dir;
    fs::path package = dir / "package";
    fs::path out = dir / "out" / "Setup One.exe";
    Folder() {
        fs::create_directories(package);
        fs::create_directories(out.parent_path());
        Put(package / "SETUP.EXE", Program());
        Put(package / "SETUP.OP_", Bytes("options"));
        Put(package / "SETUP.DA_", Bytes("archive"));
        Put(package / "lng0409.udb", Bytes("english"));
    }
};

TEST(SingleFileBuild, CarriesEveryFileButSetupExeAfterTheProgram) {
    Folder f;
    // With an empty program path, SETUP.EXE comes from the package folder.
    const SingleFileBuild r = BuildSingleFile(f.package, {}, f.out);
    // SETUP.DA_ last, stored as it is.
    EXPECT_EQ(r.Files, (std::vector<std::string>{"SETUP.OP_", "lng0409.udb", "SETUP.DA_"}));
    const std::vector<uint8_t> file = ReadBytes(f.out);
    EXPECT_EQ(r.Size, file.size());
    const std::vector<uint8_t> program = Program();
    // The byte loop below indexes the file up to the program's size, so a shorter file must end
    // the test here.
    ASSERT_GT(file.size(), program.size());
    MemorySource source(file);
    SingleFileLocation where;
    ASSERT_EQ(LocateSingleFile(source, where), SingleFileError::None);
    EXPECT_EQ(where.Trailer.DataOffset, program.size());
    // The program is the one given but for its seal, which now holds the
    // SHA-256 of the trailer's first 76 bytes (taken here of the bytes
    // themselves), and the header checksum.
    Sha256 sha;
    // The trailer is the file's last 80 bytes; its final 4 are left out of the digest.
    sha.Update(std::span<const uint8_t>(file).subspan(file.size() - 80, 76));
    uint8_t digest[32];
    sha.Finish(digest);
    std::vector<uint8_t> sealed = program;
    // Within the seal, the byte at 12 becomes 1 and the digest fills bytes 16 to 47.
    sealed[MiniSetupExe::kSealAt + 12] = 1;
    std::copy(std::begin(digest), std::end(digest), sealed.begin() + MiniSetupExe::kSealAt + 16);
    // The PE header starts at 0x40 and the optional header 24 bytes later, at 0x58, so the field
    // takes bytes 152 to 155.
    const size_t checksum = 0x58 + 64;  // the optional header's CheckSum
    for (size_t i = 0; i < program.size(); ++i) {
        if (i >= checksum && i < checksum + 4) continue;
        ASSERT_EQ(file[i], sealed[i]) << "byte " << i;
    }
    ASSERT_EQ(CheckSingleFileData(source, where.Trailer), SingleFileError::None);
    Collect c;
    ASSERT_EQ(UnpackSingleFile(source, where.Trailer, c), SingleFileError::None);
    EXPECT_EQ(c.Names, r.Files);
    EXPECT_EQ(c.Files["SETUP.OP_"], Bytes("options"));
    EXPECT_EQ(c.Files["lng0409.udb"], Bytes("english"));
    EXPECT_EQ(std::distance(fs::directory_iterator(f.out.parent_path()), fs::directory_iterator()), 1);

    // --setup-exe names the program instead of the folder's.
    std::vector<uint8_t> other = Program();
    // One altered byte marks this program; it keeps its offset in the output because the program
    // comes first.
    other[MiniSetupExe::kVersionAt + 0x100] = 0x5A;
    Put(f.dir / "other.exe", other);
    BuildSingleFile(f.package, f.dir / "other.exe", f.out);
    EXPECT_EQ(ReadBytes(f.out)[MiniSetupExe::kVersionAt + 0x100], 0x5A);
}

TEST(SingleFileBuild, ARefusalLeavesTheOutputAsItWas) {
    struct Case {
        const char* name;
        void (*change)(Folder&);
        const char* message;
        bool inPackage = false;
    };
    const Case cases[] = {
        {"no SETUP.EXE", [](Folder& f) { fs::remove(f.package / "SETUP.EXE"); }, "holds no SETUP.EXE"},
        {"not a program", [](Folder& f) { Put(f.package / "SETUP.EXE", Bytes("MZ but no more")); },
         "is not a Windows program"},
        {"a single-file installer already",
         [](Folder& f) {
             // A single byte past the image is enough for the refusal.
             std::vector<uint8_t> twice = Program();
             twice.push_back(1);
             Put(f.package / "SETUP.EXE", twice);
         },
         "carries data after its image"},
        {"a folder in the package", [](Folder& f) { fs::create_directory(f.package / "sub"); }, "which is not a file"},
        {"a name twin", [](Folder& f) { Put(f.package / "setup.op_", Bytes("twin")); }, "differ only in case"},
        {"the output in the package", [](Folder&) {}, "into the package folder", true},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so no change carries over to the next.
        Folder f;
        c.change(f);
        const fs::path out = c.inPackage ? f.package / "ONE.EXE" : f.out;
        // Written after the change, so that a refused build has an earlier output to preserve.
        Put(out, Bytes("earlier"));
        try {
            BuildSingleFile(f.package, {}, out);
            ADD_FAILURE() << c.name << ": built";
        } catch (const PkgError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_EQ(ReadBytes(out), Bytes("earlier")) << c.name;
        // The package folder holds its own files too, so the count only means something for the
        // separate output folder.
        if (!c.inPackage) {
            EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1) << c.name;
        }
    }
}

}  // namespace
