/*
 * Judges paths by their text alone and never asks the file system. RootLength is the base of the
 * path rules: CheckRecordPath and LeadingFolders both give up when it returns 0, and otherwise
 * work on what follows the root. IsWithinFolder and SamePath take the name rule as an argument and
 * strip one trailing backslash from both sides before they compare. The views returned point into
 * the caller's text, which must outlive them.
 */
#include "format/path_rules.h"

namespace {

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

bool StartsWithText(std::u16string_view text, std::u16string_view prefix, NameEquals equals) {
    return text.size() >= prefix.size() && equals(text.substr(0, prefix.size()), prefix);
}

std::u16string_view WithoutTrailingBackslash(std::u16string_view path) {
    // Turns "C:\" into "C:", for which RootLength gives 0, so a caller that needs the root must
    // measure it before stripping.
    if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    return path;
}

size_t RootLength(std::u16string_view path) {
    if (path.size() >= 3 && IsLetter(path[0]) && path[1] == u':' && path[2] == u'\\') return 2;
    if (path.size() < 2 || path[0] != u'\\' || path[1] != u'\\') return 0;
    size_t server = path.find(u'\\', 2);
    if (server == std::u16string_view::npos || server == 2) return 0;
    size_t share = path.find(u'\\', server + 1);
    // In "\\srv\share\x" `server` is 5 and `share` is 11, so the root is the first 11 units.
    if (share == server + 1) return 0;
    return share == std::u16string_view::npos ? path.size() : share;
}

bool IsPlainComponent(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // Windows drops trailing dots and blanks: the name would be another.
    if (name.back() == u'.' || name.back() == u' ') return false;
    for (char16_t c : name) {
        if (c < 0x20) return false;
        switch (c) {
        case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
            return false;
        default:
            break;
        }
    }
    return true;
}

bool SameAsciiName(std::u16string_view a, std::u16string_view b) { return SameText(a, b); }

PathProblem CheckRecordPath(std::u16string_view field, size_t fieldCapacity) {
    // The field must have room for a terminator: a capacity of 260 admits at most 259 units.
    if (field.size() >= fieldCapacity) return PathProblem::Cut;
    const size_t root = RootLength(field);
    if (root == 0) return PathProblem::NotFull;
    // Device and verbatim forms: "\\?\", "\\.\".
    if (field[0] == u'\\' && (field[2] == u'?' || field[2] == u'.')) return PathProblem::NotPlain;
    if (field[0] == u'\\') {
        size_t server = field.find(u'\\', 2);
        if (!IsPlainComponent(field.substr(2, server - 2)) ||
            !IsPlainComponent(field.substr(server + 1, root - server - 1)))
            return PathProblem::NotPlain;
    }
    std::u16string_view rest = field.substr(root);
    // A folder's path may end with its backslash.
    if (rest.size() > 1 && rest.back() == u'\\') rest.remove_suffix(1);
    if (rest.empty() || rest == u"\\") return PathProblem::None;
    // `at` may equal the size so that an empty last component is seen: "C:\A\\" has lost one
    // backslash above, leaving "\A\", and the empty name at 3 is refused.
    for (size_t at = 1; at <= rest.size();) {
        size_t end = rest.find(u'\\', at);
        if (end == std::u16string_view::npos) end = rest.size();
        if (!IsPlainComponent(rest.substr(at, end - at))) return PathProblem::NotPlain;
        at = end + 1;
    }
    return PathProblem::None;
}

bool IsWithinFolder(std::u16string_view path, std::u16string_view folder, NameEquals equals) {
    if (folder.empty()) return false;
    const std::u16string_view bare = WithoutTrailingBackslash(folder);
    if (equals(WithoutTrailingBackslash(path), bare)) return true;
    // The backslash test keeps "C:\AB" out of "C:\A"; the size test before it makes the index
    // valid.
    return path.size() > bare.size() && StartsWithText(path, bare, equals) && path[bare.size()] == u'\\';
}

bool SamePath(std::u16string_view a, std::u16string_view b, NameEquals equals) {
    return equals(WithoutTrailingBackslash(a), WithoutTrailingBackslash(b));
}

std::vector<std::u16string_view> LeadingFolders(std::u16string_view path) {
    std::vector<std::u16string_view> out;
    const size_t root = RootLength(path);
    if (root == 0) return out;
    const std::u16string_view whole = WithoutTrailingBackslash(path);
    // Starting past the backslash after the root keeps the drive or share out of the list.
    // "C:\A\B\" gives only "C:\A", as its own last backslash is already stripped.
    for (size_t at = whole.find(u'\\', root + 1); at != std::u16string_view::npos; at = whole.find(u'\\', at + 1))
        out.push_back(whole.substr(0, at));
    return out;
}

