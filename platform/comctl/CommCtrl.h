#pragma once
// The common controls (ZOLV.Platform.ComCtl): image lists, tooltips_class32, msctls_updown32,
// msctls_trackbar32 and msctls_hotkey32, with the platform's numbers for their messages, styles
// and WM_NOTIFY codes, and the NM_CUSTOMDRAW protocol. The classes are registered when the library
// loads (InitCommonControlsEx has nothing left to do but accept every class bit), drawn in the
// classic look from the system colours, answer WM_GETDLGCODE and work inside dialogs.
//
// Threads: controls, like every window, are used on their owner thread. Image lists lock
// themselves and may be used from any thread; a destroyed list's handle fails and is never
// followed.

#include "platform/comctl/ImageListStyles.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"

#include <cstdint>
#include <vector>

// Packing helpers of the platform's headers.
constexpr LONG MAKELONG(WORD lo, WORD hi) {
    return LONG(DWORD(lo) | (DWORD(hi) << 16));
}
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) {
    return WORD(lo | (WORD(hi) << 8));
}
constexpr BYTE LOBYTE(std::uintptr_t v) {
    return BYTE(v & 0xFF);
}
constexpr BYTE HIBYTE(std::uintptr_t v) {
    return BYTE((v >> 8) & 0xFF);
}

// --- Initialising ---------------------------------------------------------------------------

// clang-format off
constexpr DWORD ICC_LISTVIEW_CLASSES = 0x1, ICC_TREEVIEW_CLASSES = 0x2, ICC_BAR_CLASSES = 0x4,
                ICC_TAB_CLASSES = 0x8, ICC_UPDOWN_CLASS = 0x10, ICC_PROGRESS_CLASS = 0x20,
                ICC_HOTKEY_CLASS = 0x40, ICC_ANIMATE_CLASS = 0x80, ICC_WIN95_CLASSES = 0xFF,
                ICC_DATE_CLASSES = 0x100, ICC_USEREX_CLASSES = 0x200, ICC_COOL_CLASSES = 0x400,
                ICC_INTERNET_CLASSES = 0x800, ICC_PAGESCROLLER_CLASS = 0x1000,
                ICC_NATIVEFNTCTL_CLASS = 0x2000, ICC_STANDARD_CLASSES = 0x4000, ICC_LINK_CLASS = 0x8000;
// clang-format on

struct INITCOMMONCONTROLSEX {
    DWORD dwSize = sizeof(INITCOMMONCONTROLSEX);
    DWORD dwICC = 0;
};

// TRUE for a record of the right size, whatever classes it names.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
void InitCommonControls();

// --- WM_NOTIFY codes and custom draw ---------------------------------------------------------

// clang-format off
constexpr UINT NM_FIRST = 0u, NM_OUTOFMEMORY = NM_FIRST - 1, NM_CLICK = NM_FIRST - 2, NM_DBLCLK = NM_FIRST - 3,
               NM_RETURN = NM_FIRST - 4, NM_RCLICK = NM_FIRST - 5, NM_RDBLCLK = NM_FIRST - 6,
               NM_SETFOCUS = NM_FIRST - 7, NM_KILLFOCUS = NM_FIRST - 8, NM_CUSTOMDRAW = NM_FIRST - 12,
               NM_HOVER = NM_FIRST - 13, NM_RELEASEDCAPTURE = NM_FIRST - 16,
               NM_TOOLTIPSCREATED = NM_FIRST - 19;
constexpr UINT TTN_FIRST = 0u - 520, TTN_GETDISPINFOA = TTN_FIRST - 0, TTN_SHOW = TTN_FIRST - 1,
               TTN_POP = TTN_FIRST - 2, TTN_LINKCLICK = TTN_FIRST - 3, TTN_GETDISPINFOW = TTN_FIRST - 10,
               TTN_NEEDTEXTW = TTN_GETDISPINFOW;
constexpr UINT UDN_FIRST = 0u - 721, UDN_DELTAPOS = UDN_FIRST - 1;
constexpr UINT TRBN_FIRST = 0u - 1501, TRBN_THUMBPOSCHANGING = TRBN_FIRST - 1;

constexpr DWORD CDDS_PREPAINT = 0x1, CDDS_POSTPAINT = 0x2, CDDS_PREERASE = 0x3, CDDS_POSTERASE = 0x4,
                CDDS_ITEM = 0x10000, CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT,
                CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT, CDDS_SUBITEM = 0x20000;
constexpr LRESULT CDRF_DODEFAULT = 0x0, CDRF_NEWFONT = 0x2, CDRF_SKIPDEFAULT = 0x4, CDRF_DOERASE = 0x8,
                  CDRF_NOTIFYPOSTPAINT = 0x10, CDRF_NOTIFYITEMDRAW = 0x20, CDRF_NOTIFYSUBITEMDRAW = 0x20,
                  CDRF_NOTIFYPOSTERASE = 0x40, CDRF_SKIPPOSTPAINT = 0x100;
constexpr UINT CDIS_SELECTED = 0x1, CDIS_GRAYED = 0x2, CDIS_DISABLED = 0x4, CDIS_CHECKED = 0x8,
               CDIS_FOCUS = 0x10, CDIS_DEFAULT = 0x20, CDIS_HOT = 0x40, CDIS_MARKED = 0x80,
               CDIS_INDETERMINATE = 0x100;
// clang-format on

struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage = 0;
    HDC hdc = nullptr;
    RECT rc;
    DWORD_PTR dwItemSpec = 0; // the track bar's part (TBCD_*)
    UINT uItemState = 0;
    LPARAM lItemlParam = 0;
};

// --- Image lists ----------------------------------------------------------------------------

struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

// clang-format off
constexpr UINT ILC_MASK = 0x1, ILC_COLOR = 0x0, ILC_COLORDDB = 0xFE, ILC_COLOR4 = 0x4, ILC_COLOR8 = 0x8,
               ILC_COLOR16 = 0x10, ILC_COLOR24 = 0x18, ILC_COLOR32 = 0x20, ILC_PALETTE = 0x800,
               ILC_MIRROR = 0x2000;
constexpr UINT ILCF_MOVE = 0x0, ILCF_SWAP = 0x1;
constexpr COLORREF CLR_NONE = 0xFFFFFFFF, CLR_DEFAULT = 0xFF000000, CLR_HILIGHT = CLR_DEFAULT;
// clang-format on

struct IMAGEINFO {
    HBITMAP hbmImage = nullptr; // the list's own pictures: the caller neither changes nor deletes them
    HBITMAP hbmMask = nullptr;
    int Unused1 = 0, Unused2 = 0;
    RECT rcImage; // the image's place in hbmImage
};

// Every image is kept as 32-bit pixels with straight alpha whatever the colour flag says: a
// masked list's transparent pixels have alpha 0, 32-bit sources keep their alpha (only with
// ILC_COLOR32), other images are opaque. The initial and grow counts reserve room only.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// FALSE for a list the process keeps (the shell's system lists) or a bad handle.
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
// Grows with empty (transparent) images or cuts the list.
BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Sets the size and removes every image.
BOOL ImageList_SetIconSize(HIMAGELIST list, int cx, int cy);
// The bitmap's width holds width / cx images side by side; the mask's nonzero (white) pixels
// are transparent. The index of the first image added, -1 on failure.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// Pixels of the mask colour are transparent (CLR_DEFAULT: the colour of the top-left pixel).
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
// index -1 appends. The index replaced or added, -1 on failure.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
    return ImageList_ReplaceIcon(list, -1, icon);
}
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
// index -1 removes every image.
BOOL ImageList_Remove(HIMAGELIST list, int index);
inline BOOL ImageList_RemoveAll(HIMAGELIST list) {
    return ImageList_Remove(list, -1);
}
// The background a masked image's transparent pixels get with ILD_NORMAL (CLR_NONE: none, the
// default). Returns the previous colour.
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
// Overlay 1..15 draws `image` over whatever is drawn with INDEXTOOVERLAYMASK(overlay).
BOOL ImageList_SetOverlayImage(HIMAGELIST list, int image, int overlay);
// Styles: ILD_NORMAL (the background colour under transparent pixels, when set), ILD_TRANSPARENT
// (never a background), ILD_MASK (the mask alone: black where opaque, white where transparent),
// ILD_BLEND25 / ILD_BLEND50 (each opaque pixel's colour c becomes (3c + f) / 4 or (c + f) / 2 with
// the foreground colour f: DrawEx's rgbFg, COLOR_HIGHLIGHT for CLR_DEFAULT, no blend for
// CLR_NONE), INDEXTOOVERLAYMASK. DrawEx's rgbBk overrides the list's background (CLR_DEFAULT: the
// list's); dx, dy of 0 draw the image's size, others stretch it.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy, COLORREF bk,
                      COLORREF fg, UINT style);
// A new icon (the caller destroys it) with the image's alpha, null for a bad index.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info);
// Copies (ILCF_MOVE) or swaps (ILCF_SWAP) images within one list.
BOOL ImageList_Copy(HIMAGELIST dst, int dstIndex, HIMAGELIST src, int srcIndex, UINT flags);
HIMAGELIST ImageList_Duplicate(HIMAGELIST list);

namespace comctl {
// Marks a list the process keeps for its whole life (ImageList_Destroy refuses it).
void KeepImageList(HIMAGELIST list);
// An icon's picture as 32-bit 0xAARRGGBB pixels, rows top-down, with the icon's own alpha; one
// whose colours carry none takes it from its mask. False for a bad icon or one larger than
// 1024 x 2048.
bool IconPixels(HICON icon, int& width, int& height, std::vector<std::uint32_t>& pixels);
} // namespace comctl

// --- Window subclassing ---------------------------------------------------------------------

using SUBCLASSPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM, UINT_PTR id, DWORD_PTR refData);
// The procedures of one window run last set first; DefSubclassProc calls the next one, and after
// the last the window's own procedure. Removed at WM_NCDESTROY.
BOOL SetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR refData);
BOOL GetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* refData);
BOOL RemoveWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id);
LRESULT DefSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// --- Tooltips -------------------------------------------------------------------------------

inline const LPCWSTR TOOLTIPS_CLASSW = u"tooltips_class32";

// clang-format off
constexpr DWORD TTS_ALWAYSTIP = 0x1, TTS_NOPREFIX = 0x2, TTS_NOANIMATE = 0x10, TTS_NOFADE = 0x20,
                TTS_BALLOON = 0x40, TTS_CLOSE = 0x80;
constexpr UINT TTF_IDISHWND = 0x1, TTF_CENTERTIP = 0x2, TTF_RTLREADING = 0x4, TTF_SUBCLASS = 0x10,
               TTF_TRACK = 0x20, TTF_ABSOLUTE = 0x80, TTF_TRANSPARENT = 0x100, TTF_PARSELINKS = 0x1000,
               TTF_DI_SETITEM = 0x8000;
constexpr WPARAM TTDT_AUTOMATIC = 0, TTDT_RESHOW = 1, TTDT_AUTOPOP = 2, TTDT_INITIAL = 3;
constexpr UINT TTM_ACTIVATE = WM_USER + 1, TTM_SETDELAYTIME = WM_USER + 3, TTM_RELAYEVENT = WM_USER + 7,
               TTM_GETTOOLCOUNT = WM_USER + 13, TTM_WINDOWFROMPOINT = WM_USER + 16,
               TTM_TRACKACTIVATE = WM_USER + 17, TTM_TRACKPOSITION = WM_USER + 18,
               TTM_SETTIPBKCOLOR = WM_USER + 19, TTM_SETTIPTEXTCOLOR = WM_USER + 20,
               TTM_GETDELAYTIME = WM_USER + 21, TTM_GETTIPBKCOLOR = WM_USER + 22,
               TTM_GETTIPTEXTCOLOR = WM_USER + 23, TTM_SETMAXTIPWIDTH = WM_USER + 24,
               TTM_GETMAXTIPWIDTH = WM_USER + 25, TTM_SETMARGIN = WM_USER + 26, TTM_GETMARGIN = WM_USER + 27,
               TTM_POP = WM_USER + 28, TTM_UPDATE = WM_USER + 29, TTM_GETBUBBLESIZE = WM_USER + 30,
               TTM_ADJUSTRECT = WM_USER + 31, TTM_ADDTOOLW = WM_USER + 50, TTM_DELTOOLW = WM_USER + 51,
               TTM_NEWTOOLRECTW = WM_USER + 52, TTM_GETTOOLINFOW = WM_USER + 53,
               TTM_SETTOOLINFOW = WM_USER + 54, TTM_HITTESTW = WM_USER + 55, TTM_GETTEXTW = WM_USER + 56,
               TTM_UPDATETIPTEXTW = WM_USER + 57, TTM_ENUMTOOLSW = WM_USER + 58,
               TTM_GETCURRENTTOOLW = WM_USER + 59, TTM_POPUP = WM_USER + 34;
constexpr UINT TTM_ADDTOOL = TTM_ADDTOOLW, TTM_DELTOOL = TTM_DELTOOLW, TTM_NEWTOOLRECT = TTM_NEWTOOLRECTW,
               TTM_GETTOOLINFO = TTM_GETTOOLINFOW, TTM_SETTOOLINFO = TTM_SETTOOLINFOW,
               TTM_UPDATETIPTEXT = TTM_UPDATETIPTEXTW, TTM_GETTEXT = TTM_GETTEXTW;
// clang-format on

// A text to ask the tool's window for (TTN_GETDISPINFO) each time the tip shows.
inline const LPWSTR LPSTR_TEXTCALLBACKW = reinterpret_cast<LPWSTR>(static_cast<INT_PTR>(-1));

struct TTTOOLINFOW {
    UINT cbSize = sizeof(TTTOOLINFOW);
    UINT uFlags = 0;
    HWND hwnd = nullptr; // the window the tool belongs to and that gets its notices
    UINT_PTR uId = 0;    // with TTF_IDISHWND the tool's window
    RECT rect;           // without TTF_IDISHWND: the tool in hwnd's client coordinates
    HINSTANCE hinst = nullptr;
    LPWSTR lpszText = nullptr; // a text, LPSTR_TEXTCALLBACKW, or a string id with hinst
    LPARAM lParam = 0;
    void* lpReserved = nullptr;
};
using TOOLINFOW = TTTOOLINFOW;

struct NMTTDISPINFOW {
    NMHDR hdr; // idFrom: the tool's uId
    LPWSTR lpszText = nullptr;
    WideChar szText[80] = {};
    HINSTANCE hinst = nullptr;
    UINT uFlags = 0;
    LPARAM lParam = 0;
};

// --- Up-down --------------------------------------------------------------------------------

inline const LPCWSTR UPDOWN_CLASSW = u"msctls_updown32";

// clang-format off
constexpr DWORD UDS_WRAP = 0x1, UDS_SETBUDDYINT = 0x2, UDS_ALIGNRIGHT = 0x4, UDS_ALIGNLEFT = 0x8,
                UDS_AUTOBUDDY = 0x10, UDS_ARROWKEYS = 0x20, UDS_HORZ = 0x40, UDS_NOTHOUSANDS = 0x80,
                UDS_HOTTRACK = 0x100;
constexpr UINT UDM_SETRANGE = WM_USER + 101, UDM_GETRANGE = WM_USER + 102, UDM_SETPOS = WM_USER + 103,
               UDM_GETPOS = WM_USER + 104, UDM_SETBUDDY = WM_USER + 105, UDM_GETBUDDY = WM_USER + 106,
               UDM_SETACCEL = WM_USER + 107, UDM_GETACCEL = WM_USER + 108, UDM_SETBASE = WM_USER + 109,
               UDM_GETBASE = WM_USER + 110, UDM_SETRANGE32 = WM_USER + 111, UDM_GETRANGE32 = WM_USER + 112,
               UDM_SETPOS32 = WM_USER + 113, UDM_GETPOS32 = WM_USER + 114;
constexpr int UD_MAXVAL = 0x7FFF, UD_MINVAL = -UD_MAXVAL;
// clang-format on

struct UDACCEL {
    UINT nSec = 0; // seconds held before nInc applies
    UINT nInc = 0;
};

// UDN_DELTAPOS's record: a nonzero answer refuses the step.
struct NMUPDOWN {
    NMHDR hdr;
    int iPos = 0;
    int iDelta = 0;
};

// --- Track bar ------------------------------------------------------------------------------

inline const LPCWSTR TRACKBAR_CLASSW = u"msctls_trackbar32";

// clang-format off
constexpr DWORD TBS_AUTOTICKS = 0x1, TBS_VERT = 0x2, TBS_HORZ = 0x0, TBS_TOP = 0x4, TBS_BOTTOM = 0x0,
                TBS_LEFT = 0x4, TBS_RIGHT = 0x0, TBS_BOTH = 0x8, TBS_NOTICKS = 0x10, TBS_ENABLESELRANGE = 0x20,
                TBS_FIXEDLENGTH = 0x40, TBS_NOTHUMB = 0x80, TBS_TOOLTIPS = 0x100, TBS_REVERSED = 0x200,
                TBS_DOWNISLEFT = 0x400;
constexpr UINT TBM_GETPOS = WM_USER, TBM_GETRANGEMIN = WM_USER + 1, TBM_GETRANGEMAX = WM_USER + 2,
               TBM_GETTIC = WM_USER + 3, TBM_SETTIC = WM_USER + 4, TBM_SETPOS = WM_USER + 5,
               TBM_SETRANGE = WM_USER + 6, TBM_SETRANGEMIN = WM_USER + 7, TBM_SETRANGEMAX = WM_USER + 8,
               TBM_CLEARTICS = WM_USER + 9, TBM_SETSEL = WM_USER + 10, TBM_SETSELSTART = WM_USER + 11,
               TBM_SETSELEND = WM_USER + 12, TBM_GETPTICS = WM_USER + 14, TBM_GETTICPOS = WM_USER + 15,
               TBM_GETNUMTICS = WM_USER + 16, TBM_GETSELSTART = WM_USER + 17, TBM_GETSELEND = WM_USER + 18,
               TBM_CLEARSEL = WM_USER + 19, TBM_SETTICFREQ = WM_USER + 20, TBM_SETPAGESIZE = WM_USER + 21,
               TBM_GETPAGESIZE = WM_USER + 22, TBM_SETLINESIZE = WM_USER + 23, TBM_GETLINESIZE = WM_USER + 24,
               TBM_GETTHUMBRECT = WM_USER + 25, TBM_GETCHANNELRECT = WM_USER + 26,
               TBM_SETTHUMBLENGTH = WM_USER + 27, TBM_GETTHUMBLENGTH = WM_USER + 28,
               TBM_SETTOOLTIPS = WM_USER + 29, TBM_GETTOOLTIPS = WM_USER + 30, TBM_SETRANGE32 = WM_USER + 35,
               TBM_SETPOSNOTIFY = WM_USER + 34;
constexpr WORD TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
               TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8;
// The parts a custom-drawing parent is asked about (NMCUSTOMDRAW.dwItemSpec), in drawing order.
constexpr DWORD_PTR TBCD_TICS = 1, TBCD_THUMB = 2, TBCD_CHANNEL = 3;
// clang-format on

// --- Hot-key control ------------------------------------------------------------------------

inline const LPCWSTR HOTKEY_CLASSW = u"msctls_hotkey32";

// clang-format off
constexpr UINT HKM_SETHOTKEY = WM_USER + 1, HKM_GETHOTKEY = WM_USER + 2, HKM_SETRULES = WM_USER + 3;
constexpr BYTE HOTKEYF_SHIFT = 0x1, HOTKEYF_CONTROL = 0x2, HOTKEYF_ALT = 0x4, HOTKEYF_EXT = 0x8;
constexpr WPARAM HKCOMB_NONE = 0x1, HKCOMB_S = 0x2, HKCOMB_C = 0x4, HKCOMB_A = 0x8, HKCOMB_SC = 0x10,
                 HKCOMB_SA = 0x20, HKCOMB_CA = 0x40, HKCOMB_SCA = 0x80;
// clang-format on

// --- Tab control and property sheets ---------------------------------------------------------

#include "platform/comctl/PrSht.h"
