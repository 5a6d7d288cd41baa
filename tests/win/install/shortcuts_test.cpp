// Links made through the shell's link object, loaded back with
// IShellLinkW + IPersistFile::Load and checked property by property.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <string>

#include "install/shortcuts.h"
#include "platform/sys.h"
#include "test_links.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && _wcsicmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

class ShortcutsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitialize(nullptr); }
    static void TearDownTestSuite() { CoUninitialize(); }
    void SetUp() override {
        WCHAR temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"setup-lnk-" + (IsUnicodePlatform() ? L"nt-" : L"9x-") +
                  std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(folder_.c_str(), nullptr);
        target_ = folder_ + L"App.exe";
        HANDLE h = CreateFileW(target_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(h);
        link_ = folder_ + L"App.lnk";
    }
    void TearDown() override {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder_ + L"*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileW((folder_ + data.cFileName).c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(folder_.c_str());
    }
    std::wstring folder_, target_, link_;
};

TEST_F(ShortcutsTest, AllPropertiesSet) {
    std::wstring icon = folder_ + L"App.ico";
    EXPECT_EQ(CreateShortcut(link_.c_str(), L"Tools\\Readme", target_.c_str(), L"-a \"b c\"", folder_.c_str(),
                             icon.c_str(), 3),
              1);
    LoadedLink l = LoadLink(link_);
    ASSERT_TRUE(l.Loaded);
    EXPECT_EQ(l.Path, target_);
    EXPECT_EQ(l.Description, L"Readme");
    EXPECT_EQ(l.Arguments, L"-a \"b c\"");
    EXPECT_EQ(l.WorkingFolder, folder_);
    EXPECT_EQ(l.IconFile, icon);
    EXPECT_EQ(l.IconIndex, 3);
}

TEST_F(ShortcutsTest, UnsetPropertiesKeepDefaults) {
    struct Case {
        const char* what;
        const wchar_t* icon;
    };
    for (const Case& c : {Case{"null icon", nullptr}, Case{"empty icon", L""}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CreateShortcut(link_.c_str(), L"Plain", target_.c_str(), nullptr, nullptr, c.icon, 5), 1);
        LoadedLink l = LoadLink(link_);
        ASSERT_TRUE(l.Loaded);
        EXPECT_EQ(l.Path, target_);
        EXPECT_EQ(l.Description, L"Plain");
        EXPECT_EQ(l.Arguments, L"");
        EXPECT_EQ(l.WorkingFolder, L"");
        // The link object may report the target as the default icon; the
        // index passed with the unset icon must not appear.
        EXPECT_TRUE(l.IconFile.empty() || l.IconFile == target_) << l.IconFile.c_str();
        EXPECT_EQ(l.IconIndex, 0);
    }
}

TEST_F(ShortcutsTest, TargetSearch) {
    struct Case {
        const char* what;
        std::wstring path;
        int result;
        std::wstring pathTail;  // the saved path ends with this; empty: no link
    };
    const Case cases[] = {
        {"missing folder, name on the search path", L"C:\\Missing-setup-lnk\\notepad.exe", 1, L"notepad.exe"},
        {"missing folder, name nowhere", L"C:\\Missing-setup-lnk\\no-such-setup-lnk.exe", 0, L""},
        {"bare name nowhere", L"no-such-setup-lnk.exe", 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW(link_.c_str());
        EXPECT_EQ(CreateShortcut(link_.c_str(), L"D", c.path.c_str(), nullptr, nullptr, nullptr, 0), c.result);
        if (c.result == 0) {
            EXPECT_FALSE(Exists(link_));
            continue;
        }
        LoadedLink l = LoadLink(link_);
        ASSERT_TRUE(l.Loaded);
        EXPECT_TRUE(EndsWithNoCase(l.Path, c.pathTail)) << l.Path.c_str();
        EXPECT_NE(_wcsnicmp(l.Path.c_str(), L"C:\\Missing", 10), 0) << "the missing folder was kept";
    }
}

// What the shell's link object itself stores for `path`: a link made
// directly with the wide interface, nothing else set, read back. Empty when
// no link could be made.
std::wstring LinkObjectPathFor(const std::wstring& file, const std::wstring& path) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return L"";
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        link->SetPath(path.c_str());
        persist->Save(file.c_str(), TRUE);
        persist->Release();
    }
    link->Release();
    LoadedLink l = LoadLink(file);
    DeleteFileW(file.c_str());
    return l.Loaded ? l.Path : L"";
}

// An address is never on the search path, so a link at all shows that no
// search was made. The address must reach the link object unchanged. Wine's
// link object keeps it as a path below the current folder
// ("...\http:\example.invalid\page"), so the link is compared with the
// one the link object makes of the same text by itself.
TEST_F(ShortcutsTest, AddressIsNotSearched) {
    const std::wstring address = L"http://example.invalid/page";
    const std::wstring expected = LinkObjectPathFor(folder_ + L"Reference.lnk", address);
    ASSERT_FALSE(expected.empty()) << "the link object made no link of the address";
    EXPECT_EQ(CreateShortcut(link_.c_str(), L"Web", address.c_str(), nullptr, nullptr, nullptr, 0), 1);
    LoadedLink l = LoadLink(link_);
    ASSERT_TRUE(l.Loaded);
    EXPECT_EQ(l.Path, expected);
    EXPECT_EQ(l.Description, L"Web");
}

TEST_F(ShortcutsTest, ExistingLinkFileIsReplaced) {
    HANDLE h = CreateFileW(link_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "not a link", 10, &written, nullptr);
    CloseHandle(h);
    EXPECT_EQ(CreateShortcut(link_.c_str(), L"New", target_.c_str(), nullptr, nullptr, nullptr, 0), 1);
    LoadedLink l = LoadLink(link_);
    ASSERT_TRUE(l.Loaded);
    EXPECT_EQ(l.Description, L"New");
}

// A link that cannot be saved is not made, and says so: its path and the
// system's reason.
TEST_F(ShortcutsTest, ALinkThatCannotBeSavedIsAFailedWrite) {
    std::wstring link = folder_ + L"missing\\App.lnk";
    InstallWrites writes;
    EXPECT_EQ(CreateShortcut(link.c_str(), L"D", target_.c_str(), nullptr, nullptr, nullptr, 0, &writes), 0);
    EXPECT_FALSE(Exists(link));
    ASSERT_TRUE(writes.Failed());
    EXPECT_EQ(std::wstring(writes.What()), link);
}

}  // namespace
