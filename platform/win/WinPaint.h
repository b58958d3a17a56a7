#pragma once
// What the windowing core does for the paint layer (platform/gdi), which keeps the update
// regions, the back buffers, window DCs and layered pictures. The core only knows which windows
// have something to paint, so that retrieval makes WM_PAINT after input and before timers (one
// per window however often it was invalidated, until the window is validated), the geometry a
// window DC needs, and the shapes that decide which clicks a window takes.
//
// Threading: any thread may call these; the core guards them with the window table's lock.
// Hooks are called with no lock of the core held: `moved` and `destroyed` on the window's owner
// thread, `defMessage` where DefWindowProcW runs, `cursor` on the thread that sets a cursor.

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct HICON__;

namespace win {

struct CursorImage;
class WindowBackend;

// The back end that holds a window's native window, or null while it has none.
std::shared_ptr<WindowBackend> NativeBackendOf(HWND hwnd);

// Whether a window has an update region or an internal paint waiting (WM_PAINT is made for it).
void SetPaintPending(HWND hwnd, bool pending);
bool IsPaintPending(HWND hwnd);

// A window's place in the pixels of its top-level window, all rectangles in the top-level
// window's coordinates (its top left corner is 0,0).
struct PaintGeometry {
    HWND root = nullptr; // the top-level window whose back buffer holds the pixels
    DWORD tid = 0;       // the owner thread of the root
    RECT window{};       // the whole window
    RECT client{};       // its client area
    // The part that ancestors leave visible: the window rectangle within every ancestor's
    // client area (the root's whole rectangle for the root).
    RECT visible{};
    bool shown = false; // the window and all its ancestors are visible and not minimized
    DWORD style = 0, exStyle = 0;
    UINT classStyle = 0;
    void* background = nullptr; // the class brush (HBRUSH, or a system colour number + 1)
    // Rectangles drawing into the window must leave alone: visible children when it has
    // WS_CLIPCHILDREN, visible siblings above it (and above its ancestors) that clip siblings.
    std::vector<RECT> excludeChildren;
    std::vector<RECT> excludeSiblings;
    // The visible children in z-order (topmost first) with their whole rectangles.
    std::vector<std::pair<HWND, RECT>> children;
};
bool GetPaintGeometry(HWND hwnd, PaintGeometry* out);

// What changed in a SetWindowPos (rectangles in the parent's client coordinates, the screen
// for top-level windows; client rectangles in window coordinates).
struct WindowMove {
    HWND parent = nullptr;
    RECT oldRect{}, newRect{};
    RECT oldClient{}, newClient{};
    bool wasShown = false, shown = false; // WS_VISIBLE before and after
    bool restacked = false;               // its place among its siblings changed
    UINT flags = 0;                       // the SWP_ flags as applied
};

struct PaintHooks {
    // DefWindowProcW asks it first (WM_PAINT, WM_ERASEBKGND, WM_NCPAINT, WM_PRINT, WM_SETREDRAW …);
    // true when it handled the message.
    bool (*defMessage)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = nullptr;
    // After a window moved, changed size or was shown or hidden, before WM_WINDOWPOSCHANGED.
    void (*moved)(HWND hwnd, const WindowMove& move) = nullptr;
    // A window is going (after WM_NCDESTROY, before its record is dropped).
    void (*destroyed)(HWND hwnd) = nullptr;
    // The picture of a cursor handle; false for handles that are standard IDC_* numbers.
    bool (*cursor)(HICON__* cursor, CursorImage* out) = nullptr;
};
void SetPaintHooks(const PaintHooks& hooks);
PaintHooks GetPaintHooks();

// Which points of a window take clicks, in window coordinates. A window region keeps clicks
// inside its rectangles; a layered window's mask keeps them where a bit is set (alpha above 0,
// or not the colour key). The paint layer updates a mask in place under its lock.
struct HitMask {
    std::mutex lock;
    int width = 0, height = 0;
    std::vector<std::uint8_t> bits; // one byte per pixel, row by row; nonzero takes the click
};
void SetWindowHitRegion(HWND hwnd, std::optional<std::vector<RECT>> rects);
void SetWindowHitMask(HWND hwnd, std::shared_ptr<HitMask> mask);

// The top-level windows (not message-only) of this process, topmost first.
std::vector<HWND> TopLevelWindowsInZOrder();

} // namespace win
