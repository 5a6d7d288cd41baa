#include <windows.h>

#include "app/setup_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    SetupPhases phases = DefaultPhases();
    phases.Arguments = ProgramArguments();
    return RunSetupProgram(instance, commandLine, phases);
}
