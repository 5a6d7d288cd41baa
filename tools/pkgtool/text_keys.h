// The TextKeys the setup program asks its language files for, and the
// texts among them that it uses as formats.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Every key a complete language file holds.
std::span<const std::string_view> RequiredTextKeys();

// How many "%s" arguments the program passes when it formats the text of
// `key`; -1 when it does not use the text as a format.
int FormatArgumentCount(std::string_view key);

// Checks a text against the way the program uses it. A format text may
// hold at most `FormatArgumentCount` "%s" and any number of "%%"; every
// other directive would read an argument that is not there. Texts that are
// not formats are not checked. Returns an empty string when the text is
// fine, else what is wrong.
std::string CheckTextDirectives(std::string_view key, std::u16string_view text);
