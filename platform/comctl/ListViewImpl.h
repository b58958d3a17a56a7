#pragma once
// The report list view's record and the pieces its message unit and its painting unit share.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/comctl/ComCtlInternal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace listview {

struct Cell {
    std::u16string text;
    bool callback = false; // LPSTR_TEXTCALLBACKW: asked of the parent each time
    int image = I_IMAGENONE;
};

struct Item {
    std::vector<Cell> cells; // [0] is the item's label; sub-items after it
    UINT state = 0;
    LPARAM lParam = 0;
    int image = I_IMAGENONE;
    int indent = 0;
};

struct Column {
    int fmt = LVCFMT_LEFT;
    int width = 0;
    std::u16string text;
    int subItem = 0;
    int image = -1;
};

struct Rec {
    std::vector<Item> items;
    std::vector<Column> columns;
    HWND header = nullptr;
    DWORD exStyle = 0;
    HIMAGELIST images[3] = {};
    COLORREF bk, text, textBk;
    HFONT font = nullptr;
    int rowHeight = 16;
    int ownerRowHeight = 0; // WM_MEASUREITEM's answer for owner-drawn rows
    int top = 0;            // the first row shown
    int scrollX = 0;        // pixels scrolled to the right
    int mark = -1;          // the selection mark: where shift-extended ranges start
    bool sorting = false;   // a sort's comparisons are running: the rows must not change
    bool syncingHeader = false;
    // Mouse: the button went down on this row (NM_CLICK on the way up) at this point.
    int pressed = -1;
    POINT pressedAt{};
    bool editOnRelease = false; // the click hit the focused, selected row of a focused list
    // The label being edited.
    HWND edit = nullptr;
    int editItem = -1;
    bool ending = false;
    // Typed letters select the next row whose label starts with them.
    std::u16string typed;
    std::uint64_t typedAt = 0;
};

Rec* RecOf(HWND h);
DWORD StyleOf(HWND h);
int Count(const Rec* r);
int HeaderHeight(const Rec* r);
int TotalWidth(const Rec* r);
// Rows that fit wholly below the header (at least one).
int PerPage(HWND h, const Rec* r);
void UpdateScrollBars(HWND h, Rec* r);
// Row metrics from the font and the small images.
void Measure(HWND h, Rec* r);
// Places the header at the top, shifted by the horizontal scroll.
void LayoutHeader(HWND h, Rec* r);

// Client rectangles, as LVM_GETITEMRECT / LVM_GETSUBITEMRECT give them.
RECT RowRect(HWND h, const Rec* r, int i);
RECT ColumnSpan(const Rec* r, int column); // x from the list's left edge, without the scroll
RECT ItemPart(HWND h, const Rec* r, int i, int code);
RECT SubItemRect(HWND h, const Rec* r, int i, int column, int code);
LVHITTESTINFO HitTest(HWND h, const Rec* r, POINT p, bool subItem);

// A cell's text, asking the parent (LVN_GETDISPINFOW) for a callback text.
std::u16string CellText(HWND h, Rec* r, int i, int column);
int ItemImage(HWND h, Rec* r, int i);

void Paint(HWND h, HDC dc, Rec* r);
void InvalidateRow(HWND h, const Rec* r, int i);

} // namespace listview
