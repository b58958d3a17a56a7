#pragma once
// The sound displays: bar columns with falling peaks (spectrum), the visualization plug-in's
// picture with an animated switch to and from the skin's logo (visual display), and scrolling
// histories of the spectrum (spectrogram) and of the level (waveform). All bind "DisplayValue"
// to the visuals provider, which hands them the analysis record about thirty times a second.
//
// The switches UseSpectrumAnimation and UseVisualDisplayAnimation are read and written with the
// skin settings by the runtime manager.
//
// Threading: main thread only; records arrive from the provider's main-thread timer.

#include "runtime/controls/VUX.Graphics.h"
#include "shared/skins/binding/RUK.Binding.Visuals.h"
#include "shared/skins/scene/RUK.Scene.Controls.Displays.h"

#include <memory>

// The animation switches of the displays (on by default).
extern bool UseVisualDisplayAnimation;
extern bool UseSpectrumAnimation;
bool rukUseSpectrumAnimation();
bool rukUseVisualDisplayAnimation();

enum TRUKSpectrumOrientation { soTop, soBottom };
ZOLV_DECLARE_ENUM_TYPE(TRUKSpectrumOrientation);

class TRUKSpectrumDisplay : public TRUKCustomDisplay, public IRUKBindingVisualClient {
    ZOLV_CLASS(TRUKSpectrumDisplay, TRUKCustomDisplay)
    ZOLV_INTERFACES(TRUKCustomDisplay, IRUKBindingVisualClient)
public:
    static constexpr Integer MaxColumns = 64;

    explicit TRUKSpectrumDisplay(TComponent* owner);

    TColor Color() const { return color_; }
    void SetColor(TColor value);
    // The columns drawn: the skin's count, made to fill the width.
    Integer ColumnsCount() const { return columnsCount_; }
    // The skin's count (0 … 64), what is stored: the drawn count is worked out from it again on
    // every resize, so it does not drift from one size to the next.
    Integer RequestedColumnsCount() const { return requestedColumnsCount_; }
    void SetColumnsCount(Integer value);
    Integer ColumnsIndent() const { return columnsIndent_; }
    void SetColumnsIndent(Integer value);
    bool DisablePeaks() const { return disablePeaks_; }
    void SetDisablePeaks(bool value);
    TRUKSpectrumOrientation Orientation() const { return orientation_; }
    void SetOrientation(TRUKSpectrumOrientation value);
    TColor PeakColor() const { return peakColor_; }
    void SetPeakColor(TColor value);
    TVUXSkinImage* PeakColumns() const { return peakColumns_.get(); }
    TVUXSkinImage* PeakLimits() const { return peakLimits_.get(); }
    Integer PeakSegmentation() const { return peakSegmentation_; }
    void SetPeakSegmentation(Integer value);
    TRUKSignalSource Source() const { return source_; }
    void SetSource(TRUKSignalSource value) { source_ = value; }

    bool Active() const { return active_; }
    Integer ColumnWidth() const { return columnWidth_; }
    Integer ColumnStep() const { return columnStep_; }
    Integer ColumnHeight(Integer i) const { return columns_[i]; }
    Integer PeakHeight(Integer i) const { return peaks_[i]; }
    Integer BandOffset(Integer i) const { return offsets_[i]; }

    void CalculateColumnWidth();
    void BuildOffsets();
    // True when a column or a peak moved.
    bool PrecalculateNewFrame(const TZOLVVisualDataSpectrum& spectrum);

    void VisualDataChanged(const TZOLVVisualData& data) override;
    void VisualSourceChanging() override {}
    void VisualSourceSwitched(bool) override {}
    bool VisualWantsFrames(bool silent) override;

    void BoundsChanged() override;
    void Draw(HDC canvas) override;

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;

private:
    TRect ColumnRect(Integer i) const;
    TRect PeakRect(Integer i) const;

    TColor color_ = TColor(0xFFFFFF);
    Integer columnsCount_ = 20;
    Integer requestedColumnsCount_ = 20;
    Integer columnsIndent_ = 1;
    bool disablePeaks_ = false;
    TRUKSpectrumOrientation orientation_ = soTop;
    TColor peakColor_ = TColor(0x00FFFF);
    std::unique_ptr<TVUXSkinImage> peakColumns_;
    std::unique_ptr<TVUXSkinImage> peakLimits_;
    Integer peakSegmentation_ = 0;
    TRUKSignalSource source_ = TRUKSignalSource::ssCommon;

    bool active_ = false;
    Integer columnWidth_ = 0;
    Integer columnStep_ = 0;
    Integer offsetCount_ = 0;
    Byte offsets_[MaxColumns + 1] = {};
    Byte columns_[MaxColumns + 1] = {};
    Byte peaks_[MaxColumns + 1] = {};
    bool segmentation_ = false;
    // The skin and the two pictures at the display's size, drawn once for all the frames.
    TVUXSkinImageCache skinCache_, columnsCache_, peaksCache_;
};

enum TRUKVisualDisplayState { dtLogo, dtExpanding, dtCollapsing, dtVisual, dtVisualChoosing };

class TRUKVisualDisplay : public TRUKCustomDisplay,
                          public IRUKBindingVisualClient,
                          public IRUKBindingClientDisplay,
                          public IRUKAnimatedObject {
    ZOLV_CLASS(TRUKVisualDisplay, TRUKCustomDisplay)
    ZOLV_INTERFACES(TRUKCustomDisplay, IRUKBindingVisualClient, IRUKBindingClientDisplay, IRUKAnimatedObject)
public:
    explicit TRUKVisualDisplay(TComponent* owner);
    ~TRUKVisualDisplay() override;
    void BeforeDestruction() override;

    TRUKVisualDisplayState State() const { return state_; }
    Integer Alpha() const { return alpha_; }
    float LogoOffset() const { return logoOffset_; }
    bool VisualActive() const { return visualActive_; }
    bool GetInProgress() const;

    void AnimationStart(TRUKVisualDisplayState kind);
    void AnimationStop(TRUKVisualDisplayState kind);
    // "DisplayValue" changed, came or went: the visualization is shown while it has a picture.
    void UpdateImageService();
    // Asked each time, never kept: the provider may go before the display.
    bool GetImageService(ComPtr<IRUKBindingServiceImage>& service);

    void VisualDataChanged(const TZOLVVisualData& data) override;
    void VisualSourceChanging() override;
    void VisualSourceSwitched(bool active) override;
    bool VisualWantsFrames(bool silent) override { return !silent && GetSeen(); }
    TSize DisplayGetSize() override { return TSize(GetWidth(), GetHeight()); }
    bool ProcessFrame() override;

    void BoundsChanged() override;
    void DblClick() override;
    void Draw(HDC canvas) override;
    bool HitTestContent(TRUKHitTestInfo& info) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;

private:
    // The picture at the client size, opaque.
    void GetImage(TVUXAlphaLayer& layer);
    void TransformBufferCreate();
    void UpdateTimerState(bool on);

    Integer alpha_ = 0;
    float logoOffset_ = 0;
    float logoStep_ = 0;
    std::unique_ptr<TVUXAlphaLayer> cache_;
    TRUKVisualDisplayState state_ = dtLogo;
    std::unique_ptr<TVUXAlphaLayer> transform_;
    bool visualActive_ = false;
};

// A history scrolling from right to left, one column per record.
class TRUKCustomSignalDisplay : public TRUKCustomDisplay, public IRUKBindingVisualClient {
    ZOLV_CLASS(TRUKCustomSignalDisplay, TRUKCustomDisplay)
    ZOLV_INTERFACES(TRUKCustomDisplay, IRUKBindingVisualClient)
public:
    explicit TRUKCustomSignalDisplay(TComponent* owner);

    Cardinal ColorBackground() const { return colorBackground_; }
    void SetColorBackground(Cardinal value);
    Cardinal ColorContent() const { return colorContent_; }
    void SetColorContent(Cardinal value);
    const TRect& ContentOffsets() const { return contentOffsets_; }
    void SetContentOffsets(const TRect& value);
    TRUKSignalSource Source() const { return source_; }
    void SetSource(TRUKSignalSource value) { source_ = value; }

    const TRect& ContentRect() const { return contentRect_; }
    TVUXAlphaLayer* Buffer() const { return buffer_.get(); }
    Integer EmptyColumns() const { return emptyColumns_; }
    void CheckBufferBounds();

    void VisualDataChanged(const TZOLVVisualData& data) override;
    void VisualSourceChanging() override {}
    void VisualSourceSwitched(bool) override {}
    // Silent records still scroll the history out.
    bool VisualWantsFrames(bool silent) override {
        return GetSeen() && (!silent || !buffer_ || emptyColumns_ <= buffer_->Width());
    }

    void BoundsChanged() override;
    void Draw(HDC canvas) override;

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;
    // Fills the one-pixel column rect of the buffer; true when it shows something.
    virtual bool BuildDataColumn(const TRect& rect, const TZOLVVisualData& data) = 0;
    TRGBQuad* Pixel(Integer x, Integer y) const;
    TRGBQuad BackgroundPixel() const { return background_; }
    TRGBQuad ContentPixel() const { return content_; }
    void ColorsChanged();

private:
    void UpdateContentRect();

    Cardinal colorBackground_ = 0xFF000000;
    Cardinal colorContent_ = 0xFFFFFFFF;
    TRect contentOffsets_;
    TRUKSignalSource source_ = TRUKSignalSource::ssCommon;
    TRGBQuad background_{};
    TRGBQuad content_{};
    std::unique_ptr<TVUXAlphaLayer> buffer_;
    bool blend_ = false;
    TRect contentRect_;
    Integer emptyColumns_ = 0;
};

class TRUKSpectrogramDisplay : public TRUKCustomSignalDisplay {
    ZOLV_CLASS(TRUKSpectrogramDisplay, TRUKCustomSignalDisplay)
public:
    using TRUKCustomSignalDisplay::TRUKCustomSignalDisplay;

protected:
    bool BuildDataColumn(const TRect& rect, const TZOLVVisualData& data) override;
};

class TRUKWaveFormDisplay : public TRUKCustomSignalDisplay {
    ZOLV_CLASS(TRUKWaveFormDisplay, TRUKCustomSignalDisplay)
public:
    using TRUKCustomSignalDisplay::TRUKCustomSignalDisplay;

protected:
    bool BuildDataColumn(const TRect& rect, const TZOLVVisualData& data) override;
};
