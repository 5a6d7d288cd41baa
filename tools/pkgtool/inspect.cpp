/*
 * Turns the bytes of a package file, language file, uninstall log or installer program into a
 * readable or JSON report. InspectBytes first tries the bytes as a Windows program when they start
 * with "MZ"; otherwise Dump asks DetectFileKind what they are, unwraps one packed layer if there
 * is one, and EmitContent picks the emitter for the kind. The functions share one Emitter, which
 * tracks nesting, so each Begin call needs its End on every path that returns a report. Damage in
 * a recognised file is written as a field called "Error", while a file of no known kind throws
 * PkgError.
 */
#include "inspect.h"

#include "single_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codepage.h"
#include "emitter.h"
#include "format/archive_format.h"
#include "format/bytes.h"
#include "format/language_format.h"
#include "format/options_format.h"
#include "format/packed_file.h"
#include "format/text16.h"
#include "format/uninstall_log_format.h"
#include "pe_image.h"
#include "pkg_error.h"
#include "pkg_files.h"

namespace {

// N is deduced from the array itself, so the length search is bounded by the field's declared size
// and no caller has to pass a length that could drift from the record.
template <size_t N>
std::string Field(const char16_t (&f)[N]) {
    return U16ToUtf8(std::u16string_view(f, FieldLen16(f, N)));
}

// Bits missing from the table add no name, so callers print the number as well. For example 0x21
// gives "readonly, archive", and 0 gives an empty string.
std::string AttributeNames(uint32_t a) {
    static const std::pair<uint32_t, const char*> kNames[] = {
        {0x1, "readonly"}, {0x2, "hidden"},  {0x4, "system"},     {0x10, "folder"},
        {0x20, "archive"}, {0x80, "normal"}, {0x100, "temporary"}, {0x1000, "offline"},
        {0x2000, "not_content_indexed"}};
    std::string s;
    for (const auto& [bit, name] : kNames) {
        if (a & bit) s += std::string(s.empty() ? "" : ", ") + name;
    }
    return s;
}

// Tests the two-byte zlib header: the low four bits of the first byte are 8 for deflate, the high
// four give a window size of at most 7, and both bytes read as a big-endian number divide by 31.
// With 78 9C that number is 30876, which is 31 * 996. Other data can pass such a short test by
// chance, so DetectFileKind looks for the longer signatures first.
bool LooksLikeZlib(std::span<const uint8_t> b) {
    return b.size() >= 2 && (b[0] & 0x0F) == 8 && (b[0] >> 4) <= 7 && ((b[0] << 8) | b[1]) % 31 == 0;
}

// --- options ----------------------------------------------------------------

const char* RootName(int v) {
    static const char* kNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                   "by profile"};
    // The number comes straight from a file, so it is range-checked before it indexes the table.
    return v >= 0 && v <= 4 ? kNames[v] : "unknown";
}

// Used for options streams. EmitLog writes the same record type itself, with fewer fields, so a
// field added here does not appear in the log output.
void EmitRegistryEntry(Emitter& e, const RegistryEntry& r) {
    e.BeginObject();
    e.Code("RootKey", r.RootKey, RootName(r.RootKey));
    e.String("KeyPath", Field(r.KeyPath));
    e.Code("IsString", r.IsString, r.IsString ? "REG_SZ" : "REG_DWORD from decimal text");
    e.String("ValueName", Field(r.ValueName));
    e.String("ValueData", Field(r.ValueData));
    e.Bool("RemoveOnUninstall", r.RemoveOnUninstall != 0);
    e.EndObject();
}

void EmitIniEntry(Emitter& e, const IniEntry& r) {
    static const char* kLocations[] = {"SEL_DESTPATH", "WINDIR", "WINSYSDIR", "file name as written"};
    e.BeginObject();
    // A value outside 0 to 3 still shows its number, with "unknown" beside it in text output.
    e.Code("Location", r.Location, r.Location >= 0 && r.Location <= 3 ? kLocations[r.Location] : "unknown");
    e.String("FileName", Field(r.FileName));
    e.String("Section", Field(r.Section));
    e.String("Key", Field(r.Key));
    e.String("Value", Field(r.Value));
    e.Bool("RemoveOnUninstall", r.RemoveOnUninstall != 0);
    e.EndObject();
}

// EmitContent also calls this after a failed parse, with just the lead and the main record decoded
// directly. The counts below come from that record while the lists come from the vectors in `d`,
// so in a damaged file the two can disagree.
void EmitOptions(Emitter& e, const OptionsData& d) {
    const SetupOptions& o = d.Main;
    e.Hex("Lead", d.Lead);
    e.BeginObject("Options");
    e.Number("Version", o.Version);
// The member's name becomes the output key through #f, so renaming a member of SetupOptions also
// renames the key that readers of the JSON see.
#define TEXT(f) e.String(#f, Field(o.f))
#define INT(f) e.Number(#f, o.f)
    TEXT(UrlInfoAbout);
    TEXT(ContactEmail);
    TEXT(AppName);
    TEXT(Publisher);
    TEXT(AppVersion);
    TEXT(ProgramGroup);
    TEXT(HelpTelephone);
    TEXT(HelpLink);
    TEXT(UrlUpdateInfo);
    TEXT(DefaultDestPath);
    INT(IgnoreLastInstPath);
    e.Hex("TargetOsMask", o.TargetOsMask);
    INT(OverwriteMode);
    INT(BackgroundColor);
    INT(BackgroundSolid);
    INT(BackgroundTitleMode);
    TEXT(BackgroundTitle);
    INT(CreateUninstall);
    INT(NoUninstallShortcut);
    INT(UseWelcomeDlg);
    INT(UseLicenseDlg);
    INT(UseReadmeDlg);
    INT(FinishOfferReadme);
    INT(FinishReadmeChecked);
    INT(UseUserInfoDlg);
    INT(AskCompany);
    INT(Opaque3488);
    INT(UserNameRequired);
    INT(CompanyRequired);
    INT(UseChooseDestDlg);
    INT(UseSetupTypeDlg);
    INT(UseProgManDlg);
    INT(UseStartCopyDlg);
    INT(UseFinishDlg);
    TEXT(LanguageFile);
    TEXT(SpareText);
    INT(RunAfterEnabled);
    e.BeginArray("RunAfterProgram");
    // Array items have no key: an empty one is passed and the emitter numbers the items in text
    // output.
    for (const auto& p : o.RunAfterProgram) e.String({}, Field(p));
    e.EndArray();
    e.BeginArray("RunAfterParams");
    for (const auto& p : o.RunAfterParams) e.String({}, Field(p));
    e.EndArray();
    TEXT(FinishRunProgram);
    TEXT(FinishRunParams);
    INT(FinishRunChecked);
    INT(UninstallRunEnabled);
    TEXT(UninstallRunProgram);
    TEXT(UninstallRunParams);
    TEXT(SetupType1Caption);
    INT(SetupType2Enabled);
    TEXT(SetupType2Caption);
    INT(SetupType3Enabled);
    TEXT(SetupType3Caption);
    e.BeginArray("SetupTypeGroups");
    // One inner array per row, so the row and column of a number can be told from its position.
    for (const auto& row : o.SetupTypeGroups) {
        e.BeginArray();
        for (int32_t v : row) e.Number({}, v);
        e.EndArray();
    }
    e.EndArray();
    INT(RegistryEntryCount);
    INT(IniEntryCount);
    INT(ShortcutCount);
    INT(ShowSplash);
    INT(RestartMode);
    INT(ArchiveUncompressed);
    INT(AdminRequired);
    INT(PreviousVersionMode);
    INT(UseProfileSelDlg);
    INT(AllUsers);
    INT(AllUsersIfAdmin);
    INT(Opaque14404);
    INT(LicenseForceScroll);
    INT(NoSelfRegistration);
#undef TEXT
#undef INT
    e.EndObject();

    // An absent text still gives an object in JSON, with Present false, so a reader of the JSON
    // finds the key either way. Text output has a single "(none)" line instead.
    auto text = [&](const char* key, const std::optional<OptionsText>& t) {
        if (!t) {
            if (e.IsJson()) {
                e.BeginObject(key);
                e.Bool("Present", false);
                e.EndObject();
            } else {
                e.TextLine(std::string(key) + ": (none)");
            }
            return;
        }
        e.BeginObject(key);
        if (e.IsJson()) e.Bool("Present", true);
        e.String("Format", t->IsRich ? "rich" : "plain");
        // Counts the stored code page bytes, not the UTF-8 written on the next line. A text
        // holding just the byte E9 has Length 1 but takes two bytes once converted.
        e.Unsigned("Length", t->Text.size());
        e.String("Text", Cp1252ToUtf8(t->Text));
        e.EndObject();
    };
    text("License", d.License);
    text("Readme", d.Readme);

    e.BeginArray("RegistryEntries");
    for (const auto& r : d.RegistryEntries) EmitRegistryEntry(e, r);
    e.EndArray();
    e.BeginArray("IniEntries");
    for (const auto& r : d.IniEntries) EmitIniEntry(e, r);
    e.EndArray();
    static const char* kLocations[] = {"program group", "desktop", "startup", "SendTo", "quick launch"};
    e.BeginArray("Shortcuts");
    for (const auto& s : d.Shortcuts) {
        e.BeginObject();
        // The table has five names, so 0 to 4 are looked up and other values show as "unknown".
        e.Code("Location", s.Location, s.Location >= 0 && s.Location <= 4 ? kLocations[s.Location] : "unknown");
        e.String("Name", Field(s.Name));
        e.String("Target", Field(s.Target));
        e.String("WorkingDir", Field(s.WorkingDir));
        e.String("Arguments", Field(s.Arguments));
        e.Bool("HasIcon", s.HasIcon != 0);
        e.String("IconFile", Field(s.IconFile));
        e.Number("IconIndex", s.IconIndex);
        e.EndObject();
    }
    e.EndArray();
}

// --- archive ----------------------------------------------------------------

class TreeDumper : public ArchiveVisitor {
public:
    explicit TreeDumper(Emitter& e) : e_(e) {}

    // The file's data is left untouched: the listing needs nothing beyond the entry record.
    bool OnFile(const ArchiveEntry& entry, ArchiveFileData&, unsigned depth) override {
        Entry(entry, depth, false);
        return true;
    }
    // The line is written before the name is pushed, because Entry adds the entry's own name to
    // path_ itself. With "app" open, the folder "bin" is listed as "app\bin\"; pushing first would
    // repeat "bin".
    bool OnFolderBegin(const ArchiveEntry& entry, unsigned depth) override {
        Entry(entry, depth, true);
        path_.push_back(Field(entry.Name));
        return true;
    }
    // Relies on each end being paired with an earlier OnFolderBegin, since pop_back on an empty
    // vector is undefined.
    bool OnFolderEnd(const ArchiveEntry&, unsigned) override {
        path_.pop_back();
        return true;
    }

private:
    // Builds the full path from the open folders. JSON gets every field of interest separately,
    // whereas text output packs them into one line and drops what would merely repeat.
    void Entry(const ArchiveEntry& entry, unsigned depth, bool folder) {
        std::string path;
        for (const auto& p : path_) path += p + "\\";
        path += Field(entry.Name);
        if (e_.IsJson()) {
            e_.BeginObject();
            e_.String("Path", path);
            e_.Unsigned("Depth", depth);
            e_.Bool("Folder", folder);
            e_.Hex("Attributes", entry.Attributes);
            e_.String("CreationTime", FormatFileTime(entry.CreationTime));
            e_.String("LastAccessTime", FormatFileTime(entry.LastAccessTime));
            e_.String("LastWriteTime", FormatFileTime(entry.LastWriteTime));
            e_.Unsigned("Size", entry.Size);
            e_.Unsigned("StoredSize", entry.StoredSize);
            e_.Bool("NoUninstall", entry.NoUninstall != 0);
            e_.EndObject();
            return;
        }
        // The trailing backslash is the only mark of a folder in text output; JSON leaves it off
        // and has the Folder field.
        std::string line = folder ? path + "\\" : path;
        char buf[64];
        // The stored size is added only when it differs: Size 1000 with StoredSize 400 gives "1000
        // bytes (400 stored)", and equal sizes give just "1000 bytes".
        if (!folder) {
            std::snprintf(buf, sizeof buf, "  %u bytes", entry.Size);
            line += buf;
            if (entry.StoredSize != entry.Size) {
                std::snprintf(buf, sizeof buf, " (%u stored)", entry.StoredSize);
                line += buf;
            }
        }
        std::snprintf(buf, sizeof buf, "  attributes 0x%X", entry.Attributes);
        line += buf;
        // The hexadecimal value is already on the line, so bits without a name are not lost, and
        // the brackets are left out when no bit has one.
        std::string names = AttributeNames(entry.Attributes);
        if (!names.empty()) line += " (" + names + ")";
        line += "  written " + FormatFileTime(entry.LastWriteTime);
        // The write time is the reference. Creation and access times appear only when their values
        // differ from it, which keeps the usual line short.
        if (FileTimeValue(entry.CreationTime) != FileTimeValue(entry.LastWriteTime)) {
            line += "  created " + FormatFileTime(entry.CreationTime);
        }
        if (FileTimeValue(entry.LastAccessTime) != FileTimeValue(entry.LastWriteTime)) {
            line += "  accessed " + FormatFileTime(entry.LastAccessTime);
        }
        if (entry.NoUninstall) line += "  [not uninstalled]";
        e_.TextLine(line);
    }

    // Held by reference, so the emitter must outlive the dumper.
    Emitter& e_;
    // Names of the folders now open, outermost first, already converted to UTF-8; empty at the top
    // of a group.
    std::vector<std::string> path_;
};

// Writes what can be read before anything is judged: the header as stored, then the size and
// checksum found, then the groups. A mismatch can so be seen as numbers next to each other, even
// when Open refuses the archive.
void EmitArchive(Emitter& e, std::span<const uint8_t> bytes) {
    ArchiveHeader h{};
    if (!DecodeArchiveHeader(bytes, h)) {
        e.String("Error", "shorter than the 114-byte archive header");
        return;
    }
    e.BeginObject("Header");
    // The count of 2 bounds the read; the signature is not searched for a terminator.
    e.String("Signature", std::string(h.Signature, 2));
    e.Unsigned("FormatVersion", h.FormatVersion);
    e.Hex("Crc", h.Crc);
    e.Unsigned("FileSize", h.FileSize);
    e.EndObject();
    e.Unsigned("ActualSize", bytes.size());
    // The checksum leaves out the header, which holds the checksum itself. A file of 1114 bytes is
    // summed over its last 1000, and one that is all header gives 0.
    uint32_t crc = bytes.size() > kArchiveHeaderSize ? ArchiveChecksum(bytes.subspan(kArchiveHeaderSize)) : 0;
    e.Hex("ActualCrc", crc);

    ArchiveReader reader;
    ArchiveError err = reader.Open(bytes);
    // Errors other than a wrong checksum or size end the output here, after the header fields have
    // been written.
    if (err != ArchiveError::None) {
        e.String("Error", ArchiveErrorText(err));
        // A checksum or size mismatch still leaves a readable group table.
        if (err != ArchiveError::BadChecksum && err != ArchiveError::SizeMismatch) return;
        ArchiveGroup groups[kArchiveGroupCount]{};
        // This size test must stay ahead of the loop, because DecodeRecord is handed a bare
        // pointer and cannot tell where the bytes end.
        if (bytes.size() < kArchiveEntriesOffset) return;
        for (size_t i = 0; i < kArchiveGroupCount; ++i) {
            DecodeRecord(bytes.data() + kArchiveGroupTableOffset + i * sizeof(ArchiveGroup), groups[i]);
        }
        // Hands the reader the table decoded above, so the loop below can use reader.Groups() just
        // as after a successful Open.
        if (!reader.Attach(bytes, groups)) return;
    }
    e.BeginArray("Groups");
    for (const ArchiveGroup& g : reader.Groups()) {
        std::u16string_view name(g.Name, FieldLen16(g.Name, 40));
        e.BeginObject();
        e.String("Name", U16ToUtf8(name));
        e.Unsigned("Offset", g.Offset);
        e.Unsigned("TotalSize", g.TotalSize);
        // Groups are walked by name, so a nameless slot shows its offset and size only. Its object
        // has to be closed before the continue, or the next group would be nested inside it.
        if (name.empty()) {
            e.EndObject();
            continue;
        }
        e.BeginArray("Entries");
        // A new dumper for each group, so that a walk cut short inside a folder cannot leave its
        // path in front of the next group's entries.
        TreeDumper dumper(e);
        // The visitor writes the entries while the walk runs, which is why the array is opened
        // before it and the totals, known only afterwards, follow it.
        ArchiveWalkResult r = WalkArchiveGroup(reader, name, &dumper);
        e.EndArray();
        e.Unsigned("Files", r.Files);
        e.Unsigned("Folders", r.Folders);
        e.Unsigned("ContentSize", r.ContentSize);
        // Names the damage of this group and lets the loop go on, so the groups after it are still
        // listed.
        if (r.Error != ArchiveWalkError::None) {
            e.String("Error", DescribeWalkError(reader, r));
        }
        e.EndObject();
    }
    e.EndArray();
}

// --- language file ------------------------------------------------------------

void EmitLanguage(Emitter& e, std::span<const uint8_t> bytes) {
    LanguageTable t;
    LanguageError err = LanguageError::None;
    if (!ParseLanguageFile(bytes, t, &err)) {
        e.String("Error", LanguageErrorText(err));
        return;
    }
    // Takes the signature from the raw bytes, since the parsed table is not used for it. strnlen
    // stops at 128 when no terminator comes earlier.
    if (bytes.size() >= 128) {
        const char* sig = reinterpret_cast<const char*>(bytes.data());
        e.String("Signature", Cp1252ToUtf8(std::string(sig, strnlen(sig, 128))));
    }
    e.String("NarrowInfo1", Cp1252ToUtf8(t.NarrowInfo1));
    e.String("NarrowInfo2", Cp1252ToUtf8(t.NarrowInfo2));
    e.String("WideInfo1", U16ToUtf8(t.WideInfo1));
    e.String("WideInfo2", U16ToUtf8(t.WideInfo2));
    e.Hex("InfoValue", t.InfoValue);
    e.Unsigned("EntryCount", t.Entries.size());
    if (e.IsJson()) {
        // In JSON the entries form an object with each entry's key as the name; text output builds
        // its own lines below.
        e.BeginObject("Entries");
        for (const auto& entry : t.Entries) e.String(entry.Key, U16ToUtf8(entry.Text));
        e.EndObject();
    } else {
        e.TextLine("Entries:");
        for (const auto& entry : t.Entries) {
            std::string text = U16ToUtf8(entry.Text);
            std::string shown;
            // Keeps each entry on one line by showing a line break as \n. Going byte by byte is
            // fine for UTF-8, where the byte for a line break never occurs inside a longer
            // character.
            for (char c : text) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
            e.TextLine("  " + entry.Key + " = \"" + shown + "\"");
        }
    }
}

// --- uninstall log ------------------------------------------------------------

void EmitLog(Emitter& e, std::span<const uint8_t> bytes) {
    UninstallLogContent log;
    LogError err = LogError::None;
    size_t errOffset = 0;
    // Without a complete parse no records are shown, just the reason and the offset the parser
    // reports.
    if (!ParseUninstallLog(bytes, log, &err, &errOffset)) {
        e.String("Error", std::string(LogErrorText(err)) + " at offset " + std::to_string(errOffset));
        return;
    }
    const LogHeader& h = log.Header;
    e.BeginObject("Header");
    e.String("Banner", Cp1252ToUtf8(std::string(h.Banner, strnlen(h.Banner, 38))));
    e.String("Signature", std::string(h.Signature, 2));
    e.Unsigned("FormatVersion", h.FormatVersion);
    // Both low bits must be set for the remark: 3 and 7 get it, 1 and 2 do not.
    e.Hex("Flags", h.Flags, (h.Flags & 3) == 3 ? "no self-registration" : "");
    char when[64];
    // The fields are printed as stored, padded with zeros and not checked as a date. The seventh
    // of March 2024 at 9:05:02 and 7 milliseconds reads 2024-03-07T09:05:02.007Z.
    std::snprintf(when, sizeof when, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", h.InstallTime.Year, h.InstallTime.Month,
                  h.InstallTime.Day, h.InstallTime.Hour, h.InstallTime.Minute, h.InstallTime.Second,
                  h.InstallTime.Milliseconds);
    e.String("InstallTime", when);
    std::string copies;
    // The two bits are independent. With both set the text is "UILANG1.UDB, UILANG2.UDB"; with
    // neither it stays empty and only the number is shown.
    if (h.LanguageCopies & kLogLanguageCopyPrimary) copies += "UILANG1.UDB";
    if (h.LanguageCopies & kLogLanguageCopyFallback) copies += std::string(copies.empty() ? "" : ", ") + "UILANG2.UDB";
    e.Hex("LanguageCopies", h.LanguageCopies, copies);
    e.EndObject();

    e.BeginArray("Records");
    for (const LogRecord& r : log.Records) {
        e.BeginObject();
        e.Unsigned("Offset", r.Offset);
        // Each case must ask for the payload type the parser stores for that kind, as std::get
        // throws on another one. There is no default, so a new kind would show its offset alone
        // until a case is added.
        switch (r.Kind) {
        case LogRecordKind::Application: {
            const auto& p = std::get<LogApplicationPayload>(r.Payload);
            // The number is a literal here and in the registry, INI and program cases, so a change
            // to the enum would not reach the output by itself. The path records below take theirs
            // from r.Kind.
            e.Code("Kind", 2, "application");
            e.String("AppName", Field(p.AppName));
            e.String("DestinationPath", Field(p.DestinationPath));
            e.Unsigned("Reserved", p.Reserved);
            e.Unsigned("AdminFlag", p.AdminFlag);
            break;
        }
        // These three kinds share one payload, a path, and differ only in the name shown.
        case LogRecordKind::InstalledFile:
        case LogRecordKind::SharedFile:
        case LogRecordKind::Directory: {
            const auto& p = std::get<LogPathPayload>(r.Payload);
            const char* what = r.Kind == LogRecordKind::InstalledFile ? "installed file"
                               : r.Kind == LogRecordKind::SharedFile  ? "shared file"
                                                                      : "folder";
            e.Code("Kind", static_cast<int>(r.Kind), what);
            e.String("Path", Field(p.Path));
            break;
        }
        case LogRecordKind::RegistryValue:
            e.Code("Kind", 7, "registry value");
            {
                const auto& p = std::get<RegistryEntry>(r.Payload);
                e.Code("RootKey", p.RootKey, RootName(p.RootKey));
                e.String("KeyPath", Field(p.KeyPath));
                e.Number("IsString", p.IsString);
                e.String("ValueName", Field(p.ValueName));
                e.String("ValueData", Field(p.ValueData));
            }
            break;
        case LogRecordKind::IniEntry:
            e.Code("Kind", 8, "INI entry");
            {
                const auto& p = std::get<IniEntry>(r.Payload);
                e.Number("Location", p.Location);
                e.String("FileName", Field(p.FileName));
                e.String("Section", Field(p.Section));
                e.String("Key", Field(p.Key));
                e.String("Value", Field(p.Value));
            }
            break;
        case LogRecordKind::UninstallRun: {
            const auto& p = std::get<LogUninstallRunPayload>(r.Payload);
            e.Code("Kind", 9, "program to run at uninstall");
            e.String("Program", Field(p.Program));
            e.String("Params", Field(p.Params));
            break;
        }
        }
        e.EndObject();
    }
    e.EndArray();
}

// No default label, so a compiler that warns about unhandled enum values can point at a kind added
// later; a value outside the enum ends at "unknown".
const char* KindName(FileKind k) {
    switch (k) {
    case FileKind::Packed: return "packed file";
    case FileKind::OptionsStream: return "options";
    case FileKind::Archive: return "archive";
    case FileKind::LanguageFile: return "language file";
    case FileKind::UninstallLog: return "uninstall log";
    case FileKind::Unknown: break;
    }
    return "unknown";
}

// Expects content that is already unpacked. Dump unwraps the packed layer and turns away a second
// one, so the Packed and Unknown cases write nothing.
void EmitContent(Emitter& e, FileKind kind, std::span<const uint8_t> bytes) {
    switch (kind) {
    case FileKind::OptionsStream: {
        OptionsData d;
        OptionsError err = OptionsError::None;
        if (!ParseOptionsStream(bytes, d, &err)) {
            e.String("Error", OptionsErrorText(err));
            // The error is written first, so the file counts as damaged even though its options
            // are shown. The size test makes sure that the lead and the whole main record are
            // there to decode.
            if (bytes.size() >= kOptionsLeadSize + sizeof(SetupOptions)) {
                // The main record alone still tells a lot about a damaged file.
                DecodeRecord(bytes.data() + kOptionsLeadSize, d.Main);
                d.Lead = LoadU32(bytes.data());
                EmitOptions(e, d);
            }
            return;
        }
        EmitOptions(e, d);
        return;
    }
    case FileKind::Archive: EmitArchive(e, bytes); return;
    case FileKind::LanguageFile: EmitLanguage(e, bytes); return;
    case FileKind::UninstallLog: EmitLog(e, bytes); return;
    case FileKind::Packed:
    case FileKind::Unknown: return;
    }
}

}  // namespace

// The order of the tests decides. Logs and archives both have "QZ" at offset 80, so the log, which
// also needs a zero word at 82 and its version at 84, is tried before the archive. The loose
// tests, two zlib bytes and then the file name, come after the specific ones.
FileKind DetectFileKind(std::span<const uint8_t> b, const std::string& name) {
    if (b.size() >= kLogHeaderSize && b[80] == 'Q' && b[81] == 'Z' && LoadU16(b.data() + 82) == 0 &&
        LoadU32(b.data() + 84) == kLogFormatVersion) {
        return FileKind::UninstallLog;
    }
    if (b.size() >= kArchiveHeaderSize && b[80] == 'Q' && b[81] == 'Z') return FileKind::Archive;
    static const char kSig[] = "Velmar Language File Format";
    if (b.size() >= sizeof kSig - 1 && std::equal(kSig, kSig + sizeof kSig - 1, b.begin())) return FileKind::LanguageFile;
    // The strict form of the options test: the version has to match and the bytes must be enough
    // for the whole main record.
    if (b.size() >= kOptionsLeadSize + sizeof(SetupOptions) &&
        LoadU32(b.data() + kOptionsLeadSize) == static_cast<uint32_t>(kOptionsVersion)) {
        return FileKind::OptionsStream;
    }
    // A packed file has its zlib stream after 8 bytes of header, so 10 bytes are the least that
    // can hold both bytes being tested.
    if (b.size() >= 10 && LooksLikeZlib(b.subspan(8))) return FileKind::Packed;
    // Asks for 8 bytes only, so an options stream that was cut short is still recognised and its
    // parser can say what is wrong, instead of the file being refused as unknown.
    if (b.size() >= 8 && LoadU32(b.data() + 4) == static_cast<uint32_t>(kOptionsVersion)) return FileKind::OptionsStream;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    // Last resort for a language file whose signature is damaged: "UILANG1.UDB" matches in any
    // case of letters. The length must exceed 4, so a bare ".udb" does not count.
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".udb") == 0) return FileKind::LanguageFile;
    return FileKind::Unknown;
}

namespace {

// Unknown content throws after the object was begun. That leaves nothing half-written behind,
// because the emitter belongs to InspectBytes and its text is returned only on success.
void Dump(Emitter& e, std::span<const uint8_t> bytes, const std::string& name) {
    e.BeginObject();
    e.String("File", name);
    e.Unsigned("Size", bytes.size());
    FileKind kind = DetectFileKind(bytes, name);
    if (kind == FileKind::Unknown) {
        throw PkgError("'" + name + "' is not a package file, language file or uninstall log that pkgtool knows");
    }
    // Owns the unpacked bytes that `content` may point into, so it has to live until EmitContent
    // is done.
    std::vector<uint8_t> unpacked;
    std::span<const uint8_t> content = bytes;
    if (kind == FileKind::Packed) {
        PackedFileHeader h{};
        std::span<const uint8_t> stream;
        ParsePackedFile(bytes, h, stream);
        e.BeginObject("Packed");
        e.Hex("Reserved", h.Reserved);
        e.Unsigned("UnpackedSize", h.UnpackedSize);
        e.Unsigned("CompressedSize", stream.size());
        UnpackError err = UnpackError::None;
        bool ok = UnpackBytes(bytes, unpacked, &err);
        if (!ok) {
            e.String("Error", UnpackErrorText(err));
        } else if (unpacked.size() != h.UnpackedSize) {
            // Not fatal: the bytes that did come out are still examined below. If the header
            // declares 1000 bytes and 600 came, the file counts as damaged but its content is
            // shown as far as it can be read.
            e.String("Error", "the stream ends after " + std::to_string(unpacked.size()) + " of the " +
                                  std::to_string(h.UnpackedSize) + " bytes the header declares");
        }
        // Closed before the content is written, so Kind and the content's fields stand beside
        // "Packed" rather than inside it.
        e.EndObject();
        if (!ok) {
            e.String("Kind", "packed file");
            e.EndObject();
            return;
        }
        content = unpacked;
        // The same name is passed again, so a packed language file with a damaged signature can
        // still be recognised by its extension.
        kind = DetectFileKind(content, name);
        // One layer is unwrapped and no more. Unlike at the top level, unknown content does not
        // throw here, since the packed file itself was recognised and its sizes are worth showing.
        if (kind == FileKind::Packed || kind == FileKind::Unknown) {
            e.String("Kind", "packed file of unknown content");
            e.EndObject();
            return;
        }
    }
    e.String("Kind", KindName(kind));
    EmitContent(e, kind, content);
    e.EndObject();
}

}  // namespace

namespace {

// A single-file installer: its program, the proof of its data and the
// files it carries.
void DumpSingleFile(Emitter& e, std::span<const uint8_t> bytes, const std::string& name, const SingleFileContents& c) {
    e.BeginObject();
    e.String("File", name);
    e.Unsigned("Size", bytes.size());
    e.String("Kind", "single-file installer");
    // With an error set, nothing else of `c` is shown; the file's name, size and kind are already
    // out.
    if (!c.Error.empty()) {
        e.String("Error", c.Error);
        e.EndObject();
        return;
    }
    e.Unsigned("ProgramSize", c.ProgramSize);
    std::string machine;
    // The program's size is limited to the bytes at hand, as span::first past the end is
    // undefined: in a file of 2000 bytes a ProgramSize of 500 takes 500, and one of 3000 takes
    // 2000. Comparing before the cast keeps a 64-bit size from being cut down first. An empty
    // result means no complaint, and only then is the architecture shown.
    if (CheckWindowsProgram(bytes.first(c.ProgramSize < bytes.size() ? static_cast<size_t>(c.ProgramSize) : bytes.size()),
                            machine).empty()) {
        e.String("Architecture", machine);
    }
    e.String("Sha256", c.Sha256 + " (proven)");
    e.BeginArray("Files");
    for (const auto& f : c.Files) {
        e.BeginObject();
        e.String("Name", f.Name);
        e.Unsigned("Size", f.Bytes.size());
        e.EndObject();
    }
    e.EndArray();
    e.EndObject();
}

}  // namespace

std::string InspectBytes(std::span<const uint8_t> bytes, const std::string& name, bool json, bool* damaged) {
    Emitter e(json);
    // "MZ" opens every Windows program, so it only selects the two checks below. Bytes that pass
    // neither go on to Dump and are judged like any other file.
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') {
        SingleFileContents c = ReadSingleFileInstaller(bytes);
        if (c.IsSingleFile) {
            DumpSingleFile(e, bytes, name, c);
            if (damaged != nullptr) *damaged = e.NamedDamage();
            return e.Result();
        }
        // A runtime program (SETUP.EXE, PNUNS20.EXE): which architecture
        // it is for.
        std::string machine;
        // An empty string from CheckWindowsProgram means it accepted the file and filled in
        // `machine`.
        if (CheckWindowsProgram(bytes, machine).empty()) {
            e.BeginObject();
            e.String("File", name);
            e.Unsigned("Size", bytes.size());
            e.String("Kind", "Windows program");
            e.String("Architecture", machine);
            e.EndObject();
            return e.Result();
        }
    }
    Dump(e, bytes, name);
    // An "Error" at any depth counts, such as one in a single archive group, so a report can be
    // long and still be marked as damaged. The caller may pass null when it does not need to know.
    if (damaged != nullptr) *damaged = e.NamedDamage();
    return e.Result();
}

// Only the last part of the path is passed on: it is the name shown in the report and the one
// whose extension DetectFileKind may fall back on.
std::string InspectFile(const std::filesystem::path& file, bool json, bool* damaged) {
    std::vector<uint8_t> bytes = ReadWholeFile(file, "file");
    return InspectBytes(bytes, DisplayPath(file.filename()), json, damaged);
}
