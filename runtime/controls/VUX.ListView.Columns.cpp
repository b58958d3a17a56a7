/*
 * Implements the list view's columns: their options, the collection and the mouse dragger that
 * resizes or moves them. Three orders exist side by side: the collection index, the drawing order
 * and the sort list, and Notify keeps the last two in step with the first. Setters skip unchanged
 * values and report to the host, which rebuilds its column parts for structural changes and
 * otherwise just refreshes. A drag runs through BeginDrag, MouseMove and EndDrag, with Finish
 * returning the dragger to idle. Layouts are saved as fixed-size records, and spare width is
 * shared out by a separate function.
 */
#include "runtime/controls/VUX.ListView.Columns.h"

#include "runtime/foundation/VUX.INI.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/Forms.h"

#include <algorithm>
#include <cstdlib>

ZOLV_CLASS_IMPL(TVUXListViewPersistent)
ZOLV_CLASS_IMPL(TVUXListViewSubComponent)
ZOLV_CLASS_IMPL(TVUXListViewImageOptions)
ZOLV_CLASS_IMPL(TVUXListViewColumnsOptions)
ZOLV_CLASS_IMPL(TVUXListViewColumnList)
ZOLV_PUBLISHED(
    TVUXListViewColumn, rtl::Prop(u"Caption", &TVUXListViewColumn::Caption, &TVUXListViewColumn::SetCaption),
    rtl::Prop(u"DrawIndex", &TVUXListViewColumn::GetDrawIndex, &TVUXListViewColumn::SetDrawIndex),
    rtl::Prop(u"ImageIndex", &TVUXListViewColumn::ImageIndex, &TVUXListViewColumn::SetImageIndex).Default(-1),
    rtl::Prop(u"ShowText", &TVUXListViewColumn::ShowText, &TVUXListViewColumn::SetShowText).Default(true),
    rtl::Prop(u"Visible", &TVUXListViewColumn::Visible, &TVUXListViewColumn::SetVisible).Default(true),
    rtl::Prop(u"Width", &TVUXListViewColumn::Width, &TVUXListViewColumn::SetWidth).Default(100))
ZOLV_CLASS_IMPL(TVUXListViewColumns)
ZOLV_CLASS_IMPL(TVUXListViewColumnDragger)

// ---- Host ----

bool TVUXListViewHost::GetColumnFitWidth(Integer, Integer&) {
    // By default no fitting width is known, and BestFit then leaves the column's width alone.
    return false;
}

// ---- Option bases ----

void TVUXListViewPersistent::DoChanged(TVUXControlChanges changes) {
    // Nothing is reported without a view or while it is being destroyed, when its parts may
    // already be gone.
    if (!listView_ || listView_->GetIsDestroyingView()) return;
    // The parts are rebuilt before the refresh, so the layout works on the new set. A layout
    // change refreshes without a rebuild, and a change of content alone just repaints.
    if (changes.Contains(sccStruct)) listView_->RebuildColumnParts();
    if (changes.Contains(sccStruct) || changes.Contains(sccLayout))
        listView_->RefreshView();
    else if (changes.Contains(sccContent))
        listView_->RepaintView();
}

void TVUXListViewImageOptions::SetImages(TCustomImageList* value) {
    if (images_ == value) return;
    images_ = value;
    Changed({sccLayout});
}

void TVUXListViewImageOptions::DoAssign(TPersistent* source) {
    if (auto* other = dynamic_cast<TVUXListViewImageOptions*>(source)) SetImages(other->Images());
}

void TVUXListViewColumnsOptions::SetAutoWidth(bool value) {
    if (autoWidth_ == value) return;
    autoWidth_ = value;
    Changed({sccLayout});
}

void TVUXListViewColumnsOptions::SetHeight(Integer value) {
    // Clamped before the comparison, so asking for 3 when the height is already 5 counts as no
    // change.
    value = std::max<Integer>(value, 5);
    if (height_ == value) return;
    height_ = value;
    Changed({sccLayout});
}

void TVUXListViewColumnsOptions::SetVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    // Structural, unlike the height: showing or hiding the header makes DoChanged rebuild the
    // column parts.
    Changed({sccStruct});
}

void TVUXListViewColumnsOptions::DoAssign(TPersistent* source) {
    // Images are copied by the base class. The setters report their own changes, while the two
    // customization flags are plain fields and cause no refresh.
    TVUXListViewImageOptions::DoAssign(source);
    if (auto* other = dynamic_cast<TVUXListViewColumnsOptions*>(source)) {
        SetAutoWidth(other->AutoWidth());
        Customization = other->Customization;
        CustomizationPosition = other->CustomizationPosition;
        SetHeight(other->Height());
        SetVisible(other->Visible());
    }
}

// ---- Column ----

void TVUXListViewColumn::Assign(TPersistent* source) {
    auto* other = dynamic_cast<TVUXListViewColumn*>(source);
    // For a source that is not a column, the inherited Assign decides, which by VCL convention
    // asks the source's AssignTo or raises an error.
    if (!other) {
        TCollectionItem::Assign(source);
        return;
    }
    // Fields are written directly so that the whole copy causes one refresh instead of one per
    // property. The sort direction and the drawing position are not copied; they belong to the
    // column's place in its own collection.
    CanResize = other->CanResize;
    caption_ = other->caption_;
    imageIndex_ = other->imageIndex_;
    showText_ = other->showText_;
    sortType_ = other->sortType_;
    textAlign_ = other->textAlign_;
    visible_ = other->visible_;
    width_ = other->width_;
    ReportChange(false);
}

void TVUXListViewColumn::AssignTo(TPersistent* dest) {
    if (auto* other = dynamic_cast<TVUXListViewColumn*>(dest))
        other->Assign(this);
    else
        TCollectionItem::AssignTo(dest);
}

void TVUXListViewColumn::ReportChange(bool structural) {
    // Null while the column has no collection or the collection has no list view; changes are then
    // stored silently.
    TVUXListViewHost* lv = GetListView();
    if (!lv || lv->GetIsDestroyingView()) return;
    if (structural) lv->RebuildColumnParts();
    lv->RefreshView();
}

void TVUXListViewColumn::SetCaption(const UnicodeString& value) {
    if (caption_ == value) return;
    caption_ = value;
    ReportChange(false);
}

void TVUXListViewColumn::SetImageIndex(Integer value) {
    if (imageIndex_ == value) return;
    imageIndex_ = value;
    ReportChange(false);
}

void TVUXListViewColumn::SetShowText(bool value) {
    if (showText_ == value) return;
    showText_ = value;
    ReportChange(false);
}

void TVUXListViewColumn::SetTextAlign(TAlignment value) {
    if (textAlign_ == value) return;
    textAlign_ = value;
    ReportChange(false);
}

void TVUXListViewColumn::SetWidth(Integer value) {
    if (width_ == value) return;
    width_ = value;
    ReportChange(false);
}

void TVUXListViewColumn::SetVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    ReportChange(true);
}

void TVUXListViewColumn::SetSortType(TVUXListSortType value) {
    if (sortType_ == value) return;
    // Stored before SortingChanged is called, because that method reads sortType_ to decide the
    // direction.
    sortType_ = value;
    if (value == vlstNone)
        SortingChanged(lvsdNone, TShiftState());
    else if (SortDirection != lvsdNone)
        ReportChange(true);
}

TVUXListViewColumns* TVUXListViewColumn::GetColumns() const {
    // The cast relies on columns being created only inside a TVUXListViewColumns.
    return static_cast<TVUXListViewColumns*>(Collection());
}

TVUXListViewColumnList* TVUXListViewColumn::GetSortList() const {
    return GetColumns() ? GetColumns()->SortList() : nullptr;
}

TVUXListViewHost* TVUXListViewColumn::GetListView() const {
    return GetColumns() ? GetColumns()->ListView() : nullptr;
}

Integer TVUXListViewColumn::GetDrawIndex() const {
    return GetColumns() ? GetColumns()->DrawOrder()->IndexOf(this) : -1;
}

void TVUXListViewColumn::SetDrawIndex(Integer value) {
    TVUXListViewColumns* columns = GetColumns();
    if (!columns) return;
    // The inner max keeps the upper bound from dropping below 0, which std::clamp does not allow.
    // With 5 columns, 9 becomes 4 and -2 becomes 0.
    value = std::clamp<Integer>(value, 0, std::max<Integer>(columns->Count() - 1, 0));
    const Integer current = GetDrawIndex();
    if (current < 0 || current == value) return;
    columns->DrawOrder()->ChangePlace(current, value);
    ReportChange(true);
}

Integer TVUXListViewColumn::GetSortIndex() const {
    return GetSortList() ? GetSortList()->IndexOf(this) : -1;
}

void TVUXListViewColumn::Click() {
    TVUXListViewHost* lv = GetListView();
    // A true result means the host has dealt with the click, and the sorting is left as it is.
    if (lv && lv->DoColumnClick(Index())) return;
    // The first click sorts alphabetically and later ones alternate between the two directions; a
    // click does not ask for the unsorted state.
    const TVUXListViewSortDirection next =
        SortDirection == lvsdAlphabetic ? lvsdAlphabeticInverse : lvsdAlphabetic;
    SortingChanged(next, lv ? lv->GetColumnClickShiftState() : TShiftState());
}

void TVUXListViewColumn::SortingChanged(TVUXListViewSortDirection direction, TShiftState shift) {
    TVUXListViewColumns* columns = GetColumns();
    TVUXListViewHost* lv = GetListView();
    if (!columns || !lv) return;
    const TVUXListSortMode mode = lv->GetSortingMode();
    // A column without a sort type, or a list with sorting switched off, ends up unsorted whatever
    // direction was asked for.
    const TVUXListViewSortDirection effective =
        sortType_ == vlstNone || mode == vlsmNone ? lvsdNone : direction;
    if (effective == SortDirection) return;
    // Ctrl in multi mode keeps the other sorted columns. With A and B sorted, Ctrl-clicking B
    // reverses it in place, while a plain click leaves B alone in the list. The reset also clears
    // this column's own direction, which is why it is added again below.
    if (!(mode == vlsmMulti && shift.Contains(ssCtrl))) columns->SortingResetInfoWithoutNotifications();
    TVUXListViewColumnList* list = columns->SortList();
    if (effective == lvsdNone)
        list->Remove(this);
    else if (SortDirection == lvsdNone && list->IndexOf(this) < 0)
        list->Add(this);
    SortDirection = effective;
    columns->SortingChanged();
}

void TVUXListViewColumn::BestFit() {
    TVUXListViewHost* lv = GetListView();
    if (!CanResize || !lv) return;
    Integer width = 0;
    // SetWidth is reached only when the host supplies a width, so the initial 0 is not applied.
    if (lv->GetColumnFitWidth(Index(), width)) SetWidth(width);
}

// ---- Collection ----

TVUXListViewColumns::TVUXListViewColumns(TVUXListViewHost* listView)
    : TCollection(TVUXListViewColumn::ClassId()), listView_(listView) {}

TVUXListViewColumns::~TVUXListViewColumns() {
    // The items leave through Notify while our lists still exist.
    Clear();
}

void TVUXListViewColumns::BeginUpdate() {
    if (listView_ && listView_->GetHasView()) listView_->BeginUpdate();
}

void TVUXListViewColumns::EndUpdate() {
    // Unlike BeginUpdate this also checks for destruction, since the view may have begun to go
    // away between the two calls.
    if (listView_ && listView_->GetHasView() && !listView_->GetIsDestroyingView()) listView_->EndUpdate();
}

void TVUXListViewColumns::Notify(TCollectionItem* item, TCollectionNotification action) {
    TCollection::Notify(item, action);
    auto* column = static_cast<TVUXListViewColumn*>(item);
    // New columns go to the end of the drawing order. For other notifications the column leaves
    // both lists, so neither keeps a pointer to a removed item.
    if (action == cnAdded) {
        if (drawOrder_.IndexOf(column) < 0) drawOrder_.Add(column);
    } else {
        drawOrder_.Remove(column);
        sortList_.Remove(column);
    }
}

void TVUXListViewColumns::Update(TCollectionItem* item) {
    if (!listView_ || listView_->GetIsDestroyingView()) return;
    // A null item means that the collection as a whole changed, such as by an insertion or
    // removal, so the parts are rebuilt; a change to one item needs just a refresh.
    if (!item) listView_->RebuildColumnParts();
    listView_->RefreshView();
}

void TVUXListViewColumns::SortingChanged() {
    if (!listView_) return;
    // Recorded before the refresh so that the refresh already knows the sort data is out of date.
    listView_->AddPendingChanges({lvsSortColumnData});
    listView_->RefreshView();
}

// Directions are cleared while the list still names the sorted columns. The host is not told, so
// the caller must follow up with SortingChanged.
void TVUXListViewColumns::SortingResetInfoWithoutNotifications() {
    for (Integer i = 0; i < sortList_.Count(); ++i)
        sortList_.Item(i)->SortDirection = lvsdNone;
    sortList_.Clear();
}

void TVUXListViewColumns::DoContextPopup(const TPoint& point, bool& handled) {
    TVUXListViewColumnsOptions* options = GetOptions();
    // In these cases handled stays untouched, so the normal context menu can still appear.
    if (!listView_ || !options || !options->Customization || !listView_->GetIsPointInHeaderBar(point)) return;
    handled = true;
    std::vector<TVUXListViewColumnMenuEntry> entries;
    for (Integer i = 0; i < drawOrder_.Count(); ++i) {
        TVUXListViewColumn* c = drawOrder_.Item(i);
        // Entries follow the drawing order but carry the collection index, which is what
        // MenuColumnHide uses to find the column.
        entries.push_back({c->Caption(), c->Index(), c->Visible()});
    }
    listView_->PopupColumnMenu(entries, point);
}

void TVUXListViewColumns::MenuColumnHide(Integer tag, bool checked) {
    // Despite the method's name, checked is the new visibility: true shows the column. An index
    // that is no longer valid is ignored.
    if (IsValid(tag)) GetItem(tag)->SetVisible(checked);
}

RawByteString TVUXListViewColumns::SaveToBytes() const {
    RawByteString out;
    // Seven bytes per column in collection order: drawing index, direction, sort index (two bytes,
    // low first), visibility and width (two bytes, low first). A width of 300 is stored as 2C 01,
    // and a sort index of -1 as FF FF. LoadFromBytes must read the same layout.
    out.reserve(static_cast<size_t>(Count()) * 7);
    for (Integer i = 0; i < Count(); ++i) {
        TVUXListViewColumn* c = GetItem(i);
        const Integer sortIndex = c->GetSortIndex();
        const Integer width = c->Width();
        out.push_back(static_cast<char>(c->GetDrawIndex() & 0xFF));
        out.push_back(static_cast<char>(c->SortDirection));
        out.push_back(static_cast<char>(sortIndex & 0xFF));
        out.push_back(static_cast<char>((sortIndex >> 8) & 0xFF));
        out.push_back(static_cast<char>(c->Visible() ? 1 : 0));
        out.push_back(static_cast<char>(width & 0xFF));
        out.push_back(static_cast<char>((width >> 8) & 0xFF));
    }
    return out;
}

void TVUXListViewColumns::LoadFromBytes(const Byte* data, Integer size) {
    BeginUpdate();
    // Runs on every way out, so the update is closed even after an exception, and the host is told
    // of the new sorting afterwards.
    const rtl::ScopeExit done([this] {
        EndUpdate();
        SortingChanged();
    });
    const Integer count = Count();
    // Indexed by position and holding column numbers, with -1 for a free slot. Positions are
    // gathered first and applied after the loop, because moving one column shifts others.
    std::vector<Integer> drawSlots(static_cast<size_t>(count), -1);
    std::vector<Integer> sortSlots(static_cast<size_t>(count), -1);
    // Just complete records are read: 20 bytes hold two, and the 6 left over are ignored. Records
    // beyond the number of columns are skipped too.
    for (Integer j = 0; j < count && (j + 1) * 7 <= size; ++j) {
        const Byte* r = data + j * 7;
        TVUXListViewColumn* c = GetItem(j);
        c->SetVisible(r[4] != 0);
        // Only the three known directions; anything else reads as unsorted.
        c->SortDirection =
            r[1] <= lvsdAlphabeticInverse ? static_cast<TVUXListViewSortDirection>(r[1]) : lvsdNone;
        // A column that cannot be resized keeps its own width. The two bytes are read as unsigned,
        // from 0 to 65535.
        if (c->CanResize) c->SetWidth(r[5] | (r[6] << 8));
        const Integer drawIndex = r[0];
        // The cast to 16 bits restores the sign, so FF FF reads as -1 and gets no sort slot.
        const Integer sortIndex = static_cast<std::int16_t>(r[2] | (r[3] << 8));
        if (drawIndex <= count - 1) drawSlots[static_cast<size_t>(drawIndex)] = j;
        if (sortIndex >= 0 && sortIndex <= count - 1) sortSlots[static_cast<size_t>(sortIndex)] = j;
    }
    // Working upwards means a column placed at k does not disturb the places before it. The loop
    // stops at the first free slot: with slots 2, 0, -1, 1, columns 2 and 0 are placed and the
    // rest stay where they end up.
    for (Integer k = 0; k < count && drawSlots[static_cast<size_t>(k)] >= 0; ++k)
        GetItem(drawSlots[static_cast<size_t>(k)])->SetDrawIndex(k);
    sortList_.Clear();
    // Slot order is sort priority, so the list is rebuilt from the first key on and likewise ends
    // at the first gap.
    for (Integer k = 0; k < count && sortSlots[static_cast<size_t>(k)] >= 0; ++k) {
        TVUXListViewColumn* c = GetItem(sortSlots[static_cast<size_t>(k)]);
        if (sortList_.IndexOf(c) < 0) sortList_.Add(c);
    }
}

void TVUXListViewColumns::ConfigSave(TVUXIniFile* ini, const UnicodeString& section,
                                     const UnicodeString& key) {
    if (!ini) return;
    const RawByteString bytes = SaveToBytes();
    TMemoryStream stream;
    if (!bytes.empty()) stream.Write(bytes.data(), static_cast<Int64>(bytes.size()));
    // Writing leaves the position at the end, so it goes back to the start before the stream is
    // handed over.
    stream.SetPosition(0);
    ini->WriteStream(section, key, &stream);
}

void TVUXListViewColumns::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section,
                                     const UnicodeString& key) {
    RawByteString bytes;
    if (ini) {
        TMemoryStream stream;
        if (ini->ReadStream(section, key, &stream)) {
            bytes.resize(static_cast<size_t>(stream.Size()));
            stream.SetPosition(0);
            // Trimmed to the number of bytes actually read, so a short read leaves no filler to be
            // taken for column data.
            if (!bytes.empty()) bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), stream.Size())));
        }
    }
    LoadFromBytes(reinterpret_cast<const Byte*>(bytes.data()), static_cast<Integer>(bytes.size()));
}

// ---- Dragger ----

TVUXListViewColumn* TVUXListViewColumnDragger::GetColumn(Integer index) const {
    TVUXListViewColumns* columns = Columns();
    // An index of -1, the idle value set by Finish, or one past the end gives null, which callers
    // treat as no column.
    return columns && columns->IsValid(index) ? columns->GetItem(index) : nullptr;
}

TVUXListViewColumn* TVUXListViewColumnDragger::GetDragColumn() const {
    return GetColumn(columnIndex_);
}

bool TVUXListViewColumnDragger::GetIsInDragMode(const TVUXListViewColumn* column,
                                                TVUXListViewColumnDragMode mode) const {
    // Requires active_, so a column that is pressed but not yet moved past the threshold is not
    // reported as being dragged.
    return active_ && mode_ == mode && column && GetDragColumn() == column;
}

bool TVUXListViewColumnDragger::CanStartDrag(Integer columnIndex, TVUXListViewColumnDragMode mode) const {
    TVUXListViewColumn* column = GetColumn(columnIndex);
    // A drag already under way blocks a new one.
    if (!column || mode_ != lvcdmNone) return false;
    if (mode == lvcdmResize) return column->CanResize;
    if (mode == lvcdmDragging) return OptionsColumns() && OptionsColumns()->CustomizationPosition;
    return false;
}

Integer TVUXListViewColumnDragger::Threshold() const {
    // A value of 0 or more overrides the system's setting; a negative one falls back to Mouse, or
    // to 5 if there is none.
    if (DragThreshold >= 0) return DragThreshold;
    return Mouse ? Mouse->DragThreshold() : 5;
}

bool TVUXListViewColumnDragger::BeginDrag(Integer X, Integer Y, TVUXListViewColumnDragMode mode,
                                          Integer columnIndex) {
    if (!CanStartDrag(columnIndex, mode)) return false;
    TVUXListViewHost* lv = ListView();
    TRect header;
    // Both checks come before any state is changed, so a refused drag leaves the dragger idle.
    if (!lv->GetColumnHeaderBounds(columnIndex, header)) return false;
    lv->CancelHint();
    columnIndex_ = columnIndex;
    headerBounds_ = header;
    pressPoint_ = TPoint(X, Y);
    // Where inside the header it was grabbed. With the header at 100 and a press at 130 the offset
    // is 30, so a pointer at 250 puts the drag window at 220.
    grabOffset_ = TPoint(X - header.Left, Y - header.Top);
    mode_ = mode;
    if (mode == lvcdmResize) {
        // Sizing needs no threshold.
        pending_ = false;
        active_ = true;
    } else {
        // Still possibly a click: the windows are created now but shown only when MouseMove passes
        // the threshold.
        pending_ = true;
        active_ = false;
        lv->CreateColumnDragWindows(GetDragColumn());
    }
    return true;
}

void TVUXListViewColumnDragger::MouseMove(Integer X, Integer Y) {
    TVUXListViewColumn* column = GetDragColumn();
    if (mode_ == lvcdmNone || !column) return;
    TVUXListViewHost* lv = ListView();
    if (mode_ == lvcdmResize) {
        // Measured from the left edge stored at the press. With the edge at 100, a pointer at 260
        // gives a width of 160, and one at 90 gives the minimum of 2.
        column->SetWidth(std::max<Integer>(2, X - headerBounds_.Left));
        return;
    }
    if (pending_) {
        // Only horizontal movement counts, and it must exceed the threshold: with 5, moving 5
        // pixels is still a click and 6 starts the drag.
        if (std::abs(X - pressPoint_.X) <= Threshold()) return;
        pending_ = false;
        active_ = true;
        lv->ShowColumnDragWindow();
        for (auto it = targets_.rbegin(); it != targets_.rend(); ++it)
            (*it)->ColumnDragBegin();
    }
    IVUXListViewColumnDropTarget* over = nullptr;
    // The target registered last is asked first, and the search ends at the first one that
    // accepts.
    for (auto it = targets_.rbegin(); it != targets_.rend(); ++it)
        if ((*it)->ColumnDragDropOver(X, Y, column)) {
            over = *it;
            break;
        }
    // The previous target hears that the pointer left only if it is no longer the one under it.
    if (dropTarget_ && dropTarget_ != over) dropTarget_->ColumnDragDropLeave();
    dropTarget_ = over;
    lv->MoveColumnDragWindow(TPoint(X - grabOffset_.X, Y - grabOffset_.Y));
    lv->PlaceColumnDropZone(X, Y, column);
}

bool TVUXListViewColumnDragger::EndDrag(Integer X, Integer Y) {
    if (mode_ == lvcdmNone) return false;
    TVUXListViewHost* lv = ListView();
    // Saved now because Finish clears pending_. True tells the caller that the button was released
    // without a drag.
    const bool click = pending_;
    if (mode_ == lvcdmResize) {
        TVUXListViewColumns* columns = Columns();
        if (OptionsColumns() && OptionsColumns()->AutoWidth() && columns) {
            // Store what the header bar shows, the sized column included.
            active_ = false;
            // SetWidth asks for a refresh each time, so the widths are stored inside one update.
            lv->BeginUpdate();
            for (Integer i = 0; i < columns->Count(); ++i) {
                Integer width = 0;
                if (columns->GetItem(i)->Visible() && lv->GetColumnDisplayWidth(i, width))
                    columns->GetItem(i)->SetWidth(width);
            }
            lv->AddPendingChanges({lvsContent});
            lv->EndUpdate();
        }
    } else if (active_) {
        // The drop goes to the accepting target, if there is one; then the registered targets are
        // told that the drag ended. A press that stayed a click reaches neither step, as
        // ColumnDragBegin was not sent.
        if (dropTarget_) dropTarget_->ColumnDragDropDrop(X, Y, GetDragColumn());
        for (auto it = targets_.rbegin(); it != targets_.rend(); ++it)
            (*it)->ColumnDragEnd();
    }
    Finish();
    lv->UpdateScrollBars();
    return click;
}

void TVUXListViewColumnDragger::Finish() {
    // Must come before the reset, since mode_ tells whether drag windows were created.
    if (mode_ == lvcdmDragging) ListView()->FreeColumnDragWindows();
    mode_ = lvcdmNone;
    pending_ = false;
    active_ = false;
    dropTarget_ = nullptr;
    columnIndex_ = -1;
}

void TVUXListViewColumnDragger::RegisterDropTarget(IVUXListViewColumnDropTarget* target) {
    // Null and repeated registrations are ignored, so a target is not called twice for one event.
    if (target && std::find(targets_.begin(), targets_.end(), target) == targets_.end())
        targets_.push_back(target);
}

void TVUXListViewColumnDragger::UnregisterDropTarget(IVUXListViewColumnDropTarget* target) {
    targets_.erase(std::remove(targets_.begin(), targets_.end(), target), targets_.end());
    // Also forgotten as the current target, so a later move or drop does not call an object that
    // has unregistered.
    if (dropTarget_ == target) dropTarget_ = nullptr;
}

// ---- Automatic widths ----

void ListViewCalculateAutoWidths(std::vector<Integer>& widths, const std::vector<bool>& adjustable,
                                 Integer available) {
    Integer adjustableCount = 0;
    for (size_t i = 0; i < widths.size() && i < adjustable.size(); ++i)
        if (adjustable[i]) ++adjustableCount;
    // Avoids a division by zero below and leaves the widths unchanged when no column may be
    // adjusted.
    if (adjustableCount == 0) return;
    Integer previous = 0;
    // Repeats because rounding and the minimum width can leave a remainder. Three adjustable
    // columns of 100 in 310 pixels first get 3 each, leaving 1; the next pass gives it to the
    // first column, for 104, 103 and 103.
    for (;;) {
        Int64 sum = 0;
        for (Integer w : widths)
            sum += w;
        Int64 d = available - sum;
        Int64 share = d / adjustableCount;
        // A remainder smaller than the column count would divide to 0, so it is handed out one
        // pixel at a time, with the sign of the difference.
        if (share == 0) share = d > 0 ? 1 : d < 0 ? -1 : 0;
        for (size_t i = 0; i < widths.size() && d != 0; ++i) {
            // Columns without an entry in adjustable count as fixed.
            if (i >= adjustable.size() || !adjustable[i]) continue;
            const Integer w = std::max<Integer>(2, static_cast<Integer>(widths[i] + share));
            // Subtracts what the column really took, which is less than its share when the minimum
            // of 2 stops it from shrinking.
            d -= w - widths[i];
            widths[i] = w;
        }
        // No progress since the last pass: either everything fits or the adjustable columns are
        // all at their minimum. Without this check the second case would loop forever.
        if (d == previous) return;
        previous = static_cast<Integer>(d);
    }
}
