#include "app/setup_driver.h"

#include "app/run_state.h"
#include "app/setup_app.h"
#include "archive/create_path.h"
#include "language/texts.h"
#include "options/folders.h"
#include "options/option_texts.h"
#include "options/options_reader.h"
#include "options/variables.h"
#include "platform/sys.h"
#include "platform/wide.h"

bool IsAdministrator() {
    if (!IsUnicodePlatform()) return true;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
    if (manager == nullptr) return false;
    CloseServiceHandle(manager);
    return true;
}

bool ApplyWizardChoices(SetupApp& app) {
    OptionsData& options = Options();
    SelectProfileFolders(options.Main.AllUsers);

    AddBackslash(DestinationPath);
    SetVariable("SEL_DESTPATH", AsU16(DestinationPath));
    if (SysGetFileAttributes(DestinationPath) == INVALID_FILE_ATTRIBUTES && !CreatePath(DestinationPath)) {
        HWND owner = app.MainWindow ? app.MainWindow->Window() : nullptr;
        ShowTextMessageWithDetail(owner, "ErrorText|CreateDirErr", L"\nUnable to create target directory.",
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

    ExpandOptionTexts(options);
    AddBackslash(DestinationPath);
    return true;
}
