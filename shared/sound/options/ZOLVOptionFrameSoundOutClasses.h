#pragma once
// The grouped device drop-down of the sound output page: a combo box whose popup is a list
// view of the devices grouped by their group name ("WASAPI", "ASIO", ...), each row the group in
// bold followed by ": " and the device's own name, a thin line between the groups.
//
// Threading: main thread only.

#include "runtime/controls/VUX.ListView.h"
#include "shared/core/VUX.Editors.DropDown.h"

class TJEBDeviceComboBoxListView : public TVUXListView {
    ZOLV_CLASS(TJEBDeviceComboBoxListView, TVUXListView)
public:
    explicit TJEBDeviceComboBoxListView(TComponent* owner);

    // Fills the rows from the combo box's items (in their order) and selects its item.
    void Initialize(TVUXComboBox* box);
    // A row was chosen: released mouse or Return.
    TNotifyEvent OnChoose;

protected:
    TVUXListViewGroupInfoClass GetGroupInfoClass() const override;
    TVUXListViewPainterClass GetDefaultPainterClass() const override;
    void KeyDown(Word& key, TShiftState shift) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

private:
    bool GroupName(TObject*, TVUXListViewItem* item, UnicodeString& name);
};

class TJEBDeviceComboBoxDropDown : public TVUXCustomPopupForm {
    ZOLV_CLASS(TJEBDeviceComboBoxDropDown, TVUXCustomPopupForm)
public:
    explicit TJEBDeviceComboBoxDropDown(TComponent* owner);
    TJEBDeviceComboBoxListView* ListView() const { return list_; }

private:
    TJEBDeviceComboBoxListView* list_;
};

class TJEBDeviceComboBox : public TVUXComboBox {
    ZOLV_CLASS(TJEBDeviceComboBox, TVUXComboBox)
public:
    explicit TJEBDeviceComboBox(TComponent* owner);
    // The open popup's list view, or null.
    TJEBDeviceComboBoxListView* PopupListView() const;

protected:
    TVUXCustomPopupForm* CreateDropDownWindow() override;

private:
    void ListViewChosen(TObject* sender);
};
