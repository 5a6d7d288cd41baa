/*
 * Asks Windows and the registry for the system's folders and stores them as variables, which the
 * profile selection and the list of shortcut folders then read back by name.
 * SetSystemFolderVariables therefore has to run first: a variable that was never set reads as
 * empty. Inside the helpers an empty path means "not found", and it is stored as an empty value,
 * so a failed query does not stop the rest.
 */
#include "options/folders.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

#include "options/variables.h"
#include "platform/sys.h"
#include "platform/system_info.h"
#include "platform/wide.h"

namespace {

using Path = WCHAR[MAX_PATH];

const WCHAR kCurrentVersionKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion";
const WCHAR kQuickLaunchTail[] = L"Microsoft\\Internet Explorer\\Quick Launch";

// Office 2000, 97 and 95, newest first.
const WCHAR* const kOfficeKeys[] = {
    L"Software\\Microsoft\\Office\\9.0\\Common\\Installroot",
    L"Software\\Microsoft\\Office\\8.0\\Common\\Installroot",
    L"Software\\Microsoft\\Office\\7.0\\Common\\Installroot",
};

struct ShellFolder {
    const char* name;
    int csidl;
};

// The profile table and ShortcutFolders refer to these names as text. A name changed only here
// would silently read as empty there.
const ShellFolder kShellFolders[] = {
    {"COMMON_DESKTOPDIR", CSIDL_COMMON_DESKTOPDIRECTORY},
    {"DESKTOPDIR", CSIDL_DESKTOPDIRECTORY},
    {"FONTSDIR", CSIDL_FONTS},
    {"COMMON_PROGRAMSDIR", CSIDL_COMMON_PROGRAMS},
    {"PROGRAMSDIR", CSIDL_PROGRAMS},
    {"COMMON_STARTMENUDIR", CSIDL_COMMON_STARTMENU},
    {"STARTMENUDIR", CSIDL_STARTMENU},
    {"COMMON_STARTUPDIR", CSIDL_COMMON_STARTUP},
    {"STARTUPDIR", CSIDL_STARTUP},
};

// One row per "SEL_" variable: the variable to set, then the two variables it can take its value
// from.
struct ProfileFolder {
    const char* selected;
    const char* common;
    const char* personal;
};

const ProfileFolder kProfileFolders[] = {
    {"SEL_DESKTOPDIR", "COMMON_DESKTOPDIR", "DESKTOPDIR"},
    {"SEL_PROGRAMSDIR", "COMMON_PROGRAMSDIR", "PROGRAMSDIR"},
    {"SEL_STARTMENUDIR", "COMMON_STARTMENUDIR", "STARTMENUDIR"},
    {"SEL_STARTUPDIR", "COMMON_STARTUPDIR", "STARTUPDIR"},
    {"SEL_PERSONALDIR", "COMMON_PERSONALDIR", "PERSONALDIR"},
};

// Changes the caller's buffer. An empty path must come through AddBackslash still empty, or an
// undetermined folder would become the root of the current drive.
void SetFolder(const char* name, WCHAR* path) {
    AddBackslash(path);
    SetVariable(name, AsU16(path));
}

// Reads a shell folder into `path`; empty when the system has none.
void ReadShellFolder(int csidl, WCHAR* path) {
    // Cleared first, so that the early return below already means "none". The item list belongs to
    // this function once the shell hands it out and is freed whether or not it converts to a path.
    path[0] = 0;
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &list)) || list == nullptr) return;
    if (!SysGetPathFromIdList(list, path)) path[0] = 0;
    CoTaskMemFree(list);
}

void SetShellFolder(const char* name, int csidl) {
    Path path;
    ReadShellFolder(csidl, path);
    SetFolder(name, path);
}

void SetRegistryFolder(const char* name, const WCHAR* key, const WCHAR* value) {
    Path path = {};
    if (!SysRegReadString(HKEY_LOCAL_MACHINE, key, value, path, MAX_PATH)) path[0] = 0;
    SetFolder(name, path);
}

void SetQuickLaunch() {
    Path path;
    ReadShellFolder(CSIDL_APPDATA, path);
    // Without the application data folder the tail alone would name a
    // folder at the root of the current drive.
    if (path[0] != 0) {
        AddBackslash(path);
        size_t used = std::wcslen(path);
        // The comparison leaves room for the terminator: the tail has 40 characters, so 219
        // characters before it still fit in MAX_PATH (260) and 220 do not. A path that does not
        // fit is given up rather than cut, since a cut one would name another folder.
        if (used + std::wcslen(kQuickLaunchTail) < MAX_PATH)
            std::wcscpy(path + used, kQuickLaunchTail);
        else
            path[0] = 0;
    }
    // Not through SetFolder, which would add a trailing backslash.
    SetVariable("QUICKLAUNCH", AsU16(path));
}

void SetOfficeFolder() {
    // The first key with a readable "Path" wins, so with 9.0 and 8.0 both present the folder of
    // 9.0 is used. Without a hit no variable is set.
    for (const WCHAR* key : kOfficeKeys) {
        Path path = {};
        if (SysRegReadString(HKEY_LOCAL_MACHINE, key, L"Path", path, MAX_PATH)) {
            SetFolder("MSOFFICEDIR", path);
            return;
        }
    }
}

}  // namespace

void SetSystemFolderVariables() {
    Path windows = {};
    UINT length = SysGetWindowsDirectory(windows, MAX_PATH);
    // A length of MAX_PATH or more is the size the call would have needed, not a path in the
    // buffer, so it counts as a failure like 0.
    if (length == 0 || length >= MAX_PATH) windows[0] = 0;
    WCHAR drive[3] = {};
    // "C:\Windows" gives "C:"; the third unit stays zero as the terminator, and an empty Windows
    // folder gives an empty drive.
    for (size_t i = 0; i < 2 && windows[i] != 0; ++i) drive[i] = windows[i];
    SetFolder("WINDIR", windows);
    SetVariable("WINDRIVE", AsU16(drive));

    // Paths under WINSYSDIR end up where other programs read them (the
    // uninstall entry, links, the restart queue that the 64-bit system
    // works through): under WOW64 they name SysWOW64, where this
    // program's "system32" really is.
    Path system = {};
    length = SystemFolderForOthers(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) system[0] = 0;
    SetFolder("WINSYSDIR", system);

    Path temp = {};
    DWORD tempLength = SysGetTempPath(MAX_PATH, temp);
    if (tempLength == 0 || tempLength >= MAX_PATH) temp[0] = 0;
    SetFolder("TEMPDIR", temp);

    SetRegistryFolder("PROGRAMFILESDIR", kCurrentVersionKey, L"ProgramFilesDir");
    SetRegistryFolder("COMMONFILESDIR", kCurrentVersionKey, L"CommonFilesDir");

    for (const ShellFolder& folder : kShellFolders) SetShellFolder(folder.name, folder.csidl);
    SetQuickLaunch();
    SetShellFolder("COMMON_PERSONALDIR", CSIDL_COMMON_DOCUMENTS);
    SetShellFolder("PERSONALDIR", CSIDL_PERSONAL);
    SetOfficeFolder();
}

// Can be called again when the choice changes: each call overwrites all the "SEL_" values.
void SelectProfileFolders(int allUsers) {
    // SetVariable copies the value, so the selection keeps today's folder
    // even when the source variable is set again later.
    for (const ProfileFolder& folder : kProfileFolders)
        SetVariable(folder.selected, GetVariable(allUsers ? folder.common : folder.personal));
}

// The list can hold duplicates, since a "SEL_" folder repeats a common or personal one. Entries
// set through SetFolder end with a backslash, while "QUICKLAUNCH" and SendTo are added without one
// being appended, so a comparison has to allow for both forms.
std::vector<std::u16string> ShortcutFolders() {
    std::vector<std::u16string> folders;
    for (const char* name : {"COMMON_PROGRAMSDIR", "PROGRAMSDIR", "COMMON_STARTMENUDIR", "STARTMENUDIR",
                             "COMMON_DESKTOPDIR", "DESKTOPDIR", "COMMON_STARTUPDIR", "STARTUPDIR", "QUICKLAUNCH",
                             "SEL_PROGRAMSDIR", "SEL_STARTMENUDIR", "SEL_DESKTOPDIR", "SEL_STARTUPDIR"}) {
        const char16_t* folder = GetVariable(name);
        if (folder != nullptr && folder[0] != 0) folders.emplace_back(folder);
    }
    WCHAR sendTo[MAX_PATH] = {};
    LPITEMIDLIST list = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, CSIDL_SENDTO, &list) == S_OK && list != nullptr) {
        if (SysGetPathFromIdList(list, sendTo) && sendTo[0] != 0) folders.emplace_back(AsU16(sendTo));
        CoTaskMemFree(list);
    }
    return folders;
}
