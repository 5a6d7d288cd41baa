// The rollback journal of one installation phase: what the phase changed
// on the system, one record per change, appended as it happens (before the
// change, with what was there before), so that a phase that fails, or the
// next start after one that was killed, can put everything back.
//
//   JournalHeader (16 bytes): magic "PNRBJRNL", format version, reserved
//   records back to back, each a JournalRecordHead (12 bytes: kind,
//   reserved, payload length, CRC-32 of the head's first 8 bytes and the
//   payload) and its payload:
//     u32 Root, u32 Existed, u32 Number, then the texts Path, Other, Name,
//     Value (each u32 count + UTF-16LE units) and the bytes Data (u32
//     count + bytes)
//
// A record cut short, or one whose checksum does not hold, ends the
// journal: the run was killed while writing it, and the change it was to
// announce was not made.
//
// A journal is undone only when it is this product's (its Begin record
// names the product and its id) and only record by record within the
// places this product's run writes (JournalBounds); a change that another
// program made over the run's own since (told by a Written record) is
// left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/path_rules.h"
#include "format/record_codec.h"

constexpr uint8_t kJournalMagic[8] = {'P', 'N', 'R', 'B', 'J', 'R', 'N', 'L'};
// Version 2: Begin carries the product id, Written records the state after a change.
constexpr uint32_t kJournalVersion = 2;
// No text of a record is longer than a registry value's data.
constexpr uint32_t kMaxJournalPayload = 1u << 20;

struct JournalHeader {
    uint8_t Magic[8];  // kJournalMagic
    uint32_t FormatVersion;
    uint32_t Reserved;  // 0
};
SETUP_RECORD_FIELDS(JournalHeader, SETUP_FIELD(Magic) SETUP_FIELD(FormatVersion) SETUP_FIELD(Reserved));
static_assert(sizeof(JournalHeader) == 16);
static_assert(offsetof(JournalHeader, FormatVersion) == 8);

struct JournalRecordHead {
    uint16_t Kind;
    uint16_t Reserved;  // 0
    uint32_t PayloadLength;
    uint32_t Crc;  // zlib's CRC-32 of the head's first 8 bytes, then the payload
};
SETUP_RECORD_FIELDS(JournalRecordHead,
                    SETUP_FIELD(Kind) SETUP_FIELD(Reserved) SETUP_FIELD(PayloadLength) SETUP_FIELD(Crc));
static_assert(sizeof(JournalRecordHead) == 12);
static_assert(offsetof(JournalRecordHead, PayloadLength) == 4);
static_assert(offsetof(JournalRecordHead, Crc) == 8);

// What a record tells, and which of its fields it uses.
enum class JournalKind : uint16_t {
    Begin = 1,               // Path: the destination; Name: the product; Value: its id (its key)
    FolderCreated = 2,       // Path
    FileCreated = 3,         // Path
    FileReplaced = 4,        // Path; Other: the copy of the earlier file; Number: its attributes
    FileQueued = 5,          // Path: the target; Other: the file the restart would move onto it
    RegistryValue = 6,       // Root (0..3); Path: key; Name: value name; Existed; Number: type; Data
    RegistryKeyCreated = 7,  // Root; Path: key
    SelfRegistered = 8,      // Path: the library whose DllRegisterServer ran
    Committed = 9,           // the phase ended well: nothing is to be undone
    // After a change was made, what is there now. Number kWrittenFile:
    // the file Path (Data: its size and last write time, two little-endian
    // u64); kWrittenValue: the registry value Root, Path (key), Name
    // (Existed; Data: its type, a little-endian u32, then its bytes).
    Written = 10,
};
// Written's Number: what it describes.
constexpr uint32_t kWrittenFile = 0;
constexpr uint32_t kWrittenValue = 1;

struct JournalRecord {
    JournalKind Kind = JournalKind::Begin;
    uint32_t Root = 0;
    uint32_t Existed = 0;
    uint32_t Number = 0;
    std::u16string Path;
    std::u16string Other;
    std::u16string Name;
    std::u16string Value;
    std::vector<uint8_t> Data;
};

// The header of a new journal.
std::vector<uint8_t> EncodeJournalHeader();
// One record as it is appended. False when it would pass kMaxJournalPayload.
bool EncodeJournalRecord(const JournalRecord& record, std::vector<uint8_t>& out);

struct JournalContents {
    std::vector<JournalRecord> Records;  // in the order they were written
    bool Torn = false;       // the last record was cut short or damaged (and is not in Records)
    bool Committed = false;  // a Committed record was read
};

// Reads a journal. False when the bytes do not begin with a journal
// header of this version; otherwise every whole record up to the first
// that is not.
bool ReadJournal(std::span<const uint8_t> bytes, JournalContents& contents);

// The records to undo, last change first; none for a committed journal.
// Begin, Committed and Written are not changes.
std::vector<const JournalRecord*> UndoOrder(const JournalContents& contents);

// The state the run left after the change `record` (a record of
// `contents`) announces: the first Written record after it of the same
// file or value, unless another change of that file or value comes
// first. Null when the run did not get so far, or wrote no such record.
const JournalRecord* AfterStateOf(const JournalContents& contents, const JournalRecord& record);

// Whether the journal belongs to the product `name` with the id `id`: its
// first record is Begin, names both (compared by `equals`) and its
// destination is a plain full path of a folder below a drive or share.
bool JournalOfProduct(const JournalContents& contents, std::u16string_view name, std::u16string_view id,
                      NameEquals equals = SameAsciiName);

// Where the records of a journal of a product may lead: the places its
// run writes. The destination comes from the journal's Begin record.
struct JournalBounds {
    std::u16string JournalFolder;                 // the copies of replaced files lie directly in it
    std::u16string TemporaryFolder;               // a restart's replacement may wait in it
    std::u16string SystemFolder;                  // the shared files' folder (WINSYSDIR): its files
    std::u16string WindowsFolder;                 // WINDIR: its INI files
    std::vector<std::u16string> ShortcutFolders;  // the folders links are made in, and below
    std::vector<std::u16string> IniFiles;         // INI files the package names by their whole path
    struct Key {
        uint32_t Root = 0;  // 0..3 as in the journal
        std::u16string Path;
    };
    std::vector<Key> Keys;        // the keys the product writes values in (and below)
    std::u16string SharedDllsKey;  // below HKEY_LOCAL_MACHINE: values named by files within bounds
    NameEquals Equals = SameAsciiName;
};

// Whether undoing `record` keeps within `bounds`, the product's
// destination being `destination`. Only paths that are plain full paths
// can be within.
bool RecordInBounds(const JournalRecord& record, std::u16string_view destination, const JournalBounds& bounds);
