// What placement tells about the things it put on the system, so that they
// can be removed again. The uninstall log implements it; placement does not
// know the log.
#pragma once

#include <windows.h>

class PlacementSink {
public:
    // A placed file (the uninstall record of kind 3).
    virtual void FilePlaced(const WCHAR* path) = 0;
    // A placed file of the "SYSTEM" group whose SharedDLLs use was counted
    // (kind 4).
    virtual void SharedFilePlaced(const WCHAR* path) = 0;
    // A folder, told after everything placed inside it (kind 5).
    virtual void FolderPlaced(const WCHAR* path) = 0;

protected:
    ~PlacementSink() = default;
};
