// INI entries written into real profile files and read back with
// GetPrivateProfileStringW.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "install/ini_entries.h"
#include "options/variables.h"
#include "platform/sys.h"
#include "platform/wide.h"

namespace {

// Adds the platform family and the process id to a name, so two test processes running at the same
// time, also one of each family, never share a folder or file.
std::wstring Unique(const wchar_t* prefix) {
    return std::wstring(prefix) + (IsUnicodePlatform() ? L"-nt-" : L"-9x-") + std::to_wstring(GetCurrentProcessId());
}

// Copies at most `capacity` characters into a zeroed field. A text that fills the field leaves no
// terminating zero in it: with capacity 4, "abc" is terminated and "abcd" is not.
void SetField(char16_t* field, size_t capacity, const std::wstring& text) {
    std::memset(field, 0, capacity * sizeof(char16_t));
    std::memcpy(field, text.c_str(), std::min(text.size(), capacity) * sizeof(char16_t));
}

IniEntry Entry(int32_t location, const std::wstring& file, const std::wstring& section, const std::wstring& key,
               const std::wstring& value) {
    IniEntry e;
    std::memset(&e, 0, sizeof(e));
    e.Location = location;
    SetField(e.FileName, std::size(e.FileName), file);
    SetField(e.Section, std::size(e.Section), section);
    SetField(e.Key, std::size(e.Key), key);
    SetField(e.Value, std::size(e.Value), value);
    return e;
}

// The default "<absent>" tells a key that is not there from one with an empty value, which reads
// as "".
std::wstring ReadIni(const std::wstring& path, const std::wstring& section, const std::wstring& key) {
    WCHAR out[300];
    GetPrivateProfileStringW(section.c_str(), key.c_str(), L"<absent>", out, 300, path.c_str());
    return out;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class IniEntriesTest : public ::testing::Test {
protected:
    // The destination and system folders are temporary ones, but WINDIR names the real Windows
    // folder, so entries for location 1 do write there until the line is removed again.
    void SetUp() override {
        WCHAR temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dest_ = std::wstring(temp) + Unique(L"setup-ini-dest") + L"\\";
        sys_ = std::wstring(temp) + Unique(L"setup-ini-sys") + L"\\";
        CreateDirectoryW(dest_.c_str(), nullptr);
        CreateDirectoryW((dest_ + L"sub").c_str(), nullptr);
        CreateDirectoryW(sys_.c_str(), nullptr);
        WCHAR windows[MAX_PATH];
        GetWindowsDirectoryW(windows, MAX_PATH);
        windir_ = std::wstring(windows) + L"\\";
        SetVariable("SEL_DESTPATH", AsU16(dest_.c_str()));
        SetVariable("WINDIR", AsU16(windir_.c_str()));
        SetVariable("WINSYSDIR", AsU16(sys_.c_str()));
        name_ = Unique(L"setup-ini") + L".ini";
    }
    // Files go before their folders and `sub` before its parent, because RemoveDirectoryW only
    // removes empty folders. Paths that were never written simply fail to delete.
    void TearDown() override {
        for (const std::wstring& path : {windir_ + name_, dest_ + name_, dest_ + L"sub\\" + name_, sys_ + name_})
            DeleteFileW(path.c_str());
        RemoveDirectoryW((dest_ + L"sub").c_str());
        RemoveDirectoryW(dest_.c_str());
        RemoveDirectoryW(sys_.c_str());
    }
    std::wstring dest_, sys_, windir_, name_;
};

TEST_F(IniEntriesTest, PathByLocation) {
    struct Case {
        const char* what;
        int32_t location;
        std::wstring file;
        int result;
        std::wstring path;  // where the line must be; empty: nowhere
    };
    // Locations 0, 1 and 2 put the name behind the destination, Windows or system folder; 3 takes
    // the name as a full path. Other numbers, an empty name and a folder that does not exist must
    // give 0.
    const Case cases[] = {
        {"destination", 0, name_, 1, dest_ + name_},
        {"sub-folder of the destination", 0, L"sub\\" + name_, 1, dest_ + L"sub\\" + name_},
        {"Windows folder", 1, name_, 1, windir_ + name_},
        {"system folder", 2, name_, 1, sys_ + name_},
        {"full path", 3, sys_ + L"full-" + name_, 1, sys_ + L"full-" + name_},
        {"missing sub-folder", 0, L"missing\\" + name_, 0, L""},
        {"unknown location", 4, name_, 0, L""},
        {"negative location", -1, name_, 0, L""},
        {"empty file name", 0, L"", 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniEntry e = Entry(c.location, c.file, L"Settings", L"Mode", L"fast");
        EXPECT_EQ(ApplyIniEntry(e), c.result);
        if (c.result == 0) continue;
        EXPECT_EQ(ReadIni(c.path, L"Settings", L"Mode"), L"fast");
        // Deleted in each round, so that the check after the loop finds only files of failed
        // entries. It is also the only removal of the "full-" file, which TearDown does not know.
        DeleteFileW(c.path.c_str());
    }
    for (const std::wstring& path : {windir_ + name_, dest_ + name_, sys_ + name_})
        EXPECT_FALSE(Exists(path)) << "a failed entry wrote a file";
}

// The second write to A/Key must replace the first, an empty value must still leave its key in the
// file, and the same key in section B must stay separate.
TEST_F(IniEntriesTest, LinesInOneFile) {
    const std::wstring path = dest_ + name_;
    EXPECT_EQ(ApplyIniEntry(Entry(0, name_, L"A", L"Key", L"first")), 1);
    EXPECT_EQ(ApplyIniEntry(Entry(0, name_, L"A", L"Key", L"second")), 1);
    EXPECT_EQ(ApplyIniEntry(Entry(0, name_, L"A", L"Empty", L"")), 1);
    EXPECT_EQ(ApplyIniEntry(Entry(0, name_, L"B", L"Key", L"other")), 1);
    EXPECT_EQ(ReadIni(path, L"A", L"Key"), L"second");
    EXPECT_EQ(ReadIni(path, L"A", L"Empty"), L"");
    EXPECT_EQ(ReadIni(path, L"B", L"Key"), L"other");
}

TEST_F(IniEntriesTest, PathThatDoesNotFitIsNotCut) {
    // The folder and the name together exceed 259 characters; a cut path
    // would be another file.
    std::wstring longName(260 - dest_.size(), L'n');
    // The full path has exactly 260 characters and the cut one 259. With a folder of 60 characters
    // the name has 200, and the cut path ends after 199 of them.
    std::wstring cut = (dest_ + longName).substr(0, MAX_PATH - 1);
    ASSERT_GT(cut.size(), dest_.size()) << "the cut name must still be a file in the folder";
    EXPECT_EQ(ApplyIniEntry(Entry(0, longName, L"A", L"Key", L"x")), 0);
    EXPECT_FALSE(Exists(cut)) << "a line went to the cut name";
    // Nor anywhere else in the folder: only the fixture's sub-folder is there.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dest_ + L"*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    EXPECT_EQ(names, std::vector<std::wstring>{L"sub"});
    // Removes the cut file if the checks above failed, since TearDown could not remove a folder
    // that still holds it.
    DeleteFileW(cut.c_str());
}

}  // namespace
