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

// Every form Windows would resolve to one folder is brought to that
// folder's one text, the same for the page, /DIR, the driver and the
// uninstaller; what Windows would resolve beyond the root, or to a name
// it drops, is refused.
TEST(Destination, IsBroughtToItsPlainForm) {
    struct Case {
        std::u16string path;
        DestinationFault fault;
        std::u16string plain;       // PlainDestination
        std::u16string destination;  // FormDestination, when it forms one
    } cases[] = {
        {u"C:\\Apps\\..\\X", DestinationFault::None, u"C:\\X", u"C:\\X\\"},
        {u"C:\\Apps\\\\X", DestinationFault::None, u"C:\\Apps\\X", u"C:\\Apps\\X\\"},
        {u"C:\\Apps\\.\\X", DestinationFault::None, u"C:\\Apps\\X", u"C:\\Apps\\X\\"},
        {u"C:\\Apps\\X ", DestinationFault::None, u"C:\\Apps\\X", u"C:\\Apps\\X\\"},
        {u"C:\\Apps\\X. . ", DestinationFault::None, u"C:\\Apps\\X", u"C:\\Apps\\X\\"},
        {u"C:\\X\\\\", DestinationFault::None, u"C:\\X", u"C:\\X\\"},
        {u"C:\\Apps \\X", DestinationFault::None, u"C:\\Apps\\X", u"C:\\Apps\\X\\"},
        {u"C:\\Apps\\X\\.", DestinationFault::None, u"C:\\Apps\\X", u"C:\\Apps\\X\\"},
        {u"C:\\a\\b\\..\\..", DestinationFault::None, u"C:\\", u"C:\\"},
        {u"C:\\ Lead", DestinationFault::None, u"C:\\ Lead", u"C:\\ Lead\\"},   // Windows keeps leading blanks
        {u"\\\\server\\share\\a\\..\\b", DestinationFault::None, u"\\\\server\\share\\b", u"\\\\server\\share\\b\\"},
        {u"C:\\..", DestinationFault::AboveRoot, u"", u""},
        {u"C:\\a\\..\\..\\Windows", DestinationFault::AboveRoot, u"", u""},
        {u"\\\\server\\share\\..\\other", DestinationFault::AboveRoot, u"", u""},
        {u"C:\\...", DestinationFault::NoName, u"", u""},
        {u"C:\\Apps\\ \\X", DestinationFault::NoName, u"", u""},
        {u"Apps\\..\\X", DestinationFault::NotFull, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        std::u16string plain;
        EXPECT_EQ(PlainDestination(c.path, plain), c.fault);
        if (c.fault == DestinationFault::None) {
            EXPECT_EQ(Narrow(plain), Narrow(c.plain));
        }
        EXPECT_EQ(CheckDestination(c.path), c.fault);
        char16_t destination[kDestinationLimit] = u"";
        EXPECT_EQ(FormDestination(c.path, destination), c.fault == DestinationFault::None);
        EXPECT_EQ(Narrow(destination), Narrow(c.destination));
    }
    // The length is the plain form's: a long way to a short folder is fine.
    const std::u16string detour = u"C:\\" + std::u16string(300, u'a') + u"\\..\\App";
    EXPECT_EQ(CheckDestination(detour), DestinationFault::None);
}

}  // namespace
