#include "ui/background_colors.h"

namespace {

struct Rgb {
    int red, green, blue;
};

// The colour of band `band` in the gradient of `hue`.
Rgb BandColor(BackgroundHue hue, int band) {
    const int v = 255 - band;
    switch (hue) {
    case BackgroundHue::Red: return {v, 0, 0};
    case BackgroundHue::Green: return {0, v, 0};
    case BackgroundHue::Yellow: return {v, v, 0};
    case BackgroundHue::Magenta: return {v, 0, v};
    case BackgroundHue::Teal: {
        const int t = 128 - band / 2;
        return {0, t, t};
    }
    case BackgroundHue::Black: return {0, 0, 0};
    case BackgroundHue::Blue:
    case BackgroundHue::Blue2: break;
    }
    return {0, 0, v};
}

}  // namespace

int GradientBandCount(int solid) { return solid != 0 ? 1 : kGradientBands; }

GradientBand GradientBandAt(int width, int height, int color, int solid, int band) {
    // A colour number from a damaged or hand-made options file must not
    // leave the screen unpainted (or pick a colour from outside the table).
    const BackgroundHue hue = color >= ModeNumber(BackgroundHue::Blue) && color <= ModeNumber(BackgroundHue::Black)
                                  ? AsMode<BackgroundHue>(color)
                                  : BackgroundHue::Blue;
    // In single precision, as the painting has always done it. A height
    // divided by 256 and multiplied by a band number below 257 stays exact
    // for any real screen, so the edges are the truncated exact values.
    const float bandHeight = solid != 0 ? static_cast<float>(height) : static_cast<float>(height) / 256.0f;
    GradientBand out;
    out.left = 0;
    // One pixel beyond the client area, so that no column is ever left out.
    out.right = width + 1;
    out.top = static_cast<int>(static_cast<float>(band) * bandHeight);
    out.bottom = static_cast<int>(static_cast<float>(band + 1) * bandHeight);
    const Rgb rgb = BandColor(hue, band);
    out.red = static_cast<uint8_t>(rgb.red);
    out.green = static_cast<uint8_t>(rgb.green);
    out.blue = static_cast<uint8_t>(rgb.blue);
    return out;
}

TitleShown TitleModeToDraw(int titleMode) {
    const TitleShown shown = AsMode<TitleShown>(titleMode);
    return shown == TitleShown::Custom || shown == TitleShown::Logo ? shown : TitleShown::Name;
}

DialogBitmapChoice ChooseDialogBitmap(int bitsPerPixel) {
    if (bitsPerPixel > 8) return {u"LOGO256.BMP", u"SPLASH_16K"};
    return {u"LOGO16.BMP", u"SPLASH1_16"};
}
