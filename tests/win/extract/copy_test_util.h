// Helpers of the placement and group tests: archives made with the
// portable writer and opened as the process catalogue, a stand-in for the
// copying dialog, the error texts and the uninstall records written.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "archive_test_util.h"
#include "format/archive_format.h"

class UninstallLog;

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

}  // namespace copy_test
