/*
 * Draws the value displays of a skin: text, digits, time, rating, cover art, equalizer curve and
 * gauge, each from the frames of its skin image. Most of them keep no copy of the value: a change
 * of pin "DisplayValue" only invalidates the control, and the next Draw reads the value or asks
 * for the provider's service through Bindings(). The equalizer takes its curve from pin "Action"
 * instead. The gauge is the exception that stores what it shows, a target and a current position,
 * and the shared animation manager steps one towards the other. Setters that alter the size a
 * control needs call Realign before they invalidate.
 */
#include "shared/skins/scene/RUK.Scene.Controls.Displays.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/vcl/Colors.h"
#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.Styles.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/sound/JEB.Utils.h"

#include <algorithm>
#include <cmath>

ZOLV_DEFINE_ENUM_TYPE(TRUKGaugeKind, gkHorizontal, gkHorizontalI, gkVertical, gkSequence)

namespace {

// Skins of this version and newer draw automatic marks, masked covers and hit-test texts.
constexpr Integer RUKDisplaysVersion350 = 350;

// The characters of a decimal number are plain ASCII, so widening them one by one is a complete
// conversion.
UnicodeString RUKDisplaysIntToText(Integer value) {
    std::string s = std::to_string(value);
    return UnicodeString(s.begin(), s.end());
}

// The width of the text in the font, in pixels.
Integer RUKDisplaysTextWidth(const UnicodeString& text, TRUKFont& font) {
    // A memory DC is enough for measuring, so no window is needed. If none can be made the width
    // counts as 0, and the caller then takes the text as fitting.
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return 0;
    HGDIOBJ old = SelectObject(dc, font.Handle());
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.c_str()), int(text.size()), &size);
    // The old font goes back first, so that the DC is not deleted with the control's font still
    // selected in it.
    SelectObject(dc, old);
    DeleteDC(dc);
    return size.cx;
}

} // namespace

// ---- Custom display

ZOLV_CLASS_IMPL(TRUKCustomDisplayBindings)
ZOLV_CLASS_IMPL(TRUKCustomDisplay)

TRUKCustomDisplayBindings::TRUKCustomDisplayBindings(TRUKCustomDisplay* owner)
    : TRUKControlBindings(owner), display_(owner) {}

void TRUKCustomDisplayBindings::PopulatePins(std::vector<UnicodeString>& pins) {
    TRUKControlBindings::PopulatePins(pins);
    pins.push_back(u"DisplayValue");
}

// The base handles its own pins first. The repaint depends on InvalidateOnDisplayValueChange, so a
// display that needs no redraw for a new value can switch it off.
void TRUKCustomDisplayBindings::PinChanged(const UnicodeString& pin) {
    TRUKControlBindings::PinChanged(pin);
    if (display_ && InvalidateOnDisplayValueChange && vuxCompareTokens(pin, u"DisplayValue"))
        display_->Invalidate(false);
}

// Finds the action in two steps: an action the base can supply wins, and only for pin "Action"
// does the search fall back to the provider behind "DisplayValue".
bool TRUKCustomDisplayBindings::GetServiceAction(const UnicodeString& pin, TRUKBindingLink*& link,
                                                 ComPtr<IUnknown>& service) {
    if (TRUKControlBindings::GetServiceAction(pin, link, service)) return true;
    if (!vuxCompareTokens(pin, u"Action")) return false;
    // A click on a display runs what its value's provider offers.
    ComPtr<IRUKBindingServiceAction> action;
    // The link returned is then the one of "DisplayValue", not of "Action", so that the caller
    // gets the link the service came from.
    if (!GetService(u"DisplayValue", action, &link)) return false;
    service = action;
    return true;
}

TRUKCustomDisplay::TRUKCustomDisplay(TComponent* owner) : TRUKControl(owner) {}

std::unique_ptr<TRUKBindings> TRUKCustomDisplay::CreateBindings() {
    return std::make_unique<TRUKCustomDisplayBindings>(this);
}

// The control's own hint has priority; only when it is empty is the value's provider asked, and
// without a hint service the result is empty.
UnicodeString TRUKCustomDisplay::GetHint() {
    UnicodeString hint = TRUKControl::GetHint();
    if (!hint.empty()) return hint;
    ComPtr<IRUKBindingServiceHint> service;
    if (Bindings()->GetService(u"DisplayValue", service)) return service->GetHint();
    return UnicodeString();
}

// Asks the bindings anew at each call, since an action can also come from the provider of
// "DisplayValue" (see GetServiceAction). Derived displays call it from MouseEnter.
void TRUKCustomDisplay::UpdateActionCursor() {
    SetCursor(Bindings()->HasServiceAction(u"Action") ? crHandPoint : TCursor(0));
}

// ---- Text display

ZOLV_PUBLISHED(TRUKTextDisplay,
               rtl::Prop(u"Alignment", &TRUKTextDisplay::Alignment, &TRUKTextDisplay::SetAlignment)
                   .Default(taLeftJustify),
               rtl::Prop(u"Font", &TRUKControl::Font, &TRUKControl::SetFont),
               rtl::Prop(u"Template", &TRUKTextDisplay::Template, &TRUKTextDisplay::SetTemplate))

TRUKTextDisplay::TRUKTextDisplay(TComponent* owner) : TRUKCustomDisplay(owner) {
    // The starting mode only: HitTestContent looks for htmOpaque, which makes even a label without
    // an action take clicks.
    Skin()->HitTestMode = htmTransparent;
}

void TRUKTextDisplay::SetAlignment(TAlignment value) {
    if (value == alignment_) return;
    alignment_ = value;
    Invalidate(false);
}

void TRUKTextDisplay::SetTemplate(const UnicodeString& value) {
    if (value == template_) return;
    template_ = value;
    // A template without a percent sign is a fixed label, and GetDisplayText then returns it
    // without reading the pin. An empty template does not count as one, so the value is still
    // shown.
    templateIsPlainText_ = !value.empty() && value.find(u'%') == UnicodeString::npos;
    Invalidate(false);
}

// An unreadable value gives an empty text even when the template has fixed words around its
// placeholder, so nothing is drawn in that case.
UnicodeString TRUKTextDisplay::GetDisplayText() {
    if (templateIsPlainText_) return template_;
    UnicodeString text;
    if (!Bindings()->DataGetAsText(u"DisplayValue", text)) return UnicodeString();
    return rukFormatValue(template_, text);
}

void TRUKTextDisplay::Draw(HDC canvas) {
    const TRect r = GetClientRect();
    TVUXSkinImage* skin = Skin();
    skin->Draw(canvas, r, 0, Byte(255));
    const UnicodeString text = GetDisplayText();
    if (!text.empty()) rukTextDraw(canvas, r, text, *Font(), alignment_, taVerticalCenter, true, clDefault);
    // Frame 1 lies over the text (a gloss), unless it is the hit mask.
    const bool maskFrame = skin->HitTestMode == htmMask && skin->HitTestMaskFrameIndex == 1;
    if (skin->FrameCount() > 1 && !maskFrame) skin->Draw(canvas, r, 1, Byte(255));
}

// When neither the control nor the provider has a hint, a text wider than the control becomes its
// own hint, so that a cut-off title can be read in full.
UnicodeString TRUKTextDisplay::GetHint() {
    UnicodeString hint = TRUKCustomDisplay::GetHint();
    if (!hint.empty()) return hint;
    const UnicodeString text = GetDisplayText();
    if (!text.empty() && RUKDisplaysTextWidth(text, *Font()) > GetWidth()) return text;
    return UnicodeString();
}

bool TRUKTextDisplay::HitTestContent(TRUKHitTestInfo& info) {
    if (!Skin()->GetEmpty() && GetSkinVersion() >= RUKDisplaysVersion350)
        return TRUKControl::HitTestContent(info);
    // A plain text without action lets clicks through to the layout below.
    return info.ForHint || Bindings()->HasServiceAction(u"Action") || Skin()->HitTestMode == htmOpaque;
}

void TRUKTextDisplay::MouseEnter() {
    TRUKCustomDisplay::MouseEnter();
    UpdateActionCursor();
}

// ---- Digits display

ZOLV_PUBLISHED(TRUKDigitsDisplay,
               rtl::Prop(u"Digits", &TRUKDigitsDisplay::Digits, &TRUKDigitsDisplay::SetDigits),
               rtl::Prop(u"IndentBetweenDigits", &TRUKDigitsDisplay::IndentBetweenDigits,
                         &TRUKDigitsDisplay::SetIndentBetweenDigits)
                   .Default(0))

TRUKDigitsDisplay::TRUKDigitsDisplay(TComponent* owner) : TRUKCustomDisplay(owner) {}

void TRUKDigitsDisplay::SetDigits(Integer value) {
    // At least one digit: ValidateDisplayTextLength takes digits - 1 characters of a long text,
    // which would wrap around for 0.
    value = std::max<Integer>(value, 1);
    if (value == digits_) return;
    digits_ = value;
    Realign();
    Invalidate(false);
}

void TRUKDigitsDisplay::SetIndentBetweenDigits(Integer value) {
    // Digits may overlap, but each keeps at least one column of its own.
    value = std::max<Integer>(value, 1 - Skin()->GetFrameWidth());
    if (value == indentBetweenDigits_) return;
    indentBetweenDigits_ = value;
    Realign();
    Invalidate(false);
}

// Unlike a value of 0, which shows as "0", an unreadable value gives an empty text, which the
// padding later turns into blanks.
UnicodeString TRUKDigitsDisplay::GetDisplayText() {
    Integer value = 0;
    if (!Bindings()->DataGetAsInteger(u"DisplayValue", value)) return UnicodeString();
    return RUKDisplaysIntToText(value);
}

// Makes the text exactly as long as the number of digits. With three digits "7" becomes "  7",
// "-123" drops its sign and becomes "123", and "1234" becomes "12-", the closing minus marking
// that the number did not fit.
UnicodeString TRUKDigitsDisplay::ValidateDisplayTextLength(const UnicodeString& text) const {
    const std::size_t digits = std::size_t(digits_);
    if (text.size() < digits) return UnicodeString(digits - text.size(), u' ') + text;
    if (text.size() == digits) return text;
    if (text.size() == digits + 1 && (text[0] == u'+' || text[0] == u'-')) return text.substr(1);
    return text.substr(0, digits - 1) + u"-";
}

void TRUKDigitsDisplay::Draw(HDC canvas) {
    const UnicodeString text = ValidateDisplayTextLength(GetDisplayText());
    const TSize frame = Skin()->GetFrameSize();
    const UnicodeString characters(Characters);
    Integer x = 0;
    for (WideChar ch : text) {
        const std::size_t found = characters.find(ch);
        // The position of a character in Characters is its frame number in the skin; a character
        // not listed there is drawn with frame 0.
        const Integer index = found == UnicodeString::npos ? 0 : Integer(found);
        Skin()->Draw(canvas, TRect(x, 0, x + frame.cx, frame.cy), index, Byte(255));
        // With a negative indent the next digit starts inside this one and is drawn over its right
        // edge.
        x += frame.cx + indentBetweenDigits_;
    }
}

TRUKConstraints TRUKDigitsDisplay::GetConstraints() {
    const TSize frame = Skin()->GetFrameSize();
    TRUKConstraints c;
    // Minimum and maximum are equal, so the skin and the digit count fix the size. Six digits of
    // 10 pixels with an indent of 2 need 6 × 10 + 5 × 2 = 70 pixels; the indent lies only between
    // digits.
    c.MinWidth = digits_ * frame.cx + (digits_ - 1) * indentBetweenDigits_;
    c.MaxWidth = c.MinWidth;
    c.MinHeight = frame.cy;
    c.MaxHeight = frame.cy;
    return c;
}

void TRUKDigitsDisplay::MouseEnter() {
    TRUKCustomDisplay::MouseEnter();
    UpdateActionCursor();
}

// ---- Time display

ZOLV_CLASS_IMPL(TRUKTimeDisplay)

namespace {

// Adds pin "Flashing", which blinks the separators of the time. The base still repaints for
// "DisplayValue".
class RUKDisplaysTimeBindings : public TRUKCustomDisplayBindings {
public:
    explicit RUKDisplaysTimeBindings(TRUKTimeDisplay* owner)
        : TRUKCustomDisplayBindings(owner), time_(owner) {}
    void PopulatePins(std::vector<UnicodeString>& pins) override {
        TRUKCustomDisplayBindings::PopulatePins(pins);
        pins.push_back(u"Flashing");
    }
    void PinChanged(const UnicodeString& pin) override {
        TRUKCustomDisplayBindings::PinChanged(pin);
        // An unbound or unreadable pin counts as false, which leaves the separators visible.
        if (vuxCompareTokens(pin, u"Flashing")) time_->SetHideDots(DataGetAsBooleanDef(u"Flashing", false));
    }

private:
    TRUKTimeDisplay* time_;
};

} // namespace

TRUKTimeDisplay::TRUKTimeDisplay(TComponent* owner) : TRUKDigitsDisplay(owner) {
    // Six cells hold minutes and seconds; hours appear only once the digit count is raised (see
    // GetDisplayText).
    SetDigits(6);
}

std::unique_ptr<TRUKBindings> TRUKTimeDisplay::CreateBindings() {
    return std::make_unique<RUKDisplaysTimeBindings>(this);
}

void TRUKTimeDisplay::SetHideDots(bool value) {
    if (value == hideDots_) return;
    hideDots_ = value;
    Invalidate(false);
}

UnicodeString TRUKTimeDisplay::GetDisplayText() {
    Integer seconds = 0;
    if (!Bindings()->DataGetAsInteger(u"DisplayValue", seconds)) return UnicodeString();
    // Hours need room: eight digits or more for a positive time, nine for a negative one, whose
    // minus sign takes a cell. So 3600 seconds are shown with hours at eight digits, but as
    // minutes and seconds at six.
    const bool hours = Digits() > (seconds < 0 ? 8 : 7);
    const TVUXFormatTimeParts parts = hours ? TVUXFormatTimeParts{ftpHours, ftpMinutes, ftpSeconds}
                                            : TVUXFormatTimeParts{ftpMinutes, ftpSeconds};
    // A hidden separator is replaced by a space and not left out, so the text keeps its length and
    // the digits do not jump while it blinks.
    return TVUXTimeFormat::FormatEx(float(seconds), parts, hideDots_ ? u" " : u":", false);
}

// ---- Rating

ZOLV_PUBLISHED(TRUKRating, rtl::Prop(u"IndentBetweenFrames", &TRUKRating::IndentBetweenFrames,
                                     &TRUKRating::SetIndentBetweenFrames)
                               .Default(0))

TRUKRating::TRUKRating(TComponent* owner) : TRUKCustomDisplay(owner) {
    SetStyles(Styles() + csAdjustToSkin);
    SetCursor(crHandPoint);
}

void TRUKRating::SetIndentBetweenFrames(Integer value) {
    if (value == indentBetweenFrames_) return;
    indentBetweenFrames_ = value;
    Realign();
    Invalidate(false);
}

// Prefers the rating service, which can return fractions and tell an automatic mark from one the
// user gave. Without it the pin's integer serves as the mark, never as an automatic one, and 0
// stands for a missing value.
float TRUKRating::GetMark(bool& automatic) {
    automatic = false;
    ComPtr<IRUKBindingServiceRating> rating;
    if (Bindings()->GetService(u"DisplayValue", rating)) return rating->RatingGet(automatic);
    return float(Bindings()->DataGetAsIntegerDef(u"DisplayValue", 0));
}

// Writing works through the rating service alone: a mark read from a plain integer pin cannot be
// changed by a click.
void TRUKRating::SetMark(float value) {
    ComPtr<IRUKBindingServiceRating> rating;
    if (Bindings()->GetService(u"DisplayValue", rating)) rating->RatingSet(value);
}

// The one place that lays out the stars; GetConstraints must add up to the same width, or the last
// star would be cut off or leave a gap.
TRect TRUKRating::CellRect(Integer index) const {
    const TSize frame = Skin()->GetFrameSize();
    const Integer x = index * (frame.cx + indentBetweenFrames_);
    return TRect(x, 0, x + frame.cx, frame.cy);
}

void TRUKRating::Draw(HDC canvas) {
    TVUXSkinImage* skin = Skin();
    bool automatic = false;
    const float mark = GetMark(automatic);
    // Frame 0 is an empty star, 1 a filled one, 2 a filled one of an automatic mark and 3 a
    // disabled one. Skins older than 350 show automatic marks with frame 1.
    const Integer fill = GetSkinVersion() >= RUKDisplaysVersion350 && automatic ? 2 : 1;
    for (Integer i = 0; i < Stars; ++i) {
        const TRect cell = CellRect(i);
        if (!Enabled())
            skin->Draw(canvas, cell, 3, Byte(255));
        else if (float(i + 1) <= mark)
            skin->Draw(canvas, cell, fill, Byte(255));
        else if (mark <= float(i))
            skin->Draw(canvas, cell, 0, Byte(255));
        else {
            // Only the star the mark ends in gets here. For a mark of 2.5 and stars 16 pixels
            // wide, stars 0 and 1 are full and star 2 is split 0.5 × 16 = 8 pixels from its left
            // edge.
            const Integer split = cell.Left + Integer(std::lround((mark - float(i)) * float(cell.Width())));
            // Both halves are drawn against the whole cell and merely clipped, so the filled and
            // the empty picture meet at the split without being squeezed.
            skin->DrawClipped(canvas, TRect(cell.Left, cell.Top, split, cell.Bottom), cell, fill, Byte(255));
            skin->DrawClipped(canvas, TRect(split, cell.Top, cell.Right, cell.Bottom), cell, 0, Byte(255));
        }
    }
}

TRUKConstraints TRUKRating::GetConstraints() {
    const TSize frame = Skin()->GetFrameSize();
    TRUKConstraints c;
    c.MinWidth = Stars * frame.cx + (Stars - 1) * indentBetweenFrames_;
    c.MaxWidth = c.MinWidth;
    c.MinHeight = frame.cy;
    c.MaxHeight = frame.cy;
    return c;
}

// The whole rectangle takes the mouse, including gaps between stars and transparent parts of the
// skin, so that any point of the row can set a mark.
bool TRUKRating::HitTestContent(TRUKHitTestInfo& info) {
    (void)info;
    return true;
}

void TRUKRating::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKCustomDisplay::MouseUp(button, shift, x, y);
    // Only the left button rates: the right one opens the context menu.
    if (button != mbLeft || GetWidth() <= 0 || Bindings()->HasServiceAction(u"Action")) return;
    // The factor leaves a strip at the left that clears the mark. At a width of 110 pixels, x = 5
    // gives 0.25 and so 0, x = 15 gives 0.75 and so 1, and x = 40 gives 2. The clamp covers a
    // release outside the control, where x can be negative or beyond the width.
    const double mark = std::nearbyint(double(x) * 5.5 / double(GetWidth()));
    SetMark(float(std::clamp(mark, 0.0, double(Stars))));
}

// ---- Cover-art display

ZOLV_PUBLISHED(TRUKCoverArtDisplay,
               rtl::Prop(u"BorderColor", &TRUKCoverArtDisplay::BorderColor,
                         &TRUKCoverArtDisplay::SetBorderColor)
                   .Default(TColor(0))
                   .Type(vcl::ColorType()),
               rtl::Prop(u"ContentOffsets", &TRUKCoverArtDisplay::ContentOffsets,
                         &TRUKCoverArtDisplay::SetContentOffsets))

TRUKCoverArtDisplay::TRUKCoverArtDisplay(TComponent* owner) : TRUKCustomDisplay(owner) {}

TRUKCoverArtDisplay::~TRUKCoverArtDisplay() = default;

bool TRUKCoverArtDisplay::GetImageService(ComPtr<IRUKBindingServiceImage>& service) {
    // Asked each time, never kept: a provider frees its services when it goes, whoever holds
    // them.
    return Bindings()->GetService(u"DisplayValue", service);
}

void TRUKCoverArtDisplay::SetBorderColor(TColor value) {
    if (value == borderColor_) return;
    borderColor_ = value;
    Invalidate(false);
}

void TRUKCoverArtDisplay::SetContentOffsets(const TRect& value) {
    if (value == contentOffsets_) return;
    contentOffsets_ = value;
    Invalidate(false);
}

// Two conditions in one: a provider may offer the image service and still have no picture at the
// moment.
bool TRUKCoverArtDisplay::GetImageAssigned() {
    ComPtr<IRUKBindingServiceImage> image;
    return GetImageService(image) && image->ImageIsAssigned();
}

// The four offsets are margins counted inwards from each side, not a rectangle in client
// coordinates. In a 200 by 200 control, offsets of 5, 5, 10 and 10 leave the area from (5, 5) to
// (190, 190).
TRect TRUKCoverArtDisplay::GetImageRect() const {
    const TRect c = GetClientRect();
    return TRect(c.Left + contentOffsets_.Left, c.Top + contentOffsets_.Top, c.Right - contentOffsets_.Right,
                 c.Bottom - contentOffsets_.Bottom);
}

TSize TRUKCoverArtDisplay::DisplayGetSize() {
    const TRect r = GetImageRect();
    // Margins larger than the control would make the size negative, so it is cut off at 0.
    return TSize(std::max<Integer>(r.Width(), 0), std::max<Integer>(r.Height(), 0));
}

void TRUKCoverArtDisplay::BoundsChanged() {
    TRUKCustomDisplay::BoundsChanged();
    ComPtr<IRUKBindingServiceImage> image;
    // Sent after the base call, so that the provider is told once the control has dealt with its
    // new bounds.
    if (GetImageService(image)) image->ImageClientDisplaySizeChanged();
}

void TRUKCoverArtDisplay::DrawBackground(HDC canvas) {
    // Frame 1 is the background behind a picture, frame 0 the one for no picture; a skin with a
    // single frame uses 0 for both.
    const Integer frame = GetImageAssigned() && Skin()->FrameCount() > 1 ? 1 : 0;
    Skin()->Draw(canvas, GetClientRect(), frame, Byte(255));
}

void TRUKCoverArtDisplay::DrawContent(HDC canvas) {
    const TRect r = GetImageRect();
    ComPtr<IRUKBindingServiceImage> image;
    // An empty picture area is left out here, before a layer is allocated or the provider is asked
    // to draw.
    if (!GetImageService(image) || !image->ImageIsAssigned() || r.IsEmpty()) return;
    if (Skin()->FrameCount() > 3 && GetSkinVersion() >= RUKDisplaysVersion350) {
        // Frame 3's alpha is the picture's shape (rounded corners, say).
        TVUXAlphaLayer layer(GetWidth(), GetHeight());
        if (layer.GetEmpty()) return;
        Skin()->Draw(layer.Handle(), layer.GetClientRect(), 3, Byte(255));
        // GDI batches its calls, so the drawing must be finished before the layer's pixels are
        // read directly; the second flush does the same for the picture.
        GdiFlush();
        std::vector<Byte> alpha = layer.AlphaChannelStore();
        image->ImageDraw(layer.Handle(), r);
        GdiFlush();
        // Drawing the picture may overwrite the alpha left by frame 3, so the saved values are put
        // back. The colours must be multiplied by that alpha only afterwards, as alpha blending
        // expects premultiplied pixels.
        layer.AlphaChannelRestore(alpha);
        layer.Premultiply();
        layer.DrawAlphaBlend(canvas, TPoint(0, 0));
    } else {
        image->ImageDraw(canvas, r);
    }
}

// The top layer: frame 2 of the skin if it has one, otherwise a plain frame in BorderColor, which
// therefore has no effect on skins with three or more frames.
void TRUKCoverArtDisplay::DrawCoverGlass(HDC canvas) {
    if (Skin()->FrameCount() > 2)
        Skin()->Draw(canvas, GetClientRect(), 2, Byte(255));
    else
        GpFrame(canvas, GetClientRect(), borderColor_, Byte(255));
}

// The order is that of the layers, from back to front: the glass or border has to come last to lie
// over the picture.
void TRUKCoverArtDisplay::Draw(HDC canvas) {
    DrawBackground(canvas);
    DrawContent(canvas);
    DrawCoverGlass(canvas);
}

void TRUKCoverArtDisplay::MouseEnter() {
    TRUKCustomDisplay::MouseEnter();
    UpdateActionCursor();
}

// ---- Equalizer display

ZOLV_PUBLISHED(TRUKEqualizerDisplay,
               rtl::Prop(u"ColorCurve", &TRUKEqualizerDisplay::ColorCurve,
                         &TRUKEqualizerDisplay::SetColorCurve)
                   .Type(vcl::ColorType()),
               rtl::Prop(u"ColorPreamp", &TRUKEqualizerDisplay::ColorPreamp,
                         &TRUKEqualizerDisplay::SetColorPreamp)
                   .Type(vcl::ColorType()))

namespace {

// The curve comes from pin "Action", so a change of that pin must repaint as well; the base does
// so for "DisplayValue" only.
class RUKDisplaysEqualizerBindings : public TRUKCustomDisplayBindings {
public:
    explicit RUKDisplaysEqualizerBindings(TRUKEqualizerDisplay* owner)
        : TRUKCustomDisplayBindings(owner), equalizer_(owner) {}
    void PinChanged(const UnicodeString& pin) override {
        TRUKCustomDisplayBindings::PinChanged(pin);
        if (vuxCompareTokens(pin, u"Action")) equalizer_->Invalidate(false);
    }

private:
    TRUKEqualizerDisplay* equalizer_;
};

} // namespace

TRUKEqualizerDisplay::TRUKEqualizerDisplay(TComponent* owner) : TRUKCustomDisplay(owner) {
    SetStyles(Styles() + csAdjustToSkin);
    // The painter is optional. Without a factory, or when it returns none, the control draws just
    // its skin and leaves the mouse to the base class, which is why each use of painter_ is
    // checked.
    if (rukEqualizerCurvePainterFactory) painter_ = rukEqualizerCurvePainterFactory(this);
    if (painter_) {
        painter_->ColorCurve = colorCurve_;
        painter_->ColorPreamp = colorPreamp_;
    }
}

TRUKEqualizerDisplay::~TRUKEqualizerDisplay() = default;

std::unique_ptr<TRUKBindings> TRUKEqualizerDisplay::CreateBindings() {
    return std::make_unique<RUKDisplaysEqualizerBindings>(this);
}

bool TRUKEqualizerDisplay::GetCurveService(ComPtr<IRUKBindingServiceActionEqCurve>& service) {
    // Asked each time, never kept (see the cover display).
    return Bindings()->GetService(u"Action", service);
}

// The painter holds its own copy of each colour, so both copies are set together.
void TRUKEqualizerDisplay::SetColorCurve(TColor value) {
    colorCurve_ = value;
    if (painter_) painter_->ColorCurve = value;
    Invalidate(false);
}

void TRUKEqualizerDisplay::SetColorPreamp(TColor value) {
    colorPreamp_ = value;
    if (painter_) painter_->ColorPreamp = value;
    Invalidate(false);
}

// Levels are fractions of the percent scale: a band at 75 percent reads as 0.75, and BandLevelSet
// multiplies by 100 again before converting back. Without a curve service the level is 0.
float TRUKEqualizerDisplay::BandLevelGet(Integer band) {
    ComPtr<IRUKBindingServiceActionEqCurve> curve;
    return GetCurveService(curve) ? float(SoundOutEqBandToPercent(curve->GetBandValue(band)) / 100.0) : 0.0f;
}

float TRUKEqualizerDisplay::PreampLevelGet() {
    ComPtr<IRUKBindingServiceActionEqCurve> curve;
    return GetCurveService(curve) ? float(SoundOutEqBandToPercent(curve->GetPreampValue()) / 100.0) : 0.0f;
}

void TRUKEqualizerDisplay::BandLevelSet(Integer band, float level) {
    ComPtr<IRUKBindingServiceActionEqCurve> curve;
    if (band >= 0 && GetCurveService(curve))
        curve->SetBandValue(band, float(SoundOutPercentToEqBand(double(level) * 100.0)));
}

// Passes a step of a slider movement on to the provider, with the value converted as in
// BandLevelSet and the control's place on the screen. It does not set the band value itself.
void TRUKEqualizerDisplay::Moving(TVUXSliderMovingState state, Integer band, float level) {
    ComPtr<IRUKBindingServiceActionEqCurve> curve;
    if (GetCurveService(curve))
        curve->Moving(state, band, GetScreenRect(), float(SoundOutPercentToEqBand(double(level) * 100.0)));
}

void TRUKEqualizerDisplay::Draw(HDC canvas) {
    Skin()->Draw(canvas, GetClientRect(), 0, Byte(255));
    if (painter_) painter_->Paint(canvas, TSize(GetWidth(), GetHeight()));
}

void TRUKEqualizerDisplay::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKCustomDisplay::MouseDown(button, shift, x, y);
    if (painter_) painter_->MouseDown(button, shift, x, y);
}

void TRUKEqualizerDisplay::MouseMove(TShiftState shift, Integer x, Integer y) {
    TRUKCustomDisplay::MouseMove(shift, x, y);
    if (painter_) painter_->MouseMove(shift, x, y);
}

void TRUKEqualizerDisplay::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // The painter gets the release before the base does, the reverse of MouseDown, where the base
    // comes first.
    if (painter_) painter_->MouseUp(button, shift, x, y);
    TRUKCustomDisplay::MouseUp(button, shift, x, y);
}

// ---- Gauge

ZOLV_PUBLISHED(TRUKGauge, rtl::Prop(u"Kind", &TRUKGauge::Kind, &TRUKGauge::SetKind).Default(gkHorizontal),
               rtl::Prop(u"ReactionSpeedLevelDown", &TRUKGauge::ReactionSpeedLevelDown,
                         &TRUKGauge::SetReactionSpeedLevelDown)
                   .Default(100),
               rtl::Prop(u"ReactionSpeedLevelUp", &TRUKGauge::ReactionSpeedLevelUp,
                         &TRUKGauge::SetReactionSpeedLevelUp)
                   .Default(100))

namespace {

// Pushes the value into the gauge as it changes instead of having Draw read it, because the gauge
// needs a target to move towards. A missing value counts as 0.
class RUKDisplaysGaugeBindings : public TRUKControlBindings {
public:
    explicit RUKDisplaysGaugeBindings(TRUKGauge* owner) : TRUKControlBindings(owner), gauge_(owner) {}
    void PopulatePins(std::vector<UnicodeString>& pins) override {
        TRUKControlBindings::PopulatePins(pins);
        pins.push_back(u"DisplayValue");
    }
    void PinChanged(const UnicodeString& pin) override {
        TRUKControlBindings::PinChanged(pin);
        if (vuxCompareTokens(pin, u"DisplayValue"))
            gauge_->SetPosition(DataGetAsIntegerDef(u"DisplayValue", 0));
    }

private:
    TRUKGauge* gauge_;
};

} // namespace

TRUKGauge::TRUKGauge(TComponent* owner) : TRUKControl(owner) {}

TRUKGauge::~TRUKGauge() {
    StopAnimation();
}

void TRUKGauge::BeforeDestruction() {
    // The animation manager keeps plain pointers, so the gauge must leave its list before it goes.
    // This happens here, before the teardown starts, and once more in the destructor.
    StopAnimation();
    TRUKControl::BeforeDestruction();
}

std::unique_ptr<TRUKBindings> TRUKGauge::CreateBindings() {
    return std::make_unique<RUKDisplaysGaugeBindings>(this);
}

void TRUKGauge::SetKind(TRUKGaugeKind value) {
    if (value == kind_) return;
    kind_ = value;
    Realign();
    Invalidate(false);
}

void TRUKGauge::SetReactionSpeed(Integer index, Integer value) {
    if (index < 0 || index > 1) return;
    // Index 0 is the speed downwards, 1 the speed upwards, in points per step. The lower limit of
    // 1 matters: with 0 no step would change the position, and the animation would end short of
    // its target.
    reactionSpeed_[index] = std::clamp<Integer>(value, 1, 100);
}

void TRUKGauge::StopAnimation() {
    // The manager is nil once it has been freed at exit, and a gauge may be destroyed after that.
    // Also called when the gauge is not being animated.
    if (TRUKAnimationManager* m = RUKAnimationManager()) m->Remove(this);
}

// Takes the first step at once and leaves the rest to the manager. From 0 to 100 at an upward
// speed of 30 the gauge shows 30 immediately, then 60, 90 and 100 on the next three ticks; the
// fourth finds nothing to do and removes it.
void TRUKGauge::SetPosition(Integer value) {
    value = std::clamp<Integer>(value, 0, 100);
    // Compared with the target, not the position shown, so repeating a value does not disturb a
    // movement under way.
    if (value == targetPosition_) return;
    StopAnimation();
    targetPosition_ = value;
    // A new target equal to the position already shown needs no animation. A gauge being destroyed
    // must not enter the list again, as the manager would be left with a dangling pointer.
    if (InternalSetPosition(targetPosition_) && !ControlDestroying())
        if (TRUKAnimationManager* m = RUKAnimationManager()) m->Add(this);
}

// Moves one step towards the target without passing it; false means that the position is already
// there, which ends the animation in ProcessFrame.
bool TRUKGauge::InternalSetPosition(Integer target) {
    Integer next = position_;
    if (target > position_)
        next = std::min(target, position_ + reactionSpeed_[1]);
    else if (target < position_)
        next = std::max(target, position_ - reactionSpeed_[0]);
    if (next == position_) return false;
    position_ = next;
    Invalidate(false);
    return true;
}

bool TRUKGauge::ProcessFrame() {
    if (InternalSetPosition(targetPosition_)) return true;
    StopAnimation();
    return false;
}

// The filled part grows from the left by default, from the right for gkHorizontalI and from the
// bottom for gkVertical. At a height of 50 and position 30 the top is 50 × 70 / 100 = 35, which
// leaves the lowest 15 pixels filled.
TRect TRUKGauge::GetProgressRect() const {
    const Integer w = GetWidth(), h = GetHeight();
    switch (kind_) {
    case gkHorizontalI:
        return TRect(MulDiv(w, 100 - position_, 100), 0, w, h);
    case gkVertical:
        return TRect(0, MulDiv(h, 100 - position_, 100), w, h);
    default:
        return TRect(0, 0, MulDiv(w, position_, 100), h);
    }
}

void TRUKGauge::Draw(HDC canvas) {
    TVUXSkinImage* skin = Skin();
    const TRect r = GetClientRect();
    if (kind_ == gkSequence) {
        const Integer count = std::max<Integer>(skin->FrameCount(), 1);
        // Spreads 0 to 100 over the frames, rounding down, so the last frame appears only at 100.
        // With 11 frames, position 55 gives 10 × 55 / 100 = 5. At least one frame is assumed,
        // which keeps the index from going negative.
        skin->Draw(canvas, r, Integer((Int64(count) - 1) * position_ / 100), Byte(255));
        return;
    }
    skin->Draw(canvas, r, 0, Byte(255));
    const TRect progress = GetProgressRect();
    // Frame 1 is laid out over the whole control and clipped to the progress, so the filled
    // picture is uncovered rather than stretched as the value grows.
    if (!progress.IsEmpty()) skin->DrawClipped(canvas, progress, r, 1, Byte(255));
}

// Only the concrete displays are registered; TRUKCustomDisplay serves as their base and is left
// out.
ZOLV_REGISTER_CLASS(TRUKTextDisplay)
ZOLV_REGISTER_CLASS(TRUKDigitsDisplay)
ZOLV_REGISTER_CLASS(TRUKTimeDisplay)
ZOLV_REGISTER_CLASS(TRUKRating)
ZOLV_REGISTER_CLASS(TRUKCoverArtDisplay)
ZOLV_REGISTER_CLASS(TRUKEqualizerDisplay)
ZOLV_REGISTER_CLASS(TRUKGauge)
