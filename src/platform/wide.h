// WCHAR and char16_t are both UTF-16 code units on Windows; the portable
// code uses char16_t, the Win32 code WCHAR. These convert pointers at the
// boundary.
#pragma once

#include <windows.h>

static_assert(sizeof(WCHAR) == sizeof(char16_t), "WCHAR must be a UTF-16 code unit");

inline const char16_t* AsU16(const WCHAR* p) { return reinterpret_cast<const char16_t*>(p); }
inline char16_t* AsU16(WCHAR* p) { return reinterpret_cast<char16_t*>(p); }
inline const WCHAR* AsW(const char16_t* p) { return reinterpret_cast<const WCHAR*>(p); }
inline WCHAR* AsW(char16_t* p) { return reinterpret_cast<WCHAR*>(p); }
