#include <windows.h>

#include "app/setup_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    return RunSetupProgram(instance, commandLine, DefaultPhases());
}
