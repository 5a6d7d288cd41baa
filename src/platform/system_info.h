// What the program asks of the running system.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The key below HKEY_LOCAL_MACHINE that counts the installations using a
// shared file: one REG_DWORD per file, named by its full path.
extern const WCHAR kSharedDllsKey[];

// True for a user who may install for the whole machine: on the 9x family
// always; on NT when the service control manager opens for read, write
// and execute access.
bool IsAdministrator();

// True for a 32-bit program on 64-bit Windows (WOW64): the system folder
// it sees as "system32" is SysWOW64 for every other program, and its
// HKEY_LOCAL_MACHINE\Software is the 32-bit view (Wow6432Node).
bool RunsUnderWow64();

// The folder that holds this program's kind of system files, by the name
// under which every program of the machine finds them: under WOW64 the
// SysWOW64 folder (a 64-bit program, the shell or the list of installed
// programs, would take "system32" for its own 64-bit folder), elsewhere
// the system folder. Returns the length as GetSystemDirectory does.
UINT SystemFolderForOthers(WCHAR* buffer, UINT length);

// The system's own words for an error code (without a line break at the
// end), or "Windows error N" when it has none. `out` holds `capacity`
// characters; the text is cut to fit.
void SystemErrorText(DWORD error, WCHAR* out, size_t capacity);

// The arguments of the process's wide command line, without the
// program's name, on the NT family; null on the 9x family, which has the
// ANSI line only.
const WCHAR* WideProgramArguments();
// An ANSI text (an entry point's command line) read in the code page;
// empty for null.
std::u16string FromCodePage(const char* text);
