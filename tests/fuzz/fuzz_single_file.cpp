// The single-file installer's reader: whatever follows the program, the
// trailer search, the chunk list and the chunks, the unpacking and the
// archive kept in place stay inside the file and hand the target only bare
// names, files of the size they claim and ranges inside the data.
#include <cstdint>
#include <cstdlib>
#include <utility>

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
    bool KeepInPlace(std::u16string_view name, uint64_t offset, uint64_t size) override {
        if (CheckEntryName(name) != EntryNameProblem::None || offset > dataSize || size > dataSize - offset) abort();
        kept = {offset, size};
        return keep;
    }
    bool keep = false;
    uint64_t dataSize = 0;
    std::pair<uint64_t, uint64_t> kept;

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
    CheckSingleFileData(source, where.Trailer);
    // Unpacked with every file written out, then with stored files kept in
    // place and read back from the data as the runtime reads its archive,
    // backwards, across the chunks.
    for (bool keep : {false, true}) {
        SingleFileData proven(source, where.Trailer);
        if (proven.Open() != SingleFileError::None) return 0;
        if (proven.Size() != where.Trailer.DataLength) abort();
        Target target;
        target.keep = keep;
        target.dataSize = proven.Size();
        UnpackSingleFile(proven, target);
        SliceSource kept(proven, target.kept.first, target.kept.second);
        uint8_t piece[4096];
        for (uint64_t at = kept.Size(); at > 0;) {
            const size_t n = static_cast<size_t>(at < sizeof piece ? at : sizeof piece);
            at -= n;
            if (!kept.Read(at, piece, n)) break;
        }
    }
    return 0;
}
