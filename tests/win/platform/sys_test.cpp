// The dual system-call layer against the real (Wine) system. Every test
// runs twice: in the NT copy the wide calls are made, in the 9x copy the
// conversions and the ANSI calls.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "test_files.h"
#include "platform/handle.h"
#include "platform/sys.h"
#include "test_code_page.h"

namespace {

// The tests branch on this where the two sides differ on purpose, mostly for texts too long or
// with characters above U+00FF. It also goes into folder, file and key names, so that the two
// copies do not touch each other's data.
bool Nt() { return IsUnicodePlatform(); }

std::wstring Repeat(wchar_t c, size_t n) { return std::wstring(n, c); }

// Reads with the system's wide call instead of the layer, so a wrong conversion in a setter cannot
// be undone by the same mistake on the way back. The zeroed buffer gives an empty text if the call
// fails.
std::wstring WindowText(HWND window) {
    WCHAR text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}


// Inside this namespace the name hides the system's WriteFile. A failed ASSERT leaves just this
// helper: the test is marked as failed but runs on with the file missing.
void WriteFile(const std::wstring& path, const std::string& bytes) {
    ASSERT_TRUE(WriteWhole(path, bytes)) << "cannot write the fixture file";
}

// A fresh folder of this program's own under the temporary folder, removed
// with its contents afterwards.
class TempFolder : public testing::Test {
protected:
    void SetUp() override {
        WCHAR temp[MAX_PATH] = {};
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        dir_ = std::wstring(temp) + L"srt-sys-" + (Nt() ? L"nt-" : L"9x-") + std::to_wstring(GetCurrentProcessId());
        // A folder left behind by an earlier process with the same id is taken over instead of
        // failing the test. GetLastError is read only when the creation failed, so an older error
        // code cannot matter.
        ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    void TearDown() override {
        // Windows does not remove a folder that is some process's current one. The
        // current-directory test leaves the process inside dir_, so it has to step out before the
        // tree is deleted.
        SetCurrentDirectoryW(L"C:\\");
        ::RemoveTree(dir_);
    }
    std::wstring Path(const std::wstring& name) const { return dir_ + L"\\" + name; }

    std::wstring dir_;
};

// A key of this family's own under HKEY_CURRENT_USER, removed afterwards;
// the two copies run at the same time.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        base_ = std::wstring(L"Software\\SetupRuntimeTests\\Platform") + (Nt() ? L"NT" : L"9x");
        // A run that was broken off may have left keys here. Several tests expect a key to be
        // absent, so they need an empty start as well as the removal at the end.
        SHDeleteKeyW(HKEY_CURRENT_USER, base_.c_str());
    }
    // The shared parent key stays: deleting it while the other copy creates
    // a key below it makes that creation fail.
    void TearDown() override { SHDeleteKeyW(HKEY_CURRENT_USER, base_.c_str()); }
    std::wstring Key(const std::wstring& sub) const { return base_ + L"\\" + sub; }
    // Any failure to open counts as missing, not just an absent key.
    static bool KeyExists(const std::wstring& path) {
        UniqueKey key;
        return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    }
    struct Stored {
        // -1 stays when the key itself could not be opened. It equals neither ERROR_SUCCESS nor
        // ERROR_FILE_NOT_FOUND, so a test that expects a missing value in an existing key does not
        // pass because the key is gone.
        LONG status = -1;
        DWORD type = 0;
        DWORD size = 0;
        // Zeroed, so a text shorter than the buffer ends in a null when it is read back as WCHARs,
        // even if it was stored without one.
        BYTE data[2048] = {};
    };
    static Stored Read(const std::wstring& path, const WCHAR* name) {
        Stored s;
        UniqueKey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return s;
        // Goes in as the room in bytes and comes back as the bytes stored, which the text test
        // compares with the exact length.
        s.size = sizeof(s.data);
        s.status = RegQueryValueExW(key.get(), name, nullptr, &s.type, s.data, &s.size);
        return s;
    }
    // Puts data in place with the wide calls, so the read and delete tests do not depend on the
    // layer's own writing. Missing parent keys are created too: storing under Parent\Child also
    // makes Parent. The size is in bytes, and a text's terminator is stored only if the size
    // includes it.
    static void Store(const std::wstring& path, const WCHAR* name, DWORD type, const void* data, DWORD size) {
        UniqueKey key;
        ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, path.c_str(), key.put()), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }

    std::wstring base_;
};

// ---------------------------------------------------------------------------
// Conversions and path helpers

TEST(Conversion, NarrowFKeepsLatin1BytesAndStopsAboveIt) {
    // `fits` is false only when the buffer runs out. A stop at a character above U+00FF still
    // counts as fitting: 259 characters and the null fill the 260 bytes exactly, 260 characters
    // are cut to 259 and give false, while the last text, 401 long, stops after 100 and gives
    // true.
    struct Case {
        std::wstring in;
        std::string out;
        bool fits;
    } cases[] = {
        {L"C:\\Temp\\a.txt", "C:\\Temp\\a.txt", true},
        {L"caf\u00e9\u00ff", "caf\xe9\xff", true},
        {L"ab\u0100cd", "ab", true},
        {L"ab\u20accd", "ab", true},
        {L"", "", true},
        {Repeat(L'a', 259), std::string(259, 'a'), true},
        {Repeat(L'a', 260), std::string(259, 'a'), false},
        {Repeat(L'a', 100) + L"\u0100" + Repeat(L'b', 300), std::string(100, 'a'), true},
    };
    for (const Case& c : cases) {
        char out[260];
        // Leftover 'x' bytes make a missing terminator show up as a longer text, where a zeroed
        // buffer would hide it.
        std::memset(out, 'x', sizeof(out));
        EXPECT_EQ(NarrowF(c.in.c_str(), out), c.fits) << c.out;
        EXPECT_EQ(std::string(out), c.out);
    }
}

TEST(Conversion, WidenFGivesOneCharacterPerByte) {
    WCHAR out[8];
    // Bytes from 0x80 up must be widened as unsigned: 0xE9 becomes U+00E9, not U+FFE9. Nor does
    // the code page have a say, so 0x80 becomes U+0080.
    WidenF("a\xe9\x80\xff", out, 8);
    EXPECT_EQ(std::wstring(out), std::wstring(L"a\u00e9\u0080\u00ff"));
    // The size counts the terminator, so four places hold three letters and the null.
    WidenF("abcdefghij", out, 4);
    EXPECT_EQ(std::wstring(out), L"abc");
}

TEST(Conversion, ToAnsiCopyUsesTheCodePage) {
    EXPECT_EQ(ToAnsiCopy(nullptr), nullptr);
    char* plain = ToAnsiCopy(L"C:\\Temp");
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain, "C:\\Temp");
    // The copy belongs to the caller and is released with free.
    std::free(plain);

    WCHAR c = CodePageCharAboveLatin1();
    if (c == 0) GTEST_SKIP() << "the code page has no character above U+00FF";
    WCHAR text[] = {L'x', c, L'y', 0};
    char* copy = ToAnsiCopy(text);
    ASSERT_NE(copy, nullptr);
    // Unlike F, the code page carries the character and what follows it.
    WCHAR back[8] = {};
    MultiByteToWideChar(CP_ACP, 0, copy, -1, back, 8);
    EXPECT_EQ(std::wstring(back), std::wstring(text));
    std::free(copy);
}

TEST(PathHelpers, AddBackslashAndRemoveLastComponent) {
    // AddBackslash leaves an empty text and one that already ends in a backslash as they are.
    // RemoveLastComponent cuts at the last backslash and takes it along, so "C:\" becomes "C:" and
    // "C:\A\" loses just its end; without a backslash the whole text goes. 258 characters, the
    // added backslash and the null fill the 260 places exactly.
    struct Case {
        std::wstring in;
        std::wstring added;
        std::wstring removed;
    } cases[] = {
        {L"C:", L"C:\\", L""},
        {L"C:\\", L"C:\\", L"C:"},
        {L"C:\\A\\", L"C:\\A\\", L"C:\\A"},
        {L"C:\\A\\b.exe", L"C:\\A\\b.exe\\", L"C:\\A"},
        {L"name", L"name\\", L""},
        {L"", L"", L""},
        {L"\\", L"\\", L""},
        {Repeat(L'a', 258), Repeat(L'a', 258) + L"\\", L""},
        // A full buffer has no room for the backslash.
        {Repeat(L'a', 259), Repeat(L'a', 259), L""},
    };
    for (const Case& c : cases) {
        WCHAR path[MAX_PATH + 8];
        // The places from index MAX_PATH on serve as a guard. The longest input has 259 characters
        // and ends with its null at index 259, so a changed path[260] can only come from the
        // helper.
        std::fill(std::begin(path), std::end(path), L'#');
        wcscpy(path, c.in.c_str());
        AddBackslash(path);
        EXPECT_EQ(std::wstring(path), c.added) << "AddBackslash of a text of " << c.in.size();
        EXPECT_EQ(path[MAX_PATH], L'#') << "written past the buffer";
        wcscpy(path, c.in.c_str());
        RemoveLastComponent(path);
        EXPECT_EQ(std::wstring(path), c.removed) << "RemoveLastComponent of a text of " << c.in.size();
    }
    // Null is accepted and ignored; these two calls pass by returning.
    AddBackslash(nullptr);
    RemoveLastComponent(nullptr);
}

// ---------------------------------------------------------------------------
// Registry

// A DWORD takes every value from 0 to 4294967295 exactly; negative texts
// are stored as their 32-bit two's complement, down to the smallest long.
TEST_F(Registry, WriteValueStoresDwordsReadAsDecimalNumbers) {
    struct Case {
        const WCHAR* data;
        DWORD expected;
    } cases[] = {
        {L"12abc", 12},
        {L"abc", 0},
        {L"-5", 4294967291u},
        {L"  \t+42", 42},
        {L"", 0},
        {L"2147483647", 2147483647u},
        {L"2147483648", 2147483648u},
        {L"3000000000", 3000000000u},
        {L"4294967295", 4294967295u},
        {L"4294967296", 4294967295u},
        {L"99999999999999999999", 4294967295u},
        {L"-2147483648", 0x80000000u},
        {L"-99999999999", 0x80000000u},
        {L"7\u01008", 7},
    };
    std::wstring key = Key(L"Numbers");
    for (const Case& c : cases) {
        // The 0 after the key path asks for a DWORD, where 1 asks for a text. All cases write the
        // same value name, so each one also checks overwriting.
        ASSERT_EQ(SysRegWriteValue(HKEY_CURRENT_USER, key.c_str(), 0, L"N", c.data), 1);
        Stored s = Read(key, L"N");
        ASSERT_EQ(s.status, ERROR_SUCCESS);
        EXPECT_EQ(s.type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(s.size, 4u);
        DWORD value = 0;
        std::memcpy(&value, s.data, 4);
        EXPECT_EQ(value, c.expected) << "data of " << wcslen(c.data) << " characters";
    }
}

TEST_F(Registry, WriteValueStoresTextWithItsTerminator) {
    std::wstring key = Key(L"Texts");
    // 259 characters are the most the 9x side takes, and the empty text must still be stored with
    // its terminator.
    const std::wstring texts[] = {L"C:\\Program Files\\App\\", L"", Repeat(L'p', 259)};
    for (const std::wstring& text : texts) {
        ASSERT_EQ(SysRegWriteValue(HKEY_CURRENT_USER, key.c_str(), 1, L"S", text.c_str()), 1);
        Stored s = Read(key, L"S");
        ASSERT_EQ(s.status, ERROR_SUCCESS);
        EXPECT_EQ(s.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(std::wstring(reinterpret_cast<const WCHAR*>(s.data)), text);
        // Bytes as the wide call counts them, null included: 2 for the empty text and 520 for 259
        // characters.
        EXPECT_EQ(s.size, (text.size() + 1) * 2);
        if (!Nt()) {
            // The ANSI form hands the system one byte per character.
            char narrow[512] = {};
            DWORD size = sizeof(narrow);
            // The key path is plain ASCII, so copying it character by character gives the right
            // narrow text.
            std::string path(key.begin(), key.end());
            UniqueKey sub;
            ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, sub.put()), ERROR_SUCCESS);
            ASSERT_EQ(RegQueryValueExA(sub.get(), "S", nullptr, nullptr, reinterpret_cast<BYTE*>(narrow), &size),
                      ERROR_SUCCESS);
            // Read through the ANSI call the same value counts one byte per character: 1 for the
            // empty text, 260 for the longest.
            EXPECT_EQ(size, text.size() + 1);
        }
    }
    // The default value of a key.
    ASSERT_EQ(SysRegWriteValue(HKEY_CURRENT_USER, key.c_str(), 1, nullptr, L"default"), 1);
    // A null name means the key's unnamed default value in the write above as well as in this
    // read.
    EXPECT_EQ(std::wstring(reinterpret_cast<const WCHAR*>(Read(key, nullptr).data)), L"default");
}

TEST_F(Registry, WriteValueWithoutKeyPathWritesNothing) {
    // An empty path opens the root key itself, so a write that went ahead would leave its value
    // directly under HKEY_CURRENT_USER, outside what TearDown removes. The name is distinct so
    // that the search below finds nothing but such a stray.
    const WCHAR name[] = L"SetupRuntimeTestsStray";
    EXPECT_EQ(SysRegWriteValue(HKEY_CURRENT_USER, L"", 1, name, L"x"), 0);
    EXPECT_EQ(SysRegWriteValue(HKEY_CURRENT_USER, nullptr, 0, name, L"1"), 0);
    UniqueKey root;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"", 0, KEY_READ, root.put()), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(root.get(), name, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, TextsTooLongForTheAnsiBuffersAreNotShortened) {
    std::wstring longText = Repeat(L'd', 300);
    // With the backslash that Key adds the path has 301 characters, too many for the 9x side
    // whatever the length of base_.
    std::wstring longKey = Key(Repeat(L'k', 300 - base_.size()));
    int written = SysRegWriteValue(HKEY_CURRENT_USER, Key(L"Long").c_str(), 1, L"S", longText.c_str());
    if (Nt()) {
        EXPECT_EQ(written, 1);
        EXPECT_EQ(std::wstring(reinterpret_cast<const WCHAR*>(Read(Key(L"Long"), L"S").data)), longText);
    } else {
        EXPECT_EQ(written, 0);
        // The refusal must come before the key is created: not even an empty key may be left.
        EXPECT_FALSE(KeyExists(Key(L"Long")));
        EXPECT_EQ(SysRegWriteValue(HKEY_CURRENT_USER, longKey.c_str(), 1, L"S", L"x"), 0);
        // The first 259 characters are the key that a shortened path would have created.
        EXPECT_FALSE(KeyExists(longKey.substr(0, 259)));
    }
}

TEST_F(Registry, DeleteValueRemovesTheKeyOnlyWhenItIsEmpty) {
    std::wstring key = Key(L"App");
    std::wstring child = Key(L"Parent\\Child");
    DWORD one = 1;
    Store(key, L"A", REG_DWORD, &one, 4);
    Store(key, L"B", REG_DWORD, &one, 4);
    Store(child, L"C", REG_DWORD, &one, 4);
    // Parent now has one value and one subkey, so it can lose its value and still not be empty.
    Store(Key(L"Parent"), L"P", REG_DWORD, &one, 4);

    EXPECT_EQ(SysRegDeleteValue(HKEY_CURRENT_USER, key.c_str(), L"A"), 1);
    EXPECT_TRUE(KeyExists(key)) << "another value is left";
    // ERROR_FILE_NOT_FOUND shows that the key still opened and just the value is gone; a missing
    // key would leave -1.
    EXPECT_EQ(Read(key, L"A").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SysRegDeleteValue(HKEY_CURRENT_USER, key.c_str(), L"B"), 1);
    EXPECT_FALSE(KeyExists(key)) << "the last value went";
    EXPECT_TRUE(KeyExists(base_)) << "parents stay";

    EXPECT_EQ(SysRegDeleteValue(HKEY_CURRENT_USER, Key(L"Parent").c_str(), L"P"), 1);
    // Parent has no values left, but Child keeps it. The call still returns 1, because the result
    // reports on the value and not on the key.
    EXPECT_TRUE(KeyExists(Key(L"Parent"))) << "a key with a subkey stays";
    EXPECT_EQ(SysRegDeleteValue(HKEY_CURRENT_USER, child.c_str(), L"C"), 1);
    EXPECT_FALSE(KeyExists(child));
    // Parent now has neither values nor subkeys and stays all the same: the clean-up covers the
    // key named in the call and does not climb to its parents.
    EXPECT_TRUE(KeyExists(Key(L"Parent")));

    // A missing value still counts: the key is emptied of nothing and kept
    // while it has values.
    Store(key, L"A", REG_DWORD, &one, 4);
    EXPECT_EQ(SysRegDeleteValue(HKEY_CURRENT_USER, key.c_str(), L"Missing"), 1);
    EXPECT_TRUE(KeyExists(key));

    // A missing key gives 0, unlike the missing value above, which gives 1.
    EXPECT_EQ(SysRegDeleteValue(HKEY_CURRENT_USER, Key(L"Nowhere").c_str(), L"A"), 0);
    EXPECT_EQ(SysRegDeleteValue(HKEY_CURRENT_USER, nullptr, L"A"), 0);
}

TEST_F(Registry, ReadStringReturnsALongPathWhole) {
    std::wstring key = Key(L"Paths");
    std::wstring path = L"C:\\" + Repeat(L'x', 256);
    ASSERT_EQ(path.size(), 259u);
    // The registry counts bytes: 259 characters and the null are 260 * 2 = 520.
    Store(key, L"Path", REG_SZ, path.c_str(), static_cast<DWORD>((path.size() + 1) * 2));
    WCHAR buffer[MAX_PATH];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // The size is given in characters, so the path and its null fill the buffer to the last place.
    ASSERT_EQ(SysRegReadString(HKEY_CURRENT_USER, key.c_str(), L"Path", buffer, MAX_PATH), 1);
    EXPECT_EQ(std::wstring(buffer), path);

    EXPECT_EQ(SysRegReadString(HKEY_CURRENT_USER, key.c_str(), L"Missing", buffer, MAX_PATH), 0);
    EXPECT_EQ(SysRegReadString(HKEY_CURRENT_USER, Key(L"Nowhere").c_str(), L"Path", buffer, MAX_PATH), 0);
    EXPECT_EQ(SysRegReadString(HKEY_CURRENT_USER, nullptr, L"Path", buffer, MAX_PATH), 0);
}

TEST_F(Registry, ReadStringEndsATextStoredWithoutTerminator) {
    std::wstring key = Key(L"Bare");
    // Eight bytes are the four letters without a null, which the registry accepts and stores as
    // given.
    Store(key, L"T", REG_SZ, L"abcd", 8);
    WCHAR buffer[MAX_PATH];
    // With '#' behind the letters a missing terminator would read as "abcd####"; zeros would hide
    // it.
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    ASSERT_EQ(SysRegReadString(HKEY_CURRENT_USER, key.c_str(), L"T", buffer, MAX_PATH), 1);
    EXPECT_EQ(std::wstring(buffer), L"abcd");
}

TEST_F(Registry, ReadDwordGivesZeroForWhatIsMissing) {
    std::wstring key = Key(L"Counts");
    DWORD seven = 7;
    Store(key, L"Count", REG_DWORD, &seven, 4);
    EXPECT_EQ(SysRegReadDword(HKEY_CURRENT_USER, key.c_str(), L"Count"), 7u);
    // A missing value, a missing key and a null path all read as 0, so a caller cannot tell them
    // from a stored 0.
    EXPECT_EQ(SysRegReadDword(HKEY_CURRENT_USER, key.c_str(), L"Missing"), 0u);
    EXPECT_EQ(SysRegReadDword(HKEY_CURRENT_USER, Key(L"Nowhere").c_str(), L"Count"), 0u);
    EXPECT_EQ(SysRegReadDword(HKEY_CURRENT_USER, nullptr, L"Count"), 0u);
}

// ---------------------------------------------------------------------------
// Windows and dialogs

class DialogText : public testing::Test {
protected:
    static constexpr int kEditId = 100;
    void SetUp() override {
        parent_.reset(CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(parent_);
        // For a child window the menu argument carries the control id, by which the dialog calls
        // find it. edit_ can be a plain handle because Windows destroys child windows together
        // with their parent.
        edit_ = CreateWindowExW(0, L"EDIT", L"before", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 200, 20, parent_.get(),
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), GetModuleHandleW(nullptr),
                                nullptr);
        ASSERT_NE(edit_, nullptr);
    }
    UniqueWindow parent_;
    HWND edit_ = nullptr;
};

TEST_F(DialogText, SetDlgItemTextRefusesLongTextsOnlyOn9x) {
    struct Case {
        size_t length;
        bool setOn9x;
    } cases[] = {{1, true}, {259, true}, {260, false}, {300, false}};
    for (const Case& c : cases) {
        // Put back before each case, so that a refused text can be seen to have left the old one
        // alone.
        SetWindowTextW(edit_, L"before");
        std::wstring text = Repeat(L'z', c.length);
        BOOL result = SysSetDlgItemText(parent_.get(), kEditId, text.c_str());
        // The 9x limit is 259 characters and a null in 260 places. A longer text is refused there
        // as a whole, not cut, and the wide side takes every length in the table.
        bool set = Nt() || c.setOn9x;
        EXPECT_EQ(result != FALSE, set) << c.length;
        EXPECT_EQ(WindowText(edit_), set ? text : L"before") << c.length;
    }
}

TEST_F(DialogText, GetDlgItemTextReadsBackAndEmptiesOnAnEmptyControl) {
    // 255 characters, within the 9x limit, with one above ASCII to show that the text survives
    // both directions.
    std::wstring text = L"caf\u00e9 " + Repeat(L'q', 250);
    ASSERT_TRUE(SysSetDlgItemText(parent_.get(), kEditId, text.c_str()));
    WCHAR buffer[MAX_PATH];
    EXPECT_EQ(SysGetDlgItemText(parent_.get(), kEditId, buffer, MAX_PATH), text.size());
    EXPECT_EQ(std::wstring(buffer), text);

    SetWindowTextW(edit_, L"");
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(SysGetDlgItemText(parent_.get(), kEditId, buffer, MAX_PATH), 0u);
    // A result of 0 alone does not show that the buffer was written; the '#' must have given way
    // to a null.
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(DialogText, CharacterAboveLatin1IsCutByFAndKeptByTheCodePage) {
    WCHAR c = CodePageCharAboveLatin1();
    if (c == 0) GTEST_SKIP() << "the code page has no character above U+00FF";
    const WCHAR text[] = {L'a', L'b', c, L'c', L'd', 0};
    ASSERT_TRUE(SysSetDlgItemText(parent_.get(), kEditId, text));
    // On the 9x side the dialog call reports success but stops at the character, giving "ab".
    // SysSetWindowText below goes through the code page and keeps the whole text on both sides.
    EXPECT_EQ(WindowText(edit_), Nt() ? std::wstring(text) : L"ab");
    ASSERT_TRUE(SysSetWindowText(edit_, text));
    EXPECT_EQ(WindowText(edit_), std::wstring(text));
}

TEST(Gdi, TextOutDrawsAndLoadImageReadsAFile) {
    // A new memory DC holds a bitmap of a single pixel, so this checks the result of the call and
    // not the picture.
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(SysTextOut(dc, 0, 0, L"Setup", 5));
    DeleteDC(dc);

    // A 2x3 24-bit bitmap file.
    WCHAR temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + L"srt-image-" + (Nt() ? L"nt" : L"9x") + L".bmp";
    // Two pixels of three bytes make 6, and bitmap rows are padded to a multiple of four, hence 8.
    const int width = 2, height = 3, stride = 8;
    // 14 bytes of file header and 40 of bitmap header make 54; with three rows of 8 the file has
    // 78 bytes. The pixels can stay zero, as only the dimensions are checked.
    std::string bytes(54 + stride * height, '\0');
    // memcpy, because offsets such as 2, 10 and 18 are not aligned for a 32-bit access.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<uint32_t>(bytes.size()));
    // Where the pixels start, followed by the size of the bitmap header, width, height, one plane
    // and 24 bits per pixel.
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    put16(26, 1);
    put16(28, 24);
    WriteFile(path, bytes);
    // Zero for both sizes, without LR_DEFAULTSIZE, keeps the dimensions of the file, which are
    // compared below.
    HANDLE image = SysLoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    ASSERT_NE(image, nullptr);
    BITMAP info = {};
    GetObjectW(image, sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, width);
    EXPECT_EQ(info.bmHeight, height);
    DeleteObject(image);
    DeleteFileW(path.c_str());
    EXPECT_EQ(SysLoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

// A 24-bit top-down picture of one line of text drawn in black on white.
class TextPicture {
public:
    TextPicture() {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = kWidth;
        // A negative height puts the top row first in memory, so row y starts at y * Stride().
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        dc_ = CreateCompatibleDC(nullptr);
        // bits_ points into memory that belongs to the bitmap and is valid as long as bitmap_ is.
        bitmap_.reset(CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0));
        SelectObject(dc_, bitmap_.get());
        // Without antialiasing the text has no grey edges, so a pixel is clearly ink or
        // background.
        font_.reset(CreateFontW(24, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma"));
        SelectObject(dc_, font_.get());
    }
    // The DC goes first: the body of the destructor runs before the members are destroyed, and GDI
    // does not delete a bitmap or font properly while it is selected into a DC.
    ~TextPicture() { DeleteDC(dc_); }
    HDC dc() const { return dc_; }
    // Call it before each drawing; otherwise the ink of the previous text stays and counts in both
    // InkRight and Pixels.
    void Clear() {
        RECT all = {0, 0, kWidth, kHeight};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        GdiFlush();
    }
    std::string Pixels() {
        // GDI may hold drawing calls back in a batch, so the memory is current only after a flush.
        GdiFlush();
        return std::string(bits_, bits_ + Stride() * kHeight);
    }
    // The rightmost column with a dark pixel, or -1.
    int InkRight() {
        GdiFlush();
        int right = -1;
        // One of the three colour bytes is enough for black on white. The cast matters: as a
        // signed char white, 0xFF, would be -1 and count as dark.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (static_cast<unsigned char>(bits_[y * Stride() + x * 3]) < 128 && x > right) right = x;
        return right;
    }

private:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 40;
    // Rows are rounded up to a multiple of four bytes. 400 * 3 = 1200 is one already; a width of
    // 401 would give 1203 and be rounded to 1204.
    static int Stride() { return (kWidth * 3 + 3) & ~3; }
    HDC dc_ = nullptr;
    char* bits_ = nullptr;
    UniqueGdi bitmap_;
    UniqueGdi font_;
};

// On a double-byte code page the ANSI side needs two bytes for some
// characters: a character count handed on as a byte count draws half of
// such a text. Runs in platform_tests_zh*, where Wine takes the Chinese
// code page (936); elsewhere it has nothing to check.
TEST(Gdi, TextOutDrawsTheWholeTextOnADoubleByteCodePage) {
    CPINFO info = {};
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    if (info.MaxCharSize < 2) GTEST_SKIP() << "code page " << GetACP() << " has one byte per character";
    // Greek and Cyrillic letters: two bytes each in the East Asian code
    // pages, and drawn by the usual fonts.
    const WCHAR text[] = {0x03A9, 0x03A9, 0x0416, 0x03A9, 0x0416, 0x0416, 0};
    char narrow[32] = {};
    BOOL usedDefault = FALSE;
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof(narrow), nullptr, &usedDefault);
    // Six letters of two bytes and the null make 13. This check is what allows `whole` below to
    // count letters * 2 bytes.
    if (usedDefault || bytes != 13) GTEST_SKIP() << "code page " << GetACP() << " lacks the letters";

    // The whole text drawn by the system call of the family's own side (on
    // the 9x family as the code page's bytes): a Wine process that started
    // while another one was still filling the prefix's font cache may link
    // other fonts on the other side, so that side is no fixed measure.
    const bool wide = IsUnicodePlatform();
    auto whole = [&](HDC dc, int letters) {
        return wide ? TextOutW(dc, 2, 2, text, letters) : TextOutA(dc, 2, 2, narrow, letters * 2);
    };
    TextPicture expected;
    expected.Clear();
    ASSERT_TRUE(whole(expected.dc(), 6));
    const int wholeRight = expected.InkRight();
    // If the font drew nothing, two blank pictures would be equal and the comparisons below would
    // prove nothing.
    ASSERT_GT(wholeRight, 0) << "the font draws nothing";
    TextPicture drawn;
    drawn.Clear();
    ASSERT_TRUE(SysTextOut(drawn.dc(), 2, 2, text, 6));
    // If the count of 6 were handed on as bytes, just three letters would appear and the ink would
    // end further left. This check gives readable numbers before the full comparison.
    EXPECT_EQ(drawn.InkRight(), wholeRight);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 48000 bytes of pixels twice.
    EXPECT_TRUE(drawn.Pixels() == expected.Pixels());

    // A count below the text's length still counts characters: three
    // letters (six bytes) stop short of the whole text.
    expected.Clear();
    ASSERT_TRUE(whole(expected.dc(), 3));
    // Makes sure that three letters and six can be told apart in the picture before the layer's
    // drawing is compared.
    ASSERT_LT(expected.InkRight(), wholeRight);
    drawn.Clear();
    ASSERT_TRUE(SysTextOut(drawn.dc(), 2, 2, text, 3));
    EXPECT_TRUE(drawn.Pixels() == expected.Pixels());
}

TEST(User, UserNameMatchesTheSystem) {
    WCHAR expected[300] = {};
    DWORD expectedLength = 300;
    ASSERT_TRUE(GetUserNameW(expected, &expectedLength));
    WCHAR name[300];
    // Goes in as the room in characters and comes back as the length with the null, which both
    // sides must report alike.
    DWORD length = 300;
    ASSERT_TRUE(SysGetUserName(name, &length));
    EXPECT_EQ(std::wstring(name), std::wstring(expected));
    EXPECT_EQ(length, expectedLength);
}

// ---------------------------------------------------------------------------
// Folders of the system

TEST(SystemFolders, MatchTheWideCalls) {
    WCHAR expected[MAX_PATH] = {};
    WCHAR got[1000];

    GetWindowsDirectoryW(expected, MAX_PATH);
    // The layer is given more room than MAX_PATH here and in the calls below; the larger size must
    // change neither the text nor the returned length, which leaves out the null.
    UINT n = SysGetWindowsDirectory(got, 1000);
    EXPECT_EQ(n, wcslen(expected));
    EXPECT_EQ(std::wstring(got), std::wstring(expected));

    GetSystemDirectoryW(expected, MAX_PATH);
    n = SysGetSystemDirectory(got, 1000);
    EXPECT_EQ(n, wcslen(expected));
    EXPECT_EQ(std::wstring(got), std::wstring(expected));

    GetModuleFileNameW(nullptr, expected, MAX_PATH);
    DWORD d = SysGetModuleFileName(nullptr, got, 1000);
    EXPECT_EQ(d, wcslen(expected));
    EXPECT_EQ(std::wstring(got), std::wstring(expected));

    GetTempPathW(MAX_PATH, expected);
    d = SysGetTempPath(1000, got);
    EXPECT_EQ(d, wcslen(expected));
    EXPECT_EQ(std::wstring(got), std::wstring(expected));

    // Too small: the required size comes back; the ANSI side leaves the
    // buffer alone rather than hand back a cut folder.
    WCHAR small[4] = {L'#', L'#', L'#', L'#'};
    // At most three characters and a null fit, so a result above 3 cannot be a length written; it
    // is the size needed.
    EXPECT_GT(SysGetWindowsDirectory(small, 4), 3u);
    EXPECT_GT(SysGetTempPath(4, small), 3u);
    if (!Nt()) {
        EXPECT_EQ(small[0], L'#');
    }
}

TEST(SystemFolders, PathFromItemListIsTheWindowsFolder) {
    LPITEMIDLIST list = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_WINDOWS, &list), S_OK);
    WCHAR path[MAX_PATH];
    std::fill(std::begin(path), std::end(path), L'#');
    // The call takes no size, so the buffer must have MAX_PATH places.
    EXPECT_TRUE(SysGetPathFromIdList(list, path));
    // The shell allocated the list and leaves it to the caller to free.
    CoTaskMemFree(list);
    WCHAR expected[MAX_PATH] = {};
    GetWindowsDirectoryW(expected, MAX_PATH);
    // The shell and the system may spell the same folder with different letter case.
    EXPECT_EQ(_wcsicmp(path, expected), 0);
}

// ---------------------------------------------------------------------------
// Files

using Files = TempFolder;

TEST_F(Files, CurrentDirectoryRoundTripWithABigBuffer) {
    // This changes the folder of the whole process, and TearDown moves it away again.
    ASSERT_TRUE(SysSetCurrentDirectory(dir_.c_str()));
    WCHAR buffer[1000];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    DWORD n = SysGetCurrentDirectory(1000, buffer);
    EXPECT_EQ(n, dir_.size());
    EXPECT_EQ(std::wstring(buffer), dir_);
    // buffer[n] is the null; the place after it must be untouched, even though the stated size
    // would allow writing there.
    EXPECT_EQ(buffer[n + 1], L'#');

    WCHAR small[4] = {L'#', L'#', L'#', L'#'};
    // The size needed includes the null, so it is one more than the length returned on success.
    EXPECT_EQ(SysGetCurrentDirectory(4, small), dir_.size() + 1);
    if (!Nt()) {
        EXPECT_EQ(small[0], L'#');
    }
    EXPECT_FALSE(SysSetCurrentDirectory(Path(L"missing").c_str()));
}

TEST_F(Files, FindFileRoundTrip) {
    WriteFile(Path(L"one.txt"), "111");
    WriteFile(Path(L"two.txt"), "22222");
    WriteFile(Path(L"caf\u00e9.txt"), "c");
    WriteFile(Path(L"other.dat"), "");
    ASSERT_TRUE(CreateDirectoryW(Path(L"sub.txt").c_str(), nullptr));

    std::map<std::wstring, WIN32_FIND_DATAW> found;
    WIN32_FIND_DATAW data;
    // Filled with 0xCC before each call, so a field the layer forgets to set keeps a value that
    // the checks below notice, instead of a harmless zero or the previous file's data.
    std::memset(&data, 0xCC, sizeof(data));
    HANDLE find = SysFindFirstFile(Path(L"*.txt").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        found[data.cFileName] = data;
        std::memset(&data, 0xCC, sizeof(data));
    } while (SysFindNextFile(find, &data));
    // Read directly after the loop, before another call can replace it. Callers tell the end of
    // the list from a real failure by this code, so the layer's conversion must not disturb it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    FindClose(find);

    // Three files and the folder sub.txt; other.dat does not match the pattern.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[L"one.txt"].nFileSizeLow, 3u);
    EXPECT_EQ(found[L"two.txt"].nFileSizeLow, 5u);
    EXPECT_EQ(found[L"two.txt"].nFileSizeHigh, 0u);
    EXPECT_EQ(found[L"caf\u00e9.txt"].nFileSizeLow, 1u);
    EXPECT_TRUE(found[L"sub.txt"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(found[L"one.txt"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_NE(found[L"one.txt"].ftLastWriteTime.dwLowDateTime, 0xCCCCCCCCu);
    // The field has 14 places, so a shorter length means it was ended properly. It may be empty
    // where the file has no short name.
    EXPECT_LT(wcslen(found[L"one.txt"].cAlternateFileName), 14u);

    EXPECT_EQ(SysFindFirstFile(Path(L"*.none").c_str(), &data), INVALID_HANDLE_VALUE);
}

TEST_F(Files, TempFileNameIsCreatedInTheFolder) {
    WCHAR name[MAX_PATH] = {};
    // With 0 as the number the system picks one itself and creates the file to reserve the name.
    UINT unique = SysGetTempFileName(dir_.c_str(), L"stp", 0, name);
    ASSERT_NE(unique, 0u);
    std::wstring got = name;
    // The four characters after the folder are the backslash and the three-letter prefix.
    EXPECT_EQ(got.substr(0, dir_.size() + 4), dir_ + L"\\stp");
    EXPECT_TRUE(Exists(got));
    EXPECT_EQ(SysGetTempFileName(Path(L"missing").c_str(), L"stp", 0, name), 0u);
}

TEST_F(Files, CopyMoveAttributesAndDelete) {
    std::wstring a = Path(L"a.txt"), b = Path(L"b.txt"), c = Path(L"c.txt");
    WriteFile(a, "abc");
    EXPECT_TRUE(SysCopyFile(a.c_str(), b.c_str(), TRUE));
    // TRUE means fail if the target exists, and the copy before has just made it.
    EXPECT_FALSE(SysCopyFile(a.c_str(), b.c_str(), TRUE));
    EXPECT_TRUE(SysMoveFileEx(b.c_str(), c.c_str(), 0));
    EXPECT_FALSE(Exists(b));
    EXPECT_TRUE(SysSetFileAttributes(c.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(SysGetFileAttributes(c.c_str()) & FILE_ATTRIBUTE_READONLY);
    // Windows refuses to delete a read-only file, so the attribute has to go first.
    EXPECT_TRUE(SysSetFileAttributes(c.c_str(), FILE_ATTRIBUTE_NORMAL));
    SysDeleteFile(c.c_str());
    EXPECT_FALSE(Exists(c));
    EXPECT_EQ(SysGetFileAttributes(c.c_str()), INVALID_FILE_ATTRIBUTES);

    UniqueFile file(SysCreateFile(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    char bytes[4] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file.get(), bytes, 4, &read, nullptr));
    // Four bytes were asked for and the file has three, so the count read sets the length.
    EXPECT_EQ(std::string(bytes, read), "abc");
}

TEST_F(Files, SearchPathAndShortNames) {
    WriteFile(Path(L"found.txt"), "x");
    WCHAR buffer[MAX_PATH];
    WCHAR* part = nullptr;
    // The extension is added because the name has none. The result is the length without the null,
    // and `part` marks the file name within the found path.
    DWORD n = SysSearchPath(dir_.c_str(), L"found", L".txt", MAX_PATH, buffer, &part);
    ASSERT_EQ(n, Path(L"found.txt").size());
    EXPECT_EQ(_wcsicmp(buffer, Path(L"found.txt").c_str()), 0);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::wstring(part), L"found.txt");

    WCHAR small[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_GT(SysSearchPath(dir_.c_str(), L"found.txt", nullptr, 4, small, &part), 3u);
    if (!Nt()) {
        EXPECT_EQ(small[0], L'#');
    }
    EXPECT_EQ(SysSearchPath(dir_.c_str(), L"absent.txt", nullptr, MAX_PATH, buffer, &part), 0u);

    WCHAR expected[MAX_PATH] = {};
    // Whether a file has a short name depends on the volume, so the expected text comes from the
    // system's wide call and is not written down here.
    GetShortPathNameW(Path(L"found.txt").c_str(), expected, MAX_PATH);
    n = SysGetShortPathName(Path(L"found.txt").c_str(), buffer, MAX_PATH);
    EXPECT_EQ(n, wcslen(expected));
    EXPECT_EQ(std::wstring(buffer), std::wstring(expected));
}

TEST_F(Files, ProfileStringsAreWrittenAndDeleted) {
    std::wstring ini = Path(L"test.ini");
    auto read = [&](const WCHAR* key) {
        WCHAR value[64] = {};
        GetPrivateProfileStringW(L"Section", key, L"<none>", value, 64, ini.c_str());
        return std::wstring(value);
    };
    ASSERT_TRUE(SysWriteProfileString(L"Section", L"Key", L"Value", ini.c_str()));
    ASSERT_TRUE(SysWriteProfileString(L"Section", L"Other", L"2", ini.c_str()));
    EXPECT_EQ(read(L"Key"), L"Value");
    // A null value means delete, so the layer has to pass null on as null and not as an empty
    // text. The other key must survive.
    ASSERT_TRUE(SysWriteProfileString(L"Section", L"Other", nullptr, ini.c_str()));
    EXPECT_EQ(read(L"Other"), L"<none>");
    EXPECT_EQ(read(L"Key"), L"Value");
}

TEST_F(Files, CharacterAboveLatin1OnThe9xSide) {
    WCHAR c = CodePageCharAboveLatin1();
    if (c == 0) GTEST_SKIP() << "the code page has no character above U+00FF";
    const WCHAR nameChars[] = {L'a', L'b', c, L'c', L'd', L'.', L't', L'x', L't', 0};
    std::wstring full = Path(nameChars);
    WriteFile(full, "full");

    // Code-page members reach the file.
    EXPECT_NE(SysGetFileAttributes(full.c_str()), INVALID_FILE_ATTRIBUTES);
    // F members see the name only up to that character.
    UniqueFile opened(SysCreateFile(full.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    // The 9x side looks for "ab", which does not exist yet, so opening an existing file fails
    // there.
    EXPECT_EQ(static_cast<bool>(opened), Nt());
    // Opened with no sharing, so on the NT side the handle must be closed before the same file can
    // be opened again.
    opened.reset();
    UniqueFile created(SysCreateFile(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(created);
    created.reset();
    // CREATE_ALWAYS emptied the file with the full name on the NT side, but made a new one named
    // "ab" on the 9x side.
    EXPECT_EQ(Exists(Path(L"ab")), !Nt());
}

TEST_F(Files, PathTooLongForTheAnsiBufferIsRefused) {
    // Cut at 259 characters this would be a name in the folder.
    std::wstring name = Repeat(L'n', 300 - dir_.size() - 1);
    // Folder, backslash and name add up to exactly 300 characters, whatever the length of dir_.
    std::wstring full = Path(name);
    std::wstring cut = full.substr(0, 259);
    UniqueFile file(SysCreateFile(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    // Saved at once, since the checks below make calls that may change it. Both sides must fail,
    // but the code is fixed for the 9x side alone.
    DWORD error = GetLastError();
    EXPECT_FALSE(file);
    EXPECT_FALSE(Exists(cut));
    if (!Nt()) {
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    }
}

TEST(Modules, LibraryAndVersionInformation) {
    HMODULE module = SysLoadLibrary(L"version.dll");
    ASSERT_NE(module, nullptr);
    FreeLibrary(module);
    EXPECT_EQ(SysLoadLibrary(L"no-such-library-here.dll"), nullptr);

    WCHAR kernel[MAX_PATH] = {};
    GetSystemDirectoryW(kernel, MAX_PATH);
    wcscat(kernel, L"\\kernel32.dll");
    DWORD handle = 0;
    DWORD size = SysGetFileVersionInfoSize(kernel, &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(SysGetFileVersionInfo(kernel, handle, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // "\" asks for the fixed part of the version data. The pointer returned leads into `block`, so
    // it is valid only as long as that is.
    ASSERT_TRUE(SysVerQueryValue(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
}

// ---------------------------------------------------------------------------
// Shell

TEST(Shell, ShellExecuteExGivesAWaitableProcess) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // The first flag asks for the process handle, which the caller must then close. The second
    // keeps an error box from holding up an unattended run.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = L"cmd.exe";
    info.lpParameters = L"/c exit 3";
    info.nShow = SW_HIDE;
    ASSERT_TRUE(SysShellExecuteEx(&info));
    ASSERT_NE(info.hProcess, nullptr);
    // By the rules of ShellExecute values up to 32 are error codes, so success is anything above.
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // The code 3 comes from the parameters, so it shows that they arrived along with the file name
    // and that the handle belongs to the process started.
    EXPECT_EQ(code, 3u);
    CloseHandle(info.hProcess);
}

TEST(Shell, ShellExecuteReportsAMissingFile) {
    HINSTANCE result = SysShellExecute(nullptr, L"open", L"C:\\no\\such\\program.exe", nullptr, nullptr, SW_HIDE);
    // The returned handle is really a number here: 32 or less means that nothing was started.
    EXPECT_LE(reinterpret_cast<INT_PTR>(result), 32);
}

}  // namespace
