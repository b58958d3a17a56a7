/*
 * Draws live audio visuals on skinned controls: spectrum bars with falling peaks, a picture
 * display that slides and fades between a logo and a visual, and two scrolling history displays.
 * Sound data enters through VisualDataChanged, which updates stored heights or pixels and calls
 * Invalidate; Draw then paints from that state. The picture display instead pulls its image from a
 * binding service during Draw, and an animation manager steps its transitions. The history
 * displays share one scrolling buffer and differ only in how BuildDataColumn fills the newest
 * column.
 */
#include "shared/skins/scene/RUK.Scene.Controls.Visuals.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/Colors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZOLV_DEFINE_ENUM_TYPE(TRUKSpectrumOrientation, soTop, soBottom)
ZOLV_DEFINE_ENUM_TYPE(TRUKSignalSource, ssCommon, ssLeft, ssRight)

bool UseVisualDisplayAnimation = true;
bool UseSpectrumAnimation = true;

// Read again on every data update, so a change of the flag takes effect with the next
// VisualDataChanged.
bool rukUseSpectrumAnimation() {
    return UseSpectrumAnimation;
}

// Checked only when a transition is about to start; one already running plays to its end.
bool rukUseVisualDisplayAnimation() {
    return UseVisualDisplayAnimation;
}

namespace {

void rukVisualsFill(HDC dc, const TRect& r, TColor color) {
    if (r.Right <= r.Left || r.Bottom <= r.Top) return;
    HBRUSH brush = CreateSolidBrush(COLORREF(ColorToRGB(color)));
    RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

// An ARGB colour as a premultiplied pixel.
TRGBQuad rukVisualsPremultiplied(Cardinal argb) {
    // Adding 127 before the division rounds to nearest. For 0x80FF0000, a is 128 and red becomes
    // (255 * 128 + 127) / 255 = 128. The result is listed blue first, the member order of
    // TRGBQuad.
    const Cardinal a = argb >> 24;
    auto channel = [a](Cardinal v) { return Byte((v * a + 127) / 255); };
    return TRGBQuad{channel(argb & 0xFF), channel((argb >> 8) & 0xFF), channel((argb >> 16) & 0xFF), Byte(a)};
}

// The source at alpha over the destination, both premultiplied.
TRGBQuad rukVisualsBlend(const TRGBQuad& dst, const TRGBQuad& src, Cardinal alpha) {
    // Alpha scales the source's own alpha as well, and the destination keeps what remains of 255.
    // Opaque white over opaque black at alpha 128 gives colour 128 and alpha 128 + 127 = 255, so
    // an opaque base stays opaque.
    auto scale = [alpha](Byte v) { return Cardinal(v) * alpha / 255; };
    const Cardinal sa = scale(src.rgbReserved);
    auto mix = [&](Byte d, Byte s) {
        return Byte(std::min<Cardinal>(255, scale(s) + Cardinal(d) * (255 - sa) / 255));
    };
    return TRGBQuad{mix(dst.rgbBlue, src.rgbBlue), mix(dst.rgbGreen, src.rgbGreen),
                    mix(dst.rgbRed, src.rgbRed), mix(dst.rgbReserved, src.rgbReserved)};
}

// "DisplayValue" does not repaint: the records do.
class RUKVisualsQuietBindings : public TRUKCustomDisplayBindings {
public:
    explicit RUKVisualsQuietBindings(TRUKCustomDisplay* owner) : TRUKCustomDisplayBindings(owner) {
        InvalidateOnDisplayValueChange = false;
    }
};

// Has the display look up its image again whenever the services come, go or the "DisplayValue" pin
// changes. The inherited handler runs first each time, so the lookup happens after the base class
// has dealt with the change.
class RUKVisualsDisplayBindings : public TRUKCustomDisplayBindings {
public:
    explicit RUKVisualsDisplayBindings(TRUKVisualDisplay* owner)
        : TRUKCustomDisplayBindings(owner), display_(owner) {}
    void ServicesInitialize() override {
        TRUKCustomDisplayBindings::ServicesInitialize();
        display_->UpdateImageService();
    }
    void ServicesFinalize() override {
        TRUKCustomDisplayBindings::ServicesFinalize();
        display_->UpdateImageService();
    }
    void PinChanged(const UnicodeString& pin) override {
        TRUKCustomDisplayBindings::PinChanged(pin);
        if (vuxCompareTokens(pin, u"DisplayValue")) display_->UpdateImageService();
    }

private:
    // A plain back pointer, not owned: the display passes itself in from CreateBindings.
    TRUKVisualDisplay* display_;
};

} // namespace

// ---- Spectrum

ZOLV_PUBLISHED(
    TRUKSpectrumDisplay,
    rtl::Prop(u"Color", &TRUKSpectrumDisplay::Color, &TRUKSpectrumDisplay::SetColor)
        .Type(vcl::ColorType())
        .Default(TColor(0xFFFFFF)),
    rtl::Prop(u"ColumnsCount", &TRUKSpectrumDisplay::RequestedColumnsCount,
              &TRUKSpectrumDisplay::SetColumnsCount)
        .Default(Integer(20)),
    rtl::Prop(u"ColumnsIndent", &TRUKSpectrumDisplay::ColumnsIndent, &TRUKSpectrumDisplay::SetColumnsIndent)
        .Default(Integer(1)),
    rtl::Prop(u"DisablePeaks", &TRUKSpectrumDisplay::DisablePeaks, &TRUKSpectrumDisplay::SetDisablePeaks)
        .Default(false),
    rtl::Prop(u"Orientation", &TRUKSpectrumDisplay::Orientation, &TRUKSpectrumDisplay::SetOrientation)
        .Default(soTop),
    rtl::Prop(u"PeakColor", &TRUKSpectrumDisplay::PeakColor, &TRUKSpectrumDisplay::SetPeakColor)
        .Type(vcl::ColorType())
        .Default(TColor(0x00FFFF)),
    rtl::Prop(u"PeakColumns", &TRUKSpectrumDisplay::PeakColumns),
    rtl::Prop(u"PeakLimits", &TRUKSpectrumDisplay::PeakLimits),
    rtl::Prop(u"PeakSegmentation", &TRUKSpectrumDisplay::PeakSegmentation,
              &TRUKSpectrumDisplay::SetPeakSegmentation)
        .Default(Integer(0)),
    rtl::Prop(u"Source", &TRUKSpectrumDisplay::Source, &TRUKSpectrumDisplay::SetSource))

TRUKSpectrumDisplay::TRUKSpectrumDisplay(TComponent* owner)
    : TRUKCustomDisplay(owner), peakColumns_(std::make_unique<TVUXSkinImage>(
                                    [this](TVUXSkinImage*) { Invalidate(false); }, icmDefault)),
      peakLimits_(
          std::make_unique<TVUXSkinImage>([this](TVUXSkinImage*) { Invalidate(false); }, icmDefault)) {
    // The images passed to the base setup above invalidate the control when they change.
    // BuildOffsets runs here so that the bin table matches the default column count before any
    // size or property is set.
    SetStyles(Styles() + csAdjustToSkin);
    SetMouseActions({});
    BuildOffsets();
}

std::unique_ptr<TRUKBindings> TRUKSpectrumDisplay::CreateBindings() {
    return std::make_unique<RUKVisualsQuietBindings>(this);
}

void TRUKSpectrumDisplay::SetColor(TColor value) {
    if (value == color_) return;
    color_ = value;
    Invalidate(false);
}

void TRUKSpectrumDisplay::SetPeakColor(TColor value) {
    if (value == peakColor_) return;
    peakColor_ = value;
    Invalidate(false);
}

void TRUKSpectrumDisplay::SetOrientation(TRUKSpectrumOrientation value) {
    if (value == orientation_) return;
    orientation_ = value;
    Invalidate(false);
}

void TRUKSpectrumDisplay::SetDisablePeaks(bool value) {
    if (value == disablePeaks_) return;
    disablePeaks_ = value;
    Invalidate(false);
}

// Keeps the requested number apart from columnsCount_, which CalculateColumnWidth may raise to
// fill the width. Each resize thus starts from the request and not from an earlier result.
void TRUKSpectrumDisplay::SetColumnsCount(Integer value) {
    requestedColumnsCount_ = std::clamp<Integer>(value, 0, MaxColumns);
    CalculateColumnWidth();
}

void TRUKSpectrumDisplay::SetColumnsIndent(Integer value) {
    columnsIndent_ = std::clamp<Integer>(value, 0, 10);
    CalculateColumnWidth();
}

// 0 and 1 both mean no segments. segmentation_ is true only from 2 up, which also keeps the modulo
// in PrecalculateNewFrame from dividing by zero. Nothing is repainted here; stored heights take
// the new step with the next frame.
void TRUKSpectrumDisplay::SetPeakSegmentation(Integer value) {
    peakSegmentation_ = std::clamp<Integer>(value, 0, 100);
    segmentation_ = peakSegmentation_ > 1;
}

void TRUKSpectrumDisplay::BoundsChanged() {
    TRUKCustomDisplay::BoundsChanged();
    CalculateColumnWidth();
}

// Derives step, bar width and real column count from the control's width, then rebuilds the bin
// table, which depends on that count. It must run after any change to the width, the requested
// count or the indent.
void TRUKSpectrumDisplay::CalculateColumnWidth() {
    columnsCount_ = requestedColumnsCount_;
    // With no columns, offsetCount_ of 0 makes the loops over columns do nothing, and the division
    // by the count below is never reached.
    if (columnsCount_ == 0) {
        offsetCount_ = 0;
        Invalidate(false);
        return;
    }
    const Integer width = GetWidth();
    columnStep_ = width / columnsCount_;
    columnWidth_ = columnStep_ - columnsIndent_;
    // The integer step leaves spare pixels on the right, which extra columns fill: width 105 with
    // 20 requested gives step 5, and 105 / 5 = 21 columns. The test also guards the division,
    // because a step of 0 minus an indent of 0 or more is never positive.
    if (columnWidth_ > 0)
        columnsCount_ = std::min<Integer>(MaxColumns, Integer(std::lround(double(width) / columnStep_)));
    BuildOffsets();
    Invalidate(false);
}

// Splits the spectrum bins among the columns on an exponential scale, so low bins get columns of
// their own and high ones are grouped. Column i covers offsets_[i] up to but not including
// offsets_[i + 1], so the table holds one entry more than there are columns.
void TRUKSpectrumDisplay::BuildOffsets() {
    const Integer n = columnsCount_;
    offsetCount_ = n;
    offsets_[0] = 0;
    float accumulator = 0;
    for (Integer i = 1; i <= n; ++i) {
        // The floor of 1 moves the running sum on by at least one bin. With 20 columns the first
        // five differences are below 1, giving offsets 1 to 5; the seventh offset is 8, so that
        // column takes bins 6 and 7. The sum ends near 255.7, and the cap of 255 keeps it within a
        // byte.
        accumulator += std::max(1.0f, float(std::exp(i * 5.54 / n) - std::exp((i - 1) * 5.54 / n)));
        offsets_[i] = Byte(std::min<long>(std::lround(accumulator), 255));
    }
}

// Turns a spectrum into new column and peak heights and tells whether any height changed, so that
// an unchanged frame costs no repaint.
bool TRUKSpectrumDisplay::PrecalculateNewFrame(const TZOLVVisualDataSpectrum& spectrum) {
    // Heights are bytes: a display taller than 255 pixels draws them up to 255.
    const Integer height = std::min<Integer>(GetHeight(), 255);
    bool changed = false;
    for (Integer i = 0; i < offsetCount_; ++i) {
        float a = 0;
        // Each column shows the loudest bin of its range. NaN and infinite values are passed over,
        // and with no usable bin the level stays 0.
        for (Integer bin = offsets_[i]; bin < offsets_[i + 1]; ++bin)
            if (std::isfinite(spectrum[bin])) a = std::max(a, spectrum[bin]);
        // Logarithmic scale: at a height of 100, level 1 gives ln 2 * 0.25 * 100, about 17 pixels.
        // Full height is reached when ln(a + 1) is 4, at a level of about 53.6.
        const Integer e =
            std::min<Integer>(height, Integer(std::lround(std::log(double(a) + 1) * 0.25 * GetHeight())));
        // Heights rise at once but fall slowly, peaks by 1 pixel a frame and columns by 5. As e is
        // never negative, neither result drops below 0, which the byte casts rely on.
        const Integer peak = std::max<Integer>(e, peaks_[i] - 1);
        Integer column = std::max<Integer>(e, columns_[i] - 5);
        // Rounds the bar down to a whole segment: 17 with a segment of 4 becomes 16. The peak is
        // not rounded, so it can stand above the bar.
        if (segmentation_) column -= column % peakSegmentation_;
        if (peak != peaks_[i] || column != columns_[i]) changed = true;
        peaks_[i] = Byte(peak);
        columns_[i] = Byte(column);
    }
    return changed;
}

void TRUKSpectrumDisplay::VisualDataChanged(const TZOLVVisualData& data) {
    const bool active = rukUseSpectrumAnimation();
    // The flip itself asks for a repaint, before the early return below. When animation is
    // switched off, that repaint draws the skin alone and so removes the bars.
    if (active != active_) {
        active_ = active;
        Invalidate(false);
    }
    if (!active_) return;
    if (PrecalculateNewFrame(rukVisualSpectrum(data, source_))) Invalidate(false);
}

// With soTop the bars stand on the bottom edge and grow upwards; otherwise they hang from the top.
// A column of 16 in a height of 100 covers rows 84 to 99 with soTop and 0 to 15 without.
TRect TRUKSpectrumDisplay::ColumnRect(Integer i) const {
    const Integer x = i * columnStep_;
    const Integer h = GetHeight();
    return orientation_ == soTop ? TRect(x, h - columns_[i], x + columnWidth_, h)
                                 : TRect(x, 0, x + columnWidth_, columns_[i]);
}

// A line one pixel high on the outermost row of a bar of that height. At 100 high, a peak of 16 is
// row 84 with soTop and row 15 otherwise.
TRect TRUKSpectrumDisplay::PeakRect(Integer i) const {
    const Integer x = i * columnStep_;
    const Integer h = GetHeight();
    return orientation_ == soTop ? TRect(x, h - peaks_[i], x + columnWidth_, h - peaks_[i] + 1)
                                 : TRect(x, peaks_[i] - 1, x + columnWidth_, peaks_[i]);
}

// Keeps frames coming during silence until the last column and peak have reached 0. Without this
// the falling bars would freeze halfway, since they move only in PrecalculateNewFrame.
bool TRUKSpectrumDisplay::VisualWantsFrames(bool silent) {
    if (!active_ || !GetSeen()) return false;
    if (!silent) return true;
    // Silence lets the columns and peaks fall to the floor.
    for (Integer i = 0; i < offsetCount_; ++i)
        if (columns_[i] > 0 || peaks_[i] > 0) return true;
    return false;
}

void TRUKSpectrumDisplay::Draw(HDC canvas) {
    rukVisualProvidersWake();
    const TRect client = GetClientRect();
    skinCache_.Draw(*Skin(), canvas, client, 0);
    if (!active_ || columnWidth_ <= 0) return;
    // Shared by bars and peaks, which differ only in image, cache, fallback colour and rectangle.
    // Peaks are painted second so that they lie on top of the bars.
    auto paint = [&](TVUXSkinImage* image, TVUXSkinImageCache& cache, TColor color, auto rectOf) {
        for (Integer i = 0; i < offsetCount_; ++i) {
            const TRect r = rectOf(i);
            if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
            // The image spans the whole display; each column shows its part of it.
            if (!image->GetEmpty())
                cache.DrawClipped(*image, canvas, r, client, 0);
            else
                rukVisualsFill(canvas, r, color);
        }
    };
    paint(peakColumns_.get(), columnsCache_, color_, [this](Integer i) { return ColumnRect(i); });
    if (!disablePeaks_)
        paint(peakLimits_.get(), peaksCache_, peakColor_, [this](Integer i) { return PeakRect(i); });
}

// ---- Visual display

ZOLV_CLASS_IMPL(TRUKVisualDisplay)

TRUKVisualDisplay::TRUKVisualDisplay(TComponent* owner) : TRUKCustomDisplay(owner) {
    SetStyles(Styles() + csAdjustToSkin);
}

TRUKVisualDisplay::~TRUKVisualDisplay() {
    UpdateTimerState(false);
}

// Leaves the animation manager before destruction goes further, so that no frame step is due on a
// display being taken apart. The destructor repeats the call, so Remove also runs when the display
// is no longer registered.
void TRUKVisualDisplay::BeforeDestruction() {
    UpdateTimerState(false);
    TRUKCustomDisplay::BeforeDestruction();
}

std::unique_ptr<TRUKBindings> TRUKVisualDisplay::CreateBindings() {
    return std::make_unique<RUKVisualsDisplayBindings>(this);
}

bool TRUKVisualDisplay::GetImageService(ComPtr<IRUKBindingServiceImage>& service) {
    return Bindings()->GetService(u"DisplayValue", service);
}

// Counts the visual as active only when a service exists and has an image assigned; either one
// missing leads back to the logo. The repaint is asked for even if that answer is unchanged, as
// the picture may differ.
void TRUKVisualDisplay::UpdateImageService() {
    if (ControlDestroying()) return;
    ComPtr<IRUKBindingServiceImage> image;
    VisualSourceSwitched(GetImageService(image) && image->ImageIsAssigned());
    Invalidate(false);
}

bool TRUKVisualDisplay::GetInProgress() const {
    return state_ == dtExpanding || state_ == dtCollapsing || state_ == dtVisualChoosing;
}

// Starts a slide only on a real change. Repeated calls with the same value would otherwise restart
// a running transition.
void TRUKVisualDisplay::VisualSourceSwitched(bool active) {
    if (ControlDestroying() || active == visualActive_) return;
    visualActive_ = active;
    AnimationStart(active ? dtExpanding : dtCollapsing);
}

// Captures the picture as the service draws it now, then fades the later picture in over it. It
// therefore has to be called before the source changes, or both layers would show the same image.
void TRUKVisualDisplay::VisualSourceChanging() {
    if (!rukUseVisualDisplayAnimation()) return;
    TransformBufferCreate();
    alpha_ = 0;
    state_ = dtVisualChoosing;
    UpdateTimerState(true);
}

// Sets up the slide between logo and visual. With animation off it goes straight to the end state
// through AnimationStop.
void TRUKVisualDisplay::AnimationStart(TRUKVisualDisplayState kind) {
    if (!rukUseVisualDisplayAnimation()) {
        AnimationStop(kind);
        return;
    }
    // A running slide goes on from where it is.
    if (state_ == dtLogo || state_ == dtVisual || state_ == dtVisualChoosing)
        logoOffset_ = kind == dtCollapsing ? -float(GetHeight()) : 0.0f;
    alpha_ = kind == dtCollapsing ? 255 : 0;
    // Fifteen steps cover the height, in line with alpha, which moves by 17 a frame and 15 * 17 =
    // 255. The step is a float because the height need not divide by 15.
    logoStep_ = GetHeight() / 15.0f;
    TransformBufferCreate();
    state_ = kind;
    UpdateTimerState(true);
}

// Takes the transition that ends, not the state to enter: expanding and choosing settle on
// dtVisual, the rest on dtLogo. The captured picture is released, as only transitions draw from
// it.
void TRUKVisualDisplay::AnimationStop(TRUKVisualDisplayState kind) {
    state_ = kind == dtExpanding || kind == dtVisualChoosing ? dtVisual : dtLogo;
    transform_.reset();
    UpdateTimerState(false);
    Invalidate(false);
}

void TRUKVisualDisplay::UpdateTimerState(bool on) {
    TRUKAnimationManager* m = RUKAnimationManager();
    if (!m) return;
    if (on) {
        // Checking Contains first avoids registering twice when one transition replaces another
        // that is still running.
        if (!m->Contains(this)) m->Add(this);
    } else {
        m->Remove(this);
    }
}

// Advances the current transition by one frame. At height 150 the logo moves 10 pixels a frame and
// reaches -150 on the fifteenth; the sixteenth call finds the end reached and stops. The clamps
// land exactly on -height or 0, so the comparisons with the end hold despite float steps.
bool TRUKVisualDisplay::ProcessFrame() {
    const float height = float(GetHeight());
    switch (state_) {
    case dtExpanding:
        alpha_ = std::min(255, alpha_ + 17);
        if (logoOffset_ <= -height)
            AnimationStop(dtExpanding);
        else
            logoOffset_ = std::max(logoOffset_ - logoStep_, -height);
        break;
    case dtCollapsing:
        alpha_ = std::max(0, alpha_ - 17);
        if (logoOffset_ < 0)
            logoOffset_ = std::min(logoOffset_ + logoStep_, 0.0f);
        else
            AnimationStop(dtCollapsing);
        break;
    case dtVisualChoosing:
        // The last addition takes alpha from 238 to 255, since 238 + 17 is still below 256. The
        // next call ends the fade, so the new picture gets a frame at full alpha.
        if (alpha_ + 17 >= 256)
            AnimationStop(dtVisualChoosing);
        else
            alpha_ += 17;
        break;
    default:
        break;
    }
    Invalidate(false);
    return true;
}

// The data goes unused: a repaint makes Draw fetch a fresh picture from the service. The logo does
// not depend on sound, so that state needs none.
void TRUKVisualDisplay::VisualDataChanged(const TZOLVVisualData&) {
    if (state_ != dtLogo) Invalidate(false);
}

// Sizes and clears the layer first, so without a service the result is an empty picture and not an
// old one. Plain GDI drawing does not maintain the alpha byte, so MakeOpaque sets it before the
// layer is blended.
void TRUKVisualDisplay::GetImage(TVUXAlphaLayer& layer) {
    layer.Resize(GetWidth(), GetHeight());
    layer.Reset();
    ComPtr<IRUKBindingServiceImage> image;
    if (GetImageService(image)) image->ImageDraw(layer.Handle(), layer.GetClientRect());
    layer.MakeOpaque();
}

void TRUKVisualDisplay::TransformBufferCreate() {
    if (!transform_) transform_ = std::make_unique<TVUXAlphaLayer>(0, 0);
    GetImage(*transform_);
}

void TRUKVisualDisplay::Draw(HDC canvas) {
    const TRect client = GetClientRect();
    switch (state_) {
    case dtLogo:
        Skin()->Draw(canvas, client, 0, Byte(255));
        break;
    case dtExpanding:
    case dtCollapsing: {
        // Black lies beneath the picture while it is partly transparent. Expanding captures the
        // picture anew on each paint so it keeps moving, while collapsing fades the one taken in
        // AnimationStart.
        rukVisualsFill(canvas, client, TColor(0));
        if (state_ == dtExpanding) TransformBufferCreate();
        if (transform_) transform_->DrawAlphaBlend(canvas, client, Byte(alpha_));
        // The offset is 0 or negative, so the logo slides out over the top edge. At -60 with a
        // height of 150 its rectangle runs from -60 to 90, and clipping keeps the drawing inside
        // the client area.
        const Integer dy = Integer(std::trunc(logoOffset_));
        const TRect logo(client.Left, client.Top + dy, client.Right, client.Bottom + dy);
        Skin()->DrawClipped(canvas, client, logo, 0, Byte(255));
        break;
    }
    case dtVisual:
        if (!cache_) cache_ = std::make_unique<TVUXAlphaLayer>(0, 0);
        GetImage(*cache_);
        cache_->Draw(canvas, TPoint(0, 0));
        break;
    case dtVisualChoosing: {
        // The picture captured earlier goes down at full strength, then the current one is blended
        // over it with rising alpha.
        if (transform_) transform_->Draw(canvas, TPoint(0, 0));
        TVUXAlphaLayer picture(0, 0);
        GetImage(picture);
        picture.DrawAlphaBlend(canvas, client, Byte(alpha_));
        break;
    }
    }
    // A second skin frame, if there is one, is laid over whatever the state has drawn.
    if (Skin()->FrameCount() > 1) Skin()->Draw(canvas, client, 1, Byte(255));
}

void TRUKVisualDisplay::BoundsChanged() {
    TRUKCustomDisplay::BoundsChanged();
    // The next Draw in dtVisual creates the cache again. The service is told of the new size
    // separately, as its own picture may depend on it.
    cache_.reset();
    ComPtr<IRUKBindingServiceImage> image;
    if (GetImageService(image)) image->ImageClientDisplaySizeChanged();
}

bool TRUKVisualDisplay::HitTestContent(TRUKHitTestInfo& info) {
    return visualActive_ || TRUKCustomDisplay::HitTestContent(info);
}

void TRUKVisualDisplay::DblClick() {
    ComPtr<IRUKBindingVisualService> visual;
    if (Bindings()->GetService(u"DisplayValue", visual)) visual->VisualDoubleClick();
}

void TRUKVisualDisplay::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKCustomDisplay::MouseUp(button, shift, x, y);
    // The size test protects the divisions below. Clicks are passed on as fractions of the
    // display: x = 50 at a width of 200 becomes 0.25.
    if (button == mbRight || GetWidth() <= 0 || GetHeight() <= 0) return;
    ComPtr<IRUKBindingVisualService> visual;
    if (Bindings()->GetService(u"DisplayValue", visual))
        visual->VisualSourceClick(double(x) / GetWidth(), double(y) / GetHeight(), button);
}

// ---- Signal displays

ZOLV_PUBLISHED(TRUKCustomSignalDisplay,
               rtl::Prop(u"ColorBackground", &TRUKCustomSignalDisplay::ColorBackground,
                         &TRUKCustomSignalDisplay::SetColorBackground)
                   .Default(Cardinal(0xFF000000)),
               rtl::Prop(u"ColorContent", &TRUKCustomSignalDisplay::ColorContent,
                         &TRUKCustomSignalDisplay::SetColorContent)
                   .Default(Cardinal(0xFFFFFFFF)),
               rtl::Prop(u"ContentOffsets", &TRUKCustomSignalDisplay::ContentOffsets,
                         &TRUKCustomSignalDisplay::SetContentOffsets),
               rtl::Prop(u"Source", &TRUKCustomSignalDisplay::Source, &TRUKCustomSignalDisplay::SetSource)
                   .Default(TRUKSignalSource::ssCommon))

TRUKCustomSignalDisplay::TRUKCustomSignalDisplay(TComponent* owner) : TRUKCustomDisplay(owner) {
    SetStyles(Styles() + csAdjustToSkin);
    ColorsChanged();
}

std::unique_ptr<TRUKBindings> TRUKCustomSignalDisplay::CreateBindings() {
    return std::make_unique<RUKVisualsQuietBindings>(this);
}

void TRUKCustomSignalDisplay::SetColorBackground(Cardinal value) {
    colorBackground_ = value;
    ColorsChanged();
}

void TRUKCustomSignalDisplay::SetColorContent(Cardinal value) {
    colorContent_ = value;
    ColorsChanged();
}

// Prepares both colours as premultiplied pixels and chooses plain drawing when both are fully
// opaque. Columns already in the buffer keep their old colours until they scroll out.
void TRUKCustomSignalDisplay::ColorsChanged() {
    background_ = rukVisualsPremultiplied(colorBackground_);
    content_ = rukVisualsPremultiplied(colorContent_);
    blend_ = (colorBackground_ >> 24) < 255 || (colorContent_ >> 24) < 255;
    Invalidate(false);
}

void TRUKCustomSignalDisplay::SetContentOffsets(const TRect& value) {
    contentOffsets_ = value;
    UpdateContentRect();
    CheckBufferBounds();
    Invalidate(false);
}

// Offsets are margins from each edge: 10, 5, 10, 5 in a 200 by 100 control leave 180 by 90.
// Margins larger than the control give an empty rectangle, never a negative size.
void TRUKCustomSignalDisplay::UpdateContentRect() {
    contentRect_ = TRect(contentOffsets_.Left, contentOffsets_.Top, GetWidth() - contentOffsets_.Right,
                         GetHeight() - contentOffsets_.Bottom);
    if (contentRect_.Right < contentRect_.Left) contentRect_.Right = contentRect_.Left;
    if (contentRect_.Bottom < contentRect_.Top) contentRect_.Bottom = contentRect_.Top;
}

// The buffer is not resized here; CheckBufferBounds does that at the next data update or paint.
void TRUKCustomSignalDisplay::BoundsChanged() {
    TRUKCustomDisplay::BoundsChanged();
    UpdateContentRect();
}

// Pixels lie row after row with no padding, so the width is the stride. The caller must make sure
// that the buffer exists and that x and y are inside it.
TRGBQuad* TRUKCustomSignalDisplay::Pixel(Integer x, Integer y) const {
    return buffer_->Colors() + std::size_t(y) * std::size_t(buffer_->Width()) + std::size_t(x);
}

// Brings the buffer to the size of the content rectangle and does nothing if it already fits. New
// pixels start as background.
void TRUKCustomSignalDisplay::CheckBufferBounds() {
    const Integer w = contentRect_.Width(), h = contentRect_.Height();
    if (buffer_ && buffer_->Width() == w && buffer_->Height() == h) return;
    auto fresh = std::make_unique<TVUXAlphaLayer>(w, h);
    TRGBQuad* dst = fresh->Colors();
    for (Integer i = 0; i < w * h; ++i)
        dst[i] = background_;
    // The history keeps its newest columns: right-aligned.
    if (buffer_ && !buffer_->GetEmpty() && w > 0 && h > 0) {
        // Going from 100 to 60 columns keeps old columns 40 to 99; going to 150 puts the old ones
        // at 50 to 149, with background to their left. Rows are kept from the top.
        const Integer copyW = std::min(w, buffer_->Width()), copyH = std::min(h, buffer_->Height());
        for (Integer y = 0; y < copyH; ++y)
            std::memcpy(dst + std::size_t(y) * w + (w - copyW),
                        buffer_->Colors() + std::size_t(y) * buffer_->Width() + (buffer_->Width() - copyW),
                        std::size_t(copyW) * sizeof(TRGBQuad));
    }
    buffer_ = std::move(fresh);
    emptyColumns_ = std::min(emptyColumns_, w);
}

// Scrolls the history left by one column and has BuildDataColumn fill the free one on the right.
// emptyColumns_ counts the blank columns in a row since the last content.
void TRUKCustomSignalDisplay::VisualDataChanged(const TZOLVVisualData& data) {
    CheckBufferBounds();
    if (!buffer_ || buffer_->GetEmpty()) return;
    const Integer w = buffer_->Width(), h = buffer_->Height();
    // Once the whole width is blank there is nothing to move. Source and destination overlap
    // within each row, hence memmove.
    if (emptyColumns_ < w)
        for (Integer y = 0; y < h; ++y)
            std::memmove(Pixel(0, y), Pixel(1, y), std::size_t(w - 1) * sizeof(TRGBQuad));
    if (BuildDataColumn(TRect(w - 1, 0, w, h), data))
        emptyColumns_ = 0;
    else
        emptyColumns_ = std::min(emptyColumns_ + 1, w + 1);
    if (emptyColumns_ <= w) Invalidate(false);
}

void TRUKCustomSignalDisplay::Draw(HDC canvas) {
    rukVisualProvidersWake();
    CheckBufferBounds();
    const TRect client = GetClientRect();
    Skin()->Draw(canvas, client, 0, Byte(255));
    if (buffer_ && !buffer_->GetEmpty()) {
        const TPoint at(contentRect_.Left, contentRect_.Top);
        if (blend_)
            buffer_->DrawAlphaBlend(canvas, at);
        else
            buffer_->Draw(canvas, at);
    }
    if (Skin()->FrameCount() > 1) Skin()->Draw(canvas, client, 1, Byte(255));
}

ZOLV_CLASS_IMPL(TRUKSpectrogramDisplay)

bool TRUKSpectrogramDisplay::BuildDataColumn(const TRect& rect, const TZOLVVisualData& data) {
    const TZOLVVisualDataSpectrum& spectrum = rukVisualSpectrum(data, Source());
    const Integer h = rect.Height();
    bool content = false;
    for (Integer y = 0; y < h; ++y) {
        // The top row reads bin 255 and lower rows read lower bins: at height 100, row 50 gives
        // 255 - 128 = bin 127.
        const Integer bin = std::clamp<Integer>(255 - Integer(std::lround(255.0 * y / h)), 0, 255);
        const float v = std::isfinite(spectrum[bin]) ? std::max(0.0f, spectrum[bin]) : 0.0f;
        // The same logarithmic scale as the spectrum bars, here used as opacity. A level of 1
        // gives about 0.173 and alpha 44; from about 53.6 the content colour is at full strength.
        // Any level above 0 counts as content.
        const double x = std::log(double(v) + 1) * 0.25;
        if (x > 0) content = true;
        *Pixel(rect.Left, rect.Top + y) =
            rukVisualsBlend(BackgroundPixel(), ContentPixel(), Cardinal(std::trunc(std::min(1.0, x) * 255)));
    }
    return content;
}

ZOLV_CLASS_IMPL(TRUKWaveFormDisplay)

bool TRUKWaveFormDisplay::BuildDataColumn(const TRect& rect, const TZOLVVisualData& data) {
    float sample = 0;
    switch (Source()) {
    case TRUKSignalSource::ssLeft:
        sample = data.Waveform[0][0];
        break;
    case TRUKSignalSource::ssRight:
        sample = data.Waveform[1][0];
        break;
    default:
        // Takes the louder of the two channels, so a sound on one side only still shows. Just the
        // first sample of each block is used, one column per update.
        sample = std::fabs(data.Waveform[0][0]) >= std::fabs(data.Waveform[1][0]) ? data.Waveform[0][0]
                                                                                  : data.Waveform[1][0];
        break;
    }
    const float amplitude = std::isfinite(sample) ? std::min(1.0f, std::fabs(sample)) : 0.0f;
    const Integer h = rect.Height();
    // The bar is centred: height 90 at amplitude 0.5 gives length 45 and top 22, so rows 22 to 66
    // are filled. A sample too weak for one pixel gives length 0 and counts as a blank column.
    const Integer length = std::min<Integer>(h, Integer(std::lround(h * amplitude)));
    const Integer top = (h - length) / 2;
    for (Integer y = 0; y < h; ++y)
        *Pixel(rect.Left, rect.Top + y) = y >= top && y < top + length ? ContentPixel() : BackgroundPixel();
    return length > 0;
}

// The common signal base is not registered; only its two descendants, which supply
// BuildDataColumn, are.
ZOLV_REGISTER_CLASS(TRUKSpectrumDisplay)
ZOLV_REGISTER_CLASS(TRUKVisualDisplay)
ZOLV_REGISTER_CLASS(TRUKSpectrogramDisplay)
ZOLV_REGISTER_CLASS(TRUKWaveFormDisplay)
