/*
 * Turns journal records into bytes and back, and works out from the decoded list what may be
 * undone. EncodeJournalHeader and EncodeJournalRecord produce the bytes; ReadJournal checks them
 * in the same field order and keeps the records before the first bad one. UndoOrder and
 * AfterStateOf then return pointers into that list, so the JournalContents must stay alive and
 * unchanged while they are used. JournalOfProduct and RecordInBounds only answer questions: the
 * caller has to ask them before it undoes a record.
 */
#include "format/rollback_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "format/bytes.h"
#include "format/path_rules.h"

namespace {

// Continues a running checksum: start with 0 and pass each result on, so head and payload are
// summed as if they lay in one block. The cast to uInt suits sizes bounded by kMaxJournalPayload.
uint32_t Crc(uint32_t crc, const uint8_t* bytes, size_t size) {
    return static_cast<uint32_t>(crc32(crc, bytes, static_cast<uInt>(size)));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, const std::u16string& text) {
    // The count is in UTF-16 units, not bytes, and no terminator is written: "C:\A" takes 4 + 8
    // bytes.
    PutU32(out, static_cast<uint32_t>(text.size()));
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
}

// Reads the payload's fields in order; any field that runs past the end
// fails the whole record.
class PayloadReader {
public:
    explicit PayloadReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool U32(uint32_t& v) {
        // `at_` never passes the size, so the subtraction cannot wrap around; each reader here
        // advances only after its check.
        if (bytes_.size() - at_ < 4) return false;
        v = LoadU32(bytes_.data() + at_);
        at_ += 4;
        return true;
    }
    bool Text(std::u16string& text) {
        uint32_t count = 0;
        // The remaining bytes are halved instead of the count doubled, as doubling a damaged count
        // could overflow. The test also comes before resize, so such a count cannot ask for a huge
        // buffer.
        if (!U32(count) || (bytes_.size() - at_) / 2 < count) return false;
        text.resize(count);
        for (uint32_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(LoadU16(bytes_.data() + at_ + 2 * i));
        at_ += 2 * static_cast<size_t>(count);
        return true;
    }
    bool Bytes(std::vector<uint8_t>& data) {
        uint32_t count = 0;
        if (!U32(count) || bytes_.size() - at_ < count) return false;
        data.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                    bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
        at_ += count;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// Relies on the kinds being numbered without gaps from Begin to Written. A kind added after
// Written must become the new upper bound, or ReadJournal would take its records for damage.
bool IsKnownKind(uint16_t kind) {
    return kind >= static_cast<uint16_t>(JournalKind::Begin) && kind <= static_cast<uint16_t>(JournalKind::Written);
}

}  // namespace

std::vector<uint8_t> EncodeJournalHeader() {
    JournalHeader h{};
    std::memcpy(h.Magic, kJournalMagic, sizeof h.Magic);
    h.FormatVersion = kJournalVersion;
    std::vector<uint8_t> out(sizeof h);
    EncodeRecord(h, out.data());
    return out;
}

// Appends to `out`, and leaves it untouched when it returns false. The order of the fields must
// match the reads in ReadJournal. With empty texts and data the payload is 32 bytes: three numbers
// and five counts of 4 bytes each.
bool EncodeJournalRecord(const JournalRecord& record, std::vector<uint8_t>& out) {
    std::vector<uint8_t> payload;
    PutU32(payload, record.Root);
    PutU32(payload, record.Existed);
    PutU32(payload, record.Number);
    PutText(payload, record.Path);
    PutText(payload, record.Other);
    PutText(payload, record.Name);
    PutText(payload, record.Value);
    PutU32(payload, static_cast<uint32_t>(record.Data.size()));
    payload.insert(payload.end(), record.Data.begin(), record.Data.end());
    if (payload.size() > kMaxJournalPayload) return false;

    JournalRecordHead head{};
    head.Kind = static_cast<uint16_t>(record.Kind);
    head.PayloadLength = static_cast<uint32_t>(payload.size());
    uint8_t bytes[sizeof head];
    // The head is encoded twice: first to have the 8 bytes before Crc in file order for the
    // checksum, then again with Crc filled in.
    EncodeRecord(head, bytes);
    head.Crc = Crc(Crc(0, bytes, 8), payload.data(), payload.size());
    EncodeRecord(head, bytes);
    out.insert(out.end(), bytes, bytes + sizeof bytes);
    out.insert(out.end(), payload.begin(), payload.end());
    return true;
}

bool ReadJournal(std::span<const uint8_t> bytes, JournalContents& contents) {
    // Cleared first, so a refused header leaves no records of an earlier read behind.
    contents = {};
    if (bytes.size() < sizeof(JournalHeader)) return false;
    JournalHeader h{};
    DecodeRecord(bytes.data(), h);
    if (std::memcmp(h.Magic, kJournalMagic, sizeof h.Magic) != 0 || h.FormatVersion != kJournalVersion ||
        h.Reserved != 0)
        return false;

    size_t at = sizeof h;
    // Each turn moves on by at least the 12 bytes of a head, so the loop ends. A file of just the
    // header is a valid journal without records.
    while (at < bytes.size()) {
        JournalRecordHead head{};
        if (bytes.size() - at < sizeof head) {
            contents.Torn = true;
            break;
        }
        DecodeRecord(bytes.data() + at, head);
        const size_t payloadAt = at + sizeof head;
        // The order matters: the length is checked against the limit and the bytes left before the
        // checksum reads that many bytes.
        if (!IsKnownKind(head.Kind) || head.Reserved != 0 || head.PayloadLength > kMaxJournalPayload ||
            bytes.size() - payloadAt < head.PayloadLength ||
            Crc(Crc(0, bytes.data() + at, 8), bytes.data() + payloadAt, head.PayloadLength) != head.Crc) {
            contents.Torn = true;
            break;
        }
        JournalRecord r;
        r.Kind = static_cast<JournalKind>(head.Kind);
        PayloadReader in(bytes.subspan(payloadAt, head.PayloadLength));
        if (!in.U32(r.Root) || !in.U32(r.Existed) || !in.U32(r.Number) || !in.Text(r.Path) || !in.Text(r.Other) ||
            !in.Text(r.Name) || !in.Text(r.Value) || !in.Bytes(r.Data) || !in.AtEnd()) {
            // A whole record whose checksum holds but whose fields do not
            // was not written by this program: read no further.
            contents.Torn = true;
            break;
        }
        if (r.Kind == JournalKind::Committed) contents.Committed = true;
        contents.Records.push_back(std::move(r));
        at = payloadAt + head.PayloadLength;
    }
    return true;
}

// Going backwards takes out what a folder holds before the folder: FolderCreated, FileCreated,
// Written gives FileCreated, then FolderCreated.
std::vector<const JournalRecord*> UndoOrder(const JournalContents& contents) {
    std::vector<const JournalRecord*> order;
    if (contents.Committed) return order;
    for (auto it = contents.Records.rbegin(); it != contents.Records.rend(); ++it) {
        if (it->Kind != JournalKind::Begin && it->Kind != JournalKind::Committed && it->Kind != JournalKind::Written)
            order.push_back(&*it);
    }
    return order;
}

namespace {

// The file or value a record changes, to match it with its Written
// record: files by path, values by root, key and name.
bool SameTarget(const JournalRecord& change, const JournalRecord& written) {
    switch (change.Kind) {
    case JournalKind::FileCreated:
    case JournalKind::FileReplaced:
        return written.Number == kWrittenFile && SameAsciiName(change.Path, written.Path);
    case JournalKind::RegistryValue:
        return written.Number == kWrittenValue && change.Root == written.Root &&
               SameAsciiName(change.Path, written.Path) && SameAsciiName(change.Name, written.Name);
    // Other kinds have no Written record to match, so AfterStateOf returns null for them.
    default:
        return false;
    }
}

// Whether `other` is a later change of what `change` changes.
bool ChangesTarget(const JournalRecord& change, const JournalRecord& other) {
    if (change.Kind == JournalKind::RegistryValue)
        return other.Kind == JournalKind::RegistryValue && change.Root == other.Root &&
               SameAsciiName(change.Path, other.Path) && SameAsciiName(change.Name, other.Name);
    // Creating and replacing count as changes of the same file, so a FileReplaced also ends the
    // search begun for an earlier FileCreated of that path.
    return (other.Kind == JournalKind::FileCreated || other.Kind == JournalKind::FileReplaced) &&
           SameAsciiName(change.Path, other.Path);
}

bool EndsWithText(std::u16string_view text, std::u16string_view end) {
    return text.size() >= end.size() && SameAsciiName(text.substr(text.size() - end.size()), end);
}

}  // namespace

const JournalRecord* AfterStateOf(const JournalContents& contents, const JournalRecord& record) {
    const JournalRecord* begin = contents.Records.data();
    const JournalRecord* end = begin + contents.Records.size();
    // `record` must be the element itself, not a copy, because its address tells where the search
    // starts.
    if (&record < begin || &record >= end) return nullptr;
    // For FileCreated, FileReplaced, Written of one path, the first gets null, as the state
    // belongs to the later change; the second gets the Written record.
    for (const JournalRecord* r = &record + 1; r != end; ++r) {
        if (r->Kind == JournalKind::Written && SameTarget(record, *r)) return r;
        if (ChangesTarget(record, *r)) return nullptr;
    }
    return nullptr;
}

bool JournalOfProduct(const JournalContents& contents, std::u16string_view name, std::u16string_view id,
                      NameEquals equals) {
    // Without this test an empty name or id would match a Begin record whose field is empty too.
    if (contents.Records.empty() || name.empty() || id.empty()) return false;
    const JournalRecord& begin = contents.Records.front();
    if (begin.Kind != JournalKind::Begin || !equals(begin.Name, name) || !equals(begin.Value, id)) return false;
    // LeadingFolders is empty for a destination directly below the root, so "C:\A" is refused
    // while "C:\A\B", led to by "C:\A", passes.
    return CheckRecordPath(begin.Path, 260) == PathProblem::None && !LeadingFolders(begin.Path).empty() &&
           WithoutTrailingBackslash(begin.Path).size() > RootLength(begin.Path) + 1;
}

// Decides by kind, with the lambdas below as the shared tests. An empty folder or key in `bounds`
// admits nothing, so a place that does not apply can be left unset.
bool RecordInBounds(const JournalRecord& record, std::u16string_view destination, const JournalBounds& bounds) {
    const NameEquals equals = bounds.Equals;
    auto plain = [](std::u16string_view path) { return CheckRecordPath(path, 260) == PathProblem::None; };
    auto within = [&](std::u16string_view path, std::u16string_view folder) {
        return !folder.empty() && IsWithinFolder(path, folder, equals);
    };
    // Directly in `folder`, not the folder itself.
    auto directlyIn = [&](std::u16string_view path, std::u16string_view folder) {
        if (folder.empty()) return false;
        // Cuts off the last component and compares the rest: "C:\W\a.ini" leaves "C:\W" and is
        // directly in that folder, while "C:\W\sub\a.ini" leaves "C:\W\sub" and is not.
        const size_t cut = WithoutTrailingBackslash(path).rfind(u'\\');
        return cut != std::u16string_view::npos && cut + 1 < path.size() && SamePath(path.substr(0, cut), folder, equals);
    };
    auto inShortcuts = [&](std::u16string_view path) {
        for (const std::u16string& folder : bounds.ShortcutFolders)
            if (within(path, folder)) return true;
        return false;
    };
    // A file the run places, makes or writes.
    auto fileInBounds = [&](std::u16string_view path) {
        if (!plain(path)) return false;
        // The destination and shortcut folders count at any depth, the system folder only for
        // files directly in it.
        if (within(path, destination) || inShortcuts(path) || directlyIn(path, bounds.SystemFolder)) return true;
        if (EndsWithText(path, u".ini") && directlyIn(path, bounds.WindowsFolder)) return true;
        for (const std::u16string& ini : bounds.IniFiles)
            if (SamePath(path, ini, equals)) return true;
        return false;
    };
    auto keyInBounds = [&](uint32_t root, std::u16string_view key, bool orAbove) {
        for (const JournalBounds::Key& allowed : bounds.Keys) {
            if (allowed.Root != root || allowed.Path.empty()) continue;
            if (IsWithinFolder(key, allowed.Path, equals)) return true;
            // A level on the way to one: removed only when it is empty.
            if (orAbove && IsWithinFolder(allowed.Path, key, equals)) return true;
        }
        return false;
    };
    switch (record.Kind) {
    // These announce no change and UndoOrder leaves them out, so there is nothing to hold within
    // bounds.
    case JournalKind::Begin:
    case JournalKind::Committed:
    case JournalKind::Written:
        return true;
    case JournalKind::FolderCreated: {
        // Removed only when empty; a folder on the way to the destination
        // is the run's as well.
        if (!plain(record.Path)) return false;
        // The second test has its arguments swapped to admit parents: for the destination "C:\A\B"
        // it accepts "C:\A".
        return within(record.Path, destination) || within(destination, record.Path) || inShortcuts(record.Path) ||
               within(record.Path, bounds.SystemFolder);
    }
    case JournalKind::FileCreated:
    case JournalKind::SelfRegistered:
        return fileInBounds(record.Path);
    case JournalKind::FileReplaced:
        // The copy that is put back must be one the journal's folder holds.
        return fileInBounds(record.Path) && plain(record.Other) && directlyIn(record.Other, bounds.JournalFolder);
    case JournalKind::FileQueued: {
        if (!fileInBounds(record.Path) || !plain(record.Other)) return false;
        // fileInBounds has already required a plain full path, so a backslash is found. The
        // waiting file must lie beside its target or directly in the temporary folder.
        const size_t cut = record.Path.rfind(u'\\');
        return directlyIn(record.Other, std::u16string_view(record.Path).substr(0, cut)) ||
               directlyIn(record.Other, bounds.TemporaryFolder);
    }
    case JournalKind::RegistryValue:
        // Values under this key are named by file paths, so the name is judged as a file and the
        // key itself is not looked up in `Keys`.
        if (record.Root == 2 && !bounds.SharedDllsKey.empty() && SamePath(record.Path, bounds.SharedDllsKey, equals))
            return fileInBounds(record.Name);
        // Unlike a created key, a value in a level above the product's keys is refused.
        return keyInBounds(record.Root, record.Path, false);
    case JournalKind::RegistryKeyCreated:
        return keyInBounds(record.Root, record.Path, true);
    }
    // Reached only by a value outside JournalKind, since the switch handles every enumerator; such
    // a record is refused.
    return false;
}
