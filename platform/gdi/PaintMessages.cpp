// DefWindowProcW's handling of the paint messages, which the windowing core hands to the paint
// layer: WM_PAINT validates, WM_ERASEBKGND fills with the class brush, WM_NCPAINT draws a plain
// frame, WM_PRINT draws a window (and its children) into a given DC, WM_SETREDRAW turns
// invalidation off and on. Threading story: see PaintState.h.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PaintState.h"
#include "platform/win/WinScroll.h"

namespace gdi::paint {

namespace {

void* ClassBrush(HWND hwnd) {
    win::PaintGeometry g;
    return win::GetPaintGeometry(hwnd, &g) ? g.background : nullptr;
}

// The frame outside the client area: the face colour, with a dark outline for bordered windows.
void DrawFrame(HWND hwnd, HDC dc) {
    win::PaintGeometry g;
    if (!win::GetPaintGeometry(hwnd, &g) || g.window == g.client) return;
    const RECT whole{0, 0, g.window.right - g.window.left, g.window.bottom - g.window.top};
    const RECT client{g.client.left - g.window.left, g.client.top - g.window.top,
                      g.client.right - g.window.left, g.client.bottom - g.window.top};
    SaveDC(dc);
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    HBRUSH face = CreateSolidBrush(RGB(240, 240, 240));
    FillRect(dc, &whole, face);
    DeleteObject(face);
    if (g.style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) {
        HBRUSH edge = CreateSolidBrush(RGB(100, 100, 100));
        FrameRect(dc, &whole, edge);
        DeleteObject(edge);
    }
    RestoreDC(dc, -1);
    // The scroll bars are the standard controls' library's to draw.
    if ((g.style & (WS_VSCROLL | WS_HSCROLL)) && win::GetScrollBarHooks().paint) {
        SaveDC(dc);
        win::GetScrollBarHooks().paint(hwnd, dc);
        RestoreDC(dc, -1);
    }
}

// WM_PRINT: the parts asked for, each as its own message would draw them, children offset.
void Print(HWND hwnd, HDC dc, LPARAM what) {
    if ((what & PRF_CHECKVISIBLE) && !IsWindowVisible(hwnd)) return;
    win::PaintGeometry g;
    if (!win::GetPaintGeometry(hwnd, &g)) return;
    if (what & PRF_NONCLIENT) DrawFrame(hwnd, dc);
    const POINT inset{g.client.left - g.window.left, g.client.top - g.window.top};
    POINT old{};
    OffsetViewportOrgEx(dc, inset.x, inset.y, &old);
    SaveDC(dc);
    IntersectClipRect(dc, 0, 0, g.client.right - g.client.left, g.client.bottom - g.client.top);
    if (what & PRF_ERASEBKGND) SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    if (what & PRF_CLIENT) SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), what);
    if (what & PRF_CHILDREN) {
        // Bottom first, so the topmost child ends on top.
        for (auto it = g.children.rbegin(); it != g.children.rend(); ++it) {
            const RECT& r = it->second;
            POINT before{};
            OffsetViewportOrgEx(dc, r.left - g.client.left, r.top - g.client.top, &before);
            SaveDC(dc);
            IntersectClipRect(dc, 0, 0, r.right - r.left, r.bottom - r.top);
            SendMessageW(it->first, WM_PRINT, reinterpret_cast<WPARAM>(dc), what & ~PRF_CHECKVISIBLE);
            RestoreDC(dc, -1);
            SetViewportOrgEx(dc, before.x, before.y, nullptr);
        }
    }
    RestoreDC(dc, -1);
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

LRESULT SetIcon(HWND hwnd, WPARAM which, HICON icon) {
    HICON old;
    {
        std::lock_guard<std::mutex> lock(Lock());
        auto& ws = State().windows[hwnd];
        old = std::exchange(which == ICON_BIG ? ws.bigIcon : ws.smallIcon, icon);
    }
    PushIcons(hwnd);
    return LRESULT(old);
}

LRESULT GetIcon(HWND hwnd, WPARAM which) {
    std::lock_guard<std::mutex> lock(Lock());
    auto it = State().windows.find(hwnd);
    if (it == State().windows.end()) return 0;
    // ICON_SMALL2 answers the small icon, else the big one.
    if (which == ICON_BIG) return LRESULT(it->second.bigIcon);
    if (which == ICON_SMALL) return LRESULT(it->second.smallIcon);
    return LRESULT(it->second.smallIcon ? it->second.smallIcon : it->second.bigIcon);
}

bool DefMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return true;
    }
    case WM_ERASEBKGND:
        *result = FillBackground(hwnd, reinterpret_cast<HDC>(wParam), ClassBrush(hwnd)) ? 1 : 0;
        return true;
    case WM_NCPAINT: {
        HDC dc = GetDCEx(hwnd, nullptr, DCX_WINDOW);
        DrawFrame(hwnd, dc);
        ReleaseDC(hwnd, dc);
        return true;
    }
    case WM_PRINT:
        Print(hwnd, reinterpret_cast<HDC>(wParam), lParam);
        return true;
    case WM_PRINTCLIENT:
    case WM_SYNCPAINT:
        return true;
    case WM_SETICON:
        *result = SetIcon(hwnd, wParam, reinterpret_cast<HICON>(lParam));
        return true;
    case WM_GETICON:
        *result = GetIcon(hwnd, wParam);
        return true;
    case WM_SETREDRAW: {
        std::lock_guard<std::mutex> lock(Lock());
        State().windows[hwnd].noRedraw = wParam == 0;
        return true;
    }
    default:
        return false;
    }
}

[[maybe_unused]] const bool g_paintHooksInstalled = [] {
    win::PaintHooks hooks;
    hooks.defMessage = &DefMessage;
    hooks.cursor = &CursorPicture;
    InstallUpdateHooks(hooks);
    win::SetPaintHooks(hooks);
    return true;
}();

} // namespace

// A top-level window's icons go down to its native window, which shows them to the desktop;
// again when the native window is made at the first show.
void PushIcons(HWND hwnd) {
    auto be = win::NativeBackendOf(hwnd);
    if (!be || GetAncestor(hwnd, GA_ROOT) != hwnd) return;
    HICON big = nullptr, small = nullptr;
    {
        std::lock_guard<std::mutex> lock(Lock());
        auto it = State().windows.find(hwnd);
        if (it != State().windows.end()) big = it->second.bigIcon, small = it->second.smallIcon;
    }
    // Icons are pictures like cursors'; a handle that is no icon counts as none.
    win::CursorImage b, s;
    const bool hasBig = CursorPicture(big, &b), hasSmall = CursorPicture(small, &s);
    win::IconImage bi{b.width, b.height, std::move(b.pixels)};
    win::IconImage si{s.width, s.height, std::move(s.pixels)};
    be->SetIcon(hwnd, hasBig ? &bi : nullptr, hasSmall ? &si : nullptr);
}

} // namespace gdi::paint
