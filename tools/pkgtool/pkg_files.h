// File helpers of pkgtool: whole-file reads and writes with messages that
// name the file, Win32 FILETIME values, and the staging folder that makes
// a build all-or-nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "format/archive_format.h"

// A path as UTF-8 text for messages.
std::string DisplayPath(const std::filesystem::path& path);

// Reads a whole file; throws PkgError "cannot read <what> 'path': reason".
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path, const char* what);

// Writes a whole file; throws PkgError on failure.
void WriteWholeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Win32 FILETIME (100-ns units since 1601-01-01 UTC) of a file's last
// modification.
FileTime LastWriteFileTime(const std::filesystem::path& path);
FileTime FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds = 0);
uint64_t FileTimeValue(const FileTime& t);
// "2024-05-01T12:30:00Z" (UTC; fractions of a second shown when present).
std::string FormatFileTime(const FileTime& t);

// Builds into a fresh folder next to the output folder and moves it into
// place only when everything was written. Until Commit the output folder
// is untouched; a staging folder that was not committed is removed.
//
// The folder is ".<name>.pkgtool-<pid>-<random>" beside the output folder
// <name>: the process id in the name is there from the moment the folder
// is, so a later build can tell a folder whose build was killed (its
// process is gone) from one that is being written, and removes the
// former. On POSIX systems SIGINT, SIGTERM and SIGHUP are taken by a
// thread of their own while a staging folder exists: it waits for a
// Commit under way, removes the staging folder, ends a command the build
// runs (SetRunningCommand) and then lets the signal end the process.
class StagingFolder {
public:
    // Checks the output folder (absent, empty, or an earlier package) and
    // creates the staging folder beside it. Throws PkgError.
    explicit StagingFolder(const std::filesystem::path& outDir);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::filesystem::path& Path() const { return staging_; }
    const std::filesystem::path& Target() const { return target_; }

    // Puts the staged folder in the output folder's place. Files of an
    // earlier package folder that a build does not produce (SETUP.EXE, an
    // extension library...) are carried over. Throws PkgError; the old
    // folder is then still in place.
    void Commit();

private:
    std::filesystem::path target_;
    std::filesystem::path staging_;
    bool committed_ = false;
};

// The command the build is waiting for (a process id; 0: none), which an
// interrupted build ends with the signal it got.
void SetRunningCommand(long pid);
// Starts a command through `start`, which returns its process id (0 when
// it did not start), and records it as the one to end, while an
// interruption waits: a command that stops the build at once is ended too.
long StartGuardedCommand(const std::function<long()>& start);

// The folder of the running pkgtool program; empty when it cannot be told.
std::filesystem::path ProgramFolder();

// True for the file names a package build writes (options file, archive,
// language files, pictures), compared without regard to case.
bool IsBuilderOutputName(const std::string& name);
