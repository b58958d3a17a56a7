// The list view's keyboard and mouse navigation: focus, selection ranges, incremental search.

#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.HintWindow.h"
#include "runtime/controls/VUX.ListView.h"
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

#include "platform/rtl/UpdateScope.h"
#include <algorithm>

// Turns keys, typed characters, mouse presses and pan gestures into focus, selection, column and
// viewport changes. KeyDown works out a target row and hands it to InternalCursorKeyPress or
// InternalSelect, which end in a single focus move or in InternalMakeSelectionRange. Ranges run
// from anchor_, taken when Shift goes down; a negative value means none is set. A mouse press and
// its release work as a pair through pressOnSelected_, so MouseAtItemDown has to run before
// MouseAtItemUp.
ZOLV_CLASS_IMPL(TVUXListViewNavigation)

// ---- Navigation ----

TVUXListViewNavigation::TVUXListViewNavigation(TVUXCustomListView* listView)
    : TVUXListViewSubComponent(listView), lv_(listView) {}

void TVUXListViewNavigation::StartIndexSet() {
    // Key repeat sends VK_SHIFT again while the key is held, so an anchor that is already set must
    // stay put.
    if (anchor_ < 0) anchor_ = lv_->ItemIndex();
}

Integer TVUXListViewNavigation::CheckItemIndex(Integer i) const {
    // An empty list has to leave here, because clamp with an upper bound of -1 below the lower
    // bound 0 is undefined. With 10 rows, 14 becomes 9 and -1 becomes 0.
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
        // Once search text has been typed, a space belongs to that text, and Space then toggles
        // the check box only with Ctrl.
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

// With Shift, each step rebuilds the range from the anchor, so turning back shrinks it: anchor 5
// and Down twice select 5 to 7, then Up leaves 5 to 6.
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
    // A plain press on an already selected row of a multi-select list skips this branch and just
    // moves the focus below, so the whole selection survives for a drag; MouseAtItemUp reduces it
    // on release.
    if (index < 0 || !lv_->GetMultiSelect() || (!modifier && !selected)) {
        lv_->SetItemIndex(index);
    } else if (shift.Contains(ssShift)) {
        bool select = true;
        // Ctrl+Shift spreads the anchor's own state over the range and leaves other rows alone,
        // whereas Shift by itself selects the range and clears the rest.
        if (shift.Contains(ssCtrl))
            select = lv_->IsValid(anchor_) && lv_->Items()->GetItem(anchor_)->GetSelected();
        InternalMakeSelectionRange(anchor_, index, select, !shift.Contains(ssCtrl));
    } else if (lv_->IsValid(index)) {
        TVUXListViewItem* item = lv_->Items()->GetItem(index);
        const rtl::UpdateScope lock(*lv_);
        lv_->SetFocusedItem(item, false);
        if (shift.Contains(ssCtrl)) lv_->Select(item, !selected);
    } else
        lv_->SetFocusedItem(nullptr, false);
}

void TVUXListViewNavigation::InternalMakeSelectionRange(Integer from, Integer to, bool select,
                                                        bool clearFirst) {
    // Also catches an anchor that was never set, in which case the selection stays as it is.
    if (!lv_->IsValid(from) || !lv_->IsValid(to)) return;
    const rtl::UpdateScope lock(*lv_);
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
    // MouseAtItemDown stores -1 when the press hits no column; the walk then starts from column 0.
    const Integer current = columns->IsValid(lv_->SelectedColumnIndex()) ? lv_->SelectedColumnIndex() : 0;
    Integer pos = columns->GetItem(current)->GetDrawIndex();
    // Steps through draw positions, not column indexes, so the arrows follow the order on screen.
    // Hidden columns are passed over, and at either edge the selection stays where it is.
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
    const rtl::UpdateScope lock(*lv_);
    for (Integer i = 0; i < lv_->GetColumns()->Count(); ++i)
        lv_->GetColumns()->GetItem(i)->BestFit();
}

void TVUXListViewNavigation::PressChar(WideChar c) {
    if (!lv_->OptionsBehavior()->IncrementalSearch) return;
    // Backspace also arrives as character 8 after KeyDown has shortened the text, so it must not
    // be appended here.
    if (c < 32 || c == 127 || c == VK_BACK) return;
    SetIncrementalSearchText(searchText_ + UnicodeString(1, c));
}

// Text without a match is refused: typing x after "ab" keeps "ab" if no cell starts with "abx".
// Empty text skips the search and is simply stored.
void TVUXListViewNavigation::SetIncrementalSearchText(const UnicodeString& text) {
    if (text == searchText_) return;
    if (!text.empty() && !IncrementalSearch(text)) return;
    searchText_ = text;
    lv_->RepaintView();
}

bool TVUXListViewNavigation::IncrementalSearch(const UnicodeString& text) {
    const Integer count = lv_->GetCount();
    const Integer column = lv_->OptionsBehavior()->IncrementalSearchColumnIndex;
    // Begins at the focused row itself, so a longer text can stay on it, then wraps: with 5 rows
    // and the focus on 3, the order is 3, 4, 0, 1, 2.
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
    // Recorded before InternalSelect changes the selection, since the release needs to know how
    // the row stood at the press.
    pressOnSelected_ = selected;
    if (button == mbRight) {
        if (lv_->IsValid(index) && !selected) lv_->SetItemIndex(index);
        return;
    }
    if (button == mbLeft || button == mbMiddle) InternalSelect(index, KeyboardStateToShiftState());
}

void TVUXListViewNavigation::MouseAtItemUp(Integer index, Integer, Integer, TMouseButton button) {
    if (button != mbLeft || !pressOnSelected_ || DragStarting || GetIsMultiSelectModificatorPressed()) return;
    const rtl::UpdateScope lock(*lv_);
    lv_->SelectNone();
    lv_->SetItemIndex(index);
    pressOnSelected_ = false;
}

void TVUXListViewNavigation::Gesture(Integer gestureId, bool begin, const TPoint& location, bool& handled) {
    if (gestureId != 260) return;
    if (begin) touch_ = location;
    TVUXListViewTableViewInfo* t = lv_->ViewInfo();
    // The content follows the finger: moving from X 100 to 80 adds 20 to the viewport, which the
    // setter clamps. Storing the location afterwards makes each call add just its own step.
    t->SetViewPortX(t->ViewportX() + touch_.X - location.X);
    t->SetViewPortY(t->ViewportY() + touch_.Y - location.Y);
    touch_ = location;
    handled = true;
}
