/* The extension interface of SETUP.EXE.
 *
 * A setup package may carry an extension library, PNEX.DLL, in the folder
 * of SETUP.EXE. SETUP.EXE loads it from there at start-up (from that
 * folder only: never through the library search), hands it a
 * PNEX_INTERFACE record and calls its exports at fixed moments of the run:
 * when the run changes state, around every wizard page, and at the end.
 * Through the record the extension reads and sets the variables that
 * option texts refer to (%NAME%) and can abandon the setup. Without the
 * library the setup runs the same, minus the calls.
 *
 * Exports
 *
 * Every export is optional; SETUP.EXE looks each one up by name and calls
 * only those the library has:
 *
 *   int  PNEX_Init(PNEX_INTERFACE* setup)
 *        Once, right after loading, before the options file is read. The
 *        variables that exist then are the system folders (WINDIR,
 *        WINSYSDIR, PROGRAMFILESDIR, TEMPDIR, ...), SOURCEDIR and
 *        SETUPDIR (the package's folder, with a trailing backslash);
 *        those that come from the options do not exist yet. Variables set here are seen by
 *        every option text that names them, because option texts are
 *        expanded after the wizard. Return nonzero to go on; 0 ends the
 *        setup at once, silently, with exit code -1 (PNEX_Unload is still
 *        called). Keep the record's address if you need it later: the
 *        record lives until the process ends.
 *
 *   void PNEX_EnterState(int state)
 *        When the run changes state; the codes are PNEX_STATE_* below.
 *        110 and 119 bracket the installation phase of a run that got
 *        through the wizard; 199 comes whenever the setup is abandoned
 *        (possibly while a page is on screen, or from inside AbortSetup).
 *
 *   void PNEX_DlgOpening(PNEX_WIZARD_PAGE* page)
 *        Before each wizard page is created, with the entry the page is
 *        made from: the template name tells which page comes
 *        (WELCOMEDLG, LICENSEDLG, READMEDLG, USERINFODLG, PROFILESELDLG,
 *        CHOOSEDESTDLG, CHOOSESETUPTYPEDLG, PROGMANDLG, STARTCOPYDLG).
 *        The entry belongs to SETUP.EXE; read it, do not change it. Not
 *        called for the finish page (FINISHDLG).
 *
 *   void PNEX_DlgOpened(void* dialog)
 *        When a page (a wizard page or the finish page) has finished its
 *        initialisation; `dialog` is its HWND, valid until
 *        PNEX_DlgClosing.
 *
 *   void PNEX_DlgClosing(void* dialog)
 *        Just before that page ends: after Next (the page's values are
 *        stored by then), after Back, or when the user confirmed leaving.
 *
 *   void PNEX_Unload(void)
 *        Once, at the end of every run that loaded the library (also after
 *        PNEX_Init returned 0), before the library is freed.
 *
 * The abort confirmation and the About box call no page hooks.
 *
 * The interface record
 *
 *   Version      "2.10" (PNEX_INTERFACE_VERSION).
 *   SetVariable  creates or replaces a variable; the value is copied.
 *   GetVariable  reads one; the empty text, never null, for a variable
 *                that does not exist.
 *   AbortSetup   abandons the setup. With silent 0 the user is asked
 *                first, in the abort confirmation owned by the background
 *                window (or by no window, when it does not exist yet, as
 *                during PNEX_Init); when the user chooses to go back, 0
 *                comes back and nothing changes. Otherwise
 *                PNEX_EnterState(199) is called (a second time when the
 *                user confirmed: the confirmation reports it itself) and 1
 *                comes back. The setup then ends with exit code -1 at the
 *                next point where it looks: before the next wizard page
 *                (a page on screen is finished normally), after the wizard
 *                and before the installation phase, or, from PNEX_Init,
 *                before the package is unpacked. An installation phase
 *                that has begun runs to its end.
 *
 * Texts: variable names are 8-bit ANSI text of at most 29 characters
 * (longer names name no variable: SetVariable returns 0, GetVariable the
 * empty text); values are UTF-16 (wchar_t on Windows) of at most 259
 * characters (longer values are cut).
 *
 * Calling conventions and layout
 *
 * 32-bit Windows (x86): every export and every function of the record uses
 * __stdcall (PNEX_CALL): arguments pushed right to left, the callee
 * removes them. Export the names undecorated, as written above: a
 * compiler decorates __stdcall names (_PNEX_Init@4), so link with a .def
 * file (EXPORTS PNEX_Init ...) or, with GNU ld, -Wl,--kill-at. Pointers,
 * handles and int are 4 bytes; PNEX_INTERFACE is 16 bytes.
 *
 * 64-bit Windows (x64): the platform's one calling convention (PNEX_CALL is
 * empty); names are never decorated. Pointers and handles are 8 bytes,
 * int 4; PNEX_INTERFACE is four 8-byte fields, 32 bytes.
 *
 * The library must match SETUP.EXE: a 32-bit PNEX.DLL beside a 64-bit
 * SETUP.EXE (or the other way round) does not load, and the setup runs as
 * if there were none.
 *
 * The libraries PNEX.DLL imports are looked for in its own folder and in
 * the Windows system folder; link statically where you can.
 *
 * Threads: all calls, in both directions, happen on SETUP.EXE's one
 * thread; the record's functions must not be called from other threads.
 * Do not let C++ exceptions or structured exceptions leave an export.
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
    /* Creates or replaces a variable with a copy of `value`; 1 on
     * success, 0 for a null argument, a name of 30 or more characters, or
     * short memory. */
    int(PNEX_CALL* SetVariable)(const char* name, const wchar_t* value);
    /* The value of a variable, or an empty text; never null. The text
     * stays valid until that variable is set again. */
    const wchar_t*(PNEX_CALL* GetVariable)(const char* name);
    /* Abandons the setup; silent 0 asks the user first. 1 when abandoned,
     * 0 when the user chose to go on (see above). */
    int(PNEX_CALL* AbortSetup)(int silent);
} PNEX_INTERFACE;

/* The wizard page about to be made, as PNEX_DlgOpening sees it: 264 bytes
 * on 32-bit Windows, 272 on 64-bit Windows (the pointer is aligned). */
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
