// Uninstall log reader (used by the inspector on logs found on disk).
#include <cstdint>
#include <cstdlib>

#include "format/uninstall_log_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UninstallLogContent log;
    LogError error = LogError::None;
    size_t offset = 0;
    if (!ParseUninstallLog({data, size}, log, &error, &offset)) {
        if (!log.Records.empty() || error == LogError::None || offset > size) abort();
        return 0;
    }
    // The records must lie end to end. Each starts where the head and payload of the one before
    // stopped, and the last ends at the input's size, so a gap or bytes left over abort.
    size_t expected = kLogHeaderSize;
    for (const LogRecord& r : log.Records) {
        if (r.Offset != expected) abort();
        expected += kLogRecordHeadSize + LogPayloadSize(static_cast<uint8_t>(r.Kind));
    }
    if (expected != size) abort();
    return 0;
}
