// The installation log (/LOG) and the run's message boxes, which an
// unattended run answers itself (/SUPPRESSMSGBOXES). Both live here, at
// the bottom, because every layer reports to them: the package reader,
// placement, the installation phase, the pages and the driver.
#pragma once

#include <windows.h>

#include <initializer_list>

// Creates (or empties) the log file and keeps it open for the run. False
// when it cannot be made.
bool OpenRunLog(const WCHAR* path);
void CloseRunLog();
bool RunLogOpen();
// True once a line could not be written (a full disk, a drive that went):
// the log was closed there and, unless boxes are suppressed, a box said so
// once. An unattended run tells it by its exit code.
bool RunLogLost();

// One line: the local time, then the parts joined, in UTF-8, written at
// once, so that a run that dies leaves every line before. Line breaks in
// the parts become " | ". Does nothing while no log is open. A line that
// cannot be written ends the log (RunLogLost).
void LogLine(std::initializer_list<const WCHAR*> parts);

// A number as text, for log lines.
class LogNumber {
public:
    explicit LogNumber(long long value);
    static LogNumber Hex(unsigned long long value);
    const WCHAR* Text() const { return text_; }
    operator const WCHAR*() const { return text_; }

private:
    LogNumber() = default;
    WCHAR text_[32] = {};
};

// From now on message boxes are not shown: each is logged and answered
// with its default button.
void SuppressMessageBoxes(bool suppress);
bool MessageBoxesSuppressed();

// MessageBoxW for every box of the run: logged (when a log is open) with
// its text and answer; shown unless boxes are suppressed.
int RunMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT style);
