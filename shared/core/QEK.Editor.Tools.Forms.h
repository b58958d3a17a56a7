#pragma once
// What the tag editor tools' windows share: a modal dialog with OK and Cancel at its bottom
// right that Escape closes, the letter-case and transliteration pick lists (their texts from the
// language file), and the progress of a batch over files.
//
// Threading: main thread only.

#include "runtime/audioinfo/QEK.Editor.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Forms.h"

#include <functional>

class TVUXComboBox;
class TVUXLabel;
class TVUXProgressBox;

// Message 70 ("Cancel" without a language file).
UnicodeString QEKToolsCancelCaption();

// The five case modes in their order, from the language section "EditorForm.RegisterFmt".
void QEKFillCaseModes(TVUXComboBox* combo);
// "0" (which shows the case list's first text), "RU -> EN", "EN -> RU", keeping the selection.
void QEKFillTransliterateModes(TVUXComboBox* combo, TVUXComboBox* caseCombo);
TQEKEditorCaseMode QEKCaseModeOf(TVUXComboBox* combo);
// A field's caption: its language message, else its own name.
UnicodeString QEKFieldTitle(TQEKQuickSetMaskField field);
TQEKEditorTransliterateMode QEKTransliterateModeOf(TVUXComboBox* combo);

class TQEKToolDialog : public TVUXLocalizableForm {
    ZOLV_CLASS(TQEKToolDialog, TVUXLocalizableForm)
public:
    // The client size is set here (the frame is known first); OK answers mrOk.
    TQEKToolDialog(TComponent* owner, const UnicodeString& name, Integer clientWidth, Integer clientHeight);

    TVUXButton* btnOK = nullptr;
    TVUXButton* btnCancel = nullptr;

protected:
    bool CanCloseByEscape() override { return true; }
    // A control of the class owned by the dialog, named, a child of the parent at the bounds.
    template <class T> T* AddControl(TWinControl* parent, const UnicodeString& name, const TRect& bounds) {
        T* control = rtl::New<T>(static_cast<TComponent*>(this));
        control->SetName(name);
        control->SetParent(parent);
        control->SetBoundsRect(bounds);
        return control;
    }
    TVUXLabel* AddLabel(TWinControl* parent, const UnicodeString& name, const UnicodeString& caption,
                        const TRect& bounds);
    // A check box (or radio box) with its caption and click handler.
    template <class T = TVUXCheckBox>
    T* AddCheck(TWinControl* parent, const UnicodeString& name, const UnicodeString& caption,
                const TRect& bounds, TNotifyEvent onClick = nullptr) {
        T* box = AddControl<T>(parent, name, bounds);
        box->SetCaption(caption);
        box->OnClick = onClick;
        return box;
    }
    // An editable or pick-only combo box telling the handler of its changes.
    TVUXComboBox* AddCombo(TWinControl* parent, const UnicodeString& name, const TRect& bounds, bool pickOnly,
                           TNotifyEvent changed = nullptr);
};

// Reports a batch's steps: (index done, count) -> false to stop.
using TQEKToolsProgress = std::function<bool(Integer index, Integer count)>;
// Over a progress box of the owner (shown after its delay, cancelled by its button); an empty
// procedure for a nil box.
TQEKToolsProgress QEKProgressOf(TVUXProgressBox* box);
