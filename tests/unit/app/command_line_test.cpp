#include <gtest/gtest.h>

#include <string>

#include "app/command_line.h"
#include "format/text16.h"

namespace {

struct SwitchCase {
    const char* name;
    std::string commandLine;
    bool found;
    std::string folder;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) out.append(p);
    return out;
}

TEST(SourceSwitch, Table) {
    const std::string long250 = Repeat('a', 250);
    const SwitchCase cases[] = {
        {"absent", "", false, ""},
        {"other switches ignored", "/X /Q", false, ""},
        {"quoted folder", "/S:\"C:\\Pkg\"", true, "C:\\Pkg"},
        {"trailing backslash kept", "/S:\"C:\\Pkg\\\"", true, "C:\\Pkg\\"},
        {"empty folder", "/S:\"\"", true, ""},
        {"no closing quote runs to the end", "/S:\"C:\\My Files", true, "C:\\My Files"},
        {"text after the quote is ignored", "x /S:\"D:\\A B\" /Y", true, "D:\\A B"},
        {"lower-case switch is not the switch", "/s:\"C:\\x\"", false, ""},
        {"switch without quote", "/S:C:\\x", false, ""},
        {"first switch wins", "/S:\"A\" /S:\"B\"", true, "A"},
        // The length rule counts from the switch to the end of the line.
        {"259 from the switch", Join({"xx /S:\"", Repeat('a', 255)}), true, Repeat('a', 255)},
        {"260 from the switch", Join({"/S:\"", Repeat('a', 256)}), false, ""},
        {"long text before the switch does not count", Join({Repeat(' ', 400), "/S:\"", long250, "\""}), true,
         long250},
    };
    for (const auto& c : cases) {
        std::string_view folder = "untouched";
        bool found = FindSourceSwitch(c.commandLine, &folder);
        EXPECT_EQ(found, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(std::string(folder), c.folder) << c.name;
        } else {
            EXPECT_EQ(folder, "untouched") << c.name;
        }
    }
}

}  // namespace
