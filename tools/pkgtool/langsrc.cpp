#include "langsrc.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <toml++/toml.h>

#include "codepage.h"
#include "format/text16.h"
#include "pkg_error.h"
#include "pkg_files.h"
#include "reference.h"
#include "text_keys.h"

namespace {

struct Located {
    std::string Key;
    std::u16string Text;
    toml::source_position Where;
};

class Compiler {
public:
    explicit Compiler(std::string name) : name_(std::move(name)) {}

    [[noreturn]] void Fail(const toml::source_position& where, const std::string& what) const {
        throw PkgError(name_ + ":" + std::to_string(where.line) + ": " + what);
    }
    [[noreturn]] void Fail(const toml::node& node, const std::string& what) const { Fail(node.source().begin, what); }

    CompiledLanguage Run(std::string_view text) {
        toml::table root;
        try {
            root = toml::parse(text, name_);
        } catch (const toml::parse_error& e) {
            Fail(e.source().begin, std::string(e.description()));
        }
        CompiledLanguage out;
        bool haveMeta = false;
        // The table iterates by key; texts are taken in source order, so
        // that a repeated key is reported where it repeats.
        std::vector<std::pair<std::string, const toml::node*>> texts;
        for (auto&& [key, node] : root) {
            std::string k(key.str());
            if (k == "language") {
                if (!node.is_table()) Fail(node, "\"language\" must be a table describing the file");
                ReadMeta(*node.as_table(), out);
                haveMeta = true;
            } else if (node.is_table()) {
                CheckName(key, k, "section");
                for (auto&& [sub, value] : *node.as_table()) {
                    std::string s(sub.str());
                    CheckName(sub, s, "key");
                    texts.emplace_back(k + "|" + s, &value);
                }
            } else {
                CheckName(key, k, "key");
                texts.emplace_back(k, &node);
            }
        }
        std::stable_sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) {
            const auto& pa = a.second->source().begin;
            const auto& pb = b.second->source().begin;
            return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
        });
        for (const auto& [k, node] : texts) AddText(k, *node);
        if (!haveMeta) throw PkgError(name_ + ":1: the [language] table with the language id is missing");

        std::vector<std::string> missing;
        for (std::string_view required : RequiredTextKeys()) {
            bool found = std::any_of(texts_.begin(), texts_.end(),
                                     [&](const Located& l) { return TextKeyEquals(l.Key, required); });
            if (!found) missing.emplace_back(required);
        }
        if (!missing.empty()) {
            std::string list;
            for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
            throw PkgError(name_ + ": missing " + std::to_string(missing.size()) + " text key" +
                           (missing.size() == 1 ? "" : "s") + ": " + list);
        }

        for (auto& t : texts_) out.Table.Entries.push_back(LanguageEntry{std::move(t.Key), std::move(t.Text)});
        out.Warnings = std::move(warnings_);
        return out;
    }

private:
    void CheckName(const toml::key& key, const std::string& name, const char* what) const {
        // Keys are 8-bit text compared without regard to ASCII case; '|'
        // separates section and key.
        for (char c : name) {
            auto b = static_cast<unsigned char>(c);
            if (b <= 0x20 || b >= 0x7F || c == '|') {
                Fail(key.source().begin, std::string(what) + " name \"" + name +
                                             "\" may hold only printable ASCII characters without '|'");
            }
        }
        if (name.empty()) Fail(key.source().begin, std::string("empty ") + what + " name");
    }

    void AddText(const std::string& key, const toml::node& node) {
        if (!node.is_string()) Fail(node, "the text of \"" + key + "\" must be a string");
        for (const auto& t : texts_) {
            if (TextKeyEquals(t.Key, key)) {
                Fail(node, "\"" + key + "\" repeats \"" + t.Key + "\" of line " + std::to_string(t.Where.line) +
                               " (keys are compared without regard to case)");
            }
        }
        const std::string& utf8 = node.as_string()->get();
        std::u16string text = Utf8ToU16(utf8);
        if (text.find(u'\0') != std::u16string::npos) Fail(node, "the text of \"" + key + "\" holds a NUL character");
        std::string problem = CheckTextDirectives(key, text);
        if (!problem.empty()) Fail(node, "\"" + key + "\": " + problem);
        bool known = std::any_of(RequiredTextKeys().begin(), RequiredTextKeys().end(),
                                 [&](std::string_view k) { return TextKeyEquals(std::string(k), key); });
        if (!known) {
            std::vector<std::string> keys(RequiredTextKeys().begin(), RequiredTextKeys().end());
            Warn(node, "\"" + key + "\" is not a text the setup program uses" + DidYouMean(key, keys));
        }
        texts_.push_back(Located{key, std::move(text), node.source().begin});
    }

    std::string NarrowField(const toml::node& node, const char* what) const {
        if (!node.is_string()) Fail(node, std::string(what) + " must be a string");
        auto text = Utf8ToCp1252(node.as_string()->get());
        if (!text) Fail(node, std::string(what) + " holds a character outside code page 1252");
        if (text->size() > 127) Fail(node, std::string(what) + " is longer than 127 characters");
        return *text;
    }

    std::u16string WideField(const toml::node& node, const char* what) const {
        if (!node.is_string()) Fail(node, std::string(what) + " must be a string");
        std::u16string text = Utf8ToU16(node.as_string()->get());
        if (text.size() > 127) Fail(node, std::string(what) + " is longer than 127 characters");
        return text;
    }

    void ReadMeta(const toml::table& meta, CompiledLanguage& out) {
        bool haveId = false;
        bool haveInfoValue = false;
        const toml::node* nativeName = nullptr;
        for (auto&& [key, node] : meta) {
            std::string k(key.str());
            if (k == "id") {
                auto v = node.value<int64_t>();
                if (!node.is_integer() || !v || *v <= 0 || *v > 0xFFFF) {
                    Fail(node, "id must be a Windows language identifier between 0x0001 and 0xFFFF");
                }
                out.Id = static_cast<uint16_t>(*v);
                haveId = true;
                // The primary language is the low ten bits; Windows names
                // those from 0x01 to 0x92, and 0x200 up are private.
                const unsigned primary = out.Id & 0x3FFu;
                if (primary > 0x92) {
                    char text[96];
                    std::snprintf(text, sizeof text, "id 0x%04X is not a Windows language (primary language 0x%02X)",
                                  static_cast<unsigned>(out.Id), primary);
                    Warn(node, text);
                }
            } else if (k == "name") {
                out.Table.NarrowInfo1 = NarrowField(node, "name");
            } else if (k == "native_name") {
                nativeName = &node;
            } else if (k == "description") {
                out.Table.NarrowInfo2 = NarrowField(node, "description");
                out.Table.WideInfo2 = WideField(node, "description");
            } else if (k == "info_value") {
                auto v = node.value<int64_t>();
                if (!node.is_integer() || !v || *v < 0 || *v > 0xFFFFFFFFll) {
                    Fail(node, "info_value must be an integer between 0 and 4294967295");
                }
                out.Table.InfoValue = static_cast<uint32_t>(*v);
                haveInfoValue = true;
            } else {
                Fail(key.source().begin, "unknown key \"" + k + "\" in [language] (known: id, name, native_name, "
                                         "description, info_value)");
            }
        }
        if (!haveId) Fail(meta, "[language] needs an id, e.g. id = 0x0409");
        out.Table.WideInfo1 = nativeName ? WideField(*nativeName, "native_name") : Utf8ToU16(Cp1252ToUtf8(out.Table.NarrowInfo1));
        if (!haveInfoValue) out.Table.InfoValue = out.Id;
    }

    void Warn(const toml::node& node, const std::string& what) {
        warnings_.push_back(name_ + ":" + std::to_string(node.source().begin.line) + ": warning: " + what);
    }

    std::string name_;
    std::vector<Located> texts_;
    std::vector<std::string> warnings_;
};

}  // namespace

CompiledLanguage CompileLanguageText(std::string_view text, const std::string& displayName) {
    return Compiler(displayName).Run(text);
}

CompiledLanguage CompileLanguageSource(const std::filesystem::path& path) {
    std::string name = DisplayPath(path);
    std::vector<uint8_t> bytes = ReadWholeFile(path, "language source");
    std::string text =
        SourceTextAsUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name);
    if (size_t bad = FirstNonUtf8(text); bad != std::string_view::npos) {
        throw PkgError(name + ":" + DescribeBadCharacter(text, bad).substr(5) + " (save the language source as UTF-8)");
    }
    return CompileLanguageText(text, name);
}

std::string LanguageFileName(uint16_t id) {
    char name[16];
    std::snprintf(name, sizeof name, "lng%04X.udb", static_cast<unsigned>(id));
    return name;
}
