/*
 * Builds one tree of files and folders per archive group and refuses whatever the setup program
 * could not place. A collection first walks the payload folders in turn, dropping excluded names,
 * then applies the [[file]] settings in manifest order, and adds up the group sizes last, because
 * a setting may add a file. Walk and settings share the name, depth and length checks and the way
 * file and folder nodes are made. Problems are thrown as PkgError, while an optional source that
 * is absent becomes a note. The exclude matcher stands apart from the walk, so that it can also be
 * asked about a single name.
 */
#include "payload.h"

#include <algorithm>
#include <unordered_map>

#include "format/text16.h"
#include "pkg_error.h"
#include "pkg_files.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kAttrReadOnly = 0x1;
constexpr uint32_t kAttrArchive = 0x20;

// Folds ASCII letters to upper case and returns other characters unchanged, so two names that
// differ only in the case of an accented letter count as different.
char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
    // The sizes must be compared first: std::equal reads as many characters of b as a has and
    // would run past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

std::string GroupName(size_t g) { return U16ToUtf8(kArchiveGroupNames[g]); }

// Characters of a UTF-8 text, letters folded as Windows folds names.
std::u32string FoldedCodePoints(std::string_view text) {
    std::u32string out;
    std::u16string u16 = Utf8ToU16(std::string(text));
    // Surrogate pairs are joined so that '?' stands for a whole character and not for half of one.
    // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its
    // partner is kept as it is.
    for (size_t i = 0; i < u16.size(); ++i) {
        char32_t c = u16[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u16.size() && u16[i + 1] >= 0xDC00 && u16[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u16[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c < 0x80 ? static_cast<char32_t>(Fold(static_cast<char16_t>(c))) : c);
    }
    return out;
}

// '*' any run of characters but '/', '?' one character but '/'. The
// classic walk with one point to come back to: the last '*' seen.
bool GlobMatch(const std::u32string& pattern, const std::u32string& text) {
    size_t p = 0, t = 0;
    // With pattern "*.PDB" and text "A.B.PDB" the star first takes nothing. The '.' after A
    // matches, but B is not P, so the walk returns to just after the star and lets it take one
    // more character, until it holds "A.B" and ".PDB" fits the rest. Going back to the last star
    // is enough: whatever an earlier star could give up, the later one can take, and a '/' in the
    // text is matched by a '/' in the pattern alone.
    size_t starAt = std::u32string::npos, resumeAt = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starAt = p++;
            resumeAt = t;
        } else if (p < pattern.size() && text[t] != U'/' && (pattern[p] == U'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == U'/' && text[t] == U'/') {
            ++p;
            ++t;
        } else if (starAt != std::u32string::npos && text[resumeAt] != U'/') {
            // Let the star take one more character, never a '/'.
            p = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // The text is used up here. Stars left over match nothing, and any other rest of the pattern
    // means no match.
    return p == pattern.size();
}

class Collector {
public:
    // Keeps references to the manifest and the notes, so both must outlive the collector. The
    // patterns are folded once here instead of for every entry, and whether one holds a '/'
    // decides if it is later held against the path or the name.
    Collector(const Manifest& m, std::vector<std::string>& notes, std::optional<FileTime> latest,
              bool followLinksOut = false)
        : m_(m), notes_(notes), latest_(latest), followLinksOut_(followLinksOut) {
        for (const std::string& pattern : m.Exclude) {
            excludes_.push_back(Exclude{FoldedCodePoints(pattern), pattern.find('/') != std::string::npos});
        }
    }

    Payload Run() {
        Payload p;
        for (size_t g = 0; g < kArchiveGroupCount; ++g) {
            if (!m_.Payload[g]) continue;
            const PathSetting& s = *m_.Payload[g];
            std::error_code ec;
            if (!fs::exists(s.Path, ec)) {
                throw PkgError(s.Where.Prefix() + "payload folder '" + DisplayPath(s.Path) + "' of group " + GroupName(g) +
                               " does not exist");
            }
            if (!fs::is_directory(s.Path, ec)) {
                throw PkgError(s.Where.Prefix() + "payload of group " + GroupName(g) + " '" + DisplayPath(s.Path) +
                               "' is not a folder");
            }
            // Resolved in the same way as the link targets that CheckLinkTarget compares with it,
            // and set before the scan because the scan reads it.
            root_ = fs::weakly_canonical(s.Path, ec);
            ScanFolder(s.Path, p[g].Items, GroupName(g), "", 0);
        }
        // Runs after all groups are scanned and in manifest order, so a setting can refer to a
        // file that an earlier [[file]] added. A group without a payload folder starts out empty
        // and can still receive files.
        for (const FileSetting& f : m_.Files) Apply(p[f.Group], f);
        Total(p);
        return p;
    }

    void Add(Payload& p, const FileSetting& f) {
        Apply(p[f.Group], f);
        Total(p);
    }

private:
    struct Exclude {
        std::u32string Pattern;
        bool IsPath;
    };

    // Counts afresh from the tree on each call, so the totals cannot drift when files are added
    // later. The sum is 64 bits wide, which lets it pass the 32-bit limit and be reported with its
    // true size.
    static void Total(Payload& p) {
        for (size_t g = 0; g < kArchiveGroupCount; ++g) {
            p[g].TotalSize = Sum(p[g].Items);
            if (p[g].TotalSize > 0xFFFFFFFFull) {
                throw PkgError("group " + GroupName(g) + " holds " + std::to_string(p[g].TotalSize) +
                               " bytes; an archive group holds less than 4 GiB");
            }
        }
    }

    bool Excluded(const std::string& name, const std::string& rel) const {
        if (excludes_.empty()) return false;
        const std::u32string foldedName = FoldedCodePoints(name);
        const std::u32string foldedPath = FoldedCodePoints(rel);
        return std::any_of(excludes_.begin(), excludes_.end(), [&](const Exclude& e) {
            return GlobMatch(e.Pattern, e.IsPath ? foldedPath : foldedName);
        });
    }

    // A time taken from the payload, no later than the fixed latest time.
    FileTime Clamped(const FileTime& t) const {
        // Without a latest time the payload's times pass through unchanged.
        if (latest_ && FileTimeValue(t) > FileTimeValue(*latest_)) return *latest_;
        return t;
    }

    static uint64_t Sum(const std::vector<PayloadNode>& items) {
        uint64_t total = 0;
        // A folder node has no size of its own; it counts as the sum of what lies below it.
        for (const auto& n : items) total += n.IsFolder ? Sum(n.Children) : n.Size;
        return total;
    }

    // Checks one name at its place in the tree; `where` is the group and
    // the path of the folder that holds it, for messages.
    void CheckName(const std::u16string& name, const std::string& where, const std::string& rel, unsigned depth) const {
        std::string problem = CheckEntryName(name);
        if (!problem.empty()) throw PkgError(where + ": '" + rel + "': " + problem);
        if (depth > kMaxArchiveFolderDepth) {
            throw PkgError(where + ": '" + rel + "' lies " + std::to_string(depth) +
                           " folders deep; the setup program walks at most " + std::to_string(kMaxArchiveFolderDepth) +
                           " levels of folders");
        }
        // Counted in UTF-16 units, as the setup program's buffers hold them, and not in UTF-8
        // bytes: an 'é' counts once although it takes two bytes in rel.
        size_t length = Utf8ToU16(rel).size();
        if (length > kMaxPayloadPathLength) {
            throw PkgError(where + ": '" + rel + "' is " + std::to_string(length) +
                           " characters long below the target folder; at most " +
                           std::to_string(kMaxPayloadPathLength) + " fit the setup program's paths");
        }
    }

    // Names compared the way Windows compares them (ASCII letters folded),
    // each folder's names kept in a table: a folder of many thousand files
    // is checked in as many steps, not in their square.
    static std::u16string Folded(const std::u16string& name) {
        std::u16string folded(name);
        for (char16_t& c : folded) c = Fold(c);
        return folded;
    }

    static void CheckDuplicate(std::unordered_map<std::u16string, std::u16string>& seen, const PayloadNode& n,
                               const std::string& where, const std::string& rel) {
        // When the folded name is already a key, emplace leaves the table as it is and returns the
        // earlier entry, whose value is the spelling the message needs. The table belongs to one
        // folder, so equal names in different folders do not collide.
        auto [at, added] = seen.emplace(Folded(n.Name), n.Name);
        if (added) return;
        // Both names in the same terms: the path below the group.
        const size_t slash = rel.find_last_of("/\\");
        const std::string folder = slash == std::string::npos ? std::string() : rel.substr(0, slash + 1);
        throw PkgError(where + ": '" + rel + "' and '" + folder + U16ToUtf8(at->second) +
                       "' differ only in case; Windows keeps one of them");
    }

    // The name is passed in and not taken from the source, so a [[file]] can store a file under
    // another name than it has on disk.
    PayloadNode FileNode(const fs::path& source, std::u16string name) const {
        PayloadNode n;
        n.Name = std::move(name);
        n.Source = source;
        std::error_code ec;
        n.Size = fs::file_size(source, ec);
        if (ec) throw PkgError("cannot read the size of '" + DisplayPath(source) + "': " + ec.message());
        if (n.Size > 0xFFFFFFFFull) {
            throw PkgError("payload file '" + DisplayPath(source) + "' is 4 GiB or larger; archive entries hold less");
        }
        fs::perms p = fs::status(source, ec).permissions();
        n.Attributes = kAttrArchive;
        if ((p & fs::perms::owner_write) == fs::perms::none) n.Attributes |= kAttrReadOnly;
        n.LastWriteTime = Clamped(LastWriteFileTime(source));
        // All three times come from the last write, so the package does not change with when a
        // payload file was copied or last read.
        n.CreationTime = n.LastAccessTime = n.LastWriteTime;
        return n;
    }

    PayloadNode FolderNode(std::u16string name, const FileTime& time) const {
        PayloadNode n;
        n.Name = std::move(name);
        n.IsFolder = true;
        n.Attributes = kFileAttributeDirectory;
        n.CreationTime = n.LastAccessTime = n.LastWriteTime = Clamped(time);
        return n;
    }

    void ScanFolder(const fs::path& dir, std::vector<PayloadNode>& out, const std::string& group, const std::string& prefix,
                    unsigned depth) {
        std::error_code ec;
        std::vector<fs::path> entries;
        for (const auto& e : fs::directory_iterator(dir, ec)) entries.push_back(e.path());
        if (ec) throw PkgError("cannot list payload folder '" + DisplayPath(dir) + "': " + ec.message());
        // The file system lists entries in no fixed order; sorting them here gives the archive the
        // same order on every build.
        std::sort(entries.begin(), entries.end());
        std::unordered_map<std::u16string, std::u16string> seen;
        for (const PayloadNode& n : out) seen.emplace(Folded(n.Name), n.Name);
        for (const fs::path& path : entries) {
            auto u8 = path.filename().u8string();
            std::string fileName(u8.begin(), u8.end());
            std::string rel = prefix + fileName;
            // Comes before the checks, so a broken link or an overlong name that matches a pattern
            // is dropped without an error, and an excluded folder is not entered at all.
            if (Excluded(fileName, rel)) continue;
            std::u16string name = Utf8ToU16(fileName);
            // Bytes that are not valid UTF-8 do not survive the way to UTF-16 and back, so a
            // difference shows that the name would be stored altered.
            if (U16ToUtf8(name) != fileName) {
                throw PkgError("group " + group + ": '" + DisplayPath(path) + "': the name is not valid UTF-8");
            }
            // symlink_status describes the entry itself and status what it leads to; both are
            // needed to tell a broken link, a link to a folder and a link to a file apart.
            fs::file_status link = fs::symlink_status(path, ec);
            fs::file_status st = fs::status(path, ec);
            if (fs::is_symlink(link) && !fs::exists(st)) {
                throw PkgError("group " + group + ": '" + DisplayPath(path) + "' is a broken symbolic link");
            }
            if (fs::is_directory(st)) {
                // Refused even with --follow-links. A linked folder could lead back to one of its
                // parents, and the walk would then go round in it.
                if (fs::is_symlink(link)) {
                    throw PkgError("group " + group + ": '" + DisplayPath(path) +
                                   "' is a symbolic link to a folder; copy the folder into the payload instead");
                }
                // A folder counts itself in its depth and a file counts just the folders above it:
                // for "a/b/c.txt", a is 1, b is 2 and c.txt is 2 as well. Checking before the
                // descent also bounds the recursion.
                CheckName(name, "group " + group, rel, depth + 1);
                PayloadNode n = FolderNode(name, LastWriteFileTime(path));
                CheckDuplicate(seen, n, "group " + group, rel);
                ScanFolder(path, n.Children, group, rel + "/", depth + 1);
                out.push_back(std::move(n));
            } else if (fs::is_regular_file(st)) {
                if (fs::is_symlink(link)) CheckLinkTarget(path, group);
                CheckName(name, "group " + group, rel, depth);
                PayloadNode n = FileNode(path, name);
                CheckDuplicate(seen, n, "group " + group, rel);
                out.push_back(std::move(n));
            } else {
                throw PkgError("group " + group + ": '" + DisplayPath(path) + "' is neither a file nor a folder");
            }
        }
    }

    // A link to a file is the file it leads to, which must lie in the
    // payload folder too, or the package carries a file from elsewhere.
    void CheckLinkTarget(const fs::path& path, const std::string& group) const {
        if (followLinksOut_) return;
        std::error_code ec;
        const fs::path target = fs::canonical(path, ec);
        if (!ec && !root_.empty()) {
            // Compares whole path components, not characters, so a target in "/data/payload2" is
            // not taken to lie in "/data/payload". A target that cannot be resolved is refused
            // like one that lies outside.
            const auto [r, t] = std::mismatch(root_.begin(), root_.end(), target.begin(), target.end());
            if (r == root_.end()) return;
        }
        throw PkgError("group " + group + ": '" + DisplayPath(path) + "' is a symbolic link to '" +
                       DisplayPath(ec ? path : target) + "', outside the payload folder '" + DisplayPath(root_) +
                       "': copy the file into the payload, or give --follow-links to pack it");
    }

    void Apply(PayloadGroup& group, const FileSetting& f) {
        std::string where = f.Where.Prefix() + "group " + GroupName(f.Group);
        std::vector<std::string> parts;
        // Splits at each '/'. The condition is <= so that a trailing '/' yields an empty last
        // part, which then goes through the name check instead of being dropped silently.
        for (size_t start = 0; start <= f.Path.size();) {
            size_t end = std::min(f.Path.find('/', start), f.Path.size());
            parts.push_back(f.Path.substr(start, end - start));
            start = end + 1;
        }
        // Checked before the tree is touched, so an optional file that is left out leaves no empty
        // folders behind. Optional covers just a missing source; one that exists but is not a file
        // is still an error.
        if (f.Source) {
            std::error_code ec;
            if (!fs::is_regular_file(*f.Source, ec)) {
                if (f.Optional && !fs::exists(*f.Source, ec)) {
                    notes_.push_back(f.Where.Prefix() + "note: optional file '" + DisplayPath(*f.Source) +
                                     "' does not exist; '" + f.Path + "' is left out");
                    return;
                }
                throw PkgError(f.Where.Prefix() + "source '" + DisplayPath(*f.Source) + "' of '" + f.Path + "' " +
                               (fs::exists(*f.Source, ec) ? "is not a file" : "does not exist"));
            }
        }
        std::vector<PayloadNode>* level = &group.Items;
        std::string rel;
        for (size_t i = 0; i < parts.size(); ++i) {
            rel += (i ? "/" : "") + parts[i];
            std::u16string name = Utf8ToU16(parts[i]);
            bool last = i + 1 == parts.size();
            unsigned depth = static_cast<unsigned>(last ? i : i + 1);
            CheckName(name, where, rel, depth);
            auto it = std::find_if(level->begin(), level->end(),
                                   [&](const PayloadNode& n) { return SameNameIgnoringCase(n.Name, name); });
            if (!last) {
                if (it == level->end()) {
                    if (!f.Source) throw PkgError(where + ": '" + f.Path + "' is not in the payload");
                    // Missing folders are created only for a setting that brings a file, and take
                    // that file's time. Without a source, a missing folder means the path is
                    // wrong.
                    level->push_back(FolderNode(name, LastWriteFileTime(*f.Source)));
                    // push_back may move the nodes and invalidates the iterator, so it is taken
                    // again.
                    it = level->end() - 1;
                } else if (!it->IsFolder) {
                    throw PkgError(where + ": '" + rel + "' is a file, not a folder");
                }
                level = &it->Children;
                continue;
            }
            PayloadNode* node = nullptr;
            if (f.Source) {
                if (it != level->end()) {
                    throw PkgError(where + ": '" + f.Path + "' is already in the payload folder; a [[file]] with a "
                                                            "source adds a file that is not there");
                }
                // Exclude patterns are not consulted here, so a [[file]] with a source can add a
                // name that they dropped from the payload folder.
                level->push_back(FileNode(*f.Source, name));
                node = &level->back();
            } else {
                if (it == level->end()) throw PkgError(where + ": '" + f.Path + "' is not in the payload");
                if (it->IsFolder) {
                    throw PkgError(where + ": '" + f.Path + "' is a folder; the setup program applies settings to files only");
                }
                node = &*it;
            }
            // Applied last, over what FileNode took from disk. Attributes replace the whole value,
            // the archive bit included. The times are set one by one and not held to the latest
            // time: giving just the last write time leaves the other two as they were.
            if (f.Attributes) node->Attributes = *f.Attributes;
            if (f.CreationTime) node->CreationTime = *f.CreationTime;
            if (f.LastAccessTime) node->LastAccessTime = *f.LastAccessTime;
            if (f.LastWriteTime) node->LastWriteTime = *f.LastWriteTime;
            if (f.NoUninstall) node->NoUninstall = *f.NoUninstall ? 1 : 0;
        }
    }

    const Manifest& m_;
    std::vector<std::string>& notes_;
    std::optional<FileTime> latest_;
    bool followLinksOut_ = false;
    fs::path root_;  // the payload folder being walked, as the file system resolves it
    std::vector<Exclude> excludes_;
};

}  // namespace

std::string CheckEntryName(const std::u16string& name) {
    // The setup program's own check, so that nothing the builder accepts is
    // refused at installation time.
    EntryNameProblem problem = CheckEntryName(std::u16string_view(name));
    if (problem == EntryNameProblem::None) return {};
    if (problem == EntryNameProblem::TooLong) {
        return "the name is " + std::to_string(name.size()) + " characters long; an archive entry holds at most " +
               std::to_string(kMaxEntryNameLength);
    }
    return EntryNameProblemText(problem);
}

Payload CollectPayload(const Manifest& manifest, std::vector<std::string>& notes, std::optional<FileTime> latest,
                       bool followLinksOut) {
    return Collector(manifest, notes, latest, followLinksOut).Run();
}

void AddPayloadFile(Payload& payload, const Manifest& manifest, const FileSetting& file,
                    std::vector<std::string>& notes, std::optional<FileTime> latest) {
    // A fresh collector that does not scan: it applies this one setting to the given tree and then
    // recounts every group.
    Collector(manifest, notes, latest).Add(payload, file);
}

bool MatchesExcludePattern(std::string_view pattern, std::string_view name, std::string_view path) {
    // Must choose between name and path by the same rule as the collector, or the answer would
    // differ from what a build leaves out.
    const bool isPath = pattern.find('/') != std::string_view::npos;
    return GlobMatch(FoldedCodePoints(pattern), FoldedCodePoints(isPath ? path : name));
}
