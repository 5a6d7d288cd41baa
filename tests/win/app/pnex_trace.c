/* An extension library for the extension tests. It appends one line per
   event to "pnex.txt" in its own folder, and takes its orders from
   "pnex.cfg" there, one "key value" line each:

     init N                Init's answer (default 1)
     abort_in_init S       Init calls AbortSetup(S)
     abort_on_state C S    EnterState(C) calls AbortSetup(S)
     fill_on_state C PATH  EnterState(C) writes the file PATH until its
                           drive is full: another program that takes the
                           space meanwhile

   Built twice: with every export, and (PNEX_TRACE_STATE_ONLY) with
   PNEX_EnterState alone. */
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "pnex.h"

#define EXPORT __declspec(dllexport)

static HINSTANCE self;
static PNEX_INTERFACE* setup;

static int abortState = -1;
static int abortStateSilent = 0;
static int fillState = -1;
static char fillPath[MAX_PATH];


/* The file `name` in this library's folder. */
static int BesideMe(const char* name, char* path) {
    DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    char* slash;
    if (n == 0 || n >= MAX_PATH) return 0;
    path[n] = 0;
    slash = strrchr(path, '\\');
    if (slash == NULL || (size_t)(slash + 1 - path) + strlen(name) >= MAX_PATH) return 0;
    strcpy(slash + 1, name);
    return 1;
}

static void Trace(const char* line) {
    char path[MAX_PATH];
    HANDLE file;
    DWORD written = 0;
    if (!BesideMe("pnex.txt", path)) return;
    file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
    WriteFile(file, "\n", 1, &written, NULL);
    CloseHandle(file);
}

static void Fill(void) {
    static const char block[4096];
    DWORD written = 0;
    HANDLE file = CreateFileA(fillPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    while (WriteFile(file, block, sizeof(block), &written, NULL) && written == sizeof(block)) {
    }
    /* What is left of a block, byte by byte. */
    while (WriteFile(file, block, 1, &written, NULL) && written == 1) {
    }
    CloseHandle(file);
    Trace("Filled");
}

static void TraceWith(const char* what, const char* text) {
    char line[3 * MAX_PATH];
    size_t a = strlen(what);
    size_t b = strlen(text);
    if (a + b + 1 >= sizeof(line)) return;
    memcpy(line, what, a);
    memcpy(line + a, text, b + 1);
    Trace(line);
}

static void TraceNumber(const char* what, int value) {
    char number[16];
    _itoa(value, number, 10);
    TraceWith(what, number);
}

static void Abort(int silent) {
    char line[40] = "AbortSetup ";
    int result = setup->AbortSetup(silent);
    _itoa(silent, line + strlen(line), 10);
    strcat(line, " -> ");
    _itoa(result, line + strlen(line), 10);
    Trace(line);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        Trace("Attach");
    } else if (reason == DLL_PROCESS_DETACH) {
        Trace("Detach");
    }
    return TRUE;
}

EXPORT void PNEX_CALL PNEX_EnterState(int state) {
    TraceNumber("EnterState ", state);
    if (state == fillState) Fill();
    if (setup != NULL && state == abortState) Abort(abortStateSilent);
}

#ifndef PNEX_TRACE_STATE_ONLY

static int initAnswer = 1;
static int abortInInit = -1;

/* "0x" and the value in lower-case hexadecimal, no leading zeros. */
static void Hex(const void* pointer, char* out) {
    ULONG_PTR v = (ULONG_PTR)pointer;
    char digits[2 * sizeof(v) + 1];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v != 0);
    *out++ = '0';
    *out++ = 'x';
    while (n > 0) *out++ = digits[--n];
    *out = 0;
}

static void ReadOrders(void) {
    char path[MAX_PATH];
    char text[512];
    DWORD got = 0;
    HANDLE file;
    char* line;
    if (!BesideMe("pnex.cfg", path)) return;
    file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    if (!ReadFile(file, text, sizeof(text) - 1, &got, NULL)) got = 0;
    CloseHandle(file);
    text[got] = 0;
    for (line = strtok(text, "\r\n"); line != NULL; line = strtok(NULL, "\r\n")) {
        char* rest;
        if (strncmp(line, "init ", 5) == 0) {
            initAnswer = atoi(line + 5);
        } else if (strncmp(line, "abort_in_init ", 14) == 0) {
            abortInInit = atoi(line + 14);
        } else if (strncmp(line, "abort_on_state ", 15) == 0) {
            abortState = (int)strtol(line + 15, &rest, 10);
            abortStateSilent = atoi(rest);
        } else if (strncmp(line, "fill_on_state ", 14) == 0) {
            fillState = (int)strtol(line + 14, &rest, 10);
            while (*rest == ' ') ++rest;
            if (strlen(rest) < sizeof(fillPath)) strcpy(fillPath, rest);
        }
    }
}

/* The name's value as UTF-8, or "(null)" for a null pointer. */
static void TraceVariable(const char* name) {
    const wchar_t* value = setup->GetVariable(name);
    char line[3 * MAX_PATH + 40];
    size_t used = strlen(name);
    memcpy(line, name, used);
    line[used++] = '=';
    if (value == NULL) {
        strcpy(line + used, "(null)");
    } else {
        int n = WideCharToMultiByte(CP_UTF8, 0, value, -1, line + used, (int)(sizeof(line) - used), NULL, NULL);
        if (n == 0) strcpy(line + used, "(too long)");
    }
    Trace(line);
}

EXPORT int PNEX_CALL PNEX_Init(PNEX_INTERFACE* record) {
    wchar_t value[32];
    int result;
    setup = record;
    ReadOrders();
    TraceWith("Init ", record->Version);
    TraceVariable("SETUPDIR");
    TraceVariable("NO_SUCH_VARIABLE");
    /* The value lives on this stack only: SETUP.EXE must keep a copy. */
    lstrcpyW(value, L"set in PNEX_Init \x00e9\x20ac");
    result = record->SetVariable("EXT_VAR", value);
    lstrcpyW(value, L"gone");
    TraceNumber("SetVariable EXT_VAR ", result);
    TraceVariable("EXT_VAR");
    if (abortInInit >= 0) Abort(abortInInit);
    TraceNumber("Init returns ", initAnswer);
    return initAnswer;
}

EXPORT void PNEX_CALL PNEX_DlgOpening(PNEX_WIZARD_PAGE* page) {
    char procedure[2 + 2 * sizeof(void*) + 1];
    char line[MAX_PATH + 64] = "DlgOpening ";
    Hex(page->DialogProcedure, procedure);
    strncat(line, page->TemplateName, MAX_PATH);
    strcat(line, " ");
    strcat(line, procedure);
    Trace(line);
}

EXPORT void PNEX_CALL PNEX_DlgOpened(void* dialog) {
    char hex[2 + 2 * sizeof(void*) + 1];
    Hex(dialog, hex);
    TraceWith("DlgOpened ", hex);
}

EXPORT void PNEX_CALL PNEX_DlgClosing(void* dialog) {
    char hex[2 + 2 * sizeof(void*) + 1];
    Hex(dialog, hex);
    TraceWith("DlgClosing ", hex);
}

EXPORT void PNEX_CALL PNEX_Unload(void) {
    Trace("Unload");
    setup = NULL;
}

#endif
