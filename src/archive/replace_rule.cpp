/*
 * Decides whether a new file may take the place of the one at its target, and puts a file's
 * version into words for the log. The version resource decides first; where the new file has none,
 * the last write times are compared instead. MayReplace lays the overwrite policy over
 * ShouldReplace, and both files are read afresh on each call, so nothing is remembered between two
 * decisions.
 */
#include "archive/replace_rule.h"

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/run_log.h"
#include "platform/sys.h"

namespace {

bool FileLastWriteTime(const WCHAR* path, FILETIME& time) {
    UniqueFile file(SysCreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && GetFileTime(file.get(), nullptr, nullptr, &time);
}

}  // namespace

bool ReadFileVersion(const WCHAR* path, FileVersion& version) {
    version = {};
    DWORD handle = 0;
    DWORD size = SysGetFileVersionInfoSize(path, &handle);
    if (size == 0) return false;
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<void, FreeDeleter> block(std::malloc(size));
    if (!block || !SysGetFileVersionInfo(path, handle, size, block.get())) return false;
    void* root = nullptr;
    UINT rootLength = 0;
    // The root pointer leads into the block, so the numbers are copied out before the block is
    // freed on return.
    if (!SysVerQueryValue(block.get(), L"\\", &root, &rootLength)) return false;
    // A block too short for a half leaves that half at 0.
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(root);
    if (root != nullptr && rootLength >= offsetof(VS_FIXEDFILEINFO, dwFileVersionLS) + sizeof(DWORD)) {
        version.Ms = info->dwFileVersionMS;
        version.Ls = info->dwFileVersionLS;
    } else if (root != nullptr && rootLength >= offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) + sizeof(DWORD)) {
        version.Ms = info->dwFileVersionMS;
    }
    return true;
}

bool ShouldReplace(const WCHAR* newFile, const WCHAR* target) {
    if (SysGetFileAttributes(target) == INVALID_FILE_ATTRIBUTES) return true;
    FileVersion newVersion;
    FileVersion oldVersion;
    if (ReadFileVersion(newFile, newVersion)) {
        if (!ReadFileVersion(target, oldVersion)) return true;
        if (newVersion.Ms != oldVersion.Ms) return newVersion.Ms > oldVersion.Ms;
        return newVersion.Ls >= oldVersion.Ls;
    }
    // Without a version the date decides, even against a versioned target.
    FILETIME newTime;
    FILETIME oldTime;
    if (!FileLastWriteTime(target, oldTime) || !FileLastWriteTime(newFile, newTime)) return false;
    // Equal times keep the target, unlike equal versions.
    return CompareFileTime(&oldTime, &newTime) < 0;
}

bool MayReplace(const WCHAR* newFile, const WCHAR* target, int systemFlag, Overwrite overwriting) {
    return ShouldReplace(newFile, target) || (systemFlag == 0 && overwriting == Overwrite::Always);
}

void VersionText(const WCHAR* path, WCHAR (&text)[48]) {
    FileVersion version;
    if (!ReadFileVersion(path, version)) {
        JoinText(text, {L"none"});
        return;
    }
    // Each half packs two 16-bit parts, the higher one first: Ms 0x00050001 prints as "5.1".
    const unsigned parts[] = {version.Ms >> 16, version.Ms & 0xFFFF, version.Ls >> 16, version.Ls & 0xFFFF};
    JoinText(text, {LogNumber(parts[0]), L".", LogNumber(parts[1]), L".", LogNumber(parts[2]), L".",
                    LogNumber(parts[3])});
}
