#pragma once
// The tab control (SysTabControl32) and property sheets of the common controls, with the
// platform's numbers for their messages, styles, flags and notifications. Included by CommCtrl.h.
//
// - The tab control keeps one row of tabs (TCS_MULTILINE wraps them into rows, the selected row
//   nearest the display area); TCM_SETITEMSIZE sets the height of the tabs (and their width with
//   TCS_FIXEDWIDTH). A click or an arrow key asks the parent (TCN_SELCHANGING: nonzero refuses)
//   before it selects and then tells it (TCN_SELCHANGE); TCM_SETCURSEL tells no one. Points in
//   the display area answer WM_NCHITTEST with HTTRANSPARENT, so the windows a parent places there
//   (property pages) take the mouse; the control draws the display area's frame, not its inside.
// - PropertySheetW builds the sheet: a "#32770" dialog made from a template of its own (given to
//   the PSCB_PRECREATE callback, which may change its styles) holding the tab control (id 0x3020)
//   and the OK, Cancel, Apply (ID_APPLY_NOW) and Help buttons; Help shows only with PSH_HASHELP,
//   Apply not with PSH_NOAPPLYNOW, and the visible buttons close up to the right. The page area
//   takes the largest page template. Modal sheets run their own loop (PSM_ISDIALOGMESSAGE on every
//   message) and return 1 when an Apply or OK went through, else 0 (-1 on failure); modeless ones
//   return the window, and after OK or Cancel PSM_GETCURRENTPAGEHWND answers null and the caller
//   destroys the sheet.
// - A page's dialog is made when the page is first shown, as a child (DS_CONTROL) of the sheet
//   placed right after the tab control, with WM_INITDIALOG's lParam the sheet's copy of its
//   PROPSHEETPAGEW (dwSize bytes, the caller's own fields after the record included).
// - Order of notices: a page change sends PSN_KILLACTIVE to the page left (nonzero keeps it), then
//   PSN_SETACTIVE to the new one. Apply sends PSN_KILLACTIVE to the current page, PSN_APPLY
//   (lParam 0) to every page made so far in order, then PSN_SETACTIVE to the current page again. OK
//   does the same with lParam 1 and without the last PSN_SETACTIVE, then closes. Cancel sends
//   PSN_QUERYCANCEL to the current page (nonzero keeps the sheet), then PSN_RESET to every page
//   made (lParam 1 when the sheet's close box was used). A page answering PSN_APPLY with
//   PSNRET_INVALID becomes the current page and the sheet stays; PSNRET_INVALID_NOCHANGEPAGE
//   keeps the sheet and the page. Apply is enabled by PSM_CHANGED and disabled again when every
//   page had PSM_UNCHANGED or an apply went through. PSM_PRESSBUTTON works at once.
// - PSM_ISDIALOGMESSAGE: Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+Page Down and Ctrl+Page Up change the page;
//   other messages go through IsDialogMessageW of the sheet, so keys reach the page's controls.
//
// Threads: a sheet, its pages and its tab control belong to the thread that made them; a page
// handle is used by one thread at a time.

#include "platform/comctl/CommCtrl.h"

// The dialog procedure of a page (as platform/user/WinDialogs.h declares it; this header stays
// free of the dialog manager's, so that the class library's units can include it).
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// --- Tab control -----------------------------------------------------------------------------

inline const LPCWSTR WC_TABCONTROLW = u"SysTabControl32";

// clang-format off
constexpr DWORD TCS_SCROLLOPPOSITE = 0x1, TCS_BOTTOM = 0x2, TCS_RIGHT = 0x2, TCS_MULTISELECT = 0x4,
                TCS_FLATBUTTONS = 0x8, TCS_FORCEICONLEFT = 0x10, TCS_FORCELABELLEFT = 0x20,
                TCS_HOTTRACK = 0x40, TCS_VERTICAL = 0x80, TCS_TABS = 0x0, TCS_BUTTONS = 0x100,
                TCS_SINGLELINE = 0x0, TCS_MULTILINE = 0x200, TCS_RIGHTJUSTIFY = 0x0, TCS_FIXEDWIDTH = 0x400,
                TCS_RAGGEDRIGHT = 0x800, TCS_FOCUSONBUTTONDOWN = 0x1000, TCS_OWNERDRAWFIXED = 0x2000,
                TCS_TOOLTIPS = 0x4000, TCS_FOCUSNEVER = 0x8000;
constexpr UINT TCM_FIRST = 0x1300, TCM_GETIMAGELIST = TCM_FIRST + 2, TCM_SETIMAGELIST = TCM_FIRST + 3,
               TCM_GETITEMCOUNT = TCM_FIRST + 4, TCM_DELETEITEM = TCM_FIRST + 8,
               TCM_DELETEALLITEMS = TCM_FIRST + 9, TCM_GETITEMRECT = TCM_FIRST + 10,
               TCM_GETCURSEL = TCM_FIRST + 11, TCM_SETCURSEL = TCM_FIRST + 12, TCM_HITTEST = TCM_FIRST + 13,
               TCM_ADJUSTRECT = TCM_FIRST + 40, TCM_SETITEMSIZE = TCM_FIRST + 41,
               TCM_REMOVEIMAGE = TCM_FIRST + 42, TCM_SETPADDING = TCM_FIRST + 43,
               TCM_GETROWCOUNT = TCM_FIRST + 44, TCM_GETCURFOCUS = TCM_FIRST + 47,
               TCM_SETCURFOCUS = TCM_FIRST + 48, TCM_SETMINTABWIDTH = TCM_FIRST + 49,
               TCM_GETITEMW = TCM_FIRST + 60, TCM_SETITEMW = TCM_FIRST + 61, TCM_INSERTITEMW = TCM_FIRST + 62;
constexpr UINT TCM_GETITEM = TCM_GETITEMW, TCM_SETITEM = TCM_SETITEMW, TCM_INSERTITEM = TCM_INSERTITEMW;
constexpr UINT TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_RTLREADING = 0x4, TCIF_PARAM = 0x8, TCIF_STATE = 0x10;
constexpr DWORD TCIS_BUTTONPRESSED = 0x1, TCIS_HIGHLIGHTED = 0x2;
constexpr UINT TCHT_NOWHERE = 0x1, TCHT_ONITEMICON = 0x2, TCHT_ONITEMLABEL = 0x4,
               TCHT_ONITEM = TCHT_ONITEMICON | TCHT_ONITEMLABEL;
constexpr UINT TCN_FIRST = 0u - 550, TCN_KEYDOWN = TCN_FIRST - 0, TCN_SELCHANGE = TCN_FIRST - 1,
               TCN_SELCHANGING = TCN_FIRST - 2, TCN_FOCUSCHANGE = TCN_FIRST - 4;
// clang-format on

struct TCITEMW {
    UINT mask = 0;
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    LPWSTR pszText = nullptr;
    int cchTextMax = 0;
    int iImage = -1;
    LPARAM lParam = 0;
};
using TCITEM = TCITEMW;

struct TCHITTESTINFO {
    POINT pt;
    UINT flags = 0;
};

struct NMTCKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};

// --- Property sheets -------------------------------------------------------------------------

struct PSP;
using HPROPSHEETPAGE = PSP*;
struct PROPSHEETPAGEW;
using LPFNPSPCALLBACKW = UINT (*)(HWND, UINT msg, PROPSHEETPAGEW* page);
using PFNPROPSHEETCALLBACK = int (*)(HWND sheet, UINT msg, LPARAM lParam);

// clang-format off
constexpr DWORD PSP_DEFAULT = 0x0, PSP_DLGINDIRECT = 0x1, PSP_USEHICON = 0x2, PSP_USEICONID = 0x4,
                PSP_USETITLE = 0x8, PSP_RTLREADING = 0x10, PSP_HASHELP = 0x20, PSP_USEREFPARENT = 0x40,
                PSP_USECALLBACK = 0x80, PSP_PREMATURE = 0x400;
constexpr UINT PSPCB_ADDREF = 0, PSPCB_RELEASE = 1, PSPCB_CREATE = 2;
constexpr DWORD PSH_DEFAULT = 0x0, PSH_PROPTITLE = 0x1, PSH_USEHICON = 0x2, PSH_USEICONID = 0x4,
                PSH_PROPSHEETPAGE = 0x8, PSH_WIZARD = 0x20, PSH_USEPSTARTPAGE = 0x40, PSH_NOAPPLYNOW = 0x80,
                PSH_USECALLBACK = 0x100, PSH_HASHELP = 0x200, PSH_MODELESS = 0x400, PSH_RTLREADING = 0x800,
                PSH_NOCONTEXTHELP = 0x02000000;
constexpr UINT PSCB_INITIALIZED = 1, PSCB_PRECREATE = 2;
constexpr UINT PSN_FIRST = 0u - 200, PSN_SETACTIVE = PSN_FIRST - 0, PSN_KILLACTIVE = PSN_FIRST - 1,
               PSN_APPLY = PSN_FIRST - 2, PSN_RESET = PSN_FIRST - 3, PSN_HELP = PSN_FIRST - 5,
               PSN_QUERYCANCEL = PSN_FIRST - 9;
constexpr LRESULT PSNRET_NOERROR = 0, PSNRET_INVALID = 1, PSNRET_INVALID_NOCHANGEPAGE = 2,
                  PSNRET_MESSAGEHANDLED = 3;
constexpr UINT PSM_SETCURSEL = WM_USER + 101, PSM_REMOVEPAGE = WM_USER + 102, PSM_ADDPAGE = WM_USER + 103,
               PSM_CHANGED = WM_USER + 104, PSM_UNCHANGED = WM_USER + 109, PSM_APPLY = WM_USER + 110,
               PSM_PRESSBUTTON = WM_USER + 113, PSM_GETTABCONTROL = WM_USER + 116,
               PSM_ISDIALOGMESSAGE = WM_USER + 117, PSM_GETCURRENTPAGEHWND = WM_USER + 118,
               PSM_SETTITLEW = WM_USER + 120, PSM_SETTITLE = PSM_SETTITLEW;
constexpr WPARAM PSBTN_BACK = 0, PSBTN_NEXT = 1, PSBTN_FINISH = 2, PSBTN_OK = 3, PSBTN_APPLYNOW = 4,
                 PSBTN_CANCEL = 5, PSBTN_HELP = 6;
constexpr int ID_PSTABCONTROL = 0x3020, ID_APPLY_NOW = 0x3021;
// clang-format on

struct PROPSHEETPAGEW {
    DWORD dwSize = sizeof(PROPSHEETPAGEW);
    DWORD dwFlags = 0;
    HINSTANCE hInstance = nullptr;
    union {
        LPCWSTR pszTemplate = nullptr;
        const void* pResource; // with PSP_DLGINDIRECT: a dialog template in memory
    };
    union {
        HICON hIcon = nullptr;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszTitle = nullptr; // with PSP_USETITLE: a text or a string resource id
    DLGPROC pfnDlgProc = nullptr;
    LPARAM lParam = 0;
    LPFNPSPCALLBACKW pfnCallback = nullptr;
    UINT* pcRefParent = nullptr;
};
using LPCPROPSHEETPAGEW = const PROPSHEETPAGEW*;
using PROPSHEETPAGE = PROPSHEETPAGEW;

struct PROPSHEETHEADERW {
    DWORD dwSize = sizeof(PROPSHEETHEADERW);
    DWORD dwFlags = 0;
    HWND hwndParent = nullptr;
    HINSTANCE hInstance = nullptr;
    union {
        HICON hIcon = nullptr;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszCaption = nullptr;
    UINT nPages = 0;
    union {
        UINT nStartPage = 0;
        LPCWSTR pStartPage; // with PSH_USEPSTARTPAGE: the start page's title
    };
    union {
        LPCPROPSHEETPAGEW ppsp = nullptr; // with PSH_PROPSHEETPAGE
        HPROPSHEETPAGE* phpage;
    };
    PFNPROPSHEETCALLBACK pfnCallback = nullptr;
};
using PROPSHEETHEADER = PROPSHEETHEADERW;

// WM_NOTIFY's record for PSN_*: hdr.hwndFrom is the sheet; lParam as the order above says.
struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam = 0;
};

// A page from its record (copied with the caller's fields after it; dwSize at least the
// record's size and at most 64 KiB): null for a bad record or a template that cannot be read.
// PSP_USECALLBACK calls PSPCB_ADDREF now and PSPCB_RELEASE when the page goes.
HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page);
// For a page no sheet holds (a sheet destroys its own).
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Modal: 1, 0 or -1 as above. Modeless: the sheet's window, or null. The header's pages belong
// to the sheet from now on, also when it fails.
INT_PTR PropertySheetW(const PROPSHEETHEADERW* header);
