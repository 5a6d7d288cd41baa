/*
 * Defines the globals of one run and the function that returns them to their start-up values. The
 * initialisers and ResetRunState each state those values, so a change to one must be made in the
 * other; AppInstance alone is left out of the reset.
 */
#include "state/run_state.h"

#include "platform/run_log.h"

HINSTANCE AppInstance = nullptr;

int AbortRequested = 0;
int RestartNeeded = 0;
int FailureExitCode = kExitFailed;
int RestartConfirmed = 0;
RunModeSettings RunMode;

WCHAR DestinationPath[MAX_PATH] = {};
WCHAR UserName[kUserInfoSize] = {};
WCHAR CompanyName[kUserInfoSize] = {};

uint32_t BytesToCopy = 0;
uint32_t BytesCopied = 0;
int SelectedSetupType = 0;

OptionsData Options;
ArchiveCatalog Catalog;
std::unique_ptr<LanguageTable> PrimaryTable;
std::unique_ptr<LanguageTable> FallbackTable;
ExtensionEntryPoints Extension;

void ResetRunState() {
    AbortRequested = 0;
    RestartNeeded = 0;
    FailureExitCode = kExitFailed;
    RestartConfirmed = 0;
    RunMode = RunModeSettings{};
    SuppressMessageBoxes(false);
    // Ends the text at its first unit; the units after it keep their old contents.
    DestinationPath[0] = 0;
    UserName[0] = 0;
    CompanyName[0] = 0;
    BytesToCopy = 0;
    BytesCopied = 0;
    SelectedSetupType = 0;
    // Move-assigning a fresh object frees the old lists' storage as well.
    Options = OptionsData{};
    Catalog.Close();
    PrimaryTable.reset();
    FallbackTable.reset();
    Extension = ExtensionEntryPoints{};
}
