// Language file reader and text lookup.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "format/language_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LanguageTable table;
    if (!ParseLanguageFile({data, size}, table)) {
        if (!table.Entries.empty()) abort();
        return 0;
    }
    for (const LanguageEntry& e : table.Entries) {
        if (FindLanguageText(table, e.Key) == nullptr) abort();
    }
    FindLanguageText(table, "ErrorText|BrokenDat");
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    LanguageTable again;
    // The comparison is between two writes, not with the input, so input bytes that the table does
    // not keep cannot fail the run. A write that does not read back, or that reads back as
    // something else, aborts.
    if (!SerializeLanguageFile(table, first) || !ParseLanguageFile(first, again) ||
        !SerializeLanguageFile(again, second) || first != second) {
        abort();
    }
    return 0;
}
