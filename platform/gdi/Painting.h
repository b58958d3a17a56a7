#pragma once
// The painting half of the windowing interface, drawn by the graphics layer: update regions and
// WM_PAINT, window DCs over each top-level window's retained back buffer, presentation, layered
// windows, window regions and cursors. Included by Gdi.h.
//
// - Each top-level window has one back buffer (32-bit premultiplied, its whole rectangle). A
//   window DC (GetDC, GetDCEx, GetWindowDC, BeginPaint) is a view into it: device coordinates
//   start at the window's client (or window) corner, and drawing stays inside what the window
//   shows (its ancestors' client areas, less clipped children and siblings, its window region,
//   the update region for a paint DC) even after SelectClipRgn(dc, NULL). Reading a window DC
//   (BitBlt from it) reads the buffer back.
// - Invalidation only records regions; WM_PAINT comes when a thread looks for messages and no
//   posted message or input waits, before timers, once per window until it is validated.
// - What was drawn is presented once per loop turn, right before the thread blocks for
//   messages, and at once by UpdateWindow, RedrawWindow with RDW_UPDATENOW and GdiFlush.
//
// Threading: a window's painting runs on its owner thread; the paint layer's tables are
// guarded by one lock taken before the windowing core's table lock, never held while a window
// procedure or the back end runs.

#include "platform/gdi/GdiTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = 0;
    RECT rcPaint{};
    BOOL fRestore = 0;
    BOOL fIncUpdate = 0;
    BYTE rgbReserved[32]{};
};

// clang-format off
constexpr UINT RDW_INVALIDATE = 0x0001, RDW_INTERNALPAINT = 0x0002, RDW_ERASE = 0x0004, RDW_VALIDATE = 0x0008,
               RDW_NOINTERNALPAINT = 0x0010, RDW_NOERASE = 0x0020, RDW_NOCHILDREN = 0x0040,
               RDW_ALLCHILDREN = 0x0080, RDW_UPDATENOW = 0x0100, RDW_ERASENOW = 0x0200, RDW_FRAME = 0x0400,
               RDW_NOFRAME = 0x0800;
constexpr UINT SW_SCROLLCHILDREN = 0x0001, SW_INVALIDATE = 0x0002, SW_ERASE = 0x0004;
constexpr DWORD DCX_WINDOW = 0x00000001, DCX_CACHE = 0x00000002, DCX_NORESETATTRS = 0x00000004,
                DCX_CLIPCHILDREN = 0x00000008, DCX_CLIPSIBLINGS = 0x00000010, DCX_PARENTCLIP = 0x00000020,
                DCX_EXCLUDERGN = 0x00000040, DCX_INTERSECTRGN = 0x00000080, DCX_LOCKWINDOWUPDATE = 0x00000400,
                DCX_VALIDATE = 0x00200000;
// WM_PRINT
constexpr LPARAM PRF_CHECKVISIBLE = 0x0001, PRF_NONCLIENT = 0x0002, PRF_CLIENT = 0x0004,
                 PRF_ERASEBKGND = 0x0008, PRF_CHILDREN = 0x0010, PRF_OWNED = 0x0020;
// SetLayeredWindowAttributes, UpdateLayeredWindowIndirect
constexpr DWORD LWA_COLORKEY = 0x1, LWA_ALPHA = 0x2;
constexpr DWORD ULW_EX_NORESIZE = 0x8;
// Standard cursors (LoadCursorW with a null instance).
inline const LPCWSTR IDC_ARROW = reinterpret_cast<LPCWSTR>(std::uintptr_t(32512));
inline const LPCWSTR IDC_IBEAM = reinterpret_cast<LPCWSTR>(std::uintptr_t(32513));
inline const LPCWSTR IDC_WAIT = reinterpret_cast<LPCWSTR>(std::uintptr_t(32514));
inline const LPCWSTR IDC_CROSS = reinterpret_cast<LPCWSTR>(std::uintptr_t(32515));
inline const LPCWSTR IDC_SIZENWSE = reinterpret_cast<LPCWSTR>(std::uintptr_t(32642));
inline const LPCWSTR IDC_SIZENESW = reinterpret_cast<LPCWSTR>(std::uintptr_t(32643));
inline const LPCWSTR IDC_SIZEWE = reinterpret_cast<LPCWSTR>(std::uintptr_t(32644));
inline const LPCWSTR IDC_SIZENS = reinterpret_cast<LPCWSTR>(std::uintptr_t(32645));
inline const LPCWSTR IDC_SIZEALL = reinterpret_cast<LPCWSTR>(std::uintptr_t(32646));
inline const LPCWSTR IDC_NO = reinterpret_cast<LPCWSTR>(std::uintptr_t(32648));
inline const LPCWSTR IDC_HAND = reinterpret_cast<LPCWSTR>(std::uintptr_t(32649));
// clang-format on

struct UPDATELAYEREDWINDOWINFO {
    DWORD cbSize = sizeof(UPDATELAYEREDWINDOWINFO);
    HDC hdcDst = nullptr;
    const POINT* pptDst = nullptr;
    const SIZE* psize = nullptr;
    HDC hdcSrc = nullptr;
    const POINT* pptSrc = nullptr;
    COLORREF crKey = 0;
    const BLENDFUNCTION* pblend = nullptr;
    DWORD dwFlags = 0;
    const RECT* prcDirty = nullptr; // window coordinates; null: the whole picture
};

// Update regions (client coordinates). A null rectangle or region means the whole client area.
BOOL InvalidateRect(HWND wnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND wnd, HRGN rgn, BOOL erase);
BOOL ValidateRect(HWND wnd, const RECT* rect);
BOOL ValidateRgn(HWND wnd, HRGN rgn);
BOOL GetUpdateRect(HWND wnd, RECT* rect, BOOL erase);
int GetUpdateRgn(HWND wnd, HRGN rgn, BOOL erase);
int ExcludeUpdateRgn(HDC dc, HWND wnd);
BOOL RedrawWindow(HWND wnd, const RECT* rect, HRGN rgn, UINT flags);
// Sends WM_PAINT now when the window (or a child) has something to paint, then presents.
BOOL UpdateWindow(HWND wnd);
// Scrolls the client pixels; the uncovered part goes to `update`/`updateRect` and, with
// SW_INVALIDATE, to the update region. Returns the kind of the uncovered region.
int ScrollWindowEx(HWND wnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                   RECT* updateRect, UINT flags);
BOOL ScrollWindow(HWND wnd, int dx, int dy, const RECT* scroll, const RECT* clip);
// One window at a time: its DCs draw nothing until it is unlocked (null), then it is repainted.
BOOL LockWindowUpdate(HWND wnd);
HDC BeginPaint(HWND wnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND wnd, const PAINTSTRUCT* ps);

// Window DCs. A region given with DCX_INTERSECTRGN/DCX_EXCLUDERGN is in screen coordinates.
HDC GetDCEx(HWND wnd, HRGN clip, DWORD flags);
HDC GetWindowDC(HWND wnd);

// Layered windows. A layered window shows either the picture of UpdateLayeredWindow(Indirect)
// or, once SetLayeredWindowAttributes was called, its painted back buffer with a constant alpha
// or colour key; the two exclude each other as on the platform.
BOOL UpdateLayeredWindowIndirect(HWND wnd, const UPDATELAYEREDWINDOWINFO* info);
BOOL SetLayeredWindowAttributes(HWND wnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND wnd, COLORREF* key, BYTE* alpha, DWORD* flags);

// Cursors: the standard IDC_* numbers, cursor resources, or icons made with CreateIconIndirect
// (fIcon FALSE, the hot spot from the ICONINFO). SetCursor shows it over the calling thread's
// windows. LoadCursorW: ResourceImages.h.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

namespace gdi {
// Copies a top-level window's back buffer (premultiplied, row by row); false when it has none.
bool ReadWindowBuffer(HWND topLevel, std::vector<std::uint32_t>* pixels, int* width, int* height);
// Presents every damaged top-level window of the calling thread (the pre-block hook's work).
void PresentThreadWindows();
// The pixel bytes the last UpdateLayeredWindow(Indirect) of a window copied from its source.
std::size_t LastLayeredCopyBytes(HWND wnd);
} // namespace gdi
