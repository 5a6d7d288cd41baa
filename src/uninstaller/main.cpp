/*
 * Passes the instance and command line on and returns the exit code.
 */
#include <windows.h>

#include "uninstaller/uninstaller_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    return RunUninstallerProgram(instance, commandLine);
}
