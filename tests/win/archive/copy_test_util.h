// Helpers of the placement and group tests: archives made with the
// portable writer and opened as the process catalogue, a stand-in for the
// copying dialog, the error texts, the uninstall records written, and the
// fixture that puts them together.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "archive/placement_context.h"
#include "archive_test_util.h"
#include "format/archive_format.h"
#include "install/uninstall_log.h"
#include "message_box_watcher.h"

namespace copy_test {

using archive_test::Bytes;

// An entry with `name`, `attributes` and all three times set to `time`.
ArchiveEntry Entry(const std::u16string& name, uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE, FILETIME time = {});
FILETIME TimeOf(uint16_t year, uint16_t month, uint16_t day);

// Writes `dat` to `path` and opens it as the process catalogue (stored
// unpacked, so the file is the test's own).
bool OpenCatalog(const std::wstring& path, const Bytes& dat);
// A SETUP.DAT image from an ArchiveWriter run; `build` adds the groups.
template <typename Build>
Bytes MakeArchive(Build build) {
    VectorSink sink;
    ArchiveWriter writer(sink);
    if (!writer.Start() || !build(writer)) return {};
    uint8_t head[kArchiveEntriesOffset];
    if (!writer.Finish(head)) return {};
    std::copy(std::begin(head), std::end(head), sink.Bytes.begin());
    return sink.Bytes;
}

// The context placement takes, made of the run's state (the process
// catalogue, the options, the progress counters, RestartNeeded) as the
// installation phase makes it, with `records` and `calls`.
PlacementContext RunContext(PlacementSink& records, const PlacementCalls& calls = DefaultPlacementCalls());

// The error texts the copy code shows.
void InstallErrorTexts();

// A top-level window with the copying dialog's controls: 131 records the
// progress bar messages it receives, 102 is a static showing the name.
class CopyingWindow {
public:
    CopyingWindow();
    ~CopyingWindow();
    HWND Handle() const { return window_; }
    struct Message {
        UINT Code;
        WPARAM W;
        LPARAM L;
    };
    std::vector<Message>& Messages();
    std::wstring NameShown() const;

private:
    HWND window_ = nullptr;
};

// An uninstall log written to a plain file, and its records read back.
struct LogRecord {
    int Kind;
    std::wstring Path;
};
class RecordingLog {
public:
    explicit RecordingLog(const std::wstring& path);
    ~RecordingLog();
    UninstallLog& Log();
    // Closes the log and reads its records.
    std::vector<LogRecord> Records();

private:
    std::wstring path_;
    void* log_;
};

std::wstring ReadText(const std::wstring& path);
bool WriteText(const std::wstring& path, const std::string& text);

// The files waiting for a rename at the next restart, as the system keeps
// them (PendingFileRenameOperations).
std::wstring PendingRenames();

// The test program's folder, with a trailing backslash.
std::wstring ProgramFolder();

// Success when `boxes` holds exactly one box and it is the runtime's
// warning: caption "Setup V2.41", the warning icon and `text`.
::testing::AssertionResult OneSetupWarning(const std::vector<SeenBox>& boxes, const std::wstring& text);

// A private temporary folder holding SETUP.DAT, the uninstall log and an
// empty target folder; the error texts installed, default options without
// self-registration, the run's counters cleared and a copying window.
class CopyTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    archive_test::PrivateTempFolder temp_;
    std::wstring dat_ = temp_.File(L"SETUP.DAT");
    std::wstring target_ = temp_.Path() + L"target\\";
    CopyingWindow window_;
    RecordingLog log_{temp_.File(L"log.dat")};
};

}  // namespace copy_test
