#pragma once
// The grouping view editor: a user view's name, its 32 x 32 icon and its ordered levels, picked
// from the track table's columns that can group. A name that equals the joined level captions
// follows the levels; a name typed by hand stays.
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.Statics.h"

#include <memory>
#include <vector>

class TVUXListViewColumns;
class TVUXGroupBox;
class TVUXPanel;

// What the editor edits of a user grouping view: its name, icon and levels (field names, top
// level first).
class TZOLVMediaGridGroupView {
public:
    UnicodeString Name;
    TVUXBitmap Icon;
    std::vector<UnicodeString> Fields;
};

// The icon's paint box.
class TZOLVLibGroupIconBox : public TCustomControl {
    ZOLV_CLASS(TZOLVLibGroupIconBox, TCustomControl)
public:
    using TCustomControl::TCustomControl;
    TNotifyEvent OnPaint;

protected:
    void Paint() override {
        if (OnPaint) OnPaint(this);
    }
};

class TZOLVLibGroupForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVLibGroupForm, TVUXLocalizableForm)
public:
    explicit TZOLVLibGroupForm(TComponent* owner);
    ~TZOLVLibGroupForm() override;
    void BeforeDestruction() override;

    // Creates the form, fills and loads it, shows it modally and stores it on OK.
    static bool Execute(TZOLVMediaGridGroupView* view, TVUXListViewColumns* tableColumns);

    void FillAvailable(TVUXListViewColumns* tableColumns);
    void Load(TZOLVMediaGridGroupView* view);
    void Store(TZOLVMediaGridGroupView* view);
    UnicodeString AutoName() const;
    bool AutoNameOn() const { return autoName_; }

    void UpdateButtonsState();
    void AutoNameClick(TObject* sender);
    void edNameChange(TObject* sender);
    void bIncludeClick(TObject* sender);
    void bExcludeClick(TObject* sender);
    void lvGroupDragDropSortingDone(TObject* sender);
    void lvGroupSelectItem(TObject* sender, TVUXListViewItem* item);
    void imIconClick(TObject* sender);
    void imIconPaint(TObject* sender);
    bool lvAvailableDrawColumnBar(TObject* sender, HDC dc, const TRect& r);
    void LangChange() override;
    // Loads an icon file into the image, 32 x 32.
    bool LoadIcon(const UnicodeString& fileName);

    TVUXEdit* edName = nullptr;
    TVUXListView* lvAvailable = nullptr;
    TVUXListView* lvGroup = nullptr;
    TVUXButton* bInclude = nullptr;
    TVUXButton* bExclude = nullptr;
    TVUXButton* bApply = nullptr;
    TVUXButton* bCancel = nullptr;
    TZOLVLibGroupIconBox* imIcon = nullptr;
    TVUXGdiplusImage* Image() const { return image_.get(); }

private:
    void DrawColumnBar(TObject* sender, TCanvas* canvas, const TRect& r, bool& handled) {
        handled = lvAvailableDrawColumnBar(sender, canvas->Handle(), r);
    }
    void SortAvailable();
    void MoveItem(TVUXListView* from, TVUXListView* to);
    void SetAutoName();

    std::unique_ptr<TVUXGdiplusImage> image_;
    std::unique_ptr<TCustomImageList> arrows_;
    TVUXPanel* panel_ = nullptr;
    bool autoName_ = true;
    bool destroying_ = false;
    bool loading_ = false;
};
