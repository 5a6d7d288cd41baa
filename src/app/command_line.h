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


#include <cstdint>
#include <optional>
#include <string>

#include "format/switches.h"

// The switches of an unattended run. Every switch is optional; names are
// compared without regard to case; a value follows an equals sign and may
// be quoted ("/DIR="C:\Program Files\App""), and so may the whole switch,
// by the Windows runtime's rules (NextCommandArgument); a line that ends
// inside quotes is refused.
// /SILENT shows no pages (progress is shown), /VERYSILENT no window at all;
// /SUPPRESSMSGBOXES takes every question's default, errors are logged.
struct SetupSwitches : CommonSwitches {
    bool AllUsers = false;        // /ALLUSERS
    bool CurrentUser = false;     // /CURRENTUSER
    std::optional<std::u16string> Dir;       // /DIR=
    std::optional<std::u16string> Group;     // /GROUP=
    std::optional<std::u16string> UserName;  // /USERNAME=
    std::optional<std::u16string> Company;   // /COMPANY=
    std::optional<std::u16string> Log;       // /LOG=
    std::optional<std::u16string> Language;  // /LANG=: a language the package carries ("de", "0407")
    int Type = 0;                 // /TYPE=1, 2 or 3; 0 when not given
};

// Reads the switches from the command line's arguments (without the
// program's name). The source switch /S:"FOLDER" is passed over as
// FindSourceSwitch reads it: to its closing quote, or to the end of the
// line. False with a one-line reason in `error` for an unknown switch, a
// switch without the value it needs or with one it does not take, a
// second /TYPE, or contradicting switches.
bool ParseSetupSwitches(std::u16string_view arguments, SetupSwitches& switches, std::u16string& error);

// The text the /? box shows.
extern const char16_t kSwitchHelp[];
