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

// Gives the file open as `file` (opened with DELETE access) the full path
// `newPath` on the same volume, never over an existing file: the name is
// changed through the handle that wrote the file, so nothing can come
// between the writing and the renaming. The NT family from Vista on;
// false, with the file as it was, where the system has no such call or
// refuses (the caller then closes the file and renames it by name).
bool RenameOpenFile(HANDLE file, const WCHAR* newPath);

// Marks the file open as `file` (opened with DELETE access) for deletion
// when its last handle closes, or takes the mark back: a file being
// written carries the mark, so that a process that dies half-way through
// leaves no half file behind. The NT family from Vista on; false where the
// system has no such call or refuses.
bool MarkForDeletion(HANDLE file, bool deleteOnClose);
// Whether MarkForDeletion can work here at all.
bool CanMarkForDeletion();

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
