/*
 * Starts the setup with the default phases and the wide arguments, returning its exit code.
 */
#include <windows.h>

#include "app/setup_app.h"
#include "platform/system_info.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    SetupPhases phases = DefaultPhases();
    phases.Arguments = WideProgramArguments();
    return RunSetupProgram(instance, commandLine, phases);
}
