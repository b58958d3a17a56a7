/*
 * Shows the rows of a data source as a list with filters, a text search, star marks, clickable
 * links and an optional album strip. Loading runs between the data source's BeginUpdate and
 * EndUpdate; Rebuild then makes a table row for every data row that passes the search and the
 * filters. Table rows only point to data rows, so they are cleared before the data is freed.
 * Painting the album strip asks for covers one at a time, and each answer repaints the table so
 * that the next can be asked for.
 */
#include "tools/library/mediagrid/ZOLVMediaGridTable.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/TextCompare.h"
#include "platform/win/WinClipboard.h"
#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "runtime/controls/VUX.Styles.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.FileManager.h"
#include "tools/library/mediagrid/ZOLVMediaGridFilterPopup.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

ZOLV_CLASS_IMPL(TZOLVMediaGridTableColumn)
ZOLV_CLASS_IMPL(TZOLVMediaGridTableRow)
ZOLV_CLASS_IMPL(TZOLVMediaGridTablePainter)
ZOLV_CLASS_IMPL(TZOLVMediaGridTableNavigation)
ZOLV_CLASS_IMPL(TZOLVMediaGridSortHelper)
ZOLV_CLASS_IMPL(TZOLVMediaGridTableViewInfo)
ZOLV_CLASS_IMPL(TZOLVMediaGridTableViewDragHelper)
ZOLV_CLASS_IMPL(TZOLVMediaGridTableFooterViewInfo)
ZOLV_CLASS_IMPL(TZOLVMediaGridTableViewGroupInfo)
ZOLV_CLASS_IMPL(TZOLVMediaGridTableAlbumView)
ZOLV_CLASS_IMPL(TZOLVMediaGridTable)

namespace {

// Album covers come from the album-art manager unless a test put its own requests in.
TVUXTaskHandle (*gMediaGridCoverGet)(const UnicodeString&, IZOLVAlbumArtReceiver*) = nullptr;
// Replaced together with gMediaGridCoverGet, because a handle means something only to the side
// that issued it.
void (*gMediaGridCoverCancel)(TVUXTaskHandle) = nullptr;

// One request's receiver: the album view cuts it when it cancels, so a late answer of a
// cancelled request reaches nothing.
class TZOLVMediaGridCoverReceiver : public TInterfacedObject, public IZOLVAlbumArtReceiver {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAlbumArtReceiver)
public:
    explicit TZOLVMediaGridCoverReceiver(TZOLVMediaGridTableAlbumView* view) : view_(view) {}
    // view_ is cleared before the call, so a second answer does nothing. The view drops its
    // reference to this receiver during the call, which may have been the last one, so no member
    // is used afterwards.
    void Receive(IZOLVImage* image, IZOLVImageContainer* container) override {
        if (TZOLVMediaGridTableAlbumView* view = view_) {
            view_ = nullptr;
            view->Receive(image, container);
        }
    }
    void Cut() { view_ = nullptr; }

private:
    // Not owned; null once answered or cut.
    TZOLVMediaGridTableAlbumView* view_;
};

// A handle of 0 means that no request is running. An exception is turned into 0 as well, so that
// the painting that calls this goes on with the no-cover image.
TVUXTaskHandle MediaGridCoverGet(const UnicodeString& fileName, IZOLVAlbumArtReceiver* receiver) {
    if (gMediaGridCoverGet) return gMediaGridCoverGet(fileName, receiver);
    try {
        return AlbumArtManager()->Get(fileName, receiver);
    } catch (const Exception&) {
        return 0;
    }
}

// Exceptions stop here because this is reached from the album view's destructor, where one getting
// out would end the program.
void MediaGridCoverCancel(TVUXTaskHandle handle) {
    if (gMediaGridCoverCancel) return gMediaGridCoverCancel(handle);
    try {
        AlbumArtManager()->Cancel(handle, false);
    } catch (const Exception&) {
    }
}

// Returns an image object in either case: a resource that is missing or cannot be read gives an
// empty one, and DrawCover tests the size before it draws.
ComPtr<IZOLVImage> MediaGridResourceImage(const UnicodeString& name) {
    try {
        TResourceStream stream(rtl::MainInstance(), name, RT_RCDATA);
        return ComPtr<IZOLVImage>(new TZOLVImageAdapter(&stream));
    } catch (const Exception&) {
        return ComPtr<IZOLVImage>(new TZOLVImageAdapter());
    }
}

// Shared by links in cells and in the album strip so that both look alike; blue without a style
// source.
TColor HyperTextColor(TVUXCustomControl* control) {
    TVUXStyleSource* source = control->GetActualStyleSource();
    return source ? source->StyleLabel()->GetColor(0) : clBlue;
}

} // namespace

void MediaGridSetCoverRequests(TVUXTaskHandle (*get)(const UnicodeString&, IZOLVAlbumArtReceiver*),
                               void (*cancel)(TVUXTaskHandle)) {
    // Passing null for both returns to the album-art manager.
    gMediaGridCoverGet = get;
    gMediaGridCoverCancel = cancel;
}

// Turns a click inside a mark cell into a mark from 0 to 5. A width of zero or less gives 0 and
// keeps the division below from failing.
Integer MediaGridMarkAtPosition(Integer x, Integer width) {
    if (width <= 0) return 0;
    // x * 5.4 / width in whole numbers (27 / 5), so halves are exact; they go to even.
    const Int64 n = Int64(std::max(x, 0)) * 27, d = Int64(width) * 5;
    // In a cell 54 wide, ten pixels make one mark. At x = 5 the quotient is exactly 0.5 and goes
    // to the even 0; x = 6 gives 1; at x = 15 it is 1.5 and goes to 2.
    Int64 q = n / d;
    const Int64 r2 = 2 * (n % d);
    if (r2 > d || (r2 == d && (q & 1))) ++q;
    // A point right of the cell can give more than 5: x = 60 in a cell 54 wide comes to 6.
    return Integer(std::clamp<Int64>(q, 0, 5));
}

// --- Data source ----------------------------------------------------------------------------------

TZOLVMediaGridTableDataSource::TZOLVMediaGridTableDataSource(TZOLVMediaGridTable* table) : table_(table) {}

// Calls nest, and only the outermost one acts. It empties the table because the load may free data
// rows that table rows point to, and it leaves the table in an update that EndUpdate closes.
void TZOLVMediaGridTableDataSource::BeginUpdate() {
    if (updateCount_++ > 0) return;
    columnsChanged_ = false;
    Columns.BeginLoad();
    if (table_) {
        table_->BeginUpdate();
        table_->Clear();
    }
}

void TZOLVMediaGridTableDataSource::EndUpdate() {
    // An EndUpdate without a matching begin is ignored, and inner ones only count down.
    if (updateCount_ <= 0 || --updateCount_ > 0) return;
    Columns.EndLoad();
    if (!table_) return;
    // Columns come before rows, since Rebuild takes its filters from the table's columns. Both run
    // inside the table's own update, which is closed last.
    if (columnsChanged_) table_->RebuildColumns();
    columnsChanged_ = false;
    table_->Rebuild();
    table_->EndUpdate();
}

TZOLVMediaGridDataColumn* TZOLVMediaGridTableDataSource::AddColumn(const UnicodeString& fieldName,
                                                                   TZOLVMediaGridDataColumnClass columnClass,
                                                                   bool canFilter, bool visible) {
    // Rows are sized to the column count when made.
    ClearRows();
    // Makes the outermost EndUpdate build the table's columns anew from these.
    columnsChanged_ = true;
    return Columns.Add(fieldName, columnClass, canFilter, visible);
}

// Add the columns first: a row has one slot per column that exists now. The pointer stays valid
// while more rows are added, since each row is a separate heap object. The row is listed only
// after the next Rebuild.
TZOLVMediaGridTableDataTableRow* TZOLVMediaGridTableDataSource::AddRow() {
    Rows.push_back(std::make_unique<TZOLVMediaGridTableDataTableRow>(Columns.Count()));
    return Rows.back().get();
}

// Table rows go first because their DataRow points into Rows.
void TZOLVMediaGridTableDataSource::ClearRows() {
    if (table_ && !Rows.empty()) table_->Clear();
    Rows.clear();
}

// The caller must first delete the table row that points to this data, as DeleteSelected does. An
// unknown pointer removes nothing.
void TZOLVMediaGridTableDataSource::RemoveRow(TZOLVMediaGridTableDataTableRow* row) {
    std::erase_if(
        Rows, [row](const std::unique_ptr<TZOLVMediaGridTableDataTableRow>& r) { return r.get() == row; });
}

// --- Rows -----------------------------------------------------------------------------------------

Integer TZOLVMediaGridTableRow::GetCount() const {
    return ListView() ? ListView()->GetColumns()->Count() : 0;
}

// Goes from the table column to its data column and from there to the slot in the data row, as the
// two indexes need not agree. A gap anywhere on the way gives an empty text.
UnicodeString TZOLVMediaGridTableRow::GetString(Integer index) const {
    if (!DataRow || !ListView() || !ListView()->GetColumns()->IsValid(index)) return UnicodeString();
    auto* column = dynamic_cast<TZOLVMediaGridTableColumn*>(ListView()->GetColumns()->GetItem(index));
    if (!column || !column->DataColumn) return UnicodeString();
    const Integer i = column->DataColumn->Index();
    if (i < 0 || i >= DataRow->Count()) return UnicodeString();
    return column->DataColumn->GetValueText(DataRow->Values[std::size_t(i)]);
}

// --- Painter --------------------------------------------------------------------------------------

TZOLVMediaGridTablePainter::TZOLVMediaGridTablePainter(TVUXCustomListView* listView)
    : TVUXListViewPainter(listView), stars_(rtl::New<TVUXSkinImage>()) {
    stars_->LoadFromBitmapResource(rtl::MainInstance(), u"MEDIAGRID_STARS");
    // Frame 1 is drawn for a star within the mark and frame 0 for one beyond it.
    stars_->SetFrameCount(2);
}

TZOLVMediaGridTablePainter::~TZOLVMediaGridTablePainter() = default;

// Finds or makes the five-star bitmap for one background and mark. The cache owns the result and a
// later call may evict it, so callers use it at once.
TZOLVMediaGridTableMarkCache* TZOLVMediaGridTablePainter::GetMarkBitmap(TColor background, Integer mark) {
    for (const auto& item : marks_)
        if (item->Color == background && item->Mark == mark) return item.get();
    // A full cache drops its oldest entry; finding an entry does not make it newer.
    if (Integer(marks_.size()) > MarksCacheSize - 1) marks_.erase(marks_.begin());
    // At least one pixel each way, so the bitmap has a size even if the star image has none.
    const Integer w = std::max(stars_->GetFrameWidth(), 1), h = std::max(stars_->GetFrameHeight(), 1);
    auto bitmap = std::make_unique<TZOLVMediaGridTableMarkCache>(background, mark);
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(w * 5, h);
    acFillRect(bitmap->Canvas(), bitmap->GetClientRect(), background);
    // For mark 3 and frames 12 wide, stars 1 to 3 use frame 1 and cover 0 to 36, while stars 4 and
    // 5 use frame 0 and cover 36 to 60.
    for (Integer i = 1; i <= 5; ++i)
        stars_->Draw(bitmap->Canvas(), TRect((i - 1) * w, 0, i * w, h), mark >= i ? 1 : 0, 255);
    marks_.push_back(std::move(bitmap));
    return marks_.back().get();
}

// The bitmap is copied with its background onto the centre of the cell, so background must be the
// colour the row is painted in.
void TZOLVMediaGridTablePainter::DrawMark(HDC dc, const TRect& r, TColor background, Integer mark) {
    TZOLVMediaGridTableMarkCache* bitmap = GetMarkBitmap(background, mark);
    const Integer x = r.Left + (r.Width() - bitmap->Width()) / 2;
    const Integer y = r.Top + (r.Height() - bitmap->Height()) / 2;
    acBitBlt(dc, *bitmap, TPoint(x, y));
}

// Mark columns are tested first and so keep their stars in link mode. Other cells of the hot row
// are drawn as links in that mode, and the rest goes to the inherited painter.
void TZOLVMediaGridTablePainter::DrawCellText(HDC dc, Integer row, const TRect& r, Integer column,
                                              TVUXListViewItem* item) {
    auto* table = static_cast<TZOLVMediaGridTable*>(lv_);
    TZOLVMediaGridTableColumn* tableColumn = table->TableColumn(column);
    if (tableColumn && dynamic_cast<TZOLVMediaGridDataColumnMark*>(tableColumn->DataColumn)) {
        DrawMark(dc, r, lv_->GetItemColor(row), Integer(StrToIntDef(item->GetString(column), 0)));
        return;
    }
    if (table->LinkMode() && row == lv_->ViewInfo()->HotTrackIndex()) {
        TFontStyles style = lv_->Font()->Style();
        style += fsUnderline;
        HFONT font = lv_->CreateCellFont(style);
        HGDIOBJ old = SelectObject(dc, font);
        const COLORREF oldColor = SetTextColor(dc, ColorToRGB(HyperTextColor(lv_)));
        InternalDrawCellText(dc, item->GetString(column),
                             tableColumn ? tableColumn->TextAlign() : taLeftJustify, r, false);
        SetTextColor(dc, oldColor);
        // The font was made for this cell alone and can be deleted only after the old one is
        // selected back.
        SelectObject(dc, old);
        DeleteObject(font);
        return;
    }
    TVUXListViewPainter::DrawCellText(dc, row, r, column, item);
}

// Paints the space that GetLinkFooterHeight reserves below a group's last row. Taking it out of
// the clip region keeps later drawing off it.
void TZOLVMediaGridTablePainter::DrawLineFooter(HDC dc, const TRect& r, TVUXListViewItem*) {
    if (r.IsEmpty()) return;
    acFillRect(dc, r, lv_->Style()->GetColor(1));
    acFillRect(dc, TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), lv_->StyleTable()->GetColor(2));
    MyExcludeFromClipRegion(dc, r);
}

// --- Navigation -----------------------------------------------------------------------------------

TZOLVMediaGridTableNavigation::TZOLVMediaGridTableNavigation(TZOLVMediaGridTable* table)
    : TVUXListViewNavigation(table), table_(table) {}

// Link mode follows the Alt key on each key press.
void TZOLVMediaGridTableNavigation::KeyDown(Word key, TShiftState shift) {
    TVUXListViewNavigation::KeyDown(key, shift);
    SetLinkMode(shift.Contains(ssAlt));
}

void TZOLVMediaGridTableNavigation::KeyUp(Word key, TShiftState shift) {
    TVUXListViewNavigation::KeyUp(key, shift);
    // When Alt itself is released the shift state may still contain it, so the key is tested too.
    SetLinkMode(shift.Contains(ssAlt) && key != VK_MENU);
}

// Only the hot row looks different in link mode, so only it is redrawn.
void TZOLVMediaGridTableNavigation::SetLinkMode(bool value) {
    if (linkMode_ == value) return;
    linkMode_ = value;
    if (TVUXListViewItem* hot = table_->Items()->GetItem(table_->ViewInfo()->HotTrackIndex()))
        hot->Invalidate();
}

// --- Sorting --------------------------------------------------------------------------------------

Integer TZOLVMediaGridSortHelper::DoCompare(TVUXListViewItem* item1, TVUXListViewItem* item2, bool inverted,
                                            TVUXListSortType sortType, Integer column) const {
    // Only integer sorting compares the data values; other sort types are left to the inherited
    // helper.
    if (sortType != vlstInteger)
        return TVUXListViewSortHelper::DoCompare(item1, item2, inverted, sortType, column);
    auto* a = static_cast<TZOLVMediaGridTableRow*>(item1);
    auto* b = static_cast<TZOLVMediaGridTableRow*>(item2);
    auto* table = static_cast<TZOLVMediaGridTable*>(a->ListView());
    TZOLVMediaGridTableColumn* c = table->TableColumn(column);
    // With -1 for a column without data both values stay null, and the rows compare equal.
    const Integer i = c && c->DataColumn ? c->DataColumn->Index() : -1;
    const TZOLVMediaGridDataValue* x =
        a->DataRow && i >= 0 && i < a->DataRow->Count() ? a->DataRow->Values[i] : nullptr;
    const TZOLVMediaGridDataValue* y =
        b->DataRow && i >= 0 && i < b->DataRow->Count() ? b->DataRow->Values[i] : nullptr;
    // A missing value sorts before a present one, and two missing ones are equal. Inverting
    // negates this too, so missing values then come last.
    Integer result = 0;
    if (x && y)
        result = CompareDataValues(*x, *y);
    else
        result = x ? 1 : y ? -1 : 0;
    return inverted ? -result : result;
}

// --- Rows area ------------------------------------------------------------------------------------

TZOLVMediaGridTableViewInfo::TZOLVMediaGridTableViewInfo(TZOLVMediaGridTable* table)
    : TVUXListViewTableViewInfo(table), table_(table) {}

// The hot row is the one drawn as links, so link mode needs hot tracking even when the option is
// off.
bool TZOLVMediaGridTableViewInfo::GetHotTrackSelection() const {
    return table_->LinkMode() || TVUXListViewTableViewInfo::GetHotTrackSelection();
}

TCursor TZOLVMediaGridTableViewInfo::CalculateCursor(Integer X, Integer Y) {
    if (table_->LinkMode()) {
        TVUXListViewColumnViewInfo* part = nullptr;
        if (ItemIndexAtPoint(X, Y) >= 0 && table_->ColumnsViewInfo()->ColumnForCell(X, part))
            return crHandPoint;
    }
    return TVUXListViewTableViewInfo::CalculateCursor(X, Y);
}

TVUXListViewTableDragHelper* TZOLVMediaGridTableViewInfo::CreateDragHelper() {
    return rtl::New<TZOLVMediaGridTableViewDragHelper>(table_);
}

// Reports a click on a cell, then runs the inherited handling. The row must be the focused one. In
// link mode a mark cell acts as a link; otherwise it reports a mark. Nothing is changed here: the
// handlers of the two events do the work.
void TZOLVMediaGridTableViewInfo::DoMouseUp(TMouseButton button, Integer X, Integer Y,
                                            const TVUXListViewHitTestInfo& info) {
    TVUXListViewColumnViewInfo* part = nullptr;
    if (button == mbLeft && info.HitKind == lvhtItem && table_->IsValid(info.Index) &&
        table_->Items()->GetItem(info.Index) == table_->FocusedItem() &&
        table_->ColumnsViewInfo()->ColumnForCell(X, part) && part) {
        auto* row = static_cast<TZOLVMediaGridTableRow*>(table_->Items()->GetItem(info.Index));
        auto* column = dynamic_cast<TZOLVMediaGridTableColumn*>(part->Column);
        if (column && table_->LinkMode()) {
            if (table_->OnColumnLinkClick) table_->OnColumnLinkClick(table_, row, column);
        } else if (column && dynamic_cast<TZOLVMediaGridDataColumnMark*>(column->DataColumn)) {
            // The mark depends on the distance from the cell's own left edge, so a click 15 pixels
            // into a 54 pixel cell reports 2 wherever the column lies.
            const TRect cell = part->GetCellRect(row->GetContentBounds());
            if (table_->OnSetMark)
                table_->OnSetMark(table_, row, MediaGridMarkAtPosition(X - cell.Left, cell.Width()));
        }
    }
    TVUXListViewTableViewInfo::DoMouseUp(button, X, Y, info);
}

// --- Dragging -------------------------------------------------------------------------------------

TZOLVMediaGridTableViewDragHelper::TZOLVMediaGridTableViewDragHelper(TZOLVMediaGridTable* table)
    : TVUXListViewTableDragHelper(table), table_(table) {}

const UnicodeString& TZOLVMediaGridTableViewDragHelper::AllowVirtualFilesFormat() {
    static const UnicodeString format = u"ZOLV:AllowVirtualFiles";
    return format;
}

// Takes both lists from the selection at the start, because the target can ask for virtual names
// later through DropSourceSetData. The flag is reset so that the answer given in an earlier drag
// does not carry over.
void TZOLVMediaGridTableViewDragHelper::DropSourceBegin() {
    TVUXListViewTableDragHelper::DropSourceBegin();
    allowVirtualFiles_ = false;
    const auto take = [this](bool resolve, std::vector<UnicodeString>& out) {
        out.clear();
        const std::unique_ptr<TVUXStringList> files = table_->GetFiles(true, resolve);
        for (Integer i = 0; i < files->Count(); ++i)
            out.push_back(files->GetString(i));
    };
    // The first list has virtual files resolved to their audio source; the second holds the names
    // as stored.
    take(true, real_);
    take(false, virtual_);
}

void TZOLVMediaGridTableViewDragHelper::SetDropTargetData(const UnicodeString& allowVirtualFiles) {
    allowVirtualFiles_ = allowVirtualFiles == u"1";
}

// False means that the format or the data was not taken. The text is copied before GlobalUnlock,
// since the pointer holds only while the block is locked.
bool TZOLVMediaGridTableViewDragHelper::DropSourceSetData(const UnicodeString& format, HGLOBAL medium) {
    if (format != AllowVirtualFilesFormat() || !medium) return false;
    const auto* text = static_cast<const WideChar*>(GlobalLock(medium));
    if (!text) return false;
    // The block may lack a closing null, so its size limits the scan as well. An 8 byte block is
    // read for at most 4 characters.
    const std::size_t limit = GlobalSize(medium) / sizeof(WideChar);
    std::size_t n = 0;
    while (n < limit && text[n])
        ++n;
    SetDropTargetData(UnicodeString(text, n));
    GlobalUnlock(medium);
    return true;
}

void TZOLVMediaGridTableViewDragHelper::DropSourceGetFiles(TVUXStringList* files) {
    if (!files) return;
    for (const UnicodeString& name : allowVirtualFiles_ ? virtual_ : real_)
        files->Add(name);
}

// --- Footer ---------------------------------------------------------------------------------------

TZOLVMediaGridTableFooterViewInfo::TZOLVMediaGridTableFooterViewInfo(TZOLVMediaGridTable* table)
    : TVUXListViewPartViewInfo(table), table_(table) {
    // The button must exist before Localize sets its caption, and so before the part is added as a
    // listener.
    button_ = std::make_unique<TVUXButtonSubControl>(this);
    button_->OnClick = TNotifyEvent(this, &TZOLVMediaGridTableFooterViewInfo::ButtonClick);
    Localize();
    Localizations()->AddListener(this);
}

// button_ is freed after this body has run, so its owner is cleared here to keep it from calling
// back into a half-destroyed part.
TZOLVMediaGridTableFooterViewInfo::~TZOLVMediaGridTableFooterViewInfo() {
    Localizations()->RemoveListener(this);
    if (button_) button_->Owner = nullptr;
}

void TZOLVMediaGridTableFooterViewInfo::Localize() {
    button_->SetCaption(Localizations()->GetText(mgtRemoveAllFilters));
}

// The footer shows only while a search text or a filter is set. It cuts its height off the bottom
// of rect, and the parts calculated next get what remains.
void TZOLVMediaGridTableFooterViewInfo::Calculate(TRect& rect, TVUXListViewChanges) {
    if (table_->SearchText().empty() && !table_->HasActiveFilter()) {
        Bounds = TRect();
        // Without this the button would keep its old bounds, and CalculateCursor would still find
        // it there.
        button_->Calculate(TRect(), true);
        return;
    }
    Bounds = TRect(rect.Left, std::max(rect.Top, rect.Bottom - Height), rect.Right, rect.Bottom);
    rect.Bottom = Bounds.Top;
    TRect b(Bounds.Left + 4, Bounds.Top + 5, Bounds.Right - 4, Bounds.Bottom - 4);
    // The button sits at the right and is at most ButtonMaxWidth wide; a narrower footer makes it
    // shrink.
    b.Left = std::max(b.Left, b.Right - ButtonMaxWidth);
    button_->Calculate(b, true);
}

void TZOLVMediaGridTableFooterViewInfo::Draw(HDC dc) {
    if (Bounds.IsEmpty()) return;
    acFillRect(dc, Bounds, table_->StyleTable()->GetColor(1));
    acFillRect(dc, TRect(Bounds.Left, Bounds.Top, Bounds.Right, Bounds.Top + 1),
               table_->StyleTable()->GetColor(2));
    button_->Draw(dc);
}

TCursor TZOLVMediaGridTableFooterViewInfo::CalculateCursor(Integer X, Integer Y) {
    return button_->Bounds.Contains(TPoint(X, Y)) ? crHandPoint : crDefault;
}

void TZOLVMediaGridTableFooterViewInfo::MouseDown(TMouseButton button, TShiftState, Integer X, Integer Y) {
    button_->MouseDown(button, TPoint(X, Y));
}

// A point outside the button ends its hot state.
void TZOLVMediaGridTableFooterViewInfo::MouseLeave() {
    button_->MouseMove(TPoint(-1, -1));
}

void TZOLVMediaGridTableFooterViewInfo::MouseMove(TShiftState, Integer X, Integer Y) {
    button_->MouseMove(TPoint(X, Y));
}

void TZOLVMediaGridTableFooterViewInfo::MouseUp(TMouseButton button, TShiftState, Integer X, Integer Y) {
    button_->MouseUp(button, TPoint(X, Y));
}

// One update encloses both steps, as each may run Rebuild. OnFilterDropped follows once the update
// is closed; OnContentChanged comes from within each Rebuild, so it can be raised twice before
// that.
void TZOLVMediaGridTableFooterViewInfo::ButtonClick(TObject*) {
    table_->BeginUpdate();
    table_->DropFilters();
    table_->SetSearchText(UnicodeString());
    table_->EndUpdate();
    if (table_->OnFilterDropped) table_->OnFilterDropped(table_);
}

void TZOLVMediaGridTableFooterViewInfo::Update() {
    table_->Update();
}

TFont* TZOLVMediaGridTableFooterViewInfo::ButtonOwnerGetFont() {
    return table_->Font();
}

TVUXStyleButton* TZOLVMediaGridTableFooterViewInfo::ButtonOwnerGetStyle() {
    TVUXStyleSource* source = table_->GetActualStyleSource();
    return source ? source->StyleButton() : nullptr;
}

void TZOLVMediaGridTableFooterViewInfo::FullRefresh() {
    table_->FullRefresh();
}

// --- Album view -----------------------------------------------------------------------------------

Integer TZOLVMediaGridTableViewGroupInfo::GetLinkFooterHeight(const TVUXListViewItem* item) const {
    // Only the last row of a group has this footer. It lengthens the block so that the cover and
    // lines fit beside the rows: with 200 pixels of content and the last row 40 below the first,
    // it is 160. With the last row 280 below the first it is just one item high.
    if (item != LastItem || !FirstItem) return 0;
    auto* table = static_cast<TZOLVMediaGridTable*>(item->ListView());
    const Integer itemHeight = table->OptionsContent()->ItemHeight();
    const Integer content = table->AlbumViewInfo() ? table->AlbumViewInfo()->ContentHeight() : 0;
    return std::max(content - (LastItem->Top - FirstItem->Top), itemHeight);
}

TRect TZOLVMediaGridTableViewGroupInfo::BlockBounds() const {
    if (!FirstItem || !LastItem) return TRect();
    // Only Top and Bottom mean anything here; the left and right edges stay 0.
    return TRect(0, FirstItem->Top, 0, LastItem->Top + LastItem->Height);
}

TZOLVMediaGridTableAlbumView::TZOLVMediaGridTableAlbumView(TZOLVMediaGridTable* table)
    : TVUXListViewPartViewInfo(table), table_(table) {
    // At design time the resource is not looked up, and an empty image takes its place.
    noCover_ = table->GetIsDesigning() ? ComPtr<IZOLVImage>(new TZOLVImageAdapter())
                                       : MediaGridResourceImage(u"MEDIAGRID_NOCOVER");
}

TZOLVMediaGridTableAlbumView::~TZOLVMediaGridTableAlbumView() {
    CancelRequest();
}

// The order of the calls is the order of the parts in GroupKey. The column is borrowed.
void TZOLVMediaGridTableAlbumView::AddGroupColumn(TZOLVMediaGridTableColumn* column) {
    groupColumns_.push_back(column);
    table_->Regroup();
}

// The first line added is drawn as the bold heading and later ones as underlined links. A null
// column is drawn as a line without text.
void TZOLVMediaGridTableAlbumView::AddLine(TZOLVMediaGridTableColumn* column) {
    auto line = std::make_unique<TZOLVMediaGridTableAlbumViewGroupLink>();
    line->Column = column;
    lines_.push_back(std::move(line));
    table_->Regroup();
}

// Both are needed: without a group column there is nothing to group by, even with the album view
// on.
bool TZOLVMediaGridTableAlbumView::IsActive() const {
    return table_->AlbumView() && !groupColumns_.empty();
}

// The table returns this as the group name of a row. With two group columns whose texts are A and
// B the key is \A\B.
UnicodeString TZOLVMediaGridTableAlbumView::GroupKey(TVUXListViewItem* item) const {
    UnicodeString key;
    for (TZOLVMediaGridTableColumn* column : groupColumns_)
        key += u"\\" + item->GetString(column->Index());
    return key;
}

// The receiver is cut and pending_ cleared before the request is cancelled, so an answer arriving
// during or after the cancel reaches nothing. The group's Cover is still empty, so a later paint
// asks for it again. With nothing running the call has no effect.
void TZOLVMediaGridTableAlbumView::CancelRequest() {
    requesting_ = nullptr;
    if (receiver_) static_cast<TZOLVMediaGridCoverReceiver*>(receiver_.Get())->Cut();
    receiver_ = nullptr;
    if (!pending_) return;
    const TVUXTaskHandle handle = pending_;
    pending_ = 0;
    MediaGridCoverCancel(handle);
}

// The request itself runs on; Receive then finds no group and throws the image away.
void TZOLVMediaGridTableAlbumView::ForgetGroup(TVUXListViewGroupInfo* group) {
    if (group && group == requesting_) requesting_ = nullptr;
}

// The request's state is cleared first, so the next paint can start another one.
void TZOLVMediaGridTableAlbumView::Receive(IZOLVImage* image, IZOLVImageContainer* container) {
    pending_ = 0;
    receiver_ = nullptr;
    TZOLVMediaGridTableViewGroupInfo* group = requesting_;
    requesting_ = nullptr;
    if (!group) return;
    ComPtr<IZOLVImage> cover = TZOLVImageHelper::GetImage(image, container);
    ZOLV_SIZE size{};
    // A file without a cover keeps the no-cover image and is not asked for again.
    group->Cover = cover && SUCCEEDED(cover->GetSize(&size)) && size.cx > 0 && size.cy > 0 ? cover : noCover_;
    // The repaint shows the cover and lets DrawCover ask for the next visible group without one.
    table_->Invalidate();
}

// Runs after the footer and takes the strip off the left of rect. When inactive it leaves rect
// alone, and a contentHeight_ of 0 keeps group footers at one item height.
void TZOLVMediaGridTableAlbumView::Calculate(TRect& rect, TVUXListViewChanges) {
    strip_ = TRect();
    coverRect_ = TRect();
    contentHeight_ = 0;
    if (!IsActive()) {
        Bounds = TRect();
        return;
    }
    strip_ = TRect(rect.Left, rect.Top, std::min(rect.Right, rect.Left + StripWidth), rect.Bottom);
    Bounds = strip_;
    rect.Left = strip_.Right;
    coverRect_ = TRect(strip_.Left + 4, strip_.Top + 4, strip_.Right - 5, strip_.Bottom - 4);
    // The cover is square: its height is set to its width.
    coverRect_.Bottom = coverRect_.Top + coverRect_.Width();
    // The screen's device context serves only to measure the font; the old font goes back before
    // the context is released.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, table_->Font()->Handle());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    const Integer lineHeight = Integer(tm.tmHeight) + 2;
    Integer top = coverRect_.Bottom + 5;
    for (const auto& line : lines_) {
        line->Bounds = TRect(coverRect_.Left, top, coverRect_.Right, top + lineHeight);
        top += lineHeight;
    }
    // One empty line is added below the text. With a cover 100 wide and two lines of 15, the lines
    // end at 4 + 100 + 5 + 30 = 139 and the content height is 154.
    contentHeight_ = top + lineHeight - strip_.Top;
}

TPoint TZOLVMediaGridTableAlbumView::BlockOrigin(const TZOLVMediaGridTableViewGroupInfo* group) const {
    // Block tops are content coordinates of the rows; the cover and lines are laid out from the
    // strip's top.
    const TRect block = group->BlockBounds();
    // With the content at 20, an offset of -50 and a block at 100, Y is 70 for a strip starting at
    // 0. Draw adds this to the strip's layout to place a block, and HitTestLink subtracts it
    // again.
    const TPoint offset = table_->GetTableContentOffset();
    const TRect content = table_->GetTableContentRect();
    return TPoint(0, content.Top + offset.Y + block.Top - strip_.Top);
}

// Works in the coordinates of the strip's layout; Draw has already moved the viewport to the
// block. Until its cover arrives a group shows the no-cover image.
void TZOLVMediaGridTableAlbumView::DrawCover(HDC dc, TZOLVMediaGridTableViewGroupInfo* group) {
    IZOLVImage* image = group->Cover.Get();
    if (!image) {
        image = noCover_.Get();
        // Only one request runs at a time, so other groups wait for a later paint.
        if (!pending_ && group->FirstItem) {
            auto* row = static_cast<TZOLVMediaGridTableRow*>(group->FirstItem);
            // Set before the call, because Receive needs the group if the answer comes during it.
            requesting_ = group;
            auto* receiver = new TZOLVMediaGridCoverReceiver(this);
            receiver_ = ComPtr<IZOLVAlbumArtReceiver>(receiver);
            pending_ = MediaGridCoverGet(row->DataRow ? row->DataRow->FileName : UnicodeString(), receiver);
            // No request was started and no answer came, so the state is undone. Had an answer
            // come during the call, requesting_ would be null already and receiver might be freed,
            // so it must not be touched then.
            if (!pending_ && requesting_ == group) {
                requesting_ = nullptr;
                receiver->Cut();
                receiver_ = nullptr;
            }
        }
    }
    ZOLV_SIZE size{};
    if (image && SUCCEEDED(image->GetSize(&size)) && size.cx > 0 && size.cy > 0) {
        // The larger factor fills the square and the excess is cut off. An image of 400 by 200 in
        // a square of 100 is scaled by 0.5 to 200 by 100 and loses 50 pixels on each side.
        const double scale =
            std::max(double(coverRect_.Height()) / size.cy, double(coverRect_.Width()) / size.cx);
        const Integer w = Integer(std::lround(size.cx * scale)), h = Integer(std::lround(size.cy * scale));
        const Integer x = coverRect_.Left + (coverRect_.Width() - w) / 2;
        const Integer y = coverRect_.Top + (coverRect_.Height() - h) / 2;
        // Saved so that the narrower clip region does not affect what is drawn after the image.
        const Integer saved = SaveDC(dc);
        IntersectClipRect(dc, coverRect_.Left, coverRect_.Top, coverRect_.Right, coverRect_.Bottom);
        const ZOLV_RECT r{x, y, x + w, y + h};
        image->Draw(dc, &r, 0, nullptr);
        RestoreDC(dc, saved);
    }
    acDrawComplexFrame(dc, coverRect_, table_->StyleTable()->GetColor(0), table_->StyleTable()->GetColor(1),
                       acAllBorders);
}

void TZOLVMediaGridTableAlbumView::Draw(HDC dc) {
    if (strip_.IsEmpty()) return;
    TVUXStyleTable* style = table_->StyleTable();
    const Integer saved = SaveDC(dc);
    IntersectClipRect(dc, strip_.Left, strip_.Top, strip_.Right, strip_.Bottom);
    acFillRect(dc, strip_, style->GetColor(1));
    acFillRect(dc, TRect(strip_.Right - 1, strip_.Top, strip_.Right, strip_.Bottom), style->GetColor(2));
    TVUXListViewGroupInfoList* groups = table_->GroupList();
    // Made when first needed, shared by the blocks and freed after the loop.
    HFONT bold = nullptr;
    for (Integer g = 0; g < groups->Count(); ++g) {
        auto* group = dynamic_cast<TZOLVMediaGridTableViewGroupInfo*>(groups->GetItem(g));
        if (!group || !group->FirstItem) continue;
        const TPoint origin = BlockOrigin(group);
        const TRect block = group->BlockBounds();
        const Integer top = origin.Y + strip_.Top, bottom = top + block.Height();
        // Blocks outside the strip are skipped, which also keeps them from asking for covers.
        if (bottom <= strip_.Top || top >= strip_.Bottom) continue;
        acFillRect(dc, TRect(strip_.Left, bottom - 1, strip_.Right - 1, bottom), style->GetColor(2));
        POINT previous{};
        // From here the block is drawn with the rectangles that Calculate laid out from the
        // strip's top. The separator above uses window coordinates and so had to come first.
        OffsetViewportOrgEx(dc, 0, origin.Y, &previous);
        DrawCover(dc, group);
        for (Integer i = 0; i < LineCount(); ++i) {
            // The text is taken from the group's first row, which stands for the whole group.
            const TZOLVMediaGridTableAlbumViewGroupLink& line = *lines_[std::size_t(i)];
            const UnicodeString text =
                line.Column ? group->FirstItem->GetString(line.Column->Index()) : UnicodeString();
            const Integer oldMode = SetBkMode(dc, TRANSPARENT);
            // The heading gets a one pixel gradient under it; the other lines look like links,
            // though HitTestLink accepts the heading as well.
            if (i == 0) {
                TFontStyles s = table_->Font()->Style();
                s += fsBold;
                if (!bold) bold = table_->CreateCellFont(s);
                HGDIOBJ old = SelectObject(dc, bold);
                const COLORREF oldColor = SetTextColor(dc, ColorToRGB(table_->Style()->GetColor(3)));
                WideTextDraw(dc, text, line.Bounds, taLeftJustify, taVerticalCenter, true);
                SetTextColor(dc, oldColor);
                SelectObject(dc, old);
                acDrawGradientHorizontal(
                    dc,
                    TRect(line.Bounds.Left, line.Bounds.Bottom, line.Bounds.Right, line.Bounds.Bottom + 1),
                    style->GetColor(0), style->GetColor(1));
            } else {
                TFontStyles s = table_->Font()->Style();
                s += fsUnderline;
                HFONT font = table_->CreateCellFont(s);
                HGDIOBJ old = SelectObject(dc, font);
                const COLORREF oldColor = SetTextColor(dc, ColorToRGB(HyperTextColor(table_)));
                WideTextDraw(dc, text, line.Bounds, taLeftJustify, taVerticalCenter, true);
                SetTextColor(dc, oldColor);
                SelectObject(dc, old);
                DeleteObject(font);
            }
            SetBkMode(dc, oldMode);
        }
        // Undoes the shift, as the next block's offset is counted from the unshifted origin.
        SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
    }
    if (bold) DeleteObject(bold);
    // The header cell over the strip, up to the column bar.
    TVUXListViewColumnBarViewInfo* bar = table_->ColumnsViewInfo();
    // Drawn last so that it covers blocks scrolled up behind the header. It fills the gap between
    // the strip's left edge and the start of the column bar.
    if (bar && !bar->Bounds.IsEmpty())
        style->DrawHeader(dc, TRect(strip_.Left, bar->Bounds.Top, bar->Bounds.Left, bar->Bounds.Bottom),
                          acBorder(mRight) | acBorder(mBottom));
    RestoreDC(dc, saved);
}

// On failure group is null and line is -1. Only the block that contains Y is searched, and its
// offset is taken off Y to compare with the lines as Calculate laid them out.
bool TZOLVMediaGridTableAlbumView::HitTestLink(Integer X, Integer Y, TZOLVMediaGridTableViewGroupInfo*& group,
                                               Integer& line) {
    group = nullptr;
    line = -1;
    if (!strip_.Contains(TPoint(X, Y))) return false;
    TVUXListViewGroupInfoList* groups = table_->GroupList();
    for (Integer g = 0; g < groups->Count(); ++g) {
        auto* info = dynamic_cast<TZOLVMediaGridTableViewGroupInfo*>(groups->GetItem(g));
        if (!info || !info->FirstItem) continue;
        const TPoint origin = BlockOrigin(info);
        const Integer top = origin.Y + strip_.Top;
        if (Y < top || Y >= top + info->BlockBounds().Height()) continue;
        for (Integer i = 0; i < LineCount(); ++i)
            if (lines_[std::size_t(i)]->Bounds.Contains(TPoint(X, Y - origin.Y))) {
                group = info;
                line = i;
                return true;
            }
        // Blocks lie one below the other, so no later one can match.
        return false;
    }
    return false;
}

TCursor TZOLVMediaGridTableAlbumView::CalculateCursor(Integer X, Integer Y) {
    TZOLVMediaGridTableViewGroupInfo* group;
    Integer line;
    return HitTestLink(X, Y, group, line) ? crHandPoint : crDefault;
}

// Every line counts as a link, whether or not Alt is held. The click is reported with the group's
// first row, whose texts the lines show.
void TZOLVMediaGridTableAlbumView::MouseUp(TMouseButton button, TShiftState, Integer X, Integer Y) {
    TZOLVMediaGridTableViewGroupInfo* group;
    Integer line;
    if (button != mbLeft || !HitTestLink(X, Y, group, line)) return;
    if (table_->OnColumnLinkClick)
        table_->OnColumnLinkClick(table_, static_cast<TZOLVMediaGridTableRow*>(group->FirstItem),
                                  lines_[std::size_t(line)]->Column);
}

// --- Table ----------------------------------------------------------------------------------------

TZOLVMediaGridTable::TZOLVMediaGridTable(TComponent* owner)
    : TVUXCustomListView(owner), dataSource_(std::make_unique<TZOLVMediaGridTableDataSource>(this)) {
    // Rows are made as TZOLVMediaGridTableRow, which the static casts in this class and its
    // helpers rely on.
    OnGetClass = TVUXListViewOnGetItemClass(this, &TZOLVMediaGridTable::GetRowClass);
    OptionsSelection()->MultiSelect = true;
    OptionsBehavior()->SetSortingMode(vlsmSingle);
    OptionsBehavior()->DragAllow = true;
}

TZOLVMediaGridTable::~TZOLVMediaGridTable() = default;

void TZOLVMediaGridTable::GetRowClass(TObject*, TVUXListViewItemClass& itemClass) {
    itemClass = &ListViewCreateItem<TZOLVMediaGridTableRow>;
}

void TZOLVMediaGridTable::AfterConstruction() {
    TVUXCustomListView::AfterConstruction();
    // Listening starts once the object is complete and ends before it is taken apart, so Localize
    // does not reach a half-built table.
    Localizations()->AddListener(this);
}

void TZOLVMediaGridTable::BeforeDestruction() {
    Localizations()->RemoveListener(this);
    if (albumView_) albumView_->CancelRequest();
    TVUXCustomListView::BeforeDestruction();
}

// The cast holds because CreateNavigation makes this class.
TZOLVMediaGridTableNavigation* TZOLVMediaGridTable::TableNavigation() const {
    return static_cast<TZOLVMediaGridTableNavigation*>(Navigation());
}

// Null while there is no view info, so callers must test the result.
TZOLVMediaGridTablePainter* TZOLVMediaGridTable::TablePainter() const {
    return ViewInfo() ? static_cast<TZOLVMediaGridTablePainter*>(ViewInfo()->Painter()) : nullptr;
}

TZOLVMediaGridTableViewDragHelper* TZOLVMediaGridTable::TableDragHelper() const {
    return ViewInfo() ? static_cast<TZOLVMediaGridTableViewDragHelper*>(ViewInfo()->DragHelper()) : nullptr;
}

bool TZOLVMediaGridTable::LinkMode() const {
    return Navigation() && TableNavigation()->LinkMode();
}

std::unique_ptr<TVUXListViewColumnBarViewInfo> TZOLVMediaGridTable::CreateColumnsViewInfo() {
    return std::unique_ptr<TVUXListViewColumnBarViewInfo>(
        rtl::New<TZOLVMediaGridTableColumnBarViewInfo>(this));
}

std::unique_ptr<TVUXListViewTableViewInfo> TZOLVMediaGridTable::CreateTableViewInfo() {
    return std::unique_ptr<TVUXListViewTableViewInfo>(rtl::New<TZOLVMediaGridTableViewInfo>(this));
}

std::unique_ptr<TVUXListViewNavigation> TZOLVMediaGridTable::CreateNavigation() {
    return std::make_unique<TZOLVMediaGridTableNavigation>(this);
}

TVUXListViewPainterClass TZOLVMediaGridTable::GetDefaultPainterClass() const {
    return [](TVUXCustomListView* lv) -> TVUXListViewPainter* { return new TZOLVMediaGridTablePainter(lv); };
}

// Null means there is nothing to sort: no sort column, or fewer than two rows.
TVUXListViewCustomSortHelper* TZOLVMediaGridTable::CreateSortHelper() {
    if (GetColumns()->SortList()->Count() == 0 || GetCount() < 2) return nullptr;
    return new TZOLVMediaGridSortHelper(GetColumns()->SortList());
}

// Parts() takes over both parts; footer_ and albumView_ only point to them until DeleteViewInfo
// clears them.
void TZOLVMediaGridTable::CreateViewInfo() {
    auto footer =
        std::unique_ptr<TZOLVMediaGridTableFooterViewInfo>(rtl::New<TZOLVMediaGridTableFooterViewInfo>(this));
    auto album = std::unique_ptr<TZOLVMediaGridTableAlbumView>(rtl::New<TZOLVMediaGridTableAlbumView>(this));
    footer_ = footer.get();
    albumView_ = album.get();
    Parts()->Add(std::move(footer));
    Parts()->Add(std::move(album));
    TVUXCustomListView::CreateViewInfo();
}

void TZOLVMediaGridTable::DeleteViewInfo() {
    TVUXCustomListView::DeleteViewInfo();
    if (albumView_) {
        // The request is cancelled and the part removed while the pointer is still good. Both
        // pointers are cleared at the end, since other methods test them.
        albumView_->CancelRequest();
        Parts()->Remove(albumView_);
    }
    if (footer_) Parts()->Remove(footer_);
    albumView_ = nullptr;
    footer_ = nullptr;
}

void TZOLVMediaGridTable::CalculatePartsViewInfo(TRect& rect, TVUXListViewChanges changes) {
    // The footer takes the full width at the bottom, the album strip the left of what remains, and
    // the inherited parts the rest. The caller's rect stays unchanged.
    TRect r = rect;
    if (footer_) footer_->Calculate(r, changes);
    if (albumView_) albumView_->Calculate(r, changes);
    TVUXCustomListView::CalculatePartsViewInfo(r, changes);
}

void TZOLVMediaGridTable::Dispatch(TMessage& message) {
    // The release of Alt goes to whichever window has the focus by then, so link mode would
    // otherwise stay on.
    if (message.Msg == WM_KILLFOCUS && Navigation()) TableNavigation()->SetLinkMode(false);
    TVUXCustomListView::Dispatch(message);
}

// The product of two sets is what they share, so only pending content or group changes cancel
// here.
void TZOLVMediaGridTable::ProcessPendingChanges() {
    // Regrouping frees the groups a request may belong to.
    if (albumView_ && !(PendingChanges() * TVUXListViewChanges{lvsContent, lvsGroup}).Empty())
        albumView_->CancelRequest();
    TVUXCustomListView::ProcessPendingChanges();
}

// Every change cancels the running request, not only one that regroups. A group that survives
// still has an empty Cover and is asked for again when painted.
void TZOLVMediaGridTable::Changed(TVUXListViewChanges changes) {
    if (albumView_) albumView_->CancelRequest();
    TVUXCustomListView::Changed(changes);
}

bool TZOLVMediaGridTable::DoDropSourceBegin(bool& allowMove) {
    bool allow = GetHasSelection();
    // Moving is off unless the handler turns it on; the handler can also refuse the drag.
    allowMove = false;
    if (OnDropSourceStart) OnDropSourceStart(this, allow, allowMove);
    // The handler may have changed the selection, so it is tested again.
    return allow && GetHasSelection();
}

// Ties grouping to the album view: rows are grouped only while the strip is active.
bool TZOLVMediaGridTable::GetIsGrouppingAvailable() const {
    return albumView_ && albumView_->IsActive();
}

void TZOLVMediaGridTable::GetItemGroup(TVUXListViewItem* item, UnicodeString& name) {
    name = albumView_ ? albumView_->GroupKey(item) : UnicodeString();
}

// The album strip draws groups of this class and skips others.
TVUXListViewGroupInfoClass TZOLVMediaGridTable::GetGroupInfoClass() const {
    return [](const UnicodeString& caption, TVUXListViewGroupInfoList* list) -> TVUXListViewGroupInfo* {
        return new TZOLVMediaGridTableViewGroupInfo(caption, list);
    };
}

// Null for an index out of range or a column of another class.
TZOLVMediaGridTableColumn* TZOLVMediaGridTable::TableColumn(Integer index) const {
    return GetColumns()->IsValid(index)
               ? dynamic_cast<TZOLVMediaGridTableColumn*>(GetColumns()->GetItem(index))
               : nullptr;
}

// Field names match without regard to case, and the first match wins.
TZOLVMediaGridTableColumn* TZOLVMediaGridTable::FindTableColumn(const UnicodeString& fieldName) const {
    for (Integer i = 0; i < GetColumns()->Count(); ++i)
        if (TZOLVMediaGridTableColumn* c = TableColumn(i);
            c && c->DataColumn && rtl::SameText(c->DataColumn->FieldName, fieldName))
            return c;
    return nullptr;
}

TZOLVMediaGridTableRow* TZOLVMediaGridTable::Row(Integer index) const {
    return static_cast<TZOLVMediaGridTableRow*>(Items()->GetItem(index));
}

void TZOLVMediaGridTable::RebuildColumns() {
    GetColumns()->BeginUpdate();
    GetColumns()->Clear();
    for (Integer i = 0; i < dataSource_->Columns.Count(); ++i) {
        auto* column = rtl::New<TZOLVMediaGridTableColumn>(static_cast<TCollection*>(GetColumns()));
        column->DataColumn = dataSource_->Columns.GetItem(i);
        column->SetCaption(column->DataColumn->FieldName);
        // SetupColumn runs after the field name is set as the caption, so it can replace it;
        // RefreshCaptions then gives the handler the last word.
        column->DataColumn->SetupColumn(column);
    }
    GetColumns()->EndUpdate();
    RefreshCaptions();
}

// The handler receives the present caption and may leave it alone, so a field it does not know
// keeps its text.
void TZOLVMediaGridTable::RefreshCaptions() {
    if (!OnColumnGetCaption) return;
    for (Integer i = 0; i < GetColumns()->Count(); ++i) {
        TZOLVMediaGridTableColumn* column = TableColumn(i);
        if (!column || !column->DataColumn) continue;
        UnicodeString caption = column->Caption();
        OnColumnGetCaption(this, column->DataColumn->FieldName, caption);
        column->SetCaption(caption);
    }
}

void TZOLVMediaGridTable::Localize() {
    RefreshCaptions();
}

// Makes the listed rows anew. A data row must match the search in at least one text column and
// pass every filter. The old table rows are gone afterwards, so pointers to them must not be kept
// across this call.
void TZOLVMediaGridTable::Rebuild() {
    BeginUpdate();
    Clear();
    // The filters stay owned by their columns and are used only during this call.
    std::vector<const TZOLVMediaGridDataFilter*> filters;
    for (Integer i = 0; i < GetColumns()->Count(); ++i)
        if (TZOLVMediaGridTableColumn* c = TableColumn(i); c && c->DataColumn && BuildFilter(c->DataColumn))
            filters.push_back(c->DataColumn->Filter.get());
    // The search runs once per distinct text value (values are interned), not per cell.
    const TVUXStringMask mask(searchText_);
    const bool searching = !searchText_.empty();
    // Holds the values that match. Rows point to shared value objects, so looking up the pointer
    // replaces comparing text: 10000 rows with 50 different artists cost 50 comparisons for that
    // column.
    std::unordered_set<const TZOLVMediaGridDataValue*> found;
    std::vector<Integer> textColumns;
    if (searching)
        for (Integer c = 0; c < dataSource_->Columns.Count(); ++c) {
            TZOLVMediaGridCustomDataList* values = dataSource_->Columns.GetItem(c)->Values.get();
            // One text value is enough to have the column searched; columns with only integers are
            // left out.
            bool hasText = false;
            for (Integer v = 0; v < values->Count(); ++v)
                if (const TZOLVMediaGridDataValue* value = values->GetItem(v); !value->IsInteger) {
                    hasText = true;
                    if (mask.Compare(value->Text)) found.insert(value);
                }
            if (hasText) textColumns.push_back(c);
        }
    for (const auto& row : dataSource_->Rows) {
        if (searching) {
            bool match = false;
            for (const Integer c : textColumns)
                if (c < row->Count() && found.count(row->Values[std::size_t(c)])) {
                    match = true;
                    break;
                }
            if (!match) continue;
        }
        bool passes = true;
        for (const TZOLVMediaGridDataFilter* filter : filters)
            if (!FilterMatches(filter, row->Values)) {
                passes = false;
                break;
            }
        if (!passes) continue;
        static_cast<TZOLVMediaGridTableRow*>(Add())->DataRow = row.get();
    }
    EndUpdate();
    // Raised after EndUpdate so that a handler sees the finished list, unless an outer update is
    // still open.
    DoContentChanged();
}

void TZOLVMediaGridTable::DoContentChanged() {
    if (OnContentChanged) OnContentChanged(this);
}

void TZOLVMediaGridTable::SetSearchText(const UnicodeString& text) {
    // The comparison ignores case, so going from abc to ABC keeps the old text and rows.
    if (rtl::SameText(text, searchText_)) return;
    searchText_ = text;
    Rebuild();
}

void TZOLVMediaGridTable::SetAlbumView(bool value) {
    albumViewOn_ = value;
    Changed({lvsContent, lvsGroup, lvsSortColumnData});
    // Inside an update the changes wait for its end; otherwise they are applied at once.
    if (!GetIsUpdating()) {
        ProcessPendingChanges();
        FullRefresh();
    }
}

// Decides, together with the search text, whether the footer is shown.
bool TZOLVMediaGridTable::HasActiveFilter() const {
    for (Integer i = 0; i < GetColumns()->Count(); ++i)
        if (TZOLVMediaGridTableColumn* c = TableColumn(i);
            c && c->DataColumn && c->DataColumn->CanFilter && c->DataColumn->Filter)
            return true;
    return false;
}

// Checks the values again and leaves it to Rebuild to renew the filters. One Rebuild serves
// several columns, and none runs if no filter was active.
void TZOLVMediaGridTable::DropFilters() {
    bool any = false;
    for (Integer i = 0; i < GetColumns()->Count(); ++i)
        if (TZOLVMediaGridTableColumn* c = TableColumn(i);
            c && c->DataColumn && c->DataColumn->CanFilter && c->DataColumn->Filter) {
            c->DataColumn->Values->CheckAll();
            any = true;
        }
    if (any) Rebuild();
}

std::unique_ptr<TVUXStringList> TZOLVMediaGridTable::GetFiles(bool selectedOnly, bool resolveVirtualFiles) {
    auto files = std::unique_ptr<TVUXStringList>(rtl::New<TVUXStringList>());
    std::unordered_set<UnicodeString> seen;
    for (Integer i = 0; i < GetCount(); ++i) {
        TZOLVMediaGridTableRow* row = Row(i);
        if ((selectedOnly && !row->GetSelected()) || !row->DataRow) continue;
        // Duplicates are judged by the stored name, and the first in list order is kept. Two
        // virtual names with the same audio source still yield that source twice.
        if (!seen.insert(row->DataRow->FileName).second) continue;
        files->Add(resolveVirtualFiles ? FileManager()->GetAudioSource(row->DataRow->FileName)
                                       : row->DataRow->FileName);
    }
    return files;
}

// In list order; unlike in GetFiles, repeated entries stay.
std::vector<Int64> TZOLVMediaGridTable::GetIDs(bool selectedOnly) {
    std::vector<Int64> ids;
    for (Integer i = 0; i < GetCount(); ++i)
        if (TZOLVMediaGridTableRow* row = Row(i); row->DataRow && (!selectedOnly || row->GetSelected()))
            ids.push_back(row->DataRow->ID);
    return ids;
}

// The first match wins, and row is set to null when there is none.
bool TZOLVMediaGridTable::FindRow(const UnicodeString& fileName, TZOLVMediaGridTableRow*& row) {
    for (Integer i = 0; i < GetCount(); ++i)
        if (Row(i)->DataRow && Row(i)->DataRow->FileName == fileName) {
            row = Row(i);
            return true;
        }
    row = nullptr;
    return false;
}

// If the file is not listed, for example because a filter hides it, the selection stays as it is.
bool TZOLVMediaGridTable::SelectFile(const UnicodeString& fileName) {
    TZOLVMediaGridTableRow* row;
    if (!FindRow(fileName, row)) return false;
    BeginUpdate();
    SelectNone();
    SetFocusedItem(row, true);
    Select(row, true);
    EndUpdate();
    // Comes after EndUpdate, when the row's place in the list is settled.
    MakeVisible(row->GetIndex());
    return true;
}

// IDs are kept rather than rows, because Rebuild replaces the row objects.
void TZOLVMediaGridTable::SaveSelection(std::unique_ptr<std::vector<Int64>>& state) {
    state = std::make_unique<std::vector<Int64>>(GetIDs(true));
}

void TZOLVMediaGridTable::RestoreSelection(std::unique_ptr<std::vector<Int64>>& state) {
    if (!state) return;
    // Rows whose ID is not in the set are deselected, and saved IDs that are no longer listed are
    // ignored.
    const std::unordered_set<Int64> ids(state->begin(), state->end());
    BeginUpdate();
    for (Integer i = 0; i < GetCount(); ++i)
        if (TZOLVMediaGridTableRow* row = Row(i); row->DataRow) Select(row, ids.count(row->DataRow->ID) != 0);
    EndUpdate();
    // A saved state is used once; a second call returns at the null test.
    state.reset();
}

// Adds up the listed rows only, so hidden ones do not count. An unknown field gives 0, and a
// missing value or a text that is not a number adds nothing.
Int64 TZOLVMediaGridTable::SumColumn(const UnicodeString& fieldName) {
    TZOLVMediaGridDataColumn* column = dataSource_->Columns.Find(fieldName);
    if (!column) return 0;
    const Integer index = column->Index();
    Int64 sum = 0;
    for (Integer i = 0; i < GetCount(); ++i)
        if (TZOLVMediaGridTableRow* row = Row(i); row->DataRow && index < row->DataRow->Count())
            if (const TZOLVMediaGridDataValue* value = row->DataRow->Values[std::size_t(index)])
                sum += value->IsInteger ? value->Integer : StrToInt64Def(value->Text, 0);
    return sum;
}

UnicodeString TZOLVMediaGridTable::FocusedFileName() {
    auto* row = static_cast<TZOLVMediaGridTableRow*>(FocusedItem());
    return row && row->DataRow ? row->DataRow->FileName : UnicodeString();
}

void TZOLVMediaGridTable::RowDataChanged(TZOLVMediaGridTableRow* row) {
    if (row) row->DoDataChanged(-1);
}

void TZOLVMediaGridTable::DeleteSelected() {
    TVUXListViewStateStorage storage;
    FilterBegin(storage);
    // Runs backwards, since deleting a row moves the later ones up: removing row 5 leaves rows 0
    // to 4 in place.
    for (Integer i = GetCount() - 1; i >= 0; --i)
        if (TZOLVMediaGridTableRow* row = Row(i); row->GetSelected()) {
            // Read before Delete takes the table row away; the data row is removed only after
            // that, so no table row points to freed data.
            TZOLVMediaGridTableDataTableRow* data = row->DataRow;
            Delete(i);
            dataSource_->RemoveRow(data);
        }
    FilterEnd(storage);
    DoContentChanged();
}

// The count, size and duration cover the listed rows, so the text follows the search and the
// filters.
UnicodeString TZOLVMediaGridTable::SummaryText() {
    return Format(u"%d / %s / %s", {Integer(GetCount()), SizeFormat(SumColumn(u"iSize"), true),
                                    TVUXTimeFormat::Format(SumColumn(u"iDuration"),
                                                           {ftpDays, ftpHours, ftpMinutes, ftpSeconds})});
}
