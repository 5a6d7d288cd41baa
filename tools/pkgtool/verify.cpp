#include "verify.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "bmp_check.h"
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

std::string Hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return s;
}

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
            if (e.is_regular_file(ec)) files_[Lower(e.path().filename().string())] = e.path();
        }
        std::optional<OptionsData> options = CheckOptions();
        CheckArchive(options);
        CheckLanguages(options);
        CheckPictures(options);
        if (scope_.SetupExe) CheckSetupExe();
        return std::move(r_);
    }

private:
    void Problem(std::string text) { r_.Problems.push_back(std::move(text)); }
    void Good(std::string text) { r_.Checked.push_back(std::move(text)); }

    const fs::path* Find(const std::string& name) const {
        auto it = files_.find(Lower(name));
        return it == files_.end() ? nullptr : &it->second;
    }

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
        PackedFileHeader h{};
        std::span<const uint8_t> stream;
        ParsePackedFile(bytes, h, stream);
        if (out.size() != h.UnpackedSize) {
            Problem(name + ": the packed stream ends after " + std::to_string(out.size()) + " of the " +
                    std::to_string(h.UnpackedSize) + " bytes its header declares");
        }
        return out;
    }

    std::optional<OptionsData> CheckOptions() {
        std::optional<OptionsData> first;
        bool any = false;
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
            if (!first) first = std::move(d);
        }
        if (!any) Problem("no options file: the package needs SETUP.OP_ or SETUP.OPT");
        return first;
    }

    void CheckArchive(const std::optional<OptionsData>& options) {
        const fs::path* p = Find("SETUP.DA_");
        if (!p) {
            Problem("no SETUP.DA_: the package has no archive");
            return;
        }
        auto bytes = Read(*p);
        if (!bytes) return;
        bool stored = false;
        if (options) {
            stored = options->Main.ArchiveUncompressed != 0;
        } else {
            // Without options, the content tells how it is stored.
            stored = bytes->size() >= kArchiveHeaderSize && (*bytes)[80] == 'Q' && (*bytes)[81] == 'Z';
        }
        std::vector<uint8_t> dat;
        if (stored) {
            dat = std::move(*bytes);
        } else {
            auto unpacked = Unpack("SETUP.DA_", *bytes);
            if (!unpacked) return;
            dat = std::move(*unpacked);
        }
        const std::string name = stored ? "SETUP.DA_" : "SETUP.DA_ (unpacked SETUP.DAT)";

        ArchiveReader reader;
        ArchiveError err = reader.Open(dat);
        switch (err) {
        case ArchiveError::None: break;
        case ArchiveError::SizeMismatch: {
            ArchiveHeader h{};
            DecodeArchiveHeader(dat, h);
            Problem(name + ": the file is " + std::to_string(dat.size()) + " bytes long, its header says " +
                    std::to_string(h.FileSize) + " (truncated or extended)");
            return;
        }
        case ArchiveError::BadChecksum: {
            ArchiveHeader h{};
            DecodeArchiveHeader(dat, h);
            uint32_t actual = ArchiveChecksum(std::span<const uint8_t>(dat).subspan(kArchiveHeaderSize));
            Problem(name + ": checksum error: the header says " + Hex32(h.Crc) + ", the contents give " + Hex32(actual));
            return;
        }
        default: Problem(name + ": " + ArchiveErrorText(err)); return;
        }

        uint32_t totalFiles = 0;
        for (size_t g = 0; g < kArchiveGroupCount; ++g) {
            std::u16string_view group = kArchiveGroupNames[g];
            std::string gname = U16ToUtf8(group);
            const ArchiveGroup* info = reader.FindGroup(group);
            if (!info) {
                bool needed = g < 2;
                if (options) {
                    for (const auto& row : options->Main.SetupTypeGroups) needed = needed || (g >= 2 && row[g - 2] != 0);
                }
                if (needed) Problem(name + ": group " + gname + " is missing");
                continue;
            }
            ArchiveWalkResult w = WalkArchiveGroup(reader, group, nullptr);
            if (w.Error != ArchiveWalkError::None) {
                Problem(name + ": group " + gname + ": " + DescribeWalkError(reader, w));
                continue;
            }
            if (w.ContentSize != info->TotalSize) {
                Problem(name + ": group " + gname + " declares " + std::to_string(info->TotalSize) +
                        " bytes, its files hold " + std::to_string(w.ContentSize));
                continue;
            }
            totalFiles += w.Files;
        }
        Good(name + ": header, size, checksum and groups (" + std::to_string(totalFiles) + " files)");
        CheckUninstaller(reader, options);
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
    }

    // The uninstaller the options register, where the installation looks
    // for it: at the top of the SYSTEM group, whatever the case of its name.
    void CheckUninstaller(ArchiveReader& reader, const std::optional<OptionsData>& options) {
        if (!scope_.Uninstaller || !options || options->Main.CreateUninstall == 0) return;
        struct Finder : ArchiveVisitor {
            bool OnFile(const ArchiveEntry& e, ArchiveFileData&, unsigned depth) override {
                const std::u16string name(e.Name, FieldLen16(e.Name, std::size(e.Name)));
                const std::u16string wanted = u"PNUNS20.EXE";
                auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
                if (depth == 0 && name.size() == wanted.size() &&
                    std::equal(name.begin(), name.end(), wanted.begin(),
                               [&](char16_t a, char16_t b) { return upper(a) == b; }))
                    Found = true;
                return true;
            }
            bool OnFolderBegin(const ArchiveEntry&, unsigned) override { return true; }
            bool OnFolderEnd(const ArchiveEntry&, unsigned) override { return true; }
            bool Found = false;
        } finder;
        if (reader.FindGroup(u"SYSTEM") != nullptr) WalkArchiveGroup(reader, u"SYSTEM", &finder);
        if (!finder.Found) {
            Problem("CreateUninstall registers PNUNS20.EXE in the system folder as the uninstaller, and the SYSTEM group "
                    "does not carry it: the package is incomplete (its uninstall entry works only where the program "
                    "is already)");
        }
    }

    void CheckLanguages(const std::optional<OptionsData>& options) {
        std::vector<std::pair<std::string, fs::path>> langs;
        for (const auto& [lower, path] : files_) {
            if (lower.size() == 11 && lower.compare(0, 3, "lng") == 0 && lower.compare(7, 4, ".udb") == 0) {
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
            for (const auto& entry : t.Entries) {
                std::string problem = CheckTextDirectives(entry.Key, entry.Text);
                if (!problem.empty()) {
                    Problem(name + ": \"" + entry.Key + "\": " + problem);
                    textsOk = false;
                }
            }
            if (missing.empty() && textsOk) Good(name + ": " + std::to_string(t.Entries.size()) + " texts");
        }
    }

    void CheckPictures(const std::optional<OptionsData>& options) {
        for (const char* name : {"SPLASH.BMP", "LOGO.BMP", "LOGO256.BMP", "LOGO16.BMP"}) {
            const fs::path* p = Find(name);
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
        if (options->Main.ShowSplash && !Find("SPLASH.BMP")) Problem("ShowSplash is set but SPLASH.BMP is missing");
        if (AsMode<TitleShown>(options->Main.BackgroundTitleMode) == TitleShown::Logo && !Find("LOGO.BMP")) {
            Problem("BackgroundTitleMode 2 shows LOGO.BMP, which is missing");
        }
    }

    fs::path dir_;
    VerifyScope scope_;
    std::map<std::string, fs::path> files_;
    VerifyReport r_;
};

}  // namespace

VerifyReport VerifyPackage(const fs::path& dir, const VerifyScope& scope) { return Verifier(dir, scope).Run(); }
