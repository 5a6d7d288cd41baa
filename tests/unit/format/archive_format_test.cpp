/*
 * Tests the archive reader, walker and writer against bytes laid out by hand. The helpers place
 * fields at literal offsets and use a checksum of their own, so a mistake that reader and writer
 * share still shows. GoldenArchive feeds the reading tests, and the writer must reproduce it byte
 * for byte. Damaged streams are wrapped in a header with the right size and checksum, so that Open
 * accepts them and the walk is what meets the damage. The last table covers the check of entry
 * names, both on strings and on the fixed-size field.
 */
#include "format/archive_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixture.h"
#include "format/text16.h"

namespace {

// Bit-at-a-time reference of the archive checksum: reflected polynomial
// 0xEDB88320, register starting at 0, no final inversion.
uint32_t ReferenceCrc(const uint8_t* p, size_t n, uint32_t crc = 0) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // The bit about to be shifted out decides whether the polynomial is mixed in. For the
        // single byte 1, eight such steps end at 0x77073096, the value KnownVectors expects.
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// Repeatable noise: the same seed gives the same bytes on every run. The unsigned arithmetic wraps
// by definition, and the byte comes from bits 16 to 23 because the lowest bits of such a generator
// repeat after very few steps.
Bytes Sample(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

TEST(ArchiveChecksum, KnownVectors) {
    const Bytes abc = {'a', 'b', 'c'};
    EXPECT_EQ(ArchiveChecksum(abc), 0xCA6598D0u);
    EXPECT_EQ(ArchiveChecksum({}), 0u);
    EXPECT_EQ(ArchiveChecksum(Bytes{0, 0, 0, 0}), 0u);  // zero start: zeros leave it at zero
    EXPECT_EQ(ArchiveChecksum(Bytes{1}), 0x77073096u);
    // 4099 is three bytes more than one 4096-byte chunk. For a length of 1 the half is 0, so the
    // first piece below is empty and the second starts from checksum 0.
    for (size_t n : {1u, 7u, 64u, 4099u}) {
        Bytes data = Sample(n, static_cast<uint32_t>(n));
        EXPECT_EQ(ArchiveChecksum(data), ReferenceCrc(data.data(), n)) << n;
        // Fed in two pieces, as the runtime does in 4096-byte chunks.
        size_t half = n / 2;
        // With no final inversion, the result of the first piece is the register itself and can be
        // passed on as the start for the second.
        EXPECT_EQ(ArchiveChecksum(std::span(data).subspan(half), ArchiveChecksum(std::span(data).first(half))),
                  ReferenceCrc(data.data(), n));
    }
}

// The combination needs only the two checksums and the length of the second part, not the bytes.
// The splits at 0 and 3000 leave one side empty, and 440 is the size of the group table, five
// slots of 88 bytes.
TEST(ArchiveChecksum, CombineEqualsTheChecksumOfTheJoinedBytes) {
    Bytes data = Sample(3000, 42);
    for (size_t split : {size_t{0}, size_t{1}, size_t{440}, size_t{2999}, size_t{3000}}) {
        std::span<const uint8_t> a = std::span(data).first(split);
        std::span<const uint8_t> b = std::span(data).subspan(split);
        EXPECT_EQ(ArchiveChecksumCombine(ArchiveChecksum(a), ArchiveChecksum(b), b.size()),
                  ReferenceCrc(data.data(), data.size()))
            << split;
    }
}

// --- Hand-built archives --------------------------------------------------

constexpr size_t kEntry = 580;

// Gives the times different values, so that two fields read or written in each other's place make
// a comparison fail. EntryBytes repeats the same numbers at fixed offsets; a change here must be
// made there as well, or the writer no longer matches the golden bytes.
void FillTimes(ArchiveEntry& e, uint32_t seed) {
    e.CreationTime = {0x11110000u + seed, 0x01D00000u};
    e.LastAccessTime = {0x22220000u + seed, 0x01D10000u};
    e.LastWriteTime = {0x33330000u + seed, 0x01D20000u};
    e.NoUninstall = seed & 1;
    e.Opaque556 = 0;
    for (uint8_t i = 0; i < 16; ++i) e.Opaque564[i] = static_cast<uint8_t>(seed + i);
}

// The struct the writer is given...
ArchiveEntry EntryStruct(std::u16string_view name, uint32_t attributes, uint32_t seed) {
    // Size and StoredSize stay zero on purpose of the comparison: the golden bytes hold the real
    // sizes, so the writer has to fill them in from the data.
    ArchiveEntry e{};
    Copy16(e.Name, 260, name);
    e.Attributes = attributes;
    FillTimes(e, seed);
    return e;
}

// ...and the same entry placed byte by byte at the table's offsets.
Bytes EntryBytes(std::u16string_view name, uint32_t attributes, uint32_t size, uint32_t stored, uint32_t seed) {
    // Starts zeroed, so the rest of the name field and the four bytes at 556, which nothing below
    // writes, are zero as in FillTimes.
    Bytes b(kEntry);
    PutWide(b, 0, name);
    Put32(b, 520, attributes);
    Put32(b, 524, 0x11110000u + seed);
    Put32(b, 528, 0x01D00000u);
    Put32(b, 532, 0x22220000u + seed);
    Put32(b, 536, 0x01D10000u);
    Put32(b, 540, 0x33330000u + seed);
    Put32(b, 544, 0x01D20000u);
    Put32(b, 548, size);
    Put32(b, 552, seed & 1);
    Put32(b, 560, stored);
    for (uint8_t i = 0; i < 16; ++i) Put8(b, 564 + i, static_cast<uint8_t>(seed + i));
    return b;
}

// An entry named ".." ends a list: the innermost open folder if there is one, otherwise the group.
Bytes Terminator() {
    Bytes b(kEntry);
    PutWide(b, 0, u"..");
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// One row of the group table with the stream it points to. totalSize goes into the table as given;
// the walk does not hold it against the content, and the 128 nested folders pass with 0 although
// their leaf has one byte.
struct Slot {
    std::u16string name;
    Bytes stream;
    uint32_t totalSize;
    uint32_t offsetOverride = 0;  // nonzero: written instead of the real offset
};

// Header and group table at their offsets, then the streams in slot order.
Bytes Assemble(const std::vector<Slot>& slots, std::string_view prologue = "Packed by hand") {
    // 554 is the 114-byte header plus five slots of 88 bytes, all zero at first. More than five
    // slots would write their names over the streams.
    Bytes b(554);
    PutAscii(b, 0, prologue);
    PutAscii(b, 80, "QZ");
    Put32(b, 82, 403);
    for (size_t i = 0; i < slots.size(); ++i) {
        size_t g = 114 + 88 * i;
        PutWide(b, g, slots[i].name);
        // The size is taken before the stream is appended, which makes it the offset where this
        // stream will start: 554 for the first slot, 554 plus the first stream's length for the
        // second.
        Put32(b, g + 80, slots[i].offsetOverride != 0 ? slots[i].offsetOverride : static_cast<uint32_t>(b.size()));
        Put32(b, g + 84, slots[i].totalSize);
        b = b + slots[i].stream;
    }
    // Must come after the loop, because the checksum covers the table and the streams from 114 on.
    // It and the file size lie before 114, so writing them does not change what was summed.
    Put32(b, 106, ReferenceCrc(b.data() + 114, b.size() - 114));
    Put32(b, 110, static_cast<uint32_t>(b.size()));
    return b;
}

// NORMAL: folder A { b.txt "xyz" }, c.bin (empty); SYSTEM: nothing;
// OPT1: o.dat "12345"; a slot with another name; an unused slot.
// `pad` extra stored bytes follow the content of b.txt.
Bytes GoldenArchive(uint32_t pad = 0) {
    Bytes bData = Ascii("xyz") + Bytes(pad, 0xEE);
    // The first terminator closes folder A, the second the group. c.bin stands between them and so
    // belongs to the top level.
    Bytes normal = EntryBytes(u"A", 0x10, 0, 0, 1) + EntryBytes(u"b.txt", 0x20, 3, 3 + pad, 2) + bData +
                   Terminator() + EntryBytes(u"c.bin", 0x01, 0, 0, 3) + Terminator();
    Bytes opt1 = EntryBytes(u"o.dat", 0x20, 5, 5, 4) + Ascii("12345") + Terminator();
    return Assemble({{u"NORMAL", normal, 3}, {u"SYSTEM", Terminator(), 0}, {u"OPT1", opt1, 5}, {u"Other", Terminator(), 0}});
}

// Records the walk as text.
class Recorder : public ArchiveVisitor {
public:
    std::vector<std::string> events;
    bool OnFile(const ArchiveEntry& e, ArchiveFileData& content, unsigned depth) override {
        std::vector<uint8_t> bytes;
        if (!content.ReadRest(bytes)) return false;
        // An empty file leaves two blanks in a row, as in "file c.bin  @0", since the content
        // stands between the name and the depth.
        events.push_back("file " + U16ToUtf8(e.Name) + " " + std::string(bytes.begin(), bytes.end()) + " @" +
                         std::to_string(depth));
        return true;
    }
    bool OnFolderBegin(const ArchiveEntry& e, unsigned depth) override {
        events.push_back("begin " + U16ToUtf8(e.Name) + " @" + std::to_string(depth));
        return true;
    }
    bool OnFolderEnd(const ArchiveEntry& e, unsigned depth) override {
        events.push_back("end " + U16ToUtf8(e.Name) + " @" + std::to_string(depth));
        return true;
    }
};

TEST(ArchiveFormat, OpensGoldenArchiveAndFindsGroupsByExactName) {
    Bytes file = GoldenArchive();
    ArchiveReader r;
    ASSERT_EQ(r.Open(file), ArchiveError::None);
    EXPECT_EQ(r.Header().FileSize, file.size());
    EXPECT_EQ(r.Header().Prologue[0], 'P');
    EXPECT_EQ(r.Groups()[0].Offset, 554u);
    EXPECT_TRUE(r.SeekGroup(u"SYSTEM"));
    // 114 + 88 + 80 is the offset field of the second slot, read from the raw bytes.
    EXPECT_EQ(r.Position(), Get32(file, 114 + 88 + 80));
    EXPECT_FALSE(r.SeekGroup(u"normal"));
    EXPECT_FALSE(r.SeekGroup(u"OPT3"));
    EXPECT_FALSE(r.SeekGroup(u""));  // the unused slot has no name to find
    // The three failed searches must not have moved the reader away from SYSTEM.
    EXPECT_EQ(r.Position(), Get32(file, 114 + 88 + 80));

    // Starting at 10 shows that sizes are added and not assigned: 10 + 3 + 5 = 18. A missing group
    // returns false and leaves the sum alone.
    uint32_t total = 10;
    EXPECT_TRUE(r.AddGroupSize(u"NORMAL", total));
    EXPECT_TRUE(r.AddGroupSize(u"OPT1", total));
    EXPECT_EQ(total, 18u);
    EXPECT_FALSE(r.AddGroupSize(u"OPT2", total));
    EXPECT_EQ(total, 18u);
}

TEST(ArchiveFormat, GroupNamesCompareUpToTheirTerminatorOnly) {
    const struct {
        std::u16string slotName;  // as stored in the 40-unit field
        bool found;
    } cases[] = {
        {u"NORMAL", true},
        {std::u16string(u"NORMAL\0junk", 11), true},  // bytes after the terminator do not count
        {u"NORMAL" + std::u16string(34, u'X'), false},  // fills the field: no terminator
        {u"NORMALX", false},
        {u"NORMA", false},
    };
    for (const auto& c : cases) {
        // The wanted group sits in the second slot, so a search that stopped at the first one
        // would fail.
        Bytes file = Assemble({{u"OTHER", Terminator(), 0}, {c.slotName, Terminator(), 0}});
        ArchiveReader r;
        ASSERT_EQ(r.Open(file), ArchiveError::None);
        EXPECT_EQ(r.SeekGroup(u"NORMAL"), c.found) << U16ToUtf8(c.slotName);
        if (c.found) {
            // The stream of OTHER is a single 580-byte terminator, so the second group starts at
            // 554 + 580 = 1134.
            EXPECT_EQ(r.Position(), 554u + 580u);
        }
    }
}

TEST(ArchiveFormat, ReadsEntryFieldsAtTheirOffsets) {
    Bytes file = GoldenArchive();
    ArchiveReader r;
    ASSERT_EQ(r.Open(file), ArchiveError::None);
    ASSERT_TRUE(r.SeekGroup(u"NORMAL"));
    ArchiveEntry folder, e;
    ASSERT_TRUE(r.ReadEntry(folder));
    EXPECT_TRUE(IsFolderEntry(folder));
    ASSERT_TRUE(r.ReadEntry(e));
    EXPECT_EQ(std::u16string(e.Name), u"b.txt");
    EXPECT_FALSE(IsFolderEntry(e));
    EXPECT_EQ(e.Attributes, 0x20u);
    EXPECT_EQ(e.CreationTime.Low, 0x11110002u);
    EXPECT_EQ(e.CreationTime.High, 0x01D00000u);
    EXPECT_EQ(e.LastAccessTime.Low, 0x22220002u);
    EXPECT_EQ(e.LastWriteTime.High, 0x01D20000u);
    EXPECT_EQ(e.Size, 3u);
    EXPECT_EQ(e.StoredSize, 3u);
    EXPECT_EQ(e.NoUninstall, 0u);
    // b.txt was made with seed 2, and the last of its sixteen bytes is 2 + 15 = 17.
    EXPECT_EQ(e.Opaque564[15], 17);
    char data[3];
    ASSERT_TRUE(r.ReadData(data, 3));
    EXPECT_EQ(std::string(data, 3), "xyz");
    // Works without a skip only because b.txt has no padding here: the three bytes just read end
    // exactly where the next entry begins.
    ASSERT_TRUE(r.ReadEntry(e));
    EXPECT_TRUE(IsTerminatorEntry(e));
}

TEST(ArchiveFormat, WalksGroupsInPreOrderAndSkipsStoredPadding) {
    // b.txt now has Size 3 and StoredSize 5. The visitor must see "xyz" alone, and the walker must
    // still pass the two extra bytes, or it would read the terminator two bytes too early.
    Bytes file = GoldenArchive(2);
    ArchiveReader r;
    ASSERT_EQ(r.Open(file), ArchiveError::None);
    Recorder rec;
    ArchiveWalkResult w = WalkArchiveGroup(r, u"NORMAL", &rec);
    ASSERT_EQ(w.Error, ArchiveWalkError::None);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"begin A @0", "file b.txt xyz @1", "end A @0", "file c.bin  @0"}));
    EXPECT_EQ(w.Files, 2u);
    EXPECT_EQ(w.Folders, 1u);
    // Counts content and not stored bytes, so the padding does not show.
    EXPECT_EQ(w.ContentSize, 3u);
    EXPECT_EQ(w.EndOffset, Get32(file, 114 + 88 + 80));  // SYSTEM follows NORMAL

    Recorder empty;
    w = WalkArchiveGroup(r, u"SYSTEM", &empty);
    EXPECT_EQ(w.Error, ArchiveWalkError::None);
    EXPECT_TRUE(empty.events.empty());
    // The visitor may be null; the walk then only checks and counts.
    EXPECT_EQ(WalkArchiveGroup(r, u"OPT2", nullptr).Error, ArchiveWalkError::NoSuchGroup);
}

// Each row breaks one thing and names the first check that should notice. A file one byte short
// has a wrong checksum too, yet must report the size, so the size is compared first. Signature,
// version and prologue lie before offset 114 and outside the checksum, which is why their rows
// need not repair it.
TEST(ArchiveFormat, OpenChecksInTheCatalogueOrder) {
    const Bytes good = GoldenArchive();
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        ArchiveError error;
    } cases[] = {
        {"intact", [](Bytes&) {}, ArchiveError::None},
        {"prologue byte changed", [](Bytes& b) { b[5] ^= 0xFF; }, ArchiveError::None},
        {"opaque header bytes changed", [](Bytes& b) { b[90] = 0x42; }, ArchiveError::None},
        {"113 bytes", [](Bytes& b) { b.resize(113); }, ArchiveError::TooShort},
        {"empty", [](Bytes& b) { b.clear(); }, ArchiveError::TooShort},
        {"signature", [](Bytes& b) { b[81] = 'Y'; }, ArchiveError::BadSignature},
        {"version 404", [](Bytes& b) { Put32(b, 82, 404); }, ArchiveError::BadVersion},
        {"one byte short of FileSize", [](Bytes& b) { b.pop_back(); }, ArchiveError::SizeMismatch},
        {"one byte beyond FileSize", [](Bytes& b) { b.push_back(0); }, ArchiveError::SizeMismatch},
        {"byte after the header changed", [](Bytes& b) { b[114] ^= 1; }, ArchiveError::BadChecksum},
        {"last byte changed", [](Bytes& b) { b.back() ^= 0x80; }, ArchiveError::BadChecksum},
        {"checksum field changed", [](Bytes& b) { b[106] ^= 1; }, ArchiveError::BadChecksum},
        {"whole but shorter than the group table",
         [](Bytes& b) {
             // Cut to 300 bytes, more than the header's 114 but less than the 554 where the table
             // ends. Size and checksum are then set right again, since either would otherwise be
             // reported before the missing table.
             b.resize(300);
             Put32(b, 110, 300);
             Put32(b, 106, ReferenceCrc(b.data() + 114, 300 - 114));
         },
         ArchiveError::NoGroupTable},
    };
    for (const auto& c : cases) {
        // Damages a copy, so the rows do not add up.
        Bytes b = good;
        c.damage(b);
        ArchiveReader r;
        EXPECT_EQ(r.Open(b), c.error) << c.what;
    }
}

TEST(ArchiveFormat, ReadsBeyondTheEndFailAndKeepThePosition) {
    Bytes file = GoldenArchive();
    ArchiveReader r;
    ASSERT_EQ(r.Open(file), ArchiveError::None);
    const auto size = static_cast<uint32_t>(file.size());
    ArchiveEntry e;
    uint8_t buf[8];
    // An entry needs 580 bytes, so 579 left is one too few; the same read with exactly 580 left
    // succeeds below. With 0 the position is the end itself, which SetPosition accepts, while one
    // past it is refused.
    for (uint32_t back : {579u, 1u, 0u}) {
        ASSERT_TRUE(r.SetPosition(size - back));
        EXPECT_FALSE(r.ReadEntry(e)) << back;
        EXPECT_EQ(r.Position(), size - back);
    }
    ASSERT_TRUE(r.SetPosition(size - 580));
    EXPECT_TRUE(r.ReadEntry(e));
    EXPECT_EQ(r.Position(), size);
    ASSERT_TRUE(r.SetPosition(size - 4));
    EXPECT_FALSE(r.ReadData(buf, 5));
    // Adding SIZE_MAX to the position would wrap to a small number. The skip has to be refused all
    // the same, with the position left in place.
    EXPECT_FALSE(r.SkipData(SIZE_MAX));
    EXPECT_EQ(r.Position(), size - 4);
    EXPECT_TRUE(r.ReadData(buf, 4));
    EXPECT_FALSE(r.SetPosition(size + 1));
    EXPECT_EQ(r.Position(), size);
}

// One folder entry per level, a one-byte file in the innermost, then depth + 1 terminators: one
// for each folder and one for the group. Nested(2) is d, d, leaf, and three times "..".
Bytes Nested(unsigned depth) {
    Bytes s;
    for (unsigned i = 0; i < depth; ++i) s = s + EntryBytes(u"d", 0x10, 0, 0, 0);
    s = s + EntryBytes(u"leaf", 0, 1, 1, 0) + Ascii("!");
    for (unsigned i = 0; i <= depth; ++i) s = s + Terminator();
    return s;
}

TEST(ArchiveFormat, WalkRefusesDamagedStreams) {
    Bytes longName(520, 'a');  // 260 characters of 0x6161, no terminator in the field
    Bytes unterminated = longName + Bytes(kEntry - 520, 0);
    Put32(unterminated, 548, 0);
    // Several rows guard against 32-bit wrap-around: a stored size of 0xFFFFFFFF, or an offset of
    // 0xFFFFFFF0 plus the 580 bytes of an entry, would come out small if simply added. The row at
    // 554 + 1 leaves 579 bytes, one short of an entry. The folder without a terminator has one,
    // but it closes the folder and the group's own is missing.
    const struct {
        const char* what;
        Bytes stream;
        ArchiveWalkError error;
        uint32_t offsetOverride = 0;
    } cases[] = {
        {"no terminator", EntryBytes(u"f", 0, 1, 1, 0) + Ascii("x"), ArchiveWalkError::EntryBeyondEnd},
        {"folder without terminator", EntryBytes(u"d", 0x10, 0, 0, 0) + Terminator(), ArchiveWalkError::EntryBeyondEnd},
        {"empty stream", {}, ArchiveWalkError::EntryBeyondEnd},
        {"data beyond the end", EntryBytes(u"f", 0, 10, 1000, 0) + Ascii("0123456789") + Terminator(),
         ArchiveWalkError::DataBeyondEnd},
        {"stored size 2^32-1", EntryBytes(u"f", 0, 1, 0xFFFFFFFF, 0) + Terminator(), ArchiveWalkError::DataBeyondEnd},
        {"stored smaller than size", EntryBytes(u"f", 0, 5, 4, 0) + Ascii("abcd") + Terminator(),
         ArchiveWalkError::StoredSizeTooSmall},
        {"backslash", EntryBytes(u"a\\b", 0, 0, 0, 0) + Terminator(), ArchiveWalkError::BadName},
        {"slash", EntryBytes(u"/etc", 0x10, 0, 0, 0) + Terminator() + Terminator(), ArchiveWalkError::BadName},
        {"drive", EntryBytes(u"c:x", 0, 0, 0, 0) + Terminator(), ArchiveWalkError::BadName},
        {"empty name", EntryBytes(u"", 0, 0, 0, 0) + Terminator(), ArchiveWalkError::BadName},
        {"dot", EntryBytes(u".", 0x10, 0, 0, 0) + Terminator() + Terminator(), ArchiveWalkError::BadName},
        {"control character", EntryBytes(u"a\tb", 0, 0, 0, 0) + Terminator(), ArchiveWalkError::BadName},
        {"name without terminator", unterminated + Terminator(), ArchiveWalkError::BadName},
        {"dot names are names", EntryBytes(u".x", 0, 0, 0, 0) + EntryBytes(u"a..b", 0, 0, 0, 0) + Terminator(),
         ArchiveWalkError::None},
        {"128 nested folders", Nested(128), ArchiveWalkError::None},
        {"129 nested folders", Nested(129), ArchiveWalkError::TooDeep},
        {"group offset beyond the end", Terminator(), ArchiveWalkError::EntryBeyondEnd, 0xFFFFFFF0},
        {"group offset inside the last entry", Terminator(), ArchiveWalkError::EntryBeyondEnd, 554 + 1},
    };
    for (const auto& c : cases) {
        Bytes file = Assemble({{u"NORMAL", c.stream, 0, c.offsetOverride}});
        ArchiveReader r;
        // The file around the stream must be sound, or the walk below would not be what is tested.
        ASSERT_EQ(r.Open(file), ArchiveError::None) << c.what;
        ArchiveWalkResult w = WalkArchiveGroup(r, u"NORMAL", nullptr);
        EXPECT_EQ(w.Error, c.error) << c.what;
    }
}

TEST(ArchiveFormat, WalkReportsTheOffsetOfTheEntryAtFault) {
    Bytes stream = EntryBytes(u"ok", 0, 1, 1, 0) + Ascii("k") + EntryBytes(u"a/b", 0, 0, 0, 0) + Terminator();
    Bytes file = Assemble({{u"NORMAL", stream, 1}});
    ArchiveReader r;
    ASSERT_EQ(r.Open(file), ArchiveError::None);
    ArchiveWalkResult w = WalkArchiveGroup(r, u"NORMAL", nullptr);
    EXPECT_EQ(w.Error, ArchiveWalkError::BadName);
    // The faulty entry starts after the table (554), the entry "ok" (580) and its one byte of
    // content, at 1135. The offset is that of the entry and not of the group or of the place where
    // reading stopped.
    EXPECT_EQ(w.ErrorOffset, 554u + 580 + 1);
}

// --- Writer ----------------------------------------------------------------

Bytes WriteGoldenWithWriter() {
    VectorSink sink;
    ArchiveWriter w(sink);
    const Bytes xyz = Ascii("xyz");
    const Bytes digits = Ascii("12345");
    EXPECT_TRUE(w.Start());
    EXPECT_TRUE(w.BeginGroup(0, u"NORMAL"));
    EXPECT_TRUE(w.BeginFolder(EntryStruct(u"A", 0x10, 1)));
    EXPECT_TRUE(w.AddFile(EntryStruct(u"b.txt", 0x20, 2), xyz));
    EXPECT_TRUE(w.EndFolder());
    EXPECT_TRUE(w.AddFile(EntryStruct(u"c.bin", 0x01, 3), {}));
    EXPECT_TRUE(w.EndGroup());
    EXPECT_TRUE(w.BeginGroup(1, u"SYSTEM"));
    EXPECT_TRUE(w.EndGroup());
    EXPECT_TRUE(w.BeginGroup(2, u"OPT1"));
    // Streamed in pieces, as the builder does for large files.
    EXPECT_TRUE(w.BeginFile(EntryStruct(u"o.dat", 0x20, 4), 5));
    EXPECT_TRUE(w.AppendData(std::span(digits).first(2)));
    // Two bytes and then three make the five announced to BeginFile; EndFile refuses any
    // shortfall.
    EXPECT_TRUE(w.AppendData(std::span(digits).subspan(2)));
    EXPECT_TRUE(w.EndFile());
    EXPECT_TRUE(w.EndGroup());
    EXPECT_TRUE(w.BeginGroup(3, u"Other"));
    EXPECT_TRUE(w.EndGroup());
    uint8_t head[554];
    const std::string_view prologue = "Packed by hand";
    EXPECT_TRUE(w.Finish(head, {reinterpret_cast<const uint8_t*>(prologue.data()), prologue.size()}));
    // The table is complete only after the last group, so it is copied over the first 554 bytes of
    // the sink at the end.
    std::copy(head, head + 554, sink.Bytes.begin());
    return sink.Bytes;
}

// Compared with the archive without padding, as the writer stores just the content. The comparison
// takes in the header, so size, checksum and group totals are checked as well.
TEST(ArchiveWriter, ReproducesGoldenBytes) { EXPECT_EQ(WriteGoldenWithWriter(), GoldenArchive()); }

TEST(ArchiveWriter, RefusesMisuse) {
    const ArchiveEntry file = EntryStruct(u"f", 0, 0);
    const ArchiveEntry folder = EntryStruct(u"d", 0x10, 0);
    const Bytes two = {1, 2};
    const struct {
        const char* what;
        // The steps are joined by &&, which stops at the first false. Calls before the last must
        // therefore be valid ones, or the row would pass without reaching the refusal it is named
        // after.
        std::function<bool(ArchiveWriter&)> steps;  // the last step must fail
    } cases[] = {
        {"group before start", [&](ArchiveWriter& w) { return w.BeginGroup(0, u"NORMAL"); }},
        {"file outside a group", [&](ArchiveWriter& w) { return w.Start() && w.AddFile(file, two); }},
        {"slot 5", [&](ArchiveWriter& w) { return w.Start() && w.BeginGroup(5, u"X"); }},
        {"group name of 40 characters",
         [&](ArchiveWriter& w) { return w.Start() && w.BeginGroup(0, std::u16string(40, u'G')); }},
        {"slot used twice",
         [&](ArchiveWriter& w) { return w.Start() && w.BeginGroup(0, u"A") && w.EndGroup() && w.BeginGroup(0, u"B"); }},
        {"two groups open", [&](ArchiveWriter& w) { return w.Start() && w.BeginGroup(0, u"A") && w.BeginGroup(1, u"B"); }},
        {"file name with a path",
         [&](ArchiveWriter& w) { return w.Start() && w.BeginGroup(0, u"A") && w.AddFile(EntryStruct(u"x\\f", 0, 0), two); }},
        {"file name that reads as a terminator",
         [&](ArchiveWriter& w) { return w.Start() && w.BeginGroup(0, u"A") && w.AddFile(EntryStruct(u"..f", 0, 0), two); }},
        {"end folder at the top",
         [&](ArchiveWriter& w) { return w.Start() && w.BeginGroup(0, u"A") && w.EndFolder(); }},
        {"end group with a folder open",
         [&](ArchiveWriter& w) { return w.Start() && w.BeginGroup(0, u"A") && w.BeginFolder(folder) && w.EndGroup(); }},
        {"more data than announced",
         [&](ArchiveWriter& w) { return w.Start() && w.BeginGroup(0, u"A") && w.BeginFile(file, 1) && w.AppendData(two); }},
        {"less data than announced",
         [&](ArchiveWriter& w) { return w.Start() && w.BeginGroup(0, u"A") && w.BeginFile(file, 3) && w.AppendData(two) && w.EndFile(); }},
        {"finish with a group open",
         [&](ArchiveWriter& w) {
             uint8_t head[554];
             return w.Start() && w.BeginGroup(0, u"A") && w.Finish(head);
         }},
        {"folders nested deeper than the walkers accept",
         [&](ArchiveWriter& w) {
             bool ok = w.Start() && w.BeginGroup(0, u"A");
             // Runs to kMaxArchiveFolderDepth inclusive, which is one folder more than allowed;
             // that last one must return false and end the loop.
             for (unsigned i = 0; ok && i <= kMaxArchiveFolderDepth; ++i) ok = w.BeginFolder(folder);
             return ok;
         }},
    };
    for (const auto& c : cases) {
        VectorSink sink;
        ArchiveWriter w(sink);
        EXPECT_FALSE(c.steps(w)) << c.what;
        EXPECT_FALSE(w.EndGroup()) << c.what << ": a failed writer stays failed";
    }
}

TEST(ArchiveWriter, LargerTreeRoundTripsThroughTheReader) {
    VectorSink sink;
    ArchiveWriter w(sink);
    ASSERT_TRUE(w.Start());
    uint32_t expected = 0;
    for (size_t slot = 0; slot < kArchiveGroupCount; ++slot) {
        ASSERT_TRUE(w.BeginGroup(slot, kArchiveGroupNames[slot]));
        for (uint32_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(w.BeginFolder(EntryStruct(u"dir" + std::u16string(1, char16_t(u'0' + i)), 0x10, i)));
            // In slot 0 the sizes are 0, 1000, 2000 and 3000, which makes expected 6000 and
            // includes an empty file. Other slots add their number to each size, so no two groups
            // have the same total and a mix-up of slots shows.
            Bytes data = Sample(1000 * i + slot, i);
            ASSERT_TRUE(w.AddFile(EntryStruct(u"file.bin", 0, i), data));
            if (slot == 0) expected += static_cast<uint32_t>(data.size());
            ASSERT_TRUE(w.EndFolder());
        }
        ASSERT_TRUE(w.EndGroup());
    }
    uint8_t head[554];
    ASSERT_TRUE(w.Finish(head));
    // Until this copy the sink has no valid header, and Open would refuse it.
    std::copy(head, head + 554, sink.Bytes.begin());

    ArchiveReader r;
    ASSERT_EQ(r.Open(sink.Bytes), ArchiveError::None);
    // Checks the stored checksum with the test's own routine; Open alone would accept an error
    // that it shares with the writer.
    EXPECT_EQ(Get32(sink.Bytes, 106), ReferenceCrc(sink.Bytes.data() + 114, sink.Bytes.size() - 114));
    for (std::u16string_view name : kArchiveGroupNames) {
        ArchiveWalkResult result = WalkArchiveGroup(r, name, nullptr);
        EXPECT_EQ(result.Error, ArchiveWalkError::None);
        EXPECT_EQ(result.Files, 4u);
        // Holds the sum of the sizes found by walking against the total the writer put in the
        // table.
        EXPECT_EQ(result.ContentSize, r.FindGroup(name)->TotalSize);
    }
    EXPECT_EQ(r.FindGroup(u"NORMAL")->TotalSize, expected);
}

// The one check of entry names that the builder, the verifier and the
// setup program share.
TEST(EntryNames, NamesWindowsCannotHoldAreRefused) {
    using P = EntryNameProblem;
    // Rows with two faults fix the order of the checks: "CON." is reported for its trailing dot
    // and not as a device. Device names count up to the first dot, with blanks before it dropped,
    // so "nul .txt" is refused; COM and LPT need exactly one digit, so "COM10" and "LPT" pass. 259
    // characters fit the 260-unit field with their terminator, 260 do not.
    const struct {
        std::u16string name;
        EntryNameProblem problem;
    } cases[] = {
        {u"readme.txt", P::None},
        {u"x y.txt", P::None},
        {u"a.b.c", P::None},
        {u"CONSOLE", P::None},
        {u"con_file.txt", P::None},
        {u"COM10", P::None},
        {u"LPT", P::None},
        {u"nul_", P::None},
        {u".hidden", P::None},
        {u"\u00C4rger \u20AC", P::None},
        {std::u16string(259, u'n'), P::None},
        {u"", P::Empty},
        {std::u16string(260, u'n'), P::TooLong},
        {u".", P::Dot},
        {u"..", P::EndMarker},
        {u"..x", P::EndMarker},
        {u"a\\b", P::Separator},
        {u"a/b", P::Separator},
        {u"C:x", P::Separator},
        {u"a:stream", P::Separator},
        {u"a\tb", P::ControlCharacter},
        {std::u16string(u"a\u0001b"), P::ControlCharacter},
        {u"a*b.txt", P::ReservedCharacter},
        {u"a?b.txt", P::ReservedCharacter},
        {u"a<b.txt", P::ReservedCharacter},
        {u"a>b.txt", P::ReservedCharacter},
        {u"a\"b.txt", P::ReservedCharacter},
        {u"a|b.txt", P::ReservedCharacter},
        {u"CON", P::DeviceName},
        {u"con", P::DeviceName},
        {u"NUL", P::DeviceName},
        {u"PRN", P::DeviceName},
        {u"AUX.txt", P::DeviceName},
        {u"CON.txt", P::DeviceName},
        {u"Com1", P::DeviceName},
        {u"COM9.log", P::DeviceName},
        {u"lpt1", P::DeviceName},
        {u"LPT9.a.b", P::DeviceName},
        {u"nul .txt", P::DeviceName},
        {u"CONIN$", P::DeviceName},
        {u"conout$.x", P::DeviceName},
        {u"COM\u00B9", P::DeviceName},
        {u"trail.", P::TrailingDotOrBlank},
        {u"trail ", P::TrailingDotOrBlank},
        {u"CON.", P::TrailingDotOrBlank},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U16ToUtf8(c.name));
        EXPECT_EQ(CheckEntryName(c.name), c.problem);
        char16_t field[260] = {};
        // The zeroed field supplies the terminator for shorter names. The 260-character name fills
        // it completely and leaves none, and IsBareEntryName must refuse that as CheckEntryName
        // does.
        std::copy_n(c.name.begin(), std::min<size_t>(c.name.size(), 260), field);
        EXPECT_EQ(IsBareEntryName(field, 260), c.problem == P::None);
    }
}

}  // namespace
