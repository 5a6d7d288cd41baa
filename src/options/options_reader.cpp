#include "options/options_reader.h"
#include "format/alloc_guard.h"

#include <new>
#include <span>
#include <utility>

#include "archive/archive_decoder.h"
#include "platform/handle.h"
#include "platform/sys.h"

namespace {

OptionsData g_options;

// Move-assigning a fresh object frees the old lists' storage as well.
void Clear(OptionsData& options) { options = OptionsData{}; }

// Reads the unpacked stream and deletes the temporary file at once: the
// name belongs to this reader from the moment the decoder returns it.
int ReadUnpackedStream(const WCHAR* tempName, OptionsData& parsed) {
    std::vector<uint8_t> stream;
    int read = ReadFileBytes(tempName, stream);
    SysDeleteFile(tempName);
    if (!read) return 0;
    return ParseOptionsStream(std::span<const uint8_t>(stream), parsed) ? 1 : 0;
}

}  // namespace

OptionsData& Options() { return g_options; }

const char* LicenseText() { return g_options.License ? g_options.License->Text.c_str() : nullptr; }
bool LicenseIsRich() { return g_options.License && g_options.License->IsRich; }
const char* ReadmeText() { return g_options.Readme ? g_options.Readme->Text.c_str() : nullptr; }
bool ReadmeIsRich() { return g_options.Readme && g_options.Readme->IsRich; }

int ReadOptions(OptionsData& options, ProgressSink* sink, ArchiveDecoder* decoder, const WCHAR* path) {
    // A failed attempt must not leave records behind for the next name.
    Clear(options);
    if (decoder == nullptr || path == nullptr) return 0;

    std::unique_ptr<WCHAR[]> tempName = decoder->Unpack(sink, path);
    if (!tempName) return 0;

    int ok = 0;
    SETUP_TRY {
        auto parsed = std::make_unique<OptionsData>();
        ok = ReadUnpackedStream(tempName.get(), *parsed);
        if (ok) options = std::move(*parsed);
    } SETUP_CATCH_BAD_ALLOC {
        SysDeleteFile(tempName.get());
        ok = 0;
    }
    return ok;
}

void FreeOptions() { Clear(g_options); }

int ReadFileBytes(const WCHAR* path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    UniqueFile file(SysCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;

    // GetFileSize rather than GetFileSizeEx: the latter is missing on the
    // 9x family.
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD size = GetFileSize(file.get(), &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    if (high != 0) return 0;
    // Options and language files are small; a file larger than this is
    // damaged, and SETUP.EXE has no exceptions to turn a failed allocation
    // of its size into a failed read.
    constexpr DWORD kMaxPackageFileSize = 64u << 20;
    if (size > kMaxPackageFileSize) return 0;

    SETUP_TRY {
        bytes.resize(size);
    } SETUP_CATCH_BAD_ALLOC {
        return 0;
    }
    DWORD total = 0;
    while (total < size) {
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + total, size - total, &got, nullptr)) {
            bytes.clear();
            return 0;
        }
        if (got == 0) break;  // the file shrank since its size was taken
        total += got;
    }
    bytes.resize(total);
    return 1;
}
