// The canvas: lazy selection of its objects and the drawing calls over the GDI ones.

#include "platform/vcl/Canvas.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"

namespace {

std::vector<POINT> ToPoints(const std::vector<TPoint>& pts) {
    std::vector<POINT> out;
    out.reserve(pts.size());
    for (auto& p : pts)
        out.push_back({p.X, p.Y});
    return out;
}

} // namespace

ZOLV_CLASS_IMPL(TCanvas)

TCanvas::TCanvas()
    : font_(std::make_unique<TFont>()), pen_(std::make_unique<TPen>()), brush_(std::make_unique<TBrush>()) {
    // These handlers keep the DC in step: a change to an object clears its valid bit, and the next
    // RequiredState selects it again. Before a DC is bound no bit is set, so they do nothing.
    font_->OnChange = TNotifyEvent(this, &TCanvas::FontChanged);
    pen_->OnChange = TNotifyEvent(this, &TCanvas::PenChanged);
    brush_->OnChange = TNotifyEvent(this, &TCanvas::BrushChanged);
}

TCanvas::~TCanvas() {
    // Unbinding puts stock objects into the DC before the members free the font, pen and brush,
    // since GDI objects must not be deleted while selected. The DC itself is not deleted.
    SetHandle(nullptr);
}

HDC TCanvas::Handle() {
    RequiredState({csHandleValid});
    return handle_;
}

// Leaves the old DC with stock objects and clears the state before storing the new one, so no
// valid bit is carried from one DC to another. Binding the same DC again keeps the selected
// objects.
void TCanvas::SetHandle(HDC dc) {
    if (dc == handle_) return;
    if (handle_) DeselectHandles();
    handle_ = dc;
    if (dc) state_.Include(csHandleValid);
}

void TCanvas::DeselectHandles() {
    // One valid bit is enough to put back all three stock objects; with none set the DC is left
    // untouched.
    if (handle_ && !(state_ * TCanvasStates{csPenValid, csBrushValid, csFontValid}).Empty()) {
        SelectObject(handle_, GetStockObject(BLACK_PEN));
        SelectObject(handle_, GetStockObject(WHITE_BRUSH));
        SelectObject(handle_, GetStockObject(SYSTEM_FONT));
    }
    state_ = {};
}

void TCanvas::Refresh() {
    HDC dc = handle_;
    DeselectHandles();
    // DeselectHandles clears csHandleValid too, though handle_ stays bound. Without setting it
    // again the next RequiredState would call CreateHandle for a DC that is still there.
    if (dc) state_.Include(csHandleValid);
}

// Brings the DC up to what a call needs and skips what is already valid: {handle, font, brush}
// required against a state of {handle, font} leaves just the brush to select. The handle comes
// first, since the other steps select into it.
void TCanvas::RequiredState(TCanvasStates required) {
    const TCanvasStates needed = required - state_;
    if (needed.Empty()) return;
    if (needed.Contains(csHandleValid)) {
        // handle_ is private, so an override of CreateHandle delivers its DC through SetHandle.
        // The base version does nothing, which leaves handle_ null and ends in the exception.
        CreateHandle();
        if (!handle_) throw EInvalidOperation(u"Canvas does not allow drawing");
        state_.Include(csHandleValid);
    }
    if (needed.Contains(csFontValid)) {
        SelectObject(handle_, font_->Handle());
        SetTextColor(handle_, ColorToRGB(font_->Color()));
        state_.Include(csFontValid);
    }
    if (needed.Contains(csPenValid)) {
        SelectObject(handle_, pen_->Handle());
        state_.Include(csPenValid);
    }
    if (needed.Contains(csBrushValid)) {
        SelectObject(handle_, brush_->Handle());
        if (brush_->Style() == bsSolid) {
            SetBkColor(handle_, ColorToRGB(brush_->Color()));
            SetBkMode(handle_, OPAQUE);
        } else {
            // For a brush that is not solid the background colour is the inverse of the brush
            // colour, masked to 24 bits: red 0x0000FF gives 0xFFFF00. TRANSPARENT keeps it out of
            // the gaps of hatches and from behind text.
            SetBkColor(handle_, ~ColorToRGB(brush_->Color()) & 0xFFFFFF);
            SetBkMode(handle_, TRANSPARENT);
        }
        state_.Include(csBrushValid);
    }
}

// Clearing the bit defers the work: the changed font is selected by the next RequiredState that
// asks for it. Meanwhile the stock font takes its place, so the DC does not hold on to the old
// handle.
void TCanvas::FontChanged(TObject*) {
    if (state_.Contains(csFontValid)) {
        state_.Exclude(csFontValid);
        SelectObject(handle_, GetStockObject(SYSTEM_FONT));
    }
}
void TCanvas::PenChanged(TObject*) {
    if (state_.Contains(csPenValid)) {
        state_.Exclude(csPenValid);
        SelectObject(handle_, GetStockObject(BLACK_PEN));
    }
}
void TCanvas::BrushChanged(TObject*) {
    if (state_.Contains(csBrushValid)) {
        state_.Exclude(csBrushValid);
        SelectObject(handle_, GetStockObject(WHITE_BRUSH));
    }
}

// Drawing methods call this before RequiredState, so a handler that changes the pen, brush or font
// still has its change selected for the same call.
void TCanvas::Changing() {
    if (OnChanging) OnChanging(this);
}
void TCanvas::Changed() {
    if (OnChange) OnChange(this);
}

TPoint TCanvas::PenPos() {
    RequiredState({csHandleValid});
    POINT p{};
    // MoveToEx hands back the previous position, so reading it takes a move to (0, 0) and a second
    // one to put it back.
    MoveToEx(handle_, 0, 0, &p);
    MoveToEx(handle_, p.x, p.y, nullptr);
    return {p.x, p.y};
}

TRect TCanvas::ClipRect() {
    RequiredState({csHandleValid});
    RECT r{};
    GetClipBox(handle_, &r);
    return {r.left, r.top, r.right, r.bottom};
}

TColor TCanvas::Pixels(Integer x, Integer y) {
    RequiredState({csHandleValid});
    return GetPixel(handle_, x, y);
}

void TCanvas::SetPixels(Integer x, Integer y, TColor color) {
    Changing();
    RequiredState({csHandleValid, csPenValid});
    SetPixel(handle_, x, y, ColorToRGB(color));
    Changed();
}

void TCanvas::CopyRect(const TRect& d, TCanvas* canvas, const TRect& s) {
    if (!canvas) return;
    Changing();
    // The brush is needed for raster operations that mix in a pattern, the text and background
    // colours for a copy from a monochrome source.
    RequiredState({csHandleValid, csFontValid, csBrushValid});
    HDC src = canvas->Handle();
    StretchBlt(handle_, d.Left, d.Top, d.Width(), d.Height(), src, s.Left, s.Top, s.Width(), s.Height(),
               copyMode_);
    Changed();
}

void TCanvas::Draw(Integer x, Integer y, TGraphic* graphic) {
    if (!graphic || graphic->Empty()) return;
    Changing();
    RequiredState({csHandleValid});
    SetBkColor(handle_, ColorToRGB(brush_->Color()));
    graphic->Draw(this, Bounds(x, y, graphic->Width(), graphic->Height()));
    Changed();
}

void TCanvas::Draw(Integer x, Integer y, TGraphic* graphic, Byte opacity) {
    if (!graphic || graphic->Empty()) return;
    // Full opacity needs no blending. It goes to the plain Draw before Changing is called, so the
    // events fire once.
    if (opacity == 255) return Draw(x, y, graphic);
    Changing();
    RequiredState({csHandleValid});
    graphic->DrawTransparent(this, Bounds(x, y, graphic->Width(), graphic->Height()), opacity);
    Changed();
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* graphic) {
    if (!graphic || graphic->Empty()) return;
    Changing();
    RequiredState({csHandleValid});
    graphic->Draw(this, r);
    Changed();
}

void TCanvas::DrawFocusRect(const TRect& r) {
    if (r.IsEmpty()) return;
    Changing();
    RequiredState({csHandleValid});
    const RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    ::DrawFocusRect(handle_, &rc);
    Changed();
}

void TCanvas::Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) {
    Changing();
    RequiredState({csHandleValid, csPenValid, csBrushValid});
    ::Ellipse(handle_, x1, y1, x2, y2);
    Changed();
}

void TCanvas::FillRect(const TRect& r) {
    Changing();
    RequiredState({csHandleValid, csBrushValid});
    const RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    // A clear brush paints nothing, yet Changing and Changed still fire.
    if (brush_->Style() != bsClear) ::FillRect(handle_, &rc, brush_->Handle());
    Changed();
}

void TCanvas::FrameRect(const TRect& r) {
    Changing();
    RequiredState({csHandleValid, csBrushValid});
    const RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    ::FrameRect(handle_, &rc, brush_->Handle());
    Changed();
}

void TCanvas::MoveTo(Integer x, Integer y) {
    RequiredState({csHandleValid});
    MoveToEx(handle_, x, y, nullptr);
}

void TCanvas::LineTo(Integer x, Integer y) {
    Changing();
    // The brush matters for a line too: it brings the background colour and mode that GDI uses in
    // the gaps of a dashed pen.
    RequiredState({csHandleValid, csPenValid, csBrushValid});
    ::LineTo(handle_, x, y);
    Changed();
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
    if (points.empty()) return;
    Changing();
    RequiredState({csHandleValid, csPenValid, csBrushValid});
    const auto pts = ToPoints(points);
    ::Polygon(handle_, pts.data(), int(pts.size()));
    Changed();
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
    if (points.empty()) return;
    Changing();
    RequiredState({csHandleValid, csPenValid, csBrushValid});
    const auto pts = ToPoints(points);
    ::Polyline(handle_, pts.data(), int(pts.size()));
    Changed();
}

void TCanvas::Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) {
    Changing();
    RequiredState({csHandleValid, csPenValid, csBrushValid});
    ::Rectangle(handle_, x1, y1, x2, y2);
    Changed();
}

void TCanvas::RoundRect(Integer x1, Integer y1, Integer x2, Integer y2, Integer x3, Integer y3) {
    Changing();
    RequiredState({csHandleValid, csPenValid, csBrushValid});
    ::RoundRect(handle_, x1, y1, x2, y2, x3, y3);
    Changed();
}

TSize TCanvas::TextExtent(const UnicodeString& text) {
    RequiredState({csHandleValid, csFontValid});
    SIZE s{};
    GetTextExtentPoint32W(handle_, text.c_str(), int(text.size()), &s);
    return {s.cx, s.cy};
}

void TCanvas::TextOut(Integer x, Integer y, const UnicodeString& text) {
    Changing();
    RequiredState({csHandleValid, csFontValid, csBrushValid});
    ExtTextOutW(handle_, x, y, UINT(textFlags_), nullptr, text.c_str(), UINT(text.size()), nullptr);
    // The pen moves by the measured width: text 40 wide at x = 10 leaves it at x = 50.
    MoveTo(x + TextWidth(text), y);
    Changed();
}

void TCanvas::TextRect(const TRect& r, Integer x, Integer y, const UnicodeString& text) {
    Changing();
    RequiredState({csHandleValid, csFontValid, csBrushValid});
    UINT options = ETO_CLIPPED | UINT(textFlags_);
    if (brush_->Style() != bsClear) options |= ETO_OPAQUE;
    const RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    ExtTextOutW(handle_, x, y, options, &rc, text.c_str(), UINT(text.size()), nullptr);
    Changed();
}

void TCanvas::TextRect(TRect& r, UnicodeString& text, TTextFormat format) {
    Changing();
    RequiredState({csHandleValid, csFontValid, csBrushValid});
    RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    const UINT flags = vcl::TextFormatFlags(format);
    if (format.Contains(tfModifyString)) {
        // Room for the ellipsis DrawTextEx may write.
        UnicodeString buffer = text;
        // The added characters are zero. Ten characters make a buffer of 14, and if nothing is
        // shortened the first zero is at index 10, so the length taken below is 10 again.
        buffer.resize(text.size() + 4, u'\0');
        DrawTextExW(handle_, buffer.data(), int(text.size()), &rc, flags, nullptr);
        buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
        text = buffer;
    } else {
        DrawTextW(handle_, text.c_str(), int(text.size()), &rc, flags);
    }
    if (format.Contains(tfCalcRect)) r = {rc.left, rc.top, rc.right, rc.bottom};
    Changed();
}

void TCanvas::Lock() {
    lock_.lock();
    ++lockCount_;
}
void TCanvas::Unlock() {
    // The count is lowered while the lock is still held, because after the unlock another thread
    // could be changing it. Each Lock or successful TryLock needs its own Unlock on the same
    // thread.
    --lockCount_;
    lock_.unlock();
}
bool TCanvas::TryLock() {
    if (!lock_.try_lock()) return false;
    ++lockCount_;
    return true;
}

UINT vcl::TextFormatFlags(TTextFormat f) {
    struct Flag {
        TTextFormats format;
        UINT flag;
    };
    // tfLeft and tfTop have no row because DT_LEFT and DT_TOP are 0. A new format needs a row here
    // or it is silently dropped. {tfCenter, tfSingleLine} gives 0x01 | 0x20 = 0x21.
    static constexpr Flag kFlags[] = {
        {tfBottom, DT_BOTTOM},
        {tfCalcRect, DT_CALCRECT},
        {tfCenter, DT_CENTER},
        {tfEditControl, DT_EDITCONTROL},
        {tfEndEllipsis, DT_END_ELLIPSIS},
        {tfPathEllipsis, DT_PATH_ELLIPSIS},
        {tfExpandTabs, DT_EXPANDTABS},
        {tfExternalLeading, DT_EXTERNALLEADING},
        {tfModifyString, DT_MODIFYSTRING},
        {tfNoClip, DT_NOCLIP},
        {tfNoPrefix, DT_NOPREFIX},
        {tfRight, DT_RIGHT},
        {tfRtlReading, DT_RTLREADING},
        {tfSingleLine, DT_SINGLELINE},
        {tfVerticalCenter, DT_VCENTER},
        {tfWordBreak, DT_WORDBREAK},
        {tfHidePrefix, DT_HIDEPREFIX},
        {tfNoFullWidthCharBreak, DT_NOFULLWIDTHCHARBREAK},
        {tfPrefixOnly, DT_PREFIXONLY},
        {tfTabStop, DT_TABSTOP},
        {tfWordEllipsis, DT_WORD_ELLIPSIS},
    };
    UINT flags = 0;
    for (auto& e : kFlags)
        if (f.Contains(e.format)) flags |= e.flag;
    return flags;
}
