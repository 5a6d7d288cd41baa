#include "install/ini_entries.h"

#include <iterator>

#include "format/text16.h"
#include "options/variables.h"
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

int ApplyIniEntry(const IniEntry& entry) {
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
    const bool written = SysWriteProfileString(AsW(section), AsW(key), AsW(value), path) != FALSE;
    LogLine({L"INI line [", AsW(section), L"] ", AsW(key), L"=", AsW(value), L" in ", path,
             written ? L": written" : L": could not be written"});
    return written ? 1 : 0;
}
