/* The extension interface of SETUP.EXE.
 *
 * A setup package may carry an extension library, PNEX.DLL, beside
 * SETUP.EXE. SETUP.EXE loads it at start-up, hands it a PNEX_INTERFACE
 * record and calls its exports at fixed moments of the run: when the run
 * changes state, around every wizard page, and at the end. Through the
 * record the extension reads and sets the variables that option texts refer
 * to (%NAME%) and can abandon the setup.
 *
 * Every export is optional; SETUP.EXE calls only those the library has:
 *
 *   int  PNEX_Init(PNEX_INTERFACE* setup)    once, right after loading,
 *                                            before the options file is
 *                                            read; 0 ends the setup silently
 *   void PNEX_EnterState(int state)          PNEX_STATE_* below
 *   void PNEX_DlgOpening(PNEX_WIZARD_PAGE*)  before a wizard page is made
 *   void PNEX_DlgOpened(void* dialog)        a page (or the finish page) is
 *                                            ready; dialog is its HWND
 *   void PNEX_DlgClosing(void* dialog)       just before a page ends
 *   void PNEX_Unload(void)                   once, at the end of the run
 *
 * Export them undecorated. On 32-bit Windows every export and every
 * function of the record uses the __stdcall convention (link with
 * -Wl,--kill-at or a .def file so the names carry no @N); on 64-bit Windows
 * the platform's one calling convention. Pointers and handles are of the
 * platform's size. Everything happens on SETUP.EXE's one thread.
 *
 * Texts: variable names are 8-bit ANSI text of at most 29 characters;
 * values are UTF-16 of at most 259 characters (longer values are cut).
 */
#ifndef PNEX_H
#define PNEX_H

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN64)
#define PNEX_CALL
#else
#define PNEX_CALL __stdcall
#endif

/* The interface version SETUP.EXE hands over in PNEX_INTERFACE.Version. */
#define PNEX_INTERFACE_VERSION "2.10"

/* States passed to PNEX_EnterState. */
#define PNEX_STATE_INSTALLING 110 /* the wizard is done, variables and option texts are final, files come next */
#define PNEX_STATE_INSTALLED 119  /* the installation phase has ended, successfully or not */
#define PNEX_STATE_ABANDONED 199  /* the setup is being abandoned (the user confirmed, or AbortSetup) */

typedef struct PNEX_INTERFACE {
    /* "2.10". */
    const char* Version;
    /* Creates or replaces a variable; 1 on success, 0 for a null argument,
     * a name of 30 or more characters, or short memory. */
    int(PNEX_CALL* SetVariable)(const char* name, const wchar_t* value);
    /* The value of a variable, or an empty text; never null. Valid until
     * the variable is set again. */
    const wchar_t*(PNEX_CALL* GetVariable)(const char* name);
    /* Abandons the setup. With silent 0 the user is asked first; 0 comes
     * back when the user chose to go on. 1: the setup ends (a page on
     * screen is finished first; the installation phase, once begun, runs
     * to its end). */
    int(PNEX_CALL* AbortSetup)(int silent);
} PNEX_INTERFACE;

/* The wizard page about to be made, as PNEX_DlgOpening sees it. */
typedef struct PNEX_WIZARD_PAGE {
    /* The dialog template's name ("WELCOMEDLG", "LICENSEDLG", ...). */
    char TemplateName[260];
    /* The page's dialog procedure (a DLGPROC). */
    void* DialogProcedure;
} PNEX_WIZARD_PAGE;

typedef int(PNEX_CALL* PNEX_InitFn)(PNEX_INTERFACE* setup);
typedef void(PNEX_CALL* PNEX_EnterStateFn)(int state);
typedef void(PNEX_CALL* PNEX_DlgOpeningFn)(PNEX_WIZARD_PAGE* page);
typedef void(PNEX_CALL* PNEX_DlgOpenedFn)(void* dialog);
typedef void(PNEX_CALL* PNEX_DlgClosingFn)(void* dialog);
typedef void(PNEX_CALL* PNEX_UnloadFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* PNEX_H */
