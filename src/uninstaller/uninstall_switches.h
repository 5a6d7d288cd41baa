// The uninstaller's command line, which does not need Windows:
//
//   PNUNS20.EXE "<folder>\UninstallXXXX.DAT" [-YES] [-UPDATE] [/SILENT | /VERYSILENT]
//               [/SUPPRESSMSGBOXES] [/NORESTART] [/LOG="file"] [/?]
//
// The log's path is the one argument that is not a switch; it may be
// quoted, as the runtime registers it when it holds a blank, or not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format/switches.h"

// /SILENT asks no question and shows the progress window, /VERYSILENT
// shows no window at all; /SUPPRESSMSGBOXES answers every box with its
// default and logs it; /NORESTART is taken for scripts (the uninstaller
// never restarts).
struct UninstallSwitches : CommonSwitches {
    std::u16string LogFile;      // the uninstall log; empty when not given
    bool Yes = false;            // -YES: no confirmation question
    bool Update = false;         // -UPDATE: removal before an upgrade; no question, no final box
    std::optional<std::u16string> Log;  // /LOG=

    // Nobody is asked to confirm the removal.
    bool Confirmed() const { return Yes || Update || Silent || VerySilent; }
    // No summary box at the end.
    bool NoFinalBox() const { return Update || Silent || VerySilent; }
    // Nobody answers questions: each takes its safe default (a shared file
    // is kept).
    bool Quiet() const { return Update || SuppressBoxes; }
};

// Reads the arguments (without the program's name). Switch names are
// compared without regard to case and may start with '-' or '/'. Blanks
// separate arguments unless quoted; the words of an unquoted log path with
// blanks are joined again with one blank each. False, with a one-line
// reason in `error`, for an unknown switch, a value where none belongs or
// a missing one, /SUPPRESSMSGBOXES without -UPDATE, /SILENT or
// /VERYSILENT, and no log (unless /? is given).
bool ParseUninstallSwitches(std::u16string_view arguments, UninstallSwitches& switches, std::u16string& error);

// The text the /? box shows.
extern const char16_t kUninstallSwitchHelp[];
