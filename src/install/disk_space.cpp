#include "install/disk_space.h"

#include <cwchar>
#include <vector>

#include "archive/file_groups.h"
#include "format/language_format.h"
#include "format/uninstall_log_format.h"
#include "options/variables.h"
#include "platform/file_io.h"
#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "state/run_state.h"

namespace {

uint64_t WholeClusters(uint64_t bytes, uint32_t cluster) {
    return cluster == 0 ? bytes : (bytes + cluster - 1) / cluster * cluster;
}

// Counts what a group puts on its drive.
class GroupMeasure final : public ArchiveVisitor {
public:
    explicit GroupMeasure(uint32_t cluster) : cluster_(cluster) {}
    bool OnFile(const ArchiveEntry& entry, ArchiveFileData&, unsigned) override {
        Bytes += WholeClusters(entry.Size, cluster_);
        ++Records;
        return true;
    }
    bool OnFolderBegin(const ArchiveEntry&, unsigned) override {
        ++Records;
        return true;
    }
    bool OnFolderEnd(const ArchiveEntry&, unsigned) override { return true; }

    uint64_t Bytes = 0;
    uint64_t Records = 0;

private:
    uint32_t cluster_;
};

// The drive of a path as the user knows it, its cluster size and the
// space free there, asked of the deepest folder of the path that exists.
struct Drive {
    WCHAR Root[MAX_PATH] = {};
    uint32_t Cluster = 0;
    uint64_t Free = 0;
};

bool IsFolder(const WCHAR* path) {
    const DWORD attributes = SysGetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool AskDrive(const WCHAR* path, Drive& drive) {
    WCHAR folder[MAX_PATH];
    if (path == nullptr || path[0] == 0 || !JoinText(folder, {path})) return false;
    AddBackslash(folder);
    // "C:" -> "C:" -> "C:", until a folder is there.
    while (!IsFolder(folder)) {
        size_t end = wcslen(folder) - 1;
        while (end > 0 && folder[end - 1] != L'\\') --end;
        if (end == 0) return false;
        folder[end] = 0;
    }
    if (!SysGetVolumeRoot(folder, drive.Root) || !SysGetDiskFreeSpace(folder, drive.Free)) return false;
    drive.Cluster = SysGetClusterSize(drive.Root);
    return true;
}

uint64_t LanguageCopySize(const LanguageTable* table, uint32_t cluster) {
    std::vector<uint8_t> bytes;
    if (table == nullptr || !SerializeLanguageFile(*table, bytes)) return 0;
    return WholeClusters(bytes.size(), cluster);
}

// The copy of the extension library beside the log ("UIEXT.DAT"), when
// the package has one beside the running program.
uint64_t ExtensionCopySize(uint32_t cluster) {
    WCHAR path[MAX_PATH] = {};
    const DWORD n = SysGetModuleFileName(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 0;
    RemoveLastComponent(path);
    WCHAR library[MAX_PATH];
    if (!JoinPath(library, path, L"PNEX.DLL")) return 0;
    UniqueFile file(SysCreateFile(library, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    uint64_t size = 0;
    if (!file || !file_io::SizeOfFile(file.get(), size)) return 0;
    return WholeClusters(size, cluster);
}

// Records the run writes besides the files and folders of the groups.
uint64_t OtherRecordsSize(const OptionsData& data) {
    constexpr uint64_t kPath = kLogRecordHeadSize + sizeof(LogPathPayload);
    constexpr uint64_t kRegistry = kLogRecordHeadSize + sizeof(RegistryEntry);
    constexpr uint64_t kIni = kLogRecordHeadSize + sizeof(IniEntry);
    // Per shortcut its ".pif" and ".lnk" names and a folder it may make;
    // the uninstall link with its folder; the uninstall-run record; the
    // application values, the uninstall entry's values (at most a dozen
    // and two more) and the user's values.
    uint64_t size = kLogHeaderSize + data.Shortcuts.size() * 3 * kPath + 3 * kPath;
    size += kLogRecordHeadSize + sizeof(LogUninstallRunPayload);
    size += data.RegistryEntries.size() * kRegistry + data.IniEntries.size() * kIni;
    size += kLogRecordHeadSize + sizeof(LogApplicationPayload) + (3 + 14 + 2) * kRegistry;
    return size;
}

}  // namespace

bool MeasureInstallSpace(const WCHAR* destination, SpaceFigures& figures) {
    figures = SpaceFigures{};
    const OptionsData& data = Options;
    Drive target;
    Drive system;
    if (destination == nullptr || !AskDrive(destination, target) || !AskDrive(AsW(GetVariable("WINSYSDIR")), system))
        return false;

    InstalledGroup groups[kArchiveGroupCount];
    const size_t count = GroupsToInstall(data.Main.SetupTypeGroups, SelectedSetupType, groups);
    uint64_t records = 0;
    SpaceFigures measured;
    for (size_t i = 0; i < count; ++i) {
        const Drive& drive = groups[i].SystemFlag != 0 ? system : target;
        GroupMeasure measure(drive.Cluster);
        const ArchiveWalkResult walk = WalkArchiveGroup(Catalog.Reader(), AsU16(groups[i].Name), &measure);
        if (walk.Error != ArchiveWalkError::None) return false;
        measured.Add(AsU16(drive.Root), measure.Bytes, drive.Free);
        records += measure.Records;
    }
    measured.Add(AsU16(target.Root), 0, target.Free);
    if (data.Main.CreateUninstall != 0) {
        const uint64_t log = records * (kLogRecordHeadSize + sizeof(LogPathPayload)) + OtherRecordsSize(data);
        measured.Add(AsU16(target.Root),
                     WholeClusters(log, target.Cluster) + LanguageCopySize(PrimaryTable.get(), target.Cluster) +
                         LanguageCopySize(FallbackTable.get(), target.Cluster) +
                         ExtensionCopySize(target.Cluster),
                     target.Free);
    }
    figures = measured;
    return true;
}
