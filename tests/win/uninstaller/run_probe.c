/* The program an uninstall log asks to run first. Its argument is
   "OUT|CHECK" or "OUT|CHECK|GO" (paths may hold blanks; a bare name is in
   the program's own folder): it writes its argument to OUT, and whether
   CHECK was there when it started. It ends a little later, so that a
   caller that does not wait for it is seen; given GO, only once that file
   exists (a scenario that looks at the windows meanwhile makes it). */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static const char* Next(char** rest) {
    char* start = *rest;
    char* bar = strchr(start, '|');
    if (bar != NULL) {
        *bar = 0;
        *rest = bar + 1;
    } else {
        *rest = start + strlen(start);
    }
    return start;
}

/* `name`, or a bare name in the program's own folder, into `path`. */
static void Place(const char* name, char* path) {
    DWORD n;
    char* slash;
    path[0] = 0;
    if (name[0] == 0 || strchr(name, '\\') != NULL) {
        if (strlen(name) < MAX_PATH) strcpy(path, name);
        return;
    }
    n = GetModuleFileNameA(NULL, path, MAX_PATH);
    slash = n != 0 && n < MAX_PATH ? strrchr(path, '\\') : NULL;
    if (slash == NULL || (size_t)(slash - path) + 1 + strlen(name) >= MAX_PATH) {
        path[0] = 0;
        return;
    }
    strcpy(slash + 1, name);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    char copy[3 * MAX_PATH];
    char* rest = copy;
    char out[MAX_PATH];
    char check[MAX_PATH];
    char go[MAX_PATH];
    FILE* file;
    int waited;
    int present;
    (void)instance;
    (void)previous;
    (void)show;
    if (strlen(commandLine) >= sizeof(copy)) return 2;
    strcpy(copy, commandLine);
    Place(Next(&rest), out);
    Place(Next(&rest), check);
    Place(Next(&rest), go);
    if (out[0] == 0 || check[0] == 0) return 2;
    present = GetFileAttributesA(check) != INVALID_FILE_ATTRIBUTES;
    Sleep(300);
    for (waited = 0; go[0] != 0 && waited < 1200 && GetFileAttributesA(go) == INVALID_FILE_ATTRIBUTES; ++waited)
        Sleep(50);
    file = fopen(out, "wb");
    if (file == NULL) return 3;
    fprintf(file, "%s\n%s\n", commandLine, present ? "present" : "gone");
    fclose(file);
    return 7;
}
