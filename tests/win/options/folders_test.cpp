// The system folder variables, read on both families from the real (Wine)
// system.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "options/folders.h"
#include "options/variables.h"
#include "platform/handle.h"
#include "platform/sys.h"
#include "platform/wide.h"

namespace {

std::wstring Var(const char* name) { return AsW(GetVariable(name)); }

// An empty path stays empty, so a folder that could not be read does not turn into a lone
// backslash.
std::wstring WithBackslash(std::wstring path) {
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
}

// Asks the shell directly, as a second source to compare the variables with. A failure gives an
// empty string.
std::wstring ShellFolder(int csidl) {
    WCHAR path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path))) return L"";
    return path;
}

// The variables that must end in a backslash. WINDRIVE, QUICKLAUNCH and MSOFFICEDIR are left out:
// the first two end without one, and the last is empty when there is no Office.
const char* const kFolderNames[] = {
    "WINDIR",           "WINSYSDIR",   "TEMPDIR",           "PROGRAMFILESDIR",     "COMMONFILESDIR",
    "COMMON_DESKTOPDIR", "DESKTOPDIR", "FONTSDIR",          "COMMON_PROGRAMSDIR",  "PROGRAMSDIR",
    "COMMON_STARTMENUDIR", "STARTMENUDIR", "COMMON_STARTUPDIR", "STARTUPDIR",      "COMMON_PERSONALDIR",
    "PERSONALDIR",
};

// Newest first. The Office test uses positions in this array, so its list of paths must keep the
// same order.
const WCHAR* const kOfficeKeys[] = {
    L"Software\\Microsoft\\Office\\9.0\\Common\\Installroot",
    L"Software\\Microsoft\\Office\\8.0\\Common\\Installroot",
    L"Software\\Microsoft\\Office\\7.0\\Common\\Installroot",
};

class Folders : public testing::Test {
protected:
    // Variables are global, so each test starts and ends with none set.
    void SetUp() override { FreeVariables(); }
    void TearDown() override {
        FreeVariables();
        // Remove the Office keys this test made, deepest first, and none
        // that were there before.
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) RegDeleteKeyW(HKEY_LOCAL_MACHINE, it->c_str());
    }

    // Writes an Office installation folder, remembering each key level
    // that had to be made.
    void WriteOfficePath(const WCHAR* keyPath, const WCHAR* value) {
        std::wstring path = keyPath;
        // Walks the path level by level: "Software", then "Software\Microsoft", and so on. After
        // the last backslash find returns npos, substr then yields the whole path, and the loop
        // ends once that level has been handled.
        for (size_t at = path.find(L'\\'); ; at = path.find(L'\\', at + 1)) {
            std::wstring level = path.substr(0, at);
            UniqueKey key;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, level.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
                ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, level.c_str(), key.put()), ERROR_SUCCESS);
                // Levels are recorded from the outside in. TearDown goes through them backwards,
                // because RegDeleteKeyW refuses a key that still has subkeys.
                created_.push_back(level);
            }
            if (at == std::wstring::npos) break;
        }
        UniqueKey key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ALL_ACCESS, key.put()), ERROR_SUCCESS);
        // The size is in bytes and includes the terminator: "C:\Office 9.0" has 13 characters, so
        // 28 bytes are stored.
        ASSERT_EQ(RegSetValueExW(key.get(), L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                 static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        values_.push_back(keyPath);
    }
    // Asks only whether a Path value exists, so no buffer is passed for its data.
    static bool AnyOfficePath() {
        for (const WCHAR* keyPath : kOfficeKeys) {
            UniqueKey key;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, key.put()) == ERROR_SUCCESS &&
                RegQueryValueExW(key.get(), L"Path", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
                return true;
        }
        return false;
    }
    // Removes the values but leaves the keys, which TearDown deletes. A value already removed in
    // an earlier round does no harm, since the result is ignored.
    void RemoveOfficePaths() {
        for (const std::wstring& keyPath : values_) {
            UniqueKey key;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS)
                RegDeleteValueW(key.get(), L"Path");
        }
    }

    std::vector<std::wstring> created_;
    std::vector<std::wstring> values_;
};

TEST_F(Folders, EveryFolderIsSetWithOneTrailingBackslash) {
    SetSystemFolderVariables();
    for (const char* name : kFolderNames) {
        std::wstring value = Var(name);
        // Stops the test on a shorter value, because the check below reads the last character but
        // one.
        ASSERT_GE(value.size(), 2u) << name;
        EXPECT_EQ(value.back(), L'\\') << name;
        EXPECT_NE(value[value.size() - 2], L'\\') << name;
    }
}

TEST_F(Folders, ValuesMatchTheSystem) {
    SetSystemFolderVariables();
    WCHAR windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(Var("WINDIR"), WithBackslash(windows));
    // The drive is the first two characters of the Windows folder, a letter and the colon without
    // a backslash.
    EXPECT_EQ(Var("WINDRIVE"), std::wstring(windows, 2));
    EXPECT_EQ(Var("WINDRIVE").back(), L':');

    // The prefix is 64-bit Windows: the 32-bit program's system folder is
    // named where every program finds it, SysWOW64, never "system32",
    // which a 64-bit program (the shell, the list of installed programs)
    // takes for its own folder. Wine spells both in lower case.
#ifdef _WIN64
    EXPECT_EQ(Var("WINSYSDIR"), L"C:\\windows\\system32\\");
#else
    EXPECT_EQ(Var("WINSYSDIR"), L"C:\\windows\\syswow64\\");
#endif
    // A 32-bit program's view of Program Files is its own folder, the one
    // a 64-bit program knows as "Program Files (x86)".
#ifdef _WIN64
    EXPECT_EQ(Var("PROGRAMFILESDIR"), L"C:\\Program Files\\");
#else
    EXPECT_EQ(Var("PROGRAMFILESDIR"), L"C:\\Program Files (x86)\\");
#endif
    WCHAR temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    EXPECT_EQ(Var("TEMPDIR"), WithBackslash(temp));

    WCHAR programFiles[MAX_PATH] = {};
    // In bytes, not characters, as the registry call expects.
    DWORD size = sizeof(programFiles);
    UniqueKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ,
                            key.put()),
              ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExW(key.get(), L"ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(programFiles),
                               &size),
              ERROR_SUCCESS);
    // Checks the same variable against the registry, independently of the fixed path above.
    EXPECT_EQ(Var("PROGRAMFILESDIR"), WithBackslash(programFiles));

    // Pairs each variable with its shell folder; common and personal folders have separate
    // identifiers.
    struct Case {
        const char* name;
        int csidl;
    } cases[] = {
        {"COMMON_DESKTOPDIR", CSIDL_COMMON_DESKTOPDIRECTORY}, {"DESKTOPDIR", CSIDL_DESKTOPDIRECTORY},
        {"FONTSDIR", CSIDL_FONTS},                            {"COMMON_PROGRAMSDIR", CSIDL_COMMON_PROGRAMS},
        {"PROGRAMSDIR", CSIDL_PROGRAMS},                      {"COMMON_STARTMENUDIR", CSIDL_COMMON_STARTMENU},
        {"STARTMENUDIR", CSIDL_STARTMENU},                    {"COMMON_STARTUPDIR", CSIDL_COMMON_STARTUP},
        {"STARTUPDIR", CSIDL_STARTUP},                        {"COMMON_PERSONALDIR", CSIDL_COMMON_DOCUMENTS},
        {"PERSONALDIR", CSIDL_PERSONAL},
    };
    for (const Case& c : cases) EXPECT_EQ(Var(c.name), WithBackslash(ShellFolder(c.csidl))) << c.name;
}

TEST_F(Folders, QuickLaunchHasNoTrailingBackslash) {
    SetSystemFolderVariables();
    std::wstring expected = WithBackslash(ShellFolder(CSIDL_APPDATA)) + L"Microsoft\\Internet Explorer\\Quick Launch";
    // The fixed part alone has 40 characters. If the shell gave no folder, the expected value
    // would be just that, so this stops the test before it compares with a path that has no root.
    ASSERT_GT(expected.size(), 41u);
    EXPECT_EQ(Var("QUICKLAUNCH"), expected);
}

TEST_F(Folders, OfficeFolderComesFromTheNewestInstallroot) {
    // An existing installation would change the expected results, and the test would overwrite and
    // then delete its Path values.
    if (AnyOfficePath()) GTEST_SKIP() << "this system has an Office installation folder";
    SetSystemFolderVariables();
    // Without Office the variable is empty, and a reference to it expands to nothing, leaving
    // "[]".
    EXPECT_EQ(Var("MSOFFICEDIR"), L"");
    char16_t expanded[kVariableValueSize];
    ExpandVariables(u"[%MSOFFICEDIR%]", expanded);
    EXPECT_EQ(std::u16string(expanded), u"[]");

    // Versions are added from old to new. In the second case positions 1 and 2 have a path, 8.0
    // and 7.0, and 8.0 must win.
    struct Case {
        std::vector<int> versions;  // indexes into kOfficeKeys that get a Path
        std::wstring expected;
    } cases[] = {
        {{2}, L"C:\\Office 7.0\\"},
        {{1, 2}, L"C:\\Office 8.0\\"},
        {{0, 1, 2}, L"C:\\Office 9.0\\"},
    };
    // Only the middle path already ends in a backslash, so the cases show that one is added where
    // needed and not doubled.
    const WCHAR* const paths[] = {L"C:\\Office 9.0", L"C:\\Office 8.0\\", L"C:\\Office 7.0"};
    for (const Case& c : cases) {
        for (int i : c.versions) WriteOfficePath(kOfficeKeys[i], paths[i]);
        // Clears the value of the previous case, so the result comes from the registry as it is
        // now.
        FreeVariables();
        SetSystemFolderVariables();
        EXPECT_EQ(Var("MSOFFICEDIR"), c.expected);
        RemoveOfficePaths();
    }
}

TEST_F(Folders, ProfileSelectionCopiesCommonOrPersonalFolders) {
    SetSystemFolderVariables();
    struct Pair {
        const char* selected;
        const char* common;
        const char* personal;
    } pairs[] = {
        {"SEL_DESKTOPDIR", "COMMON_DESKTOPDIR", "DESKTOPDIR"},
        {"SEL_PROGRAMSDIR", "COMMON_PROGRAMSDIR", "PROGRAMSDIR"},
        {"SEL_STARTMENUDIR", "COMMON_STARTMENUDIR", "STARTMENUDIR"},
        {"SEL_STARTUPDIR", "COMMON_STARTUPDIR", "STARTUPDIR"},
        {"SEL_PERSONALDIR", "COMMON_PERSONALDIR", "PERSONALDIR"},
    };
    // With equal folders a selection that ignored its argument would pass unnoticed.
    ASSERT_NE(Var("PROGRAMSDIR"), Var("COMMON_PROGRAMSDIR")) << "the test needs distinct folders";
    for (int allUsers : {0, 1}) {
        SelectProfileFolders(allUsers);
        for (const Pair& p : pairs) EXPECT_EQ(Var(p.selected), Var(allUsers ? p.common : p.personal)) << p.selected;
    }
    // A copy of the moment: later changes of the source do not follow.
    std::wstring before = Var("SEL_DESKTOPDIR");
    // The loop ended with allUsers set to 1, so SEL_DESKTOPDIR was last copied from this very
    // variable.
    SetVariable("COMMON_DESKTOPDIR", u"X:\\Elsewhere\\");
    EXPECT_EQ(Var("SEL_DESKTOPDIR"), before);
}

}  // namespace
