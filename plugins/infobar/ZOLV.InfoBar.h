#pragma once
// The information bar: a topmost layered bar across a monitor's top or bottom edge that shows two
// lines about the playing track and the album art, fades in and away after a wait time, steps
// aside under the pointer and over full-screen programs. Main-thread objects: core events, timers
// (message-window timers on the replaceable clock) and painting all run on the player's thread.

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/System.h"
#include "platform/win/WinTypes.h"
#include "runtime/foundation/VUX.Classes.h"
#include "zolv/api.h"

#include <functional>
#include <memory>

class TFont;
class TZOLVInfoBar;

// A new string of the core (none without one).
ComPtr<IZOLVString> InfoBarString(IZOLVCore* core, const UnicodeString& text);
// A service of the core (none without one).
template <class I> ComPtr<I> InfoBarService(IZOLVCore* core) {
    ComPtr<I> s;
    if (core) core->QueryInterface(I::IID, reinterpret_cast<void**>(s.Out()));
    return s;
}

// Text alignment of the two lines.
enum class TZOLVInfoBarTextAlign : Integer { Left = 0, Right = 1, Center = 2 };

// A font as the configuration keeps it: "name,colour,height,style".
struct TZOLVInfoBarFont {
    UnicodeString Name = u"Tahoma";
    Integer Color = 0xFFFFFF; // 0x00BBGGRR
    Integer Height = 20;
    Integer Style = 2; // 1 italic, 2 bold, 4 underline, 8 strike-out

    UnicodeString ToString() const;
    // Missing parts keep their current values.
    void FromString(const UnicodeString& text);
    // A font object with these settings (the caller owns it).
    std::unique_ptr<TFont> Make() const;
    bool operator==(const TZOLVInfoBarFont&) const = default;
};

extern const char16_t* const ZOLVInfoBarDefaultTemplate1;

// A template formatted the way users read it: the pieces between separators (runs of spaces and
// ":-|/,;~" outside parentheses) are formatted one by one, and a piece whose macros gave nothing
// (its text holds only its own literal characters) is dropped with the separator before it, so
// "%R :: %T :: %L" over an untagged file reads "name :: 00:08", not ":: :: 00:08". An empty title
// reads as the file name, as the player's own titles do. `format` formats one template text.
UnicodeString InfoBarFormatTemplate(const UnicodeString& templ,
                                    const std::function<UnicodeString(const UnicodeString&)>& format);

class TZOLVInfoBarOptions {
public:
    TZOLVInfoBarOptions();

    Integer Transparency = 75; // percent 0..100
    bool TransparencyBkOnly = true;
    Integer BackgroundColor = 0; // 0x00BBGGRR
    Integer WaitTime = 5000;     // ms
    TZOLVInfoBarFont Font2;
    UnicodeString Template2 = u"[%E] <%H, %B, %C, %S>";
    bool ShowInfoBar = true;
    TZOLVInfoBarFont Font1;
    UnicodeString Template1;
    bool IgnoreFullScreenApps = false;
    bool ShowCover = true;
    bool ShowAlways = false;
    bool PositionBottom = false;
    bool ShowAsQFI = false;
    Integer TargetScreenIndex = -1; // -1: automatic
    TZOLVInfoBarTextAlign TextAlign = TZOLVInfoBarTextAlign::Center;
    bool Fading = true;

    void Assign(const TZOLVInfoBarOptions& source) { *this = source; }
    // Empty gives the default template.
    void SetTemplate1(const UnicodeString& value);
    // Through the main configuration (keys "InfoBar\..."); `core` makes the key texts.
    void Load(IZOLVCore* core, IZOLVConfig* config);
    void Save(IZOLVCore* core, IZOLVConfig* config) const;

    // Trunc(255 - transparency * 2.4), the transparency clamped to 0..100.
    Byte BackgroundAlpha() const;
    // The fill alpha of the background and the window's alpha for a fading alpha.
    Byte FillAlpha() const;
    Byte WindowAlpha(Byte fadingAlpha) const;
};

// Monitor bounds by index in the desktop's order; empty beyond the monitors.
TRect InfoBarMonitorBounds(Integer index);
Integer InfoBarMonitorCount();
bool InfoBarMonitorIsPrimary(Integer index);
// The index of the monitor that holds the window (-1 for none).
Integer InfoBarMonitorIndexOfWindow(HWND wnd);
Integer InfoBarDefaultMonitorIndex();
// The full-screen rule: false exactly when the foreground window (not the desktop) covers a
// monitor with the bounds of monitor `index`.
bool InfoBarMayShowOnMonitor(const TZOLVInfoBarOptions& options, Integer index);
// The height of "Qq" in the font.
Integer InfoBarTextHeight(const TZOLVInfoBarFont& font);

// The layout of the bar.
class TZOLVInfoBarViewInfo {
public:
    explicit TZOLVInfoBarViewInfo(TZOLVInfoBar& bar) : bar_(bar) {}
    void Calculate();
    // The pure part: a monitor, the two text heights and what is shown.
    void Calculate(const TRect& monitor, Integer h1, Integer h2, bool secondLine, bool cover, bool bottom);

    TRect Bounds, CoverRect, Text1Rect, Text2Rect;
    Integer Text1Height = 0, Text2Height = 0, Margin = 0;

private:
    TZOLVInfoBar& bar_;
};

class TZOLVInfoBarFadingAnimationHelper {
public:
    enum class TDirection { Showing, Hiding };
    explicit TZOLVInfoBarFadingAnimationHelper(TZOLVInfoBar& bar);
    ~TZOLVInfoBarFadingAnimationHelper();

    void Start(TDirection direction);
    void Finish();
    Byte Alpha() const { return alpha_; }
    bool Finished() const { return finished_; }
    TDirection Direction() const { return direction_; }

private:
    void Prepare();
    void Tick(TObject*);

    Byte alpha_ = 0;
    Integer step_ = 0;
    bool finished_ = true;
    TDirection direction_ = TDirection::Showing;
    TZOLVInfoBar& bar_;
    std::unique_ptr<TVUXTimer> timer_;
};

class TZOLVInfoBarController {
public:
    explicit TZOLVInfoBarController(TZOLVInfoBar& bar);
    ~TZOLVInfoBarController();

    bool CanShow() const;
    void Show();
    void Hide(bool immediately);
    void MouseOver();
    TZOLVInfoBarFadingAnimationHelper& Fading() { return *fading_; }
    bool RetryEnabled() const;
    bool HideCheckEnabled() const;

private:
    void HideCheck(TObject*);
    void Retry(TObject*);

    TZOLVInfoBar& bar_;
    std::unique_ptr<TVUXTimer> hideTimer_;
    std::unique_ptr<TVUXTimer> retryTimer_;
    std::unique_ptr<TZOLVInfoBarFadingAnimationHelper> fading_;
    Cardinal lastShown_ = 0;
};

// The bar window: a popup without owner, layered, tool and topmost, placed by us.
class TZOLVInfoBar {
public:
    explicit TZOLVInfoBar(const TZOLVInfoBarOptions& options);
    ~TZOLVInfoBar();
    TZOLVInfoBar(const TZOLVInfoBar&) = delete;
    TZOLVInfoBar& operator=(const TZOLVInfoBar&) = delete;

    const TZOLVInfoBarOptions& Options() const { return options_; }
    HWND Handle() const { return wnd_; }
    bool Visible() const;
    Integer MonitorIndex() const { return monitor_; }
    void SetMonitorIndex(Integer index) { monitor_ = index; }
    // Texts already formatted; the cover may be none.
    void SetContent(const UnicodeString& line1, const UnicodeString& line2, IZOLVImage* cover);
    const UnicodeString& Line1() const { return line1_; }
    const UnicodeString& Line2() const { return line2_; }
    IZOLVImage* Cover() const { return cover_.Get(); }
    // Recalculates the layout, moves the window and repaints.
    void UpdateLayout();
    // Only while visible or fading: a layered picture would map the window.
    void Repaint();

    TZOLVInfoBarViewInfo& ViewInfo() { return *viewInfo_; }
    TZOLVInfoBarController& Controller() { return *controller_; }

    static LRESULT WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    const TZOLVInfoBarOptions& options_;
    HWND wnd_ = nullptr;
    Integer monitor_ = 0;
    UnicodeString line1_, line2_;
    ComPtr<IZOLVImage> cover_;
    std::unique_ptr<TZOLVInfoBarViewInfo> viewInfo_;
    std::unique_ptr<TZOLVInfoBarController> controller_;
};
