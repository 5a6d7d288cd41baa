// The one progress-bar rule, in a file of its own: the uninstaller moves
// its bar by it without the dialogs of the setup run.
#include "ui/progress_dialogs.h"

#include <commctrl.h>

#include <cstdint>

#include "platform/sys.h"
#include "ui/resource.h"

namespace {

LRESULT SendToBar(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto send = IsUnicodePlatform() ? SendDlgItemMessageW : SendDlgItemMessageA;
    return send(dialog, IDC_PROGRESS_BAR, message, wParam, lParam);
}

}  // namespace

uint64_t ProgressThousandths(uint64_t range, uint64_t position) {
    if (range == 0 || position >= range) return 1000;
    // Exact for any range a 64-bit product can hold; beyond that, in
    // thousandths of the range.
    if (position <= UINT64_MAX / 1000) return position * 1000 / range;
    return position / (range / 1000 + 1);
}

bool ProgressDue(DWORD& last) {
    const DWORD now = GetTickCount();
    if (now - last < kProgressRefreshMs) return false;
    last = now;
    return true;
}

void SetProgressBar(HWND dialog, uint64_t range, uint64_t position) {
    if (dialog == nullptr) return;
    while (range > 0xFFFF) {
        range >>= 1;
        position >>= 1;
    }
    if (position > range) position = range;
    SendToBar(dialog, PBM_SETRANGE, 0, MAKELPARAM(0, static_cast<WORD>(range)));
    SendToBar(dialog, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}
