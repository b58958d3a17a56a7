#pragma once
// Drawing helpers of the skin engine on 32-bit surfaces: scene items drawn at their control's
// place, translucent fills, alpha-correct text with an optional one-pixel shadow, the window
// regions of layered windows (hit mask and blur mask), and the engine's font with a shadow
// colour, which stores itself in skin schemas.
//
// A canvas is the DC it paints on.
//
// Threading: main thread only (the fill's one-pixel layer is shared without a lock).

#include "platform/rtl/Persistent.h"
#include "runtime/controls/VUX.Graphics.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/base/RUK.Types.h"

#include <memory>

// Draws the item (or the control's own IRUKSceneItem) with the window origin moved to the
// control's Left and Top (a class-library control's place, else its published "Left" and
// "Top"); the DC's state is restored afterwards, also after an error.
void DrawSceneItem(HDC canvas, TObject* control, IRUKSceneItem* item = nullptr);

// Blends the ARGB colour over the rectangle (its alpha applies); nothing for 0.
void rukFillRect(HDC dc, const TRect& r, TGpColor color);

// The engine's font: the class library's font properties plus a shadow colour (clNone: none).
// Stand-in until the class library's font exists, then its descendant.
class TRUKFont : public TPersistent, public IRUKSchemaComplexProperty {
    ZOLV_CLASS(TRUKFont, TPersistent)
public:
    TRUKFont() = default;
    ~TRUKFont() override;

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }

    void Assign(TPersistent* source) override;
    TNotifyEvent OnChange;

    const UnicodeString& Name() const { return name_; }
    void SetName(const UnicodeString& value);
    // Negative: the character height in pixels; positive: the cell height.
    Integer Height() const { return height_; }
    void SetHeight(Integer value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles value);
    TColor ShadowColor() const { return shadowColor_; }
    void SetShadowColor(TColor value);
    bool HasShadow() const { return shadowColor_ != clNone; }

    // Made on first use, dropped on every change.
    HFONT Handle();

    // The schema form: "value" is the font text, "ShadowColor" the shadow when there is one.
    bool IsStored() override { return true; }
    void Load(TVUXXMLNode* node, TRUKSchema* schema) override;
    void Save(TVUXXMLNode* node, TRUKSchema* schema) override;

protected:
    void* GetInterfaceEntry(const TGUID& iid) override;
    virtual void Changed();

private:
    void FreeHandle();

    UnicodeString name_ = u"Tahoma";
    Integer height_ = -11;
    TColor color_ = clWindowText;
    TFontStyles style_;
    TColor shadowColor_ = clNone;
    HFONT handle_ = nullptr;
};

// One line of 32-bit text; clDefault draws in the font's own colour.
void rukTextDraw(HDC dc, const TRect& r, UnicodeStringView text, HFONT font, TColor fontColor,
                 TAlignment horzAlign, TVerticalAlignment vertAlign, bool endEllipsis, TColor color);
// The same, with the font's shadow one pixel right and down first when it has one.
void rukTextDraw(HDC dc, const TRect& r, UnicodeStringView text, TRUKFont& font, TAlignment horzAlign,
                 TVerticalAlignment vertAlign, bool endEllipsis, TColor color);
void rukTextDrawDuplicated(HDC dc, const TRect& r, UnicodeStringView text, const TPoint& origin,
                           Integer offset, HFONT font, TColor fontColor);
void rukTextDrawDuplicated(HDC dc, const TRect& r, UnicodeStringView text, const TPoint& origin,
                           Integer offset, TRUKFont& font);

class TRUKMaskHelper {
public:
    TRUKMaskHelper() = delete;
    // Every pixel whose alpha is at least the threshold; the 1 x 1 rectangle at the origin when
    // none is.
    static std::unique_ptr<TVUXRegion> CreateLayerMask(const TVUXAlphaLayer& layer, Byte threshold);
    // The layer less the transparent pixels (alpha below the threshold) reachable from its
    // corners; null when nothing remains.
    static std::unique_ptr<TVUXRegion> CreateBlurMask(const TVUXAlphaLayer& layer, Byte threshold);
};
