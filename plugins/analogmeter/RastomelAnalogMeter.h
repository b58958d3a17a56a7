#pragma once
// The analog meter visualization: two needles over dials drawn from the library's own bitmaps
// when the area has the background's size, else a logo with a glow that slides and brightens
// with the level. Driven by the visualizations service on the main thread; no lock, no thread.

#include "platform/rtl/Interfaces.h"
#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "zolv/api.h"

#include <memory>

class TRastomelAnalogMeter : public TInterfacedObject, public IZOLVExtensionEmbeddedVisualization {
    ZOLV_CLASS(TRastomelAnalogMeter, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionEmbeddedVisualization)
public:
    // The core makes the name's string object.
    explicit TRastomelAnalogMeter(IZOLVCore* core = nullptr);
    ~TRastomelAnalogMeter() override;

    int32_t GetFlags() noexcept override { return 0; }
    HRESULT GetMaxDisplaySize(int32_t*, int32_t*) noexcept override { return E_FAIL; }
    HRESULT GetName(IZOLVString** name) noexcept override;
    HRESULT Initialize(int32_t width, int32_t height) noexcept override;
    void Finalize() noexcept override;
    void Click(int32_t, int32_t, int32_t) noexcept override {}
    void Draw(void* dc, const TZOLVVisualData* data) noexcept override;
    void Resize(int32_t width, int32_t height) noexcept override;

    // Deflections of the needles in radians.
    float AC = 0;
    float BC = 0;
    const TRect& ChannelLeftRect() const { return channelLeftRect_; }
    const TRect& ChannelRightRect() const { return channelRightRect_; }
    const TRect& DisplayRect() const { return displayRect_; }
    TVUXSkinImage* SkinBackground() const { return skinBackground_.get(); }
    TVUXSkinImage* SkinMeter() const { return skinMeter_.get(); }
    TVUXSkinImage* Title() const { return title_.get(); }
    TVUXSkinImage* Glow() const { return glow_.get(); }
    bool SkinnedDraw() const { return skinnedDraw_; }

    // One needle step: falls 0.05 rad a frame, jumps up to a higher level at once. Level in percent.
    static float NextDeflection(float deflection, float level);

private:
    void DrawNeedle(HDC dc, const TRect& r, float level, float& deflection);
    void DrawGlow(HDC dc, const TRect& r, float level);

    IZOLVCore* core_;
    TRect channelLeftRect_, channelRightRect_, displayRect_;
    std::unique_ptr<TVUXSkinImage> glow_;
    GpPen* skinArrowPen_ = nullptr;
    std::unique_ptr<TVUXSkinImage> skinBackground_;
    std::unique_ptr<TVUXSkinImage> skinMeter_;
    bool skinnedDraw_ = false;
    std::unique_ptr<TVUXSkinImage> title_;
};

// The plug-in object: registers one meter with the visualizations service.
class TRastomelAnalogMeterPlugin : public TInterfacedObject, public IZOLVPlugin {
    ZOLV_CLASS(TRastomelAnalogMeterPlugin, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVPlugin)
public:
    const char16_t* InfoGet(int32_t index) override;
    int32_t GetCategories() override { return ZOLV_PLUGIN_CATEGORY_VISUALIZATION; }
    HRESULT Initialize(IZOLVCore* core) override;
    void Finalize() override { core_ = nullptr; }
    void SystemNotification(int32_t, IUnknown*) override {}

private:
    IZOLVCore* core_ = nullptr;
};
