/*
 * Gives a combo box a drop-down whose rows are a grouped list view. When the box opens,
 * CreateDropDownWindow builds the form, and Initialize copies the box's entries into the list,
 * storing each entry's index in the row's Tag. Return or a left click raises OnChoose, and
 * ListViewChosen uses the Tag to select the entry in the box before closing the window. The group
 * and painter classes supply the separators and the bold group prefix.
 */
#include "shared/sound/options/ZOLVOptionFrameSoundOutClasses.h"

#include "runtime/controls/VUX.Graphics.h"
#include "shared/sound/JEB.Devices.h"

#include <algorithm>

namespace {

// A 4-pixel gap with a 2-pixel line between groups; none above the first.
class TJEBDeviceGroupInfo : public TVUXListViewGroupInfo {
public:
    using TVUXListViewGroupInfo::TVUXListViewGroupInfo;
    // Only the first row of a later group gets the extra height. The 0 for the others makes
    // DrawLineHeader return without drawing.
    Integer GetLinkHeaderHeight(const TVUXListViewItem* item) const override {
        return item == FirstItem && GetIndex() > 0 ? 4 : 0;
    }
};

class TJEBDeviceListPainter : public TVUXListViewPainter {
public:
    using TVUXListViewPainter::TVUXListViewPainter;

    void DrawLineHeader(HDC dc, const TRect& r, TVUXListViewItem*) override {
        if (r.Height() <= 0) return;
        // Centres the 2-pixel line in the gap: for a gap of 4 starting at 20 the line starts at 21
        // and leaves one pixel on either side.
        const Integer top = r.Top + (r.Height() - 2) / 2;
        acFillRect(dc, TRect(r.Left + 2, top, r.Right - 2, top + 2), lv_->StyleTable()->GetColor(5));
    }
    void DrawCellText(HDC dc, Integer, const TRect& r, Integer, TVUXListViewItem* item) override {
        const UnicodeString name = item->GetString(0);
        const UnicodeString group = TJEBDeviceHelper::GetGroupName(name);
        TRect rest = r;
        if (!group.empty()) {
            const UnicodeString head = group + u": ";
            HFONT bold = lv_->CreateCellFont({fsBold});
            HGDIOBJ old = SelectObject(dc, bold);
            WideTextDraw(dc, head, rest, taLeftJustify, taVerticalCenter, true);
            // The width must be measured while the bold font is still selected. The bound keeps
            // the rectangle from inverting: in a cell from 100 to 180, a prefix 120 wide leaves an
            // empty rest at 180.
            rest.Left = std::min(rest.Right, rest.Left + WideTextSize(dc, head).cx);
            // The old font goes back before the deletion, because GDI objects must not be deleted
            // while selected into a device context.
            SelectObject(dc, old);
            DeleteObject(bold);
        }
        WideTextDraw(dc, TJEBDeviceHelper::GetDeviceName(name), rest, taLeftJustify, taVerticalCenter, true);
    }
};

} // namespace

TJEBDeviceComboBoxListView::TJEBDeviceComboBoxListView(TComponent* owner) : TVUXListView(owner) {
    // One column as wide as the list and no header bar: a row is the whole name.
    AddColumn(UnicodeString(), 100);
    GetOptionsColumns()->SetVisible(false);
    GetOptionsColumns()->SetAutoWidth(true);
    OnGetItemGroupName = TVUXListViewGetItemGroupNameEvent(this, &TJEBDeviceComboBoxListView::GroupName);
}

bool TJEBDeviceComboBoxListView::GroupName(TObject*, TVUXListViewItem* item, UnicodeString& name) {
    name = TJEBDeviceHelper::GetGroupName(item->GetString(0));
    return true;
}

TVUXListViewGroupInfoClass TJEBDeviceComboBoxListView::GetGroupInfoClass() const {
    return [](const UnicodeString& caption, TVUXListViewGroupInfoList* list) -> TVUXListViewGroupInfo* {
        return new TJEBDeviceGroupInfo(caption, list);
    };
}

TVUXListViewPainterClass TJEBDeviceComboBoxListView::GetDefaultPainterClass() const {
    return [](TVUXCustomListView* lv) -> TVUXListViewPainter* { return new TJEBDeviceListPainter(lv); };
}

void TJEBDeviceComboBoxListView::Initialize(TVUXComboBox* box) {
    BeginUpdate();
    Clear();
    for (Integer i = 0; i < box->Count(); ++i) {
        TVUXListViewItem* item = Add({box->Items()->Get(i)});
        // Grouping means a row's position need not equal the entry's index in the box, so the
        // index travels with the row.
        item->Tag = i;
    }
    EndUpdate();
    // The selected entry is found by Tag, not by position. A box without a selection has index -1,
    // which matches no row.
    for (Integer i = 0; i < GetCount(); ++i)
        if (Items()->GetItem(i)->Tag == box->ItemIndex()) {
            SetSelected(Items()->GetItem(i));
            MakeVisible(i);
        }
}

void TJEBDeviceComboBoxListView::KeyDown(Word& key, TShiftState shift) {
    if (key == VK_RETURN && FocusedItem()) {
        // Clearing the key marks it as handled. Nothing touches the list after OnChoose, since the
        // handler closes the drop-down.
        key = 0;
        if (OnChoose) OnChoose(this);
        return;
    }
    TVUXListView::KeyDown(key, shift);
}

void TJEBDeviceComboBoxListView::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXListView::MouseUp(button, shift, x, y);
    if (button != mbLeft) return;
    const Integer row = ViewInfo()->ItemIndexAtPoint(x, y);
    // A click outside the rows chooses nothing and leaves the list open.
    if (row < 0) return;
    // ListViewChosen reads the focused item, so the clicked row is made current before the event.
    SetItemIndex(row);
    if (OnChoose) OnChoose(this);
}

TJEBDeviceComboBoxDropDown::TJEBDeviceComboBoxDropDown(TComponent* owner)
    : TVUXCustomPopupForm(owner),
      list_(rtl::New<TJEBDeviceComboBoxListView>(static_cast<TComponent*>(this))) {
    list_->SetParent(this);
    list_->SetAlign(alClient);
}

TJEBDeviceComboBox::TJEBDeviceComboBox(TComponent* owner) : TVUXComboBox(owner) {
    SetMode(cbmList);
    SetDropDownListSize(12);
}

TJEBDeviceComboBoxListView* TJEBDeviceComboBox::PopupListView() const {
    auto* form = dynamic_cast<TJEBDeviceComboBoxDropDown*>(DropDownWindow());
    // Null unless the drop-down window exists and is of this class, so callers have to check.
    return form ? form->ListView() : nullptr;
}

TVUXCustomPopupForm* TJEBDeviceComboBox::CreateDropDownWindow() {
    // Created without an owner and returned to the caller.
    auto* form = rtl::New<TJEBDeviceComboBoxDropDown>(static_cast<TComponent*>(nullptr));
    TJEBDeviceComboBoxListView* list = form->ListView();
    list->Font()->Assign(Font());
    list->OnChoose = TNotifyEvent(this, &TJEBDeviceComboBox::ListViewChosen);
    // Rows of the list view's height, a group line at most between each two; 12 rows high.
    const Integer rows = std::clamp<Integer>(Count(), 1, DropDownListSize());
    // Three entries give 3 * 20 + 16 + 4 = 80 pixels. An empty box is sized as one row, and more
    // than 12 entries as 12, which makes 260.
    form->SetBounds(0, 0, std::max<Integer>(Width(), 280), rows * 20 + 4 * 4 + 4);
    // Filled after the bounds are set, so that MakeVisible scrolls for the final height.
    list->Initialize(this);
    return form;
}

void TJEBDeviceComboBox::ListViewChosen(TObject* sender) {
    auto* list = static_cast<TJEBDeviceComboBoxListView*>(sender);
    // The Tag is read before CloseUp, while the list and its rows are certain to exist.
    if (TVUXListViewItem* item = list->FocusedItem()) SetItemIndexWithNotify(item->Tag, false);
    CloseUp();
}

ZOLV_CLASS_IMPL(TJEBDeviceComboBoxListView)
ZOLV_CLASS_IMPL(TJEBDeviceComboBoxDropDown)
ZOLV_CLASS_IMPL(TJEBDeviceComboBox)
