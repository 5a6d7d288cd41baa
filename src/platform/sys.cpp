// The platform test, the two text conversions and the path helpers.
#include "platform/sys.h"

#include <cstdlib>
#include <cwchar>

#include "platform/sys_internal.h"

// Asks through the A function, which works on both families. A failed query counts as the 9x
// family.
bool IsUnicodePlatform() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    static_assert(sizeof(OSVERSIONINFOA) == 148, "the 9x family checks the record size");
    if (!GetVersionExA(&info)) return false;
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// The caller frees the copy with free. Null for a null text or when memory or the conversion
// fails.
char* CodePageCopy(const WCHAR* text) {
    if (text == nullptr) return nullptr;
    size_t length = std::wcslen(text);
    // Two bytes per character is the most a double-byte code page needs.
    size_t room = 2 * length + 10;
    // Keeps the cast to int below from turning negative.
    if (room > 0x7FFFFFF0u) return nullptr;
    char* copy = static_cast<char*>(std::malloc(room + 1));
    if (copy == nullptr) return nullptr;
    int written = WideCharToMultiByte(CP_ACP, 0, text, -1, copy, static_cast<int>(room), nullptr, nullptr);
    if (written == 0) {
        std::free(copy);
        return nullptr;
    }
    copy[room] = 0;
    return copy;
}

bool NarrowF(const WCHAR* text, char out[260]) {
    size_t n = 0;
    for (; text[n] != 0; ++n) {
        if (text[n] > 0xFF) break;
        if (n == sys_detail::kNarrowSize - 1) {
            out[n] = 0;
            return false;
        }
        // Each character below 0x100 becomes the byte of the same value, whatever the code page.
        out[n] = static_cast<char>(static_cast<unsigned char>(text[n]));
    }
    out[n] = 0;
    return true;
}

void WidenF(const char* text, WCHAR* out, size_t capacity) {
    if (capacity == 0) return;
    size_t n = 0;
    // Through unsigned char, since a signed 0xE9 would widen to 0xFFE9 instead of 0x00E9.
    for (; n < capacity - 1 && text[n] != 0; ++n) out[n] = static_cast<unsigned char>(text[n]);
    out[n] = 0;
}

void sys_detail::WidenN(const char* text, size_t length, WCHAR* out, size_t capacity) {
    if (capacity == 0) return;
    size_t n = 0;
    // The length is tested before the character is read, so `text` needs no terminator.
    for (; n < length && n < capacity - 1 && text[n] != 0; ++n) out[n] = static_cast<unsigned char>(text[n]);
    out[n] = 0;
}

// `path` must be a buffer of MAX_PATH characters.
void AddBackslash(WCHAR* path) {
    if (path == nullptr || path[0] == 0) return;
    size_t n = std::wcslen(path);
    // A full buffer has no room for the backslash and its terminator.
    if (path[n - 1] == L'\\' || n >= MAX_PATH - 1) return;
    path[n] = L'\\';
    path[n + 1] = 0;
}

// Cuts at the last backslash: "C:\Dir\File" gives "C:\Dir", "C:\File" gives "C:", and a name
// without one becomes empty.
void RemoveLastComponent(WCHAR* path) {
    if (path == nullptr) return;
    size_t n = std::wcslen(path);
    while (n > 0 && path[n - 1] != L'\\') --n;
    if (n > 0) --n;
    path[n] = 0;
}
