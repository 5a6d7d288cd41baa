// Portable helpers for the UTF-16 text of the file formats and the
// variable table. Windows' WCHAR and char16_t have the same size and
// encoding; the runtime converts pointers at the boundary with AsU16/AsW.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Length of a terminated UTF-16 text.
size_t Len16(const char16_t* text);

// Length of a UTF-16 text stored in a fixed field of `capacity` units: up
// to the first zero, or the whole field when it holds none.
size_t FieldLen16(const char16_t* field, size_t capacity);

// Copies `source` into a field of `capacity` units (capacity >= 1), cut at
// capacity - 1 units, always terminated. Returns false when it was cut.
bool Copy16(char16_t* dest, size_t capacity, std::u16string_view source);

// Conversions between UTF-8 and UTF-16 (unpaired surrogates and bad bytes
// become U+FFFD).
std::u16string Utf8ToU16(std::string_view text);
std::string U16ToUtf8(std::u16string_view text);
