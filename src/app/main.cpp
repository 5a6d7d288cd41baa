#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MessageBoxA(nullptr, "Unable to read SETUP.OP_/SETUP.OPT\nAborting\n", "Setup V2.41", MB_OK | MB_ICONERROR);
    return -1;
}
