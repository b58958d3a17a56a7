// Writes the default style stream (the resource "RUDIZODIZUREZ") from the colours below and
// textures painted here: zolv_make_default_style <file>. The textures are small nine-zone
// images with one-pixel lines and fixed corners, so they stay crisp when controls grow with the
// screen's pixels per inch (96, 144 …); only their flat middles stretch.

#include "runtime/controls/VUX.Styles.h"

#include "platform/rtl/UnicodeConv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Colour channels run from 0 to 255 and alpha from 0 to 1; the colour is not multiplied by alpha.
struct Rgba {
    double r, g, b, a;
};
// Takes red in the high byte: 0x3C8CDC gives 60, 140, 220. The TColor numbers further down have
// red in the low byte, so values cannot be copied between the two.
Rgba Hex(unsigned rgb, double a = 1) {
    return {double((rgb >> 16) & 255), double((rgb >> 8) & 255), double(rgb & 255), a};
}

// Straight-alpha pixels of a strip of frames, painted with 4 x 4 supersampled coverage.
class Art {
public:
    // Frames are stacked top to bottom in one buffer, and it starts fully transparent, so whatever
    // no shape covers stays see-through.
    Art(int fw, int fh, int frames)
        : fw_(fw), fh_(fh), frames_(frames), px_(size_t(fw) * fh * frames, {0, 0, 0, 0}) {}

    using Shape = std::function<bool(double x, double y)>;
    // Paints the shape into one frame; the colour may follow the row (gradients).
    void Fill(int frame, const Shape& inside, const std::function<Rgba(double y)>& color) {
        // For each pixel 16 points are tested, at offsets 0.125, 0.375, 0.625 and 0.875 both ways,
        // and the share of hits scales the alpha. A shape that covers half a pixel gets 8 hits and
        // half the alpha, which gives smooth edges. Later fills are blended over earlier ones, so
        // the order of calls matters.
        for (int y = 0; y < fh_; ++y)
            for (int x = 0; x < fw_; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        if (inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) ++hits;
                if (!hits) continue;
                // The fraction runs over the whole frame height, not the shape's own, and is taken
                // at the row's middle: in a 21-pixel frame the first row gets about 0.02 and the
                // last about 0.98.
                Rgba c = color((y + 0.5) / fh_);
                c.a *= hits / 16.0;
                Over(px_[(size_t(frame) * fh_ + y) * fw_ + x], c);
            }
    }
    void Fill(int frame, const Shape& inside, Rgba color) {
        Fill(frame, inside, [color](double) { return color; });
    }

    // Turns the painted strip into a 32-bit bitmap and hands it to the texture. The margins are
    // the border zones that keep their size when the image is stretched, so they need to cover the
    // rounded corners.
    void Load(TVUXTexture* texture, const TRect& margins, const TRect& contentOffsets = TRect()) const {
        TRGBColors colors(px_.size());
        for (size_t i = 0; i < px_.size(); ++i) {
            const Rgba& p = px_[i];
            // Pixels are stored blue first, then green, red and alpha, with alpha widened from
            // 0..1 to 0..255 and rounded rather than cut off.
            colors[i] = {Byte(std::lround(p.b)), Byte(std::lround(p.g)), Byte(std::lround(p.r)),
                         Byte(std::lround(p.a * 255))};
        }
        TVUXBitmap bitmap(fw_, fh_ * frames_, pf32bit);
        acSetBitmapBits(bitmap, colors);
        texture->LoadFromBitmap(bitmap, margins, frames_, mbslVertical, mbsStretch);
        texture->Image()->SetContentOffsets(contentOffsets);
    }

    int W() const { return fw_; }
    int H() const { return fh_; }

private:
    // Blends s over d with unmultiplied colours, hence the division by the resulting alpha.
    // Half-covered white over an empty pixel stays pure white at alpha 0.5, with no dark fringe;
    // over an opaque pixel it gives the average of the two and alpha 1.
    static void Over(Rgba& d, const Rgba& s) {
        const double a = s.a + d.a * (1 - s.a);
        // Both pixels are fully transparent here, and going on would divide by zero.
        if (a <= 0) return;
        d.r = (s.r * s.a + d.r * d.a * (1 - s.a)) / a;
        d.g = (s.g * s.a + d.g * d.a * (1 - s.a)) / a;
        d.b = (s.b * s.a + d.b * d.a * (1 - s.a)) / a;
        d.a = a;
    }
    int fw_, fh_, frames_;
    std::vector<Rgba> px_;
};

// Shapes in pixel coordinates (edges on pixel boundaries).
Art::Shape RoundRect(double l, double t, double r, double b, double rad) {
    // Clamping finds the nearest point of the rectangle shrunk by the radius; the sample is inside
    // if it lies within the radius of that point, which rounds the corners alone. The radius may
    // be at most half of the shorter side, or std::clamp would get its bounds the wrong way round.
    return [=](double x, double y) {
        if (x < l || x > r || y < t || y > b) return false;
        const double cx = std::clamp(x, l + rad, r - rad), cy = std::clamp(y, t + rad, b - rad);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
    };
}
Art::Shape Ring(double l, double t, double r, double b, double rad, double width = 1) {
    auto outer = RoundRect(l, t, r, b, rad);
    // The inner corner radius shrinks with the width, so the line is equally thick round the bend,
    // and it stops at 0 where the width exceeds the radius.
    auto inner = RoundRect(l + width, t + width, r - width, b - width, std::max(0.0, rad - width));
    return [=](double x, double y) { return outer(x, y) && !inner(x, y); };
}
Art::Shape Circle(double cx, double cy, double rad) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad; };
}
Art::Shape Segment(double x1, double y1, double x2, double y2, double width) {
    return [=](double x, double y) {
        const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
        // The position of the nearest point along the stroke, 0 at the start and 1 at the end.
        // Clamping it gives round ends, and a stroke of no length becomes a dot instead of
        // dividing by zero.
        double t = len2 > 0 ? ((x - x1) * dx + (y - y1) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double px = x1 + t * dx - x, py = y1 + t * dy - y;
        // Compares squares to avoid a root: half the width, squared, is the width squared over 4.
        return px * px + py * py <= width * width / 4;
    };
}
// A chevron (two strokes) pointing in direction (dx, dy) around (cx, cy).
Art::Shape Chevron(double cx, double cy, double size, int dx, int dy, double width = 1.5) {
    // The direction is one of the four axis steps. For centre (10, 10.5), size 6, pointing down: h
    // is 3, the tip is (10, 12), and the strokes start at (13, 9) and (7, 9). The mark is thus as
    // wide as the size and half as deep, before the stroke width.
    const double h = size / 2;
    const double tipX = cx + dx * h / 2, tipY = cy + dy * h / 2;
    const double bx = cx - dx * h / 2, by = cy - dy * h / 2;
    const double ox = dy * h, oy = dx * h;
    auto a = Segment(bx + ox, by + oy, tipX, tipY, width);
    auto b = Segment(bx - ox, by - oy, tipX, tipY, width);
    return [=](double x, double y) { return a(x, y) || b(x, y); };
}
Art::Shape Triangle(double x1, double y1, double x2, double y2, double x3, double y3) {
    return [=](double x, double y) {
        auto side = [&](double ax, double ay, double bx, double by) {
            return (bx - ax) * (y - ay) - (by - ay) * (x - ax);
        };
        const double d1 = side(x1, y1, x2, y2), d2 = side(x2, y2, x3, y3), d3 = side(x3, y3, x1, y1);
        // A point is inside when it lies on the same side of all three edges, whichever way round
        // the corners are given. Points on an edge count as inside.
        const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
        return !(neg && pos);
    };
}
Art::Shape Box(double l, double t, double r, double b) {
    return [=](double x, double y) { return x >= l && x <= r && y >= t && y <= b; };
}
std::function<Rgba(double)> Gradient(Rgba top, Rgba bottom) {
    // Expects a fraction from 0 at the top to 1 at the bottom, as Fill supplies it, and blends
    // alpha along with the colour.
    return [=](double f) {
        return Rgba{top.r + (bottom.r - top.r) * f, top.g + (bottom.g - top.g) * f,
                    top.b + (bottom.b - top.b) * f, top.a + (bottom.a - top.a) * f};
    };
}

// The button look of the five states: normal, hover, pressed, disabled, active (focused).
struct Look {
    Rgba border, top, bottom, mark;
};
// The position in this table is also the state's place within each group of five frames, so
// reordering the rows would give controls the wrong look.
const Look kLooks[5] = {
    {Hex(0xADADAD), Hex(0xFDFDFD), Hex(0xEDEDED), Hex(0x333333)},
    {Hex(0x3C8CDC), Hex(0xF2F8FE), Hex(0xDCECFC), Hex(0x1F1F1F)},
    {Hex(0x2A6CB0), Hex(0xC8E0F8), Hex(0xD8E8F8), Hex(0x1F1F1F)},
    {Hex(0xD0D0D0), Hex(0xF6F6F6), Hex(0xF6F6F6), Hex(0xA8A8A8)},
    {Hex(0x3C8CDC), Hex(0xFDFDFD), Hex(0xEDEDED), Hex(0x333333)},
};
const Rgba kAccent = Hex(0x2F7FD0);

void PaintButton(Art& art, int frame, const Look& look) {
    const double w = art.W(), h = art.H();
    // The background comes first, because the border is laid over its outermost pixel.
    art.Fill(frame, RoundRect(0, 0, w, h, 3), Gradient(look.top, look.bottom));
    art.Fill(frame, Ring(0, 0, w, h, 3), look.border);
}

void Buttons(TVUXStyleButton* style) {
    // Three parts of five states make 15 frames, numbered part * 5 + state: the pressed look of
    // the last part is 2 * 5 + 2 = 12.
    Art art(20, 21, 15);
    for (int part = 0; part < 3; ++part)
        for (int s = 0; s < 5; ++s) {
            PaintButton(art, part * 5 + s, kLooks[s]);
            // The focused state gets a second, translucent ring just inside the border, which
            // tells it apart from hover even though both share a border colour.
            if (s == 4) art.Fill(part * 5 + s, Ring(1, 1, 19, 20, 2), Hex(0x3C8CDC, 0.45));
            if (part == 2) art.Fill(part * 5 + s, Chevron(10, 10.5, 6, 0, 1), kLooks[s].mark);
        }
    // Margins of 4 enclose the corner radius of 3, so stretching does not distort the corners.
    art.Load(style->GetTexture(0), TRect(4, 4, 4, 4), TRect(3, 3, 3, 3));
}

void CheckBoxes(TVUXStyleCheckBox* style) {
    Art art(13, 13, 15);
    for (int check = 0; check < 3; ++check)
        for (int s = 0; s < 5; ++s) {
            // The frames go by check state first: 0 to 4 are empty boxes, 5 to 9 have the tick and
            // 10 to 14 the filled square.
            const int f = check * 5 + s;
            const Look& look = kLooks[s];
            art.Fill(f, RoundRect(0, 0, 13, 13, 2), s == 3 ? Hex(0xF4F4F4) : Hex(0xFFFFFF));
            // The resting border is darker than that of a button, as a small white box would
            // otherwise stand out too little.
            art.Fill(f, Ring(0, 0, 13, 13, 2), s == 0 ? Hex(0x8A8A8A) : look.border);
            const Rgba mark = s == 3 ? Hex(0xA8A8A8) : kAccent;
            if (check == 1) {
                // The two strokes share the point (5.4, 8.9), and their round ends close the
                // corner of the tick.
                art.Fill(f, Segment(3.2, 6.6, 5.4, 8.9, 1.7), mark);
                art.Fill(f, Segment(5.4, 8.9, 9.8, 3.9, 1.7), mark);
            } else if (check == 2) {
                art.Fill(f, RoundRect(3.5, 3.5, 9.5, 9.5, 1), mark);
            }
        }
    art.Load(style->GetTexture(0), TRect(3, 3, 3, 3));
}

void RadioBoxes(TVUXStyleRadioBox* style) {
    Art art(12, 12, 10);
    for (int check = 0; check < 2; ++check)
        for (int s = 0; s < 5; ++s) {
            const int f = check * 5 + s;
            art.Fill(f, Circle(6, 6, 6), s == 3 ? Hex(0xF4F4F4) : Hex(0xFFFFFF));
            // The ring is one pixel wide, made of a circle of radius 6 less one of radius 5. It is
            // painted after the background and covers its rim.
            auto outer = Circle(6, 6, 6), inner = Circle(6, 6, 5);
            art.Fill(
                f, [=](double x, double y) { return outer(x, y) && !inner(x, y); },
                s == 0 ? Hex(0x8A8A8A) : kLooks[s].border);
            if (check) art.Fill(f, Circle(6, 6, 2.7), s == 3 ? Hex(0xA8A8A8) : kAccent);
        }
    // Empty margins: the whole picture scales as one, since a circle has no straight edge that
    // could be stretched by itself.
    art.Load(style->GetTexture(0), TRect());
}

// Flat buttons inside an edit: nothing until the pointer comes.
void FlatButton(Art& art, int f, int s) {
    // The normal and disabled frames are left transparent, so the edit's own background shows
    // through.
    if (s == 0 || s == 3) return;
    // The focused state borrows the hover look, which is tinted; its own entry would be the plain
    // gray button.
    const Look& look = kLooks[s == 4 ? 1 : s];
    art.Fill(f, RoundRect(1, 1, art.W() - 1, art.H() - 1, 2), Gradient(look.top, look.bottom));
    art.Fill(f, Ring(1, 1, art.W() - 1, art.H() - 1, 2), look.border);
}

void EditorButtons(TVUXStyleEditorButton* style) {
    Art art(19, 19, 10);
    for (int part = 0; part < 2; ++part)
        for (int s = 0; s < 5; ++s) {
            FlatButton(art, part * 5 + s, s);
            // The arrow is drawn in every state, including the two for which no button face was
            // painted.
            if (part == 1) art.Fill(part * 5 + s, Chevron(9.5, 9.5, 6, 0, 1), kLooks[s].mark);
        }
    art.Load(style->GetTexture(0), TRect(3, 3, 3, 3), TRect(2, 2, 2, 2));
}

void SpinButtons(TVUXStyleEditorButtonSpin* style) {
    Art art(15, 17, 10);
    for (int part = 0; part < 2; ++part)
        for (int s = 0; s < 5; ++s) {
            FlatButton(art, part * 5 + s, s);
            // The first part points up and the second down.
            art.Fill(part * 5 + s, Chevron(7.5, 8.5, 5, 0, part ? 1 : -1, 1.4), kLooks[s].mark);
        }
    art.Load(style->GetTexture(0), TRect(3, 3, 3, 3));
}

void Menu(TVUXStyleMenu* style) {
    const Rgba fill = Hex(0xDDEBFA), border = Hex(0x9CC3EC);
    Art item(50, 20, 2);
    // The highlight starts 4 pixels left of the frame, so its rounded left corners are cut off and
    // the left side stays open. The gutter's highlight below is open on the right in the same way,
    // with equal top and bottom, so the two can join into one bar.
    item.Fill(1, RoundRect(-4, 1, 48, 19, 3), fill);
    item.Fill(
        1, [=](double x, double y) { return x >= 0 && Ring(-4, 1, 48, 19, 3)(x, y); }, border);
    item.Load(style->GetTexture(0), TRect(4, 4, 4, 4));

    Art gutter(25, 20, 2);
    for (int f = 0; f < 2; ++f)
        gutter.Fill(f, Box(0, 0, 25, 20), Hex(0xF4F4F4));
    // A one-pixel divider along the gutter's right edge, in the resting frame alone; the
    // highlighted frame has none, so its bar is not crossed by a line.
    gutter.Fill(0, Box(24, 0, 25, 20), Hex(0xE3E3E3));
    gutter.Fill(1, RoundRect(2, 1, 29, 19, 3), fill);
    gutter.Fill(
        1, [=](double x, double y) { return x <= 25 && Ring(2, 1, 29, 19, 3)(x, y); }, border);
    gutter.Load(style->GetTexture(1), TRect(4, 4, 4, 4));

    Art separator(84, 5, 1);
    // Repeats the gutter's colours and its divider at 24, so the strip runs on unbroken past a
    // separator. The left margin of 30 holds this part at its size, and the line from 29 on is
    // what stretches.
    separator.Fill(0, Box(0, 0, 25, 5), Hex(0xF4F4F4));
    separator.Fill(0, Box(24, 0, 25, 5), Hex(0xE3E3E3));
    separator.Fill(0, Box(29, 2, 84, 3), Hex(0xD7D7D7));
    separator.Load(style->GetTexture(2), TRect(30, 0, 2, 0));
}

void Progress(TVUXStyleProgress* style) {
    Art art(25, 18, 3);
    art.Fill(0, RoundRect(0, 0, 25, 18, 3), Gradient(Hex(0xE9E9E9), Hex(0xF5F5F5)));
    art.Fill(0, Ring(0, 0, 25, 18, 3), Hex(0xBCBCBC));
    art.Fill(1, RoundRect(0, 0, 25, 18, 3), Gradient(Hex(0x5FB0F0), Hex(0x2F80D0)));
    art.Fill(1, Ring(0, 0, 25, 18, 3), Hex(0x2A6CB0));
    art.Fill(2, RoundRect(0, 0, 25, 18, 3), Hex(0xF4F4F4));
    art.Fill(2, Ring(0, 0, 25, 18, 3), Hex(0xD5D5D5));
    art.Load(style->GetTexture(0), TRect(4, 4, 4, 4));
}

void ScrollBar(TVUXStyleScrollBar* style) {
    Art back(16, 16, 1);
    back.Fill(0, Box(0, 0, 16, 16), Hex(0xF0F0F0));
    back.Load(style->GetTexture(0), TRect());

    const Rgba thumb[4] = {Hex(0xC2C2C2), Hex(0xA6A6A6), Hex(0x8C8C8C), Hex(0xDADADA)};
    Art th(16, 16, 8);
    for (int s = 0; s < 4; ++s) {
        // A pill: 8 pixels thick with a radius of 4. Its ends reach from 1 to 5, which the margins
        // of 5 keep from being stretched.
        th.Fill(s, RoundRect(1, 4, 15, 12, 4), thumb[s]);     // horizontal
        th.Fill(4 + s, RoundRect(4, 1, 12, 15, 4), thumb[s]); // vertical
    }
    th.Load(style->GetTexture(1), TRect(5, 5, 5, 5));

    const Rgba arrow[4] = {Hex(0x8C8C8C), Hex(0x4F4F4F), Hex(0x2F2F2F), Hex(0xC4C4C4)};
    Art buttons(16, 16, 16);
    const int dirs[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}}; // left, right, up, down
    for (int d = 0; d < 4; ++d)
        for (int s = 0; s < 4; ++s) {
            // Four states for each direction: the down arrow in state 2 is frame 3 * 4 + 2 = 14.
            const int f = d * 4 + s;
            // States 1 and 2 alone get a background; in the others the arrow stands on transparent
            // pixels and the track shows behind it.
            if (s == 1 || s == 2) buttons.Fill(f, Box(0, 0, 16, 16), s == 1 ? Hex(0xDADADA) : Hex(0xC4C4C4));
            buttons.Fill(f, Chevron(8, 8, 7, dirs[d][0], dirs[d][1], 1.6), arrow[s]);
        }
    buttons.Load(style->GetTexture(2), TRect());
}

void Slider(TVUXStyleSlider* style) {
    Art track(4, 4, 2);
    track.Fill(0, RoundRect(0, 0, 4, 4, 1.5), Hex(0xDCDCDC));
    track.Fill(1, RoundRect(0, 0, 4, 4, 1.5), Hex(0xB4B4B4));
    track.Load(style->GetTexture(0), TRect(1, 1, 1, 1));

    Art thumb(13, 13, 4);
    const Rgba fills[4] = {Hex(0xFFFFFF), Hex(0xF2F8FE), Hex(0xC8E0F8), Hex(0xF4F4F4)};
    const Rgba rims[4] = {Hex(0x8A8A8A), Hex(0x3C8CDC), Hex(0x2A6CB0), Hex(0xC8C8C8)};
    for (int s = 0; s < 4; ++s) {
        // The rim is a full disc, and the smaller disc painted over it leaves one pixel of it
        // showing.
        thumb.Fill(s, Circle(6.5, 6.5, 6.5), rims[s]);
        thumb.Fill(s, Circle(6.5, 6.5, 5.5), fills[s]);
        if (s == 1 || s == 2) thumb.Fill(s, Circle(6.5, 6.5, 2.5), kAccent);
    }
    thumb.Load(style->GetTexture(1), TRect());
}

void ExpandButtons(TVUXTexture* texture) {
    Art art(10, 10, 2);
    // Frame 0 points right and frame 1 down, the second in a darker gray.
    art.Fill(0, Chevron(5, 5, 6, 1, 0, 1.4), Hex(0x6E6E6E));
    art.Fill(1, Chevron(5, 5, 6, 0, 1, 1.4), Hex(0x3F3F3F));
    art.Load(texture, TRect());
}

void Table(TVUXStyleTable* style, bool treeList) {
    Art header(20, 20, 2);
    for (int f = 0; f < 2; ++f) {
        header.Fill(f, Box(0, 0, 20, 20), Gradient(Hex(0xFFFFFF), f ? Hex(0xE6F0FA) : Hex(0xF3F3F3)));
        // The bottom line spans the full width, so neighbouring headers form one line, while the
        // divider on the right stops 3 pixels short at both ends.
        header.Fill(f, Box(0, 19, 20, 20), Hex(0xD5D5D5));
        header.Fill(f, Box(19, 3, 20, 17), Hex(0xE0E0E0));
    }
    header.Load(style->GetTexture(0), TRect(2, 2, 2, 2));

    // Frames: descending then ascending, each dimmed and normal.
    Art arrow(11, 15, 4);
    for (int f = 0; f < 4; ++f) {
        // The low bit of the frame number picks dimmed or normal, and the upper half of the range
        // flips the triangle.
        const Rgba c = f & 1 ? Hex(0x6E6E6E) : Hex(0xB4B4B4);
        if (f < 2)
            arrow.Fill(f, Triangle(2, 6, 9, 6, 5.5, 9.5), c);
        else
            arrow.Fill(f, Triangle(2, 9.5, 9, 9.5, 5.5, 6), c);
    }
    arrow.Load(style->GetTexture(1), TRect());
    // Both kinds of table share the header and arrow art; the two expand-button textures are
    // filled for the tree list alone, so the flag must match the style passed in.
    if (treeList) {
        ExpandButtons(style->GetTexture(2));
        ExpandButtons(style->GetTexture(3));
    }
}

void Tree(TVUXStyleTree* style) {
    Art add(14, 14, 1);
    add.Fill(0, Circle(7, 7, 7), Hex(0x5AAE5A));
    // Two bars of 7 by 1.5 crossing at the centre (7, 7). Each bar covers three quarters of the
    // two pixel rows or columns it lies on, which keeps the plus symmetrical.
    add.Fill(0, Box(3.5, 6.25, 10.5, 7.75), Hex(0xFFFFFF));
    add.Fill(0, Box(6.25, 3.5, 7.75, 10.5), Hex(0xFFFFFF));
    add.Load(style->GetTexture(0), TRect());
    ExpandButtons(style->GetTexture(1));
}

void Tabs(TVUXStyleTabControl* style) {
    Art art(25, 18, 4);
    // Tabs: rounded on top, open at the bottom; the active one is white and one pixel taller.
    art.Fill(0, RoundRect(0, 2, 25, 21, 3), Gradient(Hex(0xF7F7F7), Hex(0xEBEBEB)));
    art.Fill(
        0, [](double x, double y) { return y < 17 && Ring(0, 2, 25, 21, 3)(x, y); }, Hex(0xBCBCBC));
    // The base line under an inactive tab takes the last row, which the border above leaves free.
    // The active tab has no such line and so opens onto the page below it.
    art.Fill(0, Box(0, 17, 25, 18), Hex(0x808080));
    art.Fill(1, RoundRect(0, 0, 25, 21, 3), Hex(0xFFFFFF));
    art.Fill(
        1, [](double x, double y) { return y < 18 && Ring(0, 0, 25, 21, 3)(x, y); }, Hex(0x808080));
    // Headers: flat strips with an underline, the active one in the accent colour.
    art.Fill(2, Box(0, 0, 25, 18), Hex(0xF7F7F7));
    art.Fill(2, Box(0, 17, 25, 18), Hex(0xD5D5D5));
    art.Fill(3, Box(0, 0, 25, 18), Hex(0xFFFFFF));
    // Three pixels of accent colour, against the single gray one of the inactive header.
    art.Fill(3, Box(0, 15, 25, 18), kAccent);
    art.Load(style->GetTexture(0), TRect(4, 4, 4, 4), TRect(4, 2, 4, 2));
}

void Colors(TVUXStyleSource& s) {
    // Assigns the colours to keys 0, 1, 2 and so on by their place in the list. clDefault skips a
    // key without assigning it, but the key still counts, so an entry may not be removed without
    // shifting those after it. clNone is not skipped; it is set like a colour.
    auto set = [](TVUXStyle* style, std::initializer_list<TColor> colors) {
        Integer key = 0;
        for (TColor c : colors) {
            if (c != clDefault) style->SetColor(key, c);
            ++key;
        }
    };
    set(s.StyleBevel(), {0xBCBCBC, clWhite});
    for (TVUXStyle* b : std::initializer_list<TVUXStyle*>{s.StyleButton(), s.StyleCheckBox(),
                                                          s.StyleRadioBox(), s.StyleEditorButton()})
        set(b, {clBlack, clBlack, clBlack, clGray});
    set(s.StyleEditorButtonSpin(), {clDefault, clDefault, clDefault, clGray});
    set(s.StyleCategory(), {0xBCBCBC, clWhite, 0xF0F0F0, clNone, clWhite, 0xF5F5F5});
    set(s.StyleContent(), {0xBCBCBC, clWhite, 0xF0F0F0, clNone, clMaroon, clBlack, clGray});
    set(s.StyleEditor(), {0xBCBCBC, clWhite, 0xF0F0F0, clBlack, clGray});
    set(s.StyleHint(), {0x969696, clWhite, 0xE6E6E6, clBlack});
    set(s.StyleLabel(), {clBlue, 0xBCBCBC, clWhite, clSilver, clBlack, clGray});
    set(s.StylePopup(), {clGray, clWhite});
    set(s.StyleProgressBox(), {clGray, clWhite, clWhite, clBlack, clBlack});
    set(s.StyleSlider(), {clBlack, clGray});
    // These numbers have blue in the high byte: 0xFFD9C4 is a light blue, with red C4, green D9
    // and blue FF.
    for (TVUXStyle* t : std::initializer_list<TVUXStyle*>{s.StyleTable(), s.StyleTreeList()})
        set(t, {0xE1E1E1, 0xF0F0F0, clSilver, clYellow, clNavy, clWhite, 0xFBFBFB, 0xFFD9C4, clDefault,
                0xC6D0D9, clDefault, 0xC1C1C1, 0x9FD5FF, clDefault});
    set(s.StyleTree(), {0x9FD5FF, 0xE2E2E2});
    set(s.StyleTabControl(), {clGray, clWhite});
}

void Fonts(TVUXStyleSource& s) {
    const TFontStyles bold = TFontStyles{fsBold};
    s.StyleCategory()->SetHeaderTextAlignment(taCenter);
    s.StyleCategory()->HeaderTextFont()->SetStyle(bold);
    s.StylePopup()->GetFont(0)->SetColor(clBlack);
    s.StylePopup()->GetFont(1)->SetColor(clGray);
    s.StylePopup()->GetFont(2)->SetColor(clBlack);
    // The cast gives both list entries the same pointer type, which the loop's list needs to
    // deduce its element type.
    for (TVUXStyleTable* t : {s.StyleTable(), static_cast<TVUXStyleTable*>(s.StyleTreeList())}) {
        t->GroupHeaderFont()->SetStyle(bold);
        t->HeaderFont()->SetColor(clBlack);
    }
    s.StyleTabControl()->HeaderFont()->SetColor(clBlack);
    s.StyleTabControl()->HeaderFontActive()->SetStyle(bold);
}

} // namespace

// zolv_make_default_style <file> writes the stream; --check <file> tells whether the file holds
// exactly what would be written (a test keeps the shipped resource and the art in step).
int main(int argc, char** argv) {
    // Three arguments without the option are not a check, so they end in the usage message and
    // exit code 2 below.
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s [--check] <file>\n", argv[0]);
        return 2;
    }
    try {
        TVUXStyleSource source(nullptr);
        source.SetName(u"VUXStyleSource1");
        Colors(source);
        Fonts(source);
        Buttons(source.StyleButton());
        CheckBoxes(source.StyleCheckBox());
        RadioBoxes(source.StyleRadioBox());
        EditorButtons(source.StyleEditorButton());
        SpinButtons(source.StyleEditorButtonSpin());
        Menu(source.StylePopup());
        Progress(source.StyleProgress());
        ScrollBar(source.StyleScrollBar());
        Slider(source.StyleSlider());
        Table(source.StyleTable(), false);
        Table(source.StyleTreeList(), true);
        Tree(source.StyleTree());
        Tabs(source.StyleTabControl());
        if (!check) {
            source.SaveToFile(U16(argv[1]));
            return 0;
        }
        // The check builds the stream in memory and leaves the file on disk untouched.
        TBytesStream made;
        source.SaveToStream(made);
        TMemoryStream shipped;
        shipped.LoadFromFile(U16(argv[2]));
        // The sizes are compared first, so the byte comparison never reads past the end of a
        // shorter file.
        const bool same = shipped.Size() == made.Size() &&
                          std::memcmp(shipped.Memory(), made.Bytes().data(), size_t(made.Size())) == 0;
        if (!same)
            std::fprintf(stderr, "%s is not what the art makes: run %s %s\n", argv[2], argv[0], argv[2]);
        // Exit codes: 0 for a match or a finished write, 1 for a difference or an exception, 2 for
        // wrong usage.
        return same ? 0 : 1;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
