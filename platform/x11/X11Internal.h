#pragma once
// The X11 back end's implementation, shared by its sources (X11Backend.cpp: connection, desktop
// facts, reader thread; X11Windows.cpp: windows, properties, states; X11Present.cpp: pixels,
// shapes, cursors, icons; X11Input.cpp: keyboard and pointer). Included by platform/x11 sources
// only. Threading story: see X11Backend.h.

#include "platform/x11/X11Backend.h"
#include "platform/x11/X11Keys.h"
#include "platform/x11/X11Pixels.h"

#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xfixes.h>
// xkb.h names a field `explicit`, a C++ keyword.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace x11 {

// Atoms the back end uses, interned at connection.
enum Atom {
    A_WM_PROTOCOLS,
    A_WM_DELETE_WINDOW,
    A_WM_STATE,
    A_WM_CHANGE_STATE,
    A_WM_CLIENT_LEADER,
    A_UTF8_STRING,
    A_NET_WM_NAME,
    A_NET_WM_PID,
    A_NET_WM_PING,
    A_NET_WM_ICON,
    A_NET_WM_STATE,
    A_NET_WM_STATE_ABOVE,
    A_NET_WM_STATE_SKIP_TASKBAR,
    A_NET_WM_STATE_SKIP_PAGER,
    A_NET_WM_STATE_MODAL,
    A_NET_WM_STATE_MAXIMIZED_VERT,
    A_NET_WM_STATE_MAXIMIZED_HORZ,
    A_NET_WM_STATE_HIDDEN,
    A_NET_WM_WINDOW_TYPE,
    A_TYPE_NORMAL,
    A_TYPE_DIALOG,
    A_TYPE_POPUP_MENU,
    A_TYPE_DROPDOWN_MENU,
    A_TYPE_TOOLTIP,
    A_TYPE_NOTIFICATION,
    A_TYPE_DND,
    A_TYPE_SPLASH,
    A_TYPE_DOCK,
    A_TYPE_DESKTOP,
    A_NET_WM_WINDOW_OPACITY,
    A_NET_WM_USER_TIME,
    A_NET_WM_STRUT,
    A_NET_WM_STRUT_PARTIAL,
    A_NET_ACTIVE_WINDOW,
    A_NET_RESTACK_WINDOW,
    A_NET_WM_MOVERESIZE,
    A_NET_WORKAREA,
    A_NET_CURRENT_DESKTOP,
    A_MOTIF_WM_HINTS,
    A_RESOURCE_MANAGER,
    A_WM_S0,
    A_NET_WM_CM_S0,
    A_ZOLV_WAKE,
    A_COUNT
};

// What the selections of the back end hold (X11Selection.cpp), under Impl::selLock_.
struct SelectionState {
    struct Owned {
        std::vector<xcb_atom_t> targets;
        xcb_timestamp_t time = 0;
    };
    struct Request { // another client's, waiting for the core's answer
        xcb_window_t requestor = 0;
        xcb_atom_t selection = 0, target = 0, property = 0;
        xcb_timestamp_t time = 0;
    };
    struct Outgoing { // an INCR transfer to another client
        std::vector<std::uint8_t> data;
        std::size_t offset = 0;
        xcb_atom_t type = 0;
        std::size_t chunk = 0;
    };
    struct Read { // our conversion, by its property on the hidden window
        std::uint32_t serial = 0;
        win::SelectionKind which = win::SelectionKind::Clipboard;
        HWND requestor = nullptr;
        xcb_atom_t selection = 0, target = 0;
        bool targets = false, incr = false;
        std::vector<std::uint8_t> data;
        // Given up when the owner sends nothing by then (moved on by each chunk).
        std::chrono::steady_clock::time_point deadline;
        // Takes the result instead of a Data event going up (a drop's fetch); empty on failure.
        std::function<void(bool ok, std::vector<std::uint8_t>&& data)> done;
    };
    std::map<xcb_atom_t, Owned> owned;
    std::map<std::uint32_t, Request> requests;
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Outgoing> outgoing;
    std::map<xcb_atom_t, Read> reads;
    // While the clipboard is handed to the clipboard manager (at exit): its bytes by target,
    // answered by the reader, and the manager's answer.
    std::map<xcb_atom_t, std::vector<std::uint8_t>> handed;
    bool saving = false, saved = false, saveAnswered = false;
    std::uint32_t nextSerial = 0;
    std::map<std::string, xcb_atom_t> atoms;
    std::map<xcb_atom_t, std::string> names;
};

struct Shm {
    std::uint32_t seg = 0;
    int id = -1;
    std::uint32_t* mem = nullptr;
    std::size_t bytes = 0;
};

// One native window. Fields without a note are guarded by the back end's `lock_`; the pixel
// fields by `px`.
struct Native {
    HWND hwnd = nullptr;
    xcb_window_t win = 0;
    bool argb = false; // made with the 32-bit visual
    DWORD style = 0, ex = 0;
    UINT classStyle = 0;
    HWND owner = nullptr;
    win::WindowRole role = win::WindowRole::Normal;
    bool overrideRedirect = false;
    bool mapped = false;     // asked to be shown
    bool viewable = false;   // MapNotify seen
    bool focusOnMap = false; // no window manager: give the focus when the map arrives
    bool modal = false;
    win::NativeState state = win::NativeState::Normal;
    RECT rect{};               // the screen rectangle last asked for or reported
    xcb_window_t parent = 0;   // the window manager's frame, or the root
    SIZE minSize{}, maxSize{}; // from WM_GETMINMAXINFO (0: none)
    bool moveSizeLoop = false; // the window manager moves or sizes it for us
    win::MoveResize moveSizeHow = win::MoveResize::Move;
    std::uint8_t opacity = 255;
    std::optional<std::uint32_t> colorKey;
    win::WindowShape explicitBounding, explicitInput;
    xcb_cursor_t ownCursor = 0; // made from a picture, freed with the window

    std::mutex px;           // the fields below
    xcb_pixmap_t pixmap = 0; // the server-side copy of the last picture (the background)
    int pw = 0, ph = 0;
    xcb_gcontext_t gc = 0;
    Shm shm;
    std::optional<xcb_get_input_focus_cookie_t> shmBusy; // the server still reads `shm`
    std::vector<std::uint32_t> staging;                  // PutImage fallback rows
    bool layeredPicture = false;                         // last shown by PresentLayered
    win::LayeredSurface last;                            // kept to re-show when the compositor changes
    std::uint64_t boundHash = 0, inputHash = 0;
    std::optional<std::vector<RECT>> boundApplied, inputApplied; // nullopt: no shape
    bool shapesKnown = false;
};

class Impl final : public X11Backend {
public:
    Impl() = default;
    ~Impl() override;
    bool Open(const char* display, std::string* why);

    // WindowBackend
    void Attach(win::BackendEvents* events) override;
    bool EnsureNative(HWND hwnd, const win::NativeWindowParams& params) override;
    void DestroyNative(HWND hwnd) override;
    void Reparent(HWND hwnd, std::uintptr_t foreignParent) override;
    void SetStyle(HWND hwnd, DWORD style, DWORD exStyle, UINT classStyle, HWND owner) override;
    void SetRole(HWND hwnd, win::WindowRole role) override;
    void SetTitle(HWND hwnd, const UnicodeString& title) override;
    void SetIcon(HWND hwnd, const win::IconImage* big, const win::IconImage* small) override;
    void Show(HWND hwnd, win::NativeShow cmd) override;
    void Configure(HWND hwnd, const RECT& windowRect, const win::StackPlace& place) override;
    void SetModal(HWND hwnd, bool modal) override;
    void SetStrut(HWND hwnd, const RECT& reserved) override;
    void Present(HWND hwnd, const win::PixelView& pixels, const std::vector<RECT>& dirty) override;
    void PresentLayered(HWND hwnd, POINT at, const win::LayeredSurface& surface) override;
    void SetOpacity(HWND hwnd, std::uint8_t alpha, std::optional<std::uint32_t> colorKey) override;
    void SetShape(HWND hwnd, const win::WindowShape& bounding, const win::WindowShape& input) override;
    void SetCursor(HWND hwnd, const win::CursorImage& cursor) override;
    bool Grab(HWND hwnd, win::GrabKind kind) override;
    void Ungrab(win::GrabKind kind) override;
    void Activate(HWND hwnd, DWORD time) override;
    void BeginMoveResize(HWND hwnd, win::MoveResize how, POINT screen) override;
    void SetPointerPosition(POINT screen) override;
    std::vector<win::MonitorDesc> Monitors() const override;
    win::DesktopSettings Settings() const override;
    POINT PointerPosition() const override;
    bool KeyPressed(UINT vk) const override;
    std::vector<std::uint32_t> ReadScreen(const RECT& area) const override;
    bool GrabHotkey(std::uint32_t token, UINT modifiers, UINT vk) override;
    bool StartRawInput() override;
    void StopRawInput() override;
    bool HasRawInput() const override { return xiOpcode_ && !lost_.load(); }
    void UngrabHotkey(std::uint32_t token) override;
    void Bell(const char* eventId) override;
    std::uint32_t ForeignActiveWindow() override;
    bool ForeignWindow(std::uint32_t id, win::ForeignWindowDesc* out) override;
    void SetDropTarget(HWND hwnd, bool accepts) override;
    void AnswerDrag(std::uint32_t serial, DWORD effect) override;
    bool OwnSelection(win::SelectionKind which, HWND owner,
                      const std::vector<UnicodeString>& formats) override;
    void ReleaseSelection(win::SelectionKind which) override;
    void AnswerSelection(std::uint32_t serial, const std::vector<std::uint8_t>& data) override;
    bool RequestSelection(win::SelectionKind which, HWND requestor, const UnicodeString& format,
                          std::uint32_t serial) override;
    bool HandClipboardToManager(
        const std::vector<std::pair<UnicodeString, std::vector<std::uint8_t>>>& formats) override;
    bool BeginDrag(HWND source, const std::vector<UnicodeString>& formats,
                   const std::vector<std::vector<std::uint8_t>>& items, DWORD effects,
                   std::uint32_t serial) override;
    void DragMotion(std::uint32_t serial, POINT screen, bool outside, DWORD effects) override;
    void EndDrag(std::uint32_t serial, bool drop) override;

    // X11Backend
    std::uint32_t WindowId(HWND hwnd) const override;
    bool Connected() const override { return !lost_.load(); }
    void Sync() override;
    bool UsesSharedMemory() const override { return shmOk_; }
    void SetReadPatience(std::uint32_t ms) override { readPatienceMs_ = ms; }

private:
    // X11Backend.cpp
    void Reader();
    void Dispatch(xcb_generic_event_t* ev);
    void ConnectionLost();
    void RefreshMonitors();
    void RefreshSettings();
    void RefreshCompositor(bool tell);
    void RefreshWindowManager();
    std::vector<std::uint8_t> Property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                       std::uint32_t maxLongs = 65536) const;

    // X11Windows.cpp
    std::shared_ptr<Native> Find(HWND hwnd) const;
    std::shared_ptr<Native> FindWin(xcb_window_t w) const;
    void WriteProperties(Native& n, const win::NativeWindowParams* params);
    void WriteStateProperty(const Native& n);
    void WriteSizeHints(const Native& n);
    void WriteTransient(const Native& n);
    void SendStateChange(const Native& n, bool add, xcb_atom_t a, xcb_atom_t b = 0);
    void SendRootMessage(xcb_window_t w, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1 = 0,
                         std::uint32_t d2 = 0, std::uint32_t d3 = 0, std::uint32_t d4 = 0);
    std::vector<xcb_atom_t> WantedStates(const Native& n) const;
    xcb_atom_t TypeAtom(const Native& n) const;
    bool WantsOverrideRedirect(const Native& n) const;
    void AskMinMax(Native& n);
    void OnConfigureNotify(const xcb_configure_notify_event_t* e);
    void OnPropertyNotify(const xcb_property_notify_event_t* e);
    void OnClientMessage(const xcb_client_message_event_t* e);
    void EndMoveSizeLoop(const std::shared_ptr<Native>& n);

    // X11Present.cpp
    bool EnsurePixmap(Native& n, int w, int h, bool* fresh); // holds n.px
    void Upload(Native& n, const std::uint32_t* src, int stride, const std::vector<RECT>& rects,
                PixelMode mode); // holds n.px
    // Bounding and input shapes from the styles, the explicit shapes and the picture (null:
    // keep what the picture gave last).
    void ApplyShapes(Native& n, const std::uint32_t* pixels, int w, int h, int stride, bool perPixel,
                     std::optional<std::uint32_t> key); // holds n.px
    void ApplyShape(Native& n, xcb_shape_kind_t kind, const std::optional<std::vector<RECT>>& rects,
                    std::optional<std::vector<RECT>>* applied);
    void ShowLayered(Native& n); // holds n.px
    void FreePixels(Native& n);  // holds n.px
    void WriteOpacity(const Native& n);

    // X11Dnd.cpp (XDND; its state lives there)
    bool OnDndEvent(const xcb_generic_event_t* ev); // true when it was XDND's
    void ApplyDropTarget(HWND hwnd);
    void FetchDropType(std::uint32_t dropSerial);
    void DropTypeArrived(std::uint32_t dropSerial, bool ok, std::vector<std::uint8_t>&& data);
    struct DndState;
    DndState& Dnd();
    std::unique_ptr<DndState, void (*)(DndState*)> dnd_{nullptr, nullptr};
    // X11DndSource.cpp (XDND drags out of our windows; its state lives there)
    bool OnDragSourceEvent(const xcb_generic_event_t* ev); // true when it was the drag's
    struct DragOut;
    DragOut& Out();
    xcb_window_t AwareWindowAt(POINT screen, std::uint32_t* version);
    std::unique_ptr<DragOut, void (*)(DragOut*)> out_{nullptr, nullptr};
    // X11Selection.cpp
    void SetUpSelections();
    xcb_atom_t AtomOf(const std::string& name);
    std::string NameOfAtom(xcb_atom_t a);
    void Notify(xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property,
                xcb_timestamp_t time);
    void OnSelectionRequest(const xcb_selection_request_event_t* e);
    void OnSelectionClear(const xcb_selection_clear_event_t* e);
    void OnSelectionNotify(const xcb_selection_notify_event_t* e);
    // Writes an answer into the requestor's property (INCR when large); no notification.
    void WriteSelectionData(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target,
                            const std::vector<std::uint8_t>& data);
    // Answers a request from the bytes handed to the clipboard manager; false when not saving.
    bool AnswerFromSaved(const xcb_selection_request_event_t* e, xcb_atom_t prop);
    // True when the event was the selections' (our reads' chunks, INCR transfers to others).
    bool OnSelectionProperty(const xcb_property_notify_event_t* e);
    bool TakeProperty(xcb_atom_t prop, std::vector<std::uint8_t>* out, xcb_atom_t* type);
    // Converts r.selection to r.target into `prop` of the hidden window, INCR followed.
    void StartRead(xcb_atom_t prop, SelectionState::Read r, xcb_timestamp_t time);
    void FinishRead(xcb_atom_t prop, bool ok);
    // The timer thread: wakes the reader (ZOLV_WAKE) when a read's deadline passes.
    void StartReadTimer();
    void StopReadTimer();
    void ArmReadTimer(std::chrono::steady_clock::time_point at);
    void ExpireReads(); // reader thread

    // X11Sound.cpp
    void StopSounds();
    std::mutex soundsLock_;
    std::unique_ptr<class EventSounds, void (*)(class EventSounds*)> sounds_{nullptr, nullptr};

    // X11Input.cpp
    bool SetUpKeyboard();
    // Whether the event says the keyboard's map or modifiers changed (reader thread).
    bool IsKeymapChange(const xcb_generic_event_t* ev) const;
    void ReloadKeymap();
    // The compose table and state, made at the first Multi_key; false when the locale has none.
    bool LoadCompose();
    void OnKey(const xcb_key_press_event_t* e, bool down);
    void OnHotkey(const xcb_key_press_event_t* e, bool down);
    // A hot key's grab: what it was asked for, the X modifiers and the key codes it has now.
    struct HotkeyGrab {
        UINT modifiers = 0, vk = 0;
        std::uint16_t mods = 0;
        std::vector<std::uint16_t> locks; // the lock-key variants grabbed with `mods`
        std::vector<xcb_keycode_t> codes; // empty while the keymap has no such key
    };
    // The key codes and X modifiers a hot key needs in the keymap now; `serverKeeps` when the
    // server acts on the combination itself (Ctrl+Alt+F1 … switches consoles), so no client
    // ever sees it.
    HotkeyGrab PlanGrab(UINT modifiers, UINT vk, bool* serverKeeps);
    bool TakeGrab(const HotkeyGrab& grab); // all combinations, or none
    void DropGrab(const HotkeyGrab& grab);
    // Grabs again what a new keymap moved (reader thread, after ReloadKeymap).
    void RenewHotkeys();
    void OnButton(const xcb_button_press_event_t* e, bool down);
    // X11RawInput.cpp
    void SetUpRawInput();
    bool OnRawInput(const xcb_generic_event_t* ev); // true when it was XInput's
    std::uint8_t xiOpcode_ = 0;                     // 0: no XInput 2.2
    std::atomic<bool> rawOn_{false};
    unsigned rawPressed_[256]{}; // lock_
    void OnMotion(const xcb_motion_notify_event_t* e);
    void OnCrossing(const xcb_enter_notify_event_t* e, bool enter);
    void OnFocus(const xcb_focus_in_event_t* e, bool in);
    HWND HwndOf(xcb_window_t w) const;

public:
    // Shared by the sources.
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    int screenNumber_ = 0;
    xcb_window_t root_ = 0, leader_ = 0;
    xcb_visualid_t visual24_ = 0, visual32_ = 0;
    xcb_colormap_t colormap24_ = 0, colormap32_ = 0;
    std::uint8_t depth24_ = 24;
    xcb_atom_t atoms_[A_COUNT]{};
    xcb_atom_t cmAtom_ = 0, wmAtom_ = 0; // _NET_WM_CM_S<n>, WM_S<n>
    bool shmOk_ = false, shapeOk_ = false, randrOk_ = false, randr15_ = false, xfixesOk_ = false;
    std::uint8_t shapeEvent_ = 0, randrEvent_ = 0, xfixesEvent_ = 0, xkbEvent_ = 0;
    std::uint32_t maxRequestBytes_ = 0;
    xcb_cursor_context_t* cursorCtx_ = nullptr;
    std::uint32_t argbFormat_ = 0; // RENDER's ARGB32 picture format

    mutable std::mutex lock_;
    std::map<HWND, std::shared_ptr<Native>> windows_;
    std::map<xcb_window_t, HWND> byWindow_;
    std::map<std::uint32_t, xcb_cursor_t> standardCursors_;
    std::vector<win::MonitorDesc> monitors_;
    win::DesktopSettings settings_;
    bool wmRunning_ = false;
    std::uint32_t lastTime_ = 0; // the X time of the last input event
    xcb_window_t pointerGrab_ = 0;

    // Keyboard (reader thread, and KeyPressed under lock_).
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* kbState_ = nullptr;
    xkb_compose_table* composeTable_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
    std::string composeLocale_; // until the table is read (LoadCompose)
    std::int32_t xkbDevice_ = -1;
    unsigned vkOfCode_[256]{};
    bool keyDown_[256]{};
    // What each pressed key went up as, so its release matches even when the map changed
    // between the two (xdotool gives a borrowed key code back right after the press).
    KeyInfo pressed_[256]{};
    // The real modifiers that Alt, the Windows key and Num Lock are on in the keymap.
    struct ModMasks {
        std::uint16_t alt = XCB_MOD_MASK_1, win = XCB_MOD_MASK_4, numLock = XCB_MOD_MASK_2;
    };
    ModMasks modMasks_;

    // Hot keys grabbed on the root (lock_), kept to grab them again when the keymap changes.
    // `grabLock_` serializes taking and giving back grabs (before lock_; held across the server's
    // replies).
    std::mutex grabLock_;
    std::map<std::uint32_t, HotkeyGrab> hotkeys_;
    std::map<xcb_keycode_t, std::uint32_t> hotkeyHeld_; // a pressed grabbed key -> its token

    // Selections: the hidden window that owns them and their state.
    xcb_window_t selWin_ = 0;
    xcb_atom_t clipboardAtom_ = 0;
    std::mutex selLock_;
    SelectionState sel_;
    std::condition_variable saveDone_; // with selLock_: the clipboard manager answered
    std::mutex timerLock_;             // the fields below
    std::condition_variable timerWake_;
    std::chrono::steady_clock::time_point timerAt_ = std::chrono::steady_clock::time_point::max();
    bool timerStop_ = false;
    std::thread timer_;
    std::atomic<std::uint32_t> readPatienceMs_{10000};

    // The core's sink: set by Attach while the reader may already run.
    win::BackendEvents* Sink() const { return sink_.load(std::memory_order_acquire); }
    std::atomic<win::BackendEvents*> sink_{nullptr};

    std::atomic<bool> lost_{false}, stopping_{false};
    std::mutex readerLock_; // guards `reader_` between the destructor and a reader that ends itself
    std::thread reader_;
};

// Sends an XDND client message (five 32-bit words) to `to` and flushes (X11Dnd.cpp).
void SendXdndMessage(xcb_connection_t* c, xcb_window_t to, xcb_atom_t type, std::uint32_t d0,
                     std::uint32_t d1, std::uint32_t d2 = 0, std::uint32_t d3 = 0, std::uint32_t d4 = 0);

} // namespace x11
