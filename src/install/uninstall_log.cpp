#include "install/uninstall_log.h"

#include <cwchar>
#include <string_view>
#include <vector>

#include "format/uninstall_log_format.h"
#include "platform/rollback.h"
#include "platform/paths.h"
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

// The path of a file beside the log. False when it does not fit or would
// not reach the system whole: the shorter name could be an existing file
// that "always create" would replace.
bool FilePath(const WCHAR* folder, const WCHAR* name, WCHAR (&out)[MAX_PATH]) {
    return JoinPath(out, folder, name) && ReachesSystemWhole(out);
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

// A companion file is written over one of an earlier installation in the
// same folder: that one is kept for an undoing; a new one is recorded.
template <class Write>
void WriteCompanion(const WCHAR* path, Write&& write) {
    const bool existed = SysGetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
    if (existed && !JournalBeforeReplace(path)) return;
    write();
    if (!existed && SysGetFileAttributes(path) != INVALID_FILE_ATTRIBUTES) JournalFileCreated(path);
}

void SaveCopy(const LanguageTable* table, const WCHAR* destination, const WCHAR* name) {
    WCHAR path[MAX_PATH];
    if (FilePath(destination, name, path)) WriteCompanion(path, [&] { SaveLanguageTable(table, path); });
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
    if (!FilePath(folder, kExtensionName, source) || !FilePath(setup.Destination, kExtensionCopyName, target)) return;
    if (SysGetFileAttributes(source) == INVALID_FILE_ATTRIBUTES) return;
    WriteCompanion(target, [&] { SysCopyFile(source, target, FALSE); });
}

void WriteRecord(UninstallLog& log, const LogRecordBytes& record) {
    // Write errors are not examined: the installation goes on, and the
    // uninstaller reads whatever whole records the file holds.
    if (log.IsOpen()) log.Write(record.Bytes, record.Size);
}

void WritePathRecord(UninstallLog& log, LogRecordKind kind, const WCHAR* path) {
    if (!log.IsOpen()) return;
    LogRecordBytes record;
    EncodeLogPath(kind, View(path), record);
    WriteRecord(log, record);
}

}  // namespace

bool UninstallLog::Write(const void* bytes, size_t size) { return IsOpen() && WriteAll(file_.get(), bytes, size); }

void UninstallLog::FilePlaced(const WCHAR* path) { LogInstalledFile(*this, path); }
void UninstallLog::SharedFilePlaced(const WCHAR* path) { LogSharedFile(*this, path); }
void UninstallLog::FolderPlaced(const WCHAR* path) { LogDirectory(*this, path); }

bool OpenUninstallLog(UninstallLog& log, const WCHAR* logName, const UninstallLogSetup& setup, WCHAR* usedName) {
    log.Close();
    WCHAR name[MAX_PATH];
    if (logName == nullptr || !JoinText(name, {logName})) return false;
    WCHAR path[MAX_PATH];
    HANDLE file = INVALID_HANDLE_VALUE;
    // Another log in this folder may still be named by the uninstall entry
    // of an earlier installation: never replace one. At most every name of
    // the form is tried once.
    for (unsigned tried = 0; tried <= 0xFFFF; ++tried) {
        if (!FilePath(setup.Destination, name, path)) return false;
        file = SysCreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) break;
        DWORD error = GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || !NextUninstallLogName(AsU16(name)))
            return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    log.Attach(file);
    JournalFileCreated(path);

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
    if (usedName != nullptr) std::wcscpy(usedName, name);
    return true;
}

void CloseUninstallLog(UninstallLog& log) { log.Close(); }

bool LogApplication(UninstallLog& log, const WCHAR* appName, const WCHAR* destination, DWORD reserved,
                    DWORD adminFlag) {
    if (!log.IsOpen()) return true;
    LogRecordBytes record;
    EncodeLogApplication(View(appName), View(destination), reserved, adminFlag, record);
    WriteRecord(log, record);
    return true;
}

bool LogInstalledFile(UninstallLog& log, const WCHAR* path) {
    WritePathRecord(log, LogRecordKind::InstalledFile, path);
    return true;
}

bool LogSharedFile(UninstallLog& log, const WCHAR* path) {
    WritePathRecord(log, LogRecordKind::SharedFile, path);
    return true;
}

bool LogDirectory(UninstallLog& log, const WCHAR* path) {
    WritePathRecord(log, LogRecordKind::Directory, path);
    return true;
}

bool LogRegistryValue(UninstallLog& log, const RegistryEntry& entry) {
    if (!log.IsOpen()) return true;
    LogRecordBytes record;
    EncodeLogRegistryValue(entry, record);
    WriteRecord(log, record);
    return true;
}

bool LogIniEntry(UninstallLog& log, const IniEntry& entry) {
    if (!log.IsOpen()) return true;
    LogRecordBytes record;
    EncodeLogIniEntry(entry, record);
    WriteRecord(log, record);
    return true;
}

bool LogUninstallRun(UninstallLog& log, const WCHAR* program, const WCHAR* params) {
    if (!log.IsOpen()) return true;
    LogRecordBytes record;
    EncodeLogUninstallRun(View(program), View(params), record);
    WriteRecord(log, record);
    return true;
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
