#include <gtest/gtest.h>

#include "platform/sys.h"

TEST(Smoke, Runs) { EXPECT_EQ(1, 1); }
