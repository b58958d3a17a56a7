/*
 * Puts a filter button into the header of columns that can filter and runs the check list it
 * opens. A left press on the button goes from the column bar's hit test to ShowPopup, which keeps
 * one popup for the whole table and refills it from the pressed column. The ticks in the list are
 * a working copy: Fill reads them from the column's values and only ApplyClick writes them back,
 * then has the table rebuild its rows. The popup is resized by its right and bottom edges, which
 * takes both the form and the face laid over it.
 */
#include "tools/library/mediagrid/ZOLVMediaGridFilterPopup.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/NumberConv.h"
#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.Styles.h"
#include "tools/library/mediagrid/ZOLVMediaGridDataItem.h"
#include "tools/library/mediagrid/ZOLVMediaGridLocalization.h"
#include "tools/library/mediagrid/ZOLVMediaGridTable.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVMediaGridTableColumnViewInfo)
ZOLV_CLASS_IMPL(TZOLVMediaGridTableColumnBarViewInfo)
ZOLV_CLASS_IMPL(TZOLVMediaGridDataFilterPopupFace)
ZOLV_CLASS_IMPL(TZOLVMediaGridDataFilterPopup)

// --- Header parts ---------------------------------------------------------------------------------

void MediaGridDrawFilterGlyph(HDC dc, const TRect& button, bool active) {
    const TColor color = active ? TColor(0) : TColor(RGB(192, 192, 192));
    // With a 14 pixel button whose left edge is at 100, the square runs from 102 to 112. The bars
    // are then 6, 4 and 2 pixels wide, and the stem is 2 wide and 4 high.
    const Integer left = button.Left + (button.Width() - 10) / 2;
    const Integer top = button.Top + (button.Height() - 10) / 2;
    const Integer right = left + 10;
    // A funnel: three bars narrowing by a pixel a side, then a stem.
    for (Integer row = 1; row <= 3; ++row)
        acFillRect(dc, TRect(left + row + 1, top + row, right - row - 1, top + row + 1), color);
    acFillRect(dc, TRect(left + 4, top + 4, right - 4, top + 8), color);
}

TZOLVMediaGridDataColumn* TZOLVMediaGridTableColumnViewInfo::DataColumn() const {
    auto* column = dynamic_cast<TZOLVMediaGridTableColumn*>(Column);
    return column ? column->DataColumn : nullptr;
}

// The inherited layout comes first, since its text and sort rectangles are then cut back to make
// room. The button is emptied before the test, so a column that stops filtering loses its old
// button.
void TZOLVMediaGridTableColumnViewInfo::CalculateContentRects(const TRect& bounds, bool hasCheckBox) {
    TVUXListViewColumnViewInfo::CalculateContentRects(bounds, hasCheckBox);
    FilterButtonRect = TRect();
    TZOLVMediaGridDataColumn* data = DataColumn();
    if (!data || !data->CanFilter) return;
    const TRect content = acRectInflate(bounds, -2);
    FilterButtonRect =
        TRect(content.Right - ButtonSize, content.Top, content.Right, content.Top + ButtonSize);
    // With bounds ending at 100, the content ends at 98 and the button covers 84 to 98. The text
    // may run to 86, because the glyph starts two pixels inside the button. Sort marks move left
    // by 98 - 82 = 16.
    TextRect.Right = std::min(TextRect.Right, FilterButtonRect.Left + 2);
    // The sort mark moves left of the button.
    const Integer shift = content.Right - (FilterButtonRect.Left - 2);
    if (!SortArrowRect.IsEmpty()) SortArrowRect = acRectOffset(SortArrowRect, -shift, 0);
    if (!SortNumberRect.IsEmpty()) SortNumberRect = acRectOffset(SortNumberRect, -shift, 0);
}

// Runs after the inherited test so that a point on the button overrides the kind of hit found
// there; the column index in info stays as the inherited test left it.
void TZOLVMediaGridTableColumnViewInfo::CalculateHitTest(TVUXListViewHitTestInfo& info) {
    TVUXListViewColumnViewInfo::CalculateHitTest(info);
    if (FilterButtonRect.Contains(info.Point)) info.HitKind = lvhtColumnFilterButton;
}

void TZOLVMediaGridTableColumnViewInfo::Draw(HDC dc) {
    TVUXListViewColumnViewInfo::Draw(dc);
    if (FilterButtonRect.IsEmpty()) return;
    TZOLVMediaGridDataColumn* data = DataColumn();
    MediaGridDrawFilterGlyph(dc, FilterButtonRect, data && data->Filter != nullptr);
}

TZOLVMediaGridTableColumnBarViewInfo::TZOLVMediaGridTableColumnBarViewInfo(TVUXCustomListView* listView)
    : TVUXListViewColumnBarViewInfo(listView) {}

// Out of line, where the popup class that popup_ deletes is complete.
TZOLVMediaGridTableColumnBarViewInfo::~TZOLVMediaGridTableColumnBarViewInfo() = default;

TVUXListViewColumnViewInfo*
TZOLVMediaGridTableColumnBarViewInfo::CreateColumnViewInfo(TVUXListViewColumn* column) {
    // MouseDown casts the parts it finds to this class, so they must be made here.
    return rtl::New<TZOLVMediaGridTableColumnViewInfo>(this, column);
}

TCursor TZOLVMediaGridTableColumnBarViewInfo::CalculateCursor(Integer X, Integer Y) {
    TVUXListViewHitTestInfo info;
    GetHitTest(TPoint(X, Y), info);
    if (info.HitKind == lvhtColumnFilterButton) return crHandPoint;
    return TVUXListViewColumnBarViewInfo::CalculateCursor(X, Y);
}

void TZOLVMediaGridTableColumnBarViewInfo::MouseDown(TMouseButton button, TShiftState shift, Integer X,
                                                     Integer Y) {
    TVUXListViewHitTestInfo info;
    GetHitTest(TPoint(X, Y), info);
    TVUXListViewColumnViewInfo* part = nullptr;
    // A press on the button returns early, so the inherited header handling does not see it.
    if (button == mbLeft && info.HitKind == lvhtColumnFilterButton && FindColumnViewInfo(info.Index, part)) {
        ShowPopup(static_cast<TZOLVMediaGridTableColumnViewInfo*>(part));
        return;
    }
    TVUXListViewColumnBarViewInfo::MouseDown(button, shift, X, Y);
}

void TZOLVMediaGridTableColumnBarViewInfo::ShowPopup(TZOLVMediaGridTableColumnViewInfo* part) {
    if (!part || !part->DataColumn()) return;
    auto* table = static_cast<TZOLVMediaGridTable*>(lv_);
    // Made on the first press and kept for later ones, whichever column they are on; Show gives it
    // the new column.
    if (!popup_) popup_.reset(rtl::New<TZOLVMediaGridDataFilterPopup>(table));
    const TPoint topLeft = lv_->ClientToScreen(part->Bounds.TopLeft());
    const TPoint bottomRight = lv_->ClientToScreen(part->Bounds.BottomRight());
    popup_->Show(part->DataColumn(), TRect(topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y));
}

// --- Popup ----------------------------------------------------------------------------------------

TZOLVMediaGridDataFilterPopup::TZOLVMediaGridDataFilterPopup(TZOLVMediaGridTable* table)
    : TVUXCustomPopupForm(static_cast<TComponent*>(nullptr)), table_(table) {
    SetDoubleBuffered(true);
    // Resize may run from here on, before the children exist; its null test covers that.
    SetBounds(0, 0, 200, 200);
    face_ = rtl::New<TZOLVMediaGridDataFilterPopupFace>(this, table);
    face_->SetParent(this);
    face_->SetAlign(alClient);
    list_ = rtl::New<TVUXListView>(static_cast<TComponent*>(this));
    list_->SetParent(face_);
    list_->OptionsView()->SetCheckBoxes(true);
    list_->OptionsView()->SetCells({vlcHorz});
    list_->OptionsView()->HotTrackSelection = true;
    list_->OptionsBehavior()->IncrementalSearch = true;
    list_->OptionsBehavior()->CellsHint = true;
    list_->SetStyleSource(table->GetActualStyleSource());
    list_->AddColumn(Localizations()->GetText(mgtValues), 100);
    list_->OnCalculated = TNotifyEvent(this, &TZOLVMediaGridDataFilterPopup::ListCalculated);
    list_->OnDrawCell = TVUXListViewDrawCellEvent(this, &TZOLVMediaGridDataFilterPopup::ListDrawCell);
    list_->OnMouseUp = TMouseEvent(this, &TZOLVMediaGridDataFilterPopup::ListMouseUp);
    apply_ = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    cancel_ = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    for (TVUXButton* button : {apply_, cancel_}) {
        button->SetParent(face_);
        button->SetAnchors({akRight, akBottom});
    }
    apply_->OnClick = TNotifyEvent(this, &TZOLVMediaGridDataFilterPopup::ApplyClick);
    cancel_->OnClick = TNotifyEvent(this, &TZOLVMediaGridDataFilterPopup::CancelClick);
    Constraints()->SetMinWidth(MinWidth);
    Constraints()->SetMinHeight(MinHeight());
    // Lays out the list and buttons now that they exist, and replaces the column's starting width
    // of 100.
    Resize();
}

TZOLVMediaGridDataFilterPopup::~TZOLVMediaGridDataFilterPopup() = default;

// The 32 pixels are the 4 above and 28 below the list that Resize takes off. With 16 pixel items
// the result is 96, which leaves 64 for four items.
Integer TZOLVMediaGridDataFilterPopup::MinHeight() {
    return 4 * list_->OptionsContent()->ItemHeight() + 32;
}

void TZOLVMediaGridDataFilterPopup::CreateParams(TCreateParams& params) {
    TVUXCustomPopupForm::CreateParams(params);
    // Invalidates the whole client area on a change of width or height, not just the newly exposed
    // part.
    params.WindowClass.style |= CS_HREDRAW | CS_VREDRAW;
}

void TZOLVMediaGridDataFilterPopup::Resize() {
    TVUXCustomPopupForm::Resize();
    if (!list_ || !apply_ || !cancel_) return;
    const Integer w = ClientWidth(), h = ClientHeight();
    // In a 200 by 200 client area the list gets 192 by 168, Cancel spans 131 to 196 and Apply 62
    // to 127. The margins of 4 at the right and bottom equal SizingBorder, so neither the list nor
    // the buttons cover the sizing strips.
    list_->SetBounds(4, 4, std::max(w - 8, 0), std::max(h - 4 - 28, 0));
    cancel_->SetBounds(w - 69, h - 24, 65, 20);
    apply_->SetBounds(w - 69 - 69, h - 24, 65, 20);
    UpdateColumnWidth();
}

void TZOLVMediaGridDataFilterPopup::UpdateColumnWidth() {
    // Room for a vertical scroll bar is kept whether or not one is showing. A list 192 wide with a
    // 17 pixel bar gives a column of 167, and a very narrow list still gets 16.
    if (list_->GetColumns()->Count() > 0)
        list_->GetColumns()->GetItem(0)->SetWidth(
            std::max(list_->Width() - GetSystemMetrics(SM_CXVSCROLL) - 8, 16));
}

// Both edges meet in the corner, so it is tested first. With a client width of 200 the right strip
// starts at 196. The hit codes are nonzero, which lets callers read 0 as no strip.
Integer TZOLVMediaGridDataFilterPopup::SizingHitTest(const TPoint& p) {
    const bool right = p.X >= ClientWidth() - SizingBorder;
    const bool bottom = p.Y >= ClientHeight() - SizingBorder;
    if (right && bottom) return HTBOTTOMRIGHT;
    if (right) return HTRIGHT;
    if (bottom) return HTBOTTOM;
    return 0;
}

void TZOLVMediaGridDataFilterPopup::Dispatch(TMessage& message) {
    if (message.Msg == WM_NCHITTEST) {
        TVUXCustomPopupForm::Dispatch(message);
        // Screen coordinates are signed: left of the main monitor X is negative, and without the
        // cast to short -10 would read as 65526.
        const TPoint p = ScreenToClient(TPoint(short(LOWORD(message.LParam)), short(HIWORD(message.LParam))));
        if (const Integer hit = SizingHitTest(p)) message.Result = hit;
        return;
    }
    TVUXCustomPopupForm::Dispatch(message);
}

TZOLVMediaGridDataFilterPopupFace::TZOLVMediaGridDataFilterPopupFace(TZOLVMediaGridDataFilterPopup* popup,
                                                                     TZOLVMediaGridTable* table)
    : TCustomControl(popup), popup_(popup), table_(table) {
    controlStyle_ += csAcceptsControls;
}

void TZOLVMediaGridDataFilterPopupFace::Paint() {
    HDC dc = Canvas()->Handle();
    // Without a style source the face is plain white with a grey frame.
    TVUXStyleSource* source = table_->GetActualStyleSource();
    const TRect r(0, 0, Width(), Height());
    acFillRect(dc, r, source ? source->StyleContent()->GetColor(2) : clWhite);
    acDrawFrame(dc, r, source ? source->StyleContent()->GetColor(0) : clGray);
}

void TZOLVMediaGridDataFilterPopupFace::Dispatch(TMessage& message) {
    if (message.Msg == WM_NCHITTEST) {
        const TPoint p =
            popup_->ScreenToClient(TPoint(short(LOWORD(message.LParam)), short(HIWORD(message.LParam))));
        // The face fills the form and would get the mouse itself. HTTRANSPARENT makes Windows ask
        // the window beneath, and the form then answers with the code from the same SizingHitTest.
        if (popup_->SizingHitTest(p)) {
            message.Result = HTTRANSPARENT;
            return;
        }
    }
    TCustomControl::Dispatch(message);
}

// Leaves the list empty for a null column. Ticks that were changed but not applied are lost here,
// because each item is made anew from its value.
void TZOLVMediaGridDataFilterPopup::Fill(TZOLVMediaGridDataColumn* column) {
    column_ = column;
    list_->BeginUpdate();
    list_->Clear();
    if (column)
        for (Integer i = 0; i < column->Values->Count(); ++i) {
            TZOLVMediaGridDataValue* value = column->Values->GetItem(i);
            TVUXListViewItem* item = list_->Add({column->GetValueText(value)});
            // The item borrows the value; ApplyClick casts Data back, so the column's values must
            // outlive the filled list.
            item->Data = value;
            item->SetChecked(value->IsChecked());
        }
    // Captions are read on each fill, so texts reloaded since the last opening show up.
    apply_->SetCaption(Localizations()->GetText(mgtApply));
    cancel_->SetCaption(Localizations()->GetText(mgtCancel));
    list_->GetColumns()->GetItem(0)->SetCaption(Localizations()->GetText(mgtValues));
    list_->EndUpdate();
    // Sets the state of Apply for the new ticks directly, without waiting for the list's own
    // event.
    ListCalculated(list_);
}

void TZOLVMediaGridDataFilterPopup::Show(TZOLVMediaGridDataColumn* column, const TRect& header) {
    Fill(column);
    // Only the left and bottom edges of the header count; the popup keeps its present size.
    Popup(TRect(header.Left, header.Bottom + 1, header.Left + Width(), header.Bottom + 1 + Height()));
}

// Disables Apply while nothing is ticked, so a choice that would pass no value cannot be applied.
void TZOLVMediaGridDataFilterPopup::ListCalculated(TObject*) {
    // The header's check-all box is unchecked only when no value is checked.
    apply_->SetEnabled(list_->Items()->GetCheckBoxState() != cbUnchecked);
}

// Draws stars for a mark column through the track table's painter and so shares its bitmap cache.
// False means that nothing was drawn here, as for other columns or while the table has no painter.
// Text that is not a number counts as mark 0.
bool TZOLVMediaGridDataFilterPopup::ListDrawCell(TObject*, const TRect& r, Integer item, Integer) {
    if (!dynamic_cast<TZOLVMediaGridDataColumnMark*>(column_)) return false;
    TVUXListViewItem* row = list_->Items()->GetItem(item);
    TZOLVMediaGridTablePainter* painter = table_->TablePainter();
    if (!row || !painter) return false;
    painter->DrawMark(list_->Canvas()->Handle(), r, list_->GetItemColor(item),
                      Integer(StrToIntDef(row->GetString(0), 0)));
    return true;
}

// Lets a click on the row itself change the tick, not only one on the small box.
void TZOLVMediaGridDataFilterPopup::ListMouseUp(TObject*, TMouseButton button, TShiftState, Integer x,
                                                Integer y) {
    if (button != mbLeft) return;
    TVUXListViewHitTestInfo info;
    const Integer index = list_->ViewInfo()->ItemIndexAtPoint(x, y, info);
    // The check box toggles by itself.
    if (index >= 0 && info.HitKind == lvhtItem) list_->Items()->GetItem(index)->ToggleChecked();
}

// The ticks go into the values before Rebuild, which works out the column filters anew and drops
// the rows they exclude.
void TZOLVMediaGridDataFilterPopup::ApplyClick(TObject*) {
    for (Integer i = 0; i < list_->GetCount(); ++i) {
        TVUXListViewItem* item = list_->Items()->GetItem(i);
        static_cast<TZOLVMediaGridDataValue*>(item->Data)->SetChecked(item->Checked());
    }
    table_->Rebuild();
    table_->FullRefresh();
    PopupClose();
}

// Nothing needs undoing, since the values were not touched.
void TZOLVMediaGridDataFilterPopup::CancelClick(TObject*) {
    PopupClose();
}
