// Reading files. The helpers stay on calls that exist on both Windows
// families (GetFileSizeEx and SetFilePointerEx are missing on the 9x
// family).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// Reads a whole file, opened for shared reading, into `bytes`. 0 when it
// cannot be opened or read, when it is larger than 64 MiB (options and
// language files are small; SETUP.EXE has no exceptions to turn a failed
// allocation of a damaged file's size into a failed read), or memory is
// short.
int ReadFileBytes(const WCHAR* path, std::vector<uint8_t>& bytes);

namespace file_io {

inline bool SizeOfFile(HANDLE file, uint64_t& size) {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

inline bool SeekTo(HANDLE file, uint64_t offset) {
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

// Reads exactly `count` bytes; false on a fault or at the end of the file.
inline bool ReadWhole(HANDLE file, void* dest, DWORD count) {
    auto p = static_cast<uint8_t*>(dest);
    while (count != 0) {
        DWORD got = 0;
        if (!ReadFile(file, p, count, &got, nullptr) || got == 0) return false;
        p += got;
        count -= got;
    }
    return true;
}

}  // namespace file_io
