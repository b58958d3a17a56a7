// Display controls: texts, digits and times, ratings, covers, the equalizer curve's data and
// gauges, from bound pins, checked on their texts and drawn pixels.

#include "shared/skins/scene/RUK.Scene.Controls.Displays.h"

#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/scene/tests/ControlsTestSupport.h"
#include "shared/sound/JEB.Utils.h"

#include <vector>

namespace {

using controlstest::MakeFrames;
using controlstest::SceneFixture;
using controlstest::TestProvider;

// Holds pointers to the provider's mark and automatic flag, so a test changes them directly and
// the next RatingGet returns the new values. RatingSet does not write back through mark_, so a
// click leaves the mark that is read unchanged.
class RatingService : public TRUKBindingProviderCustomService, public IRUKBindingServiceRating {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceRating)
public:
    RatingService(TComponent* owner, float* mark, bool* automatic)
        : TRUKBindingProviderCustomService(owner), mark_(mark), automatic_(automatic) {}
    float RatingGet(bool& automatic) override {
        automatic = *automatic_;
        return *mark_;
    }
    // Just logs the mark in call order, which lets a test compare the whole sequence of clicks.
    void RatingSet(float value) override { Sets.push_back(value); }
    std::vector<float> Sets;

private:
    float* mark_;
    bool* automatic_;
};

// Fills its rectangle with one colour while it has a picture.
class ImageService : public TRUKBindingProviderCustomService, public IRUKBindingServiceImage {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceImage)
public:
    explicit ImageService(TComponent* owner) : TRUKBindingProviderCustomService(owner) {}
    bool ImageIsAssigned() override { return Assigned; }
    void ImageClientDisplaySizeChanged() override { ++SizeChanges; }
    void ImageDraw(HDC dc, const TRect& r) override {
        // Green reads the same in the BGR order of COLORREF and in the RGB order of the pixel
        // checks, so the tests need no conversion.
        HBRUSH brush = CreateSolidBrush(COLORREF(0x00FF00));
        RECT rc{r.Left, r.Top, r.Right, r.Bottom};
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        // The rectangle is kept so that a test can check where the display placed the picture as
        // well as its colour.
        Drawn.push_back(r);
    }
    bool Assigned = true;
    int SizeChanges = 0;
    std::vector<TRect> Drawn;
};

// An equalizer with fixed levels: 6 for band 2, 0 for the other bands and -6 for the preamp. The
// setters append to a log and do not alter these levels, so reads give the same answer before and
// after a set.
class CurveService : public TRUKBindingProviderCustomService, public IRUKBindingServiceActionEqCurve {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceActionEqCurve)
public:
    explicit CurveService(TComponent* owner) : TRUKBindingProviderCustomService(owner) {}
    float GetBandValue(Integer band) override { return band == 2 ? 6.0f : 0.0f; }
    float GetPreampValue() override { return -6.0f; }
    void Moving(TVUXSliderMovingState state, Integer band, const TRect& screenRect, float value) override {
        (void)screenRect;
        MovingLog.push_back({state, band, value});
    }
    // A set carries no moving state, so smaStop merely fills the field of the shared Entry type.
    void SetBandValue(Integer band, float value) override { Set.push_back({smaStop, band, value}); }
    // The preamp is logged as band -1 in the same list as the bands, so a preamp set would also
    // show in the size of Set.
    void SetPreampValue(float value) override { Set.push_back({smaStop, -1, value}); }
    struct Entry {
        TVUXSliderMovingState State;
        Integer Band;
        float Value;
    };
    std::vector<Entry> MovingLog, Set;
};

// Adds the pins "Rating", "Image" and "Curve" to those of TestProvider. The raw pointers give the
// tests access to the logs and switches of the services, which are created with this provider as
// their owner.
class DisplayProvider : public TestProvider {
public:
    DisplayProvider() {
        // The services get the addresses of Mark and Automatic, which are already initialized here
        // because members are set up before the constructor body runs.
        rating = new RatingService(this, &Mark, &Automatic);
        image = new ImageService(this);
        curve = new CurveService(this);
        Binding()->RegisterService(u"Rating", rating);
        Binding()->RegisterService(u"Image", image);
        Binding()->RegisterService(u"Curve", curve);
    }
    float Mark = 0;
    bool Automatic = false;
    RatingService* rating;
    ImageService* image;
    CurveService* curve;
};

class DisplayTest : public SceneFixture {
protected:
    // As a member of the derived fixture it is destroyed before the body of ~SceneFixture clears
    // the layout, so the controls are still there when the provider they are linked to goes away.
    DisplayProvider provider;
};

// ---- Digits and time

TEST_F(DisplayTest, DigitsFitTheirCount) {
    auto* d = Place(new TRUKDigitsDisplay(nullptr), 0, 0);
    // Short texts are padded on the left. A long text first loses its sign if that makes it fit,
    // as "-123" becomes "123" in three digits. Otherwise the first Digits - 1 characters stay and
    // a minus ends them: "-1234" without its sign still has four characters, so it is cut with the
    // sign to "-1-". With one digit no character is left before the minus.
    struct Case {
        Integer Digits;
        const char16_t* Text;
        const char16_t* Expected;
    } cases[] = {
        {3, u"1234", u"12-"}, {3, u"-12", u"-12"}, {3, u"-123", u"123"}, {3, u"+123", u"123"},
        {3, u"7", u"  7"},    {3, u"", u"   "},    {1, u"12", u"-"},     {3, u"-1234", u"-1-"},
    };
    for (const Case& c : cases) {
        d->SetDigits(c.Digits);
        EXPECT_EQ(d->ValidateDisplayTextLength(c.Text), UnicodeString(c.Expected))
            << c.Digits << " digits, case " << (&c - cases);
    }
    // A display has at least one digit, so zero is raised to 1.
    d->SetDigits(0);
    EXPECT_EQ(d->Digits(), 1);
}

TEST_F(DisplayTest, DigitsDrawOneFramePerCharacterSpacedByTheIndent) {
    auto* d = Place(new TRUKDigitsDisplay(nullptr), 0, 0);
    // Frames "0123456789:- ": digit 1 red, 2 green, '-' blue, ' ' grey, the rest black.
    MakeFrames(*d->Skin(), 4, 6, {0x000000, 0xFF0000, 0x00FF00, 0, 0, 0, 0, 0, 0, 0, 0, 0x0000FF, 0x808080});
    d->SetIndentBetweenDigits(2);
    // A negative indent may overlap the frames by at most their width less one: with frames 4
    // wide, -10 is limited to -3.
    d->SetIndentBetweenDigits(-10);
    EXPECT_EQ(d->IndentBetweenDigits(), -3) << "each digit keeps one column";
    d->SetIndentBetweenDigits(2);
    d->Bindings()->LinkAdd(&provider, u"Int", u"DisplayValue");
    provider.SetInt(12);
    // The value comes back without padding here; the leading space is added when the text is
    // fitted to its digits, as the drawn pixels below show.
    EXPECT_EQ(d->GetDisplayText(), u"12");
    // The digit count is not set in this test, so the width of 16 also relies on the default of
    // three digits.
    EXPECT_EQ(d->BoundsRect(), TRect(0, 0, 16, 6)) << "3 x 4 + 2 x 2, fixed";

    scenetest::Surface s(20, 8);
    layout.Paint(s.DC());
    // The cells start at x = 0, 6 and 12, each 4 wide with a gap of 2. For " 12" the samples at 1,
    // 7 and 13 fall in the space, the 1 and the 2, and the one at 4 falls in the first gap.
    EXPECT_EQ(s.At(1, 1), 0x808080u) << "padding space";
    EXPECT_EQ(s.At(4, 1), 0u) << "indent";
    EXPECT_EQ(s.At(7, 1), 0xFF0000u);
    EXPECT_EQ(s.At(13, 1), 0x00FF00u);

    // Four characters do not fit, so "12-" is drawn and the third cell changes from the green 2 to
    // the blue minus.
    provider.SetInt(1234);
    layout.Paint(s.DC());
    EXPECT_EQ(s.At(13, 1), 0x0000FFu) << "cut with a minus";
}

TEST_F(DisplayTest, TimeFormatsSecondsByItsDigits_FlashingBlanksTheSeparators) {
    auto* t = Place(new TRUKTimeDisplay(nullptr), 0, 0);
    EXPECT_EQ(t->Digits(), 6);
    EXPECT_EQ(t->GetDisplayText(), u"") << "no value, no text";
    t->Bindings()->LinkAdd(&provider, u"Int", u"DisplayValue");
    t->Bindings()->LinkAdd(&provider, u"Bool", u"Flashing");
    // 3725 seconds are 1:02:05. Eight digits hold "01:02:05", but with a minus it needs nine, so
    // at eight the time falls back to minutes, "-62:05", padded by two spaces. At six digits it is
    // minutes as well. While flashing, a space takes the place of each colon, so the digits keep
    // their positions.
    struct Case {
        Integer Digits;
        Integer Seconds;
        bool Flashing;
        const char16_t* Expected;
    } cases[] = {
        {6, 3725, false, u" 62:05"},     {8, 3725, false, u"01:02:05"}, {8, -3725, false, u"  -62:05"},
        {9, -3725, false, u"-01:02:05"}, {6, 65, true, u" 01 05"},      {5, 0, false, u"00:00"},
    };
    for (const Case& c : cases) {
        t->SetDigits(c.Digits);
        // The seconds are written without a notification for "Int", so the expected text depends
        // on the display reading the pin when it is asked.
        provider.Int = c.Seconds;
        provider.SetBool(c.Flashing);
        EXPECT_EQ(t->HideDots(), c.Flashing);
        EXPECT_EQ(t->ValidateDisplayTextLength(t->GetDisplayText()), UnicodeString(c.Expected)) << c.Seconds;
    }
}

// ---- Text

TEST_F(DisplayTest, TextByTemplate_PlainTemplateNeedsNoValue) {
    auto* t = Place(new TRUKTextDisplay(nullptr), 0, 0);
    // A template without a %v is shown as it stands, before any pin is linked.
    t->SetTemplate(u"Bitrate");
    EXPECT_TRUE(t->TemplateIsPlainText());
    EXPECT_EQ(t->GetDisplayText(), u"Bitrate");

    // With %v in the template and no value the whole text is empty, so " kbps" does not appear
    // alone.
    t->SetTemplate(u"%v kbps");
    EXPECT_EQ(t->GetDisplayText(), u"") << "the pin gives nothing";
    t->Bindings()->LinkAdd(&provider, u"Text", u"DisplayValue");
    provider.SetText(u"320");
    EXPECT_EQ(t->GetDisplayText(), u"320 kbps");
    // An empty template stands for the bare value.
    t->SetTemplate(u"");
    EXPECT_EQ(t->GetDisplayText(), u"320");
}

TEST_F(DisplayTest, PlainTextLetsClicksThroughUnlessItHasAnAction) {
    auto* t = Place(new TRUKTextDisplay(nullptr), 0, 0);
    // The fixed size puts the point (5, 5) inside the control and makes it too narrow for the long
    // title below.
    t->PlaceInfo()->SetSize(TSize(40, 12));
    t->Bindings()->LinkAdd(&provider, u"Text", u"DisplayValue");
    TRUKHitTestInfo info;
    info.HitPoint = TPoint(5, 5);
    EXPECT_FALSE(t->HitTest(info));
    // The same point is hit when the question is about a hint, so a display that lets clicks
    // through can still show its cut text.
    info.ForHint = true;
    EXPECT_TRUE(t->HitTest(info));
    // The record is used again below, where the hit has to come from the action and not from the
    // hint flag.
    info.ForHint = false;

    // No notification is sent, so GetHint has to compare the current text with the width of the
    // control.
    provider.Text = u"a long title that cannot fit";
    EXPECT_EQ(t->GetHint(), provider.Text) << "a cut text is its own hint";
    provider.Text = u"a";
    EXPECT_EQ(t->GetHint(), u"");

    t->Bindings()->LinkAdd(&provider, u"Action", u"Action");
    EXPECT_TRUE(t->HitTest(info));
    // The cursor is chosen when the mouse enters, so it is checked after this call.
    t->MouseEnter();
    EXPECT_EQ(t->Cursor(), crHandPoint);
    t->Click();
    EXPECT_EQ(provider.Actions, 1);
}

TEST_F(DisplayTest, DisplayClickRunsTheActionOfItsValue) {
    auto* d = Place(new TRUKDigitsDisplay(nullptr), 0, 0);
    d->MouseEnter();
    EXPECT_EQ(d->Cursor(), 0);
    // The action pin is linked as the value itself, without a separate link to "Action", and is
    // enough to make the display clickable.
    d->Bindings()->LinkAdd(&provider, u"Action", u"DisplayValue");
    // The mouse enters a second time because the link was added after the first entry, which left
    // the cursor at 0.
    d->MouseEnter();
    EXPECT_EQ(d->Cursor(), crHandPoint);
    d->Click();
    EXPECT_EQ(provider.Actions, 1);
}

// ---- Rating

TEST_F(DisplayTest, RatingFillsWholeAndPartStars) {
    auto* r = Place(new TRUKRating(nullptr), 0, 0);
    // Empty black, filled red, automatic green, disabled blue.
    MakeFrames(*r->Skin(), 10, 4, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
    r->SetIndentBetweenFrames(1);
    // Five stars of 10 pixels and four gaps of 1 give a width of 54, with the stars starting at x
    // = 0, 11, 22, 33 and 44.
    EXPECT_EQ(r->BoundsRect(), TRect(0, 0, 54, 4));
    r->Bindings()->LinkAdd(&provider, u"Rating", u"DisplayValue");
    // A mark of 2.5 fills the stars at 0 and 11 and the columns 22 to 26 of the third. So x = 23
    // is red, x = 28 in its right half is empty, and x = 34 is in the empty fourth star.
    provider.Mark = 2.5f;
    provider.Binding()->NotifyPinChanged(u"Rating");

    scenetest::Surface s(60, 4);
    layout.Paint(s.DC());
    EXPECT_EQ(s.At(2, 1), 0xFF0000u);
    EXPECT_EQ(s.At(18, 1), 0xFF0000u);
    EXPECT_EQ(s.At(23, 1), 0xFF0000u) << "the left half of the third star";
    EXPECT_EQ(s.At(28, 1), 0x000000u);
    EXPECT_EQ(s.At(34, 1), 0x000000u);

    // The flag is changed without a notification, so the colour depends on the service being asked
    // again while painting.
    provider.Automatic = true;
    layout.Paint(s.DC());
    EXPECT_EQ(s.At(2, 1), 0x00FF00u) << "an automatic mark in a 350 skin";
    r->SetEnabled(false);
    layout.Paint(s.DC());
    // x = 50 is in the fifth star, which the mark does not reach, so this shows that the disabled
    // frame is used for unfilled stars too.
    EXPECT_EQ(s.At(50, 1), 0x0000FFu);
}

TEST_F(DisplayTest, RatingClickSetsTheMarkByPosition) {
    auto* r = Place(new TRUKRating(nullptr), 0, 0);
    MakeFrames(*r->Skin(), 11, 4, {0, 0xFF0000});
    r->Bindings()->LinkAdd(&provider, u"Rating", u"DisplayValue");
    // The expected marks below are worked out for this width, five frames of 11 with no indent, so
    // the test stops here if it differs.
    ASSERT_EQ(r->GetWidth(), 55);
    // x × 5.5 / 55 = x / 10, halves to even.
    for (Integer x : {0, 54, 25, 35, 14})
        r->MouseUp(mbLeft, {}, x, 1);
    EXPECT_EQ(provider.rating->Sets, (std::vector<float>{0, 5, 2, 4, 1}));
    r->MouseUp(mbRight, {}, 30, 1);
    EXPECT_EQ(provider.rating->Sets.size(), 5u) << "the right button does not rate";

    // Linking an action changes what a left click means: the press and release run the action once
    // and no mark is sent to the service, whose log stays at five.
    r->Bindings()->LinkAdd(&provider, u"Action", u"Action");
    r->MouseDown(mbLeft, {}, 30, 1);
    r->MouseUp(mbLeft, {}, 30, 1);
    EXPECT_EQ(provider.rating->Sets.size(), 5u) << "with an action the click acts";
    EXPECT_EQ(provider.Actions, 1);
}

// ---- Cover art

TEST_F(DisplayTest, CoverDrawsBackgroundPictureAndGlass) {
    auto* c = Place(new TRUKCoverArtDisplay(nullptr), 0, 0);
    // Two frames: background without (black) and with a picture (red); no glass frame.
    MakeFrames(*c->Skin(), 20, 20, {0x000000, 0xFF0000});
    c->SetContentOffsets(TRect(2, 2, 2, 2));
    c->SetBorderColor(TColor(0xFF0000)); // blue (BGR)
    c->Bindings()->LinkAdd(&provider, u"Image", u"DisplayValue");
    // The 20 x 20 frame less 2 pixels on each side leaves 16 x 16 for the picture, which is why it
    // is drawn into (2, 2, 18, 18).
    EXPECT_EQ(c->DisplayGetSize(), TSize(16, 16));
    ComPtr<IRUKBindingClientDisplay> display;
    // The display interface has to be available from the bindings object, not just from the
    // control. The ComPtr releases the reference at the end of the test.
    EXPECT_TRUE(SUCCEEDED(c->Bindings()->QueryInterface(
        IRUKBindingClientDisplay::IID, reinterpret_cast<void**>(display.ReleaseAndGetAddressOf()))));

    scenetest::Surface s(24, 24);
    layout.Paint(s.DC());
    // The samples go inwards: column 0 is the outline, column 1 is between the outline and the
    // offset of 2, and (10, 10) is inside the picture.
    EXPECT_EQ(s.At(0, 5), 0x0000FFu) << "the outline";
    EXPECT_EQ(s.At(1, 5), 0xFF0000u) << "the background with a picture";
    EXPECT_EQ(s.At(10, 10), 0x00FF00u);
    ASSERT_FALSE(provider.image->Drawn.empty());
    EXPECT_EQ(provider.image->Drawn.back(), TRect(2, 2, 18, 18));

    // With no picture the first frame becomes the background, so the centre turns from green to
    // black rather than red.
    provider.image->Assigned = false;
    layout.Paint(s.DC());
    EXPECT_EQ(s.At(10, 10), 0x000000u);

    // The count is taken just before the resize and compared with "greater", so notifications from
    // linking or several from one resize do not matter.
    const int before = provider.image->SizeChanges;
    c->PlaceInfo()->SetSize(TSize(30, 30));
    EXPECT_GT(provider.image->SizeChanges, before);
}

TEST_F(DisplayTest, CoverIsMaskedByTheFourthFrame) {
    auto* c = Place(new TRUKCoverArtDisplay(nullptr), 0, 0);
    // Background black, with a picture dark blue; the glass (frame 2) clear; the mask (frame
    // 3) white, clear in its left half.
    TVUXSkinImage* skin = c->Skin();
    // The pixels are written by hand because MakeFrames makes opaque frames and this skin needs
    // transparent ones. In the strip of 40 columns each frame takes 10.
    skin->BeginUpdate();
    skin->InitializeBitmap(40, 10);
    skin->SetFrameCount(4);
    for (Integer y = 0; y < 10; ++y)
        for (Integer x = 0; x < 40; ++x) {
            TRGBQuad px{0, 0, 0, 255};
            // The second frame gets a half-bright red, distinct from the black first frame, so the
            // result shows which background was used.
            if (x >= 10 && x < 20) px.rgbRed = 0x80;
            // Columns 20 to 29 are the whole glass frame and 30 to 34 the left half of the mask;
            // all of them get zero alpha.
            if ((x >= 20 && x < 30) || (x >= 30 && x < 35)) px = TRGBQuad{0, 0, 0, 0};
            if (x >= 35) px = TRGBQuad{255, 255, 255, 255};
            skin->Bits()[y * 40 + x] = px;
        }
    skin->EndUpdate();
    c->Bindings()->LinkAdd(&provider, u"Image", u"DisplayValue");

    scenetest::Surface s(10, 10);
    layout.Paint(s.DC());
    // Column 2 lies under the clear half of the mask and column 7 under the white half, where the
    // green picture is kept.
    EXPECT_EQ(s.At(2, 5), 0x800000u) << "masked out: the background shows";
    EXPECT_EQ(s.At(7, 5), 0x00FF00u);
}

// ---- Equalizer

class RecordingPainter : public TRUKEqualizerCurvePainter {
public:
    // The painter merely points at the log, so the log has to live for as long as the painter's
    // methods can be called.
    explicit RecordingPainter(std::vector<UnicodeString>* log) : log_(log) {}
    void Paint(HDC, const TSize& size) override { log_->push_back(u"paint " + TSizeText(size)); }
    void MouseDown(TMouseButton, TShiftState, Integer, Integer) override { log_->push_back(u"painter down"); }
    void MouseUp(TMouseButton, TShiftState, Integer, Integer) override { log_->push_back(u"painter up"); }
    static UnicodeString TSizeText(const TSize& s) {
        std::string t = std::to_string(s.cx) + "x" + std::to_string(s.cy);
        // The text holds ASCII digits and an "x", so widening it character by character is enough.
        return UnicodeString(t.begin(), t.end());
    }

private:
    std::vector<UnicodeString>* log_;
};

TEST_F(DisplayTest, EqualizerAnswersItsPainterInPercentOfTheCurve) {
    std::vector<UnicodeString> log;
    // The factory is a global that the control uses while it is being constructed, so it has to be
    // set before the new below.
    rukEqualizerCurvePainterFactory = [&log](IRUKEqualizerCurveData*) {
        return std::make_unique<RecordingPainter>(&log);
    };
    auto* e = Place(new TRUKEqualizerDisplay(nullptr), 0, 0);
    // The lambda refers to the local log, so it is removed at once and no control created later
    // can call it.
    rukEqualizerCurvePainterFactory = nullptr;
    MakeFrames(*e->Skin(), 30, 10, {0x202020});
    ASSERT_TRUE(e->Painter());
    EXPECT_EQ(e->BandLevelGet(2), 0.0f) << "no service yet";
    e->SetColorCurve(TColor(0x0000FF));
    EXPECT_EQ(e->Painter()->ColorCurve, TColor(0x0000FF));

    e->Bindings()->LinkAdd(&provider, u"Curve", u"Action");
    // Levels are fractions from 0 to 1 while the service uses its own band scale, so the expected
    // value goes through the percent conversion and is divided by 100. Band 2 is the one for which
    // the service answers 6.
    EXPECT_FLOAT_EQ(e->BandLevelGet(2), float(SoundOutEqBandToPercent(6.0) / 100.0));
    EXPECT_FLOAT_EQ(e->PreampLevelGet(), float(SoundOutEqBandToPercent(-6.0) / 100.0));
    e->BandLevelSet(3, 0.25f);
    // Band -1 has to be ignored. If it were passed on as a band or as the preamp, Set would hold
    // two entries.
    e->BandLevelSet(-1, 0.25f);
    ASSERT_EQ(provider.curve->Set.size(), 1u) << "only bands are set";
    EXPECT_EQ(provider.curve->Set[0].Band, 3);
    EXPECT_FLOAT_EQ(provider.curve->Set[0].Value, float(SoundOutPercentToEqBand(25.0)));
    // A move is reported through Moving and not as a set; its level 0.5 is converted to 50 percent
    // first.
    e->Moving(smaMoving, 4, 0.5f);
    ASSERT_EQ(provider.curve->MovingLog.size(), 1u);
    EXPECT_FLOAT_EQ(provider.curve->MovingLog[0].Value, float(SoundOutPercentToEqBand(50.0)));

    scenetest::Surface s(40, 20);
    layout.Paint(s.DC());
    // The recording painter draws nothing, so this pixel is the control's own skin under the
    // curve.
    EXPECT_EQ(s.At(5, 5), 0x202020u);
    e->MouseDown(mbLeft, {}, 1, 1);
    e->MouseUp(mbLeft, {}, 1, 1);
    // The single log checks the order across painting and mouse calls, and the size handed to the
    // painter is that of the skin frame.
    EXPECT_EQ(log, (std::vector<UnicodeString>{u"paint 30x10", u"painter down", u"painter up"}));
}

// ---- Gauge

TEST_F(DisplayTest, GaugeFollowsItsValueByTheReactionSpeed) {
    auto* g = Place(new TRUKGauge(nullptr), 0, 0);
    MakeFrames(*g->Skin(), 10, 4, {0, 0xFF0000});
    g->Bindings()->LinkAdd(&provider, u"Int", u"DisplayValue");
    provider.SetInt(150);
    EXPECT_EQ(g->Position(), 100) << "clamped, and the default speed jumps";
    // The position is already at its target; two intervals give the animation time to leave the
    // manager.
    Advance(2 * TRUKAnimationManager::Interval);
    EXPECT_FALSE(RUKAnimationManager()->Contains(g));

    g->SetReactionSpeedLevelDown(10);
    // A speed level of 0 is raised to 1. The rising speed is set apart from the falling one, which
    // alone matters below.
    g->SetReactionSpeedLevelUp(0);
    EXPECT_EQ(g->ReactionSpeedLevelUp(), 1);
    provider.SetInt(0);
    // The first position is read before the clock moves and is already 90, so the first step of 10
    // is taken at once. Nine intervals then bring it from 90 to 0.
    std::vector<Integer> positions{g->Position()};
    for (int i = 0; i < 9; ++i) {
        Advance(TRUKAnimationManager::Interval);
        positions.push_back(g->Position());
    }
    EXPECT_EQ(positions, (std::vector<Integer>{90, 80, 70, 60, 50, 40, 30, 20, 10, 0}));
    // The gauge reaches 0 in the last step above and has left the manager after one more interval.
    Advance(TRUKAnimationManager::Interval);
    EXPECT_FALSE(RUKAnimationManager()->Contains(g));
    // -3 is limited to 0, where the gauge already stands, so no animation is started.
    provider.SetInt(-3);
    EXPECT_FALSE(RUKAnimationManager()->Contains(g)) << "clamped to the same target";
}

TEST_F(DisplayTest, GaugeDrawsItsProgressByKind) {
    auto* g = Place(new TRUKGauge(nullptr), 30, 5);
    MakeFrames(*g->Skin(), 20, 10, {0x000000, 0xFF0000});
    g->SetPosition(25);
    // The rectangles are in control coordinates for a 20 x 10 gauge at 25 percent. Horizontally
    // that is 5 of 20 columns, from the left or, for gkHorizontalI, from the right. Vertically 2.5
    // of 10 rows is cut to 2, counted from the bottom, hence 8 to 10.
    struct Case {
        TRUKGaugeKind Kind;
        TRect Progress;
        TPoint Filled, Empty;
    } cases[] = {
        {gkHorizontal, TRect(0, 0, 5, 10), TPoint(4, 5), TPoint(6, 5)},
        {gkHorizontalI, TRect(15, 0, 20, 10), TPoint(16, 5), TPoint(13, 5)},
        {gkVertical, TRect(0, 8, 20, 10), TPoint(5, 9), TPoint(5, 6)},
    };
    scenetest::Surface s(60, 20);
    for (const Case& c : cases) {
        g->SetKind(c.Kind);
        EXPECT_EQ(g->GetProgressRect(), c.Progress) << int(c.Kind);
        layout.Paint(s.DC());
        // The control was placed at (30, 5), which is added to reach surface coordinates.
        EXPECT_EQ(s.At(30 + c.Filled.X, 5 + c.Filled.Y), 0xFF0000u) << int(c.Kind);
        EXPECT_EQ(s.At(30 + c.Empty.X, 5 + c.Empty.Y), 0x000000u) << int(c.Kind);
    }
    // A sequence shows frame Trunc((5 - 1) x 60 / 100) = 2.
    MakeFrames(*g->Skin(), 20, 10, {0, 0x000001, 0x00FF00, 0x000003, 0x000004});
    // The other frames differ slightly from one another and clearly from frame 2, so choosing a
    // neighbour would fail the check. Rounding up would give frame 3, as 4 x 60 / 100 is 2.4.
    g->SetKind(gkSequence);
    g->SetPosition(60);
    layout.Paint(s.DC());
    EXPECT_EQ(s.At(40, 10), 0x00FF00u);
}

// ---- Skin XML

TEST(DisplaysSkin, TheLayoutCreatesDisplaysByClassName) {
    scenetest::TestHost host;
    // The document name is set before loading and matches the skin document that this test reads.
    host.DocumentName = u"Controls";
    TRUKLayout layout(&host);
    TRUKSkinResources resources;
    // The empty u"" literal joins with the narrow path from the macro and makes the whole literal
    // UTF-16.
    resources.Files().AddFromFile(UnicodeString(u"" ZOLV_TEST_SOURCE_DIR) + u"/data/Controls.xml");
    TRUKSchema schema(&resources);
    layout.LoadFromSkin(&schema);
    TRUKLayoutCustomItem* item = nullptr;
    // A missing item ends the test here, since the lines below depend on it.
    ASSERT_TRUE(layout.Find(u"Displays", item));
    auto* panel = rtl::As<TRUKLayoutContainer>(item);
    ASSERT_TRUE(panel);
    // The controls are then read by index 0 to 6, so the order in the XML matters as well as the
    // number.
    ASSERT_EQ(panel->GetControlCount(), 7);
    auto* text = rtl::As<TRUKTextDisplay>(panel->GetControl(0));
    // rtl::As gives null for another class, so each pointer is checked before its properties are
    // read.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Template(), u"%v kbps");
    EXPECT_EQ(text->Alignment(), taCenter);
    auto* digits = rtl::As<TRUKDigitsDisplay>(panel->GetControl(1));
    ASSERT_TRUE(digits);
    EXPECT_EQ(digits->Digits(), 4);
    auto* time = rtl::As<TRUKTimeDisplay>(panel->GetControl(2));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->Digits(), 6);
    auto* rating = rtl::As<TRUKRating>(panel->GetControl(3));
    ASSERT_TRUE(rating);
    EXPECT_EQ(rating->IndentBetweenFrames(), 2);
    auto* cover = rtl::As<TRUKCoverArtDisplay>(panel->GetControl(4));
    ASSERT_TRUE(cover);
    // Four different offsets would reveal sides that were swapped while reading.
    EXPECT_EQ(cover->ContentOffsets(), TRect(1, 2, 3, 4));
    EXPECT_TRUE(rtl::As<TRUKEqualizerDisplay>(panel->GetControl(5)));
    auto* gauge = rtl::As<TRUKGauge>(panel->GetControl(6));
    ASSERT_TRUE(gauge);
    EXPECT_EQ(gauge->Kind(), gkVertical);
    EXPECT_EQ(gauge->ReactionSpeedLevelDown(), 10);
}

} // namespace
