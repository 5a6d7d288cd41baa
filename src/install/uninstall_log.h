// The uninstall log of one run ("Uninstall%04X.DAT" in the destination
// folder) and its companion files for the separate uninstaller: the two
// language tables ("UILANG1.UDB", "UILANG2.UDB") and the extension library
// ("UIEXT.DAT"). The byte layout lives in format/uninstall_log_format.h;
// this is the writer on the installed system.
#pragma once

#include <windows.h>

#include "archive/placement_sink.h"
#include "format/language_format.h"
#include "format/options_format.h"
#include "install/install_writes.h"
#include "platform/handle.h"

// One log file handle. Until OpenUninstallLog succeeds, and again after
// CloseUninstallLog, every record writer does nothing. Placement reports
// to it through PlacementSink.
//
// The log is whole or absent: it is written under a temporary name beside
// its own ("Uninstall0001.TMP" for "Uninstall0001.DAT") and takes its name
// only when its last record is on the disk and the file is closed, so that
// a log cut by a full disk or a killed run is never the file an uninstall
// entry names. A write that fails (short or refused) is told to the
// log's InstallWrites once; the log writes nothing after it.
class UninstallLog final : public PlacementSink {
public:
    UninstallLog() = default;
    UninstallLog(const UninstallLog&) = delete;
    UninstallLog& operator=(const UninstallLog&) = delete;

    bool IsOpen() const { return static_cast<bool>(file_); }
    // Where the log's writes and their failures go (null: the program's
    // calls, failures not kept); the writers of the phase that take the
    // log (the registry values, the uninstall entry, the links) use the
    // same.
    void UseWrites(InstallWrites* writes) { writes_ = writes; }
    InstallWrites* Writes() const { return writes_; }
    // For the operations below: take over a created file under its
    // temporary name, append bytes (false on a short or refused write, or
    // after one), end it and give it its name, or close it as it is.
    void Attach(HANDLE file, const WCHAR* temporary, const WCHAR* path);
    bool Write(const void* bytes, size_t size);
    bool Finish();
    void Close() { file_.reset(); }
    // The log's own path (not its temporary name), empty before a log was
    // made.
    const WCHAR* Path() const { return path_; }

    void FilePlaced(const WCHAR* path) override;
    void SharedFilePlaced(const WCHAR* path) override;
    void FolderPlaced(const WCHAR* path) override;

private:
    UniqueFile file_;
    InstallWrites* writes_ = nullptr;
    bool failed_ = false;
    WCHAR temporary_[MAX_PATH] = {};
    WCHAR path_[MAX_PATH] = {};
};

// What the log takes from the run: the destination folder, the option
// NoSelfRegistration and the two loaded language tables (either may be
// null).
struct UninstallLogSetup {
    const WCHAR* Destination = nullptr;
    bool NoSelfRegistration = false;
    const LanguageTable* Primary = nullptr;
    const LanguageTable* Fallback = nullptr;
    // Folder whose "PNEX.DLL" is copied to "UIEXT.DAT"; null takes the
    // folder of the running program.
    const WCHAR* ExtensionFolder = nullptr;
};

// Creates the log `logName` in the destination (under its temporary
// name), writes the language and extension copies beside it and then the
// header. A file of that name (or of its temporary name) that exists
// already is left alone: the log takes the next free name of the form
// "Uninstall%04X.DAT" instead, and `usedName` (MAX_PATH characters; may be
// null, may be `logName` itself) receives the name taken. False when no
// log can be created (also for an existing file whose name is not of that
// form), when its full name would not fit 259 characters, or when a
// companion or the header cannot be written: the log stays not open, and
// a failed write has been told to the log's InstallWrites.
bool OpenUninstallLog(UninstallLog& log, const WCHAR* logName, const UninstallLogSetup& setup,
                      WCHAR* usedName = nullptr);
// The log's end: flushed, closed and given its name. False when any of
// that failed or a record before could not be written (told to the log's
// InstallWrites); the file then keeps its temporary name. True when the
// log was not open.
bool CloseUninstallLog(UninstallLog& log);

// Record writers. Each appends one record when the log is open and returns
// false when it could not be written (told to the log's InstallWrites),
// true otherwise; texts longer than their field are cut, a text that fills
// it exactly has no terminator.
bool LogApplication(UninstallLog& log, const WCHAR* appName, const WCHAR* destination, DWORD reserved,
                    DWORD adminFlag);
bool LogInstalledFile(UninstallLog& log, const WCHAR* path);
bool LogSharedFile(UninstallLog& log, const WCHAR* path);
bool LogDirectory(UninstallLog& log, const WCHAR* path);
// The entry as applied, its RootKey already resolved to 0..3.
bool LogRegistryValue(UninstallLog& log, const RegistryEntry& entry);
bool LogIniEntry(UninstallLog& log, const IniEntry& entry);
bool LogUninstallRun(UninstallLog& log, const WCHAR* program, const WCHAR* params);

// Writes a language table back in the language file layout. False when the
// table is null, cannot be laid out, or the file cannot be created or
// completely written (a partly written file is removed).
bool SaveLanguageTable(const LanguageTable* table, const WCHAR* path);
