#include "platform/system_info.h"

#include <windows.h>

#include "platform/sys.h"

bool IsAdministrator() {
    if (!IsUnicodePlatform()) return true;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
    if (manager == nullptr) return false;
    CloseServiceHandle(manager);
    return true;
}
