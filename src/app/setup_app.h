// The application object of one run: start-up, the phases in their fixed
// order, the optional restart of Windows and the teardown.
#pragma once

#include <windows.h>

#include "app/command_line.h"
#include "archive/create_path.h"

#include <memory>
#include <optional>

#include "format/progress_sink.h"
#include "package/single_file_package.h"
#include "platform/handle.h"
#include "ui/background_window.h"

class ArchiveDecoder;
class SetupApp;

// The steps of a run that live in other subsystems. The program uses
// DefaultPhases(); tests put their own steps in to reach every path of the
// lifecycle (the restart above all, which must never happen for real).
struct SetupPhases {
    // Loads the extension library and calls its initialisation entry;
    // zero ends the run silently.
    int (*LoadExtension)(SetupApp& app);
    // Calls the extension's unload entry and frees the library.
    void (*UnloadExtension)(SetupApp& app);
    // Reads one options file (a full path in the package folder) through
    // the app's decoder, with the app as progress sink.
    int (*ReadOptions)(const WCHAR* path, SetupApp& app);
    // RestartMode of the options just read.
    int (*OptionsRestartMode)();
    // Loads the user's and the fallback language tables.
    int (*LoadLanguage)(SetupApp& app);
    // Creates the background window and stores it in MainWindow.
    int (*CreateBackground)(SetupApp& app);
    // The setup driver: prepare, wizard, installation, finish.
    int (*RunDriver)(SetupApp& app);
    // ExitWindowsEx.
    BOOL(WINAPI* ExitWindows)(UINT flags, DWORD reason);
    // The arguments the switches are read from, in full Unicode; null: the
    // ANSI command line given to Run. The program passes its own
    // (WideProgramArguments); a test program that takes arguments of its
    // own passes the rest.
    const WCHAR* Arguments = nullptr;
};

SetupPhases DefaultPhases();

class SetupApp final : public ProgressSink {
public:
    explicit SetupApp(const SetupPhases& phases = DefaultPhases());
    ~SetupApp();
    SetupApp(const SetupApp&) = delete;
    SetupApp& operator=(const SetupApp&) = delete;

    // One run from the ANSI command line; returns the exit code: 0, -1, or
    // 3010 when a restart is needed and was not done (under /NORESTART,
    // or in an unattended run). The teardown has run when it returns.
    int Run(HINSTANCE instance, const char* commandLine);

    // Sets the bar of ProgressDialog (none: nothing happens). The unpacker
    // reports every 1024 compressed bytes; a report that would not move
    // the bar by a thousandth (same dialog, same range, not the end) is not
    // passed on.
    void ReportProgress(int reserved, uint64_t range, uint64_t position) override;
    // Shows the last position reported, if the pace held it back.
    void ShowLastProgress();

    std::unique_ptr<BackgroundWindow> MainWindow;
    ArchiveDecoder* Decoder = nullptr;
    // A single-file installer's SETUP.DA_, read in place from the
    // program's own file; null otherwise (SETUP.DA_ is then a file in
    // SETUPDIR).
    ByteSource* SingleFileArchive() { return fromSingleFile_ ? singleFile_.Archive() : nullptr; }
    // After a failed read of SingleFileArchive: true, with the damaged
    // download told and logged, when a chunk was not the one the package
    // was built with.
    bool TellDamagedSingleFile();
    UniqueModule RichEditLibrary;
    // Loaded by LoadExtension, freed by UnloadExtension after the
    // extension's own unload entry.
    UniqueModule ExtensionLibrary;
    HWND ProgressDialog = nullptr;
    WCHAR UninstallLogName[MAX_PATH] = {};
    // The folders the run made for the destination before the installation
    // phase, which logs them so that the uninstaller removes them again.
    CreatedFolders DestinationFolders;
    WCHAR SavedCurrentDir[MAX_PATH] = {};
    // The switches of the command line.
    SetupSwitches Switches;

private:
    // Reads the switches, opens the log, answers /?; false (with
    // `exitCode` set) when the run ends here.
    bool StartFromSwitches(const char* commandLine, int& exitCode);
    int RunFromOptions();
    // A single-file installer's package: its trailer and chunk list proven
    // and its small files unpacked into a private folder before anything
    // reads them, its archive kept where it lies; false (told, logged) when
    // the file is damaged or cannot be unpacked.
    bool PrepareSingleFile();
    int Initialise(const char* commandLine);
    int ReadOptionsFiles();
    void Teardown();

    SetupPhases phases_;
    // Removed at every end of the run (Teardown, and before a restart).
    SingleFilePackage singleFile_;
    bool fromSingleFile_ = false;
    // COM for the run's thread, from the initialisation to its place in
    // the teardown.
    std::optional<ComScope> com_;
    bool tornDown_ = false;
    // What the bar was last given.
    HWND shownDialog_ = nullptr;
    uint64_t shownRange_ = 0;
    uint64_t shownStep_ = 0;
    DWORD shownTick_ = 0;
    // What was last reported.
    uint64_t reportedRange_ = 0;
    uint64_t reportedPosition_ = 0;
};

// The whole program: restricts the library search before anything is
// loaded, registers the exit clean-up of the options and the catalogue,
// runs one SetupApp with `phases` and returns its exit code.
int RunSetupProgram(HINSTANCE instance, const char* commandLine, const SetupPhases& phases);

// Asks Windows to restart: on the NT family the shutdown privilege is
// enabled first. The result is not examined.
void RestartWindows(BOOL(WINAPI* exitWindows)(UINT, DWORD));

// Sets "SOURCEDIR" and "SETUPDIR" from the command line and the program's
// own path; `packageFolder` (a single-file installer's private folder),
// when given, is SETUPDIR instead of the program's folder.
void SetSourceAndSetupDir(const char* commandLine, const WCHAR* packageFolder = nullptr);
