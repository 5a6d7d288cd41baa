// Localized texts: lookup by TextKey ("Section|Key", compared without
// regard to ASCII letter case) in the primary, then the fallback language
// table, and the window texts and message boxes built on it.
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/paths.h"
#include "platform/wide.h"

// The text of `key`, or null when neither table has it (or key is null).
// The text stays valid for the whole run and must not be changed.
const WCHAR* LookupText(const char* key);

// Sets the window's text to the text of `key`; when the key is missing the
// window keeps its text. Returns 1 when a text was set.
int SetLocalizedText(HWND window, const char* key);

// The same for the control `controlId` of a dialog.
int SetLocalizedItemText(HWND dialog, int controlId, const char* key);

// Replaces every window text that begins with "$$" on the window and its
// direct children by the text of the key after the "$$". A reference
// whose key is missing stays as written. Returns 1.
int LocalizeWindow(HWND window);

// A message box with the text of `key`; returns the box's result, or 0
// without showing anything when the key is missing.
int ShowTextMessage(HWND owner, const char* key, const WCHAR* caption, UINT style);

// The same with `detail` appended right after the text (details begin
// with their own line break). 0 and no box when the key is missing or
// memory for the joined text is short.
int ShowTextMessageWithDetail(HWND owner, const char* key, const WCHAR* detail, const WCHAR* caption, UINT style);

// Fills a looked-up or other outside text with arguments: each "%s" takes
// the next argument, "%%" gives "%"; every other directive, and any "%s"
// beyond the arguments, stays as written (see text_format.h). The result
// is cut to `capacity` units and always terminated. Returns 0 when it was
// cut, else 1.
int FillText(WCHAR* dest, size_t capacity, const WCHAR* format, const WCHAR* const* args, size_t count);

// FormatText: the text of `key` filled with `args` into `dest`. Returns 0
// and leaves `dest` as it was when the key is missing, else 1 (a result
// too long for `dest` is cut).
int FormatTextArgs(WCHAR* dest, size_t capacity, const char* key, const WCHAR* const* args, size_t count);

// AppendText: appends the text of `key` to the text in `dest` (cut to
// fit). Returns 0 and leaves `dest` as it was when the key is missing.
int AppendText(WCHAR* dest, size_t capacity, const char* key);

template <size_t N>
int AppendText(WCHAR (&dest)[N], const char* key) {
    return AppendText(dest, N, key);
}

// Arguments of FormatText and FormatWith may be WCHAR or char16_t texts
// (the option fields are char16_t).
inline const WCHAR* TextArgument(const WCHAR* text) { return text; }
inline const WCHAR* TextArgument(const char16_t* text) { return AsW(text); }

template <typename... Args>
int FormatText(WCHAR* dest, size_t capacity, const char* key, const Args&... args) {
    const WCHAR* list[] = {TextArgument(args)..., nullptr};
    return FormatTextArgs(dest, capacity, key, list, sizeof...(Args));
}

template <size_t N, typename... Args>
int FormatText(WCHAR (&dest)[N], const char* key, const Args&... args) {
    return FormatText(static_cast<WCHAR*>(dest), N, key, args...);
}

// For pages that use a looked-up text as a format themselves (a null
// format gives an empty text).
template <size_t N, typename... Args>
int FormatWith(WCHAR (&dest)[N], const WCHAR* format, const Args&... args) {
    const WCHAR* list[] = {TextArgument(args)..., nullptr};
    return FillText(dest, N, format, list, sizeof...(Args));
}
