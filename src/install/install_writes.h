// What the installation phase writes to the system goes through here: the
// calls whose failures a test injects (a full disk, a refused write), and
// the first write that failed, which stops the phase. Each writer of the
// phase (the uninstall log and its companions, INI lines, links, registry
// values) reports a failed write once, with what it was writing and the
// system's reason; the phase looks after each step and, after a failure,
// undoes itself and tells the user what could not be written and why.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <initializer_list>

// The system calls of the phase's writers. The program uses
// DefaultInstallationCalls(); a test puts its own in to make one fail.
struct InstallationCalls {
    // WriteFile into the uninstall log (written under its temporary name).
    BOOL (*WriteLogFile)(HANDLE file, const void* data, DWORD size, DWORD* written);
    // The log's end: its last bytes flushed to the disk, then the handle
    // closed; both results count.
    BOOL (*FinishLogFile)(HANDLE file);
    // The log under its temporary name taken to its own name, which must
    // be free (MoveFile: nothing is replaced).
    BOOL (*MoveLogIntoPlace)(const WCHAR* temporary, const WCHAR* logPath);
    // WritePrivateProfileString of one INI line.
    BOOL (*WriteIniLine)(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file);
    // IPersistFile::Save of a link, as a new file.
    HRESULT (*SaveLink)(IPersistFile* link, const WCHAR* path);
    // One registry value (SysRegWriteValue); the last error says why not.
    int (*WriteRegistryValue)(HKEY root, const WCHAR* keyPath, int isString, const WCHAR* valueName,
                              const WCHAR* data);
};

InstallationCalls DefaultInstallationCalls();

// The calls of one phase and the first of its writes that failed.
class InstallWrites {
public:
    explicit InstallWrites(const InstallationCalls& calls = DefaultInstallationCalls()) : calls_(calls) {}
    InstallWrites(const InstallWrites&) = delete;
    InstallWrites& operator=(const InstallWrites&) = delete;

    const InstallationCalls& Calls() const { return calls_; }
    bool Failed() const { return error_ != 0; }
    // What could not be written (a path; a registry key with its value;
    // an INI file with its line), joined from `what`, and the system's
    // error (0 becomes ERROR_WRITE_FAULT: the write did not do what it
    // said). Only the first failure is kept: it is the one that stopped
    // the phase.
    void Fail(std::initializer_list<const WCHAR*> what, DWORD error);
    const WCHAR* What() const { return what_; }
    DWORD Error() const { return error_; }

private:
    InstallationCalls calls_;
    WCHAR what_[3 * MAX_PATH] = {};
    DWORD error_ = 0;
};

// The calls of `writes`, or the program's when there is none.
const InstallationCalls& CallsOf(const InstallWrites* writes);
// Fail on `writes` when there is one.
void FailWrite(InstallWrites* writes, std::initializer_list<const WCHAR*> what, DWORD error);

// The message of a failed write: "ErrorText|NotWritten", then what could
// not be written and the system's reason on lines of their own.
void ReportWriteFailure(HWND owner, const InstallWrites& writes);
