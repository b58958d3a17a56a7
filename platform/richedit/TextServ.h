#pragma once
// The windowless rich-text engine: the text services (ITextServices) that a host object
// (ITextHost) runs inside its own window or device context, with the platform's interface
// identifiers and slot order. The library answers LoadLibraryW("msftedit.dll") and exports
// CreateTextServices and the identifiers IID_ITextServices, IID_ITextHost and IID_ITextHost2 by
// name, as the platform's library does.
//
// The text services keep a plain pointer to their host (no reference): the host owns them and
// outlives them. An object is used on one thread at a time, its host's; Pango state is that
// thread's (the graphics layer's text engine).

#include "platform/com/OleAuto.h"
#include "platform/richedit/RichEdit.h"

struct HIMC__;
using HIMC = HIMC__*;

enum TXTBACKSTYLE { TXTBACK_TRANSPARENT = 0, TXTBACK_OPAQUE = 1 };

enum TXTHITRESULT {
    TXTHITRESULT_NOHIT = 0,
    TXTHITRESULT_TRANSPARENT = 1,
    TXTHITRESULT_CLOSE = 2,
    TXTHITRESULT_HIT = 3
};

// Natural size modes (TxGetNaturalSize).
constexpr DWORD TXTNS_FITTOCONTENT2 = 0, TXTNS_FITTOCONTENT = 1, TXTNS_ROUNDTOLINE = 2,
                TXTNS_FITTOCONTENT3 = 3, TXTNS_FITTOCONTENTWSP = 4, TXTNS_INCLUDELASTLINE = 0x40000000,
                TXTNS_EMU = 0x80000000;

// Views of TxDraw: the active one draws at the current scroll position, the inactive one from
// the start of the text.
constexpr LONG TXTVIEW_ACTIVE = 0, TXTVIEW_INACTIVE = -1;

// Property bits (TxGetPropertyBits, OnTxPropertyBitsChange).
constexpr DWORD TXTBIT_RICHTEXT = 0x1, TXTBIT_MULTILINE = 0x2, TXTBIT_READONLY = 0x4,
                TXTBIT_SHOWACCELERATOR = 0x8, TXTBIT_USEPASSWORD = 0x10, TXTBIT_HIDESELECTION = 0x20,
                TXTBIT_SAVESELECTION = 0x40, TXTBIT_AUTOWORDSEL = 0x80, TXTBIT_VERTICAL = 0x100,
                TXTBIT_SELBARCHANGE = 0x200, TXTBIT_WORDWRAP = 0x400, TXTBIT_ALLOWBEEP = 0x800,
                TXTBIT_DISABLEDRAG = 0x1000, TXTBIT_VIEWINSETCHANGE = 0x2000, TXTBIT_BACKSTYLECHANGE = 0x4000,
                TXTBIT_MAXLENGTHCHANGE = 0x8000, TXTBIT_SCROLLBARCHANGE = 0x10000,
                TXTBIT_CHARFORMATCHANGE = 0x20000, TXTBIT_PARAFORMATCHANGE = 0x40000,
                TXTBIT_EXTENTCHANGE = 0x80000, TXTBIT_CLIENTRECTCHANGE = 0x100000,
                TXTBIT_USECURRENTBKG = 0x200000;

// What the engine asks of the window (or device context) it runs in, in this slot order.
struct ITextHost : IUnknown {
    ZOLV_INTERFACE(ITextHost, "{C5BDD8D0-D26E-11CE-A89E-00AA006CADC5}")
    virtual HDC TxGetDC() = 0;
    virtual INT TxReleaseDC(HDC dc) = 0;
    virtual BOOL TxShowScrollBar(INT bar, BOOL show) = 0;
    virtual BOOL TxEnableScrollBar(INT flags, INT arrows) = 0;
    virtual BOOL TxSetScrollRange(INT bar, LONG minPos, INT maxPos, BOOL redraw) = 0;
    virtual BOOL TxSetScrollPos(INT bar, INT pos, BOOL redraw) = 0;
    virtual void TxInvalidateRect(const RECT* rect, BOOL mode) = 0;
    virtual void TxViewChange(BOOL update) = 0;
    virtual BOOL TxCreateCaret(HBITMAP bitmap, INT width, INT height) = 0;
    virtual BOOL TxShowCaret(BOOL show) = 0;
    virtual BOOL TxSetCaretPos(INT x, INT y) = 0;
    virtual BOOL TxSetTimer(UINT id, UINT timeout) = 0;
    virtual void TxKillTimer(UINT id) = 0;
    virtual void TxScrollWindowEx(INT dx, INT dy, const RECT* scroll, const RECT* clip, HRGN update,
                                  RECT* updateRect, UINT flags) = 0;
    virtual void TxSetCapture(BOOL capture) = 0;
    virtual void TxSetFocus() = 0;
    virtual void TxSetCursor(HCURSOR cursor, BOOL text) = 0;
    virtual BOOL TxScreenToClient(POINT* pt) = 0;
    virtual BOOL TxClientToScreen(POINT* pt) = 0;
    virtual HRESULT TxActivate(LONG* oldState) = 0;
    virtual HRESULT TxDeactivate(LONG newState) = 0;
    virtual HRESULT TxGetClientRect(RECT* rect) = 0;
    // In HIMETRIC.
    virtual HRESULT TxGetViewInset(RECT* inset) = 0;
    // A CHARFORMATW or CHARFORMAT2W (by its cbSize).
    virtual HRESULT TxGetCharFormat(const CHARFORMATW** format) = 0;
    // A PARAFORMAT or PARAFORMAT2 (by its cbSize).
    virtual HRESULT TxGetParaFormat(const PARAFORMAT** format) = 0;
    virtual COLORREF TxGetSysColor(int index) = 0;
    virtual HRESULT TxGetBackStyle(TXTBACKSTYLE* style) = 0;
    virtual HRESULT TxGetMaxLength(DWORD* length) = 0;
    virtual HRESULT TxGetScrollBars(DWORD* scrollBars) = 0;
    virtual HRESULT TxGetPasswordChar(WCHAR* ch) = 0;
    virtual HRESULT TxGetAcceleratorPos(LONG* cp) = 0;
    // In HIMETRIC.
    virtual HRESULT TxGetExtent(SIZEL* extent) = 0;
    virtual HRESULT OnTxCharFormatChange(const CHARFORMATW* format) = 0;
    virtual HRESULT OnTxParaFormatChange(const PARAFORMAT* format) = 0;
    virtual HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) = 0;
    virtual HRESULT TxNotify(DWORD code, void* data) = 0;
    virtual HIMC TxImmGetContext() = 0;
    virtual void TxImmReleaseContext(HIMC context) = 0;
    virtual HRESULT TxGetSelectionBarWidth(LONG* width) = 0;
};

// The engine.
struct ITextServices : IUnknown {
    ZOLV_INTERFACE(ITextServices, "{8D33F740-CF58-11CE-A89D-00AA006CADC5}")
    // S_OK with the message's answer in *result; S_FALSE for a message the engine does not handle
    // (a windowed host then gives it to its default window procedure), *result 0.
    virtual HRESULT TxSendMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
    virtual HRESULT TxDraw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC dc,
                           HDC targetDC, LPCRECTL bounds, LPCRECTL metafileBounds, RECT* update,
                           BOOL (*cont)(DWORD), DWORD contParam, LONG viewId) = 0;
    virtual HRESULT TxGetHScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) = 0;
    virtual HRESULT TxGetVScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) = 0;
    virtual HRESULT OnTxSetCursor(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC dc,
                                  HDC targetDC, const RECT* client, INT x, INT y) = 0;
    virtual HRESULT TxQueryHitPoint(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target,
                                    HDC dc, HDC targetDC, const RECT* client, INT x, INT y, DWORD* hit) = 0;
    virtual HRESULT OnTxInPlaceActivate(const RECT* client) = 0;
    virtual HRESULT OnTxInPlaceDeactivate() = 0;
    virtual HRESULT OnTxUIActivate() = 0;
    virtual HRESULT OnTxUIDeactivate() = 0;
    virtual HRESULT TxGetText(BSTR* text) = 0;
    virtual HRESULT TxSetText(LPCWSTR text) = 0;
    virtual HRESULT TxGetCurTargetX(LONG* x) = 0;
    virtual HRESULT TxGetBaseLinePos(LONG* baseline) = 0;
    // *width in and out and *height out in the logical units of dc.
    virtual HRESULT TxGetNaturalSize(DWORD aspect, HDC dc, HDC targetDC, DVTARGETDEVICE* target, DWORD mode,
                                     const SIZEL* extent, LONG* width, LONG* height) = 0;
    virtual HRESULT TxGetDropTarget(IDropTarget** target) = 0;
    virtual HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) = 0;
    virtual HRESULT TxGetCachedSize(DWORD* width, DWORD* height) = 0;
};

extern "C" {
extern const TGUID IID_ITextServices;
extern const TGUID IID_ITextHost;
extern const TGUID IID_ITextHost2;

// Makes text services for the host. With `outer` the object is aggregated and *object is its
// inner IUnknown; otherwise *object answers ITextServices, ITextDocument and IUnknown. The host
// is asked for its formats and properties now.
HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** object);
}
using PCreateTextServices = HRESULT (*)(IUnknown*, ITextHost*, IUnknown**);
