#include "package/single_file_package.h"

#include <cstring>
#include <optional>

#include "format/single_file.h"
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
        file_.reset(SysCreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_) return nullptr;
        package_.files_.emplace_back(path);
        sink_.emplace(file_.get());
        return &*sink_;
    }

    bool Close(bool complete) override {
        const bool written = sink_ && !sink_->Failed();
        sink_.reset();
        file_.reset();
        return complete && written;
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

SingleFilePackage::Outcome SingleFilePackage::Prepare(const WCHAR* program, const SingleFileSeal& seal) {
    FileSource source;
    if (!source.Open(program, FILE_SHARE_READ)) {
        reason_ = L"the program's own file could not be read";
        return Outcome::Failed;
    }
    SingleFileLocation where;
    SingleFileError error = LocateSingleFile(source, where);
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
    if (error == SingleFileError::None &&
        std::memcmp(where.Trailer.DataSha256, seal.DataSha256, sizeof seal.DataSha256) != 0) {
        reason_ = L"the file is not the installer this program was built as (it was replaced after it started)";
        return Outcome::Damaged;
    }
    if (error == SingleFileError::None) error = CheckSingleFileData(source, where.Trailer);
    if (error != SingleFileError::None) {
        reason_ = ErrorReason(error);
        return error == SingleFileError::ReadFailed ? Outcome::Failed : Outcome::Damaged;
    }
    if (!CreatePrivateFolder(folder_)) {
        reason_ = L"no private folder could be made in the temporary folder";
        return Outcome::Failed;
    }
    UnpackTarget target(*this);
    error = UnpackSingleFile(source, where.Trailer, target);
    if (error != SingleFileError::None) {
        reason_ = ErrorReason(error);
        Remove();
        // Proven by its checksum, so only a writer's fault or the disk.
        return error == SingleFileError::ReadFailed || error == SingleFileError::WriteFailed ? Outcome::Failed
                                                                                             : Outcome::Damaged;
    }
    return Outcome::Unpacked;
}

void SingleFilePackage::Remove() {
    if (folder_[0] == 0) return;
    bool queued = false;
    for (const std::wstring& file : files_) {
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
    if (SysRemoveDirectory(folder)) {
        LogLine({L"private folder ", folder, L" removed"});
    } else if (queued || GetLastError() != ERROR_FILE_NOT_FOUND) {
        if (QueueDeletionAtRestart(folder)) LogLine({L"private folder ", folder, L" is deleted when Windows restarts"});
    }
    folder_[0] = 0;
}
