/*
 * Builds and reads the binary uninstall log. When writing, each record encoder hands a payload to
 * EncodeRecordBytes, which puts it behind its head in the caller's buffer. When reading,
 * ParseUninstallLog has ParseInto check the header and then walk the records until no byte is
 * left. Both sides take payload sizes from the same structs, so changing one changes both what is
 * written and what is accepted.
 */
#include "format/alloc_guard.h"
#include "format/uninstall_log_format.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "format/text16.h"

const char kLogBanner[] = "This is a binary data file. Keep out !";
// The terminator is not counted: MakeLogHeader copies these 38 characters to Banner[0] to
// Banner[37] and puts 0x1A at index 38.
static_assert(sizeof(kLogBanner) - 1 == 38);

namespace {

template <size_t N>
void FillWide(char16_t (&field)[N], std::u16string_view text) {
    std::fill_n(field, N, u'\0');
    // No unit is kept back for a terminator: 300 characters for a 260-unit Path leave 260 and no
    // zero, so such a field must be read with its capacity, as FieldText does.
    size_t n = std::min(text.size(), N);
    for (size_t i = 0; i < n && text[i] != 0; ++i) field[i] = text[i];
}

// The size in the head comes from the payload type alone, so `kind` and Payload must be paired as
// in LogPayloadSize, or ParseInto refuses the record. A path record takes 8 + 520 = 528 bytes.
template <class Payload>
void EncodeRecordBytes(LogRecordKind kind, const Payload& payload, LogRecordBytes& out) {
    LogRecordHead head{};
    head.Kind = static_cast<uint8_t>(kind);
    head.PayloadSize = static_cast<uint32_t>(sizeof(Payload));
    EncodeRecord(head, out.Bytes);
    EncodeRecord(payload, out.Bytes + kLogRecordHeadSize);
    out.Size = kLogRecordHeadSize + sizeof(Payload);
}

template <class Payload>
LogPayload DecodePayload(const uint8_t* bytes) {
    Payload p;
    DecodeRecord(bytes, p);
    return p;
}

}  // namespace

// A byte that names no enumerator, such as 6, can be cast because the enumeration's base type is
// uint8_t; it matches no case and ends at 0. ParseInto takes 0 to mean an unknown kind, which
// works because no payload struct has size 0.
uint32_t LogPayloadSize(uint8_t kind) {
    switch (static_cast<LogRecordKind>(kind)) {
        case LogRecordKind::Application: return sizeof(LogApplicationPayload);
        case LogRecordKind::InstalledFile:
        case LogRecordKind::SharedFile:
        case LogRecordKind::Directory: return sizeof(LogPathPayload);
        case LogRecordKind::RegistryValue: return sizeof(RegistryEntry);
        case LogRecordKind::IniEntry: return sizeof(IniEntry);
        case LogRecordKind::UninstallRun: return sizeof(LogUninstallRunPayload);
    }
    return 0;
}

LogHeader MakeLogHeader(bool noSelfRegistration, const SystemTime& installTime, uint32_t languageCopies) {
    // Zeroed first, so the rest of the banner and both reserved fields reach the file as zeros.
    LogHeader h{};
    std::memcpy(h.Banner, kLogBanner, sizeof(kLogBanner) - 1);
    h.Banner[sizeof(kLogBanner) - 1] = 0x1A;
    h.Signature[0] = 'Q';
    h.Signature[1] = 'Z';
    h.FormatVersion = kLogFormatVersion;
    // The two constants share no bits: the result is 4, or 3 | 4 = 7.
    h.Flags = (noSelfRegistration ? kLogFlagsNoSelfRegistration : 0) | kLogFlagsBase;
    h.InstallTime = installTime;
    h.LanguageCopies = languageCopies;
    return h;
}

void EncodeLogHeader(const LogHeader& header, uint8_t (&bytes)[kLogHeaderSize]) { EncodeRecord(header, bytes); }

void EncodeLogApplication(std::u16string_view appName, std::u16string_view destination, uint32_t reserved,
                          uint32_t adminFlag, LogRecordBytes& out) {
    LogApplicationPayload p{};
    FillWide(p.AppName, appName);
    FillWide(p.DestinationPath, destination);
    p.Reserved = reserved;
    p.AdminFlag = adminFlag;
    EncodeRecordBytes(LogRecordKind::Application, p, out);
}

bool EncodeLogPath(LogRecordKind kind, std::u16string_view path, LogRecordBytes& out) {
    // Checked before `out` is touched, so it keeps its old content on false. Without the check,
    // UninstallRun, for one, would be written with 520 payload bytes where the reader expects
    // 1040.
    if (kind != LogRecordKind::InstalledFile && kind != LogRecordKind::SharedFile && kind != LogRecordKind::Directory) {
        return false;
    }
    LogPathPayload p{};
    FillWide(p.Path, path);
    EncodeRecordBytes(kind, p, out);
    return true;
}

void EncodeLogRegistryValue(const RegistryEntry& entry, LogRecordBytes& out) {
    EncodeRecordBytes(LogRecordKind::RegistryValue, entry, out);
}

void EncodeLogIniEntry(const IniEntry& entry, LogRecordBytes& out) {
    EncodeRecordBytes(LogRecordKind::IniEntry, entry, out);
}

void EncodeLogUninstallRun(std::u16string_view program, std::u16string_view params, LogRecordBytes& out) {
    LogUninstallRunPayload p{};
    FillWide(p.Program, program);
    FillWide(p.Params, params);
    EncodeRecordBytes(LogRecordKind::UninstallRun, p, out);
}

const char* LogErrorText(LogError error) {
    switch (error) {
        case LogError::None: return "no error";
        case LogError::TooShort: return "the log is shorter than its 116-byte header";
        case LogError::BadSignature: return "the log signature is not \"QZ\"";
        case LogError::BadVersion: return "the log format version is not 512";
        case LogError::TruncatedRecord: return "the log ends inside a record";
        case LogError::UnknownKind: return "a record has an unknown kind";
        case LogError::BadPayloadSize: return "a record's payload size does not match its kind";
        case LogError::OutOfMemory: return "out of memory";
    }
    return "unknown error";
}

namespace {

// `at` is the offset of the part being read. It is passed by reference so that the caller still
// has it after an error or a failed allocation.
LogError ParseInto(std::span<const uint8_t> file, UninstallLogContent& log, size_t& at) {
    ByteReader in(file);
    at = 0;
    if (!ReadRecord(in, log.Header)) return LogError::TooShort;
    if (log.Header.Signature[0] != 'Q' || log.Header.Signature[1] != 'Z') return LogError::BadSignature;
    if (log.Header.FormatVersion != kLogFormatVersion) return LogError::BadVersion;
    // With no record count, the end of the data right after a whole record is the normal end; a
    // log of just the header is valid and gives no records.
    while (in.Remaining() != 0) {
        // Taken before the head is read, so a fault in the payload is also reported at its
        // record's head. The first record is at 116; after a path record the next is at 116 + 528
        // = 644.
        at = in.Position();
        LogRecordHead head;
        if (!ReadRecord(in, head)) return LogError::TruncatedRecord;
        uint32_t expected = LogPayloadSize(head.Kind);
        if (expected == 0) return LogError::UnknownKind;
        // Must come before decoding: DecodePayload gets a bare pointer and relies on the view
        // holding the full size of its struct.
        if (head.PayloadSize != expected) return LogError::BadPayloadSize;
        std::span<const uint8_t> payload;
        if (!in.View(head.PayloadSize, payload)) return LogError::TruncatedRecord;
        // The path payload is only a placeholder. The switch replaces it for each kind that
        // LogPayloadSize knows, so a new kind must be added in both places.
        LogRecord record{static_cast<LogRecordKind>(head.Kind), static_cast<uint32_t>(at), LogPathPayload{}};
        switch (record.Kind) {
            case LogRecordKind::Application: record.Payload = DecodePayload<LogApplicationPayload>(payload.data()); break;
            case LogRecordKind::InstalledFile:
            case LogRecordKind::SharedFile:
            case LogRecordKind::Directory: record.Payload = DecodePayload<LogPathPayload>(payload.data()); break;
            case LogRecordKind::RegistryValue: record.Payload = DecodePayload<RegistryEntry>(payload.data()); break;
            case LogRecordKind::IniEntry: record.Payload = DecodePayload<IniEntry>(payload.data()); break;
            case LogRecordKind::UninstallRun: record.Payload = DecodePayload<LogUninstallRunPayload>(payload.data()); break;
        }
        log.Records.push_back(std::move(record));
    }
    return LogError::None;
}

}  // namespace

bool ParseUninstallLog(std::span<const uint8_t> file, UninstallLogContent& out, LogError* error, size_t* errorOffset) {
    LogError result = LogError::None;
    size_t at = 0;
    SETUP_TRY {
        out = UninstallLogContent{};
        result = ParseInto(file, out, at);
    } SETUP_CATCH_BAD_ALLOC {
        result = LogError::OutOfMemory;
    }
    // Drops the header and the records read before the fault, so a caller never sees part of a
    // log.
    if (result != LogError::None) out = UninstallLogContent{};
    if (error != nullptr) *error = result;
    // After success `at` still points at the last record, hence the explicit 0. A header fault
    // also gives 0, so the offset alone does not tell success from failure.
    if (errorOffset != nullptr) *errorOffset = result == LogError::None ? 0 : at;
    return result == LogError::None;
}

std::u16string UninstallEntryKey(std::u16string_view appName) {
    return std::u16string(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + std::u16string(appName);
}
