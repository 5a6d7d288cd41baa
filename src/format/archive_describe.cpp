// The walk's errors in words, for the builder's tools; the setup program
// reports by its own messages and carries none of this.
#include <iterator>
#include <string>

#include "format/archive_format.h"
#include "format/text16.h"

std::string DescribeWalkError(ArchiveReader& reader, const ArchiveWalkResult& result) {
    std::string text = std::string(ArchiveWalkErrorText(result.Error)) + " at offset " + std::to_string(result.ErrorOffset);
    if (result.Error != ArchiveWalkError::BadName) return text;
    ArchiveEntry entry;
    uint32_t position = reader.Position();
    if (reader.SetPosition(result.ErrorOffset) && reader.ReadEntry(entry)) {
        std::u16string_view name(entry.Name, FieldLen16(entry.Name, std::size(entry.Name)));
        text += " (\"" + U16ToUtf8(name) + "\": " + EntryNameProblemText(result.NameProblem) + ")";
    }
    reader.SetPosition(position);
    return text;
}
