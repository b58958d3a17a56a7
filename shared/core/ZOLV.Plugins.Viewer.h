#pragma once
// The plug-ins page's list: one tall row per plug-in library with its check box (enabled or
// not), an expand button for the full description when there is one, the package picture with a
// state overlay, three lines of text (name in bold, author, short description), category badges
// and a settings button. The view knows nothing of the plug-in manager: the page fills it and
// answers its events.
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.SkinImage.h"

#include <memory>

class TZOLVPluginTableView;
class TZOLVPluginTableViewItem;

// Category bits of a row, as the plug-in manager's category flags.
constexpr Byte ZOLV_PLUGIN_CATEGORY_BITS = 4;
// State index of a row: 0 normal, 1 switched off (unloads at the next start), 2 failed.
constexpr Integer ZOLV_PLUGIN_STATE_NORMAL = 0;
constexpr Integer ZOLV_PLUGIN_STATE_DISABLED = 1;
constexpr Integer ZOLV_PLUGIN_STATE_FAILED = 2;

// The row's settings button: drawn only as its picture, with a button's background while hot
// or pressed; a click goes to the item.
class TZOLVPluginTableButtonSubControl : public TVUXButtonSubControl {
    ZOLV_CLASS(TZOLVPluginTableButtonSubControl, TVUXButtonSubControl)
public:
    explicit TZOLVPluginTableButtonSubControl(TZOLVPluginTableViewItem* item);
    void DrawBackground(HDC dc, const TRect& r) override;
    void DrawContent(HDC dc) override;
    void DoClick() override;

private:
    TZOLVPluginTableViewItem* item_;
};

class TZOLVPluginTableViewItem : public TVUXListViewStringItem, public IVUXButtonOwner {
    ZOLV_CLASS(TZOLVPluginTableViewItem, TVUXListViewStringItem)
    ZOLV_INTERFACES(TVUXListViewStringItem, IVUXButtonOwner)
public:
    explicit TZOLVPluginTableViewItem(TVUXListViewModel* listView);
    ~TZOLVPluginTableViewItem() override;

    TZOLVPluginTableView* View() const;
    TZOLVPluginTableButtonSubControl* Button() const { return button_.get(); }

    Byte Categories() const { return categories_; }
    void SetCategories(Byte value);
    bool Expanded() const { return expanded_; }
    void SetExpanded(bool value);
    void ToggleExpanded() { SetExpanded(!expanded_); }
    Integer StateIndex() const { return stateIndex_; }
    void SetStateIndex(Integer value);
    // Set by the page; the button shows only while the row is checked as well.
    bool HasSettingsDialog = false;
    // The plug-in library's file name without folder.
    UnicodeString Identifier;

    bool GetHasSettingsDialog() const { return HasSettingsDialog && Checked(); }
    // There is a full description (string 3).
    bool CanExpand() const { return !GetString(3).empty(); }

    // Client coordinates; the expand button's is empty when the row cannot expand.
    TRect GetExpandButtonRect() const;
    TRect GetPackageRect() const;
    TRect GetTextRect() const;
    // The settings button's place: 22 x 22 at the top-right corner, 4 left and 6 down; no width
    // without a settings dialog.
    void CalculateButtonPosition();
    void DoButtonClick();

    // IVUXButtonOwner
    void InvalidateRect(const TRect& r) override;
    void Update() override;
    TFont* ButtonOwnerGetFont() override;
    TCustomImageList* ButtonOwnerGetImages() override { return nullptr; }
    TVUXStyleButton* ButtonOwnerGetStyle() override;
    void FullRefresh() override;

private:
    std::unique_ptr<TZOLVPluginTableButtonSubControl> button_;
    Byte categories_ = 0;
    bool expanded_ = false;
    Integer stateIndex_ = ZOLV_PLUGIN_STATE_NORMAL;
};

// Where the columns of a row lie: check box, expand button (only when some row can expand),
// package picture, then the text; each column with a width takes it plus 8, from x = 8.
class TZOLVPluginTableViewItemsViewInfo : public TVUXListViewItemsViewInfo {
    ZOLV_CLASS(TZOLVPluginTableViewItemsViewInfo, TVUXListViewItemsViewInfo)
public:
    explicit TZOLVPluginTableViewItemsViewInfo(TZOLVPluginTableView* view);
    void Calculate() override;
    TRect GetCheckBoxRect(const TRect& rowRect) const override;

    // The text height of "Qq" in the view's font.
    Integer LineHeight = 0;
    Integer CheckBoxLeft = 0, CheckBoxWidth = 0;
    Integer ExpandLeft = 0, ExpandWidth = 0;
    Integer PackageLeft = 0, PackageWidth = 32;
    Integer TextLeft = 0;
    // The top part of a row, the same for every row: three lines and 12.
    Integer PrimaryHeight() const { return 3 * LineHeight + 12; }
    // A picture of that size centred vertically in the primary row and moved by the row's left.
    TRect ColumnRect(const TRect& rowRect, Integer left, Integer width, Integer height) const;

private:
    TZOLVPluginTableView* view_;
};

class TZOLVPluginTableViewTableViewInfo : public TVUXListViewTableViewInfo {
    ZOLV_CLASS(TZOLVPluginTableViewTableViewInfo, TVUXListViewTableViewInfo)
public:
    explicit TZOLVPluginTableViewTableViewInfo(TZOLVPluginTableView* view);

    Integer GetDefaultItemHeight() const override;
    // Expanded rows that can expand are taller by their description.
    Integer DoMeasureItemHeight(TVUXListViewItem* item, Integer defaultHeight) override;
    void CalculateItemBounds() override;
    // No horizontal scrolling.
    void CalculateContentRect() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer X, Integer Y) override;
    void MouseMove(TShiftState shift, Integer X, Integer Y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer X, Integer Y) override;
    void MouseLeave() override;
    TCursor CalculateCursor(Integer X, Integer Y) override;

protected:
    void DoMouseDoubleClick(Integer X, Integer Y, const TVUXListViewHitTestInfo& info) override;

private:
    TZOLVPluginTableViewItem* ItemAt(Integer X, Integer Y) const;
    template <class F> void ToButtons(F&& call);
    TZOLVPluginTableView* view_;
};

// Left collapses and Right expands the focused row.
class TZOLVPluginTableViewNavigator : public TVUXListViewNavigation {
    ZOLV_CLASS(TZOLVPluginTableViewNavigator, TVUXListViewNavigation)
public:
    explicit TZOLVPluginTableViewNavigator(TZOLVPluginTableView* view);
    void KeyDown(Word key, TShiftState shift) override;

private:
    TZOLVPluginTableView* view_;
};

class TZOLVPluginTableViewPainter : public TVUXListViewPainter {
    ZOLV_CLASS(TZOLVPluginTableViewPainter, TVUXListViewPainter)
public:
    explicit TZOLVPluginTableViewPainter(TZOLVPluginTableView* view);
    void DrawLine(HDC dc, const TRect& r, Integer row) override;

    // "PLUGINSVIEW_PACKAGE": the package and the overlays of states 1 and 2 (32 x 32 each);
    // "PLUGINSVIEW_CATEGORIES": one badge per category bit (17 x 10 each).
    TVUXSkinImage* Package() { return &package_; }
    TVUXSkinImage* Badges() { return &badges_; }

private:
    TZOLVPluginTableView* view_;
    TVUXSkinImage package_;
    TVUXSkinImage badges_;
};

using TZOLVPluginTableViewButtonClickEvent = TDelegate<void(TObject* Sender, TZOLVPluginTableViewItem* Item)>;

class TZOLVPluginTableView : public TVUXCustomListView {
    ZOLV_CLASS(TZOLVPluginTableView, TVUXCustomListView)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    explicit TZOLVPluginTableView(TComponent* owner);
    ~TZOLVPluginTableView() override;
    void AfterConstruction() override;

    TZOLVPluginTableViewItem* Add() {
        return static_cast<TZOLVPluginTableViewItem*>(TVUXCustomListView::Add());
    }
    TZOLVPluginTableViewItem* GetItem(Integer index) const {
        return static_cast<TZOLVPluginTableViewItem*>(Items()->GetItem(index));
    }
    // The first row whose identifier is the text exactly (letter case counts).
    TZOLVPluginTableViewItem* GetItemByID(const UnicodeString& identifier) const;
    TZOLVPluginTableViewItemsViewInfo* GetItemsViewInfo() const {
        return static_cast<TZOLVPluginTableViewItemsViewInfo*>(ItemsViewInfo());
    }
    TZOLVPluginTableViewPainter* GetPainter() const {
        return static_cast<TZOLVPluginTableViewPainter*>(ViewInfo()->Painter());
    }
    TVUXStyleButton* StyleButton() const { return styleButton_.get(); }
    // "PLUGINSVIEW_SETTINGS": the settings button's picture (16 x 16).
    TVUXSkinImage* SettingsPicture() { return &settings_; }
    // Some row has a full description.
    bool AnyCanExpand() const;
    // The description's height in the row's text width (word breaks), plus 8.
    Integer MeasureDescription(TZOLVPluginTableViewItem* item);

    void DoButtonClick(TZOLVPluginTableViewItem* item);
    void SkinDataChanged() override;

    TZOLVPluginTableViewButtonClickEvent OnButtonClick;

protected:
    std::unique_ptr<TVUXListViewTableViewInfo> CreateTableViewInfo() override;
    std::unique_ptr<TVUXListViewItemsViewInfo> CreateItemsViewInfo() override;
    std::unique_ptr<TVUXListViewNavigation> CreateNavigation() override;
    TVUXListViewPainterClass GetDefaultPainterClass() const override;
    // The settings button depends on the checked state.
    void DoChecked(TVUXListViewItem* item) override;
    // Every row's settings button placed again and released.
    void DoCalculated() override;

private:
    void GetItemClass(TObject* sender, TVUXListViewItemClass& itemClass);
    // The line height from the font; a change re-lays out the whole view.
    void UpdateLineHeight();

    std::unique_ptr<TVUXStyleButton> styleButton_;
    TVUXSkinImage settings_;
};
