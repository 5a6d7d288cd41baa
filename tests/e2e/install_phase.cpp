// SETUP.EXE with the wizard replaced by choices on the command line: the
// program runs its real start-up (library search, folders, options,
// languages) and the driver's own steps before and after the wizard
// (product variables, default destination, archive, the choices applied,
// the installation phase); only the wizard is replaced by the choices. The
// end-to-end scenarios copy it into a package folder built by the builder
// and check what it installed.
//
//   install_phase.exe [type=N] [dest=FOLDER] [allusers=N] [family=nt|9x]
//
// Exit code 0 when the phase reached its end, -1 otherwise, as SETUP.EXE;
// 3 without doing anything when Windows is not of the family asked for
// (the scenario's Windows 98 setting did not take).
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "app/setup_app.h"
#include "app/setup_driver.h"
#include "platform/sys.h"
#include "state/run_state.h"

namespace {

// The choices the wizard would have made; absent ones keep the package's.
int g_setupType = 0;
int g_allUsers = -1;
WCHAR g_destination[MAX_PATH] = {};
WCHAR g_family[4] = {};

// Reads "name=value" words; a value with blanks is written "name=\"a b\"".
void ReadChoices() {
    const WCHAR* line = GetCommandLineW();
    // Skip the program name.
    if (*line == L'"') {
        line = wcschr(line + 1, L'"');
        line = line != nullptr ? line + 1 : L"";
    } else {
        while (*line != 0 && *line != L' ') ++line;
    }
    while (*line != 0) {
        while (*line == L' ') ++line;
        const WCHAR* equals = wcschr(line, L'=');
        if (*line == 0 || equals == nullptr) return;
        const size_t nameLength = static_cast<size_t>(equals - line);
        WCHAR value[MAX_PATH] = {};
        const WCHAR* p = equals + 1;
        size_t n = 0;
        if (*p == L'"') {
            for (++p; *p != 0 && *p != L'"'; ++p)
                if (n + 1 < MAX_PATH) value[n++] = *p;
            if (*p == L'"') ++p;
        } else {
            for (; *p != 0 && *p != L' '; ++p)
                if (n + 1 < MAX_PATH) value[n++] = *p;
        }
        if (nameLength == 4 && wcsncmp(line, L"type", 4) == 0) g_setupType = _wtoi(value);
        if (nameLength == 8 && wcsncmp(line, L"allusers", 8) == 0) g_allUsers = _wtoi(value);
        if (nameLength == 4 && wcsncmp(line, L"dest", 4) == 0) lstrcpynW(g_destination, value, MAX_PATH);
        if (nameLength == 6 && wcsncmp(line, L"family", 6) == 0) lstrcpynW(g_family, value, 4);
        line = p;
    }
}

int NoBackground(SetupApp&) { return 1; }

BOOL WINAPI NeverRestart(UINT, DWORD) { return FALSE; }

// The driver's steps around the wizard, with the wizard's choices taken
// from the command line.
int InstallWithChoices(SetupApp& app) {
    SetProductVariables();
    SetDefaultDestination();
    if (g_destination[0] != 0) lstrcpynW(DestinationPath, g_destination, MAX_PATH);
    if (g_allUsers >= 0) Options.Main.AllUsers = g_allUsers;
    SelectedSetupType = g_setupType;
    return OpenSetupArchive(app) && ApplyWizardChoices(app) && InstallPackage(app) ? 1 : 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    ReadChoices();
    if (g_family[0] != 0 && (lstrcmpW(g_family, L"9x") == 0) == (IsUnicodePlatform() != FALSE)) return 3;
    SetupPhases phases = DefaultPhases();
    phases.CreateBackground = NoBackground;
    phases.RunDriver = InstallWithChoices;
    phases.ExitWindows = NeverRestart;
    return RunSetupProgram(instance, commandLine, phases);
}
