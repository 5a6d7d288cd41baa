#include "options/options_reader.h"
#include "format/alloc_guard.h"

#include <new>
#include <span>
#include <utility>

#include "package/archive_decoder.h"
#include "platform/file_io.h"
#include "platform/sys.h"
#include "state/run_state.h"

namespace {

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

const char* LicenseText() { return Options.License ? Options.License->Text.c_str() : nullptr; }
bool LicenseIsRich() { return Options.License && Options.License->IsRich; }
const char* ReadmeText() { return Options.Readme ? Options.Readme->Text.c_str() : nullptr; }
bool ReadmeIsRich() { return Options.Readme && Options.Readme->IsRich; }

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

void FreeOptions() { Clear(Options); }
