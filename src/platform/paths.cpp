/*
 * Joins path pieces into fixed buffers and tests whether a path holds a character the 9x family
 * would cut it at; JoinPath only chooses the separator and leaves the check of the fit to
 * JoinText.
 */
#include "platform/paths.h"

#include <cwchar>

#include "format/text16.h"
#include "platform/sys.h"
#include "platform/wide.h"

bool JoinText(WCHAR* out, size_t capacity, std::initializer_list<const WCHAR*> parts) {
    constexpr size_t kMostParts = 12;
    std::u16string_view views[kMostParts];
    // The views stand in a fixed array, so a thirteenth part is refused before the loop could
    // write past its end.
    if (parts.size() > kMostParts) {
        if (capacity != 0) out[0] = 0;
        return false;
    }
    size_t n = 0;
    for (const WCHAR* part : parts) views[n++] = part != nullptr ? std::u16string_view(AsU16(part)) : std::u16string_view();
    return JoinText(AsU16(out), capacity, std::span<const std::u16string_view>(views, n));
}

bool JoinPath(WCHAR* out, size_t capacity, const WCHAR* folder, const WCHAR* name) {
    size_t folderLength = folder != nullptr ? std::wcslen(folder) : 0;
    bool separator = folderLength != 0 && folder[folderLength - 1] != L'\\';
    return JoinText(out, capacity, {folder, separator ? L"\\" : L"", name});
}

bool ReachesSystemWhole(const WCHAR* path) {
    if (path == nullptr || IsUnicodePlatform()) return true;
    for (; *path != 0; ++path) {
        if (*path > 0xFF) return false;
    }
    return true;
}
