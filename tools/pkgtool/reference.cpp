#include "reference.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "format/record_codec.h"

namespace {

// The modes by the runtime's own names for them (format/options_format.h).
constexpr ModeValue kOverwriteModes[] = {
    {"rule", ModeNumber(Overwrite::ByRule),
     "an existing file is replaced only when the package's file is newer by version, or by date when neither has a "
     "version"},
    {"always", ModeNumber(Overwrite::Always),
     "files of NORMAL and OPT1..OPT3 replace existing files without that rule (SYSTEM files keep it)"},
};
constexpr ModeValue kBackgroundColors[] = {
    {"blue", ModeNumber(BackgroundHue::Blue), "blue"},
    {"red", ModeNumber(BackgroundHue::Red), "red"},
    {"green", ModeNumber(BackgroundHue::Green), "green"},
    {"yellow", ModeNumber(BackgroundHue::Yellow), "yellow"},
    {"blue2", ModeNumber(BackgroundHue::Blue2), "blue"},
    {"magenta", ModeNumber(BackgroundHue::Magenta), "magenta"},
    {"teal", ModeNumber(BackgroundHue::Teal), "teal"},
    {"black", ModeNumber(BackgroundHue::Black), "black"},
};
constexpr ModeValue kTitleModes[] = {
    {"name", ModeNumber(TitleShown::Name), "AppName and AppVersion"},
    {"custom", ModeNumber(TitleShown::Custom), "BackgroundTitle"},
    {"logo", ModeNumber(TitleShown::Logo), "the picture LOGO.BMP ([pictures] LOGO)"},
};
constexpr ModeValue kRestartModes[] = {
    {"when_needed", ModeNumber(RestartOffer::WhenNeeded),
     "a restart is offered on the finish page when a file in use waits for it"},
    {"offer", ModeNumber(RestartOffer::Offer), "a restart is always offered on the finish page"},
    {"never", ModeNumber(RestartOffer::Never), "no restart is ever offered; files in use still wait for the next one"},
};
constexpr ModeValue kPreviousVersionModes[] = {
    {"offer_removal", ModeNumber(PreviousVersion::OfferRemoval), "an installed version is found and its removal offered"},
    {"ignore", ModeNumber(PreviousVersion::Ignore), "installed versions are not looked for"},
    {"require_removal", ModeNumber(PreviousVersion::RequireRemoval),
     "an installed version must be removed; declining ends the setup"},
};

#define FIELD(name) #name, offsetof(SetupOptions, name), sizeof(SetupOptions::name)
constexpr std::span<const ModeValue> kNone{};

constexpr OptionField kFields[] = {
    {FIELD(Version), OptionKind::Derived, 512, DefaultRule::Value, kNone, "format version of the options record",
     "always 512"},
    {FIELD(UrlInfoAbout), OptionKind::Text, 0, DefaultRule::Value, kNone,
     "home page: the About box's link and the uninstall entry's \"URLInfoAbout\"", nullptr},
    {FIELD(ContactEmail), OptionKind::Text, 0, DefaultRule::Value, kNone,
     "support e-mail address: the About box (as a mailto: link) and the uninstall entry's \"Contact\"", nullptr},
    {FIELD(AppName), OptionKind::Text, 0, DefaultRule::Value, kNone,
     "product name (required): %APPNAME%, window titles, the key Software\\<Publisher>\\<AppName>, the uninstall "
     "entry's name and \"DisplayName\"",
     nullptr},
    {FIELD(Publisher), OptionKind::Text, 0, DefaultRule::Value, kNone,
     "publisher: the key Software\\<Publisher>\\<AppName>, the uninstall entry's \"Publisher\", the About box", nullptr},
    {FIELD(AppVersion), OptionKind::Text, 0, DefaultRule::Value, kNone,
     "version text: %APPVERSION%, the background title, the uninstall entry's \"DisplayVersion\"", nullptr},
    {FIELD(ProgramGroup), OptionKind::Text, 0, DefaultRule::GroupName, kNone,
     "start-menu folder below %SEL_PROGRAMSDIR% for the shortcuts of location \"group\"; the user may change it on the "
     "program group page",
     nullptr},
    {FIELD(HelpTelephone), OptionKind::Text, 0, DefaultRule::Value, kNone,
     "support telephone: the About box and the uninstall entry's \"HelpTelephone\"", nullptr},
    {FIELD(HelpLink), OptionKind::Text, 0, DefaultRule::Value, kNone, "the uninstall entry's \"HelpLink\"", nullptr},
    {FIELD(UrlUpdateInfo), OptionKind::Text, 0, DefaultRule::Value, kNone, "the uninstall entry's \"URLUpdateInfo\"",
     nullptr},
    {FIELD(DefaultDestPath), OptionKind::Text, 0, DefaultRule::DestPath, kNone,
     "destination folder offered to the user; %VARIABLES% in it are expanded (%PROGRAMFILESDIR% ends in a backslash)",
     nullptr},
    {FIELD(IgnoreLastInstPath), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "do not offer the folder of a previous installation (its \"Last InstPath\") as the destination", nullptr},
    {FIELD(TargetOsMask), OptionKind::OsMask, 0, DefaultRule::AllSystems, kNone,
     "systems the package runs on: a number, or a list of \"win95\", \"win98\", \"win98se\", \"winme\", \"nt4\", "
     "\"win2000\", \"winxp\", \"winxp64\", \"server2003\", \"server2003r2\", \"vista\", \"server2008\", "
     "\"win7\" (Windows 7 and later), \"server2008r2\" (and later servers), \"all\"",
     nullptr},
    {FIELD(OverwriteMode), OptionKind::Mode, 0, DefaultRule::Value, kOverwriteModes,
     "how an existing file at a target is treated", nullptr},
    {FIELD(BackgroundColor), OptionKind::Mode, 0, DefaultRule::Value, kBackgroundColors,
     "colour of the background window's gradient", nullptr},
    {FIELD(BackgroundSolid), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "one band of full colour instead of the gradient", nullptr},
    {FIELD(BackgroundTitleMode), OptionKind::Mode, 0, DefaultRule::Value, kTitleModes,
     "what the background window shows as its title", nullptr},
    {FIELD(BackgroundTitle), OptionKind::Text, 0, DefaultRule::Value, kNone,
     "the background title when BackgroundTitleMode is \"custom\"", nullptr},
    {FIELD(CreateUninstall), OptionKind::Flag, 1, DefaultRule::Value, kNone,
     "write the uninstall log, register the uninstaller PNUNS20.EXE in the uninstall entry and offer its shortcut",
     nullptr},
    {FIELD(NoUninstallShortcut), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "no uninstall shortcut in the program group", nullptr},
    {FIELD(UseWelcomeDlg), OptionKind::Flag, 1, DefaultRule::Value, kNone, "show the welcome page", nullptr},
    {FIELD(UseLicenseDlg), OptionKind::Derived, 0, DefaultRule::Value, kNone, "show the licence page",
     "a [license] table turns the licence page on"},
    {FIELD(UseReadmeDlg), OptionKind::Derived, 0, DefaultRule::Value, kNone, "show the readme page",
     "a [readme] table turns the readme page on"},
    {FIELD(FinishOfferReadme), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "with a [readme]: the finish page offers to open readme.txt (or liesmich.txt) of the destination", nullptr},
    {FIELD(FinishReadmeChecked), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "that check box starts checked", nullptr},
    {FIELD(UseUserInfoDlg), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "show the user information page; the entered name and company are written to the registry afterwards", nullptr},
    {FIELD(AskCompany), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "the user information page asks for the company too", nullptr},
    {FIELD(Opaque3488), OptionKind::Integer, 0, DefaultRule::Value, kNone,
     "free for the package's own use; the setup program does not read it", nullptr},
    {FIELD(UserNameRequired), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "Next stays disabled while the user name is empty", nullptr},
    {FIELD(CompanyRequired), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "Next stays disabled while the company is empty", nullptr},
    {FIELD(Reserved3500), OptionKind::Derived, 0, DefaultRule::Value, kNone, "reserved", "reserved fields stay 0"},
    {FIELD(UseChooseDestDlg), OptionKind::Flag, 1, DefaultRule::Value, kNone,
     "show the destination page (with its folder chooser)", nullptr},
    {FIELD(UseSetupTypeDlg), OptionKind::Flag, 0, DefaultRule::TwoSetupTypes, kNone,
     "show the setup type page; needs [[setup_type]] tables", nullptr},
    {FIELD(Reserved3512), OptionKind::Derived, 0, DefaultRule::Value, kNone, "reserved", "reserved fields stay 0"},
    {FIELD(UseProgManDlg), OptionKind::Flag, 0, DefaultRule::HasShortcuts, kNone,
     "show the program group page; the [[shortcut]] tables and the uninstall shortcut are created only with it",
     nullptr},
    {FIELD(UseStartCopyDlg), OptionKind::Flag, 1, DefaultRule::Value, kNone,
     "show the summary page before the files are copied", nullptr},
    {FIELD(UseFinishDlg), OptionKind::Flag, 1, DefaultRule::Value, kNone,
     "show the finish page after the installation", nullptr},
    {FIELD(LanguageFile), OptionKind::Text, 0, DefaultRule::Value, kNone,
     "\"!lngXXXX.udb\" forces that language file of the package; empty: the user's language is chosen", nullptr},
    {FIELD(SpareText), OptionKind::Text, 0, DefaultRule::Value, kNone,
     "free text, expanded after the wizard; for the extension library's use", nullptr},
    {FIELD(RunAfterEnabled), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "run the programs of RunAfterProgram after the installation", nullptr},
    {FIELD(RunAfterProgram), OptionKind::Texts5, 0, DefaultRule::Value, kNone,
     "up to five programs run in order after the installation (expanded; an empty entry is skipped)", nullptr},
    {FIELD(RunAfterParams), OptionKind::Texts5, 0, DefaultRule::Value, kNone,
     "their parameters, same position (expanded)", nullptr},
    {FIELD(FinishRunProgram), OptionKind::Text, 0, DefaultRule::Value, kNone,
     "program the finish page offers to start; relative to the destination unless it holds a colon (expanded)",
     nullptr},
    {FIELD(FinishRunParams), OptionKind::Text, 0, DefaultRule::Value, kNone, "its parameters (expanded)", nullptr},
    {FIELD(FinishRunChecked), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "the finish page's run-now check box starts checked", nullptr},
    {FIELD(UninstallRunEnabled), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "with CreateUninstall: run UninstallRunProgram first when the application is removed", nullptr},
    {FIELD(UninstallRunProgram), OptionKind::Text, 0, DefaultRule::Value, kNone,
     "that program (expanded at installation)", nullptr},
    {FIELD(UninstallRunParams), OptionKind::Text, 0, DefaultRule::Value, kNone, "its parameters (expanded)", nullptr},
    {FIELD(SetupType1Caption), OptionKind::Derived, 0, DefaultRule::Value, kNone, "caption of setup type 1",
     "the first [[setup_type]] table"},
    {FIELD(SetupType2Enabled), OptionKind::Derived, 0, DefaultRule::Value, kNone, "setup type 2 is offered",
     "a second [[setup_type]] table"},
    {FIELD(SetupType2Caption), OptionKind::Derived, 0, DefaultRule::Value, kNone, "caption of setup type 2",
     "the second [[setup_type]] table"},
    {FIELD(SetupType3Enabled), OptionKind::Derived, 0, DefaultRule::Value, kNone, "setup type 3 is offered",
     "a third [[setup_type]] table"},
    {FIELD(SetupType3Caption), OptionKind::Derived, 0, DefaultRule::Value, kNone, "caption of setup type 3",
     "the third [[setup_type]] table"},
    {FIELD(SetupTypeGroups), OptionKind::Derived, 0, DefaultRule::Value, kNone,
     "which of OPT1..OPT3 each setup type installs", "components of the [[setup_type]] tables"},
    {FIELD(RegistryEntryCount), OptionKind::Derived, 0, DefaultRule::Value, kNone, "number of registry records",
     "counted from the [[registry]] tables"},
    {FIELD(IniEntryCount), OptionKind::Derived, 0, DefaultRule::Value, kNone, "number of INI records",
     "counted from the [[ini]] tables"},
    {FIELD(ShortcutCount), OptionKind::Derived, 0, DefaultRule::Value, kNone, "number of shortcut records",
     "counted from the [[shortcut]] tables"},
    {FIELD(Reserved14368), OptionKind::Derived, 0, DefaultRule::Value, kNone, "reserved", "reserved fields stay 0"},
    {FIELD(ShowSplash), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "show SPLASH.BMP ([pictures] SPLASH) for two seconds while the setup prepares", nullptr},
    {FIELD(RestartMode), OptionKind::Mode, 0, DefaultRule::Value, kRestartModes,
     "when the finish page offers to restart Windows", nullptr},
    {FIELD(ArchiveUncompressed), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "store SETUP.DA_ unpacked: a larger package that starts faster", nullptr},
    {FIELD(AdminRequired), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "NT family: the setup stops unless the user is an administrator", nullptr},
    {FIELD(PreviousVersionMode), OptionKind::Mode, 0, DefaultRule::Value, kPreviousVersionModes,
     "what happens when a version of the product is installed already", nullptr},
    {FIELD(UseProfileSelDlg), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "NT family: show the page that asks whether to install for all users or only the current one", nullptr},
    {FIELD(AllUsers), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "install for all users (common folders, HKLM for root \"PROFILE\"); the default of that page", nullptr},
    {FIELD(AllUsersIfAdmin), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "NT family: all users for administrators, the current user otherwise", nullptr},
    {FIELD(Opaque14404), OptionKind::Integer, 0, DefaultRule::Value, kNone,
     "free for the package's own use; the setup program does not read it", nullptr},
    {FIELD(LicenseForceScroll), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "the licence must be scrolled to its end before it can be accepted", nullptr},
    {FIELD(NoSelfRegistration), OptionKind::Flag, 0, DefaultRule::Value, kNone,
     "do not self-register installed .dll and .ocx files", nullptr},
};
#undef FIELD

// Every field of the record has its entry, in the record's order.
constexpr bool CoversOptions() {
    size_t offset = 0;
    for (const OptionField& f : kFields) {
        if (f.Offset != offset) return false;
        offset += f.Size;
    }
    return offset == sizeof(SetupOptions);
}
static_assert(CoversOptions(), "every field of SetupOptions needs its reference entry, in order");

constexpr TableKey kPackageKeys[] = {
    {"options_file", "\"SETUP.OP_\" or \"SETUP.OPT\"", "\"SETUP.OP_\"", "name of the options file"},
    {"lead", "integer 0..0xFFFFFFFF", "0", "the options file's four lead bytes (not read by the setup program)"},
    {"language_copies", "bool", "true",
     "also write each language under its primary language's name (lng0009.udb for English)"},
};
constexpr TableKey kVariablesKeys[] = {
    {"NAME", "string", "", "defines ${NAME} for every text of the manifest; -D NAME=VALUE overrides it; "
                           "${MANIFEST_DIR} is built in; $${ writes ${"},
};
constexpr TableKey kOptionsKeys[] = {
    {"<field>", "see the options fields below", "see below", "every field of the options record by its name"},
};
constexpr TableKey kTextKeys[] = {
    {"file", "path", "(required)", "the text file"},
    {"format", "\"rich\" or \"plain\"", "rich for .rtf, else plain", "how the page shows it"},
    {"encoding", "\"cp1252\" or \"bytes\"", "\"cp1252\"",
     "cp1252: UTF-8 source converted to code page 1252 (plain texts get CR LF line ends); bytes: stored as they are"},
};
constexpr TableKey kSetupTypeKeys[] = {
    {"caption", "string (255)", "(required)", "the name of the setup type on its page"},
    {"components", "list of \"OPT1\", \"OPT2\", \"OPT3\"", "[]", "the optional groups this type installs"},
};
constexpr TableKey kRegistryKeys[] = {
    {"root", "\"HKCR\", \"HKCU\", \"HKLM\", \"HKU\", \"PROFILE\" (or the long names)", "(required)",
     "PROFILE: HKLM when installing for all users, else HKCU"},
    {"key", "string (260)", "(required)", "key below the root, with backslashes; %VARIABLES% expanded"},
    {"name", "string (259)", "\"\" (the default value)", "value name; expanded"},
    {"type", "\"string\" or \"dword\"", "\"string\"", "kind of value"},
    {"data", "string (511), or integer for dword", "\"\"", "value data; expanded; a dword's data is a decimal number"},
    {"remove_on_uninstall", "bool", "false", "recorded in the uninstall log and removed with the application"},
};
constexpr TableKey kIniKeys[] = {
    {"location", "\"destination\", \"windows\", \"system\", \"path\"", "\"destination\"",
     "folder of the INI file; path: file is a whole path"},
    {"file", "string (259)", "(required)", "INI file name; expanded"},
    {"section", "string (259)", "\"\"", "section; expanded"},
    {"key", "string (259)", "\"\"", "key; expanded"},
    {"value", "string (259)", "\"\"", "value; expanded"},
    {"remove_on_uninstall", "bool", "false", "recorded in the uninstall log and removed with the application"},
};
constexpr TableKey kShortcutKeys[] = {
    {"location", "\"group\", \"desktop\", \"startup\", \"sendto\", \"quicklaunch\"", "\"group\"",
     "where the shortcut goes (group: the program group, created only with UseProgManDlg)"},
    {"name", "string (255)", "(required)", "name without .lnk; may start with a subfolder and a backslash"},
    {"target", "string (259)", "(required)", "target; relative to the destination unless it holds a colon; expanded"},
    {"working_dir", "string (259)", "the target's folder", "working folder; expanded"},
    {"arguments", "string (255)", "\"\"", "arguments; expanded"},
    {"icon_file", "string (259)", "the target's icon", "icon file; relative to the destination unless it holds a colon"},
    {"icon_index", "integer", "0", "icon number in icon_file"},
};
constexpr TableKey kPayloadKeys[] = {
    {"NORMAL", "path", "(empty group)", "folder whose tree is installed into the destination"},
    {"SYSTEM", "path", "(empty group)", "folder installed into the system folder, with shared-library counts"},
    {"OPT1", "path", "(empty group)", "optional group 1, installed into the destination when its setup type says"},
    {"OPT2", "path", "(empty group)", "optional group 2"},
    {"OPT3", "path", "(empty group)", "optional group 3"},
};
constexpr TableKey kFileKeys[] = {
    {"group", "\"NORMAL\", \"SYSTEM\", \"OPT1\", \"OPT2\", \"OPT3\"", "\"NORMAL\"", "the group of the file"},
    {"path", "string", "(required)", "the file's path inside the group, '/' or '\\' separated"},
    {"source", "path", "(none)", "adds this file at path; without it the settings apply to a payload file"},
    {"optional", "bool", "false", "a missing source is left out with a note"},
    {"attributes", "list of names, or integer", "archive (plus readonly for a read-only file)",
     "names add to archive: readonly, hidden, system, archive, temporary, offline, not_content_indexed; [\"normal\"] "
     "alone: none; a number is taken exactly"},
    {"time", "TOML date-time with offset", "the file's modification time", "all three times at once"},
    {"creation_time", "date-time", "time", "creation time"},
    {"last_access_time", "date-time", "time", "last access time"},
    {"last_write_time", "date-time", "time", "last write time"},
    {"no_uninstall", "bool", "false", "the file stays when the application is removed"},
};
constexpr TableKey kLanguagesKeys[] = {
    {"sources", "list of paths", "(required)", "language sources (see languages/english.toml); an English one is needed"},
};
constexpr TableKey kPicturesKeys[] = {
    {"SPLASH", "BMP path", "(none)", "splash picture, shown with ShowSplash"},
    {"LOGO", "BMP path", "(none)", "background title picture, shown with BackgroundTitleMode \"logo\""},
    {"LOGO256", "BMP path", "(none)", "page picture for 256-colour displays"},
    {"LOGO16", "BMP path", "(none)", "page picture for 16-colour displays"},
};
constexpr TableKey kExtensionKeys[] = {
    {"library", "path", "(required)", "extension library, copied into the package as PNEX.DLL"},
};
constexpr TableKey kUninstallerKeys[] = {
    {"program", "path", "(none)", "the uninstaller PNUNS20.EXE, put into the SYSTEM group"},
    {"include", "bool", "CreateUninstall", "whether the package carries the uninstaller"},
    {"optional", "bool", "false", "a missing program is left out with a note"},
};

constexpr TableKey kBuildKeys[] = {
    {"architecture", "\"x86\" or \"x64\"", "\"x86\"",
     "the runtime the package carries: \"x86\", the 32-bit SETUP.EXE and uninstaller, which run on every Windows "
     "(64-bit Windows runs them through WOW64: the files go to Program Files (x86) and SysWOW64, the registry values "
     "to the 32-bit view); \"x64\", the 64-bit ones, for 64-bit Windows only (Program Files, System32, the 64-bit "
     "view); --architecture on the command line overrides it"},
    {"setup_exe", "bool", "true", "put SETUP.EXE (from --setup-exe or the build tree) into the package"},
    {"source_date_epoch", "integer (seconds since 1970)", "SOURCE_DATE_EPOCH of the environment, else none",
     "payload times later than this are set to it, for builds that give the same bytes"},
    {"exclude", "list of patterns", "[]",
     "payload files and folders left out: * and ? within a name, matched against the name, or against the path "
     "below the payload folder when the pattern holds '/' (\"*.pdb\", \"Thumbs.db\", \".git*\")"},
    {"sign", "command with {file}", "(none)",
     "run on SETUP.EXE, PNEX.DLL and the uninstaller before the package is checked; a failure fails the build"},
};

const ManifestTable kTables[] = {
    {"[package]", "the package files", kPackageKeys},
    {"[variables]", "${NAME} variables of the manifest", kVariablesKeys},
    {"[options]", "the options record", kOptionsKeys},
    {"[license]", "the licence page's text (turns the page on)", kTextKeys},
    {"[readme]", "the readme page's text (turns the page on)", kTextKeys},
    {"[[setup_type]]", "one to three setup types", kSetupTypeKeys},
    {"[[registry]]", "a registry value written at installation", kRegistryKeys},
    {"[[ini]]", "an INI line written at installation", kIniKeys},
    {"[[shortcut]]", "a shortcut created at installation", kShortcutKeys},
    {"[payload]", "the folders of the file groups", kPayloadKeys},
    {"[[file]]", "a file added, or the settings of one payload file", kFileKeys},
    {"[languages]", "the package's languages", kLanguagesKeys},
    {"[pictures]", "the package's pictures (Windows BMP files the setup program can show)", kPicturesKeys},
    {"[extension]", "the extension library", kExtensionKeys},
    {"[uninstaller]", "the uninstaller the package carries", kUninstallerKeys},
    {"[build]", "how the package is made: the runtime, reproducible times, exclusions, signing", kBuildKeys},
};

constexpr RuntimeVariable kVariables[] = {
    {"WINDIR", "the Windows folder, with a trailing backslash"},
    {"WINDRIVE", "the drive of the Windows folder, such as C: (no backslash)"},
    {"WINSYSDIR", "the system folder, with a trailing backslash"},
    {"TEMPDIR", "the temporary folder, with a trailing backslash"},
    {"PROGRAMFILESDIR", "the Program Files folder, with a trailing backslash"},
    {"COMMONFILESDIR", "the Common Files folder, with a trailing backslash"},
    {"COMMON_DESKTOPDIR", "the all-users desktop, with a trailing backslash"},
    {"DESKTOPDIR", "the user's desktop, with a trailing backslash"},
    {"FONTSDIR", "the fonts folder, with a trailing backslash"},
    {"COMMON_PROGRAMSDIR", "the all-users start-menu programs folder, with a trailing backslash"},
    {"PROGRAMSDIR", "the user's start-menu programs folder, with a trailing backslash"},
    {"COMMON_STARTMENUDIR", "the all-users start menu, with a trailing backslash"},
    {"STARTMENUDIR", "the user's start menu, with a trailing backslash"},
    {"COMMON_STARTUPDIR", "the all-users startup folder, with a trailing backslash"},
    {"STARTUPDIR", "the user's startup folder, with a trailing backslash"},
    {"QUICKLAUNCH", "the user's quick launch folder, without a trailing backslash"},
    {"COMMON_PERSONALDIR", "the all-users documents folder, with a trailing backslash"},
    {"PERSONALDIR", "the user's documents folder, with a trailing backslash"},
    {"MSOFFICEDIR", "the Office 7.0 to 9.0 folder; undefined (empty) without one"},
    {"SEL_DESKTOPDIR", "after the wizard: the desktop of the chosen users (all or this one)"},
    {"SEL_PROGRAMSDIR", "after the wizard: the programs folder of the chosen users"},
    {"SEL_STARTMENUDIR", "after the wizard: the start menu of the chosen users"},
    {"SEL_STARTUPDIR", "after the wizard: the startup folder of the chosen users"},
    {"SEL_PERSONALDIR", "after the wizard: the documents folder of the chosen users"},
    {"SOURCEDIR", "the folder the package came from (the /S: switch, or the folder of SETUP.EXE), with a backslash"},
    {"SETUPDIR", "the folder of the running SETUP.EXE, with a trailing backslash"},
    {"APPNAME", "AppName"},
    {"APPVERSION", "AppVersion"},
    {"SEL_USERNAME", "the user name entered on the user information page"},
    {"SEL_COMPANYNAME", "the company entered on the user information page"},
    {"SEL_DESTPATH", "after the wizard: the destination folder, with a trailing backslash"},
    {"SEL_DESTPATH_SHORT", "after the wizard: the destination folder's short (8.3) form, with a trailing backslash"},
};

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits that turn one name into the other: a letter inserted, removed,
// changed, or two neighbours swapped.
size_t Distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::string Escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '|') out += "\\|";
        else out += c;
    }
    return out;
}

std::string FieldRow(const OptionField& f) {
    std::string meaning = f.Meaning;
    if (f.Kind == OptionKind::Mode) {
        for (const ModeValue& v : f.Modes) {
            meaning += "; " + std::to_string(v.Value) + " \"" + v.Name + "\": " + v.Meaning;
        }
    }
    if (f.Kind == OptionKind::Derived) meaning += " (not written in [options]: " + std::string(f.SetBy) + ")";
    return "| `" + std::string(f.Name) + "` | " + Escape(f.TypeText()) + " | " + Escape(f.DefaultText()) + " | " +
           Escape(meaning) + " |\n";
}

std::string TableSection(const ManifestTable& t) {
    std::string meaning = t.Meaning;
    meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
    std::string s = "### `" + std::string(t.Name) + "`\n\n" + meaning + ".\n\n| Key | Type | Default | Meaning |\n"
                    "|---|---|---|---|\n";
    for (const TableKey& k : t.Keys) {
        s += "| `" + std::string(k.Name) + "` | " + Escape(k.Type) + " | " + Escape(k.Default) + " | " +
             Escape(k.Meaning) + " |\n";
    }
    return s;
}

std::string Bare(std::string_view name) {
    while (!name.empty() && (name.front() == '[' || name.front() == '%')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ']' || name.back() == '%')) name.remove_suffix(1);
    return std::string(name);
}

}  // namespace

std::string OptionField::TypeText() const {
    switch (Kind) {
        case OptionKind::Text: return "text (" + std::to_string(Capacity()) + ")";
        case OptionKind::Texts5: return "list of up to 5 texts (" + std::to_string(Capacity()) + " each)";
        case OptionKind::Flag: return "bool";
        case OptionKind::Mode: {
            std::string s = "mode " + std::to_string(Modes.front().Value) + ".." + std::to_string(Modes.back().Value) +
                            " or ";
            for (size_t i = 0; i < Modes.size(); ++i) s += std::string(i ? ", " : "") + "\"" + Modes[i].Name + "\"";
            return s;
        }
        case OptionKind::Integer: return "integer (32-bit)";
        case OptionKind::OsMask: return "integer or list of systems";
        case OptionKind::Derived: return "(set by the builder)";
    }
    return "";
}

std::string OptionField::DefaultText() const {
    switch (Default) {
        case DefaultRule::AllSystems: return "all";
        case DefaultRule::TwoSetupTypes: return "true with two or three [[setup_type]] tables, else false";
        case DefaultRule::HasShortcuts: return "true with [[shortcut]] tables, else false";
        case DefaultRule::DestPath: return "%PROGRAMFILESDIR%<AppName>";
        case DefaultRule::GroupName: return "<AppName>";
        case DefaultRule::Value: break;
    }
    switch (Kind) {
        case OptionKind::Flag: return DefaultValue ? "true" : "false";
        case OptionKind::Text:
        case OptionKind::Texts5: return "\"\"";
        case OptionKind::Mode:
            for (const ModeValue& v : Modes) {
                if (v.Value == DefaultValue) return std::to_string(v.Value) + " \"" + v.Name + "\"";
            }
            return std::to_string(DefaultValue);
        default: return std::to_string(DefaultValue);
    }
}

std::span<const OptionField> OptionFields() { return kFields; }

const OptionField* FindOptionField(std::string_view name) {
    for (const OptionField& f : kFields) {
        if (name == f.Name) return &f;
    }
    return nullptr;
}

std::span<const ManifestTable> ManifestTables() { return kTables; }

const ManifestTable* FindManifestTable(std::string_view name) {
    std::string bare = Bare(name);
    for (const ManifestTable& t : kTables) {
        if (Bare(t.Name) == bare) return &t;
    }
    return nullptr;
}

std::span<const RuntimeVariable> RuntimeVariables() { return kVariables; }

bool IsRuntimeVariable(std::string_view name) {
    return std::any_of(std::begin(kVariables), std::end(kVariables),
                       [&](const RuntimeVariable& v) { return name == v.Name; });
}

std::string Closest(std::string_view name, std::span<const std::string> known) {
    std::string best;
    size_t bestDistance = 0;
    for (const std::string& k : known) {
        size_t d = Distance(name, k);
        if (best.empty() || d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    // A third of the name may be wrong, and at least one letter.
    size_t allowed = std::max<size_t>(1, std::min(name.size(), best.size()) / 3);
    return !best.empty() && bestDistance <= allowed ? best : std::string();
}

std::string DidYouMean(std::string_view name, std::span<const std::string> known) {
    std::string c = Closest(name, known);
    return c.empty() ? std::string() : " (did you mean \"" + c + "\"?)";
}

std::string ReferenceMarkdown(std::vector<std::string>* problems) {
    std::string s =
        "# Manifest reference\n\n"
        "Generated by `pkgtool options --markdown` from the builder's own tables; do not edit by hand.\n"
        "`pkgtool options NAME` prints one entry. `pkgtool new DIR` writes a starter manifest.\n\n"
        "A manifest is a TOML file. Relative paths are relative to its folder. `${NAME}` is replaced in every "
        "text by the variable of [variables] or `-D NAME=VALUE` (`$${` writes `${`); a `-D` the manifest does not use "
        "is an error. `%NAME%` in option and record texts is left for the setup program, which replaces it on the "
        "target machine (see the variables below).\n\n"
        "## Tables\n\n";
    for (const ManifestTable& t : kTables) s += TableSection(t) + "\n";
    s += "## Options fields (`[options]`)\n\n"
         "Text sizes are the characters a field holds. A mode takes its number or its name.\n\n"
         "| Field | Type | Default | Meaning |\n|---|---|---|---|\n";
    for (const OptionField& f : kFields) {
        if (problems && (f.Meaning == nullptr || *f.Meaning == 0)) {
            problems->push_back(std::string("options field ") + f.Name + " has no description");
        }
        if (problems && f.Kind == OptionKind::Derived && (f.SetBy == nullptr || *f.SetBy == 0)) {
            problems->push_back(std::string("options field ") + f.Name + " does not say how it is set");
        }
        s += FieldRow(f);
    }
    s += "\n## Variables of the setup program\n\n"
         "Written `%NAME%` in texts the setup program expands: DefaultDestPath, the registry, INI and shortcut "
         "records, the programs to run. Names are case-sensitive; `%%` writes one percent sign.\n\n"
         "| Variable | Value |\n|---|---|\n";
    for (const RuntimeVariable& v : kVariables) s += "| `%" + std::string(v.Name) + "%` | " + Escape(v.Meaning) + " |\n";
    if (problems) {
        for (const ManifestTable& t : kTables) {
            for (const TableKey& k : t.Keys) {
                if (*k.Meaning == 0) problems->push_back(std::string(t.Name) + " " + k.Name + " has no description");
            }
        }
    }
    return s;
}

std::string ReferenceEntry(std::string_view name) {
    if (const OptionField* f = FindOptionField(name)) {
        return "| Field | Type | Default | Meaning |\n|---|---|---|---|\n" + FieldRow(*f);
    }
    if (const ManifestTable* t = FindManifestTable(name)) return TableSection(*t);
    std::string bare = Bare(name);
    for (const RuntimeVariable& v : kVariables) {
        if (bare == v.Name) return "%" + bare + "%: " + v.Meaning + "\n";
    }
    return {};
}

std::string StarterManifest(std::string_view appName) {
    std::string name(appName);
    return "# The package manifest of " + name +
           ". `pkgtool options` lists every setting; docs/manifest.md explains them.\n"
           "# Build it with:  pkgtool build setup.toml out\n"
           "\n"
           "[options]\n"
           "AppName = \"" + name + "\"\n"
           "AppVersion = \"1.0\"\n"
           "Publisher = \"" + name + " Authors\"\n"
           "# The destination the user is offered (default: %PROGRAMFILESDIR%<AppName>).\n"
           "DefaultDestPath = \"%PROGRAMFILESDIR%" + name + "\"\n"
           "# Welcome, destination, summary and finish pages are on, and an uninstaller is registered;\n"
           "# turn any of them off here, e.g. UseWelcomeDlg = false.\n"
           "\n"
           "[languages]\n"
           "# English is needed (lng0009.udb is every package's fallback); add more sources for more languages.\n"
           "sources = [\"english.toml\"]\n"
           "\n"
           "[payload]\n"
           "# Everything below app/ is installed into the destination.\n"
           "NORMAL = \"app\"\n"
           "\n"
           "[[shortcut]]\n"
           "# A start-menu shortcut in the program group (the program group page is on with shortcuts).\n"
           "name = \"" + name + "\"\n"
           "target = \"%SEL_DESTPATH%readme.txt\"\n"
           "\n"
           "[[registry]]\n"
           "root = \"PROFILE\"\n"
           "key = \"Software\\\\" + name + "\"\n"
           "name = \"InstallDir\"\n"
           "data = \"%SEL_DESTPATH%\"\n"
           "remove_on_uninstall = true\n";
}
