/*
 * Maps the system's version facts to one mask bit, first for the 9x family, then for NT.
 */
#include "app/os_mask.h"

#include "format/options_format.h"

uint32_t OsMaskOf(const OsFacts& f) {
    if (!f.Nt) {
        if (f.Major != 4) return 0;
        if (f.Minor == 0) return kOsWin95;
        // The high bits are masked off: 0x040A07CE leaves 1998, so kOsWin98.
        if (f.Minor == 10) return (f.Build & 0xFFFF) <= 1998 ? kOsWin98 : kOsWin98SE;
        if (f.Minor == 90) return kOsWinMe;
        return 0;
    }
    if (f.Major == 4) return kOsNt4;
    if (f.Major == 5) {
        if (f.Minor == 0) return kOsWin2000;
        if (f.Minor == 1) return kOsWinXP;
        if (f.Minor == 2 && f.ServerR2) return kOsServer2003R2;
        if (f.Minor == 2 && f.Workstation && f.X64) return kOsWinXPx64;
        return kOsServer2003;
    }
    if (f.Major == 6 && f.Minor == 0) return f.Workstation ? kOsVista : kOsServer2008;
    // Later systems share the newest bits: a 10.0 workstation gives kOsWin7.
    if (f.Major > 6 || (f.Major == 6 && f.Minor >= 1)) return f.Workstation ? kOsWin7 : kOsServer2008R2;
    return 0;
}
