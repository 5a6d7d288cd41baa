#include "archive/file_groups.h"

#include <iterator>
#include <vector>

#include "archive/create_path.h"
#include "archive/extract_entry.h"
#include "archive/placement_report.h"
#include "archive/placement_sink.h"
#include "format/archive_format.h"
#include "format/text16.h"
#include "language/texts.h"
#include "package/archive_catalog.h"
#include "platform/paths.h"
#include "platform/rollback.h"
#include "platform/run_log.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "ui/progress_dialogs.h"
#include "ui/resource.h"

namespace {

void ReportBroken(const WCHAR* detail) {
    ShowTextMessageWithDetail(nullptr, "ErrorText|BrokenDat", detail, kSetupCaption, MB_ICONWARNING);
}

void ReportFolderError() { ShowTextMessage(nullptr, "ErrorText|CreateDirErr", kSetupCaption, MB_ICONWARNING); }

// Placement as the walker's visitor. The process's current directory is
// always the folder of the level being walked: folder entries are created
// relative to it.
class PlacementWalk final : public ArchiveVisitor {
public:
    PlacementWalk(HWND copyingDialog, const PlacementContext& context, int systemFlag)
        : dialog_(copyingDialog), context_(context), systemFlag_(systemFlag) {}

    // Enters the level's folder first. False after a reported failure.
    bool Start(const WCHAR* folder) {
        // Folder entries are made relative to the current directory; if it
        // cannot be this level's folder they would land elsewhere.
        if (!SysSetCurrentDirectory(folder) || !Push(folder)) {
            ReportFolderError();
            return false;
        }
        return true;
    }

    bool OnFile(const ArchiveEntry& entry, ArchiveFileData& content, unsigned) override {
        ShowName(entry);
        ArchiveEntry placed = entry;
        // The bar is moved here, at the dialog's pace, not by each file.
        PlacementResult result = PlaceEntry(context_, Current(), systemFlag_, placed, content);
        if (!IsHandled(result)) {
            ReportPlacementFailure(result, context_.AppName, Current(), placed);
            return false;
        }
        MoveBar(false);
        return true;
    }

    // The dialog as the walk left it: the last name and the bar's position.
    void Finish() {
        if (pendingName_[0] != 0) SysSetDlgItemText(dialog_, IDC_PROGRESS_TEXT2, pendingName_);
        pendingName_[0] = 0;
        MoveBar(true);
    }

    bool OnFolderBegin(const ArchiveEntry& entry, unsigned) override {
        ShowName(entry);
        WCHAR full[MAX_PATH];
        if (!JoinPath(full, Current(), AsW(entry.Name))) {
            WCHAR shown[2 * MAX_PATH];
            JoinText(shown, {Current(), L"\\", AsW(entry.Name)});
            ReportNotPlaced(context_.AppName, shown, L"The folder's name is too long for this folder: a path holds at most 259 "
                                   L"characters. Choose a shorter destination folder.");
            return false;
        }
        if (CreatePath(AsW(entry.Name))) JournalFolderCreated(full);
        LogLine({L"folder ", full});
        WCHAR path[MAX_PATH] = {};
        if (!SysSetCurrentDirectory(AsW(entry.Name))) {
            ReportFolderError();
            return false;
        }
        DWORD length = SysGetCurrentDirectory(MAX_PATH, path);
        if (length == 0 || length >= MAX_PATH || !Push(path)) {
            ReportFolderError();
            return false;
        }
        return true;
    }

    bool OnFolderEnd(const ArchiveEntry&, unsigned) override {
        // After everything placed inside it, so the uninstaller empties the
        // folder before it removes it.
        context_.Records.FolderPlaced(Current());
        folders_.pop_back();
        if (!SysSetCurrentDirectory(Current())) {
            ReportFolderError();
            return false;
        }
        return true;
    }

private:
    struct Folder {
        WCHAR Path[MAX_PATH];
    };

    // The dialog follows at the pace of progress windows; Finish shows
    // where the walk ended.
    void ShowName(const ArchiveEntry& entry) {
        if (dialog_ == nullptr) return;
        if (ProgressDue(nameShown_)) {
            SysSetDlgItemText(dialog_, IDC_PROGRESS_TEXT2, AsW(entry.Name));
            pendingName_[0] = 0;
        } else {
            JoinText(AsU16(pendingName_), std::size(pendingName_), {FieldText(entry.Name)});
        }
    }

    // The bar counts in units of 256 bytes and moves by thousandths of the
    // total.
    void MoveBar(bool last) {
        if (dialog_ == nullptr) return;
        const uint32_t total = context_.BytesToCopy;
        const uint32_t copied = context_.BytesCopied;
        const uint64_t step = ProgressThousandths(total, copied);
        if (step == barStep_ || (!last && step != 1000 && !ProgressDue(barShown_))) return;
        SetProgressBar(dialog_, total >> 8, copied >> 8);
        barStep_ = step;
    }
    const WCHAR* Current() const { return folders_.back().Path; }
    bool Push(const WCHAR* path) {
        Folder folder;
        if (!JoinText(folder.Path, {path})) return false;
        folders_.push_back(folder);
        return true;
    }

    HWND dialog_;
    const PlacementContext& context_;
    int systemFlag_;
    DWORD nameShown_ = GetTickCount() - kProgressRefreshMs;
    DWORD barShown_ = GetTickCount() - kProgressRefreshMs;
    // The name waiting to be shown; empty when the dialog shows the last.
    WCHAR pendingName_[std::size(ArchiveEntry{}.Name) + 1] = {};
    // The thousandth the bar shows; none yet.
    uint64_t barStep_ = ~uint64_t{0};
    // The folders of the levels entered, innermost last.
    std::vector<Folder> folders_;
};

}  // namespace

size_t GroupsToInstall(const int32_t (&setupTypeGroups)[3][3], int setupType,
                       InstalledGroup (&groups)[kArchiveGroupCount]) {
    size_t count = 0;
    groups[count++] = {L"NORMAL", 0};
    groups[count++] = {L"SYSTEM", 1};
    if (setupType < 0 || setupType > 2) return count;
    static constexpr const WCHAR* kOptional[] = {L"OPT1", L"OPT2", L"OPT3"};
    for (size_t i = 0; i < std::size(kOptional); ++i) {
        if (setupTypeGroups[setupType][i] != 0) groups[count++] = {kOptional[i], 0};
    }
    return count;
}

bool CalcCopySize(const ArchiveCatalog& catalog, std::span<const InstalledGroup> groups, uint32_t& total) {
    total = 0;
    for (const InstalledGroup& group : groups) {
        if (!catalog.AddGroupSize(group.Name, total)) return false;
    }
    return true;
}

bool CopyGroup(HWND copyingDialog, const PlacementContext& context, const WCHAR* group, const WCHAR* targetFolder,
               int systemFlag) {
    if (!context.Catalog.SeekGroup(group)) {
        ReportBroken(L"\n[Copyfiles Type 2]");
        return false;
    }
    return CopyLevel(copyingDialog, context, targetFolder, systemFlag);
}

bool CopyLevel(HWND copyingDialog, const PlacementContext& context, const WCHAR* folder, int systemFlag) {
    PlacementWalk walk(copyingDialog, context, systemFlag);
    if (!walk.Start(folder)) return false;
    ArchiveWalkResult result = WalkArchiveLevel(context.Catalog.Reader(), &walk);
    walk.Finish();
    switch (result.Error) {
    case ArchiveWalkError::None:
        return true;
    case ArchiveWalkError::Stopped:
        // The visitor has reported it.
        return false;
    case ArchiveWalkError::DataBeyondEnd:
    case ArchiveWalkError::StoredSizeTooSmall:
        // The file's data cannot be had as its entry gives them.
        ReportBroken(L"\n[Type 4]");
        return false;
    default:
        // The stream ends or cannot be read before the level's terminator,
        // or an entry is damaged: a name that is not bare ("a\b", "C:x",
        // ".") could place a file outside the folder being walked.
        ReportBroken(L"\n[Type 1]");
        return false;
    }
}
