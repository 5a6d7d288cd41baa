// The variables that name the folders of the running system, and the
// "SEL_" folders that follow the choice between all users and the current
// user.
#pragma once

#include <string>
#include <vector>

// Sets "WINDIR", "WINDRIVE", "WINSYSDIR", "TEMPDIR", "PROGRAMFILESDIR",
// "COMMONFILESDIR", the shell folders, "QUICKLAUNCH" and, when an Office
// installation names one, "MSOFFICEDIR". Folder values end with one
// backslash, except "WINDRIVE" ("C:") and "QUICKLAUNCH". A folder that
// cannot be determined gets an empty value; only "MSOFFICEDIR" is then
// left undefined.
void SetSystemFolderVariables();

// Copies the common folders (allUsers nonzero) or the personal ones into
// "SEL_DESKTOPDIR", "SEL_PROGRAMSDIR", "SEL_STARTMENUDIR",
// "SEL_STARTUPDIR" and "SEL_PERSONALDIR".
void SelectProfileFolders(int allUsers);

// The folders links may be made in, for both the common and the personal
// profile: the program and start menu folders, the desktop, the startup
// folder, "QUICKLAUNCH", the SendTo folder and the "SEL_" folders the
// users page chose. Each is a full path; those
// that cannot be determined are left out. Needs SetSystemFolderVariables.
std::vector<std::u16string> ShortcutFolders();
