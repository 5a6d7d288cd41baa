/*
 * Converts the options stream to and from OptionsData: a leading value, the main record, up to two
 * text blocks chosen by flags in that record, then three counted lists. Nothing in the stream
 * gives the position of a part, so ParseInto must read them in exactly the order
 * SerializeOptionsStream writes them. The public parser adds the handling of exhausted memory and
 * clears the lists and texts on failure.
 */
#include "format/options_format.h"

#include <limits>
#include <new>

namespace {

// A text block whose flag is set. A wrong byte in the marker's place is
// consumed and leaves no text; a stream that ends at the marker, the
// format byte, the length or inside the text is a failed read.
bool ReadTextBlock(ByteReader& in, uint8_t marker, std::optional<OptionsText>& out) {
    uint8_t byte = 0;
    if (!in.ReadU8(byte)) return false;
    // Only this one byte is used up; the next read starts right behind it, not after a format byte
    // and a length.
    if (byte != marker) return true;
    uint8_t format = 0;
    uint32_t length = 0;
    if (!in.ReadU8(format) || !in.ReadU32(length)) return false;
    std::span<const uint8_t> text;
    // View refuses a length beyond the stream, so the copy below never allocates more than the
    // input holds.
    if (!in.View(length, text)) return false;
    OptionsText block;
    // Every format byte other than kRichTextFormat counts as plain and is written back as
    // kPlainTextFormat.
    block.IsRich = format == kRichTextFormat;
    block.Text.assign(reinterpret_cast<const char*>(text.data()), text.size());
    out = std::move(block);
    return true;
}

// A count followed by that many records. The count is checked against the
// bytes left before anything is allocated, so a damaged count cannot ask
// for more memory than the stream could fill.
template <class T>
bool ReadList(ByteReader& in, uint32_t& count, std::vector<T>& list) {
    // The caller passes the count field of the main record, so the number in front of the list
    // replaces the one read with the record.
    if (!in.ReadU32(count)) return false;
    if (count > in.Remaining() / sizeof(T)) return false;
    list.resize(count);
    for (T& record : list) {
        if (!ReadRecord(in, record)) return false;
        TerminateTextFields(record);
    }
    return true;
}

OptionsError ParseInto(std::span<const uint8_t> stream, OptionsData& data) {
    ByteReader in(stream);
    if (!in.ReadU32(data.Lead)) return OptionsError::Truncated;
    if (!ReadRecord(in, data.Main)) return OptionsError::Truncated;
    // Checked before the flags and lists are used, since they decide how the rest of the stream is
    // read.
    if (data.Main.Version != kOptionsVersion) return OptionsError::BadVersion;
    TerminateTextFields(data.Main);
    // With the flag at zero the block is absent from the stream, and no byte is read for it.
    if (data.Main.UseLicenseDlg != 0 && !ReadTextBlock(in, kLicenseMarker, data.License)) return OptionsError::Truncated;
    if (data.Main.UseReadmeDlg != 0 && !ReadTextBlock(in, kReadmeMarker, data.Readme)) return OptionsError::Truncated;
    if (!ReadList(in, data.Main.RegistryEntryCount, data.RegistryEntries)) return OptionsError::Truncated;
    if (!ReadList(in, data.Main.IniEntryCount, data.IniEntries)) return OptionsError::Truncated;
    if (!ReadList(in, data.Main.ShortcutCount, data.Shortcuts)) return OptionsError::Truncated;
    return OptionsError::None;
}

bool FitsU32(size_t n) { return n <= std::numeric_limits<uint32_t>::max(); }

void WriteTextBlock(ByteWriter& out, uint8_t marker, const OptionsText& text) {
    out.WriteU8(marker);
    out.WriteU8(text.IsRich ? kRichTextFormat : kPlainTextFormat);
    out.WriteU32(static_cast<uint32_t>(text.Text.size()));
    out.WriteBytes(text.Text.data(), text.Text.size());
}

template <class T>
void WriteList(ByteWriter& out, const std::vector<T>& list) {
    // An empty list still writes its zero count, because ReadList expects one for each list.
    out.WriteU32(static_cast<uint32_t>(list.size()));
    for (const T& record : list) WriteRecord(out, record);
}

}  // namespace

bool ParseOptionsStream(std::span<const uint8_t> stream, OptionsData& out, OptionsError* error) {
    OptionsError result = OptionsError::None;
    try {
        out = OptionsData{};
        result = ParseInto(stream, out);
    } catch (const std::bad_alloc&) {
        result = OptionsError::OutOfMemory;
    }
    // Lead and Main are not cleared: after BadVersion, `out.Main.Version` still holds the version
    // that was found.
    if (result != OptionsError::None) {
        // Releases the lists' memory as well as their contents.
        std::vector<RegistryEntry>().swap(out.RegistryEntries);
        std::vector<IniEntry>().swap(out.IniEntries);
        std::vector<ShortcutEntry>().swap(out.Shortcuts);
        out.License.reset();
        out.Readme.reset();
    }
    if (error != nullptr) *error = result;
    return result == OptionsError::None;
}

bool SerializeOptionsStream(const OptionsData& data, std::vector<uint8_t>& out) {
    // The reader goes by the flag alone. A flag set without a text would make it take the first
    // byte of the registry list's count for the marker.
    if ((data.Main.UseLicenseDlg != 0) != data.License.has_value()) return false;
    if ((data.Main.UseReadmeDlg != 0) != data.Readme.has_value()) return false;
    if (data.License && !FitsU32(data.License->Text.size())) return false;
    if (data.Readme && !FitsU32(data.Readme->Text.size())) return false;
    if (!FitsU32(data.RegistryEntries.size()) || !FitsU32(data.IniEntries.size()) || !FitsU32(data.Shortcuts.size())) {
        return false;
    }

    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.WriteU32(data.Lead);
    // The counts are set in a copy, from the actual list sizes, so stale counts in `data` do no
    // harm and `data` stays unchanged.
    SetupOptions main = data.Main;
    main.RegistryEntryCount = static_cast<uint32_t>(data.RegistryEntries.size());
    main.IniEntryCount = static_cast<uint32_t>(data.IniEntries.size());
    main.ShortcutCount = static_cast<uint32_t>(data.Shortcuts.size());
    WriteRecord(w, main);
    // Testing the text is the same as testing the flag here, since the two were found to agree
    // above.
    if (data.License) WriteTextBlock(w, kLicenseMarker, *data.License);
    if (data.Readme) WriteTextBlock(w, kReadmeMarker, *data.Readme);
    WriteList(w, data.RegistryEntries);
    WriteList(w, data.IniEntries);
    WriteList(w, data.Shortcuts);
    out.swap(bytes);
    return true;
}

const char* OptionsErrorText(OptionsError error) {
    switch (error) {
        case OptionsError::None: return "no error";
        case OptionsError::Truncated: return "the options stream ends too early";
        case OptionsError::BadVersion: return "the options record has the wrong version (512 expected)";
        case OptionsError::OutOfMemory: return "out of memory";
    }
    // Reached only by a value outside the enumeration.
    return "unknown error";
}
