// The limit: the least an installer of this payload can do on this
// machine. It reads its own file once, through the runtime's inflater
// (InflateStream, the same static zlib), and creates the folders and files
// the stream describes in the destination, writing each byte once; nothing
// else (no proof, no times, no log, no windows). bench/make_limit.py appends
// the stream:
//
//   the program's bytes
//   one zlib stream of records, each: u32 kind (1 folder, 2 file), u32 name
//     length in UTF-16 units, the name (a path relative to the
//     destination, "\"-separated, folders before what they hold), for a
//     file a u64 size and its bytes
//   u64 offset of the stream, u64 its length, "PNLIMIT1"
//
//   limit_installer DESTINATION      exit code 0, or 1 with nothing said
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "format/packed_file.h"
#include "package/file_stream.h"
#include "platform/handle.h"

namespace {

// Takes the inflated records as they come and writes them out.
class RecordWriter final : public ByteSink {
public:
    explicit RecordWriter(std::wstring destination) : destination_(std::move(destination)) {}

    bool Write(std::span<const uint8_t> bytes) override {
        while (!bytes.empty()) {
            if (fileLeft_ > 0) {
                const size_t n = bytes.size() < fileLeft_ ? bytes.size() : static_cast<size_t>(fileLeft_);
                if (!Put(bytes.first(n))) return false;
                fileLeft_ -= n;
                bytes = bytes.subspan(n);
                if (fileLeft_ == 0 && !EndFile()) return false;
                continue;
            }
            // A record's head: gather it, then act on it.
            const size_t want = Wanted();
            const size_t n = bytes.size() < want - head_.size() ? bytes.size() : want - head_.size();
            head_.insert(head_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            bytes = bytes.subspan(n);
            if (head_.size() == Wanted() && !Act()) return false;
        }
        return true;
    }
    bool Finished() const { return head_.empty() && fileLeft_ == 0 && !file_; }

private:
    // The bytes of the head gathered so far tell how many it takes.
    size_t Wanted() const {
        if (head_.size() < 8) return 8;
        const size_t name = 8 + 2 * size_t{LoadU32(head_.data() + 4)};
        return LoadU32(head_.data()) == 2 ? name + 8 : name;
    }

    bool Act() {
        const uint32_t kind = LoadU32(head_.data());
        const uint32_t length = LoadU32(head_.data() + 4);
        std::wstring path = destination_;
        path += L'\\';
        for (uint32_t i = 0; i < length; ++i) path += static_cast<wchar_t>(LoadU16(head_.data() + 8 + 2 * i));
        if (kind == 1) {
            head_.clear();
            return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
        }
        fileLeft_ = LoadU64(head_.data() + 8 + 2 * size_t{length});
        head_.clear();
        file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_) return false;
        return fileLeft_ != 0 || EndFile();
    }

    // Written through a buffer, as an installer does.
    bool Put(std::span<const uint8_t> bytes) {
        if (buffer_.size() + bytes.size() > kBuffer && !Flush()) return false;
        if (bytes.size() >= kBuffer) return WriteWhole(bytes);
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool Flush() {
        const bool ok = WriteWhole(buffer_);
        buffer_.clear();
        return ok;
    }
    bool WriteWhole(std::span<const uint8_t> bytes) {
        DWORD written = 0;
        return bytes.empty() || (WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                           nullptr) && written == bytes.size());
    }
    bool EndFile() {
        const bool ok = Flush();
        file_.reset();
        return ok;
    }

    static constexpr size_t kBuffer = 256 * 1024;
    std::wstring destination_;
    std::vector<uint8_t> head_;
    std::vector<uint8_t> buffer_;
    uint64_t fileLeft_ = 0;
    UniqueFile file_;
};

int Run() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 2) return 1;
    WCHAR program[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    FileSource self;
    if (!self.Open(program, FILE_SHARE_READ) || self.Size() < 24) return 1;
    uint8_t tail[24];
    if (!self.Read(self.Size() - 24, tail, sizeof tail) || std::memcmp(tail + 16, "PNLIMIT1", 8) != 0) return 1;
    const uint64_t offset = LoadU64(tail);
    const uint64_t length = LoadU64(tail + 8);
    if (offset > self.Size() || length > self.Size() - offset) return 1;
    if (!CreateDirectoryW(argv[1], nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return 1;
    RecordWriter writer(argv[1]);
    const UnpackError error = InflateStream(self, offset, length, UINT64_MAX, writer);
    return error == UnpackError::None && writer.Finished() ? 0 : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return Run(); }
