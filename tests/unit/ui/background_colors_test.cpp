// The background gradient's bands and colours, and the page picture's
// choice by colour depth, with every expected value worked out by hand.
#include "ui/background_colors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// bottom is exclusive: it is the row where the next band starts, so at height 768 bands 0 and 1
// are 0 to 3 and 3 to 6.
struct Expected {
    int top, bottom;
    int red, green, blue;
};

// right is one more than the width passed in, so 1024 gives 1025. Failures are reported at the
// lines of this helper, so callers in loops set a SCOPED_TRACE to tell which case it was.
void ExpectBand(const GradientBand& band, int width, const Expected& e) {
    EXPECT_EQ(band.left, 0);
    EXPECT_EQ(band.right, width + 1);
    EXPECT_EQ(band.top, e.top);
    EXPECT_EQ(band.bottom, e.bottom);
    EXPECT_EQ(band.red, e.red);
    EXPECT_EQ(band.green, e.green);
    EXPECT_EQ(band.blue, e.blue);
}

TEST(GradientBands, HeightOf768GivesBandsOfExactlyThreePixels) {
    // 768 / 256 is exactly 3, so no rounding can hide an error here: band 100 runs from 300 to
    // 303.
    struct Case {
        int band, top, bottom;
    } cases[] = {{0, 0, 3}, {1, 3, 6}, {100, 300, 303}, {128, 384, 387}, {254, 762, 765}, {255, 765, 768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band);
        GradientBand band = GradientBandAt(1024, 768, 0, 0, c.band);
        EXPECT_EQ(band.top, c.top);
        EXPECT_EQ(band.bottom, c.bottom);
    }
    // Every band of this height, one after the other without gap or overlap.
    for (int b = 0; b < 256; ++b) {
        GradientBand band = GradientBandAt(1024, 768, 0, 0, b);
        ASSERT_EQ(band.top, 3 * b) << b;
        ASSERT_EQ(band.bottom - band.top, 3) << b;
    }
}

// Both edges are truncated from the exact product. Adding a truncated height of 3 per band would
// reach only 3 * 256 = 768 and leave 232 of the 1000 rows uncovered; this way bands are 3 or 4
// rows high and the last ends at 1000.
TEST(GradientBands, HeightOf1000GivesTruncatedMultiplesOf3_90625) {
    // Band b runs from trunc(b * 3.90625) to trunc((b + 1) * 3.90625).
    struct Case {
        int band, top, bottom;
    } cases[] = {
        {0, 0, 3},       // 0 .. 3.90625
        {1, 3, 7},       // 3.90625 .. 7.8125
        {2, 7, 11},      // 7.8125 .. 11.71875
        {3, 11, 15},     // 11.71875 .. 15.625
        {4, 15, 19},     // 15.625 .. 19.53125
        {31, 121, 125},  // 121.09375 .. 125
        {32, 125, 128},  // 125 .. 128.90625
        {127, 496, 500}, // 496.09375 .. 500
        {128, 500, 503}, // 500 .. 503.90625
        {255, 996, 1000} // 996.09375 .. 1000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band);
        GradientBand band = GradientBandAt(800, 1000, 0, 0, c.band);
        EXPECT_EQ(band.top, c.top);
        EXPECT_EQ(band.bottom, c.bottom);
        EXPECT_EQ(band.right, 801);
    }
}

TEST(GradientBands, EveryColourAtTheTopTheMiddleAndTheBottom) {
    // Band intensity v = 255 - b; teal t = 128 - b / 2.
    struct Case {
        // The halving is integer division, so teal drops one step every two bands: bands 0 and 1
        // give 128, band 2 gives 127, and band 255 gives 128 - 127 = 1, not quite black. Colours 0
        // and 4 expect the same blue.
        int color, band;
        Expected expected;
    } cases[] = {
        {0, 0, {0, 3, 0, 0, 255}},     {0, 128, {384, 387, 0, 0, 127}},   {0, 255, {765, 768, 0, 0, 0}},
        {1, 0, {0, 3, 255, 0, 0}},     {1, 128, {384, 387, 127, 0, 0}},   {1, 255, {765, 768, 0, 0, 0}},
        {2, 0, {0, 3, 0, 255, 0}},     {2, 128, {384, 387, 0, 127, 0}},   {2, 255, {765, 768, 0, 0, 0}},
        {3, 0, {0, 3, 255, 255, 0}},   {3, 128, {384, 387, 127, 127, 0}}, {3, 255, {765, 768, 0, 0, 0}},
        {4, 0, {0, 3, 0, 0, 255}},     {4, 128, {384, 387, 0, 0, 127}},   {4, 255, {765, 768, 0, 0, 0}},
        {5, 0, {0, 3, 255, 0, 255}},   {5, 128, {384, 387, 127, 0, 127}}, {5, 255, {765, 768, 0, 0, 0}},
        {6, 0, {0, 3, 0, 128, 128}},   {6, 1, {3, 6, 0, 128, 128}},       {6, 2, {6, 9, 0, 127, 127}},
        {6, 128, {384, 387, 0, 64, 64}}, {6, 255, {765, 768, 0, 1, 1}},
        {7, 0, {0, 3, 0, 0, 0}},       {7, 128, {384, 387, 0, 0, 0}},     {7, 255, {765, 768, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.color << " band " << c.band);
        ExpectBand(GradientBandAt(1024, 768, c.color, 0, c.band), 1024, c.expected);
    }
}

TEST(GradientBands, SolidIsOneBandOverTheWholeHeightInTheFullColour) {
    struct Case {
        int color;
        int red, green, blue;
    } cases[] = {{0, 0, 0, 255}, {1, 255, 0, 0},   {2, 0, 255, 0}, {3, 255, 255, 0},
                 {4, 0, 0, 255}, {5, 255, 0, 255}, {6, 0, 128, 128}, {7, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        // Solid has band 0 alone, so that band must end at the full height of 1000, where band 0
        // of a gradient would end at 3. Teal at its fullest is 128, not 255.
        EXPECT_EQ(GradientBandCount(1), 1);
        ExpectBand(GradientBandAt(1024, 1000, c.color, 1, 0), 1024, {0, 1000, c.red, c.green, c.blue});
    }
    EXPECT_EQ(GradientBandCount(0), 256);
    // Any nonzero value of the options field means solid.
    ExpectBand(GradientBandAt(640, 457, 2, -3, 0), 640, {0, 457, 0, 255, 0});
}

TEST(GradientBands, AColourNumberOutsideTheTablePaintsTheBlueGradient) {
    // -2147483647 - 1 is the smallest int. Written as -2147483648, the literal would not fit a
    // 32-bit int and would take a wider type, and the list would no longer have one element type.
    for (int color : {8, 9, 255, 1000, -1, -2147483647 - 1}) {
        SCOPED_TRACE(color);
        ExpectBand(GradientBandAt(1024, 768, color, 0, 0), 1024, {0, 3, 0, 0, 255});
        // A band further down shows that the fallback also fades as blue does: 3 * 200 = 600 for
        // the top and 255 - 200 = 55 for the colour.
        ExpectBand(GradientBandAt(1024, 768, color, 0, 200), 1024, {600, 603, 0, 0, 55});
        ExpectBand(GradientBandAt(1024, 768, color, 1, 0), 1024, {0, 768, 0, 0, 255});
    }
}

TEST(TitleMode, OnlyOneAndTwoAreKeptEverythingElseDrawsTheNameAndVersion) {
    struct Case {
        int mode;
        TitleShown drawn;
    } cases[] = {{0, TitleShown::Name}, {1, TitleShown::Custom}, {2, TitleShown::Logo},
                 {3, TitleShown::Name}, {-1, TitleShown::Name}, {100, TitleShown::Name}};
    for (const Case& c : cases) EXPECT_EQ(TitleModeToDraw(c.mode), c.drawn) << c.mode;
}

// The change lies between 8 and 15 bits: 8 still takes LOGO16.BMP, and 15 is the lowest depth
// tested that takes LOGO256.BMP. The file and the resource must change together, so both are
// checked at each depth.
TEST(DialogBitmapChoice, EightBitsOrFewerTakeTheSixteenColourPicture) {
    struct Case {
        int bits;
        const char16_t* file;
        const char16_t* resource;
    } cases[] = {
        {1, u"LOGO16.BMP", u"SPLASH1_16"},   {4, u"LOGO16.BMP", u"SPLASH1_16"},
        {8, u"LOGO16.BMP", u"SPLASH1_16"},   {15, u"LOGO256.BMP", u"SPLASH_16K"},
        {16, u"LOGO256.BMP", u"SPLASH_16K"}, {24, u"LOGO256.BMP", u"SPLASH_16K"},
        {32, u"LOGO256.BMP", u"SPLASH_16K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        DialogBitmapChoice choice = ChooseDialogBitmap(c.bits);
        // c.file is a pointer, and against another pointer EXPECT_EQ would compare addresses; a
        // std::u16string on one side makes it compare the characters.
        EXPECT_EQ(std::u16string(choice.fileName), c.file);
        EXPECT_EQ(std::u16string(choice.resourceName), c.resource);
    }
}

}  // namespace
