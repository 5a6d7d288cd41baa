// CreatePath against the real (Wine) file system, in both of its forms:
// the wide form takes the ANSI side in the 9x copy of this program, and the
// 8-bit form is run directly in both copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "test_files.h"
#include "archive/create_path.h"
#include "format/uninstall_log_format.h"
#include "install/uninstall_log.h"
#include "platform/sys.h"

namespace {

bool IsFolder(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}


std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += static_cast<char>(c);
    return out;
}

void MakeFile(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

enum class Form { Wide, Narrow };

bool Create(Form form, const std::wstring& path) {
    return form == Form::Wide ? CreatePath(path.c_str()) : CreatePath(Narrow(path).c_str());
}

class CreatePathTest : public testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        WCHAR temp[MAX_PATH] = {};
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        base_ = std::wstring(temp) + L"srt-cp-" + (IsUnicodePlatform() ? L"nt-" : L"9x-") +
                (GetParam() == Form::Wide ? L"w-" : L"a-") + std::to_wstring(GetCurrentProcessId());
        RemoveTree(base_);
        ASSERT_TRUE(CreateDirectoryW(base_.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((base_ + L"\\have").c_str(), nullptr));
        MakeFile(base_ + L"\\file.txt");
    }
    void TearDown() override {
        SetCurrentDirectoryW(L"C:\\");
        RemoveTree(base_);
    }
    // Every folder below the base, as relative names, sorted.
    std::vector<std::wstring> Folders(const std::wstring& rel = L"") const {
        std::vector<std::wstring> out;
        WIN32_FIND_DATAW data;
        std::wstring dir = rel.empty() ? base_ : base_ + L"\\" + rel;
        HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return out;
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L".." || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
            std::wstring child = rel.empty() ? name : rel + L"\\" + name;
            out.push_back(child);
            for (auto& f : Folders(child)) out.push_back(f);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::wstring base_;
};

struct Case {
    const wchar_t* name;
    const wchar_t* path;  // below the base
    bool result;
    std::vector<std::wstring> folders;  // all folders below the base afterwards
};

TEST_P(CreatePathTest, AbsolutePaths) {
    const Case cases[] = {
        {L"existing folder", L"have", false, {L"have"}},
        {L"existing file", L"file.txt", false, {L"have"}},
        {L"one missing level", L"have\\new", true, {L"have", L"have\\new"}},
        {L"nested levels", L"a\\b\\c", true, {L"a", L"a\\b", L"a\\b\\c", L"have"}},
        {L"trailing backslash", L"t\\u\\", true, {L"have", L"t", L"t\\u"}},
        {L"file in the way", L"file.txt\\sub\\deeper", false, {L"have"}},
        {L"levels made before a failing one stay", L"m\\n\\bad|name\\z", false, {L"have", L"m", L"m\\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        std::wstring path = base_ + L"\\" + c.path;
        EXPECT_EQ(Create(GetParam(), path), c.result);
        EXPECT_EQ(Folders(), c.folders);
        // Start every case from the same tree.
        for (const auto& f : Folders()) {
            if (f != L"have") RemoveTree(base_ + L"\\" + f);
        }
    }
}

TEST_P(CreatePathTest, EmptyNullAndTooLong) {
    EXPECT_FALSE(CreatePath(static_cast<const WCHAR*>(nullptr)));
    EXPECT_FALSE(CreatePath(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(Create(GetParam(), L""));
    // 259 characters is the limit; a longer path is refused whole rather
    // than cut to a shorter one.
    std::wstring longPath = base_ + L"\\long\\" + std::wstring(300 - base_.size(), L'x');
    EXPECT_FALSE(Create(GetParam(), longPath));
    EXPECT_FALSE(Exists(base_ + L"\\long"));
}

TEST_P(CreatePathTest, MissingDrive) {
    DWORD drives = GetLogicalDrives();
    wchar_t letter = 0;
    for (wchar_t c = L'Y'; c >= L'D'; --c) {
        if (!(drives & (1u << (c - L'A')))) {
            letter = c;
            break;
        }
    }
    ASSERT_NE(letter, 0);
    std::wstring path = std::wstring(1, letter) + L":\\srt-none\\x";
    EXPECT_FALSE(Create(GetParam(), path));
}

TEST_P(CreatePathTest, RelativeNames) {
    ASSERT_TRUE(SetCurrentDirectoryW(base_.c_str()));
    // A single name is made in the current folder.
    EXPECT_TRUE(Create(GetParam(), L"data"));
    EXPECT_TRUE(IsFolder(base_ + L"\\data"));
    // The first two levels of a relative path are never made: it works only
    // one level at a time.
    EXPECT_FALSE(Create(GetParam(), L"r1\\r2"));
    EXPECT_FALSE(Exists(base_ + L"\\r1"));
    EXPECT_TRUE(Create(GetParam(), L"have\\r3"));
    EXPECT_TRUE(IsFolder(base_ + L"\\have\\r3"));
}

// Wine reaches \\server\share through the prefix's "unc" device folder, so
// a share is a folder made there (through the Z: drive).
TEST_P(CreatePathTest, UncPath) {
    WCHAR prefix[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) GTEST_SKIP() << "not running under Wine";
    std::wstring unixPrefix = prefix;
    for (auto& c : unixPrefix) {
        if (c == L'/') c = L'\\';
    }
    std::wstring server = L"srt" + std::to_wstring(GetCurrentProcessId()) + (GetParam() == Form::Wide ? L"w" : L"a");
    std::wstring uncRoot = L"Z:" + unixPrefix + L"\\dosdevices\\unc";
    std::wstring serverDir = uncRoot + L"\\" + server;
    CreateDirectoryW(uncRoot.c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW(serverDir.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((serverDir + L"\\share").c_str(), nullptr));
    std::wstring unc = L"\\\\" + server + L"\\share";
    if (!IsFolder(unc)) {
        RemoveTree(serverDir);
        GTEST_SKIP() << "this Wine does not map UNC paths to its unc folder";
    }

    EXPECT_TRUE(Create(GetParam(), unc + L"\\dir"));
    EXPECT_TRUE(IsFolder(serverDir + L"\\share\\dir"));
    EXPECT_FALSE(Create(GetParam(), unc + L"\\dir"));
    // A missing share is tried as a folder below the server and made.
    EXPECT_TRUE(Create(GetParam(), unc + L"2\\dir"));
    EXPECT_TRUE(IsFolder(serverDir + L"\\share2\\dir"));
    // A server that does not exist cannot be made.
    EXPECT_FALSE(Create(GetParam(), L"\\\\" + server + L"-none\\share\\dir"));
    RemoveTree(serverDir);
    // Left only when no other test program has a server there.
    RemoveDirectoryW(uncRoot.c_str());
}

INSTANTIATE_TEST_SUITE_P(Forms, CreatePathTest, testing::Values(Form::Wide, Form::Narrow),
                         [](const testing::TestParamInfo<Form>& p) {
                             return p.param == Form::Wide ? "Wide" : "Narrow";
                         });

// On the 9x family a character above U+00FF cannot be passed on; the wide
// form refuses such a path instead of making the shorter folder in front
// of it. On the NT family it is made as given.
TEST(CreatePathWide, CharacterAboveLatin1) {
    WCHAR temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    std::wstring base = std::wstring(temp) + L"srt-cpu-" + std::to_wstring(GetCurrentProcessId());
    std::wstring path = base + L"\\ab\x20AC" L"cd";
    if (IsUnicodePlatform()) {
        EXPECT_TRUE(CreatePath(path.c_str()));
        EXPECT_TRUE(IsFolder(path));
    } else {
        EXPECT_FALSE(CreatePath(path.c_str()));
        EXPECT_FALSE(Exists(base + L"\\ab"));
    }
    RemoveTree(base);
}

// The install run records a folder for uninstall only when CreatePath made
// it; a folder that was there before belongs to someone else.
TEST(CreatePathWide, OnlyCreatedFoldersAreLogged) {
    WCHAR temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    std::wstring base = std::wstring(temp) + L"srt-cpl-" + std::to_wstring(GetCurrentProcessId());
    RemoveTree(base);
    ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((base + L"\\Old Group").c_str(), nullptr));

    UninstallLog log;
    UninstallLogSetup setup;
    setup.Destination = base.c_str();
    setup.ExtensionFolder = base.c_str();
    ASSERT_TRUE(OpenUninstallLog(log, L"Uninstall0001.DAT", setup));
    for (const wchar_t* group : {L"\\Old Group", L"\\New Group\\Sub", L"\\New Group\\Sub"}) {
        std::wstring folder = base + group;
        if (CreatePath(folder.c_str())) LogDirectory(log, folder.c_str());
    }
    CloseUninstallLog(log);

    std::vector<uint8_t> bytes;
    {
        std::ifstream in(Narrow(base + L"\\Uninstall0001.DAT"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    UninstallLogContent content;
    ASSERT_TRUE(ParseUninstallLog(bytes, content));
    ASSERT_EQ(content.Records.size(), 1u);
    EXPECT_EQ(content.Records[0].Kind, LogRecordKind::Directory);
    std::wstring expected = base + L"\\New Group\\Sub";
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(std::get<LogPathPayload>(content.Records[0].Payload).Path)),
              expected);
    RemoveTree(base);
}

}  // namespace
