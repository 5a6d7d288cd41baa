#include "manifest.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include <toml++/toml.h>

#include "format/text16.h"
#include "pkg_error.h"
#include "pkg_files.h"

namespace fs = std::filesystem;

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct OsName {
    const char* Name;
    uint32_t Bit;
};
constexpr OsName kOsNames[] = {
    {"win95", kOsWin95},           {"win98", kOsWin98},           {"nt4", kOsNt4},
    {"win2000", kOsWin2000},       {"win98se", kOsWin98SE},       {"winme", kOsWinMe},
    {"winxp", kOsWinXP},           {"server2003", kOsServer2003}, {"vista", kOsVista},
    {"server2008", kOsServer2008}, {"server2003r2", kOsServer2003R2}, {"winxp64", kOsWinXPx64},
    {"server2008r2", kOsServer2008R2}, {"win7", kOsWin7},
};
constexpr uint32_t kAllOs = 0x3FFF;

struct NamedValue {
    const char* Name;
    int32_t Value;
};
constexpr NamedValue kRoots[] = {
    {"HKCR", kRootClassesRoot}, {"HKEY_CLASSES_ROOT", kRootClassesRoot}, {"HKCU", kRootCurrentUser},
    {"HKEY_CURRENT_USER", kRootCurrentUser}, {"HKLM", kRootLocalMachine}, {"HKEY_LOCAL_MACHINE", kRootLocalMachine},
    {"HKU", kRootUsers}, {"HKEY_USERS", kRootUsers}, {"PROFILE", kRootByProfile},
};
constexpr NamedValue kIniLocations[] = {
    {"destination", 0}, {"windows", 1}, {"system", 2}, {"path", 3},
};
constexpr NamedValue kShortcutLocations[] = {
    {"group", 0}, {"desktop", 1}, {"startup", 2}, {"sendto", 3}, {"quicklaunch", 4},
};
constexpr NamedValue kAttributeNames[] = {
    {"readonly", 0x1}, {"hidden", 0x2}, {"system", 0x4}, {"archive", 0x20}, {"normal", 0x80},
    {"temporary", 0x100}, {"offline", 0x1000}, {"not_content_indexed", 0x2000},
};
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;
constexpr const char* kPictureKeys[] = {"SPLASH", "LOGO", "LOGO256", "LOGO16"};

template <size_t N>
std::string NameList(const NamedValue (&names)[N]) {
    std::string s;
    for (const auto& n : names) s += std::string(s.empty() ? "" : ", ") + "\"" + n.Name + "\"";
    return s;
}

class Parser {
public:
    Parser(std::string displayName, fs::path baseDir, const std::map<std::string, std::string>& defines)
        : name_(std::move(displayName)), baseDir_(std::move(baseDir)), defines_(defines) {}

    Manifest Run(std::string_view text) {
        try {
            root_ = toml::parse(text, name_);
        } catch (const toml::parse_error& e) {
            Fail(e.source().begin.line, std::string(e.description()));
        }
        m_.Options.Main.Version = kOptionsVersion;
        m_.Options.Main.TargetOsMask = kAllOs;

        ExpectKeys(root_, "the manifest",
                   {"package", "variables", "options", "license", "readme", "setup_type", "registry", "ini",
                    "shortcut", "payload", "file", "languages", "pictures", "extension", "uninstaller", "build"});
        ReadVariables();
        if (auto* t = Table(root_, "package")) ReadPackage(*t);
        if (auto* t = Table(root_, "options")) ReadOptions(*t);
        if (auto* t = Table(root_, "license")) m_.License = ReadText(*t, "[license]");
        if (auto* t = Table(root_, "readme")) m_.Readme = ReadText(*t, "[readme]");
        m_.Options.Main.UseLicenseDlg = m_.License ? 1 : 0;
        m_.Options.Main.UseReadmeDlg = m_.Readme ? 1 : 0;
        ReadSetupTypes();
        ForEachTable("registry", [this](const toml::table& t) { ReadRegistry(t); });
        ForEachTable("ini", [this](const toml::table& t) { ReadIni(t); });
        ForEachTable("shortcut", [this](const toml::table& t) { ReadShortcut(t); });
        if (auto* t = Table(root_, "payload")) ReadPayload(*t);
        ForEachTable("file", [this](const toml::table& t) { ReadFile(t); });
        ReadUninstaller(Table(root_, "uninstaller"));
        if (auto* t = Table(root_, "build")) ReadBuild(*t);
        if (auto* t = Table(root_, "languages")) ReadLanguages(*t);
        if (auto* t = Table(root_, "pictures")) ReadPictures(*t);
        if (auto* t = Table(root_, "extension")) ReadExtension(*t);
        CheckTogether();
        return std::move(m_);
    }

private:
    // --- messages ---------------------------------------------------------

    [[noreturn]] void Fail(uint32_t line, const std::string& what) const {
        throw PkgError(name_ + ":" + std::to_string(line) + ": " + what);
    }
    [[noreturn]] void Fail(const toml::node& node, const std::string& what) const {
        Fail(node.source().begin.line, what);
    }
    SourceLine Where(const toml::node& node) const { return SourceLine{name_, node.source().begin.line}; }

    // --- generic access ---------------------------------------------------

    void ExpectKeys(const toml::table& t, const std::string& where, std::initializer_list<const char*> known) const {
        for (auto&& [key, node] : t) {
            bool ok = std::any_of(known.begin(), known.end(), [&](const char* k) { return key.str() == k; });
            if (!ok) {
                std::string list;
                for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
                Fail(key.source().begin.line,
                     "unknown key \"" + std::string(key.str()) + "\" in " + where + " (known: " + list + ")");
            }
        }
    }

    const toml::table* Table(const toml::table& parent, const char* key) const {
        const toml::node* n = parent.get(key);
        if (!n) return nullptr;
        if (!n->is_table()) Fail(*n, std::string("\"") + key + "\" must be a table ([" + key + "])");
        return n->as_table();
    }

    void ForEachTable(const char* key, const std::function<void(const toml::table&)>& fn) const {
        const toml::node* n = root_.get(key);
        if (!n) return;
        if (!n->is_array_of_tables()) Fail(*n, std::string("\"") + key + "\" must be written as [[" + key + "]] tables");
        for (const auto& item : *n->as_array()) fn(*item.as_table());
    }

    std::string String(const toml::node& n, const std::string& what) const {
        if (!n.is_string()) Fail(n, what + " must be a string");
        return n.as_string()->get();
    }

    bool Bool(const toml::node& n, const std::string& what) const {
        if (n.is_boolean()) return n.as_boolean()->get();
        if (n.is_integer()) {
            int64_t v = n.as_integer()->get();
            if (v == 0 || v == 1) return v == 1;
        }
        Fail(n, what + " must be true or false");
    }

    int64_t Integer(const toml::node& n, const std::string& what, int64_t lo, int64_t hi) const {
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

    template <size_t N>
    int32_t Named(const toml::node& n, const std::string& what, const NamedValue (&names)[N], int32_t maxCode) const {
        if (n.is_integer()) return static_cast<int32_t>(Integer(n, what, 0, maxCode));
        std::string s = String(n, what);
        for (const auto& nv : names) {
            if (s == nv.Name) return nv.Value;
        }
        Fail(n, what + " \"" + s + "\" is not one of " + NameList(names));
    }

    template <size_t N>
    void SetText(const toml::node& n, char16_t (&field)[N], const std::string& what) const {
        std::u16string text = Utf8ToU16(String(n, what));
        if (text.find(u'\0') != std::u16string::npos) Fail(n, what + " holds a NUL character");
        if (text.size() > N - 1) {
            Fail(n, what + " is " + std::to_string(text.size()) + " characters long; its field holds at most " +
                        std::to_string(N - 1));
        }
        std::fill(std::begin(field), std::end(field), u'\0');
        std::copy(text.begin(), text.end(), field);
    }

    // --- paths ------------------------------------------------------------

    std::string Expand(const toml::node& n, const std::string& text) const {
        std::string out;
        size_t i = 0;
        while (i < text.size()) {
            if (text.compare(i, 2, "${") == 0) {
                size_t end = text.find('}', i + 2);
                if (end == std::string::npos) Fail(n, "\"${\" without \"}\" in \"" + text + "\"");
                std::string var = text.substr(i + 2, end - i - 2);
                auto it = variables_.find(var);
                if (it == variables_.end()) {
                    Fail(n, "unknown variable ${" + var + "} (define it in [variables] or with --define " + var + "=...)");
                }
                out += it->second;
                i = end + 1;
            } else {
                out += text[i++];
            }
        }
        return out;
    }

    fs::path Path(const toml::node& n, const std::string& what) const {
        std::string text = Expand(n, String(n, what));
        if (text.empty()) Fail(n, what + " is empty");
        fs::path p(std::u8string(text.begin(), text.end()));
        return p.is_absolute() ? p : baseDir_ / p;
    }

    PathSetting PathAt(const toml::node& n, const std::string& what) const { return PathSetting{Path(n, what), Where(n)}; }

    // --- sections ---------------------------------------------------------

    void ReadVariables() {
        auto dir = DisplayPath(baseDir_);
        variables_["MANIFEST_DIR"] = dir.empty() ? "." : dir;
        if (auto* t = Table(root_, "variables")) {
            for (auto&& [key, node] : *t) variables_[std::string(key.str())] = String(node, std::string(key.str()));
        }
        for (const auto& [k, v] : defines_) variables_[k] = v;
    }

    void ReadPackage(const toml::table& t) {
        ExpectKeys(t, "[package]", {"options_file", "lead", "language_copies"});
        if (auto* n = t.get("options_file")) {
            std::string s = String(*n, "options_file");
            if (s != "SETUP.OP_" && s != "SETUP.OPT") Fail(*n, "options_file must be \"SETUP.OP_\" or \"SETUP.OPT\"");
            m_.OptionsFileName = s;
        }
        if (auto* n = t.get("lead")) m_.Lead = static_cast<uint32_t>(Integer(*n, "lead", 0, 0xFFFFFFFFll));
        if (auto* n = t.get("language_copies")) m_.LanguageCopies = Bool(*n, "language_copies");
    }

    void ReadOptions(const toml::table& t) {
        SetupOptions& o = m_.Options.Main;
        using Setter = std::function<void(const toml::node&, const std::string&)>;
        std::map<std::string, Setter, std::less<>> fields;
        auto text = [&](const char* name, auto& field) {
            fields[name] = [this, &field](const toml::node& n, const std::string& what) { SetText(n, field, what); };
        };
        auto flag = [&](const char* name, int32_t& field) {
            fields[name] = [this, &field](const toml::node& n, const std::string& what) { field = Bool(n, what) ? 1 : 0; };
        };
        auto integer = [&](const char* name, int32_t& field, int64_t lo, int64_t hi) {
            fields[name] = [this, &field, lo, hi](const toml::node& n, const std::string& what) {
                field = static_cast<int32_t>(Integer(n, what, lo, hi));
            };
        };
        auto texts5 = [&](const char* name, char16_t (&field)[5][256]) {
            fields[name] = [this, &field](const toml::node& n, const std::string& what) {
                if (!n.is_array()) Fail(n, what + " must be a list of up to 5 strings");
                const auto& a = *n.as_array();
                if (a.size() > 5) Fail(n, what + " holds " + std::to_string(a.size()) + " entries; at most 5 fit");
                for (size_t i = 0; i < a.size(); ++i) SetText(a[i], field[i], what + "[" + std::to_string(i) + "]");
            };
        };
        auto setBy = [&](const char* name, const char* by) {
            fields[name] = [this, by](const toml::node& n, const std::string& what) {
                Fail(n, what + " is not set in [options]: " + by);
            };
        };

        text("UrlInfoAbout", o.UrlInfoAbout);
        text("ContactEmail", o.ContactEmail);
        text("AppName", o.AppName);
        text("Publisher", o.Publisher);
        text("AppVersion", o.AppVersion);
        text("ProgramGroup", o.ProgramGroup);
        text("HelpTelephone", o.HelpTelephone);
        text("HelpLink", o.HelpLink);
        text("UrlUpdateInfo", o.UrlUpdateInfo);
        text("DefaultDestPath", o.DefaultDestPath);
        text("BackgroundTitle", o.BackgroundTitle);
        text("LanguageFile", o.LanguageFile);
        text("SpareText", o.SpareText);
        text("FinishRunProgram", o.FinishRunProgram);
        text("FinishRunParams", o.FinishRunParams);
        text("UninstallRunProgram", o.UninstallRunProgram);
        text("UninstallRunParams", o.UninstallRunParams);
        texts5("RunAfterProgram", o.RunAfterProgram);
        texts5("RunAfterParams", o.RunAfterParams);

        flag("IgnoreLastInstPath", o.IgnoreLastInstPath);
        flag("BackgroundSolid", o.BackgroundSolid);
        flag("CreateUninstall", o.CreateUninstall);
        flag("NoUninstallShortcut", o.NoUninstallShortcut);
        flag("UseWelcomeDlg", o.UseWelcomeDlg);
        flag("FinishOfferReadme", o.FinishOfferReadme);
        flag("FinishReadmeChecked", o.FinishReadmeChecked);
        flag("UseUserInfoDlg", o.UseUserInfoDlg);
        flag("AskCompany", o.AskCompany);
        flag("UserNameRequired", o.UserNameRequired);
        flag("CompanyRequired", o.CompanyRequired);
        flag("UseChooseDestDlg", o.UseChooseDestDlg);
        flag("UseSetupTypeDlg", o.UseSetupTypeDlg);
        flag("UseProgManDlg", o.UseProgManDlg);
        flag("UseStartCopyDlg", o.UseStartCopyDlg);
        flag("UseFinishDlg", o.UseFinishDlg);
        flag("RunAfterEnabled", o.RunAfterEnabled);
        flag("FinishRunChecked", o.FinishRunChecked);
        flag("UninstallRunEnabled", o.UninstallRunEnabled);
        flag("ShowSplash", o.ShowSplash);
        flag("ArchiveUncompressed", o.ArchiveUncompressed);
        flag("AdminRequired", o.AdminRequired);
        flag("UseProfileSelDlg", o.UseProfileSelDlg);
        flag("AllUsers", o.AllUsers);
        flag("AllUsersIfAdmin", o.AllUsersIfAdmin);
        flag("LicenseForceScroll", o.LicenseForceScroll);
        flag("NoSelfRegistration", o.NoSelfRegistration);

        constexpr int64_t kMinI32 = INT32_MIN, kMaxI32 = INT32_MAX;
        integer("OverwriteMode", o.OverwriteMode, kMinI32, kMaxI32);
        integer("BackgroundColor", o.BackgroundColor, 0, 7);
        integer("BackgroundTitleMode", o.BackgroundTitleMode, 0, 2);
        integer("RestartMode", o.RestartMode, kMinI32, kMaxI32);
        integer("PreviousVersionMode", o.PreviousVersionMode, 0, 2);
        integer("Opaque3488", o.Opaque3488, kMinI32, kMaxI32);
        integer("Opaque14404", o.Opaque14404, kMinI32, kMaxI32);

        fields["TargetOsMask"] = [this, &o](const toml::node& n, const std::string& what) {
            o.TargetOsMask = OsMask(n, what);
        };

        setBy("Version", "it is always 512");
        setBy("UseLicenseDlg", "a [license] table turns the licence page on");
        setBy("UseReadmeDlg", "a [readme] table turns the readme page on");
        for (const char* f : {"SetupType1Caption", "SetupType2Enabled", "SetupType2Caption", "SetupType3Enabled",
                              "SetupType3Caption", "SetupTypeGroups"}) {
            setBy(f, "use [[setup_type]] tables");
        }
        for (const char* f : {"RegistryEntryCount", "IniEntryCount", "ShortcutCount"}) {
            setBy(f, "the counts follow from the [[registry]], [[ini]] and [[shortcut]] tables");
        }
        for (const char* f : {"Reserved3500", "Reserved3512", "Reserved14368"}) setBy(f, "reserved fields stay 0");

        for (auto&& [key, node] : t) {
            auto it = fields.find(key.str());
            if (it == fields.end()) {
                Fail(key.source().begin.line, "unknown option \"" + std::string(key.str()) +
                                                  "\" in [options] (options use the field names of the options "
                                                  "record, e.g. AppName, UseWelcomeDlg)");
            }
            it->second(node, std::string(key.str()));
        }
        optionsTable_ = &t;
    }

    uint32_t OsMask(const toml::node& n, const std::string& what) const {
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

    TextSource ReadText(const toml::table& t, const char* where) const {
        ExpectKeys(t, where, {"file", "format", "encoding"});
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
            s.IsRich = ext == ".rtf";
        }
        if (auto* n = t.get("encoding")) {
            std::string e = String(*n, "encoding");
            if (e != "cp1252" && e != "bytes") Fail(*n, "encoding must be \"cp1252\" (from UTF-8) or \"bytes\"");
            s.Cp1252 = e == "cp1252";
        }
        return s;
    }

    size_t GroupIndex(const toml::node& n, const std::string& name) const {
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
        if (a.size() > 3) Fail(a[3], "at most three setup types can be offered");
        SetupOptions& o = m_.Options.Main;
        char16_t (*captions[3])[256] = {&o.SetupType1Caption, &o.SetupType2Caption, &o.SetupType3Caption};
        for (size_t i = 0; i < a.size(); ++i) {
            const toml::table& t = *a[i].as_table();
            ExpectKeys(t, "[[setup_type]]", {"caption", "components"});
            const toml::node* caption = t.get("caption");
            if (!caption) Fail(t, "[[setup_type]] needs a caption");
            SetText(*caption, *captions[i], "caption");
            if (i == 1) o.SetupType2Enabled = 1;
            if (i == 2) o.SetupType3Enabled = 1;
            if (auto* c = t.get("components")) {
                if (!c->is_array()) Fail(*c, "components must be a list of \"OPT1\", \"OPT2\", \"OPT3\"");
                for (const auto& item : *c->as_array()) {
                    std::string g = String(item, "component");
                    size_t idx = GroupIndex(item, g);
                    if (idx < 2) Fail(item, "component \"" + g + "\" is always installed; components are OPT1, OPT2, OPT3");
                    o.SetupTypeGroups[i][idx - 2] = 1;
                }
            }
        }
    }

    void ReadRegistry(const toml::table& t) {
        ExpectKeys(t, "[[registry]]", {"root", "key", "name", "type", "data", "remove_on_uninstall"});
        RegistryEntry r{};
        const toml::node* root = t.get("root");
        if (!root) Fail(t, "[[registry]] needs a root (" + NameList(kRoots) + ")");
        r.RootKey = static_cast<int8_t>(Named(*root, "root", kRoots, 4));
        const toml::node* key = t.get("key");
        if (!key) Fail(t, "[[registry]] needs a key");
        SetText(*key, r.KeyPath, "key");
        if (r.KeyPath[0] == 0) Fail(*key, "key is empty (the setup program would skip the entry)");
        if (auto* n = t.get("name")) SetText(*n, r.ValueName, "name");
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
                std::u16string digits = Utf8ToU16(std::to_string(v));
                std::copy(digits.begin(), digits.end(), r.ValueData);
            } else {
                SetText(*n, r.ValueData, "data");
            }
        }
        if (auto* n = t.get("remove_on_uninstall")) r.RemoveOnUninstall = Bool(*n, "remove_on_uninstall") ? 1 : 0;
        m_.Options.RegistryEntries.push_back(r);
    }

    void ReadIni(const toml::table& t) {
        ExpectKeys(t, "[[ini]]", {"location", "file", "section", "key", "value", "remove_on_uninstall"});
        IniEntry e{};
        if (auto* n = t.get("location")) e.Location = Named(*n, "location", kIniLocations, 3);
        const toml::node* file = t.get("file");
        if (!file) Fail(t, "[[ini]] needs a file");
        SetText(*file, e.FileName, "file");
        if (e.FileName[0] == 0) Fail(*file, "file is empty (the setup program would skip the entry)");
        if (auto* n = t.get("section")) SetText(*n, e.Section, "section");
        if (auto* n = t.get("key")) SetText(*n, e.Key, "key");
        if (auto* n = t.get("value")) SetText(*n, e.Value, "value");
        if (auto* n = t.get("remove_on_uninstall")) e.RemoveOnUninstall = Bool(*n, "remove_on_uninstall") ? 1 : 0;
        m_.Options.IniEntries.push_back(e);
    }

    void ReadShortcut(const toml::table& t) {
        ExpectKeys(t, "[[shortcut]]",
                   {"location", "name", "target", "working_dir", "arguments", "icon_file", "icon_index"});
        ShortcutEntry s{};
        if (auto* n = t.get("location")) s.Location = Named(*n, "location", kShortcutLocations, 4);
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
            s.HasIcon = 1;
        }
        if (auto* n = t.get("icon_index")) {
            if (!s.HasIcon) Fail(*n, "icon_index needs an icon_file");
            s.IconIndex = static_cast<int32_t>(Integer(*n, "icon_index", INT32_MIN, INT32_MAX));
        }
        m_.Options.Shortcuts.push_back(s);
    }

    void ReadPayload(const toml::table& t) {
        for (auto&& [key, node] : t) {
            size_t g = GroupIndex(node, std::string(key.str()));
            m_.Payload[g] = PathAt(node, "payload folder of " + std::string(key.str()));
        }
    }

    std::optional<FileTime> Time(const toml::table& t, const char* key) const {
        const toml::node* n = t.get(key);
        if (!n) return std::nullopt;
        if (!n->is_date_time()) {
            Fail(*n, std::string(key) + " must be a date and time with its offset, e.g. 2024-05-01T12:00:00Z");
        }
        const toml::date_time& dt = n->as_date_time()->get();
        if (!dt.offset) Fail(*n, std::string(key) + " needs a time zone offset (e.g. \"Z\" for UTC)");
        int64_t days = DaysFromCivil(dt.date.year, dt.date.month, dt.date.day);
        int64_t seconds = days * 86400 + dt.time.hour * 3600 + dt.time.minute * 60 + dt.time.second -
                          static_cast<int64_t>(dt.offset->minutes) * 60;
        if (seconds < -11644473600ll) Fail(*n, std::string(key) + " lies before the year 1601");
        return FileTimeFromUnix(seconds, dt.time.nanosecond);
    }

    void ReadFile(const toml::table& t) {
        ExpectKeys(t, "[[file]]",
                   {"group", "path", "source", "optional", "attributes", "time", "creation_time", "last_access_time",
                    "last_write_time", "no_uninstall"});
        FileSetting f;
        f.Where = Where(t);
        const toml::node* group = t.get("group");
        f.Group = group ? GroupIndex(*group, String(*group, "group")) : 0;
        const toml::node* path = t.get("path");
        if (!path) Fail(t, "[[file]] needs a path (the file's place inside its group, e.g. \"bin/app.exe\")");
        f.Path = String(*path, "path");
        f.Where = Where(*path);
        std::replace(f.Path.begin(), f.Path.end(), '\\', '/');
        if (f.Path.empty() || f.Path.front() == '/' || f.Path.back() == '/' || f.Path.find("//") != std::string::npos) {
            Fail(*path, "path \"" + f.Path + "\" must be a relative path of names separated by '/'");
        }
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
            if (!f.Source) Fail(*n, "optional applies only to a [[file]] with a source");
        }
        if (auto* n = t.get("attributes")) f.Attributes = Attributes(*n);
        if (auto tm = Time(t, "time")) f.CreationTime = f.LastAccessTime = f.LastWriteTime = tm;
        if (auto tm = Time(t, "creation_time")) f.CreationTime = tm;
        if (auto tm = Time(t, "last_access_time")) f.LastAccessTime = tm;
        if (auto tm = Time(t, "last_write_time")) f.LastWriteTime = tm;
        if (auto* n = t.get("no_uninstall")) f.NoUninstall = Bool(*n, "no_uninstall");
        for (const auto& other : m_.Files) {
            if (other.Group == f.Group && other.Path == f.Path) {
                Fail(f.Where.Line, "\"" + f.Path + "\" is already described at line " + std::to_string(other.Where.Line));
            }
        }
        m_.Files.push_back(std::move(f));
    }

    uint32_t Attributes(const toml::node& n) const {
        uint32_t v = 0;
        if (n.is_integer()) {
            v = static_cast<uint32_t>(Integer(n, "attributes", 0, 0xFFFFFFFFll));
        } else if (n.is_array()) {
            // Names add to the archive bit every file of the payload has;
            // "normal", alone, is a file with no attribute at all (a number
            // gives the bits exactly).
            bool normal = false;
            for (const auto& item : *n.as_array()) {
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
        ExpectKeys(t, "[languages]", {"sources"});
        const toml::node* s = t.get("sources");
        if (!s) return;
        if (!s->is_array()) Fail(*s, "sources must be a list of language source files");
        for (const auto& item : *s->as_array()) m_.Languages.push_back(PathAt(item, "language source"));
    }

    void ReadPictures(const toml::table& t) {
        ExpectKeys(t, "[pictures]", {"SPLASH", "LOGO", "LOGO256", "LOGO16"});
        for (const char* k : kPictureKeys) {
            if (auto* n = t.get(k)) m_.Pictures.emplace_back(std::string(k) + ".BMP", PathAt(*n, k));
        }
    }

    void ReadExtension(const toml::table& t) {
        ExpectKeys(t, "[extension]", {"library"});
        const toml::node* library = t.get("library");
        if (!library) Fail(t, "[extension] needs a library (the extension DLL, which goes into the package as PNEX.DLL)");
        m_.Extension = PathAt(*library, "library");
    }

    // How the package is made: whether SETUP.EXE goes in, the time that
    // makes two builds of the same sources alike, names of the payload
    // folders that stay out, and the command that signs the executables.
    void ReadBuild(const toml::table& t) {
        ExpectKeys(t, "[build]", {"setup_exe", "source_date_epoch", "exclude", "sign"});
        m_.BuildWhere = Where(t);
        if (auto* n = t.get("setup_exe")) m_.CopySetupExe = Bool(*n, "setup_exe");
        if (auto* n = t.get("source_date_epoch")) {
            // Up to the last second of the year 9999, as a FILETIME shows it.
            m_.SourceDateEpoch = Integer(*n, "source_date_epoch (seconds since 1970-01-01 UTC)", 0, 253402300799ll);
        }
        if (auto* n = t.get("exclude")) {
            if (!n->is_array()) Fail(*n, "exclude must be a list of name patterns, e.g. [\"*.pdb\", \"Thumbs.db\"]");
            for (const auto& item : *n->as_array()) {
                std::string pattern = String(item, "exclude pattern");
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
            if (m_.SignCommand.find("{file}") == std::string::npos) {
                Fail(*n, "sign must name the file to sign as {file}, e.g. \"signtool sign /a {file}\"");
            }
        }
    }

    // The uninstaller the runtime registers goes where the runtime looks for
    // it: into the SYSTEM group, which places it in the system folder and
    // counts its users, so that the last removal of any package finds it.
    void ReadUninstaller(const toml::table* t) {
        const bool createUninstall = m_.Options.Main.CreateUninstall != 0;
        bool include = createUninstall;
        const toml::node* includeNode = nullptr;
        const toml::node* program = nullptr;
        bool optional = false;
        if (t != nullptr) {
            ExpectKeys(*t, "[uninstaller]", {"program", "include", "optional"});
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
        m_.Files.push_back(std::move(f));
    }

    bool HasPicture(const char* name) const {
        return std::any_of(m_.Pictures.begin(), m_.Pictures.end(), [&](const auto& p) { return p.first == name; });
    }

    uint32_t OptionLine(const char* key) const {
        if (optionsTable_) {
            if (auto* n = optionsTable_->get(key)) return n->source().begin.line;
            return optionsTable_->source().begin.line;
        }
        return 1;
    }

    void CheckTogether() const {
        const SetupOptions& o = m_.Options.Main;
        if (o.AppName[0] == 0) Fail(OptionLine("AppName"), "[options] needs AppName, the product name");
        if (o.BackgroundTitleMode == 2 && !HasPicture("LOGO.BMP")) {
            Fail(OptionLine("BackgroundTitleMode"),
                 "BackgroundTitleMode 2 shows LOGO.BMP: add LOGO = \"...\" to [pictures]");
        }
        if (o.UseSetupTypeDlg && o.SetupType1Caption[0] == 0) {
            // The page would offer one type with no name.
            Fail(OptionLine("UseSetupTypeDlg"),
                 "UseSetupTypeDlg shows the setup types: add one to three [[setup_type]] tables, each with a caption");
        }
        if (o.ShowSplash && !HasPicture("SPLASH.BMP")) {
            Fail(OptionLine("ShowSplash"), "ShowSplash shows SPLASH.BMP: add SPLASH = \"...\" to [pictures]");
        }
        if (m_.Languages.empty()) {
            throw PkgError(name_ + ":1: no language sources: add [languages] sources = [\".../english.toml\"]");
        }
    }

    std::string name_;
    fs::path baseDir_;
    const std::map<std::string, std::string>& defines_;
    std::map<std::string, std::string> variables_;
    toml::table root_;
    const toml::table* optionsTable_ = nullptr;
    Manifest m_;
};

}  // namespace

Manifest ParseManifest(std::string_view text, const std::string& displayName, const fs::path& baseDir,
                       const std::map<std::string, std::string>& defines) {
    Manifest m = Parser(displayName, baseDir, defines).Run(text);
    m.File = displayName;
    return m;
}

Manifest LoadManifest(const fs::path& file, const std::map<std::string, std::string>& defines) {
    std::vector<uint8_t> bytes = ReadWholeFile(file, "manifest");
    fs::path base = file.parent_path();
    Manifest m = ParseManifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               DisplayPath(file), base, defines);
    m.File = file;
    return m;
}
