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

TEST(UninstallLogName, LowSixteenBitsAsUpperCaseHex) {
    const struct {
        std::uint64_t seconds;
        const char* expected;
    } cases[] = {
        {0, "Uninstall0000.DAT"},
        {0xABCD, "UninstallABCD.DAT"},
        {0x12345678, "Uninstall5678.DAT"},
        {0x1000F, "Uninstall000F.DAT"},
        {1765000000, "UninstallC340.DAT"},  // 0x6933C340
    };
    for (const auto& c : cases) {
        char16_t out[260];
        FormatUninstallLogName(c.seconds, out, 260);
        EXPECT_EQ(U16ToUtf8(out), c.expected) << c.seconds;
    }
    // Runs 65536 seconds apart share a name.
    char16_t a[32], b[32];
    FormatUninstallLogName(1000, a, 32);
    FormatUninstallLogName(1000 + 65536, b, 32);
    EXPECT_EQ(std::u16string(a), std::u16string(b));
}

}  // namespace
