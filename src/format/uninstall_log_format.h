// The uninstall log ("Uninstall%04X.DAT") read by the separate
// uninstaller: a 116-byte LogHeader, then records back to back to the end
// of the file, each an 8-byte LogRecordHead and a payload of a size fixed
// by its kind. No trailer and no record count.
//
// Wide fields are zero-filled and take at most the field's number of
// characters: a text that fills its field exactly has no terminator, a
// longer one is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "format/options_format.h"
#include "format/record_codec.h"

constexpr uint32_t kLogFormatVersion = 512;
constexpr uint32_t kLogFlagsBase = 4;             // always set
constexpr uint32_t kLogFlagsNoSelfRegistration = 3;  // added when NoSelfRegistration is nonzero
constexpr uint32_t kLogLanguageCopyPrimary = 1;   // "UILANG1.UDB" written
constexpr uint32_t kLogLanguageCopyFallback = 2;  // "UILANG2.UDB" written
extern const char kLogBanner[];                   // "This is a binary data file. Keep out !"

// The log's file name, "Uninstall%04X.DAT", from the low 16 bits of a time
// in seconds since 1970 (four upper-case hexadecimal digits). `out` holds
// at least 18 units; the result is terminated.
void FormatUninstallLogName(uint64_t secondsSince1970, char16_t* out, size_t capacity);
// Replaces a name of that form by the one with the next number (FFFF is
// followed by 0000), for when a file of the name exists already. False,
// with the name unchanged, for any other text.
bool NextUninstallLogName(char16_t* name);

// Win32 SYSTEMTIME.
struct SystemTime {
    uint16_t Year;
    uint16_t Month;
    uint16_t DayOfWeek;
    uint16_t Day;
    uint16_t Hour;
    uint16_t Minute;
    uint16_t Second;
    uint16_t Milliseconds;
};

struct LogHeader {
    char Banner[80];  // banner text, 0x1A, zeros
    char Signature[2];  // "QZ"
    uint16_t Reserved82;
    uint32_t FormatVersion;  // 512
    uint32_t Flags;          // 4, or 7 with NoSelfRegistration
    SystemTime InstallTime;  // UTC
    uint32_t Reserved108;
    uint32_t LanguageCopies;  // kLogLanguageCopy* bits
};

enum class LogRecordKind : uint8_t {
    Application = 2,    // LogApplicationPayload
    InstalledFile = 3,  // LogPathPayload
    SharedFile = 4,     // LogPathPayload (SharedDLLs counted)
    Directory = 5,      // LogPathPayload
    RegistryValue = 7,  // RegistryEntry, RootKey resolved to 0..3
    IniEntry = 8,       // IniEntry
    UninstallRun = 9,   // LogUninstallRunPayload
};

struct LogRecordHead {
    uint8_t Kind;
    uint8_t Reserved[3];
    uint32_t PayloadSize;
};

struct LogApplicationPayload {
    char16_t AppName[80];
    char16_t DestinationPath[260];
    uint32_t Reserved;   // 0
    uint32_t AdminFlag;  // 1 when the user had administrator rights (always 1 on 9x)
};

struct LogPathPayload {
    char16_t Path[260];
};

struct LogUninstallRunPayload {
    char16_t Program[260];
    char16_t Params[260];
};

SETUP_RECORD_FIELDS(SystemTime,
    SETUP_FIELD(Year) SETUP_FIELD(Month) SETUP_FIELD(DayOfWeek) SETUP_FIELD(Day) SETUP_FIELD(Hour)
    SETUP_FIELD(Minute) SETUP_FIELD(Second) SETUP_FIELD(Milliseconds));
SETUP_RECORD_FIELDS(LogHeader,
    SETUP_FIELD(Banner) SETUP_FIELD(Signature) SETUP_FIELD(Reserved82) SETUP_FIELD(FormatVersion)
    SETUP_FIELD(Flags) SETUP_FIELD(InstallTime) SETUP_FIELD(Reserved108) SETUP_FIELD(LanguageCopies));
SETUP_RECORD_FIELDS(LogRecordHead, SETUP_FIELD(Kind) SETUP_FIELD(Reserved) SETUP_FIELD(PayloadSize));
SETUP_RECORD_FIELDS(LogApplicationPayload,
    SETUP_FIELD(AppName) SETUP_FIELD(DestinationPath) SETUP_FIELD(Reserved) SETUP_FIELD(AdminFlag));
SETUP_RECORD_FIELDS(LogPathPayload, SETUP_FIELD(Path));
SETUP_RECORD_FIELDS(LogUninstallRunPayload, SETUP_FIELD(Program) SETUP_FIELD(Params));

static_assert(sizeof(SystemTime) == 16);
static_assert(sizeof(LogHeader) == 116);
static_assert(offsetof(LogHeader, Signature) == 80);
static_assert(offsetof(LogHeader, FormatVersion) == 84);
static_assert(offsetof(LogHeader, Flags) == 88);
static_assert(offsetof(LogHeader, InstallTime) == 92);
static_assert(offsetof(LogHeader, Reserved108) == 108);
static_assert(offsetof(LogHeader, LanguageCopies) == 112);
static_assert(sizeof(LogRecordHead) == 8);
static_assert(offsetof(LogRecordHead, PayloadSize) == 4);
static_assert(sizeof(LogApplicationPayload) == 688);
static_assert(offsetof(LogApplicationPayload, DestinationPath) == 160);
static_assert(offsetof(LogApplicationPayload, Reserved) == 680);
static_assert(offsetof(LogApplicationPayload, AdminFlag) == 684);
static_assert(sizeof(LogPathPayload) == 520);
static_assert(sizeof(LogUninstallRunPayload) == 1040);
static_assert(offsetof(LogUninstallRunPayload, Params) == 520);

constexpr size_t kLogHeaderSize = sizeof(LogHeader);
constexpr size_t kLogRecordHeadSize = sizeof(LogRecordHead);
constexpr size_t kMaxLogRecordSize = kLogRecordHeadSize + sizeof(IniEntry);

// The payload size of a kind, or 0 for a kind that is never written.
uint32_t LogPayloadSize(uint8_t kind);

// --- Writing (runtime) -------------------------------------------------
// The encoders fill a caller-owned buffer; nothing is allocated.

// The header as OpenUninstallLog writes it.
LogHeader MakeLogHeader(bool noSelfRegistration, const SystemTime& installTime, uint32_t languageCopies);
void EncodeLogHeader(const LogHeader& header, uint8_t (&bytes)[kLogHeaderSize]);

struct LogRecordBytes {
    uint8_t Bytes[kMaxLogRecordSize];
    size_t Size;  // head + payload
    std::span<const uint8_t> View() const { return {Bytes, Size}; }
};

// Texts are taken up to their first NUL (or the view's end) and cut to
// the field.
void EncodeLogApplication(std::u16string_view appName, std::u16string_view destination, uint32_t reserved,
                          uint32_t adminFlag, LogRecordBytes& out);
// Kinds InstalledFile, SharedFile and Directory; false for any other kind.
bool EncodeLogPath(LogRecordKind kind, std::u16string_view path, LogRecordBytes& out);
void EncodeLogRegistryValue(const RegistryEntry& entry, LogRecordBytes& out);
void EncodeLogIniEntry(const IniEntry& entry, LogRecordBytes& out);
void EncodeLogUninstallRun(std::u16string_view program, std::u16string_view params, LogRecordBytes& out);

// --- Reading (inspector) -----------------------------------------------

using LogPayload = std::variant<LogApplicationPayload, LogPathPayload, RegistryEntry, IniEntry, LogUninstallRunPayload>;

struct LogRecord {
    LogRecordKind Kind;
    uint32_t Offset;  // file offset of the record head
    LogPayload Payload;
};

struct UninstallLogContent {
    LogHeader Header;
    std::vector<LogRecord> Records;  // file order
};

enum class LogError {
    None,
    TooShort,          // shorter than the header
    BadSignature,      // not "QZ"
    BadVersion,        // not 512
    TruncatedRecord,   // the file ends inside a record head or payload
    UnknownKind,       // a kind other than 2, 3, 4, 5, 7, 8, 9
    BadPayloadSize,    // PayloadSize differs from the kind's size
    OutOfMemory,
};

const char* LogErrorText(LogError error);

// Reads a whole log. A damaged log is refused: false, `out` emptied,
// `error` and `errorOffset` (the offset of the header or the record at
// fault) filled in when given.
bool ParseUninstallLog(std::span<const uint8_t> file, UninstallLogContent& out, LogError* error = nullptr,
                       size_t* errorOffset = nullptr);

// The key of the uninstall entry of `appName` in Windows' list of
// installed programs, below HKEY_LOCAL_MACHINE.
std::u16string UninstallEntryKey(std::u16string_view appName);
