// The list view's painter: rows, cells, check boxes, images and the focus frame.

#include "runtime/controls/VUX.ListView.h"

#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.Internal.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.ListView.Internal.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Forms.h"

#include <algorithm>

// Paints the rows of the list into a device context, one piece at a time, as the table's
// DrawContent asks for them. DrawLine splits a row into the columns that meet the clip box, and
// each cell passes through InternalDrawCell, DrawCellText and InternalDrawCellText. Along the way
// the control's DoDrawLine, DoDrawCellBackground, DoGetCellStyle and DoDrawCell get their turn and
// can replace or adjust the drawing. Headers and footers cut themselves out of the clip region, so
// the order of calls within a paint matters.
ZOLV_CLASS_IMPL(TVUXListViewPainter)

// ---- Painter ----

TVUXListViewPainter::TVUXListViewPainter(TVUXCustomListView* listView)
    : TVUXListViewSubComponent(listView), lv_(listView) {}

void TVUXListViewPainter::DrawSizeGripArea(HDC dc, const TRect& r) {
    lv_->StyleScrollBar()->DrawSizeGripArea(dc, r);
}

// Also called for the filler rows below the last item, so row can be past the end of the list.
void TVUXListViewPainter::DrawLineBackground(HDC dc, const TRect& r, Integer row) {
    acFillRect(dc, r, lv_->GetItemColor(row));
}

void TVUXListViewPainter::DrawLineSeparator(HDC dc, const TRect& r, Integer) {
    if (lv_->OptionsView()->Cells().Contains(vlcHorz))
        acDrawFrameEx(dc, r, lv_->StyleTable()->GetColor(0), acBorder(mBottom));
}

void TVUXListViewPainter::DrawCellsVertical(HDC dc) {
    if (!lv_->OptionsView()->Cells().Contains(vlcVert)) return;
    TVUXListViewColumnBarViewInfo* bar = lv_->ColumnsViewInfo();
    const TRect area = lv_->ViewInfo()->RowsArea;
    const TColor c = lv_->StyleTable()->GetColor(0);
    for (Integer i = 0; i < bar->GetColumnsViewInfoCount(); ++i) {
        const TRect b = bar->GetColumnViewInfo(i)->Bounds;
        // The line takes the last pixel inside the column: a right edge at 120 fills x 119. It
        // spans the whole rows area, including the space below the last item.
        acFillRect(dc, TRect(b.Right - 1, area.Top, b.Right, area.Bottom), c);
    }
}

void TVUXListViewPainter::DrawLineHeader(HDC dc, const TRect& R, TVUXListViewItem* item) {
    if (!item->Group() || acRectIsEmpty(R)) return;
    TRect r = R;
    // One pixel higher, so the header's top border falls on the bottom line of the row above
    // instead of doubling it.
    r.Top -= 1;
    lv_->StyleTable()->DrawGroupHeader(dc, r, acBorder(mTop) | acBorder(mBottom));
    TRect caption = R;
    if (lv_->OptionsView()->CheckBoxes()) {
        const TRect box = lv_->ItemsViewInfo()->GetCheckBoxRect(R);
        // The check box is drawn with two states here, so a group that is neither fully checked
        // nor unchecked appears checked.
        DrawCheckBox(dc, box, item->Group()->GetCheckBoxState() != cbUnchecked, lv_->Enabled());
        if (!acRectIsEmpty(box)) caption.Left = box.Right;
    }
    caption = acRectInflate(caption, -4, -1);
    {
        TVUXFont* font = lv_->StyleTable()->GroupHeaderFont();
        vux::listview::FontScope scope(dc, font->CreateHandle());
        SetTextColor(dc, ColorToRGB(font->GetColor()));
        SetBkMode(dc, TRANSPARENT);
        WideTextDraw(dc, item->Group()->Caption(), caption, taLeftJustify, taVerticalCenter, false);
    }
    // DrawCellsVertical runs after all rows and would otherwise draw its column lines across the
    // header.
    MyExcludeFromClipRegion(dc, r);
}

void TVUXListViewPainter::DrawLineFooter(HDC dc, const TRect& r, TVUXListViewItem*) {
    if (acRectIsEmpty(r)) return;
    acFillRect(dc, r, lv_->StyleTable()->GetColor(5));
    MyExcludeFromClipRegion(dc, r);
}

void TVUXListViewPainter::PrepareCanvasForLine(HDC dc, Integer row) {
    SelectObject(dc, lv_->Font()->Handle());
    SetTextColor(dc, ColorToRGB(lv_->GetItemColorText(row)));
    SetBkMode(dc, TRANSPARENT);
}

void TVUXListViewPainter::DrawLine(HDC dc, const TRect& R, Integer row) {
    TVUXListViewItem* item = lv_->Items()->GetItem(row);
    TRect r = R;
    lv_->DoDrawLine(dc, r, row, item);
    // DoDrawLine has already had the row; an empty rectangle at this point ends the line without
    // the standard drawing.
    if (acRectIsEmpty(r)) return;
    // Set up after DoDrawLine, so a font or colour selected there does not carry over into the
    // cells.
    PrepareCanvasForLine(dc, row);
    // Without columns the row is a single cell that shows string 0.
    if (lv_->GetColumns()->Count() == 0) {
        InternalDrawCellSingleColumn(dc, item, R, row);
        return;
    }
    TVUXListViewColumnBarViewInfo* bar = lv_->ColumnsViewInfo();
    RECT clip;
    GetClipBox(dc, &clip);
    const TRect clipBox = FromRECT(clip);
    for (Integer i = 0; i < bar->GetColumnsViewInfoCount(); ++i) {
        TVUXListViewColumnViewInfo* part = bar->GetColumnViewInfo(i);
        const TRect cell = part->GetCellRect(R);
        TRect x;
        // Columns scrolled out of view or outside the area being repainted cost no drawing.
        if (!vux::listview::Intersect(x, cell, clipBox)) continue;
        // Restores the context after each cell; without it the clip regions of successive cells
        // would intersect and leave nothing to draw in.
        vux::graphics::SavedDC saved(dc);
        PrepareCanvasForLine(dc, row);
        MyIntersectClipRegion(dc, cell);
        InternalDrawCell(dc, item, part, row, cell);
    }
}

void TVUXListViewPainter::InternalDrawCell(HDC dc, TVUXListViewItem* item, TVUXListViewColumnViewInfo* part,
                                           Integer row, const TRect& cell) {
    const Integer column = part->Column->Index();
    lv_->DoDrawCellBackground(cell, row, column);
    if (part->GetIsFirst()) {
        DrawCheckBox(dc, item->GetCheckBoxRect(), item->Checked(), lv_->Enabled() && item->CheckEnabled());
        DrawCellImage(dc, item);
    }
    // For the first column the left margin already includes the check box and a left-aligned
    // image, so the text starts after them.
    DrawCellText(dc, row, acRectContent(cell, part->GetTextExtends()), column, item);
}

void TVUXListViewPainter::InternalDrawCellSingleColumn(HDC dc, TVUXListViewItem* item, const TRect& r,
                                                       Integer) {
    DrawCheckBox(dc, item->GetCheckBoxRect(), item->Checked(), lv_->Enabled() && item->CheckEnabled());
    DrawCellImage(dc, item);
    const bool highlight = lv_->GetIncSearching() && item == lv_->FocusedItem() &&
                           lv_->OptionsBehavior()->IncrementalSearchColumnIndex == 0;
    InternalDrawCellText(dc, item->GetString(0), taLeftJustify,
                         acRectContent(r, lv_->ItemsViewInfo()->TextExtendsFirst), highlight);
}

void TVUXListViewPainter::DrawCellText(HDC dc, Integer row, const TRect& r, Integer column,
                                       TVUXListViewItem* item) {
    TAlignment alignment =
        lv_->GetColumns()->IsValid(column) ? lv_->GetColumns()->GetItem(column)->TextAlign() : taLeftJustify;
    TFontStyles style = lv_->Font()->Style();
    const TFontStyles original = style;
    // Has to come before the text is drawn, as it can change both the font style and the
    // alignment. DoDrawCell returning true then means that the cell is finished.
    lv_->DoGetCellStyle(style, row, column, alignment);
    if (lv_->DoDrawCell(r, row, column)) return;
    const bool highlight = lv_->GetIncSearching() && item == lv_->FocusedItem() &&
                           column == lv_->OptionsBehavior()->IncrementalSearchColumnIndex;
    // A separate font is made just for cells whose style was changed; the others use the one
    // PrepareCanvasForLine selected.
    if (style != original) {
        vux::listview::FontScope scope(dc, lv_->CreateCellFont(style));
        InternalDrawCellText(dc, item->GetString(column), alignment, r, highlight);
    } else
        InternalDrawCellText(dc, item->GetString(column), alignment, r, highlight);
}

void TVUXListViewPainter::InternalDrawCellText(HDC dc, const UnicodeString& text, TAlignment alignment,
                                               const TRect& r, bool highlight) {
    if (highlight) {
        // The search matches the start of a cell, so the highlight runs from character 0 over the
        // length of the typed text: "ab" marks the first two.
        const Integer n = static_cast<Integer>(lv_->Navigation()->IncrementalSearchText().size());
        WideTextDrawHighlight(dc, text, r, alignment, taVerticalCenter, true, 0, n,
                              lv_->StyleTable()->GetColor(3), lv_->StyleTable()->GetColor(4));
    } else
        WideTextDraw(dc, text, r, alignment, taVerticalCenter, true);
}

void TVUXListViewPainter::DrawCheckBox(HDC dc, const TRect& r, bool checked, bool enabled) {
    // An empty rectangle is how the layout says that there is no check box.
    if (acRectIsEmpty(r)) return;
    lv_->StyleCheckBox()->Draw(dc, r, enabled ? msbsNormal : msbsDisabled, checked ? cbChecked : cbUnchecked);
}

void TVUXListViewPainter::DrawCellImage(HDC dc, TVUXListViewItem* item) {
    const TRect r = item->GetImageRect();
    TCustomImageList* images = lv_->OptionsContent()->Images();
    if (acRectIsEmpty(r) || !images) return;
    TCanvas canvas;
    canvas.SetHandle(dc);
    images->Draw(&canvas, r.Left, r.Top, item->ImageIndex(), true);
    // The context belongs to the caller, so it is detached before the local canvas is destroyed.
    canvas.SetHandle(nullptr);
}
