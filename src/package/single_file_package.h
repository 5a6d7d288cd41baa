// The package a single-file installer carries: found in the program's own
// file, proven whole, unpacked into a private folder, and removed again.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "format/single_file.h"

// The seal of the running program's own image (the RT_RCDATA resource 1
// of SETUP.EXE, format/single_file.h), read from the image the loader
// mapped, which no one can change while the program runs. A program
// without one is unsealed.
SingleFileSeal OwnSingleFileSeal();

class SingleFilePackage {
public:
    enum class Outcome {
        Plain,     // the program carries no package: the folder beside it is the package
        Unpacked,  // the package is proven whole and unpacked into Folder()
        Damaged,   // the file is cut short or damaged (Reason() says how)
        Failed,    // the file could not be read or the private folder not be made
    };

    SingleFilePackage() = default;
    ~SingleFilePackage() { Remove(); }
    SingleFilePackage(const SingleFilePackage&) = delete;
    SingleFilePackage& operator=(const SingleFilePackage&) = delete;

    // Looks at `program` (the running program's own file), checks the
    // appended data's SHA-256 over all of it, and unpacks every file with
    // CREATE_NEW into a new private folder. The program's file stays open
    // to readers only from the check to the end of the unpacking, so the
    // bytes unpacked are the bytes checked. On a failure nothing is left.
    // `seal` is the running program's (OwnSingleFileSeal): an unsealed
    // program takes no appended data (Plain without any, Damaged with
    // some), a sealed one only the data its seal names, so that a file put
    // under the program's name after it started is not taken for its
    // package.
    Outcome Prepare(const WCHAR* program, const SingleFileSeal& seal);

    // The private folder with a trailing backslash (Unpacked only).
    const WCHAR* Folder() const { return folder_; }
    // What was wrong, in English, for the log.
    const wchar_t* Reason() const { return reason_.c_str(); }

    // Deletes the unpacked files and the folder; a file still in use (and
    // then the folder) is queued for deletion at the next restart. Safe to
    // call more than once.
    void Remove();

private:
    friend class UnpackTarget;
    WCHAR folder_[MAX_PATH] = {};
    std::vector<std::wstring> files_;
    std::wstring reason_;
};
