/*
 * Builds in code a small modal dialog where the user picks or types a tag template, and stores the
 * template list in an ini section. AutoTagDialogExecute drives it: it creates the form, loads the
 * list, selects the caller's template, shows the form, and on mrOk reads the controls back and
 * writes the list. Loading has to come before selecting, since SetTemplate looks the text up among
 * the items. The ini comes from a replaceable function kept in a static slot and may be null;
 * loading then falls back to constants and saving does nothing.
 */
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.AutoTagDialog.h"

#include "platform/rtl/Strings.h"
#include "platform/vcl/ControlMessages.h"
#include "runtime/audioinfo/QEK.Editor.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/dialogs/ZOLVMacrosMenu.h"

ZOLV_CLASS_IMPL(TZOLVAutoTagForm)

namespace {

constexpr const char16_t* kAutoTagSection = u"AutoTagTemplates";

// An exception from GlobalConfig becomes null here, so loading and saving need only test the
// pointer.
TVUXIniFile* MainConfigOrNone() {
    try {
        return GlobalConfig();
    } catch (const Exception&) {
        return nullptr;
    }
}

// A function-local static is built at first use, so the slot is ready even if another unit's
// static initialiser calls SetAutoTagConfigSource.
TZOLVAutoTagConfigSource& ConfigSourceSlot() {
    static TZOLVAutoTagConfigSource source = &MainConfigOrNone;
    return source;
}

TVUXIniFile* AutoTagConfig() {
    return ConfigSourceSlot() ? ConfigSourceSlot()() : nullptr;
}

} // namespace

TZOLVAutoTagConfigSource SetAutoTagConfigSource(TZOLVAutoTagConfigSource source) {
    TZOLVAutoTagConfigSource previous = std::move(ConfigSourceSlot());
    // The slot has just been moved from, so it is assigned in both cases; an empty source puts the
    // default back.
    ConfigSourceSlot() = source ? std::move(source) : TZOLVAutoTagConfigSource(&MainConfigOrNone);
    return previous;
}

TZOLVAutoTagForm::TZOLVAutoTagForm(HWND ownerWindow) : TVUXLocalizableForm(ownerWindow, true) {
    SetName(u"AutoTag");
    SetCaption(u"Auto-tag");
    SetBorderStyle(bsDialog);
    SetPosition(poOwnerFormCenter);
    HandleNeeded(); // the client size needs the frame's
    SetClientSize(300, 146);
    cbTemplates = rtl::New<TVUXComboBox>(static_cast<TComponent*>(this));
    cbTemplates->SetName(u"cbTemplates");
    cbTemplates->SetParent(this);
    cbTemplates->SetBounds(10, 14, 280, 24);
    cbTemplates->SetAutoComplete(false);
    TVUXEditButton* edit = cbTemplates->Buttons()->Add(u"...");
    edit->OnClick = TNotifyEvent(this, &TZOLVAutoTagForm::EditListClick);
    TVUXEditButton* macros = cbTemplates->Buttons()->Add(u"%");
    macros->OnClick = TNotifyEvent(this, &TZOLVAutoTagForm::MacrosClick);
    pmTemplates = rtl::New<TZOLVMacrosMenu>(static_cast<TComponent*>(this),
                                            static_cast<TVUXCustomTextEdit*>(cbTemplates));
    cbTemplates->SetPopupMenu(pmTemplates);
    CB1 = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(this));
    CB1->SetName(u"CB1");
    CB1->SetParent(this);
    CB1->SetBounds(10, 50, 280, 20);
    CB1->SetCaption(u"Fill only empty fields");
    bOk = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    bOk->SetName(u"bOk");
    bOk->SetParent(this);
    bOk->SetBounds(202, 106, 88, 28);
    bOk->SetCaption(acLangButtonOK);
    bOk->SetModalResult(mrOk);
    bOk->SetDefault(true);
    // Held in a std::function member, so another editor can be put in its place. The lambda runs
    // at the click, so the caption is looked up at that moment, with a fixed English word when
    // message 99 is empty.
    EditTemplateList = [this](TStrings* lines) {
        UnicodeString caption = LangGetMsg(99);
        if (caption.empty()) caption = u"Templates";
        return WideMemoEditBox(caption, acLangButtonOK, acLangButtonCancel, lines, pmTemplates, Handle());
    };
    FillMacros();
}

// Uses pmTemplates without a test, so the constructor calls it after making the menu.
void TZOLVAutoTagForm::FillMacros() {
    TZOLVMacrosMenu::TMacros macros;
    for (const char16_t* m :
         {u"%artist%", u"%album%", u"%genre%", u"%title%", u"%year%", u"%track%", u"%fake%"})
        macros.emplace_back(m, m);
    pmTemplates->SetMacros(macros);
}

void TZOLVAutoTagForm::LangChange() {
    TVUXLocalizableForm::LangChange();
    FillMacros();
}

// GetKeyState is negative while a key is down, so Ctrl+Enter and Alt+Enter go on to the base
// class. Plain Enter is marked as handled with Result 1 and does not reach it.
void TZOLVAutoTagForm::Dispatch(TMessage& message) {
    // Enter confirms from any control, the template box's editor included.
    if (message.Msg == CM_DIALOGKEY && message.WParam == VK_RETURN && GetKeyState(VK_CONTROL) >= 0 &&
        GetKeyState(VK_MENU) >= 0) {
        SetModalResult(mrOk);
        message.Result = 1;
        return;
    }
    TVUXLocalizableForm::Dispatch(message);
}

// Lines of blanks are skipped, so a section that holds nothing else also ends with the default
// templates.
void TZOLVAutoTagForm::LoadTemplates(TVUXIniFile* ini) {
    TStringList lines;
    if (ini) lines.SetText(ini->GetSectionData(kAutoTagSection));
    cbTemplates->Items()->Clear();
    for (Integer i = 0; i < lines.GetCount(); ++i)
        if (!WideTrim(lines.Strings(i)).empty()) cbTemplates->AddItem(lines.Strings(i));
    if (cbTemplates->Items()->GetCount() == 0) {
        lines.SetText(kAutoTagDefaultTemplates);
        for (Integer i = 0; i < lines.GetCount(); ++i)
            cbTemplates->AddItem(lines.Strings(i));
    }
}

// Items A and B with the new text C are written as A, B, C joined by line breaks, with no break
// after the last. A text already in the list is not added again.
void TZOLVAutoTagForm::SaveTemplates(TVUXIniFile* ini) {
    if (!ini) return;
    UnicodeString text;
    for (Integer i = 0; i < cbTemplates->Items()->GetCount(); ++i)
        text += (i ? u"\r\n" : u"") + cbTemplates->Items()->Strings(i);
    const UnicodeString current = cbTemplates->Text();
    if (!current.empty() && cbTemplates->Items()->IndexOf(current) < 0)
        text += (text.empty() ? u"" : u"\r\n") + current;
    ini->SetSectionData(kAutoTagSection, text);
}

void TZOLVAutoTagForm::SetTemplate(const UnicodeString& text) {
    // The box's item follows its text: a text that matches no item keeps the text (choosing the
    // first item would replace the template the caller gave).
    const Integer index = cbTemplates->Items()->IndexOf(text);
    if (index >= 0)
        cbTemplates->SetItemIndex(index);
    else if (text.empty() && cbTemplates->Items()->GetCount() > 0)
        cbTemplates->SetItemIndex(0);
    else
        cbTemplates->SetText(text);
}

// Edits a copy of the items, so a cancel leaves the box as it was. Nothing is written to the ini
// here; that waits for SaveTemplates after OK.
void TZOLVAutoTagForm::EditListClick(TObject*) {
    TStringList lines;
    for (Integer i = 0; i < cbTemplates->Items()->GetCount(); ++i)
        lines.Add(cbTemplates->Items()->Strings(i));
    if (!EditTemplateList || !EditTemplateList(&lines)) return;
    // Read before the items are replaced, then handed to SetTemplate, which finds its new index or
    // keeps it as free text.
    const UnicodeString text = cbTemplates->Text();
    cbTemplates->Items()->Clear();
    for (Integer i = 0; i < lines.GetCount(); ++i)
        if (!WideTrim(lines.Strings(i)).empty()) cbTemplates->AddItem(lines.Strings(i));
    // A null ini leads to the branch that adds the built-in templates, without reading the stored
    // section back.
    if (cbTemplates->Items()->GetCount() == 0) LoadTemplates(nullptr);
    SetTemplate(text);
}

void TZOLVAutoTagForm::MacrosClick(TObject*) {
    POINT p{};
    GetCursorPos(&p);
    pmTemplates->Popup(p.x, p.y);
}

// On cancel templ and onlyEmptyFields keep their values. The ini pointer is fetched once and used
// again after ShowModal, so it must stay valid through the modal loop.
bool AutoTagDialogExecute(HWND owner, UnicodeString& templ, bool& onlyEmptyFields) {
    std::unique_ptr<TZOLVAutoTagForm> form(rtl::New<TZOLVAutoTagForm>(owner));
    TVUXIniFile* ini = AutoTagConfig();
    form->LoadTemplates(ini);
    form->CB1->SetChecked(onlyEmptyFields);
    form->SetTemplate(templ);
    if (form->ShowModal() != mrOk) return false;
    templ = form->cbTemplates->Text();
    onlyEmptyFields = form->CB1->GetChecked();
    form->SaveTemplates(ini);
    return true;
}

// Works on local copies, so a cancel changes nothing in the object. Without a Mask the option
// starts off and the choice is not stored.
bool AutoTagDialogExecute(HWND owner, TQEKAutoTag* autoTag) {
    if (!autoTag) return false;
    UnicodeString templ = autoTag->Template;
    bool onlyEmpty = autoTag->Mask && autoTag->Mask->OnlyEmpty;
    if (!AutoTagDialogExecute(owner, templ, onlyEmpty)) return false;
    autoTag->Template = templ;
    if (autoTag->Mask) autoTag->Mask->OnlyEmpty = onlyEmpty;
    return true;
}
