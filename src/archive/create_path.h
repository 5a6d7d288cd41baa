// Creating every missing folder of a path, outermost level first.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

// The folders that CreatePath calls made, in the order they were made (so
// each folder comes before the folders inside it).
class CreatedFolders {
public:
    size_t Count() const { return folders_.size(); }
    const WCHAR* At(size_t i) const { return folders_[i].Path; }
    // Takes the first `length` characters of `path` (less than MAX_PATH).
    void Add(const WCHAR* path, size_t length);

private:
    struct Folder {
        WCHAR Path[MAX_PATH];
    };
    std::vector<Folder> folders_;
};

// Creates the missing levels of `path` (at most 259 characters: absolute
// with a drive letter, absolute UNC, or a single relative name). True when
// the path did not exist at the call and exists now; false when it existed
// already (a file of that name counts), when a level could not be created
// (the levels made before it stay), or when the path is empty, null or too
// long. The first level of a relative path and the server of a UNC path are
// never created. Every level it made is added to `made` (may be null),
// also when a deeper level then failed.
//
// The wide form runs on the NT family; on the 9x family it converts the
// path byte for byte (characters up to U+00FF) and runs the 8-bit form.
bool CreatePath(const WCHAR* path, CreatedFolders* made = nullptr);
// The 8-bit form: the same walk over ANSI text with the ANSI calls.
bool CreatePath(const char* path);
