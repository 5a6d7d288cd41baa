// A fresh folder under the temporary folder, removed with its files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class TestFolder {
public:
    TestFolder() {
        static int serial = 0;
        WCHAR temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // Process id and serial keep folders apart, as in "lngtst1234_2\". The trailing backslash
        // lets file names be appended directly.
        path_ = std::wstring(temp) + L"lngtst" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(++serial) + L"\\";
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    // RemoveDirectoryW removes only an empty folder, so the files go first.
    ~TestFolder() {
        for (const std::wstring& f : files_) DeleteFileW(f.c_str());
        RemoveDirectoryW(path_.c_str());
    }
    // A copy would delete the same folder a second time.
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    std::wstring Write(const std::wstring& name, const std::vector<uint8_t>& bytes) {
        std::wstring file = path_ + name;
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            // An empty vector still leaves a file of zero length, which the damaged-file test
            // needs.
            if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(h);
        }
        // A name written twice is listed twice; the second delete then simply fails.
        files_.push_back(file);
        return file;
    }
    void Remove(const std::wstring& name) { DeleteFileW((path_ + name).c_str()); }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
};
