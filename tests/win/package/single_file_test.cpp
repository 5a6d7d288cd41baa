// The single-file package on the system: the package proven, its small
// files unpacked into a private folder and removed, its archive read in
// place through the program's file, held closed to writers; a damaged
// file that leaves nothing; a damaged chunk of the archive found when it
// is read; a file in use queued for the restart.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "format/single_file.h"
#include "package/single_file_package.h"
#include "platform/sys.h"
#include "test_files.h"

namespace {

std::set<std::wstring> PrivateFolders() {
    std::set<std::wstring> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((SystemTempFolder() + L"~PNS*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return found;
    do found.insert(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
    return found;
}

std::wstring ThisProgram() {
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The seal of the program of the single file at `path`: the one a
// SETUP.EXE built for that file carries in its image.
SingleFileSeal SealFor(const std::wstring& path) {
    const std::vector<uint8_t> bytes = ReadAll(path);
    MemorySource source(bytes);
    SingleFileLocation where;
    EXPECT_EQ(LocateSingleFile(source, where), SingleFileError::None);
    SingleFileSeal seal{};
    std::copy(std::begin(kSingleFileSealMagic), std::end(kSingleFileSealMagic), seal.Magic);
    seal.Version = kSingleFileSealVersion;
    seal.Sealed = 1;
    SingleFileTrailerSha256(where.Trailer, seal.TrailerSha256);
    return seal;
}

const SingleFileSeal kUnsealed{};

const std::vector<uint8_t> kOptions = Bytes(std::string(5000, 'o'));
const std::vector<uint8_t> kLibrary = Bytes("MZ an extension");

// 3 MiB and more that do not deflate: an archive over several chunks.
std::vector<uint8_t> LargeArchive() {
    std::vector<uint8_t> b(3 * 1024 * 1024 + 100);
    uint32_t seed = 5;
    for (auto& v : b) {
        seed = seed * 1103515245 + 12345;
        v = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

std::wstring Beside(const wchar_t* name) {
    std::wstring path = ThisProgram();
    return path.substr(0, path.rfind(L'\\') + 1) + name;
}

// A copy of this test program with a package appended, beside it; the
// archive stored as it is, as the builder stores it.
std::wstring MakeSingleFile(const wchar_t* name, const std::vector<uint8_t>& archive = Bytes("archive bytes"),
                            size_t damageAt = 0) {
    const std::vector<uint8_t> program = ReadAll(ThisProgram());
    const SingleFilePart parts[] = {
        {u"SETUP.OP_", kOptions}, {u"PNEX.DLL", kLibrary}, {u"SETUP.DA_", archive, true}};
    VectorSink out;
    std::string error;
    EXPECT_TRUE(WriteSingleFile(program, parts, out, error)) << error;
    if (damageAt != 0) out.Bytes[program.size() + damageAt] ^= 1;
    const std::wstring path = Beside(name);
    EXPECT_TRUE(WriteWhole(path, std::string(out.Bytes.begin(), out.Bytes.end())));
    return path;
}

std::vector<uint8_t> ReadSource(ByteSource& source) {
    std::vector<uint8_t> bytes(static_cast<size_t>(source.Size()));
    EXPECT_TRUE(source.Read(0, bytes.data(), bytes.size()));
    return bytes;
}

TEST(SingleFilePackage, APlainProgramIsLeftAlone) {
    SingleFilePackage package;
    EXPECT_EQ(package.Prepare(ThisProgram().c_str(), kUnsealed), SingleFilePackage::Outcome::Plain);
    EXPECT_EQ(package.Folder()[0], 0);
}

TEST(SingleFilePackage, IsUnpackedIntoAPrivateFolderAndRemoved) {
    const std::wstring file = MakeSingleFile(L"one_file.exe");
    const std::set<std::wstring> before = PrivateFolders();
    std::wstring folder;
    {
        SingleFilePackage package;
        ASSERT_EQ(package.Prepare(file.c_str(), SealFor(file)), SingleFilePackage::Outcome::Unpacked) << package.Reason();
        folder = package.Folder();
        EXPECT_EQ(PrivateFolders().size(), before.size() + 1);
        EXPECT_EQ(ReadAll(folder + L"SETUP.OP_"), kOptions);
        EXPECT_EQ(ReadAll(folder + L"PNEX.DLL"), kLibrary);
        // The archive is not copied: it is read where it lies.
        EXPECT_FALSE(Exists(folder + L"SETUP.DA_"));
        ASSERT_NE(package.Archive(), nullptr);
        EXPECT_EQ(ReadSource(*package.Archive()), Bytes("archive bytes"));
        package.Remove();
        EXPECT_FALSE(Exists(folder));
        EXPECT_EQ(package.Archive(), nullptr);
        package.Remove();  // once more: nothing to do
    }
    EXPECT_EQ(PrivateFolders(), before);
    {
        // The destructor removes it as well.
        SingleFilePackage package;
        ASSERT_EQ(package.Prepare(file.c_str(), SealFor(file)), SingleFilePackage::Outcome::Unpacked);
        folder = package.Folder();
    }
    EXPECT_FALSE(Exists(folder));
    EXPECT_EQ(PrivateFolders(), before);
    DeleteFileW(file.c_str());
}

// The program's file is the one that was proven from the first read to the
// last: held open, closed to writers (and to a rename over it), until the
// package is removed.
TEST(SingleFilePackage, TheProgramsFileIsHeldClosedToWritersUntilRemoved) {
    const std::wstring file = MakeSingleFile(L"held.exe");
    const std::wstring other = Beside(L"held_other.exe");
    ASSERT_TRUE(WriteWhole(other, "another file"));
    SingleFilePackage package;
    ASSERT_EQ(package.Prepare(file.c_str(), SealFor(file)), SingleFilePackage::Outcome::Unpacked);
    HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(MoveFileExW(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadSource(*package.Archive()), Bytes("archive bytes"));
    package.Remove();
    writer = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    DeleteFileW(file.c_str());
    DeleteFileW(other.c_str());
}

// A damaged byte in the ninth chunk (of 256 KiB) of the archive: the small
// files before it are unpacked, the archive is read up to that chunk and
// not into it,
// and the package says the download is damaged.
TEST(SingleFilePackage, ADamagedChunkOfTheArchiveIsFoundWhenItIsRead) {
    const std::vector<uint8_t> archive = LargeArchive();
    const std::wstring file = MakeSingleFile(L"damaged_chunk.exe", archive, 2 * 1024 * 1024 + 10);
    SingleFilePackage package;
    ASSERT_EQ(package.Prepare(file.c_str(), SealFor(file)), SingleFilePackage::Outcome::Unpacked) << package.Reason();
    EXPECT_FALSE(package.ArchiveDamaged());
    ByteSource& source = *package.Archive();
    ASSERT_EQ(source.Size(), archive.size());
    std::vector<uint8_t> first(1024 * 1024);
    ASSERT_TRUE(source.Read(0, first.data(), first.size()));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), archive.begin()));
    std::vector<uint8_t> rest(archive.size() - first.size());
    EXPECT_FALSE(source.Read(first.size(), rest.data(), rest.size()));
    EXPECT_TRUE(package.ArchiveDamaged());
    EXPECT_STREQ(package.Reason(), L"the appended data does not match its SHA-256");
    package.Remove();
    DeleteFileW(file.c_str());
}

TEST(SingleFilePackage, ADamagedFileLeavesNothing) {
    const std::wstring file = MakeSingleFile(L"damaged.exe", Bytes("archive bytes"), 20);
    const std::set<std::wstring> before = PrivateFolders();
    SingleFilePackage package;
    const SingleFileSeal seal = SealFor(file);
    EXPECT_EQ(package.Prepare(file.c_str(), seal), SingleFilePackage::Outcome::Damaged);
    EXPECT_STREQ(package.Reason(), L"the appended data does not match its SHA-256");
    EXPECT_EQ(PrivateFolders(), before);
    // Cut short: the trailer is gone.
    std::vector<uint8_t> bytes = ReadAll(file);
    bytes.resize(bytes.size() - 100);
    ASSERT_TRUE(WriteWhole(file, std::string(bytes.begin(), bytes.end())));
    SingleFilePackage cut;
    EXPECT_EQ(cut.Prepare(file.c_str(), seal), SingleFilePackage::Outcome::Damaged);
    EXPECT_STREQ(cut.Reason(), L"the file ends before its trailer (cut short)");
    EXPECT_EQ(PrivateFolders(), before);
    DeleteFileW(file.c_str());
}

// The program takes only the package its own image is sealed for: a single
// file put under its name after it started (another package, or one with
// the same program and other data), and data behind a program that was not
// built as a single file, are refused with nothing unpacked.
TEST(SingleFilePackage, OnlyThePackageTheProgramIsSealedForIsTaken) {
    const std::wstring first = MakeSingleFile(L"sealed_one.exe");
    const SingleFileSeal firstSeal = SealFor(first);
    // Another package behind the same program.
    const std::vector<uint8_t> program = ReadAll(ThisProgram());
    const std::vector<uint8_t> other = Bytes("another package's options");
    const SingleFilePart parts[] = {{u"SETUP.OP_", other}, {u"SETUP.DA_", other}};
    VectorSink out;
    std::string error;
    ASSERT_TRUE(WriteSingleFile(program, parts, out, error)) << error;
    const std::wstring second = Beside(L"sealed_two.exe");
    ASSERT_TRUE(WriteWhole(second, std::string(out.Bytes.begin(), out.Bytes.end())));
    const std::set<std::wstring> before = PrivateFolders();
    const struct {
        const char* name;
        const std::wstring* file;
        const SingleFileSeal* seal;
        const wchar_t* reason;
    } cases[] = {
        {"another package in its place", &second, &firstSeal,
         L"the file is not the installer this program was built as (it was replaced after it started)"},
        {"data behind an unsealed program", &first, &kUnsealed, L"the program carries data it was not built with"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SingleFilePackage package;
        EXPECT_EQ(package.Prepare(c.file->c_str(), *c.seal), SingleFilePackage::Outcome::Damaged);
        EXPECT_STREQ(package.Reason(), c.reason);
        EXPECT_EQ(package.Folder()[0], 0);
        EXPECT_EQ(PrivateFolders(), before);
    }
    // A sealed program whose data is gone.
    SingleFilePackage missing;
    EXPECT_EQ(missing.Prepare(ThisProgram().c_str(), firstSeal), SingleFilePackage::Outcome::Damaged);
    EXPECT_STREQ(missing.Reason(), L"the package this installer was built with is missing (cut short)");
    DeleteFileW(first.c_str());
    DeleteFileW(second.c_str());
}

// SETUP.EXE carries its seal in its own image: unsealed as it is built.
TEST(SingleFilePackage, TheRuntimeCarriesAnUnsealedSeal) {
    // This test program links the runtime's resources.
    const SingleFileSeal seal = OwnSingleFileSeal();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(seal.Magic), 8), "PNSFSEAL");
    EXPECT_EQ(seal.Version, 2u);
    EXPECT_EQ(seal.Sealed, 0u);
}

std::wstring PendingRenames() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return {};
    std::vector<WCHAR> pending(1 << 16);
    DWORD size = static_cast<DWORD>(pending.size() * sizeof(WCHAR));
    LONG rc = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(pending.data()), &size);
    RegCloseKey(key);
    std::wstring all = rc == ERROR_SUCCESS ? std::wstring(pending.data(), size / sizeof(WCHAR)) : std::wstring();
    CharLowerBuffW(all.data(), static_cast<DWORD>(all.size()));
    return all;
}

// Puts the restart queue back as it was when it was made.
class RestartQueueKept {
public:
    RestartQueueKept() {
        DWORD size = 0;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key_) != ERROR_SUCCESS) return;
        had_ = RegQueryValueExW(key_, kValue, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS;
        value_.resize(size);
        if (had_) RegQueryValueExW(key_, kValue, nullptr, &type_, value_.data(), &size);
        RegCloseKey(key_);
    }
    ~RestartQueueKept() {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key_) != ERROR_SUCCESS) return;
        if (had_) {
            RegSetValueExW(key_, kValue, 0, type_, value_.data(), static_cast<DWORD>(value_.size()));
        } else {
            RegDeleteValueW(key_, kValue);
        }
        RegCloseKey(key_);
    }

private:
    static constexpr const wchar_t* kKey = L"System\\CurrentControlSet\\Control\\Session Manager";
    static constexpr const wchar_t* kValue = L"PendingFileRenameOperations";
    HKEY key_ = nullptr;
    bool had_ = false;
    DWORD type_ = REG_MULTI_SZ;
    std::vector<BYTE> value_;
};

TEST(SingleFilePackage, AFileInUseIsDeletedAtTheRestart) {
    RestartQueueKept kept;
    const std::wstring file = MakeSingleFile(L"in_use.exe");
    SingleFilePackage package;
    ASSERT_EQ(package.Prepare(file.c_str(), SealFor(file)), SingleFilePackage::Outcome::Unpacked);
    std::wstring folder = package.Folder();
    // Held without sharing the deletion, as a loaded library is.
    HANDLE held = CreateFileW((folder + L"PNEX.DLL").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    package.Remove();
    EXPECT_FALSE(Exists(folder + L"SETUP.OP_"));
    EXPECT_TRUE(Exists(folder + L"PNEX.DLL"));
    std::wstring lower = folder + L"PNEX.DLL";
    CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    const std::wstring pending = PendingRenames();
    EXPECT_NE(pending.find(lower), std::wstring::npos);
    // The folder after its file.
    lower.resize(lower.size() - 9);
    EXPECT_NE(pending.find(lower + L'\0'), std::wstring::npos);
    CloseHandle(held);
    RemoveTree(folder);
    DeleteFileW(file.c_str());
}

}  // namespace
