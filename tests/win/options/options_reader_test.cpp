// The options reader on real packed files in a temporary folder: the
// stream is built with the portable writer, packed with zlib and read back
// through the process's decoder.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive_test_util.h"
#include "package/archive_decoder.h"
#include "format/progress_sink.h"
#include "format/options_format.h"
#include "format/packed_file.h"
#include "format/text16.h"
#include "options/options_reader.h"
#include "platform/file_io.h"
#include "state/run_state.h"

namespace {

// GetTempPathW returns the folder with a closing backslash, so callers append a name directly. The
// path is asked for at each call, which lets a private temporary folder set up by a fixture take
// effect here too.
std::wstring TempFolder() {
    WCHAR path[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, path);
    return path;
}

// Temporary files the decoder makes are "PNTxxxx.TMP"; the reader must
// delete its own at once.
int CountDecoderTempFiles() {
    // FindFirstFileW already delivers the first match, hence the do-while loop. With no match it
    // returns INVALID_HANDLE_VALUE, which means a count of 0 and no handle to close.
    int count = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((TempFolder() + L"PNT*.TMP").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

// Owns a folder and the files written through it. The destructor deletes the files first, because
// RemoveDirectoryW only removes an empty folder; a file put there by other means would keep the
// folder alive.
class PackageFolder {
public:
    PackageFolder() {
        static int serial = 0;
        // The process id keeps test programs running side by side apart, and the serial keeps
        // several folders of one process apart. The closing backslash lets Write and the tests
        // append file names as they are.
        path_ = TempFolder() + L"optrd" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++serial) +
                L"\\";
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~PackageFolder() {
        for (const std::wstring& f : files_) DeleteFileW(f.c_str());
        RemoveDirectoryW(path_.c_str());
    }
    std::wstring Write(const wchar_t* name, const std::vector<uint8_t>& bytes) {
        std::wstring file = path_ + name;
        // CREATE_ALWAYS replaces a file of the same name, which the loop over damaged files relies
        // on. Such a name then stands in files_ more than once; the later deletions find nothing
        // and their result is ignored.
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // An empty vector still leaves a file of length 0 behind, as the "empty file" case needs.
        if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(h);
        files_.push_back(file);
        return file;
    }
    std::wstring WritePacked(const wchar_t* name, const std::vector<uint8_t>& stream) {
        std::vector<uint8_t> packed;
        EXPECT_TRUE(PackBytes(stream, 0x12345678, packed));
        return Write(name, packed);
    }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
};

class RecordingSink : public ProgressSink {
public:
    // Some reads pass this sink and others pass nullptr, so the reader runs both with and without
    // a receiver for its progress.
    void ReportProgress(int, uint64_t, uint64_t) override { ++calls; }
    int calls = 0;
};

// N is deduced from the array, so the capacity handed to Copy16 always fits the field. A plain
// pointer would not compile here.
template <size_t N>
void SetField(char16_t (&field)[N], const char* text) {
    Copy16(field, N, Utf8ToU16(text));
}

// A package with every part present: both text blocks and all three lists.
OptionsData FullOptions() {
    OptionsData data;
    data.Lead = 0xDEADBEEF;
    data.Main.Version = kOptionsVersion;
    SetField(data.Main.AppName, "Demo App");
    SetField(data.Main.Publisher, "Velmar");
    SetField(data.Main.AppVersion, "2.41");
    SetField(data.Main.DefaultDestPath, "%PROGRAMFILESDIR%Demo");
    SetField(data.Main.LanguageFile, "!custom.udb");
    data.Main.RestartMode = 2;
    data.Main.SetupTypeGroups[2][1] = 1;
    data.Main.NoSelfRegistration = 7;
    data.Main.UseLicenseDlg = 1;
    data.Main.UseReadmeDlg = 1;
    // The length must be given: built from the literal alone, the string would end at the NUL
    // after 15 characters. The 24 are 15 for the braces and their content, 1 for the NUL and 8 for
    // the rest. Layout counts on this number.
    data.License = OptionsText{true, std::string("{\\rtf1 Licence}\0with NUL", 24)};
    data.Readme = OptionsText{false, "Read me\r\nplease"};
    // The two records differ in root key (1 and 2) and key path, so a reader that swapped or
    // repeated records would be noticed.
    for (int i = 0; i < 2; ++i) {
        RegistryEntry e{};
        e.RootKey = static_cast<int8_t>(i + 1);
        SetField(e.KeyPath, i == 0 ? "Software\\Velmar\\Demo" : "Software\\Other");
        SetField(e.ValueName, "Value");
        SetField(e.ValueData, "%SEL_DESTPATH%");
        e.IsString = 1;
        data.RegistryEntries.push_back(e);
    }
    IniEntry ini{};
    ini.Location = 3;
    SetField(ini.FileName, "C:\\demo.ini");
    SetField(ini.Section, "Paths");
    data.IniEntries.push_back(ini);
    for (int i = 0; i < 3; ++i) {
        ShortcutEntry s{};
        s.Location = i;
        SetField(s.Name, i == 0 ? "Demo" : i == 1 ? "Tools\\Demo Tool" : "Readme");
        // Gives 0, -1 and -2, so the signed index is checked with a negative value as well.
        s.IconIndex = -i;
        data.Shortcuts.push_back(s);
    }
    return data;
}

std::vector<uint8_t> Serialize(const OptionsData& data) {
    std::vector<uint8_t> stream;
    // EXPECT is needed because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(SerializeOptionsStream(data, stream));
    return stream;
}

// Looks at the lists and text blocks only. A test that cares about the main record checks its
// fields separately.
void ExpectEmpty(const OptionsData& options) {
    EXPECT_TRUE(options.RegistryEntries.empty());
    EXPECT_TRUE(options.IniEntries.empty());
    EXPECT_TRUE(options.Shortcuts.empty());
    EXPECT_FALSE(options.License.has_value());
    EXPECT_FALSE(options.Readme.has_value());
}

class OptionsReaderTest : public testing::Test {
protected:
    // Options belongs to the whole process, so it is emptied on both sides of each test; otherwise
    // records of one test could satisfy or upset the checks of the next.
    void SetUp() override { FreeOptions(); }
    void TearDown() override { FreeOptions(); }
    // Other test programs unpack into the shared temporary folder at the
    // same time; counting the decoder's files needs a folder of our own.
    archive_test::PrivateTempFolder temp_;
    // Must stay below temp_: members are built in order, so this folder is created inside the
    // private temporary folder, and it is removed again before temp_ goes.
    PackageFolder folder_;
    RecordingSink sink_;
};

TEST_F(OptionsReaderTest, ReadsEveryPartIntoTheProcessOptions) {
    OptionsData written = FullOptions();
    std::wstring path = folder_.WritePacked(L"SETUP.OP_", Serialize(written));
    int before = CountDecoderTempFiles();

    ASSERT_EQ(ReadOptions(Options, &sink_, &ProcessDecoder(), path.c_str()), 1);

    EXPECT_EQ(CountDecoderTempFiles(), before) << "the unpacked copy must be deleted at once";
    const OptionsData& read = Options;
    // Compares the whole field and not just the text, so the units after the terminator have to
    // come back unchanged too.
    EXPECT_EQ(std::memcmp(read.Main.AppName, written.Main.AppName, sizeof written.Main.AppName), 0);
    EXPECT_EQ(std::u16string(read.Main.LanguageFile), u"!custom.udb");
    EXPECT_EQ(read.Main.RestartMode, 2);
    EXPECT_EQ(read.Main.SetupTypeGroups[2][1], 1);
    EXPECT_EQ(read.Main.NoSelfRegistration, 7);
    EXPECT_EQ(read.Main.RegistryEntryCount, 2u);
    EXPECT_EQ(read.Main.IniEntryCount, 1u);
    EXPECT_EQ(read.Main.ShortcutCount, 3u);

    ASSERT_NE(LicenseText(), nullptr);
    EXPECT_TRUE(LicenseIsRich());
    // A string comparison would stop at the embedded NUL after 15 bytes. The 25 bytes compared are
    // the 24 stored ones and the terminator the reader adds.
    EXPECT_EQ(std::memcmp(LicenseText(), "{\\rtf1 Licence}\0with NUL\0", 25), 0) << "byte for byte plus a NUL";
    EXPECT_STREQ(ReadmeText(), "Read me\r\nplease");
    EXPECT_FALSE(ReadmeIsRich());

    ASSERT_EQ(read.RegistryEntries.size(), 2u);
    EXPECT_EQ(read.RegistryEntries[1].RootKey, 2);
    EXPECT_EQ(std::u16string(read.RegistryEntries[0].KeyPath), u"Software\\Velmar\\Demo");
    ASSERT_EQ(read.IniEntries.size(), 1u);
    EXPECT_EQ(std::u16string(read.IniEntries[0].Section), u"Paths");
    ASSERT_EQ(read.Shortcuts.size(), 3u);
    EXPECT_EQ(std::u16string(read.Shortcuts[1].Name), u"Tools\\Demo Tool");
    EXPECT_EQ(read.Shortcuts[2].IconIndex, -2);

    // Frees by hand to check the result; TearDown then frees a second time, which must do no harm.
    FreeOptions();
    ExpectEmpty(Options);
    EXPECT_EQ(LicenseText(), nullptr);
    EXPECT_EQ(ReadmeText(), nullptr);
}

TEST_F(OptionsReaderTest, WrongMarkerByteIsSkippedAndTheReadmeFollows) {
    OptionsData data = FullOptions();
    // With neither block nor flag the serializer puts the readme straight after the main record,
    // which is the place where the stray byte goes in below.
    data.License.reset();
    data.Main.UseLicenseDlg = 0;  // written without a licence block...
    std::vector<uint8_t> stream = Serialize(data);
    // ...then the flag is set and a stray byte stands where 'L' belongs.
    const size_t flagOffset = kOptionsLeadSize + offsetof(SetupOptions, UseLicenseDlg);
    stream[flagOffset] = 1;
    // The reader expects 'L' here because of the flag, and finds 'X'. It has to use up exactly
    // this one byte: skipping none or more would make it miss the readme marker that follows.
    stream.insert(stream.begin() + kOptionsLeadSize + sizeof(SetupOptions), uint8_t{'X'});
    // Trailing bytes after the last record do not matter.
    stream.insert(stream.end(), {1, 2, 3, 4, 5});
    std::wstring path = folder_.WritePacked(L"SETUP.OP_", stream);

    ASSERT_EQ(ReadOptions(Options, &sink_, &ProcessDecoder(), path.c_str()), 1);
    EXPECT_EQ(LicenseText(), nullptr);
    EXPECT_STREQ(ReadmeText(), "Read me\r\nplease");
    EXPECT_EQ(Options.Shortcuts.size(), 3u);
}

TEST_F(OptionsReaderTest, ZeroCountsGiveEmptyLists) {
    OptionsData data;
    data.Main.Version = kOptionsVersion;
    // Stale counts in the main record are replaced by those in the stream.
    data.Main.RegistryEntryCount = 9;
    std::wstring path = folder_.WritePacked(L"SETUP.OP_", Serialize(data));

    ASSERT_EQ(ReadOptions(Options, nullptr, &ProcessDecoder(), path.c_str()), 1);
    ExpectEmpty(Options);
    EXPECT_EQ(Options.Main.RegistryEntryCount, 0u);
}

// Offsets of the parts of FullOptions()' stream.
struct Layout {
    // Members are initialised in the order of declaration and each builds on an earlier one, so
    // they must not be rearranged.
    size_t licenseBlock = kOptionsLeadSize + sizeof(SetupOptions);
    // A text block starts with 6 bytes: the marker, the format byte and a length of 4 bytes.
    size_t licenseText = licenseBlock + 6;
    // The licence takes its 24 bytes only; the NUL the reader adds is not in the stream. The 15
    // below are likewise "Read me", the line break of 2 and "please".
    size_t readmeBlock = licenseText + 24;
    size_t readmeText = readmeBlock + 6;
    size_t registryCount = readmeText + 15;
    size_t firstRegistry = registryCount + 4;
    size_t iniCount = firstRegistry + 2 * sizeof(RegistryEntry);
    size_t shortcutCount = iniCount + 4 + sizeof(IniEntry);
    size_t end = shortcutCount + 4 + 3 * sizeof(ShortcutEntry);
};

TEST_F(OptionsReaderTest, DamagedFilesFailAndLeaveNothingBehind) {
    const Layout at;
    const std::vector<uint8_t> good = Serialize(FullOptions());
    // Ties Layout to the real stream. If a record or text changed its size, the cuts below would
    // fall at other places than their names say.
    ASSERT_EQ(good.size(), at.end);

    struct Case {
        const char* name;
        std::vector<uint8_t> file;  // the file as stored (packed unless noted)
    };
    auto packed = [](std::vector<uint8_t> stream) {
        std::vector<uint8_t> out;
        PackBytes(stream, 0, out);
        return out;
    };
    // Keeps bytes 0 to length - 1, so the byte at the given offset is the first one lacking. For
    // example, licenseBlock + 4 leaves the marker, the format byte and two of the four length
    // bytes. The cut comes before packing, so the packed file itself is whole and it is the
    // options stream that ends early.
    auto cut = [&](size_t length) { return packed(std::vector<uint8_t>(good.begin(), good.begin() + length)); };
    std::vector<uint8_t> version513 = good;
    // The version is the first field of the main record, stored low byte first.
    version513[kOptionsLeadSize] = 0x01;
    version513[kOptionsLeadSize + 1] = 0x02;  // 0x0201 = 513
    std::vector<uint8_t> badZlib = packed(good);
    // The first 12 bytes stay as they were. XOR with a value other than zero is sure to change
    // each byte it touches.
    for (size_t i = 12; i < badZlib.size(); i += 7) badZlib[i] ^= 0x5A;

    const Case cases[] = {
        {"inside the lead", cut(2)},
        {"inside the main record", cut(kOptionsLeadSize + 1000)},
        {"at the licence marker", cut(at.licenseBlock)},
        {"at the licence format byte", cut(at.licenseBlock + 1)},
        {"inside the licence length", cut(at.licenseBlock + 4)},
        {"inside the licence text", cut(at.licenseText + 10)},
        {"at the readme marker", cut(at.readmeBlock)},
        {"at the registry count", cut(at.registryCount)},
        {"inside a registry record", cut(at.firstRegistry + sizeof(RegistryEntry) + 100)},
        {"at the ini count", cut(at.iniCount)},
        {"at the shortcut count", cut(at.shortcutCount)},
        {"inside the last shortcut", cut(at.end - 1)},
        {"version 513", packed(version513)},
        {"damaged zlib stream", badZlib},
        {"shorter than the packed header", {1, 2, 3}},
        {"empty file", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good read first, so the failure must also drop earlier records.
        std::wstring goodPath = folder_.WritePacked(L"GOOD.OP_", good);
        ASSERT_EQ(ReadOptions(Options, nullptr, &ProcessDecoder(), goodPath.c_str()), 1);
        // Without records from the good read, the emptiness checked below would prove nothing.
        ASSERT_FALSE(Options.Shortcuts.empty());

        // Uses Write, since the case already holds the file in its stored form; WritePacked would
        // pack it a second time.
        std::wstring path = folder_.Write(L"SETUP.OP_", c.file);
        int before = CountDecoderTempFiles();
        EXPECT_EQ(ReadOptions(Options, &sink_, &ProcessDecoder(), path.c_str()), 0);
        EXPECT_EQ(CountDecoderTempFiles(), before);
        ExpectEmpty(Options);
        EXPECT_EQ(LicenseText(), nullptr);
        // The main record must be cleared as well, even where it was read in full before the
        // failure.
        EXPECT_EQ(Options.Main.Version, 0);
    }
}

TEST_F(OptionsReaderTest, MissingFileOrNoDecoderFails) {
    std::wstring missing = folder_.Path() + L"SETUP.OP_";
    EXPECT_EQ(ReadOptions(Options, nullptr, &ProcessDecoder(), missing.c_str()), 0);
    // The file is intact, so only the lack of a decoder can make this read fail.
    std::wstring path = folder_.WritePacked(L"SETUP.OPT", Serialize(FullOptions()));
    EXPECT_EQ(ReadOptions(Options, nullptr, nullptr, path.c_str()), 0);
    ExpectEmpty(Options);
}

// The start-up order: a damaged first name, then the second name. Only the
// second file's records may remain.
TEST_F(OptionsReaderTest, SecondNameAfterAFailedFirstHoldsOnlyItsOwnRecords) {
    const Layout at;
    std::vector<uint8_t> good = Serialize(FullOptions());
    // Ends halfway through the ini count, after two complete registry records. Were those kept,
    // the second file's single record would bring the list to 3 and not to the 1 expected below.
    std::wstring first = folder_.WritePacked(L"SETUP.OP_", std::vector<uint8_t>(good.begin(), good.begin() + at.iniCount + 2));
    OptionsData second = FullOptions();
    second.RegistryEntries.resize(1);
    std::wstring secondPath = folder_.WritePacked(L"SETUP.OPT", Serialize(second));

    EXPECT_EQ(ReadOptions(Options, &sink_, &ProcessDecoder(), first.c_str()), 0);
    ASSERT_EQ(ReadOptions(Options, &sink_, &ProcessDecoder(), secondPath.c_str()), 1);
    EXPECT_EQ(Options.RegistryEntries.size(), 1u);
    EXPECT_EQ(Options.Main.RegistryEntryCount, 1u);
}

TEST(ReadFileBytes, ReadsWholeFileAndRefusesMissingOne) {
    PackageFolder folder;
    // 70000 bytes exceed 64 KiB, so neither a 16-bit size nor a single block of that length would
    // be enough.
    std::vector<uint8_t> content(70000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 31);
    std::wstring path = folder.Write(L"data.bin", content);
    std::vector<uint8_t> read;
    ASSERT_EQ(ReadFileBytes(path.c_str(), read), 1);
    EXPECT_EQ(read, content);
    // The vector still holds the 70000 bytes of the first read, so finding it empty shows that a
    // failed read clears it.
    EXPECT_EQ(ReadFileBytes((folder.Path() + L"none.bin").c_str(), read), 0);
    EXPECT_TRUE(read.empty());
}

}  // namespace
