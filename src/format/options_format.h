// The options stream: the unpacked content of "SETUP.OP_" / "SETUP.OPT".
//
//   lead (4 bytes, not interpreted)
//   SetupOptions (14416 bytes)
//   licence block, only when UseLicenseDlg is nonzero
//   readme block, only when UseReadmeDlg is nonzero
//   uint32 count + RegistryEntry records (2076 bytes each)
//   uint32 count + IniEntry records (2088 bytes each)
//   uint32 count + ShortcutEntry records (2596 bytes each)
//   (anything after the last record is ignored)
//
// A text block is a marker byte ('L' licence, 'R' readme), a format byte
// ('R' = rich text), a uint32 length n and n bytes of ANSI text. When the
// flag is set but the byte in the marker's place is not the marker, that
// byte is consumed and no text is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/record_codec.h"

constexpr int32_t kOptionsVersion = 512;
constexpr uint8_t kLicenseMarker = 'L';
constexpr uint8_t kReadmeMarker = 'R';
constexpr uint8_t kRichTextFormat = 'R';
constexpr uint8_t kPlainTextFormat = 'T';  // any byte but 'R' means plain text
constexpr size_t kOptionsLeadSize = 4;

// The main record. Wide fields are UTF-16 with their terminator inside the
// field; int32 fields are flags (nonzero = yes) unless noted.
struct SetupOptions {
    int32_t Version;
    char16_t UrlInfoAbout[256];
    char16_t ContactEmail[100];
    char16_t AppName[80];
    char16_t Publisher[80];
    char16_t AppVersion[20];
    char16_t ProgramGroup[260];
    char16_t HelpTelephone[64];
    char16_t HelpLink[256];
    char16_t UrlUpdateInfo[256];
    char16_t DefaultDestPath[260];
    int32_t IgnoreLastInstPath;
    uint32_t TargetOsMask;
    int32_t OverwriteMode;
    int32_t BackgroundColor;
    int32_t BackgroundSolid;
    int32_t BackgroundTitleMode;
    char16_t BackgroundTitle[80];
    int32_t CreateUninstall;
    int32_t NoUninstallShortcut;
    int32_t UseWelcomeDlg;
    int32_t UseLicenseDlg;
    int32_t UseReadmeDlg;
    int32_t FinishOfferReadme;
    int32_t FinishReadmeChecked;
    int32_t UseUserInfoDlg;
    int32_t AskCompany;
    int32_t Opaque3488;
    int32_t UserNameRequired;
    int32_t CompanyRequired;
    int32_t Reserved3500;
    int32_t UseChooseDestDlg;
    int32_t UseSetupTypeDlg;
    int32_t Reserved3512;
    int32_t UseProgManDlg;
    int32_t UseStartCopyDlg;
    int32_t UseFinishDlg;
    char16_t LanguageFile[522];
    char16_t SpareText[512];
    int32_t RunAfterEnabled;
    char16_t RunAfterProgram[5][256];
    char16_t RunAfterParams[5][256];
    char16_t FinishRunProgram[256];
    char16_t FinishRunParams[256];
    int32_t FinishRunChecked;
    int32_t UninstallRunEnabled;
    char16_t UninstallRunProgram[256];
    char16_t UninstallRunParams[256];
    char16_t SetupType1Caption[256];
    int32_t SetupType2Enabled;
    char16_t SetupType2Caption[256];
    int32_t SetupType3Enabled;
    char16_t SetupType3Caption[256];
    int32_t SetupTypeGroups[3][3];  // [setup type][OPT1..OPT3]
    uint32_t RegistryEntryCount;
    uint32_t IniEntryCount;
    uint32_t ShortcutCount;
    int32_t Reserved14368;
    int32_t ShowSplash;
    int32_t RestartMode;
    int32_t ArchiveUncompressed;
    int32_t AdminRequired;
    int32_t PreviousVersionMode;
    int32_t UseProfileSelDlg;
    int32_t AllUsers;
    int32_t AllUsersIfAdmin;
    int32_t Opaque14404;
    int32_t LicenseForceScroll;
    int32_t NoSelfRegistration;
};

// The modes of the options record and of its lists, by the names the
// package builder's reference gives them (and a manifest may write). The
// fields stay plain numbers, since a file may hold any: AsMode reads a
// field as its mode, and a number no mode names compares unequal to all.
enum class Overwrite : int32_t {  // OverwriteMode
    ByRule = 0,                   // only when the version and date rule agrees
    Always = 1,                   // files of the groups other than "SYSTEM" replace existing ones
};
enum class BackgroundHue : int32_t {  // BackgroundColor
    Blue = 0,
    Red = 1,
    Green = 2,
    Yellow = 3,
    Blue2 = 4,
    Magenta = 5,
    Teal = 6,
    Black = 7,
};
enum class TitleShown : int32_t {  // BackgroundTitleMode
    Name = 0,                      // AppName and AppVersion
    Custom = 1,                    // BackgroundTitle
    Logo = 2,                      // the picture LOGO.BMP
};
enum class RestartOffer : int32_t {  // RestartMode
    WhenNeeded = 0,                  // when a file in use waits for the restart
    Offer = 1,                       // always
    Never = 2,
};
enum class PreviousVersion : int32_t {  // PreviousVersionMode
    OfferRemoval = 0,
    Ignore = 1,                         // installed versions are not looked for
    RequireRemoval = 2,                 // declining the removal ends the setup
};
enum class IniLocation : int32_t {  // IniEntry::Location: the folder of FileName
    Destination = 0,                // SEL_DESTPATH
    WindowsFolder = 1,              // WINDIR
    SystemFolder = 2,               // WINSYSDIR
    AsWritten = 3,                  // FileName is the whole path
};
enum class ShortcutLocation : int32_t {  // ShortcutEntry::Location
    ProgramGroup = 0,
    Desktop = 1,
    Startup = 2,
    SendTo = 3,
    QuickLaunch = 4,
};

template <class Mode>
constexpr Mode AsMode(int32_t field) {
    return static_cast<Mode>(field);
}
template <class Mode>
constexpr int32_t ModeNumber(Mode mode) {
    return static_cast<int32_t>(mode);
}

// TargetOsMask bits.
enum TargetOsBits : uint32_t {
    kOsWin95 = 1,
    kOsWin98 = 2,
    kOsNt4 = 4,
    kOsWin2000 = 8,
    kOsWin98SE = 16,
    kOsWinMe = 32,
    kOsWinXP = 64,
    kOsServer2003 = 128,
    kOsVista = 256,
    kOsServer2008 = 512,
    kOsServer2003R2 = 1024,
    kOsWinXPx64 = 2048,
    kOsServer2008R2 = 4096,
    kOsWin7 = 8192,
};

// RegistryEntry::RootKey codes.
enum RegistryRootCode : int8_t {
    kRootClassesRoot = 0,
    kRootCurrentUser = 1,
    kRootLocalMachine = 2,
    kRootUsers = 3,
    kRootByProfile = 4,
};

struct RegistryEntry {
    int8_t RootKey;
    uint8_t Reserved1;
    char16_t KeyPath[261];
    int32_t IsString;
    char16_t ValueName[260];
    char16_t ValueData[512];
    int32_t RemoveOnUninstall;
};

struct IniEntry {
    int32_t Location;  // 0 SEL_DESTPATH, 1 WINDIR, 2 WINSYSDIR, 3 FileName as written
    char16_t FileName[260];
    char16_t Section[260];
    char16_t Key[260];
    char16_t Value[260];
    int32_t RemoveOnUninstall;
};

struct ShortcutEntry {
    int32_t Location;  // 0 program group, 1 desktop, 2 startup, 3 SendTo, 4 quick launch
    char16_t Name[256];
    char16_t Target[260];
    char16_t WorkingDir[260];
    char16_t Arguments[256];
    int32_t HasIcon;
    char16_t IconFile[260];
    int32_t IconIndex;
};

SETUP_RECORD_FIELDS(SetupOptions,
    SETUP_FIELD(Version) SETUP_FIELD(UrlInfoAbout) SETUP_FIELD(ContactEmail) SETUP_FIELD(AppName)
    SETUP_FIELD(Publisher) SETUP_FIELD(AppVersion) SETUP_FIELD(ProgramGroup) SETUP_FIELD(HelpTelephone)
    SETUP_FIELD(HelpLink) SETUP_FIELD(UrlUpdateInfo) SETUP_FIELD(DefaultDestPath)
    SETUP_FIELD(IgnoreLastInstPath) SETUP_FIELD(TargetOsMask) SETUP_FIELD(OverwriteMode)
    SETUP_FIELD(BackgroundColor) SETUP_FIELD(BackgroundSolid) SETUP_FIELD(BackgroundTitleMode)
    SETUP_FIELD(BackgroundTitle) SETUP_FIELD(CreateUninstall) SETUP_FIELD(NoUninstallShortcut)
    SETUP_FIELD(UseWelcomeDlg) SETUP_FIELD(UseLicenseDlg) SETUP_FIELD(UseReadmeDlg)
    SETUP_FIELD(FinishOfferReadme) SETUP_FIELD(FinishReadmeChecked) SETUP_FIELD(UseUserInfoDlg)
    SETUP_FIELD(AskCompany) SETUP_FIELD(Opaque3488) SETUP_FIELD(UserNameRequired)
    SETUP_FIELD(CompanyRequired) SETUP_FIELD(Reserved3500) SETUP_FIELD(UseChooseDestDlg)
    SETUP_FIELD(UseSetupTypeDlg) SETUP_FIELD(Reserved3512) SETUP_FIELD(UseProgManDlg)
    SETUP_FIELD(UseStartCopyDlg) SETUP_FIELD(UseFinishDlg) SETUP_FIELD(LanguageFile) SETUP_FIELD(SpareText)
    SETUP_FIELD(RunAfterEnabled) SETUP_FIELD(RunAfterProgram) SETUP_FIELD(RunAfterParams)
    SETUP_FIELD(FinishRunProgram) SETUP_FIELD(FinishRunParams) SETUP_FIELD(FinishRunChecked)
    SETUP_FIELD(UninstallRunEnabled) SETUP_FIELD(UninstallRunProgram) SETUP_FIELD(UninstallRunParams)
    SETUP_FIELD(SetupType1Caption) SETUP_FIELD(SetupType2Enabled) SETUP_FIELD(SetupType2Caption)
    SETUP_FIELD(SetupType3Enabled) SETUP_FIELD(SetupType3Caption) SETUP_FIELD(SetupTypeGroups)
    SETUP_FIELD(RegistryEntryCount) SETUP_FIELD(IniEntryCount) SETUP_FIELD(ShortcutCount)
    SETUP_FIELD(Reserved14368) SETUP_FIELD(ShowSplash) SETUP_FIELD(RestartMode)
    SETUP_FIELD(ArchiveUncompressed) SETUP_FIELD(AdminRequired) SETUP_FIELD(PreviousVersionMode)
    SETUP_FIELD(UseProfileSelDlg) SETUP_FIELD(AllUsers) SETUP_FIELD(AllUsersIfAdmin)
    SETUP_FIELD(Opaque14404) SETUP_FIELD(LicenseForceScroll) SETUP_FIELD(NoSelfRegistration));

SETUP_RECORD_FIELDS(RegistryEntry,
    SETUP_FIELD(RootKey) SETUP_FIELD(Reserved1) SETUP_FIELD(KeyPath) SETUP_FIELD(IsString)
    SETUP_FIELD(ValueName) SETUP_FIELD(ValueData) SETUP_FIELD(RemoveOnUninstall));

SETUP_RECORD_FIELDS(IniEntry,
    SETUP_FIELD(Location) SETUP_FIELD(FileName) SETUP_FIELD(Section) SETUP_FIELD(Key) SETUP_FIELD(Value)
    SETUP_FIELD(RemoveOnUninstall));

SETUP_RECORD_FIELDS(ShortcutEntry,
    SETUP_FIELD(Location) SETUP_FIELD(Name) SETUP_FIELD(Target) SETUP_FIELD(WorkingDir) SETUP_FIELD(Arguments)
    SETUP_FIELD(HasIcon) SETUP_FIELD(IconFile) SETUP_FIELD(IconIndex));

static_assert(sizeof(SetupOptions) == 14416);
static_assert(offsetof(SetupOptions, UrlInfoAbout) == 4);
static_assert(offsetof(SetupOptions, ContactEmail) == 516);
static_assert(offsetof(SetupOptions, AppName) == 716);
static_assert(offsetof(SetupOptions, Publisher) == 876);
static_assert(offsetof(SetupOptions, AppVersion) == 1036);
static_assert(offsetof(SetupOptions, ProgramGroup) == 1076);
static_assert(offsetof(SetupOptions, HelpTelephone) == 1596);
static_assert(offsetof(SetupOptions, HelpLink) == 1724);
static_assert(offsetof(SetupOptions, UrlUpdateInfo) == 2236);
static_assert(offsetof(SetupOptions, DefaultDestPath) == 2748);
static_assert(offsetof(SetupOptions, IgnoreLastInstPath) == 3268);
static_assert(offsetof(SetupOptions, TargetOsMask) == 3272);
static_assert(offsetof(SetupOptions, OverwriteMode) == 3276);
static_assert(offsetof(SetupOptions, BackgroundColor) == 3280);
static_assert(offsetof(SetupOptions, BackgroundSolid) == 3284);
static_assert(offsetof(SetupOptions, BackgroundTitleMode) == 3288);
static_assert(offsetof(SetupOptions, BackgroundTitle) == 3292);
static_assert(offsetof(SetupOptions, CreateUninstall) == 3452);
static_assert(offsetof(SetupOptions, NoUninstallShortcut) == 3456);
static_assert(offsetof(SetupOptions, UseWelcomeDlg) == 3460);
static_assert(offsetof(SetupOptions, UseLicenseDlg) == 3464);
static_assert(offsetof(SetupOptions, UseReadmeDlg) == 3468);
static_assert(offsetof(SetupOptions, FinishOfferReadme) == 3472);
static_assert(offsetof(SetupOptions, FinishReadmeChecked) == 3476);
static_assert(offsetof(SetupOptions, UseUserInfoDlg) == 3480);
static_assert(offsetof(SetupOptions, AskCompany) == 3484);
static_assert(offsetof(SetupOptions, Opaque3488) == 3488);
static_assert(offsetof(SetupOptions, UserNameRequired) == 3492);
static_assert(offsetof(SetupOptions, CompanyRequired) == 3496);
static_assert(offsetof(SetupOptions, Reserved3500) == 3500);
static_assert(offsetof(SetupOptions, UseChooseDestDlg) == 3504);
static_assert(offsetof(SetupOptions, UseSetupTypeDlg) == 3508);
static_assert(offsetof(SetupOptions, Reserved3512) == 3512);
static_assert(offsetof(SetupOptions, UseProgManDlg) == 3516);
static_assert(offsetof(SetupOptions, UseStartCopyDlg) == 3520);
static_assert(offsetof(SetupOptions, UseFinishDlg) == 3524);
static_assert(offsetof(SetupOptions, LanguageFile) == 3528);
static_assert(offsetof(SetupOptions, SpareText) == 4572);
static_assert(offsetof(SetupOptions, RunAfterEnabled) == 5596);
static_assert(offsetof(SetupOptions, RunAfterProgram) == 5600);
static_assert(offsetof(SetupOptions, RunAfterParams) == 8160);
static_assert(offsetof(SetupOptions, FinishRunProgram) == 10720);
static_assert(offsetof(SetupOptions, FinishRunParams) == 11232);
static_assert(offsetof(SetupOptions, FinishRunChecked) == 11744);
static_assert(offsetof(SetupOptions, UninstallRunEnabled) == 11748);
static_assert(offsetof(SetupOptions, UninstallRunProgram) == 11752);
static_assert(offsetof(SetupOptions, UninstallRunParams) == 12264);
static_assert(offsetof(SetupOptions, SetupType1Caption) == 12776);
static_assert(offsetof(SetupOptions, SetupType2Enabled) == 13288);
static_assert(offsetof(SetupOptions, SetupType2Caption) == 13292);
static_assert(offsetof(SetupOptions, SetupType3Enabled) == 13804);
static_assert(offsetof(SetupOptions, SetupType3Caption) == 13808);
static_assert(offsetof(SetupOptions, SetupTypeGroups) == 14320);
static_assert(offsetof(SetupOptions, RegistryEntryCount) == 14356);
static_assert(offsetof(SetupOptions, IniEntryCount) == 14360);
static_assert(offsetof(SetupOptions, ShortcutCount) == 14364);
static_assert(offsetof(SetupOptions, Reserved14368) == 14368);
static_assert(offsetof(SetupOptions, ShowSplash) == 14372);
static_assert(offsetof(SetupOptions, RestartMode) == 14376);
static_assert(offsetof(SetupOptions, ArchiveUncompressed) == 14380);
static_assert(offsetof(SetupOptions, AdminRequired) == 14384);
static_assert(offsetof(SetupOptions, PreviousVersionMode) == 14388);
static_assert(offsetof(SetupOptions, UseProfileSelDlg) == 14392);
static_assert(offsetof(SetupOptions, AllUsers) == 14396);
static_assert(offsetof(SetupOptions, AllUsersIfAdmin) == 14400);
static_assert(offsetof(SetupOptions, Opaque14404) == 14404);
static_assert(offsetof(SetupOptions, LicenseForceScroll) == 14408);
static_assert(offsetof(SetupOptions, NoSelfRegistration) == 14412);

static_assert(sizeof(RegistryEntry) == 2076);
static_assert(offsetof(RegistryEntry, KeyPath) == 2);
static_assert(offsetof(RegistryEntry, IsString) == 524);
static_assert(offsetof(RegistryEntry, ValueName) == 528);
static_assert(offsetof(RegistryEntry, ValueData) == 1048);
static_assert(offsetof(RegistryEntry, RemoveOnUninstall) == 2072);

static_assert(sizeof(IniEntry) == 2088);
static_assert(offsetof(IniEntry, FileName) == 4);
static_assert(offsetof(IniEntry, Section) == 524);
static_assert(offsetof(IniEntry, Key) == 1044);
static_assert(offsetof(IniEntry, Value) == 1564);
static_assert(offsetof(IniEntry, RemoveOnUninstall) == 2084);

static_assert(sizeof(ShortcutEntry) == 2596);
static_assert(offsetof(ShortcutEntry, Name) == 4);
static_assert(offsetof(ShortcutEntry, Target) == 516);
static_assert(offsetof(ShortcutEntry, WorkingDir) == 1036);
static_assert(offsetof(ShortcutEntry, Arguments) == 1556);
static_assert(offsetof(ShortcutEntry, HasIcon) == 2068);
static_assert(offsetof(ShortcutEntry, IconFile) == 2072);
static_assert(offsetof(ShortcutEntry, IconIndex) == 2592);

// A licence or readme text: ANSI bytes exactly as stored (no terminator
// counted; std::string adds one for c_str()).
struct OptionsText {
    bool IsRich = false;
    std::string Text;
};

// The whole options stream in memory.
struct OptionsData {
    uint32_t Lead = 0;
    SetupOptions Main{};
    std::optional<OptionsText> License;  // absent: flag clear, or a wrong marker byte
    std::optional<OptionsText> Readme;
    std::vector<RegistryEntry> RegistryEntries;
    std::vector<IniEntry> IniEntries;
    std::vector<ShortcutEntry> Shortcuts;
};

enum class OptionsError {
    None,
    Truncated,       // the stream ends inside the lead, the main record, a block, a count or a record
    BadVersion,      // Version is not 512
    OutOfMemory,
};

// Reads an options stream. On success `out` holds the stream's content
// (every wide field of the records ends with a zero in its last unit, even
// when the file left none there),
// with the three count fields of Main set to the counts that follow the
// text blocks. On failure `out` is reset to an empty object (no lists, no
// texts), so a failed first attempt leaves nothing behind for the second.
bool ParseOptionsStream(std::span<const uint8_t> stream, OptionsData& out, OptionsError* error = nullptr);

// Writes the exact layout. A text block is written when its flag in Main
// is nonzero; the count fields of the main record are written as the list
// sizes. Fails (leaving `out` untouched) when a flag and its text disagree
// (flag set without text, or text without flag) or a size does not fit
// in 32 bits.
bool SerializeOptionsStream(const OptionsData& data, std::vector<uint8_t>& out);

const char* OptionsErrorText(OptionsError error);
