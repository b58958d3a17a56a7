// The static controls, headless: label style rules, measuring and auto-size, text colours by
// hover, font and state, a link's click, the drawn shadow, contour and etched line, the
// validation glyph, the bevel's frames and the picture box's fitting and reflection, all checked
// on the painted pixels.

#include "runtime/controls/VUX.Statics.h"

#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the static controls without a screen by painting a root window into a bitmap and reading
// its pixels. The root paints itself white, so whatever a control leaves uncovered can be
// recognised. The fixture adds controls to that root and points the global URL hook at a shared
// event list, and the tests change a style and take a new shot to see the effect. A shot is a
// fixed copy, so a later change needs another one. The style and image rectangle tests need no
// root and work on the objects alone.
class StaticsRoot : public BareRoot {
protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(clWhite);
        Canvas()->FillRect(ClientRect());
    }
};

// What the root window shows, as 0x00RRGGBB-free COLORREF values.
class StaticsShot {
public:
    // Paints the root and its controls into a bitmap of the root's size, so coordinates in the
    // shot equal those in the root.
    StaticsShot(TWinControl* root) : w_(root->Width()), h_(root->Height()), bmp_(w_, h_) {
        root->PaintTo(bmp_.Canvas(), 0, 0);
        // GDI may hold drawing calls back in a batch, so they are flushed before the bits are read
        // directly.
        GdiFlush();
        px_ = acGetBitmapBits(bmp_);
    }
    // Pixels lie row by row from the top: with a width of 240, the point (50, 20) is entry 20 *
    // 240 + 50 = 4850. There is no range check, so the point must lie inside the root. The
    // channels are put together as a COLORREF to compare with ColorToRGB.
    COLORREF At(int x, int y) const {
        const auto& q = px_[std::size_t(y) * w_ + x];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    // The smallest box holding the pixels of the colour inside r (empty when there are none).
    TRect Box(COLORREF c, const TRect& r) const {
        // Starts inside out, with left at r's right and top at r's bottom, so the first match sets
        // every side. Without a match it stays inverted and IsEmpty is true.
        TRect b(r.Right, r.Bottom, r.Left, r.Top);
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                if (At(x, y) == c) {
                    // Right and bottom are exclusive, hence the + 1 below: a single match at (5,
                    // 7) gives the box (5, 7, 6, 8).
                    b.Left = std::min<Integer>(b.Left, x);
                    b.Top = std::min<Integer>(b.Top, y);
                    b.Right = std::max<Integer>(b.Right, x + 1);
                    b.Bottom = std::max<Integer>(b.Bottom, y + 1);
                }
        return b;
    }
    int Count(COLORREF c, const TRect& r) const {
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                n += At(x, y) == c;
        return n;
    }

private:
    // These must stay ahead of bmp_, because members are initialised in the order of declaration
    // and bmp_ takes its size from them.
    int w_, h_;
    TVUXBitmap bmp_;
    TRGBColors px_;
};

// Shared by the click handler and the URL hook, so the order of the two can be checked. It
// outlives a test, so SetUp empties it.
std::vector<UnicodeString> gStaticsEvents;
void StaticsOpenURL(const UnicodeString& url) {
    gStaticsEvents.push_back(u"open " + url);
}
struct StaticsClickWatch {
    void Clicked(TObject*) { gStaticsEvents.push_back(u"click"); }
};

class Statics : public HeadlessRootTest<StaticsRoot> {
protected:
    // The base class goes first, as root_ is used right after it.
    void SetUp() override {
        HeadlessRootTest::SetUp();
        root_->SetBounds(300, 200, 240, 160);
        gStaticsEvents.clear();
        acLabelOpenURL = &StaticsOpenURL;
    }
    // The hook is global, so it is cleared to keep it from reaching tests outside this fixture.
    void TearDown() override {
        acLabelOpenURL = nullptr;
        HeadlessRootTest::TearDown();
    }
    // The root is the owner as well as the parent, so it frees the control unless a test deletes
    // it earlier.
    template <class T> T* Add(TRect r) {
        auto* c = rtl::New<T>(root_.get());
        c->SetBoundsRect(r);
        c->SetParent(root_.get());
        return c;
    }
    // Font name and height are fixed and the parent's font is switched off, so measured and
    // painted text use the same known font.
    TVUXLabel* AddLabel(TRect r, const UnicodeString& caption) {
        auto* l = Add<TVUXLabel>(r);
        l->SetParentFont(false);
        l->Font()->SetName(u"DejaVu Sans");
        l->Font()->SetHeight(-16);
        l->SetCaption(caption);
        return l;
    }
    // The pointer is moved onto the spot first, so the control is hovered when the press arrives.
    // The messages go to the root's window with the point in its coordinates.
    void ClickAt(int x, int y) {
        MoveTo(x, y);
        const LPARAM at = MAKELPARAM(x, y);
        SendMessageW(root_->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(root_->Handle(), WM_LBUTTONUP, 0, at);
        PumpMessages();
    }
};

TEST(StaticsStyles, LabelStyleClampsAndKeepsLineAndWrapApart) {
    // Made with rtl::New, so the deleter is rtl::Free and not a plain delete.
    std::unique_ptr<TVUXLabelStyle, void (*)(TObject*)> owned(rtl::New<TVUXLabelStyle>(nullptr), &rtl::Free);
    TVUXLabelStyle& s = *owned;
    int changes = 0;
    struct Count {
        int* n;
        void Hit(TObject*) { ++*n; }
    } count{&changes};
    s.OnChanged = TNotifyEvent(&count, &Count::Hit);
    // The size is held between -10 and 10: 25 becomes 10 and -25 becomes -10, while the limits
    // themselves pass unchanged.
    for (auto [in, want] : {std::pair{25, 10}, {-25, -10}, {3, 3}, {10, 10}, {-10, -10}, {0, 0}}) {
        s.SetEffectSize(in);
        EXPECT_EQ(s.EffectSize(), want) << in;
    }
    // The loop above has reported changes too, so the count starts again. Its last value was 0,
    // which makes the next call one that changes nothing.
    changes = 0;
    s.SetEffectSize(0); // unchanged: no change reported
    EXPECT_EQ(changes, 0);
    s.SetEffectSize(-7);
    EXPECT_EQ(changes, 1);

    // Line and wrapping exclude each other, and the one set last wins: turning either on turns the
    // other off.
    s.SetWordWrap(true);
    s.SetShowLine(true);
    EXPECT_TRUE(s.ShowLine());
    EXPECT_FALSE(s.WordWrap());
    s.SetWordWrap(true);
    EXPECT_FALSE(s.ShowLine());
    EXPECT_TRUE(s.WordWrap());

    TVUXLabelStyle copy(nullptr);
    s.SetEffect(sleContour);
    s.SetColor(3, clRed);
    // The copy takes the values as they stand by now, with the size of -7 and with wrapping on and
    // the line off.
    copy.Assign(&s);
    EXPECT_EQ(copy.Effect(), sleContour);
    EXPECT_EQ(copy.EffectSize(), -7);
    EXPECT_TRUE(copy.WordWrap());
    EXPECT_FALSE(copy.ShowLine());
    EXPECT_EQ(copy.GetColor(3), clRed);

    TVUXBevelStyle b(nullptr), b2(nullptr);
    b.SetBorders(acBorder(mTop) | acBorder(mLeft));
    b.SetBorderStyle(bbsRounded);
    b2.Assign(&b);
    EXPECT_EQ(b2.Borders(), acBorder(mTop) | acBorder(mLeft));
    EXPECT_EQ(b2.BorderStyle(), bbsRounded);
}

TEST_F(Statics, LabelMeasuresAndAutoSizes) {
    auto* l = AddLabel(TRect(10, 10, 85, 25), u"");
    // Has no owner, so it is freed by hand below. It shows the defaults of a label that nothing
    // has touched.
    auto* fresh = rtl::New<TVUXLabel>(nullptr);
    EXPECT_EQ(fresh->Width(), 75);
    EXPECT_EQ(fresh->Height(), 15);
    EXPECT_EQ(fresh->Color(), clBtnFace);
    EXPECT_TRUE(fresh->Transparent());
    rtl::Free(fresh);
    for (const UnicodeString text : {u"Volume", u"Ünïcödé ✓ 音楽"}) {
        l->SetCaption(text);
        const TSize plain = WideTextSize(l->Font()->Handle(), text);
        EXPECT_EQ(l->MeasureSize(), plain);
        // An effect needs room on both sides, so it adds twice its size whatever the sign: 2 adds
        // 4 to the width and height, and -3 adds 6.
        l->Style()->SetEffect(sleShadow);
        l->Style()->SetEffectSize(2);
        EXPECT_EQ(l->MeasureSize(), TSize(plain.cx + 4, plain.cy + 4));
        l->Style()->SetEffectSize(-3);
        EXPECT_EQ(l->MeasureSize(), TSize(plain.cx + 6, plain.cy + 6));
        l->Style()->SetEffect(sleNone);
    }
    // AutoSize follows caption changes, but not while a line or wrapping is on.
    l->SetAutoSize(true);
    l->SetCaption(u"A much longer caption");
    // Taken once for the long caption. The loop compares with it to show that the label keeps this
    // size while its caption changes.
    const TSize want = l->MeasureSize();
    EXPECT_EQ(l->Width(), want.cx);
    EXPECT_EQ(l->Height(), want.cy);
    // The second pass turns wrapping on while the line is still on, which switches the line off.
    // One of the two is thus in force throughout, and the size stays frozen.
    for (bool line : {true, false}) {
        if (line)
            l->Style()->SetShowLine(true);
        else
            l->Style()->SetWordWrap(true);
        l->SetCaption(line ? u"x" : u"Something else entirely");
        EXPECT_EQ(l->Width(), want.cx) << line;
        EXPECT_EQ(l->Height(), want.cy) << line;
    }
    l->Style()->SetWordWrap(false);
    EXPECT_EQ(l->Width(), l->MeasureSize().cx); // the style change adjusts at once
}

TEST_F(Statics, TextColourByHoverFontAndState) {
    auto* l = AddLabel(TRect(10, 10, 110, 30), u"Home page");
    l->Style()->SetColor(0, clRed);   // hyper
    l->Style()->SetColor(4, clGreen); // text
    l->Style()->SetColor(5, clGray);  // disabled
    Show();
    EXPECT_EQ(l->GetTextColor(), clGreen);
    l->SetEnabled(false);
    EXPECT_EQ(l->GetTextColor(), clGray);
    // A font colour set explicitly comes before the style's text and disabled colours.
    l->Font()->SetColor(clPurple); // a colour of its own stays when disabled
    EXPECT_EQ(l->GetTextColor(), clPurple);
    l->SetEnabled(true);
    // With clWindowText the font counts as having no colour of its own, so the style's colours
    // apply again.
    l->Font()->SetColor(clWindowText);

    // Without a URL hovering changes nothing; with one, only while the pointer is over it.
    MoveTo(20, 20);
    EXPECT_EQ(l->GetTextColor(), clGreen);
    l->SetUrl(u"https://example.org/");
    EXPECT_EQ(l->GetCursor(TPoint(1, 1)), crHandPoint);
    MoveTo(30, 20);
    ASSERT_TRUE(l->MouseInControl);
    EXPECT_EQ(l->GetTextColor(), clRed);
    // Looks at the painted pixels as well, since GetTextColor alone would not show that the label
    // was repainted in the new colour.
    EXPECT_EQ(StaticsShot(root_.get()).Box(ColorToRGB(clRed), l->BoundsRect()).IsEmpty(), false);
    MoveTo(200, 100);
    Tick();
    EXPECT_FALSE(l->MouseInControl);
    EXPECT_EQ(l->GetTextColor(), clGreen);
    const StaticsShot away(root_.get());
    EXPECT_EQ(away.Count(ColorToRGB(clRed), l->BoundsRect()), 0);
    EXPECT_GT(away.Count(ColorToRGB(clGreen), l->BoundsRect()), 0);
}

TEST_F(Statics, ClickRunsOnClickBeforeOpeningTheURL) {
    auto* l = AddLabel(TRect(10, 10, 110, 30), u"Home page");
    StaticsClickWatch watch;
    l->OnClick = TNotifyEvent(&watch, &StaticsClickWatch::Clicked);
    Show();
    ClickAt(20, 20);
    EXPECT_EQ(gStaticsEvents, std::vector<UnicodeString>{u"click"}); // no URL: nothing opened
    gStaticsEvents.clear();
    // The space in the address checks that the URL reaches the hook as it was set, without
    // escaping.
    l->SetUrl(u"https://example.org/a b");
    ClickAt(20, 20);
    EXPECT_EQ(gStaticsEvents, (std::vector<UnicodeString>{u"click", u"open https://example.org/a b"}));
}

TEST_F(Statics, ShadowAndContourAreDrawnAroundTheText) {
    auto* l = AddLabel(TRect(10, 10, 200, 50), u"Shadow");
    l->Style()->SetColor(3, clRed);
    l->Style()->SetColor(4, clBlue);
    Show();
    const COLORREF red = ColorToRGB(clRed), blue = ColorToRGB(clBlue);
    const TRect area = l->BoundsRect();
    // The text's box before any effect, against which the shifts below are measured.
    const TRect plain = StaticsShot(root_.get()).Box(blue, area);
    ASSERT_FALSE(plain.IsEmpty());

    l->Style()->SetEffect(sleShadow);
    l->Style()->SetEffectSize(2);
    {
        // The rectangle narrows at the right and bottom only: one line, centred, so the text
        // moves up by one; the shadow lies 2 pixels right of and below the text.
        const StaticsShot s(root_.get());
        const TRect text = s.Box(blue, area), shadow = s.Box(red, area);
        EXPECT_EQ(text.Left, plain.Left);
        EXPECT_LE(text.Top, plain.Top);
        EXPECT_GE(text.Top, plain.Top - 1);
        EXPECT_EQ(shadow.Right, text.Right + 2);
        EXPECT_EQ(shadow.Bottom, text.Bottom + 2);
    }
    // A negative size puts the shadow above and to the left. The text gives way by 2 at the left,
    // so the shadow starts where the text did before.
    l->Style()->SetEffectSize(-2);
    {
        const StaticsShot s(root_.get());
        const TRect text = s.Box(blue, area), shadow = s.Box(red, area);
        EXPECT_EQ(text.Left, plain.Left + 2);
        EXPECT_EQ(shadow.Left, text.Left - 2);
        EXPECT_EQ(shadow.Top, text.Top - 2);
    }
    // A contour surrounds the text, so its box is the text's box grown by 1 on every side, and the
    // text moves 1 to the right to make room.
    l->Style()->SetEffect(sleContour);
    l->Style()->SetEffectSize(1);
    {
        const StaticsShot s(root_.get());
        const TRect text = s.Box(blue, area), contour = s.Box(red, area);
        EXPECT_EQ(text.Left, plain.Left + 1);
        EXPECT_EQ(contour, acRectInflate(text, 1));
    }
    // The effect is still sleContour here, so this shows that a size of 0 is enough to leave the
    // contour out.
    l->Style()->SetEffectSize(0); // no effect at all
    EXPECT_EQ(StaticsShot(root_.get()).Count(red, area), 0);
}

TEST_F(Statics, EtchedLineRunsBesideTheTextNotThroughIt) {
    for (TAlignment a : {taLeftJustify, taCenter, taRightJustify}) {
        auto* l = AddLabel(TRect(10, 10, 230, 40), u"Output");
        l->SetAlignment(a);
        l->Style()->SetColor(1, clRed);
        l->Style()->SetColor(2, clLime);
        l->Style()->SetColor(4, clBlue);
        l->Style()->SetShowLine(true);
        Show();
        const StaticsShot s(root_.get());
        const TRect text = s.Box(ColorToRGB(clBlue), l->BoundsRect());
        ASSERT_FALSE(text.IsEmpty()) << a;
        // The two rows of the line are centred in the label's 30 pixels: 10 + (30 - 2) / 2 = 24,
        // so the first colour lies in row 24 and the second in row 25.
        const int band = 10 + (0 + 30 - 2) / 2;
        const TRect row1(10, band, 230, band + 1), row2(10, band + 1, 230, band + 2);
        // The gap is the text's box widened by 4 on each side (at an edge, one side only).
        const int gap = WideTextSize(l->Font()->Handle(), u"Output").cx + (a == taCenter ? 8 : 4);
        // The label is 220 wide and the line fills what the gap leaves. Exact counts in both rows
        // would show a line that runs through the text or stops short.
        EXPECT_EQ(s.Count(ColorToRGB(clRed), row1), 220 - gap) << a;
        EXPECT_EQ(s.Count(ColorToRGB(clLime), row2), 220 - gap) << a;
        const TRect lines = s.Box(ColorToRGB(clRed), l->BoundsRect());
        EXPECT_EQ(lines.Top, band);
        // Reaches 3 pixels past the text on both sides, just within the gap of 4, so no line may
        // show there.
        EXPECT_EQ(s.Count(ColorToRGB(clRed), TRect(text.Left - 3, band, text.Right + 3, band + 1)), 0) << a;
        if (a == taLeftJustify) {
            EXPECT_EQ(s.At(10, band), ColorToRGB(clWhite)); // the text starts at the edge
        }
        if (a == taRightJustify) {
            EXPECT_EQ(s.At(10, band), ColorToRGB(clRed));
        }
        // Labels are see-through, so one left in place would show its text and line in the shots
        // of the next alignment.
        delete l;
    }
}

TEST_F(Statics, OpaqueLabelDrawsTheContentBackground) {
    // The caption is empty so that the pixel read at (50, 20) is background and cannot be part of
    // a letter.
    auto* l = AddLabel(TRect(10, 10, 110, 30), u"");
    EXPECT_FALSE(l->ControlStyle().Contains(csOpaque));
    Show();
    EXPECT_EQ(StaticsShot(root_.get()).At(50, 20), ColorToRGB(clWhite));
    l->SetTransparent(false);
    EXPECT_TRUE(l->ControlStyle().Contains(csOpaque));
    EXPECT_NE(StaticsShot(root_.get()).At(50, 20), ColorToRGB(clWhite));
}

TEST_F(Statics, ValidationLabelGlyphs) {
    auto* v = Add<TVUXValidationLabel>(TRect(10, 10, 200, 40));
    v->SetParentFont(false);
    v->Font()->SetHeight(-12);
    v->SetCaption(u"Check");
    v->Style()->SetColor(4, clBlue);
    EXPECT_EQ(v->Icon(), vliWarning);
    const TSize text = WideTextSize(v->Font()->Handle(), u"Check");
    // The glyph and the space after it take 21 pixels: 16 for the glyph and 5 up to the text. The
    // height is at least the glyph's 16, even when the text is lower.
    EXPECT_EQ(v->MeasureSize(), TSize(text.cx + 21, std::max<Integer>(text.cy, 16)));
    Show();
    // The glyph box is 16 x 16 at the left, centred: rows 17..33 of the root.
    struct Want {
        TVUXValidationLabelIcon icon;
        bool red, green;
    };
    // Told apart by red and green alone: success is green, a warning has both, and the two error
    // kinds are red. The limits of 150 and 120 leave room for shading.
    for (Want w : {Want{vliSuccess, false, true}, Want{vliWarning, true, true}, Want{vliError, true, false},
                   Want{vliCriticalWarning, true, false}}) {
        v->SetIcon(w.icon);
        const StaticsShot s(root_.get());
        // A pixel of the glyph's body, away from its mark.
        const COLORREF c = s.At(10 + 3, 17 + 12);
        EXPECT_EQ(GetRValue(c) > 150, w.red) << w.icon;
        EXPECT_EQ(GetGValue(c) > 120, w.green) << w.icon;
        EXPECT_EQ(s.At(10, 17), ColorToRGB(clWhite)) << w.icon; // see-through corner
        // The text must start after the glyph's 21 pixels, counted from the label's left at 10.
        EXPECT_GE(s.Box(ColorToRGB(clBlue), v->BoundsRect()).Left, 10 + 21) << w.icon;
    }
}

TEST_F(Statics, BevelFrames) {
    auto* b = Add<TVUXBevel>(TRect(20, 20, 80, 60));
    b->Style()->SetColor(0, clRed);
    b->Style()->SetColor(1, clBlue);
    EXPECT_EQ(b->Style()->BorderStyle(), bbs3D);
    EXPECT_FALSE(b->ControlStyle().Contains(csOpaque));
    Show();
    const COLORREF red = ColorToRGB(clRed), blue = ColorToRGB(clBlue), white = ColorToRGB(clWhite);
    {
        // The bevel covers 20 to 80 across and 20 to 60 down with the far edges exclusive, so 79
        // and 59 are its last column and row. Colour 0 makes the outer frame, colour 1 the one a
        // pixel further in, and the middle stays see-through.
        const StaticsShot s(root_.get());
        EXPECT_EQ(s.At(20, 40), red);
        EXPECT_EQ(s.At(79, 40), red);
        EXPECT_EQ(s.At(50, 59), red);
        EXPECT_EQ(s.At(21, 40), blue);
        EXPECT_EQ(s.At(50, 58), blue);
        EXPECT_EQ(s.At(50, 40), white);
    }
    // The simple style draws just the chosen sides and uses colour 0 alone, so no blue may remain
    // and the right and top stay white.
    b->Style()->SetBorderStyle(bbsSimple);
    b->Style()->SetBorders(acBorder(mLeft) | acBorder(mBottom));
    {
        const StaticsShot s(root_.get());
        EXPECT_EQ(s.At(20, 40), red);
        EXPECT_EQ(s.At(50, 59), red);
        EXPECT_EQ(s.At(79, 40), white);
        EXPECT_EQ(s.At(50, 20), white);
        EXPECT_EQ(s.Count(blue, b->BoundsRect()), 0);
    }
    b->Style()->SetBorderStyle(bbsRounded);
    b->Style()->SetBorders(acBorder(mTop));
    {
        const StaticsShot s(root_.get());
        // The box reaches 5 pixels past the other sides, so only its top edge falls in the
        // bevel: straight across, its corners outside.
        EXPECT_EQ(s.Box(red, b->BoundsRect()), TRect(20, 20, 80, 21));
        // The bevel is 60 wide, so 60 red pixels in a box one row high mean the line has no gaps,
        // which the box alone would not show.
        EXPECT_EQ(s.Count(red, b->BoundsRect()), 60);
    }
    b->Style()->SetBorders(acAllBorders);
    {
        const StaticsShot s(root_.get());
        EXPECT_EQ(s.At(50, 20), red);
        EXPECT_EQ(s.At(50, 59), red);
        EXPECT_EQ(s.At(20, 40), red);
        EXPECT_EQ(s.At(79, 40), red);
        EXPECT_EQ(s.At(20, 20), white); // rounded corners
        EXPECT_EQ(s.At(79, 59), white);
    }
    b->Style()->SetBorderStyle(bbsNone);
    EXPECT_EQ(StaticsShot(root_.get()).Count(red, b->BoundsRect()), 0);
}

TEST(StaticsImage, ImageRectangleByOptions) {
    // The rectangles come from the bounds, borders, options and bitmap size alone, so no parent or
    // window is needed.
    TVUXImage img(nullptr);
    img.SetBounds(0, 0, 100, 80);
    TVUXBitmap pic(40, 20);
    img.SetBitmap(&pic);
    img.SetBorders(acAllBorders); // content 2..98 x 2..78 (96 x 76)
    struct Case {
        TVUXImageOptions options;
        TRect want;
    };
    // Centring puts the 40 x 20 picture at 2 + (96 - 40) / 2 = 30 across and 2 + (76 - 20) / 2 =
    // 30 down. Proportional stretching scales by the smaller ratio, 96 / 40 = 2.4, to 96 x 48. It
    // ends at row 50, or starts at 2 + (76 - 48) / 2 = 16 when centred.
    for (const Case& c :
         {Case{{}, TRect(2, 2, 42, 22)}, Case{{sioCenter}, TRect(30, 30, 70, 50)},
          Case{{sioStretch}, TRect(2, 2, 98, 78)}, Case{{sioStretch, sioProportional}, TRect(2, 2, 98, 50)},
          Case{{sioStretch, sioProportional, sioCenter}, TRect(2, 16, 98, 64)}}) {
        img.SetOptions(c.options);
        EXPECT_EQ(img.GetImageRect(), c.want) << c.want.Left << "," << c.want.Top;
    }
    EXPECT_EQ(img.GetContentRect(), TRect(2, 2, 98, 78));
    // A negative mirror size is held at 0.
    img.SetMirrorSize(-5);
    EXPECT_EQ(img.MirrorSize(), 0);
    // The reflection takes its height from the bottom of the content, so the stretched picture
    // ends at 78 - 16 = 62.
    img.SetMirrorSize(16);
    img.SetOptions({sioStretch});
    EXPECT_EQ(img.GetImageRect(), TRect(2, 2, 98, 62));
}

TEST_F(Statics, ImageWithMirrorAndDisabledLook) {
    auto* img = Add<TVUXImage>(TRect(10, 10, 110, 130));
    // The image is 100 x 120 and the reflection takes 20, so the picture fits without scaling in
    // rows 10 to 110. Row 15 falls in its red half and row 105 in its blue half.
    TVUXBitmap pic(100, 100);
    acFillRect(pic.Canvas(), TRect(0, 0, 100, 50), clRed);
    acFillRect(pic.Canvas(), TRect(0, 50, 100, 100), clBlue);
    pic.MakeOpaque();
    img->SetBitmap(&pic);
    img->SetMirrorSize(20);
    int paints = 0;
    struct Count {
        int* n;
        void Hit(TObject*) { ++*n; }
    } count{&paints};
    img->OnPaint = TNotifyEvent(&count, &Count::Hit);
    Show();
    const StaticsShot s(root_.get());
    // Asks for at least one call and not an exact number, since both showing the root and taking
    // the shot can paint.
    EXPECT_GT(paints, 0);
    EXPECT_EQ(s.At(50, 15), ColorToRGB(clRed));
    EXPECT_EQ(s.At(50, 105), ColorToRGB(clBlue));
    // The reflection: bluish over white, fading downwards.
    const COLORREF near = s.At(50, 112), far = s.At(50, 128);
    EXPECT_LT(GetRValue(near), 255);
    EXPECT_GT(GetBValue(near), GetRValue(near));
    // The reflection starts with the picture's blue bottom edge and blends into the white below.
    // White adds red to the blue, so a higher red value further down means a weaker reflection.
    EXPECT_GT(GetRValue(far), GetRValue(near));

    img->SetMirrorSize(0);
    img->SetEnabled(false);
    const StaticsShot grey(root_.get());
    const COLORREF g = grey.At(50, 15);
    // A disabled picture is drawn in grey, which means three equal channels even where the source
    // is pure red.
    EXPECT_EQ(GetRValue(g), GetGValue(g));
    EXPECT_EQ(GetGValue(g), GetBValue(g));
    EXPECT_EQ(grey.At(50, 115), ColorToRGB(clWhite)); // Color clNone: the parent shows

    img->SetEnabled(true);
    img->SetColor(clYellow);
    // The content starts 2 pixels in at a bordered side, but the border is drawn 1 pixel wide.
    // Column 10 is therefore green, column 11 shows the background colour and the picture starts
    // at column 12.
    img->SetBorders(acBorder(mLeft));
    img->SetBorderColor(clGreen);
    const StaticsShot framed(root_.get());
    EXPECT_EQ(framed.At(10, 15), ColorToRGB(clGreen));
    EXPECT_EQ(framed.At(11, 15), ColorToRGB(clYellow)); // the border's width is not drawn
    EXPECT_EQ(framed.At(12, 15), ColorToRGB(clRed));
    EXPECT_EQ(framed.At(50, 115), ColorToRGB(clYellow));
}

} // namespace
