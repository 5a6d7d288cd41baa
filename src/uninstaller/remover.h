// The removal itself: the records of a checked log undone on the running
// system, in the plan's order, each as its record means it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "format/uninstall_log_format.h"
#include "uninstaller/removal_plan.h"

// Why something the log names is still there.
enum class LeftReason {
    InUse,       // in use: deleted when Windows restarts
    Shared,      // a shared file other programs still count
    Kept,        // a shared file no program counts, kept by the answer to the question
    NotEmpty,    // a folder that holds what the log does not name
    ThroughLink,  // it is, or is reached through, a reparse point in the destination
    IsFolder,    // the log names a file, and a folder of that name is there
    BadName,     // the record names it cut or not as a full path
    Failed,      // the system refused (SystemError); the uninstaller may be run again
};

struct LeftItem {
    std::u16string What;  // a path, "HKCU\key\value" or "[section] key in file"
    LeftReason Reason = LeftReason::Failed;
    DWORD SystemError = 0;
};

// The side of the removal that belongs to the user: what is going on, and
// the one question a removal asks.
class RemovalObserver {
public:
    // Before each step: `what` is the path or key the step is about.
    virtual void Step(const WCHAR* what, size_t done, size_t total) = 0;
    // A shared file no program counts any more: remove it? The safe answer,
    // and the one of an unattended removal, is no.
    virtual bool RemoveSharedFile(const WCHAR* path) = 0;

protected:
    ~RemovalObserver() = default;
};

struct RemovalResult {
    std::vector<LeftItem> Left;
    // Something could not be removed for a reason a later run may not
    // meet: the uninstall entry and the log stay, the log rewritten to the
    // records still to be undone.
    bool Failed = false;
    // Files (and the folders that hold only them) wait for the restart.
    bool RestartNeeded = false;
};

// Undoes the installation the log describes. `logPath` is the log's full
// path: the log is deleted at the end, with the language copies and
// "UIEXT.DAT" beside it unless another uninstall log is left in that
// folder; on a failure it is rewritten instead. The variables WINDIR and
// WINSYSDIR must be set (the INI files of the Windows and system folders);
// SEL_DESTPATH is set to the plan's destination, as it was when the INI
// lines were written.
RemovalResult RemoveInstallation(const UninstallLogContent& log, const RemovalPlan& plan, const WCHAR* logPath,
                                 RemovalObserver& observer);

// Finishes a removal that died after it had deleted its log (the uninstall
// entry, which goes last, still names it): the language copies and
// "UIEXT.DAT" beside the log, unless another uninstall log is left there,
// and the log's folder when it is empty then. The caller removes the
// entry.
RemovalResult FinishRemovalAfterLog(const WCHAR* logPath, RemovalObserver& observer);

// The reason as the log of the removal gives it (English).
const WCHAR* LeftReasonText(LeftReason reason);
