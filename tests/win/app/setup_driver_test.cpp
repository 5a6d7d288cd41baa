// The driver's steps around the wizard, on the real file system, registry
// and windows: the running system's bit, the programs it starts and waits
// for, an earlier installation found in the registry, the destination,
// its variables and the expanded option texts, and the end of the run.
#include "app/setup_driver.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "state/run_state.h"
#include "app/setup_app.h"
#include "archive_test_util.h"
#include "copy_test_util.h"
#include "format/text16.h"
#include "language/language_files.h"
#include "platform/run_log.h"
#include "platform/system_info.h"
#include "message_box_watcher.h"
#include "options/options_reader.h"
#include "options/variables.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "test_files.h"
#include "test_state.h"
#include "ui/background_window.h"
#include "ui/finish_page.h"
#include "ui/resource.h"

namespace {

std::wstring Var(const char* name) { return AsW(GetVariable(name)); }

// Ends in a backslash, so a file name can be appended directly.
std::wstring ProgramFolder() {
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.rfind(L'\\') + 1);
}

// The stand-in for the programs the driver starts (driver_helper.c).
std::wstring Helper() { return ProgramFolder() + L"driver_helper.exe"; }
// The helper with the uninstaller's identity (its version resource).
std::wstring UninstallerHelper() { return ProgramFolder() + L"uninstaller_helper.exe"; }

// The length test protects a drive root: "C:\" has 3 characters and keeps its backslash, which it
// needs to mean the root, while "C:\Dest\" becomes "C:\Dest".
std::wstring WithoutTrailingBackslash(std::wstring path) {
    if (path.size() > 3 && path.back() == L'\\') path.pop_back();
    return path;
}

// Ignores case and one trailing backslash, because a started program may report its path or folder
// spelled differently from how the test wrote it.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    return lstrcmpiW(WithoutTrailingBackslash(a).c_str(), WithoutTrailingBackslash(b).c_str()) == 0;
}

// One start of the helper, as it wrote it down.
struct Start {
    // In the order of the fields on a line of the record; Starts fills them by position.
    std::wstring program, folder, commandLine, arguments;
};

// Where the started helpers write (SETUP_TEST_RECORD, which they inherit):
// a file of this test alone, empty when made.
class StartRecord {
public:
    // Deleting first drops the lines of an earlier run. The variable is set in this process, so it
    // must be in place before a helper is started: a child gets its copy of the environment at its
    // start.
    explicit StartRecord(const std::wstring& file) : file_(file) {
        DeleteFileW(file_.c_str());
        SetEnvironmentVariableW(L"SETUP_TEST_RECORD", file_.c_str());
    }
    // Passing null removes the variable, so helpers started by later tests do not write to a file
    // that is gone.
    ~StartRecord() {
        SetEnvironmentVariableW(L"SETUP_TEST_RECORD", nullptr);
        DeleteFileW(file_.c_str());
    }
    StartRecord(const StartRecord&) = delete;
    StartRecord& operator=(const StartRecord&) = delete;

    // Reads the file anew on each call and returns the starts in the order they were written. A
    // line counts once its newline is there; an unfinished last line is left out.
    std::vector<Start> Starts() const {
        std::vector<Start> starts;
        const std::vector<uint8_t> bytes = ReadAll(file_);
        std::string line;
        for (uint8_t b : bytes) {
            if (b != '\n') {
                line += static_cast<char>(b);
                continue;
            }
            std::vector<std::wstring> fields;
            size_t from = 0;
            // Cuts at the first three bars only and leaves the rest to the fourth field, so
            // arguments may contain bars themselves: "p|f|c|a|b" gives the arguments "a|b".
            for (size_t bar = line.find('|'); fields.size() < 3 && bar != std::string::npos;
                 from = bar + 1, bar = line.find('|', from))
                fields.push_back(Wide(line.substr(from, bar - from)));
            fields.push_back(Wide(line.substr(from)));
            // A line with fewer than three bars is passed over, so it does not appear as a start
            // with empty fields.
            if (fields.size() == 4) starts.push_back({fields[0], fields[1], fields[2], fields[3]});
            line.clear();
        }
        return starts;
    }

private:
    // Converts one field from UTF-8. An empty field, or one longer than the buffer, makes the
    // conversion return 0 and comes out as an empty text.
    static std::wstring Wide(const std::string& utf8) {
        WCHAR text[4 * MAX_PATH] = {};
        int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text, 4 * MAX_PATH - 1);
        return std::wstring(text, n > 0 ? n : 0);
    }
    std::wstring file_;
};

// A fresh folder for one test below the temporary folder, removed
// afterwards; its name differs between the two families' runs.
class TestFolder {
public:
    explicit TestFolder(const wchar_t* name) {
        WCHAR temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps parallel runs apart, and the trailing backslash lets tests append
        // names directly to Path().
        path_ = std::wstring(temp) + name + (IsUnicodePlatform() ? L"-nt-" : L"-9x-") +
                std::to_wstring(GetCurrentProcessId()) + L"\\";
        // Process ids are reused, so a folder of this name may be left from a run that ended
        // early.
        RemoveTree(path_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TestFolder() { RemoveTree(path_); }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// Copies the helper to `path`, making the missing folders on the way.
bool PlaceHelper(const std::wstring& path, const std::wstring& helper = Helper()) {
    // The search starts behind the drive's backslash: for C:\a\b\x.exe it makes C:\a and then
    // C:\a\b. A folder that already exists makes the call fail, which is ignored, because the copy
    // below shows whether the path is usable.
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    // FALSE lets the copy replace a file that is already there.
    return CopyFileW(helper.c_str(), path.c_str(), FALSE) != FALSE;
}

// Keeps the current folder and the search path of the process, and puts
// them back.
class SavedFolderAndPath {
public:
    SavedFolderAndPath() {
        GetCurrentDirectoryW(MAX_PATH, folder_);
        // Asked without a buffer, the call returns the length with the terminator; asked with one,
        // without it. For "C:\W" that is 5 and then 4, so the second resize drops the terminator
        // from the string.
        DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
        path_.resize(n);
        if (n != 0) path_.resize(GetEnvironmentVariableW(L"PATH", path_.data(), n));
    }
    // Must run before the TestFolder of the same test is removed, because Windows does not delete
    // a folder that is the current one of a process. Declare this object after the TestFolder, so
    // that it is destroyed first.
    ~SavedFolderAndPath() {
        SetCurrentDirectoryW(folder_);
        SetEnvironmentVariableW(L"PATH", path_.c_str());
    }
    SavedFolderAndPath(const SavedFolderAndPath&) = delete;
    SavedFolderAndPath& operator=(const SavedFolderAndPath&) = delete;
    const std::wstring& Path() const { return path_; }

private:
    WCHAR folder_[MAX_PATH] = {};
    std::wstring path_;
};

// TargetOsMask bits of the systems Wine reports.
constexpr uint32_t kWindows98SecondEdition = 16;
constexpr uint32_t kWindows7 = 8192;

TEST(OsMask, TheBitOfTheSystemWineReports) {
    OSVERSIONINFOEXA info = {};
    // GetVersionExA tells from this size that the longer structure is meant; wProductType, checked
    // below, exists only in that one.
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)));
    if (IsUnicodePlatform()) {
        // Wine's default Windows is 7 (6.1); a later one seen without a
        // compatibility manifest says 6.2. Both are workstations of 6.1 and
        // above.
        ASSERT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
        ASSERT_EQ(info.dwMajorVersion, 6u);
        ASSERT_GE(info.dwMinorVersion, 1u);
        ASSERT_EQ(info.wProductType, VER_NT_WORKSTATION);
        EXPECT_EQ(GetOsMask(), kWindows7);
    } else {
        // Wine's Windows 98 is 4.10 build 2222: the Second Edition.
        ASSERT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
        ASSERT_EQ(info.dwMajorVersion, 4u);
        ASSERT_EQ(info.dwMinorVersion, 10u);
        // On Windows 9x the upper half of this field repeats the version number, so only the lower
        // 16 bits are the build.
        ASSERT_EQ(info.dwBuildNumber & 0xFFFF, 2222u);
        EXPECT_EQ(GetOsMask(), kWindows98SecondEdition);
    }
}

// A window of this thread that answers the helper's "ping".
struct PingSeen {
    // The message number is registered at run time, and 0 means that it is not known yet.
    UINT message = 0;
    int count = 0;
    // Starts as true, so a false can only come from a ping that found the owner disabled.
    bool ownerEnabled = true;
};
PingSeen g_ping;

// Counts the pings and notes whether the window was enabled when each arrived. That moment lies
// inside RunAndWait, where the test itself has no chance to look.
LRESULT CALLBACK PingedOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The check against 0 matters because 0 is a real message, WM_NULL, which would otherwise be
    // counted before the number is registered.
    if (g_ping.message != 0 && message == g_ping.message) {
        ++g_ping.count;
        g_ping.ownerEnabled = IsWindowEnabled(window) != FALSE;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// RunAndWait has to handle this thread's messages while it waits, keep the owner disabled for that
// time and enable it again, also when the program could not be started at all.
TEST(RunAndWait, AProgramThatSendsToTheOwnerEndsAndTheOwnerWorksAgain) {
    TestFolder folder(L"run-and-wait");
    StartRecord record(folder.Path() + L"starts.txt");
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PingedOwnerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DriverTestOwner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, L"DriverTestOwner", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    g_ping = PingSeen{};
    // Windows gives the same number for this text in every process of the session, so another
    // program can use the message without being told the number.
    g_ping.message = RegisterWindowMessageW(L"SetupDriverTestPing");

    const struct {
        const char* name;
        std::wstring program;
        bool started;
        int pings;
    } cases[] = {
        // The helper waits in SendMessage until this thread's windows have
        // answered: waiting for it without handling messages would never
        // end.
        {"a program that sends to the owner's windows", Helper(), true, 1},
        {"a program that is not there", folder.Path() + L"missing.exe", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are put back per case, because the second case expects no ping and would
        // otherwise see the count of the first.
        g_ping.count = 0;
        g_ping.ownerEnabled = true;
        // The thread id tells the helper whose windows to address.
        const std::wstring parameters = L"ping " + std::to_wstring(GetCurrentThreadId());
        EXPECT_EQ(RunAndWait(owner, nullptr, c.program.c_str(), parameters.c_str(), nullptr, SW_SHOW), c.started);
        EXPECT_EQ(g_ping.count, c.pings);
        if (c.pings != 0) {
            EXPECT_FALSE(g_ping.ownerEnabled) << "the owner is disabled while the program runs";
        }
        EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner works again afterwards";
    }
    const std::vector<Start> starts = record.Starts();
    // One start for two cases: the missing program must not leave a line.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(SamePath(starts[0].program, Helper())) << starts[0].program;
    // The parameters must reach the program unchanged, with nothing added in front or behind.
    EXPECT_EQ(starts[0].arguments, L"ping " + std::to_wstring(GetCurrentThreadId()));
    DestroyWindow(owner);
}

// Prepares what ApplyWizardChoices works on: options with a single registry entry, whose text
// shows whether variables were expanded, and two desktop folders that differ, so the result tells
// which was chosen.
class WizardChoices : public testing::Test {
protected:
    void SetUp() override {
        Options.Main = SetupOptions{};
        // Exactly one empty entry: the tests write their text into index 0 without adding any.
        Options.RegistryEntries.assign(1, RegistryEntry{});
        Options.Shortcuts.clear();
        Options.IniEntries.clear();
        SetVariable("DESKTOPDIR", u"C:\\personal desk\\");
        SetVariable("COMMON_DESKTOPDIR", u"C:\\common desk\\");
        copy_test::InstallErrorTexts();
        root_ = temp_.Path();
    }
    void TearDown() override {
        // Removed here, while temp_ still exists, since the members are destroyed only after
        // TearDown.
        RemoveTree(root_ + L"dest dir\\");
        // The destination is shared by the tests of this program, and an empty one has a meaning
        // of its own: ResolveInDestination refuses relative names then.
        DestinationPath[0] = 0;
        SetLanguageTables(nullptr, nullptr);
    }

    // Made before SetUp and torn down after TearDown: its teardown empties
    // the variable table.
    SetupApp app_;
    archive_test::PrivateTempFolder temp_;
    std::wstring root_;
};

// Follows one choice through to its results: the folder is made, the backslash is added, the
// variables are set and the option text is expanded. With AllUsers 0 the desktop is the personal
// one, with 1 the common one.
TEST_F(WizardChoices, PublishesTheDestinationAndExpandsTheOptionTexts) {
    struct Case {
        int allUsers;
        const wchar_t* desktop;
    } cases[] = {{0, L"C:\\personal desk\\"}, {1, L"C:\\common desk\\"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allUsers);
        // Removes what the first case made, so that the second has to create both folder levels
        // again.
        RemoveTree(root_ + L"dest dir\\");
        Options.Main.AllUsers = c.allUsers;
        // Written again for each case, because expansion replaces the text in place and leaves no
        // variable names for the next round.
        Copy16(Options.RegistryEntries[0].ValueData, 512, u"%SEL_DESTPATH%app.exe on %SEL_DESKTOPDIR%");
        // Two missing levels and no trailing backslash, as the destination
        // page may leave it.
        const std::wstring destination = root_ + L"dest dir\\App Folder";
        lstrcpyW(DestinationPath, destination.c_str());

        ASSERT_TRUE(ApplyWizardChoices(app_));

        EXPECT_EQ(std::wstring(DestinationPath), destination + L"\\");
        EXPECT_EQ(Var("SEL_DESTPATH"), destination + L"\\");
        const DWORD attributes = GetFileAttributesW(destination.c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(Var("SEL_DESKTOPDIR"), c.desktop);
        // %SEL_DESTPATH% already ends in a backslash, so the option text puts app.exe directly
        // behind it and the result has exactly one between them.
        EXPECT_EQ(std::wstring(AsW(Options.RegistryEntries[0].ValueData)),
                  destination + L"\\app.exe on " + c.desktop);

        // The short form names the same folder.
        const std::wstring shortForm = Var("SEL_DESTPATH_SHORT");
        // Fatal, because back() must not be called on an empty string.
        ASSERT_FALSE(shortForm.empty());
        EXPECT_EQ(shortForm.back(), L'\\');
        WCHAR longForm[MAX_PATH] = {};
        // The short name depends on the file system, so it is not compared as text but turned back
        // into the long form first.
        ASSERT_NE(GetLongPathNameW(shortForm.c_str(), longForm, MAX_PATH), 0u);
        EXPECT_EQ(lstrcmpiW(longForm, (destination + L"\\").c_str()), 0) << longForm;
    }
}

// Creating a folder below an existing file fails whatever rights the user has, which makes this a
// dependable way to provoke the error.
TEST_F(WizardChoices, ADestinationThatCannotBeMadeIsReported) {
    // A file stands where a folder of the destination must go.
    ASSERT_TRUE(CreateDirectoryW((root_ + L"dest dir").c_str(), nullptr));
    HANDLE file = CreateFileW((root_ + L"dest dir\\blocked").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Only the file's presence is needed. The handle is closed so that TearDown can delete the
    // tree.
    CloseHandle(file);
    Copy16(Options.RegistryEntries[0].ValueData, 512, u"%SEL_DESTPATH%");
    lstrcpyW(DestinationPath, (root_ + L"dest dir\\blocked\\App\\").c_str());

    MessageBoxWatcher watcher;
    EXPECT_FALSE(ApplyWizardChoices(app_));
    auto boxes = watcher.Stop();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
    EXPECT_EQ(boxes[0].text, L"No folder\nUnable to create target directory.");
    EXPECT_EQ(std::u16string(Options.RegistryEntries[0].ValueData), u"%SEL_DESTPATH%")
        << "nothing is expanded after the stop";
}

TEST(Administrator, TheNinetyFiveFamilyAlwaysCounts) {
    // Under Wine the user may open the service manager; on the 9x side
    // there is no such test at all.
    if (!IsUnicodePlatform()) {
        EXPECT_TRUE(IsAdministrator());
        return;
    }
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
    // The expectation is taken from the account that runs the tests, so the check holds with and
    // without these rights.
    EXPECT_EQ(IsAdministrator(), manager != nullptr);
    if (manager != nullptr) CloseServiceHandle(manager);
}

// An earlier installation as the registry records it: "Last InstPath" and
// "Last Installed Version" under the product key, "UninstEXE" and
// "UninstFile" under the key of that version. The uninstaller is the
// helper copied as PNUNS20.EXE; it writes down how it was started.
struct Value {
    bool underVersion;  // else under the product key
    const wchar_t* name;
    DWORD type;
    std::wstring data;  // a text, or the decimal number of a REG_DWORD
};

// A complete record with all four values. Cases that need a value of the wrong type write their
// list out themselves.
std::vector<Value> Installation(const std::wstring& folder, const std::wstring& uninstaller,
                                const std::wstring& log) {
    return {{false, L"Last InstPath", REG_SZ, folder},
            {false, L"Last Installed Version", REG_SZ, L"1.0"},
            {true, L"UninstEXE", REG_SZ, uninstaller},
            {true, L"UninstFile", REG_SZ, log}};
}

// These three folders are only compared as text. The old ones lack a trailing backslash and the
// default has one, so the expected destinations show that the recorded folder is taken over as it
// stands.
const wchar_t kUserFolder[] = L"C:\\Old\\User Place";
const wchar_t kMachineFolder[] = L"C:\\Old\\Machine Place";
const wchar_t kDefaultFolder[] = L"C:\\Default Place\\";
const char16_t kOldVersionText[] = u"An older version is installed. Remove it first?";
const char16_t kForceText[] = u"The older version must be removed. Remove it now?";
const char16_t kFailedText[] = u"The older version could not be removed.";

// Gives each test a publisher key of its own in both registry roots and the texts of the
// questions. The names in the options and product_ must agree, since the records are written below
// product_ and the code under test is given just the options.
class PreviousVersion : public testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        // A publisher of this run alone: the other family's run may be
        // writing its own records meanwhile.
        publisher_ = std::wstring(L"DriverTest") + (IsUnicodePlatform() ? L"-nt-" : L"-9x-") +
                     std::to_wstring(GetCurrentProcessId());
        product_ = L"Software\\" + publisher_ + L"\\Previous Demo";
        Copy16(Options.Main.Publisher, 80, AsU16(publisher_.c_str()));
        Copy16(Options.Main.AppName, 80, u"Previous Demo");
        // The texts are the test's own, so a box can be told by its wording: offered, required or
        // failed.
        auto table = std::make_unique<LanguageTable>();
        table->Entries = {{"Question|OldVersion", kOldVersionText},
                          {"Question|OldVersionForceUninstall", kForceText},
                          {"ErrorText|OldVersionFailed", kFailedText}};
        SetLanguageTables(std::move(table), nullptr);
        // Clears what a run with the same process id may have left behind.
        RemoveRecords();
    }
    void TearDown() override {
        RemoveRecords();
        ResetRunState();
    }

    // Deletes the whole publisher key under both roots, with the product and version keys below
    // it. The results are ignored, because most of the time at least one of the keys does not
    // exist.
    void RemoveRecords() {
        const std::wstring key = L"Software\\" + publisher_;
        SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
        SHDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    }

    std::wstring VersionKey() const { return product_ + L"\\1.0"; }

    // Creates the key if needed and writes one value. The ASSERT leaves this function alone, so
    // after a failure the calling test still goes on.
    void Write(HKEY root, const Value& value) {
        const std::wstring key = value.underVersion ? VersionKey() : product_;
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), ERROR_SUCCESS);
        if (value.type == REG_DWORD) {
            // The number is stored as its four bytes: the text "7" becomes the value 7, not a
            // character.
            const DWORD number = static_cast<DWORD>(std::stoul(value.data));
            RegSetValueExW(h, value.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
        } else {
            // The size is in bytes and includes the terminator: "1.0" takes (3 + 1) * 2 = 8.
            RegSetValueExW(h, value.name, 0, value.type, reinterpret_cast<const BYTE*>(value.data.c_str()),
                           static_cast<DWORD>((value.data.size() + 1) * sizeof(WCHAR)));
        }
        RegCloseKey(h);
    }

    // Both values that name the uninstaller are still there.
    bool UninstallerRecorded(HKEY root) const {
        HKEY h = nullptr;
        if (RegOpenKeyExW(root, VersionKey().c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
        const bool both = RegQueryValueExW(h, L"UninstEXE", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                          RegQueryValueExW(h, L"UninstFile", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(h);
        return both;
    }

    std::wstring publisher_;
    std::wstring product_;
};

// The machine's record is read only for an administrator; Wine's user is
// one, and on the 9x family everybody is.
bool SeenAsAdministrator() {
    // There is no service manager on the 9x family, so the question is settled before it is asked.
    if (!IsUnicodePlatform()) return true;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
    if (manager != nullptr) CloseServiceHandle(manager);
    return manager != nullptr;
}

// A drive letter that names no drive here.
std::wstring MissingDrive() {
    const DWORD drives = GetLogicalDrives();
    // Goes from Y down to E. Z is left out, since under Wine it usually stands for the Unix root.
    for (wchar_t letter = L'Y'; letter > L'D'; --letter) {
        // Bit 0 stands for A, so Y is bit 24; a clear bit means that no such drive exists.
        if ((drives & (1u << (letter - L'A'))) == 0) return std::wstring(1, letter) + L":\\";
    }
    // Every letter tried was taken. The caller must check for this, because a log path built on an
    // empty text would be relative.
    return L"";
}

// Runs DetectPreviousVersion against real registry records. The cases fall into three groups:
// records that must not start anything, stale records that are removed, and the questions with
// their answers.
TEST_F(PreviousVersion, RecordsQuestionsAndTheUninstaller) {
    // The cases with a record under HKEY_LOCAL_MACHINE expect it to be read, which takes an
    // administrator.
    ASSERT_TRUE(SeenAsAdministrator());
    TestFolder folder(L"previous-version");
    const std::wstring root = folder.Path();
    StartRecord record(root + L"starts.txt");
    SavedFolderAndPath saved;
    // The uninstaller in the system folder this runtime places it in,
    // copies of it under other names and places, and the logs the records
    // name.
    SetVariable("WINSYSDIR", AsU16((root + L"system\\").c_str()));
    // The one path that is both in the folder named by WINSYSDIR and a copy of the helper with the
    // uninstaller's identity. The cases that run something name this one.
    const std::wstring exe = root + L"system\\PNUNS20.EXE";
    ASSERT_TRUE(PlaceHelper(exe, UninstallerHelper()));
    ASSERT_TRUE(PlaceHelper(root + L"system\\OTHER.EXE"));
    ASSERT_TRUE(PlaceHelper(root + L"current\\PNUNS20.EXE"));
    // Makes .\PNUNS20.EXE name a file that exists, so the case with the relative path is refused
    // for being relative and not because the file is missing.
    ASSERT_TRUE(SetCurrentDirectoryW((root + L"current").c_str()));
    const std::wstring userLog = root + L"user\\Uninstall0409.DAT";
    const std::wstring machineLog = root + L"machine\\Uninstall0409.DAT";
    CreateDirectoryW((root + L"user").c_str(), nullptr);
    CreateDirectoryW((root + L"machine").c_str(), nullptr);
    // The logs need only exist; their content is not looked at here.
    ASSERT_TRUE(WriteWhole(userLog, "log"));
    ASSERT_TRUE(WriteWhole(machineLog, "log"));
    const std::wstring missingDrive = MissingDrive();
    ASSERT_FALSE(missingDrive.empty());

    const auto user = [&](const std::wstring& uninstaller, const std::wstring& log) {
        return Installation(kUserFolder, uninstaller, log);
    };
    // The expected command line, with both paths in quotation marks because they may contain
    // spaces.
    const std::wstring userRun = L"\"" + exe + L"\" \"" + userLog + L"\" -YES -UPDATE";
    const std::wstring machineRun = L"\"" + exe + L"\" \"" + machineLog + L"\" -YES -UPDATE";
    // The length minus 1 leaves out the terminator, which would otherwise become part of the
    // string and spoil the comparison with the box text.
    const std::wstring oldVersion(kOldVersionText, kOldVersionText + std::size(kOldVersionText) - 1);
    const std::wstring force(kForceText, kForceText + std::size(kForceText) - 1);

    const struct {
        const char* name;
        // As the cases show, 0 offers the removal, 1 does not look for an uninstaller, and 2
        // requires the removal, so that No ends the setup.
        int mode;
        // With 1 the recorded folder is not taken over and the default destination stays.
        int ignoreLastPath;
        // The button the watcher presses on each question. It has no effect in cases where no box
        // is expected.
        int answer;
        std::vector<Value> userRecord;
        std::vector<Value> machineRecord;
        // Expected:
        bool result;
        // The texts of the boxes in the order they appear, so an unexpected question fails the
        // case as well as a missing one.
        std::vector<std::wstring> questions;
        std::vector<std::wstring> runs;  // command lines of the uninstaller
        std::wstring destination;
        // Whether both uninstaller values are still there afterwards. It is false when the record
        // was found stale and also when the case wrote none.
        bool userRecordKept;
        bool machineRecordKept;
    } cases[] = {
        {"no earlier installation", 0, 0, IDYES, {}, {}, true, {}, {}, kDefaultFolder, false, false},
        {"the log's value is not a text", 0, 0, IDYES,
         {{false, L"Last InstPath", REG_SZ, kUserFolder},
          {false, L"Last Installed Version", REG_SZ, L"1.0"},
          {true, L"UninstEXE", REG_SZ, exe},
          {true, L"UninstFile", REG_DWORD, L"7"}},
         {}, true, {}, {}, kUserFolder, true, false},
        {"the folder's value is not a text", 0, 0, IDYES,
         {{false, L"Last InstPath", REG_DWORD, L"12"},
          {false, L"Last Installed Version", REG_SZ, L"1.0"},
          {true, L"UninstEXE", REG_SZ, exe},
          {true, L"UninstFile", REG_SZ, userLog}},
         {}, true, {}, {}, kDefaultFolder, true, false},
        // Found through the current folder, an uninstaller named relative
        // to it could be anybody's program.
        {"the uninstaller is named relative to the current folder", 0, 0, IDYES, user(L".\\PNUNS20.EXE", userLog),
         {}, true, {}, {}, kUserFolder, true, false},
        {"the uninstaller has another name", 0, 0, IDYES, user(root + L"system\\OTHER.EXE", userLog), {}, true, {},
         {}, kUserFolder, true, false},
        {"the uninstaller is not there", 0, 0, IDYES, user(root + L"gone\\PNUNS20.EXE", userLog), {}, true, {}, {},
         kUserFolder, true, false},
        {"the log is gone: the record is stale", 0, 0, IDYES, user(exe, root + L"user\\Uninstall0407.DAT"), {},
         true, {}, {}, kUserFolder, false, false},
        {"the log's folder is gone: the record is stale", 0, 0, IDYES,
         user(exe, root + L"gone\\Uninstall0409.DAT"), {}, true, {}, {}, kUserFolder, false, false},
        {"the log is on a share that cannot be reached", 0, 0, IDYES,
         user(exe, L"\\\\nonexistent-host\\share\\Uninstall0409.DAT"), {}, true, {}, {}, kUserFolder, true, false},
        {"the log is on a drive that is not there", 0, 0, IDYES, user(exe, missingDrive + L"App\\Uninstall0409.DAT"),
         {}, true, {}, {}, kUserFolder, true, false},
        {"offered, Yes: the uninstaller runs", 0, 0, IDYES, user(exe, userLog), {}, true, {oldVersion}, {userRun},
         kUserFolder, true, false},
        {"offered, No: the old folder is the destination", 0, 0, IDNO, user(exe, userLog), {}, true, {oldVersion}, {},
         kUserFolder, true, false},
        {"offered, No, the old folder ignored", 0, 1, IDNO, user(exe, userLog), {}, true, {oldVersion}, {},
         kDefaultFolder, true, false},
        {"not looked for: the old folder is still taken", 1, 0, IDYES, user(exe, userLog), {}, true, {}, {},
         kUserFolder, true, false},
        {"required, No: the setup ends", 2, 0, IDNO, user(exe, userLog), {}, false, {force}, {}, kUserFolder, true,
         false},
        {"required, Yes: the uninstaller runs", 2, 0, IDYES, user(exe, userLog), {}, true, {force}, {userRun},
         kUserFolder, true, false},
        {"both records, Yes: asked twice, the machine's folder wins", 0, 0, IDYES, user(exe, userLog),
         Installation(kMachineFolder, exe, machineLog), true, {oldVersion, oldVersion}, {userRun, machineRun},
         kMachineFolder, true, true},
        {"both records, required, No: the machine's is not asked", 2, 0, IDNO, user(exe, userLog),
         Installation(kMachineFolder, exe, machineLog), false, {force}, {}, kUserFolder, true, true},
        {"the machine's record is stale", 0, 0, IDYES, {},
         Installation(kMachineFolder, exe, root + L"machine\\Uninstall0407.DAT"), true, {}, {}, kMachineFolder,
         false, false},
    };
    // With records in both roots, mode 0 and Yes, the user's uninstaller is offered and run first
    // and the machine's second, so DestinationPath ends as kMachineFolder. In mode 2, No to the
    // first question returns false without a second one, and the destination remains kUserFolder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveRecords();
        // The record file is shared by all cases, so the runs of the previous one must go before
        // new ones are counted.
        DeleteFileW((root + L"starts.txt").c_str());
        for (const Value& v : c.userRecord) Write(HKEY_CURRENT_USER, v);
        for (const Value& v : c.machineRecord) Write(HKEY_LOCAL_MACHINE, v);
        Options.Main.PreviousVersionMode = c.mode;
        Options.Main.IgnoreLastInstPath = c.ignoreLastPath;
        // The default stands here before the search, so the result shows whether a recorded folder
        // replaced it.
        lstrcpyW(DestinationPath, kDefaultFolder);

        // Made before the call, because a question blocks DetectPreviousVersion until somebody
        // answers it.
        MessageBoxWatcher watcher(c.answer);
        EXPECT_EQ(DetectPreviousVersion(), c.result);
        std::vector<std::wstring> questions;
        for (const SeenBox& box : watcher.Stop()) {
            questions.push_back(box.text);
            EXPECT_EQ(box.caption, L"Setup V2.41");
            EXPECT_EQ(box.icon, StandardIconFor(MB_ICONQUESTION));
        }
        EXPECT_EQ(questions, c.questions);
        std::vector<std::wstring> runs;
        for (const Start& start : record.Starts()) runs.push_back(start.commandLine);
        // Compared as a whole list: the number of runs and their order count, not just that the
        // uninstaller ran.
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(std::wstring(DestinationPath), c.destination);
        // Refused uninstallers keep their record; only a missing log on a reachable drive removes
        // it. An unreachable share or drive proves nothing about the log, so its record stays.
        EXPECT_EQ(UninstallerRecorded(HKEY_CURRENT_USER), c.userRecordKept);
        EXPECT_EQ(UninstallerRecorded(HKEY_LOCAL_MACHINE), c.machineRecordKept);
    }
}

// Only this runtime's uninstaller runs: the one in the system folder it
// places it in (any program of the user can write the record) that says by
// its version resource that it is PNUNS20 (its name proves nothing); it
// runs in the setup's own mode, and what it ends with decides whether the
// setup goes on.
TEST_F(PreviousVersion, OnlyThisRuntimesUninstallerRunsAndItsEndDecides) {
    ASSERT_TRUE(SeenAsAdministrator());
    TestFolder folder(L"previous-identity");
    const std::wstring root = folder.Path();
    StartRecord record(root + L"starts.txt");
    SavedFolderAndPath saved;
    SetVariable("WINSYSDIR", AsU16((root + L"system\\").c_str()));
    const std::wstring log = root + L"user\\Uninstall0409.DAT";
    CreateDirectoryW((root + L"user").c_str(), nullptr);
    ASSERT_TRUE(WriteWhole(log, "log"));
    const std::wstring ours = root + L"system\\PNUNS20.EXE";
    const std::wstring oursElsewhere = root + L"elsewhere\\PNUNS20.EXE";
    // This copy has the right name and the right identity but lies in the wrong folder, so a
    // refusal can only be due to its place.
    ASSERT_TRUE(PlaceHelper(oursElsewhere, UninstallerHelper()));
    const std::wstring failed(kFailedText, kFailedText + std::size(kFailedText) - 1);
    const struct {
        const char* name;
        const std::wstring* placed;  // the helper put at `ours`: with the identity, without, none
        // Chooses the program that is copied to the system folder. Name and place are the same for
        // both, so only the version resource differs.
        bool identity;
        const std::wstring* recorded;  // what the record names
        RunModeSettings mode;
        bool suppress;
        // Handed to the helper through SETUP_TEST_EXIT, as a text because it is an environment
        // variable.
        const wchar_t* exitCode;
        // Expected:
        bool result;
        std::wstring switches;  // after -YES -UPDATE; empty: not run
        bool failureBox;
        bool restart;
    } cases[] = {
        {"ours", &ours, true, &ours, {}, false, L"0", true, L" -YES -UPDATE", false, false},
        {"ours, named elsewhere", &ours, true, &oursElsewhere, {}, false, L"0", true, L"", false, false},
        {"a program of its name in the system folder that is not it", &ours, false, &ours, {}, false, L"0", true, L"",
         false, false},
        {"very silent, boxes suppressed: passed on", &ours, true, &ours, {false, true, false}, true, L"0", true,
         L" -YES -UPDATE /VERYSILENT /SUPPRESSMSGBOXES", false, false},
        {"silent: passed on", &ours, true, &ours, {true, false, false}, false, L"0", true, L" -YES -UPDATE /SILENT",
         false, false},
        {"removed, files wait for the restart", &ours, true, &ours, {}, false, L"3010", true, L" -YES -UPDATE", false,
         true},
        {"it failed: the setup stops", &ours, true, &ours, {}, false, L"1", false, L" -YES -UPDATE", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveRecords();
        DeleteFileW((root + L"starts.txt").c_str());
        // Clears the previous case's program, so a failed copy cannot leave the wrong identity in
        // place.
        DeleteFileW(ours.c_str());
        ASSERT_TRUE(PlaceHelper(ours, c.identity ? UninstallerHelper() : Helper()));
        for (const Value& v : Installation(kUserFolder, *c.recorded, log)) Write(HKEY_CURRENT_USER, v);
        Options.Main.PreviousVersionMode = 0;
        RunMode = c.mode;
        SuppressMessageBoxes(c.suppress);
        // Reset here, so a value other than 0 after the call comes from this case's uninstaller.
        RestartNeeded = 0;
        // Must be set before the call below, since the uninstaller receives its environment when
        // it is started.
        SetEnvironmentVariableW(L"SETUP_TEST_EXIT", c.exitCode);
        MessageBoxWatcher watcher(IDYES);
        // The exit codes decide as follows: 0 goes on, 3010 goes on and sets RestartNeeded, and 1
        // stops the setup with a box.
        EXPECT_EQ(DetectPreviousVersion(), c.result);
        std::vector<std::wstring> boxes;
        for (const SeenBox& box : watcher.Stop()) boxes.push_back(box.text);
        std::vector<std::wstring> runs;
        for (const Start& start : record.Starts()) runs.push_back(start.commandLine);
        if (c.switches.empty()) {
            EXPECT_TRUE(runs.empty());
        } else {
            // The mode switches stand behind -YES -UPDATE, so a very silent setup with suppressed
            // boxes starts "...PNUNS20.EXE" "...DAT" -YES -UPDATE /VERYSILENT /SUPPRESSMSGBOXES.
            EXPECT_EQ(runs, (std::vector<std::wstring>{L"\"" + *c.recorded + L"\" \"" + log + L"\"" + c.switches}));
        }
        // Searched for and not compared as a list, because the question about the older version
        // may be among the boxes too.
        const bool sawFailure = std::find(boxes.begin(), boxes.end(), failed + L"\n[previous version]") != boxes.end();
        // Suppressed boxes are logged, not shown: the watcher sees none.
        EXPECT_EQ(sawFailure, c.failureBox && !c.suppress);
        EXPECT_EQ(RestartNeeded != 0, c.restart);
    }
    // Environment, run mode and suppression belong to the process, so they are put back for the
    // tests that follow.
    SetEnvironmentVariableW(L"SETUP_TEST_EXIT", nullptr);
    RunMode = RunModeSettings{};
    SuppressMessageBoxes(false);
}

// A destination must be a full path on a drive or a share and leave room for its backslash. Each
// refusal shows the same box, and neither a folder nor the variable may change.
TEST_F(WizardChoices, OnlyAnAbsoluteDestinationThatFitsIsTaken) {
    TestFolder folder(L"current-folder");
    SavedFolderAndPath saved;
    const std::wstring current = folder.Path();
    // Gives the relative names a known place to land, so that notMade can say where a wrongly
    // created folder would be.
    ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));
    const std::wstring name = std::wstring(L"dest-") + (IsUnicodePlatform() ? L"nt-" : L"9x-") +
                              std::to_wstring(GetCurrentProcessId());
    // Longest text the destination holds, with no room for its backslash.
    const std::wstring tooLong = L"C:\\" + std::wstring(MAX_PATH - 4, L'a');

    const struct {
        const char* name;
        std::wstring destination;
        std::vector<std::wstring> notMade;  // where a refused destination would have landed
    } cases[] = {
        {"relative", name + L"\\bar", {current + name}},
        {"from the root of the current drive", L"\\" + name, {L"C:\\" + name}},
        {"relative to a drive's current folder", L"C:" + name, {current + name}},
        {"a server without a share", L"\\\\" + name, {}},
        {"a server and a backslash", L"\\\\" + name + L"\\", {}},
        {"no room for the backslash", tooLong, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies at most 259 characters and the terminator. The longest case has 3 + 256 = 259, so
        // it arrives whole and fills the buffer, leaving nothing for the backslash.
        lstrcpynW(DestinationPath, c.destination.c_str(), MAX_PATH);
        // A marker: if it is still there afterwards, the refusal came before the variable was
        // published.
        SetVariable("SEL_DESTPATH", u"unchanged");
        MessageBoxWatcher watcher;
        EXPECT_FALSE(ApplyWizardChoices(app_));
        const std::vector<SeenBox> boxes = watcher.Stop();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
        EXPECT_EQ(boxes[0].text, L"No folder\nUnable to create target directory.");
        EXPECT_EQ(boxes[0].icon, StandardIconFor(MB_ICONWARNING));
        EXPECT_EQ(Var("SEL_DESTPATH"), L"unchanged");
        for (const std::wstring& path : c.notMade) EXPECT_FALSE(Exists(path)) << std::string(path.begin(), path.end());
    }
}

// A share Wine serves: \\HOST\SHARE is the folder dosdevices\unc\HOST\SHARE
// of the prefix, reached here through drive Z:, which is the Unix root.
class WineShare {
public:
    // Builds the folder behind the share. If any step fails, host_ is left empty and Share()
    // returns an empty text, which the test has to check before it uses the share.
    WineShare() {
        WCHAR prefix[MAX_PATH] = {};
        DWORD n = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
        // Needs a Unix path that begins with a slash, because it is appended to Z: below. After
        // this return hostFolder_ is empty too, and the destructor has nothing to remove.
        if (n == 0 || n >= MAX_PATH || prefix[0] != L'/') return;
        std::wstring unc = L"Z:" + std::wstring(prefix) + L"/dosdevices/unc";
        std::replace(unc.begin(), unc.end(), L'/', L'\\');
        host_ = std::wstring(L"setuptest-") + (IsUnicodePlatform() ? L"nt-" : L"9x-") +
                std::to_wstring(GetCurrentProcessId());
        // The folder may exist already, so the result is ignored; if it is really missing, the
        // creation below it fails and is noticed there.
        CreateDirectoryW(unc.c_str(), nullptr);
        hostFolder_ = unc + L"\\" + host_;
        RemoveTree(hostFolder_);
        if (!CreateDirectoryW(hostFolder_.c_str(), nullptr) ||
            !CreateDirectoryW((hostFolder_ + L"\\share").c_str(), nullptr))
            host_.clear();
    }
    // Goes by hostFolder_ and not by host_, so a host folder is removed even when making the share
    // inside it failed.
    ~WineShare() {
        if (!hostFolder_.empty()) RemoveTree(hostFolder_);
    }
    WineShare(const WineShare&) = delete;
    WineShare& operator=(const WineShare&) = delete;

    // "\\HOST\share\", or empty when the share could not be made.
    std::wstring Share() const { return host_.empty() ? L"" : L"\\\\" + host_ + L"\\share\\"; }
    // The same folder as a drive path.
    std::wstring Folder() const { return hostFolder_ + L"\\share\\"; }

private:
    std::wstring host_;
    std::wstring hostFolder_;
};

// The counterpart to the refused "\\server" forms: with a share behind the server the path is
// complete, and missing folders are made below it as on a drive.
TEST_F(WizardChoices, AShareIsADestination) {
    WineShare share;
    ASSERT_FALSE(share.Share().empty()) << "the share of the Wine prefix";
    ASSERT_TRUE(Exists(share.Share())) << "Wine serves the share";
    const std::wstring destination = share.Share() + L"Apps\\Demo";
    lstrcpyW(DestinationPath, destination.c_str());
    MessageBoxWatcher watcher;
    EXPECT_TRUE(ApplyWizardChoices(app_));
    EXPECT_TRUE(watcher.Stop().empty());
    EXPECT_EQ(std::wstring(DestinationPath), destination + L"\\");
    EXPECT_EQ(Var("SEL_DESTPATH"), destination + L"\\");
    // Looked up through the drive path, which shows that the folder exists behind the share and
    // not just under its network name.
    EXPECT_TRUE(GetFileAttributesW((share.Folder() + L"Apps\\Demo").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

// Relative names are joined to the destination with exactly one backslash, whether or not the
// destination ends in one. Full drive and share paths pass through unchanged, and an empty
// destination refuses a relative name.
TEST(ResolveInDestination, RelativeNamesLieInTheDestinationOnly) {
    const struct {
        const wchar_t* destination;
        const wchar_t* program;
        bool resolved;
        const wchar_t* path;
    } cases[] = {
        {L"C:\\Dest\\", L"app.exe", true, L"C:\\Dest\\app.exe"},
        {L"C:\\Dest", L"app.exe", true, L"C:\\Dest\\app.exe"},
        {L"C:\\Dest\\", L"bin\\app.exe", true, L"C:\\Dest\\bin\\app.exe"},
        // Never the current folder of drive C: a name no program has.
        {L"C:\\Dest\\", L"C:app.exe", true, L"C:\\Dest\\C:app.exe"},
        {L"C:\\Dest\\", L"C:\\Tools\\app.exe", true, L"C:\\Tools\\app.exe"},
        {L"C:\\Dest\\", L"d:\\tools\\app.exe", true, L"d:\\tools\\app.exe"},
        {L"C:\\Dest\\", L"\\\\server\\share\\app.exe", true, L"\\\\server\\share\\app.exe"},
        // Without a destination a bare name would be looked for in the
        // current folder and the search path.
        {L"", L"app.exe", false, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program, c.program + lstrlenW(c.program)));
        lstrcpyW(DestinationPath, c.destination);
        WCHAR path[MAX_PATH] = L"untouched";
        EXPECT_EQ(ResolveInDestination(c.program, path), c.resolved);
        // After a refusal the buffer is not examined, so callers should go by the return value
        // alone.
        if (c.resolved) {
            EXPECT_EQ(std::wstring(path), c.path);
        }
    }
    // A path that does not fit is no path.
    lstrcpyW(DestinationPath, (L"C:\\" + std::wstring(200, L'd') + L"\\").c_str());
    WCHAR path[MAX_PATH];
    // The destination has 204 characters and the name 64; together they make 268, more than the
    // 259 that fit into MAX_PATH with the terminator.
    EXPECT_FALSE(ResolveInDestination((std::wstring(60, L'p') + L".exe").c_str(), path));
    DestinationPath[0] = 0;
}

// The end of a run: the programs run afterwards, the finish page, or the
// word that files wait for the restart.
class EndOfRun : public testing::Test {
protected:
    // These tests call FinishRun directly, without SetupApp::Run, so the instance handle and the
    // language texts are provided here.
    void SetUp() override {
        ResetRunState();
        AppInstance = GetModuleHandleW(nullptr);
        auto table = std::make_unique<LanguageTable>();
        table->Entries = {{"FinishDlg|FilesLocked", kFilesLocked}, {"FinishDlg|Text1", u"%s is installed."}};
        SetLanguageTables(std::move(table), nullptr);
    }
    // The window goes first, while the rest of the state is still there; the state itself is reset
    // last.
    void TearDown() override {
        app_.MainWindow.reset();
        DeletePageBitmaps();
        MSG msg;
        // Throws away what is still queued for this thread. A leftover WM_QUIT, for instance,
        // would end the next message loop of a later test at once.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        ResetRunState();
    }
    static constexpr char16_t kFilesLocked[] = u"Some files are in use; Windows replaces them when it restarts.";
    SetupApp app_;
};

// Fills all five program slots and expects three starts. An empty program name is skipped even
// though it has parameters, and a name missing from the destination is skipped even though Windows
// could find it elsewhere.
TEST_F(EndOfRun, ProgramsAfterwardsRunFromTheDestinationInOrder) {
    TestFolder folder(L"programs-after");
    const std::wstring root = folder.Path();
    StartRecord record(root + L"starts.txt");
    SavedFolderAndPath saved;
    const std::wstring destination = root + L"dest\\";
    ASSERT_TRUE(PlaceHelper(destination + L"first.exe"));
    ASSERT_TRUE(PlaceHelper(destination + L"sub\\fifth.exe"));
    ASSERT_TRUE(PlaceHelper(root + L"elsewhere\\fourth.exe"));
    // A program of that name in the current folder and on the search
    // path, but not in the destination.
    ASSERT_TRUE(PlaceHelper(root + L"current\\stray.exe"));
    ASSERT_TRUE(PlaceHelper(root + L"onpath\\stray.exe"));
    ASSERT_TRUE(SetCurrentDirectoryW((root + L"current").c_str()));
    // Put in front of the old search path, so an ordinary lookup by name would come upon
    // stray.exe; the destructor of saved restores the variable.
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (root + L"onpath;" + saved.Path()).c_str()));

    app_.MainWindow = CreateBackgroundWindow();
    ASSERT_NE(app_.MainWindow, nullptr);
    lstrcpyW(DestinationPath, destination.c_str());
    Options.Main.RunAfterEnabled = 1;
    const std::wstring fourth = root + L"elsewhere\\fourth.exe";
    // The slots in turn: a file in the destination, none, one found only outside it, a full path
    // elsewhere, and a file in a subfolder of the destination.
    const std::wstring programs[5] = {L"first.exe", L"", L"stray.exe", fourth, L"sub\\fifth.exe"};
    const std::wstring parameters[5] = {L"one", L"never", L"stray", L"four 4", L""};
    for (int i = 0; i < 5; ++i) {
        Copy16(Options.Main.RunAfterProgram[i], 256, AsU16(programs[i].c_str()));
        Copy16(Options.Main.RunAfterParams[i], 256, AsU16(parameters[i].c_str()));
    }
    MessageBoxWatcher watcher;
    FinishRun(app_);
    // The program that is not in the destination is passed over without a word to the user.
    EXPECT_TRUE(watcher.Stop().empty());

    const struct {
        std::wstring program, arguments;
    } expected[] = {
        {destination + L"first.exe", L"one"},
        {fourth, L"four 4"},
        {destination + L"sub\\fifth.exe", L""},
    };
    const std::vector<Start> starts = record.Starts();
    // Fatal, because the loop below uses the number of starts as the index limit for expected.
    ASSERT_EQ(starts.size(), std::size(expected));
    for (size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SamePath(starts[i].program, expected[i].program));
        EXPECT_EQ(starts[i].arguments, expected[i].arguments);
        EXPECT_TRUE(SamePath(starts[i].folder, destination)) << "programs run in the destination";
    }
    // The main window must accept input again once the last program has ended.
    EXPECT_TRUE(IsWindowEnabled(app_.MainWindow->Window()));
}

// The finish page as the tests answer it: Finish, as soon as it is ready.
int g_finishPagesOpened = 0;
// Called with the window of a page that has opened. The click is posted and not sent, so it waits
// in the queue until this function has returned and the page handles its messages.
void PNEX_CALL PressFinish(void* dialog) {
    ++g_finishPagesOpened;
    auto page = static_cast<HWND>(dialog);
    PostMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, IDC_WIZARD_NEXT)));
}

// With no finish page the locked files are announced in a box of their own. With one, no box may
// appear: pressing Finish while a restart is needed sets RestartConfirmed to 1, and otherwise it
// stays 0.
TEST_F(EndOfRun, FilesWaitingForTheRestartAreToldOnce) {
    app_.MainWindow = CreateBackgroundWindow();
    ASSERT_NE(app_.MainWindow, nullptr);
    const std::wstring filesLocked(kFilesLocked, kFilesLocked + std::size(kFilesLocked) - 1);
    const struct {
        const char* name;
        int finishPage;
        int restartNeeded;
        std::vector<std::wstring> boxes;
        int pagesOpened;
        int restartConfirmed;
    } cases[] = {
        {"no finish page, files wait", 0, 1, {filesLocked}, 0, 0},
        {"no finish page, nothing waits", 0, 0, {}, 0, 0},
        {"the finish page offers the restart itself", 1, 1, {}, 1, 1},
        {"the finish page, nothing waits", 1, 0, {}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options.Main.UseFinishDlg = c.finishPage;
        RestartNeeded = c.restartNeeded;
        // Cleared per case, because the third case sets it and the fourth expects 0.
        RestartConfirmed = 0;
        g_finishPagesOpened = 0;
        // Lets the page close by itself. Without it FinishRun would wait for a user in the cases
        // that show the page.
        Extension.DlgOpened = PressFinish;
        MessageBoxWatcher watcher;
        FinishRun(app_);
        std::vector<std::wstring> texts;
        for (const SeenBox& box : watcher.Stop()) {
            texts.push_back(box.text);
            EXPECT_EQ(box.caption, L"Setup V2.41");
            EXPECT_EQ(box.icon, StandardIconFor(MB_ICONINFORMATION));
        }
        EXPECT_EQ(texts, c.boxes);
        // Tells a page that was not shown from one that was shown and answered; the other results
        // alone could not show the difference when nothing waits.
        EXPECT_EQ(g_finishPagesOpened, c.pagesOpened);
        EXPECT_EQ(RestartConfirmed, c.restartConfirmed);
    }
}

}  // namespace
