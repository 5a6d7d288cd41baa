/*
 * Turns a parsed uninstall log into the ordered work of a removal, and answers the registry and
 * INI questions that come up while it is carried out. PlanRemoval first judges the header and the
 * single application record, then sorts record indices into lists, holds them against the bounds
 * and orders the folders last. The plan holds positions in the log's record list, so it fits only
 * that log, unchanged. KeyAndParents and IsSharedKey work as a pair: the remover climbs from a key
 * to its parents and stops at the first shared one.
 */
#include "uninstaller/removal_plan.h"

#include <algorithm>
#include <iterator>

#include "format/path_rules.h"
#include "format/text16.h"
#include "options/destination.h"

namespace {

// Serves only to compare: a folder has more leading folders than the one that holds it, so it gets
// the higher number.
size_t Depth(std::u16string_view path) { return LeadingFolders(path).size() + 1; }

// Null when the record holds another payload type. InBounds dereferences the result at once, so
// there the record's kind and payload must agree.
template <class Payload>
const Payload* PayloadOf(const LogRecord& record) {
    return std::get_if<Payload>(&record.Payload);
}

// Whether a file record leads where the installation writes files.
bool InBounds(const LogRecord& record, const RemovalPlan& plan, const std::vector<std::u16string>& folders,
              const RemovalBounds& bounds) {
    // An empty folder contains nothing: a SystemFolder left unset admits no path.
    auto within = [&](std::u16string_view path, std::u16string_view folder) {
        return !folder.empty() && IsWithinFolder(path, folder, bounds.Equals);
    };
    auto inAny = [&](std::u16string_view path, const std::vector<std::u16string>& list) {
        return std::any_of(list.begin(), list.end(), [&](const std::u16string& f) { return within(path, f); });
    };
    switch (record.Kind) {
    case LogRecordKind::InstalledFile: {
        const std::u16string_view path = FieldText(PayloadOf<LogPathPayload>(record)->Path);
        return within(path, plan.Destination) || inAny(path, folders) || inAny(path, bounds.ShortcutFolders);
    }
    // Stricter than for installed files: neither the log's own folders nor the shortcut folders
    // count here.
    case LogRecordKind::SharedFile: {
        const std::u16string_view path = FieldText(PayloadOf<LogPathPayload>(record)->Path);
        return within(path, bounds.SystemFolder) || within(path, plan.Destination);
    }
    case LogRecordKind::UninstallRun: {
        // An empty name is let through because the remover runs nothing for it.
        const std::u16string_view program = FieldText(PayloadOf<LogUninstallRunPayload>(record)->Program);
        // A relative name is the destination's (the removal joins it to
        // the destination), so long as it cannot climb out of it; a full
        // path must lie there.
        if (program.empty()) return true;
        // Anything but NotFull is judged as a full path, so a name with some other problem must
        // still lie in the destination.
        if (CheckRecordPath(program, std::size(LogUninstallRunPayload{}.Program)) != PathProblem::NotFull)
            return within(program, plan.Destination);
        // A colon would allow a drive-relative name such as "C:tool.exe", a leading backslash one
        // that starts at the drive's root or a server; neither stays below the destination when
        // joined.
        if (program.find(u':') != std::u16string_view::npos || program[0] == u'\\') return false;
        // Checks each piece between backslashes: "bin\tool.exe" gives "bin", then "tool.exe" from
        // position 4. With `<=`, a trailing backslash still yields an empty last piece to be
        // checked.
        for (size_t at = 0; at <= program.size();) {
            size_t end = program.find(u'\\', at);
            if (end == std::u16string_view::npos) end = program.size();
            if (!IsPlainComponent(program.substr(at, end - at))) return false;
            at = end + 1;
        }
        return true;
    }
    default:
        return true;
    }
}

}  // namespace

const char* LogRefusalText(LogRefusal refusal) {
    switch (refusal) {
    case LogRefusal::None: return "no problem";
    case LogRefusal::UnknownFlags: return "the log's flags are not ones this setup writes";
    case LogRefusal::UnknownLanguageCopies: return "the log names language copies this setup never writes";
    case LogRefusal::NoApplication: return "the log has no application record (the installation did not finish)";
    case LogRefusal::SeveralApplications: return "the log has more than one application record";
    case LogRefusal::BadDestination: return "the log's destination folder is not a full path";
    case LogRefusal::OutOfBounds:
        return "a record names a file or a program outside the folders the installation writes (the log was changed)";
    }
    // Reached only by a value outside the enumeration.
    return "unknown problem";
}


// The plan is fit for use only when None is returned: a later refusal leaves it partly filled.
// `refused` is written for OutOfBounds alone.
LogRefusal PlanRemoval(const UninstallLogContent& log, RemovalPlan& plan, const RemovalBounds* bounds,
                       size_t* refused) {
    plan = RemovalPlan{};
    const uint32_t flags = log.Header.Flags;
    // Compared as whole values, not bit by bit, so one extra bit is enough to refuse the log.
    if (flags != kLogFlagsBase && flags != (kLogFlagsBase | kLogFlagsNoSelfRegistration))
        return LogRefusal::UnknownFlags;
    if ((log.Header.LanguageCopies & ~(kLogLanguageCopyPrimary | kLogLanguageCopyFallback)) != 0)
        return LogRefusal::UnknownLanguageCopies;

    // The scan goes on after a match, since a second application record anywhere in the log must
    // be noticed.
    const LogApplicationPayload* application = nullptr;
    for (const LogRecord& record : log.Records) {
        if (record.Kind != LogRecordKind::Application) continue;
        if (application != nullptr) return LogRefusal::SeveralApplications;
        application = PayloadOf<LogApplicationPayload>(record);
    }
    if (application == nullptr) return LogRefusal::NoApplication;
    const std::u16string_view destination = FieldText(application->DestinationPath);
    // The rule every destination met when it was chosen, and the plain
    // path every record's path must be.
    if (!IsUsableDestination(destination) ||
        CheckRecordPath(destination, std::size(application->DestinationPath)) != PathProblem::None)
        return LogRefusal::BadDestination;

    plan.AppName = std::u16string(FieldText(application->AppName));
    plan.Destination = std::u16string(destination);
    if (plan.Destination.back() != u'\\') plan.Destination += u'\\';
    plan.AdminInstalled = application->AdminFlag != 0;
    // Only two flag values get this far, so equality with the base value means the "no
    // self-registration" bit is clear.
    plan.SelfRegistration = flags == kLogFlagsBase;
    plan.LanguageCopies = log.Header.LanguageCopies;

    const std::u16string entryKey = UninstallEntryKey(plan.AppName);
    std::vector<std::u16string> folders;
    // Tests before it decrements: three records give 2, 1, 0, and an empty log gives no pass. What
    // was installed last is undone first.
    for (size_t i = log.Records.size(); i-- != 0;) {
        const LogRecord& record = log.Records[i];
        switch (record.Kind) {
        case LogRecordKind::UninstallRun:
            plan.Programs.push_back(i);
            break;
        case LogRecordKind::RegistryValue: {
            const RegistryEntry* entry = PayloadOf<RegistryEntry>(record);
            // Root code 2 is HKLM. The recorded key may end in a backslash, so it is dropped
            // before comparing.
            const bool isEntry = entry != nullptr && entry->RootKey == 2 &&
                                 SameAsciiName(WithoutTrailingBackslash(FieldText(entry->KeyPath)), entryKey);
            (isEntry ? plan.EntryValues : plan.Items).push_back(i);
            break;
        }
        case LogRecordKind::InstalledFile:
        case LogRecordKind::SharedFile:
        case LogRecordKind::IniEntry:
            plan.Items.push_back(i);
            break;
        // Folders leave the record order altogether: they can go only after the files, wherever
        // their records stand.
        case LogRecordKind::Directory:
            if (const LogPathPayload* folder = PayloadOf<LogPathPayload>(record))
                folders.emplace_back(FieldText(folder->Path));
            break;
        case LogRecordKind::Application:
            break;
        }
    }
    // This needs a pass of its own: a file may lie in a folder whose record stands elsewhere in
    // the log, so `folders` must be complete first. Going forward makes `refused` the lowest
    // offending index.
    if (bounds != nullptr) {
        for (size_t i = 0; i < log.Records.size(); ++i) {
            if (InBounds(log.Records[i], plan, folders, *bounds)) continue;
            if (refused != nullptr) *refused = i;
            return LogRefusal::OutOfBounds;
        }
    }
    // The destination has no record of its own: it was there before the
    // first file was placed.
    folders.emplace_back(destination);
    // The first spelling met is kept. A folder listed twice would be counted twice in the progress
    // total and tried twice.
    for (std::u16string& folder : folders) {
        const bool seen = std::any_of(plan.Folders.begin(), plan.Folders.end(),
                                      [&](const std::u16string& kept) { return SamePath(kept, folder); });
        if (!seen) plan.Folders.push_back(std::move(folder));
    }
    // "C:\App\Data" must go before "C:\App", or the parent would not be empty yet. Folders of
    // equal depth keep the order they were collected in.
    std::stable_sort(plan.Folders.begin(), plan.Folders.end(),
                     [](const std::u16string& a, const std::u16string& b) { return Depth(a) > Depth(b); });
    return LogRefusal::None;
}

// The views point into the caller's text, which must outlive the result. An empty path gives an
// empty list.
std::vector<std::u16string_view> KeyAndParents(std::u16string_view keyPath) {
    std::vector<std::u16string_view> out;
    keyPath = WithoutTrailingBackslash(keyPath);
    while (!keyPath.empty()) {
        out.push_back(keyPath);
        size_t cut = keyPath.rfind(u'\\');
        // "Software\Acme" is cut at 8 to "Software"; that has no backslash left, so the view
        // becomes empty and the loop ends.
        keyPath = cut == std::u16string_view::npos ? std::u16string_view() : keyPath.substr(0, cut);
    }
    return out;
}

// The lists match whole keys, not what lies below them: "CLSID" is shared, a class's own key under
// it is not.
bool IsSharedKey(int rootCode, std::u16string_view keyPath) {
    // Below HKEY_CLASSES_ROOT (and a profile's Classes key), the keys every
    // registration of a class, an interface or a file type goes into.
    static constexpr std::u16string_view kClasses[] = {
        u"CLSID", u"Interface", u"TypeLib", u"AppID", u"*", u"Directory", u"Folder", u"Drive",
        u"AllFilesystemObjects", u"MIME", u"MIME\\Database", u"MIME\\Database\\Content Type",
        u"SystemFileAssociations",
    };
    // Below a root's "Software" key.
    static constexpr std::u16string_view kSoftware[] = {
        u"Classes",
        u"Microsoft",
        u"Microsoft\\Windows",
        u"Microsoft\\Windows\\CurrentVersion",
        u"Microsoft\\Windows\\CurrentVersion\\Uninstall",
        u"Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
        u"Microsoft\\Windows\\CurrentVersion\\App Paths",
        u"Microsoft\\Windows\\CurrentVersion\\Run",
        u"Microsoft\\Windows\\CurrentVersion\\RunOnce",
        u"Microsoft\\Windows\\CurrentVersion\\RunOnceEx",
        u"Microsoft\\Windows\\CurrentVersion\\RunServices",
        u"Microsoft\\Windows\\CurrentVersion\\RunServicesOnce",
        u"Microsoft\\Windows\\CurrentVersion\\Explorer",
        u"Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
        u"Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
        u"Microsoft\\Windows NT",
        u"Microsoft\\Windows NT\\CurrentVersion",
        u"Policies",
        u"Wow6432Node",
    };
    // Taking the list by reference keeps its array size, so one lambda serves both tables.
    auto inList = [](std::u16string_view key, auto& list) {
        return std::any_of(std::begin(list), std::end(list), [&](std::u16string_view k) { return SameAsciiName(k, key); });
    };
    auto afterFirst = [](std::u16string_view key) {
        size_t cut = key.find(u'\\');
        return cut == std::u16string_view::npos ? std::u16string_view() : key.substr(cut + 1);
    };

    std::u16string_view key = WithoutTrailingBackslash(keyPath);
    // An empty path means the root itself.
    if (key.empty()) return true;
    // Here only the listed keys are kept; a top-level key of a program's own, such as a file
    // extension, may go. Under the other roots every top-level key stays.
    if (rootCode == 0) return inList(key, kClasses);
    if (rootCode == 3) {
        // A user's hive: its own top key stays, and what is below it is
        // judged as below HKEY_CURRENT_USER.
        key = afterFirst(key);
        if (key.empty()) return true;
    }
    // This is where "Software" itself is kept, so the prefix test below only meets keys with
    // something after it.
    if (key.find(u'\\') == std::u16string_view::npos) return true;
    if (!StartsWithText(key, u"Software\\")) return false;
    // 9 is the length of "Software\", and 8 below that of "Classes\": "Software\Classes\CLSID"
    // becomes "Classes\CLSID", then "CLSID", which is found in kClasses.
    std::u16string_view below = key.substr(9);
    if (inList(below, kSoftware)) return true;
    return StartsWithText(below, u"Classes\\") && inList(below.substr(8), kClasses);
}

// Size 0 counts as blank, and `bytes` is not read then. The remover deletes an INI file on a true
// result, so one other byte must be enough for false.
bool IsBlankBytes(const uint8_t* bytes, size_t size) {
    size_t at = 0;
    // Each size test comes before the bytes it covers, so a file of one or two bytes is not read
    // past its end.
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        at = 3;
    } else if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        at = 2;
    }
    for (; at < size; ++at) {
        const uint8_t b = bytes[at];
        // A zero byte is the other half of a UTF-16 blank.
        if (b != ' ' && b != '\t' && b != '\r' && b != '\n' && b != 0) return false;
    }
    return true;
}

