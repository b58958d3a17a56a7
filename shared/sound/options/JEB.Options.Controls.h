#pragma once
// What the sound engine's windows share: controls made in code at a place (named, so that the
// language file reaches them, and owned by the window) and the choice of a list entry by its
// text.
//
// Threading: main thread only.

#include "platform/rtl/NumberConv.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.Slider.h"
#include "runtime/controls/VUX.Statics.h"
#include "shared/core/VUX.Editors.DropDown.h"

#include <initializer_list>
#include <vector>

namespace jebopt {

// A control of the owner's at the place in the parent.
template <class T>
T* Make(TComponent* owner, TWinControl* parent, const UnicodeString& name, Integer x, Integer y,
        Integer width, Integer height) {
    return vuxNewControl<T>(owner, parent, name, TRect(x, y, x + width, y + height));
}

TVUXLabel* Label(TComponent* owner, TWinControl* parent, const UnicodeString& name,
                 const UnicodeString& caption, Integer x, Integer y, Integer width);
TVUXCheckBox* Check(TComponent* owner, TWinControl* parent, const UnicodeString& name,
                    const UnicodeString& caption, Integer x, Integer y, Integer width);
TVUXRadioBox* Radio(TComponent* owner, TWinControl* parent, const UnicodeString& name,
                    const UnicodeString& caption, Integer x, Integer y, Integer width);
// Picks from its items only.
TVUXComboBox* ListBox(TComponent* owner, TWinControl* parent, const UnicodeString& name, Integer x, Integer y,
                      Integer width, const std::vector<UnicodeString>& items = {});
TVUXButton* Button(TComponent* owner, TWinControl* parent, const UnicodeString& name,
                   const UnicodeString& caption, Integer x, Integer y, Integer width, Integer height = 25,
                   Integer modalResult = 0);
// Horizontal, with its marks.
TVUXSlider* Slider(TComponent* owner, TWinControl* parent, const UnicodeString& name, Integer x, Integer y,
                   Integer width, Integer minimum, Integer maximum, Integer pageSize = 1);

// A modal settings window: dialog border with the close box only, centred on the main form,
// double buffered, its frame made (client sizes need it).
void PrepareDialog(TVUXForm* form, const UnicodeString& name);

// Selects the item of that text (ignoring case), else the first; -1 for an empty list.
Integer SelectText(TVUXComboBox* box, const UnicodeString& text);
// Selects the item of that text, else nothing.
Integer SelectTextOrNone(TVUXComboBox* box, const UnicodeString& text);
// The selected item's text; empty when none is selected.
UnicodeString SelectedText(TVUXComboBox* box);
void SetItems(TVUXComboBox* box, const std::vector<UnicodeString>& items);

std::vector<UnicodeString> IntegerTexts(const std::vector<Integer>& values);

// Return without modifiers presses OK while it is enabled, from whichever control has the focus
// (the form's Escape already cancels). True when the message was taken.
bool OkOnReturn(TMessage& message, TVUXButton* ok);

} // namespace jebopt
