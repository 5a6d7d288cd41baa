#include "builder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "bmp_check.h"
#include "codepage.h"
#include "dll_check.h"
#include "file_streams.h"
#include "format/archive_format.h"
#include "format/block_deflate.h"
#include "format/language_format.h"
#include "format/options_format.h"
#include "format/packed_file.h"
#include "format/text16.h"
#include "langsrc.h"
#include "manifest.h"
#include "payload.h"
#include "pe_image.h"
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
    ArchiveBuilder(ArchiveWriter& w, FileSink& file) : w_(w), file_(file) {}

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

    // The archive's size was checked before it was begun, and no misuse is
    // made here: what fails is the file (which says why) or the deflater.
    void Check(bool ok, const PayloadNode& n) const {
        if (ok) return;
        if (!file_.Error().empty()) file_.Close();
        throw PkgError("cannot add '" + DisplayPath(n.Source.empty() ? fs::path(U16ToUtf8(n.Name)) : n.Source) +
                       "' to the archive: zlib could not deflate it (out of memory?)");
    }

private:
    void AddFile(const PayloadNode& n) {
        Check(w_.BeginFile(MakeEntry(n), static_cast<uint32_t>(n.Size)), n);
#ifdef _WIN32
        FILE* f = _wfopen(n.Source.c_str(), L"rb");
#else
        FILE* f = std::fopen(n.Source.c_str(), "rb");
#endif
        if (!f) throw PkgError("cannot open payload file '" + DisplayPath(n.Source) + "': " + std::strerror(errno));
        uint64_t left = n.Size;
        bool ok = true;
        while (left > 0) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(left, sizeof buffer_));
            size_t got = std::fread(buffer_, 1, want, f);
            if (got != want) {
                ok = false;
                break;
            }
            if (!w_.AppendData(std::span<const uint8_t>(buffer_, got))) {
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
    FileSink& file_;
    uint8_t buffer_[256 * 1024];
};

// The bytes a level of the archive takes: an entry for each file and
// folder, a folder's level and its terminator, a file's content.
uint64_t ArchiveLevelSize(const std::vector<PayloadNode>& items) {
    uint64_t size = 0;
    for (const PayloadNode& n : items) {
        size += sizeof(ArchiveEntry) + (n.IsFolder ? ArchiveLevelSize(n.Children) + sizeof(ArchiveEntry) : n.Size);
    }
    return size;
}

// The deflate level of SETUP.DA_: zlib's best, as the package format has
// always been written.
constexpr int kArchiveLevel = 9;

// Writes SETUP.DA_ as it is made: every payload file is read once, in
// pieces, into the archive writer, whose bytes go through the deflater
// (in blocks, on `jobs` threads) straight into the file. The header and the
// group table, known only at the end, sit at the start of the stream in a
// stored block and are written over at the end; so is UnpackedSize.
void WriteArchive(const Payload& payload, const fs::path& path, bool compressed, unsigned jobs) {
    uint64_t size = kArchiveEntriesOffset;
    for (const PayloadGroup& g : payload) size += ArchiveLevelSize(g.Items) + sizeof(ArchiveEntry);
    if (size > 0xFFFFFFFFull) {
        throw PkgError("the archive would be " + std::to_string(size) +
                       " bytes; the setup program reads archives below 4 GiB only");
    }
    FileSink file(path);
    std::optional<PackedFileWriter> packed;
    if (compressed) packed.emplace(file, kPackedReserved, kArchiveLevel, jobs, kArchiveEntriesOffset);
    ByteSink& sink = compressed ? static_cast<ByteSink&>(*packed) : file;
    ArchiveWriter w(sink);
    auto check = [&](bool ok, const char* what) {
        if (ok) return;
        if (!file.Error().empty()) file.Close();
        throw PkgError(what);
    };
    check(w.Start(), "cannot start the archive");
    auto builder = std::make_unique<ArchiveBuilder>(w, file);
    for (size_t g = 0; g < kArchiveGroupCount; ++g) {
        check(w.BeginGroup(g, kArchiveGroupNames[g]), "cannot start archive group");
        builder->Level(payload[g].Items);
        check(w.EndGroup(), "cannot end archive group");
    }
    uint8_t head[kArchiveEntriesOffset];
    static const char kPrologue[] = "Setup data archive written by pkgtool\r\n";
    check(w.Finish(head, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kPrologue), sizeof kPrologue - 1)),
          "the archive would reach 4 GiB; the setup program reads smaller archives only");
    check(compressed ? packed->Finish(head) : file.WriteAt(0, head), "cannot compress SETUP.DA_");
    file.Close();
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
std::vector<uint8_t> ReadExtensionLibrary(const PathSetting& library, std::vector<std::string>& notes,
                                          std::string& machine) {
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
    machine = facts.Machine;
    notes.push_back(facts.Machine == "x86"
                        ? "PNEX.DLL is a 32-bit (x86) library: it loads only into the 32-bit SETUP.EXE"
                        : "PNEX.DLL is a 64-bit (x64) library: it loads only into the 64-bit SETUP.EXE");
    return bytes;
}

// `inner` is `outer` or lies below it, as the file system resolves both
// (links and "..": a folder reached two ways is one folder).
bool Within(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const fs::path i = fs::weakly_canonical(inner, ec);
    if (ec) return false;
    const fs::path o = fs::weakly_canonical(outer, ec);
    if (ec) return false;
    const auto [oi, ii] = std::mismatch(o.begin(), o.end(), i.begin(), i.end());
    // A trailing separator of `outer` is an empty last element.
    return oi == o.end() || (std::next(oi) == o.end() && oi->empty());
}

// What the build writes lies outside what it reads: an output inside a
// payload folder would be packed into the next build (and that one into
// the one after), a payload folder inside the output replaced with it.
void CheckOutputsOutsideInputs(const Manifest& m, const fs::path& outDir, const std::vector<fs::path>& others) {
    std::vector<std::pair<std::string, fs::path>> outputs = {{"the package folder", outDir}};
    for (const fs::path& o : others) outputs.emplace_back("the single-file installer", o);
    for (size_t g = 0; g < kArchiveGroupCount; ++g) {
        if (!m.Payload[g]) continue;
        const PathSetting& s = *m.Payload[g];
        const std::string group = U16ToUtf8(kArchiveGroupNames[g]);
        for (const auto& [what, path] : outputs) {
            if (Within(path, s.Path)) {
                throw PkgError(s.Where.Prefix() + what + " '" + DisplayPath(path) + "' lies inside the payload folder '" +
                               DisplayPath(s.Path) + "' of group " + group +
                               ": the next build would pack it into the package; write it outside the payload");
            }
            if (what == "the package folder" && Within(s.Path, path)) {
                throw PkgError(s.Where.Prefix() + "the payload folder '" + DisplayPath(s.Path) + "' of group " + group +
                               " lies inside the package folder '" + DisplayPath(path) +
                               "', which the build replaces: write the package elsewhere");
            }
        }
    }
}

// --untrusted: a manifest from elsewhere reads nothing outside its own
// folder (no absolute path, no "..", no link that leads out).
void CheckInputsBelowManifest(const Manifest& m) {
    const fs::path home = m.File.parent_path().empty() ? fs::path(".") : m.File.parent_path();
    auto check = [&](const fs::path& p, const SourceLine& where, const std::string& what) {
        if (!Within(p, home)) {
            throw PkgError(where.Prefix() + what + " '" + DisplayPath(p) + "' lies outside the manifest's folder '" +
                           DisplayPath(home) + "', which --untrusted does not allow");
        }
    };
    for (size_t g = 0; g < kArchiveGroupCount; ++g) {
        if (m.Payload[g]) check(m.Payload[g]->Path, m.Payload[g]->Where, "the payload folder");
    }
    for (const FileSetting& f : m.Files) {
        if (f.Source) check(*f.Source, f.Where, "the file");
    }
    for (const PathSetting& l : m.Languages) check(l.Path, l.Where, "the language source");
    for (const auto& [name, p] : m.Pictures) check(p.Path, p.Where, "the picture");
    if (m.Extension) check(m.Extension->Path, m.Extension->Where, "the extension library");
    if (m.License) check(m.License->File, m.License->Where, "the licence");
    if (m.Readme) check(m.Readme->File, m.Readme->Where, "the readme");
}

std::string MachineWords(const std::string& machine) {
    return machine == "x86" ? "a 32-bit (x86)" : "a 64-bit (x64)";
}

// The package's architecture: the machine its SETUP.EXE and uninstaller
// are built for, and where the choice was made (for messages).
struct Architecture {
    std::string Machine;
    std::string Source;
};

Architecture PackageArchitecture(const Manifest& m, const BuildInputs& in) {
    if (in.Architecture) return {*in.Architecture, "--architecture " + *in.Architecture};
    if (!m.ArchitectureWhere.File.empty()) {
        return {m.Architecture, m.ArchitectureWhere.Prefix() + "[build] architecture = \"" + m.Architecture + "\""};
    }
    return {m.Architecture, "the default; [build] architecture = \"x64\" chooses the 64-bit runtime"};
}

// The runtime's programs work together and with the package: the
// uninstaller is placed into the system folder SETUP.EXE sees and
// registered under that path, and reads the registry view SETUP.EXE wrote,
// so both must be of the package's architecture.
void CheckMachine(const std::string& what, const fs::path& path, const std::string& machine,
                  const Architecture& arch) {
    if (machine == arch.Machine) return;
    throw PkgError(what + " '" + DisplayPath(path) + "' is " + MachineWords(machine) + " program, and the package is " +
                   arch.Machine + " (" + arch.Source + "): give the " + arch.Machine + " " + what +
                   ", or build the package for " + machine + " with [build] architecture = \"" + machine +
                   "\" or --architecture " + machine);
}

// The uninstaller the package carries is started as a program: a file
// that is none would leave every installation without a way back.
void CheckUninstallerProgram(const Manifest& m, const Architecture& arch) {
    for (const FileSetting& f : m.Files) {
        if (!f.Source || f.Path != kUninstallerFileName || kArchiveGroupNames[f.Group] != u"SYSTEM") continue;
        std::error_code ec;
        if (!fs::is_regular_file(*f.Source, ec)) continue;
        std::vector<uint8_t> bytes = ReadWholeFile(*f.Source, "uninstaller");
        std::string machine;
        if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z' || !CheckWindowsProgram(bytes, machine).empty()) {
            throw PkgError(f.Where.Prefix() + "uninstaller '" + DisplayPath(*f.Source) + "' is not a Windows program");
        }
        try {
            CheckMachine("uninstaller", *f.Source, machine, arch);
        } catch (const PkgError& e) {
            throw PkgError(f.Where.Prefix() + e.what());
        }
    }
}

std::string CandidateList(const std::vector<fs::path>& candidates) {
    std::string list;
    for (const fs::path& c : candidates) list += (list.empty() ? "" : ", ") + ("'" + DisplayPath(c) + "'");
    return list.empty() ? "nowhere" : list;
}

// The file an option names, or else the first candidate that exists and
// is a program for `machine` (a build tree of the other architecture, or
// a file of another kind, is passed over); nothing when there is neither.
std::optional<fs::path> RuntimeFile(const fs::path& given, const std::vector<fs::path>& candidates,
                                    const char* option, const std::string& machine) {
    std::error_code ec;
    if (!given.empty()) {
        if (!fs::is_regular_file(given, ec)) {
            throw PkgError(std::string(option) + " '" + DisplayPath(given) + "' " +
                           (fs::exists(given, ec) ? "is not a file" : "does not exist"));
        }
        return given;
    }
    for (const fs::path& c : candidates) {
        if (!fs::is_regular_file(c, ec)) continue;
        std::string found;
        if (CheckWindowsProgram(ReadWholeFile(c, option), found).empty() && found == machine) return c;
    }
    return std::nullopt;
}

// A program the package runs (SETUP.EXE, PNUNS20.EXE): a Windows program
// for x86 or x64, or the package would fail on every machine.
std::vector<uint8_t> ReadProgram(const fs::path& path, const std::string& what, std::string& machine) {
    std::vector<uint8_t> bytes = ReadWholeFile(path, what.c_str());
    std::string problem = CheckWindowsProgram(bytes, machine);
    if (!problem.empty()) throw PkgError(what + " '" + DisplayPath(path) + "' is not a Windows program: " + problem);
    return bytes;
}

// SETUP.EXE as it goes into the package: its version resource tells
// Windows (the file's properties, the elevation prompt) which product it
// installs.
std::vector<uint8_t> StampedSetupExe(std::vector<uint8_t> exe, const fs::path& from, const Manifest& m,
                                     std::vector<std::string>& notes) {
    const SetupOptions& o = m.Options.Main;
    const std::u16string appName(o.AppName, FieldLen16(o.AppName, std::size(o.AppName)));
    const std::u16string version(o.AppVersion, FieldLen16(o.AppVersion, std::size(o.AppVersion)));
    const std::u16string publisher(o.Publisher, FieldLen16(o.Publisher, std::size(o.Publisher)));
    VersionStamp stamp;
    stamp.Texts = {{"ProductName", appName},
                   {"FileDescription", appName + u" Setup"},
                   {"ProductVersion", version},
                   {"FileVersion", version},
                   {"CompanyName", publisher}};
    stamp.Numbers = ParseDottedVersion(version);
    StampResult r = StampVersionResource(exe, stamp);
    const std::string what = "SETUP.EXE '" + DisplayPath(from) + "'";
    if (!r.Problem.empty()) throw PkgError(what + ": " + r.Problem);
    for (const std::string& key : r.Cut) {
        notes.push_back(DisplayPath(m.File) + ": note: the " + key +
                        " text is longer than the room SETUP.EXE's version resource has for it; it is cut there");
    }
    for (const std::string& key : r.Missing) {
        notes.push_back(what + ": note: its version resource has no " + key + " text to fill in");
    }
    if (!stamp.Numbers && !version.empty()) {
        notes.push_back(DisplayPath(m.File) + ": note: AppVersion \"" + U16ToUtf8(version) +
                        "\" is not one to four dotted numbers; SETUP.EXE's numeric version stays as it was");
    }
    if (!SetPeChecksum(exe)) throw PkgError(what + " has no optional header for its checksum");
    return exe;
}

// The [build] sign command for one file: "{file}" becomes the file's path,
// quoted for where it stands in the command, so that the shell takes it as
// one word, with nothing in it expanded, whatever it holds and whether the
// author wrote {file}, "{file}" or '{file}'.
std::string SignCommandFor(const std::string& command, const fs::path& file) {
    const std::string path = DisplayPath(file);
#ifdef _WIN32
    // cmd.exe: a path in double quotes is one word; Windows names hold no
    // '"', and '%' would be expanded even inside the quotes.
    if (path.find_first_of("\"%") != std::string::npos) {
        throw PkgError("cannot pass '" + path + "' to the sign command: it holds '\"' or '%'");
    }
    auto quoted = [&](char inside) { return inside == '"' ? path : "\"" + path + "\""; };
#else
    // POSIX shell. Outside quotes and inside single quotes the path goes in
    // single quotes, where nothing is special but the quote itself, which
    // is closed, given escaped and opened again; inside double quotes the
    // four characters that stay special there are escaped.
    auto quoted = [&](char inside) {
        std::string q;
        if (inside == '"') {
            for (char c : path) {
                if (c == '"' || c == '\\' || c == '$' || c == '`') q += '\\';
                q += c;
            }
            return q;
        }
        if (inside != '\'') q += '\'';
        for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        if (inside != '\'') q += '\'';
        return q;
    };
#endif
    std::string out;
    char inside = 0;  // the quote the command is inside at this point, or 0
    for (size_t i = 0; i < command.size();) {
        if (command.compare(i, 6, "{file}") == 0) {
            out += quoted(inside);
            i += 6;
            continue;
        }
        const char c = command[i++];
        out += c;
#ifndef _WIN32
        if (c == '\\' && inside != '\'' && i < command.size()) {
            out += command[i++];  // an escaped character quotes nothing
            continue;
        }
#endif
#ifdef _WIN32
        const bool quote = c == '"';  // cmd.exe has no other
#else
        const bool quote = c == '"' || c == '\'';
#endif
        if (inside == 0 && quote) {
            inside = c;
        } else if (c == inside) {
            inside = 0;
        }
    }
    return out;
}

// Runs the author's sign command on one file; a command that fails fails
// the build.
void SignFile(const Manifest& m, const fs::path& file) {
    const std::string command = SignCommandFor(m.SignCommand, file);
    const std::string what = m.SignWhere.Prefix() + "the sign command for '" + file.filename().string() + "'";
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    std::wstring wide;
    {
        std::u16string u16 = Utf8ToU16(command);
        wide.assign(u16.begin(), u16.end());
    }
    const int code = _wsystem(wide.c_str());
    if (code == -1) throw PkgError(what + " could not be started: " + std::strerror(errno));
    if (code != 0) throw PkgError(what + " failed with exit code " + std::to_string(code) + ": " + command);
#else
    // The command runs with the signals a shell would give it, not the
    // ones this build holds back while its staging folder exists.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    std::string text = command;
    char* argv[] = {shell, dashC, text.data(), nullptr};
    pid_t pid = 0;
    int err = 0;
    // A command may stop the build the moment it starts: the interruption
    // waits until its process id is known, so that it ends it too.
    StartGuardedCommand([&] {
        err = posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
        return err == 0 ? static_cast<long>(pid) : 0L;
    });
    posix_spawnattr_destroy(&attr);
    if (err != 0) throw PkgError(what + " could not be started: " + std::strerror(err));
    int status = 0;
    pid_t done = 0;
    do {
        done = waitpid(pid, &status, 0);
    } while (done == -1 && errno == EINTR);
    SetRunningCommand(0);
    if (done == -1) throw PkgError(what + ": cannot wait for it: " + std::strerror(errno));
    if (WIFSIGNALED(status)) {
        throw PkgError(what + " was ended by signal " + std::to_string(WTERMSIG(status)) + ": " + command);
    }
    if (WEXITSTATUS(status) != 0) {
        throw PkgError(what + " failed with exit code " + std::to_string(WEXITSTATUS(status)) + ": " + command);
    }
#endif
}

// The time that makes builds of the same sources alike: the
// environment's SOURCE_DATE_EPOCH over the manifest's.
std::optional<FileTime> LatestTime(const Manifest& m, const BuildInputs& in) {
    if (in.SourceDateEpoch) {
        const std::string& text = *in.SourceDateEpoch;
        char* end = nullptr;
        errno = 0;
        const long long v = text.empty() ? -1 : std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || errno != 0 || *end != '\0' || v < 0 || v > 253402300799ll ||
            text.find_first_not_of("0123456789") != std::string::npos) {
            throw PkgError("SOURCE_DATE_EPOCH in the environment is \"" + text +
                           "\"; it must be a whole number of seconds since 1970-01-01 UTC");
        }
        return FileTimeFromUnix(v);
    }
    if (m.SourceDateEpoch) return FileTimeFromUnix(*m.SourceDateEpoch);
    return std::nullopt;
}

// The uninstaller at the top of the SYSTEM group, whatever the case of its
// name; nothing when the group has none.
PayloadNode* UninstallerNode(Payload& payload) {
    const std::u16string wanted = Utf8ToU16(kUninstallerFileName);
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    for (size_t g = 0; g < kArchiveGroupCount; ++g) {
        if (kArchiveGroupNames[g] != u"SYSTEM") continue;
        for (PayloadNode& item : payload[g].Items) {
            if (item.IsFolder || item.Name.size() != wanted.size()) continue;
            if (std::equal(item.Name.begin(), item.Name.end(), wanted.begin(),
                           [&](char16_t a, char16_t b) { return upper(a) == upper(b); }))
                return &item;
        }
    }
    return nullptr;
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& data, const char* what) {
    std::vector<uint8_t> packed;
    if (!PackBytes(data, kPackedReserved, packed)) throw PkgError(std::string("cannot compress ") + what);
    return packed;
}

}  // namespace

namespace {

// The cores this process may run on: under `taskset -c 0,1` two, not the
// machine's fifteen, which would only queue for them (and keep a block in
// memory each).
unsigned UsableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
#elif defined(_WIN32)
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
#endif
    return std::thread::hardware_concurrency();
}

}  // namespace

unsigned DeflateJobs(const BuildInputs& in) {
    if (in.Jobs != 0) return std::min(in.Jobs, kMaxDeflateJobs);
    return std::clamp(UsableCores(), 1u, kMaxDeflateJobs);
}

BuildInputs DefaultBuildInputs() {
    BuildInputs in;
#ifdef PKGTOOL_DEFAULT_SETUP_EXES
    for (const char* path : PKGTOOL_DEFAULT_SETUP_EXES) in.SetupExeCandidates.emplace_back(path);
#endif
#ifdef PKGTOOL_DEFAULT_UNINSTALLERS
    for (const char* path : PKGTOOL_DEFAULT_UNINSTALLERS) in.UninstallerCandidates.emplace_back(path);
#endif
    const fs::path beside = ProgramFolder();
    if (!beside.empty()) {
        in.SetupExeCandidates.push_back(beside / "SETUP.EXE");
        in.UninstallerCandidates.push_back(beside / kUninstallerFileName);
    }
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) in.SourceDateEpoch = epoch;
    return in;
}

BuildResult BuildPackage(const fs::path& manifestPath, const fs::path& outDir,
                         const std::map<std::string, std::string>& defines) {
    BuildInputs in = DefaultBuildInputs();
    in.Defines = defines;
    return BuildPackage(manifestPath, outDir, in);
}

BuildResult BuildPackage(const fs::path& manifestPath, const fs::path& outDir, const BuildInputs& in) {
    BuildResult result;
    Manifest m = LoadManifest(manifestPath, in.Defines);
    if (in.Untrusted) CheckInputsBelowManifest(m);
    CheckOutputsOutsideInputs(m, outDir, in.OtherOutputs);
    const bool sign = !m.SignCommand.empty() && !in.NoSign && !in.Untrusted;
    if (!m.SignCommand.empty() && !sign) {
        result.Notes.push_back(m.SignWhere.Prefix() + "note: the sign command is not run (" +
                               (in.Untrusted ? "--untrusted" : "--no-sign") + "): the programs go in unsigned");
    }
    const std::optional<FileTime> latest = LatestTime(m, in);

    // Everything that can fail on the author's input is read and checked
    // before the staging folder exists.
    std::vector<LanguageOutput> languages = CompileLanguages(m, result);
    OptionsData options = m.Options;
    options.Lead = m.Lead;
    if (m.License) options.License = ReadTextFile(*m.License, "licence file");
    if (m.Readme) options.Readme = ReadTextFile(*m.Readme, "readme file");
    const Architecture arch = PackageArchitecture(m, in);
    CheckUninstallerProgram(m, arch);
    Payload payload = CollectPayload(m, result.Notes, latest, in.FollowLinks && !in.Untrusted);
    result.Warnings.insert(result.Warnings.begin(), m.Warnings.begin(), m.Warnings.end());
    AddPayloadWarnings(m, payload, result.Warnings);
    if (in.WarningsAreErrors && !result.Warnings.empty()) {
        std::string all;
        for (const auto& w : result.Warnings) all += w + "\n";
        throw PkgError(all + "the warnings above are errors (--werror)");
    }
    // The package registers the uninstaller: one the SYSTEM payload brings
    // must be of the package's architecture; when neither the manifest nor
    // the payload brings one, the one of this build tree goes in.
    if (const PayloadNode* carried = UninstallerNode(payload);
        carried != nullptr && m.Options.Main.CreateUninstall != 0) {
        std::string machine;
        ReadProgram(carried->Source, "uninstaller", machine);
        CheckMachine("uninstaller", carried->Source, machine, arch);
    }
    if (m.UninstallerExpected && UninstallerNode(payload) == nullptr) {
        std::optional<fs::path> found =
            RuntimeFile(in.Uninstaller, in.UninstallerCandidates, "--uninstaller", arch.Machine);
        if (!found) {
            throw PkgError(DisplayPath(m.File) + ": CreateUninstall registers PNUNS20.EXE in the system folder as the "
                           "uninstaller, and no " + arch.Machine + " PNUNS20.EXE was found (looked for " +
                           CandidateList(in.UninstallerCandidates) +
                           "): give --uninstaller PATH, name it in [uninstaller] program = \"...PNUNS20.EXE\", or "
                           "set [uninstaller] include = false when the machines have it already");
        }
        std::string machine;
        ReadProgram(*found, "uninstaller", machine);
        CheckMachine("uninstaller", *found, machine, arch);
        FileSetting f;
        for (size_t i = 0; i < kArchiveGroupCount; ++i)
            if (kArchiveGroupNames[i] == u"SYSTEM") f.Group = i;
        f.Path = kUninstallerFileName;
        f.Source = *found;
        f.Where = SourceLine{DisplayPath(m.File), 1};
        AddPayloadFile(payload, m, f, result.Notes, latest);
    } else if (!in.Uninstaller.empty() && m.Options.Main.CreateUninstall != 0) {
        result.Notes.push_back("note: --uninstaller is not used: " +
                               std::string(m.UninstallerExpected ? "the SYSTEM payload carries PNUNS20.EXE"
                                                                 : "the manifest names the uninstaller or asks for none"));
    }

    std::vector<uint8_t> setupExe;
    std::string setupMachine;
    if (m.CopySetupExe) {
        std::optional<fs::path> found = RuntimeFile(in.SetupExe, in.SetupExeCandidates, "--setup-exe", arch.Machine);
        if (!found) {
            throw PkgError(DisplayPath(m.File) + ": no " + arch.Machine +
                           " SETUP.EXE to put into the package (looked for " + CandidateList(in.SetupExeCandidates) +
                           "): give --setup-exe PATH (the runtime a Windows build makes, e.g. "
                           "build/win32/src/app/SETUP.EXE for x86, build/win64/src/app/SETUP.EXE for x64), or set "
                           "[build] setup_exe = false to leave it out");
        }
        std::vector<uint8_t> program = ReadProgram(*found, "SETUP.EXE", setupMachine);
        CheckMachine("SETUP.EXE", *found, setupMachine, arch);
        setupExe = StampedSetupExe(std::move(program), *found, m, result.Notes);
    } else if (!in.SetupExe.empty()) {
        result.Notes.push_back(m.BuildWhere.Prefix() + "note: setup_exe = false: --setup-exe is not used");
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
    if (m.Extension) {
        std::string machine;
        extension = ReadExtensionLibrary(*m.Extension, result.Notes, machine);
        // SETUP.EXE passes over a library it cannot load without a word.
        if (machine != arch.Machine) {
            throw PkgError(m.Extension->Where.Prefix() + "PNEX.DLL would be " + MachineWords(machine) +
                           " library and SETUP.EXE is " + MachineWords(arch.Machine) + " program (" + arch.Source +
                           "), which cannot load it: build the library for " + arch.Machine +
                           " or build the package for " + machine);
        }
    }

    std::vector<uint8_t> stream;
    if (!SerializeOptionsStream(options, stream)) throw PkgError("cannot encode the options");

    StagingFolder staging(outDir);
    if (m.CopySetupExe) WriteWholeFile(staging.Path() / "SETUP.EXE", setupExe);
    // SETUP.EXE loads the extension by this one name, beside itself.
    if (m.Extension) WriteWholeFile(staging.Path() / "PNEX.DLL", extension);
    if (sign) {
        if (m.CopySetupExe) SignFile(m, staging.Path() / "SETUP.EXE");
        if (m.Extension) SignFile(m, staging.Path() / "PNEX.DLL");
        // The uninstaller is signed as it goes into the archive: a copy in
        // the staging folder, which the archive then takes it from.
        if (PayloadNode* un = UninstallerNode(payload)) {
            const fs::path work = staging.Path() / ".sign";
            std::error_code made;
            fs::create_directory(work, made);
            if (made) throw PkgError("cannot create '" + DisplayPath(work) + "': " + made.message());
            const fs::path copy = work / kUninstallerFileName;
            WriteWholeFile(copy, ReadWholeFile(un->Source, "uninstaller"));
            SignFile(m, copy);
            std::error_code ec;
            const uint64_t size = fs::file_size(copy, ec);
            if (ec || size > 0xFFFFFFFFull) throw PkgError("cannot read the signed uninstaller '" + DisplayPath(copy) + "'");
            for (size_t g = 0; g < kArchiveGroupCount; ++g) {
                if (kArchiveGroupNames[g] == u"SYSTEM") payload[g].TotalSize += size - un->Size;
            }
            un->Source = copy;
            un->Size = size;
        }
    }
    WriteArchive(payload, staging.Path() / "SETUP.DA_", !options.Main.ArchiveUncompressed, DeflateJobs(in));
    if (sign) {
        std::error_code ec;
        fs::remove_all(staging.Path() / ".sign", ec);
    }

    WriteWholeFile(staging.Path() / m.OptionsFileName, Pack(stream, m.OptionsFileName.c_str()));
    for (const auto& l : languages) WriteWholeFile(staging.Path() / l.FileName, l.Bytes);
    for (const auto& [name, bytes] : pictures) WriteWholeFile(staging.Path() / name, bytes);
    result.Files.insert(result.Files.begin(), {m.OptionsFileName, "SETUP.DA_"});
    for (const auto& p : pictures) result.Files.push_back(p.first);
    if (m.Extension) result.Files.push_back("PNEX.DLL");
    if (m.CopySetupExe) result.Files.push_back("SETUP.EXE");

    // The staged package is read back through the same readers the setup
    // program uses before it replaces anything. What the manifest leaves
    // out on purpose is not asked for.
    VerifyScope scope;
    scope.SetupExe = m.CopySetupExe;
    scope.Uninstaller = UninstallerNode(payload) != nullptr;
    VerifyReport check = VerifyPackage(staging.Path(), scope);
    if (!check.Problems.empty()) {
        std::string all;
        for (const auto& p : check.Problems) all += "\n  " + p;
        throw PkgError("the built package does not verify:" + all);
    }
    staging.Commit();
    return result;
}
