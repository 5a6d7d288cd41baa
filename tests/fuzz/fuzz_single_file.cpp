// The single-file installer's reader: whatever follows the program, the
// trailer search, the checksum and the unpacking stay inside the file and
// hand the target only bare names and files of the size they claim.
#include <cstdint>
#include <cstdlib>

#include "format/archive_format.h"
#include "format/single_file.h"

namespace {

class CountingSink final : public ByteSink {
public:
    bool Write(std::span<const uint8_t> bytes) override {
        Written += bytes.size();
        return true;
    }
    uint64_t Written = 0;
};

class Target final : public SingleFileTarget {
public:
    ByteSink* Open(std::u16string_view name, uint64_t size) override {
        if (CheckEntryName(name) != EntryNameProblem::None) abort();
        sink_ = CountingSink();
        size_ = size;
        return &sink_;
    }
    bool Close(bool complete) override {
        if (complete && sink_.Written != size_) abort();
        return true;
    }

private:
    CountingSink sink_;
    uint64_t size_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source({data, size});
    SingleFileLocation where;
    if (LocateSingleFile(source, where) != SingleFileError::None || !where.Present) return 0;
    if (where.Trailer.DataOffset + where.Trailer.DataLength > size) abort();
    // The checksum is checked, but the unpacking runs either way: it must
    // stand on its own against data that a forger made to match.
    CheckSingleFileData(source, where.Trailer);
    Target target;
    UnpackSingleFile(source, where.Trailer, target);
    return 0;
}
