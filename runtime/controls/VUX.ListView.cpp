// The list view control: options, lifecycle, update lock and pending changes, selection,
// messages and input. Navigation, in-place editing, dragging and the cell hint have units of
// their own (VUX.ListView.Navigation, .Editing, .Drag, .Hint).

#include "runtime/controls/VUX.ListView.h"

#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.HintWindow.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"

#include <algorithm>

// Ties the item and column model, the view parts and the window together. Setters and selection
// methods record pending changes, mostly under an update lock; when the outermost lock ends,
// ValidateState reports the selection, sorts if asked and lets Calculate lay out the column bar
// and the table before scroll bars and repainting follow. Mouse input goes to the part under the
// pointer and keys go to the navigation object, both only while the content is enabled. The
// helpers and view parts are created in AfterConstruction and torn down from BeforeDestruction on,
// so code that can run outside that span tests them for null.
ZOLV_DEFINE_ENUM_TYPE(TVUXListCellKind, vlcVert, vlcHorz)
ZOLV_DEFINE_ENUM_TYPE(TVUXListViewSelectionFocus, lvsNone, lvsfRow, lvsfCell)
ZOLV_DEFINE_ENUM_TYPE(TVUXListSortMode, vlsmNone, vlsmSingle, vlsmMulti)
ZOLV_PUBLISHED(TVUXListViewOptionsView,
               rtl::Prop(u"Cells", &TVUXListViewOptionsView::Cells, &TVUXListViewOptionsView::SetCells)
                   .Default(TVUXListCellsKind{vlcVert, vlcHorz}),
               rtl::Prop(u"CheckBoxes", &TVUXListViewOptionsView::CheckBoxes,
                         &TVUXListViewOptionsView::SetCheckBoxes)
                   .Default(false),
               rtl::Prop(u"HotTrackSelection", &TVUXListViewOptionsView::HotTrackSelection).Default(false))
ZOLV_PUBLISHED(TVUXListViewSelectionOptions,
               rtl::Prop(u"Focus", &TVUXListViewSelectionOptions::Focus,
                         &TVUXListViewSelectionOptions::SetFocus)
                   .Default(lvsNone),
               rtl::Prop(u"MultiSelect", &TVUXListViewSelectionOptions::MultiSelect).Default(false),
               rtl::Prop(u"SelectionRect", &TVUXListViewSelectionOptions::SelectionRect).Default(false))
ZOLV_PUBLISHED(
    TVUXlistViewBehaviorOptions,
    rtl::Prop(u"CellsHint", &TVUXlistViewBehaviorOptions::CellsHint).Default(false),
    rtl::Prop(u"DragAllow", &TVUXlistViewBehaviorOptions::DragAllow).Default(false),
    rtl::Prop(u"DragDropReordering", &TVUXlistViewBehaviorOptions::DragDropReordering).Default(false),
    rtl::Prop(u"IncrementalSearch", &TVUXlistViewBehaviorOptions::IncrementalSearch).Default(false),
    rtl::Prop(u"IncrementalSearchColumnIndex", &TVUXlistViewBehaviorOptions::IncrementalSearchColumnIndex)
        .Default(0),
    rtl::Prop(u"InplaceEditing", &TVUXlistViewBehaviorOptions::InplaceEditing).Default(false),
    rtl::Prop(u"SortingMode", &TVUXlistViewBehaviorOptions::SortingMode,
              &TVUXlistViewBehaviorOptions::SetSortingMode)
        .Default(vlsmNone))
ZOLV_PUBLISHED(TVUXListViewContentOptions,
               rtl::Prop(u"Images", &TVUXListViewContentOptions::Images,
                         &TVUXListViewContentOptions::SetImages),
               rtl::Prop(u"ImageAlignment", &TVUXListViewContentOptions::ImageAlignment,
                         &TVUXListViewContentOptions::SetImageAlignment)
                   .Default(taLeftJustify),
               rtl::Prop(u"ItemHeight", &TVUXListViewContentOptions::ItemHeight,
                         &TVUXListViewContentOptions::SetItemHeight)
                   .Default(20))
ZOLV_CLASS_IMPL(TVUXCustomListView)
ZOLV_PUBLISHED(
    TVUXListView,
    rtl::Prop(u"Borders", &TVUXListView::Borders, &TVUXListView::SetBorders).Default(acAllBorders),
    rtl::Prop(u"Columns", &TVUXListView::ColumnsProp, &TVUXListView::SetColumnsProp),
    rtl::Prop(u"EnabledContent", &TVUXListView::EnabledContent, &TVUXListView::SetEnabledContent)
        .Default(true),
    rtl::Prop(u"OptionsBehavior", &TVUXListView::OptionsBehavior, &TVUXListView::SetOptionsBehavior),
    rtl::Prop(u"OptionsColumns", &TVUXListView::OptionsColumnsProp, &TVUXListView::SetOptionsColumns),
    rtl::Prop(u"OptionsContent", &TVUXListView::OptionsContent, &TVUXListView::SetOptionsContent),
    rtl::Prop(u"OptionsSelection", &TVUXListView::OptionsSelection, &TVUXListView::SetOptionsSelection),
    rtl::Prop(u"OptionsView", &TVUXListView::OptionsView, &TVUXListView::SetOptionsView),
    rtl::Prop(u"Style", &TVUXListView::Style, &TVUXListView::SetStyle),
    rtl::Prop(u"StyleCheckBox", &TVUXListView::StyleCheckBox, &TVUXListView::SetStyleCheckBox),
    rtl::Prop(u"StyleMenu", &TVUXListView::StyleMenu, &TVUXListView::SetStyleMenu),
    rtl::Prop(u"StyleScrollBar", &TVUXListView::StyleScrollBar, &TVUXListView::SetStyleScrollBar),
    rtl::Prop(u"StyleTable", &TVUXListView::StyleTable, &TVUXListView::SetStyleTable))
// Forms stream list views by their class name.
ZOLV_REGISTER_CLASS(TVUXListView);

// RegisterWindowMessageW gives the same number for the same string, and the static keeps it after
// the first call. The number is known only at run time, so WndProc has to compare it with an if
// and cannot use it as a case label.
UINT WM_LISTVIEW_APPLYDATA() {
    static const UINT m = RegisterWindowMessageW(u"WM_LISTVIEW_APPLYDATA");
    return m;
}

UINT WM_LISTVIEW_CLOSEEDITOR() {
    static const UINT m = RegisterWindowMessageW(u"WM_LISTVIEW_CLOSEEDITOR");
    return m;
}

namespace {

// The cast is unchecked: it holds only as long as the host handed to the options is a
// TVUXCustomListView.
TVUXCustomListView* AsListView(TVUXListViewHost* host) {
    return static_cast<TVUXCustomListView*>(host);
}

// Either value means that the style sets no colour of its own, and the callers then keep the
// colour they had worked out so far.
bool IsUnset(TColor c) {
    return c == clNone || c == clDefault;
}

} // namespace

// ---- Options ----

void TVUXListViewOptionsView::SetCells(TVUXListCellsKind value) {
    if (cells_ == value) return;
    cells_ = value;
    Changed({sccLayout});
}

void TVUXListViewOptionsView::SetCheckBoxes(bool value) {
    if (checkBoxes_ == value) return;
    checkBoxes_ = value;
    // The header check box follows the items' states.
    ListView()->AddPendingChanges({lvsCheckState});
    Changed({sccLayout});
}

// The setters are used so that only a value that differs triggers a layout change.
// HotTrackSelection is a plain field and announces nothing, which is why SetOptionsView repaints
// after assigning. A source of another type is ignored here.
void TVUXListViewOptionsView::DoAssign(TPersistent* source) {
    if (auto* o = dynamic_cast<TVUXListViewOptionsView*>(source)) {
        SetCells(o->cells_);
        SetCheckBoxes(o->checkBoxes_);
        HotTrackSelection = o->HotTrackSelection;
    }
}

void TVUXListViewSelectionOptions::SetFocus(TVUXListViewSelectionFocus value) {
    if (focus_ == value) return;
    focus_ = value;
    Changed({sccContent});
}

void TVUXListViewSelectionOptions::DoAssign(TPersistent* source) {
    if (auto* o = dynamic_cast<TVUXListViewSelectionOptions*>(source)) {
        SetFocus(o->focus_);
        MultiSelect = o->MultiSelect;
        SelectionRect = o->SelectionRect;
    }
}

// The mode is not stored in the options: it is read from the list view and written back to it, so
// the two cannot drift apart.
TVUXListSortMode TVUXlistViewBehaviorOptions::SortingMode() const {
    return ListView()->GetSortingMode();
}

void TVUXlistViewBehaviorOptions::SetSortingMode(TVUXListSortMode value) {
    AsListView(ListView())->SetSortingMode(value);
}

void TVUXlistViewBehaviorOptions::DoAssign(TPersistent* source) {
    if (auto* o = dynamic_cast<TVUXlistViewBehaviorOptions*>(source)) {
        CellsHint = o->CellsHint;
        DragAllow = o->DragAllow;
        DragDropReordering = o->DragDropReordering;
        IncrementalSearch = o->IncrementalSearch;
        IncrementalSearchColumnIndex = o->IncrementalSearchColumnIndex;
        InplaceEditing = o->InplaceEditing;
        // Reads the mode of the source's list view and applies it to the list view that owns these
        // options.
        SetSortingMode(o->SortingMode());
    }
}

void TVUXListViewContentOptions::SetImageAlignment(TAlignment value) {
    if (imageAlignment_ == value) return;
    imageAlignment_ = value;
    Changed({sccLayout});
}

void TVUXListViewContentOptions::SetItemHeight(Integer value) {
    // The limit is applied before the comparison. A request for 10 becomes 16, and if the height
    // is 16 already nothing is recorded or laid out again.
    value = std::max<Integer>(value, 16);
    if (itemHeight_ == value) return;
    itemHeight_ = value;
    ListView()->AddPendingChanges({lvsContent});
    Changed({sccLayout});
}

void TVUXListViewContentOptions::DoAssign(TPersistent* source) {
    TVUXListViewImageOptions::DoAssign(source);
    if (auto* o = dynamic_cast<TVUXListViewContentOptions*>(source)) {
        SetImageAlignment(o->imageAlignment_);
        SetItemHeight(o->itemHeight_);
    }
}

// The parent is also the owner and so frees the list. The Integer argument is not used. Touching
// StyleTable right after creation relies on rtl::New having run AfterConstruction, because the
// style objects do not exist before that.
TVUXListView* ListViewCreateBoxStyle(TWinControl* parent, Integer) {
    auto* lv = rtl::New<TVUXListView>(static_cast<TComponent*>(parent));
    lv->SetParent(parent);
    lv->OptionsView()->SetCells({});
    lv->StyleTable()->SetColor(6, TColor(0x00F0FBFF));
    lv->GetOptionsColumns()->SetVisible(false);
    return lv;
}

// ---- Control: lifecycle ----

TVUXCustomListView::TVUXCustomListView(TComponent* owner)
    : TVUXCustomControl(owner), TVUXListViewModel(this),
      optionsView_(std::make_unique<TVUXListViewOptionsView>(this)),
      optionsSelection_(std::make_unique<TVUXListViewSelectionOptions>(this)),
      optionsBehavior_(std::make_unique<TVUXlistViewBehaviorOptions>(this)),
      optionsContent_(std::make_unique<TVUXListViewContentOptions>(this)),
      parts_(std::make_unique<TVUXListViewPartViewInfoList>()) {
    TVUXListViewModel::SetSortingMode(vlsmNone);
    SetDoubleBuffered(true);
    SetTabStop(true);
    SetBounds(Left(), Top(), 200, 150);
}

// CreateViewInfo comes last, so that the parts are built when navigation, editor, hint and styles
// are already in place. Until this method has run, table_ and columnBar_ are null, and
// SkinDataChanged, ValidateState and others return early on that.
void TVUXCustomListView::AfterConstruction() {
    TVUXCustomControl::AfterConstruction();
    navigation_ = CreateNavigation();
    hint_ = std::make_unique<TVUXListViewHint>(this);
    editing_ = std::make_unique<TVUXListViewEditingController>(this);
    style_.reset(rtl::New<TVUXStyleEditor>(this));
    styleCheckBox_.reset(rtl::New<TVUXStyleCheckBox>(this));
    styleMenu_.reset(rtl::New<TVUXStyleMenu>(this));
    styleScrollBar_.reset(rtl::New<TVUXStyleScrollBar>(this));
    styleTable_.reset(rtl::New<TVUXStyleTable>(this));
    CreateViewInfo();
}

// MouseUp holds its own reference to the flag behind alive_ and reads it after calling handlers,
// so the flag must turn false here and must not be replaced by a plain member.
TVUXCustomListView::~TVUXCustomListView() {
    *alive_ = false;
    // The model's destructor clears the items with no window side left to call.
    hint_.reset();
}

// The order matters. Drag windows, editor and hint go first, while the control is still whole. The
// items are then cleared under a lock whose end calls ValidateState, and only after that are the
// view parts deleted, since they are still reachable through table_ until then.
void TVUXCustomListView::BeforeDestruction() {
    FreeColumnDragWindows();
    if (editing_) editing_->EditorClose();
    if (hint_) hint_->CancelHint();
    TVUXCustomControl::BeforeDestruction();
    {
        const rtl::UpdateScope lock(*this);
        Clear();
    }
    DeleteViewInfo();
}

std::unique_ptr<TVUXListViewNavigation> TVUXCustomListView::CreateNavigation() {
    return std::make_unique<TVUXListViewNavigation>(this);
}

std::unique_ptr<TVUXListViewColumnBarViewInfo> TVUXCustomListView::CreateColumnsViewInfo() {
    return std::unique_ptr<TVUXListViewColumnBarViewInfo>(rtl::New<TVUXListViewColumnBarViewInfo>(this));
}

std::unique_ptr<TVUXListViewTableViewInfo> TVUXCustomListView::CreateTableViewInfo() {
    return std::unique_ptr<TVUXListViewTableViewInfo>(rtl::New<TVUXListViewTableViewInfo>(this));
}

std::unique_ptr<TVUXListViewItemsViewInfo> TVUXCustomListView::CreateItemsViewInfo() {
    return std::make_unique<TVUXListViewItemsViewInfo>(this);
}

TVUXListViewPainterClass TVUXCustomListView::GetDefaultPainterClass() const {
    return [](TVUXCustomListView* lv) { return new TVUXListViewPainter(lv); };
}

// parts_ owns the bar and the table once they are added; columnBar_ and table_ are plain pointers
// into it. They have to be taken before the moves, which leave the local smart pointers empty. The
// bar goes in before the table, and its column parts are built when everything else is set.
void TVUXCustomListView::CreateViewInfo() {
    auto bar = CreateColumnsViewInfo();
    auto table = CreateTableViewInfo();
    columnBar_ = bar.get();
    table_ = table.get();
    itemsViewInfo_ = CreateItemsViewInfo();
    parts_->Add(std::move(bar));
    parts_->Add(std::move(table));
    columnBar_->RecreateColumnsViewInfo();
}

// The pointers are cleared along with the parts, because the null tests across the control rely on
// them. itemsViewInfo_ is not in parts_ and is released separately.
void TVUXCustomListView::DeleteViewInfo() {
    if (columnBar_) parts_->Remove(columnBar_);
    if (table_) parts_->Remove(table_);
    columnBar_ = nullptr;
    table_ = nullptr;
    itemsViewInfo_.reset();
}

// The new parts have no layout until FullRefresh has run. Without a window it does nothing, and
// CreateHandle makes up for it.
void TVUXCustomListView::RecreateViewInfo() {
    DeleteViewInfo();
    CreateViewInfo();
    FullRefresh();
}

// The columns are complete only once streaming has ended, so the header parts are rebuilt from
// them here and then laid out.
void TVUXCustomListView::Loaded() {
    TVUXCustomControl::Loaded();
    RebuildColumnParts();
    FullRefresh();
}

void TVUXCustomListView::CreateHandle() {
    TVUXCustomControl::CreateHandle();
    // An item may have been selected before the window existed, when MakeVisible returns at once.
    // The scrolling is done here instead.
    if (ItemIndex() >= 0) MakeVisible(ItemIndex());
    FullRefresh();
}

void TVUXCustomListView::Notification(TComponent* component, TOperation operation) {
    TVUXCustomControl::Notification(component, operation);
    // An image list that is being freed may be referenced by the content options as well as by the
    // column options. Both must let go of it, or they would keep a dangling pointer.
    if (operation == opRemove && optionsContent_) {
        optionsContent_->ImageListRemoved(component);
        GetOptionsColumns()->ImageListRemoved(component);
    }
}

void TVUXCustomListView::SkinDataChanged() {
    TVUXCustomControl::SkinDataChanged();
    // table_ and columnBar_ are set and cleared together, so this one test also covers the loop
    // below.
    if (GetIsDestroying() || !table_) return;
    // Each header keeps a cached background drawn with the former skin, so it has to be dropped
    // before the refresh paints again.
    for (Integer i = 0; i < columnBar_->GetColumnsViewInfoCount(); ++i)
        columnBar_->GetColumnViewInfo(i)->FlushBackgroundCache();
    table_->RecreateScrollBars();
    FullRefresh();
}

// The row height follows the scale: 20 at 144/96 becomes 30, while 20 at 72/96 gives 15 and is
// raised to 16 by the setter. A zero divisor is kept out because MulDiv would return -1, which the
// setter would turn into the minimum height.
void TVUXCustomListView::ChangeScale(Integer m, Integer d) {
    if (m != d && d != 0) optionsContent_->SetItemHeight(MulDiv(optionsContent_->ItemHeight(), m, d));
    TVUXCustomControl::ChangeScale(m, d);
}

// The base call is skipped when there is no window, the control is hidden or it is being
// destroyed, so callers such as StartEditing and WndProc need not test for this themselves.
void TVUXCustomListView::SetFocus() {
    if (HandleAllocated() && Visible() && !GetIsDestroying()) TVUXCustomControl::SetFocus();
}

void TVUXCustomListView::SetBorders(TVUXBorders value) {
    if (borders_ == value) return;
    borders_ = value;
    FullRefresh();
}

// Assign copies the values, so v stays with the caller. The repaint covers the options that change
// without a notification of their own.
void TVUXCustomListView::SetOptionsView(TVUXListViewOptionsView* v) {
    optionsView_->Assign(v);
    Invalidate();
}

void TVUXCustomListView::SetOptionsSelection(TVUXListViewSelectionOptions* v) {
    optionsSelection_->Assign(v);
    Invalidate();
}

// ---- Host ----

void TVUXCustomListView::RepaintView() {
    if (HandleAllocated()) Invalidate();
}

void TVUXCustomListView::RebuildColumnParts() {
    if (columnBar_) columnBar_->RecreateColumnsViewInfo();
}

// The fitting width is the widest text plus the header's left and right margins; GetTextExtends
// returns margins in a TRect, not a position. On false there is no part for the column and width
// is left as it was.
bool TVUXCustomListView::GetColumnFitWidth(Integer column, Integer& width) {
    TVUXListViewColumnViewInfo* part;
    if (!columnBar_ || !columnBar_->FindColumnViewInfo(column, part)) return false;
    const TRect m = part->GetTextExtends();
    width = CalculateColumnTextWidth(column) + m.Left + m.Right;
    return true;
}

bool TVUXCustomListView::GetColumnHeaderBounds(Integer column, TRect& r) const {
    TVUXListViewColumnViewInfo* part;
    if (!columnBar_ || !columnBar_->FindColumnViewInfo(column, part)) return false;
    r = part->Bounds;
    return true;
}

bool TVUXCustomListView::GetColumnDisplayWidth(Integer column, Integer& width) const {
    TVUXListViewColumnViewInfo* part;
    if (!columnBar_ || !columnBar_->FindColumnViewInfo(column, part)) return false;
    width = part->Width;
    return true;
}

void TVUXCustomListView::CancelHint() {
    if (hint_) hint_->CancelHint();
}

bool TVUXCustomListView::GetIsPointInHeaderBar(const TPoint& p) const {
    return columnBar_ && columnBar_->Bounds.Contains(p);
}

void TVUXCustomListView::PopupColumnMenu(const std::vector<TVUXListViewColumnMenuEntry>& entries,
                                         const TPoint& p) {
    // One menu is created on first use, owned by the list view, and refilled for each call, so the
    // old items must be cleared before new ones are added.
    auto* menu = static_cast<TVUXPopup*>(columnMenu_);
    if (!menu) {
        menu = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
        columnMenu_ = menu;
    }
    menu->Items()->Clear();
    menu->SetStyle(styleMenu_.get());
    for (const TVUXListViewColumnMenuEntry& e : entries) {
        auto* item = new TMenuItem(menu);
        item->SetCaption(e.Caption);
        item->SetTag(e.Tag);
        item->SetChecked(e.Checked);
        // With AutoCheck the item flips its check mark before OnClick runs, so ColumnMenuClick
        // reads the new state from Checked. The tag carries the column across to it.
        item->SetAutoCheck(true);
        item->OnClick = TNotifyEvent(this, &TVUXCustomListView::ColumnMenuClick);
        menu->Items()->Add(item);
    }
    // The point comes in client coordinates, but Popup expects screen coordinates.
    const TPoint screen = ClientToScreen(p);
    menu->Popup(screen.X, screen.Y);
}

void TVUXCustomListView::ColumnMenuClick(TObject* sender) {
    if (auto* item = dynamic_cast<TMenuItem*>(sender))
        GetColumns()->MenuColumnHide(Integer(item->Tag()), item->Checked());
}

void TVUXCustomListView::Localize(const UnicodeString& section) {
    TVUXCustomControl::Localize(section);
    LocalizeColumns(section);
}

TRect TVUXCustomListView::GetTableContentRect() const {
    return table_ ? table_->ContentRect : TRect();
}

TPoint TVUXCustomListView::GetTableContentOffset() const {
    return table_ ? table_->ContentOffset : TPoint();
}

TRect TVUXCustomListView::CalculateItemCheckBoxRect(const TVUXListViewItem*, const TRect& r) const {
    if (!optionsView_->CheckBoxes() || !itemsViewInfo_) return TRect();
    // The box lies in the first column: none when that column is scrolled or sized away.
    return itemsViewInfo_->GetCheckBoxRect(r);
}

// An empty rectangle stands for "no image": there is no image list, or the item's index is
// negative.
TRect TVUXCustomListView::CalculateItemImageRect(const TVUXListViewItem* item, const TRect& r) const {
    if (!itemsViewInfo_ || !optionsContent_->Images() || item->ImageIndex() < 0) return TRect();
    return itemsViewInfo_->GetImageRect(r);
}

// Only an item that belongs to a group can have a group check box, and an empty r yields none, so
// that no box is placed relative to a header without an area.
TRect TVUXCustomListView::CalculateGroupCheckBoxRect(const TVUXListViewItem* item, const TRect& r) const {
    if (!optionsView_->CheckBoxes() || !itemsViewInfo_ || !item->Group() || acRectIsEmpty(r)) return TRect();
    return itemsViewInfo_->GetCheckBoxRect(r);
}

void TVUXCustomListView::InvalidateItemRect(const TRect& r) {
    if (HandleAllocated()) InvalidateRect(r);
}

void TVUXCustomListView::CloseEditor() {
    if (editing_) editing_->EditorClose();
}

// Focused is not a const method, hence the cast; nothing is changed through it.
bool TVUXCustomListView::GetIsFocused() const {
    return const_cast<TVUXCustomListView*>(this)->Focused();
}

// The caller owns the returned font and must release it with DeleteObject, as MeasureCellText
// does. The handle of the local TFont cannot be handed out because it goes with that object, so a
// new font is created from its LOGFONT.
HFONT TVUXCustomListView::CreateCellFont(TFontStyles style) {
    TFont font;
    font.Assign(Font());
    font.SetStyle(style);
    LOGFONTW lf{};
    GetObjectW(font.Handle(), sizeof(lf), &lf);
    return CreateFontIndirectW(&lf);
}

// The style is asked for in the same way as for a cell on screen, so a style set in OnGetStyle,
// such as bold, is part of the measured width. A null item measures 0.
Integer TVUXCustomListView::MeasureCellText(TVUXListViewItem* item, Integer column) {
    if (!item) return 0;
    TFontStyles style = Font()->Style();
    TAlignment alignment = taLeftJustify;
    DoGetCellStyle(style, item->GetIndex(), column, alignment);
    HFONT f = CreateCellFont(style);
    const Integer w = WideTextSize(f, item->GetString(column)).cx;
    DeleteObject(f);
    return w;
}

bool TVUXCustomListView::GetIncSearching() const {
    return navigation_ && navigation_->GetIncrementalSearchActive();
}

// An empty texture gives a size of 0 by 0, so a style without a check box picture takes up no
// room.
TSize TVUXCustomListView::CheckBoxSize() {
    TVUXTexture* t = styleCheckBox_->GetTexture(0);
    return t->Empty() ? TSize{0, 0} : t->FrameSize();
}

// ---- Update lock and changes ----

void TVUXCustomListView::BeginUpdate() {
    // Redrawing is switched off only by the outermost call, so the count must be tested before the
    // model raises it.
    if (UpdateCount() == 0 && HandleAllocated()) SendMessageW(Handle(), WM_SETREDRAW, 0, 0);
    TVUXListViewModel::BeginUpdate();
}

void TVUXCustomListView::EndUpdate() {
    // A call without a matching BeginUpdate is ignored and cannot push the count below zero.
    if (UpdateCount() <= 0) return;
    // Read before the model lowers the count. With two nested locks the inner call sees 2 and only
    // counts down; the outer one sees 1 and does the work below.
    const bool last = UpdateCount() == 1;
    TVUXListViewModel::EndUpdate();
    if (last) {
        // Validation runs while redrawing is still off, so the window does not show a
        // half-finished layout. What was not painted during the lock is then made good by
        // invalidating the whole control.
        ValidateState();
        if (HandleAllocated() && !GetIsDestroying()) {
            SendMessageW(Handle(), WM_SETREDRAW, 1, 0);
            Invalidate();
        }
    }
}

void TVUXCustomListView::ProcessPendingChanges() {
    ValidateState();
}

// Works off the pending changes: selection events first, then sorting, then layout and scroll
// bars. It does nothing during an update lock, a running layout pass or destruction; the changes
// stay pending, and EndUpdate or the end of Calculate comes back for them.
void TVUXCustomListView::ValidateState() {
    if (GetIsUpdating() || GetIsDestroying() || state_.Contains(lvsCalculating) || !table_) return;
    if (state_.Contains(lvsValidating)) return;
    // Event handlers called from here may change the selection, which ends an update lock and
    // leads back into this method. The flag makes that inner call return, and the scope exit
    // clears it on every way out.
    state_ += lvsValidating;
    const rtl::ScopeExit done([this] { state_ -= lvsValidating; });
    ValidateSelection();
    // Sorting comes before the pending set is read for the layout decision, so that whatever
    // sorting or the selection handlers add is seen below.
    if (PendingChanges().Contains(lvsSortColumnData)) Sort();
    const TVUXListViewChanges pending = PendingChanges();
    if (pending.Contains(lvsContent) || pending.Contains(lvsGroup) || pending.Contains(lvsCheckState)) {
        // Calculate ends with its own call of ValidateState to handle changes made during the
        // layout. The flag has to be down for that call or it would return at once, and it goes up
        // again for the scroll bar update.
        state_ -= lvsValidating;
        Calculate();
        state_ += lvsValidating;
        UpdateScrolls();
        RepaintView();
    }
}

// Turns pending selection changes into events. Each flag is taken before its event is raised, so a
// change made inside the handler is recorded as a new one and not wiped afterwards. With
// discardSelectionNotify_ set the flags are still used up, but without events.
void TVUXCustomListView::ValidateSelection() {
    const TVUXListViewChanges pending = PendingChanges();
    if (!pending.Contains(lvsSelectedRow) && !pending.Contains(lvsSelectedColumn)) return;
    // The editor belongs to the cell that was selected before, so it is closed before a handler
    // learns of the new selection.
    CloseEditor();
    const bool discard = discardSelectionNotify_;
    if (pending.Contains(lvsSelectedColumn)) {
        TVUXListViewModel::TakePendingChanges({lvsSelectedColumn});
        if (!discard) DoColumnIndexChanged();
    }
    if (pending.Contains(lvsSelectedRow)) {
        TVUXListViewModel::TakePendingChanges({lvsSelectedRow});
        if (!discard) DoSelectionChanged();
    }
    // Rows can be selected while no row has the focus. The first selected row then gets it, so
    // that keyboard movement has a place to start from.
    if (!FocusedItem() && GetHasSelection()) {
        TVUXListViewModel::SetFocusedItem(Items()->IndexOf(SelectionList()->First()), false);
        // Only the focus moved: the selection was just reported.
        TVUXListViewModel::TakePendingChanges({lvsSelectedRow});
    }
}

void TVUXCustomListView::Calculate() {
    if (state_.Contains(lvsCalculating) || !table_) return;
    // The changes are taken before any work is done. What the layout or OnCalculated adds later
    // stays pending for the ValidateState call at the end, and lvsCalculating keeps a nested call
    // out meanwhile.
    TVUXListViewChanges changes =
        TVUXListViewModel::TakePendingChanges({lvsContent, lvsGroup, lvsCheckState, lvsSortColumnData});
    state_ += lvsCalculating;
    ++layoutPasses_;
    {
        // The braces end this scope, and with it lvsCalculating, before ValidateState is called
        // below; with the flag still set that call would return without doing anything.
        const rtl::ScopeExit cleanUp([&] { state_ -= lvsCalculating; });
        TRect r = ContentArea();
        // The editor was placed by the cell rectangle of the former layout, which is about to
        // become invalid.
        CloseEditor();
        table_->LayoutChanged();
        itemsViewInfo_->Calculate();
        CalculatePartsViewInfo(r, changes);
        DoCalculated();
    }
    ValidateState();
}

void TVUXCustomListView::CalculatePartsViewInfo(TRect& rect, TVUXListViewChanges changes) {
    // The copy leaves the caller's rectangle unchanged. The bar has to be calculated before the
    // table, which receives r after the bar has had it.
    TRect r = rect;
    columnBar_->Calculate(r, changes);
    table_->Calculate(r, changes);
}

// Lays everything out again whether or not a change is pending, unlike ValidateState, and does not
// wait for an update lock to end. Without a window it does nothing; CreateHandle calls it once
// there is one.
void TVUXCustomListView::FullRefresh() {
    if (!HandleAllocated() || GetIsDestroying() || !table_) return;
    Calculate();
    UpdateScrolls();
    Invalidate();
}

void TVUXCustomListView::UpdateScrolls() {
    if (GetIsUpdating() || !table_) return;
    table_->LayoutChanged();
    // While a column is being resized with the mouse the scroll bars stay as they are, so they do
    // not come and go under the drag.
    if (!(columnBar_->Dragger()->Active() && columnBar_->Dragger()->Mode() == lvcdmResize))
        table_->UpdateScrollBars();
}

// Replays a mouse move at the present cursor position, so that hot row, hint and cursor fit what
// lies under a mouse that did not move itself. The key and button state is read fresh because
// there is no message to take it from.
void TVUXCustomListView::UpdateForMousePosition() {
    if (!HandleAllocated()) return;
    const TPoint p = ScreenToClient(Mouse->CursorPos());
    MouseMove(KeyboardStateToShiftState(), p.X, p.Y);
}

// The result holds a margin for each side, not a position: 2 for a side with a border and 0 for
// one without. The 2 matches the two nested frames in PaintBordersFrame, so the numbers must
// change together.
TRect TVUXCustomListView::GetBordersExtends() const {
    return TRect((borders_ & acBorder(mLeft)) ? 2 : 0, (borders_ & acBorder(mTop)) ? 2 : 0,
                 (borders_ & acBorder(mRight)) ? 2 : 0, (borders_ & acBorder(mBottom)) ? 2 : 0);
}

// With all four borders, a control of 200 by 150 leaves the area from (2, 2) to (198, 148) for the
// parts.
TRect TVUXCustomListView::ContentArea() {
    return acRectContent(TRect(0, 0, Width(), Height()), GetBordersExtends());
}

void TVUXCustomListView::AdjustClientRect(TRect& rect) {
    TVUXCustomControl::AdjustClientRect(rect);
    rect = acRectContent(rect, GetBordersExtends());
}

// A scroll bar object exists only while it is needed, so a non-null pointer is taken as visible.
TSet<TScrollBarKind, Byte> TVUXCustomListView::GetVisibleScrolls() const {
    TSet<TScrollBarKind, Byte> s;
    if (table_ && table_->HorzScrollBar()) s += sbHorizontal;
    if (table_ && table_->VertScrollBar()) s += sbVertical;
    return s;
}

// X goes in as a position in the control and comes out relative to its column: 130 over a column
// that starts at 100 becomes 30. When no column is hit the result is -1 and width is not set.
Integer TVUXCustomListView::GetColumnInfo(Integer& X, Integer& width) const {
    TVUXListViewColumnViewInfo* part;
    if (!columnBar_->ColumnForCell(X, part)) return -1;
    X -= part->Bounds.Left;
    width = part->Width;
    return part->Column->Index();
}

// Scrolls no further than needed. A row above the area is aligned with the top; a row below it is
// aligned with the bottom. With the area ending at 150, a row ending at 170 and a viewport of 40,
// the new viewport is 170 + 40 - 150 = 60. GetBounds is in window coordinates, while item->Top is
// already a viewport position.
void TVUXCustomListView::MakeVisible(Integer index) {
    if (!HandleAllocated() || !IsValid(index) || !table_) return;
    TVUXListViewItem* item = Items()->GetItem(index);
    const TRect b = item->GetBounds();
    const TRect area = table_->RowsArea;
    if (b.Top < area.Top)
        table_->SetViewPortY(item->Top);
    else if (b.Bottom > area.Bottom)
        table_->SetViewPortY(b.Bottom + table_->ViewportY() - area.Bottom);
}

void TVUXCustomListView::SetTopIndex(Integer index) {
    if (IsValid(index) && table_) table_->SetViewPortY(Items()->GetItem(index)->Top);
}

Integer TVUXCustomListView::GetTopIndex() {
    return table_ ? table_->GetLayoutInfo().FirstVisibleRow : 0;
}

void TVUXCustomListView::DoCalculated() {
    if (OnCalculated) OnCalculated(this);
}

void TVUXCustomListView::DoColumnIndexChanged() {
    if (OnColumnIndexChanged) OnColumnIndexChanged(this);
}

void TVUXCustomListView::DoSelectionChanged() {
    if (OnSelectItem) OnSelectItem(this, GetSelected());
}

// ---- Selection ----

TVUXListViewItem* TVUXCustomListView::GetSelected() const {
    TVUXListViewItem* f = FocusedItem();
    if (f && f->GetSelected()) return f;
    return SelectionList()->First();
}

void TVUXCustomListView::SetItemIndex(Integer index) {
    SetSelected(Items()->GetItem(index));
}

// Null clears the selection. The lock joins clearing and selecting into one notification, and
// SelectNone also drops the focus, so SetFocusedItem finds a difference and goes on. Passing the
// item that GetSelected already returns changes nothing, even if further rows are selected.
void TVUXCustomListView::SetSelected(TVUXListViewItem* item) {
    if (item == GetSelected()) return;
    const rtl::UpdateScope lock(*this);
    SelectNone();
    SetFocusedItem(item, true);
}

void TVUXCustomListView::SetFocusedItem(TVUXListViewItem* item, bool makeVisible) {
    const Integer index = item ? Items()->IndexOf(item) : -1;
    // An item that is not in the list is treated like null, so the focus cannot rest on a foreign
    // item.
    if (index < 0) item = nullptr;
    if (item == FocusedItem()) return;
    if (navigation_) navigation_->IncrementalSearchCancel();
    const rtl::UpdateScope lock(*this);
    TVUXListViewModel::SetFocusedItem(index, false);
    if (item) {
        // Moving the focus also selects the row. With MultiSelect on, the rows selected before
        // stay selected, because Select empties the list only in single selection; SetSelected is
        // the one that clears first.
        Select(item, true);
        if (makeVisible) MakeVisible(index);
    }
    RepaintView();
}

void TVUXCustomListView::SetFocusedItem(Integer index, bool makeVisible) {
    SetFocusedItem(Items()->GetItem(index), makeVisible);
}

void TVUXCustomListView::Select(TVUXListViewItem* item, bool value) {
    if (!item || item->GetSelected() == value) return;
    const rtl::UpdateScope lock(*this);
    // In single selection the former row has to leave the list before the new one enters. The lock
    // above keeps the step in between, with nothing selected, from being reported.
    if (value && !GetMultiSelect()) SelectionList()->Clear();
    TVUXListViewModel::Select(item, value);
}

void TVUXCustomListView::SelectAll() {
    if (!GetMultiSelect()) return;
    // Every added row can record a change; under the lock they end in a single validation and one
    // OnSelectItem.
    const rtl::UpdateScope lock(*this);
    SelectionList()->Clear();
    SelectionList()->SetCapacity(GetCount());
    for (Integer i = 0; i < GetCount(); ++i)
        SelectionList()->Add(Items()->GetItem(i));
}

void TVUXCustomListView::SelectNone() {
    TVUXListViewModel::SetFocusedItem(-1, false);
    // An empty list is not cleared again, so that no change is recorded when nothing was selected.
    if (SelectionList()->Count() > 0) SelectionList()->Clear();
    RepaintView();
}

void TVUXCustomListView::DoSelectionListChanged(TObject* sender, TVUXListViewItem* item,
                                                TListNotification action) {
    TVUXListViewModel::DoSelectionListChanged(sender, item, action);
    if (item) item->Invalidate();
    // Both flags are raised, so a change of rows also leads to OnColumnIndexChanged, even if the
    // column index is the same. Handlers of that event must expect this.
    AddPendingChanges({lvsSelectedRow, lvsSelectedColumn});
}

void TVUXCustomListView::SetSelectedColumnIndex(Integer index) {
    if (selectedColumnIndex_ == index) return;
    selectedColumnIndex_ = index;
    AddPendingChanges({lvsSelectedColumn});
    RepaintView();
}

// Switching in either direction clears the selection. While the value is false, the key and mouse
// methods return before the parts, the navigation or the base class see the input.
void TVUXCustomListView::SetEnabledContent(bool value) {
    if (enabledContent_ == value) return;
    enabledContent_ = value;
    SetSelected(nullptr);
}

// ---- Colours ----

TColor TVUXCustomListView::GetItemColor(Integer row) {
    TColor c = styleTable_->GetColorRow(row);
    if (!IsValid(row)) return c;
    TVUXListViewItem* item = Items()->GetItem(row);
    if (item->GetSelected()) {
        const TColor s = styleTable_->GetColorRowSelected(GetIsFocused());
        if (!IsUnset(s)) c = s;
    }
    if (optionsView_->HotTrackSelection && table_ && row == table_->HotTrackIndex()) {
        const TColor h = styleTable_->GetColor(7);
        if (!IsUnset(h)) c = h;
    }
    if (OnGetItemBackground) OnGetItemBackground(this, row, c);
    return c;
}

// Follows the same order as GetItemColor, starting from the text colour for the enabled or
// disabled state, but there is no event to override the result.
TColor TVUXCustomListView::GetItemColorText(Integer row) {
    TColor c = style_->GetTextColor(Enabled());
    if (!IsValid(row)) return c;
    if (Items()->GetItem(row)->GetSelected()) {
        const TColor s = styleTable_->GetColorRowSelectedText(GetIsFocused());
        if (!IsUnset(s)) c = s;
    }
    if (optionsView_->HotTrackSelection && table_ && row == table_->HotTrackIndex()) {
        const TColor h = styleTable_->GetColor(8);
        if (!IsUnset(h)) c = h;
    }
    return c;
}

// ---- Painting ----

void TVUXCustomListView::Paint() {
    HDC dc = Canvas()->Handle();
    const TRect client(0, 0, Width(), Height());
    PaintBordersFrame(dc, client);
    parts_->Draw(dc);
    // Comes after the parts have been drawn, since they also paint the area where an open editor
    // lies.
    editing_->Invalidate();
}

// Both frames are drawn as full rectangles, with the content area cut out of the clip region
// first. On a side without a border the content reaches the edge, so the frame line there is
// clipped away. RestoreDC must undo the clipping, or the parts drawn next would be cut out as
// well.
void TVUXCustomListView::PaintBordersFrame(HDC dc, const TRect& r) {
    const int saved = SaveDC(dc);
    MyExcludeFromClipRegion(dc, acRectContent(r, GetBordersExtends()));
    acDrawFrame(dc, r, style_->GetColor(0));
    acDrawFrame(dc, acRectInflate(r, -1), style_->GetColor(1));
    RestoreDC(dc, saved);
}

// The canvas only borrows dc for the length of the event. It is detached before it is destroyed,
// so that it does not act on a device context it does not own.
void TVUXCustomListView::DoDrawLine(HDC dc, TRect& r, Integer row, TVUXListViewItem* item) {
    if (OnDrawLine) {
        TCanvas canvas;
        canvas.SetHandle(dc);
        OnDrawLine(&canvas, r, row, item);
        canvas.SetHandle(nullptr);
    }
}

bool TVUXCustomListView::DoDrawCellBackground(const TRect& r, Integer row, Integer column) {
    return OnDrawCellBackground && OnDrawCellBackground(this, r, row, column);
}

bool TVUXCustomListView::DoDrawCell(const TRect& r, Integer row, Integer column) {
    return OnDrawCell && OnDrawCell(this, r, row, column);
}

// A valid column replaces the caller's alignment; otherwise the caller's value stays. The event
// can change the font style but not the alignment. MeasureCellText depends on this method as well,
// so a change here also affects the fitted column widths.
void TVUXCustomListView::DoGetCellStyle(TFontStyles& style, Integer row, Integer column,
                                        TAlignment& alignment) {
    if (GetColumns()->IsValid(column)) alignment = GetColumns()->GetItem(column)->TextAlign();
    if (OnGetStyle) OnGetStyle(this, Items()->GetItem(row), column, style);
}

bool TVUXCustomListView::DoDrawColumnsBar(HDC dc, const TRect& r) {
    if (!OnDrawColumnBar) return false;
    TCanvas canvas;
    canvas.SetHandle(dc);
    // Starts as false, so a handler that does not set it leaves the bar to the standard drawing.
    bool handled = false;
    OnDrawColumnBar(this, &canvas, r, handled);
    canvas.SetHandle(nullptr);
    return handled;
}

void TVUXCustomListView::DoGetCursor(Integer X, Integer Y, TCursor& cursor, Integer row) {
    if (OnGetCursor) OnGetCursor(this, X, Y, row, cursor);
}

TCursor TVUXCustomListView::GetCursor(const TPoint& p) {
    TVUXListViewPartViewInfo* part;
    return parts_->FindPart(p.X, p.Y, part) ? part->CalculateCursor(p.X, p.Y) : crDefault;
}

// ---- Messages and input ----

void TVUXCustomListView::WndProc(TMessage& message) {
    const UINT msg = message.Msg;
    if (msg == WM_LISTVIEW_APPLYDATA()) {
        editing_->EditorApply();
        return;
    }
    if (msg == WM_LISTVIEW_CLOSEEDITOR()) {
        editing_->EditorClose();
        return;
    }
    switch (msg) {
    case WM_GETDLGCODE:
        // Asks the dialog to pass arrow keys and characters to the list instead of using them to
        // move between controls.
        message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    case CM_WANTSPECIALKEY:
        // The in-place editor applies on Enter and gives up on Escape: the dialog must not.
        if (editing_->IsEditing() && (message.WParam == VK_RETURN || message.WParam == VK_ESCAPE)) {
            message.Result = 1;
            return;
        }
        break;
    case WM_ERASEBKGND:
        // A nonzero result tells Windows that the background is done. Paint covers the area
        // through the double buffer, so erasing it first would only cause flicker.
        message.Result = 1;
        return;
    case WM_MOUSEWHEEL: {
        if (table_) {
            // The high word is signed: one notch down is -120, which would read as 65416 without
            // the cast to short. Only the sign is used. With rows of 20 and three lines per notch
            // the step is 60, and a line setting of zero or less counts as one line.
            const short delta = short(HIWORD(message.WParam));
            const Integer step =
                optionsContent_->ItemHeight() * std::max<Integer>(1, Mouse->WheelScrollLines());
            table_->SetViewPortY(table_->ViewportY() + (delta > 0 ? -step : step));
        }
        message.Result = 1;
        return;
    }
    case WM_LBUTTONDBLCLK: {
        // The cast to short keeps negative coordinates, which can occur for points left of or
        // above the client area.
        const Integer x = short(LOWORD(message.LParam)), y = short(HIWORD(message.LParam));
        // A double click on a child control, such as the editor, is not meant for the rows. The
        // message ends here and does not reach the base class.
        if (enabledContent_ && !ControlAtPos(TPoint(x, y), true, true)) {
            SetFocus();
            parts_->MouseDoubleClick(x, y);
        }
        return;
    }
    case WM_CONTEXTMENU:
        // With the content disabled the message is swallowed, so neither the control's menu nor
        // the column menu opens.
        if (!enabledContent_) return;
        break;
    case WM_VSCROLL:
        // The scroll bar is a child control, and its parent receives the scroll message. It is
        // handed back as a CN_ message so that the bar can handle it itself.
        if (table_ && table_->VertScrollBar())
            table_->VertScrollBar()->Perform(CN_VSCROLL, message.WParam, message.LParam);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // The focus is taken before the base class handles the button, so the mouse handlers
        // already run with the list focused.
        if (CanFocus()) SetFocus();
        break;
    default:
        break;
    }
    // The cases below need the base class to have finished: FullRefresh, for one, reads the new
    // width and height after WM_SIZE.
    TVUXCustomControl::WndProc(message);
    switch (msg) {
    case WM_SIZE:
        FullRefresh();
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The colours of selected rows differ with and without focus, so both messages need a
        // repaint.
        RepaintView();
        break;
    case CM_ENABLEDCHANGED:
        UpdateScrolls();
        RepaintView();
        break;
    default:
        break;
    }
}

void TVUXCustomListView::DoContextPopup(TPoint mousePos, bool& handled) {
    TVUXCustomControl::DoContextPopup(mousePos, handled);
    // The column menu is the last choice: it opens only if no handler took the request and no
    // popup menu is assigned to the control.
    if (!handled && !PopupMenu()) GetColumns()->DoContextPopup(mousePos, handled);
}

void TVUXCustomListView::KeyDown(Word& key, TShiftState shift) {
    if (!enabledContent_) return;
    TVUXCustomControl::KeyDown(key, shift);
    // A handler called by the base class can set key to 0 to use it up, and navigation must then
    // not act on it. KeyUp and KeyPress follow the same rule.
    if (key) navigation_->KeyDown(key, shift);
}

void TVUXCustomListView::KeyUp(Word& key, TShiftState shift) {
    if (!enabledContent_) return;
    TVUXCustomControl::KeyUp(key, shift);
    if (key) navigation_->KeyUp(key, shift);
}

void TVUXCustomListView::KeyPress(WideChar& key) {
    if (!enabledContent_) return;
    TVUXCustomControl::KeyPress(key);
    if (key) navigation_->PressChar(key);
}

void TVUXCustomListView::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (!enabledContent_) return;
    // The parts act before the base class raises its event, so a handler sees the list in the
    // state that the click has led to.
    parts_->MouseDown(button, shift, x, y);
    TVUXCustomControl::MouseDown(button, shift, x, y);
}

void TVUXCustomListView::MouseMove(TShiftState shift, Integer x, Integer y) {
    if (!enabledContent_) return;
    parts_->MouseMove(shift, x, y);
    TVUXCustomControl::MouseMove(shift, x, y);
    CheckCellHint(x, y);
    UpdateCursor();
}

void TVUXCustomListView::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (!enabledContent_) return;
    parts_->MouseUp(button, shift, x, y);
    // A handler may free the list view: hold a reference to see it.
    const std::shared_ptr<bool> alive = alive_;
    // The local copy keeps the flag itself in memory after the control is gone. Once it reads
    // false no member may be touched, hence the return directly after this call.
    TVUXCustomControl::MouseUp(button, shift, x, y);
    if (!*alive) return;
    // The handlers may have moved the content or the mouse since the button went up, so the parts
    // get the position as it is now and not the x and y of the message.
    const TPoint p = ScreenToClient(Mouse->CursorPos());
    parts_->MouseMove(KeyboardStateToShiftState(), p.X, p.Y);
}

void TVUXCustomListView::MouseLeave() {
    TVUXCustomControl::MouseLeave();
    // The part must hear of the leave before it is forgotten, as nothing refers to it as the
    // focused part afterwards.
    if (parts_->FocusedPart()) parts_->FocusedPart()->MouseLeave();
    parts_->SetFocusedPart(nullptr);
    CancelHint();
}

void TVUXCustomListView::BeginItemDrag(bool immediately, Integer threshold) {
    if (columnBar_->Dragger()->Active()) return;
    // The flag is up only while BeginDrag runs, so navigation can tell input that arrives during
    // the start of a drag from other input. A running column drag rules out an item drag
    // altogether.
    navigation_->DragStarting = true;
    BeginDrag(immediately, threshold);
    navigation_->DragStarting = false;
}

void TVUXCustomListView::DragOver(TObject* source, Integer x, Integer y, TDragState state, bool& accept) {
    if (!optionsBehavior_->DragDropReordering) {
        TVUXCustomControl::DragOver(source, x, y, state, accept);
        return;
    }
    TVUXListViewHitTestInfo info;
    const Integer row = table_->ItemIndexAtPoint(x, y, info);
    // Reordering accepts only a drag that began in this list and only over an item, not over empty
    // space. The hot row serves as the mark for the drop place.
    accept = source == this && info.HitKind == lvhtItem;
    if (optionsView_->HotTrackSelection) table_->SetHotTrackIndex(row);
}

void TVUXCustomListView::DragDrop(TObject* source, Integer x, Integer y) {
    TVUXListViewHitTestInfo info;
    table_->ItemIndexAtPoint(x, y, info);
    if (!optionsBehavior_->DragDropReordering || info.HitKind != lvhtItem) {
        TVUXCustomControl::DragDrop(source, x, y);
        return;
    }
    DoDragDropReordering(info.Index);
    if (OnDragDropReorderingDone) OnDragDropReorderingDone(this);
}

// Moves the selected rows as a block to the target row and keeps their order. They land behind the
// target when moving down and in front of it when moving up.
void TVUXCustomListView::DoDragDropReordering(Integer target) {
    if (!IsValid(target)) return;
    TVUXListViewStateStorage storage;
    FilterBegin(storage);
    // Declared after storage and so run before storage is destroyed, on the early return for an
    // empty selection as well; FilterBegin always gets its counterpart.
    const rtl::ScopeExit end([this, &storage] { FilterEnd(storage); });
    // An order set by hand replaces the sorted one, so the columns must no longer claim to be
    // sorted.
    GetColumns()->SortingResetInfoWithoutNotifications();
    TVUXListViewItem* anchorItem = GetSelected();
    const Integer anchor = anchorItem ? Items()->IndexOf(anchorItem) : -1;
    // Take the selected rows out in index order, leaving their places empty.
    std::vector<void*> list(Items()->List(), Items()->List() + GetCount());
    std::vector<void*> moved;
    for (auto& p : list)
        if (static_cast<TVUXListViewItem*>(p)->GetSelected()) {
            moved.push_back(p);
            // The emptied place keeps the indexes of the other rows, so target still points to the
            // same row when the block is inserted.
            p = nullptr;
        }
    if (moved.empty()) return;
    // For A B C D E with B dragged onto D, the anchor is 1, the target 3 and the insert place 4,
    // giving A C D B E. With D dragged onto B the insert place is 1, giving A D B C E.
    const std::size_t at = std::size_t(anchor >= 0 && anchor < target ? target + 1 : target);
    list.insert(list.begin() + std::ptrdiff_t(std::min(at, list.size())), moved.begin(), moved.end());
    std::erase(list, nullptr);
    // As many empty places are removed as rows were inserted, so the count is unchanged and the
    // result fits the item list's own storage. Writing there directly only changes the order and
    // neither adds nor removes items.
    std::copy(list.begin(), list.end(), Items()->List());
    AddPendingChanges({lvsContent});
}

bool TVUXCustomListView::DoDropSourceBegin(bool& allowMove) {
    // Without a handler the answer stays false and no drag out of the list begins.
    bool allow = false;
    if (OnDropSourceStart) OnDropSourceStart(this, allow, allowMove);
    return allow;
}

void TVUXCustomListView::DoDropSourceFinish(bool move) {
    if (OnDropSourceFinish) OnDropSourceFinish(this, move);
}

void TVUXCustomListView::DoDropSourceGetData(TVUXStringList* files) {
    if (OnDropSourceData) OnDropSourceData(this, files);
}

void TVUXCustomListView::CheckCellHint(Integer X, Integer Y) {
    // While the list holds the mouse capture with a button down, a drag or a selection is going
    // on, and the hint is left as it is. GetKeyState returns a negative value for a key that is
    // down.
    if (GetCapture() && GetCapture() == Handle() &&
        (GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0))
        return;
    TVUXListViewHintData data;
    TVUXListViewPartViewInfo* part;
    // The order of the tests counts: part is set only once FindPart has succeeded, and data only
    // once CalculateHintData has.
    if (optionsBehavior_->CellsHint && parts_->FindPart(X, Y, part) && part->CalculateHintData(X, Y, data))
        hint_->StartHint(data);
    else
        hint_->CancelHint();
}

// ---- Editing entry points ----

void TVUXCustomListView::StartEditing() {
    // Editing needs the option, a selected row and a chosen column; a negative column index means
    // there is none.
    if (!optionsBehavior_->InplaceEditing || !GetSelected() || selectedColumnIndex_ < 0) return;
    SetFocus();
    TRect r = table_->RectCell(ItemIndex(), selectedColumnIndex_);
    if (acRectIsEmpty(r)) return;
    // Horizontal lines take the last pixel row of the cell and vertical lines the last pixel
    // column, so the editor is made smaller by one to leave them visible.
    if (optionsView_->Cells().Contains(vlcHorz)) r.Bottom -= 1;
    if (optionsView_->Cells().Contains(vlcVert)) r.Right -= 1;
    editing_->EditorOpen(ItemIndex(), selectedColumnIndex_, r);
    CancelHint();
}

void TVUXCustomListView::DoEditValidate(Integer row, Integer column, UnicodeString& value) {
    // The event takes the column before the row, the reverse of this method's own parameters.
    if (OnEditApply) OnEditApply(this, column, row, value);
}

bool TVUXCustomListView::DoCreateInplace(const TVUXInplaceInfo& info, TWinControl*& edit) {
    edit = nullptr;
    bool handled = false;
    if (OnEditCreate) edit = OnEditCreate(this, info, handled);
    // The built-in editor is made only if the handler neither returned a control nor set handled.
    // Setting handled and returning null therefore prevents editing of the cell, and the result is
    // false. OnEditInitialize runs for both kinds of editor.
    if (!handled && !edit) edit = rtl::New<TVUXListViewCellEdit>(this, info);
    if (edit && OnEditInitialize) OnEditInitialize(this, info, edit);
    return edit != nullptr;
}

void TVUXCustomListView::DoEditKeyDown(Word& key, TShiftState shift) {
    if (OnEditKeyDown) OnEditKeyDown(this, key, shift);
}

// Any earlier pair of windows is released first. If the column has no visible header neither
// window is created, and the methods that show, move and place them do nothing in that case.
void TVUXCustomListView::CreateColumnDragWindows(TVUXListViewColumn* column) {
    FreeColumnDragWindows();
    TVUXListViewColumnViewInfo* part;
    if (!column || !columnBar_->FindColumnViewInfo(column->Index(), part) || acRectIsEmpty(part->Bounds))
        return;
    auto picture = std::make_unique<TVUXBitmap>(part->Bounds.Width(), part->Bounds.Height());
    // The header part paints itself into the bitmap at the origin, so the dragged picture looks
    // like the real header.
    part->Draw(picture->Canvas(), 0, 0);
    acDrawFrame(picture->Canvas(), TRect(0, 0, picture->Width(), picture->Height()), TColor(0x00808080));
    dragWindow_ = std::make_unique<TVUXListViewDragWindow>(this, false, std::move(picture));
    dropZoneWindow_ = std::make_unique<TVUXListViewDragWindow>(
        this, true, ListViewCreateDropZoneBitmap(GetOptionsColumns()->Height()));
}

void TVUXCustomListView::ShowColumnDragWindow() {
    if (dragWindow_) dragWindow_->SetWindowVisible(true);
}

void TVUXCustomListView::MoveColumnDragWindow(const TPoint& p) {
    if (!dragWindow_) return;
    const TPoint screen = ClientToScreen(p);
    SetWindowPos(dragWindow_->Handle(), nullptr, screen.X, screen.Y, 0, 0,
                 SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
}

void TVUXCustomListView::PlaceColumnDropZone(Integer X, Integer Y, TVUXListViewColumn* column) {
    if (!dropZoneWindow_) return;
    TVUXListViewColumnViewInfo* over;
    if (!column || !columnBar_->ColumnAtPoint(TPoint(X, Y), over)) {
        dropZoneWindow_->SetWindowVisible(false);
        return;
    }
    // The marker shows the edge where the column will land. Column 1 dragged over column 3 moves
    // right and gets the right edge; dragged over column 0 it gets the left edge. Draw indexes are
    // compared because the order on screen can differ from the column index.
    const TPoint marker(column->GetDrawIndex() < over->Column->GetDrawIndex() ? over->Bounds.Right
                                                                              : over->Bounds.Left,
                        over->Bounds.Top);
    // A header can be scrolled partly out of the control. A marker beyond the edge would float
    // over other windows, so it is hidden.
    if (!TRect(0, 0, Width(), Height()).Contains(marker)) {
        dropZoneWindow_->SetWindowVisible(false);
        return;
    }
    const TPoint screen = ClientToScreen(marker);
    // Centres the marker window on the edge and lifts it 12 pixels above the header's top. With a
    // width of 20 and an edge at 300 on the screen, its left side is 300 - 10 - 1 = 289. The flags
    // keep size, stacking order and activation as they are, so the drag is not disturbed.
    SetWindowPos(dropZoneWindow_->Handle(), nullptr, screen.X - dropZoneWindow_->Width() / 2 - 1,
                 screen.Y - 12, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
    dropZoneWindow_->SetWindowVisible(true);
}

// May be called at any time, also without windows: CreateColumnDragWindows starts with it and
// BeforeDestruction uses it to clean up a drag that is still running.
void TVUXCustomListView::FreeColumnDragWindows() {
    dragWindow_.reset();
    dropZoneWindow_.reset();
}
