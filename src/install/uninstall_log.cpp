#include "install/uninstall_log.h"

#include <cwchar>
#include <string_view>
#include <vector>

#include "format/uninstall_log_format.h"
#include "platform/sys.h"
#include "platform/wide.h"

namespace {

constexpr WCHAR kPrimaryCopyName[] = L"UILANG1.UDB";
constexpr WCHAR kFallbackCopyName[] = L"UILANG2.UDB";
constexpr WCHAR kExtensionCopyName[] = L"UIEXT.DAT";
constexpr WCHAR kExtensionName[] = L"PNEX.DLL";

std::u16string_view View(const WCHAR* text) {
    return text == nullptr ? std::u16string_view() : std::u16string_view(AsU16(text));
}

// On the 9x family a name is passed on up to its first character above
// U+00FF only; the shorter name could be an existing file that "always
// create" would replace.
bool ReachesSystemWhole(const WCHAR* path) {
    if (IsUnicodePlatform()) return true;
    for (; *path != 0; ++path) {
        if (*path > 0xFF) return false;
    }
    return true;
}

// `folder`, a backslash when it lacks one, and `name` into a path buffer.
// False when the result would not fit (a cut name would be another file)
// or would not reach the system whole.
bool JoinPath(const WCHAR* folder, const WCHAR* name, WCHAR (&out)[MAX_PATH]) {
    size_t folderLength = folder == nullptr ? 0 : std::wcslen(folder);
    size_t nameLength = std::wcslen(name);
    bool slash = folderLength != 0 && folder[folderLength - 1] != L'\\';
    if (folderLength + (slash ? 1 : 0) + nameLength >= MAX_PATH) return false;
    if (folderLength != 0) std::wmemcpy(out, folder, folderLength);
    size_t n = folderLength;
    if (slash) out[n++] = L'\\';
    std::wmemcpy(out + n, name, nameLength);
    out[n + nameLength] = 0;
    return ReachesSystemWhole(out);
}

bool WriteAll(HANDLE file, const void* bytes, size_t size) {
    const auto* p = static_cast<const BYTE*>(bytes);
    while (size != 0) {
        DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        size -= written;
    }
    return true;
}

void SaveCopy(const LanguageTable* table, const WCHAR* destination, const WCHAR* name) {
    WCHAR path[MAX_PATH];
    if (JoinPath(destination, name, path)) SaveLanguageTable(table, path);
}

// The extension library of the package is kept for the uninstaller, which
// notifies it the same way; a package without one has nothing to copy.
void CopyExtension(const UninstallLogSetup& setup) {
    WCHAR folder[MAX_PATH] = {};
    if (setup.ExtensionFolder != nullptr) {
        if (std::wcslen(setup.ExtensionFolder) >= MAX_PATH) return;
        std::wcscpy(folder, setup.ExtensionFolder);
    } else {
        DWORD n = SysGetModuleFileName(nullptr, folder, MAX_PATH);
        // A cut program name has no folder we can trust.
        if (n == 0 || n >= MAX_PATH) return;
        RemoveLastComponent(folder);
    }
    WCHAR source[MAX_PATH];
    WCHAR target[MAX_PATH];
    if (!JoinPath(folder, kExtensionName, source) || !JoinPath(setup.Destination, kExtensionCopyName, target)) return;
    SysCopyFile(source, target, FALSE);
}

bool WriteRecord(UninstallLog& log, const LogRecordBytes& record) {
    // Write errors are not examined: the installation goes on, and the
    // uninstaller reads whatever whole records the file holds.
    if (log.IsOpen()) log.Write(record.Bytes, record.Size);
    return true;
}

bool WritePathRecord(UninstallLog& log, LogRecordKind kind, const WCHAR* path) {
    if (!log.IsOpen()) return true;
    LogRecordBytes record;
    EncodeLogPath(kind, View(path), record);
    return WriteRecord(log, record);
}

}  // namespace

bool UninstallLog::Write(const void* bytes, size_t size) { return IsOpen() && WriteAll(file_.get(), bytes, size); }

bool OpenUninstallLog(UninstallLog& log, const WCHAR* logName, const UninstallLogSetup& setup) {
    log.Close();
    WCHAR path[MAX_PATH];
    if (logName == nullptr || !JoinPath(setup.Destination, logName, path)) return false;
    HANDLE file = SysCreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    log.Attach(file);

    SYSTEMTIME now;
    GetSystemTime(&now);
    SystemTime installTime{now.wYear,   now.wMonth,  now.wDayOfWeek, now.wDay,
                           now.wHour,   now.wMinute, now.wSecond,    now.wMilliseconds};
    // The bits say which tables the run had; a copy that could not be
    // written does not clear its bit.
    uint32_t languageCopies = 0;
    if (setup.Primary != nullptr) {
        languageCopies |= kLogLanguageCopyPrimary;
        SaveCopy(setup.Primary, setup.Destination, kPrimaryCopyName);
    }
    if (setup.Fallback != nullptr) {
        languageCopies |= kLogLanguageCopyFallback;
        SaveCopy(setup.Fallback, setup.Destination, kFallbackCopyName);
    }
    CopyExtension(setup);

    uint8_t header[kLogHeaderSize];
    EncodeLogHeader(MakeLogHeader(setup.NoSelfRegistration, installTime, languageCopies), header);
    if (!log.Write(header, sizeof(header))) {
        // Records after a missing or partial header would make the whole
        // file unreadable to the uninstaller; better no log at all.
        log.Close();
        SysDeleteFile(path);
        return false;
    }
    return true;
}

void CloseUninstallLog(UninstallLog& log) { log.Close(); }

bool LogApplication(UninstallLog& log, const WCHAR* appName, const WCHAR* destination, DWORD reserved,
                    DWORD adminFlag) {
    if (!log.IsOpen()) return true;
    LogRecordBytes record;
    EncodeLogApplication(View(appName), View(destination), reserved, adminFlag, record);
    return WriteRecord(log, record);
}

bool LogInstalledFile(UninstallLog& log, const WCHAR* path) {
    return WritePathRecord(log, LogRecordKind::InstalledFile, path);
}

bool LogSharedFile(UninstallLog& log, const WCHAR* path) { return WritePathRecord(log, LogRecordKind::SharedFile, path); }

bool LogDirectory(UninstallLog& log, const WCHAR* path) { return WritePathRecord(log, LogRecordKind::Directory, path); }

bool LogRegistryValue(UninstallLog& log, const RegistryEntry& entry) {
    if (!log.IsOpen()) return true;
    LogRecordBytes record;
    EncodeLogRegistryValue(entry, record);
    return WriteRecord(log, record);
}

bool LogIniEntry(UninstallLog& log, const IniEntry& entry) {
    if (!log.IsOpen()) return true;
    LogRecordBytes record;
    EncodeLogIniEntry(entry, record);
    return WriteRecord(log, record);
}

bool LogUninstallRun(UninstallLog& log, const WCHAR* program, const WCHAR* params) {
    if (!log.IsOpen()) return true;
    LogRecordBytes record;
    EncodeLogUninstallRun(View(program), View(params), record);
    return WriteRecord(log, record);
}

bool SaveLanguageTable(const LanguageTable* table, const WCHAR* path) {
    if (table == nullptr || path == nullptr || !ReachesSystemWhole(path)) return false;
    std::vector<uint8_t> bytes;
    if (!SerializeLanguageFile(*table, bytes)) return false;
    UniqueFile file(SysCreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_ARCHIVE, nullptr));
    if (!file) return false;
    if (!WriteAll(file.get(), bytes.data(), bytes.size())) {
        file.reset();
        SysDeleteFile(path);
        return false;
    }
    return true;
}
