#pragma once
// The language page's list: one tall row per language file with its icon, name and author;
// official translations first, then unofficial ones, then outdated ones (greyed), each kind in
// file-name order, grouped under the language's texts for the three kinds.
//
// Threading story: main thread only.

#include "platform/vcl/Bitmap.h"
#include "runtime/controls/VUX.ListView.h"

#include <memory>

// Bit 0 of an item's flags: the file's version is older than the program's; bit 1: the file is
// neither "English.lng" nor "Russian.lng".
constexpr Byte ZOLV_LANG_OUTDATED = 1;
constexpr Byte ZOLV_LANG_UNOFFICIAL = 2;

class TZOLVLangBoxItem : public TVUXListViewStringItem {
    ZOLV_CLASS(TZOLVLangBoxItem, TVUXListViewStringItem)
public:
    explicit TZOLVLangBoxItem(TVUXListViewModel* listView);
    ~TZOLVLangBoxItem() override;

    UnicodeString ShortFileName;
    Byte Flags = 0;
    TIcon* Icon() const { return icon_.get(); }

    bool Outdated() const { return (Flags & ZOLV_LANG_OUTDATED) != 0; }
    bool Unofficial() const { return (Flags & ZOLV_LANG_UNOFFICIAL) != 0; }

private:
    std::unique_ptr<TIcon> icon_;
};

class TZOLVLangBoxPainter : public TVUXListViewPainter {
    ZOLV_CLASS(TZOLVLangBoxPainter, TVUXListViewPainter)
public:
    using TVUXListViewPainter::TVUXListViewPainter;
    // Icon, bold name, author below it, and a fading line at the bottom.
    void DrawLine(HDC dc, const TRect& r, Integer row) override;
};

// Outdated last, then unofficial, official first; within a kind by short file name, ignoring case.
class TZOLVLangBoxSortHelper : public TVUXListViewSortHelper {
    ZOLV_CLASS(TZOLVLangBoxSortHelper, TVUXListViewSortHelper)
public:
    using TVUXListViewSortHelper::TVUXListViewSortHelper;
    Integer Compare(TVUXListViewItem* item1, TVUXListViewItem* item2) const override;
};

class TZOLVLangBox : public TVUXListView {
    ZOLV_CLASS(TZOLVLangBox, TVUXListView)
public:
    explicit TZOLVLangBox(TComponent* owner);

    TZOLVLangBoxItem* Add() { return static_cast<TZOLVLangBoxItem*>(TVUXListView::Add()); }
    TZOLVLangBoxItem* Item(Integer index) const {
        return static_cast<TZOLVLangBoxItem*>(Items()->GetItem(index));
    }
    TZOLVLangBoxItem* GetSelected() const { return static_cast<TZOLVLangBoxItem*>(FocusedItem()); }
    // An item is selected and its file is not the one named (folder and case ignored).
    bool CanApply(const UnicodeString& currentLangFileName) const;
    // An item per file (its "File" section's texts and icon), the language in use selected (the
    // first file when none is), then sorted; in one update.
    void Populate(TVUXStringList* files, Integer versionID);

protected:
    TVUXListViewPainterClass GetDefaultPainterClass() const override;
    TVUXListViewCustomSortHelper* CreateSortHelper() override;
    // Return acts as a double click.
    void KeyDown(Word& key, TShiftState shift) override;

private:
    void GetItemClass(TObject* sender, TVUXListViewItemClass& itemClass);
};
