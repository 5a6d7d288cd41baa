// The running system's bit of TargetOsMask, row by row.
#include <gtest/gtest.h>

#include "app/os_mask.h"

namespace {

TEST(OsMask, EachSystemHasItsBit) {
    struct Case {
        const char* what;
        // On the 9x family only the low word of the build counts: 0x040A07CE ends in 0x07CE, which
        // is 1998, and gives the same bit as plain 1998. One build more, 1999, already gives 16.
        OsFacts facts;
        uint32_t bit;
    } cases[] = {
        {"Windows 95", {false, 4, 0, 950, false, false, false}, 1},
        {"Windows 98", {false, 4, 10, 1998, false, false, false}, 2},
        {"Windows 98 build in the high word", {false, 4, 10, 0x040A07CE, false, false, false}, 2},
        {"Windows 98 SE", {false, 4, 10, 2222, false, false, false}, 16},
        {"Windows 98 build 1999", {false, 4, 10, 1999, false, false, false}, 16},
        {"Windows Me", {false, 4, 90, 3000, false, false, false}, 32},
        {"unknown 9x", {false, 4, 50, 0, false, false, false}, 0},
        {"NT 4", {true, 4, 0, 1381, true, false, false}, 4},
        {"Windows 2000", {true, 5, 0, 2195, true, false, false}, 8},
        {"Windows XP", {true, 5, 1, 2600, true, false, false}, 64},
        {"Server 2003 R2", {true, 5, 2, 3790, false, true, true}, 1024},
        {"XP x64", {true, 5, 2, 3790, true, false, true}, 2048},
        {"Server 2003", {true, 5, 2, 3790, false, false, false}, 128},
        {"5.2 workstation, 32 bit", {true, 5, 2, 3790, true, false, false}, 128},
        {"NT 5.3", {true, 5, 3, 0, true, false, false}, 128},
        {"Vista", {true, 6, 0, 6000, true, false, true}, 256},
        {"Server 2008", {true, 6, 0, 6001, false, false, true}, 512},
        {"Windows 7", {true, 6, 1, 7601, true, false, true}, 8192},
        {"Server 2008 R2", {true, 6, 1, 7601, false, false, true}, 4096},
        {"Windows 10", {true, 10, 0, 19045, true, false, true}, 8192},
        {"Server 2019", {true, 10, 0, 17763, false, false, true}, 4096},
        {"NT 3.51", {true, 3, 51, 1057, true, false, false}, 0},
    };
    // For 5.2 the last three facts decide: the same build 3790 gives 1024, 2048 or 128 depending
    // on them, so their order in the rows matters.
    for (const Case& c : cases) EXPECT_EQ(OsMaskOf(c.facts), c.bit) << c.what;
}

}  // namespace
