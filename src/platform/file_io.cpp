#include "platform/file_io.h"

#include <cstring>
#include <cwchar>

#include "format/alloc_guard.h"
#include "platform/handle.h"
#include "platform/sys.h"

int ReadFileBytes(const WCHAR* path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    UniqueFile file(SysCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    uint64_t size = 0;
    if (!file_io::SizeOfFile(file.get(), size)) return 0;
    constexpr uint64_t kMaxPackageFileSize = 64u << 20;
    if (size > kMaxPackageFileSize) return 0;

    SETUP_TRY {
        bytes.resize(static_cast<size_t>(size));
    } SETUP_CATCH_BAD_ALLOC {
        return 0;
    }
    DWORD total = 0;
    while (total < size) {
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + total, static_cast<DWORD>(size) - total, &got, nullptr)) {
            bytes.clear();
            return 0;
        }
        if (got == 0) break;  // the file shrank since its size was taken
        total += got;
    }
    bytes.resize(total);
    return 1;
}

namespace {

// FILE_RENAME_INFO and its class number, which the headers give only to
// programs for Vista and later; the layout is the system's.
struct RenameRecord {
    union {
        BOOLEAN ReplaceIfExists;
        DWORD Flags;
    };
    HANDLE RootDirectory;
    DWORD FileNameLength;
    WCHAR FileName[MAX_PATH];
};
constexpr int kFileRenameInfo = 3;

constexpr int kFileDispositionInfo = 4;

using SetInformation = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);

// SetFileInformationByHandle, looked up, not imported: the 9x family and
// XP lack it (and the 9x family has no such operations at all).
SetInformation SetInformationCall() {
    static const auto set = [] {
        if (!IsUnicodePlatform()) return SetInformation{};
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel != nullptr ? reinterpret_cast<SetInformation>(
                                       reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetFileInformationByHandle")))
                                 : SetInformation{};
    }();
    return set;
}

}  // namespace

bool CanMarkForDeletion() { return SetInformationCall() != nullptr; }

bool MarkForDeletion(HANDLE file, bool deleteOnClose) {
    SetInformation set = SetInformationCall();
    if (set == nullptr) return false;
    BOOLEAN mark = deleteOnClose ? TRUE : FALSE;  // FILE_DISPOSITION_INFO
    return set(file, kFileDispositionInfo, &mark, sizeof(mark)) != FALSE;
}

bool RenameOpenFile(HANDLE file, const WCHAR* newPath) {
    SetInformation set = SetInformationCall();
    if (set == nullptr || newPath == nullptr) return false;
    const size_t length = std::wcslen(newPath);
    if (length == 0 || length >= MAX_PATH) return false;
    RenameRecord record = {};
    record.Flags = 0;  // never over an existing file
    record.RootDirectory = nullptr;
    record.FileNameLength = static_cast<DWORD>(length * sizeof(WCHAR));
    std::memcpy(record.FileName, newPath, (length + 1) * sizeof(WCHAR));
    return set(file, kFileRenameInfo, &record, static_cast<DWORD>(sizeof(record))) != FALSE;
}
