/*
 * Turns the TOML text of a package manifest into a Manifest: the options record, the lists of
 * registry, INI, shortcut and file entries, and the paths of the sources. Parser::Run reads the
 * variables first, because the later texts are expanded with them, then the tables one by one,
 * then fills in defaults that depend on several tables and checks the settings against each other.
 * A mistake is thrown as a Problem, caught by the nearest Guard and collected, so one run can
 * report many. If problems remain at the end they leave together in one PkgError; otherwise the
 * Manifest leaves with its warnings.
 */
#include "manifest.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include <toml++/toml.h>

#include "format/text16.h"
#include "pkg_error.h"
#include "pkg_files.h"
#include "reference.h"
#include "codepage.h"

namespace fs = std::filesystem;

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day is the last day of its year. 1970-01-01 thus becomes year 1969, month index 10.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Division in C++ rounds toward zero, so a negative year
    // is shifted by 399 first to round down.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The fraction gives the days before a month counted from March: index 1 (April) gives 155 / 5
    // = 31, index 2 (May) gives 308 / 5 = 61.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the distance from the start of era 0 to 1970-01-01. For that date the era is 4 and
    // doe is 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct OsName {
    const char* Name;
    uint32_t Bit;
};
// The names an OsMask list may use. They are compared exactly, so "WinXP" is refused.
constexpr OsName kOsNames[] = {
    {"win95", kOsWin95},           {"win98", kOsWin98},           {"nt4", kOsNt4},
    {"win2000", kOsWin2000},       {"win98se", kOsWin98SE},       {"winme", kOsWinMe},
    {"winxp", kOsWinXP},           {"server2003", kOsServer2003}, {"vista", kOsVista},
    {"server2008", kOsServer2008}, {"server2003r2", kOsServer2003R2}, {"winxp64", kOsWinXPx64},
    {"server2008r2", kOsServer2008R2}, {"win7", kOsWin7},
};
// Fourteen low bits, as many as kOsNames has rows. A system added there needs its bit here too, or
// "all" and the AllSystems default would leave it out.
constexpr uint32_t kAllOs = 0x3FFF;

// A name the manifest may use and the number stored for it. Named looks a text up in an array of
// these, and NameList lists the array in messages.
struct NamedValue {
    const char* Name;
    int32_t Value;
};
// Short and long names lead to the same root. CheckRegistryKey walks this table as well, to find a
// key that repeats its root.
constexpr NamedValue kRoots[] = {
    {"HKCR", kRootClassesRoot}, {"HKEY_CLASSES_ROOT", kRootClassesRoot}, {"HKCU", kRootCurrentUser},
    {"HKEY_CURRENT_USER", kRootCurrentUser}, {"HKLM", kRootLocalMachine}, {"HKEY_LOCAL_MACHINE", kRootLocalMachine},
    {"HKU", kRootUsers}, {"HKEY_USERS", kRootUsers}, {"PROFILE", kRootByProfile},
};
constexpr NamedValue kIniLocations[] = {
    {"destination", ModeNumber(IniLocation::Destination)},
    {"windows", ModeNumber(IniLocation::WindowsFolder)},
    {"system", ModeNumber(IniLocation::SystemFolder)},
    {"path", ModeNumber(IniLocation::AsWritten)},
};
constexpr NamedValue kShortcutLocations[] = {
    {"group", ModeNumber(ShortcutLocation::ProgramGroup)}, {"desktop", ModeNumber(ShortcutLocation::Desktop)},
    {"startup", ModeNumber(ShortcutLocation::Startup)},    {"sendto", ModeNumber(ShortcutLocation::SendTo)},
    {"quicklaunch", ModeNumber(ShortcutLocation::QuickLaunch)},
};
// The values are bits that Attributes joins with OR, unlike the other tables here, whose values
// exclude each other.
constexpr NamedValue kAttributeNames[] = {
    {"readonly", 0x1}, {"hidden", 0x2}, {"system", 0x4}, {"archive", 0x20}, {"normal", 0x80},
    {"temporary", 0x100}, {"offline", 0x1000}, {"not_content_indexed", 0x2000},
};
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;
// A key plus ".BMP" is the picture's name in Manifest::Pictures, and the order here is the order
// of that list.
constexpr const char* kPictureKeys[] = {"SPLASH", "LOGO", "LOGO256", "LOGO16"};

template <size_t N>
std::string NameList(const NamedValue (&names)[N]) {
    // Builds the list for messages, such as "group", "desktop", "startup", each in quotes and
    // separated by commas.
    std::string s;
    for (const auto& n : names) s += std::string(s.empty() ? "" : ", ") + "\"" + n.Name + "\"";
    return s;
}

// Reads one manifest. The object is good for a single Run, which moves the result out, and it
// keeps a reference to the caller's defines, which must outlive it.
class Parser {
public:
    Parser(std::string displayName, fs::path baseDir, const std::map<std::string, std::string>& defines)
        : name_(std::move(displayName)), baseDir_(std::move(baseDir)), defines_(defines) {}

    Manifest Run(std::string_view text) {
        // The encoding is checked before the TOML reader sees the text, so that the message can
        // tell the user how to save the file. The substr drops the first five characters of the
        // description, so that wording and this number must stay in step.
        if (size_t bad = FirstNonUtf8(text); bad != std::string_view::npos) {
            throw PkgError(name_ + ":" + DescribeBadCharacter(text, bad).substr(5) + " (save the manifest as UTF-8)");
        }
        try {
            root_ = toml::parse(text, name_);
        } catch (const toml::parse_error& e) {
            // The TOML reader stops at its first mistake.
            throw PkgError(name_ + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
        }
        // The version and the plain defaults go in before any table is read, since the manifest's
        // values must overwrite them and not the other way round.
        m_.Options.Main.Version = kOptionsVersion;
        ApplyValueDefaults();

        std::vector<std::string> tables;
        for (const ManifestTable& t : ManifestTables()) {
            std::string name = t.Name;
            // Strips the brackets from the reference's table names: in "[[registry]]" the name
            // begins at 2 and the first ']' is at 10, which leaves the 8 characters "registry".
            tables.push_back(name.substr(name.find_first_not_of('['), name.find(']') - name.find_first_not_of('[')));
        }
        // An unknown table is reported but does not stop the run; the known ones are still read.
        ExpectKeys(root_, "the manifest", tables);
        // Must come before the other tables: their texts go through Expand, which fails on a name
        // that is not yet in variables_.
        Guard([&] { ReadVariables(); });
        Guard([&] {
            if (auto* t = Table(root_, "package")) ReadPackage(*t);
        });
        Guard([&] {
            if (auto* t = Table(root_, "options")) ReadOptions(*t);
        });
        Guard([&] {
            if (auto* t = Table(root_, "license")) m_.License = ReadText(*t, "[license]");
        });
        Guard([&] {
            if (auto* t = Table(root_, "readme")) m_.Readme = ReadText(*t, "[readme]");
        });
        // These two flags follow from whether the text was read. They are set after [options], so
        // they replace whatever the record held.
        m_.Options.Main.UseLicenseDlg = m_.License ? 1 : 0;
        m_.Options.Main.UseReadmeDlg = m_.Readme ? 1 : 0;
        Guard([&] { ReadSetupTypes(); });
        ForEachTable("registry", [this](const toml::table& t) { ReadRegistry(t); });
        ForEachTable("ini", [this](const toml::table& t) { ReadIni(t); });
        ForEachTable("shortcut", [this](const toml::table& t) { ReadShortcut(t); });
        Guard([&] {
            if (auto* t = Table(root_, "payload")) ReadPayload(*t);
        });
        // The [[file]] tables go first and [uninstaller] then adds its own entry to the same list.
        ForEachTable("file", [this](const toml::table& t) { ReadFile(t); });
        // Called even without an [uninstaller] table, because CreateUninstall alone already asks
        // for an uninstaller. It reads that flag from the record, so [options] must have been
        // read.
        Guard([&] { ReadUninstaller(Table(root_, "uninstaller")); });
        Guard([&] {
            if (auto* t = Table(root_, "build")) ReadBuild(*t);
        });
        Guard([&] {
            if (auto* t = Table(root_, "languages")) ReadLanguages(*t);
        });
        Guard([&] {
            if (auto* t = Table(root_, "pictures")) ReadPictures(*t);
        });
        Guard([&] {
            if (auto* t = Table(root_, "extension")) ReadExtension(*t);
        });
        // Needs the setup types, the shortcuts and the set of given options, so it runs after the
        // tables. It must also run before CheckTogether, which judges the values filled in here.
        ApplyRuleDefaults();
        // What the settings mean together is judged on settings that were
        // read; after a mistake it would mostly repeat that mistake.
        if (problems_.empty()) CheckTogether();
        // Runs last because used_ grows with each text that is expanded; checked earlier, a define
        // used further down would look unused.
        CheckDefines();
        if (!problems_.empty()) {
            // The problems are joined into one message, a line for each, in the order of the
            // manifest's lines.
            std::string all;
            for (const std::string& line : Lines(problems_, name_, "")) all += (all.empty() ? "" : "\n") + line;
            throw PkgError(all);
        }
        // Warnings leave with the Manifest, so a run that ends in problems reports the problems
        // alone.
        m_.Warnings = Lines(warnings_, name_, "warning: ");
        return std::move(m_);
    }

private:
    // --- messages ---------------------------------------------------------
    //
    // A problem ends the reading of the key or table it is in; the reading
    // goes on with the next one, so that one run reports every problem.

    struct Problem {
        uint32_t Line;
        std::string Text;
    };

    // Leaves the current key or table at once. Call it only below a Guard: outside one, nothing in
    // the parser would catch the Problem.
    [[noreturn]] void Fail(uint32_t line, const std::string& what) { throw Problem{line, what}; }
    [[noreturn]] void Fail(const toml::node& node, const std::string& what) {
        Fail(node.source().begin.line, what);
    }
    // Notes a problem and lets the caller go on, for mistakes that do not spoil what follows, such
    // as an unknown key.
    void Report(uint32_t line, const std::string& what) { problems_.push_back(Problem{line, what}); }
    // A warning never makes Run fail; whether it counts as an error is left to the caller of the
    // parser.
    void Warn(uint32_t line, const std::string& what) { warnings_.push_back(Problem{line, what}); }
    // Runs one step and turns its Fail into a collected problem. How much is wrapped decides how
    // much a mistake skips: a whole table, one [[...]] entry or a single option.
    template <class Fn>
    void Guard(Fn&& fn) {
        try {
            fn();
        } catch (const Problem& p) {
            problems_.push_back(p);
        }
    }
    // Remembers file and line for a setting that is used after parsing, when the TOML nodes are
    // gone.
    SourceLine Where(const toml::node& node) { return SourceLine{name_, node.source().begin.line}; }

    // Takes the list by value because it sorts it. The sort is stable, so several messages on one
    // line keep the order in which they were found, and a line reads "setup.toml:12: warning:
    // ...".
    static std::vector<std::string> Lines(std::vector<Problem> list, const std::string& file, const char* kind) {
        std::stable_sort(list.begin(), list.end(), [](const Problem& a, const Problem& b) { return a.Line < b.Line; });
        std::vector<std::string> out;
        for (const Problem& p : list) out.push_back(file + ":" + std::to_string(p.Line) + ": " + kind + p.Text);
        return out;
    }

    // --- generic access ---------------------------------------------------

    void ExpectKeys(const toml::table& t, const std::string& where, const std::vector<std::string>& known) {
        // Each unknown key is reported with a near match if there is one, otherwise with the full
        // list of known keys.
        for (auto&& [key, node] : t) {
            if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
            std::string hint = DidYouMean(key.str(), known);
            if (hint.empty()) {
                std::string list;
                for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
                hint = " (known: " + list + ")";
            }
            Report(key.source().begin.line, "unknown key \"" + std::string(key.str()) + "\" in " + where + hint);
        }
    }

    // The keys of a table are those its reference entry describes.
    void ExpectKeys(const toml::table& t, const std::string& where) {
        // `where` is both the name in the message and the key of the lookup, so it must be written
        // as in the reference, brackets included. A key that is read in the code but not described
        // there would be reported as unknown.
        std::vector<std::string> known;
        if (const ManifestTable* table = FindManifestTable(where)) {
            for (const TableKey& k : table->Keys) known.emplace_back(k.Name);
        }
        ExpectKeys(t, where, known);
    }

    // A table that is absent gives nullptr, which callers take as "nothing set"; a value of
    // another type under that name is a mistake and throws.
    const toml::table* Table(const toml::table& parent, const char* key) {
        const toml::node* n = parent.get(key);
        if (!n) return nullptr;
        if (!n->is_table()) Fail(*n, std::string("\"") + key + "\" must be a table ([" + key + "])");
        return n->as_table();
    }

    // Reads the [[key]] tables in their order. Each one has its own Guard, so a mistake in the
    // second leaves the first and the third to be read and checked.
    void ForEachTable(const char* key, const std::function<void(const toml::table&)>& fn) {
        const toml::node* n = root_.get(key);
        if (!n) return;
        if (!n->is_array_of_tables()) {
            Report(n->source().begin.line, std::string("\"") + key + "\" must be written as [[" + key + "]] tables");
            return;
        }
        for (const auto& item : *n->as_array()) Guard([&] { fn(*item.as_table()); });
    }

    // A text of the manifest, with its ${VARIABLES} replaced.
    std::string String(const toml::node& n, const std::string& what) {
        if (!n.is_string()) Fail(n, what + " must be a string");
        return Expand(n, n.as_string()->get());
    }

    bool Bool(const toml::node& n, const std::string& what) {
        // 0 and 1 are accepted for false and true; another number, such as 2, is refused and not
        // taken as true.
        if (n.is_boolean()) return n.as_boolean()->get();
        if (n.is_integer()) {
            int64_t v = n.as_integer()->get();
            if (v == 0 || v == 1) return v == 1;
        }
        Fail(n, what + " must be true or false");
    }

    // The bounds are inclusive. A boolean counts as 1 or 0, the mirror image of what Bool accepts.
    int64_t Integer(const toml::node& n, const std::string& what, int64_t lo, int64_t hi) {
        int64_t v = 0;
        if (n.is_integer()) {
            v = n.as_integer()->get();
        } else if (n.is_boolean()) {
            v = n.as_boolean()->get() ? 1 : 0;
        } else {
            Fail(n, what + " must be an integer");
        }
        if (v < lo || v > hi) Fail(n, what + " must be between " + std::to_string(lo) + " and " + std::to_string(hi));
        return v;
    }

    // Accepts a name from the table or its number from 0 to maxCode. The comparison is exact, so
    // "hklm" is refused with a list of the names.
    template <size_t N>
    int32_t Named(const toml::node& n, const std::string& what, const NamedValue (&names)[N], int32_t maxCode) {
        if (n.is_integer()) return static_cast<int32_t>(Integer(n, what, 0, maxCode));
        std::string s = String(n, what);
        std::vector<std::string> known;
        for (const auto& nv : names) {
            if (s == nv.Name) return nv.Value;
            known.emplace_back(nv.Name);
        }
        Fail(n, what + " \"" + s + "\" is not one of " + NameList(names) + DidYouMean(s, known));
    }

    // The array's size comes from its type and one unit is kept for the closing NUL: a field of
    // 256 units takes at most 255.
    template <size_t N>
    void SetText(const toml::node& n, char16_t (&field)[N], const std::string& what) {
        PutText(n, field, N - 1, what);
    }

    // --- paths ------------------------------------------------------------

    // ${NAME} is the variable's value, taken as it is; $${ writes ${.
    std::string Expand(const toml::node& n, const std::string& text) {
        // One pass from left to right. With NAME = "Foo", the text "a ${NAME} $${X}" becomes "a
        // Foo ${X}". A value goes straight to the output and is not scanned again, so a "${"
        // inside it stays as it is.
        std::string out;
        size_t i = 0;
        while (i < text.size()) {
            // This test must come first. Otherwise the first '$' would be copied alone and the
            // "${" after it would be read as a variable.
            if (text.compare(i, 3, "$${") == 0) {
                out += "${";
                i += 3;
            } else if (text.compare(i, 2, "${") == 0) {
                size_t end = text.find('}', i + 2);
                if (end == std::string::npos) Fail(n, "\"${\" without \"}\" in \"" + text + "\" (write $${ for a plain ${)");
                std::string var = text.substr(i + 2, end - i - 2);
                auto it = variables_.find(var);
                if (it == variables_.end()) {
                    std::vector<std::string> known;
                    for (const auto& [k, v] : variables_) known.push_back(k);
                    Fail(n, "unknown variable ${" + var + "}" + DidYouMean(var, known) +
                                " (define it in [variables] or with --define " + var + "=...)");
                }
                // Remembered for CheckDefines, which reports a define that no text has used.
                used_.insert(var);
                out += it->second;
                i = end + 1;
            } else {
                out += text[i++];
            }
        }
        return out;
    }

    // A relative path starts at the manifest's folder and not at the current one, so a build gives
    // the same result from wherever it is started.
    fs::path Path(const toml::node& n, const std::string& what) {
        std::string text = String(n, what);
        if (text.empty()) Fail(n, what + " is empty");
        fs::path p(std::u8string(text.begin(), text.end()));
        return p.is_absolute() ? p : baseDir_ / p;
    }

    // Keeps the line beside the path, so that a later message about the path can still point into
    // the manifest.
    PathSetting PathAt(const toml::node& n, const std::string& what) { return PathSetting{Path(n, what), Where(n)}; }

    // --- sections ---------------------------------------------------------

    void ReadVariables() {
        // Later sources win: first MANIFEST_DIR, then [variables], then the defines. With VERSION
        // = "1.0" in the manifest, -D VERSION=2.0 gives 2.0.
        auto dir = DisplayPath(baseDir_);
        // A manifest named without a folder has an empty base path; "." keeps "${MANIFEST_DIR}/x"
        // from turning into a path at the root.
        variables_["MANIFEST_DIR"] = dir.empty() ? "." : dir;
        if (auto* t = Table(root_, "variables")) {
            for (auto&& [key, node] : *t) {
                // Values are taken as written: a variable does not refer to another.
                if (!node.is_string()) {
                    // Just this entry is skipped, so the remaining variables are still defined and
                    // do not cause a row of further messages.
                    Report(node.source().begin.line, std::string(key.str()) + " must be a string");
                    continue;
                }
                variables_[std::string(key.str())] = node.as_string()->get();
            }
        }
        for (const auto& [k, v] : defines_) variables_[k] = v;
    }

    // Absent keys leave the Manifest's own defaults in place.
    void ReadPackage(const toml::table& t) {
        ExpectKeys(t, "[package]");
        if (auto* n = t.get("options_file")) {
            std::string s = String(*n, "options_file");
            if (s != "SETUP.OP_" && s != "SETUP.OPT") Fail(*n, "options_file must be \"SETUP.OP_\" or \"SETUP.OPT\"");
            m_.OptionsFileName = s;
        }
        // The range is checked in 64 bits before the cast, so a value above 0xFFFFFFFF is refused
        // and not cut off.
        if (auto* n = t.get("lead")) m_.Lead = static_cast<uint32_t>(Integer(*n, "lead", 0, 0xFFFFFFFFll));
        if (auto* n = t.get("language_copies")) m_.LanguageCopies = Bool(*n, "language_copies");
    }

    // --- [options] ----------------------------------------------------------

    static char* FieldAt(SetupOptions& o, const OptionField& f) { return reinterpret_cast<char*>(&o) + f.Offset; }

    static void PutInt(SetupOptions& o, const OptionField& f, int64_t v) {
        // The value goes through uint32_t so that a mask with its top bit set keeps its bits:
        // 0xFFFFFFFF is stored as -1.
        auto i = static_cast<int32_t>(static_cast<uint32_t>(v));
        std::memcpy(FieldAt(o, f), &i, sizeof i);
    }

    static int32_t GetInt(const SetupOptions& o, const OptionField& f) {
        int32_t i = 0;
        std::memcpy(&i, reinterpret_cast<const char*>(&o) + f.Offset, sizeof i);
        return i;
    }

    // `capacity` leaves out the closing NUL, so the field must have capacity + 1 units. Lengths
    // count UTF-16 units, and a character beyond U+FFFF takes two of them.
    void PutText(const toml::node& n, char16_t* field, size_t capacity, const std::string& what) {
        std::u16string text = Utf8ToU16(String(n, what));
        // The field ends at its first NUL, so one inside the text would silently cut off the rest.
        if (text.find(u'\0') != std::u16string::npos) Fail(n, what + " holds a NUL character");
        if (text.size() > capacity) {
            Fail(n, what + " is " + std::to_string(text.size()) + " characters long; its field holds at most " +
                        std::to_string(capacity));
        }
        // The whole field is cleared first; otherwise the tail of a longer text would stay behind
        // the new one.
        std::fill(field, field + capacity + 1, u'\0');
        std::copy(text.begin(), text.end(), field);
        // Done here so that a text which ends up in the options or in an entry is checked for
        // %NAME% references in one place.
        CheckRuntimeVariables(n, text, what);
    }

    // Writes the defaults that depend on nothing else. Those that follow from other settings come
    // later, in ApplyRuleDefaults.
    void ApplyValueDefaults() {
        SetupOptions& o = m_.Options.Main;
        for (const OptionField& f : OptionFields()) {
            // This rule has no DefaultValue to copy, so it is handled before the test below skips
            // it.
            if (f.Default == DefaultRule::AllSystems) PutInt(o, f, kAllOs);
            if (f.Default != DefaultRule::Value || f.Kind == OptionKind::Text || f.Kind == OptionKind::Texts5) continue;
            // A default of 0 is not written, which counts on the record starting out zeroed.
            if (f.Kind != OptionKind::Derived && f.DefaultValue != 0) PutInt(o, f, f.DefaultValue);
        }
    }

    // Takes a mode by name or by number. The number is tested against the first and the last entry
    // alone, so f.Modes must be in ascending order and must not be empty.
    int32_t ModeValueOf(const toml::node& n, const OptionField& f, const std::string& what) {
        const auto& modes = f.Modes;
        std::string names;
        for (const ModeValue& v : modes) names += std::string(names.empty() ? "" : ", ") + "\"" + v.Name + "\"";
        if (n.is_string()) {
            std::string s = String(n, what);
            std::vector<std::string> known;
            for (const ModeValue& v : modes) {
                if (s == v.Name) return v.Value;
                known.emplace_back(v.Name);
            }
            Fail(n, what + " \"" + s + "\" is not one of " + names + DidYouMean(s, known));
        }
        if (!n.is_integer()) Fail(n, what + " must be one of " + names + " or its number");
        int64_t v = n.as_integer()->get();
        if (v < modes.front().Value || v > modes.back().Value) {
            Fail(n, what + " must be between " + std::to_string(modes.front().Value) + " and " +
                        std::to_string(modes.back().Value) + " (or one of " + names + ")");
        }
        return static_cast<int32_t>(v);
    }

    // Stores one option in the form its kind asks for. A new kind needs a case here and, if it has
    // a plain default, a look at ApplyValueDefaults.
    void ReadOption(const OptionField& f, const toml::node& n, const std::string& what) {
        SetupOptions& o = m_.Options.Main;
        switch (f.Kind) {
            case OptionKind::Text:
                PutText(n, reinterpret_cast<char16_t*>(FieldAt(o, f)), f.Capacity(), what);
                break;
            case OptionKind::Texts5: {
                if (!n.is_array()) Fail(n, what + " must be a list of up to 5 strings");
                const auto& a = *n.as_array();
                if (a.size() > 5) Fail(n, what + " holds " + std::to_string(a.size()) + " entries; at most 5 fit");
                auto* first = reinterpret_cast<char16_t*>(FieldAt(o, f));
                for (size_t i = 0; i < a.size(); ++i) {
                    // The five texts lie one behind the other, each with its own closing NUL. With
                    // a capacity of 255, entry 2 starts 512 units after the first. A shorter list
                    // leaves the remaining texts untouched.
                    PutText(a[i], first + i * (f.Capacity() + 1), f.Capacity(), what + "[" + std::to_string(i) + "]");
                }
                break;
            }
            case OptionKind::Flag: PutInt(o, f, Bool(n, what) ? 1 : 0); break;
            case OptionKind::Mode: PutInt(o, f, ModeValueOf(n, f, what)); break;
            case OptionKind::Integer: PutInt(o, f, Integer(n, what, INT32_MIN, INT32_MAX)); break;
            // The mask comes back unsigned and is widened to 64 bits; PutInt then stores the same
            // 32 bits.
            case OptionKind::OsMask: PutInt(o, f, OsMask(n, what)); break;
            // The name is known but its value is worked out elsewhere, and SetBy tells the user
            // where.
            case OptionKind::Derived: Fail(n, what + " is not set in [options]: " + f.SetBy);
        }
    }

    void ReadOptions(const toml::table& t) {
        // Kept for OptionLine, which looks up lines long after this method has returned.
        optionsTable_ = &t;
        std::vector<std::string> known;
        for (const OptionField& f : OptionFields()) {
            // Derived fields stay out of the suggestions, since following such a hint would just
            // lead to the next error.
            if (f.Kind != OptionKind::Derived) known.emplace_back(f.Name);
        }
        for (auto&& [key, node] : t) {
            const OptionField* f = FindOptionField(key.str());
            if (f == nullptr) {
                std::string hint = DidYouMean(key.str(), known);
                Report(key.source().begin.line,
                       "unknown option \"" + std::string(key.str()) + "\" in [options]" +
                           (hint.empty() ? " (options use the field names of the options record, e.g. AppName, "
                                           "UseWelcomeDlg; `pkgtool options` lists them)"
                                         : hint));
                continue;
            }
            // Marked as given before the value is read. An option with a bad value thus gets no
            // default from ApplyRuleDefaults, and no second message that follows from it.
            given_.insert(f->Name);
            m_.OptionLines[f->Name] = key.source().begin.line;
            // A Guard for each option, so that one bad value does not hide the mistakes in the
            // rest of the table.
            Guard([&] { ReadOption(*f, node, std::string(key.str())); });
        }
    }

    // Names are joined with OR, so repeated names and "all" beside others do no harm. An empty
    // list gives 0, and a number is taken as the exact mask.
    uint32_t OsMask(const toml::node& n, const std::string& what) {
        if (n.is_integer()) return static_cast<uint32_t>(Integer(n, what, 0, 0xFFFFFFFFll));
        if (!n.is_array()) Fail(n, what + " must be an integer or a list of system names");
        uint32_t mask = 0;
        for (const auto& item : *n.as_array()) {
            std::string s = String(item, what + " entry");
            if (s == "all") {
                mask |= kAllOs;
                continue;
            }
            auto it = std::find_if(std::begin(kOsNames), std::end(kOsNames),
                                   [&](const OsName& o) { return s == o.Name; });
            if (it == std::end(kOsNames)) {
                std::string list = "\"all\"";
                for (const auto& o : kOsNames) list += std::string(", \"") + o.Name + "\"";
                Fail(item, "unknown system \"" + s + "\" in " + what + " (known: " + list + ")");
            }
            mask |= it->Bit;
        }
        return mask;
    }

    // Reads [license] or [readme]: a required file, and how its text is to be understood.
    TextSource ReadText(const toml::table& t, const char* where) {
        ExpectKeys(t, where);
        TextSource s;
        s.Where = Where(t);
        const toml::node* file = t.get("file");
        if (!file) Fail(t, std::string(where) + " needs a file");
        s.File = Path(*file, "file");
        s.Where = Where(*file);
        if (auto* n = t.get("format")) {
            std::string f = String(*n, "format");
            if (f != "rich" && f != "plain") Fail(*n, "format must be \"rich\" or \"plain\"");
            s.IsRich = f == "rich";
        } else {
            std::string ext = s.File.extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
            // Without a format the extension decides. It is compared in lower case, so
            // "License.RTF" counts as rich and anything other than .rtf as plain.
            s.IsRich = ext == ".rtf";
        }
        if (auto* n = t.get("encoding")) {
            std::string e = String(*n, "encoding");
            if (e != "cp1252" && e != "bytes") Fail(*n, "encoding must be \"cp1252\" (from UTF-8) or \"bytes\"");
            s.Cp1252 = e == "cp1252";
        }
        return s;
    }

    // The position in kArchiveGroupNames is the group's number and also the index into
    // Manifest::Payload. The message spells the names out, so it must be changed together with
    // that array.
    size_t GroupIndex(const toml::node& n, const std::string& name) {
        for (size_t i = 0; i < kArchiveGroupCount; ++i) {
            if (U16ToUtf8(kArchiveGroupNames[i]) == name) return i;
        }
        Fail(n, "unknown group \"" + name + "\" (the groups are NORMAL, SYSTEM, OPT1, OPT2, OPT3)");
    }

    void ReadSetupTypes() {
        const toml::node* n = root_.get("setup_type");
        if (!n) return;
        if (!n->is_array_of_tables()) Fail(*n, "\"setup_type\" must be written as [[setup_type]] tables");
        const auto& a = *n->as_array();
        // a[3] is the fourth table, the first one too many, so the message points at its line.
        if (a.size() > 3) Fail(a[3], "at most three setup types can be offered");
        SetupOptions& o = m_.Options.Main;
        // Pointers to whole arrays keep the size in the type, which SetText needs to work out the
        // capacity.
        char16_t (*captions[3])[256] = {&o.SetupType1Caption, &o.SetupType2Caption, &o.SetupType3Caption};
        for (size_t i = 0; i < a.size(); ++i) {
            const toml::table& t = *a[i].as_table();
            ExpectKeys(t, "[[setup_type]]");
            const toml::node* caption = t.get("caption");
            if (!caption) Fail(t, "[[setup_type]] needs a caption");
            SetText(*caption, *captions[i], "caption");
            // Index 1 is the second type. The first type has no such flag; its presence shows in
            // its caption.
            if (i == 1) o.SetupType2Enabled = 1;
            if (i == 2) o.SetupType3Enabled = 1;
            if (auto* c = t.get("components")) {
                if (!c->is_array()) Fail(*c, "components must be a list of \"OPT1\", \"OPT2\", \"OPT3\"");
                for (const auto& item : *c->as_array()) {
                    std::string g = String(item, "component");
                    size_t idx = GroupIndex(item, g);
                    // The component flags start at OPT1, which is group 2, behind NORMAL and
                    // SYSTEM. "OPT2" is group 3 and sets flag 1; a smaller index would reach in
                    // front of the array.
                    if (idx < 2) Fail(item, "component \"" + g + "\" is always installed; components are OPT1, OPT2, OPT3");
                    o.SetupTypeGroups[i][idx - 2] = 1;
                }
            }
        }
    }

    // Builds one entry and adds it at the end, so a table with a mistake leaves no half-filled
    // entry behind.
    void ReadRegistry(const toml::table& t) {
        ExpectKeys(t, "[[registry]]");
        // Zeroed, so that optional fields are empty and the digits copied in below end with a NUL.
        RegistryEntry r{};
        const toml::node* root = t.get("root");
        if (!root) Fail(t, "[[registry]] needs a root (" + NameList(kRoots) + ")");
        r.RootKey = static_cast<int8_t>(Named(*root, "root", kRoots, 4));
        const toml::node* key = t.get("key");
        if (!key) Fail(t, "[[registry]] needs a key");
        SetText(*key, r.KeyPath, "key");
        if (r.KeyPath[0] == 0) Fail(*key, "key is empty (the setup program would skip the entry)");
        CheckRegistryKey(*key, r.KeyPath);
        if (auto* n = t.get("name")) SetText(*n, r.ValueName, "name");
        // A string unless the type says otherwise. This must be settled before the data is read,
        // because the data is judged by it.
        r.IsString = 1;
        if (auto* n = t.get("type")) {
            std::string type = String(*n, "type");
            if (type != "string" && type != "dword") Fail(*n, "type must be \"string\" or \"dword\"");
            r.IsString = type == "string" ? 1 : 0;
        }
        if (auto* n = t.get("data")) {
            if (n->is_integer()) {
                if (r.IsString) Fail(*n, "data of a string value must be a string");
                int64_t v = Integer(*n, "data", 0, 0xFFFFFFFFll);
                // The record keeps the data as text, so a number is written in decimal: data =
                // 0x10 is stored as "16". The largest value, 4294967295, has ten digits.
                std::u16string digits = Utf8ToU16(std::to_string(v));
                std::copy(digits.begin(), digits.end(), r.ValueData);
            } else {
                SetText(*n, r.ValueData, "data");
                // A dword may also be given as text, for instance with a %NAME% that is filled in
                // at run time; the check warns and does not refuse.
                if (!r.IsString) CheckDwordText(*n, r.ValueData);
            }
        }
        if (auto* n = t.get("remove_on_uninstall")) r.RemoveOnUninstall = Bool(*n, "remove_on_uninstall") ? 1 : 0;
        m_.Options.RegistryEntries.push_back(r);
    }

    void ReadIni(const toml::table& t) {
        ExpectKeys(t, "[[ini]]");
        // Zeroed, so a key that is left out is an empty text or 0, and that includes the location.
        IniEntry e{};
        if (auto* n = t.get("location"))
            e.Location = Named(*n, "location", kIniLocations, ModeNumber(IniLocation::AsWritten));
        const toml::node* file = t.get("file");
        if (!file) Fail(t, "[[ini]] needs a file");
        SetText(*file, e.FileName, "file");
        // The file is the one key that must hold something; section, key and value may be empty.
        if (e.FileName[0] == 0) Fail(*file, "file is empty (the setup program would skip the entry)");
        if (auto* n = t.get("section")) SetText(*n, e.Section, "section");
        if (auto* n = t.get("key")) SetText(*n, e.Key, "key");
        if (auto* n = t.get("value")) SetText(*n, e.Value, "value");
        if (auto* n = t.get("remove_on_uninstall")) e.RemoveOnUninstall = Bool(*n, "remove_on_uninstall") ? 1 : 0;
        m_.Options.IniEntries.push_back(e);
    }

    void ReadShortcut(const toml::table& t) {
        ExpectKeys(t, "[[shortcut]]");
        ShortcutEntry s{};
        if (auto* n = t.get("location"))
            s.Location = Named(*n, "location", kShortcutLocations, ModeNumber(ShortcutLocation::QuickLaunch));
        const toml::node* name = t.get("name");
        if (!name) Fail(t, "[[shortcut]] needs a name");
        SetText(*name, s.Name, "name");
        if (s.Name[0] == 0) Fail(*name, "name is empty (the setup program would skip the shortcut)");
        const toml::node* target = t.get("target");
        if (!target) Fail(t, "[[shortcut]] needs a target");
        SetText(*target, s.Target, "target");
        if (auto* n = t.get("working_dir")) SetText(*n, s.WorkingDir, "working_dir");
        if (auto* n = t.get("arguments")) SetText(*n, s.Arguments, "arguments");
        if (auto* n = t.get("icon_file")) {
            SetText(*n, s.IconFile, "icon_file");
            // Records that an icon was named. The test for icon_index relies on it, so icon_file
            // has to be read first.
            s.HasIcon = 1;
        }
        if (auto* n = t.get("icon_index")) {
            if (!s.HasIcon) Fail(*n, "icon_index needs an icon_file");
            s.IconIndex = static_cast<int32_t>(Integer(*n, "icon_index", INT32_MIN, INT32_MAX));
        }
        m_.Options.Shortcuts.push_back(s);
        // Runs parallel to Options.Shortcuts: the same index gives the line of the same shortcut.
        // Both lists must grow together.
        m_.ShortcutLines.push_back(Where(t));
    }

    // The keys are the group names themselves, so GroupIndex does the work of ExpectKeys. The
    // table has a single Guard: its first mistake ends the reading of the payload.
    void ReadPayload(const toml::table& t) {
        for (auto&& [key, node] : t) {
            size_t g = GroupIndex(node, std::string(key.str()));
            m_.Payload[g] = PathAt(node, "payload folder of " + std::string(key.str()));
        }
    }

    // Returns no value for an absent key, so that ReadFile can tell "not set" from a time.
    std::optional<FileTime> Time(const toml::table& t, const char* key) {
        const toml::node* n = t.get(key);
        if (!n) return std::nullopt;
        if (!n->is_date_time()) {
            Fail(*n, std::string(key) + " must be a date and time with its offset, e.g. 2024-05-01T12:00:00Z");
        }
        const toml::date_time& dt = n->as_date_time()->get();
        // Without an offset the moment would depend on the time zone of the machine that builds.
        if (!dt.offset) Fail(*n, std::string(key) + " needs a time zone offset (e.g. \"Z\" for UTC)");
        int64_t days = DaysFromCivil(dt.date.year, dt.date.month, dt.date.day);
        // The offset is subtracted to reach UTC: 2024-05-01T12:00:00+02:00 is day 19844 with an
        // offset of 120 minutes, so 19844 * 86400 + 43200 - 7200 = 1714557600.
        int64_t seconds = days * 86400 + dt.time.hour * 3600 + dt.time.minute * 60 + dt.time.second -
                          static_cast<int64_t>(dt.offset->minutes) * 60;
        // -11644473600 is 1601-01-01 in Unix seconds, where FILETIME begins; an earlier time has
        // no FILETIME.
        if (seconds < -11644473600ll) Fail(*n, std::string(key) + " lies before the year 1601");
        return FileTimeFromUnix(seconds, dt.time.nanosecond);
    }

    void ReadFile(const toml::table& t) {
        ExpectKeys(t, "[[file]]");
        FileSetting f;
        f.Where = Where(t);
        const toml::node* group = t.get("group");
        // A file without a group belongs to group 0, NORMAL.
        f.Group = group ? GroupIndex(*group, String(*group, "group")) : 0;
        const toml::node* path = t.get("path");
        if (!path) Fail(t, "[[file]] needs a path (the file's place inside its group, e.g. \"bin/app.exe\")");
        f.Path = String(*path, "path");
        f.Where = Where(*path);
        // Both separators are accepted and one is stored, so "bin\app.exe" and "bin/app.exe" are
        // the same file for the checks below.
        std::replace(f.Path.begin(), f.Path.end(), '\\', '/');
        if (f.Path.empty() || f.Path.front() == '/' || f.Path.back() == '/' || f.Path.find("//") != std::string::npos) {
            Fail(*path, "path \"" + f.Path + "\" must be a relative path of names separated by '/'");
        }
        // Walks the parts between slashes. For "a/../b" it takes "a", then moves to 2, takes ".."
        // and fails. A name such as "a..b" is allowed because whole parts are compared.
        for (size_t start = 0; start <= f.Path.size();) {
            size_t end = f.Path.find('/', start);
            if (end == std::string::npos) end = f.Path.size();
            std::string part = f.Path.substr(start, end - start);
            if (part == "." || part == "..") Fail(*path, "path \"" + f.Path + "\" may not hold \".\" or \"..\"");
            start = end + 1;
        }
        if (auto* n = t.get("source")) f.Source = Path(*n, "source");
        if (auto* n = t.get("optional")) {
            f.Optional = Bool(*n, "optional");
            // The source must have been read before this, since "optional" is about a source file
            // that may be missing.
            if (!f.Source) Fail(*n, "optional applies only to a [[file]] with a source");
        }
        if (auto* n = t.get("attributes")) f.Attributes = Attributes(*n);
        // "time" sets all three at once; the three lines below then replace single ones. In the
        // other order the general key would overwrite the specific ones.
        if (auto tm = Time(t, "time")) f.CreationTime = f.LastAccessTime = f.LastWriteTime = tm;
        if (auto tm = Time(t, "creation_time")) f.CreationTime = tm;
        if (auto tm = Time(t, "last_access_time")) f.LastAccessTime = tm;
        if (auto tm = Time(t, "last_write_time")) f.LastWriteTime = tm;
        if (auto* n = t.get("no_uninstall")) f.NoUninstall = Bool(*n, "no_uninstall");
        for (const auto& other : m_.Files) {
            // The same path may occur in two groups; within one group the later table is refused,
            // with the line of the earlier one.
            if (other.Group == f.Group && other.Path == f.Path) {
                Fail(f.Where.Line, "\"" + f.Path + "\" is already described at line " + std::to_string(other.Where.Line));
            }
        }
        m_.Files.push_back(std::move(f));
    }

    // Examples: ["readonly"] gives 0x1 | 0x20 = 0x21, ["normal"] gives 0x80, an empty list gives
    // 0x20, and the number 1 gives just 0x1.
    uint32_t Attributes(const toml::node& n) {
        uint32_t v = 0;
        if (n.is_integer()) {
            v = static_cast<uint32_t>(Integer(n, "attributes", 0, 0xFFFFFFFFll));
        } else if (n.is_array()) {
            // Names add to the archive bit every file of the payload has;
            // "normal", alone, is a file with no attribute at all (a number
            // gives the bits exactly).
            bool normal = false;
            for (const auto& item : *n.as_array()) {
                // The limit of 0 keeps numbers with bits out of a list; a number is meant to be
                // given instead of the list.
                const auto bit = static_cast<uint32_t>(Named(item, "attribute", kAttributeNames, 0));
                if (bit == kAttrNormal) normal = true;
                v |= bit;
            }
            if (normal && v != kAttrNormal) Fail(n, "\"normal\" is a file with no other attribute: list it alone");
            if (!normal) v |= kAttrArchive;
        } else {
            Fail(n, "attributes must be a list of names (" + NameList(kAttributeNames) + ") or an integer");
        }
        // The folder bit would turn the file's entry into a folder entry.
        if (v & kFileAttributeDirectory) Fail(n, "attributes of a file may not hold the folder bit 0x10");
        return v;
    }

    void ReadLanguages(const toml::table& t) {
        ExpectKeys(t, "[languages]");
        const toml::node* s = t.get("sources");
        // Not reported here: CheckTogether complains about an empty list, whatever the reason for
        // it.
        if (!s) return;
        if (!s->is_array()) Fail(*s, "sources must be a list of language source files");
        for (const auto& item : *s->as_array()) m_.Languages.push_back(PathAt(item, "language source"));
    }

    void ReadPictures(const toml::table& t) {
        ExpectKeys(t, "[pictures]");
        // The walk follows kPictureKeys and not the table, so the order of the pictures does not
        // depend on how the manifest lists them.
        for (const char* k : kPictureKeys) {
            if (auto* n = t.get(k)) m_.Pictures.emplace_back(std::string(k) + ".BMP", PathAt(*n, k));
        }
    }

    void ReadExtension(const toml::table& t) {
        ExpectKeys(t, "[extension]");
        const toml::node* library = t.get("library");
        if (!library) Fail(t, "[extension] needs a library (the extension DLL, which goes into the package as PNEX.DLL)");
        m_.Extension = PathAt(*library, "library");
    }

    // How the package is made: whether SETUP.EXE goes in, the time that
    // makes two builds of the same sources alike, names of the payload
    // folders that stay out, and the command that signs the executables.
    void ReadBuild(const toml::table& t) {
        ExpectKeys(t, "[build]");
        // The line of the table itself, while ArchitectureWhere and SignWhere hold the lines of
        // single keys.
        m_.BuildWhere = Where(t);
        if (auto* n = t.get("architecture")) {
            std::string a = String(*n, "architecture");
            if (a != "x86" && a != "x64") {
                Fail(*n, "architecture must be \"x86\" (the 32-bit runtime, which runs on every Windows) or "
                         "\"x64\" (the 64-bit one, for 64-bit Windows only), not \"" + a + "\"");
            }
            m_.Architecture = std::move(a);
            m_.ArchitectureWhere = Where(*n);
        }
        if (auto* n = t.get("setup_exe")) m_.CopySetupExe = Bool(*n, "setup_exe");
        if (auto* n = t.get("source_date_epoch")) {
            // Up to the last second of the year 9999, as a FILETIME shows it.
            m_.SourceDateEpoch = Integer(*n, "source_date_epoch (seconds since 1970-01-01 UTC)", 0, 253402300799ll);
        }
        if (auto* n = t.get("exclude")) {
            if (!n->is_array()) Fail(*n, "exclude must be a list of name patterns, e.g. [\"*.pdb\", \"Thumbs.db\"]");
            for (const auto& item : *n->as_array()) {
                std::string pattern = String(item, "exclude pattern");
                // This test comes first because front() and back() below need at least one
                // character.
                if (pattern.empty()) Fail(item, "an exclude pattern is empty");
                if (pattern.find('\\') != std::string::npos) {
                    Fail(item, "exclude pattern \"" + pattern + "\" holds a backslash; separate folders with '/'");
                }
                if (pattern.front() == '/' || pattern.back() == '/' || pattern.find("//") != std::string::npos) {
                    Fail(item, "exclude pattern \"" + pattern +
                                   "\" must be a name or a path below the payload folder, without a leading, "
                                   "trailing or doubled '/'");
                }
                m_.Exclude.push_back(std::move(pattern));
            }
        }
        if (auto* n = t.get("sign")) {
            m_.SignCommand = String(*n, "sign");
            m_.SignWhere = Where(*n);
            // Tested after the ${VARIABLES} are replaced, so {file} may come from a variable.
            // Expand leaves "{file}" alone since no '$' stands before it.
            if (m_.SignCommand.find("{file}") == std::string::npos) {
                Fail(*n, "sign must name the file to sign as {file}, e.g. \"signtool sign /a {file}\"");
            }
        }
    }

    // The uninstaller the runtime registers goes where the runtime looks for
    // it: into the SYSTEM group, which places it in the system folder and
    // counts its users, so that the last removal of any package finds it.
    void ReadUninstaller(const toml::table* t) {
        // Three outcomes: nothing is included, a named program becomes a file of the SYSTEM group,
        // or the flag UninstallerExpected records that an uninstaller is wanted but none was
        // named.
        const bool createUninstall = m_.Options.Main.CreateUninstall != 0;
        // Without an explicit include the answer follows CreateUninstall; include = false turns it
        // off even when the entry is created.
        bool include = createUninstall;
        const toml::node* includeNode = nullptr;
        const toml::node* program = nullptr;
        bool optional = false;
        if (t != nullptr) {
            ExpectKeys(*t, "[uninstaller]");
            includeNode = t->get("include");
            if (includeNode != nullptr) include = Bool(*includeNode, "include");
            program = t->get("program");
            if (auto* n = t->get("optional")) optional = Bool(*n, "optional");
        }
        if (!include) return;
        if (includeNode != nullptr && !createUninstall) {
            Fail(*includeNode, "[uninstaller] include needs CreateUninstall = true: without the uninstall entry "
                               "nothing runs the uninstaller");
        }
        if (program == nullptr) {
            if (includeNode != nullptr) Fail(*includeNode, "[uninstaller] include = true needs program = \"...PNUNS20.EXE\"");
            // Reached when the wish is merely implied by CreateUninstall. That is no mistake in
            // the manifest, so the missing program is noted for the build and not reported.
            m_.UninstallerExpected = true;
            return;
        }
        FileSetting f;
        for (size_t i = 0; i < kArchiveGroupCount; ++i)
            if (kArchiveGroupNames[i] == u"SYSTEM") f.Group = i;
        f.Path = kUninstallerFileName;
        f.Source = Path(*program, "program");
        f.Optional = optional;
        f.Where = Where(*program);
        // From here on it is an ordinary file entry with a source, as if a [[file]] table had
        // described it.
        m_.Files.push_back(std::move(f));
    }

    // Takes the name with its extension, as ReadPictures stores it: "LOGO.BMP" and not "LOGO".
    bool HasPicture(const char* name) {
        return std::any_of(m_.Pictures.begin(), m_.Pictures.end(), [&](const auto& p) { return p.first == name; });
    }

    // The best line for a message about an option: its own, else that of the [options] table, else
    // 1 when there is no such table.
    uint32_t OptionLine(const char* key) {
        if (optionsTable_) {
            if (auto* n = optionsTable_->get(key)) return n->source().begin.line;
            return optionsTable_->source().begin.line;
        }
        return 1;
    }

    // The record cannot show this, since an option set to 0 or to its default looks the same as
    // one left out.
    bool Given(const char* option) const { return given_.count(option) != 0; }

    // A name the setup program cannot make a folder of.
    static bool IsFolderName(std::u16string_view name) {
        // Windows drops a dot or space at the end of a name, so the folder made would not bear the
        // name that was asked for.
        if (name.empty() || name.back() == u'.' || name.back() == u' ') return false;
        return name.find_first_of(u"\\/:*?\"<>|") == std::u16string_view::npos &&
               std::none_of(name.begin(), name.end(), [](char16_t c) { return c < 32; });
    }

    // Defaults that follow from the rest of the manifest: the setup type
    // page when there is a choice, the program group page when there are
    // shortcuts, and the product's name for the destination and the group.
    void ApplyRuleDefaults() {
        SetupOptions& o = m_.Options.Main;
        // SetupType2Enabled stands for "there is a choice": a single type gives the user nothing
        // to choose.
        if (!Given("UseSetupTypeDlg")) o.UseSetupTypeDlg = o.SetupType2Enabled ? 1 : 0;
        if (!Given("UseProgManDlg")) o.UseProgManDlg = m_.Options.Shortcuts.empty() ? 0 : 1;
        // The field is padded with NULs, so its used length is measured first.
        const std::u16string_view app(o.AppName, FieldLen16(o.AppName, std::size(o.AppName)));
        if (app.empty()) return;  // reported below
        if (!Given("DefaultDestPath")) {
            // AppName "Foo" gives "%PROGRAMFILESDIR%Foo"; the variable is left for the setup
            // program to expand.
            const std::u16string dest = u"%PROGRAMFILESDIR%" + std::u16string(app);
            if (!IsFolderName(app)) {
                Report(OptionLine("AppName"), "AppName \"" + U16ToUtf8(app) +
                                                  "\" cannot be a folder name: give DefaultDestPath in [options]");
            } else if (dest.size() < std::size(o.DefaultDestPath)) {
                // Copies no NUL of its own: the size test has left room for one and the field has
                // not been written before.
                std::copy(dest.begin(), dest.end(), o.DefaultDestPath);
            }
        }
        // Uses the value that was settled a few lines above, so a page switched on by the
        // shortcuts gets its group name as well.
        if (o.UseProgManDlg && !Given("ProgramGroup")) {
            if (!IsFolderName(app)) {
                Report(OptionLine("AppName"), "AppName \"" + U16ToUtf8(app) +
                                                  "\" cannot be a program group name: give ProgramGroup in [options]");
            } else {
                std::copy(app.begin(), app.end(), o.ProgramGroup);
            }
        }
    }

    // Checks that involve more than one setting. The first part reports what cannot work, the
    // second warns about settings that have no effect; neither throws, so all of them are made.
    void CheckTogether() {
        const SetupOptions& o = m_.Options.Main;
        if (o.AppName[0] == 0) Report(OptionLine("AppName"), "[options] needs AppName, the product name");
        if (AsMode<TitleShown>(o.BackgroundTitleMode) == TitleShown::Logo && !HasPicture("LOGO.BMP")) {
            Report(OptionLine("BackgroundTitleMode"),
                   "BackgroundTitleMode 2 shows LOGO.BMP: add LOGO = \"...\" to [pictures]");
        }
        // This happens when the manifest switches the page on itself, since the default does so
        // just when a second type exists.
        if (o.UseSetupTypeDlg && o.SetupType1Caption[0] == 0) {
            // The page would offer one type with no name.
            Report(OptionLine("UseSetupTypeDlg"),
                   "UseSetupTypeDlg shows the setup types: add one to three [[setup_type]] tables, each with a caption");
        }
        if (o.ShowSplash && !HasPicture("SPLASH.BMP")) {
            Report(OptionLine("ShowSplash"), "ShowSplash shows SPLASH.BMP: add SPLASH = \"...\" to [pictures]");
        }
        if (m_.Languages.empty()) Report(1, "no language sources: add [languages] sources = [\".../english.toml\"]");
        // ApplyRuleDefaults has already put the product's name here where it could, so an empty
        // field means that neither source gave a name.
        if (o.UseProgManDlg && o.ProgramGroup[0] == 0) {
            Report(OptionLine("UseProgManDlg"), "UseProgManDlg shows the program group page: give ProgramGroup");
        }

        // What builds, but does not do what its author meant.
        if (o.SetupType2Enabled && Given("UseSetupTypeDlg") && !o.UseSetupTypeDlg) {
            Warn(OptionLine("UseSetupTypeDlg"),
                 "the [[setup_type]] tables offer a choice, but UseSetupTypeDlg is off: every installation gets the "
                 "first type");
        }
        if (!m_.Options.Shortcuts.empty() && !o.UseProgManDlg) {
            // The list of lines is as long as the list of shortcuts, which was just found not to
            // be empty, so front() exists.
            Warn(m_.ShortcutLines.front().Line,
                 "shortcuts are created only with the program group page: UseProgManDlg is off");
        }
        if (HasPicture("SPLASH.BMP") && !o.ShowSplash) {
            Warn(PictureLine("SPLASH"), "SPLASH is shown only with ShowSplash = true");
        }
        if (HasPicture("LOGO.BMP") && AsMode<TitleShown>(o.BackgroundTitleMode) != TitleShown::Logo) {
            Warn(PictureLine("LOGO"), "LOGO is shown only with BackgroundTitleMode = \"logo\"");
        }
        if (o.FinishOfferReadme && !o.UseReadmeDlg) {
            Warn(OptionLine("FinishOfferReadme"), "FinishOfferReadme works only with a [readme]");
        }
        // Either offer alone is enough for the warning, because both are shown on the finish page.
        if ((o.FinishOfferReadme || o.FinishRunProgram[0] != 0) && !o.UseFinishDlg) {
            Warn(OptionLine("UseFinishDlg"), "the finish page's offers need UseFinishDlg = true");
        }
    }

    uint32_t PictureLine(const char* key) {
        // Takes the key without ".BMP", as the manifest writes it, and reads the TOML tree again
        // because Pictures holds names and paths under another form of the key.
        if (auto* t = root_.get("pictures"); t && t->is_table()) {
            if (auto* n = t->as_table()->get(key)) return n->source().begin.line;
        }
        return 1;
    }

    // -D gives a value to a variable the manifest uses; one it does not
    // use is a mistake (a misspelt name, or a manifest that changed).
    void CheckDefines() {
        for (const auto& [name, value] : defines_) {
            if (used_.count(name) != 0) continue;
            std::vector<std::string> used(used_.begin(), used_.end());
            Report(1, "--define " + name + " is not used: the manifest has no ${" + name + "}" + DidYouMean(name, used));
        }
    }

    // %NAME% references the setup program expands, read the way it reads
    // them: %% is one percent sign, a lone % is kept.
    void CheckRuntimeVariables(const toml::node& n, const std::u16string& text, const std::string& what) {
        // In "50%% of %FOO%" the pair "%%" is skipped and FOO is looked up. After a reference the
        // search goes on behind its closing '%', so that sign does not open another one.
        size_t i = 0;
        while ((i = text.find(u'%', i)) != std::u16string::npos) {
            if (i + 1 < text.size() && text[i + 1] == u'%') {
                i += 2;
                continue;
            }
            size_t end = text.find(u'%', i + 1);
            // A last '%' without a partner is plain text, and nothing after it can be a reference.
            if (end == std::u16string::npos) return;
            std::string name = U16ToUtf8(text.substr(i + 1, end - i - 1));
            // Text between two percent signs that holds a space, a slash, a backslash or a dot is
            // not taken for a name: "5% to 10%" yields " to 10" and gives no warning.
            if (!IsRuntimeVariable(name) && name.find_first_of(" \\/.") == std::string::npos) {
                std::vector<std::string> known;
                for (const RuntimeVariable& v : RuntimeVariables()) known.emplace_back(v.Name);
                Warn(n.source().begin.line, what + ": %" + name + "% is not a variable of the setup program" +
                                                DidYouMean(name, known) + "; it expands to nothing unless an extension "
                                                                          "sets it");
            }
            i = end + 1;
        }
    }

    // Warns and does not refuse, since a key of such a name can exist. The comparison ignores case
    // and includes the backslash: "hklm\Software" is found, "HKLMTools" is not.
    void CheckRegistryKey(const toml::node& n, const char16_t* key) {
        std::string k = U16ToUtf8(key);
        std::string upper = k;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        for (const auto& root : kRoots) {
            std::string r = std::string(root.Name) + "\\";
            if (upper.compare(0, r.size(), r) == 0) {
                Warn(n.source().begin.line, "key \"" + k + "\" begins with its root: give the root in root = and the "
                                            "key below it");
            }
        }
        if (k.find('/') != std::string::npos) {
            Warn(n.source().begin.line, "key \"" + k + "\" holds '/': registry keys are separated by backslashes");
        }
    }

    // For dword data given as text. "12" passes, while "0x10", "-1" and an empty text give the
    // warning.
    void CheckDwordText(const toml::node& n, const char16_t* data) {
        std::string d = U16ToUtf8(data);
        if (d.find('%') != std::string::npos) return;  // a number the setup program fills in
        if (d.empty() || d.find_first_not_of("0123456789") != std::string::npos) {
            Warn(n.source().begin.line, "data \"" + d + "\" of a dword value is not a decimal number: the value "
                                        "would be 0");
        }
    }

    std::string name_;
    fs::path baseDir_;
    // A reference, not a copy: the caller's map must live as long as the parser.
    const std::map<std::string, std::string>& defines_;
    std::map<std::string, std::string> variables_;
    toml::table root_;
    // Points into root_, so root_ must not be assigned again once [options] has been read.
    const toml::table* optionsTable_ = nullptr;
    // Holds option names even where reading the value failed; see ReadOptions.
    std::set<std::string> given_;  // the [options] the manifest sets
    std::set<std::string> used_;   // the ${VARIABLES} it uses
    std::vector<Problem> problems_;
    std::vector<Problem> warnings_;
    Manifest m_;
};

}  // namespace

// For a manifest already in memory. `displayName` appears in the messages, and relative paths
// start at `baseDir`.
Manifest ParseManifest(std::string_view text, const std::string& displayName, const fs::path& baseDir,
                       const std::map<std::string, std::string>& defines) {
    Manifest m = Parser(displayName, baseDir, defines).Run(text);
    m.File = displayName;
    return m;
}

Manifest LoadManifest(const fs::path& file, const std::map<std::string, std::string>& defines) {
    std::vector<uint8_t> bytes = ReadWholeFile(file, "manifest");
    fs::path base = file.parent_path();
    // The bytes are brought to UTF-8 before parsing, since the parser accepts nothing else.
    std::string text = SourceTextAsUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                        DisplayPath(file));
    Manifest m = ParseManifest(text, DisplayPath(file), base, defines);
    // Replaces the display name that ParseManifest stored with the real path.
    m.File = file;
    return m;
}
