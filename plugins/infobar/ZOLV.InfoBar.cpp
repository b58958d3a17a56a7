/*
 * Implements the information bar itself: its options and their storage, the template formatting,
 * the monitor and full-screen rules, the layout, the fading and the layered window. The window
 * object owns the layout and the controller, and the controller owns the fading helper and the
 * timers that decide when the bar appears and goes. New content flows through SetContent and
 * UpdateLayout into Repaint, which draws everything into an alpha layer and passes it to the
 * window with the current fading alpha. Content and layout must be set before the controller's
 * Show, because it works with the calculated bounds. Monitors are identified throughout by their
 * position in the system's enumeration.
 */
#include "plugins/infobar/ZOLV.InfoBar.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Ticks.h"
#include "platform/vcl/Graphics.h"
#include "platform/win/Messages.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Graphics.Text32.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

const char16_t* const ZOLVInfoBarDefaultTemplate1 = u"%R :: %T :: %L";

namespace {

// Takes a whole decimal number or nothing: "12" gives 12, while an empty text or "12px" gives the
// fallback. Values beyond 32 bits are clamped to the nearest limit instead of wrapping.
Integer ParseInt(const UnicodeString& text, Integer fallback) {
    if (text.empty()) return fallback;
    std::string narrow(text.begin(), text.end());
    char* end = nullptr;
    long long v = std::strtoll(narrow.c_str(), &end, 10);
    if (end == narrow.c_str() || *end != 0) return fallback;
    return Integer(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Access to the "InfoBar\" section of the configuration. The readers leave the caller's value
// untouched when a key is missing or unreadable, which is how defaults survive a load.
struct TKeys {
    IZOLVCore* core;
    IZOLVConfig* config;
    ComPtr<IZOLVString> Key(const char16_t* name) const {
        return InfoBarString(core, UnicodeString(u"InfoBar\\") + name);
    }
    void Int(const char16_t* name, Integer& value) const {
        int32_t v = 0;
        if (ComPtr<IZOLVString> k = Key(name); k && config->GetValueAsInt32(k.Get(), &v) == S_OK) value = v;
    }
    void Bool(const char16_t* name, bool& value) const {
        // Starts from the present value, so a missing key changes nothing; any non-zero number
        // counts as true.
        Integer v = value ? 1 : 0;
        Int(name, v);
        value = v != 0;
    }
    bool Str(const char16_t* name, UnicodeString& value) const {
        ComPtr<IZOLVString> v;
        ComPtr<IZOLVString> k = Key(name);
        if (!k || config->GetValueAsString(k.Get(), v.Out()) != S_OK || !v) return false;
        value.assign(v->GetData(), std::size_t(std::max<int32_t>(v->GetLength(), 0)));
        return true;
    }
    void SetInt(const char16_t* name, Integer value) const {
        if (ComPtr<IZOLVString> k = Key(name)) config->SetValueAsInt32(k.Get(), value);
    }
    void SetStr(const char16_t* name, const UnicodeString& value) const {
        ComPtr<IZOLVString> k = Key(name), v = InfoBarString(core, value);
        if (k && v) config->SetValueAsString(k.Get(), v.Get());
    }
};

// Monitor rectangles in enumeration order; the position in this list is the monitor index used by
// the options and the bar. The list is built anew on each call, so an index can mean another
// monitor after the display setup changes.
std::vector<TRect> Monitors() {
    std::vector<TRect> list;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, RECT* r, LPARAM p) -> BOOL {
            // The callback has to convert to a plain function pointer and so cannot capture; the
            // list travels in the LPARAM. Returning 1 continues the enumeration.
            reinterpret_cast<std::vector<TRect>*>(p)->push_back(FromRECT(*r));
            return 1;
        },
        reinterpret_cast<LPARAM>(&list));
    return list;
}

Integer IndexOfMonitor(HMONITOR monitor) {
    MONITORINFO info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return -1;
    std::vector<TRect> list = Monitors();
    // The list holds rectangles, not handles, so the monitor is found by its bounds; of two with
    // equal bounds the first one is taken. The result is -1 when there is no match.
    auto it = std::find(list.begin(), list.end(), FromRECT(info.rcMonitor));
    return it == list.end() ? -1 : Integer(it - list.begin());
}

// Ignores case for ASCII letters only; other characters must match exactly.
bool SameText(const UnicodeString& a, const char16_t* b) {
    UnicodeString bb(b);
    if (a.size() != bb.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = bb[i];
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

const char16_t* const kBarClass = u"ZOLVInfoBar";

bool IsInfoBarSeparator(char16_t c) {
    return c == u' ' || c == u':' || c == u'-' || c == u'|' || c == u'/' || c == u',' || c == u';' ||
           c == u'~' || c == u'\t';
}

bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// %T alone (not the start of a longer macro name such as %TrackGain) falls back to %F.
UnicodeString WithTitleFallback(const UnicodeString& templ) {
    UnicodeString out;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        // With the fallback "%T - %L" becomes "%IF(%T,%T,%F) - %L", while "%TrackGain" stays as it
        // is because a letter follows the T.
        if (templ[i] == u'%' && i + 1 < templ.size() && templ[i + 1] == u'T' &&
            (i + 2 >= templ.size() || !IsAsciiLetter(templ[i + 2]))) {
            out += u"%IF(%T,%T,%F)";
            ++i;
        } else {
            out += templ[i];
        }
    }
    return out;
}

// Whether the formatted piece holds anything its macros gave: a character that is not a space
// and not among the piece's literal characters (those outside macro names).
bool PieceHasContent(const UnicodeString& piece, const UnicodeString& text) {
    // A piece without macros is fixed text and is kept whatever it says.
    if (piece.find(u'%') == UnicodeString::npos) return true;
    UnicodeString literal;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == u'%') {
            // The macro name is skipped, so its letters do not count as literal characters. For
            // "[%R]" the literals are "[" and "]": the result "[]" has no content, "[Abc]" has. A
            // value made up solely of the piece's own literal characters counts as empty too.
            while (i + 1 < piece.size() && IsAsciiLetter(piece[i + 1]))
                ++i;
        } else {
            literal += piece[i];
        }
    }
    return std::any_of(text.begin(), text.end(), [&](char16_t c) {
        return c != u' ' && c != u'\t' && literal.find(c) == UnicodeString::npos;
    });
}

} // namespace

// Formats a template piece by piece and drops the pieces that come out empty together with the
// separator before them. For "%R :: %T :: %L" with the values A, nothing at all for the title
// piece, and C, the result is "A :: C"; with the first value empty instead it is "B :: C".
UnicodeString InfoBarFormatTemplate(const UnicodeString& templ,
                                    const std::function<UnicodeString(const UnicodeString&)>& format) {
    const UnicodeString t = WithTitleFallback(templ);
    // Alternating separator runs and pieces: separators[k] stands before pieces[k]; the last
    // separator is what trails the last piece.
    std::vector<UnicodeString> separators(1), pieces;
    int depth = 0;
    for (char16_t c : t) {
        // Separators inside parentheses belong to a macro's arguments: the commas of
        // "%IF(%T,%T,%F)" must not split it.
        const bool separator = depth == 0 && IsInfoBarSeparator(c);
        if (separator) {
            // Equal counts mean that a piece has just ended, so this character opens a new run;
            // otherwise it extends the current one. The line that starts pieces mirrors this test.
            if (separators.size() == pieces.size()) separators.emplace_back();
            separators.back() += c;
            continue;
        }
        if (pieces.size() < separators.size()) pieces.emplace_back();
        pieces.back() += c;
        if (c == u'(') ++depth;
        // A closing parenthesis without an opening one is ignored, so the depth cannot become
        // negative.
        if (c == u')' && depth > 0) --depth;
    }
    // From here on there is exactly one more separator run than pieces, possibly an empty one at
    // either end, which makes separators.back() the trailing run.
    if (separators.size() == pieces.size()) separators.emplace_back();
    UnicodeString out = separators.front();
    bool kept = false;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const UnicodeString text = format(pieces[k]);
        if (!PieceHasContent(pieces[k], text)) continue;
        // The first piece kept takes no separator of its own, since the leading run is already in
        // the output; this avoids a dangling " :: " when earlier pieces were empty.
        if (kept) out += separators[k];
        out += text;
        kept = true;
    }
    // A template of nothing but separators is returned as it stands. One whose pieces all came out
    // empty gives an empty text, without the leading or trailing separators.
    if (!kept) return pieces.empty() ? t : UnicodeString();
    return out + separators.back();
}

// Returns null when there is no core or it cannot create the string; callers have to check.
ComPtr<IZOLVString> InfoBarString(IZOLVCore* core, const UnicodeString& text) {
    ComPtr<IZOLVString> s;
    if (core && core->CreateObject(IZOLVString::IID, reinterpret_cast<void**>(s.Out())) == S_OK && s)
        s->SetData(text.data(), static_cast<int32_t>(text.size()));
    return s;
}

// --- Fonts and options ------------------------------------------------------------------------

UnicodeString TZOLVInfoBarFont::ToString() const {
    return FontToString(Name, Color, Height, FontStyleEncode(Style));
}

// Each part missing from the text or unreadable keeps its present value. The colour is cut to 24
// bits and the style to its four lowest bits, so a stored style of 19 becomes 3.
void TZOLVInfoBarFont::FromString(const UnicodeString& text) {
    TVUXFontData data;
    StringToFontData(text, data);
    if (!data.Name.empty()) Name = data.Name;
    Color = ParseInt(data.Color, Color) & 0xFFFFFF;
    Height = ParseInt(data.Height, Height);
    Style = ParseInt(data.Style, Style) & 15;
}

std::unique_ptr<TFont> TZOLVInfoBarFont::Make() const {
    auto font = std::make_unique<TFont>();
    font->SetName(Name);
    font->SetHeight(Height);
    font->SetColor(TColor(Color));
    font->SetStyle(FontStyleEncode(Style));
    return font;
}

TZOLVInfoBarOptions::TZOLVInfoBarOptions() {
    Font1.Height = 28;
    Font2.Height = 20;
    Template1 = ZOLVInfoBarDefaultTemplate1;
}

// The first line is never without a template: an empty value restores the default. The second
// template may be empty, which leaves the bar with one line.
void TZOLVInfoBarOptions::SetTemplate1(const UnicodeString& value) {
    Template1 = value.empty() ? UnicodeString(ZOLVInfoBarDefaultTemplate1) : value;
}

// Missing keys keep the values already in the object. Numbers are brought into range here because
// the configuration may hold anything, and later code relies on it: the wait time, for example, is
// cast to unsigned.
void TZOLVInfoBarOptions::Load(IZOLVCore* core, IZOLVConfig* config) {
    if (!config) return;
    TKeys k{core, config};
    k.Int(u"InfoBarTransparency", Transparency);
    Transparency = std::clamp<Integer>(Transparency, 0, 100);
    k.Bool(u"InfoBarTransparencyBkOnly", TransparencyBkOnly);
    k.Int(u"InfoBarColor", BackgroundColor);
    BackgroundColor &= 0xFFFFFF;
    k.Int(u"InfoBarWait", WaitTime);
    WaitTime = std::max<Integer>(WaitTime, 0);
    UnicodeString text;
    // The key names pair up crosswise: "InfoBarText" and "FmtInfoBarText" are the font and
    // template of the second line, "InfoBar" and "FmtInfoBar" those of the first.
    if (k.Str(u"InfoBarText", text)) Font2.FromString(text);
    k.Str(u"FmtInfoBarText", Template2);
    k.Bool(u"ShowInfoBar", ShowInfoBar);
    if (k.Str(u"InfoBar", text)) Font1.FromString(text);
    if (k.Str(u"FmtInfoBar", text)) SetTemplate1(text);
    // Save writes the same spelling; changing it in one place only would lose the user's setting.
    k.Bool(u"IgnoryFullScreenApps", IgnoreFullScreenApps);
    k.Bool(u"ShowCover", ShowCover);
    k.Bool(u"ShowAlways", ShowAlways);
    k.Bool(u"InfoBarPosition", PositionBottom);
    k.Bool(u"ShowInfoBarAsQFI", ShowAsQFI);
    k.Int(u"TargetScreenIndex", TargetScreenIndex);
    // All negative values collapse to -1, which leaves the choice of monitor to the plug-in.
    TargetScreenIndex = std::max<Integer>(TargetScreenIndex, -1);
    Integer align = Integer(TextAlign);
    k.Int(u"TextAlign", align);
    // Checked before the cast, so that a stored 7 becomes Center rather than an enumerator that
    // does not exist.
    TextAlign = align >= 0 && align <= 2 ? TZOLVInfoBarTextAlign(align) : TZOLVInfoBarTextAlign::Center;
    k.Bool(u"Fading", Fading);
}

void TZOLVInfoBarOptions::Save(IZOLVCore* core, IZOLVConfig* config) const {
    if (!config) return;
    TKeys k{core, config};
    k.SetInt(u"InfoBarTransparency", Transparency);
    k.SetInt(u"InfoBarTransparencyBkOnly", TransparencyBkOnly);
    k.SetInt(u"InfoBarColor", BackgroundColor);
    k.SetInt(u"InfoBarWait", WaitTime);
    k.SetStr(u"InfoBarText", Font2.ToString());
    k.SetStr(u"FmtInfoBarText", Template2);
    k.SetInt(u"ShowInfoBar", ShowInfoBar);
    k.SetStr(u"InfoBar", Font1.ToString());
    k.SetStr(u"FmtInfoBar", Template1);
    k.SetInt(u"IgnoryFullScreenApps", IgnoreFullScreenApps);
    k.SetInt(u"ShowCover", ShowCover);
    k.SetInt(u"ShowAlways", ShowAlways);
    k.SetInt(u"InfoBarPosition", PositionBottom);
    k.SetInt(u"ShowInfoBarAsQFI", ShowAsQFI);
    k.SetInt(u"TargetScreenIndex", TargetScreenIndex);
    k.SetInt(u"TextAlign", Integer(TextAlign));
    k.SetInt(u"Fading", Fading);
}

Byte TZOLVInfoBarOptions::BackgroundAlpha() const {
    // 255 - t * 2.4 in whole hundredths, so the truncation is exact.
    Integer t = std::clamp<Integer>(Transparency, 0, 100);
    // Even full transparency leaves the bar faintly visible: 0 gives 255, 50 gives 135 and 100
    // gives 15.
    return Byte((25500 - t * 240) / 100);
}

// The transparency is applied in exactly one of two places. For the background only, it goes into
// the background pixels and the text stays opaque; otherwise the pixels are opaque and WindowAlpha
// makes the whole window translucent.
Byte TZOLVInfoBarOptions::FillAlpha() const {
    return TransparencyBkOnly ? BackgroundAlpha() : 255;
}

Byte TZOLVInfoBarOptions::WindowAlpha(Byte fadingAlpha) const {
    if (TransparencyBkOnly) return Fading ? fadingAlpha : 255;
    if (!Fading) return BackgroundAlpha();
    // Scales the fade to the configured level: at 50 per cent transparency and a fading alpha of
    // 128 this is 135 * 128 / 255, rounded to 68, and a finished fade-in ends at 135.
    return Byte(MulDiv(BackgroundAlpha(), fadingAlpha, 255));
}

// --- Monitors and the full-screen rule --------------------------------------------------------

TRect InfoBarMonitorBounds(Integer index) {
    std::vector<TRect> list = Monitors();
    // An index outside the list gives an empty rectangle, for instance after a monitor was
    // unplugged.
    return index >= 0 && index < Integer(list.size()) ? list[std::size_t(index)] : TRect();
}

Integer InfoBarMonitorCount() {
    return Integer(Monitors().size());
}

bool InfoBarMonitorIsPrimary(Integer index) {
    const TRect bounds = InfoBarMonitorBounds(index);
    MONITORINFO info;
    HMONITOR monitor = MonitorFromPoint(POINT{bounds.Left, bounds.Top}, MONITOR_DEFAULTTONULL);
    // The empty test matters for an unknown index: its corner would be 0,0, which normally lies on
    // the primary monitor.
    return !bounds.IsEmpty() && monitor && GetMonitorInfoW(monitor, &info) &&
           (info.dwFlags & MONITORINFOF_PRIMARY);
}

Integer InfoBarMonitorIndexOfWindow(HWND wnd) {
    return wnd ? IndexOfMonitor(MonitorFromWindow(wnd, MONITOR_DEFAULTTONULL)) : -1;
}

Integer InfoBarDefaultMonitorIndex() {
    // Falls back to index 0 when the primary monitor is not found in the list, so callers never
    // get -1.
    return std::max<Integer>(IndexOfMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)), 0);
}

// False only when the foreground window is at least as large as the monitor it is on and that is
// the monitor asked about. On a 1920 x 1080 monitor a 1920 x 1080 window blocks the bar, while one
// 1040 high does not. Whenever something cannot be determined, the bar may show.
bool InfoBarMayShowOnMonitor(const TZOLVInfoBarOptions& options, Integer index) {
    if (options.IgnoreFullScreenApps) return true;
    HWND wnd = GetForegroundWindow();
    if (!wnd) return true;
    WideChar name[256] = {};
    int n = GetClassNameW(wnd, name, 256);
    // The desktop itself covers the monitor but is not a full-screen application.
    if (SameText(UnicodeString(name, std::size_t(std::max(n, 0))), u"progman")) return true;
    MONITORINFO info;
    HMONITOR monitor = MonitorFromWindow(wnd, MONITOR_DEFAULTTONULL);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return true;
    TRect bounds = FromRECT(info.rcMonitor);
    if (bounds != InfoBarMonitorBounds(index)) return true;
    RECT r{};
    if (!GetWindowRect(wnd, &r)) return true;
    return !(r.right - r.left >= bounds.Width() && r.bottom - r.top >= bounds.Height());
}

Integer InfoBarTextHeight(const TZOLVInfoBarFont& font) {
    std::unique_ptr<TFont> f = font.Make();
    TVUXScreenCanvasScope dc;
    HGDIOBJ old = SelectObject(dc.Handle(), f->Handle());
    SIZE size{};
    GetTextExtentPoint32W(dc.Handle(), u"Qq", 2, &size);
    // The font must be out of the device context before its TFont is destroyed.
    SelectObject(dc.Handle(), old);
    return size.cy;
}

// --- Layout -------------------------------------------------------------------------------------

void TZOLVInfoBarViewInfo::Calculate() {
    const TZOLVInfoBarOptions& o = bar_.Options();
    Calculate(InfoBarMonitorBounds(bar_.MonitorIndex()), InfoBarTextHeight(o.Font1),
              InfoBarTextHeight(o.Font2), !bar_.Line2().empty(), o.ShowCover, o.PositionBottom);
}

// Works from plain numbers, without the bar or a window. Heights of 36 and 24 give a margin of 9
// and a bar of 60 + 27 = 87: the first line takes 9 to 45, the second 54 to 78, with one margin
// above, between and below.
void TZOLVInfoBarViewInfo::Calculate(const TRect& monitor, Integer h1, Integer h2, bool secondLine,
                                     bool cover, bool bottom) {
    Text1Height = h1;
    Text2Height = h2;
    // A cover reserves the second line's height even without a second line, so the picture keeps
    // its size from track to track.
    Integer content = h1 + (secondLine || cover ? h2 : 0);
    Margin = std::max(h1, h2) / 4;
    Integer height = content + 3 * Margin;
    Bounds = monitor;
    if (bottom)
        Bounds.Top = Bounds.Bottom - height;
    else
        Bounds.Bottom = Bounds.Top + height;
    TRect inner(Margin, Margin, Bounds.Width() - Margin, height - Margin);
    CoverRect = TRect();
    if (cover) {
        // A square as high as the inner area, 69 by 69 in the example above; the text starts one
        // margin to the right of it.
        CoverRect = TRect(inner.Left, inner.Top, inner.Left + inner.Height(), inner.Bottom);
        inner.Left = CoverRect.Right + Margin;
    }
    // A single line gets the whole inner height and is centred in it when drawn.
    Text1Rect = inner;
    Text2Rect = TRect();
    if (secondLine) {
        Text1Rect.Bottom = Text1Rect.Top + h1;
        Text2Rect = TRect(inner.Left, inner.Top + h1 + Margin, inner.Right, inner.Bottom);
    }
}

// --- Fading -------------------------------------------------------------------------------------

TZOLVInfoBarFadingAnimationHelper::TZOLVInfoBarFadingAnimationHelper(TZOLVInfoBar& bar)
    : bar_(bar), timer_(std::make_unique<TVUXTimer>(
                     TNotifyEvent(this, &TZOLVInfoBarFadingAnimationHelper::Tick), 33, false)) {}

TZOLVInfoBarFadingAnimationHelper::~TZOLVInfoBarFadingAnimationHelper() = default;

// A repeated request in the direction already running is ignored, so the fade does not start over.
void TZOLVInfoBarFadingAnimationHelper::Start(TDirection direction) {
    if (!finished_ && direction_ == direction) return;
    timer_->SetEnabled(false);
    finished_ = false;
    alpha_ = direction == TDirection::Hiding ? 255 : 0;
    direction_ = direction;
    Prepare();
    // Prepare finishes at once when fading is off, and then the timer must stay stopped.
    if (!finished_) timer_->SetEnabled(true);
}

void TZOLVInfoBarFadingAnimationHelper::Prepare() {
    const TZOLVInfoBarOptions& o = bar_.Options();
    bool showing = direction_ == TDirection::Showing;
    // 26 per tick of 33 ms takes ten ticks, about a third of a second: nine reach 234, and the
    // tenth is clamped to 255.
    step_ = showing ? 26 : -26;
    bool wasVisible = bar_.Visible();
    if (!o.Fading || (showing && wasVisible))
        alpha_ = showing ? 255 : 0;
    else
        alpha_ = showing ? 0 : 255;
    // Shown before the repaint and without activation, so that the bar does not take the focus
    // from the user's window.
    SetWindowPos(bar_.Handle(), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    bar_.Repaint();
    if (!o.Fading) Finish();
}

void TZOLVInfoBarFadingAnimationHelper::Tick(TObject*) {
    if (finished_) return;
    alpha_ = Byte(std::clamp<Integer>(Integer(alpha_) + step_, 0, 255));
    bar_.Repaint();
    if ((direction_ == TDirection::Showing && alpha_ == 255) ||
        (direction_ == TDirection::Hiding && alpha_ == 0))
        Finish();
}

// Also ends a fade early: the alpha jumps to its final value, and only after hiding is the window
// really hidden.
void TZOLVInfoBarFadingAnimationHelper::Finish() {
    timer_->SetEnabled(false);
    finished_ = true;
    alpha_ = direction_ == TDirection::Showing ? 255 : 0;
    if (direction_ == TDirection::Hiding) ShowWindow(bar_.Handle(), SW_HIDE);
}

// --- Controller ---------------------------------------------------------------------------------

TZOLVInfoBarController::TZOLVInfoBarController(TZOLVInfoBar& bar)
    : bar_(bar), hideTimer_(std::make_unique<TVUXTimer>(
                     TNotifyEvent(this, &TZOLVInfoBarController::HideCheck), 200, false)),
      retryTimer_(
          std::make_unique<TVUXTimer>(TNotifyEvent(this, &TZOLVInfoBarController::Retry), 2000, false)),
      fading_(std::make_unique<TZOLVInfoBarFadingAnimationHelper>(bar)) {}

TZOLVInfoBarController::~TZOLVInfoBarController() = default;

// The mouse test keeps the bar from appearing under the pointer. It uses the calculated bounds, so
// the layout has to be up to date.
bool TZOLVInfoBarController::CanShow() const {
    const TZOLVInfoBarOptions& o = bar_.Options();
    if (!o.ShowInfoBar || o.ShowAsQFI || !InfoBarMayShowOnMonitor(o, bar_.MonitorIndex())) return false;
    POINT p{};
    GetCursorPos(&p);
    const TRect& b = bar_.ViewInfo().Bounds;
    return !(p.x >= b.Left && p.x < b.Right && p.y >= b.Top && p.y < b.Bottom);
}

bool TZOLVInfoBarController::RetryEnabled() const {
    return retryTimer_->GetEnabled();
}
bool TZOLVInfoBarController::HideCheckEnabled() const {
    return hideTimer_->GetEnabled();
}

// When the bar may not show now, only the retry timer starts. When it is already visible there is
// no new fade, but the waiting time begins again.
void TZOLVInfoBarController::Show() {
    if (!CanShow()) {
        retryTimer_->SetEnabled(true);
        return;
    }
    const TRect& b = bar_.ViewInfo().Bounds;
    SetWindowPos(bar_.Handle(), nullptr, b.Left, b.Top, b.Width(), b.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    if (!bar_.Visible()) fading_->Start(TZOLVInfoBarFadingAnimationHelper::TDirection::Showing);
    lastShown_ = GetTickCount();
    hideTimer_->SetEnabled(true);
}

void TZOLVInfoBarController::Hide(bool immediately) {
    if (!bar_.Visible()) return;
    hideTimer_->SetEnabled(false);
    fading_->Start(TZOLVInfoBarFadingAnimationHelper::TDirection::Hiding);
    // Start has set the direction to hiding, so finishing at once hides the window without a fade.
    if (immediately) fading_->Finish();
}

// Clears the way for the user at once; the retry timer then waits until the pointer has left the
// bar's area.
void TZOLVInfoBarController::MouseOver() {
    Hide(true);
    retryTimer_->SetEnabled(true);
}

void TZOLVInfoBarController::HideCheck(TObject*) {
    // Checked every 200 ms, but a running fade is left to end first.
    if (!fading_->Finished() || !bar_.Visible()) return;
    const TZOLVInfoBarOptions& o = bar_.Options();
    if (o.ShowAlways) {
        // The unsigned difference stays right when the tick counter wraps: shown at 0xFFFFFFF0 and
        // checked at 0x10, it gives 32 ms.
        if (!CanShow()) Hide(false);
    } else if (GetTickCount() - lastShown_ >= Cardinal(o.WaitTime) ||
               !InfoBarMayShowOnMonitor(o, bar_.MonitorIndex())) {
        Hide(false);
    }
}

void TZOLVInfoBarController::Retry(TObject*) {
    if (!CanShow()) return;
    retryTimer_->SetEnabled(false);
    // Only "show always" brings the bar back; otherwise the retry just ends, and the bar waits for
    // the next call of Show.
    if (bar_.Options().ShowAlways && !bar_.Visible()) Show();
}

// --- The bar window -----------------------------------------------------------------------------

TZOLVInfoBar::TZOLVInfoBar(const TZOLVInfoBarOptions& options) : options_(options) {
    // The window class is registered once per process, when the first bar is created.
    static const ATOM cls = [] {
        WNDCLASSW wc;
        wc.lpfnWndProc = &TZOLVInfoBar::WndProc;
        wc.lpszClassName = kBarClass;
        return RegisterClassW(&wc);
    }();
    (void)cls;
    viewInfo_ = std::make_unique<TZOLVInfoBarViewInfo>(*this);
    controller_ = std::make_unique<TZOLVInfoBarController>(*this);
    wnd_ = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kBarClass,
                           u"Information Bar", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!wnd_) return;
    // WndProc finds the bar through this value; messages sent during creation arrive before it is
    // set and get default handling.
    SetWindowLongPtrW(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Above the others, never focused, off the taskbar and pager.
    SetWindowRole(wnd_, win::WindowRole::Notification);
}

TZOLVInfoBar::~TZOLVInfoBar() {
    // The controller goes first: its timers would otherwise still act on a window being destroyed.
    // The window's link to this object is cleared next, because DestroyWindow sends further
    // messages.
    controller_.reset();
    if (wnd_) {
        SetWindowLongPtrW(wnd_, GWLP_USERDATA, 0);
        DestroyWindow(wnd_);
    }
}

bool TZOLVInfoBar::Visible() const {
    return wnd_ && IsWindowVisible(wnd_);
}

void TZOLVInfoBar::SetContent(const UnicodeString& line1, const UnicodeString& line2, IZOLVImage* cover) {
    line1_ = line1;
    line2_ = line2;
    cover_ = cover;
}

void TZOLVInfoBar::UpdateLayout() {
    viewInfo_->Calculate();
    const TRect& b = viewInfo_->Bounds;
    if (wnd_)
        SetWindowPos(wnd_, nullptr, b.Left, b.Top, b.Width(), b.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    Repaint();
}

void TZOLVInfoBar::Repaint() {
    const TZOLVInfoBarViewInfo& v = *viewInfo_;
    // Nothing is drawn for a hidden bar unless a fade is running; showing it paints it anyway.
    if (!wnd_ || v.Bounds.IsEmpty() || (!Visible() && controller_->Fading().Finished())) return;
    TVUXAlphaLayer layer(v.Bounds.Width(), v.Bounds.Height());
    layer.Reset();
    Byte fill = options_.FillAlpha();
    TRGBQuad bk{Byte((options_.BackgroundColor >> 16) & 0xFF), Byte((options_.BackgroundColor >> 8) & 0xFF),
                Byte(options_.BackgroundColor & 0xFF), fill};
    // Every pixel is set, as the layer starts out with no background of its own.
    for (Integer i = 0; i < layer.GetPixels(); ++i)
        layer.Colors()[i] = bk;
    TAlignment align = options_.TextAlign == TZOLVInfoBarTextAlign::Left    ? taLeftJustify
                       : options_.TextAlign == TZOLVInfoBarTextAlign::Right ? taRightJustify
                                                                            : taCenter;
    std::unique_ptr<TFont> f1 = options_.Font1.Make(), f2 = options_.Font2.Make();
    DrawText32(layer.Handle(), v.Text1Rect, line1_, f1->Handle(), TColor(options_.Font1.Color), align,
               taVerticalCenter, true);
    if (!v.Text2Rect.IsEmpty())
        DrawText32(layer.Handle(), v.Text2Rect, line2_, f2->Handle(), TColor(options_.Font2.Color), align,
                   taVerticalCenter, true);
    if (!v.CoverRect.IsEmpty() && cover_) {
        ZOLV_RECT r{v.CoverRect.Left, v.CoverRect.Top, v.CoverRect.Right, v.CoverRect.Bottom};
        cover_->Draw(layer.Handle(), &r, 2 | 16, nullptr);
        // The frame in the first line's colour, opaque.
        TRGBQuad c{Byte((options_.Font1.Color >> 16) & 0xFF), Byte((options_.Font1.Color >> 8) & 0xFF),
                   Byte(options_.Font1.Color & 0xFF), 255};
        TRect fr(v.CoverRect.Left - 1, v.CoverRect.Top - 1, v.CoverRect.Right + 1, v.CoverRect.Bottom + 1);
        // The frame lies one pixel outside the cover. With very small fonts the margin can be 0
        // and the frame would start at -1, so the loops are limited to the layer.
        for (Integer y = std::max(fr.Top, 0); y < std::min(fr.Bottom, layer.Height()); ++y)
            for (Integer x = std::max(fr.Left, 0); x < std::min(fr.Right, layer.Width()); ++x)
                if (y == fr.Top || y == fr.Bottom - 1 || x == fr.Left || x == fr.Right - 1)
                    layer.Colors()[y * layer.Width() + x] = c;
    }
    // Has to come after all drawing: a layered window with per-pixel alpha expects colours already
    // multiplied by their alpha.
    layer.Premultiply();
    acUpdateLayeredWindow(wnd_, layer.Handle(), v.Bounds,
                          options_.WindowAlpha(controller_->Fading().Alpha()));
}

LRESULT TZOLVInfoBar::WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* bar = reinterpret_cast<TZOLVInfoBar*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;
    case WM_NCHITTEST:
        // The hit test serves as the sign that the mouse has reached the bar. The controller is
        // checked because the destructor frees it while the window still exists.
        if (bar && bar->controller_) bar->controller_->MouseOver();
        // Lets the mouse through, so the bar takes no clicks.
        return HTTRANSPARENT;
    default:
        return DefWindowProcW(wnd, msg, wParam, lParam);
    }
}
