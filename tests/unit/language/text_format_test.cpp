// Filling language texts into buffers of every size. Run under the
// sanitizers, each output buffer is a heap block of exactly the given
// capacity, so a write or read past the end is caught.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "language/text_format.h"

namespace {

TEST(FillTextArguments, EveryCapacityGivesATerminatedPrefixOfTheWholeResult) {
    struct Case {
        const char16_t* format;
        const char16_t* expected;
    } cases[] = {
        {u"Setup of %s (%s) aborted: 100%%", u"Setup of Demo (2.41) aborted: 100%"},
        {u"%s%s%s%n%d%", u"Demo2.41%s%n%d%"},
        {u"%", u"%"},
        {u"%%%", u"%%"},
        {u"", u""},
    };
    const char16_t* args[] = {u"Demo", u"2.41"};
    for (const Case& c : cases) {
        const std::u16string whole = c.expected;
        for (size_t capacity = 1; capacity <= whole.size() + 2; ++capacity) {
            SCOPED_TRACE(testing::Message() << "capacity " << capacity);
            auto out = std::make_unique<char16_t[]>(capacity);
            bool complete = FillTextArguments(out.get(), capacity, c.format, args, 2);
            EXPECT_EQ(complete, capacity > whole.size());
            EXPECT_EQ(std::u16string(out.get()), whole.substr(0, capacity - 1));
        }
    }
}

TEST(FillTextArguments, ZeroCapacityWritesNothing) {
    char16_t guard = u'#';
    const char16_t* args[] = {u"x"};
    EXPECT_FALSE(FillTextArguments(&guard, 0, u"%s", args, 1));
    EXPECT_EQ(guard, u'#');
}

}  // namespace
