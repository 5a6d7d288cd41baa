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
        if (!WriteFile(file, p, chunk, &written, nullptr)) return false;
        if (written == 0) {
            // A write that takes nothing and says nothing: the disk is full.
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        p += written;
        size -= written;
    }
    return true;
}

// A companion file is written over one of an earlier installation in the
// same folder: that one is kept for an undoing; a new one is recorded.
// False, told to `writes`, when it cannot be kept or written.
template <class Write>
bool WriteCompanion(InstallWrites* writes, const WCHAR* path, Write&& write) {
    const bool existed = SysGetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
    if (existed && !JournalBeforeReplace(path)) {
        FailWrite(writes, {path}, GetLastError());
        return false;
    }
    const bool written = write();
    const DWORD error = GetLastError();
    if (!existed && SysGetFileAttributes(path) != INVALID_FILE_ATTRIBUTES) JournalFileCreated(path);
    if (!written) FailWrite(writes, {path}, error);
    return written;
}

bool SaveCopy(InstallWrites* writes, const LanguageTable* table, const WCHAR* destination, const WCHAR* name) {
    WCHAR path[MAX_PATH];
    if (!FilePath(destination, name, path)) {
        FailWrite(writes, {destination, name}, ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return WriteCompanion(writes, path, [&] { return SaveLanguageTable(table, path); });
}

// The extension library of the package is kept for the uninstaller, which
// notifies it the same way; a package without one has nothing to copy.
bool CopyExtension(InstallWrites* writes, const UninstallLogSetup& setup) {
    WCHAR folder[MAX_PATH] = {};
    if (setup.ExtensionFolder != nullptr) {
        if (std::wcslen(setup.ExtensionFolder) >= MAX_PATH) return true;
        std::wcscpy(folder, setup.ExtensionFolder);
    } else {
        DWORD n = SysGetModuleFileName(nullptr, folder, MAX_PATH);
        // A cut program name has no folder we can trust.
        if (n == 0 || n >= MAX_PATH) return true;
        RemoveLastComponent(folder);
    }
    WCHAR source[MAX_PATH];
    WCHAR target[MAX_PATH];
    if (!FilePath(folder, kExtensionName, source) || SysGetFileAttributes(source) == INVALID_FILE_ATTRIBUTES)
        return true;
    if (!FilePath(setup.Destination, kExtensionCopyName, target)) {
        FailWrite(writes, {setup.Destination, kExtensionCopyName}, ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return WriteCompanion(writes, target, [&] { return SysCopyFile(source, target, FALSE) != FALSE; });
}

bool WriteRecord(UninstallLog& log, const LogRecordBytes& record) {
    return !log.IsOpen() || log.Write(record.Bytes, record.Size);
}

bool WritePathRecord(UninstallLog& log, LogRecordKind kind, const WCHAR* path) {
    if (!log.IsOpen()) return true;
    LogRecordBytes record;
    EncodeLogPath(kind, View(path), record);
    return WriteRecord(log, record);
}

// The name the log is written under until it is whole: its own with the
// extension ".TMP".
bool TemporaryName(const WCHAR* name, WCHAR (&out)[MAX_PATH]) {
    const WCHAR* dot = std::wcsrchr(name, L'.');
    const size_t stem = dot != nullptr ? static_cast<size_t>(dot - name) : std::wcslen(name);
    if (stem + 5 > MAX_PATH - 1) return false;
    std::wmemcpy(out, name, stem);
    std::wcscpy(out + stem, L".TMP");
    return true;
}

}  // namespace

void UninstallLog::Attach(HANDLE file, const WCHAR* temporary, const WCHAR* path) {
    file_.reset(file);
    failed_ = false;
    JoinText(temporary_, {temporary});
    JoinText(path_, {path});
}

bool UninstallLog::Write(const void* bytes, size_t size) {
    if (!IsOpen() || failed_) return false;
    const InstallationCalls& calls = CallsOf(writes_);
    const auto* p = static_cast<const BYTE*>(bytes);
    while (size != 0) {
        const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        const bool wrote = calls.WriteLogFile(file_.get(), p, chunk, &written) != FALSE;
        if (!wrote || written == 0) {
            // Every record after a lost one would be read as part of it.
            failed_ = true;
            FailWrite(writes_, {path_}, wrote ? ERROR_DISK_FULL : GetLastError());
            return false;
        }
        p += written;
        size -= written;
    }
    return true;
}

bool UninstallLog::Finish() {
    if (!IsOpen()) return true;
    if (failed_) {
        file_.reset();
        return false;
    }
    const InstallationCalls& calls = CallsOf(writes_);
    if (!calls.FinishLogFile(file_.release())) {
        failed_ = true;
        FailWrite(writes_, {path_}, GetLastError());
        return false;
    }
    if (!calls.MoveLogIntoPlace(temporary_, path_)) {
        failed_ = true;
        FailWrite(writes_, {path_}, GetLastError());
        return false;
    }
    JournalFileCreated(path_);
    return true;
}

void UninstallLog::FilePlaced(const WCHAR* path) { LogInstalledFile(*this, path); }
void UninstallLog::SharedFilePlaced(const WCHAR* path) { LogSharedFile(*this, path); }
void UninstallLog::FolderPlaced(const WCHAR* path) { LogDirectory(*this, path); }

bool OpenUninstallLog(UninstallLog& log, const WCHAR* logName, const UninstallLogSetup& setup, WCHAR* usedName) {
    log.Close();
    InstallWrites* writes = log.Writes();
    WCHAR name[MAX_PATH];
    if (logName == nullptr || !JoinText(name, {logName})) return false;
    WCHAR path[MAX_PATH];
    WCHAR temporary[MAX_PATH];
    HANDLE file = INVALID_HANDLE_VALUE;
    // Another log in this folder may still be named by the uninstall entry
    // of an earlier installation: never replace one. At most every name of
    // the form is tried once.
    for (unsigned tried = 0; tried <= 0xFFFF; ++tried) {
        WCHAR temporaryName[MAX_PATH];
        if (!TemporaryName(name, temporaryName) || !FilePath(setup.Destination, name, path) ||
            !FilePath(setup.Destination, temporaryName, temporary)) {
            FailWrite(writes, {setup.Destination, name}, ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        DWORD error = ERROR_FILE_EXISTS;
        if (SysGetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) {
            file = SysCreateFile(temporary, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0,
                                 nullptr);
            if (file != INVALID_HANDLE_VALUE) break;
            error = GetLastError();
        }
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            FailWrite(writes, {path}, error);
            return false;
        }
        if (!NextUninstallLogName(AsU16(name))) {
            FailWrite(writes, {path}, error);
            return false;
        }
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    log.Attach(file, temporary, path);
    JournalFileCreated(temporary);

    SYSTEMTIME now;
    GetSystemTime(&now);
    SystemTime installTime{now.wYear,   now.wMonth,  now.wDayOfWeek, now.wDay,
                           now.wHour,   now.wMinute, now.wSecond,    now.wMilliseconds};
    // The bits say which tables the run had.
    uint32_t languageCopies = 0;
    bool companions = true;
    if (setup.Primary != nullptr) {
        languageCopies |= kLogLanguageCopyPrimary;
        companions = SaveCopy(writes, setup.Primary, setup.Destination, kPrimaryCopyName);
    }
    if (companions && setup.Fallback != nullptr) {
        languageCopies |= kLogLanguageCopyFallback;
        companions = SaveCopy(writes, setup.Fallback, setup.Destination, kFallbackCopyName);
    }
    if (companions) companions = CopyExtension(writes, setup);

    uint8_t header[kLogHeaderSize];
    EncodeLogHeader(MakeLogHeader(setup.NoSelfRegistration, installTime, languageCopies), header);
    if (!companions || !log.Write(header, sizeof(header))) {
        // The uninstaller would find the texts or the extension it was
        // told of missing, or no header at all: no log.
        log.Close();
        SysDeleteFile(temporary);
        return false;
    }
    if (usedName != nullptr) std::wcscpy(usedName, name);
    return true;
}

bool CloseUninstallLog(UninstallLog& log) { return log.Finish(); }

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

bool LogSharedFile(UninstallLog& log, const WCHAR* path) {
    return WritePathRecord(log, LogRecordKind::SharedFile, path);
}

bool LogDirectory(UninstallLog& log, const WCHAR* path) {
    return WritePathRecord(log, LogRecordKind::Directory, path);
}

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
        const DWORD error = GetLastError();
        file.reset();
        SysDeleteFile(path);
        SetLastError(error);
        return false;
    }
    return true;
}
