// Helpers of the registry and uninstall-entry tests: reading values back
// from the real registry and reading a written uninstall log.
#pragma once

#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_files.h"
#include "format/uninstall_log_format.h"
#include "install/uninstall_log.h"
#include "platform/sys.h"

namespace regtest {

struct StoredValue {
    bool Found = false;
    DWORD Type = 0;
    std::vector<BYTE> Data;
    std::wstring Text() const {
        std::wstring text(reinterpret_cast<const WCHAR*>(Data.data()), Data.size() / sizeof(WCHAR));
        if (!text.empty() && text.back() == 0) text.pop_back();
        return text;
    }
};

inline StoredValue ReadValue(HKEY root, const std::wstring& key, const std::wstring& name) {
    StoredValue out;
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return out;
    DWORD size = 0;
    if (RegQueryValueExW(h, name.c_str(), nullptr, &out.Type, nullptr, &size) == ERROR_SUCCESS) {
        out.Data.resize(size);
        out.Found = RegQueryValueExW(h, name.c_str(), nullptr, &out.Type, out.Data.data(), &size) == ERROR_SUCCESS;
        out.Data.resize(size);
    }
    RegCloseKey(h);
    return out;
}

inline bool KeyExists(HKEY root, const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

// A name no other test program (or the other family's run) uses at once.
inline std::wstring UniqueName(const wchar_t* prefix) {
    return std::wstring(prefix) + (IsUnicodePlatform() ? L"-nt-" : L"-9x-") + std::to_wstring(GetCurrentProcessId());
}

inline std::wstring TempFolder(const wchar_t* prefix) {
    WCHAR temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + UniqueName(prefix) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}



// Opens a fresh log in `folder` (an earlier one of the test is removed);
// the test closes it and reads it back.
inline bool OpenLog(UninstallLog& log, const std::wstring& folder) {
    DeleteFileW((folder + L"Uninstall0409.DAT").c_str());
    UninstallLogSetup setup;
    setup.Destination = folder.c_str();
    setup.ExtensionFolder = folder.c_str();
    return OpenUninstallLog(log, L"Uninstall0409.DAT", setup);
}

inline std::vector<LogRecord> ReadLogRecords(const std::wstring& folder) {
    UninstallLogContent content;
    std::vector<uint8_t> bytes = ReadAll(folder + L"Uninstall0409.DAT");
    if (!ParseUninstallLog(bytes, content)) return {};
    return content.Records;
}

inline std::wstring FieldW(const char16_t* field) { return std::wstring(reinterpret_cast<const WCHAR*>(field)); }

inline void SetField(char16_t* field, size_t capacity, const std::wstring& text) {
    std::memset(field, 0, capacity * sizeof(char16_t));
    std::memcpy(field, text.c_str(), std::min(text.size(), capacity) * sizeof(char16_t));
}

}  // namespace regtest
