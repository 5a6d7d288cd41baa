#include "install/ini_entries.h"

#include <cstdint>
#include <cwchar>
#include <string_view>
#include <iterator>

#include "format/text16.h"
#include "options/variables.h"
#include "platform/paths.h"
#include "platform/rollback.h"
#include "platform/sys.h"
#include "platform/run_log.h"
#include "platform/wide.h"

bool FormIniPath(const IniEntry& entry, WCHAR* path) {
    path[0] = 0;
    std::u16string_view fileName = FieldText(entry.FileName);
    if (fileName.empty()) return false;
    std::u16string_view folder;
    switch (AsMode<IniLocation>(entry.Location)) {
    case IniLocation::Destination: folder = GetVariable("SEL_DESTPATH"); break;
    case IniLocation::WindowsFolder: folder = GetVariable("WINDIR"); break;
    case IniLocation::SystemFolder: folder = GetVariable("WINSYSDIR"); break;
    case IniLocation::AsWritten: break;
    default: return false;
    }
    return JoinText(AsU16(path), MAX_PATH, {folder, fileName});
}

namespace {

// The value as the profile calls give it back: without the blanks around
// it and without a pair of quotes that encloses it.
std::wstring_view AsReadBack(std::wstring_view value) {
    while (!value.empty() && (value.front() == L' ' || value.front() == L'\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == L' ' || value.back() == L'\t')) value.remove_suffix(1);
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == L'"' || value.front() == L'\''))
        value = value.substr(1, value.size() - 2);
    return value;
}

// After a write the system's cache of the file is let go, so that what is
// read back comes from the disk.
bool FileHoldsLine(const WCHAR* path, const WCHAR* section, const WCHAR* key, const WCHAR* value) {
    SysWriteProfileString(nullptr, nullptr, nullptr, path);
    WCHAR found[sizeof(IniEntry::Value) / sizeof(char16_t) + 2];
    SysGetProfileString(section, key, found, static_cast<DWORD>(std::size(found)), path);
    return AsReadBack(found) == AsReadBack(value);
}

// Why a line the call took is not in the file: most often the disk is
// full (the profile calls say nothing of it).
DWORD MissingLineError(const WCHAR* path) {
    WCHAR folder[MAX_PATH];
    if (!JoinText(folder, {path})) return ERROR_WRITE_FAULT;
    RemoveLastComponent(folder);
    uint64_t available = 0;
    if (SysGetDiskFreeSpace(folder, available) && available < 64 * 1024) return ERROR_DISK_FULL;
    return ERROR_WRITE_FAULT;
}

}  // namespace

int ApplyIniEntry(const IniEntry& entry, InstallWrites* writes) {
    WCHAR path[MAX_PATH];
    if (!FormIniPath(entry, path)) return 0;
    // The record comes from a file: a text that fills its field has no
    // terminator of its own.
    constexpr size_t kFieldSize = sizeof(IniEntry::Section) / sizeof(char16_t) + 1;
    static_assert(sizeof(IniEntry::Key) == sizeof(IniEntry::Section) && sizeof(IniEntry::Value) == sizeof(IniEntry::Section));
    char16_t section[kFieldSize];
    char16_t key[kFieldSize];
    char16_t value[kFieldSize];
    JoinText(section, std::size(section), {FieldText(entry.Section)});
    JoinText(key, std::size(key), {FieldText(entry.Key)});
    JoinText(value, std::size(value), {FieldText(entry.Value)});
    JournalBeforeIniWrite(path, AsW(section), AsW(key));
    bool written = CallsOf(writes).WriteIniLine(AsW(section), AsW(key), AsW(value), path) != FALSE;
    DWORD error = GetLastError();
    if (written && !FileHoldsLine(path, AsW(section), AsW(key), AsW(value))) {
        written = false;
        error = MissingLineError(path);
    }
    LogLine({L"INI line [", AsW(section), L"] ", AsW(key), L"=", AsW(value), L" in ", path,
             written ? L": written" : L": could not be written"});
    if (!written) FailWrite(writes, {path, L" [", AsW(section), L"] ", AsW(key)}, error);
    return written ? 1 : 0;
}
