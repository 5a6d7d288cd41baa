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
//      buffer, so at most 259 characters); 8-bit results come back one
//      byte per character;
//   C  WideCharToMultiByte in the ANSI code page into a heap copy
//      (ToAnsiCopy).
// Which call uses which is fixed per operation (see the comments below).
//
// On the 9x side a text argument that does not fit its 260-byte buffer,
// or whose code-page copy cannot be made, fails the call with the call's
// own failure value (last error ERROR_FILENAME_EXCED_RANGE or
// ERROR_NOT_ENOUGH_MEMORY): a shortened name could name another file, and
// a null text means "delete" to some calls.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdlib>

// True on the NT family (wide system calls), false on the 9x family.
bool IsUnicodePlatform();

// Conversion C: a new block from malloc with the text in the ANSI code
// page, or null (null in, allocation or conversion failure). The caller
// frees it with free().
char* ToAnsiCopy(const WCHAR* text);

// The conversion itself. ToAnsiCopy is defined alone in ansi_copy.cpp and
// only passes the call on: a program that defines its own ToAnsiCopy (a
// test that needs a copy to fail, which the real system cannot be made to
// do on demand) links that one instead, and every caller of the layer
// follows it. Everything else calls ToAnsiCopy.
char* CodePageCopy(const WCHAR* text);

// A code-page copy (conversion C) that frees itself. A null text stays
// null; a text whose copy could not be made is marked, so that the caller
// fails instead of passing null (which several calls read as "delete":
// WritePrivateProfileString, MoveFileEx).
class AnsiText {
public:
    explicit AnsiText(const WCHAR* text) : text_(ToAnsiCopy(text)), failed_(text != nullptr && text_ == nullptr) {}
    AnsiText(const AnsiText&) = delete;
    AnsiText& operator=(const AnsiText&) = delete;
    ~AnsiText() { std::free(text_); }

    const char* get() const { return text_; }
    bool failed() const { return failed_; }

private:
    char* text_;
    bool failed_;
};

// Conversion F in both directions (also used by callers that write 8-bit
// text of a file format). NarrowF writes at most 259 bytes and a
// terminator into `out` and returns false when the text was cut at 259
// characters (a cut at a character above U+00FF is part of the conversion
// and still counts as fitting). WidenF writes at most capacity - 1
// characters and a terminator (nothing when capacity is 0).
bool NarrowF(const WCHAR* text, char out[260]);
void WidenF(const char* text, WCHAR* out, size_t capacity);

// Path helpers on a caller's 260-character buffer.
// AddBackslash appends one backslash to a non-empty path that lacks it;
// a path that already fills the buffer (259 characters) is left alone.
// RemoveLastComponent cuts the path at its last backslash ("C:\A\b.exe"
// and "C:\A\" give "C:\A"; a name without backslash gives "").
void AddBackslash(WCHAR* path);
void RemoveLastComponent(WCHAR* path);

// The dual calls: each takes and returns what its system call does. The
// comment gives the 9x side: how text goes in and comes back, and the
// limits of its 8-bit buffers. "Converted when fitting" means the 8-bit
// result is copied into the caller's buffer only when the call's result is
// nonzero and smaller than both buffers.

// F in.
HANDLE SysCreateFile(const WCHAR* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE templateFile);
// F in (both names).
BOOL SysCopyFile(const WCHAR* existing, const WCHAR* newName, BOOL failIfExists);
// F in; the outcome is not reported on either side.
void SysDeleteFile(const WCHAR* name);
// F in (both names); fails when a file of the new name exists.
BOOL SysMoveFile(const WCHAR* existing, const WCHAR* newName);
// C in; a null new name stays null.
BOOL SysMoveFileEx(const WCHAR* existing, const WCHAR* newName, DWORD flags);
// C in.
DWORD SysGetFileAttributes(const WCHAR* name);
BOOL SysSetFileAttributes(const WCHAR* name, DWORD attributes);
// F in, F out: on success the record is copied field by field and both
// names are converted; a failure returns INVALID_HANDLE_VALUE (first) or
// FALSE (next) and leaves the record alone.
HANDLE SysFindFirstFile(const WCHAR* pattern, WIN32_FIND_DATAW* data);
BOOL SysFindNextFile(HANDLE find, WIN32_FIND_DATAW* data);
// C in (nulls stay null), 260-byte result converted when fitting; the file
// part points at the same character index in `buffer` (null when the
// result was not converted).
DWORD SysSearchPath(const WCHAR* path, const WCHAR* fileName, const WCHAR* extension, DWORD bufferLength,
                    WCHAR* buffer, WCHAR** filePart);
// C in, 260-byte result converted when fitting.
DWORD SysGetShortPathName(const WCHAR* longPath, WCHAR* shortPath, DWORD length);
// 260-byte result converted when fitting.
DWORD SysGetTempPath(DWORD length, WCHAR* buffer);
// F in (folder, prefix); `tempFileName` holds 260 characters and receives
// the name when the result is nonzero.
UINT SysGetTempFileName(const WCHAR* folder, const WCHAR* prefix, UINT unique, WCHAR* tempFileName);
// F in.
BOOL SysSetCurrentDirectory(const WCHAR* path);
// The system is asked for at most 261 bytes; converted when fitting.
DWORD SysGetCurrentDirectory(DWORD length, WCHAR* buffer);
UINT SysGetWindowsDirectory(WCHAR* buffer, UINT length);
UINT SysGetSystemDirectory(WCHAR* buffer, UINT length);
// The SysWOW64 folder of 64-bit Windows (also asked of a 64-bit program);
// 0 where the system has none (32-bit Windows, a kernel32 without the
// call). At most 261 bytes on the 9x side.
UINT SysGetSystemWow64Directory(WCHAR* buffer, UINT length);
// At most 261 bytes; converted when nonzero (a cut name stays terminated).
DWORD SysGetModuleFileName(HMODULE module, WCHAR* buffer, DWORD length);
// F in.
HMODULE SysLoadLibrary(const WCHAR* name);
HMODULE SysLoadLibraryEx(const WCHAR* name, DWORD flags);
DWORD SysGetFileVersionInfoSize(const WCHAR* name, DWORD* handle);
BOOL SysGetFileVersionInfo(const WCHAR* name, DWORD handle, DWORD length, void* data);
// VerQueryValue on a block read by SysGetFileVersionInfo (version.dll is
// loaded from the system folder on first use, like the two calls above).
BOOL SysVerQueryValue(const void* block, const WCHAR* subBlock, void** buffer, UINT* length);
// C in (nulls stay null).
BOOL SysWriteProfileString(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file);
// The bytes free to this user on the volume that holds `folder` (an
// existing folder; the system follows junctions and mounted folders to
// their volume): GetDiskFreeSpaceEx, false where the system lacks it. F in.
bool SysGetDiskFreeSpace(const WCHAR* folder, uint64_t& available);
// The root of the volume that holds `path` (an existing folder), with its
// backslash: GetVolumePathName on the NT family (a mounted folder is its
// own root), the drive or the network share where the system lacks it
// (the 9x family). F in.
bool SysGetVolumeRoot(const WCHAR* path, WCHAR (&root)[MAX_PATH]);
// The cluster size of the volume `root` (GetDiskFreeSpace), 4096 when the
// system does not say.
uint32_t SysGetClusterSize(const WCHAR* root);
// GetPrivateProfileString with an empty default into `out` (`capacity`
// characters, always terminated); the length read. C in, C out.
DWORD SysGetProfileString(const WCHAR* section, const WCHAR* key, WCHAR* out, DWORD capacity, const WCHAR* file);
HINSTANCE SysShellExecute(HWND window, const WCHAR* verb, const WCHAR* file, const WCHAR* parameters,
                          const WCHAR* folder, INT show);
// NT side: ShellExecuteExW looked up in "Shell32.dll" (0 when missing).
// 9x side: an ANSI record with code-page copies of the five texts; the
// process handle and the instance result come back into `info`.
BOOL SysShellExecuteEx(SHELLEXECUTEINFOW* info);
// C in (the application name, the command line and the folder; nulls stay
// null); the process is made without inheriting handles. The command line
// is copied, so it is not changed on either side.
BOOL SysCreateProcess(const WCHAR* application, const WCHAR* commandLine, const WCHAR* folder, DWORD flags,
                      PROCESS_INFORMATION* process);
// `path` holds 260 characters. NT side: SHGetPathFromIDListW looked up in
// "Shell32.dll" (0 when missing). 9x side: the ANSI result is converted
// whatever the call returned.
BOOL SysGetPathFromIdList(LPCITEMIDLIST list, WCHAR* path);
// F in; a text of 260 characters or more is refused on the 9x side
// (0, the control keeps its text).
BOOL SysSetDlgItemText(HWND dialog, int id, const WCHAR* text);
// At most 260 bytes are asked for; `text` receives the converted result
// (empty when the control is empty or missing, as on the NT side).
UINT SysGetDlgItemText(HWND dialog, int id, WCHAR* text, int capacity);
// C in; 0 without a call when there is no copy.
BOOL SysSetWindowText(HWND window, const WCHAR* text);
// C in; `count` counts characters of `text`. The 9x side passes the byte
// count of those characters in the code page (more than `count` on a
// double-byte code page).
BOOL SysTextOut(HDC dc, int x, int y, const WCHAR* text, int count);
// F in; `name` is always a text, never a resource number.
HANDLE SysLoadImage(HINSTANCE instance, const WCHAR* name, UINT type, int cx, int cy, UINT flags);
// 264-byte result converted when the call succeeds.
BOOL SysGetUserName(WCHAR* buffer, DWORD* length);

// Registry operations on a predefined root key. The 9x side converts the
// key path, value name and text data with F (at most 259 characters each).
//
// Writes a REG_SZ (string flag nonzero, with its terminator) or a REG_DWORD
// read from `data` as a decimal number ("12abc" -> 12, "abc" -> 0,
// "3000000000" -> 3000000000, larger -> 0xFFFFFFFF, "-5" -> 0xFFFFFFFB,
// below the smallest long -> 0x80000000). 0 without a call for an empty
// key path; 1 when the value was set, else 0 with the system's error as
// the last error.
int SysRegWriteValue(HKEY root, const WCHAR* keyPath, int isString, const WCHAR* valueName, const WCHAR* data);
// Deletes the value, then the key itself when it has no values and no
// subkeys left (never its parents). 0 when the key cannot be opened.
int SysRegDeleteValue(HKEY root, const WCHAR* keyPath, const WCHAR* valueName);
// Reads a value of any type into `buffer` (`capacity` characters; always
// terminated on success). 1 when the read succeeded.
int SysRegReadString(HKEY root, const WCHAR* keyPath, const WCHAR* valueName, WCHAR* buffer, DWORD capacity);
// The type of a value (REG_SZ, REG_DWORD, ...), or REG_NONE when the key
// or the value is missing. F in, as the other registry operations.
DWORD SysRegValueType(HKEY root, const WCHAR* keyPath, const WCHAR* valueName);
// The 4-byte value, or 0 when the key or the value is missing.
DWORD SysRegReadDword(HKEY root, const WCHAR* keyPath, const WCHAR* valueName);

// Removal calls of the uninstaller (sys_remove.cpp). Each reports its
// outcome, so that what could not be removed can be told and why.
//
// F in; FALSE with the system's error as the last error.
BOOL SysDeleteFileChecked(const WCHAR* name);
BOOL SysRemoveDirectory(const WCHAR* path);
// The length of the list of key names in `section` of the profile `file`
// (GetPrivateProfileString with a null key, into a buffer of its own): 0
// when the section has no key or is missing. C in; a text without a copy
// counts as a section that has keys, so that nothing is taken for empty
// that was not read.
DWORD SysProfileKeyListLength(const WCHAR* section, const WCHAR* file);
// Deletes one value, never its key: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND
// when the key or the value is missing, or the system's error. The 9x
// side converts the key path and the value name with F.
LONG SysRegRemoveValue(HKEY root, const WCHAR* keyPath, const WCHAR* valueName);
// Deletes a key that holds no value and no subkey (the 9x family's
// RegDeleteKey would take a whole subtree): ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND when it is missing, ERROR_DIR_NOT_EMPTY when it
// holds something (or its contents cannot be counted), or the system's
// error. F in.
LONG SysRegRemoveEmptyKey(HKEY root, const WCHAR* keyPath);
