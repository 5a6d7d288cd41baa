// The process-wide state of one run, in one place below everything that
// reads or changes it: the start-up, the driver, the wizard, placement and
// the installation phase. Each value lives from start-up until the process
// ends; ResetRunState puts all of them back to their start-up values.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "format/language_format.h"
#include "format/options_format.h"
#include "package/archive_catalog.h"
#include "format/exit_codes.h"
#include "pnex.h"

// The program's instance handle, for dialog templates and bitmaps.
extern HINSTANCE AppInstance;

// Set when the extension abandons the setup; tested between steps.
extern int AbortRequested;
// 1 when files wait for a restart of Windows; starts as the package's
// restart mode and is raised from 0 to 1 by file placement: a restart
// "when needed" becomes one offered.
extern int RestartNeeded;
inline bool RestartOffered() { return AsMode<RestartOffer>(RestartNeeded) == RestartOffer::Offer; }
// Set by the finish page when the user keeps its restart box checked.
extern int RestartConfirmed;
// The exit code of a run that does not end well: kExitFailed, or the code
// of the step that stopped it (format/exit_codes.h): kExitNoSpace from
// the space check before the installation phase, kExitInstallFailed from
// a phase that was undone.
extern int FailureExitCode;

// How the run meets the user, from the command line: an unattended run
// shows no page (Silent) or no window at all (VerySilent); NoRestart
// never restarts Windows.
struct RunModeSettings {
    bool Silent = false;
    bool VerySilent = false;
    bool NoRestart = false;
};
extern RunModeSettings RunMode;
inline bool UnattendedRun() { return RunMode.Silent || RunMode.VerySilent; }

// The destination folder: filled from the options before the wizard,
// changed by the destination page, given its trailing backslash before the
// installation phase.
extern WCHAR DestinationPath[MAX_PATH];
// The user's name (the logged-on user's until the user information page
// changes it) and company; at most 79 characters each.
constexpr size_t kUserInfoSize = 80;
extern WCHAR UserName[kUserInfoSize];
extern WCHAR CompanyName[kUserInfoSize];

// Sum of the sizes of every group the run installs; the range of the copy
// progress bar. Set from CalcCopySize before the first group.
extern uint32_t BytesToCopy;
// Sum of the sizes of every file placed so far in this installation phase.
extern uint32_t BytesCopied;
// The setup type chosen on the setup-type page: 0, 1 or 2.
extern int SelectedSetupType;

// The options read at start-up (the main record, the three record lists in
// file order, the licence and readme texts). The run changes some fields
// in place.
extern OptionsData Options;
// The catalogue of SETUP.DAT, open from the prepare step on. Its temporary
// copy is deleted by Catalog.Close(), which the start-up registers to run
// at process exit.
extern ArchiveCatalog Catalog;
// The language tables: the file for the user's language and the English
// fallback; either may be empty. Texts found in them stay valid until the
// tables are replaced, which the program never does after start-up.
extern std::unique_ptr<LanguageTable> PrimaryTable;
extern std::unique_ptr<LanguageTable> FallbackTable;

// The entry points of the package's extension library (PNEX.DLL): null
// until it is loaded, and for every export it does not have.
struct ExtensionEntryPoints {
    PNEX_InitFn Init = nullptr;
    PNEX_EnterStateFn EnterState = nullptr;
    PNEX_DlgOpeningFn DlgOpening = nullptr;
    PNEX_DlgOpenedFn DlgOpened = nullptr;
    PNEX_DlgClosingFn DlgClosing = nullptr;
    PNEX_UnloadFn Unload = nullptr;
};
extern ExtensionEntryPoints Extension;

// The calls into the extension that the run makes, each only when the
// library exports it.
inline void ExtensionEnterState(int state) {
    if (Extension.EnterState != nullptr) Extension.EnterState(state);
}
inline void ExtensionDlgOpening(PNEX_WIZARD_PAGE* page) {
    if (Extension.DlgOpening != nullptr) Extension.DlgOpening(page);
}
inline void ExtensionDlgOpened(HWND dialog) {
    if (Extension.DlgOpened != nullptr) Extension.DlgOpened(dialog);
}
inline void ExtensionDlgClosing(HWND dialog) {
    if (Extension.DlgClosing != nullptr) Extension.DlgClosing(dialog);
}

// Every value above back to its start-up value: flags and counters 0,
// texts empty, options empty, catalogue closed (its temporary copy
// deleted), no language tables, no extension entry points (the library
// itself belongs to the application).
void ResetRunState();
