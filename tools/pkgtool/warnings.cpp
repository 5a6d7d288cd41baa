#include "warnings.h"

#include <algorithm>
#include <optional>

#include "format/text16.h"
#include "pkg_files.h"

namespace {

// Group indices of kArchiveGroupNames.
constexpr size_t kNormal = 0;
constexpr size_t kFirstOptional = 2;

char16_t Fold(char16_t c) {
    if (c == u'/') return u'\\';
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

std::u16string Folded(std::u16string_view s) {
    std::u16string out(s);
    std::transform(out.begin(), out.end(), out.begin(), Fold);
    return out;
}

// Every file the groups that go into the destination install, by its path
// below the destination (letter case folded).
void CollectPaths(const std::vector<PayloadNode>& items, const std::u16string& prefix, std::vector<std::u16string>& out,
                  size_t& longest) {
    for (const PayloadNode& n : items) {
        std::u16string path = prefix + n.Name;
        longest = std::max(longest, path.size());
        if (n.IsFolder) {
            CollectPaths(n.Children, path + u"\\", out, longest);
        } else {
            out.push_back(Folded(path));
        }
    }
}

template <size_t N>
std::u16string Field(const char16_t (&f)[N]) {
    return std::u16string(f, FieldLen16(f, N));
}

// The path below the destination a target names, when it names one: a
// relative target, or one that begins with %SEL_DESTPATH%. Targets with
// other variables, or whole paths, are outside what the package can tell.
std::optional<std::u16string> BelowDestination(std::u16string target) {
    static const std::u16string kDest = u"%SEL_DESTPATH%";
    if (target.compare(0, kDest.size(), kDest) == 0) target.erase(0, kDest.size());
    if (target.empty() || target.find_first_of(u":%") != std::u16string::npos || target[0] == u'\\' ||
        target[0] == u'/') {
        return std::nullopt;
    }
    return Folded(target);
}

std::string Prefix(const Manifest& m, uint32_t line) { return DisplayPath(m.File) + ":" + std::to_string(line) + ": "; }

uint32_t OptionLine(const Manifest& m, const char* name) {
    auto it = m.OptionLines.find(name);
    return it == m.OptionLines.end() ? 1 : it->second;
}

}  // namespace

void AddPayloadWarnings(const Manifest& m, const Payload& payload, std::vector<std::string>& warnings) {
    const SetupOptions& o = m.Options.Main;
    std::vector<std::u16string> installed;
    size_t longest = 0;
    for (size_t g = 0; g < kArchiveGroupCount; ++g) {
        if (g == kNormal || g >= kFirstOptional) CollectPaths(payload[g].Items, u"", installed, longest);
    }
    std::sort(installed.begin(), installed.end());
    auto isInstalled = [&](const std::u16string& path) {
        return std::binary_search(installed.begin(), installed.end(), path);
    };
    auto warn = [&](uint32_t line, const std::string& text) { warnings.push_back(Prefix(m, line) + "warning: " + text); };

    for (size_t i = 0; i < m.Options.Shortcuts.size(); ++i) {
        const ShortcutEntry& s = m.Options.Shortcuts[i];
        std::optional<std::u16string> target = BelowDestination(Field(s.Target));
        if (target && !isInstalled(*target)) {
            uint32_t line = i < m.ShortcutLines.size() ? m.ShortcutLines[i].Line : 1;
            warn(line, "shortcut \"" + U16ToUtf8(Field(s.Name)) + "\" points to \"" + U16ToUtf8(Field(s.Target)) +
                           "\", which the package does not install");
        }
    }
    auto checkProgram = [&](const std::u16string& program, const char* option) {
        std::optional<std::u16string> path = BelowDestination(program);
        if (path && !isInstalled(*path)) {
            warn(OptionLine(m, option), std::string(option) + " \"" + U16ToUtf8(program) +
                                            "\" is not a file the package installs");
        }
    };
    if (o.RunAfterEnabled) {
        for (const auto& program : o.RunAfterProgram) checkProgram(Field(program), "RunAfterProgram");
    }
    // The finish page tries the destination first, then the text as written.
    if (o.UseFinishDlg && o.FinishRunProgram[0] != 0 &&
        Field(o.FinishRunProgram).compare(0, 14, u"%SEL_DESTPATH%") == 0) {
        checkProgram(Field(o.FinishRunProgram), "FinishRunProgram");
    }

    // Optional groups are installed by the setup types that name them.
    const int types = 1 + (o.SetupType2Enabled ? 1 : 0) + (o.SetupType3Enabled ? 1 : 0);
    for (size_t g = kFirstOptional; g < kArchiveGroupCount; ++g) {
        if (payload[g].Items.empty()) continue;
        bool chosen = false;
        for (int t = 0; t < types; ++t) chosen = chosen || o.SetupTypeGroups[t][g - kFirstOptional] != 0;
        if (!chosen) {
            uint32_t line = m.Payload[g] ? m.Payload[g]->Where.Line : 1;
            warn(line, "group " + U16ToUtf8(kArchiveGroupNames[g]) +
                           " is installed by no setup type: add it to the components of a [[setup_type]]");
        }
    }

    // The destination the user is offered, on a usual machine, and the
    // longest path below it must fit the setup program's 259 characters.
    std::u16string dest = Field(o.DefaultDestPath);
    static const std::u16string kProgramFiles = u"%PROGRAMFILESDIR%";
    if (dest.compare(0, kProgramFiles.size(), kProgramFiles) == 0) {
        dest.replace(0, kProgramFiles.size(), Utf8ToU16(kTypicalProgramFiles));
    }
    if (longest > 0 && !dest.empty() && dest.find(u'%') == std::u16string::npos) {
        size_t length = dest.size() + (dest.back() == u'\\' ? 0 : 1) + longest;
        if (length > 259) {
            warn(OptionLine(m, "DefaultDestPath"),
                 "installed into \"" + U16ToUtf8(dest) + "\", the longest file path of the package is " +
                     std::to_string(length) + " characters; Windows programs handle at most 259");
        }
    }
}
