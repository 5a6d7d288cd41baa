#include "package/archive_decoder.h"

#include <new>

#include "format/packed_file.h"
#include "package/file_stream.h"
#include "platform/handle.h"
#include "platform/sys.h"

bool MakeTempFileName(WCHAR* name) {
    WCHAR folder[MAX_PATH];
    DWORD length = SysGetTempPath(MAX_PATH, folder);
    // A result of MAX_PATH or more is the size the path would need.
    if (length == 0 || length >= MAX_PATH) return false;
    return SysGetTempFileName(folder, L"PNT", 0, name) != 0;
}

std::unique_ptr<WCHAR[]> ArchiveDecoder::Unpack(ProgressSink* sink, const WCHAR* sourcePath) const {
    std::unique_ptr<WCHAR[]> name(new (std::nothrow) WCHAR[kUnpackedNameCapacity]);
    if (!name) return nullptr;
    name[0] = L'\0';
    if (!MakeTempFileName(name.get())) return nullptr;

    bool ok = false;
    {
        FileSource source;
        if (source.Open(sourcePath, FILE_SHARE_READ) && source.Size() >= kPackedFileHeaderSize) {
            // Created before inflating, as the data go out as they are made;
            // a file that cannot be created counts as a write that failed.
            UniqueFile target(SysCreateFile(name.get(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
            FileSink output(target ? target.get() : INVALID_HANDLE_VALUE);
            ok = InflatePackedFile(source, output, sink) == UnpackError::None;
        }
    }
    if (!ok) {
        SysDeleteFile(name.get());
        return nullptr;
    }
    return name;
}

ArchiveDecoder& ProcessDecoder() {
    static ArchiveDecoder decoder;
    return decoder;
}
