// Portable helpers for the UTF-16 text of the file formats and the
// variable table. Windows' WCHAR and char16_t have the same size and
// encoding; the runtime converts pointers at the boundary with AsU16/AsW.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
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

// Writes `parts` one after the other into a field of `capacity` units.
// False, with an empty field, when the whole text does not fit: a cut key
// or path would name another key or file.
bool JoinText(char16_t* dest, size_t capacity, std::span<const std::u16string_view> parts);
inline bool JoinText(char16_t* dest, size_t capacity, std::initializer_list<std::u16string_view> parts) {
    return JoinText(dest, capacity, std::span<const std::u16string_view>(parts.begin(), parts.size()));
}

// `parts` one after the other, as a text of its own.
std::u16string Concat(std::initializer_list<std::u16string_view> parts);

// The text of a fixed field (up to its first zero or its end).
template <size_t N>
std::u16string_view FieldText(const char16_t (&field)[N]) {
    return std::u16string_view(field, FieldLen16(field, N));
}

// The program's one number printer: `value` in decimal digits, a minus
// sign first when it is negative, terminated, into `out`, which holds
// kDecimalSize units (the longest, "-9223372036854775808", and its
// terminator). Returns the number of digits and sign written.
constexpr size_t kDecimalSize = 21;
size_t FormatDecimal(int64_t value, char16_t* out);

// Conversions between UTF-8 and UTF-16 (unpaired surrogates and bad bytes
// become U+FFFD).
std::u16string Utf8ToU16(std::string_view text);
std::string U16ToUtf8(std::u16string_view text);

// Command lines: the blanks between arguments, whether two names are the
// same without regard to ASCII letter case, and the argument at `at`, read
// by the rules of the Windows runtime's argument parsing, as every other
// program reads its command line: quotes group blanks and are dropped; 2n
// backslashes before a quote are n backslashes and the quote groups, 2n+1
// are n backslashes and a quote of the text; "" inside quotes is a quote
// of the text; other backslashes are taken as they are ("C:\Program
// Files\App\\" is C:\Program Files\App\). `at` ends after it. With
// `unclosed`, it is set when the line ends inside quotes.
bool IsArgumentBlank(char16_t c);
// Moves `at` past the blanks before the next argument; false when the line
// has none left.
bool SkipToArgument(std::u16string_view line, size_t& at);
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b);
std::u16string NextCommandArgument(std::u16string_view line, size_t& at, bool* unclosed = nullptr);
