#pragma once
// What the player's option pages share: the page base, whose controls are made in code and owned
// by the page under their language-file names (English captions until a language file says
// otherwise; LangChange puts the file's texts over them), a radio group of radio boxes, the
// template edits with the macro legend, and the numbered messages with English fallbacks.
//
// A page follows the options framework's contract: LoadConfig fills the controls from the live
// settings of the program, every change by the user marks the page modified, and SaveConfig
// writes the controls back into the live settings (their owners write the configuration when
// the program saves it). Loading runs under the framework's modification lock; Loading() tells
// the handlers that the page fills its controls itself.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.Slider.h"
#include "runtime/controls/VUX.Statics.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/VUX.Editors.Spin.h"
#include "shared/core/ZOLVOptionsDialogClasses.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TZOLVOptionsDialogFrames;

// Radio boxes stacked in a group box; the index of the checked one.
class TZOLVOptionsRadioGroup : public TVUXGroupBox {
    ZOLV_CLASS(TZOLVOptionsRadioGroup, TVUXGroupBox)
public:
    explicit TZOLVOptionsRadioGroup(TComponent* owner);

    void SetItems(const std::vector<UnicodeString>& captions);
    Integer Count() const { return Integer(buttons_.size()); }
    TVUXRadioBox* Button(Integer index) const { return buttons_.at(std::size_t(index)); }
    // -1 when none is checked.
    Integer ItemIndex() const;
    // Checks that box (none for an index out of range) without telling anyone.
    void SetItemIndex(Integer index);
    // The captions from the keys "i[0]", "i[1]", ... of the group's section as well.
    void Localize(const UnicodeString& section) override;

    // The user checked a box.
    TNotifyEvent OnClick;

private:
    void ButtonClick(TObject* sender);
    std::vector<TVUXRadioBox*> buttons_;
};

// A popup of the template formatter's macros: the language file's "Templates" section, else the
// English list; choosing one inserts it where the caret is.
class TZOLVMacroLegend {
public:
    struct TItem {
        UnicodeString Macro;
        UnicodeString Caption;
    };
    // The items shown (the language file's first).
    static std::vector<TItem> Items();
    // Shows the legend under the control (the menu owned by owner); insert gets the chosen macro.
    static void Popup(TComponent* owner, TControl* control,
                      const std::function<void(const UnicodeString& macro)>& insert);
    // Fills a menu's items with the legend (for the edits' context menus); the items' handler is
    // owned by owner.
    static void Fill(TComponent* owner, TMenuItem* root,
                     const std::function<void(const UnicodeString& macro)>& insert);
};

// Language message n, or the English text when the language file has none.
UnicodeString ZOLVOptionsMsg(Integer number, const char16_t* english);

class TZOLVPlayerOptionsFrame : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TZOLVPlayerOptionsFrame, TZOLVOptionsDialogCustomFrameWindow)
public:
    explicit TZOLVPlayerOptionsFrame(TComponent* owner);
    ~TZOLVPlayerOptionsFrame() override;

    // Fills the controls; the dependent states follow.
    void LoadConfig() final;
    bool Loading() const { return loading_ > 0; }
    // The enabled states that depend on other controls.
    virtual void UpdateStates() {}

    // What a user's change does: the dependent states, then the page marked modified.
    void ControlChanged(TObject* sender);
    // The focus moved within the dialog: the states again (previews follow the focused edit).
    void Dispatch(TMessage& message) override;

protected:
    virtual void DoLoadConfig() = 0;
    // A change of that control by the user (after the states); false when it does not count as
    // a modification (the user took it back).
    virtual bool DoControlChanged(TObject* sender) { return true; }

    // Controls of the page (each named, on its parent, its change reported to ControlChanged).
    // A category strip at the page's top taking the given height.
    TVUXCategory* AddCategory(const char16_t* name, const char16_t* caption, Integer height);
    TVUXGroupBox* AddGroup(TWinControl* parent, const char16_t* name, const char16_t* caption, const TRect& r,
                           bool withCheckBox = false);
    TVUXCheckBox* AddCheck(TWinControl* parent, const char16_t* name, const char16_t* caption, Integer x,
                           Integer y, Integer width = 420);
    TZOLVOptionsRadioGroup* AddRadio(TWinControl* parent, const char16_t* name, const char16_t* caption,
                                     const TRect& r, const std::vector<UnicodeString>& items);
    // An integer spin edit within min .. max, shown through the display format ("%s sec").
    TVUXSpinEdit* AddSpin(TWinControl* parent, const char16_t* name, const TRect& r, Integer min, Integer max,
                          const UnicodeString& displayFormat, Integer step = 1);
    TVUXComboBox* AddCombo(TWinControl* parent, const char16_t* name, const TRect& r,
                           const std::vector<UnicodeString>& items);
    TVUXLabel* AddLabel(TWinControl* parent, const char16_t* name, const char16_t* caption, const TRect& r);
    // A grey label under a template edit: the formatter's preview.
    TVUXLabel* AddPreview(TWinControl* parent, const char16_t* name, const TRect& r);
    // A template edit whose button and context menu open the macro legend.
    TVUXEdit* AddTemplateEdit(TWinControl* parent, const char16_t* name, const TRect& r);
    TVUXSlider* AddSlider(TWinControl* parent, const char16_t* name, const TRect& r, Integer min,
                          Integer max);

    // Selects the item of a stored index; none for a value that names no item (which the box
    // then leaves as it is, see IndexOr).
    static void SelectIndex(TVUXComboBox* box, Integer index);
    // The selected index, or the setting as it was while nothing is selected.
    static Integer IndexOr(Integer index, Integer setting) { return index >= 0 ? index : setting; }
    // The spin edit's value as an integer.
    static Integer SpinValue(TVUXSpinEdit* edit);
    // Shows a setting in a spin edit (clamped to its range) and remembers what it showed; a
    // setting the range clamped is written back only when the user changed the value.
    void LoadSpin(TVUXSpinEdit* edit, Integer value);
    bool SpinChanged(TVUXSpinEdit* edit) const;
    // The formatter's preview of a template (single line).
    static UnicodeString Preview(const UnicodeString& text);

private:
    void ClickHandler(TObject* sender) { ControlChanged(sender); }
    void LegendButtonClick(TObject* sender);

    Integer loading_ = 0;
    std::vector<TVUXEdit*> templateEdits_;
    std::map<TVUXSpinEdit*, Integer> loadedSpins_;
};

// Makes a control of a class owned by `owner`, named and placed on `parent`.
template <class T>
T* ZOLVOptionsMake(TComponent* owner, TWinControl* parent, const char16_t* name, const TRect& r) {
    return vuxNewControl<T>(owner, parent, name, r);
}
