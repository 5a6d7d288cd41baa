// The background window's gradient as plain numbers: which rectangles it
// fills and in which colours, for a client area of a given size. Portable,
// so that the rule can be checked without a display.
#pragma once

#include <cstdint>

#include "format/options_format.h"

struct GradientBand {
    // Fill rectangle in client coordinates: left and top inclusive, right
    // and bottom exclusive.
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// A gradient has 256 bands from the top of the client area to its bottom.
constexpr int kGradientBands = 256;

// How many bands are painted: 1 when `solid` is nonzero (one band covers
// everything in the full colour), else kGradientBands.
int GradientBandCount(int solid);

// Band `band` (0 at the top) of the gradient for a client area of
// `width` x `height` pixels, colour number `color` (the options field
// BackgroundColor: 0 blue, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 teal, 7 black) and `solid` (BackgroundSolid). A colour number outside
// 0..7 paints as 0.
GradientBand GradientBandAt(int width, int height, int color, int solid, int band);

// The title the window draws for the options field BackgroundTitleMode:
// the application's name and version, the package's own title, or the
// logo and no text. A number no mode names draws the name and version.
TitleShown TitleModeToDraw(int titleMode);

// The page picture for a display of `bitsPerPixel`: the package's file name
// in the setup folder and the program's own bitmap resource that replaces
// it when the file is missing or unreadable.
struct DialogBitmapChoice {
    const char16_t* fileName;
    const char16_t* resourceName;
};
DialogBitmapChoice ChooseDialogBitmap(int bitsPerPixel);
