#pragma once
// The common controls (ZOLV.Platform.ComCtl): image lists, tooltips_class32, msctls_updown32,
// msctls_trackbar32, msctls_hotkey32, SysTreeView32, ComboBoxEx32, SysHeader32, SysListView32
// (report view), the tab control and property sheets (PrSht.h), with the platform's numbers for
// their messages, styles and WM_NOTIFY codes, and the NM_CUSTOMDRAW protocol. The classes are
// registered when the library loads (InitCommonControlsEx has nothing left to do but accept every
// class bit), drawn in the classic look from the system colours, answer WM_GETDLGCODE and work
// inside dialogs.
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

// --- Tree view ------------------------------------------------------------------------------

inline const LPCWSTR WC_TREEVIEWW = u"SysTreeView32";

struct _TREEITEM;
using HTREEITEM = _TREEITEM*;

// clang-format off
constexpr DWORD TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_EDITLABELS = 0x8,
                TVS_DISABLEDRAGDROP = 0x10, TVS_SHOWSELALWAYS = 0x20, TVS_RTLREADING = 0x40,
                TVS_NOTOOLTIPS = 0x80, TVS_CHECKBOXES = 0x100, TVS_TRACKSELECT = 0x200,
                TVS_SINGLEEXPAND = 0x400, TVS_INFOTIP = 0x800, TVS_FULLROWSELECT = 0x1000,
                TVS_NOSCROLL = 0x2000, TVS_NONEVENHEIGHT = 0x4000, TVS_NOHSCROLL = 0x8000;
constexpr UINT TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10,
               TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40, TVIF_INTEGRAL = 0x80, TVIF_DI_SETITEM = 0x1000;
constexpr UINT TVIS_SELECTED = 0x2, TVIS_CUT = 0x4, TVIS_DROPHILITED = 0x8, TVIS_BOLD = 0x10,
               TVIS_EXPANDED = 0x20, TVIS_EXPANDEDONCE = 0x40, TVIS_EXPANDPARTIAL = 0x80,
               TVIS_OVERLAYMASK = 0xF00, TVIS_STATEIMAGEMASK = 0xF000, TVIS_USERMASK = 0xF000;
constexpr int I_CHILDRENCALLBACK = -1, I_IMAGECALLBACK = -1, I_IMAGENONE = -2;
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(-0x10000)),
                       TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(-0x0FFFF)),
                       TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(-0x0FFFE)),
                       TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(-0x0FFFD));
constexpr WPARAM TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3, TVE_EXPANDPARTIAL = 0x4000,
                 TVE_COLLAPSERESET = 0x8000;
constexpr WPARAM TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
                 TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_PREVIOUSVISIBLE = 0x7,
                 TVGN_DROPHILITE = 0x8, TVGN_CARET = 0x9, TVGN_LASTVISIBLE = 0xA,
                 TVSI_NOSINGLEEXPAND = 0x8000;
constexpr UINT TVC_UNKNOWN = 0x0, TVC_BYMOUSE = 0x1, TVC_BYKEYBOARD = 0x2;
constexpr WPARAM TVSIL_NORMAL = 0, TVSIL_STATE = 2;
constexpr UINT TVHT_NOWHERE = 0x1, TVHT_ONITEMICON = 0x2, TVHT_ONITEMLABEL = 0x4, TVHT_ONITEMINDENT = 0x8,
               TVHT_ONITEMBUTTON = 0x10, TVHT_ONITEMRIGHT = 0x20, TVHT_ONITEMSTATEICON = 0x40,
               TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON, TVHT_ABOVE = 0x100,
               TVHT_BELOW = 0x200, TVHT_TORIGHT = 0x400, TVHT_TOLEFT = 0x800;

constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_DELETEITEM = TV_FIRST + 1, TVM_EXPAND = TV_FIRST + 2, TVM_GETITEMRECT = TV_FIRST + 4,
               TVM_GETCOUNT = TV_FIRST + 5, TVM_GETINDENT = TV_FIRST + 6, TVM_SETINDENT = TV_FIRST + 7,
               TVM_GETIMAGELIST = TV_FIRST + 8, TVM_SETIMAGELIST = TV_FIRST + 9,
               TVM_GETNEXTITEM = TV_FIRST + 10, TVM_SELECTITEM = TV_FIRST + 11,
               TVM_GETVISIBLECOUNT = TV_FIRST + 16, TVM_HITTEST = TV_FIRST + 17,
               TVM_SORTCHILDREN = TV_FIRST + 19, TVM_ENSUREVISIBLE = TV_FIRST + 20,
               TVM_SORTCHILDRENCB = TV_FIRST + 21, TVM_SETITEMHEIGHT = TV_FIRST + 27,
               TVM_GETITEMHEIGHT = TV_FIRST + 28, TVM_SETBKCOLOR = TV_FIRST + 29,
               TVM_SETTEXTCOLOR = TV_FIRST + 30, TVM_GETBKCOLOR = TV_FIRST + 31,
               TVM_GETTEXTCOLOR = TV_FIRST + 32, TVM_GETITEMSTATE = TV_FIRST + 39,
               TVM_SETLINECOLOR = TV_FIRST + 40, TVM_GETLINECOLOR = TV_FIRST + 41,
               TVM_INSERTITEMW = TV_FIRST + 50, TVM_GETITEMW = TV_FIRST + 62, TVM_SETITEMW = TV_FIRST + 63;
constexpr UINT TVM_INSERTITEM = TVM_INSERTITEMW, TVM_GETITEM = TVM_GETITEMW, TVM_SETITEM = TVM_SETITEMW;

// The controls speak wide characters only: the parent gets the W codes.
constexpr UINT TVN_FIRST = 0u - 400, TVN_SELCHANGINGW = TVN_FIRST - 50, TVN_SELCHANGEDW = TVN_FIRST - 51,
               TVN_GETDISPINFOW = TVN_FIRST - 52, TVN_SETDISPINFOW = TVN_FIRST - 53,
               TVN_ITEMEXPANDINGW = TVN_FIRST - 54, TVN_ITEMEXPANDEDW = TVN_FIRST - 55,
               TVN_BEGINDRAGW = TVN_FIRST - 56, TVN_BEGINRDRAGW = TVN_FIRST - 57,
               TVN_DELETEITEMW = TVN_FIRST - 58, TVN_KEYDOWN = TVN_FIRST - 12,
               TVN_SINGLEEXPAND = TVN_FIRST - 15;
constexpr UINT TVN_SELCHANGING = TVN_SELCHANGINGW, TVN_SELCHANGED = TVN_SELCHANGEDW,
               TVN_GETDISPINFO = TVN_GETDISPINFOW, TVN_SETDISPINFO = TVN_SETDISPINFOW,
               TVN_ITEMEXPANDING = TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDED = TVN_ITEMEXPANDEDW,
               TVN_DELETEITEM = TVN_DELETEITEMW;
// clang-format on

struct TVITEMW {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0;
    UINT stateMask = 0;
    LPWSTR pszText = nullptr; // LPSTR_TEXTCALLBACKW: asked for by TVN_GETDISPINFO
    int cchTextMax = 0;
    int iImage = 0;         // I_IMAGECALLBACK: asked for
    int iSelectedImage = 0; // likewise
    int cChildren = 0;      // 0 or 1 shows the button whatever the children; I_CHILDRENCALLBACK: asked for
    LPARAM lParam = 0;
};
struct TVITEMEXW : TVITEMW {
    int iIntegral = 1;
};
using TVITEM = TVITEMW;
using TVITEMEX = TVITEMEXW;

struct TVINSERTSTRUCTW {
    HTREEITEM hParent = nullptr;      // TVI_ROOT or null: a top-level item
    HTREEITEM hInsertAfter = nullptr; // an item among the siblings, TVI_FIRST, TVI_LAST or TVI_SORT
    union {
        TVITEMEXW itemex;
        TVITEMW item;
    };
    TVINSERTSTRUCTW() : itemex() {}
};
using TVINSERTSTRUCT = TVINSERTSTRUCTW;

// TVN_SELCHANGING (nonzero refuses), TVN_SELCHANGED, TVN_ITEMEXPANDING (nonzero refuses),
// TVN_ITEMEXPANDED, TVN_DELETEITEM (itemOld), TVN_BEGINDRAG.
struct NMTREEVIEWW {
    NMHDR hdr;
    UINT action = 0; // TVC_* for selections, TVE_* for expansions
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag{};
};
using NMTREEVIEW = NMTREEVIEWW;

// TVN_GETDISPINFO: the parent fills what item.mask asks (pszText holds cchTextMax characters,
// or the parent points it at a text of its own); TVIF_DI_SETITEM keeps the answer.
struct NMTVDISPINFOW {
    NMHDR hdr;
    TVITEMW item;
};
using NMTVDISPINFO = NMTVDISPINFOW;

// TVN_KEYDOWN, before the control handles the key.
struct NMTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};

struct TVHITTESTINFO {
    POINT pt{};
    UINT flags = 0;
    HTREEITEM hItem = nullptr;
};

using PFNTVCOMPARE = int (*)(LPARAM a, LPARAM b, LPARAM sort);
struct TVSORTCB {
    HTREEITEM hParent = nullptr;
    PFNTVCOMPARE lpfnCompare = nullptr;
    LPARAM lParam = 0;
};

// NM_CUSTOMDRAW of a tree: per item, dwItemSpec the HTREEITEM, lItemlParam its data; the parent
// may change the colours at CDDS_ITEMPREPAINT.
struct NMTVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = 0;
    COLORREF clrTextBk = 0;
    int iLevel = 0;
};

// The platform's message helpers.
inline HTREEITEM TreeView_InsertItem(HWND h, const TVINSERTSTRUCTW* is) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(h, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(is)));
}
inline BOOL TreeView_DeleteItem(HWND h, HTREEITEM item) {
    return BOOL(SendMessageW(h, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_DeleteAllItems(HWND h) {
    return TreeView_DeleteItem(h, TVI_ROOT);
}
inline BOOL TreeView_Expand(HWND h, HTREEITEM item, WPARAM code) {
    return BOOL(SendMessageW(h, TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
}
inline HTREEITEM TreeView_GetNextItem(HWND h, HTREEITEM item, WPARAM code) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(h, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}
inline HTREEITEM TreeView_GetRoot(HWND h) {
    return TreeView_GetNextItem(h, nullptr, TVGN_ROOT);
}
inline HTREEITEM TreeView_GetSelection(HWND h) {
    return TreeView_GetNextItem(h, nullptr, TVGN_CARET);
}
inline BOOL TreeView_Select(HWND h, HTREEITEM item, WPARAM code) {
    return BOOL(SendMessageW(h, TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_SelectItem(HWND h, HTREEITEM item) {
    return TreeView_Select(h, item, TVGN_CARET);
}
inline BOOL TreeView_GetItem(HWND h, TVITEMW* item) {
    return BOOL(SendMessageW(h, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_SetItem(HWND h, const TVITEMW* item) {
    return BOOL(SendMessageW(h, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
// The item's row (text false) or its label (text true) in client coordinates; false when the
// item is not shown (a collapsed ancestor).
inline BOOL TreeView_GetItemRect(HWND h, HTREEITEM item, RECT* rc, BOOL text) {
    *reinterpret_cast<HTREEITEM*>(rc) = item;
    return BOOL(SendMessageW(h, TVM_GETITEMRECT, WPARAM(text), reinterpret_cast<LPARAM>(rc)));
}
inline HIMAGELIST TreeView_SetImageList(HWND h, HIMAGELIST list, WPARAM which) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessageW(h, TVM_SETIMAGELIST, which, reinterpret_cast<LPARAM>(list)));
}
inline UINT TreeView_GetCount(HWND h) {
    return UINT(SendMessageW(h, TVM_GETCOUNT, 0, 0));
}

// --- Extended combo box ---------------------------------------------------------------------

// ComboBoxEx32: a COMBOBOX child (CBEM_GETCOMBOCONTROL) that the control draws, each item with
// an image of its image list, an indent and a text. Only the drop-list kind (CBS_DROPDOWNLIST)
// is built, as the COMBOBOX class builds no other. The CB_* messages reach the child; CB_GETITEMDATA
// and CB_SETITEMDATA are the items' lParam.
inline const LPCWSTR WC_COMBOBOXEXW = u"ComboBoxEx32";

// clang-format off
constexpr UINT CBEM_SETIMAGELIST = WM_USER + 2, CBEM_GETIMAGELIST = WM_USER + 3,
               CBEM_GETCOMBOCONTROL = WM_USER + 6, CBEM_GETEDITCONTROL = WM_USER + 7,
               CBEM_SETEXSTYLE = WM_USER + 8, CBEM_GETEXSTYLE = WM_USER + 9,
               CBEM_GETEXTENDEDSTYLE = WM_USER + 9, CBEM_HASEDITCHANGED = WM_USER + 10,
               CBEM_INSERTITEMW = WM_USER + 11, CBEM_SETITEMW = WM_USER + 12, CBEM_GETITEMW = WM_USER + 13,
               CBEM_SETEXTENDEDSTYLE = WM_USER + 14, CBEM_DELETEITEM = 0x0144 /* CB_DELETESTRING */;
constexpr UINT CBEM_INSERTITEM = CBEM_INSERTITEMW, CBEM_SETITEM = CBEM_SETITEMW, CBEM_GETITEM = CBEM_GETITEMW;
constexpr DWORD CBES_EX_NOEDITIMAGE = 0x1, CBES_EX_NOEDITIMAGEINDENT = 0x2, CBES_EX_PATHWORDBREAKPROC = 0x4,
                CBES_EX_NOSIZELIMIT = 0x8, CBES_EX_CASESENSITIVE = 0x10, CBES_EX_TEXTENDELLIPSIS = 0x20;
constexpr UINT CBEIF_TEXT = 0x1, CBEIF_IMAGE = 0x2, CBEIF_SELECTEDIMAGE = 0x4, CBEIF_OVERLAY = 0x8,
               CBEIF_INDENT = 0x10, CBEIF_LPARAM = 0x20, CBEIF_DI_SETITEM = 0x10000000;
constexpr UINT CBEN_FIRST = 0u - 800, CBEN_INSERTITEM = CBEN_FIRST - 1, CBEN_DELETEITEM = CBEN_FIRST - 2,
               CBEN_BEGINEDIT = CBEN_FIRST - 4, CBEN_ENDEDITW = CBEN_FIRST - 6,
               CBEN_GETDISPINFOW = CBEN_FIRST - 7, CBEN_DRAGBEGINW = CBEN_FIRST - 9;
constexpr UINT CBEN_ENDEDIT = CBEN_ENDEDITW, CBEN_GETDISPINFO = CBEN_GETDISPINFOW, CBEN_DRAGBEGIN = CBEN_DRAGBEGINW;
constexpr int CBENF_KILLFOCUS = 1, CBENF_RETURN = 2, CBENF_ESCAPE = 3, CBENF_DROPDOWN = 4;
// clang-format on

struct COMBOBOXEXITEMW {
    UINT mask = 0;
    INT_PTR iItem = 0;        // -1 appends (CBEM_INSERTITEM); -1 is the selected item (CBEM_GETITEM)
    LPWSTR pszText = nullptr; // LPSTR_TEXTCALLBACKW: asked for by CBEN_GETDISPINFO
    int cchTextMax = 0;
    int iImage = 0;         // I_IMAGECALLBACK: asked for; a negative other value: none
    int iSelectedImage = 0; // drawn for the selected item and in the field
    int iOverlay = 0;
    int iIndent = 0; // in steps of 10 pixels
    LPARAM lParam = 0;
};
using COMBOBOXEXITEM = COMBOBOXEXITEMW;

// CBEN_INSERTITEM, CBEN_DELETEITEM and CBEN_GETDISPINFO (fill what ceItem.mask asks;
// CBEIF_DI_SETITEM keeps the answer).
struct NMCOMBOBOXEXW {
    NMHDR hdr;
    COMBOBOXEXITEMW ceItem;
};
using NMCOMBOBOXEX = NMCOMBOBOXEXW;

constexpr int CBEMAXSTRLEN = 260;
struct NMCBEENDEDITW {
    NMHDR hdr;
    BOOL fChanged = 0;
    int iNewSelection = 0;
    WideChar szText[CBEMAXSTRLEN] = {};
    int iWhy = 0;
};
struct NMCBEDRAGBEGINW {
    NMHDR hdr;
    int iItemid = 0;
    WideChar szText[CBEMAXSTRLEN] = {};
};

// --- Header and report list view -------------------------------------------------------------

inline const LPCWSTR WC_HEADERW = u"SysHeader32";
inline const LPCWSTR WC_LISTVIEWW = u"SysListView32";

// clang-format off
constexpr UINT ODT_HEADER = 100, ODT_LISTVIEW = 102;

constexpr DWORD HDS_HORZ = 0x0, HDS_BUTTONS = 0x2, HDS_HOTTRACK = 0x4, HDS_HIDDEN = 0x8,
                HDS_DRAGDROP = 0x40, HDS_FULLDRAG = 0x80, HDS_FILTERBAR = 0x100, HDS_FLAT = 0x200,
                HDS_NOSIZING = 0x800;
constexpr UINT HDI_WIDTH = 0x1, HDI_HEIGHT = HDI_WIDTH, HDI_TEXT = 0x2, HDI_FORMAT = 0x4, HDI_LPARAM = 0x8,
               HDI_BITMAP = 0x10, HDI_IMAGE = 0x20, HDI_ORDER = 0x80;
constexpr int HDF_LEFT = 0x0, HDF_RIGHT = 0x1, HDF_CENTER = 0x2, HDF_JUSTIFYMASK = 0x3, HDF_RTLREADING = 0x4,
              HDF_SORTDOWN = 0x200, HDF_SORTUP = 0x400, HDF_IMAGE = 0x800, HDF_BITMAP_ON_RIGHT = 0x1000,
              HDF_BITMAP = 0x2000, HDF_STRING = 0x4000, HDF_OWNERDRAW = 0x8000;
constexpr UINT HHT_NOWHERE = 0x1, HHT_ONHEADER = 0x2, HHT_ONDIVIDER = 0x4, HHT_ONDIVOPEN = 0x8,
               HHT_ABOVE = 0x100, HHT_BELOW = 0x200, HHT_TORIGHT = 0x400, HHT_TOLEFT = 0x800;
constexpr UINT HDM_FIRST = 0x1200, HDM_GETITEMCOUNT = HDM_FIRST + 0, HDM_DELETEITEM = HDM_FIRST + 2,
               HDM_LAYOUT = HDM_FIRST + 5, HDM_HITTEST = HDM_FIRST + 6, HDM_GETITEMRECT = HDM_FIRST + 7,
               HDM_SETIMAGELIST = HDM_FIRST + 8, HDM_GETIMAGELIST = HDM_FIRST + 9,
               HDM_INSERTITEMW = HDM_FIRST + 10, HDM_GETITEMW = HDM_FIRST + 11, HDM_SETITEMW = HDM_FIRST + 12,
               HDM_ORDERTOINDEX = HDM_FIRST + 15, HDM_GETORDERARRAY = HDM_FIRST + 17,
               HDM_SETORDERARRAY = HDM_FIRST + 18;
constexpr UINT HDM_INSERTITEM = HDM_INSERTITEMW, HDM_GETITEM = HDM_GETITEMW, HDM_SETITEM = HDM_SETITEMW;
constexpr UINT HDN_FIRST = 0u - 300, HDN_ITEMCHANGINGW = HDN_FIRST - 20, HDN_ITEMCHANGEDW = HDN_FIRST - 21,
               HDN_ITEMCLICKW = HDN_FIRST - 22, HDN_ITEMDBLCLICKW = HDN_FIRST - 23,
               HDN_DIVIDERDBLCLICKW = HDN_FIRST - 25, HDN_BEGINTRACKW = HDN_FIRST - 26,
               HDN_ENDTRACKW = HDN_FIRST - 27, HDN_TRACKW = HDN_FIRST - 28;
constexpr UINT HDN_ITEMCHANGING = HDN_ITEMCHANGINGW, HDN_ITEMCHANGED = HDN_ITEMCHANGEDW,
               HDN_ITEMCLICK = HDN_ITEMCLICKW, HDN_ITEMDBLCLICK = HDN_ITEMDBLCLICKW,
               HDN_DIVIDERDBLCLICK = HDN_DIVIDERDBLCLICKW, HDN_BEGINTRACK = HDN_BEGINTRACKW,
               HDN_ENDTRACK = HDN_ENDTRACKW, HDN_TRACK = HDN_TRACKW;
// clang-format on

struct HDITEMW {
    UINT mask = 0;
    int cxy = 0;
    LPWSTR pszText = nullptr;
    HBITMAP hbm = nullptr;
    int cchTextMax = 0;
    int fmt = 0;
    LPARAM lParam = 0;
    int iImage = 0;
    int iOrder = 0;
};
using HDITEM = HDITEMW;

struct HDLAYOUT {
    RECT* prc = nullptr;        // in: the parent's area; out: what is left below the header
    WINDOWPOS* pwpos = nullptr; // out: where the header goes
};

struct HDHITTESTINFO {
    POINT pt{};
    UINT flags = 0;
    int iItem = -1;
};

// The record of every HDN_* notice; pitem is null where the notice has no item values. A nonzero
// answer to HDN_ITEMCHANGING or HDN_BEGINTRACK refuses the change or the drag.
struct NMHEADERW {
    NMHDR hdr;
    int iItem = -1;
    int iButton = 0; // 0 left, 1 right, 2 middle
    HDITEMW* pitem = nullptr;
};
using NMHEADER = NMHEADERW;

// clang-format off
constexpr DWORD LVS_ICON = 0x0, LVS_REPORT = 0x1, LVS_SMALLICON = 0x2, LVS_LIST = 0x3, LVS_TYPEMASK = 0x3,
                LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8, LVS_SORTASCENDING = 0x10,
                LVS_SORTDESCENDING = 0x20, LVS_SHAREIMAGELISTS = 0x40, LVS_NOLABELWRAP = 0x80,
                LVS_AUTOARRANGE = 0x100, LVS_EDITLABELS = 0x200, LVS_OWNERDRAWFIXED = 0x400,
                LVS_ALIGNLEFT = 0x800, LVS_OWNERDATA = 0x1000, LVS_NOSCROLL = 0x2000,
                LVS_NOCOLUMNHEADER = 0x4000, LVS_NOSORTHEADER = 0x8000;
constexpr DWORD LVS_EX_GRIDLINES = 0x1, LVS_EX_SUBITEMIMAGES = 0x2, LVS_EX_CHECKBOXES = 0x4,
                LVS_EX_TRACKSELECT = 0x8, LVS_EX_HEADERDRAGDROP = 0x10, LVS_EX_FULLROWSELECT = 0x20,
                LVS_EX_ONECLICKACTIVATE = 0x40, LVS_EX_TWOCLICKACTIVATE = 0x80, LVS_EX_INFOTIP = 0x400,
                LVS_EX_LABELTIP = 0x4000, LVS_EX_DOUBLEBUFFER = 0x10000;
constexpr UINT LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8, LVIF_INDENT = 0x10,
               LVIF_NORECOMPUTE = 0x800, LVIF_DI_SETITEM = 0x1000;
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_CUT = 0x4, LVIS_DROPHILITED = 0x8,
               LVIS_OVERLAYMASK = 0xF00, LVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) {
    return i << 12;
}
constexpr UINT LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2, LVNI_CUT = 0x4,
               LVNI_DROPHILITED = 0x8, LVNI_ABOVE = 0x100, LVNI_BELOW = 0x200, LVNI_TOLEFT = 0x400,
               LVNI_TORIGHT = 0x800;
constexpr int LVIR_BOUNDS = 0, LVIR_ICON = 1, LVIR_LABEL = 2, LVIR_SELECTBOUNDS = 3;
constexpr UINT LVHT_NOWHERE = 0x1, LVHT_ONITEMICON = 0x2, LVHT_ONITEMLABEL = 0x4,
               LVHT_ONITEMSTATEICON = 0x8, LVHT_ONITEM = 0xE, LVHT_ABOVE = 0x8, LVHT_BELOW = 0x10,
               LVHT_TORIGHT = 0x20, LVHT_TOLEFT = 0x40;
constexpr UINT LVFI_PARAM = 0x1, LVFI_STRING = 0x2, LVFI_SUBSTRING = 0x4, LVFI_PARTIAL = 0x8,
               LVFI_WRAP = 0x20, LVFI_NEARESTXY = 0x40;
constexpr UINT LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8, LVCF_IMAGE = 0x10,
               LVCF_ORDER = 0x20;
constexpr int LVCFMT_LEFT = 0x0, LVCFMT_RIGHT = 0x1, LVCFMT_CENTER = 0x2, LVCFMT_JUSTIFYMASK = 0x3,
              LVCFMT_IMAGE = 0x800, LVCFMT_BITMAP_ON_RIGHT = 0x1000, LVCFMT_COL_HAS_IMAGES = 0x8000;
constexpr int LVSCW_AUTOSIZE = -1, LVSCW_AUTOSIZE_USEHEADER = -2;
constexpr WPARAM LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2;
constexpr LPARAM LVSICF_NOINVALIDATEALL = 0x1, LVSICF_NOSCROLL = 0x2;
constexpr DWORD LV_VIEW_ICON = 0, LV_VIEW_DETAILS = 1, LV_VIEW_SMALLICON = 2, LV_VIEW_LIST = 3;

constexpr UINT LVM_FIRST = 0x1000, LVM_GETBKCOLOR = LVM_FIRST + 0, LVM_SETBKCOLOR = LVM_FIRST + 1,
               LVM_GETIMAGELIST = LVM_FIRST + 2, LVM_SETIMAGELIST = LVM_FIRST + 3,
               LVM_GETITEMCOUNT = LVM_FIRST + 4, LVM_DELETEITEM = LVM_FIRST + 8,
               LVM_DELETEALLITEMS = LVM_FIRST + 9, LVM_GETCALLBACKMASK = LVM_FIRST + 10,
               LVM_SETCALLBACKMASK = LVM_FIRST + 11, LVM_GETNEXTITEM = LVM_FIRST + 12,
               LVM_GETITEMRECT = LVM_FIRST + 14, LVM_GETITEMPOSITION = LVM_FIRST + 16,
               LVM_HITTEST = LVM_FIRST + 18, LVM_ENSUREVISIBLE = LVM_FIRST + 19, LVM_SCROLL = LVM_FIRST + 20,
               LVM_REDRAWITEMS = LVM_FIRST + 21, LVM_GETEDITCONTROL = LVM_FIRST + 24,
               LVM_DELETECOLUMN = LVM_FIRST + 28, LVM_GETCOLUMNWIDTH = LVM_FIRST + 29,
               LVM_SETCOLUMNWIDTH = LVM_FIRST + 30, LVM_GETHEADER = LVM_FIRST + 31,
               LVM_GETVIEWRECT = LVM_FIRST + 34, LVM_GETTEXTCOLOR = LVM_FIRST + 35,
               LVM_SETTEXTCOLOR = LVM_FIRST + 36, LVM_GETTEXTBKCOLOR = LVM_FIRST + 37,
               LVM_SETTEXTBKCOLOR = LVM_FIRST + 38, LVM_GETTOPINDEX = LVM_FIRST + 39,
               LVM_GETCOUNTPERPAGE = LVM_FIRST + 40, LVM_GETORIGIN = LVM_FIRST + 41,
               LVM_UPDATE = LVM_FIRST + 42, LVM_SETITEMSTATE = LVM_FIRST + 43,
               LVM_GETITEMSTATE = LVM_FIRST + 44, LVM_SETITEMCOUNT = LVM_FIRST + 47,
               LVM_SORTITEMS = LVM_FIRST + 48, LVM_GETSELECTEDCOUNT = LVM_FIRST + 50,
               LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54, LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55,
               LVM_GETSUBITEMRECT = LVM_FIRST + 56, LVM_SUBITEMHITTEST = LVM_FIRST + 57,
               LVM_GETSELECTIONMARK = LVM_FIRST + 66, LVM_SETSELECTIONMARK = LVM_FIRST + 67,
               LVM_GETITEMW = LVM_FIRST + 75, LVM_SETITEMW = LVM_FIRST + 76, LVM_INSERTITEMW = LVM_FIRST + 77,
               LVM_SORTITEMSEX = LVM_FIRST + 81, LVM_FINDITEMW = LVM_FIRST + 83,
               LVM_GETSTRINGWIDTHW = LVM_FIRST + 87, LVM_GETCOLUMNW = LVM_FIRST + 95,
               LVM_SETCOLUMNW = LVM_FIRST + 96, LVM_INSERTCOLUMNW = LVM_FIRST + 97,
               LVM_GETITEMTEXTW = LVM_FIRST + 115, LVM_SETITEMTEXTW = LVM_FIRST + 116,
               LVM_EDITLABELW = LVM_FIRST + 118, LVM_SETVIEW = LVM_FIRST + 142, LVM_GETVIEW = LVM_FIRST + 143,
               LVM_CANCELEDITLABEL = LVM_FIRST + 179, LVM_ISITEMVISIBLE = LVM_FIRST + 182;
constexpr UINT LVM_GETITEM = LVM_GETITEMW, LVM_SETITEM = LVM_SETITEMW, LVM_INSERTITEM = LVM_INSERTITEMW,
               LVM_FINDITEM = LVM_FINDITEMW, LVM_GETSTRINGWIDTH = LVM_GETSTRINGWIDTHW,
               LVM_GETCOLUMN = LVM_GETCOLUMNW, LVM_SETCOLUMN = LVM_SETCOLUMNW,
               LVM_INSERTCOLUMN = LVM_INSERTCOLUMNW, LVM_GETITEMTEXT = LVM_GETITEMTEXTW,
               LVM_SETITEMTEXT = LVM_SETITEMTEXTW, LVM_EDITLABEL = LVM_EDITLABELW;

constexpr UINT LVN_FIRST = 0u - 100, LVN_ITEMCHANGING = LVN_FIRST - 0, LVN_ITEMCHANGED = LVN_FIRST - 1,
               LVN_INSERTITEM = LVN_FIRST - 2, LVN_DELETEITEM = LVN_FIRST - 3,
               LVN_DELETEALLITEMS = LVN_FIRST - 4, LVN_COLUMNCLICK = LVN_FIRST - 8,
               LVN_BEGINDRAG = LVN_FIRST - 9, LVN_BEGINRDRAG = LVN_FIRST - 11,
               LVN_ITEMACTIVATE = LVN_FIRST - 14, LVN_KEYDOWN = LVN_FIRST - 55,
               LVN_BEGINLABELEDITW = LVN_FIRST - 75, LVN_ENDLABELEDITW = LVN_FIRST - 76,
               LVN_GETDISPINFOW = LVN_FIRST - 77, LVN_SETDISPINFOW = LVN_FIRST - 78;
constexpr UINT LVN_BEGINLABELEDIT = LVN_BEGINLABELEDITW, LVN_ENDLABELEDIT = LVN_ENDLABELEDITW,
               LVN_GETDISPINFO = LVN_GETDISPINFOW, LVN_SETDISPINFO = LVN_SETDISPINFOW;
constexpr DWORD LVCDI_ITEM = 0x0;
// clang-format on

struct LVITEMW {
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    LPWSTR pszText = nullptr; // a text, or LPSTR_TEXTCALLBACKW: asked of the parent (LVN_GETDISPINFOW)
    int cchTextMax = 0;
    int iImage = 0; // I_IMAGECALLBACK: asked of the parent
    LPARAM lParam = 0;
    int iIndent = 0;
    int iGroupId = 0;
    UINT cColumns = 0;
    UINT* puColumns = nullptr;
    int* piColFmt = nullptr;
    int iGroup = 0;
};
using LVITEM = LVITEMW;

struct LVCOLUMNW {
    UINT mask = 0;
    int fmt = 0;
    int cx = 0;
    LPWSTR pszText = nullptr;
    int cchTextMax = 0;
    int iSubItem = 0;
    int iImage = 0;
    int iOrder = 0;
    int cxMin = 0;
    int cxDefault = 0;
    int cxIdeal = 0;
};
using LVCOLUMN = LVCOLUMNW;

struct LVFINDINFOW {
    UINT flags = 0;
    LPCWSTR psz = nullptr;
    LPARAM lParam = 0;
    POINT pt{};
    UINT vkDirection = 0;
};
using LVFINDINFO = LVFINDINFOW;

struct LVHITTESTINFO {
    POINT pt{};
    UINT flags = 0;
    int iItem = -1;
    int iSubItem = 0;
    int iGroup = 0;
};

// LVN_ITEMCHANGING/ITEMCHANGED (a nonzero answer to the first refuses the change), INSERTITEM,
// DELETEITEM, DELETEALLITEMS (a nonzero answer spares the per-item notices), COLUMNCLICK
// (iSubItem), BEGINDRAG.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0; // LVIF_* of what changed
    POINT ptAction{};
    LPARAM lParam = 0;
};

// NM_CLICK, NM_DBLCLK, NM_RCLICK and LVN_ITEMACTIVATE.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction{};
    LPARAM lParam = 0;
    UINT uKeyFlags = 0; // LVKF_*
};
constexpr UINT LVKF_ALT = 0x1, LVKF_CONTROL = 0x2, LVKF_SHIFT = 0x4;

// LVN_GETDISPINFOW asks for the item's parts in item.mask (the text into item.pszText, at most
// item.cchTextMax characters; the parent may also point pszText at a text of its own). Label
// edits: LVN_BEGINLABELEDITW (nonzero refuses the edit), LVN_ENDLABELEDITW (pszText null when
// cancelled; nonzero accepts the new text).
struct NMLVDISPINFOW {
    NMHDR hdr;
    LVITEMW item;
};

#pragma pack(push, 1)
struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};
#pragma pack(pop)

// NM_CUSTOMDRAW of a list view: item stages name the row in nmcd.dwItemSpec (and the column in
// iSubItem at CDDS_SUBITEM stages); the parent may change clrText and clrTextBk.
struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = 0;
    COLORREF clrTextBk = 0;
    int iSubItem = 0;
    DWORD dwItemType = 0;
    COLORREF clrFace = 0;
    int iIconEffect = 0;
    int iIconPhase = 0;
    int iPartId = 0;
    int iStateId = 0;
    RECT rcText{};
    UINT uAlign = 0;
};

// LVM_SORTITEMS gets the items' lParam values, LVM_SORTITEMSEX their indices; the sort is stable
// and the rows keep their places until it ends, so a comparison may read them by index.
using PFNLVCOMPARE = int (*)(LPARAM first, LPARAM second, LPARAM sortParam);

// --- Tab control and property sheets ---------------------------------------------------------

#include "platform/comctl/PrSht.h"
