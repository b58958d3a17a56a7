/*
 * Draws the level meter in one of two ways, chosen by the size of the area. Initialize loads the
 * pen and the bitmaps, and Resize compares the area with the background bitmap and stores the
 * mode. Draw then turns the peaks into two needles or one sliding glow. The needle positions live
 * in AC and BC from frame to frame, so each skinned Draw call moves the animation one step. The
 * plug-in class only creates the meter and hands it to the service.
 */
#include "plugins/analogmeter/RastomelAnalogMeter.h"

#include "platform/rtl/Resources.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr long double kFallPerFrame = 0.05L;
// Applied to level / 100, so levels above 130.625 percent move the needle no further. Scaled by
// 0.94, the largest deflection is about 1.228 rad.
constexpr long double kMaxLevel = 1.30625L;
constexpr long double kScale = 0.94L;
constexpr long double kRestAngle = 2.17L;
constexpr long double kNeedleLength = 50.0L;
constexpr TColor kNeedleColor = 0x444444;

// Nearest integer, halves to even (the default rounding mode).
long RoundEven(long double v) {
    return std::lrint(static_cast<double>(v));
}

// Throws instead of returning null, so Initialize can load several bitmaps in a row and clean up
// in one place.
std::unique_ptr<TVUXSkinImage> LoadBitmap(const UnicodeString& name) {
    auto image = std::make_unique<TVUXSkinImage>(icmDefault);
    if (!image->LoadFromBitmapResource(HInstance(), name))
        throw std::runtime_error("analog meter: bitmap resource missing");
    return image;
}

} // namespace

ZOLV_CLASS_IMPL(TRastomelAnalogMeter)
ZOLV_CLASS_IMPL(TRastomelAnalogMeterPlugin)

// --- TRastomelAnalogMeter ------------------------------------------------------------------

TRastomelAnalogMeter::TRastomelAnalogMeter(IZOLVCore* core) : core_(core) {}

// The pen is a raw GDI+ handle that no member destructor would free.
TRastomelAnalogMeter::~TRastomelAnalogMeter() {
    Finalize();
}

HRESULT TRastomelAnalogMeter::GetName(IZOLVString** name) noexcept {
    if (!name) return E_POINTER;
    *name = nullptr;
    const UnicodeString text = u"Analog Meter: Rastomel";
    ComPtr<IZOLVString> s;
    if (!core_ || core_->CreateObject(IZOLVString::IID, reinterpret_cast<void**>(s.Out())) != S_OK || !s)
        return E_FAIL;
    s->SetData(text.data(), static_cast<int32_t>(text.size()));
    *name = s.Detach();
    return S_OK;
}

HRESULT TRastomelAnalogMeter::Initialize(int32_t width, int32_t height) noexcept {
    try {
        // Frees the pen of an earlier call, which the next line would otherwise overwrite.
        Finalize();
        skinArrowPen_ = GpPenCreate(psSolid, 1, kNeedleColor, 255);
        if (!skinArrowPen_) throw std::runtime_error("analog meter: no pen");
        title_ = LoadBitmap(u"LOGO");
        glow_ = LoadBitmap(u"GLOW");
        skinBackground_ = LoadBitmap(u"BACKGROUND");
        skinMeter_ = LoadBitmap(u"METER");
        // The bitmap holds two frames, one above the other: frame 0 lies under the needle, frame 1
        // over it.
        skinMeter_->SetLayout(mbslVertical);
        skinMeter_->SetFrameCount(2);
        // Must follow the loading, because Resize compares against the background's frame size.
        Resize(width, height);
        return S_OK;
    } catch (...) {
        // Frees whatever was loaded before the failure. No exception may leave this noexcept
        // method, as that would end the process.
        Finalize();
        return E_FAIL;
    }
}

void TRastomelAnalogMeter::Finalize() noexcept {
    if (skinArrowPen_) {
        GdipDeletePen(skinArrowPen_);
        skinArrowPen_ = nullptr;
    }
    skinBackground_.reset();
    skinMeter_.reset();
    title_.reset();
    glow_.reset();
}

void TRastomelAnalogMeter::Resize(int32_t width, int32_t height) noexcept {
    displayRect_ = TRect(0, 0, width, height);
    // With an odd width the right half gets the extra pixel: 101 gives 0 to 50 and 50 to 101.
    channelLeftRect_ = TRect(0, 0, width / 2, height);
    channelRightRect_ = TRect(width / 2, 0, width, height);
    skinnedDraw_ = skinBackground_ && width == skinBackground_->GetFrameWidth() &&
                   height == skinBackground_->GetFrameHeight();
}

void TRastomelAnalogMeter::Draw(void* dc, const TZOLVVisualData* data) noexcept {
    // After Finalize skinnedDraw_ keeps its old value, so the bitmaps themselves are checked.
    if (!dc || !data || !skinBackground_ || !skinMeter_ || !title_ || !glow_) return;
    HDC target = static_cast<HDC>(dc);
    if (skinnedDraw_) {
        skinBackground_->Draw(target, displayRect_, 0, 255);
        DrawNeedle(target, channelLeftRect_, data->Peaks[0] * 100.0f, AC);
        DrawNeedle(target, channelRightRect_, data->Peaks[1] * 100.0f, BC);
    } else {
        // The factor 50 averages and converts to percent at once: peaks of 0.5 and 0.7 give 60.
        const long double mean = (static_cast<long double>(data->Peaks[0]) + data->Peaks[1]) * 50.0L;
        DrawGlow(target, displayRect_, static_cast<float>(std::clamp(mean, 0.0L, 100.0L)));
    }
}

float TRastomelAnalogMeter::NextDeflection(float deflection, float level) {
    float v = static_cast<float>(deflection - kFallPerFrame);
    // From a deflection of 0.5 at level 50, the fall gives 0.45 and the target is 0.47, so the
    // needle stops at 0.47. At level 0 the target 0 keeps it from falling below its rest position.
    const long double target = std::min(static_cast<long double>(level) / 100.0L, kMaxLevel) * kScale;
    return static_cast<float>(std::max(static_cast<long double>(v), target));
}

void TRastomelAnalogMeter::DrawNeedle(HDC dc, const TRect& r, float level, float& deflection) {
    deflection = NextDeflection(deflection, level);
    const Integer px = (r.Left + r.Right) / 2;
    const Integer py = r.Bottom - 8;
    // A growing deflection makes the angle smaller and swings the tip to the right. At rest, 2.17
    // rad puts the tip about 28 pixels left of the centre; at full deflection it stands about 29
    // to the right.
    const long double a = kRestAngle - deflection;
    const auto tx = static_cast<Integer>(std::trunc(std::cos(a) * kNeedleLength + (r.Left + r.Right) / 2.0L));
    const auto ty = static_cast<Integer>(std::trunc(r.Bottom - std::sin(a) * kNeedleLength));
    skinMeter_->Draw(dc, r, 0, 255);
    GpGraphics* graphics = nullptr;
    if (GdipCreateFromHDC(dc, &graphics) == Ok && graphics) {
        GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
        GdipDrawLineI(graphics, skinArrowPen_, px, py, tx, ty);
        // The GDI+ object is released before frame 1 is drawn to the same dc, so the needle is
        // finished and ends up beneath that frame.
        GdipDeleteGraphics(graphics);
    }
    skinMeter_->Draw(dc, r, 1, 255);
}

void TRastomelAnalogMeter::DrawGlow(HDC dc, const TRect& r, float level) {
    acFillRect(dc, r, 0);
    TRect c = acRectCenter(displayRect_, title_->GetFrameSize());
    title_->Draw(dc, c, 0, 255);
    const Integer g = glow_->Width();
    // Leaves the distance the glow can travel. For a logo 200 wide and a glow 40 wide that is 160,
    // so level 50 moves it 80 pixels and level 100 ends flush with the logo's right edge.
    c.Right -= g;
    const long d = RoundEven(static_cast<long double>(acRectWidth(c)) * level / 100.0L);
    c.Left += static_cast<Integer>(d);
    c.Right = c.Left + g;
    // Opacity runs from 55 at level 0 to 255 at level 100, so the glow stays faintly visible in
    // silence.
    glow_->Draw(dc, c, 0, static_cast<Byte>(std::clamp<long>(RoundEven(level * 2.0L + 55.0L), 0, 255)));
}

// --- TRastomelAnalogMeterPlugin ------------------------------------------------------------

const char16_t* TRastomelAnalogMeterPlugin::InfoGet(int32_t index) {
    switch (index) {
    case ZOLV_PLUGIN_INFO_NAME:
        return u"Rastomel Analog Meter v3.60";
    case ZOLV_PLUGIN_INFO_AUTHOR:
        return u"The ZOLV3 developers";
    case ZOLV_PLUGIN_INFO_DESCRIPTION:
        return u"Special for Rastomel skins";
    default:
        return nullptr;
    }
}

HRESULT TRastomelAnalogMeterPlugin::Initialize(IZOLVCore* core) {
    if (!core) return E_POINTER;
    core_ = core;
    // A failure to create the meter is swallowed here, and the plug-in still reports success.
    try {
        ComPtr<IZOLVExtensionEmbeddedVisualization> meter(rtl::New<TRastomelAnalogMeter>(core));
        // The service keeps the meter; a refusal leaves the plug-in loaded without it.
        core->RegisterExtension(IZOLVServiceVisualizations::IID, meter.Get());
    } catch (...) {
    }
    return S_OK;
}
