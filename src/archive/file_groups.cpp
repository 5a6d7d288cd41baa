#include "archive/file_groups.h"

#include <iterator>

#include "archive/create_path.h"
#include "archive/extract_entry.h"
#include "archive/placement_sink.h"
#include "format/archive_format.h"
#include "language/texts.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/resource.h"

namespace {

void ReportBroken(const WCHAR* detail) {
    ShowTextMessageWithDetail(nullptr, "ErrorText|BrokenDat", detail, kSetupCaption, MB_ICONWARNING);
}

void ReportFolderError() { ShowTextMessage(nullptr, "ErrorText|CreateDirErr", kSetupCaption, MB_ICONWARNING); }

}  // namespace

bool CalcCopySize(uint32_t& total, int setupType) {
    total = 0;
    ArchiveCatalog& catalog = Catalog;
    if (!catalog.AddGroupSize(L"NORMAL", total) || !catalog.AddGroupSize(L"SYSTEM", total)) return false;
    if (setupType < 0 || setupType > 2) return true;
    static constexpr const WCHAR* kOptional[] = {L"OPT1", L"OPT2", L"OPT3"};
    const auto& groups = Options.Main.SetupTypeGroups[setupType];
    for (size_t i = 0; i < std::size(kOptional); ++i) {
        if (groups[i] != 0 && !catalog.AddGroupSize(kOptional[i], total)) return false;
    }
    return true;
}

bool CalcCopySize(uint32_t& total) { return CalcCopySize(total, SelectedSetupType); }

bool CopyGroup(HWND copyingDialog, PlacementSink& log, const WCHAR* group, const WCHAR* targetFolder, int systemFlag) {
    if (!Catalog.SeekGroup(group)) {
        ReportBroken(L"\n[Copyfiles Type 2]");
        return false;
    }
    return CopyLevel(copyingDialog, log, targetFolder, systemFlag);
}

bool CopyLevel(HWND copyingDialog, PlacementSink& log, const WCHAR* folder, int systemFlag) {
    // Folder entries are made relative to the current directory; if it
    // cannot be this level's folder they would land elsewhere.
    if (!SysSetCurrentDirectory(folder)) {
        ReportFolderError();
        return false;
    }
    ArchiveCatalog& catalog = Catalog;
    for (;;) {
        ArchiveEntry entry;
        if (!catalog.ReadEntry(entry)) {
            ReportBroken(L"\n[Type 1]");
            return false;
        }
        if (IsTerminatorEntry(entry)) return true;
        // The name comes from the archive and is joined to the folder
        // being walked: anything but a bare name ("a\b", "C:x", ".") could
        // place a file outside it, so the archive counts as damaged.
        if (!IsBareEntryName(entry.Name, std::size(entry.Name))) {
            ReportBroken(L"\n[Type 1]");
            return false;
        }
        SysSetDlgItemText(copyingDialog, IDC_PROGRESS_TEXT2, AsW(entry.Name));

        if (!IsFolderEntry(entry)) {
            if (!ExtractEntry(copyingDialog, log, folder, systemFlag, entry)) return false;
            continue;
        }
        CreatePath(AsW(entry.Name));
        if (!SysSetCurrentDirectory(AsW(entry.Name))) {
            ReportFolderError();
            return false;
        }
        WCHAR path[MAX_PATH] = {};
        DWORD length = SysGetCurrentDirectory(MAX_PATH, path);
        if (length == 0 || length >= MAX_PATH) {
            ReportFolderError();
            return false;
        }
        if (!CopyLevel(copyingDialog, log, path, systemFlag)) return false;
        // After everything placed inside it, so the uninstaller empties the
        // folder before it removes it.
        log.FolderPlaced(path);
        if (!SysSetCurrentDirectory(folder)) {
            ReportFolderError();
            return false;
        }
    }
}
