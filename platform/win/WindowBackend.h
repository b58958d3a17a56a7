#pragma once
// The back end that gives top-level windows a presence on a screen, in both directions: calls
// down (`WindowBackend`) for native windows, their pixels and the desktop's facts, and events up
// (`BackendEvents`) for what the screen's user and the desktop did. The window tree, z-order,
// child windows, focus and message routing stay in the core (Windows.cpp); a back end only knows
// top-level windows that are not message-only, and gets a native window for one lazily, at its
// first show or picture. The headless back end (the default, used by every test) keeps
// everything as state and lets tests script input and change the desktop; the X11 back end maps
// each top-level window to an X window.
//
// Threading contract:
// - Window calls down (EnsureNative … BeginMoveResize, Present*, Grab, Activate, selections,
//   drag and drop) are made on the owner thread of the window concerned, with no lock of the
//   core held; calls for different windows may overlap on different threads.
// - Queries (Monitors, Settings, PointerPosition, KeyPressed, ReadScreen) and the hot-key calls
//   may come from any thread at any time; a back end answers them from its own guarded state.
// - Events up may be raised from any thread, the back end's reader thread included, even while
//   the back end holds its own locks: the core's BackendEvents never calls down and never runs a
//   window procedure inside the call. It queues the event for the owner thread of the window
//   concerned (input into that thread's input queue, routed when taken) and returns at once.
//   Events of windows that are gone are dropped. Times are the core clock's milliseconds
//   (win::GetClock), so scripted input runs on a FakeClock.
// - The installed back end is held by shared_ptr: GetWindowBackend hands out a reference that
//   stays valid while a caller uses it, even when another thread swaps the back end meanwhile.
//   Each native window remembers the back end that made it and is destroyed by that one.

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace win {

// ---- Records --------------------------------------------------------------------------------

// How a native window is made. Rectangles are the whole window (frame included) in screen
// pixels; the back end draws no frame of its own for windows without WS_CAPTION.
struct NativeWindowParams {
    UnicodeString className;
    UnicodeString title;
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT classStyle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    HWND owner = nullptr; // transient-for: the owner's native window, when it has one
};

// What the VCL and dialogs say a borderless popup is for, so the X11 back end can pick the
// override-redirect window types; Normal for everything else.
enum class WindowRole { Normal, Menu, DropDown, Tooltip, Notification, DragFeedback, Splash, Dock };

enum class NativeShow { Hide, Show, ShowNoActivate, Minimize, Maximize, Restore };
// The state a window manager gave a window.
enum class NativeState { Normal, Minimized, Maximized };

// 32-bit premultiplied blue, green, red, alpha pixels, top-down; `stride` counts pixels.
struct PixelView {
    const std::uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    int stride = 0;
};

// The picture of a layered window and how it is shown: premultiplied per-pixel alpha (ULW_ALPHA),
// a constant alpha over it, or a colour key (pixels of that 0x00RRGGBB colour are holes).
struct LayeredSurface {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint8_t alpha = 255;
    std::optional<std::uint32_t> colorKey;
    bool perPixelAlpha = true;
};

// A shape as rectangles in window coordinates; `whole` means no shape (the full rectangle).
struct WindowShape {
    bool whole = true;
    std::vector<RECT> rects;
};

// A cursor: a standard IDC_* number, or a picture with its hot spot.
struct CursorImage {
    std::uint32_t standard = 32512; // IDC_ARROW
    int width = 0, height = 0, hotX = 0, hotY = 0;
    std::vector<std::uint32_t> pixels; // premultiplied, as PixelView
};

struct IconImage {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

enum class GrabKind { Pointer, Keyboard };

// Where a native window goes in the stacking order: unchanged, on top, at the bottom, or right
// below another native window.
struct StackPlace {
    enum Kind { Keep, Top, Bottom, Below } kind = Keep;
    HWND sibling = nullptr;
};

// The edge or corner a window-manager drag moves (HTCAPTION → Move, HTLEFT → Left …).
enum class MoveResize {
    Move,
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    Keyboard
};

// A window of another program, as the calls that take its handle see it.
struct ForeignWindowDesc {
    RECT rect{}; // on the screen, the window manager's frame left out
    // The program's window class; the desktop's own window answers "Progman".
    UnicodeString className;
};

// One monitor of the desktop, in virtual-screen pixels.
struct MonitorDesc {
    RECT bounds{};
    RECT work{}; // bounds less panels and struts
    bool primary = false;
    UINT dpi = 96;
    UnicodeString name; // "\\.\DISPLAY1" style device name
};

// The desktop's settings that GetSystemMetrics and SystemParametersInfoW report. Values at 96 dpi.
struct DesktopSettings {
    UINT dpi = 96;           // the one system DPI (Xft.dpi under X)
    bool compositor = false; // a compositing manager runs: per-pixel alpha is shown as such
    // A window manager draws the frame and caption of top-level captioned windows: the core
    // gives them none of its own (else the caption shows twice).
    bool windowManagerFrames = false;
    UINT doubleClickMs = 500;
    int doubleClickCx = 4, doubleClickCy = 4;
    int dragCx = 4, dragCy = 4;
    UINT wheelLines = 3, wheelChars = 3;
    UINT menuShowDelayMs = 400;
    UINT hoverMs = 400;
    int hoverCx = 4, hoverCy = 4;
    UINT caretBlinkMs = 530;
    UINT keyboardDelay = 1;  // 0..3: 250 ms steps
    UINT keyboardSpeed = 31; // 0..31
    bool dropShadow = true;
    bool minimizeAnimation = true; // SPI_GETANIMATION
    bool menuAnimation = true;
    bool menuFade = true;
    bool tooltipAnimation = true;
    bool comboBoxAnimation = true;
    bool clientAreaAnimation = true;
    bool dragFullWindows = true;
    bool fontSmoothing = true;
    bool swapButtons = false;
    int cursorCx = 32, cursorCy = 32;
    int iconCx = 32, iconCy = 32, smallIconCx = 16, smallIconCy = 16;
    int borderCx = 1, borderCy = 1;         // SM_CXBORDER
    int edgeCx = 2, edgeCy = 2;             // SM_CXEDGE
    int fixedFrameCx = 3, fixedFrameCy = 3; // SM_CXFIXEDFRAME (dialog frame)
    int sizeFrameCx = 4, sizeFrameCy = 4;   // SM_CXSIZEFRAME (thick frame)
    int captionCy = 23, smallCaptionCy = 18, menuCy = 20;
    int vscrollCx = 17, hscrollCy = 17;
    int minTrackCx = 136, minTrackCy = 39;
};

// ---- Events up ------------------------------------------------------------------------------

enum class InputKind { MouseMove, ButtonDown, ButtonUp, Wheel, HWheel, KeyDown, KeyUp, PointerLeft };
enum class MouseButton { None, Left, Right, Middle, X1, X2 };
// The virtual key of a mouse button (VK_LBUTTON …); 0 for none.
UINT ButtonVk(MouseButton b);

// One input event. Mouse events carry the screen point; `hwnd` is the top-level window the back
// end saw it in (null: the root or a grab), only a hint, since the core routes by the point and
// capture when the message is taken. Keys carry the virtual-key code, the hardware scan code,
// whether it is an autorepeat, and the text the keyboard layout makes of it (0 for none,
// `dead` for a dead key waiting for the next).
struct InputEvent {
    InputKind kind = InputKind::MouseMove;
    HWND hwnd = nullptr;
    POINT screen{};
    MouseButton button = MouseButton::None;
    int wheelDelta = 0; // ±120 per notch
    UINT vk = 0;
    UINT scanCode = 0;
    bool extended = false;
    bool repeat = false;
    char32_t text = 0;
    bool dead = false;
    DWORD time = 0;
};

enum class SelectionKind { Clipboard, Primary };
// Another program asks for the selection this process owns (Request: answer with
// AnswerSelection), took it away (Lost), or answered our RequestSelection (Data, empty on failure).
struct SelectionEvent {
    enum Kind { Request, Lost, Data } kind = Request;
    SelectionKind which = SelectionKind::Clipboard;
    HWND hwnd = nullptr; // the owner or the requestor
    std::uint32_t serial = 0;
    UnicodeString format; // a MIME type or target name ("UTF8_STRING", "text/uri-list" …)
    std::vector<std::uint8_t> data;
};

// Drag and drop with other programs. Incoming drags come as Enter, Over*, Leave or Drop at the
// screen point, with the formats offered and the effects (DROPEFFECT_*) allowed; the core
// answers each Over and the Drop with AnswerDrag. Outgoing drags (BeginDrag, then DragMotion
// and EndDrag) report Status (the effect the other program takes where the pointer is) and
// Finished (the effect of the drop, 0 when cancelled).
struct DndEvent {
    enum Kind { Enter, Over, Leave, Drop, Status, Finished } kind = Enter;
    HWND hwnd = nullptr;
    POINT screen{};
    std::uint32_t serial = 0;
    std::vector<UnicodeString> formats; // Drop: the formats fetched, `items` holds their bytes
    DWORD effects = 0;
    std::vector<std::vector<std::uint8_t>> items;
    DWORD time = 0;
};

// A grabbed key went down (again, while held: `repeat`) or up.
struct HotkeyEvent {
    std::uint32_t token = 0; // the token given to GrabHotkey
    bool released = false;
    bool repeat = false;
    UINT modifiers = 0; // MOD_* held, beyond the grabbed ones too
    DWORD time = 0;
};

// A key or button as the device sent it, seen wherever the focus is and whatever client grabbed
// it (XInput 2's raw events on X11). Observed only: the desktop delivers it on as well.
struct RawInputEvent {
    enum Kind { KeyDown, KeyUp, Button } kind = KeyDown;
    UINT vk = 0; // keys: the virtual key of the key code in the keymap now
    UINT scanCode = 0;
    int button = 0; // buttons: the X button number (4/5 wheel up/down, 6/7 left/right)
    DWORD time = 0;
};

class BackendEvents {
public:
    virtual void Input(const InputEvent& e) = 0;
    // A part of a native window needs its pixels again (`area` in window coordinates).
    virtual void Exposed(HWND hwnd, const RECT& area) = 0;
    // The window manager moved or sized a window (whole-window rectangle, screen pixels).
    virtual void Configured(HWND hwnd, const RECT& windowRect) = 0;
    virtual void CloseRequested(HWND hwnd) = 0;
    // The window got or lost the keyboard focus of the desktop (activation).
    virtual void Focus(HWND hwnd, bool gained, DWORD time) = 0;
    virtual void State(HWND hwnd, NativeState state) = 0;
    // The window manager starts or ends moving or sizing a window interactively (WM_ENTERSIZEMOVE,
    // WM_EXITSIZEMOVE; the Configured events between them come with WM_MOVING or WM_SIZING).
    virtual void MoveSize(HWND hwnd, bool begin, MoveResize how) = 0;
    // Monitors, work areas or settings changed: the core reads them again and tells the windows.
    virtual void MonitorsChanged() = 0;
    virtual void SettingsChanged() = 0;
    virtual void Selection(const SelectionEvent& e) = 0;
    virtual void Dnd(const DndEvent& e) = 0;
    virtual void Hotkey(const HotkeyEvent& e) = 0;
    // Raw input (any thread), while StartRawInput is on.
    virtual void Raw(const RawInputEvent& e) = 0;

protected:
    ~BackendEvents() = default;
};

// ---- Calls down -----------------------------------------------------------------------------

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // Called once when installed; the sink lives as long as the process.
    virtual void Attach(BackendEvents* events) { events_ = events; }

    // Native lifetime. False when the native window cannot be made.
    virtual bool EnsureNative(HWND hwnd, const NativeWindowParams& params) = 0;
    virtual void DestroyNative(HWND hwnd) = 0;
    // Puts the native window inside a foreign native window (embedding; null: back to the root).
    virtual void Reparent(HWND hwnd, std::uintptr_t foreignParent) {}
    virtual void SetStyle(HWND hwnd, DWORD style, DWORD exStyle, UINT classStyle, HWND owner) = 0;
    virtual void SetRole(HWND hwnd, WindowRole role) {}
    virtual void SetTitle(HWND hwnd, const UnicodeString& title) = 0;
    virtual void SetIcon(HWND hwnd, const IconImage* big, const IconImage* small) {}
    virtual void Show(HWND hwnd, NativeShow cmd) = 0;
    // Moves, sizes and restacks in one request. The core keeps the z-order; `place` says where
    // the window now sits among the native windows.
    virtual void Configure(HWND hwnd, const RECT& windowRect, const StackPlace& place) = 0;
    virtual void SetModal(HWND hwnd, bool modal) {}
    // Docked windows (app bars) reserve screen edges; empty clears.
    virtual void SetStrut(HWND hwnd, const RECT& reserved) {}

    // Pixels. Present shows the retained buffer's dirty rectangles (window coordinates) of an
    // ordinary window; PresentLayered moves and shows a layered window's picture in one request.
    virtual void Present(HWND hwnd, const PixelView& pixels, const std::vector<RECT>& dirty) {}
    virtual void PresentLayered(HWND hwnd, POINT at, const LayeredSurface& surface) = 0;
    // PresentLayered of a picture of the same size as the last one where only `dirty`
    // (window coordinates) changed; back ends that keep the picture copy just those parts. The
    // default presents the whole picture.
    virtual void UpdateLayered(HWND hwnd, POINT at, const LayeredSurface& surface,
                               const std::vector<RECT>& dirty) {
        PresentLayered(hwnd, at, surface);
    }
    virtual void SetOpacity(HWND hwnd, std::uint8_t alpha, std::optional<std::uint32_t> colorKey) {}
    // Bounding shape (what shows) and input shape (what takes clicks; empty: click-through).
    virtual void SetShape(HWND hwnd, const WindowShape& bounding, const WindowShape& input) {}
    virtual void SetCursor(HWND hwnd, const CursorImage& cursor) {}

    // Input and window management.
    virtual bool Grab(HWND hwnd, GrabKind kind) { return true; }
    virtual void Ungrab(GrabKind kind) {}
    virtual void Activate(HWND hwnd, DWORD time) {}
    virtual void BeginMoveResize(HWND hwnd, MoveResize how, POINT screen) {}
    virtual void SetPointerPosition(POINT screen) {}

    // Desktop facts.
    virtual std::vector<MonitorDesc> Monitors() const = 0;
    virtual DesktopSettings Settings() const = 0;
    virtual POINT PointerPosition() const = 0;
    // Whether a key or mouse button (virtual-key code) is held on the desktop now.
    virtual bool KeyPressed(UINT vk) const { return false; }
    // What the screen shows of `area` (virtual-screen pixels) now, windows of every program and
    // the compositor's blending included: 0xAARRGGBB with alpha 255, row by row, black where the
    // area leaves the screen. Empty when this desktop's pixels cannot be read.
    virtual std::vector<std::uint32_t> ReadScreen(const RECT& area) const { return {}; }

    // Selections (clipboard and primary).
    virtual bool OwnSelection(SelectionKind which, HWND owner, const std::vector<UnicodeString>& formats) {
        return false;
    }
    virtual void ReleaseSelection(SelectionKind which) {}
    virtual void AnswerSelection(std::uint32_t serial, const std::vector<std::uint8_t>& data) {}
    // Asks the selection's owner for `format`; the answer comes as a Data event with the serial.
    virtual bool RequestSelection(SelectionKind which, HWND requestor, const UnicodeString& format,
                                  std::uint32_t serial) {
        return false;
    }

    // Drag and drop with other programs.
    // Whether a top-level window takes drags of other programs.
    // At exit: hands the clipboard (its bytes by the names offered) to the desktop's clipboard
    // manager, which keeps it after the program has gone; waits until the manager took it (a few
    // seconds at most). False when there is no manager, the clipboard is not ours or it refused.
    virtual bool
    HandClipboardToManager(const std::vector<std::pair<UnicodeString, std::vector<std::uint8_t>>>& formats) {
        return false;
    }
    virtual void SetDropTarget(HWND hwnd, bool accepts) {}
    virtual void AnswerDrag(std::uint32_t serial, DWORD effect) {}
    // Offers the data (`items[i]` in `formats[i]`) to other programs for a drag from `source`;
    // false when this desktop has no such drags.
    virtual bool BeginDrag(HWND source, const std::vector<UnicodeString>& formats,
                           const std::vector<std::vector<std::uint8_t>>& items, DWORD effects,
                           std::uint32_t serial) {
        return false;
    }
    // The pointer of the drag is at `screen`, outside our windows when `outside`.
    virtual void DragMotion(std::uint32_t serial, POINT screen, bool outside, DWORD effects) {}
    // Drops on the other program under the pointer (or cancels); Finished follows.
    virtual void EndDrag(std::uint32_t serial, bool drop) {}

    // System-wide hot keys (MOD_* modifiers, virtual-key code): the key with exactly these
    // modifiers (whatever the lock keys) comes as Hotkey events, press, repeats and release, from
    // wherever the focus is. False when another program holds the combination. The core grabs
    // each combination once.
    virtual bool GrabHotkey(std::uint32_t token, UINT modifiers, UINT vk) { return false; }
    virtual void UngrabHotkey(std::uint32_t token) {}

    // Raw input of the whole desktop (Raw events) from now on; false when this desktop has none.
    // The core starts it once and stops it when its last low-level hook went.
    virtual bool StartRawInput() { return false; }
    virtual void StopRawInput() {}
    // Whether StartRawInput can succeed (any thread).
    virtual bool HasRawInput() const { return false; }

    // The desktop's sound for an event, named as the XDG sound theme names them ("bell",
    // "dialog-warning", …); it plays meanwhile, the call does not wait. Headless: silence.
    virtual void Bell(const char* eventId) {}

    // Other programs' windows (any thread): the active window when it is not one of ours (its
    // native id, 0 for none), and what such a window is (false once it is gone).
    virtual std::uint32_t ForeignActiveWindow() { return 0; }
    virtual bool ForeignWindow(std::uint32_t id, ForeignWindowDesc* out) { return false; }

protected:
    BackendEvents* Events() const { return events_; }

private:
    BackendEvents* events_ = nullptr;
};

// ---- The headless back end ------------------------------------------------------------------

// Everything as state. Tests read what a window was told (Get), set the desktop (SetMonitors,
// SetSettings; the core hears of it as from a real desktop) and script input that goes through
// the same event path as the X11 back end's (Inject*). Every call is guarded by one lock.
class HeadlessBackend : public WindowBackend {
public:
    struct State {
        NativeWindowParams params;
        bool visible = false;
        NativeShow lastShow = NativeShow::Hide;
        WindowRole role = WindowRole::Normal;
        bool modal = false;
        StackPlace place;                  // the last restack asked for
        LayeredSurface layered;            // the last picture presented
        std::vector<std::uint32_t> pixels; // the retained copy of Present's buffer
        int pixelsWidth = 0, pixelsHeight = 0;
        int presents = 0;
        std::uint8_t opacity = 255;
        std::optional<std::uint32_t> colorKey;
        WindowShape bounding, input;
        CursorImage cursor;
        std::uintptr_t foreignParent = 0;
        RECT strut{};
        bool dropTarget = false;
        std::optional<MoveResize> moveResize; // the last interactive move or size asked for
        // Which picture shows: the retained buffer (Present) or the layered one.
        enum class Picture { None, Buffer, Layered } picture = Picture::None;
        std::size_t lastCopiedBytes = 0; // pixel bytes the last present copied
    };
    HeadlessBackend();

    bool EnsureNative(HWND hwnd, const NativeWindowParams& params) override;
    void DestroyNative(HWND hwnd) override;
    void Reparent(HWND hwnd, std::uintptr_t foreignParent) override;
    void SetStyle(HWND hwnd, DWORD style, DWORD exStyle, UINT classStyle, HWND owner) override;
    void SetRole(HWND hwnd, WindowRole role) override;
    void SetTitle(HWND hwnd, const UnicodeString& title) override;
    void Show(HWND hwnd, NativeShow cmd) override;
    void Configure(HWND hwnd, const RECT& windowRect, const StackPlace& place) override;
    void SetModal(HWND hwnd, bool modal) override;
    void SetStrut(HWND hwnd, const RECT& reserved) override;
    void Present(HWND hwnd, const PixelView& pixels, const std::vector<RECT>& dirty) override;
    void PresentLayered(HWND hwnd, POINT at, const LayeredSurface& surface) override;
    void UpdateLayered(HWND hwnd, POINT at, const LayeredSurface& surface,
                       const std::vector<RECT>& dirty) override;
    void SetOpacity(HWND hwnd, std::uint8_t alpha, std::optional<std::uint32_t> colorKey) override;
    void SetShape(HWND hwnd, const WindowShape& bounding, const WindowShape& input) override;
    void SetCursor(HWND hwnd, const CursorImage& cursor) override;
    bool Grab(HWND hwnd, GrabKind kind) override;
    void Ungrab(GrabKind kind) override;
    void Activate(HWND hwnd, DWORD time) override;
    void BeginMoveResize(HWND hwnd, MoveResize how, POINT screen) override;
    void SetPointerPosition(POINT screen) override;
    std::vector<MonitorDesc> Monitors() const override;
    DesktopSettings Settings() const override;
    POINT PointerPosition() const override;
    bool KeyPressed(UINT vk) const override;
    // ComposeScreen of the area.
    std::vector<std::uint32_t> ReadScreen(const RECT& area) const override { return ComposeScreen(area); }
    bool OwnSelection(SelectionKind which, HWND owner, const std::vector<UnicodeString>& formats) override;
    void ReleaseSelection(SelectionKind which) override;
    void SetDropTarget(HWND hwnd, bool accepts) override;
    bool GrabHotkey(std::uint32_t token, UINT modifiers, UINT vk) override;
    void UngrabHotkey(std::uint32_t token) override;
    bool StartRawInput() override;
    void StopRawInput() override;
    bool HasRawInput() const override;
    std::uint32_t ForeignActiveWindow() override;
    bool ForeignWindow(std::uint32_t id, ForeignWindowDesc* out) override;

    // What a window was told; false when it has no native window.
    bool Get(HWND hwnd, State* out) const;
    std::size_t NativeCount() const;
    // The pixel bytes the last present of a window copied (0 when it has no native window).
    std::size_t LastCopiedBytes(HWND hwnd) const;
    HWND Grabbed(GrabKind kind) const;
    HWND LastActivated() const;

    // The desktop. The default is one 1920x1080 monitor with a 40-pixel panel at the bottom.
    void SetMonitors(std::vector<MonitorDesc> monitors);
    void SetSettings(const DesktopSettings& settings);
    // The native windows in stacking order, topmost first.
    std::vector<HWND> Stacking() const;
    // The screen compositor: the picture of a screen area (0xAARRGGBB, alpha 255, row by row)
    // with the shown windows stacked over the desktop colour. Ordinary windows are opaque;
    // layered ones show with their per-pixel alpha, constant alpha or colour key; bounding
    // shapes cut every window. Without a compositor (DesktopSettings::compositor) alpha is
    // dropped as an X server without one does: premultiplied colours show opaque, constant
    // opacity is ignored; colour keys and shapes still cut.
    std::vector<std::uint32_t> ComposeScreen(const RECT& area) const;
    void SetDesktopColor(std::uint32_t rgb);
    // A hot key another program holds: GrabHotkey of it fails.
    void HoldHotkeyElsewhere(UINT modifiers, UINT vk);
    bool HotkeyGrabbed(UINT modifiers, UINT vk) const;
    // How many GrabHotkey calls came so far.
    std::size_t HotkeyGrabCalls() const;

    // Scripted input at the fake (or real) clock's time. Keys and buttons held are tracked for
    // KeyPressed; `text` is what the layout makes of a key (0 for none); `at` is the window an X
    // server would report the key at (one that grabbed the keyboard), none by default.
    void InjectMouseMove(POINT screen);
    void InjectButton(MouseButton button, bool down);
    void InjectWheel(int delta, bool horizontal = false);
    void InjectKey(UINT vk, bool down, char32_t text = 0, bool dead = false, UINT scanCode = 0,
                   HWND at = nullptr);
    void InjectPointerLeft();
    // The window manager's side: moves, state changes, close buttons, focus, hot keys.
    void InjectConfigured(HWND hwnd, const RECT& windowRect);
    void InjectState(HWND hwnd, NativeState state);
    void InjectMoveSize(HWND hwnd, bool begin, MoveResize how);
    void InjectClose(HWND hwnd);
    void InjectFocus(HWND hwnd, bool gained);
    void InjectHotkey(UINT modifiers, UINT vk, bool released = false, bool repeat = false);
    void InjectExposed(HWND hwnd, const RECT& area);
    void InjectSelection(const SelectionEvent& e);
    void InjectDnd(const DndEvent& e);
    // Raw input, delivered while it is started; SetRawInputAvailable(false) makes a desktop
    // without it (StartRawInput fails).
    void SetRawInputAvailable(bool available);
    bool RawInputStarted() const;
    void InjectRawKey(UINT vk, bool down);
    void InjectRawButton(int button);
    // Other programs' windows and which of them is active (0: none or one of ours).
    void SetForeignWindows(std::map<std::uint32_t, ForeignWindowDesc> windows, std::uint32_t active);

private:
    InputEvent Stamp(InputKind kind) const;
    mutable std::mutex lock_;
    std::map<HWND, State> windows_;
    std::vector<HWND> stacking_; // topmost first
    std::uint32_t desktopColor_ = 0xFFFFFF;
    std::vector<MonitorDesc> monitors_;
    DesktopSettings settings_;
    POINT pointer_{};
    std::map<UINT, bool> keys_;
    HWND pointerGrab_ = nullptr, keyboardGrab_ = nullptr, activated_ = nullptr;
    std::map<std::uint32_t, std::pair<UINT, UINT>> hotkeys_;
    std::vector<std::pair<UINT, UINT>> heldElsewhere_;
    std::size_t hotkeyGrabCalls_ = 0;
    std::map<SelectionKind, HWND> selectionOwners_;
    bool rawAvailable_ = true, rawStarted_ = false;
    std::map<std::uint32_t, ForeignWindowDesc> foreign_;
    std::uint32_t foreignActive_ = 0;
};

// ---- Installing ------------------------------------------------------------------------------

// The installed back end (headless unless another was installed). The pointer keeps it alive.
std::shared_ptr<WindowBackend> GetWindowBackend();
// Installs a back end (null: a new headless one) and attaches it to the core; returns the
// previous one. Windows that already have a native window keep theirs in the old back end.
std::shared_ptr<WindowBackend> SetWindowBackend(std::shared_ptr<WindowBackend> backend);
// The headless back end when it is the installed one, else null (tests).
std::shared_ptr<HeadlessBackend> GetHeadlessBackend();

// Handlers of the upper layers for what the core does not handle itself (input and focus it
// routes itself); each runs on the owner thread of the event's window (the main thread when it
// has none). The clipboard and drag-and-drop layers install the first two, the paint layer the
// expose handler.
void SetSelectionHandler(std::function<void(const SelectionEvent&)> handler);
void SetDndHandler(std::function<void(const DndEvent&)> handler);
void SetExposeHandler(void (*handler)(HWND hwnd, const RECT& area));

// Moves and sizes a layered (WS_EX_LAYERED) window to the surface and hands both to the back end
// in one request; false for other windows. The graphics layer's UpdateLayeredWindow calls it.
bool PresentLayeredWindow(HWND hwnd, int x, int y, const LayeredSurface& surface);
// The same for a picture of which only `dirty` (window coordinates) changed since the last one;
// the back end gets UpdateLayered, or PresentLayered when the size changed.
bool PresentLayeredWindowDirty(HWND hwnd, int x, int y, const LayeredSurface& surface,
                               const std::vector<RECT>& dirty);

} // namespace win
