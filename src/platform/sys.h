// The dual system-call layer.
//
// Every text-bearing system call of the program goes through one of these
// wide-text operations. On the NT family the W form is called directly; on
// the 9x family the text arguments are converted to 8-bit text, the A form
// is called and text results are converted back.
//
// Two conversions are used on the 9x side:
//   F  each character up to U+00FF becomes the byte of the same value; the
//      text ends at the first character above U+00FF (fixed 260-byte
//      buffer, so at most 259 characters);
//   C  WideCharToMultiByte in the ANSI code page into a heap copy
//      (ToAnsiCopy).
// Which call uses which is fixed per operation; see sys.cpp.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

// True on the NT family (wide system calls), false on the 9x family.
bool IsUnicodePlatform();

// Conversion C: a new block from malloc with the text in the ANSI code
// page, or null (null in, allocation or conversion failure). The caller
// frees it with free().
char* ToAnsiCopy(const WCHAR* text);

// Conversion F in both directions (exposed for the tests and for the few
// callers that format 8-bit text themselves). `out` holds 260 bytes or
// characters; the result is always terminated.
void NarrowF(const WCHAR* text, char out[260]);
void WidenF(const char* text, WCHAR* out, size_t capacity);

// Path helpers on a caller's 260-character buffer.
void AddBackslash(WCHAR* path);
void RemoveLastComponent(WCHAR* path);

HANDLE SysCreateFile(const WCHAR* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL SysCopyFile(const WCHAR* existing, const WCHAR* newName, BOOL failIfExists);
void SysDeleteFile(const WCHAR* name);
BOOL SysMoveFileEx(const WCHAR* existing, const WCHAR* newName, DWORD flags);
DWORD SysGetFileAttributes(const WCHAR* name);
BOOL SysSetFileAttributes(const WCHAR* name, DWORD attributes);
HANDLE SysFindFirstFile(const WCHAR* pattern, WIN32_FIND_DATAW* data);
BOOL SysFindNextFile(HANDLE find, WIN32_FIND_DATAW* data);
DWORD SysSearchPath(const WCHAR* path, const WCHAR* fileName, const WCHAR* extension, DWORD bufferLength,
                    WCHAR* buffer, WCHAR** filePart);
DWORD SysGetShortPathName(const WCHAR* longPath, WCHAR* shortPath, DWORD length);
DWORD SysGetTempPath(DWORD length, WCHAR* buffer);
UINT SysGetTempFileName(const WCHAR* folder, const WCHAR* prefix, UINT unique, WCHAR* tempFileName);
BOOL SysSetCurrentDirectory(const WCHAR* path);
DWORD SysGetCurrentDirectory(DWORD length, WCHAR* buffer);
UINT SysGetWindowsDirectory(WCHAR* buffer, UINT length);
UINT SysGetSystemDirectory(WCHAR* buffer, UINT length);
DWORD SysGetModuleFileName(HMODULE module, WCHAR* buffer, DWORD length);
HMODULE SysLoadLibrary(const WCHAR* name);
DWORD SysGetFileVersionInfoSize(const WCHAR* name, DWORD* handle);
BOOL SysGetFileVersionInfo(const WCHAR* name, DWORD handle, DWORD length, void* data);
BOOL SysWriteProfileString(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file);
HINSTANCE SysShellExecute(HWND window, const WCHAR* verb, const WCHAR* file, const WCHAR* parameters,
                          const WCHAR* folder, INT show);
BOOL SysShellExecuteEx(SHELLEXECUTEINFOW* info);
BOOL SysGetPathFromIdList(LPCITEMIDLIST list, WCHAR* path);
BOOL SysSetDlgItemText(HWND dialog, int id, const WCHAR* text);
UINT SysGetDlgItemText(HWND dialog, int id, WCHAR* text, int capacity);
BOOL SysSetWindowText(HWND window, const WCHAR* text);
BOOL SysTextOut(HDC dc, int x, int y, const WCHAR* text, int count);
HANDLE SysLoadImage(HINSTANCE instance, const WCHAR* name, UINT type, int cx, int cy, UINT flags);
BOOL SysGetUserName(WCHAR* buffer, DWORD* length);

// Registry operations on a predefined root key.
int SysRegWriteValue(HKEY root, const WCHAR* keyPath, int isString, const WCHAR* valueName, const WCHAR* data);
int SysRegDeleteValue(HKEY root, const WCHAR* keyPath, const WCHAR* valueName);
int SysRegReadString(HKEY root, const WCHAR* keyPath, const WCHAR* valueName, WCHAR* buffer, DWORD capacity);
DWORD SysRegReadDword(HKEY root, const WCHAR* keyPath, const WCHAR* valueName);
