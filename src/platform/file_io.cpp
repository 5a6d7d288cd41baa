#include "platform/file_io.h"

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
