// The dialog manager: dialogs made from templates, DefDlgProcW, the modal loop, dialog units and
// the item calls. Keyboard navigation is in DialogKeys.cpp.
//
// Threads: a dialog's state belongs to its thread; the table of states is locked only to find
// or drop one, never while a message is sent.

#include "platform/user/DialogTable.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"
#include "platform/rc/ResourceTemplates.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/Resources.h" // RT_DIALOG
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinResources.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

using user::detail::DialogState;

// Guards both g_dialogs and the PendingDialog slot. It is a plain mutex, so a second lock on the
// same thread would deadlock. Code that holds it must not send messages, because DefDlgProcW takes
// it again through StateOf.
std::mutex g_dialogsLock;
std::map<HWND, std::shared_ptr<DialogState>> g_dialogs;
std::mutex g_dialogResponderLock;
// Called once for each dialog that reaches the end of its creation: by Build for a modeless
// dialog, by RunModal's start step for a modal one.
user::DialogResponder g_dialogResponder;

// Template sizes that no real dialog reaches; a bigger one is refused.
constexpr std::size_t kUnboundedTemplate = std::size_t(1) << 24;
// Build refuses a template with more controls than this before any window is made.
constexpr std::size_t kMaxItems = 4096;

// Scales dialog units to pixels: a quarter of the base width across, an eighth of the base height
// down. The edges are scaled, not the size, so controls that touch in the template touch on
// screen. With a base width of 6, x=1 and cx=1 give edges 2 and 3, a width of 1, though one unit
// scaled alone would round to 2.
RECT MapUnits(SIZE base, int x, int y, int cx, int cy) {
    return {MulDiv(x, base.cx, 4), MulDiv(y, base.cy, 8), MulDiv(x + cx, base.cx, 4),
            MulDiv(y + cy, base.cy, 8)};
}

// The text a name-or-ordinal gives CreateWindowExW: the text, or 0xFFFF and the number.
UnicodeString TitleText(const rc::NameOrOrdinal& n) {
    if (!n.isOrdinal) return n.text;
    return UnicodeString{char16_t(0xFFFF), char16_t(n.ordinal)};
}

// A template names a standard class by ordinal. An ordinal not listed here gives an empty name,
// and Build then treats that control as one that could not be created.
UnicodeString ClassOf(const rc::NameOrOrdinal& n) {
    if (!n.isOrdinal) return n.text;
    switch (n.ordinal) {
    case rc::kButtonClass:
        return u"BUTTON";
    case rc::kEditClass:
        return u"EDIT";
    case rc::kStaticClass:
        return u"STATIC";
    case rc::kListBoxClass:
        return u"LISTBOX";
    case rc::kScrollBarClass:
        return u"SCROLLBAR";
    case rc::kComboBoxClass:
        return u"COMBOBOX";
    default:
        return {};
    }
}

// The function is copied under the lock and called after it is released, so a responder may open
// another dialog or call SetDialogResponder without a deadlock.
void CallResponder(HWND dialog) {
    user::DialogResponder r;
    {
        std::lock_guard<std::mutex> g(g_dialogResponderLock);
        r = g_dialogResponder;
    }
    if (r) r(dialog);
}

HWND FirstTabStop(HWND dialog) {
    return GetNextDlgTabItem(dialog, nullptr, 0);
}

// Centres on the owner if it is visible, otherwise on the work area of the monitor nearest the
// dialog's top left corner. An owner spanning 100 to 500 and a dialog 200 wide give a left edge of
// (600 - 200) / 2 = 200.
void Center(HWND dialog, HWND owner) {
    RECT r, around;
    GetWindowRect(dialog, &r);
    if (owner && IsWindowVisible(owner)) {
        GetWindowRect(owner, &around);
    } else {
        MONITORINFO mi;
        POINT pt{r.left, r.top};
        GetMonitorInfoW(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), &mi);
        around = mi.rcWork;
    }
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(dialog, nullptr, (around.left + around.right - w) / 2, (around.top + around.bottom - h) / 2,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Keeps the dialog on its monitor's work area (DM_REPOSITION).
void Reposition(HWND dialog) {
    RECT r;
    GetWindowRect(dialog, &r);
    MONITORINFO mi;
    POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    GetMonitorInfoW(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), &mi);
    const RECT& w = mi.rcWork;
    // The far edges are limited first and the near edges last, so a dialog larger than the work
    // area keeps its top left corner, and with it the caption, in view. In a work area of 0 to
    // 1000, a 300 wide dialog at 900 moves to 700, and a 1200 wide one goes to -200 and then back
    // to 0.
    int x = std::min<int>(r.left, w.right - (r.right - r.left));
    int y = std::min<int>(r.top, w.bottom - (r.bottom - r.top));
    x = std::max<int>(x, w.left);
    y = std::max<int>(y, w.top);
    if (x != r.left || y != r.top)
        SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes the dialog window, then its controls in template order, then sends WM_INITDIALOG. A
// modeless dialog is also shown here, while a modal one is returned hidden for RunModal. Messages
// sent on the way run the caller's procedure, which may destroy the dialog, hence the repeated
// IsWindow tests. Null means failure or a dialog already gone.
HWND Build(HINSTANCE instance, const void* data, std::size_t size, HWND parent, DLGPROC proc, LPARAM param,
           bool modal, HWND owner) {
    rc::DialogTemplate t;
    if (!data || !rc::ReadDialogTemplate(data, size, t) || t.items.size() > kMaxItems) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto state = std::make_shared<DialogState>();
    state->proc = proc;
    state->modal = modal;
    state->owner = owner;
    if (t.hasFont) {
        LOGFONTW lf;
        HDC screen = GetDC(nullptr);
        // Points become pixels at the screen's resolution, and the minus sign asks for a character
        // height and not a cell height. 8 points at 96 dots per inch give -11. A size of 0 in the
        // template counts as 8.
        lf.lfHeight = -MulDiv(t.font.pointSize ? t.font.pointSize : 8, GetDeviceCaps(screen, LOGPIXELSY), 72);
        ReleaseDC(nullptr, screen);
        lf.lfWeight = LONG(t.font.weight ? t.font.weight : FW_NORMAL);
        lf.lfItalic = t.font.italic;
        lf.lfCharSet = t.font.charset;
        // One place of the face name array is kept for the terminator, so a longer name is cut.
        const std::size_t n = std::min<std::size_t>(t.font.typeface.size(), LF_FACESIZE - 1);
        std::copy_n(t.font.typeface.data(), n, lf.lfFaceName);
        lf.lfFaceName[n] = 0;
        state->font = CreateFontIndirectW(&lf);
        state->ownsFont = state->font != nullptr;
    }
    // Must follow the font's creation: every coordinate of the template is measured in this font.
    // Without a font the system font gives the units.
    state->base = user::detail::FontBaseUnits(state->font);

    // The window is made hidden even when the template asks for a visible one, so that its
    // controls and WM_INITDIALOG are finished before it appears. The later test therefore reads
    // t.style and not this copy.
    DWORD style = t.style & ~WS_VISIBLE;
    DWORD exStyle = t.exStyle;
    // A DS_CONTROL dialog is a page inside another dialog. It becomes a child without a caption,
    // and WS_EX_CONTROLPARENT lets tab navigation of the outer dialog enter its controls.
    if (style & DS_CONTROL) {
        style = (style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU)) | WS_CHILD;
        exStyle |= WS_EX_CONTROLPARENT;
    }
    if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
    RECT r = MapUnits(state->base, t.x, t.y, t.cx, t.cy);
    // The template gives the client size, so the frame is added around it. AdjustWindowRectEx
    // makes frame.left and frame.top negative or zero. Adding them to the origin below puts the
    // client corner, not the window corner, at the template's place: origin 50 and frame.left -3
    // put the window at 47.
    RECT frame{0, 0, r.right - r.left, r.bottom - r.top};
    AdjustWindowRectEx(&frame, style, 0, exStyle);
    POINT origin{r.left, r.top};
    // A top-level dialog's position counts from the parent's client area, so it is turned into
    // screen coordinates, unless DS_ABSALIGN says that it already is one. A child's position stays
    // relative to its parent.
    if (!(style & WS_CHILD) && parent && !(style & DS_ABSALIGN)) ClientToScreen(parent, &origin);
    const UnicodeString cls = t.windowClass.Empty() ? UnicodeString(WC_DIALOG) : ClassOf(t.windowClass);
    {
        // CreateWindowExW sends messages before it returns a handle to file the state under.
        // DefDlgProcW finds the state in this slot meanwhile. The lock is dropped before the
        // window is made, since those messages take it too.
        std::lock_guard<std::mutex> g(g_dialogsLock);
        user::detail::PendingDialog() = state;
    }
    HWND dialog = CreateWindowExW(exStyle, cls.c_str(), t.title.c_str(), style, origin.x + frame.left,
                                  origin.y + frame.top, frame.right - frame.left, frame.bottom - frame.top,
                                  (style & WS_CHILD) ? parent : owner, nullptr, instance, nullptr);
    {
        std::lock_guard<std::mutex> g(g_dialogsLock);
        // The slot is emptied and the table filled under one lock, so a lookup does not fall
        // between the two.
        user::detail::PendingDialog().reset();
        if (dialog) g_dialogs[dialog] = state;
    }
    if (!dialog) {
        // The state never reached the table, so the WM_NCDESTROY branch cannot have deleted the
        // font.
        if (state->ownsFont) DeleteObject(state->font);
        return nullptr;
    }
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    if (style & WS_CHILD)
        SetWindowPos(dialog, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (state->font) SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), 0);
    // Read after WM_SETFONT has been handled, because DefDlgProcW stores the font of that message
    // in the state.
    HFONT childFont = state->font;

    for (const rc::DialogItem& item : t.items) {
        const UnicodeString itemClass = ClassOf(item.windowClass);
        const RECT ir = MapUnits(state->base, item.x, item.y, item.cx, item.cy);
        const UnicodeString title = TitleText(item.title);
        void* creation =
            item.creationData.empty() ? nullptr : const_cast<std::uint8_t*>(item.creationData.data());
        // An item without a known class creates nothing and shares the failure path below.
        // WS_POPUP is removed because it cannot be combined with WS_CHILD, and
        // WS_EX_NOPARENTNOTIFY spares the dialog a WM_PARENTNOTIFY for each control.
        HWND child = itemClass.empty()
                         ? nullptr
                         : CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, itemClass.c_str(),
                                           title.c_str(), (item.style | WS_CHILD) & ~WS_POPUP, ir.left,
                                           ir.top, ir.right - ir.left, ir.bottom - ir.top, dialog,
                                           reinterpret_cast<HMENU>(UINT_PTR(item.id & 0xFFFF'FFFF)), instance,
                                           creation);
        if (!child) {
            // With DS_NOFAILCREATE the dialog goes on without the control. Otherwise one failed
            // control fails the whole dialog.
            if (t.style & DS_NOFAILCREATE) continue;
            // Destroying the dialog takes the controls made so far with it, and its WM_NCDESTROY
            // drops the state and font. The error is set afterwards so that the destruction cannot
            // overwrite it.
            DestroyWindow(dialog);
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The tab order is the template's: each control goes below the ones before it.
        SetWindowPos(child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (childFont) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(childFont), 0);
    }
    if (!IsWindow(dialog)) return nullptr;
    if (t.style & DS_CENTER)
        Center(dialog, owner ? owner : parent);
    else if (!(style & WS_CHILD))
        Reposition(dialog);

    // Passed to the procedure as the proposed focus. A nonzero answer accepts it, while zero means
    // that the procedure has placed the focus itself. The control is checked again because the
    // handler may have destroyed it.
    HWND first = FirstTabStop(dialog);
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first &&
        IsWindow(first))
        SetFocus(first);
    if (!IsWindow(dialog)) return nullptr;
    if (modal) return dialog; // the loop shows it and calls the responder
    // EndDialog only hides a modeless dialog, so one ended during WM_INITDIALOG still exists here
    // and must not be shown again.
    if ((t.style & WS_VISIBLE) && !state->ended) ShowWindow(dialog, SW_SHOWNORMAL);
    CallResponder(dialog);
    return IsWindow(dialog) ? dialog : nullptr;
}

// Writes the size only when the resource is found. The result points into the resource's own
// memory, so callers do not free it.
const void* FindTemplate(HINSTANCE instance, LPCWSTR name, std::size_t* size) {
    HRSRC res = FindResourceW(instance, name, RT_DIALOG);
    if (!res) return nullptr;
    *size = SizeofResource(instance, res);
    return LockResource(LoadResource(instance, res));
}

INT_PTR RunModal(HWND dialog, HWND owner) {
    // The shared pointer keeps the result readable after WM_NCDESTROY has removed the table's
    // entry. No state means that the dialog is already gone, which is answered with -1.
    std::shared_ptr<DialogState> state = user::detail::StateOf(dialog);
    if (!state) return -1;
    INT_PTR result = -1;
    user::RunModalLoop(
        dialog, owner,
        [&] {
            // Runs once the window is shown. A focus that WM_INITDIALOG placed inside the dialog
            // is kept. Otherwise the first tab stop gets it, or the dialog itself if it has none.
            if (!GetFocus() || !IsChild(dialog, GetFocus())) {
                HWND first = FirstTabStop(dialog);
                SetFocus(first ? first : dialog);
            }
            CallResponder(dialog);
        },
        [&] { return state->ended; }, [&](MSG* msg) { return IsDialogMessageW(dialog, msg) != 0; },
        [&](bool quit) { result = state->ended ? state->result : (quit ? 0 : -1); });
    return result;
}

HWND ModalOwner(HWND parent) {
    if (!parent) return nullptr;
    // A caller may pass a control as parent. The top-level window is taken instead, so that the
    // modal loop disables the whole window and not one control of it.
    HWND root = GetAncestor(parent, GA_ROOT);
    return root ? root : parent;
}

INT_PTR Modal(HINSTANCE instance, const void* data, std::size_t size, HWND parent, DLGPROC proc,
              LPARAM param) {
    HWND owner = ModalOwner(parent);
    // The root window serves as both parent and owner, so a modal dialog's position counts from
    // the root's client area. CreateDialogParamW differs: it places the dialog against the parent
    // as given.
    HWND dialog = Build(instance, data, size, owner, proc, param, true, owner);
    if (!dialog) return -1;
    return RunModal(dialog, owner);
}

// The WM_CTLCOLOR* default: the system's 3-D face behind the system's text.
LRESULT DefaultColors(HDC dc, bool window) {
    SetTextColor(dc, GetSysColor(window ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_3DFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_3DFACE));
}

constexpr UINT kQueryDragIcon = 0x0037; // WM_QUERYDRAGICON

// Messages whose answer is the procedure's return value itself, not DWLP_MSGRESULT.
bool AnswersDirectly(UINT msg) {
    return msg == WM_INITDIALOG || msg == WM_COMPAREITEM || msg == WM_VKEYTOITEM || msg == WM_CHARTOITEM ||
           msg == kQueryDragIcon || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC);
}

LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(hwnd, msg, wParam, lParam);
}

// Registers the class while statics are initialised, before main runs. DLGWINDOWEXTRA reserves the
// bytes behind DWLP_MSGRESULT and DWLP_DLGPROC, which DefDlgProcW and Build write.
[[maybe_unused]] const bool g_dialogClass = [] {
    WNDCLASSW wc;
    wc.style = CS_DBLCLKS; // no CS_SAVEBITS: the X11 back end takes such pop-ups for menus
    wc.lpfnWndProc = &DialogProc;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WC_DIALOG;
    RegisterClassW(&wc);
    return true;
}();

} // namespace

namespace user::detail {

// There is one slot, shared by all threads. The caller gets a reference, so it must hold
// g_dialogsLock for as long as it uses it.
std::shared_ptr<DialogState>& PendingDialog() {
    static std::shared_ptr<DialogState> pending;
    return pending;
}

std::shared_ptr<DialogState> StateOf(HWND dialog) {
    std::lock_guard<std::mutex> g(g_dialogsLock);
    auto it = g_dialogs.find(dialog);
    return it == g_dialogs.end() ? nullptr : it->second;
}

// The extent of 52 letters is halved with rounding to give the average: 338 pixels give 13, then
// (13 + 1) / 2 = 7, for a true average of 6.5. Both units are at least 1, so scaled sizes do not
// collapse to nothing. The old font goes back before the DC is deleted, because a selected font
// must not stay in it.
SIZE FontBaseUnits(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE s{};
    GetTextExtentPoint32W(dc, kLetters, 52, &s);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return {std::max<LONG>((s.cx / 26 + 1) / 2, 1), std::max<LONG>(tm.tmHeight, 1)};
}

} // namespace user::detail

HWND CreateDialogIndirectParamW(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) {
    // The call carries no length, so the reader gets a fixed upper limit, and the memory must hold
    // a complete template. The parent is passed on as given for the position, and its root becomes
    // the owner.
    return Build(instance, dialogTemplate, kUnboundedTemplate, parent, proc, param, false,
                 parent ? ModalOwner(parent) : nullptr);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    std::size_t size = 0;
    const void* data = FindTemplate(instance, name, &size);
    if (!data) return SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), nullptr;
    return Build(instance, data, size, parent, proc, param, false, parent ? ModalOwner(parent) : nullptr);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) {
    return Modal(instance, dialogTemplate, kUnboundedTemplate, parent, proc, param);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    std::size_t size = 0;
    const void* data = FindTemplate(instance, name, &size);
    if (!data) return SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), -1;
    return Modal(instance, data, size, parent, proc, param);
}

// Only records the result; the window lives on after this call. A modal dialog is destroyed by
// RunModalLoop when it sees the flag, while a modeless one is hidden and stays the caller's to
// destroy. A second call replaces the result. A window without a dialog state gives 0.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    auto state = user::detail::StateOf(dialog);
    if (!state) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
    state->ended = true;
    state->result = result;
    if (!state->modal)
        ShowWindow(dialog, SW_HIDE);
    else
        PostMessageW(dialog, WM_NULL, 0, 0); // wakes the loop
    return 1;
}

// The caller's procedure sees a message first, and a zero answer sends it on to the defaults
// below. The local shared pointer keeps the state alive even if the procedure destroys the dialog.
LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto state = user::detail::StateOf(dialog);
    if (!state) {
        std::lock_guard<std::mutex> g(g_dialogsLock);
        state = user::detail::PendingDialog();
    }
    DLGPROC proc = state ? state->proc : nullptr;
    if (proc && msg != WM_NCCREATE && msg != WM_NCDESTROY) {
        // Cleared for each message so that an earlier result is not returned for a procedure that
        // sets none. A message sent from inside the procedure clears it again, so the procedure
        // has to set its result last.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        const INT_PTR r = proc(dialog, msg, wParam, lParam);
        if (r) {
            // For these the returned value is the answer, such as the brush for WM_CTLCOLORSTATIC.
            // For other messages nonzero only means handled, and the answer is in DWLP_MSGRESULT.
            if (AnswersDirectly(msg)) return r;
            return GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
        }
        if (!IsWindow(dialog)) return 0;
    }
    // Edits and list boxes get the window colours; the other controls and the dialog itself get
    // the 3-D face.
    if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC)
        return DefaultColors(reinterpret_cast<HDC>(wParam),
                             msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX);
    switch (msg) {
    // The brush is asked for by a message to the dialog itself, so its procedure can choose the
    // background. If it does not, the same message comes back to DefaultColors.
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        HBRUSH brush = reinterpret_cast<HBRUSH>(
            SendMessageW(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
        RECT rc;
        GetClientRect(dialog, &rc);
        FillRect(dc, &rc, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
        return 1;
    }
    // The base units stay those of the font the dialog was made with, so MapDialogRect does not
    // change with a later font.
    case WM_SETFONT:
        if (state) state->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return state ? reinterpret_cast<LRESULT>(state->font) : 0;
    // Closing does not destroy the window but acts as a press of Cancel, leaving the decision to
    // the procedure. A disabled Cancel button blocks it; without such a button the command is sent
    // all the same, with a null handle.
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case DM_GETDEFID:
        return user::detail::DefaultId(dialog);
    case DM_SETDEFID:
        user::detail::SetDefaultId(dialog, int(wParam));
        return 1;
    case DM_REPOSITION:
        if (!(GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD)) Reposition(dialog);
        return 0;
    case WM_NEXTDLGCTL: {
        // A nonzero low word of lParam means that wParam is the control's handle. Otherwise wParam
        // is a direction: zero for the next tab stop, nonzero for the previous one.
        HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                     : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
        if (target) user::detail::FocusControl(dialog, target);
        return 0;
    }
    // Keeps the focused control while the window is inactive and gives it the focus again on
    // activation. It is stored only if it lies inside this dialog.
    case WM_ACTIVATE:
        if (state && LOWORD(wParam) == WA_INACTIVE) {
            HWND f = GetFocus();
            if (f && IsChild(dialog, f)) state->lastFocus = f;
        } else if (state && state->lastFocus && IsWindow(state->lastFocus)) {
            SetFocus(state->lastFocus);
        }
        return 0;
    // The dialog passes the focus on to a control: the remembered one if it is still its child,
    // otherwise the first tab stop. With neither, the dialog keeps it.
    case WM_SETFOCUS:
        if (state && state->lastFocus && IsWindow(state->lastFocus) && IsChild(dialog, state->lastFocus))
            SetFocus(state->lastFocus);
        else if (HWND first = FirstTabStop(dialog))
            SetFocus(first);
        return 0;
    case WM_NCDESTROY: {
        // Taken out of the table under the lock but cleaned up after it. Setting ended matters to
        // a modal loop that still holds this state and would otherwise see no result.
        std::shared_ptr<DialogState> dropped;
        {
            std::lock_guard<std::mutex> g(g_dialogsLock);
            auto it = g_dialogs.find(dialog);
            if (it != g_dialogs.end()) {
                dropped = it->second;
                g_dialogs.erase(it);
            }
        }
        if (dropped) {
            dropped->ended = true;
            if (dropped->ownsFont && dropped->font) DeleteObject(dropped->font);
            dropped->font = nullptr;
        }
        return DefWindowProcW(dialog, msg, wParam, lParam);
    }
    default:
        return DefWindowProcW(dialog, msg, wParam, lParam);
    }
}

LONG GetDialogBaseUnits() {
    // Measured once, on the first call. The width goes in the low word and the height in the high
    // word, so 8 by 16 gives 0x00100008.
    static const SIZE base = user::detail::FontBaseUnits(nullptr);
    return LONG(MAKELPARAM(WORD(base.cx), WORD(base.cy)));
}

SIZE user::DialogBaseUnits(HWND dialog) {
    if (auto s = user::detail::StateOf(dialog)) return s->base;
    const LONG b = GetDialogBaseUnits();
    return {LOWORD(b), HIWORD(b)};
}

// Each edge is scaled in place with the units of the dialog's creation. With a base of 6 by 13,
// the rectangle 4, 8, 44, 16 becomes 6, 13, 66, 26. A window without a dialog state fails and
// leaves the rectangle alone.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
    auto s = user::detail::StateOf(dialog);
    if (!s || !rect) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
    *rect = {MulDiv(rect->left, s->base.cx, 4), MulDiv(rect->top, s->base.cy, 8),
             MulDiv(rect->right, s->base.cx, 4), MulDiv(rect->bottom, s->base.cy, 8)};
    return 1;
}

void user::SetDialogResponder(DialogResponder responder) {
    // A CallResponder that has already made its copy may still run the previous function after
    // this returns.
    std::lock_guard<std::mutex> g(g_dialogResponderLock);
    g_dialogResponder = std::move(responder);
}

namespace user {

// Runs messages until ended() is true, the window is gone or a quit arrives, then destroys the
// window. The callbacks are called before this returns, so they may refer to the caller's locals.
void RunModalLoop(HWND window, HWND owner, const std::function<void()>& start,
                  const std::function<bool()>& ended, const std::function<bool(MSG* msg)>& dialogMessage,
                  const std::function<void(bool quit)>& done) {
    // Remembered so that an owner that was already disabled, for example by an outer modal loop,
    // is not enabled at the end.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, 0);
    // A dialog ended during WM_INITDIALOG is never shown. It goes straight to done and its
    // destruction.
    if (!ended()) {
        ShowWindow(window, SW_SHOWNORMAL);
        if (auto backend = win::GetWindowBackend()) backend->SetModal(window, true);
        if (start) start();
    }
    bool quit = false;
    int quitCode = 0;
    MSG msg;
    while (!ended() && IsWindow(window)) {
        // The owner hears WM_ENTERIDLE just before the loop would block. Its handler may end the
        // dialog, so both conditions are tested again. Otherwise GetMessageW could wait for a
        // message that never comes.
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (owner) SendMessageW(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(window));
            if (ended() || !IsWindow(window)) break;
        }
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // 0 is WM_QUIT and a negative value is an error. Only the first sets quit.
        if (got <= 0) {
            quit = got == 0;
            quitCode = int(msg.wParam);
            break;
        }
        if (CallMsgFilterW(&msg, MSGF_DIALOGBOX)) continue;
        if (!dialogMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The order matters. The result is read while the window still exists, because WM_NCDESTROY
    // marks the state as ended. The owner is enabled before the window goes, so that activation
    // can return to it and does not pass to another program's window.
    if (done) done(quit);
    if (ownerWasEnabled) EnableWindow(owner, 1);
    if (IsWindow(window)) {
        if (auto backend = win::GetWindowBackend()) backend->SetModal(window, false);
        if (ownerWasEnabled && GetActiveWindow() == window) SetActiveWindow(owner);
        DestroyWindow(window);
    }
    // This loop has consumed the quit message, so it is posted again for the loop outside.
    if (quit) PostQuitMessage(quitCode);
}

} // namespace user
