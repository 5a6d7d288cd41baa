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

// `made(length)` is told of each level created: the first `length`
// characters of the path name it.
template <typename Calls, typename Ch, typename Made>
bool CreatePathOf(const Ch* path, Made made) {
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
            if (isFolderLevel && !Exists<Calls>(prefix)) {
                if (!Calls::MakeDir(prefix)) return false;
                made(i);
            }
        }
        prefix[i] = path[i];
    }
    if (!Exists<Calls>(path)) {
        if (!Calls::MakeDir(path)) return false;
        made(length);
    }
    return true;
}

}  // namespace

void CreatedFolders::Add(const WCHAR* path, size_t length) {
    if (length >= MAX_PATH) return;
    Folder folder;
    std::wmemcpy(folder.Path, path, length);
    folder.Path[length] = 0;
    folders_.push_back(folder);
}

bool CreatePath(const char* path) {
    return CreatePathOf<NarrowCalls>(path, [](size_t) {});
}

bool CreatePath(const WCHAR* path, CreatedFolders* made) {
    auto tell = [&](size_t length) {
        if (made != nullptr) made->Add(path, length);
    };
    if (IsUnicodePlatform()) return CreatePathOf<WideCalls>(path, tell);
    if (path == nullptr) return false;
    char narrow[kPathSize];
    if (!NarrowF(path, narrow)) return false;
    // A character above U+00FF ends the converted text early; creating the
    // shorter path would report another folder as made. Otherwise each
    // byte stands for the character at the same place, so a level's
    // length is the same in both texts.
    if (std::strlen(narrow) != std::wcslen(path)) return false;
    return CreatePathOf<NarrowCalls>(narrow, tell);
}
