// verify names what is wrong with a damaged package; inspect shows every
// kind of file, damaged ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "builder.h"
#include "format/archive_format.h"
#include "format/language_format.h"
#include "format/packed_file.h"
#include "format/uninstall_log_format.h"
#include "inspect.h"
#include "pkg_error.h"
#include "test_util.h"
#include "verify.h"

namespace {

// Builds the package the tests below damage or show. With `stored`, SETUP.DA_ is the plain
// archive, so a test can change its bytes at a known offset; without it the archive is packed and
// has to go through Repack to be altered inside.
fs::path BuildSmall(const TempDir& dir, bool stored) {
    // The lengths and names count: the inspect tests expect 7 bytes for sub\f.txt and 3 for
    // top.txt, and the renaming cases search the archive for "sub" and "top.txt".
    WriteText(dir / "src/pay/sub/f.txt", "payload");
    WriteText(dir / "src/pay/top.txt", "top");
    WriteWholeFile(dir / "src/splash.bmp", SmallBmp());
    std::string manifest = "[options]\nAppName = \"Insp\"\nShowSplash = true\n";
    // This key has to be added before the [payload] heading, since a TOML key belongs to the table
    // opened last.
    if (stored) manifest += "ArchiveUncompressed = true\n";
    manifest += "[payload]\nNORMAL = \"pay\"\n[pictures]\nSPLASH = \"splash.bmp\"\n[languages]\nsources = [\"" +
                EnglishSource() + "\"]\n";
    WriteText(dir / "src/setup.toml", manifest);
    BuildPackage(dir / "src/setup.toml", dir / "pkg", TestInputs(dir / "src/runtime"));
    return dir / "pkg";
}

// Puts each problem on its own line of one string, so a test can look for a fragment without
// knowing which problem comes first, and can print the whole list when it fails.
std::string AllProblems(const VerifyReport& r) {
    std::string s;
    for (const auto& p : r.Problems) s += p + "\n";
    return s;
}

// XOR with a value other than zero changes the byte whatever it was, and a second flip at the same
// offset restores it. An offset past the end throws from at(). The checksum is left as it was,
// unlike in RenameEntry.
void FlipByte(const fs::path& p, size_t offset) {
    auto b = ReadBytes(p);
    b.at(offset) ^= 0x5A;
    WriteWholeFile(p, b);
}

// Gives the entry named `from` of an archive the name `to` (no longer)
// and seals the archive again, as a hostile or damaged package could hold
// it.
void RenameInArchive(std::vector<uint8_t>& b, std::u16string_view from, std::u16string_view to) {
    // Names are searched as UTF-16 with the low byte first: "top" becomes 74 00 6F 00 70 00.
    std::vector<uint8_t> needle;
    for (char16_t c : from) {
        needle.push_back(static_cast<uint8_t>(c));
        needle.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The first match in the whole archive is taken, file data included, so `from` must not occur
    // earlier than the entry meant.
    auto at = std::search(b.begin(), b.end(), needle.begin(), needle.end());
    ASSERT_NE(at, b.end());
    size_t offset = static_cast<size_t>(at - b.begin());
    for (size_t i = 0; i < from.size(); ++i) {
        // A shorter name is filled up with NULs so that no later byte moves: "top.txt" renamed to
        // "top " gets its four characters and three NULs. A longer one would be cut to the old
        // length.
        char16_t c = i < to.size() ? to[i] : u'\0';
        b[offset + 2 * i] = static_cast<uint8_t>(c);
        b[offset + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
    }
    // Must follow the renaming, because the checksum covers the bytes after the header, names
    // among them. With the new value in place, the bad name is the one thing left for the verifier
    // to find. It is stored low byte first: 0x12345678 as 78 56 34 12.
    uint32_t crc = ArchiveChecksum(std::span<const uint8_t>(b).subspan(kArchiveHeaderSize));
    for (int i = 0; i < 4; ++i) b[kArchiveHeaderCrcOffset + i] = static_cast<uint8_t>(crc >> (8 * i));
}

void RenameEntry(const fs::path& p, std::u16string_view from, std::u16string_view to) {
    auto b = ReadBytes(p);
    RenameInArchive(b, from, to);
    WriteWholeFile(p, b);
}

// Unpacks a packed SETUP.DA_, lets `change` alter the SETUP.DAT inside and
// packs it again: the damage then lies inside a sound stream.
void Repack(const fs::path& p, const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> dat;
    // A failed ASSERT leaves just this function, before the file is written; the test goes on with
    // the undamaged package but is already marked as failed.
    ASSERT_TRUE(UnpackBytes(ReadBytes(p), dat));
    change(dat);
    std::vector<uint8_t> packed;
    ASSERT_TRUE(PackBytes(dat, 0, packed));
    WriteWholeFile(p, packed);
}

// `drop` must not exceed the file's length, as the unsigned subtraction would wrap to a huge size.
void Truncate(const fs::path& p, size_t drop) {
    auto b = ReadBytes(p);
    b.resize(b.size() - drop);
    WriteWholeFile(p, b);
}

TEST(Verify, GoodPackagesHaveNoProblems) {
    for (bool stored : {false, true}) {
        TempDir dir;
        VerifyReport r = VerifyPackage(BuildSmall(dir, stored));
        EXPECT_TRUE(r.Problems.empty()) << AllProblems(r);
        // An empty problem list could also come from a verifier that looked at nothing, so a
        // number of checks is required too. The tests here name five package files: SETUP.DA_,
        // SETUP.OP_, lng0009.udb, lng0409.udb and SPLASH.BMP.
        EXPECT_GE(r.Checked.size(), 5u);
    }
}

// One way to damage a package. Stored picks the form BuildSmall gives the archive, and Apply
// receives the package folder. Apply returns void, which the ASSERT macros inside the lambdas
// need.
struct Damage {
    const char* Name;
    bool Stored;
    std::function<void(const fs::path&)> Apply;
    const char* Message;  // empty: the package must still verify
};

TEST(Verify, NamesEachDamage) {
    // Offsets into SETUP.DA_ mean different things in the two forms: byte 600 of a stored archive
    // is file data and breaks the checksum, while byte 40 of a packed one breaks the compressed
    // stream. A row's Stored value and its offset therefore belong together.
    const Damage cases[] = {
        {"flipped data byte", true, [](const fs::path& p) { FlipByte(p / "SETUP.DA_", 600); },
         "SETUP.DA_: checksum error: the header says 0x"},
        {"flipped group table byte", true, [](const fs::path& p) { FlipByte(p / "SETUP.DA_", 120); }, "checksum error"},
        {"flipped prologue byte", true, [](const fs::path& p) { FlipByte(p / "SETUP.DA_", 10); }, ""},
        {"flipped packed byte", false, [](const fs::path& p) { FlipByte(p / "SETUP.DA_", 40); },
         "SETUP.DA_: cannot be unpacked"},
        {"truncated archive", true, [](const fs::path& p) { Truncate(p / "SETUP.DA_", 1); },
         "bytes long, its header says"},
        {"truncated options", false, [](const fs::path& p) { Truncate(p / "SETUP.OP_", 10); },
         "SETUP.OP_: cannot be unpacked"},
        {"no archive", false, [](const fs::path& p) { fs::remove(p / "SETUP.DA_"); }, "no SETUP.DA_"},
        {"no options", false, [](const fs::path& p) { fs::remove(p / "SETUP.OP_"); }, "no options file"},
        {"missing language key", false,
         [](const fs::path& p) {
             LanguageTable t;
             ASSERT_TRUE(ParseLanguageFile(ReadBytes(p / "lng0409.udb"), t));
             // The table is parsed, edited and written back by the format's own functions, so the
             // file stays well formed and lacks nothing but this key.
             std::erase_if(t.Entries, [](const LanguageEntry& e) { return e.Key == "ErrorText|BrokenDat"; });
             std::vector<uint8_t> out;
             ASSERT_TRUE(SerializeLanguageFile(t, out));
             WriteWholeFile(p / "lng0409.udb", out);
         },
         "lng0409.udb: missing text key ErrorText|BrokenDat"},
        {"unsafe format text", false,
         [](const fs::path& p) {
             LanguageTable t;
             ASSERT_TRUE(ParseLanguageFile(ReadBytes(p / "lng0009.udb"), t));
             for (auto& e : t.Entries) {
                 // The inspect test shows this key's text in lng0409.udb with a single %s; the
                 // replacement adds a %d, which would ask for a second argument.
                 if (e.Key == "ErrorText|Aborted") e.Text = u"%s failed at %d";
             }
             std::vector<uint8_t> out;
             ASSERT_TRUE(SerializeLanguageFile(t, out));
             WriteWholeFile(p / "lng0009.udb", out);
         },
         "lng0009.udb: \"ErrorText|Aborted\": the text is used as a format"},
        {"truncated language file", false, [](const fs::path& p) { Truncate(p / "lng0409.udb", 3); },
         "lng0409.udb: "},
        {"no fallback language", false, [](const fs::path& p) { fs::remove(p / "lng0009.udb"); }, "no lng0009.udb"},
        {"missing bitmap", false, [](const fs::path& p) { fs::remove(p / "SPLASH.BMP"); },
         "ShowSplash is set but SPLASH.BMP is missing"},
        {"truncated bitmap", false, [](const fs::path& p) { Truncate(p / "SPLASH.BMP", 4); }, "SPLASH.BMP: truncated"},
        {"reserved character", true, [](const fs::path& p) { RenameEntry(p / "SETUP.DA_", u"top.txt", u"t*p.txt"); },
         "group NORMAL: an entry name is not a bare file name at offset"},
        {"device name", true, [](const fs::path& p) { RenameEntry(p / "SETUP.DA_", u"top.txt", u"CON.txt"); },
         "(\"CON.txt\": the name is a Windows device name)"},
        {"trailing blank", true, [](const fs::path& p) { RenameEntry(p / "SETUP.DA_", u"top.txt", u"top "); },
         "(\"top \": Windows drops a dot or a blank at the end of a name)"},
        {"device folder", true, [](const fs::path& p) { RenameEntry(p / "SETUP.DA_", u"sub", u"NUL"); },
         "(\"NUL\": the name is a Windows device name)"},
        // Read as it is unpacked: the findings are those of the whole file.
        {"repacked with a flipped data byte", false,
         [](const fs::path& p) { Repack(p / "SETUP.DA_", [](std::vector<uint8_t>& b) { b.at(600) ^= 0x5A; }); },
         "SETUP.DA_ (unpacked SETUP.DAT): checksum error: the header says 0x"},
        {"repacked one byte short", false,
         [](const fs::path& p) { Repack(p / "SETUP.DA_", [](std::vector<uint8_t>& b) { b.pop_back(); }); },
         "SETUP.DA_ (unpacked SETUP.DAT): the file is "},
        {"repacked with another signature", false,
         [](const fs::path& p) { Repack(p / "SETUP.DA_", [](std::vector<uint8_t>& b) { b.at(81) = 'X'; }); },
         "SETUP.DA_ (unpacked SETUP.DAT): the archive signature is not \"QZ\""},
        {"packed stream cut short", false, [](const fs::path& p) { Truncate(p / "SETUP.DA_", 100); },
         "SETUP.DA_: cannot be unpacked: the compressed stream is damaged or incomplete"},
        {"packed header claims more", false,
         [](const fs::path& p) {
             auto b = ReadBytes(p / "SETUP.DA_");
             // The stream itself stays as it was packed, so it ends before the length its header
             // now claims.
             b.at(5) = static_cast<uint8_t>(b.at(5) + 1);
             WriteWholeFile(p / "SETUP.DA_", b);
         },
         "SETUP.DA_: the packed stream ends after "},
        {"repacked with a device name", false,
         [](const fs::path& p) {
             // RenameInArchive renews the checksum before Repack packs the bytes again, so neither
             // the stream nor the checksum can hide the bad name behind an earlier finding.
             Repack(p / "SETUP.DA_", [](std::vector<uint8_t>& b) { RenameInArchive(b, u"top.txt", u"CON.txt"); });
         },
         "group NORMAL: an entry name is not a bare file name at offset"},
    };
    for (const Damage& c : cases) {
        // Each case gets a new folder and package, so one row's damage cannot show up in the next.
        TempDir dir;
        fs::path pkg = BuildSmall(dir, c.Stored);
        c.Apply(pkg);
        VerifyReport r = VerifyPackage(pkg);
        std::string all = AllProblems(r);
        // An empty fragment would be found in any text, so the harmless case has to ask for an
        // empty list instead.
        if (std::string(c.Message).empty()) {
            EXPECT_TRUE(r.Problems.empty()) << c.Name << ": " << all;
        } else {
            // The fragment may stand among other problems; further findings do not fail the case.
            EXPECT_NE(all.find(c.Message), std::string::npos) << c.Name << ": " << all;
        }
    }
}

// An archive whose groups lie against the order the verifier walks them
// in (SYSTEM's entries first): read as it is unpacked, it is read again
// from the start, and still checked whole.
std::vector<uint8_t> ArchiveAgainstItsOrder() {
    VectorSink sink;
    ArchiveWriter w(sink);
    // EXPECT is used throughout because ASSERT cannot return from a function that has a result.
    // The writer wants its calls in this order: Start, then BeginGroup, AddFile and EndGroup for
    // each group, and Finish last.
    EXPECT_TRUE(w.Start());
    auto file = [&](std::u16string_view name, std::span<const uint8_t> bytes) {
        // The zeroed entry supplies the NULs after the name. std::copy checks no length, so a name
        // must be shorter than the Name field.
        ArchiveEntry e{};
        std::copy(name.begin(), name.end(), e.Name);
        e.Attributes = 0x20;
        EXPECT_TRUE(w.AddFile(e, bytes));
    };
    // The span owns nothing. A temporary std::string passed through it lives until the end of the
    // whole call to file(), which is long enough; a span kept in a variable would dangle.
    auto text = [](std::string_view t) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size()); };
    EXPECT_TRUE(w.BeginGroup(0, u"SYSTEM"));
    // Past the head the unpacked stream keeps: reading it again means
    // unpacking again.
    file(u"shared.dll", text(std::string(100 * 1024, 's')));
    file(u"PNUNS20.EXE", MiniSetupExe{}.Bytes());
    EXPECT_TRUE(w.EndGroup());
    EXPECT_TRUE(w.BeginGroup(1, u"NORMAL"));
    // These 3 * 1024 * 1024 = 3145728 bytes lie behind SYSTEM's entries, so a reader that walks
    // NORMAL first is far past shared.dll when it needs it.
    file(u"big.bin", text(std::string(3 * 1024 * 1024, 'x')));
    file(u"top.txt", text("top"));
    EXPECT_TRUE(w.EndGroup());
    uint8_t head[kArchiveEntriesOffset];
    EXPECT_TRUE(w.Finish(head));
    // The head is complete only after the last group, so it is laid over the first
    // kArchiveEntriesOffset bytes already in the sink.
    std::copy(head, head + sizeof head, sink.Bytes.begin());
    return sink.Bytes;
}

TEST(Verify, AnArchiveReadAgainstItsOrderIsStillCheckedWhole) {
    // The sound row shows that reading twice is not itself reported as a problem; the other shows
    // that the group reached by the second reading still has its names checked.
    const struct {
        const char* what;
        std::u16string_view rename;  // shared.dll's name in the damaged archive; empty: kept
        const char* message;         // empty: verifies
    } cases[] = {
        {"sound", u"", ""},
        {"a bad name in the group read last", u"AUX.dll", "group SYSTEM: an entry name is not a bare file name"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::path pkg = BuildSmall(dir, false);
        std::vector<uint8_t> dat = ArchiveAgainstItsOrder();
        // "shared.dll" has 10 characters and "AUX.dll" 7, so three NULs fill the rest. This must
        // come before packing, as the name could not be found in the compressed bytes.
        if (!c.rename.empty()) RenameInArchive(dat, u"shared.dll", c.rename);
        std::vector<uint8_t> packed;
        ASSERT_TRUE(PackBytes(dat, 0, packed));
        WriteWholeFile(pkg / "SETUP.DA_", packed);
        VerifyReport r = VerifyPackage(pkg);
        if (std::string(c.message).empty()) {
            EXPECT_TRUE(r.Problems.empty()) << c.what << ": " << AllProblems(r);
        } else {
            EXPECT_NE(AllProblems(r).find(c.message), std::string::npos) << c.what << ": " << AllProblems(r);
        }
    }
}

TEST(Inspect, ShowsPackageFilesAsTextAndJson) {
    TempDir dir;
    fs::path pkg = BuildSmall(dir, false);
    struct Case {
        const char* File;
        bool Json;
        const char* Expected;
    };
    // The same package is read in both forms. A path shows one backslash as text and two in JSON,
    // where it must be escaped; the C++ literals double each of them once more.
    const Case cases[] = {
        {"SETUP.OP_", false, "Kind: \"options\"\n"},
        {"SETUP.OP_", false, "  AppName: \"Insp\"\n"},
        {"SETUP.OP_", true, "\"AppName\": \"Insp\""},
        {"SETUP.DA_", false, "sub\\f.txt  7 bytes  attributes 0x20 (archive)"},
        {"SETUP.DA_", true, "\"Path\": \"sub\\\\f.txt\""},
        {"lng0409.udb", false, "  ErrorText|Aborted = \"The installation of %s was not completed.\""},
        {"lng0409.udb", true, "\"ErrorText|Aborted\": \"The installation of %s was not completed.\""},
    };
    for (const Case& c : cases) {
        std::string out = InspectFile(pkg / c.File, c.Json);
        EXPECT_NE(out.find(c.Expected), std::string::npos) << c.File << ":\n" << out;
    }
}

TEST(Inspect, ShowsUnpackedFilesToo) {
    TempDir dir;
    fs::path pkg = BuildSmall(dir, false);
    for (const char* name : {"SETUP.OP_", "SETUP.DA_"}) {
        std::vector<uint8_t> raw;
        ASSERT_TRUE(UnpackBytes(ReadBytes(pkg / name), raw));
        // The name is the same as for the packed file, so the missing "Packed:" line must follow
        // from the bytes alone.
        std::string out = InspectBytes(raw, name, false);
        EXPECT_EQ(out.find("Packed:"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string(name) == "SETUP.OP_" ? "AppName: \"Insp\"" : "top.txt  3 bytes"),
                  std::string::npos)
            << out;
    }
}

TEST(Inspect, NamesTheDamageOfADamagedArchive) {
    TempDir dir;
    fs::path pkg = BuildSmall(dir, true);
    // Starts as true so that the first call has to clear it; the second call then has to set it
    // again. Neither check can pass on a value left untouched.
    bool damaged = true;
    InspectFile(pkg / "SETUP.DA_", false, &damaged);
    EXPECT_FALSE(damaged) << "intact";
    FlipByte(pkg / "SETUP.DA_", 600);
    std::string out = InspectFile(pkg / "SETUP.DA_", false, &damaged);
    EXPECT_TRUE(damaged);
    EXPECT_NE(out.find("Error: \"the archive checksum does not match\""), std::string::npos) << out;
    // The entries are still listed.
    EXPECT_NE(out.find("top.txt"), std::string::npos) << out;
}

TEST(Inspect, ShowsAnUninstallLog) {
    // The fields follow Windows' SYSTEMTIME, with the weekday third: 3 is Wednesday and 1 the day
    // of the month, hence 2024-05-01 in the output.
    SystemTime when{2024, 5, 3, 1, 12, 30, 15, 250};
    uint8_t head[kLogHeaderSize];
    EncodeLogHeader(MakeLogHeader(true, when, 3), head);
    std::vector<uint8_t> log(head, head + sizeof head);
    LogRecordBytes rec{};
    ASSERT_TRUE(EncodeLogPath(LogRecordKind::InstalledFile, u"C:\\Program Files\\Demo\\app.exe", rec));
    // `rec` is used for both records, so the first must be copied into the log before the next
    // encoding overwrites it.
    log.insert(log.end(), rec.View().begin(), rec.View().end());
    EncodeLogApplication(u"Demo", u"C:\\Program Files\\Demo\\", 0, 1, rec);
    log.insert(log.end(), rec.View().begin(), rec.View().end());

    std::string text = InspectBytes(log, "Uninstall0409.DAT", false);
    EXPECT_NE(text.find("Kind: \"uninstall log\""), std::string::npos) << text;
    EXPECT_NE(text.find("Flags: 0x7 (no self-registration)"), std::string::npos) << text;
    EXPECT_NE(text.find("InstallTime: \"2024-05-01T12:30:15.250Z\""), std::string::npos) << text;
    EXPECT_NE(text.find("Kind: 3 (installed file)"), std::string::npos) << text;
    EXPECT_NE(text.find("Path: \"C:\\Program Files\\Demo\\app.exe\""), std::string::npos) << text;
    EXPECT_NE(text.find("Kind: 2 (application)"), std::string::npos) << text;

    std::string json = InspectBytes(log, "Uninstall0409.DAT", true);
    EXPECT_NE(json.find("\"LanguageCopies\": 3"), std::string::npos) << json;

    // One byte less cuts the application record at the end of the log. The inspector must answer
    // with an "Error:" line in its text, not with an exception.
    log.resize(log.size() - 1);
    std::string damaged = InspectBytes(log, "Uninstall0409.DAT", false);
    EXPECT_NE(damaged.find("Error:"), std::string::npos) << damaged;
}

TEST(Inspect, RefusesFilesOfNoKnownKind) {
    std::vector<uint8_t> junk(200, 'x');
    // Bytes that match no known format throw, whereas a damaged file of a known kind is still
    // shown along with its error.
    EXPECT_THROW(InspectBytes(junk, "junk.bin", false), PkgError);
}

}  // namespace
