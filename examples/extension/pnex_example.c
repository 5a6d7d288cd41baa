/* An example extension library for SETUP.EXE.
 *
 * SETUP.EXE loads PNEX.DLL from its own folder when the package has one,
 * calls PNEX_Init with a small interface record, and then tells the
 * library about the run: states, wizard pages, the end. This example
 * writes one line for every call into "pnex_example.log" in the user's
 * temporary folder, and from PNEX_Init sets a variable, EXAMPLE_DATE (the
 * date of the installation), that option texts can name as %EXAMPLE_DATE%
 * (a registry value, an INI entry, a shortcut's description...).
 *
 * include/pnex.h is the reference: it says when each call comes and what
 * the record's functions do. All six exports are optional; a library
 * exports only what it needs.
 *
 * Building: the Windows presets of this repository build it as
 * build/win64/examples/extension/PNEX.DLL (64-bit) and
 * build/win32/examples/extension/PNEX.DLL (32-bit). Whatever the compiler,
 * two things matter: the exports use PNEX_CALL (__stdcall on 32-bit
 * Windows), and their names are undecorated ("PNEX_Init", not
 * "_PNEX_Init@4"): link with -Wl,--kill-at (GNU ld) or a .def file.
 *
 * Windows 9x: SETUP.EXE runs there too, and there most wide (W) functions
 * of Windows do nothing. This library therefore calls the ANSI (A)
 * functions and converts to and from wide text itself; the record's
 * functions take wide values on every system.
 */
#include <windows.h>

#include "pnex.h"

#define EXPORT __declspec(dllexport)

/* The record SETUP.EXE handed to PNEX_Init; it stays valid until the
   process ends, so keeping its address is fine. */
static PNEX_INTERFACE* setup;

/* %TEMP%\pnex_example.log, empty until PNEX_Init has found the folder. */
static char logPath[MAX_PATH];

/* Appends one line to the log. Opening and closing the file for every
   line keeps the log complete even if the setup is ended abruptly. */
static void Log(const char* text) {
    HANDLE file;
    DWORD written;
    if (logPath[0] == 0) return;
    file = CreateFileA(logPath, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    SetFilePointer(file, 0, NULL, FILE_END);
    WriteFile(file, text, (DWORD)lstrlenA(text), &written, NULL);
    WriteFile(file, "\r\n", 2, &written, NULL);
    CloseHandle(file);
}

/* One line: `label` and then a variable's value, in the ANSI code page. */
static void LogVariable(const char* label, const char* name) {
    char line[64 + 2 * MAX_PATH];
    int used;
    /* GetVariable never returns null: a variable that does not exist
       reads as the empty text. */
    const wchar_t* value = setup->GetVariable(name);
    lstrcpynA(line, label, 64);
    used = lstrlenA(line);
    if (WideCharToMultiByte(CP_ACP, 0, value, -1, line + used, (int)sizeof(line) - used, NULL, NULL) == 0)
        line[used] = 0;
    Log(line);
}

/* Called once, right after SETUP.EXE has loaded the library and before it
   reads its options. Returning 0 ends the setup silently (exit code -1);
   a library that finds something missing could instead ask the user with
   setup->AbortSetup(0) and return 1. */
EXPORT int PNEX_CALL PNEX_Init(PNEX_INTERFACE* record) {
    char date[64];
    wchar_t wideDate[64];
    DWORD n;

    setup = record;
    n = GetTempPathA(MAX_PATH, logPath);
    if (n == 0 || n + lstrlenA("pnex_example.log") >= MAX_PATH) {
        logPath[0] = 0;
    } else {
        lstrcatA(logPath, "pnex_example.log");
    }

    Log("PNEX_Init");
    /* The record is the one pnex.h describes when its version is the one
       this library was built against. */
    if (lstrcmpA(record->Version, PNEX_INTERFACE_VERSION) != 0) {
        Log("unknown interface version; the extension stays quiet");
        setup = NULL;
        return 1;
    }
    /* The package's folder (with a trailing backslash). Variables that
       come from the options file do not exist yet at this point. */
    LogVariable("package folder: ", "SETUPDIR");

    /* A variable of our own. Option texts are expanded after the wizard,
       so every text that says %EXAMPLE_DATE% gets this value. */
    if (GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, NULL, NULL, date, sizeof(date)) != 0 &&
        MultiByteToWideChar(CP_ACP, 0, date, -1, wideDate, 64) != 0) {
        if (setup->SetVariable("EXAMPLE_DATE", wideDate)) LogVariable("EXAMPLE_DATE set to ", "EXAMPLE_DATE");
    }
    return 1;
}

/* The states of the run: 110 just before files are installed (every
   variable, SEL_DESTPATH included, is final), 119 when the installation
   phase has ended, 199 when the setup is being abandoned. */
EXPORT void PNEX_CALL PNEX_EnterState(int state) {
    if (setup == NULL) return;
    switch (state) {
    case PNEX_STATE_INSTALLING:
        LogVariable("state 110: installing into ", "SEL_DESTPATH");
        break;
    case PNEX_STATE_INSTALLED:
        Log("state 119: the installation phase has ended");
        break;
    case PNEX_STATE_ABANDONED:
        Log("state 199: the setup is abandoned");
        break;
    default:
        Log("another state");
        break;
    }
}

/* Before a wizard page is created: the template name says which one. */
EXPORT void PNEX_CALL PNEX_DlgOpening(PNEX_WIZARD_PAGE* page) {
    char line[32 + sizeof(page->TemplateName)];
    if (setup == NULL) return;
    lstrcpyA(line, "page ");
    lstrcpynA(line + 5, page->TemplateName, sizeof(page->TemplateName));
    lstrcatA(line, " opens");
    Log(line);
}

/* The page's dialog window exists and is initialised; until
   PNEX_DlgClosing it is on screen. */
EXPORT void PNEX_CALL PNEX_DlgOpened(void* dialog) {
    (void)dialog; /* an HWND */
    if (setup != NULL) Log("page ready");
}

/* The page is about to end (Next, Back, or the user left the setup). */
EXPORT void PNEX_CALL PNEX_DlgClosing(void* dialog) {
    (void)dialog;
    if (setup != NULL) Log("page closes");
}

/* Once, at the very end, on every way the setup ends. The library is
   freed right after. */
EXPORT void PNEX_CALL PNEX_Unload(void) {
    Log("PNEX_Unload");
    setup = NULL;
}
