// The start-up's reading of the command line, which does not need Windows.
#pragma once

#include <string_view>

// The one switch the program understands: /S:"FOLDER". Finds the first
// `/S:"` in the ANSI command line; when the text from there to the end of
// the line is shorter than 260 characters, returns the text after the four
// characters cut at its first double quote (which may be empty). Returns
// false, leaving `folder` untouched, when there is no switch or the rest of
// the line is too long.
bool FindSourceSwitch(std::string_view commandLine, std::string_view* folder);

