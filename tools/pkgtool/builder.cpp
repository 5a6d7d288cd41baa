#include "builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bmp_check.h"
#include "codepage.h"
#include "dll_check.h"
#include "format/archive_format.h"
#include "format/language_format.h"
#include "format/options_format.h"
#include "format/packed_file.h"
#include "format/text16.h"
#include "langsrc.h"
#include "manifest.h"
#include "payload.h"
#include "pkg_error.h"
#include "pkg_files.h"
#include "verify.h"
#include "warnings.h"

namespace fs = std::filesystem;

namespace {

// The PackedFile header's free field; the setup program ignores it.
constexpr uint32_t kPackedReserved = 0;

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return s;
}

OptionsText ReadTextFile(const TextSource& s, const char* what) {
    std::vector<uint8_t> bytes = ReadWholeFile(s.File, what);
    std::string text(bytes.begin(), bytes.end());
    if (s.Cp1252) {
        // A byte order mark is not part of the text; UTF-16 is read as such.
        text = SourceTextAsUtf8(text, s.Where.Prefix() + what + " '" + DisplayPath(s.File) + "'");
        size_t bad = 0;
        auto converted = Utf8ToCp1252(text, &bad);
        if (!converted) {
            throw PkgError(s.Where.Prefix() + std::string(what) + " '" + DisplayPath(s.File) + "' " +
                           DescribeBadCharacter(text, bad) +
                           " (save it as UTF-8, or use encoding = \"bytes\" for a text already in the target code "
                           "page)");
        }
        text = std::move(*converted);
        // Plain texts are shown in an edit control, which breaks lines at
        // CR LF only; sources written elsewhere end their lines in a bare LF
        // (or, from old Macintosh editors, a bare CR).
        if (!s.IsRich) {
            std::string crlf;
            crlf.reserve(text.size() + text.size() / 32);
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\r' || text[i] == '\n') {
                    crlf += "\r\n";
                    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                } else {
                    crlf += text[i];
                }
            }
            text = std::move(crlf);
        }
    }
    // The setup program keeps the text NUL-terminated; a NUL inside would cut it.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        throw PkgError(s.Where.Prefix() + std::string(what) + " '" + DisplayPath(s.File) + "' holds a NUL byte at offset " +
                       std::to_string(nul));
    }
    if (s.IsRich && text.compare(0, 5, "{\\rtf") != 0) {
        throw PkgError(s.Where.Prefix() + std::string(what) + " '" + DisplayPath(s.File) +
                       "' is marked rich but does not begin with \"{\\rtf\"");
    }
    return OptionsText{s.IsRich, std::move(text)};
}

struct LanguageOutput {
    std::string FileName;
    std::vector<uint8_t> Bytes;
};

std::vector<LanguageOutput> CompileLanguages(const Manifest& m, BuildResult& result) {
    struct Compiled {
        CompiledLanguage Lang;
        const PathSetting* From;
    };
    std::vector<Compiled> langs;
    for (const PathSetting& src : m.Languages) {
        std::error_code ec;
        if (!fs::exists(src.Path, ec)) {
            throw PkgError(src.Where.Prefix() + "language source '" + DisplayPath(src.Path) + "' does not exist");
        }
        Compiled c{CompileLanguageSource(src.Path), &src};
        result.Warnings.insert(result.Warnings.end(), c.Lang.Warnings.begin(), c.Lang.Warnings.end());
        for (const auto& other : langs) {
            if (other.Lang.Id == c.Lang.Id) {
                throw PkgError(src.Where.Prefix() + "'" + DisplayPath(src.Path) + "' and '" +
                               DisplayPath(other.From->Path) + "' both give language " + LanguageFileName(c.Lang.Id));
            }
        }
        langs.push_back(std::move(c));
    }

    std::vector<LanguageOutput> out;
    auto add = [&](uint16_t id, const LanguageTable& table) {
        LanguageOutput o{LanguageFileName(id), {}};
        if (!SerializeLanguageFile(table, o.Bytes)) throw PkgError("cannot encode " + o.FileName);
        out.push_back(std::move(o));
    };
    for (const auto& c : langs) add(c.Lang.Id, c.Lang.Table);
    // The setup program tries lng<id>.udb, then lng<primary language>.udb,
    // and falls back to lng0009.udb: a copy under the primary language's
    // name serves every regional variant, and the English one is the
    // fallback every package needs.
    if (m.LanguageCopies) {
        for (const auto& c : langs) {
            auto primary = static_cast<uint16_t>(c.Lang.Id & 0x3FF);
            if (primary == c.Lang.Id) continue;
            auto taken = [&](uint16_t id) {
                return std::any_of(out.begin(), out.end(),
                                   [&](const LanguageOutput& o) { return o.FileName == LanguageFileName(id); });
            };
            if (taken(primary)) continue;
            add(primary, c.Lang.Table);
        }
    }
    bool haveFallback = std::any_of(out.begin(), out.end(),
                                    [](const LanguageOutput& o) { return o.FileName == "lng0009.udb"; });
    if (!haveFallback) {
        throw PkgError(m.Languages.front().Where.Prefix() +
                       "the package has no lng0009.udb: the setup program loads it as the fallback for every "
                       "language (give an English source, id 0x0409 or 0x0009, and keep language_copies on)");
    }

    const SetupOptions& o = m.Options.Main;
    if (o.LanguageFile[0] == u'!') {
        std::string named = U16ToUtf8(std::u16string_view(o.LanguageFile + 1));
        bool found = std::any_of(out.begin(), out.end(),
                                 [&](const LanguageOutput& l) { return Lower(l.FileName) == Lower(named); });
        if (!found) {
            throw PkgError(DisplayPath(m.File) + ": LanguageFile names '" + named +
                           "', which is not among the package's language files");
        }
    }
    for (const auto& l : out) result.Files.push_back(l.FileName);
    return out;
}

ArchiveEntry MakeEntry(const PayloadNode& n) {
    ArchiveEntry e{};
    Copy16(e.Name, 260, n.Name);
    e.Attributes = n.Attributes;
    e.CreationTime = n.CreationTime;
    e.LastAccessTime = n.LastAccessTime;
    e.LastWriteTime = n.LastWriteTime;
    e.NoUninstall = n.NoUninstall;
    return e;
}

class ArchiveBuilder {
public:
    explicit ArchiveBuilder(ArchiveWriter& w) : w_(w) {}

    void Level(const std::vector<PayloadNode>& items) {
        for (const PayloadNode& n : items) {
            if (n.IsFolder) {
                Check(w_.BeginFolder(MakeEntry(n)), n);
                Level(n.Children);
                Check(w_.EndFolder(), n);
            } else {
                AddFile(n);
            }
        }
    }

private:
    void Check(bool ok, const PayloadNode& n) const {
        if (!ok) throw PkgError("cannot add '" + DisplayPath(n.Source.empty() ? fs::path(U16ToUtf8(n.Name)) : n.Source) +
                                "' to the archive (it would pass 4 GiB)");
    }

    void AddFile(const PayloadNode& n) {
        Check(w_.BeginFile(MakeEntry(n), static_cast<uint32_t>(n.Size)), n);
#ifdef _WIN32
        FILE* f = _wfopen(n.Source.c_str(), L"rb");
#else
        FILE* f = std::fopen(n.Source.c_str(), "rb");
#endif
        if (!f) throw PkgError("cannot open payload file '" + DisplayPath(n.Source) + "'");
        uint64_t left = n.Size;
        uint8_t buf[65536];
        bool ok = true;
        while (left > 0) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(left, sizeof buf));
            size_t got = std::fread(buf, 1, want, f);
            if (got != want) {
                ok = false;
                break;
            }
            if (!w_.AppendData(std::span<const uint8_t>(buf, got))) {
                std::fclose(f);
                Check(false, n);
            }
            left -= got;
        }
        // One more byte means the file grew since it was measured.
        if (ok && std::fgetc(f) != EOF) ok = false;
        std::fclose(f);
        if (!ok) throw PkgError("payload file '" + DisplayPath(n.Source) + "' changed size while the package was built");
        Check(w_.EndFile(), n);
    }

    ArchiveWriter& w_;
};

std::vector<uint8_t> BuildArchive(const Payload& payload) {
    VectorSink sink;
    ArchiveWriter w(sink);
    if (!w.Start()) throw PkgError("cannot start the archive");
    ArchiveBuilder b(w);
    for (size_t g = 0; g < kArchiveGroupCount; ++g) {
        if (!w.BeginGroup(g, kArchiveGroupNames[g])) throw PkgError("cannot start archive group");
        b.Level(payload[g].Items);
        if (!w.EndGroup()) throw PkgError("cannot end archive group");
    }
    uint8_t head[kArchiveEntriesOffset];
    static const char kPrologue[] = "Setup data archive written by pkgtool\r\n";
    if (!w.Finish(head, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kPrologue), sizeof kPrologue - 1))) {
        throw PkgError("the archive would reach 4 GiB; the setup program reads smaller archives only");
    }
    std::memcpy(sink.Bytes.data(), head, sizeof head);
    return std::move(sink.Bytes);
}

// True when `name` is `entry` as a compiler writes a 32-bit __stdcall
// name: "_PNEX_Init@4", "PNEX_Init@4" or "_PNEX_Init".
bool IsDecoratedForm(std::string_view name, std::string_view entry) {
    if (name == entry) return false;
    if (!name.empty() && name.front() == '_') name.remove_prefix(1);
    size_t at = name.rfind('@');
    if (at != std::string_view::npos && at + 1 < name.size() &&
        name.find_first_not_of("0123456789", at + 1) == std::string_view::npos) {
        name = name.substr(0, at);
    }
    return name == entry;
}

// The extension library as it goes into the package. SETUP.EXE says
// nothing about a library it cannot load or whose entry points it cannot
// find, so what can be seen here is an error here.
std::vector<uint8_t> ReadExtensionLibrary(const PathSetting& library, std::vector<std::string>& notes) {
    const std::string what = library.Where.Prefix() + "extension library '" + DisplayPath(library.Path) + "'";
    std::error_code ec;
    if (!fs::is_regular_file(library.Path, ec)) throw PkgError(what + " does not exist");
    std::vector<uint8_t> bytes = ReadWholeFile(library.Path, "extension library");
    DllFacts facts;
    std::string problem = CheckDllFile(bytes, facts);
    if (!problem.empty()) throw PkgError(what + ": " + problem);
    bool found = false;
    for (const std::string& name : facts.Exports) {
        for (const char* entry : kExtensionEntryNames) {
            found = found || name == entry;
            if (IsDecoratedForm(name, entry)) {
                throw PkgError(what + " exports \"" + name + "\", which SETUP.EXE does not look for: export it as \"" +
                               entry + "\" (link with -Wl,--kill-at or a .def file)");
            }
        }
    }
    if (!found) {
        throw PkgError(what + " exports none of PNEX_Init, PNEX_EnterState, PNEX_DlgOpening, PNEX_DlgOpened, "
                              "PNEX_DlgClosing, PNEX_Unload: SETUP.EXE would call nothing in it");
    }
    notes.push_back(facts.Machine == "x86"
                        ? "PNEX.DLL is a 32-bit (x86) library: it loads only into the 32-bit SETUP.EXE"
                        : "PNEX.DLL is a 64-bit (x64) library: it loads only into the 64-bit SETUP.EXE");
    return bytes;
}

bool CarriesUninstaller(const Payload& payload) {
    const std::u16string wanted = Utf8ToU16(kUninstallerFileName);
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    for (size_t g = 0; g < kArchiveGroupCount; ++g) {
        if (kArchiveGroupNames[g] != u"SYSTEM") continue;
        for (const PayloadNode& item : payload[g].Items) {
            if (item.IsFolder || item.Name.size() != wanted.size()) continue;
            if (std::equal(item.Name.begin(), item.Name.end(), wanted.begin(),
                           [&](char16_t a, char16_t b) { return upper(a) == upper(b); }))
                return true;
        }
    }
    return false;
}

// The uninstaller the package carries is started as a program: a file
// that is none would leave every installation without a way back.
void CheckUninstallerProgram(const Manifest& m) {
    for (const FileSetting& f : m.Files) {
        if (!f.Source || f.Path != kUninstallerFileName || kArchiveGroupNames[f.Group] != u"SYSTEM") continue;
        std::error_code ec;
        if (!fs::is_regular_file(*f.Source, ec)) continue;
        std::vector<uint8_t> bytes = ReadWholeFile(*f.Source, "uninstaller");
        if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z') {
            throw PkgError(f.Where.Prefix() + "uninstaller '" + DisplayPath(*f.Source) + "' is not a Windows program");
        }
    }
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& data, const char* what) {
    std::vector<uint8_t> packed;
    if (!PackBytes(data, kPackedReserved, packed)) throw PkgError(std::string("cannot compress ") + what);
    return packed;
}

}  // namespace

BuildResult BuildPackage(const fs::path& manifestPath, const fs::path& outDir,
                         const std::map<std::string, std::string>& defines, bool warningsAreErrors) {
    BuildResult result;
    Manifest m = LoadManifest(manifestPath, defines);

    // Everything that can fail on the author's input is read and checked
    // before the staging folder exists.
    std::vector<LanguageOutput> languages = CompileLanguages(m, result);
    OptionsData options = m.Options;
    options.Lead = m.Lead;
    if (m.License) options.License = ReadTextFile(*m.License, "licence file");
    if (m.Readme) options.Readme = ReadTextFile(*m.Readme, "readme file");
    CheckUninstallerProgram(m);
    Payload payload = CollectPayload(m, result.Notes);
    result.Warnings.insert(result.Warnings.begin(), m.Warnings.begin(), m.Warnings.end());
    AddPayloadWarnings(m, payload, result.Warnings);
    if (warningsAreErrors && !result.Warnings.empty()) {
        std::string all;
        for (const auto& w : result.Warnings) all += w + "\n";
        throw PkgError(all + "the warnings above are errors (--werror)");
    }
    if (m.UninstallerExpected && !CarriesUninstaller(payload)) {
        result.Notes.push_back(DisplayPath(m.File) + ": note: CreateUninstall registers PNUNS20.EXE in the system folder "
                               "as the uninstaller, and the package does not carry it: add [uninstaller] program = "
                               "\"...PNUNS20.EXE\" (or include = false when the machines have it already)");
    }

    std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures;
    for (const auto& [name, src] : m.Pictures) {
        std::error_code ec;
        if (!fs::exists(src.Path, ec)) {
            throw PkgError(src.Where.Prefix() + "picture '" + DisplayPath(src.Path) + "' for " + name + " does not exist");
        }
        std::vector<uint8_t> bytes = ReadWholeFile(src.Path, "picture");
        std::string problem = CheckBmpFile(bytes);
        if (!problem.empty()) throw PkgError(src.Where.Prefix() + "picture '" + DisplayPath(src.Path) + "': " + problem);
        pictures.emplace_back(name, std::move(bytes));
    }

    std::vector<uint8_t> extension;
    if (m.Extension) extension = ReadExtensionLibrary(*m.Extension, result.Notes);

    std::vector<uint8_t> stream;
    if (!SerializeOptionsStream(options, stream)) throw PkgError("cannot encode the options");
    std::vector<uint8_t> archive = BuildArchive(payload);
    if (!options.Main.ArchiveUncompressed) archive = Pack(archive, "SETUP.DA_");

    StagingFolder staging(outDir);
    WriteWholeFile(staging.Path() / m.OptionsFileName, Pack(stream, m.OptionsFileName.c_str()));
    WriteWholeFile(staging.Path() / "SETUP.DA_", archive);
    for (const auto& l : languages) WriteWholeFile(staging.Path() / l.FileName, l.Bytes);
    for (const auto& [name, bytes] : pictures) WriteWholeFile(staging.Path() / name, bytes);
    // SETUP.EXE loads the extension by this one name, beside itself.
    if (m.Extension) WriteWholeFile(staging.Path() / "PNEX.DLL", extension);
    result.Files.insert(result.Files.begin(), {m.OptionsFileName, "SETUP.DA_"});
    for (const auto& p : pictures) result.Files.push_back(p.first);
    if (m.Extension) result.Files.push_back("PNEX.DLL");

    // The staged package is read back through the same readers the setup
    // program uses before it replaces anything.
    VerifyReport check = VerifyPackage(staging.Path());
    if (!check.Problems.empty()) {
        std::string all;
        for (const auto& p : check.Problems) all += "\n  " + p;
        throw PkgError("the built package does not verify:" + all);
    }
    staging.Commit();
    return result;
}
