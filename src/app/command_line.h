// Decisions of the start-up that do not need Windows: the source-folder
// switch and the uninstall log's file name.
#pragma once

#include <cstdint>
#include <string_view>

// The one switch the program understands: /S:"FOLDER". Finds the first
// `/S:"` in the ANSI command line; when the text from there to the end of
// the line is shorter than 260 characters, returns the text after the four
// characters cut at its first double quote (which may be empty). Returns
// false, leaving `folder` untouched, when there is no switch or the rest of
// the line is too long.
bool FindSourceSwitch(std::string_view commandLine, std::string_view* folder);

// "Uninstall%04X.DAT" from the low 16 bits of a time in seconds since 1970.
// `out` holds at least 18 units; the result is terminated.
void FormatUninstallLogName(std::uint64_t secondsSince1970, char16_t* out, std::size_t capacity);
