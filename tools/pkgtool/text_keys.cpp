/*
 * Holds the list of text keys a language must supply and checks that texts used as formats fit the
 * arguments they are given. A second table gives the argument count for those keys whose text is a
 * format; a key absent from it is treated as plain text. The check looks the key up there first
 * and scans the text only when an entry is found, so percent signs in other texts are not
 * restricted.
 */
#include "text_keys.h"

#include <array>

#include "format/language_format.h"

namespace {

// A key is either a single word or a group and a name joined by '|', and the bar is part of the
// key. A new key that is also used as a format needs an entry in kFormatKeys too, or its
// directives go unchecked.
constexpr std::string_view kKeys[] = {
    // Page and dialog wording.
    "AbortDlg|Topic", "AbortDlg|Text1", "AbortDlg|Text2", "AbortDlg|Text3",
    "AboutDlg|Topic", "AboutDlg|CreatedUsing",
    "ChooseDestDlg|Topic", "ChooseDestDlg|Text1", "ChooseDestDlg|Text2", "ChooseDestDlg|Text3",
    "ChooseDestDlg|Text4", "ChooseDestDlg|InvalidPath",
    "CopyingDlg|Topic", "CopyingDlg|1", "CopyingDlg|2", "CopyingDlg|3", "CopyingDlg|4", "CopyingDlg|5",
    "CopyingDlg|6", "CopyingDlg|7", "CopyingDlg|8", "CopyingDlg|9", "CopyingDlg|RollBack",
    "EditDestPathDlg|Text1",
    "FinishDlg|Topic", "FinishDlg|Text1", "FinishDlg|FilesLocked", "FinishDlg|RunNow", "FinishDlg|ViewReadme",
    "FinishDlg|RestartNow",
    "LanguageDlg|Topic", "LanguageDlg|Text1",
    "LicenseDlg|Topic", "LicenseDlg|Text1", "LicenseDlg|Text2", "LicenseDlg|ForceScroll",
    "MainWnd|Topic",
    "PrepareDlg|Topic", "PrepareDlg|PleaseWait",
    "ProfilesDlg|Topic", "ProfilesDlg|Text1", "ProfilesDlg|Text2", "ProfilesDlg|AllUsers",
    "ProfilesDlg|OnlyThisUser",
    "ReadmeDlg|Topic", "ReadmeDlg|Text1",
    "SetupTypeDlg|Topic", "SetupTypeDlg|Text1", "SetupTypeDlg|Text2", "SetupTypeDlg|Custom",
    "StartCopyDlg|Topic", "StartCopyDlg|Text1", "StartCopyDlg|Text2", "StartCopyDlg|BigText1",
    "StartCopyDlg|BigText2", "StartCopyDlg|BigText3", "StartCopyDlg|BigText4", "StartCopyDlg|BigText5",
    "StartCopyDlg|BigText6", "StartCopyDlg|BigText7", "StartCopyDlg|BigText8", "StartCopyDlg|BigText9",
    "StartMenuDlg|Topic", "StartMenuDlg|Text1", "StartMenuDlg|Text2", "StartMenuDlg|Text3",
    "StartMenuDlg|InvalidName",
    "UserInfoDlg|Topic", "UserInfoDlg|Text1", "UserInfoDlg|Name", "UserInfoDlg|Company",
    "WelcomeDlg|Topic", "WelcomeDlg|Text1", "WelcomeDlg|Text2", "WelcomeDlg|Text3", "WelcomeDlg|Text4",
    "Template|UninstallLink",
    // Buttons and single words.
    "About", "Browse", "Cancel", "DestinationDir", "ExitSetup", "Finish", "No", "Ok", "Yes", "WizardBack",
    "WizardNext",
    // Questions.
    "CreateDirQuestion", "Question|OldVersion", "Question|OldVersionForceUninstall",
    // Errors.
    "ErrorText|Aborted", "ErrorText|Unfinished", "ErrorText|AdminRequired", "ErrorText|BrokenDat", "ErrorText|BrokenOpt",
    "ErrorText|CreateDirErr", "ErrorText|DialogError", "ErrorText|FileError", "ErrorText|NotTargetOS",
    "ErrorText|RichEdDLLs", "ErrorText|TempFileErr", "ErrorText|TempFileTimeErr", "ErrorText|WindowError",
    "ErrorText|OldVersionFailed", "ErrorText|NoSpace", "ErrorText|NotWritten", "ChooseDestDlg|Space",
    // The uninstaller, which reads the language copies beside its log.
    "Uninstall|Caption", "Uninstall|Topic", "Uninstall|Confirm", "Uninstall|Progress", "Uninstall|Removed",
    "Uninstall|Incomplete", "Uninstall|LeftIntro", "Uninstall|More", "Uninstall|Restart", "Uninstall|SharedFile",
    "Uninstall|AdminRequired", "Uninstall|NoLog", "Uninstall|BadLog", "Uninstall|WhyInUse", "Uninstall|WhyShared",
    "Uninstall|WhyKept", "Uninstall|WhyNotEmpty", "Uninstall|WhyLink", "Uninstall|WhyFolder", "Uninstall|WhyName",
    "Uninstall|WhyFailed", "Uninstall|Tampered", "Uninstall|Unprotected",
};

struct FormatKey {
    // Spelled as in kKeys. Nothing ties the two tables together at compile time, so a key renamed
    // in one must be renamed in the other.
    std::string_view Key;
    // The highest number of "%s" the text may hold. It has to agree with the number of arguments
    // passed where the text is formatted.
    int Arguments;
};

// The welcome text gets the product name twice; the others one argument
// each (the uninstaller's: a product name, a path, a number or an error).
constexpr FormatKey kFormatKeys[] = {
    {"WelcomeDlg|Text1", 2},      {"ChooseDestDlg|Text1", 1}, {"EditDestPathDlg|Text1", 1},
    {"FinishDlg|Text1", 1},       {"PrepareDlg|PleaseWait", 1}, {"ErrorText|Aborted", 1},
    {"Template|UninstallLink", 1}, {"ErrorText|Unfinished", 1}, {"ChooseDestDlg|Space", 2},
    {"ErrorText|NoSpace", 3},
    {"Uninstall|Topic", 1},       {"Uninstall|Confirm", 1},   {"Uninstall|Progress", 1},
    {"Uninstall|Removed", 1},     {"Uninstall|Incomplete", 1}, {"Uninstall|More", 1},
    {"Uninstall|SharedFile", 1},  {"Uninstall|AdminRequired", 1}, {"Uninstall|NoLog", 1},
    {"Uninstall|BadLog", 1},      {"Uninstall|WhyFailed", 1}, {"Uninstall|Tampered", 1},
    {"Uninstall|Unprotected", 1},
};

}  // namespace

// The span refers to a constant array with static lifetime, so callers may keep it.
std::span<const std::string_view> RequiredTextKeys() { return kKeys; }

// Compares through TextKeyEquals, so that keys match by the language format's own rule and not by
// a separate one here. The result -1 means the text is not a format, which differs from a format
// that takes 0 arguments.
int FormatArgumentCount(std::string_view key) {
    for (const auto& f : kFormatKeys) {
        if (TextKeyEquals(f.Key, key)) return f.Arguments;
    }
    return -1;
}

// Returns an empty string when the text is acceptable, otherwise a message for the author. With
// one argument allowed, "100%% of %s" passes, "50% off" is refused at the percent sign, and "%s of
// %s" is refused for holding 2.
std::string CheckTextDirectives(std::string_view key, std::u16string_view text) {
    int allowed = FormatArgumentCount(key);
    if (allowed < 0) return {};
    int used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        // The escaped percent is tested first and both characters are skipped. In "%%s" the second
        // '%' must not be taken as the start of a "%s", so that text uses no argument.
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u's') {
            ++used;
            ++i;
            continue;
        }
        // Also reached when '%' is the last character, since both tests above need a following
        // one. Other directives such as "%d" end here too, because the arguments are meant for
        // "%s" alone.
        return "the text is used as a format and holds a '%' that is neither \"%s\" nor \"%%\" "
               "(write \"%%\" for a percent sign)";
    }
    // Using fewer than allowed is accepted, so a translation may leave a name out. Using more is
    // refused, because a printf-style call would then read an argument that was not passed.
    if (used > allowed) {
        return "the text is used as a format with " + std::to_string(allowed) + " argument" +
               (allowed == 1 ? "" : "s") + " but holds " + std::to_string(used) + " \"%s\"";
    }
    return {};
}
