// Colours, their text forms, HSL and the per-pixel filters.

#include "runtime/controls/VUX.Graphics.h"

#include "platform/rtl/MathRoutines.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// Holds a * c / 255 rounded to nearest, so 128 and 100 give 50. The product is symmetric, and
// either index may be the alpha.
struct PreMultTableData {
    Byte v[256][256];
    PreMultTableData() {
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                v[a][c] = Byte(MulDiv(a, c, 255));
    }
};
// Filled during static initialisation; an initialiser in another unit that runs earlier would read
// zeros.
const PreMultTableData kPreMult;

Byte RoundByte(double v) {
    // Clamped before narrowing, because 256 would otherwise wrap to 0.
    return Byte(std::clamp<Int64>(Round(v), 0, 255));
}

} // namespace

const Byte (&PreMultTable)[256][256] = kPreMult.v;

TColor GetActualColor(TColor color, TColor defaultColor) {
    return color == clNone || color == clDefault ? defaultColor : color;
}

UnicodeString ColorToString(TColor color) {
    if (color == clNone) return u"None";
    static const char16_t* const kHex = u"0123456789ABCDEF";
    // Red comes first in the text although it is the low byte of the value: RGB(255, 128, 0)
    // becomes FF8000.
    const Byte parts[3] = {GetRValue(color), GetGValue(color), GetBValue(color)};
    UnicodeString s;
    for (Byte p : parts) {
        s += kHex[p >> 4];
        s += kHex[p & 15];
    }
    return s;
}

TColor StringToColor(UnicodeStringView text) {
    TColor color = clNone;
    // Names are tried before digits, since the filter below would reduce a word such as Red to the
    // digits "ed".
    if (IdentToColor(text, color)) return color;
    if (IdentToColor(UnicodeString(u"cl") + UnicodeString(text), color)) return color;
    std::string hex;
    for (char16_t c : text) {
        const char16_t l = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        if ((l >= u'0' && l <= u'9') || (l >= u'a' && l <= u'f')) hex += char(l);
    }
    // An odd count gets a leading zero, then zeros fill the right side up to six: "F80" becomes
    // 0f80, then 0f8000, which is RGB(15, 128, 0). Text without digits ends up black, and digits
    // after the sixth are ignored.
    if (hex.size() % 2 == 1) hex.insert(hex.begin(), '0');
    while (hex.size() < 6)
        hex += '0';
    auto pair = [&](int i) { return Byte(std::stoi(hex.substr(std::size_t(i) * 2, 2), nullptr, 16)); };
    return RGB(pair(0), pair(1), pair(2));
}

TRGBQuad PixelColorToQuad(TColor color, Byte alpha) {
    const COLORREF c = ColorToRGB(color);
    return {GetBValue(c), GetGValue(c), GetRValue(c), alpha};
}
TColor PixelQuadToColor(const TRGBQuad& p) {
    return RGB(p.rgbRed, p.rgbGreen, p.rgbBlue);
}

// Pure magenta is the key colour for transparent pixels; the alpha byte plays no part in the test.
bool PixelFilterIsTransparent(const TRGBQuad& p) {
    return p.rgbBlue == 255 && p.rgbGreen == 0 && p.rgbRed == 255;
}
bool PixelFilterSameColors(const TRGBQuad& a, const TRGBQuad& b) {
    return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed;
}
void PixelFlush(TRGBQuad& p) {
    p = NullRGBQuad;
}

// Apply this once per pixel, as a second pass would darken it again. At alpha 128 a channel of 200
// becomes 100, and the alpha itself is kept.
void PixelPreMultify(TRGBQuad& p) {
    const Byte a = p.rgbReserved;
    if (a == 255) return;
    if (a == 0) {
        p = NullRGBQuad;
        return;
    }
    const Byte* row = PreMultTable[a];
    p.rgbBlue = row[p.rgbBlue];
    p.rgbGreen = row[p.rgbGreen];
    p.rgbRed = row[p.rgbRed];
}
void PixelPreMultify(TRGBQuad* pixels, Integer count) {
    for (Integer i = 0; i < count; ++i)
        PixelPreMultify(pixels[i]);
}

void PixelFilterAlphaBlend(TRGBQuad& t, const TRGBQuad& s, Byte alpha, bool useSourceAlpha) {
    // The share taken from the target. The source is weighted by alpha alone, so with
    // useSourceAlpha its colours must already be premultiplied; otherwise a sum can pass 255 and
    // wrap in the Byte cast.
    const unsigned a = useSourceAlpha ? (unsigned(s.rgbReserved) * alpha) >> 8 : alpha;
    // Reached only without useSourceAlpha, because 255 * 255 >> 8 is 254.
    if (a == 255 && alpha == 255) {
        t = s;
        return;
    }
    // The shift replaces a division by 255: target 200, source 100 and alpha 128 give (200 * 127 +
    // 100 * 128) >> 8 = 149.
    auto mix = [&](Byte d, Byte c) { return Byte((unsigned(d) * (255 - a) + unsigned(c) * alpha) >> 8); };
    t.rgbBlue = mix(t.rgbBlue, s.rgbBlue);
    t.rgbGreen = mix(t.rgbGreen, s.rgbGreen);
    t.rgbRed = mix(t.rgbRed, s.rgbRed);
    t.rgbReserved = mix(t.rgbReserved, s.rgbReserved);
}

void PixelFilterAlphaBlend(TColor& color, TColor color2, Byte alpha) {
    // System colours are resolved first, so the result is always a plain RGB value.
    const COLORREF c1 = ColorToRGB(color), c2 = ColorToRGB(color2);
    const unsigned a = (255u * alpha) >> 8;
    auto mix = [&](Byte d, Byte c) { return Byte((unsigned(d) * (255 - a) + unsigned(c) * alpha) >> 8); };
    color = RGB(mix(GetRValue(c1), GetRValue(c2)), mix(GetGValue(c1), GetGValue(c2)),
                mix(GetBValue(c1), GetBValue(c2)));
}

void PixelFilterChangeHue(TRGBQuad& p, float hue, float saturation) {
    if (PixelFilterIsTransparent(p)) return;
    float h, s, l;
    TVUXColorHelper::RGBtoHSL(p.rgbRed, p.rgbGreen, p.rgbBlue, h, s, l);
    // Lightness and the alpha byte are kept. Greys have saturation 0 and stay grey whatever the
    // hue.
    TVUXColorHelper::HSLtoRGB(hue, s * saturation, l, p.rgbRed, p.rgbGreen, p.rgbBlue);
}

void PixelFilterGrey(TRGBQuad& p) {
    // Greying the key colour would make it 105 in each channel, and it would no longer be
    // recognised as transparent.
    if (PixelFilterIsTransparent(p)) return;
    // The weight 0.3 falls on blue and 0.11 on red, as the disabled look always had it.
    const Byte g = RoundByte(0.3 * p.rgbBlue + 0.59 * p.rgbGreen + 0.11 * p.rgbRed);
    p.rgbBlue = p.rgbGreen = p.rgbRed = g;
}

void TVUXColorHelper::RGBtoHSL(Byte rb, Byte gb, Byte bb, float& h, float& s, float& l) {
    const float r = rb / 255.0f, g = gb / 255.0f, b = bb / 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    l = (mx + mn) / 2;
    // Greys leave here, before the divisions by d and by the saturation terms, which could be
    // zero.
    if (mx == mn) {
        h = s = 0;
        return;
    }
    const float d = mx - mn;
    s = l >= 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
    // The exact float comparison works because mx is a copy of one of the three. For (255, 128, 0)
    // red is largest, and h = 0.502 / 6 = 0.084.
    if (r == mx)
        h = (g - b) / d;
    else if (g == mx)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h /= 6;
    // Negative only when red is largest and blue exceeds green; (255, 0, 128) goes from -0.084 to
    // 0.916.
    if (h < 0) h += 1;
}

void TVUXColorHelper::RGBtoHSL(TColor color, float& h, float& s, float& l) {
    const COLORREF c = ColorToRGB(color);
    RGBtoHSL(GetRValue(c), GetGValue(c), GetBValue(c), h, s, l);
}

void TVUXColorHelper::HSLtoRGB(float h, float s, float l, Byte& r, Byte& g, Byte& b) {
    if (s == 0) {
        r = g = b = RoundByte(l * 255.0);
        return;
    }
    // q and p are the highest and lowest channel levels; f places each channel between them by its
    // hue, shifted a third of the circle for red and blue. Hue 0, saturation 1 and lightness 0.5
    // give q = 1 and p = 0, hence pure red.
    const float q = l > 0.5f ? l + s - l * s : l * (1 + s);
    const float p = 2 * l - q;
    auto f = [&](float x) {
        // Dropping the whole part wraps the shifted hues, so -0.1 counts as 0.9.
        const float a = (x - std::floor(x)) * 6;
        float v;
        if (a < 1)
            v = p + (q - p) * a;
        else if (a < 3)
            v = q;
        else if (a < 4)
            v = p + (q - p) * (4 - a);
        else
            v = p;
        return RoundByte(v * 255.0);
    };
    r = f(h + 1.0f / 3);
    g = f(h);
    b = f(h - 1.0f / 3);
}

void TVUXColorHelper::HSLtoRGB(float h, float s, float l, TColor& color) {
    Byte r, g, b;
    HSLtoRGB(h, s, l, r, g, b);
    color = RGB(r, g, b);
}

void TVUXColorHelper::ChangeHue(TColor& color, Integer hue, Integer intensity) {
    if (hue == 0 && intensity == 100) return;
    float h, s, l;
    RGBtoHSL(color, h, s, l);
    // Zero means keep the hue; 255 maps to 1.0, which is the same red as 0, and 85 maps to a
    // third, green.
    if (hue != 0) h = hue / 255.0f;
    // Intensity is a percentage. Above 100 it can push the saturation past 1, and RoundByte then
    // clamps the channels.
    s = s * intensity / 100.0f;
    HSLtoRGB(h, s, l, color);
}

Integer ScaleValueToCurrentDPI(Integer value) {
    // Read once on the first call and kept, so a later change of the screen's DPI has no effect
    // here.
    static const Integer dpi = [] {
        const TVUXScreenCanvasScope screen;
        return Integer(GetDeviceCaps(screen.Handle(), LOGPIXELSX));
    }();
    if (dpi == 96) return value;
    // Cuts toward zero: at 120 DPI, 5 becomes 6.25 and then 6, and -5 becomes -6.
    return Integer(std::trunc(double(value) * dpi / 96));
}
