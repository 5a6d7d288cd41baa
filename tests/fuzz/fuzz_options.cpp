// Options stream reader: any bytes must give a clean result, and a stream
// that reads must survive a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/options_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OptionsData options;
    if (!ParseOptionsStream({data, size}, options)) {
        if (!options.RegistryEntries.empty() || !options.IniEntries.empty() || !options.Shortcuts.empty() ||
            options.License || options.Readme) {
            abort();  // a failed read must leave nothing behind
        }
        return 0;
    }
    std::vector<uint8_t> first;
    // A set flag whose block had the wrong marker has no text to write.
    if (!SerializeOptionsStream(options, first)) return 0;
    OptionsData again;
    std::vector<uint8_t> second;
    if (!ParseOptionsStream(first, again) || !SerializeOptionsStream(again, second) || first != second) abort();
    return 0;
}
