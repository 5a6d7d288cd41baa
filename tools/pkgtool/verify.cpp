/*
 * Checks a package folder and gathers the findings as sentences in two lists, one of problems and
 * one of what was found in order. A single Verifier does the work for one call: it lists the
 * folder once into a map keyed by lower-cased file name, and the checks look their files up there.
 * The options are parsed first, because the archive, language and picture checks take from them
 * what the package has to hold. The architecture check runs last, since it compares the machine
 * names that the archive and SETUP.EXE checks leave in members. A failed check records its problem
 * and the run goes on; only a path that is not a folder ends it early.
 */
#include "verify.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "bmp_check.h"
#include "dll_check.h"
#include "file_streams.h"
#include "format/archive_format.h"
#include "format/language_format.h"
#include "format/options_format.h"
#include "format/packed_file.h"
#include "format/text16.h"
#include "pkg_error.h"
#include "pe_image.h"
#include "pkg_files.h"
#include "text_keys.h"

namespace fs = std::filesystem;

namespace {

// The text takes at most ten characters and the terminator, so the buffer of 16 is large enough
// for every value.
std::string Hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Changes only A to Z and leaves all other bytes alone, whatever the locale. Keys and looked-up
// names must both pass through it, or Find misses files that are there.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return s;
}

// Made for one Run: the report is moved out at the end and the members fill up on the way, so a
// second Run on the same object would not start fresh.
class Verifier {
public:
    Verifier(const fs::path& dir, const VerifyScope& scope) : dir_(dir), scope_(scope) {}

    VerifyReport Run() {
        std::error_code ec;
        if (!fs::is_directory(dir_, ec)) {
            Problem("'" + DisplayPath(dir_) + "' is not a folder");
            return std::move(r_);
        }
        // Windows finds the files whatever their case; so does the check.
        for (const auto& e : fs::directory_iterator(dir_, ec)) {
            // Only regular files directly in the folder count; subfolders are not entered. On a
            // file system that tells case apart, "Setup.exe" and "SETUP.EXE" share one key, and
            // the one listed later replaces the other. A folder that cannot be opened leaves the
            // map empty, and the checks below then report their files as missing.
            if (e.is_regular_file(ec)) files_[Lower(e.path().filename().string())] = e.path();
        }
        // Stays empty when no options file could be parsed; the checks that receive it then skip
        // what depends on a setting.
        std::optional<OptionsData> options = CheckOptions();
        CheckArchive(options);
        CheckLanguages(options);
        CheckPictures(options);
        if (scope_.SetupExe) CheckSetupExe();
        CheckArchitecture();
        return std::move(r_);
    }

private:
    void Problem(std::string text) { r_.Problems.push_back(std::move(text)); }
    void Good(std::string text) { r_.Checked.push_back(std::move(text)); }

    // The pointer leads into files_, which is filled before the first check and not changed
    // afterwards, so it stays valid for the whole run. Null means the folder has no such file.
    const fs::path* Find(const std::string& name) const {
        auto it = files_.find(Lower(name));
        return it == files_.end() ? nullptr : &it->second;
    }

    // Turns a PkgError into a problem, so a caller that gets nothing just moves on and adds no
    // second message.
    std::optional<std::vector<uint8_t>> Read(const fs::path& p) {
        try {
            return ReadWholeFile(p, "file");
        } catch (const PkgError& e) {
            Problem(e.what());
            return std::nullopt;
        }
    }

    // Unpacks a PackedFile as the setup program does; nothing and a
    // problem when it cannot be.
    std::optional<std::vector<uint8_t>> Unpack(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> out;
        UnpackError err = UnpackError::None;
        if (!UnpackBytes(bytes, out, &err)) {
            Problem(name + ": cannot be unpacked: " + UnpackErrorText(err));
            return std::nullopt;
        }
        // The header is parsed again because UnpackBytes hands back only the bytes, and the size
        // the header declares is needed for the comparison.
        PackedFileHeader h{};
        std::span<const uint8_t> stream;
        ParsePackedFile(bytes, h, stream);
        // A short stream is a problem but not the end: with 1000 bytes declared and 900 unpacked,
        // the problem is recorded and the 900 bytes still go to the caller, whose parser may find
        // more to say.
        if (out.size() != h.UnpackedSize) {
            Problem(name + ": the packed stream ends after " + std::to_string(out.size()) + " of the " +
                    std::to_string(h.UnpackedSize) + " bytes its header declares");
        }
        return out;
    }

    std::optional<OptionsData> CheckOptions() {
        std::optional<OptionsData> first;
        // Records that a file was found, not that it was good. A file that is there but broken has
        // its own problem already and must not also be reported as absent.
        bool any = false;
        // Both files are checked when both are present, but the first that parses supplies the
        // options for the other checks, so SETUP.OP_ takes precedence over SETUP.OPT.
        for (const char* name : {"SETUP.OP_", "SETUP.OPT"}) {
            const fs::path* p = Find(name);
            if (!p) continue;
            any = true;
            auto bytes = Read(*p);
            if (!bytes) continue;
            auto stream = Unpack(name, *bytes);
            if (!stream) continue;
            OptionsData d;
            OptionsError err = OptionsError::None;
            if (!ParseOptionsStream(*stream, d, &err)) {
                Problem(std::string(name) + ": " + OptionsErrorText(err));
                continue;
            }
            const SetupOptions& o = d.Main;
            if (o.UseLicenseDlg && !d.License) {
                Problem(std::string(name) + ": UseLicenseDlg is set but no licence text follows the options record");
            }
            if (o.UseReadmeDlg && !d.Readme) {
                Problem(std::string(name) + ": UseReadmeDlg is set but no readme text follows the options record");
            }
            if (o.TargetOsMask == 0) Problem(std::string(name) + ": TargetOsMask is 0; no Windows version may run the setup");
            if (o.AppName[0] == 0) Problem(std::string(name) + ": AppName is empty");
            Good(std::string(name) + ": options record, " + std::to_string(d.RegistryEntries.size()) + " registry, " +
                 std::to_string(d.IniEntries.size()) + " INI and " + std::to_string(d.Shortcuts.size()) +
                 " shortcut entries");
            // The move has to come last in the loop: o refers into d, and the message above still
            // reads the lists of d.
            if (!first) first = std::move(d);
        }
        if (!any) Problem("no options file: the package needs SETUP.OP_ or SETUP.OPT");
        return first;
    }

    // SETUP.DA_ is read as it is unpacked (or, stored, straight from the
    // file), never whole: a package of gigabytes is checked in the memory
    // of a small one.
    void CheckArchive(const std::optional<OptionsData>& options) {
        const fs::path* p = Find("SETUP.DA_");
        if (!p) {
            Problem("no SETUP.DA_: the package has no archive");
            return;
        }
        // Optional so that the constructor can throw inside the try block while the opened file
        // lives on after it.
        std::optional<FileSource> file;
        try {
            file.emplace(*p, "file");
        } catch (const PkgError& e) {
            Problem(e.what());
            return;
        }
        bool stored = false;
        if (options) {
            // When options are known, their flag alone decides how the file is read; the signature
            // is not consulted.
            stored = options->Main.ArchiveUncompressed != 0;
        } else {
            // Without options, the content tells how it is stored.
            uint8_t signature[2] = {};
            // The size is tested first so that the signature is read only from a file long enough
            // to hold a header. A stored archive shows "QZ" there; anything else is treated as
            // packed.
            stored = file->Size() >= kArchiveHeaderSize && file->Read(kArchiveHeaderSignatureOffset, signature, 2) &&
                     signature[0] == 'Q' && signature[1] == 'Z';
        }
        if (stored) {
            CheckStoredArchive(*file, options);
        } else {
            CheckPackedArchive(*file, options);
        }
    }

    void CheckStoredArchive(FileSource& file, const std::optional<OptionsData>& options) {
        const std::string name = "SETUP.DA_";
        ArchiveReader reader;
        const ArchiveError err = reader.Open(file);
        ArchiveHeader h{};
        uint8_t head[kArchiveHeaderSize];
        // The reader's verdict is only a code, so the header is decoded here as well, for the size
        // and checksum the messages quote.
        if (file.Size() >= kArchiveHeaderSize && file.Read(0, head, sizeof head)) DecodeArchiveHeader(head, h);
        switch (err) {
        case ArchiveError::None: break;
        case ArchiveError::SizeMismatch: ReportSizeMismatch(name, file.Size(), h); return;
        case ArchiveError::BadChecksum: {
            uint32_t actual = 0;
            uint8_t piece[65536];
            // Recomputes the checksum of everything after the header in pieces of 64 KiB, handing
            // each result to the next call, so memory use does not grow with the archive. For
            // example, 150000 bytes of contents are read as 65536, 65536 and 18928.
            for (uint64_t at = kArchiveHeaderSize; at < file.Size();) {
                const auto n = static_cast<size_t>(std::min<uint64_t>(sizeof piece, file.Size() - at));
                if (!file.Read(at, piece, n)) break;
                actual = ArchiveChecksum(std::span<const uint8_t>(piece, n), actual);
                at += n;
            }
            ReportChecksum(name, h, actual);
            return;
        }
        default: Problem(name + ": " + ArchiveErrorText(err)); return;
        }
        ReportWalk(name, WalkGroups(reader, name, options));
    }

    void CheckPackedArchive(FileSource& file, const std::optional<OptionsData>& options) {
        // This name marks findings about the unpacked contents; findings about the packed stream
        // itself are reported under plain SETUP.DA_.
        const std::string name = "SETUP.DA_ (unpacked SETUP.DAT)";
        // One pass over the stream: the reader is given the header's own
        // checksum to begin with, the walk goes on as the bytes come, and
        // only at the end, with the real length and checksum known, is it
        // decided what the reader would have said of the bytes; the walk's
        // findings count only when the archive is whole.
        PackedContentSource content(file);
        ArchiveHeader h{};
        uint8_t head[kArchiveHeaderSize];
        const bool haveHeader = content.Read(0, head, sizeof head) && DecodeArchiveHeader(head, h);
        ArchiveReader reader;
        // Without a decoded header there is no checksum to hand over, so the reader is not opened
        // and no group is walked.
        const ArchiveError err = haveHeader ? reader.Open(content, h.Crc) : ArchiveError::TooShort;
        GroupWalk walk;
        // The walk must come before Finish, which closes the pass over the stream. Its findings
        // stay in this local until the branches below let them through.
        if (err == ArchiveError::None) walk = WalkGroups(reader, name, options);
        const PackedContentSource::Outcome end = content.Finish();
        // A stream that fails to unpack ends the check here, since size, checksum and groups would
        // all be judged on incomplete bytes.
        if (end.Error != UnpackError::None) {
            Problem(std::string("SETUP.DA_: cannot be unpacked: ") + UnpackErrorText(end.Error));
            return;
        }
        // A stream that merely ends early is reported and the check continues, from here on with
        // the length really produced instead of the declared one.
        if (end.Produced != content.Size()) {
            Problem("SETUP.DA_: the packed stream ends after " + std::to_string(end.Produced) + " of the " +
                    std::to_string(content.Size()) + " bytes its header declares");
        }
        // The order matters, because each test relies on those before it: the fields of h mean
        // something only when a whole header was produced and its signature and version fit, and a
        // checksum is worth comparing only at the right length. If the header says 5000 bytes and
        // 4000 came out, only the size mismatch is reported from this chain, not the checksum
        // error that would follow from it.
        if (end.Produced < kArchiveHeaderSize) {
            Problem(name + ": " + ArchiveErrorText(ArchiveError::TooShort));
        } else if (h.Signature[0] != 'Q' || h.Signature[1] != 'Z') {
            Problem(name + ": " + ArchiveErrorText(ArchiveError::BadSignature));
        } else if (h.FormatVersion != kArchiveFormatVersion) {
            Problem(name + ": " + ArchiveErrorText(ArchiveError::BadVersion));
        } else if (end.Produced != h.FileSize) {
            ReportSizeMismatch(name, end.Produced, h);
        } else if (end.ChecksumAfterHeader != h.Crc) {
            ReportChecksum(name, h, end.ChecksumAfterHeader);
        } else if (err != ArchiveError::None) {
            Problem(name + ": " + ArchiveErrorText(err));
        } else {
            ReportWalk(name, walk);
        }
    }

    void ReportSizeMismatch(const std::string& name, uint64_t size, const ArchiveHeader& h) {
        Problem(name + ": the file is " + std::to_string(size) + " bytes long, its header says " +
                std::to_string(h.FileSize) + " (truncated or extended)");
    }

    void ReportChecksum(const std::string& name, const ArchiveHeader& h, uint32_t actual) {
        Problem(name + ": checksum error: the header says " + Hex32(h.Crc) + ", the contents give " + Hex32(actual));
    }

    // What the walk of every group found, told only once the archive is
    // known to be whole.
    struct GroupWalk {
        std::vector<std::string> Problems;
        // Counts only the files of groups that passed both the walk and the size comparison.
        uint32_t Files = 0;
        // Set when the scope includes the uninstaller, options were read and CreateUninstall is
        // on; otherwise its absence is no problem.
        bool UninstallerAsked = false;
        bool UninstallerFound = false;
        std::string UninstallerMachine;
    };

    // Finds the uninstaller the options register where the installation
    // looks for it: at the top of the SYSTEM group, whatever the case of its
    // name.
    struct UninstallerFinder : ArchiveVisitor {
        bool OnFile(const ArchiveEntry& e, ArchiveFileData& content, unsigned depth) override {
            const std::u16string name(e.Name, FieldLen16(e.Name, std::size(e.Name)));
            const std::u16string wanted = u"PNUNS20.EXE";
            auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
            // Depth 0 is the top of the group, so a copy in a subfolder does not count. The sizes
            // are compared first because std::equal takes as many characters from `wanted` as
            // `name` has and would run past its end for a longer name.
            if (depth == 0 && name.size() == wanted.size() &&
                std::equal(name.begin(), name.end(), wanted.begin(),
                           [&](char16_t a, char16_t b) { return upper(a) == b; })) {
                // Set before the contents are read: a file whose contents cannot be read still
                // counts as present, and its machine simply stays unknown.
                Found = true;
                std::vector<uint8_t> bytes;
                if (content.ReadRest(bytes)) CheckWindowsProgram(bytes, Machine);
            }
            return true;
        }
        bool OnFolderBegin(const ArchiveEntry&, unsigned) override { return true; }
        bool OnFolderEnd(const ArchiveEntry&, unsigned) override { return true; }
        bool Found = false;
        std::string Machine;
    };

    // Walks the groups in the order the builder writes them, which is the
    // order of their offsets, so that an archive read as it is unpacked is
    // read once; the uninstaller is looked for on the way through SYSTEM.
    GroupWalk WalkGroups(ArchiveReader& reader, const std::string& name, const std::optional<OptionsData>& options) {
        GroupWalk r;
        r.UninstallerAsked = scope_.Uninstaller && options && options->Main.CreateUninstall != 0;
        UninstallerFinder finder;
        for (size_t g = 0; g < kArchiveGroupCount; ++g) {
            std::u16string_view group = kArchiveGroupNames[g];
            std::string gname = U16ToUtf8(group);
            const ArchiveGroup* info = reader.FindGroup(group);
            if (!info) {
                // The first two groups are needed in every package. A later one is needed when a
                // row of SetupTypeGroups marks it; the rows begin at group 2, so group 3 is looked
                // up as row[1]. Without options only the first two can be demanded.
                bool needed = g < 2;
                if (options) {
                    for (const auto& row : options->Main.SetupTypeGroups) needed = needed || (g >= 2 && row[g - 2] != 0);
                }
                if (needed) r.Problems.push_back(name + ": group " + gname + " is missing");
                continue;
            }
            // The other groups are walked without a visitor, which still yields their errors,
            // sizes and file counts. A PNUNS20.EXE in another group is therefore not taken for the
            // uninstaller.
            ArchiveVisitor* visitor = r.UninstallerAsked && group == u"SYSTEM" ? &finder : nullptr;
            ArchiveWalkResult w = WalkArchiveGroup(reader, group, visitor);
            // After a failed walk the content size would be a partial sum, so it is not compared
            // and one fault does not give two problems.
            if (w.Error != ArchiveWalkError::None) {
                r.Problems.push_back(name + ": group " + gname + ": " + DescribeWalkError(reader, w));
                continue;
            }
            // The header's total must equal the sum of the walked files: a group that declares
            // 3000 bytes and holds 2900 is a problem even though each file could be walked.
            if (w.ContentSize != info->TotalSize) {
                r.Problems.push_back(name + ": group " + gname + " declares " + std::to_string(info->TotalSize) +
                                     " bytes, its files hold " + std::to_string(w.ContentSize));
                continue;
            }
            r.Files += w.Files;
        }
        // Copied out because the finder ends with this method, while the result may have to wait
        // until the archive is known to be whole.
        r.UninstallerFound = finder.Found;
        r.UninstallerMachine = finder.Machine;
        return r;
    }

    // The one place where findings of a walk enter the report. Stored and packed archives both end
    // here, and only after their size and checksum have held.
    void ReportWalk(const std::string& name, const GroupWalk& walk) {
        for (const std::string& p : walk.Problems) Problem(p);
        Good(name + ": header, size, checksum and groups (" + std::to_string(walk.Files) + " files)");
        if (!walk.UninstallerAsked) return;
        // Set only here, so CheckArchitecture finds it empty when the archive was broken, the
        // uninstaller was not asked for or its machine could not be told.
        uninstallerMachine_ = walk.UninstallerMachine;
        if (!walk.UninstallerFound) {
            Problem("CreateUninstall registers PNUNS20.EXE in the system folder as the uninstaller, and the SYSTEM group "
                    "does not carry it: the package is incomplete (its uninstall entry works only where the program "
                    "is already)");
        }
    }

    // The program the user starts: without it the package is a folder of
    // data nobody can install.
    void CheckSetupExe() {
        const fs::path* p = Find("SETUP.EXE");
        if (!p) {
            Problem("no SETUP.EXE: the package is incomplete (build it with --setup-exe, or copy the runtime in)");
            return;
        }
        auto bytes = Read(*p);
        if (!bytes) return;
        std::string machine;
        std::string problem = CheckWindowsProgram(*bytes, machine);
        if (!problem.empty()) {
            Problem("SETUP.EXE: " + problem);
            return;
        }
        Good("SETUP.EXE: a Windows program for " + machine);
        // Stored only after the program has passed, so a broken SETUP.EXE never serves as the
        // measure for the other files.
        setupMachine_ = machine;
    }

    // SETUP.EXE, the uninstaller it places and registers and the extension
    // it loads are of one architecture, which is the package's: a 64-bit
    // uninstaller beside the 32-bit SETUP.EXE would land in the folder the
    // 32-bit program sees as its system folder and read the other registry
    // view; a library of the other kind does not load at all.
    void CheckArchitecture() {
        // The library is optional. If it is absent or does not pass CheckDllFile,
        // extensionMachine_ stays empty and the comparison below leaves it out.
        if (const fs::path* p = Find("PNEX.DLL")) {
            if (auto bytes = Read(*p)) {
                DllFacts facts;
                if (CheckDllFile(*bytes, facts).empty()) extensionMachine_ = facts.Machine;
            }
        }
        // SETUP.EXE sets the architecture. When it is not known, for instance because the scope
        // leaves it out, the uninstaller takes its place.
        const std::string machine = !setupMachine_.empty() ? setupMachine_ : uninstallerMachine_;
        // With neither program known there is nothing to measure the library against, so no
        // verdict is given.
        if (machine.empty()) return;
        // The phrases carry their article because they are placed in the middle of the sentences
        // below.
        auto words = [](const std::string& m) { return m == "x86" ? "a 32-bit (x86)" : "a 64-bit (x64)"; };
        bool same = true;
        if (!uninstallerMachine_.empty() && uninstallerMachine_ != machine) {
            Problem(std::string("PNUNS20.EXE in the SYSTEM group is ") + words(uninstallerMachine_) +
                    " program and SETUP.EXE " + words(machine) +
                    " one: the uninstaller must be built for the package's architecture");
            same = false;
        }
        if (!extensionMachine_.empty() && extensionMachine_ != machine) {
            Problem(std::string("PNEX.DLL is ") + words(extensionMachine_) + " library and SETUP.EXE " + words(machine) +
                    " program, which cannot load it");
            same = false;
        }
        if (same) {
            Good(machine == "x86" ? "architecture: x86, the 32-bit runtime (on 64-bit Windows through WOW64: Program "
                                    "Files (x86), SysWOW64, the 32-bit registry view)"
                                  : "architecture: x64, the 64-bit runtime (64-bit Windows only)");
        }
    }

    void CheckLanguages(const std::optional<OptionsData>& options) {
        std::vector<std::pair<std::string, fs::path>> langs;
        for (const auto& [lower, path] : files_) {
            // Matches "lng", any four characters and ".udb": lng0009.udb fits with its 11
            // characters, lng09.udb with 9 does not. The length test comes first because compare
            // throws when its start position lies beyond the end of a short name.
            if (lower.size() == 11 && lower.compare(0, 3, "lng") == 0 && lower.compare(7, 4, ".udb") == 0) {
                // The test uses the lower-cased key, but messages show the name as it is spelled
                // on disk.
                langs.emplace_back(path.filename().string(), path);
            }
        }
        if (langs.empty()) {
            Problem("no language files (lng*.udb)");
            return;
        }
        if (!Find("lng0009.udb")) {
            Problem("no lng0009.udb: the setup program loads it as the fallback language and as the language of "
                    "every user whose own language the package lacks");
        }
        // A leading "!" marks the rest of the field as a file name: "!lng0407.udb" asks for
        // lng0407.udb. Any other value names no file and is not checked here.
        if (options && options->Main.LanguageFile[0] == u'!') {
            std::string named = U16ToUtf8(std::u16string_view(options->Main.LanguageFile + 1));
            if (!Find(named)) Problem("LanguageFile names '" + named + "', which the package does not hold");
        }
        for (const auto& [name, path] : langs) {
            auto bytes = Read(path);
            if (!bytes) continue;
            LanguageTable t;
            LanguageError err = LanguageError::None;
            if (!ParseLanguageFile(*bytes, t, &err)) {
                Problem(name + ": " + LanguageErrorText(err));
                continue;
            }
            // Gathered first so that a file lacking many keys gives one problem with a list, not
            // one for each key.
            std::vector<std::string> missing;
            for (std::string_view key : RequiredTextKeys()) {
                if (!FindLanguageText(t, key)) missing.emplace_back(key);
            }
            if (!missing.empty()) {
                std::string list;
                for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
                Problem(name + ": missing text key" + (missing.size() == 1 ? "" : "s") + " " + list);
            }
            bool textsOk = true;
            // Goes over every entry the file holds, not just the required keys;
            // CheckTextDirectives itself passes texts that are not used as formats.
            for (const auto& entry : t.Entries) {
                std::string problem = CheckTextDirectives(entry.Key, entry.Text);
                if (!problem.empty()) {
                    Problem(name + ": \"" + entry.Key + "\": " + problem);
                    textsOk = false;
                }
            }
            // A language file is listed as good only when no key is missing and no text was
            // objected to.
            if (missing.empty() && textsOk) Good(name + ": " + std::to_string(t.Entries.size()) + " texts");
        }
    }

    void CheckPictures(const std::optional<OptionsData>& options) {
        for (const char* name : {"SPLASH.BMP", "LOGO.BMP", "LOGO256.BMP", "LOGO16.BMP"}) {
            const fs::path* p = Find(name);
            // A picture is optional in itself; whether one must be there depends on the options
            // and is decided after the loop.
            if (!p) continue;
            auto bytes = Read(*p);
            if (!bytes) continue;
            std::string problem = CheckBmpFile(*bytes);
            if (problem.empty()) {
                Good(std::string(name) + ": bitmap");
            } else {
                Problem(std::string(name) + ": " + problem);
            }
        }
        if (!options) return;
        // An option that shows a picture makes its file necessary. Only presence is tested here,
        // since a damaged file has been reported by the loop above.
        if (options->Main.ShowSplash && !Find("SPLASH.BMP")) Problem("ShowSplash is set but SPLASH.BMP is missing");
        if (AsMode<TitleShown>(options->Main.BackgroundTitleMode) == TitleShown::Logo && !Find("LOGO.BMP")) {
            Problem("BackgroundTitleMode 2 shows LOGO.BMP, which is missing");
        }
    }

    fs::path dir_;
    VerifyScope scope_;
    std::string setupMachine_, uninstallerMachine_, extensionMachine_;  // "x86", "x64"; empty: not known
    // Lower-cased file name to the path as spelled on disk. The map is sorted, so language files
    // are reported in the same order however the folder was listed.
    std::map<std::string, fs::path> files_;
    // Filled through Problem and Good, and moved out to the caller when Run returns.
    VerifyReport r_;
};

}  // namespace

// Each call gets a Verifier of its own, so nothing carries over from one package to the next.
VerifyReport VerifyPackage(const fs::path& dir, const VerifyScope& scope) { return Verifier(dir, scope).Run(); }
