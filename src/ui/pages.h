// The wizard's pages, each a dialog procedure that RunPage runs on its
// template (pages.rc), and what the pages offer the rest of the program.
#pragma once

#include <windows.h>

INT_PTR CALLBACK WelcomePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LicensePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ReadmePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UserInfoPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProfilePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DestinationPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SetupTypePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProgramGroupPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SummaryPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The About box (ABOUTDLG), modal to `owner`.
void ShowAboutBox(HWND owner);

// The tool line, the legal notice and the tool maker's home page that the
// About box shows in its lower group.
extern const WCHAR kToolLine[];
extern const WCHAR kLegalNotice[];
extern const WCHAR kToolHomePage[];

// Enables Next on the user information page when the required fields are
// filled; returns whether it is enabled.
bool UpdateUserInfoNext(HWND dialog);

// Whether `path` names an existing folder: a share by its attributes, any
// other path by whether it can be made the current folder (the current
// folder is put back). A path of one character never does.
bool FolderExists(const WCHAR* path);

// The space the installation needs on each drive, as the destination
// page shows it: the driver hands the pages the measure (it knows the
// groups and the catalogue, which lie above the pages); without one the
// page shows no figures.
struct SpaceFigures;
using SpaceMeasure = bool (*)(const WCHAR* destination, SpaceFigures& figures);
void SetSpaceMeasure(SpaceMeasure measure);

// True when every drive of `figures` has the room it needs; otherwise
// "ErrorText|NoSpace" with the first drive that lacks it, the space needed
// and the space free (a box owned by `owner`, logged; unattended, as every
// box, answered), and false.
bool EnoughSpace(HWND owner, const SpaceFigures& figures);

// The folder chooser, modal to `owner`, opened on `path` (or the deepest
// part of it that exists). True, with `path` replaced, when the user
// accepted a folder; false, with `path` unchanged, otherwise.
bool ChooseFolder(HWND owner, WCHAR (&path)[MAX_PATH]);

// Sets a text of any length on a control: on the 9x family through the
// code page, since the fixed-buffer call refuses long texts.
void SetLongItemText(HWND dialog, int id, const WCHAR* text);

// Reads a control's text into `text` (cut to fit, always terminated).
void GetItemText(HWND dialog, int id, WCHAR* text, int capacity);

// A message box with the text of `key`, or with `english` when the
// language files lack it. Returns the box's answer.
int ShowPageMessage(HWND owner, const char* key, const WCHAR* english, UINT style);

// The end of a page's WM_INITDIALOG with a group of radio buttons
// (`first` to `last`): InitPage, and the keyboard on the checked button.
INT_PTR FocusCheckedChoice(HWND dialog, int first, int last);
