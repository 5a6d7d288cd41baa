// The calls of the 9x side whose code-page copy is lost. A null copy must
// fail the call: several system calls read a null text as "delete", and a
// link with a property left out would start something else. The wide side
// makes no copies, so the NT run skips these.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <string>

#include "ansi_copy_fault.h"
#include "install/shortcuts.h"
#include "platform/handle.h"
#include "platform/sys.h"
#include "test_files.h"

namespace {


void WriteFile(const std::wstring& path, const std::string& bytes) {
    ASSERT_TRUE(WriteWhole(path, bytes)) << "cannot write the fixture file";
}

// A fresh folder of this program's own under the temporary folder, removed
// with its contents afterwards; the copy failure is off again after each
// test.
class FaultFolder : public testing::Test {
protected:
    void SetUp() override {
        WCHAR temp[MAX_PATH] = {};
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        dir_ = std::wstring(temp) + L"srt-acf-" + (IsUnicodePlatform() ? L"nt-" : L"9x-") +
               std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    void TearDown() override {
        FailAnsiCopyAfter(-1);
        RemoveTree(dir_);
    }
    std::wstring Path(const std::wstring& name) const { return dir_ + L"\\" + name; }

    std::wstring dir_;
};

using Files = FaultFolder;

TEST_F(Files, LostCodePageCopyFailsInsteadOfDeleting) {
    if (IsUnicodePlatform()) GTEST_SKIP() << "the wide side makes no copies";
    std::wstring ini = Path(L"keep.ini");
    ASSERT_TRUE(SysWriteProfileString(L"Section", L"Key", L"Value", ini.c_str()));
    // The third copy is the value: null there would delete the key.
    FailAnsiCopyAfter(2);
    EXPECT_FALSE(SysWriteProfileString(L"Section", L"Key", L"New", ini.c_str()));
    FailAnsiCopyAfter(-1);
    WCHAR value[64] = {};
    GetPrivateProfileStringW(L"Section", L"Key", L"", value, 64, ini.c_str());
    EXPECT_EQ(std::wstring(value), L"Value");

    std::wstring a = Path(L"a.txt");
    WriteFile(a, "a");
    // The second copy is the new name: null there means "delete".
    FailAnsiCopyAfter(1);
    EXPECT_FALSE(SysMoveFileEx(a.c_str(), Path(L"b.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    FailAnsiCopyAfter(-1);
    EXPECT_TRUE(Exists(a));

    FailAnsiCopyAfter(0);
    EXPECT_FALSE(SysSetWindowText(GetDesktopWindow(), L"x"));
    FailAnsiCopyAfter(-1);
}

class ShortcutsTest : public FaultFolder {
protected:
    static void SetUpTestSuite() { CoInitialize(nullptr); }
    static void TearDownTestSuite() { CoUninitialize(); }
    void SetUp() override {
        FaultFolder::SetUp();
        target_ = Path(L"App.exe");
        WriteFile(target_, "");
        link_ = Path(L"App.lnk");
    }
    std::wstring target_, link_;
};

TEST_F(ShortcutsTest, NoCodePageCopyMakesNoLink) {
    if (IsUnicodePlatform()) GTEST_SKIP() << "code-page copies are made on the 9x side only";
    // The first copy is the search for the target, then one per text.
    for (int skip = 0; skip < 6; ++skip) {
        SCOPED_TRACE(skip);
        FailAnsiCopyAfter(skip);
        EXPECT_EQ(CreateShortcut(link_.c_str(), L"D", target_.c_str(), L"a", dir_.c_str(), L"i.ico", 0), 0);
        EXPECT_FALSE(Exists(link_));
    }
}

}  // namespace
