/*
 * Keeps the built-in English texts in one constant table and finds them by key. A lookup walks the
 * table from the top and stops at the first key that matches, with ASCII letters compared without
 * regard to case. Both public functions hand out views of static data, so callers free nothing and
 * the pointers stay valid while the program runs.
 */
#include "uninstaller/uninstall_texts.h"

#include <iterator>

namespace {

// Kept equal to the [Uninstall] section of languages/english.toml (a
// native test compares them).
constexpr BuiltInText kTexts[] = {
    {"Uninstall|Caption", u"Uninstall"},
    {"Uninstall|Topic", u"Uninstall %s"},
    {"Uninstall|Confirm", u"Remove %s and all of its components?"},
    {"Uninstall|Progress", u"Removing %s from your computer..."},
    {"Uninstall|Removed", u"%s was removed from your computer."},
    {"Uninstall|Incomplete",
     u"%s could not be removed completely. You can run the uninstaller again once the items below can be "
     u"removed."},
    {"Uninstall|LeftIntro", u"These items were left:"},
    {"Uninstall|More", u"... and %s more (the log of the removal names them all)."},
    {"Uninstall|Restart", u"Some files are in use. They will be removed when Windows restarts."},
    {"Uninstall|SharedFile",
     u"The shared file\n\n%s\n\nis no longer used by any program that registered its use. Other programs may "
     u"still need it.\n\nDo you want to remove it?"},
    {"Uninstall|AdminRequired", u"%s was installed by an administrator. Only an administrator can remove it."},
    {"Uninstall|NoLog", u"The uninstall log\n\n%s\n\ncannot be read. Nothing was removed."},
    {"Uninstall|BadLog",
     u"The uninstall log\n\n%s\n\nis damaged or was not written by this setup. Nothing was removed."},
    {"Uninstall|Tampered",
     u"The uninstall log names\n\n%s\n\noutside the folders the installation wrote to: the log was changed since it "
     u"was written. Nothing was removed."},
    {"Uninstall|Unprotected",
     u"The uninstall log\n\n%s\n\nlies in a folder that others than the administrators can change, so it cannot be "
     u"trusted to say what to remove. Nothing was removed. An administrator can remove the program by hand."},
    {"Uninstall|WhyInUse", u"in use; removed when Windows restarts"},
    {"Uninstall|WhyShared", u"shared file, still used by other programs"},
    {"Uninstall|WhyKept", u"shared file, kept"},
    {"Uninstall|WhyNotEmpty", u"folder not empty"},
    {"Uninstall|WhyLink", u"reached through a link; not followed"},
    {"Uninstall|WhyFolder", u"a folder of that name is there now"},
    {"Uninstall|WhyName", u"the log does not name it in full; not touched"},
    {"Uninstall|WhyFailed", u"could not be removed: %s"},
};

// Folds A to Z only, whatever the locale: 'U' is 85, and 85 - 65 + 97 gives 117, 'u'. Other bytes
// come back unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The lengths must agree before the loop, which indexes both keys by the same i. This also keeps
// "Uninstall|Remove" from matching "Uninstall|Removed".
bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace

std::span<const BuiltInText> BuiltInUninstallTexts() { return kTexts; }

// The text comes back with its "%s" still unfilled, and some texts have none. "uninstall|caption"
// finds u"Uninstall"; a key without the "Uninstall|" prefix matches no row and gives null, which
// the caller must test for.
const char16_t* BuiltInUninstallText(std::string_view key) {
    for (const BuiltInText& text : kTexts)
        if (SameKey(text.Key, key)) return text.Text;
    return nullptr;
}
