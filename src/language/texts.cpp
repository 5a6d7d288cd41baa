/*
 * Turns text keys into localized words for windows, message boxes and caller buffers. The
 * functions that take a key get their text from LookupText, so they share its order of tables and
 * its null for a missing key. They test for that null before they touch a window or buffer, which
 * is why a missing key changes nothing. The tables are run state; with neither loaded, every
 * lookup fails.
 */
#include "language/texts.h"

#include <cwchar>
#include <memory>
#include <new>

#include "language/text_format.h"
#include "platform/sys.h"
#include "platform/run_log.h"
#include "state/run_state.h"

namespace {

// Window texts are read as 8-bit text into this many characters; a longer
// text is cut, which only matters for texts that are not references.
constexpr int kWindowTextSize = 1000;

void LocalizeOne(HWND window) {
    // The zeroed buffer makes an empty or failed read look like a text without "$$". A window text
    // "$$Main|Title" is looked up as "Main|Title".
    char text[kWindowTextSize] = {};
    GetWindowTextA(window, text, kWindowTextSize);
    if (text[0] == '$' && text[1] == '$') SetLocalizedText(window, text + 2);
}

}  // namespace

const WCHAR* LookupText(const char* key) {
    if (key == nullptr) return nullptr;
    // The first hit ends the search, and a table that was not loaded is passed over.
    for (const LanguageTable* table : {PrimaryTable.get(), FallbackTable.get()}) {
        if (table == nullptr) continue;
        if (const char16_t* text = FindLanguageText(*table, key)) return AsW(text);
    }
    return nullptr;
}

int SetLocalizedText(HWND window, const char* key) {
    const WCHAR* text = LookupText(key);
    if (text == nullptr) return 0;
    return SysSetWindowText(window, text) ? 1 : 0;
}

int SetLocalizedItemText(HWND dialog, int controlId, const char* key) {
    const WCHAR* text = LookupText(key);
    if (text == nullptr) return 0;
    // Through the window-text call, like SetLocalizedText: on the 9x family
    // it converts in the ANSI code page, so texts of any language and of
    // any length reach the control whole.
    HWND control = GetDlgItem(dialog, controlId);
    if (control == nullptr) return 0;
    return SysSetWindowText(control, text) ? 1 : 0;
}

int LocalizeWindow(HWND window) {
    LocalizeOne(window);
    // Walks the direct children in sibling order; windows nested deeper are not reached and need a
    // call of their own.
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        LocalizeOne(child);
    }
    return 1;
}

int ShowTextMessage(HWND owner, const char* key, const WCHAR* caption, UINT style) {
    const WCHAR* text = LookupText(key);
    if (text == nullptr) return 0;
    return RunMessageBox(owner, text, caption, style);
}

int ShowTextMessageWithDetail(HWND owner, const char* key, const WCHAR* detail, const WCHAR* caption, UINT style) {
    const WCHAR* text = LookupText(key);
    if (text == nullptr) return 0;
    if (detail == nullptr) detail = L"";
    size_t textLength = wcslen(text);
    size_t detailLength = wcslen(detail);
    // wmemcpy adds no terminator, so one more unit is reserved: a text of 10 and a detail of 5
    // take 16 units, with the terminator at index 15.
    std::unique_ptr<WCHAR[]> joined(new (std::nothrow) WCHAR[textLength + detailLength + 1]);
    if (!joined) return 0;
    wmemcpy(joined.get(), text, textLength);
    wmemcpy(joined.get() + textLength, detail, detailLength);
    joined[textLength + detailLength] = L'\0';
    return RunMessageBox(owner, joined.get(), caption, style);
}

int FillText(WCHAR* dest, size_t capacity, const WCHAR* format, const WCHAR* const* args, size_t count) {
    return FillTextArguments(AsU16(dest), capacity, AsU16(format), reinterpret_cast<const char16_t* const*>(args),
                             count)
               ? 1
               : 0;
}

int FormatTextArgs(WCHAR* dest, size_t capacity, const char* key, const WCHAR* const* args, size_t count) {
    const WCHAR* format = LookupText(key);
    if (format == nullptr || dest == nullptr || capacity == 0) return 0;
    FillText(dest, capacity, format, args, count);
    return 1;
}

int AppendText(WCHAR* dest, size_t capacity, const char* key) {
    const WCHAR* text = LookupText(key);
    if (text == nullptr || dest == nullptr || capacity == 0) return 0;
    size_t length = wcsnlen(dest, capacity);
    if (length == capacity) {
        // No terminator inside the buffer: end it without reading beyond.
        dest[capacity - 1] = L'\0';
        return 1;
    }
    // One unit stays free for the terminator: with capacity 8 and five characters present, two
    // more are copied and the terminator goes to index 7.
    for (; *text != L'\0' && length + 1 < capacity; ++text) dest[length++] = *text;
    dest[length] = L'\0';
    return 1;
}
