#include "copy_test_util.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>

#include "state/run_state.h"
#include "package/archive_catalog.h"
#include "format/language_format.h"
#include "install/uninstall_log.h"
#include "language/language_files.h"
#include "options/options_reader.h"
#include "platform/wide.h"
#include "test_files.h"
#include "test_state.h"

namespace copy_test {

// The entry starts zeroed, so a name shorter than the Name array ends in a null. The length is not
// checked here; callers must pass names that fit. All three timestamps get the same value.
ArchiveEntry Entry(const std::u16string& name, uint32_t attributes, FILETIME time) {
    ArchiveEntry e{};
    std::copy(name.begin(), name.end(), e.Name);
    e.Attributes = attributes;
    e.CreationTime = {time.dwLowDateTime, time.dwHighDateTime};
    e.LastAccessTime = e.CreationTime;
    e.LastWriteTime = e.CreationTime;
    return e;
}

FILETIME TimeOf(uint16_t year, uint16_t month, uint16_t day) {
    SYSTEMTIME s{};
    s.wYear = year;
    s.wMonth = month;
    s.wDay = day;
    // Noon keeps the calendar date unchanged when the time is shifted by less than twelve hours,
    // as most time zone conversions do.
    s.wHour = 12;
    FILETIME f{};
    SystemTimeToFileTime(&s, &f);
    return f;
}

// Closes the previous catalog first, so even a false result for empty or unwritable data leaves no
// earlier archive open.
bool OpenCatalog(const std::wstring& path, const Bytes& dat) {
    Catalog.Close();
    if (dat.empty() || !archive_test::WriteBytes(path, dat)) return false;
    bool outOfSpace = false;
    return Catalog.Open(nullptr, path.c_str(), nullptr, outOfSpace);
}

PlacementContext RunContext(PlacementSink& records, const PlacementCalls& calls) {
    return PlacementContext{
        .Catalog = Catalog,
        .Records = records,
        .Overwriting = AsMode<Overwrite>(Options.Main.OverwriteMode),
        .NoSelfRegistration = Options.Main.NoSelfRegistration != 0,
        .AppName = AsW(Options.Main.AppName),
        .BytesToCopy = BytesToCopy,
        .BytesCopied = BytesCopied,
        .RestartNeeded = RestartNeeded,
        .Calls = calls,
    };
}

void InstallErrorTexts() {
    auto table = std::make_unique<LanguageTable>();
    // The texts all differ, so the wording of a message box tells a test which error was raised.
    table->Entries = {{"ErrorText|BrokenDat", u"Broken archive"},
                      {"ErrorText|TempFileErr", u"No temporary file"},
                      {"ErrorText|TempFileTimeErr", u"No file times"},
                      {"ErrorText|CreateDirErr", u"No folder"},
                      {"ErrorText|Aborted", u"%s is not complete."}};
    SetLanguageTables(std::move(table), nullptr);
}

namespace {

std::vector<CopyingWindow::Message> g_messages;

LRESULT CALLBACK RecordProgress(HWND window, UINT code, WPARAM w, LPARAM l) {
    // Both messages are recorded in arrival order and then passed to DefWindowProcW, which keeps
    // no range or position, so the sender gets 0 back.
    if (code == PBM_SETRANGE || code == PBM_SETPOS) g_messages.push_back({code, w, l});
    return DefWindowProcW(window, code, w, l);
}

}  // namespace

CopyingWindow::CopyingWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordProgress;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CopyTestProgress";
    // From the second window on, registration fails because the class already exists; the result
    // is ignored since the first registration still serves.
    RegisterClassW(&wc);
    window_ = CreateWindowW(L"STATIC", L"copying", WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                            nullptr);
    // The recording class takes the place of a real progress bar under control id 131. The
    // children are destroyed together with window_.
    CreateWindowW(L"CopyTestProgress", L"", WS_CHILD, 0, 0, 10, 10, window_, reinterpret_cast<HMENU>(131), nullptr,
                  nullptr);
    CreateWindowW(L"STATIC", L"", WS_CHILD, 0, 20, 10, 10, window_, reinterpret_cast<HMENU>(102), nullptr, nullptr);
    // The list is shared by all instances, so it is emptied here to drop messages left from an
    // earlier window.
    g_messages.clear();
}

CopyingWindow::~CopyingWindow() { DestroyWindow(window_); }

std::vector<CopyingWindow::Message>& CopyingWindow::Messages() { return g_messages; }

std::wstring CopyingWindow::NameShown() const {
    WCHAR text[300] = {};
    GetDlgItemTextW(window_, 102, text, 300);
    return text;
}

RecordingLog::RecordingLog(const std::wstring& path) : path_(path), log_(new UninstallLog) {
    static_cast<UninstallLog*>(log_)->Attach(
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr), path.c_str(),
        path.c_str());
}

RecordingLog::~RecordingLog() {
    // The log is deleted before its file, because a handle opened without delete sharing would
    // make DeleteFileW fail. The cast gives delete the real type, so the destructor runs.
    delete static_cast<UninstallLog*>(log_);
    DeleteFileW(path_.c_str());
}

UninstallLog& RecordingLog::Log() { return *static_cast<UninstallLog*>(log_); }

// Call this after the last write, since it closes the log. An unreadable file gives an empty list.
std::vector<LogRecord> RecordingLog::Records() {
    std::vector<LogRecord> records;
    // The log shares no writing; the run is over once it is read.
    Log().Close();
    Bytes bytes;
    if (!archive_test::ReadBytes(path_, bytes)) return records;
    // A record is an 8-byte header, with its type in byte 0 and the payload size in bytes 4 to 7,
    // followed by the payload. With size 6 holding "AB" and a null, the path is "AB" and the next
    // record starts 14 bytes on.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint32_t size = archive_test::GetU32(bytes, at + 4);
        // A record cut off by the end of the file ends the walk; the complete ones before it are
        // still returned.
        if (at + 8 + size > bytes.size()) break;
        std::wstring path;
        for (size_t i = 0; i + 1 < size; i += 2) {
            // Characters are stored low byte first: 0x41 then 0x00 gives "A".
            auto c = static_cast<wchar_t>(bytes[at + 8 + i] | (bytes[at + 9 + i] << 8));
            if (c == 0) break;
            path += c;
        }
        records.push_back({bytes[at], path});
        at += 8 + size;
    }
    return records;
}

std::wstring ReadText(const std::wstring& path) {
    Bytes bytes;
    if (!archive_test::ReadBytes(path, bytes)) return L"<missing>";
    // Widens byte by byte without decoding, so it suits ASCII content. An empty file gives an
    // empty string, distinct from the missing marker.
    return std::wstring(bytes.begin(), bytes.end());
}

bool WriteText(const std::wstring& path, const std::string& text) {
    return archive_test::WriteBytes(path, Bytes(text.begin(), text.end()));
}

std::wstring ProgramFolder() {
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    return p.substr(0, p.rfind(L'\\') + 1);
}

::testing::AssertionResult OneSetupWarning(const std::vector<SeenBox>& boxes, const std::wstring& text) {
    // The count is checked first, which makes boxes[0] valid below.
    if (boxes.size() != 1) return ::testing::AssertionFailure() << boxes.size() << " message boxes, not 1";
    const SeenBox& box = boxes[0];
    if (box.caption != L"Setup V2.41")
        return ::testing::AssertionFailure() << "caption " << ::testing::PrintToString(box.caption);
    if (box.text != text)
        return ::testing::AssertionFailure() << "text " << ::testing::PrintToString(box.text) << ", not "
                                             << ::testing::PrintToString(text);
    if (box.icon != StandardIconFor(MB_ICONWARNING)) return ::testing::AssertionFailure() << "not the warning icon";
    return ::testing::AssertionSuccess();
}

void CopyTest::SetUp() {
    ResetRunState();
    // Must follow the reset, as must the option below, so that the reset cannot undo them.
    InstallErrorTexts();
    Options.Main.NoSelfRegistration = 1;
    // Fails if the folder already exists, so a test never starts on leftovers; the test body is
    // then skipped, but TearDown still runs.
    ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
}

void CopyTest::TearDown() {
    // A group walk leaves the current directory in the target; the folder
    // must be free to go.
    SetCurrentDirectoryW(ProgramFolder().c_str());
    ResetRunState();
    DeleteFileW(dat_.c_str());
    ::RemoveTree(target_);
}

std::wstring PendingRenames() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return L"<no key>";
    std::vector<WCHAR> value(1 << 16);
    DWORD size = static_cast<DWORD>(value.size() * sizeof(WCHAR));
    LONG status = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return L"<none>";
    // The size comes back in bytes, so 40 bytes make 20 characters. The value is a list of
    // null-separated strings, and building by length keeps the text after the first null.
    return std::wstring(value.data(), size / sizeof(WCHAR));
}

}  // namespace copy_test
