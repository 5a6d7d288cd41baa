/*
 * Writes the installation log line by line and puts the run's message boxes through it. OpenRunLog
 * sets the one log file that LogLine then writes to; the first line that fails closes it for good
 * and sets the flag RunLogLost returns. RunMessageBox logs a box's text and answer, and gives the
 * default answer itself once SuppressMessageBoxes was called. That switch also silences the box
 * about a lost log, so it should be set before the first line is written.
 */
#include "platform/run_log.h"

#include <iterator>
#include <string>

#include "format/text16.h"
#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/system_info.h"
#include "platform/wide.h"

namespace {

UniqueFile LogFile;
bool Suppressed = false;
// The log's path, for the one message of a log that cannot be written
// any more, and whether that happened.
std::u16string LogPath;
bool Lost = false;

// The last two decimal digits with a leading zero: 7 gives "07", 123 gives "23".
void Append2(std::u16string& out, unsigned value) {
    out += static_cast<char16_t>(u'0' + value / 10 % 10);
    out += static_cast<char16_t>(u'0' + value % 10);
}

// "2026-12-15 15:40:01.123 "
std::u16string Stamp() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::u16string out;
    // The year goes out in halves, 2026 as 20 and 26. The milliseconds below are split likewise: 7
    // becomes "0" and "07".
    Append2(out, now.wYear / 100);
    Append2(out, now.wYear % 100);
    out += u'-';
    Append2(out, now.wMonth);
    out += u'-';
    Append2(out, now.wDay);
    out += u' ';
    Append2(out, now.wHour);
    out += u':';
    Append2(out, now.wMinute);
    out += u':';
    Append2(out, now.wSecond);
    out += u'.';
    out += static_cast<char16_t>(u'0' + now.wMilliseconds / 100 % 10);
    Append2(out, now.wMilliseconds % 100);
    out += u' ';
    return out;
}

// The default button's answer of a box of `style`: what a user who only
// presses Enter gives.
int DefaultAnswer(UINT style) {
    // A box's style packs several choices into one number; the masks take out the set of buttons
    // and the default button. MB_YESNO with MB_DEFBUTTON2 gives IDNO.
    const UINT buttons = style & MB_TYPEMASK;
    const bool second = (style & MB_DEFMASK) == MB_DEFBUTTON2;
    const bool third = (style & MB_DEFMASK) == MB_DEFBUTTON3;
    switch (buttons) {
    case MB_OKCANCEL:
        return second ? IDCANCEL : IDOK;
    case MB_YESNO:
        return second ? IDNO : IDYES;
    case MB_YESNOCANCEL:
        return third ? IDCANCEL : second ? IDNO : IDYES;
    case MB_RETRYCANCEL:
        // Nobody will make the retry succeed.
        return IDCANCEL;
    // Abort whichever button is the default: a retry answered by nobody could go on without end.
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

const WCHAR* AnswerName(int answer) {
    switch (answer) {
    case IDOK:
        return L"OK";
    case IDCANCEL:
        return L"Cancel";
    case IDYES:
        return L"Yes";
    case IDNO:
        return L"No";
    case IDABORT:
        return L"Abort";
    case IDRETRY:
        return L"Retry";
    case IDIGNORE:
        return L"Ignore";
    // MessageBoxW returns 0 when it could not show the box.
    default:
        return L"none";
    }
}

}  // namespace

bool OpenRunLog(const WCHAR* path) {
    CloseRunLog();
    LogFile.reset(SysCreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    LogPath = path != nullptr ? AsU16(path) : u"";
    Lost = false;
    return static_cast<bool>(LogFile);
}

// Leaves Lost as it is, so that RunLogLost can still be asked after the log is closed. Only
// OpenRunLog clears it.
void CloseRunLog() {
    LogFile.reset();
}

bool RunLogOpen() { return static_cast<bool>(LogFile); }

bool RunLogLost() { return Lost; }

void LogLine(std::initializer_list<const WCHAR*> parts) {
    if (!LogFile) return;
    std::u16string line = Stamp();
    for (const WCHAR* part : parts) {
        if (part == nullptr) continue;
        for (const WCHAR* p = part; *p != 0; ++p) {
            // Dropped so that a line break of two characters gives one separator: "a\r\nb" becomes
            // "a | b".
            if (*p == L'\r') continue;
            if (*p == L'\n') {
                line += u" | ";
                continue;
            }
            line += static_cast<char16_t>(*p);
        }
    }
    line += u"\r\n";
    std::string bytes = U16ToUtf8(line);
    DWORD written = 0;
    if (WriteFile(LogFile.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size())
        return;
    // Taken before the calls below can change the last error. A write that got only part of the
    // line through need not have set one, so a full disk is assumed.
    const DWORD error = written != 0 || GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
    // A log with a line missing would tell a story that did not happen:
    // it ends here, after its last whole line (the part of this one that
    // got through is cut off), and this is said once, where someone sees
    // it.
    if (written != 0 && SetFilePointer(LogFile.get(), -static_cast<LONG>(written), nullptr, FILE_CURRENT) !=
                            INVALID_SET_FILE_POINTER)
        SetEndOfFile(LogFile.get());
    // Closed before the box is shown: a LogLine made while the box is open then returns at once
    // instead of failing again.
    LogFile.reset();
    Lost = true;
    if (Suppressed) return;
    WCHAR reason[300];
    SystemErrorText(error, reason, std::size(reason));
    const std::u16string text = u"The installation log \"" + LogPath + u"\" could not be written any more; it ends " +
                                u"before this point.\n\n" + AsU16(reason);
    MessageBoxW(nullptr, AsW(text.c_str()), kSetupCaption, MB_OK | MB_ICONWARNING);
}

LogNumber::LogNumber(long long value) { FormatDecimal(value, AsU16(text_)); }

// The digits come out lowest first and are then copied in reverse: 255 gives "0xFF". The loop runs
// at least once, so 0 gives "0x0". The longest result is 18 characters.
LogNumber LogNumber::Hex(unsigned long long value) {
    LogNumber number;
    WCHAR digits[32];
    int n = 0;
    do {
        digits[n++] = L"0123456789ABCDEF"[value % 16];
        value /= 16;
    } while (value != 0);
    int at = 0;
    number.text_[at++] = L'0';
    number.text_[at++] = L'x';
    while (n > 0) number.text_[at++] = digits[--n];
    number.text_[at] = 0;
    return number;
}

void SuppressMessageBoxes(bool suppress) { Suppressed = suppress; }

bool MessageBoxesSuppressed() { return Suppressed; }

int RunMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT style) {
    if (Suppressed) {
        const int answer = DefaultAnswer(style);
        LogLine({L"message (not shown, answered ", AnswerName(answer), L"): ", text});
        return answer;
    }
    // Logged before the box is shown, so that a run killed while it waits for an answer still
    // leaves the message.
    LogLine({L"message: ", text});
    const int answer = MessageBoxW(owner, text, caption, style);
    LogLine({L"message answered: ", AnswerName(answer)});
    return answer;
}
