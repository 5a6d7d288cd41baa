// The 8-bit text of the package (licence and readme texts, the narrow info
// fields of language files) is Windows code page 1252; the sources and the
// tool's output are UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Converts UTF-8 to code page 1252. Returns nothing when the text is not
// valid UTF-8 or holds a character that code page 1252 lacks; `badOffset`
// then receives the byte offset of the first such character.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8, size_t* badOffset = nullptr);

// Converts code page 1252 to UTF-8. The five bytes the code page leaves
// undefined come out as U+FFFD.
std::string Cp1252ToUtf8(std::string_view text);

// Line number (1-based) of a byte offset in a text.
size_t LineOfOffset(std::string_view text, size_t offset);

// A source text as UTF-8: a UTF-16 text (with its byte order mark, or
// UTF-16LE whose first characters are ASCII, as editors on Windows save it)
// is converted; a UTF-8 byte order mark is dropped. Anything else is
// returned as it is. Throws PkgError naming `what` for UTF-16 that is cut
// in the middle of a character.
std::string SourceTextAsUtf8(std::string_view bytes, const std::string& what);

// Why the text cannot be converted at `offset` (from Utf8ToCp1252), with
// its line: "line 3: byte 0xFC is not UTF-8" or "line 3: character U+4E2D
// is not in code page 1252".
std::string DescribeBadCharacter(std::string_view utf8, size_t offset);

// Offset of the first byte that is not part of valid UTF-8, or npos.
size_t FirstNonUtf8(std::string_view text);
