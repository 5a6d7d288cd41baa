// The programs a build puts into the package folder: SETUP.EXE with its
// version resource filled in from the manifest and its header checksum
// right, the sign command run on each program before the package is
// checked, and the staging folders of builds that were killed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "builder.h"
#include "format/archive_format.h"
#include "format/bytes.h"
#include "format/packed_file.h"
#include "format/text16.h"
#include "mini_dll.h"
#include "pe_image.h"
#include "pkg_error.h"
#include "test_util.h"
#include "verify.h"

namespace {

// A version resource's string as it lies in the file, found without the
// resource directory: the block whose key is `key` (UTF-16, its NUL, the
// padding to 32 bits from `base`, where the resource data starts), read
// from its header.
struct VersionString {
    uint16_t Length = 0, ValueLength = 0, Type = 0;
    std::u16string Text;  // up to its first NUL
    bool PaddedWithNul = false;
    size_t Room = 0;  // characters the value takes in the block
};

std::optional<VersionString> FindVersionString(const std::vector<uint8_t>& file, size_t base, const std::string& key) {
    std::vector<uint8_t> needle;
    for (char c : key) {
        needle.push_back(static_cast<uint8_t>(c));
        needle.push_back(0);
    }
    needle.push_back(0);
    needle.push_back(0);
    auto at = std::search(file.begin() + static_cast<std::ptrdiff_t>(base), file.end(), needle.begin(), needle.end());
    if (at == file.end()) return std::nullopt;
    const size_t keyAt = static_cast<size_t>(at - file.begin());
    const size_t block = keyAt - 6;
    VersionString s;
    s.Length = LoadU16(&file[block]);
    s.ValueLength = LoadU16(&file[block + 2]);
    s.Type = LoadU16(&file[block + 4]);
    size_t value = keyAt + needle.size();
    value = base + ((value - base + 3) & ~size_t{3});
    s.Room = (block + s.Length - value) / 2;
    size_t i = 0;
    for (; i < s.Room && LoadU16(&file[value + 2 * i]) != 0; ++i) s.Text.push_back(LoadU16(&file[value + 2 * i]));
    s.PaddedWithNul = true;
    for (; i < s.Room; ++i) s.PaddedWithNul = s.PaddedWithNul && LoadU16(&file[value + 2 * i]) == 0;
    return s;
}

// The four numbers of the VS_FIXEDFILEINFO found by its signature:
// file version MS, LS, product version MS, LS.
std::array<uint32_t, 4> FixedVersion(const std::vector<uint8_t>& file) {
    const uint8_t signature[] = {0xBD, 0x04, 0xEF, 0xFE};
    auto at = std::search(file.begin(), file.end(), std::begin(signature), std::end(signature));
    EXPECT_NE(at, file.end());
    if (at == file.end()) return {};
    const size_t i = static_cast<size_t>(at - file.begin());
    return {LoadU32(&file[i + 8]), LoadU32(&file[i + 12]), LoadU32(&file[i + 16]), LoadU32(&file[i + 20])};
}

// The header checksum as the image help library defines it, written out
// again here: 16-bit words with the carries folded back, the field itself
// as zero, plus the file's length.
uint32_t ExpectedChecksum(std::vector<uint8_t> file, size_t field) {
    for (size_t i = 0; i < 4; ++i) file[field + i] = 0;
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < file.size(); i += 2) {
        sum += static_cast<uint32_t>(file[i] | (file[i + 1] << 8));
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    if (file.size() % 2) {
        sum += file.back();
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum + static_cast<uint32_t>(file.size());
}

size_t ChecksumField(const std::vector<uint8_t>& file) { return LoadU32(&file[0x3C]) + 24 + 64; }

class RuntimeFiles : public ::testing::Test {
protected:
    void SetUp() override { WriteText(dir_ / "src/pay/app.txt", "app"); }

    std::string Manifest(const std::string& options, const std::string& more = "") const {
        return "[options]\nAppName = \"Round Trip\"\n" + options + "\n[payload]\nNORMAL = \"pay\"\n" + more +
               "\n[languages]\nsources = [\"" + EnglishSource() + "\"]\n";
    }

    BuildResult Build(const std::string& manifest, const BuildInputs& in) {
        WriteText(dir_ / "src/setup.toml", manifest);
        return BuildPackage(dir_ / "src/setup.toml", dir_ / "pkg", in);
    }

    BuildInputs Inputs() const { return TestInputs(dir_ / "src/runtime"); }
    void CheckRealSetupExe(const fs::path& real, const std::string& expectedMachine, const BuildInputs& in);

    TempDir dir_;
};

TEST_F(RuntimeFiles, VersionResourceTakesTheManifestsTexts) {
    // A runtime whose texts have less room than this one's: 20 characters
    // for the description, 4 for the version.
    MiniSetupExe narrow;
    narrow.Strings = {{"CompanyName", 128}, {"FileDescription", 20}, {"FileVersion", 4},
                      {"ProductName", 128}, {"ProductVersion", 128}, {"OriginalFilename", 10}};
    const struct {
        const char* name;
        std::string options;
        MiniSetupExe runtime;
        std::map<std::string, std::u16string> texts;
        std::array<uint32_t, 4> fixed;
        std::vector<std::string> notes;
    } cases[] = {
        {"dotted version", "AppVersion = \"3.1\"\nPublisher = \"Tester\"\n", MiniSetupExe{},
         {{"ProductName", u"Round Trip"}, {"FileDescription", u"Round Trip Setup"}, {"FileVersion", u"3.1"},
          {"ProductVersion", u"3.1"}, {"CompanyName", u"Tester"}},
         {0x00030001, 0, 0x00030001, 0}, {}},
        {"four numbers", "AppVersion = \"10.20.30.65535\"\n", MiniSetupExe{},
         {{"ProductVersion", u"10.20.30.65535"}, {"CompanyName", u""}},
         {0x000A0014, 0x001EFFFF, 0x000A0014, 0x001EFFFF}, {}},
        {"words in the version", "AppVersion = \"2.0 beta\"\nPublisher = \"Müller & Söhne\"\n", MiniSetupExe{},
         {{"FileVersion", u"2.0 beta"}, {"CompanyName", u"M\u00fcller & S\u00f6hne"}},
         {0x00020029, 0, 0x00020029, 0},
         {"setup.toml: note: AppVersion \"2.0 beta\" is not one to four dotted numbers; SETUP.EXE's numeric version "
          "stays as it was"}},
        {"texts longer than their room", "AppVersion = \"1.2.3\"\n", narrow,
         {{"FileDescription", u"Round Trip Setup"}, {"FileVersion", u"1.2"}, {"ProductVersion", u"1.2.3"}},
         {0x00010002, 0x00030000, 0x00010002, 0x00030000},
         {"setup.toml: note: the FileVersion text is longer than the room SETUP.EXE's version resource has for it; "
          "it is cut there"}},
        {"a name longer than its room", "AppVersion = \"1\"\nAppName = \"Round Trip Deluxe\"\n", narrow,
         {{"FileDescription", u"Round Trip Deluxe S"}, {"ProductName", u"Round Trip Deluxe"}},
         {0x00010000, 0, 0x00010000, 0},
         {"setup.toml: note: the FileDescription text is longer than the room SETUP.EXE's version resource has for "
          "it; it is cut there"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string m = Manifest(c.options);
        if (c.options.find("AppName") != std::string::npos) m.replace(m.find("AppName = \"Round Trip\"\n"), 23, "");
        BuildInputs in = Inputs();
        const std::vector<uint8_t> original = c.runtime.Bytes();
        WriteWholeFile(in.SetupExe, original);
        BuildResult r = Build(m, in);
        const std::vector<uint8_t> exe = ReadBytes(dir_ / "pkg/SETUP.EXE");
        ASSERT_EQ(exe.size(), original.size());
        for (const auto& [key, text] : c.texts) {
            auto s = FindVersionString(exe, MiniSetupExe::kVersionAt, key);
            ASSERT_TRUE(s) << key;
            EXPECT_EQ(s->Text, text) << key;
            EXPECT_TRUE(s->PaddedWithNul) << key;
            // The block keeps its size; the value's length is the text's
            // and its NUL.
            auto room = std::find_if(c.runtime.Strings.begin(), c.runtime.Strings.end(),
                                     [&](const auto& k) { return k.first == key; });
            EXPECT_EQ(s->Room, room->second) << key;
            EXPECT_EQ(s->ValueLength, text.size() + 1) << key;
            EXPECT_EQ(s->Type, 1u) << key;
        }
        // A text the builder does not fill stays as it was.
        auto untouched = FindVersionString(exe, MiniSetupExe::kVersionAt, "OriginalFilename");
        ASSERT_TRUE(untouched);
        EXPECT_EQ(untouched->Text, u"xxxxxxxxx");
        EXPECT_EQ(FixedVersion(exe), c.fixed);
        EXPECT_EQ(LoadU32(&exe[ChecksumField(exe)]), ExpectedChecksum(exe, ChecksumField(exe)));
        EXPECT_NE(LoadU32(&exe[ChecksumField(exe)]), 0xDEADBEEFu);
        std::vector<std::string> notes;
        for (const auto& n : r.Notes) {
            if (n.find("SETUP.EXE") != std::string::npos) notes.push_back(n.substr(n.rfind('/') + 1));
        }
        EXPECT_EQ(notes, c.notes);
    }
}

TEST_F(RuntimeFiles, SetupExeThatCannotGoIn) {
    MiniSetupExe noVersion;
    std::vector<uint8_t> damagedDirectory = MiniSetupExe{}.Bytes();
    damagedDirectory[MiniSetupExe::kSection + 20] = 0xF0;  // the RT_VERSION subdirectory far outside
    damagedDirectory[MiniSetupExe::kSection + 21] = 0xFF;
    std::vector<uint8_t> damagedVersion = MiniSetupExe{}.Bytes();
    damagedVersion[MiniSetupExe::kVersionAt] = 0xFF;  // wLength past the resource's end
    damagedVersion[MiniSetupExe::kVersionAt + 1] = 0x7F;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;  // empty: no file
        const char* message;
    } cases[] = {
        {"missing", {}, "--setup-exe '"},
        {"text", {'t', 'e', 'x', 't'}, "is not a Windows program: not a Windows program file (no \"MZ\" header)"},
        {"a DLL", MiniDll{0x8664, true, {"PNEX_Init"}}.Bytes(), "is not a Windows program: a DLL, not a program"},
        {"no version resource", MiniDll{0x014C, false, {}}.Bytes(),
         "has no version resource (VS_VERSIONINFO) to fill in"},
        {"damaged resource directory", damagedDirectory, "the resource directory is damaged"},
        {"damaged version resource", damagedVersion, "the version resource is damaged"},
        {"the other architecture", MiniSetupExe{0x8664}.Bytes(),
         "is a 64-bit (x64) program, and the package is x86 (the default; [build] architecture = \"x64\" chooses "
         "the 64-bit runtime): give the x86 SETUP.EXE, or build the package for x64 with [build] architecture = "
         "\"x64\" or --architecture x64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildInputs in = Inputs();
        fs::remove(in.SetupExe);
        if (!c.bytes.empty()) WriteWholeFile(in.SetupExe, c.bytes);
        try {
            Build(Manifest(""), in);
            ADD_FAILURE() << "built";
        } catch (const PkgError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(dir_ / "pkg"));
    }
}

TEST_F(RuntimeFiles, WhereSetupExeComesFrom) {
    BuildInputs in = Inputs();  // its SETUP.EXE is an x86 program
    // A build tree of the other architecture, as the win64 tree is beside
    // the win32 one.
    const fs::path x64 = dir_ / "tree64/SETUP.EXE";
    fs::create_directories(x64.parent_path());
    WriteWholeFile(x64, MiniSetupExe{0x8664}.Bytes());
    const fs::path none = dir_ / "none/SETUP.EXE";
    const char* const kX64 = "[build]\narchitecture = \"x64\"\n";
    struct Case {
        const char* name;
        fs::path option;
        std::vector<fs::path> candidates;
        const char* build;
        std::optional<std::string> architecture;  // --architecture
        std::optional<uint16_t> machine;           // of the SETUP.EXE in the package; none: no SETUP.EXE
        const char* message;                       // the build fails
    };
    const Case cases[] = {
        {"the option", in.SetupExe, {x64}, "", {}, 0x014C, ""},
        {"the first candidate of the package's architecture", {}, {none, x64, in.SetupExe}, "", {}, 0x014C, ""},
        {"an x64 package takes the x64 tree", {}, {none, in.SetupExe, x64}, kX64, {}, 0x8664, ""},
        {"--architecture over the manifest", {}, {in.SetupExe, x64}, "[build]\narchitecture = \"x86\"\n", "x64",
         0x8664, ""},
        {"nowhere", {}, {none, x64}, "", {}, std::nullopt, "no x86 SETUP.EXE to put into the package (looked for '"},
        {"left out", {}, {}, "[build]\nsetup_exe = false\n", {}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "pkg");
        BuildInputs take = in;
        take.SetupExe = c.option;
        take.SetupExeCandidates = c.candidates;
        take.Architecture = c.architecture;
        if (c.machine == 0x8664) {
            // The uninstaller the package registers is of its architecture too.
            WriteWholeFile(dir_ / "tree64/PNUNS20.EXE", MiniSetupExe{0x8664}.Bytes());
            take.Uninstaller = dir_ / "tree64/PNUNS20.EXE";
        }
        try {
            Build(Manifest("", c.build), take);
            EXPECT_EQ(*c.message, 0) << "built";
            EXPECT_EQ(fs::exists(dir_ / "pkg/SETUP.EXE"), c.machine.has_value());
            if (c.machine) {
                EXPECT_EQ(LoadU16(&ReadBytes(dir_ / "pkg/SETUP.EXE")[0x44]), *c.machine);
            }
        } catch (const PkgError& e) {
            const std::string what = e.what();
            EXPECT_NE(*c.message, 0) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            EXPECT_NE(what.find("give --setup-exe PATH"), std::string::npos) << what;
            EXPECT_NE(what.find("set [build] setup_exe = false"), std::string::npos) << what;
        }
    }
    // A package built without SETUP.EXE is not complete.
    Build(Manifest("", "[build]\nsetup_exe = false\n"), in);
    VerifyReport r = VerifyPackage(dir_ / "pkg");
    ASSERT_EQ(r.Problems.size(), 1u);
    EXPECT_EQ(r.Problems[0].rfind("no SETUP.EXE: the package is incomplete", 0), 0u) << r.Problems[0];
}

// Without options a build takes the runtime the CMake cache names (by
// default the win32 tree's for x86 and the win64 tree's for x64, beside
// this native one), then the files beside the program; SOURCE_DATE_EPOCH
// from the environment.
TEST(DefaultInputs, TheBuildTreeThenBesideTheProgram) {
    const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    unsetenv("SOURCE_DATE_EPOCH");
    BuildInputs in = DefaultBuildInputs();
    EXPECT_EQ(in.SetupExeCandidates, (std::vector<fs::path>{EXPECTED_DEFAULT_SETUP_EXE_X86,
                                                            EXPECTED_DEFAULT_SETUP_EXE_X64, self / "SETUP.EXE"}));
    EXPECT_EQ(in.UninstallerCandidates,
              (std::vector<fs::path>{EXPECTED_DEFAULT_UNINSTALLER_X86, EXPECTED_DEFAULT_UNINSTALLER_X64,
                                     self / "PNUNS20.EXE"}));
    EXPECT_FALSE(in.Architecture);
    EXPECT_TRUE(in.SetupExe.empty());
    EXPECT_TRUE(in.Uninstaller.empty());
    EXPECT_FALSE(in.SourceDateEpoch);
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    in = DefaultBuildInputs();
    unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(in.SourceDateEpoch, "1700000000");
}

TEST(DottedVersion, ParsesOneToFourNumbers) {
    using V = std::optional<std::array<uint16_t, 4>>;
    const struct {
        const char16_t* text;
        V numbers;
    } cases[] = {
        {u"1", std::array<uint16_t, 4>{1, 0, 0, 0}},
        {u"1.2", std::array<uint16_t, 4>{1, 2, 0, 0}},
        {u"1.2.3.4", std::array<uint16_t, 4>{1, 2, 3, 4}},
        {u"65535.0.007", std::array<uint16_t, 4>{65535, 0, 7, 0}},
        {u"65536", std::nullopt},
        {u"1.2.3.4.5", std::nullopt},
        {u"1..2", std::nullopt},
        {u"1.", std::nullopt},
        {u".1", std::nullopt},
        {u"", std::nullopt},
        {u"1.2a", std::nullopt},
        {u"v1", std::nullopt},
        {u"1 .2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDottedVersion(c.text), c.numbers) << U16ToUtf8(c.text);
}

// Every offset a SETUP.EXE gives is checked before it is used: each byte
// of the hand-made program set to values that make counts, offsets and
// lengths point anywhere. Under the sanitizer tree a read or write out of
// bounds ends the test; here the file keeps its size and a damaged one is
// refused or stamped, never half-read.
TEST(PeImage, DamagedProgramsAreReadWithinTheirBounds) {
    const std::vector<uint8_t> good = MiniSetupExe{}.Bytes();
    VersionStamp stamp;
    stamp.Texts = {{"ProductName", u"P"}, {"CompanyName", u"C"}, {"FileVersion", u"1.0"}};
    stamp.Numbers = std::array<uint16_t, 4>{1, 0, 0, 0};
    size_t refused = 0;
    for (size_t at = 0; at < good.size(); ++at) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
            if (good[at] == value) continue;
            std::vector<uint8_t> file = good;
            file[at] = value;
            std::string machine;
            CheckWindowsProgram(file, machine);
            StampResult r = StampVersionResource(file, stamp);
            refused += !r.Problem.empty();
            SetPeChecksum(file);
            ASSERT_EQ(file.size(), good.size()) << at;
        }
    }
    EXPECT_GT(refused, 0u);
    // Cut short anywhere.
    for (size_t size = 0; size < good.size(); size += 7) {
        std::vector<uint8_t> file(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        std::string machine;
        CheckWindowsProgram(file, machine);
        StampVersionResource(file, stamp);
        PeChecksum(file);
    }
}

// The real runtimes of the win32 and win64 trees, when they have been
// built.
TEST_F(RuntimeFiles, TheRealSetupExe) {
    size_t tried = 0;
    for (const auto& [preset, machine] : {std::pair<const char*, const char*>{"win32", "x86"}, {"win64", "x64"}}) {
        SCOPED_TRACE(preset);
        const fs::path real = SourceDir() + "/build/" + preset + "/src/app/SETUP.EXE";
        if (!fs::is_regular_file(real)) continue;
        ++tried;
        fs::remove_all(dir_ / "pkg");
        BuildInputs in = Inputs();
        in.SetupExe = real;
        in.Architecture = machine;
        WriteWholeFile(in.Uninstaller, MiniSetupExe{std::string(machine) == "x86" ? uint16_t{0x014C}
                                                                                  : uint16_t{0x8664}}.Bytes());
        CheckRealSetupExe(real, machine, in);
    }
    if (tried == 0) GTEST_SKIP() << "no real SETUP.EXE (build the win32 or win64 preset)";
}

void RuntimeFiles::CheckRealSetupExe(const fs::path& real, const std::string& expectedMachine,
                                     const BuildInputs& in) {
    Build(Manifest("AppVersion = \"4.5.6\"\nPublisher = \"Velmar Software\"\n"), in);
    const std::vector<uint8_t> before = ReadBytes(real);
    const std::vector<uint8_t> exe = ReadBytes(dir_ / "pkg/SETUP.EXE");
    ASSERT_EQ(exe.size(), before.size());
    std::string machine;
    EXPECT_EQ(CheckWindowsProgram(exe, machine), "");
    EXPECT_EQ(machine, expectedMachine);
    // The version resource lies in .rsrc; its strings are found by their
    // keys, aligned from the start of that section's data in the file
    // (which is aligned to 512 bytes, so the file offset serves).
    const std::map<std::string, std::u16string> texts = {
        {"ProductName", u"Round Trip"}, {"FileDescription", u"Round Trip Setup"}, {"FileVersion", u"4.5.6"},
        {"ProductVersion", u"4.5.6"}, {"CompanyName", u"Velmar Software"}};
    for (const auto& [key, text] : texts) {
        auto s = FindVersionString(exe, 0, key);
        ASSERT_TRUE(s) << key;
        EXPECT_EQ(s->Text, text) << key;
        EXPECT_TRUE(s->PaddedWithNul) << key;
        EXPECT_EQ(s->Room, 128u) << key;
    }
    EXPECT_EQ(FindVersionString(exe, 0, "OriginalFilename")->Text, u"SETUP.EXE");
    EXPECT_EQ(FixedVersion(exe), (std::array<uint32_t, 4>{0x00040005, 0x00060000, 0x00040005, 0x00060000}));
    EXPECT_EQ(LoadU32(&exe[ChecksumField(exe)]), ExpectedChecksum(exe, ChecksumField(exe)));
    // Nothing else changed: the bytes that differ lie in the version
    // resource and the checksum field.
    size_t differing = 0;
    for (size_t i = 0; i < exe.size(); ++i) differing += exe[i] != before[i];
    EXPECT_LT(differing, 5u * 128 * 2 + 4 * 4 + 4 + 5 * 2);
}

// --- the sign command ---------------------------------------------------

std::map<std::string, std::string> SystemGroupFiles(const fs::path& pkg) {
    struct Files : ArchiveVisitor {
        bool OnFile(const ArchiveEntry& e, ArchiveFileData& content, unsigned) override {
            std::vector<uint8_t> bytes;
            if (!content.ReadRest(bytes)) return false;
            Items[U16ToUtf8(std::u16string_view(e.Name, FieldLen16(e.Name, std::size(e.Name))))] =
                std::string(bytes.begin(), bytes.end());
            return true;
        }
        bool OnFolderBegin(const ArchiveEntry&, unsigned) override { return true; }
        bool OnFolderEnd(const ArchiveEntry&, unsigned) override { return true; }
        std::map<std::string, std::string> Items;
    } files;
    std::vector<uint8_t> dat;
    EXPECT_TRUE(UnpackBytes(ReadBytes(pkg / "SETUP.DA_"), dat));
    ArchiveReader reader;
    EXPECT_EQ(reader.Open(dat), ArchiveError::None);
    EXPECT_EQ(WalkArchiveGroup(reader, u"SYSTEM", &files).Error, ArchiveWalkError::None);
    return files.Items;
}

bool EndsWith(const std::vector<uint8_t>& bytes, const std::string& tail) {
    return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - tail.size());
}

TEST_F(RuntimeFiles, SignCommandRunsOnEveryProgram) {
    WriteWholeFile(dir_ / "src/ext.dll", MiniDll{0x014C, true, {"PNEX_Init"}}.Bytes());
    // {file} as the author may write it: bare, in double quotes, in single
    // quotes (the TOML text escapes its double quotes). Each time the
    // program gets the path as one word, quotes and all, and nothing in it
    // is run.
    const struct {
        const char* name;
        const char* sign;  // LOG: the list of signed files
    } cases[] = {
        {"bare", "printf ' signed' >> {file}; echo {file} >> LOG"},
        {"double quotes", "printf ' signed' >> \\\"{file}\\\"; echo \\\"{file}\\\" >> LOG"},
        {"single quotes", "printf ' signed' >> '{file}'; echo '{file}' >> LOG"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An output folder whose path a shell would take apart: quotes, a
        // blank, a command substitution.
        const fs::path out = dir_ / ("it's a $(touch INJECTED) `touch INJECTED` \"pkg" + std::to_string(++index) + "\"");
        const fs::path signedList = dir_ / ("signed" + std::to_string(index) + ".txt");
        std::string sign = c.sign;
        sign.replace(sign.find("LOG"), 3, DisplayPath(signedList));
        WriteText(dir_ / "src/setup.toml", Manifest("CreateUninstall = true\n", "[extension]\nlibrary = \"ext.dll\"\n"
                                                                            "[build]\nsign = \"" + sign + "\"\n"));
        BuildPackage(dir_ / "src/setup.toml", out, Inputs());
        EXPECT_TRUE(EndsWith(ReadBytes(out / "SETUP.EXE"), " signed"));
        EXPECT_TRUE(EndsWith(ReadBytes(out / "PNEX.DLL"), " signed"));
        const std::vector<uint8_t> standIn = MiniSetupExe{}.Bytes();
        EXPECT_EQ(SystemGroupFiles(out).at("PNUNS20.EXE"), std::string(standIn.begin(), standIn.end()) + " signed");
        // The uninstaller's source stays as it was.
        EXPECT_EQ(ReadBytes(dir_ / "src/runtime/PNUNS20.EXE"), standIn);
        // Once each, and no more than the package's files remain.
        const std::vector<uint8_t> log = ReadBytes(signedList);
        const std::string signedFiles(log.begin(), log.end());
        size_t lines = 0;
        for (char ch : signedFiles) lines += ch == '\n';
        EXPECT_EQ(lines, 3u) << signedFiles;
        for (const char* name : {"/SETUP.EXE\n", "/PNEX.DLL\n", "/PNUNS20.EXE\n"}) {
            EXPECT_NE(signedFiles.find(name), std::string::npos) << signedFiles;
        }
        // The path arrived whole: its own quotes in it, none added (the
        // files are signed in the build's staging folder beside OUTDIR).
        EXPECT_NE(signedFiles.find("it's a $(touch INJECTED) `touch INJECTED` \"pkg" + std::to_string(index) + "\"."),
                  std::string::npos)
            << signedFiles;
        EXPECT_EQ(signedFiles.find("'/"), std::string::npos) << signedFiles;
        EXPECT_FALSE(fs::exists(dir_ / "INJECTED"));
        EXPECT_FALSE(fs::exists("INJECTED"));
        EXPECT_FALSE(fs::exists(out / ".sign"));
        EXPECT_TRUE(VerifyPackage(out).Problems.empty());
    }
}

TEST_F(RuntimeFiles, FailingSignCommandFailsTheBuild) {
    Build(Manifest("AppVersion = \"1\"\n"), Inputs());
    const std::vector<uint8_t> before = ReadBytes(dir_ / "pkg/SETUP.OP_");
    const struct {
        const char* sign;
        const char* message;
    } cases[] = {
        {"test -f {file} && exit 3", "the sign command for 'SETUP.EXE' failed with exit code 3: test -f '"},
        {"kill -KILL $$; true {file}", "the sign command for 'SETUP.EXE' was ended by signal 9"},
        {"false {file}", "failed with exit code 1"},
    };
    for (const auto& c : cases) {
        try {
            Build(Manifest("AppVersion = \"2\"\n", std::string("[build]\nsign = \"") + c.sign + "\"\n"), Inputs());
            ADD_FAILURE() << c.sign << ": built";
        } catch (const PkgError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(DisplayPath(dir_ / "src/setup.toml") + ":8: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
        EXPECT_EQ(ReadBytes(dir_ / "pkg/SETUP.OP_"), before) << c.sign;
        size_t siblings = 0;
        for (const auto& e : fs::directory_iterator(dir_.Path())) siblings += e.path().filename() != "src";
        EXPECT_EQ(siblings, 1u) << c.sign;
    }
}

// --- staging folders of killed builds -------------------------------------

pid_t DeadProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST_F(RuntimeFiles, StagingFoldersOfKilledBuildsAreRemoved) {
    const std::string dead = std::to_string(DeadProcessId());
    const std::string alive = std::to_string(getppid());
    const struct {
        std::string name;
        bool kept;
    } siblings[] = {
        {".pkg.pkgtool-" + dead + "-0badf00d", false},
        {".pkg.pkgtool-" + alive + "-0000abcd", true},              // its build still runs
        {".pkg.pkgtool-" + std::to_string(getpid()) + "-12345678", true},  // this process's own
        {".pkg.old-" + dead + "-0badf00d", true},                   // the earlier package: no package in place yet
        {".pkg.pkgtool-x" + dead + "-0badf00d", true},              // not a name a build gives
        {".pkg.pkgtool-" + dead + "-0badf00", true},
        {".other.pkgtool-" + dead + "-0badf00d", true},             // another output folder's
    };
    for (const auto& s : siblings) WriteText(dir_ / s.name / "SETUP.DA_", "left behind");
    Build(Manifest(""), Inputs());
    for (const auto& s : siblings) EXPECT_EQ(fs::exists(dir_ / s.name), s.kept) << s.name;

    // With the package in place, an earlier one a killed build had moved
    // aside goes too.
    Build(Manifest(""), Inputs());
    EXPECT_FALSE(fs::exists(dir_ / (".pkg.old-" + dead + "-0badf00d")));
    EXPECT_TRUE(fs::exists(dir_ / (".pkg.pkgtool-" + alive + "-0000abcd")));
}

}  // namespace
