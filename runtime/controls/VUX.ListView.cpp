// The list view control: options, lifecycle, update lock and pending changes, selection,
// messages and input, navigation, in-place editing, item dragging and the cell hint.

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
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <mutex>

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
ZOLV_CLASS_IMPL(TVUXListViewNavigation)
ZOLV_CLASS_IMPL(TVUXListViewEditingController)
ZOLV_CLASS_IMPL(TVUXListViewCellEdit)
ZOLV_CLASS_IMPL(TVUXListViewTableDragHelper)
ZOLV_CLASS_IMPL(TVUXListViewHint)
ZOLV_CLASS_IMPL(TVUXListViewHintWindow)
ZOLV_CLASS_IMPL(TVUXListViewDragWindow)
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

UINT WM_LISTVIEW_APPLYDATA() {
    static const UINT m = RegisterWindowMessageW(u"WM_LISTVIEW_APPLYDATA");
    return m;
}

UINT WM_LISTVIEW_CLOSEEDITOR() {
    static const UINT m = RegisterWindowMessageW(u"WM_LISTVIEW_CLOSEEDITOR");
    return m;
}

namespace {

TVUXCustomListView* AsListView(TVUXListViewHost* host) {
    return static_cast<TVUXCustomListView*>(host);
}

// The update lock for a scope.
class UpdateScope {
public:
    explicit UpdateScope(TVUXCustomListView* lv) : lv_(lv) { lv_->BeginUpdate(); }
    ~UpdateScope() { lv_->EndUpdate(); }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

private:
    TVUXCustomListView* lv_;
};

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
        SetSortingMode(o->SortingMode());
    }
}

void TVUXListViewContentOptions::SetImageAlignment(TAlignment value) {
    if (imageAlignment_ == value) return;
    imageAlignment_ = value;
    Changed({sccLayout});
}

void TVUXListViewContentOptions::SetItemHeight(Integer value) {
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

TVUXCustomListView::~TVUXCustomListView() {
    *alive_ = false;
    // The model's destructor clears the items with no window side left to call.
    hint_.reset();
}

void TVUXCustomListView::BeforeDestruction() {
    FreeColumnDragWindows();
    if (editing_) editing_->EditorClose();
    if (hint_) hint_->CancelHint();
    TVUXCustomControl::BeforeDestruction();
    {
        UpdateScope lock(this);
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

void TVUXCustomListView::DeleteViewInfo() {
    if (columnBar_) parts_->Remove(columnBar_);
    if (table_) parts_->Remove(table_);
    columnBar_ = nullptr;
    table_ = nullptr;
    itemsViewInfo_.reset();
}

void TVUXCustomListView::RecreateViewInfo() {
    DeleteViewInfo();
    CreateViewInfo();
    FullRefresh();
}

void TVUXCustomListView::Loaded() {
    TVUXCustomControl::Loaded();
    RebuildColumnParts();
    FullRefresh();
}

void TVUXCustomListView::CreateHandle() {
    TVUXCustomControl::CreateHandle();
    if (ItemIndex() >= 0) MakeVisible(ItemIndex());
    FullRefresh();
}

void TVUXCustomListView::Notification(TComponent* component, TOperation operation) {
    TVUXCustomControl::Notification(component, operation);
    if (operation == opRemove && optionsContent_) {
        optionsContent_->ImageListRemoved(component);
        GetOptionsColumns()->ImageListRemoved(component);
    }
}

void TVUXCustomListView::SkinDataChanged() {
    TVUXCustomControl::SkinDataChanged();
    if (GetIsDestroying() || !table_) return;
    for (Integer i = 0; i < columnBar_->GetColumnsViewInfoCount(); ++i)
        columnBar_->GetColumnViewInfo(i)->FlushBackgroundCache();
    table_->RecreateScrollBars();
    FullRefresh();
}

void TVUXCustomListView::ChangeScale(Integer m, Integer d) {
    if (m != d && d != 0) optionsContent_->SetItemHeight(MulDiv(optionsContent_->ItemHeight(), m, d));
    TVUXCustomControl::ChangeScale(m, d);
}

void TVUXCustomListView::SetFocus() {
    if (HandleAllocated() && Visible() && !GetIsDestroying()) TVUXCustomControl::SetFocus();
}

void TVUXCustomListView::SetBorders(TVUXBorders value) {
    if (borders_ == value) return;
    borders_ = value;
    FullRefresh();
}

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
        item->SetAutoCheck(true);
        item->OnClick = TNotifyEvent(this, &TVUXCustomListView::ColumnMenuClick);
        menu->Items()->Add(item);
    }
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

TRect TVUXCustomListView::CalculateItemImageRect(const TVUXListViewItem* item, const TRect& r) const {
    if (!itemsViewInfo_ || !optionsContent_->Images() || item->ImageIndex() < 0) return TRect();
    return itemsViewInfo_->GetImageRect(r);
}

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

bool TVUXCustomListView::GetIsFocused() const {
    return const_cast<TVUXCustomListView*>(this)->Focused();
}

HFONT TVUXCustomListView::CreateCellFont(TFontStyles style) {
    TFont font;
    font.Assign(Font());
    font.SetStyle(style);
    LOGFONTW lf{};
    GetObjectW(font.Handle(), sizeof(lf), &lf);
    return CreateFontIndirectW(&lf);
}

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

TSize TVUXCustomListView::CheckBoxSize() {
    TVUXTexture* t = styleCheckBox_->GetTexture(0);
    return t->Empty() ? TSize{0, 0} : t->FrameSize();
}

// ---- Update lock and changes ----

void TVUXCustomListView::BeginUpdate() {
    if (UpdateCount() == 0 && HandleAllocated()) SendMessageW(Handle(), WM_SETREDRAW, 0, 0);
    TVUXListViewModel::BeginUpdate();
}

void TVUXCustomListView::EndUpdate() {
    if (UpdateCount() <= 0) return;
    const bool last = UpdateCount() == 1;
    TVUXListViewModel::EndUpdate();
    if (last) {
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

void TVUXCustomListView::ValidateState() {
    if (GetIsUpdating() || GetIsDestroying() || state_.Contains(lvsCalculating) || !table_) return;
    if (state_.Contains(lvsValidating)) return;
    state_ += lvsValidating;
    struct Done {
        TVUXListViewState& s;
        ~Done() { s -= lvsValidating; }
    } done{state_};
    ValidateSelection();
    if (PendingChanges().Contains(lvsSortColumnData)) Sort();
    const TVUXListViewChanges pending = PendingChanges();
    if (pending.Contains(lvsContent) || pending.Contains(lvsGroup) || pending.Contains(lvsCheckState)) {
        state_ -= lvsValidating;
        Calculate();
        state_ += lvsValidating;
        UpdateScrolls();
        RepaintView();
    }
}

void TVUXCustomListView::ValidateSelection() {
    const TVUXListViewChanges pending = PendingChanges();
    if (!pending.Contains(lvsSelectedRow) && !pending.Contains(lvsSelectedColumn)) return;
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
    if (!FocusedItem() && GetHasSelection()) {
        TVUXListViewModel::SetFocusedItem(Items()->IndexOf(SelectionList()->First()), false);
        // Only the focus moved: the selection was just reported.
        TVUXListViewModel::TakePendingChanges({lvsSelectedRow});
    }
}

void TVUXCustomListView::Calculate() {
    if (state_.Contains(lvsCalculating) || !table_) return;
    TVUXListViewChanges changes =
        TVUXListViewModel::TakePendingChanges({lvsContent, lvsGroup, lvsCheckState, lvsSortColumnData});
    state_ += lvsCalculating;
    ++layoutPasses_;
    try {
        TRect r = ContentArea();
        CloseEditor();
        table_->LayoutChanged();
        itemsViewInfo_->Calculate();
        CalculatePartsViewInfo(r, changes);
        DoCalculated();
    } catch (...) {
        state_ -= lvsCalculating;
        throw;
    }
    state_ -= lvsCalculating;
    ValidateState();
}

void TVUXCustomListView::CalculatePartsViewInfo(TRect& rect, TVUXListViewChanges changes) {
    TRect r = rect;
    columnBar_->Calculate(r, changes);
    table_->Calculate(r, changes);
}

void TVUXCustomListView::FullRefresh() {
    if (!HandleAllocated() || GetIsDestroying() || !table_) return;
    Calculate();
    UpdateScrolls();
    Invalidate();
}

void TVUXCustomListView::UpdateScrolls() {
    if (GetIsUpdating() || !table_) return;
    table_->LayoutChanged();
    if (!(columnBar_->Dragger()->Active() && columnBar_->Dragger()->Mode() == lvcdmResize))
        table_->UpdateScrollBars();
}

void TVUXCustomListView::UpdateForMousePosition() {
    if (!HandleAllocated()) return;
    const TPoint p = ScreenToClient(Mouse->CursorPos());
    MouseMove(KeyboardStateToShiftState(), p.X, p.Y);
}

TRect TVUXCustomListView::GetBordersExtends() const {
    return TRect((borders_ & acBorder(mLeft)) ? 2 : 0, (borders_ & acBorder(mTop)) ? 2 : 0,
                 (borders_ & acBorder(mRight)) ? 2 : 0, (borders_ & acBorder(mBottom)) ? 2 : 0);
}

TRect TVUXCustomListView::ContentArea() {
    return acRectContent(TRect(0, 0, Width(), Height()), GetBordersExtends());
}

void TVUXCustomListView::AdjustClientRect(TRect& rect) {
    TVUXCustomControl::AdjustClientRect(rect);
    rect = acRectContent(rect, GetBordersExtends());
}

TSet<TScrollBarKind, Byte> TVUXCustomListView::GetVisibleScrolls() const {
    TSet<TScrollBarKind, Byte> s;
    if (table_ && table_->HorzScrollBar()) s += sbHorizontal;
    if (table_ && table_->VertScrollBar()) s += sbVertical;
    return s;
}

Integer TVUXCustomListView::GetColumnInfo(Integer& X, Integer& width) const {
    TVUXListViewColumnViewInfo* part;
    if (!columnBar_->ColumnForCell(X, part)) return -1;
    X -= part->Bounds.Left;
    width = part->Width;
    return part->Column->Index();
}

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

void TVUXCustomListView::SetSelected(TVUXListViewItem* item) {
    if (item == GetSelected()) return;
    UpdateScope lock(this);
    SelectNone();
    SetFocusedItem(item, true);
}

void TVUXCustomListView::SetFocusedItem(TVUXListViewItem* item, bool makeVisible) {
    const Integer index = item ? Items()->IndexOf(item) : -1;
    if (index < 0) item = nullptr;
    if (item == FocusedItem()) return;
    if (navigation_) navigation_->IncrementalSearchCancel();
    UpdateScope lock(this);
    TVUXListViewModel::SetFocusedItem(index, false);
    if (item) {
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
    UpdateScope lock(this);
    if (value && !GetMultiSelect()) SelectionList()->Clear();
    TVUXListViewModel::Select(item, value);
}

void TVUXCustomListView::SelectAll() {
    if (!GetMultiSelect()) return;
    UpdateScope lock(this);
    SelectionList()->Clear();
    SelectionList()->SetCapacity(GetCount());
    for (Integer i = 0; i < GetCount(); ++i)
        SelectionList()->Add(Items()->GetItem(i));
}

void TVUXCustomListView::SelectNone() {
    TVUXListViewModel::SetFocusedItem(-1, false);
    if (SelectionList()->Count() > 0) SelectionList()->Clear();
    RepaintView();
}

void TVUXCustomListView::DoSelectionListChanged(TObject* sender, TVUXListViewItem* item,
                                                TListNotification action) {
    TVUXListViewModel::DoSelectionListChanged(sender, item, action);
    if (item) item->Invalidate();
    AddPendingChanges({lvsSelectedRow, lvsSelectedColumn});
}

void TVUXCustomListView::SetSelectedColumnIndex(Integer index) {
    if (selectedColumnIndex_ == index) return;
    selectedColumnIndex_ = index;
    AddPendingChanges({lvsSelectedColumn});
    RepaintView();
}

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
    editing_->Invalidate();
}

void TVUXCustomListView::PaintBordersFrame(HDC dc, const TRect& r) {
    const int saved = SaveDC(dc);
    MyExcludeFromClipRegion(dc, acRectContent(r, GetBordersExtends()));
    acDrawFrame(dc, r, style_->GetColor(0));
    acDrawFrame(dc, acRectInflate(r, -1), style_->GetColor(1));
    RestoreDC(dc, saved);
}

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

void TVUXCustomListView::DoGetCellStyle(TFontStyles& style, Integer row, Integer column,
                                        TAlignment& alignment) {
    if (GetColumns()->IsValid(column)) alignment = GetColumns()->GetItem(column)->TextAlign();
    if (OnGetStyle) OnGetStyle(this, Items()->GetItem(row), column, style);
}

bool TVUXCustomListView::DoDrawColumnsBar(HDC dc, const TRect& r) {
    if (!OnDrawColumnBar) return false;
    TCanvas canvas;
    canvas.SetHandle(dc);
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
        message.Result = 1;
        return;
    case WM_MOUSEWHEEL: {
        if (table_) {
            const short delta = short(HIWORD(message.WParam));
            const Integer step =
                optionsContent_->ItemHeight() * std::max<Integer>(1, Mouse->WheelScrollLines());
            table_->SetViewPortY(table_->ViewportY() + (delta > 0 ? -step : step));
        }
        message.Result = 1;
        return;
    }
    case WM_LBUTTONDBLCLK: {
        const Integer x = short(LOWORD(message.LParam)), y = short(HIWORD(message.LParam));
        if (enabledContent_ && !ControlAtPos(TPoint(x, y), true, true)) {
            SetFocus();
            parts_->MouseDoubleClick(x, y);
        }
        return;
    }
    case WM_CONTEXTMENU:
        if (!enabledContent_) return;
        break;
    case WM_VSCROLL:
        if (table_ && table_->VertScrollBar())
            table_->VertScrollBar()->Perform(CN_VSCROLL, message.WParam, message.LParam);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (CanFocus()) SetFocus();
        break;
    default:
        break;
    }
    TVUXCustomControl::WndProc(message);
    switch (msg) {
    case WM_SIZE:
        FullRefresh();
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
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
    if (!handled && !PopupMenu()) GetColumns()->DoContextPopup(mousePos, handled);
}

void TVUXCustomListView::KeyDown(Word& key, TShiftState shift) {
    if (!enabledContent_) return;
    TVUXCustomControl::KeyDown(key, shift);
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
    TVUXCustomControl::MouseUp(button, shift, x, y);
    if (!*alive) return;
    const TPoint p = ScreenToClient(Mouse->CursorPos());
    parts_->MouseMove(KeyboardStateToShiftState(), p.X, p.Y);
}

void TVUXCustomListView::MouseLeave() {
    TVUXCustomControl::MouseLeave();
    if (parts_->FocusedPart()) parts_->FocusedPart()->MouseLeave();
    parts_->SetFocusedPart(nullptr);
    CancelHint();
}

void TVUXCustomListView::BeginItemDrag(bool immediately, Integer threshold) {
    if (columnBar_->Dragger()->Active()) return;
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

void TVUXCustomListView::DoDragDropReordering(Integer target) {
    if (!IsValid(target)) return;
    TVUXListViewStateStorage storage;
    FilterBegin(storage);
    struct End {
        TVUXCustomListView* lv;
        TVUXListViewStateStorage& s;
        ~End() { lv->FilterEnd(s); }
    } end{this, storage};
    GetColumns()->SortingResetInfoWithoutNotifications();
    TVUXListViewItem* anchorItem = GetSelected();
    const Integer anchor = anchorItem ? Items()->IndexOf(anchorItem) : -1;
    // Take the selected rows out in index order, leaving their places empty.
    std::vector<void*> list(Items()->List(), Items()->List() + GetCount());
    std::vector<void*> moved;
    for (auto& p : list)
        if (static_cast<TVUXListViewItem*>(p)->GetSelected()) {
            moved.push_back(p);
            p = nullptr;
        }
    if (moved.empty()) return;
    const std::size_t at = std::size_t(anchor >= 0 && anchor < target ? target + 1 : target);
    list.insert(list.begin() + std::ptrdiff_t(std::min(at, list.size())), moved.begin(), moved.end());
    std::erase(list, nullptr);
    std::copy(list.begin(), list.end(), Items()->List());
    AddPendingChanges({lvsContent});
}

bool TVUXCustomListView::DoDropSourceBegin(bool& allowMove) {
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
    if (GetCapture() && GetCapture() == Handle() &&
        (GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0))
        return;
    TVUXListViewHintData data;
    TVUXListViewPartViewInfo* part;
    if (optionsBehavior_->CellsHint && parts_->FindPart(X, Y, part) && part->CalculateHintData(X, Y, data))
        hint_->StartHint(data);
    else
        hint_->CancelHint();
}

// ---- Editing entry points ----

void TVUXCustomListView::StartEditing() {
    if (!optionsBehavior_->InplaceEditing || !GetSelected() || selectedColumnIndex_ < 0) return;
    SetFocus();
    TRect r = table_->RectCell(ItemIndex(), selectedColumnIndex_);
    if (acRectIsEmpty(r)) return;
    if (optionsView_->Cells().Contains(vlcHorz)) r.Bottom -= 1;
    if (optionsView_->Cells().Contains(vlcVert)) r.Right -= 1;
    editing_->EditorOpen(ItemIndex(), selectedColumnIndex_, r);
    CancelHint();
}

void TVUXCustomListView::DoEditValidate(Integer row, Integer column, UnicodeString& value) {
    if (OnEditApply) OnEditApply(this, column, row, value);
}

bool TVUXCustomListView::DoCreateInplace(const TVUXInplaceInfo& info, TWinControl*& edit) {
    edit = nullptr;
    bool handled = false;
    if (OnEditCreate) edit = OnEditCreate(this, info, handled);
    if (!handled && !edit) edit = rtl::New<TVUXListViewCellEdit>(this, info);
    if (edit && OnEditInitialize) OnEditInitialize(this, info, edit);
    return edit != nullptr;
}

void TVUXCustomListView::DoEditKeyDown(Word& key, TShiftState shift) {
    if (OnEditKeyDown) OnEditKeyDown(this, key, shift);
}

// ---- Navigation ----

TVUXListViewNavigation::TVUXListViewNavigation(TVUXCustomListView* listView)
    : TVUXListViewSubComponent(listView), lv_(listView) {}

void TVUXListViewNavigation::StartIndexSet() {
    if (anchor_ < 0) anchor_ = lv_->ItemIndex();
}

Integer TVUXListViewNavigation::CheckItemIndex(Integer i) const {
    if (lv_->GetCount() == 0) return -1;
    return std::clamp<Integer>(i, 0, lv_->GetCount() - 1);
}

Integer TVUXListViewNavigation::GetPageLength() const {
    return lv_->ViewInfo()->GetLayoutInfo().PageLength;
}

bool TVUXListViewNavigation::GetIsMultiSelectModificatorPressed() const {
    const TShiftState s = KeyboardStateToShiftState();
    return s.Contains(ssShift) || s.Contains(ssCtrl);
}

void TVUXListViewNavigation::KeyDown(Word key, TShiftState shift) {
    switch (key) {
    case VK_BACK:
        if (!searchText_.empty()) SetIncrementalSearchText(searchText_.substr(0, searchText_.size() - 1));
        break;
    case VK_SHIFT:
        StartIndexSet();
        break;
    case VK_ESCAPE:
        IncrementalSearchCancel();
        break;
    case VK_SPACE:
        if (!lv_->OptionsBehavior()->IncrementalSearch || searchText_.empty() || shift.Contains(ssCtrl))
            InternalToggleSelectedCheckState();
        break;
    case VK_PRIOR:
        InternalCursorKeyPress(std::max<Integer>(lv_->ItemIndex() - GetPageLength(), 0), shift);
        break;
    case VK_NEXT:
        InternalCursorKeyPress(lv_->ItemIndex() + GetPageLength(), shift);
        break;
    case VK_END:
        InternalSelect(lv_->GetCount() - 1, shift);
        break;
    case VK_HOME:
        InternalSelect(0, shift);
        break;
    case VK_LEFT:
        InternalNavigateByColumns(-1);
        break;
    case VK_RIGHT:
        InternalNavigateByColumns(1);
        break;
    case VK_UP:
        InternalCursorKeyPress(lv_->ItemIndex() - 1, shift);
        break;
    case VK_DOWN:
        InternalCursorKeyPress(lv_->ItemIndex() + 1, shift);
        break;
    case 'A':
        if (shift.Contains(ssCtrl)) lv_->SelectAll();
        break;
    case VK_ADD:
        if (shift.Contains(ssCtrl)) InternalBestFitToAll();
        break;
    default:
        break;
    }
}

void TVUXListViewNavigation::KeyUp(Word key, TShiftState) {
    if (key == VK_SHIFT) StartIndexDrop();
}

void TVUXListViewNavigation::InternalCursorKeyPress(Integer index, TShiftState shift) {
    index = CheckItemIndex(index);
    if (lv_->GetMultiSelect() && shift.Contains(ssShift))
        InternalMakeSelectionRange(anchor_, index, true, true);
    else
        lv_->SetItemIndex(index);
}

void TVUXListViewNavigation::InternalSelect(Integer index, TShiftState shift) {
    const bool modifier = shift.Contains(ssShift) || shift.Contains(ssCtrl);
    const bool selected = lv_->IsValid(index) && lv_->Items()->GetItem(index)->GetSelected();
    if (index < 0 || !lv_->GetMultiSelect() || (!modifier && !selected)) {
        lv_->SetItemIndex(index);
    } else if (shift.Contains(ssShift)) {
        bool select = true;
        if (shift.Contains(ssCtrl))
            select = lv_->IsValid(anchor_) && lv_->Items()->GetItem(anchor_)->GetSelected();
        InternalMakeSelectionRange(anchor_, index, select, !shift.Contains(ssCtrl));
    } else if (lv_->IsValid(index)) {
        TVUXListViewItem* item = lv_->Items()->GetItem(index);
        UpdateScope lock(lv_);
        lv_->SetFocusedItem(item, false);
        if (shift.Contains(ssCtrl)) lv_->Select(item, !selected);
    } else
        lv_->SetFocusedItem(nullptr, false);
}

void TVUXListViewNavigation::InternalMakeSelectionRange(Integer from, Integer to, bool select,
                                                        bool clearFirst) {
    if (!lv_->IsValid(from) || !lv_->IsValid(to)) return;
    UpdateScope lock(lv_);
    if (select && clearFirst) lv_->SelectionList()->Clear();
    for (Integer i = std::max(from, to); i >= std::min(from, to); --i)
        lv_->Select(lv_->Items()->GetItem(i), select);
    TVUXListViewItem* target = lv_->Items()->GetItem(to);
    if (target == lv_->FocusedItem()) {
        lv_->Select(target, true);
        lv_->MakeVisible(to);
    } else
        lv_->SetFocusedItem(target, true);
}

void TVUXListViewNavigation::InternalNavigateByColumns(Integer delta) {
    TVUXListViewColumns* columns = lv_->GetColumns();
    if (columns->Count() == 0) return;
    const Integer current = columns->IsValid(lv_->SelectedColumnIndex()) ? lv_->SelectedColumnIndex() : 0;
    Integer pos = columns->GetItem(current)->GetDrawIndex();
    for (pos += delta; pos >= 0 && pos < columns->Count(); pos += delta) {
        TVUXListViewColumn* c = columns->GetDrawingItem(pos);
        if (c && c->Visible()) {
            lv_->SetSelectedColumnIndex(c->Index());
            return;
        }
    }
}

void TVUXListViewNavigation::InternalToggleSelectedCheckState() {
    if (lv_->OptionsView()->CheckBoxes() && lv_->GetSelected()) lv_->GetSelected()->ToggleChecked();
}

void TVUXListViewNavigation::InternalBestFitToAll() {
    UpdateScope lock(lv_);
    for (Integer i = 0; i < lv_->GetColumns()->Count(); ++i)
        lv_->GetColumns()->GetItem(i)->BestFit();
}

void TVUXListViewNavigation::PressChar(WideChar c) {
    if (!lv_->OptionsBehavior()->IncrementalSearch) return;
    if (c < 32 || c == 127 || c == VK_BACK) return;
    SetIncrementalSearchText(searchText_ + UnicodeString(1, c));
}

void TVUXListViewNavigation::SetIncrementalSearchText(const UnicodeString& text) {
    if (text == searchText_) return;
    if (!text.empty() && !IncrementalSearch(text)) return;
    searchText_ = text;
    lv_->RepaintView();
}

bool TVUXListViewNavigation::IncrementalSearch(const UnicodeString& text) {
    const Integer count = lv_->GetCount();
    const Integer column = lv_->OptionsBehavior()->IncrementalSearchColumnIndex;
    const Integer start = std::max<Integer>(lv_->ItemIndex(), 0);
    for (Integer n = 0; n < count; ++n) {
        const Integer i = (start + n) % count;
        const UnicodeString cell = lv_->Items()->GetItem(i)->GetString(column);
        if (cell.size() >= text.size() && WideSameText(cell.substr(0, text.size()), text)) {
            // Moving the focus cancels a search; this one keeps its text afterwards.
            lv_->SetItemIndex(i);
            return true;
        }
    }
    return false;
}

void TVUXListViewNavigation::IncrementalSearchCancel() {
    if (searchText_.empty()) return;
    searchText_.clear();
    lv_->RepaintView();
}

void TVUXListViewNavigation::MouseAtItemDown(Integer index, Integer X, Integer, TMouseButton button) {
    TVUXListViewColumnViewInfo* part;
    lv_->SetSelectedColumnIndex(lv_->ColumnsViewInfo()->ColumnForCell(X, part) ? part->Column->Index() : -1);
    const bool selected = lv_->IsValid(index) && lv_->Items()->GetItem(index)->GetSelected();
    pressOnSelected_ = selected;
    if (button == mbRight) {
        if (lv_->IsValid(index) && !selected) lv_->SetItemIndex(index);
        return;
    }
    if (button == mbLeft || button == mbMiddle) InternalSelect(index, KeyboardStateToShiftState());
}

void TVUXListViewNavigation::MouseAtItemUp(Integer index, Integer, Integer, TMouseButton button) {
    if (button != mbLeft || !pressOnSelected_ || DragStarting || GetIsMultiSelectModificatorPressed()) return;
    UpdateScope lock(lv_);
    lv_->SelectNone();
    lv_->SetItemIndex(index);
    pressOnSelected_ = false;
}

void TVUXListViewNavigation::Gesture(Integer gestureId, bool begin, const TPoint& location, bool& handled) {
    if (gestureId != 260) return;
    if (begin) touch_ = location;
    TVUXListViewTableViewInfo* t = lv_->ViewInfo();
    t->SetViewPortX(t->ViewportX() + touch_.X - location.X);
    t->SetViewPortY(t->ViewportY() + touch_.Y - location.Y);
    touch_ = location;
    handled = true;
}

// ---- Editing ----

TVUXListViewEditingController::TVUXListViewEditingController(TVUXCustomListView* listView)
    : TVUXListViewPersistent(listView), lv_(listView) {}

TVUXListViewEditingController::~TVUXListViewEditingController() {
    delete editor_;
}

void TVUXListViewEditingController::EditorOpen(Integer row, Integer column, const TRect& rect) {
    EditorClose();
    info_.Reset();
    info_.Bounds = rect;
    info_.Param1 = Cardinal(column);
    info_.Param2 = Cardinal(row);
    info_.OnApply = TNotifyEvent(this, &TVUXListViewEditingController::DoApply);
    info_.OnKeyDown = TKeyEvent(this, &TVUXListViewEditingController::DoKeyDown);
    info_.OnExit = TNotifyEvent(this, &TVUXListViewEditingController::DoLeaveFocus);
    TWinControl* edit = nullptr;
    if (!lv_->DoCreateInplace(info_, edit) || !edit) return;
    editor_ = edit;
    if (auto* inplace = dynamic_cast<IVUXInplaceControl*>(edit)) {
        inplace->InplaceSetValue(GetValue());
        editor_->SetVisible(true);
        inplace->InplaceSetFocus();
    } else
        editor_->SetVisible(true);
}

void TVUXListViewEditingController::EditorApply() {
    // A close in between (a sort, a layout, a new selection) may have moved the rows: a value
    // posted for the old row must not land on another one.
    if (!editor_ || !lv_->IsValid(Integer(info_.Param2))) return;
    lv_->DoEditValidate(Integer(info_.Param2), Integer(info_.Param1), value_);
    SetValue(value_);
}

void TVUXListViewEditingController::EditorClose() {
    if (!editor_) return;
    TWinControl* e = editor_;
    editor_ = nullptr;
    // The edit box may lose the focus on its way out: that must not post another close.
    info_.OnExit = nullptr;
    const bool hadFocus = e->Focused() || (e->HandleAllocated() && IsChild(e->Handle(), GetFocus()));
    delete e;
    if (hadFocus || lv_->Focused()) lv_->SetFocus();
}

void TVUXListViewEditingController::DoApply(TObject*) {
    if (auto* inplace = dynamic_cast<IVUXInplaceControl*>(editor_)) value_ = inplace->InplaceGetValue();
    PostMessageW(lv_->Handle(), WM_LISTVIEW_APPLYDATA(), 0, 0);
    PostMessageW(lv_->Handle(), WM_LISTVIEW_CLOSEEDITOR(), 0, 0);
}

void TVUXListViewEditingController::DoKeyDown(TObject*, Word& key, TShiftState shift) {
    if (key == VK_RETURN)
        DoApply(nullptr);
    else if (key == VK_ESCAPE)
        DoLeaveFocus(nullptr);
    lv_->DoEditKeyDown(key, shift);
}

void TVUXListViewEditingController::DoLeaveFocus(TObject*) {
    if (editor_ && lv_->HandleAllocated()) PostMessageW(lv_->Handle(), WM_LISTVIEW_CLOSEEDITOR(), 0, 0);
}

void TVUXListViewEditingController::Invalidate() {
    if (editor_) editor_->Invalidate();
}

bool TVUXListViewEditingController::IsCellEditing(Integer row, Integer column) const {
    return editor_ && Integer(info_.Param2) == row && Integer(info_.Param1) == column;
}

UnicodeString TVUXListViewEditingController::GetValue() const {
    TVUXListViewItem* item = lv_->Items()->GetItem(Integer(info_.Param2));
    return item ? item->GetString(Integer(info_.Param1)) : UnicodeString();
}

void TVUXListViewEditingController::SetValue(const UnicodeString& text) {
    if (TVUXListViewItem* item = lv_->Items()->GetItem(Integer(info_.Param2))) {
        item->SetString(Integer(info_.Param1), text);
        item->DoDataChanged(Integer(info_.Param1));
        item->Invalidate();
    }
}

TVUXListViewCellEdit::TVUXListViewCellEdit(TVUXCustomListView* listView, const TVUXInplaceInfo& info)
    : TVUXPanel(listView) {
    SetVisible(false);
    SetParent(listView);
    Style()->SetColor(0, clNone);
    Style()->SetColor(1, listView->Style()->GetColor(1));
    Style()->SetColor(2, clNone);
    Style()->SetColor(3, clNone);
    SetBorders(0);
    SetBoundsRect(info.Bounds);
    label_ = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    label_->SetParent(this);
    label_->SetAlign(alRight);
    label_->SetCaption(u"ok");
    label_->Font()->SetColor(listView->Style()->GetTextColor(true));
    label_->Font()->SetStyle({fsBold});
    label_->SetWidth(label_->Height() + 3);
    label_->SetAlignment(taCenter);
    label_->SetCursor(crHandPoint);
    label_->SetTransparent(true);
    label_->OnClick = info.OnApply;
    edit_ = rtl::New<TEdit>(static_cast<TComponent*>(this));
    edit_->SetParent(this);
    edit_->SetAlign(alClient);
    edit_->OnKeyDown = info.OnKeyDown;
    edit_->OnExit = info.OnExit;
}

TVUXListViewCellEdit::~TVUXListViewCellEdit() {
    if (edit_) {
        edit_->OnExit = nullptr;
        edit_->OnKeyDown = nullptr;
    }
}

UnicodeString TVUXListViewCellEdit::InplaceGetValue() {
    return edit_->GetText();
}

void TVUXListViewCellEdit::InplaceSetFocus() {
    if (edit_->CanFocus()) edit_->SetFocus();
    edit_->SelectAll();
}

void TVUXListViewCellEdit::InplaceSetValue(const UnicodeString& text) {
    edit_->SetText(text);
}

// ---- Column move windows ----

TVUXListViewDragWindow::TVUXListViewDragWindow(TWinControl* owner, bool dropZone,
                                               std::unique_ptr<TVUXBitmap> bitmap)
    : TCustomControl(nullptr), owner_(owner), dropZone_(dropZone), bitmap_(std::move(bitmap)) {
    visible_ = false;
    SetBounds(0, 0, bitmap_->Width(), bitmap_->Height());
}

TVUXListViewDragWindow::~TVUXListViewDragWindow() = default;

void TVUXListViewDragWindow::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    params.Style = WS_POPUP;
    params.ExStyle = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_LAYERED;
    params.WndParent = owner_ && owner_->HandleAllocated() ? owner_->Handle() : nullptr;
}

void TVUXListViewDragWindow::CreateWnd() {
    TCustomControl::CreateWnd();
    if (dropZone_)
        SetLayeredWindowAttributes(Handle(), RGB(255, 0, 255), 255, LWA_COLORKEY);
    else
        SetLayeredWindowAttributes(Handle(), 0, 100, LWA_ALPHA);
}

void TVUXListViewDragWindow::Paint() {
    acBitBlt(Canvas()->Handle(), *bitmap_, TPoint(0, 0));
}

void TVUXListViewDragWindow::SetWindowVisible(bool show) {
    if (show == shown_) return;
    shown_ = show;
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                 SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                     (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void TVUXListViewDragWindow::Dispatch(TMessage& message) {
    // An activation that slips through: the window that lost it keeps an active caption.
    if (message.Msg == WM_ACTIVATE && LOWORD(message.WParam) != WA_INACTIVE && message.LParam)
        SendMessageW(reinterpret_cast<HWND>(message.LParam), WM_NCACTIVATE, 1, 0);
    TCustomControl::Dispatch(message);
}

std::unique_ptr<TVUXBitmap> ListViewCreateDropZoneBitmap(Integer headerHeight) {
    const Integer w = 9, h = headerHeight + 24;
    auto bitmap = std::make_unique<TVUXBitmap>(w, h, pf24bit);
    HDC dc = bitmap->Canvas();
    acFillRect(dc, TRect(0, 0, w, h), TColor(0x00FF00FF));
    // The down arrow's black pixels: the shaft (columns 3..5) in rows 0..5, the head narrowing
    // from 7 pixels to its point in row 11.
    static const Integer headHalf[6] = {3, 3, 2, 2, 1, 0};
    auto black = [](Integer x, Integer y) {
        if (y < 0 || y > 11 || x < 0 || x > 8) return false;
        if (y <= 5) return x >= 3 && x <= 5;
        return std::abs(x - 4) <= headHalf[y - 6];
    };
    for (Integer y = 0; y < 12; ++y)
        for (Integer x = 0; x < w; ++x) {
            bool outline = false;
            if (!black(x, y))
                for (Integer dy = -1; dy <= 1 && !outline; ++dy)
                    for (Integer dx = -1; dx <= 1 && !outline; ++dx)
                        outline = black(x + dx, y + dy);
            if (!black(x, y) && !outline) continue;
            const COLORREF c = black(x, y) ? RGB(0, 0, 0) : RGB(255, 255, 255);
            SetPixel(dc, x, y, c);
            SetPixel(dc, x, h - 1 - y, c);
        }
    return bitmap;
}

void TVUXCustomListView::CreateColumnDragWindows(TVUXListViewColumn* column) {
    FreeColumnDragWindows();
    TVUXListViewColumnViewInfo* part;
    if (!column || !columnBar_->FindColumnViewInfo(column->Index(), part) || acRectIsEmpty(part->Bounds))
        return;
    auto picture = std::make_unique<TVUXBitmap>(part->Bounds.Width(), part->Bounds.Height());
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
    const TPoint marker(column->GetDrawIndex() < over->Column->GetDrawIndex() ? over->Bounds.Right
                                                                              : over->Bounds.Left,
                        over->Bounds.Top);
    if (!TRect(0, 0, Width(), Height()).Contains(marker)) {
        dropZoneWindow_->SetWindowVisible(false);
        return;
    }
    const TPoint screen = ClientToScreen(marker);
    SetWindowPos(dropZoneWindow_->Handle(), nullptr, screen.X - dropZoneWindow_->Width() / 2 - 1,
                 screen.Y - 12, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
    dropZoneWindow_->SetWindowVisible(true);
}

void TVUXCustomListView::FreeColumnDragWindows() {
    dragWindow_.reset();
    dropZoneWindow_.reset();
}

// ---- Drag helper ----

// What a shell drag's thread holds of the helper: forwards while the helper lives.
class TVUXListViewDragLink : public TInterfacedObject,
                             public IVUXDropSourceOperation,
                             public IVUXDropSourceData,
                             public IVUXDropSourceDataReceiver {
    ZOLV_INTERFACES(TInterfacedObject, IVUXDropSourceOperation, IVUXDropSourceData,
                    IVUXDropSourceDataReceiver)
public:
    explicit TVUXListViewDragLink(TVUXListViewTableDragHelper* helper) : helper_(helper) {}
    void Cut() {
        std::lock_guard<std::mutex> hold(lock_);
        helper_ = nullptr;
    }
    void DropSourceBegin() override {
        std::lock_guard<std::mutex> hold(lock_);
        if (helper_) helper_->DropSourceBegin();
    }
    void DropSourceDrop(bool& allow) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (helper_) helper_->DropSourceDrop(allow);
    }
    void DropSourceEnd(Integer dropEffect, TShiftState shift) override {
        TVUXListViewTableDragHelper* helper;
        {
            std::lock_guard<std::mutex> hold(lock_);
            helper = helper_;
        }
        // The main thread's: the helper cannot go while this runs, and the finish handler may
        // free the list view.
        if (helper) helper->DropSourceEnd(dropEffect, shift);
    }
    void DropSourceGetFiles(TVUXStringList* files) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (helper_) helper_->DropSourceGetFiles(files);
    }
    // What a drop target writes back reaches a helper that takes it.
    bool DropSourceSetData(const UnicodeString& format, HGLOBAL medium) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (!helper_) return false;
        IVUXDropSourceDataReceiver* receiver = nullptr;
        if (FAILED(helper_->QueryInterface(IVUXDropSourceDataReceiver::IID,
                                           reinterpret_cast<void**>(&receiver))) ||
            !receiver)
            return false;
        const bool taken = receiver->DropSourceSetData(format, medium);
        receiver->Release();
        return taken;
    }

private:
    std::mutex lock_;
    TVUXListViewTableDragHelper* helper_;
};

TVUXListViewTableDragHelper::TVUXListViewTableDragHelper(TVUXCustomListView* listView)
    : TVUXListViewSubComponent(listView), lv_(listView) {}

TVUXListViewTableDragHelper::~TVUXListViewTableDragHelper() {
    if (link_) link_->Cut();
}

ComPtr<IUnknown> TVUXListViewTableDragHelper::DropSourceLink() {
    // One link per drag: a finished drag's thread may still hold the last one.
    if (link_) link_->Cut();
    link_ = ComPtr<TVUXListViewDragLink>(new TVUXListViewDragLink(this));
    return ComPtr<IUnknown>(static_cast<IVUXDropSourceOperation*>(link_.Get()));
}

bool TVUXListViewTableDragHelper::GetIsSelectionRectAvailable() const {
    return lv_->OptionsSelection()->MultiSelect && lv_->OptionsSelection()->SelectionRect;
}

void TVUXListViewTableDragHelper::MouseDown(Integer X, Integer Y, Integer index, TMouseButton button) {
    pressedRow_ = index;
    pending_ = false;
    pressPoint_ = TPoint(X, Y);
    if (button != mbLeft) return;
    lv_->CancelHint();
    bool rect = false;
    if (GetIsSelectionRectAvailable()) {
        TVUXListViewColumnViewInfo* part;
        if (index < 0 || !lv_->ColumnsViewInfo()->FindColumnViewInfo(lv_->SelectedColumnIndex(), part))
            rect = true;
        else {
            const TRect cell = part->Bounds;
            const Integer textWidth =
                lv_->MeasureCellText(lv_->Items()->GetItem(index), part->Column->Index());
            const Integer blank = cell.Left + std::max(textWidth, part->Width / 2);
            rect = X >= blank && X <= cell.Right;
        }
    }
    if (rect) {
        start_ = TPoint(X - lv_->ViewInfo()->ContentOffset.X, Y - lv_->ViewInfo()->ContentOffset.Y);
        timer_ = std::make_unique<TVUXTimer>(
            TNotifyEvent(this, &TVUXListViewTableDragHelper::DoAutoScrollTimer), 100, false);
        mode_ = vtdmSelection;
        pending_ = true;
        lastRow_ = -1;
    } else {
        mode_ = vtdmDragging;
        pending_ = index >= 0 && lv_->OptionsBehavior()->DragAllow;
    }
}

void TVUXListViewTableDragHelper::MouseMove(Integer X, Integer Y, Integer hotIndex) {
    if (active_ && mode_ == vtdmSelection) {
        Integer row = hotIndex;
        if (row < 0) {
            TVUXListViewHitTestInfo info;
            lv_->ViewInfo()->GetHitTest(TPoint(X, Y), info);
            TVUXListViewTableViewInfo* t = lv_->ViewInfo();
            const Integer contentY = Y - t->ContentOffset.Y;
            if ((info.HitKind == lvhtGroupHeader || info.HitKind == lvhtGroupHeaderCheckBox ||
                 info.HitKind == lvhtGroupFooter) &&
                lv_->GroupList()->GetItem(info.Index) && lv_->GroupList()->GetItem(info.Index)->FirstItem)
                row = lv_->GroupList()->GetItem(info.Index)->FirstItem->GetIndex();
            else if (contentY <= t->ContentRect.Top && lv_->GetCount() > 0)
                row = 0;
            else if (contentY >= t->ContentRect.Bottom && pressedRow_ >= 0)
                row = lv_->GetCount() - 1;
        }
        SelectionMove(X, Y, row);
    } else if (!active_ && pending_) {
        if (std::abs(Y - pressPoint_.Y) > lv_->OptionsContent()->ItemHeight()) {
            InitiateDrag();
            // The band shows from the move that starts it.
            if (active_ && mode_ == vtdmSelection) MouseMove(X, Y, hotIndex);
        }
    }
}

void TVUXListViewTableDragHelper::SelectionMove(Integer X, Integer Y, Integer row) {
    TVUXListViewTableViewInfo* t = lv_->ViewInfo();
    const TPoint start(start_.X + t->ContentOffset.X, start_.Y + t->ContentOffset.Y);
    t->SelectionRect()->Calculate(start, TPoint(X, Y));
    t->SelectionRect()->SetVisible(true);
    const Integer step = Y < t->Bounds.Top ? -1 : (Y >= t->Bounds.Bottom ? 1 : 0);
    if (timer_) {
        timer_->SetTag(step);
        timer_->SetEnabled(step != 0);
    }
    if (row >= 0 && row != lastRow_) {
        lastRow_ = row;
        UpdateItemsSelection(row, pressedRow_ >= 0 ? pressedRow_ : lv_->GetCount() - 1);
    }
}

void TVUXListViewTableDragHelper::UpdateItemsSelection(Integer a, Integer b) {
    UpdateScope lock(lv_);
    lv_->SelectNone();
    if (!lv_->IsValid(a) || !lv_->IsValid(b)) return;
    for (Integer i = std::min(a, b); i <= std::max(a, b); ++i)
        lv_->Select(lv_->Items()->GetItem(i), true);
}

void TVUXListViewTableDragHelper::DoAutoScrollTimer(TObject*) {
    if (!timer_ || timer_->Tag() == 0) return;
    lv_->SetTopIndex(lv_->GetTopIndex() + Integer(timer_->Tag()));
}

void TVUXListViewTableDragHelper::MouseLeave() {
    if (!active_ && pending_) InitiateDrag();
}

void TVUXListViewTableDragHelper::MouseUp(Integer, Integer, Integer, TMouseButton) {
    DragCancel();
}

void TVUXListViewTableDragHelper::DragCancel() {
    active_ = false;
    pending_ = false;
    if (lv_->ViewInfo() && lv_->ViewInfo()->SelectionRect())
        lv_->ViewInfo()->SelectionRect()->SetVisible(false);
    timer_.reset();
}

void TVUXListViewTableDragHelper::InitiateDrag() {
    if (GetKeyState(VK_LBUTTON) >= 0) {
        DragCancel();
        return;
    }
    pending_ = false;
    active_ = true;
    if (mode_ == vtdmDragging) {
        bool allowMove = false;
        if (lv_->DoDropSourceBegin(allowMove)) {
            TVUXDropSourceActions actions{dsaCopy};
            if (allowMove) actions += dsaMove;
            DropSourceExecute(nullptr, DropSourceLink(), actions);
        } else
            lv_->BeginItemDrag(true, -1);
    }
}

void TVUXListViewTableDragHelper::DropSourceBegin() {
    if (dropTarget_ || !lv_->OptionsBehavior()->DragDropReordering) return;
    dropTarget_.reset(rtl::New<TVUXDropTarget>(static_cast<TComponent*>(nullptr)));
    dropTarget_->SetTarget(lv_);
    dropTarget_->OnDrop = TVUXDropTargetDropEvent(this, &TVUXListViewTableDragHelper::DoDrop);
}

void TVUXListViewTableDragHelper::DoDrop(TObject*, TShiftState, TPoint point, TVUXDropAction) {
    if (active_) lv_->DragDrop(lv_, point.X, point.Y);
}

void TVUXListViewTableDragHelper::DropSourceEnd(Integer, TShiftState shift) {
    dropTarget_.reset();
    active_ = false;
    lv_->DoDropSourceFinish(shift.Contains(ssAlt));
}

void TVUXListViewTableDragHelper::DropSourceGetFiles(TVUXStringList* files) {
    lv_->DoDropSourceGetData(files);
}

// ---- Hint ----

void TVUXListViewHintWindow::Dispatch(TMessage& message) {
    if (message.Msg == WM_ACTIVATEAPP && message.WParam == 0) Hide();
    TVUXHintWindow::Dispatch(message);
}

TVUXListViewHint::TVUXListViewHint(TVUXCustomListView* listView)
    : TVUXListViewSubComponent(listView), lv_(listView),
      timer_(
          std::make_unique<TVUXTimer>(TNotifyEvent(this, &TVUXListViewHint::TimerHintPause), 1000, false)) {}

TVUXListViewHint::~TVUXListViewHint() {
    CancelHint();
}

bool TVUXListViewHint::CheckHintData(const TVUXListViewHintData& data) const {
    return data.Object1 == data_.Object1 && data.Object2 == data_.Object2;
}

void TVUXListViewHint::StartHint(const TVUXListViewHintData& data) {
    if (!CheckHintData(data)) CancelHint();
    data_ = data;
    if (window_) return;
    timer_->SetEnabled(false);
    mode_ = hpmBeforeShow;
    timer_->SetInterval(Cardinal(std::max<Integer>(1, Application->HintPause())));
    timer_->SetEnabled(true);
}

void TVUXListViewHint::CancelHint() {
    timer_->SetEnabled(false);
    window_.reset();
}

void TVUXListViewHint::TimerHintPause(TObject*) {
    if (mode_ == hpmBeforeShow) {
        TVUXListViewHintData now;
        const TPoint p = lv_->ScreenToClient(Mouse->CursorPos());
        TVUXListViewPartViewInfo* part;
        if (lv_->Parts()->FindPart(p.X, p.Y, part) && part->CalculateHintData(p.X, p.Y, now) &&
            CheckHintData(now)) {
            vuxInstallHintWindowClass();
            if (!window_) window_.reset(rtl::New<TVUXListViewHintWindow>(static_cast<TComponent*>(nullptr)));
            window_->ShowFloatHint(data_.Text, TPoint(data_.Point.X - 8, data_.Point.Y - 5));
            ticks_ = 10;
            timer_->SetInterval(300);
            mode_ = hpmBeforeHide;
        } else
            timer_->SetEnabled(false);
    } else {
        if (ticks_ > 0 && lv_->IsMouseAtControl() && window_ && window_->Visible())
            --ticks_;
        else
            CancelHint();
    }
}
