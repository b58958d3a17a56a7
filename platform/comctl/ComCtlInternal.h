#pragma once
// Helpers the common controls share: their notices to the parent and the custom-draw stages.

#include "platform/comctl/CommCtrl.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/ControlMessages.h"

namespace comctl_detail {

inline int ControlId(HWND h) {
    return int(GetWindowLongPtrW(h, GWLP_ID));
}

// Fills the header and sends WM_NOTIFY to `to` (the parent when null); the answer.
inline LRESULT Notify(HWND from, NMHDR& hdr, UINT code, HWND to = nullptr) {
    hdr.hwndFrom = from;
    hdr.idFrom = UINT_PTR(ControlId(from));
    hdr.code = code;
    if (!to) to = GetParent(from);
    return to ? SendMessageW(to, WM_NOTIFY, WPARAM(hdr.idFrom), reinterpret_cast<LPARAM>(&hdr)) : 0;
}

// One NM_CUSTOMDRAW stage; the parent's CDRF_* answer.
inline LRESULT CustomDraw(HWND from, HDC dc, DWORD stage, const RECT& rc, DWORD_PTR item = 0,
                          UINT state = 0) {
    NMCUSTOMDRAW cd;
    cd.dwDrawStage = stage;
    cd.hdc = dc;
    cd.rc = rc;
    cd.dwItemSpec = item;
    cd.uItemState = state;
    return Notify(from, cd.hdr, NM_CUSTOMDRAW);
}

// The font WM_SETFONT gave a control, else the message font of the system.
HFONT ControlFont(HFONT set);

// A control's record in its window's extra bytes: made at WM_NCCREATE, freed at WM_NCDESTROY.
template <class Rec> Rec* RecordOf(HWND h) {
    return reinterpret_cast<Rec*>(GetWindowLongPtrW(h, 0));
}
template <class Rec> void MakeRecord(HWND h) {
    SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new Rec));
}
template <class Rec> void FreeRecord(HWND h) {
    Rec* r = RecordOf<Rec>(h);
    SetWindowLongPtrW(h, 0, 0);
    delete r;
}

// The start of a control's window procedure: the record made at WM_NCCREATE and freed at
// WM_NCDESTROY, and any message while there is no record, go to DefWindowProcW. Null when the
// message was answered so (the answer in *result), else the record for the procedure's own cases.
template <class Rec> Rec* RecordFor(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    if (msg == WM_NCCREATE)
        MakeRecord<Rec>(h);
    else if (msg == WM_NCDESTROY)
        FreeRecord<Rec>(h);
    else if (Rec* r = RecordOf<Rec>(h))
        return r;
    *result = DefWindowProcW(h, msg, wp, lp);
    return nullptr;
}

// WM_PAINT (with a DC of its own unless wParam brings one) and WM_PRINTCLIENT: paint(dc).
template <class Paint> LRESULT PaintMessage(HWND h, UINT msg, WPARAM wp, Paint&& paint) {
    PAINTSTRUCT ps;
    const bool own = msg == WM_PAINT && !wp;
    HDC dc = own ? BeginPaint(h, &ps) : reinterpret_cast<HDC>(wp);
    paint(dc);
    if (own) EndPaint(h, &ps);
    return 0;
}

} // namespace comctl_detail
