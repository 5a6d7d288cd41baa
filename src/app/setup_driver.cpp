#include "app/setup_driver.h"

#include <cwchar>

#include "app/setup_app.h"
#include "archive/create_path.h"
#include "install/installation_run.h"
#include "language/texts.h"
#include "options/folders.h"
#include "options/option_texts.h"
#include "options/variables.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/progress_dialogs.h"

namespace {

HWND BackgroundOf(SetupApp& app) { return app.MainWindow ? app.MainWindow->Window() : nullptr; }

void ReportBroken(const WCHAR* detail) {
    ShowTextMessageWithDetail(nullptr, "ErrorText|BrokenDat", detail, kSetupCaption, MB_ICONWARNING);
}

}  // namespace

void SetProductVariables() {
    SetVariable("APPNAME", Options.Main.AppName);
    SetVariable("APPVERSION", Options.Main.AppVersion);
}

void SetDefaultDestination() {
    ExpandVariables(Options.Main.DefaultDestPath, AsU16(DestinationPath), MAX_PATH);
}

bool OpenSetupArchive(SetupApp& app) {
    WCHAR archive[MAX_PATH];
    if (!JoinPath(archive, AsW(GetVariable("SETUPDIR")), L"SETUP.DA_") ||
        SysGetFileAttributes(archive) == INVALID_FILE_ATTRIBUTES) {
        ReportBroken(L"\n[SETUP.DA_ not found]");
        return false;
    }
    bool outOfSpace = false;
    ArchiveDecoder* decoder = Options.Main.ArchiveUncompressed != 0 ? nullptr : app.Decoder;
    if (!Catalog.Open(&app, archive, decoder, outOfSpace)) {
        ReportBroken(outOfSpace ? L"\n[SETUP.DA_ decompression failed, probably out of disk space (temp drive)]"
                                : L"\n[SETUP.DA_ decompression failed]");
        return false;
    }
    return true;
}

bool ApplyWizardChoices(SetupApp& app) {
    SelectProfileFolders(Options.Main.AllUsers);

    AddBackslash(DestinationPath);
    SetVariable("SEL_DESTPATH", AsU16(DestinationPath));
    if (SysGetFileAttributes(DestinationPath) == INVALID_FILE_ATTRIBUTES && !CreatePath(DestinationPath)) {
        ShowTextMessageWithDetail(BackgroundOf(app), "ErrorText|CreateDirErr", L"\nUnable to create target directory.",
                                  kSetupCaption, MB_ICONWARNING);
        return false;
    }

    // The short form serves programs that cannot take blanks in a path; a
    // form that does not fit (or cannot be had) leaves the variable empty
    // rather than naming another folder.
    WCHAR shortPath[MAX_PATH] = {};
    const DWORD length = SysGetShortPathName(DestinationPath, shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) shortPath[0] = 0;
    AddBackslash(shortPath);
    SetVariable("SEL_DESTPATH_SHORT", AsU16(shortPath));

    ExpandOptionTexts(Options);
    AddBackslash(DestinationPath);
    return true;
}

bool InstallPackage(SetupApp& app) {
    HWND background = BackgroundOf(app);
    HWND copyingDialog = nullptr;
    if (RunInstallation(background, app.UninstallLogName, &copyingDialog)) return true;
    WCHAR text[1024] = {};
    if (FormatText(text, "ErrorText|Aborted", Options.Main.AppName))
        MessageBoxW(background, text, kSetupCaption, MB_TASKMODAL | MB_ICONWARNING);
    CloseCopyingDialog(&copyingDialog);
    return false;
}
