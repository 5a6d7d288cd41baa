// Shared main of the Windows test programs.
//
// Each program runs twice under Wine: as itself (NT family) and as a copy
// named *_9x.exe that Wine reports Windows 98 to. The family test below
// fails when the platform answer does not match the name, so a 9x run can
// never silently take the wide side.
#include <gtest/gtest.h>

#include <cwchar>

#include "platform/sys.h"

namespace {
bool RunningAs9xCopy() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    size_t n = wcslen(path);
    const WCHAR suffix[] = L"_9x.exe";
    size_t k = wcslen(suffix);
    return n >= k && _wcsicmp(path + n - k, suffix) == 0;
}
}  // namespace

TEST(Family, PlatformMatchesProgramName) {
    if (RunningAs9xCopy()) {
        EXPECT_FALSE(IsUnicodePlatform()) << "the 9x copy must take the ANSI side";
        OSVERSIONINFOA info = {};
        info.dwOSVersionInfoSize = sizeof(info);
        ASSERT_TRUE(GetVersionExA(&info));
        EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
    } else {
        EXPECT_TRUE(IsUnicodePlatform());
    }
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
