#include "format/rollback_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "format/bytes.h"

namespace {

uint32_t Crc(uint32_t crc, const uint8_t* bytes, size_t size) {
    return static_cast<uint32_t>(crc32(crc, bytes, static_cast<uInt>(size)));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, const std::u16string& text) {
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
        if (bytes_.size() - at_ < 4) return false;
        v = LoadU32(bytes_.data() + at_);
        at_ += 4;
        return true;
    }
    bool Text(std::u16string& text) {
        uint32_t count = 0;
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

bool IsKnownKind(uint16_t kind) {
    return kind >= static_cast<uint16_t>(JournalKind::Begin) && kind <= static_cast<uint16_t>(JournalKind::Committed);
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
    EncodeRecord(head, bytes);
    head.Crc = Crc(Crc(0, bytes, 8), payload.data(), payload.size());
    EncodeRecord(head, bytes);
    out.insert(out.end(), bytes, bytes + sizeof bytes);
    out.insert(out.end(), payload.begin(), payload.end());
    return true;
}

bool ReadJournal(std::span<const uint8_t> bytes, JournalContents& contents) {
    contents = {};
    if (bytes.size() < sizeof(JournalHeader)) return false;
    JournalHeader h{};
    DecodeRecord(bytes.data(), h);
    if (std::memcmp(h.Magic, kJournalMagic, sizeof h.Magic) != 0 || h.FormatVersion != kJournalVersion ||
        h.Reserved != 0)
        return false;

    size_t at = sizeof h;
    while (at < bytes.size()) {
        JournalRecordHead head{};
        if (bytes.size() - at < sizeof head) {
            contents.Torn = true;
            break;
        }
        DecodeRecord(bytes.data() + at, head);
        const size_t payloadAt = at + sizeof head;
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

std::vector<const JournalRecord*> UndoOrder(const JournalContents& contents) {
    std::vector<const JournalRecord*> order;
    if (contents.Committed) return order;
    for (auto it = contents.Records.rbegin(); it != contents.Records.rend(); ++it) {
        if (it->Kind != JournalKind::Begin && it->Kind != JournalKind::Committed) order.push_back(&*it);
    }
    return order;
}
