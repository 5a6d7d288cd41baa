// ArchiveCatalog on real files: packed and unpacked packages, the checks of
// Open with the checksum box, reads and their bounds, the exit clean-up.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "package/archive_catalog.h"
#include "archive_test_util.h"
#include "format/text16.h"
#include "state/run_state.h"

using namespace archive_test;

namespace {

struct Box {
    std::wstring Caption;
    std::wstring Text;
};

// Closes every dialog box of this process while it lives and records its
// caption and text (a message box's text is its control 0xFFFF).
class BoxWatcher {
public:
    // Starts the thread at once. It uses the other members, so thread_ has to remain the last one
    // declared: only then are stop_, boxes_ and closed_ ready when Run begins.
    BoxWatcher() : thread_([this] { Run(); }) {}
    ~BoxWatcher() { Stop(); }
    // Joins before copying, so the list is no longer being written when it is read. A second call,
    // such as the destructor's after an explicit Stop, finds nothing to join and returns the same
    // list.
    std::vector<Box> Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return boxes_;
    }

private:
    // EnumWindows takes a plain function, so the object comes in through the context value. Each
    // path returns TRUE, because FALSE would end the enumeration before the remaining windows were
    // seen.
    static BOOL CALLBACK OnWindow(HWND window, LPARAM context) {
        auto self = reinterpret_cast<BoxWatcher*>(context);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        // "#32770" is the window class of Windows dialog boxes. The process check leaves the
        // dialogs of other programs alone.
        if (process != GetCurrentProcessId() || std::wstring(className) != L"#32770" || !IsWindowVisible(window)) {
            return TRUE;
        }
        // The box is closed by a posted message and may still be there on the next pass, 20 ms
        // later. Without this check it would be recorded twice, and the tests that expect exactly
        // one box would fail.
        for (HWND seen : self->closed_) {
            if (seen == window) return TRUE;
        }
        wchar_t caption[512] = {};
        wchar_t text[512] = {};
        GetWindowTextW(window, caption, 512);
        GetDlgItemTextW(window, 0xFFFF, text, 512);
        self->boxes_.push_back({caption, text});
        self->closed_.push_back(window);
        // Acts like a press of OK. It is posted and not sent, so the watcher does not wait for the
        // thread that shows the box.
        PostMessageW(window, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    void Run() {
        // The flag is looked at between passes only, so a pass that has begun is finished before
        // Stop returns.
        while (!stop_) {
            EnumWindows(OnWindow, reinterpret_cast<LPARAM>(this));
            Sleep(20);
        }
    }

    std::atomic<bool> stop_{false};
    std::vector<Box> boxes_;
    std::vector<HWND> closed_;
    std::thread thread_;
};

const std::wstring kCrcText = L"SETUP.DAT CRC Error";
const std::wstring kCrcCaption = L"The file Setup.DAT has been corrupted. Setup can not continue.";

const Bytes kAlpha = MixedData(3000, 11);
const Bytes kBeta = MixedData(70'000, 12);
const Bytes kGamma = {'g', 'a', 'm'};

// NORMAL: alpha.txt, sub\ (beta.bin with 5 padding bytes), end; SYSTEM:
// gamma.dll; OPT1: empty. Slots 3 and 4 have no name.
Bytes SampleDat() {
    // The first entry begins at 554: a header of 114 bytes and five group slots of 88 bytes each.
    // An entry record takes 580 bytes, so the data of alpha.txt begins at 1134. The fixed offsets
    // in the tests below rest on this layout.
    DatBuilder b;
    b.BeginGroup(0, u"NORMAL");
    b.File(u"alpha.txt", kAlpha);
    b.Folder(u"sub");
    b.File(u"beta.bin", kBeta, 5);
    // The first terminator closes the folder sub, the second closes the group itself.
    b.Terminator();
    b.Terminator();
    b.BeginGroup(1, u"SYSTEM");
    b.File(u"gamma.dll", kGamma);
    b.Terminator();
    b.BeginGroup(2, u"OPT1");
    b.Terminator();
    return b.Finish();
}

// The size stored with the packed data is that of the bytes given, so a damaged archive still
// unpacks without error and its damage is left for the catalog to find.
Bytes Packed(const Bytes& dat) { return PackedFileOf(static_cast<uint32_t>(dat.size()), Deflate(dat)); }

// The search for the end is bounded by the 260 units of the field.
std::u16string NameOf(const ArchiveEntry& e) { return std::u16string(e.Name, FieldLen16(e.Name, 260)); }

class CatalogTest : public testing::Test {
protected:
    // Writes the package file and opens it, packed (through the decoder)
    // or as it is; any box shown on the way is closed and recorded.
    bool OpenPackage(const Bytes& dat, bool packed, bool& outOfSpace, std::vector<Box>* boxes = nullptr) {
        // Rewrites the same file at each call. An earlier stored archive must be closed first,
        // because an open catalog keeps writers away from it; a packed one may stay open, since
        // the catalog then holds only the temporary copy.
        EXPECT_TRUE(WriteBytes(source_, packed ? Packed(dat) : dat));
        // Has to run before Open: a modal box would hold this thread inside Open until somebody
        // closed it.
        BoxWatcher watcher;
        bool ok = catalog_.Open(nullptr, source_.c_str(), packed ? &ProcessDecoder() : nullptr, outOfSpace);
        std::vector<Box> seen = watcher.Stop();
        if (boxes != nullptr) {
            *boxes = seen;
        } else {
            // A caller that passes no list expects no box, so one that appears counts as a failure
            // here.
            EXPECT_TRUE(seen.empty()) << "unexpected box: " << seen.size();
        }
        return ok;
    }

    PrivateTempFolder temp_;
    // Built from temp_, which therefore has to be declared above it.
    std::wstring source_ = temp_.File(L"SETUP.DA_");
    ArchiveCatalog catalog_;
};

TEST_F(CatalogTest, WalksPackedAndStoredArchives) {
    for (bool packed : {true, false}) {
        SCOPED_TRACE(packed ? "packed" : "stored");
        // Starts as true, so that finding false afterwards shows that Open sets the value itself.
        bool outOfSpace = true;
        ASSERT_TRUE(OpenPackage(SampleDat(), packed, outOfSpace));
        EXPECT_FALSE(outOfSpace);
        EXPECT_EQ(catalog_.KeepFile(), !packed);
        if (packed) {
            // With a start position of 0, rfind only matches at the very beginning, so this tests
            // for a prefix.
            EXPECT_EQ(std::wstring(catalog_.Path()).rfind(temp_.Path() + L"PNT", 0), 0u);
        } else {
            EXPECT_EQ(std::wstring(catalog_.Path()), source_);
        }

        ASSERT_TRUE(catalog_.SeekGroup(L"NORMAL"));
        EXPECT_EQ(catalog_.Position(), 554u);
        ArchiveEntry e{};
        ASSERT_TRUE(catalog_.ReadEntry(e));
        EXPECT_EQ(NameOf(e), u"alpha.txt");
        EXPECT_EQ(e.Size, kAlpha.size());
        EXPECT_EQ(e.CreationTime.Low, 0x01020304u);
        EXPECT_EQ(e.CreationTime.High, 0x05060708u);
        Bytes data(e.StoredSize);
        // Entry and data are read in turn from one position: ReadEntry stops at the data, and
        // reading all of StoredSize leads to the next entry.
        ASSERT_TRUE(catalog_.ReadData(data.data(), e.StoredSize));
        EXPECT_TRUE(data == kAlpha);
        ASSERT_TRUE(catalog_.ReadEntry(e));
        EXPECT_EQ(NameOf(e), u"sub");
        EXPECT_TRUE(IsFolderEntry(e));
        ASSERT_TRUE(catalog_.ReadEntry(e));
        EXPECT_EQ(NameOf(e), u"beta.bin");
        // 70005 bytes are stored for a file of 70000. The padding has to be read along with the
        // content, or the next ReadEntry would start 5 bytes too early; only the first Size bytes
        // are then compared.
        EXPECT_EQ(e.StoredSize, kBeta.size() + 5);
        data.assign(e.StoredSize, 0);
        ASSERT_TRUE(catalog_.ReadData(data.data(), e.StoredSize));
        EXPECT_TRUE(Bytes(data.begin(), data.begin() + e.Size) == kBeta);
        ASSERT_TRUE(catalog_.ReadEntry(e));
        EXPECT_TRUE(IsTerminatorEntry(e));
        ASSERT_TRUE(catalog_.ReadEntry(e));
        EXPECT_TRUE(IsTerminatorEntry(e));

        ASSERT_TRUE(catalog_.SeekGroup(L"SYSTEM"));
        ASSERT_TRUE(catalog_.ReadEntry(e));
        EXPECT_EQ(NameOf(e), u"gamma.dll");

        // Exact, case-sensitive names; the first slot wins.
        EXPECT_FALSE(catalog_.SeekGroup(L"normal"));
        EXPECT_FALSE(catalog_.SeekGroup(L"OPT2"));
        // Starting from 7 shows that the size is added and not assigned: 7 + 3000 + 70000 = 73007.
        // The file in the subfolder counts, its padding does not. An empty group succeeds and adds
        // nothing, while an unknown one fails and leaves the total alone.
        uint32_t total = 7;
        EXPECT_TRUE(catalog_.AddGroupSize(L"NORMAL", total));
        EXPECT_EQ(total, 7 + kAlpha.size() + kBeta.size());
        EXPECT_TRUE(catalog_.AddGroupSize(L"OPT1", total));
        EXPECT_EQ(total, 7 + kAlpha.size() + kBeta.size());
        EXPECT_FALSE(catalog_.AddGroupSize(L"OPT3", total));
        EXPECT_EQ(total, 7 + kAlpha.size() + kBeta.size());

        // Fetched before Close, because the check that follows needs the name of the file that was
        // open.
        std::wstring path = catalog_.Path();
        catalog_.Close();
        EXPECT_EQ(Exists(path), !packed) << "the temporary SETUP.DAT goes, the package's own file stays";
        EXPECT_TRUE(Exists(source_));
        EXPECT_EQ(temp_.Count(L"PNT*.TMP"), 0);
    }
}

TEST_F(CatalogTest, ReadsBeyondTheEndFailInPlace) {
    bool outOfSpace = false;
    Bytes dat = SampleDat();
    ASSERT_TRUE(OpenPackage(dat, false, outOfSpace));
    const auto size = static_cast<uint32_t>(dat.size());
    ASSERT_TRUE(catalog_.SeekGroup(L"OPT1"));
    const uint32_t last = catalog_.Position();
    ASSERT_EQ(last, size - 580) << "OPT1's terminator is the last entry";

    ArchiveEntry e{};
    uint8_t byte = 0;
    // Moves one byte into the last record of 580 bytes, so that the next entry is short by a
    // single byte.
    ASSERT_TRUE(catalog_.ReadData(&byte, 1));
    // 579 bytes left: no entry fits.
    EXPECT_FALSE(catalog_.ReadEntry(e));
    EXPECT_EQ(catalog_.Position(), last + 1);
    Bytes rest(580);
    EXPECT_FALSE(catalog_.ReadData(rest.data(), 580));
    // In 32 bits, last + 1 + 0xFFFFFFFF wraps round to last, which lies within the file. A bounds
    // check that adds first would let this read pass.
    EXPECT_FALSE(catalog_.ReadData(rest.data(), 0xFFFFFFFFu));
    EXPECT_EQ(catalog_.Position(), last + 1);
    // Up to the last byte is fine, and nothing after it.
    EXPECT_TRUE(catalog_.ReadData(rest.data(), 579));
    EXPECT_EQ(catalog_.Position(), size);
    // A read of no bytes succeeds even at the very end, whereas a read of one byte does not.
    EXPECT_TRUE(catalog_.ReadData(rest.data(), 0));
    EXPECT_FALSE(catalog_.ReadData(rest.data(), 1));
    EXPECT_FALSE(catalog_.ReadEntry(e));
    EXPECT_EQ(catalog_.Position(), size);
    // A read that failed does not upset the next one.
    ASSERT_TRUE(catalog_.SeekGroup(L"NORMAL"));
    ASSERT_TRUE(catalog_.ReadEntry(e));
    EXPECT_EQ(NameOf(e), u"alpha.txt");
}

TEST_F(CatalogTest, GroupOffsetBeyondTheEnd) {
    Bytes dat = SampleDat();
    // This is the offset field of OPT1: slot 2 starts at 114 + 176 = 290 and the field lies 80
    // bytes into it, at 370.
    PutU32(dat, 114 + 88 * 2 + 80, 0xFFFFFF00u);
    // Without a fresh checksum Open would already refuse the changed table, and the seek would
    // never be reached.
    Reseal(dat);
    bool outOfSpace = false;
    ASSERT_TRUE(OpenPackage(dat, false, outOfSpace));
    // Seeking takes the offset as it is; the bounds are checked on reading. There 0xFFFFFF00 + 580
    // would wrap round to 324 in 32 bits, so again the sum must not be trusted to show that the
    // entry fits.
    ASSERT_TRUE(catalog_.SeekGroup(L"OPT1"));
    ArchiveEntry e{};
    EXPECT_FALSE(catalog_.ReadEntry(e));
    EXPECT_EQ(catalog_.Position(), 0xFFFFFF00u);
}

TEST_F(CatalogTest, ReadsBeforeOpenFail) {
    ArchiveEntry e{};
    uint32_t total = 0;
    EXPECT_FALSE(catalog_.SeekGroup(L"NORMAL"));
    EXPECT_FALSE(catalog_.AddGroupSize(L"NORMAL", total));
    EXPECT_FALSE(catalog_.ReadEntry(e));
    EXPECT_EQ(catalog_.Position(), 0u);
}

struct DamageCase {
    // Becomes part of the test name, so it must be unique and made of letters, digits and
    // underscores only.
    const char* Name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*Damage)(Bytes& dat);
    bool Opens;
    bool OutOfSpace;
    bool CrcBox;
};

// The combined cases pin down the order of the checks. A wrong signature in a short file does not
// report lack of space, so the signature comes before the size; a short file shows no checksum
// box, so the size comes before the checksum. Changes at offsets 5 and 90 go unnoticed, as the
// checksum covers the bytes from 114 on.
const DamageCase kDamageCases[] = {
    {"intact", [](Bytes&) {}, true, false, false},
    {"prologue_changed", [](Bytes& d) { d[5] ^= 0xFF; }, true, false, false},
    {"opaque_header_changed", [](Bytes& d) { d[90] ^= 0xFF; }, true, false, false},
    {"group_table_changed", [](Bytes& d) { d[114 + 88 + 84] ^= 0x01; }, false, false, true},
    {"data_changed", [](Bytes& d) { d[554 + 580 + 100] ^= 0x40; }, false, false, true},
    {"last_byte_changed", [](Bytes& d) { d.back() ^= 0x01; }, false, false, true},
    {"crc_field_changed", [](Bytes& d) { d[106] ^= 0x01; }, false, false, true},
    {"one_byte_short", [](Bytes& d) { d.pop_back(); }, false, true, false},
    {"file_size_too_large", [](Bytes& d) { PutU32(d, 110, GetU32(d, 110) + 1); }, false, true, false},
    {"one_byte_long", [](Bytes& d) { d.push_back(0); }, false, true, false},
    {"bad_signature", [](Bytes& d) { d[81] = 'X'; }, false, false, false},
    {"bad_version", [](Bytes& d) { PutU32(d, 82, 402); }, false, false, false},
    {"bad_signature_and_short", [](Bytes& d) { d[80] = 'q'; d.pop_back(); }, false, false, false},
    {"header_only", [](Bytes& d) { d.resize(100); }, false, false, false},
    // Whole and checked, but ends inside the group table.
    {"no_group_table",
     [](Bytes& d) {
         // The group table ends at 554, so 300 bytes hold two whole slots, up to 290, and 10 bytes
         // of the third. Size field and checksum are brought into line with the shorter file,
         // which leaves the table as the only reason to refuse it.
         d.resize(300);
         PutU32(d, 110, 300);
         Reseal(d);
     },
     false, false, false},
};

class CatalogDamageTest : public CatalogTest, public testing::WithParamInterface<std::tuple<DamageCase, bool>> {};

TEST_P(CatalogDamageTest, OpenOutcome) {
    const auto& [c, packed] = GetParam();
    Bytes dat = SampleDat();
    c.Damage(dat);
    // Starts as the opposite of the expected value, so a case in which Open did not set it would
    // fail.
    bool outOfSpace = !c.OutOfSpace;
    std::vector<Box> boxes;
    EXPECT_EQ(OpenPackage(dat, packed, outOfSpace, &boxes), c.Opens);
    EXPECT_EQ(outOfSpace, c.OutOfSpace);
    if (c.CrcBox) {
        // Stops the test if the count is wrong, since the lines below index the first box.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Caption, kCrcCaption);
        EXPECT_EQ(boxes[0].Text, kCrcText);
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    if (c.Opens) {
        ArchiveEntry e{};
        ASSERT_TRUE(catalog_.SeekGroup(L"NORMAL"));
        EXPECT_TRUE(catalog_.ReadEntry(e));
    }
    // Exit clean-up after success or failure: the temporary copy goes,
    // the package's own file stays.
    catalog_.Close();
    EXPECT_EQ(temp_.Count(L"PNT*.TMP"), 0);
    EXPECT_TRUE(Exists(source_));
}

// Runs each of the 15 cases both stored and packed, which gives 30 tests with names such as
// "bad_version_packed".
INSTANTIATE_TEST_SUITE_P(Damage, CatalogDamageTest, testing::Combine(testing::ValuesIn(kDamageCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<DamageCase, bool>>& param) {
                             return std::string(std::get<0>(param.param).Name) +
                                    (std::get<1>(param.param) ? "_packed" : "_stored");
                         });

TEST_F(CatalogTest, UnpackFailureLeavesNothing) {
    // Announces 5000 bytes but holds 2000 bytes of noise in place of a zlib stream, so the failure
    // comes from the decoder, before there is an archive to check.
    ASSERT_TRUE(WriteBytes(source_, PackedFileOf(5000, NoiseData(2000, 13))));
    bool outOfSpace = true;
    EXPECT_FALSE(catalog_.Open(nullptr, source_.c_str(), &ProcessDecoder(), outOfSpace));
    EXPECT_FALSE(outOfSpace);
    EXPECT_STREQ(catalog_.Path(), L"");
    EXPECT_EQ(temp_.Count(L"PNT*.TMP"), 0);
    // Closing has to be possible after a failed Open as well.
    catalog_.Close();
    EXPECT_TRUE(Exists(source_));
}

TEST_F(CatalogTest, MissingStoredArchive) {
    bool outOfSpace = true;
    EXPECT_FALSE(catalog_.Open(nullptr, source_.c_str(), nullptr, outOfSpace));
    EXPECT_FALSE(outOfSpace);
    catalog_.Close();
}

// The checksum of an unpacked archive is taken as its bytes go out, in
// pieces, on a thread of their own: a change anywhere in an archive of
// many pieces is found, the first and the last byte as well.
TEST_F(CatalogTest, ChecksumOfALargeUnpackedArchive) {
    DatBuilder b;
    b.BeginGroup(0, u"NORMAL");
    b.File(u"big.bin", NoiseData(3'000'000, 21));
    b.File(u"tail.txt", kAlpha);
    b.Terminator();
    const Bytes dat = b.Finish();
    struct Case {
        const char* what;
        size_t at;
    };
    // Offset 0 stands for "no damage" here. 114 is the first byte the checksum covers, 1,500,000
    // lies within the data of big.bin, and the last byte belongs to the closing terminator.
    for (Case c : {Case{"intact", 0}, Case{"first byte after the header", 114}, Case{"in the middle", 1'500'000},
                   Case{"last byte", dat.size() - 1}}) {
        SCOPED_TRACE(c.what);
        Bytes damaged = dat;
        if (c.at != 0) damaged[c.at] ^= 0x20;
        bool outOfSpace = true;
        std::vector<Box> boxes;
        EXPECT_EQ(OpenPackage(damaged, true, outOfSpace, &boxes), c.at == 0);
        EXPECT_FALSE(outOfSpace);
        EXPECT_EQ(boxes.size(), c.at == 0 ? 0u : 1u);
        if (c.at == 0) {
            ArchiveEntry e{};
            ASSERT_TRUE(catalog_.SeekGroup(L"NORMAL"));
            ASSERT_TRUE(catalog_.ReadEntry(e));
            EXPECT_EQ(NameOf(e), u"big.bin");
        }
        catalog_.Close();
        EXPECT_EQ(temp_.Count(L"PNT*.TMP"), 0);
    }
}

// From the check to the last read nobody may write or delete the file that
// was checked: the temporary copy of a packed archive, and the package's
// own SETUP.DAT of a stored one alike. Readers are still welcome.
TEST_F(CatalogTest, CheckedFileCannotChangeUntilClosed) {
    struct Case {
        const char* what;
        bool packed;
        // How a reader has to share the file: the copy is held by the
        // handle that wrote it (closed to writers from its creation on), so
        // its readers must let that handle be; the stored file is held by
        // a reader.
        DWORD readerShare;
        bool goneAfterClose;
    };
    const Case cases[] = {
        {"packed: the temporary copy", true, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"stored: the package's own file", false, FILE_SHARE_READ, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool outOfSpace = false;
        ASSERT_TRUE(OpenPackage(SampleDat(), c.packed, outOfSpace));
        const std::wstring path = catalog_.Path();
        EXPECT_EQ(path == source_, !c.packed);
        // Shares everything, so a refusal can only come from the handle the catalog holds and not
        // from the terms of this attempt.
        HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "a writer got in";
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        EXPECT_FALSE(DeleteFileW(path.c_str()));
        // Renaming needs delete access to the file, just as deleting does, so a handle that does
        // not share it blocks both.
        EXPECT_FALSE(MoveFileW(path.c_str(), (path + L".moved").c_str()));
        HANDLE reader =
            CreateFileW(path.c_str(), GENERIC_READ, c.readerShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "readers are still welcome";
        if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
        catalog_.Close();
        EXPECT_EQ(Exists(path), !c.goneAfterClose);
        // Once closed, the package's own file is the package's again.
        if (!c.packed) {
            // Asking for no sharing at all succeeds only if no other handle to the file is left
            // open.
            writer = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(writer, INVALID_HANDLE_VALUE);
            if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        }
    }
}

TEST_F(CatalogTest, ReopenReleasesThePreviousCopy) {
    bool outOfSpace = false;
    ASSERT_TRUE(OpenPackage(SampleDat(), true, outOfSpace));
    std::wstring first = catalog_.Path();
    // There is no Close in between: the second Open itself has to let go of the first copy and
    // delete it, which leaves one temporary file and not two.
    ASSERT_TRUE(OpenPackage(SampleDat(), true, outOfSpace));
    EXPECT_FALSE(Exists(first));
    EXPECT_EQ(temp_.Count(L"PNT*.TMP"), 1);
}

TEST(RunCatalog, ExitCleanUpDeletesTheTemporaryCopy) {
    PrivateTempFolder temp;
    std::wstring source = temp.File(L"SETUP.DA_");
    ASSERT_TRUE(WriteBytes(source, Packed(SampleDat())));
    bool outOfSpace = false;
    ASSERT_TRUE(Catalog.Open(nullptr, source.c_str(), &ProcessDecoder(), outOfSpace));
    EXPECT_EQ(temp.Count(L"PNT*.TMP"), 1);
    // Catalog outlives this test, so it must let go of its copy before the temporary folder is
    // removed. The second Close finds nothing open and must do no harm.
    Catalog.Close();
    Catalog.Close();
    EXPECT_EQ(temp.Count(L"PNT*.TMP"), 0);
    EXPECT_TRUE(Exists(source));
}

}  // namespace
