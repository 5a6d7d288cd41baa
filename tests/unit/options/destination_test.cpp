// The one rule of the destination folder, which the page, /DIR, the driver
// and the uninstaller all ask.
#include "options/destination.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

TEST(Destination, OnlyFullPathsOnADriveOrAShareWithoutForbiddenCharactersAreUsable) {
    // 254 characters after "C:\": 258 with the backslash the run adds.
    const std::u16string longest = u"C:\\" + std::u16string(254, u'a');
    struct Case {
        std::u16string path;
        DestinationFault fault;
    } cases[] = {
        {u"C:\\Program Files\\Velmar\\Demo\\", DestinationFault::None},
        {u"d:\\x", DestinationFault::None},
        {u"C:\\", DestinationFault::None},
        {u"\\\\server\\share\\app\\", DestinationFault::None},
        {u"\\\\server\\share", DestinationFault::None},
        {u"Program Files\\Demo", DestinationFault::NotFull},   // relative
        {u"\\Program Files\\Demo", DestinationFault::NotFull}, // the current drive's root
        {u"C:Demo", DestinationFault::NotFull},                // relative to the drive's current folder
        {u"C:", DestinationFault::NotFull},
        {u"", DestinationFault::NotFull},
        {u"\\\\server", DestinationFault::NotFull},
        {u"\\\\server\\", DestinationFault::NotFull},
        {u"\\\\server\\\\x", DestinationFault::NotFull},
        {u"\\\\?\\C:\\x", DestinationFault::NotFull},          // beyond the name rules
        {u"\\\\.\\COM1", DestinationFault::NotFull},           // a device
        {u"C:\\a|b", DestinationFault::BadCharacter},
        {u"C:\\a\"b", DestinationFault::BadCharacter},
        {u"C:\\a*", DestinationFault::BadCharacter},
        {u"C:\\a?", DestinationFault::BadCharacter},
        {u"C:\\a<b>", DestinationFault::BadCharacter},
        {u"C:\\a:b", DestinationFault::BadCharacter},   // a stream name
        {u"C:\\a\tb", DestinationFault::BadCharacter},
        {u"C:\\a/b", DestinationFault::BadCharacter},
        {u"\\\\server\\share\\a|b", DestinationFault::BadCharacter},
        {longest, DestinationFault::None},
        {longest + u"\\", DestinationFault::None},
        {longest + u"a", DestinationFault::TooLong},     // 259 with its backslash
        {longest + u"a\\", DestinationFault::TooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        EXPECT_EQ(CheckDestination(c.path), c.fault);
        EXPECT_EQ(IsUsableDestination(c.path), c.fault == DestinationFault::None);
        EXPECT_EQ(IsFullPath(c.path), c.fault == DestinationFault::None || c.fault == DestinationFault::TooLong);
    }
}

TEST(Destination, IsFormedWithOneTrailingBackslash) {
    struct Case {
        std::u16string path;
        bool formed;
        std::u16string destination;
    } cases[] = {
        {u"C:\\App", true, u"C:\\App\\"},
        {u"C:\\App\\", true, u"C:\\App\\"},
        {u"C:\\", true, u"C:\\"},
        {u"\\\\server\\share", true, u"\\\\server\\share\\"},
        {u"App", false, u"untouched"},
        {u"C:\\a|b", false, u"untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        char16_t destination[kDestinationLimit] = u"untouched";
        EXPECT_EQ(FormDestination(c.path, destination), c.formed);
        EXPECT_EQ(std::u16string(destination), c.destination);
    }
    // No room for what it makes: nothing.
    char16_t small[6] = u"small";
    EXPECT_FALSE(FormDestination(u"C:\\Apps", small));
    EXPECT_EQ(std::u16string(small), u"");
}

}  // namespace
