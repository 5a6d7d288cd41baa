// The decisions of the wizard pages that do not need a window: kept as
// plain functions so that the tests reach them with tables of cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The licence page's "read to the end" rule. `maximum` is the vertical
// scroll position, in pixels, of the end of the text; Yes is accepted from
// the threshold on: 100 pixels short of the end, or the end itself when
// the text is shorter than that.
uint32_t LicenseScrollThreshold(uint32_t maximum);
bool LicenseScrolledFar(uint32_t maximum, uint32_t position);

// The folder the chooser opens in: `path` with characters taken from its
// end, one at a time, until `folderExists` says yes or nothing is left.
std::u16string DeepestExistingPrefix(std::u16string_view path,
                                     const std::function<bool(std::u16string_view)>& folderExists);

// Whether a program group name stays a folder below the Programs folder.
enum class GroupNameFault {
    None,
    Empty,          // nothing but blanks
    Rooted,         // begins with a backslash (or a slash)
    HasColon,       // a drive or a stream name
    HasParentStep,  // a ".." component
};
GroupNameFault CheckProgramGroupName(std::u16string_view name);

// The suffix the group list gives the groups of the all-users folder, and
// the plain folder name of a list entry.
inline constexpr std::u16string_view kCommonGroupSuffix = u" (Common)";
std::u16string_view GroupFolderName(std::u16string_view entry, bool common);

// Only web and mail addresses may be opened from the About box: anything
// else there would be a program or a file started by the shell.
bool IsOpenableLink(std::u16string_view address);

// The summary page's text. Each label is the looked-up text, null when the
// language files lack the key (the label is then left out, as a missing
// text adds nothing).
struct SummaryTexts {
    const char16_t* Destination = nullptr;  // BigText1
    const char16_t* InstallFor = nullptr;   // BigText2
    const char16_t* AllUsers = nullptr;     // BigText3
    const char16_t* OnlyMe = nullptr;       // BigText4
    const char16_t* Group = nullptr;        // BigText5
    const char16_t* UserInfo = nullptr;     // BigText6
    const char16_t* Name = nullptr;         // BigText7
    const char16_t* Company = nullptr;      // BigText8
};
struct SummaryChoices {
    const char16_t* Destination = u"";
    bool AllUsers = false;
    bool ShowGroup = false;
    const char16_t* Group = u"";
    bool ShowUser = false;
    const char16_t* UserName = u"";
    bool ShowCompany = false;
    const char16_t* CompanyName = u"";
};
// Lines end with CR LF. The text is as long as it needs to be.
std::u16string BuildSummary(const SummaryTexts& texts, const SummaryChoices& choices);

// The space an installation needs and finds: for each drive it writes to
// (the destination's, and the system folder's when that is another), the
// bytes it needs there and the bytes free to the user.
struct DriveSpace {
    std::u16string Drive;  // as the user knows it: "C:\", "\\server\share\"
    uint64_t Needed = 0;
    uint64_t Free = 0;
};
struct SpaceFigures {
    DriveSpace Drives[2];
    size_t Count = 0;
    // Adds `bytes` to the drive `drive`, which is entered with `free` the
    // first time it is named.
    void Add(std::u16string_view drive, uint64_t bytes, uint64_t free);
};
// The first drive with less free space than it needs, or null.
const DriveSpace* ShortOfSpace(const SpaceFigures& figures);

// A size for people: bytes below 1 KB as "N bytes", then "N KB" below
// 10 MB, "N.N MB" below 10 GB and "N.N GB" above, with 1 KB = 1024
// bytes. A space needed is rounded up, a space free down, so that the two
// figures of a drive that is short never look alike.
enum class SizeRounding { Up, Down };
std::u16string FormatSize(uint64_t bytes, SizeRounding rounding);
