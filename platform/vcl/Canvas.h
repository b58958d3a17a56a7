#pragma once
// TCanvas: drawing on a device context with a font, pen and brush. The canvas selects its
// objects into the DC only when a call needs them and deselects one when it changes, so the
// DC always draws with the current state. Descendants make the handle on demand (a bitmap's
// memory DC, a control's window DC) by overriding CreateHandle.
//
// Threading: a canvas belongs to one thread at a time; Lock/Unlock (a re-entrant lock per
// canvas) is how a worker thread shares one with the main thread.

#include "platform/vcl/Graphics.h"

#include <initializer_list>
#include <mutex>
#include <vector>

class TGraphic;

enum TCanvasState { csHandleValid, csFontValid, csPenValid, csBrushValid };
using TCanvasStates = TSet<TCanvasState>;
enum TCanvasOrientation { coLeftToRight, coRightToLeft };

enum TTextFormats {
    tfBottom,
    tfCalcRect,
    tfCenter,
    tfEditControl,
    tfEndEllipsis,
    tfPathEllipsis,
    tfExpandTabs,
    tfExternalLeading,
    tfLeft,
    tfModifyString,
    tfNoClip,
    tfNoPrefix,
    tfRight,
    tfRtlReading,
    tfSingleLine,
    tfTop,
    tfVerticalCenter,
    tfWordBreak,
    tfHidePrefix,
    tfNoFullWidthCharBreak,
    tfPrefixOnly,
    tfTabStop,
    tfWordEllipsis
};
using TTextFormat = TSet<TTextFormats>;
using TCopyMode = DWORD;

class TCanvas : public TPersistent {
    ZOLV_CLASS(TCanvas, TPersistent)
public:
    TCanvas();
    ~TCanvas() override;

    // The DC, made by CreateHandle when none is set; EInvalidOperation "Canvas does not allow
    // drawing" when there is none to be had.
    HDC Handle();
    // Binds the canvas to a DC it does not own (0 deselects the objects and unbinds).
    void SetHandle(HDC dc);
    bool HandleAllocated() const { return handle_ != nullptr; }

    TFont* Font() const { return font_.get(); }
    TPen* Pen() const { return pen_.get(); }
    TBrush* Brush() const { return brush_.get(); }
    // Copy the values (the canvas keeps its own objects).
    void SetFont(TFont* f) { font_->Assign(f); }
    void SetPen(TPen* p) { pen_->Assign(p); }
    void SetBrush(TBrush* b) { brush_->Assign(b); }

    TPoint PenPos();
    void SetPenPos(TPoint p) { MoveTo(p.X, p.Y); }
    TCopyMode CopyMode() const { return copyMode_; }
    void SetCopyMode(TCopyMode mode) { copyMode_ = mode; }
    // ETO_ flags added to TextOut and TextRect.
    Integer TextFlags() const { return textFlags_; }
    void SetTextFlags(Integer flags) { textFlags_ = flags; }
    TCanvasOrientation CanvasOrientation() const { return coLeftToRight; }
    // The clip box in logical coordinates.
    TRect ClipRect();
    TColor Pixels(Integer x, Integer y);
    void SetPixels(Integer x, Integer y, TColor color);

    void CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source);
    void Draw(Integer x, Integer y, TGraphic* graphic);
    // With a constant opacity (0..255) over what is there.
    void Draw(Integer x, Integer y, TGraphic* graphic, Byte opacity);
    void StretchDraw(const TRect& r, TGraphic* graphic);
    // A dotted frame drawn by inverting, so a second call removes it.
    void DrawFocusRect(const TRect& r);
    void Ellipse(Integer x1, Integer y1, Integer x2, Integer y2);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    void MoveTo(Integer x, Integer y);
    void LineTo(Integer x, Integer y);
    void Polygon(const std::vector<TPoint>& points);
    void Polygon(std::initializer_list<TPoint> points) { Polygon(std::vector<TPoint>(points)); }
    void Polyline(const std::vector<TPoint>& points);
    void Polyline(std::initializer_list<TPoint> points) { Polyline(std::vector<TPoint>(points)); }
    void Rectangle(Integer x1, Integer y1, Integer x2, Integer y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void RoundRect(Integer x1, Integer y1, Integer x2, Integer y2, Integer x3, Integer y3);

    TSize TextExtent(const UnicodeString& text);
    Integer TextWidth(const UnicodeString& text) { return TextExtent(text).cx; }
    Integer TextHeight(const UnicodeString& text) { return TextExtent(text).cy; }
    // Text at (x, y); the pen moves to its end.
    void TextOut(Integer x, Integer y, const UnicodeString& text);
    // Text at (x, y) clipped to r, the brush filling r unless it is clear.
    void TextRect(const TRect& r, Integer x, Integer y, const UnicodeString& text);
    // Formatted text (DrawText); tfCalcRect writes the needed rectangle back, tfModifyString
    // the shortened text.
    void TextRect(TRect& r, UnicodeString& text, TTextFormat format = {});

    void Lock();
    void Unlock();
    bool TryLock();
    Integer LockCount() const { return lockCount_; }

    // Deselects the objects, so the next call selects them anew (after someone else changed
    // the DC).
    void Refresh();

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    virtual void CreateHandle() {}
    virtual void Changing();
    virtual void Changed();
    void RequiredState(TCanvasStates required);
    TCanvasStates State() const { return state_; }

private:
    void DeselectHandles();
    void FontChanged(TObject* sender);
    void PenChanged(TObject* sender);
    void BrushChanged(TObject* sender);

    HDC handle_ = nullptr;
    TCanvasStates state_;
    std::unique_ptr<TFont> font_;
    std::unique_ptr<TPen> pen_;
    std::unique_ptr<TBrush> brush_;
    TPoint penPos_;
    TCopyMode copyMode_ = SRCCOPY;
    Integer textFlags_ = 0;
    std::recursive_mutex lock_;
    Integer lockCount_ = 0;
};

namespace vcl {
// DrawText flags of a text format.
UINT TextFormatFlags(TTextFormat format);
} // namespace vcl
