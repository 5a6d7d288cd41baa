/*
 * Leaves file work for the next start of Windows. QueueDeletionAtRestart tries the system's
 * delayed move first and, when that fails, has QueueInWininit rewrite WININIT.INI with a deletion
 * entry added; QueueReplacementInWininit puts its entry in the same file, whose path both get from
 * WininitPath.
 */
#include "platform/restart_queue.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "format/wininit_text.h"
#include "platform/file_io.h"
#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/sys.h"

namespace {

// The 9x family's restart queue: a "NUL=" line of WININIT.INI with the
// file's short name, which is all its start-up program understands.
bool QueueInWininit(const WCHAR* path) {
    WCHAR shortPath[MAX_PATH];
    const DWORD length = SysGetShortPathName(path, shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    AnsiText ansi(shortPath);
    if (ansi.get() == nullptr) return false;
    const std::string name(ansi.get());
    WCHAR wininit[MAX_PATH];
    if (!WininitPath(wininit)) return false;
    std::vector<uint8_t> bytes;
    // A missing file counts as empty, but one that exists and cannot be read ends the call:
    // CREATE_ALWAYS below would empty it and lose the entries other programs have queued.
    if (SysGetFileAttributes(wininit) != INVALID_FILE_ATTRIBUTES && !ReadFileBytes(wininit, bytes)) return false;
    const std::string text =
        AddWininitDeletion(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name);
    UniqueFile file(SysCreateFile(wininit, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace

bool WininitPath(WCHAR (&path)[MAX_PATH]) {
    WCHAR windows[MAX_PATH];
    UINT length = SysGetWindowsDirectory(windows, MAX_PATH);
    return length != 0 && length < MAX_PATH && JoinPath(path, windows, L"WININIT.INI");
}

bool QueueReplacementInWininit(const WCHAR* target, const WCHAR* temporary) {
    WCHAR wininit[MAX_PATH];
    // A line of the Rename section reads new name = old name, so the target is the key and the
    // temporary file the value.
    return WininitPath(wininit) && SysWriteProfileString(L"Rename", target, temporary, wininit);
}

bool QueueDeletionAtRestart(const WCHAR* path) {
    if (SysMoveFileEx(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return true;
    return QueueInWininit(path);
}
