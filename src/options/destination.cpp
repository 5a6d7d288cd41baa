#include "options/destination.h"

#include "format/text16.h"

namespace {

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsForbidden(char16_t c) {
    return c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*' || c == u':' ||
           c == u'/';
}

// The length of the root of a full path: "X:\" (3) or "\\server\share\"
// (with its backslash, or the whole path when the share name ends it); 0
// for any other form. A share's two names are taken as they are.
size_t RootLength(std::u16string_view path) {
    if (path.size() >= 3 && IsLetter(path[0]) && path[1] == u':' && path[2] == u'\\') return 3;
    // A share, not a device ("\\.\") or a path beyond the name rules
    // ("\\?\"), with a server and a share name.
    if (path.size() <= 2 || path[0] != u'\\' || path[1] != u'\\' || path[2] == u'\\' || path[2] == u'?' ||
        path[2] == u'.')
        return 0;
    const size_t slash = path.find(u'\\', 2);
    if (slash == std::u16string_view::npos || slash + 1 >= path.size() || path[slash + 1] == u'\\') return 0;
    const size_t end = path.find(u'\\', slash + 1);
    return end == std::u16string_view::npos ? path.size() : end + 1;
}

DestinationFault ShapeFault(std::u16string_view path) {
    const size_t root = RootLength(path);
    if (root == 0) return DestinationFault::NotFull;
    for (size_t i = path[0] == u'\\' ? 2 : 3; i < path.size(); ++i)
        if (IsForbidden(path[i])) return DestinationFault::BadCharacter;
    const size_t withBackslash = path.size() + (path.back() != u'\\' ? 1 : 0);
    if (withBackslash >= kDestinationLimit) return DestinationFault::TooLong;
    return DestinationFault::None;
}

}  // namespace

DestinationFault PlainDestination(std::u16string_view path, std::u16string& plain) {
    const size_t root = RootLength(path);
    if (root == 0) return DestinationFault::NotFull;
    plain.assign(path.substr(0, root));
    if (plain.back() != u'\\') plain += u'\\';
    const size_t top = plain.size();
    for (size_t at = root; at < path.size();) {
        size_t end = path.find(u'\\', at);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == u".") continue;
        if (name == u"..") {
            if (plain.size() == top) return DestinationFault::AboveRoot;
            plain.pop_back();
            plain.erase(plain.rfind(u'\\') + 1);
            continue;
        }
        while (!name.empty() && (name.back() == u' ' || name.back() == u'.')) name.remove_suffix(1);
        if (name.empty()) return DestinationFault::NoName;
        plain.append(name);
        plain += u'\\';
    }
    // A folder below the root ends without its backslash; the root keeps
    // its own.
    if (plain.size() > top) plain.pop_back();
    return DestinationFault::None;
}

DestinationFault CheckDestination(std::u16string_view path) {
    std::u16string plain;
    const DestinationFault fault = PlainDestination(path, plain);
    return fault != DestinationFault::None ? fault : ShapeFault(plain);
}

bool IsFullPath(std::u16string_view path) {
    const DestinationFault fault = CheckDestination(path);
    return fault == DestinationFault::None || fault == DestinationFault::TooLong;
}

bool FormDestination(std::u16string_view path, char16_t* destination, size_t capacity) {
    std::u16string plain;
    if (PlainDestination(path, plain) != DestinationFault::None || ShapeFault(plain) != DestinationFault::None)
        return false;
    if (plain.back() != u'\\') plain += u'\\';
    return JoinText(destination, capacity, {plain});
}
