#include "archive/create_path.h"

#include <cstring>
#include <cwchar>

#include "platform/sys.h"

namespace {

constexpr size_t kPathSize = MAX_PATH;

struct WideCalls {
    static DWORD Attributes(const WCHAR* p) { return GetFileAttributesW(p); }
    static BOOL MakeDir(const WCHAR* p) { return CreateDirectoryW(p, nullptr); }
    static size_t Length(const WCHAR* p) { return std::wcslen(p); }
};

struct NarrowCalls {
    static DWORD Attributes(const char* p) { return GetFileAttributesA(p); }
    static BOOL MakeDir(const char* p) { return CreateDirectoryA(p, nullptr); }
    static size_t Length(const char* p) { return std::strlen(p); }
};

template <typename Calls, typename Ch>
bool Exists(const Ch* path) {
    return Calls::Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

template <typename Ch>
bool HasBackslash(const Ch* text) {
    for (; *text != 0; ++text) {
        if (*text == '\\') return true;
    }
    return false;
}

template <typename Calls, typename Ch>
bool CreatePathOf(const Ch* path) {
    if (path == nullptr || path[0] == 0) return false;
    // The prefix buffer holds 259 characters; a longer path would have its
    // deeper levels created under a cut name.
    size_t length = Calls::Length(path);
    if (length >= kPathSize) return false;
    if (Exists<Calls>(path)) return false;

    Ch prefix[kPathSize] = {};
    for (size_t i = 0; i < length; ++i) {
        if (path[i] == '\\') {
            // No backslash yet: the drive ("C:") or the empty text before a
            // leading backslash. None after the second character: the
            // server of a UNC path ("\\server"), which cannot be created;
            // its share is tried as a folder and simply fails when absent.
            bool isFolderLevel = HasBackslash(prefix) && HasBackslash(prefix + 2);
            if (isFolderLevel && !Exists<Calls>(prefix) && !Calls::MakeDir(prefix)) return false;
        }
        prefix[i] = path[i];
    }
    if (!Exists<Calls>(path) && !Calls::MakeDir(path)) return false;
    return true;
}

}  // namespace

bool CreatePath(const char* path) { return CreatePathOf<NarrowCalls>(path); }

bool CreatePath(const WCHAR* path) {
    if (IsUnicodePlatform()) return CreatePathOf<WideCalls>(path);
    if (path == nullptr) return false;
    char narrow[kPathSize];
    if (!NarrowF(path, narrow)) return false;
    // A character above U+00FF ends the converted text early; creating the
    // shorter path would report another folder as made.
    if (std::strlen(narrow) != std::wcslen(path)) return false;
    return CreatePath(narrow);
}
