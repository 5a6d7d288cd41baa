/*
 * Scans the text line by line for the section header and inserts the new deletion directly below
 * it, ahead of older entries; without a header it appends the section.
 */
#include "format/wininit_text.h"

std::string AddWininitDeletion(std::string_view wininit, std::string_view path) {
    const std::string line = "NUL=" + std::string(path) + "\r\n";
    std::string out(wininit);
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        const size_t next = end == std::string::npos ? out.size() : end + 1;
        std::string_view text(out.data() + at, next - at);
        // Trims only the view used for comparing; the text itself keeps its blanks.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        // The length test keeps the indexing below in range.
        bool header = text.size() == 8;
        for (size_t i = 0; header && i < 8; ++i) {
            const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
            header = c == "[rename]"[i];
        }
        if (header) {
            // A header that ends the text without a line break needs one first, or the entry would
            // join it.
            if (end == std::string::npos) {
                out += "\r\n";
                return out + line;
            }
            return out.insert(next, line);
        }
        at = next;
    }
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    return out + "[rename]\r\n" + line;
}
