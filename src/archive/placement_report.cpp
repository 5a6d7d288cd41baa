/*
 * Turns the outcome of placing a file into what the user and the run log get to see. A failure
 * becomes one warning box: either a fixed text chosen by key with a short type detail, or, through
 * ReportNotPlaced, a text that names the target and the reason. The three handled outcomes show no
 * box; LogPlacementDecision gives them a line in the log instead, and writes nothing for a
 * failure.
 */
#include "archive/placement_report.h"

#include <cwchar>
#include <iterator>

#include "archive/replace_rule.h"
#include "format/text16.h"
#include "language/texts.h"
#include "platform/paths.h"
#include "platform/run_log.h"
#include "platform/system_info.h"
#include "platform/wide.h"

// The reason stands on its own line directly below the path, so it may be a full sentence or carry
// on from the path as its subject.
void ReportNotPlaced(const WCHAR* appName, const WCHAR* path, const WCHAR* reason) {
    WCHAR text[512] = {};
    if (!FormatText(text, "ErrorText|Aborted", appName != nullptr ? appName : L"")) return;
    WCHAR message[2048];
    // If path and reason do not fit the buffer, the box still appears with the opening text alone.
    if (!JoinText(message, {text, L"\n\n", path, L"\n", reason})) JoinText(message, {text});
    RunMessageBox(nullptr, message, kSetupCaption, MB_ICONWARNING);
}

void ReportPlacementFailure(PlacementResult result, const WCHAR* appName, const WCHAR* targetFolder,
                            const ArchiveEntry& entry) {
    auto report = [](const char* key, const WCHAR* detail) {
        ShowTextMessageWithDetail(nullptr, key, detail, kSetupCaption, MB_ICONWARNING);
    };
    // The target as the user knows it, also when it is too long to be one.
    WCHAR name[std::size(ArchiveEntry{}.Name) + 1];
    JoinText(AsU16(name), std::size(name), {FieldText(entry.Name)});
    // Room for a folder of 259 characters, a separator, a name that fills its field and the
    // terminator, so a target too long to be a path can still be shown whole.
    WCHAR target[MAX_PATH + std::size(name) + 1];
    const WCHAR* folder = targetFolder != nullptr ? targetFolder : L"";
    const size_t folderLength = std::wcslen(folder);
    // "C:\" is joined as it is, "C:\App" gets a backslash first, and an empty folder gets none,
    // leaving the bare name.
    const bool separator = folderLength != 0 && folder[folderLength - 1] != L'\\';
    JoinText(target, {folderLength < MAX_PATH ? folder : L"", separator ? L"\\" : L"", name});

    switch (result.Status) {
    case PlacementStatus::Placed:
    case PlacementStatus::Queued:
    case PlacementStatus::Kept:
        return;
    case PlacementStatus::NoBuffer:
        return report("ErrorText|BrokenDat", L"\n[Type 3]");
    case PlacementStatus::DataUnreadable:
        return report("ErrorText|BrokenDat", L"\n[Type 4]");
    case PlacementStatus::NoTempFile:
    case PlacementStatus::TempWriteFailed: {
        // The temporary folder's message is for the temporary folder; a
        // file beside its target tells of the target's drive or folder.
        if (result.SystemError == 0)
            return report("ErrorText|TempFileErr",
                          result.Status == PlacementStatus::NoTempFile ? L"\n[Type 1]" : L"\n[Type 2]");
        // Only a nonzero code gets here, such as 112 for a full disk, and the system's wording for
        // it becomes the reason.
        WCHAR reason[300];
        SystemErrorText(result.SystemError, reason, std::size(reason));
        return ReportNotPlaced(appName, target, reason);
    }
    case PlacementStatus::TempTimeFailed:
        ShowTextMessage(nullptr, "ErrorText|TempFileTimeErr", kSetupCaption, MB_ICONWARNING);
        return;
    case PlacementStatus::TargetTooLong:
        return ReportNotPlaced(appName, target,
                               L"The file's name is too long for this folder: a path holds at most 259 "
                               L"characters. Choose a shorter destination folder.");
    case PlacementStatus::TargetIsFolder:
        return ReportNotPlaced(appName, target, L"A folder of this name is in the way of the file.");
    case PlacementStatus::CopyFailed: {
        WCHAR reason[300];
        SystemErrorText(result.SystemError, reason, std::size(reason));
        return ReportNotPlaced(appName, target, reason);
    }
    case PlacementStatus::NotQueued:
        // Starts in lower case because it continues the path shown on the line above.
        return ReportNotPlaced(appName, target,
                               L"is in use and could not be replaced, now or at the next restart of "
                               L"Windows. Close the program that uses it and run Setup again.");
    case PlacementStatus::NoBackup: {
        WCHAR reason[300];
        // Holds the 87 characters of the lead-in and a reason that fills its own buffer.
        WCHAR text[400];
        SystemErrorText(result.SystemError, reason, std::size(reason));
        JoinText(text, {L"could not be kept to be put back should the installation fail, so it was not replaced: ",
                        reason});
        return ReportNotPlaced(appName, target, text);
    }
    }
}

void LogPlacementDecision(const WCHAR* target, const WCHAR* temporary, bool existed, PlacementStatus status) {
    // Leaving here also spares looking up both versions when no log would take them.
    if (!RunLogOpen()) return;
    switch (status) {
    case PlacementStatus::Placed:
        LogLine({L"file ", target, existed ? L": replaced" : L": new"});
        break;
    case PlacementStatus::Queued:
        LogLine({L"file ", target, L": in use; replaced when Windows restarts"});
        break;
    // Both versions are looked up by path at this point, so the temporary file must still exist
    // when this is called for a kept file.
    case PlacementStatus::Kept: {
        WCHAR installed[48];
        WCHAR package[48];
        VersionText(target, installed);
        VersionText(temporary, package);
        LogLine({L"file ", target, L": kept, the installed file is as new or newer (installed version ", installed,
                 L", package version ", package, L")"});
        break;
    }
    default:
        break;
    }
}
