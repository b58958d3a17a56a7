/*
 * Declares a combo that owns its items and a popup that lists them. Each item pairs a caption and
 * a glyph with an untyped pointer, by which callers can find it again. The collection and the
 * popup both keep a plain pointer to the combo and call back into it: the collection when items
 * change or go, the popup when the user picks a row. The selection is one of the combo's own
 * items, not a copy.
 */
#pragma once
// The grouping combo above the group tree: the current grouping view with its icon, and a
// drop-down list of every view to pick another.
//
// Threading story: main thread only.

#include "platform/rtl/Collections.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.ListView.h"
#include "shared/core/VUX.Editors.DropDown.h"

#include <memory>

class TZOLVMediaGridGroupCombo;

class TZOLVMediaGridGroupComboItem : public TCollectionItem {
    ZOLV_CLASS(TZOLVMediaGridGroupComboItem, TCollectionItem)
public:
    explicit TZOLVMediaGridGroupComboItem(TCollection* collection);
    ~TZOLVMediaGridGroupComboItem() override;
    void Assign(TPersistent* source) override;

    const UnicodeString& Caption() const { return caption_; }
    void SetCaption(const UnicodeString& value);
    TVUXBitmap* Glyph() const { return glyph_.get(); }
    // Copied.
    void SetGlyph(const TVUXBitmap* value);
    // The data view the item stands for (not owned).
    void* Data = nullptr;

private:
    UnicodeString caption_;
    // Never null: the constructor and SetGlyph both create a bitmap, which is empty when there is
    // no icon.
    std::unique_ptr<TVUXBitmap> glyph_;
};

class TZOLVMediaGridGroupComboItems : public TCollection {
    ZOLV_CLASS(TZOLVMediaGridGroupComboItems, TCollection)
public:
    explicit TZOLVMediaGridGroupComboItems(TZOLVMediaGridGroupCombo* combo);
    ~TZOLVMediaGridGroupComboItems() override;
    TZOLVMediaGridGroupComboItem* GetItem(Integer index) const {
        return static_cast<TZOLVMediaGridGroupComboItem*>(Items(index));
    }
    TZOLVMediaGridGroupCombo* Combo() const { return combo_; }

    static TZOLVMediaGridGroupComboItem* AddItem(TZOLVMediaGridGroupComboItems* items,
                                                 const UnicodeString& caption, const TVUXBitmap* glyph,
                                                 void* data);
    static TZOLVMediaGridGroupComboItem* FindByData(TZOLVMediaGridGroupComboItems* items, const void* data);

protected:
    void Update(TCollectionItem* item) override;
    void Notify(TCollectionItem* item, TCollectionNotification action) override;

private:
    // Not owned, and null-checked before each callback.
    TZOLVMediaGridGroupCombo* combo_;
};

// The drop-down: a plain list of the captions, hot-tracked.
class TZOLVMediaGridGroupComboForm : public TVUXCustomPopupForm {
    ZOLV_CLASS(TZOLVMediaGridGroupComboForm, TVUXCustomPopupForm)
public:
    static constexpr Integer MaxRows = 8;
    explicit TZOLVMediaGridGroupComboForm(TZOLVMediaGridGroupCombo* combo);
    TVUXListView* List() const { return list_; }
    // min(8, count) rows of the item height, plus 4.
    static Integer DropDownHeight(Integer count, Integer itemHeight);
    void ListClick(TObject* sender, TMouseButton button, TShiftState shift, Integer x, Integer y);

private:
    TZOLVMediaGridGroupCombo* combo_;
    // Created with the form as its owner and parent, so it is not deleted separately.
    TVUXListView* list_;
};

class TZOLVMediaGridGroupCombo : public TVUXCustomDropDown {
    ZOLV_CLASS(TZOLVMediaGridGroupCombo, TVUXCustomDropDown)
public:
    explicit TZOLVMediaGridGroupCombo(TComponent* owner);
    ~TZOLVMediaGridGroupCombo() override;

    const UnicodeString& Caption() const { return caption_; }
    void SetCaption(const UnicodeString& value);
    TZOLVMediaGridGroupComboItems* Items() const { return items_.get(); }
    // Copies into the combo's own collection; the passed one is not taken over.
    void SetItems(TZOLVMediaGridGroupComboItems* value) { items_->Assign(value); }
    TZOLVMediaGridGroupComboItem* Selected() const { return selected_; }
    // Repaints when it changes.
    void SetSelected(TZOLVMediaGridGroupComboItem* item);
    // The user picked an item in the drop-down.
    void PickItem(TZOLVMediaGridGroupComboItem* item);
    // Called by the collection before an item goes. It resets the selection if that was the item,
    // without firing OnChange.
    void ItemRemoved(TZOLVMediaGridGroupComboItem* item);
    const TRect& GlyphRect() const { return glyphRect_; }
    const TRect& CaptionRect() const { return textRect_; }

    TNotifyEvent OnChange;

protected:
    // There is no text editing, and a press at any position may open the list.
    bool CanOpenEditor() override { return false; }
    bool CanDropDown(Integer, Integer) override { return true; }
    // Returns the current height, so automatic sizing cannot shrink the two lines to one.
    void CalculateAutoHeight(Integer& height) override { height = Height(); }
    void CalculateContent(const TRect& r) override;
    TVUXCustomPopupForm* CreateDropDownWindow() override;
    void Paint() override;

private:
    UnicodeString caption_;
    std::unique_ptr<TZOLVMediaGridGroupComboItems> items_;
    // Points into items_ or is null. ItemRemoved keeps it from dangling when the selected item is
    // deleted.
    TZOLVMediaGridGroupComboItem* selected_ = nullptr;
    // Both set by CalculateContent; Paint derives the two text lines and the glyph position from
    // them.
    TRect glyphRect_, textRect_;
};
