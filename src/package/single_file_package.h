// The package a single-file installer carries: found in the program's own
// file, proven chunk by chunk as it is read, its small files unpacked into
// a private folder (and removed again), its archive read in place.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/single_file.h"
#include "package/chunk_hasher.h"
#include "package/file_stream.h"

// The seal of the running program's own image (the RT_RCDATA resource 1
// of SETUP.EXE, format/single_file.h), read from the image the loader
// mapped, which no one can change while the program runs. A program
// without one is unsealed.
SingleFileSeal OwnSingleFileSeal();

class SingleFilePackage {
public:
    enum class Outcome {
        Plain,     // the program carries no package: the folder beside it is the package
        Unpacked,  // the package's list of chunks is proven and its files are in Folder()
        Damaged,   // the file is cut short or damaged (Reason() says how)
        Failed,    // the file could not be read or the private folder not be made
    };

    SingleFilePackage() = default;
    ~SingleFilePackage() { Remove(); }
    SingleFilePackage(const SingleFilePackage&) = delete;
    SingleFilePackage& operator=(const SingleFilePackage&) = delete;

    // Looks at `program` (the running program's own file), proves the
    // trailer's chunk list and unpacks every file with CREATE_NEW into a
    // new private folder, each chunk proven by its SHA-256 before a byte of
    // it is used; a SETUP.DA_ stored as it is stays where it is (Archive).
    // The program's file is opened once, to readers only, and stays open
    // through this object until Remove, so the bytes used are the bytes
    // proven and no file put under its name is ever read. On a failure
    // nothing is left. `seal` is the running program's
    // (OwnSingleFileSeal): an unsealed program takes no appended data
    // (Plain without any, Damaged with some), a sealed one only the trailer
    // its seal names, so that a file put under the program's name after it
    // started is not taken for its package.
    Outcome Prepare(const WCHAR* program, const SingleFileSeal& seal);

    // The private folder with a trailing backslash (Unpacked only).
    const WCHAR* Folder() const { return folder_; }
    // What was wrong, in English, for the log.
    const wchar_t* Reason() const { return reason_.c_str(); }

    // SETUP.DA_ read in place from the program's file, each chunk proven as
    // it is read; null when the package has none stored as it is (it is
    // then a file in Folder()). Valid until Remove.
    ByteSource* Archive() { return archive_ ? &*archive_ : nullptr; }
    // Set once a read of Archive() met a chunk that is not the one the
    // package was built with (Reason() then says so).
    bool ArchiveDamaged();

    // Deletes the unpacked files and the folder; a file still in use (and
    // then the folder) is queued for deletion at the next restart. Closes
    // the program's file. Safe to call more than once.
    void Remove();

private:
    friend class UnpackTarget;
    Outcome Prove(const SingleFileSeal& seal);
    Outcome Unpack();
    // In this order, so that each goes before what it reads from.
    FileSource file_;
    std::optional<ThreadChunkHasher> hasher_;
    std::unique_ptr<SingleFileData> data_;
    std::optional<SliceSource> archive_;
    WCHAR folder_[MAX_PATH] = {};
    std::vector<std::wstring> files_;
    std::wstring reason_;
};
