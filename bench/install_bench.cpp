// Install benchmark: a package's payload placed by the installer's own copy
// code (unpacking SETUP.DA_, then CalcCopySize and CopyGroup for "NORMAL"
// with an uninstall log open in the destination), beside a plain recursive
// CopyFileW of the same tree, its floor.
//
//   install_bench install PKGDIR DEST [--no-dialog]
//       reads PKGDIR's options and language files, opens its catalogue
//       (the unpack, timed on its own) and places "NORMAL" into DEST, with
//       the program's COPYINGDLG showing progress as in a real run (or no
//       dialog at all)
//   install_bench copy SRC DEST
//       copies the folder SRC into DEST file by file with CopyFileW
//
// DEST must not exist yet (its parent must). Each operation runs in a
// process of its own so that the peak memory figures belong to it alone.
// Each prints one result line (install_bench header prints the column
// names); a failure prints "error: ..." and exits nonzero.
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <span>
#include <string>

#include "bench_clock.h"
#include "archive/file_groups.h"
#include "install/uninstall_log.h"
#include "language/language_files.h"
#include "options/options_reader.h"
#include "options/variables.h"
#include "package/archive_decoder.h"
#include "platform/wide.h"
#include "state/run_state.h"
#include "ui/progress_dialogs.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

struct Memory {
    double PeakWorkingSet = 0;
    double PeakPagefile = 0;
};

Memory PeakMemory() {
    Memory m;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        m.PeakWorkingSet = static_cast<double>(counters.PeakWorkingSetSize) / kMiB;
        m.PeakPagefile = static_cast<double>(counters.PeakPagefileUsage) / kMiB;
    }
    return m;
}

std::wstring Widen(const char* text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    wide.resize(std::wcslen(wide.c_str()));
    return wide;
}

// Windows separators throughout (the script hands over Z:/... paths), so
// the log holds the paths a real run would write.
std::wstring WithBackslash(std::wstring path) {
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    if (path.empty() || path.back() != L'\\') path.push_back(L'\\');
    return path;
}

// Files and bytes below `folder` (with its trailing backslash), the figures
// both operations are measured by.
// The uninstall log and its companions, which the placement adds to the
// destination's top folder beside the payload.
bool IsLogFile(const std::wstring& name) {
    for (const wchar_t* log : {L"Uninstall0001.DAT", L"UILANG1.UDB", L"UILANG2.UDB", L"UIEXT.DAT"}) {
        if (_wcsicmp(name.c_str(), log) == 0) return true;
    }
    return false;
}

void CountTree(const std::wstring& folder, uint64_t& files, uint64_t& bytes, bool skipLog) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            CountTree(folder + name + L"\\", files, bytes, false);
        } else if (!skipLog || !IsLogFile(name)) {
            ++files;
            bytes += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// op, files, MB, unpack s, place/copy s, files/s, MB/s, then peak working
// set and pagefile at the end and, for the install, once the unpack was done.
void PrintRow(const char* op, uint64_t files, uint64_t bytes, double unpack, double seconds, const Memory& end,
              const Memory* afterUnpack, const char* note) {
    char unpackText[16] = "-";
    if (unpack >= 0) std::snprintf(unpackText, sizeof(unpackText), "%.2f", unpack);
    char afterText[32] = "-";
    if (afterUnpack != nullptr)
        std::snprintf(afterText, sizeof(afterText), "%.1f/%.1f", afterUnpack->PeakWorkingSet,
                      afterUnpack->PeakPagefile);
    std::printf("%-8s %6llu %8.1f %8s %8.2f %9.0f %7.1f %10.1f %10.1f %13s  %s\n", op,
                static_cast<unsigned long long>(files), static_cast<double>(bytes) / 1e6, unpackText, seconds,
                static_cast<double>(files) / seconds, static_cast<double>(bytes) / 1e6 / seconds,
                end.PeakWorkingSet, end.PeakPagefile, afterText, note);
}

int Fail(const char* what) {
    std::printf("error: %s\n", what);
    return 1;
}

int Install(const char* packageArg, const char* destArg, bool withDialog) {
    const std::wstring package = WithBackslash(Widen(packageArg));
    const std::wstring dest = WithBackslash(Widen(destArg));
    AppInstance = GetModuleHandleW(nullptr);

    // Start-up work of a real run, not timed: options, language tables and
    // the variables the copy code reads.
    const std::wstring optionsFile = package + L"SETUP.OP_";
    if (!ReadOptions(Options, nullptr, &ProcessDecoder(), optionsFile.c_str())) return Fail("cannot read SETUP.OP_");
    if (!LoadLanguageSupportFor(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), package.c_str(), u""))
        return Fail("cannot load the language files");
    WCHAR system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    SetVariable("WINSYSDIR", AsU16(WithBackslash(system).c_str()));
    SetVariable("SETUPDIR", AsU16(package.c_str()));
    SetVariable("SEL_DESTPATH", AsU16(dest.c_str()));
    SelectedSetupType = 0;
    if (!CreateDirectoryW(dest.c_str(), nullptr)) return Fail("cannot create the destination (it must not exist)");

    // The unpack of SETUP.DA_ into a temporary SETUP.DAT and its proof.
    double start = Now();
    bool outOfSpace = false;
    const std::wstring archive = package + L"SETUP.DA_";
    if (!Catalog.Open(nullptr, archive.c_str(), &ProcessDecoder(), outOfSpace))
        return Fail("cannot open SETUP.DA_");
    double unpackSeconds = Now() - start;
    Memory afterUnpack = PeakMemory();

    // The dialog and the log as the installation phase opens them, before
    // the clock starts: their set-up costs the same for any payload.
    HWND dialog = nullptr;
    if (withDialog && !OpenCopyingDialog(nullptr, &dialog)) return Fail("cannot open the copying dialog");
    UninstallLog log;
    if (Options.Main.CreateUninstall != 0) {
        UninstallLogSetup setup;
        setup.Destination = dest.c_str();
        setup.NoSelfRegistration = Options.Main.NoSelfRegistration != 0;
        setup.Primary = PrimaryTable.get();
        setup.Fallback = FallbackTable.get();
        setup.ExtensionFolder = package.c_str();
        if (!OpenUninstallLog(log, L"Uninstall0001.DAT", setup)) return Fail("cannot open the uninstall log");
    }
    // The placement: the total for the progress bar, then every entry of
    // the group with its log record.
    const PlacementContext placement{
        .Catalog = Catalog,
        .Records = log,
        .Overwriting = AsMode<Overwrite>(Options.Main.OverwriteMode),
        .NoSelfRegistration = Options.Main.NoSelfRegistration != 0,
        .AppName = AsW(Options.Main.AppName),
        .BytesToCopy = BytesToCopy,
        .BytesCopied = BytesCopied,
        .RestartNeeded = RestartNeeded,
    };
    InstalledGroup groups[kArchiveGroupCount];
    const size_t groupCount = GroupsToInstall(Options.Main.SetupTypeGroups, SelectedSetupType, groups);
    start = Now();
    BytesCopied = 0;
    if (!CalcCopySize(Catalog, std::span<const InstalledGroup>(groups, groupCount), BytesToCopy))
        return Fail("CalcCopySize failed");
    bool placed = CopyGroup(dialog, placement, L"NORMAL", dest.c_str(), 0);
    CloseUninstallLog(log);
    double placeSeconds = Now() - start;
    if (dialog != nullptr) CloseCopyingDialog(&dialog);
    // Out of the destination before anyone removes it.
    SetCurrentDirectoryW(package.c_str());
    Catalog.Close();
    if (!placed) return Fail("CopyGroup failed");

    Memory end = PeakMemory();
    uint64_t files = 0;
    uint64_t bytes = 0;
    CountTree(dest, files, bytes, true);
    if (bytes != BytesCopied) {
        std::printf("error: %llu bytes placed, the group has %lu\n", static_cast<unsigned long long>(bytes),
                    static_cast<unsigned long>(BytesCopied));
        return 1;
    }
    PrintRow("install", files, bytes, unpackSeconds, placeSeconds, end, &afterUnpack,
             withDialog ? "dialog: COPYINGDLG" : "dialog: none");
    return 0;
}

bool CopyTree(const std::wstring& from, const std::wstring& to, uint64_t& files, uint64_t& bytes) {
    if (!CreateDirectoryW(to.c_str(), nullptr)) return false;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((from + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = CopyTree(from + name + L"\\", to + name + L"\\", files, bytes);
        } else {
            ok = CopyFileW((from + name).c_str(), (to + name).c_str(), TRUE) != 0;
            ++files;
            bytes += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
    } while (ok && FindNextFileW(find, &data));
    FindClose(find);
    return ok;
}

int Copy(const char* sourceArg, const char* destArg) {
    const std::wstring source = WithBackslash(Widen(sourceArg));
    const std::wstring dest = WithBackslash(Widen(destArg));
    if (GetFileAttributesW(dest.c_str()) != INVALID_FILE_ATTRIBUTES) return Fail("the destination exists");
    uint64_t files = 0;
    uint64_t bytes = 0;
    double start = Now();
    bool ok = CopyTree(source, dest, files, bytes);
    double seconds = Now() - start;
    if (!ok) return Fail("CopyFileW failed");
    PrintRow("copy", files, bytes, -1, seconds, PeakMemory(), nullptr, "CopyFileW");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "header") == 0) {
        std::printf("%-8s %6s %8s %8s %8s %9s %7s %10s %10s %13s\n", "op", "files", "MB", "unpack_s", "time_s",
                    "files/s", "MB/s", "peakWS_MiB", "peakPF_MiB", "peak@unpack");
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "install") == 0)
        return Install(argv[2], argv[3], !(argc >= 5 && std::strcmp(argv[4], "--no-dialog") == 0));
    if (argc >= 4 && std::strcmp(argv[1], "copy") == 0) return Copy(argv[2], argv[3]);
    std::fprintf(stderr, "usage: install_bench header | install PKGDIR DEST [--no-dialog] | copy SRC DEST\n");
    return 2;
}
