// TScreen (the forms in z-order, the active form and control, cursors, monitors, the desktop's
// fonts) and TMouse. Threading: main thread only.

#include "platform/vcl/ControlsInternal.h"
#include "platform/vcl/Forms.h"

#include "platform/gdi/Painting.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

ZOLV_CLASS_IMPL(TMonitor)
ZOLV_CLASS_IMPL(TScreen)
ZOLV_CLASS_IMPL(TMouse)

TScreen* Screen = new TScreen; // lives to process exit
TMouse* Mouse = new TMouse;

TScreen::TScreen(TComponent* owner)
    : TComponent(owner), hintFont_(std::make_unique<TFont>()), menuFont_(std::make_unique<TFont>()),
      iconFont_(std::make_unique<TFont>()) {
    hintFont_->SetSize(9);
    menuFont_->SetSize(9);
    iconFont_->SetSize(9);
    hintFont_->SetColor(clInfoText);
    menuFont_->SetColor(clMenuText);
}

TScreen::~TScreen() = default;

// ---- Forms ----

void TScreen::AddForm(TCustomForm* form) {
    // A new form goes to the back of the list, the bottom of the z-order, until it is activated.
    forms_.push_back(form);
}

void TScreen::RemoveForm(TCustomForm* form) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
    // Both pointers are cleared before the event, so a handler never sees the removed form as the
    // active one.
    if (activeForm_ == form) {
        activeForm_ = nullptr;
        lastActiveControl_ = nullptr;
        if (OnActiveFormChange) OnActiveFormChange(this);
    }
}

void TScreen::FormActivated(TCustomForm* form) {
    auto it = std::find(forms_.begin(), forms_.end(), form);
    // Moves the form to the front and keeps the order of the others: activating C in A, B, C gives
    // C, A, B. This happens even when the form is already the active one.
    if (it != forms_.end()) std::rotate(forms_.begin(), it, it + 1);
    if (activeForm_ == form) return;
    activeForm_ = form;
    if (OnActiveFormChange) OnActiveFormChange(this);
    FocusChanged();
}

// The active form stays recorded after it loses activation; only another form's activation or its
// own removal changes it.
void TScreen::FormDeactivated(TCustomForm* form) {
    (void)form;
}

// Compares with the control last reported, so OnActiveControlChange fires once per real change
// however often this is called.
void TScreen::FocusChanged() {
    TWinControl* c = ActiveControl();
    if (c == lastActiveControl_) return;
    lastActiveControl_ = c;
    if (OnActiveControlChange) OnActiveControlChange(this);
}

// Counts TForm descendants only, so an index for Forms is not interchangeable with one for
// CustomForms, which counts every entry.
Integer TScreen::FormCount() const {
    return Integer(std::count_if(forms_.begin(), forms_.end(),
                                 [](TCustomForm* f) { return dynamic_cast<TForm*>(f) != nullptr; }));
}

// Walks front to back, so index 0 is the topmost TForm. A negative index matches nothing and ends
// in the throw.
TForm* TScreen::Forms(Integer index) const {
    Integer i = 0;
    for (TCustomForm* f : forms_)
        if (auto* form = dynamic_cast<TForm*>(f))
            if (i++ == index) return form;
    throw EListError::IndexOutOfBounds(index);
}

TCustomForm* TScreen::CustomForms(Integer index) const {
    if (index < 0 || index >= CustomFormCount()) throw EListError::IndexOutOfBounds(index);
    return forms_[std::size_t(index)];
}

// The windows in z-order, topmost first; forms without a window yet are left out.
std::vector<HWND> TScreen::FormWindows() const {
    std::vector<HWND> v;
    for (TCustomForm* f : forms_)
        if (f->HandleAllocated()) v.push_back(f->Handle());
    return v;
}

TForm* TScreen::ActiveForm() const {
    return dynamic_cast<TForm*>(activeForm_);
}

TWinControl* TScreen::ActiveControl() const {
    if (!activeForm_) return nullptr;
    TWinControl* c = FindControl(GetFocus());
    // The real focus counts only when it lies inside the active form; otherwise the form's own
    // remembered control answers.
    return c && GetParentForm(c) == activeForm_ ? c : activeForm_->ActiveControl();
}

// ---- Cursors ----

void TScreen::SetCursor(TCursor c) {
    if (cursor_ == c) return;
    cursor_ = c;
    vcl::SetScreenCursor(c);
    // The window under the pointer shows the new cursor at once.
    POINT p;
    GetCursorPos(&p);
    // Only windows that belong to our controls are touched.
    if (HWND h = WindowFromPoint(p); h && FindControl(h)) {
        // Going back to crDefault means the window must choose again, so it is sent the
        // WM_SETCURSOR that a mouse move over its client area would cause.
        if (c != crDefault)
            vcl::ShowCursorFor(h, c);
        else
            SendMessageW(h, WM_SETCURSOR, WPARAM(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    }
}

HCURSOR TScreen::Cursors(TCursor index) const {
    for (const auto& [i, h] : cursors_)
        if (i == index) return h;
    // Registered cursors were searched first, so one registered under crDefault or a standard
    // index overrides the built-in. The standard number travels in the pointer argument, as
    // LoadCursorW expects for a resource ordinal.
    const std::uint32_t standard = vcl::CursorToStandard(index == crDefault ? crArrow : index);
    return standard ? LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(std::uintptr_t(standard))) : nullptr;
}

// A repeated index replaces the stored handle; the former cursor is not destroyed here.
void TScreen::SetCursors(TCursor index, HCURSOR cursor) {
    for (auto& [i, h] : cursors_)
        if (i == index) {
            h = cursor;
            return;
        }
    cursors_.emplace_back(index, cursor);
}

// ---- Monitors ----

void TScreen::RefreshMonitors() {
    std::vector<HMONITOR> handles;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR m, HDC, RECT*, LPARAM p) -> BOOL {
            // The LPARAM carries the address of the handle vector, since a plain callback cannot
            // capture it. Returning 1 keeps the enumeration going.
            reinterpret_cast<std::vector<HMONITOR>*>(p)->push_back(m);
            return 1;
        },
        LPARAM(&handles));
    std::vector<std::unique_ptr<TMonitor>> fresh;
    for (HMONITOR h : handles) {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (!GetMonitorInfoW(h, &mi)) continue;
        // Keep the objects callers may hold when the monitor stays.
        std::unique_ptr<TMonitor> m;
        // Entries already moved into the fresh list are null here, hence the test before the
        // handle is read.
        for (auto& old : monitors_)
            if (old && old->handle_ == h) m = std::move(old);
        if (!m) m = std::make_unique<TMonitor>();
        m->handle_ = h;
        // Numbered by position in the fresh list, so a monitor whose information cannot be read
        // leaves no gap.
        m->num_ = Integer(fresh.size());
        m->primary_ = (mi.dwFlags & MONITORINFOF_PRIMARY) != 0;
        m->bounds_ = {mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom};
        m->work_ = {mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
        // Every monitor gets the system DPI, not one of its own.
        m->dpi_ = Integer(GetDpiForSystem());
        fresh.push_back(std::move(m));
    }
    // Objects of monitors that have gone are destroyed here, so a TMonitor pointer is good only
    // while its monitor stays connected.
    monitors_ = std::move(fresh);
}

// Each query enumerates again, so the count can change between this call and Monitors; an index
// that has gone stale throws there.
Integer TScreen::MonitorCount() {
    RefreshMonitors();
    return Integer(monitors_.size());
}

TMonitor* TScreen::Monitors(Integer index) {
    RefreshMonitors();
    if (index < 0 || index >= Integer(monitors_.size())) throw EListError::IndexOutOfBounds(index);
    return monitors_[std::size_t(index)].get();
}

// The desktop's lookup may yield a null handle under mdNull; it matches no entry and the result is
// null.
TMonitor* TScreen::FindMonitor(HMONITOR h) {
    RefreshMonitors();
    for (auto& m : monitors_)
        if (m->handle_ == h) return m.get();
    return nullptr;
}

TMonitor* TScreen::PrimaryMonitor() {
    RefreshMonitors();
    for (auto& m : monitors_)
        if (m->primary_) return m.get();
    // Without a monitor marked primary the first one stands in; null only when there are none.
    return monitors_.empty() ? nullptr : monitors_.front().get();
}

namespace {
DWORD MonitorFlags(TMonitorDefaultTo d) {
    return d == mdNull      ? MONITOR_DEFAULTTONULL
           : d == mdPrimary ? MONITOR_DEFAULTTOPRIMARY
                            : MONITOR_DEFAULTTONEAREST;
}
} // namespace

TMonitor* TScreen::MonitorFromPoint(TPoint p, TMonitorDefaultTo d) {
    // The leading :: reaches the desktop's function; without it the name would find this member.
    // The two lookups below do the same.
    return FindMonitor(::MonitorFromPoint({p.X, p.Y}, MonitorFlags(d)));
}

TMonitor* TScreen::MonitorFromRect(const TRect& r, TMonitorDefaultTo d) {
    RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    return FindMonitor(::MonitorFromRect(&rc, MonitorFlags(d)));
}

TMonitor* TScreen::MonitorFromWindow(HWND hwnd, TMonitorDefaultTo d) {
    return FindMonitor(::MonitorFromWindow(hwnd, MonitorFlags(d)));
}

TRect TScreen::WorkAreaRect() {
    // Zeroed first, so a failed query gives an empty rectangle.
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return {r.left, r.top, r.right, r.bottom};
}

// Spans all monitors. The origin can be negative, when a monitor lies left of or above the primary
// one; Bounds takes a position and a size, not two corners.
TRect TScreen::DesktopRect() {
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return Bounds(x, y, GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

// Width and Height measure the primary monitor only; DesktopRect covers the rest.
Integer TScreen::Width() {
    return GetSystemMetrics(SM_CXSCREEN);
}
Integer TScreen::Height() {
    return GetSystemMetrics(SM_CYSCREEN);
}
Integer TScreen::PixelsPerInch() {
    return Integer(GetDpiForSystem());
}

// ---- Fonts ----

TStrings* TScreen::Fonts() {
    // Built once and kept, so fonts installed later do not appear while the program runs.
    if (fonts_) return fonts_.get();
    auto list = std::make_unique<TStringList>();
    std::vector<UnicodeString> names;
    // A configuration of our own, released below. If it cannot be loaded, the list stays empty and
    // is cached that way.
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
        if (FcFontSet* set = pattern && os ? FcFontList(config, pattern, os) : nullptr) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* family = nullptr;
                // A face may name its family in several languages: the first is the default one.
                if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                    names.push_back(rtl::Utf8ToUtf16(reinterpret_cast<const char*>(family)));
            }
            // The family strings belong to the set, so they had to be converted to our own strings
            // before this.
            FcFontSetDestroy(set);
        }
        if (os) FcObjectSetDestroy(os);
        if (pattern) FcPatternDestroy(pattern);
        FcConfigDestroy(config);
    }
    // Many faces share one family, and unique drops only neighbouring duplicates, so the names are
    // sorted first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const UnicodeString& n : names)
        list->Add(n);
    fonts_ = std::move(list);
    return fonts_.get();
}

// ---- Mouse ----

TPoint TMouse::CursorPos() const {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
}

void TMouse::SetCursorPos(TPoint p) {
    ::SetCursorPos(p.X, p.Y);
}

Integer TMouse::WheelScrollLines() const {
    // Three lines stand when the system gives no answer.
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    return Integer(lines);
}

HWND TMouse::Capture() const {
    return GetCapture();
}

// A null handle releases the capture.
void TMouse::SetCapture(HWND h) {
    if (h)
        ::SetCapture(h);
    else
        ReleaseCapture();
}
