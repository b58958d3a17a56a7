// Property sheets: page handles made from dialog templates, the sheet dialog with its tab control
// and buttons, page changes, Apply, OK and Cancel with their notices in the platform's order, and
// the modal loop. PrSht.h states the order and the layout.
//
// Threads: a sheet's state is reached from its window's property on the window's thread. The set
// of live page handles is locked only to add, find or drop one.

#include "platform/comctl/ComCtlInternal.h"

#include "platform/gdi/ResourceImages.h"
#include "platform/rc/ResourceTemplates.h"
#include "platform/rtl/Resources.h"
#include "platform/user/WinControls.h"
#include "platform/user/WinDialogs.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinResources.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// Builds property sheets out of page handles and runs them modally or modeless. A page handle
// points to a PSP with a copy of the caller's record and its parsed template, and it stays listed
// in g_pages until Release frees it. PropertySheetW gathers the pages into a shared Sheet and
// creates the dialog, whose WM_INITDIALOG stores a shared pointer as a window property and calls
// Init. From then on SheetProc looks the Sheet up for each message and passes the work to
// ChangePage, Apply, Cancel, AddPage or RemovePage. These send notices to page code that may
// remove pages or destroy the sheet, so they check the window and page indexes again afterwards.
// Page windows are made when first shown, and WM_DESTROY releases the pages.
struct PSP {
    std::vector<std::uint64_t> words; // the caller's record, kept aligned
    rc::DialogTemplate dialog;
    UnicodeString title;
    HICON icon = nullptr;
    HWND hwnd = nullptr;
    HWND sheet = nullptr; // the sheet that holds the page, null while none does
    bool changed = false;
    PROPSHEETPAGEW* Record() { return reinterpret_cast<PROPSHEETPAGEW*>(words.data()); }
};

namespace {
namespace sheet {

constexpr std::size_t kMaxPageRecord = 64 * 1024;
// The size given to the parser for a template passed by pointer, which carries no length of its
// own: 16,777,216 bytes.
constexpr std::size_t kUnboundedTemplate = std::size_t(1) << 24;
constexpr UINT kMaxPages = 100; // the platform's MAXPROPPAGES
constexpr const WideChar* kSheetProp = u"ZolvPropertySheet";
constexpr int kMargin = 7, kButtonWidth = 50, kButtonHeight = 14, kButtonGap = 4; // dialog units

std::mutex g_pagesLock;
std::set<PSP*> g_pages;

// Looks up the pointer value without dereferencing it, so a null, foreign or already freed handle
// simply gives false. Callers must test this before they read any field.
bool Live(PSP* p) {
    std::lock_guard<std::mutex> g(g_pagesLock);
    return p && g_pages.count(p);
}

// Resolves the platform's two-way text arguments: a small integer is a string resource ID, loaded
// into a 512-character buffer, and anything else is a pointer to text. Null gives an empty string.
UnicodeString TextOrString(HINSTANCE instance, LPCWSTR text) {
    if (!text) return {};
    if (IS_INTRESOURCE(text)) {
        WideChar buf[512]{};
        LoadStringW(instance, UINT(reinterpret_cast<std::uintptr_t>(text)), buf, 512);
        return buf;
    }
    UnicodeString s;
    // Copying stops at 4096 characters even when no terminator has been met.
    for (int i = 0; i < 4096 && text[i]; ++i)
        s += text[i];
    return s;
}

// Ends a page's life. The handle leaves the live set first, so code run by the window or the
// callback below can no longer pass it off as live. The window goes before the callback because
// its dialog procedure may still use the record, and the record must last until the callback
// returns. The lock is dropped before any of that foreign code runs, since it may call back into
// functions that take it.
void Release(PSP* p) {
    {
        std::lock_guard<std::mutex> g(g_pagesLock);
        g_pages.erase(p);
    }
    if (p->hwnd && IsWindow(p->hwnd)) DestroyWindow(p->hwnd);
    PROPSHEETPAGEW* rec = p->Record();
    if ((rec->dwFlags & PSP_USECALLBACK) && rec->pfnCallback) rec->pfnCallback(nullptr, PSPCB_RELEASE, rec);
    if ((rec->dwFlags & PSP_USEREFPARENT) && rec->pcRefParent && *rec->pcRefParent) --*rec->pcRefParent;
    delete p;
}

// State of one sheet, shared between its window property and whoever is running it. It owns the
// pages and the image list; cur is -1 while no page is shown, and otherwise must index pages.
struct Sheet {
    DWORD flags = 0;
    HINSTANCE instance = nullptr;
    HWND hwnd = nullptr, tab = nullptr;
    std::vector<PSP*> pages;
    int cur = -1;
    int start = 0;
    PFNPROPSHEETCALLBACK callback = nullptr;
    // The largest page width and the largest page height, in dialog units; Layout turns them into
    // pixels.
    SIZE pageUnits{0, 0};
    HIMAGELIST images = nullptr;
    // closed ends the modal loop or marks a hidden modeless sheet. applied stays set once an Apply
    // succeeds, so a modal sheet that is applied and then cancelled still returns 1.
    bool modal = false, closed = false, applied = false;

    // Releases pages still held, as when PropertySheetW fails before a window exists. After
    // WM_DESTROY the list is already empty, so no page is released twice.
    ~Sheet() {
        for (PSP* p : pages)
            Release(p);
        if (images) ImageList_Destroy(images);
    }
};

using SheetPtr = std::shared_ptr<Sheet>;

// Returns a counted copy, so the Sheet outlives a handler that destroys the window and with it the
// pointer held in the property.
SheetPtr SheetOf(HWND h) {
    auto* held = static_cast<SheetPtr*>(GetPropW(h, kSheetProp));
    return held ? *held : nullptr;
}

int IndexOf(const Sheet& s, PSP* p) {
    const auto it = std::find(s.pages.begin(), s.pages.end(), p);
    return it == s.pages.end() ? -1 : int(it - s.pages.begin());
}

// Pages not yet created have a null window, so a null argument must not match them.
int IndexOfWindow(const Sheet& s, HWND page) {
    for (std::size_t i = 0; i < s.pages.size(); ++i)
        if (page && s.pages[i]->hwnd == page) return int(i);
    return -1;
}

// Sends a page notice and returns the page's answer. A page with no window answers 0, which
// callers read as consent, so pages the user has not visited cannot block anything.
LRESULT Notify(const Sheet& s, PSP* p, UINT code, LPARAM lParam = 0) {
    if (!p->hwnd || !IsWindow(p->hwnd)) return 0;
    PSHNOTIFY n;
    n.hdr.hwndFrom = s.hwnd;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    n.lParam = lParam;
    return SendMessageW(p->hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

RECT Units(HWND dialog, int x, int y, int cx, int cy) {
    RECT r{x, y, x + cx, y + cy};
    MapDialogRect(dialog, &r);
    return r;
}

// The tab control's display area in the sheet's client coordinates (it follows the tab control
// wherever the sheet's owner moved it).
RECT PageRect(const Sheet& s) {
    RECT r;
    GetWindowRect(s.tab, &r);
    // Maps the rectangle as two points, from screen to client coordinates.
    MapWindowPoints(nullptr, s.hwnd, reinterpret_cast<POINT*>(&r), 2);
    SendMessageW(s.tab, TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&r));
    return r;
}

// Inserting the page right behind the tab control in the z-order also sets the keyboard order: Tab
// goes from the tabs into the page and then on to the buttons.
void PlacePage(const Sheet& s, PSP* p, bool show) {
    const RECT r = PageRect(s);
    SetWindowPos(p->hwnd, s.tab, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// Makes a page's window, hidden and already in position. The callback may refuse by returning 0.
// The template is changed in a copy, so the page's own stays as it was read.
bool CreatePage(Sheet& s, PSP* p) {
    PROPSHEETPAGEW* rec = p->Record();
    if ((rec->dwFlags & PSP_USECALLBACK) && rec->pfnCallback && !rec->pfnCallback(nullptr, PSPCB_CREATE, rec))
        return false;
    rc::DialogTemplate t = p->dialog;
    // Pages are often written as stand-alone dialogs. Popup, caption and border styles are removed
    // and child styles set, so that the page sits inside the sheet and its controls join the
    // sheet's keyboard navigation.
    t.style =
        (t.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                     WS_VISIBLE | WS_DISABLED | DS_MODALFRAME | DS_CENTER | DS_SYSMODAL)) |
        WS_CHILD | DS_CONTROL | DS_3DLOOK;
    t.exStyle = (t.exStyle & ~WS_EX_DLGMODALFRAME) | WS_EX_CONTROLPARENT;
    t.x = t.y = 0;
    t.menu = {};
    const std::vector<std::uint32_t> bytes = rc::WriteDialogTemplate(t);
    // The page's own focus answer must not take the focus from where the user is.
    HWND focus = GetFocus();
    HWND page = CreateDialogIndirectParamW(rec->hInstance, bytes.data(), s.hwnd, rec->pfnDlgProc,
                                           reinterpret_cast<LPARAM>(rec));
    // The page's WM_INITDIALOG may have destroyed the sheet, which frees p as well, so the window
    // is checked before p is touched.
    if (!page || !IsWindow(s.hwnd)) return false;
    p->hwnd = page;
    PlacePage(s, p, false);
    if (focus != GetFocus() && focus && IsWindow(focus)) SetFocus(focus);
    return true;
}

// Shows page `to`: the page left is asked first (askOld), the new one is made if need be and
// told. False when refused or when the page cannot be made.
bool ChangePage(Sheet& s, int to, bool askOld) {
    if (to < 0 || std::size_t(to) >= s.pages.size()) return false;
    if (to == s.cur) return true;
    const HWND sheet = s.hwnd;
    // A nonzero answer means the page on show refuses to be left. Callers pass askOld as false
    // when that page has already been asked or has no say.
    if (askOld && s.cur >= 0 && Notify(s, s.pages[s.cur], PSN_KILLACTIVE)) return false;
    if (!IsWindow(sheet) || std::size_t(to) >= s.pages.size()) return false;
    PSP* p = s.pages[to];
    if (!p->hwnd && !CreatePage(s, p)) return false;
    Notify(s, p, PSN_SETACTIVE);
    // The notice ran page code, which may have closed the sheet or removed this page. If pages
    // before it went away its index has shifted, so the index is looked up again.
    if (!IsWindow(sheet) || IndexOf(s, p) < 0) return false;
    to = IndexOf(s, p);
    PSP* old = s.cur >= 0 ? s.pages[s.cur] : nullptr;
    s.cur = to;
    // Selecting a tab by message sends no TCN_SELCHANGE, so this does not come back into
    // ChangePage.
    if (SendMessageW(s.tab, TCM_GETCURSEL, 0, 0) != to) SendMessageW(s.tab, TCM_SETCURSEL, WPARAM(to), 0);
    PlacePage(s, p, true);
    if (old && old != p && old->hwnd) {
        // The new page is shown before the old one is hidden. Focus is read before hiding, and if
        // it was inside the old page it moves to the tab control, so that it is not left in a
        // hidden window.
        const HWND f = GetFocus();
        const bool focusInside = f && (f == old->hwnd || IsChild(old->hwnd, f));
        ShowWindow(old->hwnd, SW_HIDE);
        if (focusInside) SetFocus(s.tab);
    }
    return true;
}

HWND Button(const Sheet& s, int id) {
    return GetDlgItem(s.hwnd, id);
}

void EnableApply(const Sheet& s, bool on) {
    HWND apply = Button(s, ID_APPLY_NOW);
    if (!apply || (s.flags & PSH_NOAPPLYNOW)) return;
    // Disabling the button that holds the focus would leave the keyboard without a target, so the
    // focus moves to OK first.
    if (!on && GetFocus() == apply) SetFocus(Button(s, IDOK));
    EnableWindow(apply, on);
}

// Apply and OK: false when a page refused, the sheet stays.
bool Apply(Sheet& s, bool closing) {
    const HWND sheet = s.hwnd;
    if (s.cur >= 0 && Notify(s, s.pages[s.cur], PSN_KILLACTIVE)) return false;
    const std::vector<PSP*> pages = s.pages; // a page may remove pages while it applies
    for (PSP* p : pages) {
        if (!IsWindow(sheet)) return false;
        // Skips pages removed during this loop and pages without a window, which have nothing to
        // save.
        if (IndexOf(s, p) < 0 || !p->hwnd) continue;
        const LRESULT r = Notify(s, p, PSN_APPLY, closing ? 1 : 0);
        // Both answers stop the apply. PSNRET_INVALID also brings the refusing page to the front,
        // without asking the current page again.
        if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
            if (r == PSNRET_INVALID && IsWindow(sheet) && IndexOf(s, p) >= 0)
                ChangePage(s, IndexOf(s, p), false);
            return false;
        }
    }
    if (!IsWindow(sheet)) return false;
    for (PSP* p : s.pages)
        p->changed = false;
    EnableApply(s, false);
    s.applied = true;
    // The current page was told it was losing activation at the start. As the sheet stays open, it
    // must be told it is active again.
    if (!closing && s.cur >= 0) Notify(s, s.pages[s.cur], PSN_SETACTIVE);
    return true;
}

// Does not destroy the window. A modeless sheet is hidden until its owner destroys it; a modal one
// has its loop woken to notice closed.
void Close(Sheet& s) {
    s.closed = true;
    if (!s.modal)
        ShowWindow(s.hwnd, SW_HIDE);
    else
        PostMessageW(s.hwnd, WM_NULL, 0, 0); // wakes the loop
}

void Ok(Sheet& s) {
    if (Apply(s, true) && IsWindow(s.hwnd)) Close(s);
}

// The current page may veto with a nonzero answer. Otherwise each created page gets PSN_RESET,
// with lParam 1 when the close box was used and 0 for the Cancel button.
void Cancel(Sheet& s, bool closeBox) {
    const HWND sheet = s.hwnd;
    if (s.cur >= 0 && Notify(s, s.pages[s.cur], PSN_QUERYCANCEL)) return;
    // Works on a copy, because a page may remove pages while it handles the reset; IndexOf then
    // skips those already gone.
    const std::vector<PSP*> pages = s.pages;
    for (PSP* p : pages)
        if (IsWindow(sheet) && IndexOf(s, p) >= 0 && p->hwnd) Notify(s, p, PSN_RESET, closeBox ? 1 : 0);
    if (IsWindow(sheet)) Close(s);
}

// With PSH_PROPTITLE, "Disk" becomes "Disk Properties".
UnicodeString Title(const UnicodeString& caption, DWORD flags) {
    return (flags & PSH_PROPTITLE) ? caption + u" Properties" : caption;
}

void InsertTab(Sheet& s, int at, PSP* p) {
    TCITEMW item;
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = const_cast<LPWSTR>(p->title.c_str());
    // An index of -1 means no image, so pages without an icon can share the control with pages
    // that have one.
    item.iImage = -1;
    if (p->icon) {
        // The image list is made for the first page that has an icon. The tab control does not
        // free it; the Sheet's destructor does.
        if (!s.images) {
            s.images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
            SendMessageW(s.tab, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(s.images));
        }
        item.iImage = ImageList_AddIcon(s.images, p->icon);
    }
    SendMessageW(s.tab, TCM_INSERTITEMW, WPARAM(at), reinterpret_cast<LPARAM>(&item));
}

// Sizes the tab control to the largest page and the sheet around it, the visible buttons in a
// row at the bottom right.
void Layout(Sheet& s) {
    const RECT margin = Units(s.hwnd, 0, 0, kMargin, kMargin);
    const RECT page = Units(s.hwnd, 0, 0, s.pageUnits.cx, s.pageUnits.cy);
    const RECT button = Units(s.hwnd, 0, 0, kButtonWidth, kButtonHeight);
    const RECT gap = Units(s.hwnd, 0, 0, kButtonGap, kButtonGap);
    const int mx = margin.right, my = margin.bottom;
    // A provisional size comes first: a multiline tab control wraps its tabs by its width, and the
    // number of rows decides how much TCM_ADJUSTRECT adds.
    SetWindowPos(s.tab, nullptr, mx, my, page.right + 8, page.bottom + 8, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT tab = page;
    // With wParam 1 the message goes from display area to window rectangle, growing the page size
    // by the tabs and borders.
    SendMessageW(s.tab, TCM_ADJUSTRECT, 1, reinterpret_cast<LPARAM>(&tab));
    const int tabW = tab.right - tab.left, tabH = tab.bottom - tab.top;
    SetWindowPos(s.tab, nullptr, mx, my, tabW, tabH, SWP_NOZORDER | SWP_NOACTIVATE);

    std::vector<HWND> shown;
    for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP}) {
        HWND b = Button(s, id);
        if (!b) continue;
        const bool hide =
            (id == ID_APPLY_NOW && (s.flags & PSH_NOAPPLYNOW)) || (id == IDHELP && !(s.flags & PSH_HASHELP));
        if (hide) {
            ShowWindow(b, SW_HIDE);
            // A hidden button is disabled too, so that its keyboard shortcut cannot press it.
            EnableWindow(b, 0);
        } else {
            shown.push_back(b);
        }
    }
    const int bw = button.right, bh = button.bottom, g = gap.right;
    // With three buttons 75 pixels wide and gaps of 6, the row is 3 * 75 + 2 * 6 = 237 pixels. The
    // client area takes the wider of tab control and row, and x starts so that the row ends at the
    // right margin.
    const int rowW = int(shown.size()) * bw + std::max(0, int(shown.size()) - 1) * g;
    const int clientW = std::max(mx + tabW + mx, mx + rowW + mx);
    const int y = my + tabH + gap.bottom + my / 2;
    int x = clientW - mx - rowW;
    for (HWND b : shown) {
        SetWindowPos(b, nullptr, x, y, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
        x += bw + g;
    }
    RECT frame{0, 0, clientW, y + bh + my};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongW(s.hwnd, GWL_STYLE)), 0,
                       DWORD(GetWindowLongW(s.hwnd, GWL_EXSTYLE)));
    SetWindowPos(s.hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(s.hwnd, DM_REPOSITION, 0, 0);
}

// The focus on the current page's first control (else the tab control), once the sheet shows.
void FocusFirst(const Sheet& s) {
    // While WM_INITDIALOG runs the sheet is still hidden, so Init's call ends here and the focus
    // is set by a later call, once the window is visible.
    if (!IsWindowVisible(s.hwnd)) return;
    HWND page = s.cur >= 0 ? s.pages[s.cur]->hwnd : nullptr;
    HWND first = page ? GetNextDlgTabItem(page, nullptr, 0) : nullptr;
    SetFocus(first && IsChild(page, first) ? first : s.tab);
}

// Order matters here. All tabs go in before Layout, because their rows affect the size, and Layout
// runs before the first page is created, because the page is placed in the tab's display area.
void Init(Sheet& s, HWND hwnd) {
    s.hwnd = hwnd;
    s.tab = GetDlgItem(hwnd, ID_PSTABCONTROL);
    for (std::size_t i = 0; i < s.pages.size(); ++i) {
        // Replaces the placeholder that PropertySheetW stored with the real window.
        s.pages[i]->sheet = hwnd;
        InsertTab(s, int(i), s.pages[i]);
    }
    Layout(s);
    SendMessageW(hwnd, DM_SETDEFID, IDOK, 0);
    EnableWindow(Button(s, ID_APPLY_NOW), 0);
    // Of three pages, a start of 7 becomes 2 and a start of -1 becomes 0. With no pages it is 0,
    // and ChangePage refuses it.
    const int start = std::clamp(s.start, 0, std::max(0, int(s.pages.size()) - 1));
    // If the start page cannot be made, the pages are tried from the first on until one shows.
    if (!ChangePage(s, start, false))
        for (std::size_t i = 0; i < s.pages.size() && s.cur < 0; ++i)
            ChangePage(s, int(i), false);
    FocusFirst(s);
    if (s.callback) s.callback(hwnd, PSCB_INITIALIZED, 0);
}

bool AddPage(Sheet& s, PSP* p) {
    // A page belongs to one sheet at a time, so a handle already held by a sheet is refused.
    if (!Live(p) || p->sheet || s.pages.size() >= kMaxPages) return false;
    p->sheet = s.hwnd;
    s.pages.push_back(p);
    InsertTab(s, int(s.pages.size()) - 1, p);
    // Where no page is on show, the new one is shown at once.
    if (s.cur < 0) ChangePage(s, int(s.pages.size()) - 1, false);
    return true;
}

// Removes and frees a page, moving to a neighbour first if it is on show. With pages 0, 1, 2 and
// page 1 current, removing 1 shows page 2; after the erase that page is at index 1, and cur drops
// from 2 to 1. The page being removed is not asked.
bool RemovePage(Sheet& s, int i) {
    if (i < 0 || std::size_t(i) >= s.pages.size()) return false;
    PSP* p = s.pages[i];
    if (i == s.cur) {
        const int next = std::size_t(i) + 1 < s.pages.size() ? i + 1 : i - 1;
        // With no neighbour, or none that can be shown, the sheet is left without a current page.
        if (next < 0 || !ChangePage(s, next, false)) {
            if (p->hwnd) ShowWindow(p->hwnd, SW_HIDE);
            s.cur = -1;
        }
    }
    // Showing the neighbour ran page code, so the index is found again before erasing.
    i = IndexOf(s, p);
    if (i < 0) return false;
    s.pages.erase(s.pages.begin() + i);
    if (s.cur > i) --s.cur;
    SendMessageW(s.tab, TCM_DELETEITEM, WPARAM(i), 0);
    if (s.cur >= 0) SendMessageW(s.tab, TCM_SETCURSEL, WPARAM(s.cur), 0);
    const bool anyChanged = std::any_of(s.pages.begin(), s.pages.end(), [](PSP* q) { return q->changed; });
    // The removed page may have been the last one with unsaved changes.
    if (!anyChanged) EnableApply(s, false);
    Release(p);
    return true;
}

// Handles Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+Page Down and Ctrl+Page Up, and leaves the rest to the
// dialog manager.
bool DialogMessage(Sheet& s, MSG* m) {
    if (!m) return false;
    if (m->message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 && s.pages.size() > 1 &&
        (m->hwnd == s.hwnd || IsChild(s.hwnd, m->hwnd))) {
        int step = 0;
        if (m->wParam == VK_TAB) step = GetKeyState(VK_SHIFT) < 0 ? -1 : 1;
        if (m->wParam == VK_NEXT) step = 1;
        if (m->wParam == VK_PRIOR) step = -1;
        if (step) {
            const int n = int(s.pages.size());
            // Adding n keeps the sum from going negative: with three pages, stepping back from 0
            // gives (0 - 1 + 3) % 3 = 2. The key counts as handled even if the page refuses to be
            // left.
            ChangePage(s, ((s.cur < 0 ? 0 : s.cur) + step + n) % n, true);
            return true;
        }
    }
    return IsDialogMessageW(s.hwnd, m);
}

// The sheet's answer to a message it handles (DWLP_MSGRESULT) and TRUE.
INT_PTR Answer(HWND h, LRESULT r) {
    SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
    return 1;
}

INT_PTR SheetProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        // The property needs its own heap copy of the shared pointer, since lParam points at a
        // local of PropertySheetW. WM_DESTROY deletes the copy.
        auto* held = new SheetPtr(*reinterpret_cast<SheetPtr*>(lp));
        SetPropW(h, kSheetProp, held);
        Init(**held, h);
        // Returning 0 tells the dialog manager not to set the default focus itself.
        return 0;
    }
    // This local copy keeps the Sheet alive to the end of the handler, even if the handler
    // destroys the window. Messages before WM_INITDIALOG or after WM_DESTROY find no property and
    // get default handling.
    SheetPtr s = SheetOf(h);
    if (!s) return 0;
    switch (msg) {
    case WM_COMMAND:
        if (HIWORD(wp) != BN_CLICKED) return 0;
        switch (LOWORD(wp)) {
        case IDOK:
            Ok(*s);
            return 1;
        case IDCANCEL:
            Cancel(*s, false);
            return 1;
        case ID_APPLY_NOW:
            Apply(*s, false);
            return 1;
        case IDHELP:
            if (s->cur >= 0) Notify(*s, s->pages[s->cur], PSN_HELP);
            return 1;
        default:
            return 0;
        }
    case WM_CLOSE:
        // Disabling the Cancel button also disables the close box.
        if (IsWindowEnabled(Button(*s, IDCANCEL))) Cancel(*s, true);
        return 1;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
        if (!hdr || hdr->hwndFrom != s->tab) return 0;
        // Before a tab click takes effect the current page is asked, and an answer of 1 stops the
        // change. That is why TCN_SELCHANGE passes askOld as false: the page is not asked twice.
        if (hdr->code == TCN_SELCHANGING)
            return Answer(h, s->cur >= 0 && Notify(*s, s->pages[s->cur], PSN_KILLACTIVE) ? 1 : 0);
        if (hdr->code == TCN_SELCHANGE) {
            const int to = int(SendMessageW(s->tab, TCM_GETCURSEL, 0, 0));
            // The control has already moved its selection, so on failure it is set back to the
            // page still on show.
            if (!ChangePage(*s, to, false) && IsWindow(h) && s->cur >= 0)
                SendMessageW(s->tab, TCM_SETCURSEL, WPARAM(s->cur), 0);
            return Answer(h, 0);
        }
        return 0;
    }
    case PSM_SETCURSEL: {
        // A page handle in lParam takes precedence over the index in wParam. An unknown handle
        // gives -1, which ChangePage refuses.
        const int i = lp ? IndexOf(*s, reinterpret_cast<PSP*>(lp)) : int(wp);
        return Answer(h, ChangePage(*s, i, true));
    }
    case PSM_ADDPAGE:
        return Answer(h, AddPage(*s, reinterpret_cast<PSP*>(lp)));
    case PSM_REMOVEPAGE: {
        const int i = lp ? IndexOf(*s, reinterpret_cast<PSP*>(lp)) : int(wp);
        return Answer(h, RemovePage(*s, i));
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
        const int i = IndexOfWindow(*s, reinterpret_cast<HWND>(wp));
        if (i < 0) return Answer(h, 0);
        s->pages[i]->changed = msg == PSM_CHANGED;
        // Apply stays enabled while at least one page is marked changed, so one page's
        // PSM_UNCHANGED does not cancel another's change.
        EnableApply(*s, std::any_of(s->pages.begin(), s->pages.end(), [](PSP* p) { return p->changed; }));
        return Answer(h, 1);
    }
    case PSM_APPLY:
        return Answer(h, Apply(*s, false));
    case PSM_PRESSBUTTON:
        switch (wp) {
        case PSBTN_OK:
            Ok(*s);
            break;
        case PSBTN_CANCEL:
            Cancel(*s, false);
            break;
        case PSBTN_APPLYNOW:
            if (IsWindowEnabled(Button(*s, ID_APPLY_NOW))) Apply(*s, false);
            break;
        case PSBTN_HELP:
            if (s->cur >= 0 && (s->flags & PSH_HASHELP)) Notify(*s, s->pages[s->cur], PSN_HELP);
            break;
        default:
            return Answer(h, 0);
        }
        return Answer(h, 1);
    case PSM_GETTABCONTROL:
        return Answer(h, reinterpret_cast<LRESULT>(s->tab));
    case PSM_GETCURRENTPAGEHWND:
        // Null after closing is how the owner of a modeless sheet, which is merely hidden, learns
        // that it should destroy it.
        return Answer(h, !s->closed && s->cur >= 0 ? reinterpret_cast<LRESULT>(s->pages[s->cur]->hwnd) : 0);
    case PSM_ISDIALOGMESSAGE:
        return Answer(h, DialogMessage(*s, reinterpret_cast<MSG*>(lp)));
    case PSM_SETTITLEW: {
        const UnicodeString title =
            Title(TextOrString(s->instance, reinterpret_cast<LPCWSTR>(lp)), DWORD(wp));
        SetWindowTextW(h, title.c_str());
        return Answer(h, 0);
    }
    case WM_DESTROY: {
        auto* held = static_cast<SheetPtr*>(GetPropW(h, kSheetProp));
        RemovePropW(h, kSheetProp);
        std::vector<PSP*> pages;
        // The list is emptied before the pages are released, so callbacks run by Release find a
        // sheet without pages and the destructor has none left to free.
        pages.swap(s->pages);
        s->cur = -1;
        for (PSP* p : pages)
            Release(p);
        delete held;
        return 0;
    }
    default:
        return 0;
    }
}

// The sheet's own template: the tab control and the buttons in the sheet's font, sized again
// once the window exists and the font's units are known.
std::vector<std::uint32_t> SheetTemplate(const Sheet& s, const UnicodeString& title) {
    rc::DialogTemplate t;
    t.style = DS_MODALFRAME | DS_3DLOOK | DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
    if (!(s.flags & PSH_NOCONTEXTHELP)) t.style |= DS_CONTEXTHELP;
    t.exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    // Template sizes are 16-bit, hence the cap. A page 212 units wide gives 212 + 14 + 8 = 234.
    t.cx = std::int16_t(std::min<LONG>(s.pageUnits.cx + 2 * kMargin + 8, 0x7FFF));
    t.cy = std::int16_t(std::min<LONG>(s.pageUnits.cy + 3 * kMargin + kButtonHeight + 24, 0x7FFF));
    t.title = title;
    t.hasFont = true;
    t.font.pointSize = 8;
    t.font.typeface = u"MS Shell Dlg";
    // Items get a common size and no position, as Layout places them later. The order of the calls
    // is the keyboard order.
    auto add = [&](const char16_t* cls, int id, const char16_t* text, DWORD style) {
        rc::DialogItem it;
        it.windowClass.text = cls;
        it.id = std::uint32_t(id);
        it.title.text = text;
        it.style = WS_CHILD | WS_VISIBLE | style;
        it.cx = kButtonWidth;
        it.cy = kButtonHeight;
        t.items.push_back(std::move(it));
    };
    add(WC_TABCONTROLW, ID_PSTABCONTROL, u"", WS_TABSTOP | WS_GROUP | TCS_MULTILINE);
    add(u"BUTTON", IDOK, u"OK", WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON);
    add(u"BUTTON", IDCANCEL, u"Cancel", WS_TABSTOP | BS_PUSHBUTTON);
    add(u"BUTTON", ID_APPLY_NOW, u"&Apply", WS_TABSTOP | BS_PUSHBUTTON);
    add(u"BUTTON", IDHELP, u"Help", WS_TABSTOP | BS_PUSHBUTTON);
    return rc::WriteDialogTemplate(t);
}

INT_PTR RunModal(const SheetPtr& s, HWND owner) {
    const HWND hwnd = s->hwnd;
    INT_PTR result = 0;
    user::RunModalLoop(
        hwnd, owner, [&] { FocusFirst(*s); }, [&] { return s->closed; },
        [&](MSG* msg) {
            // Sent through the window rather than by calling DialogMessage, so a procedure that
            // subclasses the sheet sees it as well.
            return SendMessageW(hwnd, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(msg)) != 0;
        },
        [&](bool) { result = s->applied ? 1 : 0; });
    return result;
}

} // namespace sheet
} // namespace

// Copies the record, reads the template and registers the handle. Each failure returns before the
// parent count is raised or the callback is told, so there is nothing to undo.
HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page) {
    using namespace sheet;
    if (!page || page->dwSize < sizeof(PROPSHEETPAGEW) || page->dwSize > kMaxPageRecord) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_unique<PSP>();
    // Rounds up to whole 8-byte words: 105 bytes take (105 + 7) / 8 = 14 words. dwSize may exceed
    // the structure, and the caller's extra bytes are copied with it.
    p->words.resize((page->dwSize + 7) / 8);
    std::memcpy(p->words.data(), page, page->dwSize);
    PROPSHEETPAGEW* rec = p->Record();
    const void* data = nullptr;
    std::size_t size = kUnboundedTemplate;
    if (rec->dwFlags & PSP_DLGINDIRECT) {
        data = rec->pResource;
    } else if (HRSRC res = FindResourceW(rec->hInstance, rec->pszTemplate, RT_DIALOG)) {
        size = SizeofResource(rec->hInstance, res);
        data = LockResource(LoadResource(rec->hInstance, res));
    }
    if (!data || !rc::ReadDialogTemplate(data, size, p->dialog)) {
        SetLastError(data ? ERROR_INVALID_PARAMETER : ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    p->title = (rec->dwFlags & PSP_USETITLE) ? TextOrString(rec->hInstance, rec->pszTitle) : p->dialog.title;
    if (rec->dwFlags & PSP_USEHICON)
        p->icon = rec->hIcon;
    else if (rec->dwFlags & PSP_USEICONID)
        p->icon = LoadIconW(rec->hInstance, rec->pszIcon);
    if ((rec->dwFlags & PSP_USEREFPARENT) && rec->pcRefParent) ++*rec->pcRefParent;
    if ((rec->dwFlags & PSP_USECALLBACK) && rec->pfnCallback) rec->pfnCallback(nullptr, PSPCB_ADDREF, rec);
    // Locked after the callback has run, because the mutex is not recursive and the callback may
    // itself use page handles.
    std::lock_guard<std::mutex> g(g_pagesLock);
    g_pages.insert(p.get());
    return p.release();
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    using namespace sheet;
    // Live comes first because it does not read the page. A page held by a sheet is refused, since
    // that sheet will release it.
    if (!Live(page) || page->sheet) return 0;
    Release(page);
    return 1;
}

INT_PTR PropertySheetW(const PROPSHEETHEADERW* header) {
    using namespace sheet;
    const bool modeless = header && (header->dwFlags & PSH_MODELESS);
    // The failure value depends on the kind of sheet: a modeless call returns a window, so it
    // fails with 0, while a modal one fails with -1.
    const INT_PTR failed = modeless ? 0 : -1;
    if (!header || header->dwSize < sizeof(PROPSHEETHEADERW))
        return SetLastError(ERROR_INVALID_PARAMETER), failed;
    auto s = std::make_shared<Sheet>();
    s->flags = header->dwFlags;
    s->instance = header->hInstance;
    s->modal = !modeless;
    s->callback = (header->dwFlags & PSH_USECALLBACK) ? header->pfnCallback : nullptr;
    const UINT count = header->nPages;
    bool bad = count > kMaxPages || (count && !header->ppsp);
    // The sheet owns the pages from here, also those given as handles when it fails.
    const auto* at = reinterpret_cast<const std::uint8_t*>(header->ppsp);
    // After a failure, inline records stop being read, because the next one is found from the size
    // of the one before. Handles are still gathered to the end, so that they are released with the
    // Sheet.
    for (UINT i = 0; i < count && !(bad && (header->dwFlags & PSH_PROPSHEETPAGE)); ++i) {
        PSP* p = nullptr;
        if (header->dwFlags & PSH_PROPSHEETPAGE) {
            const auto* rec = reinterpret_cast<LPCPROPSHEETPAGEW>(at);
            p = CreatePropertySheetPageW(rec);
            if (p) at += rec->dwSize; // the records follow each other by their own sizes
        } else if (header->phpage && Live(header->phpage[i]) && !header->phpage[i]->sheet) {
            p = header->phpage[i];
        }
        if (!p) {
            bad = true;
            continue;
        }
        // Any non-null value marks the page as taken, so a handle listed twice is rejected the
        // second time and DestroyPropertySheetPage refuses it meanwhile.
        p->sheet = reinterpret_cast<HWND>(s.get()); // held until the window exists
        s->pages.push_back(p);
    }
    if (bad) return SetLastError(ERROR_INVALID_PARAMETER), failed;
    s->start = int(header->nStartPage);
    if (header->dwFlags & PSH_USEPSTARTPAGE) {
        const UnicodeString want = TextOrString(header->hInstance, header->pStartPage);
        s->start = 0;
        // If several pages share the title the last one wins; if none matches, the sheet starts at
        // the first page.
        for (std::size_t i = 0; i < s->pages.size(); ++i)
            if (s->pages[i]->title == want) s->start = int(i);
    }
    for (PSP* p : s->pages) {
        // Width and height are taken separately: pages of 200 by 100 and 150 by 180 give 200 by
        // 180.
        s->pageUnits.cx = std::max<LONG>(s->pageUnits.cx, p->dialog.cx);
        s->pageUnits.cy = std::max<LONG>(s->pageUnits.cy, p->dialog.cy);
    }
    const UnicodeString title = Title(TextOrString(header->hInstance, header->pszCaption), header->dwFlags);
    std::vector<std::uint32_t> bytes = SheetTemplate(*s, title);
    if (s->callback) s->callback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(bytes.data()));
    // A modal sheet shows once its owner is disabled.
    if (s->modal) bytes[3] &= ~WS_VISIBLE; // the extended header's style word
    // The owner is raised to its top-level window, so that the whole window is blocked and not
    // just a child of it.
    HWND owner = header->hwndParent ? GetAncestor(header->hwndParent, GA_ROOT) : nullptr;
    if (!owner) owner = header->hwndParent;
    HWND hwnd = CreateDialogIndirectParamW(header->hInstance, bytes.data(), header->hwndParent, &SheetProc,
                                           reinterpret_cast<LPARAM>(&s));
    if (!hwnd) return SetLastError(ERROR_INVALID_PARAMETER), failed;
    HICON icon = (header->dwFlags & PSH_USEHICON)    ? header->hIcon
                 : (header->dwFlags & PSH_USEICONID) ? LoadIconW(header->hInstance, header->pszIcon)
                                                     : nullptr;
    if (icon) {
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
    if (modeless) {
        // The sheet is visible by now, so the focus call that did nothing during Init can take
        // effect.
        FocusFirst(*s);
        return reinterpret_cast<INT_PTR>(hwnd);
    }
    return RunModal(s, owner);
}
