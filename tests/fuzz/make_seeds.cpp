// Writes the seed corpus of the fuzz targets (corpus/<target>/) with the
// format writers: small, valid files that reach every record kind.
// Usage: make_seeds <corpus folder>
#include <cstdio>
#include <string>
#include <vector>

#include "format/archive_format.h"
#include "format/language_format.h"
#include "format/options_format.h"
#include "format/packed_file.h"
#include "format/rollback_journal.h"
#include "format/single_file.h"
#include "format/text16.h"
#include "format/uninstall_log_format.h"

namespace {

// Replaces a file of the same name. The folder in the path must exist already, because fopen
// creates the file but not the folders above it.
bool Save(const std::string& path, std::span<const uint8_t> bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so its result counts as much as fwrite's. It
    // stands first in the condition so that the file is closed even when the write fell short.
    return std::fclose(f) == 0 && ok;
}

// With texts false the stream has a version and a name but no texts and no lists; with texts true
// it also has both texts and one entry in each list.
std::vector<uint8_t> Options(bool texts) {
    OptionsData d;
    d.Main.Version = kOptionsVersion;
    Copy16(d.Main.AppName, 80, u"Seed");
    if (texts) {
        // The flags and the texts go together: a set flag without its text cannot be written, and
        // the result of SerializeOptionsStream is not looked at here.
        d.Main.UseLicenseDlg = 1;
        d.Main.UseReadmeDlg = 1;
        d.License = OptionsText{true, "{\\rtf1 licence}"};
        d.Readme = OptionsText{false, "readme"};
        RegistryEntry r{};
        r.RootKey = kRootByProfile;
        Copy16(r.KeyPath, 261, u"Software\\Seed");
        d.RegistryEntries.push_back(r);
        IniEntry i{};
        Copy16(i.FileName, 260, u"seed.ini");
        d.IniEntries.push_back(i);
        ShortcutEntry s{};
        Copy16(s.Name, 256, u"Seed");
        d.Shortcuts.push_back(s);
    }
    std::vector<uint8_t> out;
    SerializeOptionsStream(d, out);
    return out;
}

std::vector<uint8_t> Language() {
    LanguageTable t;
    t.NarrowInfo1 = "English";
    t.WideInfo1 = u"English";
    t.InfoValue = 9;
    // The first key is the one fuzz_language looks up by name, and the last entry has an empty
    // text, which is still an entry.
    t.Entries = {{"ErrorText|BrokenDat", u"The archive is damaged."}, {"WizardNext", u"&Next >"}, {"Finish", u""}};
    std::vector<uint8_t> out;
    SerializeLanguageFile(t, out);
    return out;
}

// Sizes stay zero here; the writer takes them from the content handed to AddFile.
ArchiveEntry Entry(std::u16string_view name) {
    ArchiveEntry e{};
    Copy16(e.Name, 260, name);
    return e;
}

std::vector<uint8_t> Archive() {
    VectorSink sink;
    ArchiveWriter w(sink);
    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    w.Start();
    // Every slot gets its group and name, but only the first has content. The others show the
    // walker an empty group.
    for (size_t slot = 0; slot < kArchiveGroupCount; ++slot) {
        w.BeginGroup(slot, kArchiveGroupNames[slot]);
        if (slot == 0) {
            w.BeginFolder(Entry(u"sub"));
            w.AddFile(Entry(u"a.txt"), hello);
            w.EndFolder();
            w.AddFile(Entry(u"b.txt"), {});
        }
        w.EndGroup();
    }
    uint8_t head[kArchiveEntriesOffset];
    w.Finish(head);
    // Offsets, sizes and the checksum are known only once the groups are written, so Finish hands
    // the header and group table back separately and they are laid over the start of the sink.
    // Without this copy the reader would refuse the seed.
    std::copy(head, head + kArchiveEntriesOffset, sink.Bytes.begin());
    return sink.Bytes;
}

std::vector<uint8_t> Log() {
    uint8_t header[kLogHeaderSize];
    EncodeLogHeader(MakeLogHeader(false, SystemTime{2024, 1, 1, 1, 0, 0, 0, 0}, 3), header);
    std::vector<uint8_t> out(header, header + kLogHeaderSize);
    LogRecordBytes r;
    // Captures r by reference, so it appends whatever the latest Encode call put there. The comma
    // operator below makes sure that the encoding is done before the append.
    auto add = [&] { out.insert(out.end(), r.Bytes, r.Bytes + r.Size); };
    EncodeLogPath(LogRecordKind::InstalledFile, u"C:\\Seed\\a.txt", r), add();
    EncodeLogPath(LogRecordKind::SharedFile, u"C:\\Windows\\System32\\s.dll", r), add();
    EncodeLogPath(LogRecordKind::Directory, u"C:\\Seed\\sub", r), add();
    EncodeLogUninstallRun(u"clean.exe", u"/q", r), add();
    EncodeLogRegistryValue(RegistryEntry{}, r), add();
    EncodeLogIniEntry(IniEntry{}, r), add();
    EncodeLogApplication(u"Seed", u"C:\\Seed\\", 0, 1, r), add();
    return out;
}

// A single-file installer of two files (one stored, one deflated) after a
// few bytes that stand for the program.
std::vector<uint8_t> SingleFile() {
    const std::vector<uint8_t> program = {'M', 'Z', 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> stored = {1, 2, 3};
    // Deflate shrinks 300 equal letters to a few bytes but gains nothing on three different ones,
    // which is how the two parts come to be kept differently.
    const std::vector<uint8_t> text(300, 'a');
    const SingleFilePart parts[] = {{u"SETUP.DA_", stored}, {u"SETUP.OP_", text}};
    VectorSink out;
    std::string error;
    WriteSingleFile(program, parts, out, error);
    return out.Bytes;
}

// A journal with a record of every field in use.
std::vector<uint8_t> Journal() {
    std::vector<uint8_t> out = EncodeJournalHeader();
    JournalRecord r;
    r.Kind = JournalKind::Begin;
    r.Path = u"C:\\Seed\\";
    r.Name = u"Seed";
    EncodeJournalRecord(r, out);
    // Clears what the previous record set. Without these resets the FileReplaced record would also
    // carry the Root, Existed and Data of the registry value.
    r = {};
    r.Kind = JournalKind::RegistryValue;
    r.Root = 2;
    r.Existed = 1;
    r.Number = 4;
    r.Path = u"Software\\Seed";
    r.Name = u"Count";
    r.Data = {42, 0, 0, 0};
    EncodeJournalRecord(r, out);
    r = {};
    r.Kind = JournalKind::FileReplaced;
    r.Path = u"C:\\Seed\\a.dll";
    r.Other = u"C:\\T\\1.BAK";
    r.Number = 0x20;
    EncodeJournalRecord(r, out);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    std::vector<uint8_t> packed;
    const std::vector<uint8_t> options = Options(true);
    // The packed seed holds the same stream as fuzz_options/texts, so it must be made before the
    // table below copies both.
    PackBytes(options, 0, packed);
    const struct {
        const char* path;
        std::vector<uint8_t> bytes;
    } seeds[] = {
        {"/fuzz_options/plain", Options(false)},
        {"/fuzz_options/texts", options},
        {"/fuzz_language/english", Language()},
        {"/fuzz_archive/tree", Archive()},
        {"/fuzz_uninstall_log/every_kind", Log()},
        {"/fuzz_packed_file/options", packed},
        {"/fuzz_single_file/two_files", SingleFile()},
        {"/fuzz_rollback_journal/three_records", Journal()},
    };
    // Stops at the first file that cannot be written; seeds saved before it stay on disk. The exit
    // code is then 1, while 2 means a wrong call.
    for (const auto& s : seeds) {
        if (!Save(root + s.path, s.bytes)) {
            std::fprintf(stderr, "cannot write %s%s\n", root.c_str(), s.path);
            return 1;
        }
    }
    return 0;
}
