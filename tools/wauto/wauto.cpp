// wauto: starts a program with an exact command line and drives its
// windows, for the end-to-end tests (which run it under Wine) and the demo.
//
// Two ways to run it:
//
//   wauto.exe                 line protocol on standard input and output
//   wauto.exe demo [--interactive] [--shots FOLDER] [--timeout SECONDS]
//                  PROGRAM [ARGS...]
//
// Protocol: one request per line, UTF-8. A request is tab-separated fields:
// the command name, then "key=value" fields; inside a field "\\", "\t",
// "\n" and "\r" stand for a backslash, tab, line feed and carriage return.
// Every request gets exactly one answer line, a JSON object with "ok" true
// and the command's values, or "ok" false and "error". Window handles are
// decimal numbers; timeouts are in milliseconds.
//
//   start cmdline=TEXT [dir=FOLDER]                 -> pid
//   windows [pid=N | any=1] [visible=0]             -> windows: [...]
//   wait_window [caption=T] [class=C] [timeout=MS] [pid=N | any=1] [visible=0]
//                                                   -> hwnd, caption, class, pid
//   wait_gone hwnd=H [timeout=MS] [hidden=1]        -> (gone or, with hidden, invisible)
//   children hwnd=H                                 -> controls: [...]
//   client hwnd=H                                   -> rect (the client area, screen pixels)
//   text hwnd=H [id=N]                              -> text
//   click hwnd=H id=N [how=command]                 -> (posted)
//   set_text hwnd=H id=N text=T                     -> (sent)
//   key hwnd=H [id=N] vk=NAME|NUMBER [mods=M]       -> (posted; sent with mods)
//   items hwnd=H id=N                               -> items: [...], selected
//   select hwnd=H id=N (index=I | text=T) [notify=change|dblclk]
//                                                   -> index, text (set; the notification posted)
//   scroll hwnd=H id=N to=top|bottom|pagedown       -> (posted)
//   view hwnd=H id=N                                -> top, count (and selection for an edit)
//   screenshot hwnd=H file=PATH.bmp                 -> width, height
//   wait_exit [timeout=MS]                          -> exit_code (signed 32-bit)
//   kill                                            -> exit_code
//   stop_at log=PATH text=T [nth=N] [how=kill|freeze] [timeout=MS]
//                                                   -> found, line, exit_code (kill)
//   quit                                            -> (ends wauto; the started program is killed if it still runs)
//
// Queries of the machine's state as a Windows program sees it (registry,
// shell links, file times and attributes, profile files), for what the
// tests cannot read exactly from Linux:
//
//   reg_read root=HKCU|HKLM|HKCR|HKU key=K value=NAME  -> key_exists, exists, type, data
//   reg_values root=R key=K                         -> exists, values: [...], keys: [...]
//   link_read file=PATH.lnk                         -> exists, path, arguments, working_dir,
//                                                      description, icon_file, icon_index,
//                                                      show_cmd, hotkey
//   file_info path=PATH                             -> exists, attributes, creation, last_access,
//                                                      last_write, size
//   ini_read file=PATH section=S key=K              -> exists, value
//
// An empty value name is the key's default value. Registry data is a string
// for REG_SZ and REG_EXPAND_SZ (without the closing NULs), a number for
// REG_DWORD and REG_QWORD, a list of strings for REG_MULTI_SZ and a string
// of hexadecimal digits for every other type. A registry value entry has
// name, type, data. File times are FILETIME values as numbers (100 ns units
// since 1601, UTC). A link's path is the raw one, environment variables
// left unexpanded.
//
// stop_at watches the log file the started program writes (its /LOG) and,
// the moment a line holding T appears (the N-th such line, default the
// first), stops the program: how=kill ends it with TerminateProcess, as a
// crash or "End task" does; how=freeze suspends every thread of it and
// leaves it so (a power cut is then modelled by the caller: keep the disk
// as it is, kill, put the disk back). found is false when the program ended
// first; a timeout is an error. The log is read as it grows, every
// millisecond, so the stop falls on that line or within a step or two of
// it.
//
// A window list entry has hwnd, class, caption, visible, enabled, pid,
// rect; a control entry has hwnd, parent, id, class, text, style, visible,
// enabled, checked, rect. A rect is [left, top, right, bottom] in screen
// pixels (the whole window, frame included).
//
// items and select work on list boxes and combo boxes, owner-drawn ones
// included when they keep their strings (LBS_HASSTRINGS, CBS_HASSTRINGS);
// selected is the selected item's index, -1 when none is. select sets the
// selection, then posts what a user's click would make the control tell
// its parent: LBN_SELCHANGE or CBN_SELCHANGE (notify=change, the default),
// or for a double click on the item (notify=dblclk) that and then
// LBN_DBLCLK or CBN_DBLCLK.
// text= matches an item exactly, case included, the first of equal ones.
// scroll posts WM_VSCROLL to the control, as its scroll bar does. view
// gives the first visible item of a list or line of an edit (rich edits
// included) and the number of items or lines; for an edit also selection,
// [start, end] in characters (EM_GETSEL, which counts to 65535).
//
// mods= holds modifier keys (ctrl, shift, alt, joined by "+": mods=ctrl+shift)
// down while the key is pressed. Such a key is sent to the window procedure,
// not posted, and so passes by the program's message loop: it works for what
// a control does with the key itself (Ctrl+End in an edit), not for dialog
// navigation or accelerators.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kDefaultTimeoutMs = 10000;
constexpr UINT kSendTimeoutMs = 5000;

struct Failure {
    std::wstring message;
};

[[noreturn]] void Fail(std::wstring message) { throw Failure{std::move(message)}; }

std::wstring LastErrorText(const wchar_t* what) {
    return std::wstring(what) + L" failed (error " + std::to_wstring(GetLastError()) + L")";
}

// ---- text conversion and output --------------------------------------

std::wstring FromUtf8(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string ToUtf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Written straight to the handle: every line must reach the reader at once,
// and a C runtime buffer would hold it back when the output is a pipe.
void WriteOut(const std::wstring& text) {
    std::string bytes = ToUtf8(text);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(out, p, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
        p += written;
        left -= written;
    }
}

std::wstring JsonQuote(const std::wstring& s) {
    std::wstring q = L"\"";
    for (wchar_t c : s) {
        switch (c) {
        case L'"': q += L"\\\""; break;
        case L'\\': q += L"\\\\"; break;
        case L'\n': q += L"\\n"; break;
        case L'\r': q += L"\\r"; break;
        case L'\t': q += L"\\t"; break;
        default:
            if (c < 0x20) {
                wchar_t buf[8];
                swprintf(buf, 8, L"\\u%04x", static_cast<unsigned>(c));
                q += buf;
            } else {
                q += c;
            }
        }
    }
    return q + L"\"";
}

class Json {
public:
    Json& Str(const wchar_t* key, const std::wstring& value) { return Raw(key, JsonQuote(value)); }
    Json& Int(const wchar_t* key, long long value) { return Raw(key, std::to_wstring(value)); }
    Json& UInt(const wchar_t* key, unsigned long long value) { return Raw(key, std::to_wstring(value)); }
    Json& Bool(const wchar_t* key, bool value) { return Raw(key, value ? L"true" : L"false"); }
    Json& Raw(const wchar_t* key, const std::wstring& value) {
        if (!body_.empty()) body_ += L",";
        body_ += JsonQuote(key) + L":" + value;
        return *this;
    }
    Json& Merge(const Json& other) {
        if (!body_.empty() && !other.body_.empty()) body_ += L",";
        body_ += other.body_;
        return *this;
    }
    std::wstring Text() const { return L"{" + body_ + L"}"; }

private:
    std::wstring body_;
};

std::wstring JsonArray(const std::vector<Json>& items) {
    std::wstring a = L"[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) a += L",";
        a += items[i].Text();
    }
    return a + L"]";
}

std::wstring JsonStrings(const std::vector<std::wstring>& items) {
    std::wstring a = L"[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) a += L",";
        a += JsonQuote(items[i]);
    }
    return a + L"]";
}

// ---- requests ----------------------------------------------------------

class LineReader {
public:
    explicit LineReader(HANDLE in) : in_(in) {}
    bool Next(std::string& line) {
        for (;;) {
            size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            }
            char chunk[4096];
            DWORD got = 0;
            if (!ReadFile(in_, chunk, sizeof chunk, &got, nullptr) || got == 0) {
                if (buf_.empty()) return false;
                line.swap(buf_);
                buf_.clear();
                return true;
            }
            buf_.append(chunk, got);
        }
    }

private:
    HANDLE in_;
    std::string buf_;
};

std::wstring Unescape(const std::wstring& field) {
    std::wstring out;
    for (size_t i = 0; i < field.size(); ++i) {
        wchar_t c = field[i];
        if (c == L'\\' && i + 1 < field.size()) {
            wchar_t n = field[++i];
            switch (n) {
            case L'n': out += L'\n'; break;
            case L't': out += L'\t'; break;
            case L'r': out += L'\r'; break;
            case L'\\': out += L'\\'; break;
            default: Fail(std::wstring(L"unknown escape \\") + n);
            }
        } else {
            out += c;
        }
    }
    return out;
}

struct Request {
    std::wstring command;
    std::map<std::wstring, std::wstring> args;

    bool Has(const wchar_t* key) const { return args.count(key) != 0; }
    const std::wstring& Get(const wchar_t* key) const {
        auto it = args.find(key);
        if (it == args.end()) Fail(std::wstring(L"missing ") + key + L"=");
        return it->second;
    }
    long long Number(const wchar_t* key) const {
        const std::wstring& v = Get(key);
        wchar_t* end = nullptr;
        long long n = wcstoll(v.c_str(), &end, 0);
        if (v.empty() || *end != L'\0') Fail(std::wstring(key) + L" is not a number: " + v);
        return n;
    }
    long long Number(const wchar_t* key, long long fallback) const { return Has(key) ? Number(key) : fallback; }
    bool Flag(const wchar_t* key, bool fallback) const { return Number(key, fallback ? 1 : 0) != 0; }
    DWORD Timeout() const {
        long long t = Number(L"timeout", kDefaultTimeoutMs);
        if (t < 0 || t > 0x7fffffffLL) Fail(L"timeout out of range");
        return static_cast<DWORD>(t);
    }
};

Request Parse(const std::wstring& line) {
    Request r;
    size_t start = 0;
    bool first = true;
    for (;;) {
        size_t tab = line.find(L'\t', start);
        std::wstring field = line.substr(start, tab == std::wstring::npos ? std::wstring::npos : tab - start);
        if (first) {
            r.command = field;
            first = false;
        } else {
            size_t eq = field.find(L'=');
            if (eq == std::wstring::npos) Fail(L"field without '=': " + field);
            r.args[field.substr(0, eq)] = Unescape(field.substr(eq + 1));
        }
        if (tab == std::wstring::npos) break;
        start = tab + 1;
    }
    return r;
}

// ---- the started program -----------------------------------------------

struct Target {
    HANDLE process = nullptr;
    DWORD pid = 0;
};
Target g_target;

class Deadline {
public:
    explicit Deadline(DWORD ms) : start_(GetTickCount()), ms_(ms) {}
    bool Passed() const { return GetTickCount() - start_ >= ms_; }

private:
    DWORD start_;
    DWORD ms_;
};

bool TargetRunning() {
    return g_target.process && WaitForSingleObject(g_target.process, 0) == WAIT_TIMEOUT;
}

long long TargetExitCode() {
    DWORD code = 0;
    GetExitCodeProcess(g_target.process, &code);
    return static_cast<int32_t>(code);
}

DWORD StartProgram(const std::wstring& cmdline, const std::wstring* dir, HANDLE* process) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Without standard handles of its own, a console program (reg.exe, say)
    // would be given ours and write into the protocol's answers.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = nullptr;
    si.hStdError = nullptr;
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> buf(cmdline.begin(), cmdline.end());
    buf.push_back(L'\0');
    // No handles are inherited: the program must not hold our pipes open.
    if (!CreateProcessW(nullptr, buf.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        dir && !dir->empty() ? dir->c_str() : nullptr, &si, &pi))
        Fail(LastErrorText(L"CreateProcess"));
    CloseHandle(pi.hThread);
    *process = pi.hProcess;
    return pi.dwProcessId;
}

// ---- windows -------------------------------------------------------------

std::wstring ClassOf(HWND h) {
    wchar_t buf[256];
    int n = GetClassNameW(h, buf, 256);
    return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// WM_GETTEXT is marshalled across processes and gives what the control
// really holds (an edit's current contents included); the timeout keeps a
// hung program from hanging the helper.
std::wstring TextOf(HWND h) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &len)) {
        wchar_t buf[1024];
        int n = GetWindowTextW(h, buf, 1024);
        return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
    std::vector<wchar_t> buf(len + 2, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG,
                        kSendTimeoutMs, &got);
    return std::wstring(buf.data(), got < buf.size() ? got : 0);
}

std::wstring CaptionOf(HWND h) {
    wchar_t buf[1024];
    int n = GetWindowTextW(h, buf, 1024);
    return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

long long HandleNumber(HWND h) { return static_cast<long long>(reinterpret_cast<uintptr_t>(h)); }

std::wstring RectJson(const RECT& rc) {
    return L"[" + std::to_wstring(rc.left) + L"," + std::to_wstring(rc.top) + L"," + std::to_wstring(rc.right) +
           L"," + std::to_wstring(rc.bottom) + L"]";
}

// A window that went away meanwhile has no rectangle: all zeros then, as
// its other fields are empty.
std::wstring WindowRectJson(HWND h) {
    RECT rc{};
    if (!GetWindowRect(h, &rc)) rc = RECT{};
    return RectJson(rc);
}

HWND WindowArg(const Request& r) {
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(r.Number(L"hwnd")));
    if (!IsWindow(h)) Fail(L"no window " + r.Get(L"hwnd"));
    return h;
}

struct ChildSearch {
    int id;
    HWND found;
};

// Enumeration callbacks are plain functions: i686 needs them stdcall.
BOOL CALLBACK FindControlProc(HWND h, LPARAM p) {
    auto* search = reinterpret_cast<ChildSearch*>(p);
    if (GetDlgCtrlID(h) != search->id) return TRUE;
    search->found = h;
    return FALSE;
}

HWND FindControl(HWND parent, int id) {
    ChildSearch s{id, nullptr};
    EnumChildWindows(parent, FindControlProc, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND ControlArg(const Request& r) {
    HWND parent = WindowArg(r);
    long long id = r.Number(L"id");
    HWND h = FindControl(parent, static_cast<int>(id));
    if (!h) Fail(L"no control " + std::to_wstring(id) + L" in window " + r.Get(L"hwnd"));
    return h;
}

struct WindowQuery {
    DWORD pid = 0;  // 0: any process
    bool visibleOnly = true;
    const std::wstring* caption = nullptr;
    const std::wstring* cls = nullptr;
    std::vector<HWND> found;
};

BOOL CALLBACK TopWindowsProc(HWND h, LPARAM p) {
    auto* query = reinterpret_cast<WindowQuery*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (query->pid && pid != query->pid) return TRUE;
    if (query->visibleOnly && !IsWindowVisible(h)) return TRUE;
    if (query->cls && ClassOf(h) != *query->cls) return TRUE;
    if (query->caption && CaptionOf(h) != *query->caption) return TRUE;
    query->found.push_back(h);
    return TRUE;
}

std::vector<HWND> TopWindows(WindowQuery& q) {
    q.found.clear();
    EnumWindows(TopWindowsProc, reinterpret_cast<LPARAM>(&q));
    return q.found;
}

// Windows of the started program unless the request names a process or
// asks for every process.
DWORD PidArg(const Request& r) {
    if (r.Flag(L"any", false)) return 0;
    if (r.Has(L"pid")) return static_cast<DWORD>(r.Number(L"pid"));
    if (!g_target.process) Fail(L"no program started");
    return g_target.pid;
}

Json DescribeWindow(HWND h) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    Json j;
    j.Int(L"hwnd", HandleNumber(h))
        .Str(L"class", ClassOf(h))
        .Str(L"caption", CaptionOf(h))
        .Bool(L"visible", IsWindowVisible(h) != FALSE)
        .Bool(L"enabled", IsWindowEnabled(h) != FALSE)
        .Int(L"pid", pid)
        .Raw(L"rect", WindowRectJson(h));
    return j;
}

BOOL CALLBACK ChildrenProc(HWND h, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
    return TRUE;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> list;
    EnumChildWindows(parent, ChildrenProc, reinterpret_cast<LPARAM>(&list));
    return list;
}

Json DescribeControl(HWND h) {
    Json j;
    std::wstring cls = ClassOf(h);
    long long checked = 0;
    if (_wcsicmp(cls.c_str(), L"Button") == 0) {
        DWORD_PTR state = 0;
        if (SendMessageTimeoutW(h, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &state))
            checked = static_cast<long long>(state);
    }
    j.Int(L"hwnd", HandleNumber(h))
        .Int(L"parent", HandleNumber(GetParent(h)))
        .Int(L"id", GetDlgCtrlID(h))
        .Str(L"class", cls)
        .Str(L"text", TextOf(h))
        .Int(L"style", static_cast<long long>(static_cast<uint32_t>(GetWindowLongW(h, GWL_STYLE))))
        .Bool(L"visible", IsWindowVisible(h) != FALSE)
        .Bool(L"enabled", IsWindowEnabled(h) != FALSE)
        .Int(L"checked", checked)
        .Raw(L"rect", WindowRectJson(h));
    return j;
}

void Sync(HWND h) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &ignored);
}

// The window is brought to the top and repainted first, so the picture
// shows the window itself and not whatever last covered it. It is taken
// from the screen: that is what the user sees, frame and all.
void SaveScreenshot(HWND h, const std::wstring& file, long* width, long* height) {
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sync(h);
    // Wine hands the painted surface to the X server from the program's
    // own message loop; give it a moment to get there.
    Sleep(200);
    Sync(h);

    RECT rc;
    if (!GetWindowRect(h, &rc)) Fail(LastErrorText(L"GetWindowRect"));
    long w = rc.right - rc.left;
    long ht = rc.bottom - rc.top;
    if (w <= 0 || ht <= 0) Fail(L"window has no area");
    // Only the part on the screen can be copied (Wine copies nothing at all
    // when the rectangle reaches past the screen's edge); the rest of the
    // picture stays black.
    const int screenLeft = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int screenTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const RECT screenRect{screenLeft, screenTop, screenLeft + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                          screenTop + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    RECT shown;
    if (!IntersectRect(&shown, &rc, &screenRect)) Fail(L"the window is off the screen");

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = ht;  // bottom-up, as a BMP file stores it
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    const DWORD imageSize = stride * static_cast<DWORD>(ht);
    bi.bmiHeader.biSizeImage = imageSize;

    HDC screen = GetDC(nullptr);
    if (!screen) Fail(LastErrorText(L"GetDC"));
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(screen);
    bool copied = false;
    if (dib && mem) {
        memset(bits, 0, imageSize);
        HGDIOBJ old = SelectObject(mem, dib);
        copied = BitBlt(mem, shown.left - rc.left, shown.top - rc.top, shown.right - shown.left,
                        shown.bottom - shown.top, screen, shown.left, shown.top, SRCCOPY | CAPTUREBLT) != FALSE;
        GdiFlush();
        SelectObject(mem, old);
    }
    std::wstring error = copied ? L"" : LastErrorText(L"BitBlt");

    if (copied) {
        BITMAPFILEHEADER fh{};
        fh.bfType = 0x4d42;  // "BM"
        fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
        fh.bfSize = fh.bfOffBits + imageSize;
        HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            error = LastErrorText(L"CreateFile") + L" on " + file;
        } else {
            DWORD n = 0;
            bool written = WriteFile(f, &fh, sizeof fh, &n, nullptr) && n == sizeof fh &&
                           WriteFile(f, &bi.bmiHeader, sizeof bi.bmiHeader, &n, nullptr) &&
                           n == sizeof bi.bmiHeader && WriteFile(f, bits, imageSize, &n, nullptr) && n == imageSize;
            if (!written) error = LastErrorText(L"WriteFile") + L" on " + file;
            CloseHandle(f);
            if (!written) DeleteFileW(file.c_str());
        }
    }
    if (mem) DeleteDC(mem);
    if (dib) DeleteObject(dib);
    ReleaseDC(nullptr, screen);
    if (!error.empty()) Fail(error);
    *width = w;
    *height = ht;
}

UINT VirtualKey(const std::wstring& name) {
    static const std::pair<const wchar_t*, UINT> names[] = {
        {L"RETURN", VK_RETURN}, {L"ESCAPE", VK_ESCAPE}, {L"TAB", VK_TAB},   {L"SPACE", VK_SPACE},
        {L"BACK", VK_BACK},     {L"DELETE", VK_DELETE}, {L"UP", VK_UP},     {L"DOWN", VK_DOWN},
        {L"LEFT", VK_LEFT},     {L"RIGHT", VK_RIGHT},   {L"HOME", VK_HOME}, {L"END", VK_END},
    };
    for (const auto& [n, vk] : names)
        if (_wcsicmp(n, name.c_str()) == 0) return vk;
    wchar_t* end = nullptr;
    unsigned long v = wcstoul(name.c_str(), &end, 0);
    if (name.empty() || *end != L'\0' || v == 0 || v > 0xfe) Fail(L"unknown key " + name);
    return static_cast<UINT>(v);
}

// ---- lists, scrolling ------------------------------------------------------

// A query whose answer comes back as the result (or in a buffer Wine
// carries across processes); the timeout keeps a hung program from hanging
// the helper.
LRESULT Ask(HWND h, UINT msg, WPARAM wp, LPARAM lp, const wchar_t* what) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(h, msg, wp, lp, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result))
        Fail(LastErrorText(what));
    return static_cast<LRESULT>(result);
}

// The list box and combo box messages side by side: the two controls keep
// their items alike and answer alike (LB_ERR and CB_ERR are both -1).
struct ListMessages {
    UINT count, textLength, text, getSelection, setSelection, topIndex;
    WORD selectionChanged, doubleClicked;
    LONG ownerDrawn, hasStrings;
};
constexpr ListMessages kListBox{LB_GETCOUNT,    LB_GETTEXTLEN, LB_GETTEXT,     LB_GETCURSEL,
                                LB_SETCURSEL,   LB_GETTOPINDEX, LBN_SELCHANGE, LBN_DBLCLK,
                                LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE, LBS_HASSTRINGS};
constexpr ListMessages kComboBox{CB_GETCOUNT,    CB_GETLBTEXTLEN, CB_GETLBTEXT,  CB_GETCURSEL,
                                 CB_SETCURSEL,   CB_GETTOPINDEX,  CBN_SELCHANGE, CBN_DBLCLK,
                                 CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE, CBS_HASSTRINGS};

const ListMessages* ListKind(HWND c) {
    std::wstring cls = ClassOf(c);
    if (_wcsicmp(cls.c_str(), L"ListBox") == 0) return &kListBox;
    if (_wcsicmp(cls.c_str(), L"ComboBox") == 0) return &kComboBox;
    return nullptr;
}

const ListMessages& ListArg(HWND c, const Request& r) {
    const ListMessages* m = ListKind(c);
    if (!m) Fail(L"control " + r.Get(L"id") + L" is a " + ClassOf(c) + L", not a list box or combo box");
    // An owner-drawn list without its strings keeps only the owner's
    // numbers: LB_GETTEXT would hand back a pointer of the other process.
    LONG style = GetWindowLongW(c, GWL_STYLE);
    if ((style & m->ownerDrawn) && !(style & m->hasStrings))
        Fail(L"control " + r.Get(L"id") + L" is owner-drawn and keeps no strings");
    return *m;
}

// False when the list changed under the reading (an item went away); the
// program fills its lists when it likes, a dialog while it changes folder.
bool ReadListItems(HWND c, const ListMessages& m, std::vector<std::wstring>& items) {
    items.clear();
    LRESULT count = Ask(c, m.count, 0, 0, L"counting the items");
    if (count < 0) Fail(L"the control did not give its number of items");
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = Ask(c, m.textLength, static_cast<WPARAM>(i), 0, L"reading an item's length");
        if (length < 0) return false;
        std::vector<wchar_t> buf(static_cast<size_t>(length) + 1, L'\0');
        LRESULT got = Ask(c, m.text, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()),
                          L"reading an item");
        if (got < 0) return false;
        items.emplace_back(buf.data(), wcsnlen(buf.data(), buf.size()));
    }
    return Ask(c, m.count, 0, 0, L"counting the items") == count;
}

std::vector<std::wstring> ListItems(HWND c, const ListMessages& m) {
    std::vector<std::wstring> items;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (ReadListItems(c, m, items)) return items;
        Sleep(20);
    }
    Fail(L"the list kept changing while it was read");
}

// ---- registry ------------------------------------------------------------

HKEY RootArg(const Request& r) {
    static const std::pair<const wchar_t*, HKEY> roots[] = {
        {L"HKCU", HKEY_CURRENT_USER},
        {L"HKLM", HKEY_LOCAL_MACHINE},
        {L"HKCR", HKEY_CLASSES_ROOT},
        {L"HKU", HKEY_USERS},
    };
    const std::wstring& name = r.Get(L"root");
    for (const auto& [n, key] : roots)
        if (_wcsicmp(n, name.c_str()) == 0) return key;
    Fail(L"root= must be HKCU, HKLM, HKCR or HKU, not " + name);
}

class RegKey {
public:
    // False when the key is not there; any other refusal fails the request,
    // so that "missing" is never a guess.
    bool Open(HKEY root, const std::wstring& path) {
        LONG rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key_);
        if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return false;
        if (rc != ERROR_SUCCESS) Fail(L"RegOpenKeyEx failed (error " + std::to_wstring(rc) + L") on " + path);
        return true;
    }
    ~RegKey() {
        if (key_) RegCloseKey(key_);
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Registry strings need not end in a NUL, and may end in several.
std::wstring RegString(const std::vector<BYTE>& data) {
    std::wstring s(data.size() / sizeof(wchar_t), L'\0');
    if (!s.empty()) memcpy(s.data(), data.data(), s.size() * sizeof(wchar_t));
    while (!s.empty() && s.back() == L'\0') s.pop_back();
    return s;
}

std::wstring RegData(DWORD type, const std::vector<BYTE>& data) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return JsonQuote(RegString(data));
    case REG_DWORD:
        if (data.size() == sizeof(DWORD)) {
            DWORD v = 0;
            memcpy(&v, data.data(), sizeof v);
            return std::to_wstring(v);
        }
        break;
    case REG_QWORD:
        if (data.size() == sizeof(unsigned long long)) {
            unsigned long long v = 0;
            memcpy(&v, data.data(), sizeof v);
            return std::to_wstring(v);
        }
        break;
    case REG_MULTI_SZ: {
        std::wstring all = RegString(data);
        std::vector<std::wstring> items;
        size_t start = 0;
        while (start < all.size()) {
            size_t nul = all.find(L'\0', start);
            if (nul == std::wstring::npos) nul = all.size();
            items.push_back(all.substr(start, nul - start));
            start = nul + 1;
        }
        return JsonStrings(items);
    }
    default:
        break;
    }
    // A DWORD or QWORD of the wrong size is shown as it is stored.
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring hex;
    for (BYTE b : data) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return JsonQuote(hex);
}

Json CmdRegRead(const Request& r) {
    HKEY root = RootArg(r);
    const std::wstring& value = r.Get(L"value");
    RegKey key;
    if (!key.Open(root, r.Get(L"key"))) return Json().Bool(L"key_exists", false).Bool(L"exists", false);
    const wchar_t* name = value.empty() ? nullptr : value.c_str();
    std::vector<BYTE> data;
    DWORD type = 0;
    for (;;) {
        DWORD size = static_cast<DWORD>(data.size());
        LONG rc = RegQueryValueExW(key.get(), name, nullptr, &type, data.empty() ? nullptr : data.data(), &size);
        if (rc == ERROR_FILE_NOT_FOUND) return Json().Bool(L"key_exists", true).Bool(L"exists", false);
        if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && data.empty() && size > 0)) {
            data.resize(size);
            continue;
        }
        if (rc != ERROR_SUCCESS) Fail(L"RegQueryValueEx failed (error " + std::to_wstring(rc) + L")");
        data.resize(size);
        break;
    }
    return Json()
        .Bool(L"key_exists", true)
        .Bool(L"exists", true)
        .Int(L"type", type)
        .Raw(L"data", RegData(type, data));
}

Json CmdRegValues(const Request& r) {
    HKEY root = RootArg(r);
    RegKey key;
    if (!key.Open(root, r.Get(L"key")))
        return Json().Bool(L"exists", false).Raw(L"values", L"[]").Raw(L"keys", L"[]");
    DWORD subkeys = 0, maxSubkey = 0, values = 0, maxName = 0, maxData = 0;
    LONG rc = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr, &values,
                               &maxName, &maxData, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) Fail(L"RegQueryInfoKey failed (error " + std::to_wstring(rc) + L")");

    std::vector<Json> list;
    std::vector<wchar_t> name(maxName + 2);
    std::vector<BYTE> data(maxData + 2);
    for (DWORD i = 0;; ++i) {
        DWORD nameLen = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        rc = RegEnumValueW(key.get(), i, name.data(), &nameLen, nullptr, &type, data.data(), &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc == ERROR_MORE_DATA) {
            // Grown while we looked: try this index again with room to spare.
            name.resize(name.size() * 2 + 256);
            data.resize(data.size() * 2 + 256);
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) Fail(L"RegEnumValue failed (error " + std::to_wstring(rc) + L")");
        std::vector<BYTE> bytes(data.begin(), data.begin() + size);
        Json j;
        j.Str(L"name", std::wstring(name.data(), nameLen)).Int(L"type", type).Raw(L"data", RegData(type, bytes));
        list.push_back(j);
    }

    std::vector<std::wstring> keys;
    std::vector<wchar_t> sub(maxSubkey + 2);
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(sub.size());
        rc = RegEnumKeyExW(key.get(), i, sub.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc == ERROR_MORE_DATA) {
            sub.resize(sub.size() * 2 + 256);
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) Fail(L"RegEnumKeyEx failed (error " + std::to_wstring(rc) + L")");
        keys.emplace_back(sub.data(), len);
    }
    return Json().Bool(L"exists", true).Raw(L"values", JsonArray(list)).Raw(L"keys", JsonStrings(keys));
}

// ---- files -------------------------------------------------------------

// False when nothing is there; other failures (a denied folder) fail the
// request rather than pass as "missing".
bool FileAttributes(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA* data) {
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, data)) return true;
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return false;
    Fail(LastErrorText(L"GetFileAttributesEx") + L" on " + path);
}

unsigned long long FileTimeNumber(const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

Json CmdFileInfo(const Request& r) {
    const std::wstring& path = r.Get(L"path");
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!FileAttributes(path, &d)) return Json().Bool(L"exists", false);
    return Json()
        .Bool(L"exists", true)
        .UInt(L"attributes", d.dwFileAttributes)
        .UInt(L"creation", FileTimeNumber(d.ftCreationTime))
        .UInt(L"last_access", FileTimeNumber(d.ftLastAccessTime))
        .UInt(L"last_write", FileTimeNumber(d.ftLastWriteTime))
        .UInt(L"size", (static_cast<unsigned long long>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
}

// A default no profile holds, so a missing key and an empty value differ.
constexpr wchar_t kIniMissing[] = L"\x01wauto: no such key\x01";

Json CmdIniRead(const Request& r) {
    const std::wstring& file = r.Get(L"file");
    const std::wstring& section = r.Get(L"section");
    const std::wstring& key = r.Get(L"key");
    std::vector<wchar_t> buf(1024);
    for (;;) {
        DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), kIniMissing, buf.data(),
                                           static_cast<DWORD>(buf.size()), file.c_str());
        if (n + 1 < buf.size()) {
            std::wstring value(buf.data(), n);
            if (value == kIniMissing) return Json().Bool(L"exists", false);
            return Json().Bool(L"exists", true).Str(L"value", value);
        }
        if (buf.size() >= 1u << 20) Fail(L"the profile value is longer than 1 MiB");
        buf.resize(buf.size() * 4);
    }
}

// ---- shell links -----------------------------------------------------------

template <class T>
class ComPtr {
public:
    ~ComPtr() {
        if (p_) p_->Release();
    }
    T* operator->() const { return p_; }
    T** Out() { return &p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

void Check(HRESULT hr, const wchar_t* what) {
    if (FAILED(hr)) {
        wchar_t buf[16];
        swprintf(buf, 16, L"0x%08lx", static_cast<unsigned long>(hr));
        Fail(std::wstring(what) + L" failed (" + buf + L")");
    }
}

std::wstring LinkText(HRESULT hr, const wchar_t* what, const std::vector<wchar_t>& buf) {
    Check(hr, what);
    return std::wstring(buf.data(), wcsnlen(buf.data(), buf.size()));
}

Json CmdLinkRead(const Request& r) {
    const std::wstring& file = r.Get(L"file");
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!FileAttributes(file, &d)) return Json().Bool(L"exists", false);

    ComPtr<IShellLinkW> link;
    Check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                           reinterpret_cast<void**>(link.Out())),
          L"CoCreateInstance(ShellLink)");
    ComPtr<IPersistFile> persist;
    Check(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.Out())),
          L"QueryInterface(IPersistFile)");
    Check(persist->Load(file.c_str(), STGM_READ), L"IPersistFile::Load");

    constexpr int kChars = 4096;
    std::vector<wchar_t> buf(kChars, L'\0');
    std::wstring path = LinkText(link->GetPath(buf.data(), kChars, nullptr, SLGP_RAWPATH), L"GetPath", buf);
    buf.assign(kChars, L'\0');
    std::wstring args = LinkText(link->GetArguments(buf.data(), kChars), L"GetArguments", buf);
    buf.assign(kChars, L'\0');
    std::wstring dir = LinkText(link->GetWorkingDirectory(buf.data(), kChars), L"GetWorkingDirectory", buf);
    buf.assign(kChars, L'\0');
    std::wstring desc = LinkText(link->GetDescription(buf.data(), kChars), L"GetDescription", buf);
    buf.assign(kChars, L'\0');
    int iconIndex = 0;
    std::wstring icon = LinkText(link->GetIconLocation(buf.data(), kChars, &iconIndex), L"GetIconLocation", buf);
    int showCmd = 0;
    Check(link->GetShowCmd(&showCmd), L"GetShowCmd");
    WORD hotkey = 0;
    Check(link->GetHotkey(&hotkey), L"GetHotkey");
    return Json()
        .Bool(L"exists", true)
        .Str(L"path", path)
        .Str(L"arguments", args)
        .Str(L"working_dir", dir)
        .Str(L"description", desc)
        .Str(L"icon_file", icon)
        .Int(L"icon_index", iconIndex)
        .Int(L"show_cmd", showCmd)
        .Int(L"hotkey", hotkey);
}

// ---- commands ------------------------------------------------------------

Json CmdStart(const Request& r) {
    if (TargetRunning()) Fail(L"the started program still runs");
    if (g_target.process) CloseHandle(g_target.process);
    g_target = {};
    const std::wstring* dir = r.Has(L"dir") ? &r.Get(L"dir") : nullptr;
    HANDLE process = nullptr;
    DWORD pid = StartProgram(r.Get(L"cmdline"), dir, &process);
    g_target.process = process;
    g_target.pid = pid;
    return Json().Int(L"pid", pid);
}

Json CmdWindows(const Request& r) {
    WindowQuery q;
    q.pid = PidArg(r);
    q.visibleOnly = r.Flag(L"visible", true);
    std::vector<Json> list;
    for (HWND h : TopWindows(q)) list.push_back(DescribeWindow(h));
    return Json().Raw(L"windows", JsonArray(list));
}

Json CmdWaitWindow(const Request& r) {
    WindowQuery q;
    q.pid = PidArg(r);
    q.visibleOnly = r.Flag(L"visible", true);
    if (r.Has(L"caption")) q.caption = &r.Get(L"caption");
    if (r.Has(L"class")) q.cls = &r.Get(L"class");
    Deadline deadline(r.Timeout());
    bool ownProgram = q.pid && q.pid == g_target.pid;
    for (;;) {
        std::vector<HWND> found = TopWindows(q);
        if (!found.empty()) return DescribeWindow(found.front());
        if (ownProgram && !TargetRunning())
            Fail(L"the program ended with exit code " + std::to_wstring(TargetExitCode()) +
                 L" before the window appeared");
        if (deadline.Passed()) Fail(L"timed out waiting for the window");
        Sleep(30);
    }
}

Json CmdWaitGone(const Request& r) {
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(r.Number(L"hwnd")));
    bool hidden = r.Flag(L"hidden", false);
    Deadline deadline(r.Timeout());
    while (IsWindow(h) && !(hidden && !IsWindowVisible(h))) {
        if (deadline.Passed()) Fail(L"timed out waiting for the window to go");
        Sleep(30);
    }
    return Json();
}

Json CmdChildren(const Request& r) {
    HWND h = WindowArg(r);
    std::vector<Json> list;
    for (HWND c : Children(h)) list.push_back(DescribeControl(c));
    return Json().Raw(L"controls", JsonArray(list));
}

Json CmdText(const Request& r) {
    HWND h = r.Has(L"id") ? ControlArg(r) : WindowArg(r);
    return Json().Str(L"text", TextOf(h));
}

// A user cannot press or pick in a control that is greyed or hidden;
// neither can a test.
HWND UsableControlArg(const Request& r) {
    HWND c = ControlArg(r);
    if (!IsWindowEnabled(c)) Fail(L"control " + r.Get(L"id") + L" is disabled");
    if (!IsWindowVisible(c)) Fail(L"control " + r.Get(L"id") + L" is hidden");
    return c;
}

Json CmdClick(const Request& r) {
    HWND c = UsableControlArg(r);
    // Posted, not sent: a click that opens a modal dialog would otherwise
    // block the helper until that dialog closes.
    std::wstring how = r.Has(L"how") ? r.Get(L"how") : L"button";
    BOOL posted;
    if (how == L"button") {
        posted = PostMessageW(c, BM_CLICK, 0, 0);
    } else if (how == L"command") {
        WPARAM wp = MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(c)), BN_CLICKED);
        posted = PostMessageW(GetParent(c), WM_COMMAND, wp, reinterpret_cast<LPARAM>(c));
    } else {
        Fail(L"how= must be button or command");
    }
    if (!posted) Fail(LastErrorText(L"PostMessage"));
    return Json();
}

Json CmdSetText(const Request& r) {
    HWND c = ControlArg(r);
    const std::wstring& text = r.Get(L"text");
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                             kSendTimeoutMs, &result))
        Fail(LastErrorText(L"WM_SETTEXT"));
    if (!result) Fail(L"the control refused the text");
    return Json();
}

// A key with modifiers is read by the target as a key message plus
// GetKeyState in its own thread. Our thread attaches to the target's input
// so that the two share one key state, which SetKeyboardState then sets
// for both, and lets go afterwards. The key is sent, not posted: a posted
// one would be taken from the queue at a time nothing tells us, perhaps
// after the modifiers were let go. Sent, it reaches the window procedure
// alone (no dialog navigation, accelerators or WM_CHAR on the way).
class HeldModifiers {
public:
    HeldModifiers(HWND target, const std::vector<UINT>& keys) : thread_(GetWindowThreadProcessId(target, nullptr)) {
        if (!AttachThreadInput(GetCurrentThreadId(), thread_, TRUE)) Fail(LastErrorText(L"AttachThreadInput"));
        GetKeyboardState(saved_);
        BYTE held[256];
        memcpy(held, saved_, sizeof held);
        for (UINT k : keys) held[k] |= 0x80;
        if (!SetKeyboardState(held)) {
            std::wstring error = LastErrorText(L"SetKeyboardState");
            AttachThreadInput(GetCurrentThreadId(), thread_, FALSE);
            Fail(error);
        }
    }
    ~HeldModifiers() {
        SetKeyboardState(saved_);
        AttachThreadInput(GetCurrentThreadId(), thread_, FALSE);
    }
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;

private:
    DWORD thread_;
    BYTE saved_[256]{};
};

Json CmdKey(const Request& r) {
    HWND h = r.Has(L"id") ? ControlArg(r) : WindowArg(r);
    UINT vk = VirtualKey(r.Get(L"vk"));
    UINT scan = MapVirtualKeyW(vk, 0);
    LPARAM down = static_cast<LPARAM>(1 | (scan << 16));
    LPARAM up = static_cast<LPARAM>(1 | (scan << 16) | (3u << 30));
    if (!r.Has(L"mods")) {
        if (!PostMessageW(h, WM_KEYDOWN, vk, down) || !PostMessageW(h, WM_KEYUP, vk, up))
            Fail(LastErrorText(L"PostMessage"));
        return Json();
    }
    static const std::pair<const wchar_t*, std::pair<UINT, UINT>> names[] = {
        {L"ctrl", {VK_CONTROL, VK_LCONTROL}}, {L"shift", {VK_SHIFT, VK_LSHIFT}}, {L"alt", {VK_MENU, VK_LMENU}}};
    std::vector<UINT> keys;
    bool alt = false;
    const std::wstring& mods = r.Get(L"mods");
    size_t start = 0;
    for (;;) {
        size_t plus = mods.find(L'+', start);
        std::wstring name = mods.substr(start, plus == std::wstring::npos ? std::wstring::npos : plus - start);
        bool known = false;
        for (const auto& [n, vks] : names) {
            if (name != n) continue;
            keys.push_back(vks.first);
            keys.push_back(vks.second);
            alt = alt || vks.first == VK_MENU;
            known = true;
        }
        if (!known) Fail(L"mods= takes ctrl, shift and alt, joined by +; not " + name);
        if (plus == std::wstring::npos) break;
        start = plus + 1;
    }
    // With Alt held, Windows gives the key as a system key with the context bit.
    UINT downMsg = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    UINT upMsg = alt ? WM_SYSKEYUP : WM_KEYUP;
    if (alt) {
        down |= 1 << 29;
        up |= 1 << 29;
    }
    HeldModifiers held(h, keys);
    Ask(h, downMsg, vk, down, L"sending the key");
    Ask(h, upMsg, vk, up, L"sending the key");
    return Json();
}

Json CmdClient(const Request& r) {
    HWND h = WindowArg(r);
    RECT rc{};
    if (!GetClientRect(h, &rc)) Fail(LastErrorText(L"GetClientRect"));
    MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    return Json().Raw(L"rect", RectJson(rc));
}

Json CmdItems(const Request& r) {
    HWND c = ControlArg(r);
    const ListMessages& m = ListArg(c, r);
    std::vector<std::wstring> items = ListItems(c, m);
    LRESULT selected = Ask(c, m.getSelection, 0, 0, L"reading the selection");
    return Json().Raw(L"items", JsonStrings(items)).Int(L"selected", selected < 0 ? -1 : selected);
}

Json CmdSelect(const Request& r) {
    HWND c = UsableControlArg(r);
    const ListMessages& m = ListArg(c, r);
    const std::wstring& id = r.Get(L"id");
    if (&m == &kListBox && (GetWindowLongW(c, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
        Fail(L"control " + id + L" is a multiple-selection list box");
    std::wstring notify = r.Has(L"notify") ? r.Get(L"notify") : L"change";
    WORD code;
    if (notify == L"change") code = m.selectionChanged;
    else if (notify == L"dblclk") code = m.doubleClicked;
    else Fail(L"notify= must be change or dblclk");
    if (r.Has(L"index") == r.Has(L"text")) Fail(L"give index= or text=, one of them");

    std::vector<std::wstring> items = ListItems(c, m);
    long long index = -1;
    if (r.Has(L"index")) {
        index = r.Number(L"index");
        if (index < 0 || index >= static_cast<long long>(items.size()))
            Fail(L"no item " + std::to_wstring(index) + L" in control " + id + L" (" +
                 std::to_wstring(items.size()) + L" items)");
    } else {
        const std::wstring& text = r.Get(L"text");
        for (size_t i = 0; i < items.size() && index < 0; ++i)
            if (items[i] == text) index = static_cast<long long>(i);
        if (index < 0) Fail(L"no item " + JsonQuote(text) + L" in control " + id + L"; its items: " + JsonStrings(items));
    }
    // Setting the selection tells the parent nothing; the notification a
    // click sends is posted after it, so that a handler that opens a modal
    // dialog does not block the helper.
    if (Ask(c, m.setSelection, static_cast<WPARAM>(index), 0, L"setting the selection") != index)
        Fail(L"control " + id + L" refused to select item " + std::to_wstring(index));
    // A double click begins with the click that selects the item.
    std::vector<WORD> codes{m.selectionChanged};
    if (code != m.selectionChanged) codes.push_back(code);
    for (WORD posted : codes) {
        WPARAM wp = MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(c)), posted);
        if (!PostMessageW(GetParent(c), WM_COMMAND, wp, reinterpret_cast<LPARAM>(c)))
            Fail(LastErrorText(L"PostMessage"));
    }
    return Json().Int(L"index", index).Str(L"text", items[static_cast<size_t>(index)]);
}

Json CmdScroll(const Request& r) {
    HWND c = ControlArg(r);
    if (!IsWindowVisible(c)) Fail(L"control " + r.Get(L"id") + L" is hidden");
    static const std::pair<const wchar_t*, WORD> places[] = {
        {L"top", SB_TOP}, {L"bottom", SB_BOTTOM}, {L"pagedown", SB_PAGEDOWN}};
    const std::wstring& to = r.Get(L"to");
    for (const auto& [name, code] : places) {
        if (to != name) continue;
        if (!PostMessageW(c, WM_VSCROLL, MAKEWPARAM(code, 0), 0)) Fail(LastErrorText(L"PostMessage"));
        return Json();
    }
    Fail(L"to= must be top, bottom or pagedown");
}

Json CmdView(const Request& r) {
    HWND c = ControlArg(r);
    if (const ListMessages* m = ListKind(c)) {
        LRESULT top = Ask(c, m->topIndex, 0, 0, L"reading the top item");
        LRESULT count = Ask(c, m->count, 0, 0, L"counting the items");
        return Json().Int(L"top", top).Int(L"count", count);
    }
    // Edit, RichEdit, RichEdit20W, RICHEDIT50W and their kin.
    std::wstring cls = ClassOf(c);
    for (wchar_t& ch : cls) ch = static_cast<wchar_t>(towlower(ch));
    if (cls.find(L"edit") == std::wstring::npos)
        Fail(L"control " + r.Get(L"id") + L" is a " + ClassOf(c) + L", not a list or an edit");
    LRESULT top = Ask(c, EM_GETFIRSTVISIBLELINE, 0, 0, L"reading the first visible line");
    LRESULT count = Ask(c, EM_GETLINECOUNT, 0, 0, L"counting the lines");
    // Without pointers the positions come back in the result, which crosses
    // between processes as it is.
    DWORD selection = static_cast<DWORD>(Ask(c, EM_GETSEL, 0, 0, L"reading the selection"));
    return Json()
        .Int(L"top", top)
        .Int(L"count", count)
        .Raw(L"selection", L"[" + std::to_wstring(LOWORD(selection)) + L"," + std::to_wstring(HIWORD(selection)) + L"]");
}

Json CmdScreenshot(const Request& r) {
    HWND h = WindowArg(r);
    long w = 0, ht = 0;
    SaveScreenshot(h, r.Get(L"file"), &w, &ht);
    return Json().Int(L"width", w).Int(L"height", ht);
}

Json CmdWaitExit(const Request& r) {
    if (!g_target.process) Fail(L"no program started");
    DWORD wait = WaitForSingleObject(g_target.process, r.Timeout());
    if (wait == WAIT_TIMEOUT) Fail(L"timed out waiting for the program to end");
    if (wait != WAIT_OBJECT_0) Fail(LastErrorText(L"WaitForSingleObject"));
    return Json().Int(L"exit_code", TargetExitCode());
}

Json CmdKill(const Request&) {
    if (!g_target.process) Fail(L"no program started");
    if (TargetRunning()) {
        TerminateProcess(g_target.process, 1);
        WaitForSingleObject(g_target.process, kDefaultTimeoutMs);
    }
    return Json().Int(L"exit_code", TargetExitCode());
}

// Every thread of the started program suspended: it does nothing more, and
// holds what it holds.
void FreezeTarget() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) Fail(LastErrorText(L"CreateToolhelp32Snapshot"));
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    int frozen = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != g_target.pid) continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread == nullptr) continue;
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) ++frozen;
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    if (frozen == 0) Fail(L"no thread of the program could be suspended");
}

Json CmdStopAt(const Request& r) {
    if (!g_target.process) Fail(L"no program started");
    const std::wstring log = r.Get(L"log");
    const std::string text = ToUtf8(r.Get(L"text"));
    const long long nth = r.Number(L"nth", 1);
    const std::wstring how = r.Has(L"how") ? r.Get(L"how") : L"kill";
    if (how != L"kill" && how != L"freeze") Fail(L"how must be kill or freeze");
    Deadline deadline(r.Timeout());
    std::string pending;  // the bytes read after the last complete line
    long long seen = 0;
    unsigned long long offset = 0;
    for (;;) {
        // The program that ended before the line is reported as such; its
        // last lines are read once more below.
        const bool running = TargetRunning();
        HANDLE file = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            LARGE_INTEGER at;
            at.QuadPart = static_cast<LONGLONG>(offset);
            char buffer[4096];
            DWORD got = 0;
            if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
                while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
                    offset += got;
                    pending.append(buffer, got);
                    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                        std::string line = pending.substr(0, end);
                        pending.erase(0, end + 1);
                        if (!line.empty() && line.back() == '\r') line.pop_back();
                        if (line.find(text) == std::string::npos || ++seen < nth) continue;
                        CloseHandle(file);
                        Json answer;
                        answer.Bool(L"found", true).Str(L"line", FromUtf8(line));
                        if (how == L"freeze") {
                            FreezeTarget();
                        } else {
                            TerminateProcess(g_target.process, 1);
                            WaitForSingleObject(g_target.process, kDefaultTimeoutMs);
                            answer.Int(L"exit_code", TargetExitCode());
                        }
                        return answer;
                    }
                }
            }
            CloseHandle(file);
        }
        if (!running) return Json().Bool(L"found", false).Int(L"exit_code", TargetExitCode());
        if (deadline.Passed()) Fail(L"timed out waiting for the line in the log");
        Sleep(1);
    }
}

// A program left running would keep its windows on the shared display.
void EndTarget() {
    if (TargetRunning()) {
        TerminateProcess(g_target.process, 1);
        WaitForSingleObject(g_target.process, kDefaultTimeoutMs);
    }
    if (g_target.process) CloseHandle(g_target.process);
    g_target = {};
}

int RunProtocol() {
    using Handler = Json (*)(const Request&);
    static const std::map<std::wstring, Handler> commands = {
        {L"start", CmdStart},       {L"windows", CmdWindows},   {L"wait_window", CmdWaitWindow},
        {L"wait_gone", CmdWaitGone}, {L"children", CmdChildren}, {L"text", CmdText},
        {L"click", CmdClick},       {L"set_text", CmdSetText},  {L"key", CmdKey},
        {L"screenshot", CmdScreenshot}, {L"wait_exit", CmdWaitExit}, {L"kill", CmdKill},
        {L"reg_read", CmdRegRead},  {L"reg_values", CmdRegValues}, {L"link_read", CmdLinkRead},
        {L"file_info", CmdFileInfo}, {L"ini_read", CmdIniRead}, {L"client", CmdClient},
        {L"items", CmdItems},       {L"select", CmdSelect},     {L"scroll", CmdScroll},
        {L"view", CmdView},         {L"stop_at", CmdStopAt},
    };
    LineReader reader(GetStdHandle(STD_INPUT_HANDLE));
    std::string raw;
    while (reader.Next(raw)) {
        std::wstring line = FromUtf8(raw);
        if (line.empty()) continue;
        Json answer;
        bool quit = false;
        try {
            Request r = Parse(line);
            if (r.command == L"quit") {
                quit = true;
                bool running = TargetRunning();
                EndTarget();
                answer.Bool(L"ok", true).Bool(L"killed", running);
            } else {
                auto it = commands.find(r.command);
                if (it == commands.end()) Fail(L"unknown command " + r.command);
                Json values = it->second(r);
                answer.Bool(L"ok", true).Merge(values);
            }
        } catch (const Failure& f) {
            answer.Bool(L"ok", false).Str(L"error", f.message);
        }
        WriteOut(answer.Text() + L"\n");
        if (quit) return 0;
    }
    EndTarget();
    return 0;
}

// ---- demo ----------------------------------------------------------------

std::wstring QuoteArg(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        q.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    q.append(backslashes * 2, L'\\');
    return q + L"\"";
}

void Print(const std::wstring& text) { WriteOut(text + L"\n"); }

std::wstring Indent(const std::wstring& text, const std::wstring& pad) {
    std::wstring out;
    for (wchar_t c : text) {
        out += c;
        if (c == L'\n') out += pad;
    }
    while (!out.empty() && (out.back() == L' ' || out.back() == L'\n')) out.pop_back();
    return out;
}

// The answer a user who takes every default gives: the dialog's default
// button (Next on a page, Finish on the last one, OK or Yes in a box).
// Windows without a default button (progress dialogs) are left alone.
BOOL CALLBACK FindDefaultButtonProc(HWND h, LPARAM p) {
    auto* found = reinterpret_cast<HWND*>(p);
    wchar_t cls[16] = {};
    GetClassNameW(h, cls, 16);
    if (_wcsicmp(cls, L"Button") == 0 && (GetWindowLongW(h, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) {
        *found = h;
        return FALSE;
    }
    return TRUE;
}

void Proceed(HWND h) {
    HWND c = nullptr;
    LRESULT def = SendMessageW(h, DM_GETDEFID, 0, 0);
    if (HIWORD(def) == DC_HASDEFID) c = FindControl(h, LOWORD(def));
    // A message box does not always answer DM_GETDEFID; its default
    // button still carries the style.
    if (c == nullptr) EnumChildWindows(h, FindDefaultButtonProc, reinterpret_cast<LPARAM>(&c));
    if (c && IsWindowVisible(c) && IsWindowEnabled(c)) {
        Print(L"  pressing: " + TextOf(c));
        PostMessageW(c, BM_CLICK, 0, 0);
    }
}

int RunDemo(int argc, wchar_t** argv) {
    bool interactive = false;
    std::wstring shots;
    DWORD timeoutMs = 60000;
    int i = 2;
    for (; i < argc && argv[i][0] == L'-' && argv[i][1] == L'-'; ++i) {
        std::wstring opt = argv[i];
        if (opt == L"--interactive") {
            interactive = true;
        } else if ((opt == L"--shots" || opt == L"--timeout") && i + 1 < argc) {
            if (opt == L"--shots") shots = argv[++i];
            else timeoutMs = static_cast<DWORD>(wcstoul(argv[++i], nullptr, 10)) * 1000;
        } else {
            Print(L"wauto demo: unknown option " + opt);
            return 2;
        }
    }
    if (i >= argc) {
        Print(L"usage: wauto demo [--interactive] [--shots FOLDER] [--timeout SECONDS] PROGRAM [ARGS...]");
        return 2;
    }
    std::wstring cmdline;
    for (int k = i; k < argc; ++k) cmdline += (k > i ? L" " : L"") + QuoteArg(argv[k]);

    try {
        HANDLE process = nullptr;
        g_target.pid = StartProgram(cmdline, nullptr, &process);
        g_target.process = process;
    } catch (const Failure& f) {
        Print(L"wauto demo: " + f.message);
        return 1;
    }
    Print(L"started: " + cmdline);

    std::vector<HWND> seen;
    int shotNumber = 0;
    Deadline quiet(timeoutMs);
    while (TargetRunning()) {
        WindowQuery q;
        q.pid = g_target.pid;
        bool newWindow = false;
        for (HWND h : TopWindows(q)) {
            bool known = false;
            for (HWND s : seen) known = known || s == h;
            if (known) continue;
            seen.push_back(h);
            newWindow = true;
            // Let the window finish painting and filling in its controls.
            Sync(h);
            // A window that came and went meanwhile (a dialog open for an
            // instant) has nothing left to show.
            if (!IsWindow(h)) continue;
            Print(L"window: \"" + CaptionOf(h) + L"\" (class " + ClassOf(h) + L")");
            for (HWND c : Children(h)) {
                if (!IsWindowVisible(c)) continue;
                std::wstring text = TextOf(c);
                if (text.empty()) continue;
                Print(L"  " + ClassOf(c) + L" " + std::to_wstring(GetDlgCtrlID(c)) + L": " + Indent(text, L"      "));
            }
            if (!shots.empty()) {
                std::wstring file = shots + L"\\window-" + std::to_wstring(++shotNumber) + L".bmp";
                try {
                    long w = 0, ht = 0;
                    SaveScreenshot(h, file, &w, &ht);
                    Print(L"  screenshot: " + file);
                } catch (const Failure& f) {
                    Print(L"  screenshot failed: " + f.message);
                }
            }
            if (!interactive && ClassOf(h) == L"#32770") Proceed(h);
        }
        if (newWindow) quiet = Deadline(timeoutMs);
        if (!interactive && quiet.Passed()) {
            Print(L"wauto demo: nothing new for " + std::to_wstring(timeoutMs / 1000) + L" s; ending the program");
            EndTarget();
            return 1;
        }
        Sleep(50);
    }
    Print(L"exit code: " + std::to_wstring(TargetExitCode()));
    EndTarget();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wstring(argv[1]) == L"demo") return RunDemo(argc, argv);
    if (argc != 1) {
        Print(L"usage: wauto.exe (line protocol on standard input) | wauto.exe demo ...");
        return 2;
    }
    // Once, for the shell link object; an apartment, as a shell program has.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = RunProtocol();
    if (SUCCEEDED(com)) CoUninitialize();
    return rc;
}
