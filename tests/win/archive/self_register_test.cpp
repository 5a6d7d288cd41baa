// Registration of placed files against the real (Wine) system: uninstall
// records, SharedDLLs counts in HKEY_LOCAL_MACHINE (under value names no
// real installation uses, removed afterwards) and self-registration of
// libraries built beside this program that leave a trace file.
// The start-up's restriction of the library search is put in force by the
// sibling tests and stays in force for the rest of the program, as it does
// in the setup program.
#include <gtest/gtest.h>

#include <objbase.h>

#include <string>
#include <vector>

#include "test_files.h"
#include "archive/self_register.h"
#include "format/uninstall_log_format.h"
#include "install/uninstall_log.h"
#include "platform/sys.h"
#include "platform/system_library.h"

namespace {

using Bytes = std::vector<uint8_t>;


std::wstring Widen(const char* text) { return std::wstring(text, text + strlen(text)); }

std::wstring ProgramFolder() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.rfind(L'\\'));
}


std::string Trace(const std::wstring& folder) {
    Bytes b = ReadAll(folder + L"\\trace.txt");
    return std::string(b.begin(), b.end());
}


void MakeFolders(const std::wstring& path) {
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
}

enum class Content { Register, Plain, Text };

// Places a fixture file at `path` (its folders made as needed).
void Place(const std::wstring& path, Content content) {
    MakeFolders(path);
    if (content == Content::Text) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(h, "just text\r\n", 11, &written, nullptr);
        CloseHandle(h);
        return;
    }
    std::wstring source = ProgramFolder() + L"\\" + Widen(content == Content::Register ? TRACE_REGISTER_DLL
                                                                                        : TRACE_PLAIN_DLL);
    ASSERT_TRUE(CopyFileW(source.c_str(), path.c_str(), FALSE)) << "missing test library next to the program";
}

// Where Windows counts the users of a shared file, written out here so that
// a wrong key in the runtime cannot agree with the test.
constexpr WCHAR kSharedDllsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// The SharedDLLs value of `name`: its type and data, or type REG_NONE when
// it is missing.
struct SharedValue {
    DWORD type = REG_NONE;
    DWORD count = 0;
};

SharedValue ReadShared(const std::wstring& name) {
    SharedValue v;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedDllsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    BYTE data[64] = {};
    DWORD size = sizeof(data);
    if (RegQueryValueExW(key, name.c_str(), nullptr, &v.type, data, &size) != ERROR_SUCCESS) v.type = REG_NONE;
    memcpy(&v.count, data, sizeof(v.count));
    RegCloseKey(key);
    return v;
}

void SetShared(const std::wstring& name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSharedDllsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

void DeleteShared(const std::wstring& name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedDllsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
}

struct PathRecord {
    LogRecordKind kind;
    std::wstring path;
    bool operator==(const PathRecord&) const = default;
};

class SelfRegisterTest : public testing::Test {
protected:
    void SetUp() override {
        WCHAR temp[MAX_PATH] = {};
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        base_ = std::wstring(temp) + L"srt-reg-" + (IsUnicodePlatform() ? L"nt-" : L"9x-") +
                std::to_wstring(GetCurrentProcessId());
        RemoveTree(base_);
        ASSERT_TRUE(CreateDirectoryW(base_.c_str(), nullptr));
        dest_ = base_ + L"\\dest";
        ASSERT_TRUE(CreateDirectoryW(dest_.c_str(), nullptr));
        setup_.Destination = dest_.c_str();
        setup_.ExtensionFolder = base_.c_str();
    }
    void TearDown() override {
        for (const auto& name : sharedNames_) DeleteShared(name);
        RemoveTree(base_);
    }
    // A SharedDLLs value name that is removed after the test.
    std::wstring SharedName(const std::wstring& path) {
        sharedNames_.push_back(path);
        DeleteShared(path);
        return path;
    }
    std::vector<PathRecord> LogRecords() const {
        std::vector<PathRecord> out;
        Bytes bytes = ReadAll(dest_ + L"\\Uninstall0001.DAT");
        UninstallLogContent content;
        EXPECT_TRUE(ParseUninstallLog(bytes, content));
        for (const LogRecord& r : content.Records) {
            const char16_t* p = std::get<LogPathPayload>(r.Payload).Path;
            out.push_back({r.Kind, std::wstring(reinterpret_cast<const wchar_t*>(p))});
        }
        return out;
    }

    std::wstring base_, dest_;
    UninstallLogSetup setup_;
    std::vector<std::wstring> sharedNames_;
};

struct FileCase {
    const wchar_t* path;  // below the base
    Content content;
    const char* trace;    // with self-registration on
};

// Which placed files are self-registered: the lower-case path is searched
// for ".dll" and ".ocx" anywhere, not only as the extension.
const FileCase kFileCases[] = {
    {L"c1\\LIB.DLL", Content::Register, "LCERU"},
    {L"c2\\Control.Ocx", Content::Register, "LCERU"},
    {L"c3\\Plug.Dll\\helper.bin", Content::Register, "LCERU"},
    {L"c4\\lib.dll.bak", Content::Register, "LCERU"},
    {L"c5\\helper.bin", Content::Register, ""},
    {L"c6\\libdll", Content::Register, ""},
    {L"c7\\PLAIN.DLL", Content::Plain, "LU"},
    {L"c8\\docs.dll\\readme.txt", Content::Text, ""},
};

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

TEST_F(SelfRegisterTest, InstalledFiles) {
    for (bool noSelfRegistration : {false, true}) {
        SCOPED_TRACE(noSelfRegistration ? "NoSelfRegistration set" : "self-registration on");
        UninstallLog log;
        ASSERT_TRUE(OpenUninstallLog(log, L"Uninstall0001.DAT", setup_));
        std::vector<PathRecord> expected;
        for (const FileCase& c : kFileCases) {
            std::wstring path = base_ + L"\\" + c.path;
            SCOPED_TRACE(std::string(path.begin(), path.end()));
            Place(path, c.content);
            DeleteFileW((FolderOf(path) + L"\\trace.txt").c_str());
            std::wstring shared = SharedName(path);
            EXPECT_TRUE(RegisterInstalledFile(log, path.c_str(), noSelfRegistration));
            expected.push_back({LogRecordKind::InstalledFile, path});
            EXPECT_EQ(Trace(FolderOf(path)), noSelfRegistration ? "" : c.trace);
            // The library is freed again.
            EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
            // Ordinary files are not counted.
            EXPECT_EQ(ReadShared(shared).type, static_cast<DWORD>(REG_NONE));
        }
        CloseUninstallLog(log);
        EXPECT_EQ(LogRecords(), expected);
    }
}

TEST_F(SelfRegisterTest, SharedFileCountedAgainOnEveryInstallation) {
    std::wstring path = base_ + L"\\sys\\SHARED.DLL";
    Place(path, Content::Register);
    std::wstring shared = SharedName(path);
    UninstallLog log;
    ASSERT_TRUE(OpenUninstallLog(log, L"Uninstall0001.DAT", setup_));
    EXPECT_TRUE(RegisterSharedFile(log, path.c_str(), false));
    EXPECT_EQ(ReadShared(shared).type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(ReadShared(shared).count, 1u);
    EXPECT_TRUE(RegisterSharedFile(log, path.c_str(), false));
    EXPECT_EQ(ReadShared(shared).count, 2u);
    // The switch stops the registration call only.
    EXPECT_TRUE(RegisterSharedFile(log, path.c_str(), true));
    EXPECT_EQ(ReadShared(shared).count, 3u);
    CloseUninstallLog(log);
    EXPECT_EQ(Trace(FolderOf(path)), "LCERULCERU");
    std::vector<PathRecord> expected(3, PathRecord{LogRecordKind::SharedFile, path});
    EXPECT_EQ(LogRecords(), expected);
}

// Without uninstall support no log is open: nothing is recorded, but the
// count and the registration still happen.
TEST_F(SelfRegisterTest, WithoutLogCountAndRegistrationStillHappen) {
    std::wstring shared = base_ + L"\\sys\\NOLOG.DLL";
    std::wstring installed = base_ + L"\\app\\NOLOG.DLL";
    Place(shared, Content::Register);
    Place(installed, Content::Register);
    SharedName(shared);
    UninstallLog log;
    EXPECT_TRUE(RegisterSharedFile(log, shared.c_str(), false));
    EXPECT_TRUE(RegisterInstalledFile(log, installed.c_str(), false));
    EXPECT_EQ(ReadShared(shared).count, 1u);
    EXPECT_EQ(Trace(FolderOf(shared)), "LCERU");
    EXPECT_EQ(Trace(FolderOf(installed)), "LCERU");
    EXPECT_FALSE(Exists(dest_ + L"\\Uninstall0001.DAT"));
}

// The count read before the raise: missing or not four bytes counts as 0,
// and every 32-bit value goes up by exactly one.
TEST_F(SelfRegisterTest, SharedReferenceCounts) {
    struct Case {
        const char* name;
        DWORD type;
        Bytes data;  // none: the value is missing
        DWORD expected;
    } cases[] = {
        {"missing", REG_NONE, {}, 1},
        {"existing count", REG_DWORD, {41, 0, 0, 0}, 42},
        {"highest signed", REG_DWORD, {0xFF, 0xFF, 0xFF, 0x7F}, 0x80000000u},
        {"high unsigned", REG_DWORD, {0xFE, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
        {"too large for four bytes", REG_BINARY, {5, 0, 0, 0, 0, 0, 0, 0}, 1},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring name = SharedName(L"C:\\srt-shared-test\\" + std::wstring(IsUnicodePlatform() ? L"nt-" : L"9x-") +
                                       std::to_wstring(GetCurrentProcessId()) + L"\\lib" + std::to_wstring(i++) +
                                       L".dll");
        if (!c.data.empty()) SetShared(name, c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        AddSharedReference(name.c_str());
        SharedValue v = ReadShared(name);
        EXPECT_EQ(v.type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(v.count, c.expected);
    }
}

// On the 9x family a path with a character above U+00FF would reach the
// system cut short: the loader would add ".dll" to the shorter name and
// run another library, and the count would go to another value. Such a
// file is neither counted nor registered there.
TEST_F(SelfRegisterTest, NameBeyondLatin1) {
    std::wstring folder = base_ + L"\\wide";
    std::wstring odd = folder + L"\\lib\x20AC.dll";
    Place(odd, Content::Plain);
    Place(folder + L"\\lib.dll", Content::Register);
    std::wstring shared = SharedName(odd);
    std::wstring cut = SharedName(folder + L"\\lib");
    UninstallLog log;
    EXPECT_TRUE(RegisterSharedFile(log, odd.c_str(), false));
    if (IsUnicodePlatform()) {
        EXPECT_EQ(Trace(folder), "LU");
        EXPECT_EQ(ReadShared(shared).count, 1u);
    } else {
        EXPECT_EQ(Trace(folder), "");
        EXPECT_EQ(ReadShared(shared).type, static_cast<DWORD>(REG_NONE));
        EXPECT_EQ(ReadShared(cut).type, static_cast<DWORD>(REG_NONE));
    }
}

// COM is set up and torn down around the one library, critical-error
// boxes are off while it runs, and the caller's state comes back.
TEST_F(SelfRegisterTest, SelfRegisterRestoresTheCallersState) {
    std::wstring path = base_ + L"\\direct\\lib.dll";
    Place(path, Content::Register);
    SetErrorMode(0);
    SelfRegister(path.c_str());
    EXPECT_EQ(Trace(FolderOf(path)), "LCERU");
    EXPECT_EQ(SetErrorMode(0), 0u);
    // COM was left uninitialised on this thread.
    HRESULT hr = CoInitialize(nullptr);
    EXPECT_EQ(hr, S_OK);
    // With COM already set up by the caller (as the setup program does),
    // it stays set up afterwards.
    SelfRegister(path.c_str());
    EXPECT_EQ(Trace(FolderOf(path)), "LCERULCERU");
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();

    // A file that is not there is simply not loaded.
    SelfRegister((base_ + L"\\direct\\missing.dll").c_str());
    EXPECT_EQ(SetErrorMode(0), 0u);
}

// A library and the helper it imports, as built beside this program.
const std::wstring kSiblingUser = Widen(SIBLING_USER_DLL);
const std::wstring kSiblingHelper = Widen(SIBLING_HELPER_DLL);

void PlaceBuilt(const std::wstring& name, const std::wstring& folder) {
    MakeFolders(folder + L"\\");
    std::wstring source = ProgramFolder() + L"\\" + name;
    ASSERT_TRUE(CopyFileW(source.c_str(), (folder + L"\\" + name).c_str(), FALSE))
        << "missing test library next to the program";
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Where the helper was loaded from, as the library's DllRegisterServer
// wrote it down ("" when it did not run).
std::string SiblingSeen(const std::wstring& folder) {
    Bytes b = ReadAll(folder + L"\\sibling.txt");
    return std::string(b.begin(), b.end());
}

void ForgetTraces(const std::wstring& folder) {
    DeleteFileW((folder + L"\\trace.txt").c_str());
    DeleteFileW((folder + L"\\sibling.txt").c_str());
}

// After the start-up restriction a plain load searches the system folder
// only, so a placed control whose helper DLL sits beside it would not
// load; self-registration must still find the helper in the control's own
// folder.
TEST_F(SelfRegisterTest, PlacedLibraryFindsItsSiblingAfterTheStartUpRestriction) {
    RestrictLibrarySearch();
    std::wstring folder = base_ + L"\\placed";
    PlaceBuilt(kSiblingUser, folder);
    PlaceBuilt(kSiblingHelper, folder);
    std::wstring user = folder + L"\\" + kSiblingUser;
    ASSERT_EQ(GetModuleHandleW(kSiblingHelper.c_str()), nullptr) << "an earlier load left the helper loaded";

    // No plain load is tried here to show that it fails: Wine keeps a
    // library whose imports were not found mapped, and the folder could
    // not be removed.
    SelfRegister(user.c_str());
    EXPECT_EQ(Trace(folder), "LRU");
    std::string expected = Narrow(folder + L"\\" + kSiblingHelper);
    std::string seen = SiblingSeen(folder);
    EXPECT_EQ(_stricmp(seen.c_str(), expected.c_str()), 0) << "helper loaded from " << seen;
    // Both are freed again.
    EXPECT_EQ(GetModuleHandleW(user.c_str()), nullptr);
    EXPECT_EQ(GetModuleHandleW(kSiblingHelper.c_str()), nullptr);
}

// The program's own folder is where a package is downloaded to: a helper
// there is never used for a placed library, so a library whose helper is
// only beside the program does not load and is not registered.
TEST_F(SelfRegisterTest, SiblingBesideTheProgramIsNotUsed) {
    RestrictLibrarySearch();
    ASSERT_TRUE(Exists(ProgramFolder() + L"\\" + kSiblingHelper)) << "the helper must be beside this program";
    // The restriction itself: a load by name no longer looks in this
    // program's folder.
    HMODULE byName = LoadLibraryW(kSiblingHelper.c_str());
    EXPECT_EQ(byName, nullptr) << "the program's folder is still searched";
    if (byName != nullptr) FreeLibrary(byName);
    // Wine keeps a library whose imports were not found mapped until the
    // process ends, so the file cannot be removed with the base folder: it
    // gets a folder of its own that the next run of this family removes.
    WCHAR temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    std::wstring folder = std::wstring(temp) + L"srt-reg-lonely-" + (IsUnicodePlatform() ? L"nt" : L"9x");
    RemoveTree(folder);
    ASSERT_FALSE(Exists(folder)) << "the folder of an earlier run cannot be removed";
    PlaceBuilt(kSiblingUser, folder);
    std::wstring user = folder + L"\\" + kSiblingUser;
    ASSERT_EQ(GetModuleHandleW(kSiblingHelper.c_str()), nullptr) << "an earlier load left the helper loaded";

    // A search that takes in the program's folder finds the helper there,
    // so the check below can tell the two searches apart.
    HMODULE wide = LoadLibraryExW(user.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(wide, nullptr) << "the helper beside the program is not found even where it may be";
    FreeLibrary(wide);
    ASSERT_EQ(GetModuleHandleW(kSiblingHelper.c_str()), nullptr);
    ForgetTraces(folder);

    SelfRegister(user.c_str());
    EXPECT_EQ(Trace(folder), "");
    EXPECT_EQ(SiblingSeen(folder), "");
    EXPECT_EQ(GetModuleHandleW(kSiblingHelper.c_str()), nullptr);
    RemoveTree(folder);
}

}  // namespace
