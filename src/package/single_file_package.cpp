/*
 * Finds, proves and unpacks the package attached to the program's own file. Prepare opens that
 * file, Prove compares its trailer with the seal held in the program's resources, and Unpack
 * writes the entries into a private folder through UnpackTarget. The archive entry is not written
 * out but served from the program's file, so file_, data_ and hasher_ must live as long as
 * archive_ is read. Remove undoes all of it and runs both before each Prepare and after one that
 * did not unpack.
 */
#include "package/single_file_package.h"

#include <cstring>
#include <optional>

#include "format/single_file.h"
#include "format/text16.h"
#include "package/file_stream.h"
#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/restart_queue.h"
#include "platform/run_log.h"
#include "platform/sys.h"
#include "platform/wide.h"

namespace {

std::wstring ErrorReason(SingleFileError error) {
    const char* text = SingleFileErrorText(error);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

}  // namespace

// Creates each file of the package in the private folder, new.
class UnpackTarget final : public SingleFileTarget {
public:
    explicit UnpackTarget(SingleFilePackage& package) : package_(package) {}

    ByteSink* Open(std::u16string_view name, uint64_t) override {
        // The reader proved the name bare (CheckEntryName) before it came here.
        const std::u16string text(name);
        WCHAR path[MAX_PATH];
        if (!JoinPath(path, package_.folder_, AsW(text.c_str()))) return nullptr;
        // CREATE_NEW refuses a name that already exists, so nothing is overwritten and two entries
        // cannot share a file.
        file_.reset(SysCreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_) return nullptr;
        // Noted as soon as the file exists and before any data, so that Remove also deletes a
        // half-written one.
        package_.files_.emplace_back(path);
        sink_.emplace(file_.get());
        return &*sink_;
    }

    bool Close(bool complete) override {
        // The sink accepts data even when the disk does not, so a lost write first shows here and
        // makes the entry fail.
        const bool written = sink_ && !sink_->Failed();
        sink_.reset();
        file_.reset();
        return complete && written;
    }

    // The archive, the bulk of the package, is not copied: it is read from
    // the program's file where it lies.
    bool KeepInPlace(std::u16string_view name, uint64_t offset, uint64_t size) override {
        if (!SameNameIgnoringCase(name, u"SETUP.DA_") || package_.archive_)
            return false;
        // Only the first entry of that name is kept in place. archive_ refers to *data_ and must
        // be dropped before it.
        package_.archive_.emplace(*package_.data_, offset, size);
        return true;
    }

private:
    SingleFilePackage& package_;
    UniqueFile file_;
    std::optional<FileSink> sink_;
};

SingleFileSeal OwnSingleFileSeal() {
    SingleFileSeal seal{};
    HRSRC found = IsUnicodePlatform() ? FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10))
                                      : FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(10));
    // A missing resource or one of another size yields the value-initialised seal, and so does a
    // wrong magic or version below. Prove treats any seal whose Sealed is not 1 as unsealed.
    if (found == nullptr || SizeofResource(nullptr, found) != sizeof seal) return seal;
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return seal;
    DecodeRecord(static_cast<const uint8_t*>(bytes), seal);
    if (std::memcmp(seal.Magic, kSingleFileSealMagic, sizeof seal.Magic) != 0 ||
        seal.Version != kSingleFileSealVersion)
        seal = SingleFileSeal{};
    return seal;
}

// Unpacked from Prove means only that unpacking may begin. Every other outcome, Plain included,
// ends in Remove, which closes the file but leaves reason_ for the caller.
SingleFilePackage::Outcome SingleFilePackage::Prepare(const WCHAR* program, const SingleFileSeal& seal) {
    Remove();
    if (!file_.Open(program, FILE_SHARE_READ)) {
        reason_ = L"the program's own file could not be read";
        return Outcome::Failed;
    }
    Outcome outcome = Prove(seal);
    if (outcome == Outcome::Unpacked) outcome = Unpack();
    if (outcome != Outcome::Unpacked) Remove();
    return outcome;
}

// Package and seal must agree: neither is a plain program, and one without the other is damage.
// Only with both is the trailer compared and the data opened.
SingleFilePackage::Outcome SingleFilePackage::Prove(const SingleFileSeal& seal) {
    SingleFileLocation where;
    SingleFileError error = LocateSingleFile(file_, where);
    const bool sealed = seal.Sealed == 1;
    if (!where.Present) {
        if (!sealed) return Outcome::Plain;
        reason_ = L"the package this installer was built with is missing (cut short)";
        return Outcome::Damaged;
    }
    if (!sealed) {
        reason_ = L"the program carries data it was not built with";
        return Outcome::Damaged;
    }
    if (error == SingleFileError::None) {
        uint8_t digest[kSha256Size];
        SingleFileTrailerSha256(where.Trailer, digest);
        // The trailer comes from the file on disk and the digest from the program's resources, so
        // a match ties the two together. It comes before data_ is built, which relies on the
        // trailer.
        if (std::memcmp(digest, seal.TrailerSha256, sizeof digest) != 0) {
            reason_ = L"the file is not the installer this program was built as (it was replaced after it started)";
            return Outcome::Damaged;
        }
        hasher_.emplace(ThreadChunkHasher::ForThisMachine());
        // data_ keeps a pointer to the hasher, so that is made first. Failed memory counts as
        // ReadFailed and gives Failed, not Damaged.
        data_.reset(new (std::nothrow) SingleFileData(file_, where.Trailer, &*hasher_));
        error = data_ ? data_->Open() : SingleFileError::ReadFailed;
    }
    if (error != SingleFileError::None) {
        reason_ = ErrorReason(error);
        return error == SingleFileError::ReadFailed ? Outcome::Failed : Outcome::Damaged;
    }
    return Outcome::Unpacked;
}

SingleFilePackage::Outcome SingleFilePackage::Unpack() {
    if (!CreatePrivateFolder(folder_)) {
        reason_ = L"no private folder could be made in the temporary folder";
        return Outcome::Failed;
    }
    UnpackTarget target(*this);
    // Files made before an error stay where they are; Prepare removes them through Remove.
    const SingleFileError error = UnpackSingleFile(*data_, target);
    if (error == SingleFileError::None) return Outcome::Unpacked;
    reason_ = ErrorReason(error);
    // Proven by its chunks, so only a writer's fault or the disk.
    return error == SingleFileError::ReadFailed || error == SingleFileError::WriteFailed ? Outcome::Failed
                                                                                         : Outcome::Damaged;
}

// Chunks of the archive are read after Prepare has succeeded, so a bad one can turn up late. Other
// failures, such as a read error, give false and leave reason_ alone.
bool SingleFilePackage::ArchiveDamaged() {
    if (!data_ || data_->Failure() != SingleFileError::BadChecksum) return false;
    reason_ = ErrorReason(SingleFileError::BadChecksum);
    return true;
}

void SingleFilePackage::Remove() {
    // The order matters: archive_ reads through data_, and data_ uses hasher_ and file_.
    archive_.reset();
    data_.reset();
    hasher_.reset();
    file_.Close();
    // Without a folder nothing was written. This also ends a repeated call, since folder_ is
    // emptied below.
    if (folder_[0] == 0) return;
    bool queued = false;
    for (const std::wstring& file : files_) {
        // A file that is already gone counts as deleted. The error code is read straight after the
        // call, before anything can replace it.
        if (SysDeleteFileChecked(file.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) continue;
        if (QueueDeletionAtRestart(file.c_str())) {
            LogLine({L"temporary file ", file.c_str(), L" is in use; deleted when Windows restarts"});
            queued = true;
        }
    }
    files_.clear();
    WCHAR folder[MAX_PATH];
    lstrcpynW(folder, folder_, MAX_PATH);
    const int length = lstrlenW(folder);
    if (length > 0 && folder[length - 1] == L'\\') folder[length - 1] = 0;
    // Only an empty folder can be removed, so the files come first, both here and in the queue for
    // the restart.
    if (SysRemoveDirectory(folder)) {
        LogLine({L"private folder ", folder, L" removed"});
    } else if (queued || GetLastError() != ERROR_FILE_NOT_FOUND) {
        if (QueueDeletionAtRestart(folder)) LogLine({L"private folder ", folder, L" is deleted when Windows restarts"});
    }
    folder_[0] = 0;
}
