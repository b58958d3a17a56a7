/*
 * Creates the controls that the option dialogs are built from, fills and searches their lists, and
 * prepares the window itself. The factories go through Make, which needs an owner, a parent and a
 * name, and add a fixed height and the caption or range. Lists are handled by text or position:
 * SetItems fills them without selecting, and the caller then picks an entry.
 */
#include "shared/sound/options/JEB.Options.Controls.h"

#include "platform/rtl/UpdateScope.h"
#include "platform/vcl/ControlMessages.h"
#include "runtime/foundation/VUX.StringsUtils.h"

namespace jebopt {

TVUXLabel* Label(TComponent* owner, TWinControl* parent, const UnicodeString& name,
                 const UnicodeString& caption, Integer x, Integer y, Integer width) {
    // The height of 16 is also counted on by the dialogs when they add up their rows, so change
    // both together.
    auto* label = Make<TVUXLabel>(owner, parent, name, x, y, width, 16);
    label->SetCaption(caption);
    return label;
}

TVUXCheckBox* Check(TComponent* owner, TWinControl* parent, const UnicodeString& name,
                    const UnicodeString& caption, Integer x, Integer y, Integer width) {
    auto* box = Make<TVUXCheckBox>(owner, parent, name, x, y, width, 20);
    box->SetCaption(caption);
    return box;
}

TVUXRadioBox* Radio(TComponent* owner, TWinControl* parent, const UnicodeString& name,
                    const UnicodeString& caption, Integer x, Integer y, Integer width) {
    auto* box = Make<TVUXRadioBox>(owner, parent, name, x, y, width, 20);
    box->SetCaption(caption);
    return box;
}

TVUXComboBox* ListBox(TComponent* owner, TWinControl* parent, const UnicodeString& name, Integer x, Integer y,
                      Integer width, const std::vector<UnicodeString>& items) {
    auto* box = Make<TVUXComboBox>(owner, parent, name, x, y, width, 22);
    box->SetMode(cbmList);
    // Nothing is selected here; callers load their value afterwards.
    SetItems(box, items);
    return box;
}

TVUXButton* Button(TComponent* owner, TWinControl* parent, const UnicodeString& name,
                   const UnicodeString& caption, Integer x, Integer y, Integer width, Integer height,
                   Integer modalResult) {
    auto* button = Make<TVUXButton>(owner, parent, name, x, y, width, height);
    button->SetCaption(caption);
    button->SetModalResult(modalResult);
    return button;
}

TVUXSlider* Slider(TComponent* owner, TWinControl* parent, const UnicodeString& name, Integer x, Integer y,
                   Integer width, Integer minimum, Integer maximum, Integer pageSize) {
    auto* slider = Make<TVUXSlider>(owner, parent, name, x, y, width, 24);
    slider->SetOrientation(stHorizontal);
    slider->Options()->SetValueMin(minimum);
    slider->Options()->SetValueMax(maximum);
    slider->Options()->SetPageSize(pageSize);
    // One below the minimum, so the default lies outside the range until a caller sets a real one:
    // for 0..3 it is -1.
    slider->Options()->SetValueDefault(minimum - 1);
    return slider;
}

void PrepareDialog(TVUXForm* form, const UnicodeString& name) {
    form->SetName(name);
    form->SetPosition(poMainFormCenter);
    form->SetBorderStyle(bsDialog);
    form->SetBorderIcons({biSystemMenu});
    form->SetDoubleBuffered(true);
    // Comes last, so the window is created with the border and icons set above.
    form->HandleNeeded();
}

Integer SelectTextOrNone(TVUXComboBox* box, const UnicodeString& text) {
    Integer found = -1;
    // The search stops at the first match, so of equal texts the upper one wins.
    for (Integer i = 0; i < box->Count() && found < 0; ++i)
        if (WideSameText(box->Items()->Get(i), text)) found = i;
    // Also runs with -1, which clears an earlier selection.
    box->SetItemIndex(found);
    return found;
}

Integer SelectText(TVUXComboBox* box, const UnicodeString& text) {
    // For example, "44100" in a list of "8000" and "11025" is not found, so position 0 is
    // selected.
    if (SelectTextOrNone(box, text) < 0) box->SetItemIndex(box->Count() > 0 ? 0 : -1);
    return box->ItemIndex();
}

UnicodeString SelectedText(TVUXComboBox* box) {
    return box->HasSelection() ? box->Items()->Get(box->ItemIndex()) : UnicodeString();
}

void SetItems(TVUXComboBox* box, const std::vector<UnicodeString>& items) {
    // Holds one update open on the items until the function returns, covering the clearing and
    // every addition.
    const rtl::UpdateScope update(*box->Items());
    box->Items()->Clear();
    for (const auto& item : items)
        box->Items()->Add(item);
}

// Keeps the order and count of the values, so a list position can index the source array directly.
std::vector<UnicodeString> IntegerTexts(const std::vector<Integer>& values) {
    std::vector<UnicodeString> texts;
    for (Integer v : values)
        texts.push_back(IntToStr(v));
    return texts;
}

// Returning false leaves the message untouched for the caller to pass on. A null button is
// accepted, which matters while a dialog is still being built.
bool OkOnReturn(TMessage& message, TVUXButton* ok) {
    if (message.Msg != CM_DIALOGKEY || message.WParam != VK_RETURN || !ok || !ok->Enabled() || !ok->Visible())
        return false;
    // GetKeyState is negative while a key is held, so Return with Ctrl, Shift or Alt is left to
    // others.
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0) return false;
    ok->Click();
    // Marks the key as handled, so the sender does not process Return a second time.
    message.Result = 1;
    return true;
}

} // namespace jebopt
