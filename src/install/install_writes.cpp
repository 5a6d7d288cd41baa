/*
 * Supplies the system calls behind the phase's writers and keeps the first write that failed. A
 * writer takes its call from CallsOf and, when it fails, hands what it was writing and the error
 * to FailWrite; both accept a null `writes`. ReportWriteFailure then builds the user's message
 * from what Fail stored.
 */
#include "install/install_writes.h"

#include <iterator>

#include "language/texts.h"
#include "platform/paths.h"
#include "platform/run_log.h"
#include "platform/sys.h"
#include "platform/system_info.h"

namespace {

BOOL WriteLogFile(HANDLE file, const void* data, DWORD size, DWORD* written) {
    return WriteFile(file, data, size, written, nullptr);
}

BOOL FinishLogFile(HANDLE file) {
    // A close that reports nothing may still lose what the cache held:
    // the flush is where a full disk shows.
    const BOOL flushed = FlushFileBuffers(file);
    // CloseHandle can change the last error, so the flush's reason is kept and put back; when only
    // the close fails, its own error stands.
    const DWORD error = GetLastError();
    const BOOL closed = CloseHandle(file);
    if (!flushed) SetLastError(error);
    return flushed && closed;
}

BOOL MoveLogIntoPlace(const WCHAR* temporary, const WCHAR* logPath) { return SysMoveFile(temporary, logPath); }

HRESULT SaveLink(IPersistFile* link, const WCHAR* path) { return link->Save(path, TRUE); }

}  // namespace

InstallationCalls DefaultInstallationCalls() {
    InstallationCalls calls;
    calls.WriteLogFile = WriteLogFile;
    calls.FinishLogFile = FinishLogFile;
    calls.MoveLogIntoPlace = MoveLogIntoPlace;
    calls.WriteIniLine = SysWriteProfileString;
    calls.SaveLink = SaveLink;
    calls.WriteRegistryValue = SysRegWriteValue;
    return calls;
}

void InstallWrites::Fail(std::initializer_list<const WCHAR*> what, DWORD error) {
    if (Failed()) return;
    // Failed() tests error_ for non-zero, so a stored 0 would let a later failure replace this
    // one.
    error_ = error != 0 ? error : ERROR_WRITE_FAULT;
    if (!JoinText(what_, what)) what_[0] = 0;
    WCHAR reason[300];
    SystemErrorText(error_, reason, std::size(reason));
    LogLine({L"could not be written: ", what_, L": ", reason});
}

const InstallationCalls& CallsOf(const InstallWrites* writes) {
    // Static, because callers receive a reference that must outlive this call.
    static const InstallationCalls program = DefaultInstallationCalls();
    return writes != nullptr ? writes->Calls() : program;
}

void FailWrite(InstallWrites* writes, std::initializer_list<const WCHAR*> what, DWORD error) {
    if (writes != nullptr) writes->Fail(what, error);
}

void ReportWriteFailure(HWND owner, const InstallWrites& writes) {
    WCHAR reason[300];
    SystemErrorText(writes.Error(), reason, std::size(reason));
    // 300 + 780 + 8 = 1088 characters: both texts at their longest, three line breaks and the
    // terminator fit.
    WCHAR detail[std::size(reason) + 3 * MAX_PATH + 8];
    JoinText(detail, {L"\n\n", writes.What(), L"\n", reason});
    ShowTextMessageWithDetail(owner, "ErrorText|NotWritten", detail, kSetupCaption, MB_ICONWARNING);
}
