#include "package/archive_catalog.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <string_view>
#include <utility>

#include "platform/sys.h"
#include "platform/run_log.h"
#include "platform/wide.h"

namespace {

// The unpacked bytes on their way past in the proof: how many, the first
// kArchiveEntriesOffset of them, and the checksum of those after the
// header.
class ProofSink final : public ByteSink {
public:
    bool Write(std::span<const uint8_t> bytes) override {
        if (length < kArchiveEntriesOffset) {
            const size_t take = std::min<size_t>(bytes.size(), kArchiveEntriesOffset - static_cast<size_t>(length));
            std::memcpy(head + length, bytes.data(), take);
        }
        const size_t skip = length >= kArchiveHeaderSize
                                ? 0
                                : std::min<size_t>(bytes.size(), kArchiveHeaderSize - static_cast<size_t>(length));
        checksum = ArchiveChecksum(bytes.subspan(skip), checksum);
        length += bytes.size();
        return true;
    }
    uint8_t head[kArchiveEntriesOffset] = {};
    uint64_t length = 0;
    uint32_t checksum = 0;
};

// The group table at the start of the packed file's content, read for the
// choice of the path only (it is proven with the rest afterwards).
bool PeekGroups(ByteSource& packed, ArchiveGroup (&groups)[kArchiveGroupCount]) {
    if (packed.Size() < kPackedFileHeaderSize) return false;
    ForwardInflater peek(packed, kPackedFileHeaderSize, packed.Size() - kPackedFileHeaderSize, kArchiveEntriesOffset);
    uint8_t head[kArchiveEntriesOffset];
    if (!peek.Read(0, head, sizeof head)) return false;
    for (size_t i = 0; i < kArchiveGroupCount; ++i)
        DecodeRecord(head + kArchiveGroupTableOffset + i * sizeof(ArchiveGroup), groups[i]);
    return true;
}

}  // namespace

bool ArchiveCatalog::OpenStreamed(ProgressSink* sink, ByteSource& packed) {
    ProofSink proof;
    if (InflatePackedFile(packed, proof, sink) != UnpackError::None) return false;
    forward_.reset(new (std::nothrow) ForwardInflater(packed, kPackedFileHeaderSize,
                                                      packed.Size() - kPackedFileHeaderSize, proof.length));
    if (!forward_) return false;
    bool outOfSpace = false;
    return Proven(reader_.OpenPassed(*forward_, {proof.head, sizeof proof.head}, proof.length, proof.checksum),
                  outOfSpace);
}

bool ArchiveCatalog::OpenUnpacked(ProgressSink* sink, const ArchiveDecoder& decoder, ByteSource* packed,
                                  const WCHAR* sourcePath, bool& outOfSpace) {
    // SETUP.DA_ is held open, closed to writers, from the first read to the
    // last (a single file's is held by its package).
    if (packed == nullptr) {
        if (!packedFile_.Open(sourcePath, FILE_SHARE_READ)) return false;
        packed = &packedFile_;
    }
    ArchiveGroup groups[kArchiveGroupCount];
    if (PeekGroups(*packed, groups) && GroupsInInstallOrder(groups)) {
        LogLine({L"SETUP.DA_: its groups lie in the order they are installed: proven by a first pass of the "
                 L"inflater, then unpacked straight into place"});
        return OpenStreamed(sink, *packed);
    }
    LogLine({L"SETUP.DA_: its groups lie in another order: unpacked into a temporary SETUP.DAT for reads in any "
             L"order"});
    ArchiveDecoder::OpenFile unpacked;
    const bool done = decoder.UnpackOpen(sink, *packed, kArchiveHeaderSize, unpacked);
    packedFile_.Close();
    if (!done) return false;
    if (wcslen(unpacked.Name.get()) >= MAX_PATH) {
        // Nowhere to keep the name for the clean-up: remove it now.
        unpacked.File.reset();
        SysDeleteFile(unpacked.Name.get());
        return false;
    }
    wcscpy(path_, unpacked.Name.get());
    keepFile_ = false;
    // The file has been open, and closed to writers, since it was made:
    // the checksum taken as it was written holds for what is read from it.
    if (!file_.Adopt(std::move(unpacked.File))) return false;
    return Proven(reader_.Open(file_, unpacked.Checksum), outOfSpace);
}

bool ArchiveCatalog::Open(ProgressSink* sink, const WCHAR* sourcePath, const ArchiveDecoder* decoder,
                          bool& outOfSpace) {
    outOfSpace = false;
    Close();
    if (decoder != nullptr) return OpenUnpacked(sink, *decoder, nullptr, sourcePath, outOfSpace);
    // A cut path would name another file.
    if (sourcePath == nullptr || wcslen(sourcePath) >= MAX_PATH) return false;
    wcscpy(path_, sourcePath);
    keepFile_ = true;
    // Readers only, so nobody can change the file between the check and
    // the last read.
    if (!file_.Open(path_, FILE_SHARE_READ)) return false;
    return Proven(reader_.Open(file_), outOfSpace);
}

bool ArchiveCatalog::Open(ProgressSink* sink, ByteSource& packed, const ArchiveDecoder* decoder, bool& outOfSpace) {
    outOfSpace = false;
    Close();
    if (decoder != nullptr) return OpenUnpacked(sink, *decoder, &packed, nullptr, outOfSpace);
    return Proven(reader_.Open(packed), outOfSpace);
}

bool ArchiveCatalog::Proven(ArchiveError opened, bool& outOfSpace) {
    switch (opened) {
    case ArchiveError::None:
        return true;
    case ArchiveError::SizeMismatch:
        outOfSpace = true;
        break;
    case ArchiveError::BadChecksum:
        // Body and title in this order: the short phrase is the body.
        RunMessageBox(nullptr, L"SETUP.DAT CRC Error", L"The file Setup.DAT has been corrupted. Setup can not continue.",
                    MB_ICONERROR);
        break;
    default:
        // Damage before the checksum, or a fault while reading (not a
        // damaged archive): no box of its own.
        break;
    }
    reader_.Close();
    forward_.reset();
    packedFile_.Close();
    file_.Close();
    return false;
}

bool ArchiveCatalog::SeekGroup(const WCHAR* name) {
    return name != nullptr && reader_.SeekGroup(std::u16string_view(AsU16(name)));
}

bool ArchiveCatalog::AddGroupSize(const WCHAR* name, uint32_t& total) const {
    return name != nullptr && reader_.AddGroupSize(std::u16string_view(AsU16(name)), total);
}

void ArchiveCatalog::Close() {
    reader_.Close();
    forward_.reset();
    packedFile_.Close();
    file_.Close();
    if (path_[0] != L'\0' && !keepFile_) SysDeleteFile(path_);
    path_[0] = L'\0';
    keepFile_ = false;
}
