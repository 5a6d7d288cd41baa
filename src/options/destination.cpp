#include "options/destination.h"

#include "format/text16.h"

namespace {

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsForbidden(char16_t c) {
    return c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*' || c == u':' ||
           c == u'/';
}

}  // namespace

DestinationFault CheckDestination(std::u16string_view path) {
    const bool drive = path.size() >= 3 && IsLetter(path[0]) && path[1] == u':' && path[2] == u'\\';
    // A share, not a device ("\\.\") or a path beyond the name rules
    // ("\\?\"), with a server and a share name.
    bool share = path.size() > 2 && path[0] == u'\\' && path[1] == u'\\' && path[2] != u'\\' && path[2] != u'?' &&
                 path[2] != u'.';
    if (share) {
        const size_t slash = path.find(u'\\', 2);
        share = slash != std::u16string_view::npos && slash + 1 < path.size() && path[slash + 1] != u'\\';
    }
    if (!drive && !share) return DestinationFault::NotFull;
    for (size_t i = drive ? 3 : 2; i < path.size(); ++i)
        if (IsForbidden(path[i])) return DestinationFault::BadCharacter;
    const size_t withBackslash = path.size() + (path.back() != u'\\' ? 1 : 0);
    if (withBackslash >= kDestinationLimit) return DestinationFault::TooLong;
    return DestinationFault::None;
}

bool IsFullPath(std::u16string_view path) {
    const DestinationFault fault = CheckDestination(path);
    return fault == DestinationFault::None || fault == DestinationFault::TooLong;
}

bool FormDestination(std::u16string_view path, char16_t* destination, size_t capacity) {
    if (CheckDestination(path) != DestinationFault::None) return false;
    char16_t formed[kDestinationLimit];
    if (!JoinText(formed, kDestinationLimit, {path, path.back() != u'\\' ? u"\\" : u""})) return false;
    return JoinText(destination, capacity, {formed});
}
