/*
 * Lets the user edit a case editor's settings in a modal dialog and then runs that editor over a
 * list of files. Settings travel from the ini section into the editor, from there into the
 * controls through LoadFrom, and back through StoreTo once the dialog ends with mrOk. While the
 * dialog is open, control events reach UpdateOkState, directly or through Changed, so OK stays
 * disabled until the choices make sense.
 */
#include "shared/core/QEK.Editor.Tools.CaseDialog.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/VUX.Editors.DropDown.h"

#include <algorithm>
#include <vector>

ZOLV_CLASS_IMPL(TZOLVATEChangeRegisterDialogForm)

namespace {
const UnicodeString kCaseEditorSection = u"ATE.CaseEditor";
} // namespace

// Decides membership alone: the constructor sorts the rows by caption. Disk and track number have
// titles in QEKFieldTitle but are not offered here.
TQEKQuickSetMaskFields TZOLVATEChangeRegisterDialogForm::OfferedFields() {
    return {qsAlbum,  qsArtist,   qsComment,   qsGenre, qsTitle,       qsYear,
            qsLyrics, qsComposer, qsCopyright, qsLink,  qsAlbumArtist, qsPublisher};
}

TZOLVATEChangeRegisterDialogForm::TZOLVATEChangeRegisterDialogForm(TComponent* owner)
    : TQEKToolDialog(owner, u"ATEChangeRegisterDialog", 420, 390) {
    SetCaption(u"Change case");
    const TNotifyEvent changed(this, &TZOLVATEChangeRegisterDialogForm::Changed);
    AddLabel(this, u"lbCase", u"Letter case:", TRect(8, 12, 130, 30));
    cbCase = AddCombo(this, u"cbCase", TRect(136, 8, 412, 32), true, changed);
    AddLabel(this, u"lbTranslit", u"Transliteration:", TRect(8, 44, 130, 62));
    cbTranslit = AddCombo(this, u"cbTranslit", TRect(136, 40, 412, 64), true, changed);
    // The case list must be filled first, because the transliteration list copies its first entry;
    // the other way round that entry would read "0".
    QEKFillCaseModes(cbCase);
    QEKFillTransliterateModes(cbTranslit, cbCase);

    lvFields = AddControl<TVUXListView>(this, u"lvFields", TRect(8, 74, 412, 276));
    lvFields->OptionsView()->SetCheckBoxes(true);
    lvFields->AddColumn(u"Field", 380);
    std::vector<std::pair<UnicodeString, TQEKQuickSetMaskField>> fields;
    for (Integer f = 0; f < QEKQuickSetMaskFieldCount; ++f)
        if (OfferedFields().Contains(TQEKQuickSetMaskField(f)))
            fields.emplace_back(QEKFieldTitle(TQEKQuickSetMaskField(f)), TQEKQuickSetMaskField(f));
    // Sorting by the localized caption breaks any link between row number and field, so each row
    // carries its field in Tag, which LoadFrom and StoreTo read back. Equal captions keep their
    // enum order.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    lvFields->BeginUpdate();
    for (const auto& [caption, field] : fields)
        lvFields->Add({caption})->Tag = Integer(field);
    lvFields->EndUpdate();
    // Connected after the rows are added, so filling the list cannot run FieldChecked.
    lvFields->OnCheck = TVUXListViewSelectItemEvent(this, &TZOLVATEChangeRegisterDialogForm::FieldChecked);

    cbApplyTo = AddCheck(this, u"cbApplyTo", u"Only these tags:", TRect(8, 286, 200, 308), changed);
    ccbApplyTo = AddControl<TVUXCheckComboBox>(this, u"ccbApplyTo", TRect(206, 284, 412, 308));
    ccbApplyTo->OnChange = changed;
    TQEKTagsManager* manager = TagsManager();
    for (Integer i = 0; i < manager->GetTagNameCount(); ++i)
        ccbApplyTo->Add(manager->GetTagName(i));
    ccbApplyTo->SetEnabled(false);
    UpdateOkState();
}

void TZOLVATEChangeRegisterDialogForm::LangChange() {
    TQEKToolDialog::LangChange();
    // Same order as in the constructor, or the first transliteration entry would keep the old
    // language's text. Both fills restore the selected index.
    QEKFillCaseModes(cbCase);
    QEKFillTransliterateModes(cbTranslit, cbCase);
    btnCancel->SetCaption(QEKToolsCancelCaption());
}

void TZOLVATEChangeRegisterDialogForm::LoadFrom(const TQEKCaseEditor* editor) {
    // No separate flag is stored for the limit: an empty ApplyToTags means all tag kinds, so the
    // box is ticked from the text.
    cbApplyTo->SetChecked(!editor->ApplyToTags.empty());
    ccbApplyTo->SetText(editor->ApplyToTags);
    cbCase->SetItemIndex(Integer(editor->CaseMode));
    cbTranslit->SetItemIndex(Integer(editor->TransliterateMode));
    for (Integer i = 0; i < lvFields->GetCount(); ++i) {
        TVUXListViewItem* item = lvFields->Items()->GetItem(i);
        item->SetChecked(editor->ApplyToFields.Contains(TQEKQuickSetMaskField(item->Tag)));
    }
    // Brings the tag combo's enabled state and OK in line with the loaded values, whether or not
    // the setters raised events.
    Changed(nullptr);
}

void TZOLVATEChangeRegisterDialogForm::StoreTo(TQEKCaseEditor* editor) const {
    editor->CaseMode = QEKCaseModeOf(cbCase);
    editor->TransliterateMode = QEKTransliterateModeOf(cbTranslit);
    // Starts from an empty set, so a field that has no row here is dropped from the editor even if
    // it was set before.
    editor->ApplyToFields = {};
    for (Integer i = 0; i < lvFields->GetCount(); ++i) {
        TVUXListViewItem* item = lvFields->Items()->GetItem(i);
        if (item->Checked()) editor->ApplyToFields.Include(TQEKQuickSetMaskField(item->Tag));
    }
    editor->ApplyToTags = cbApplyTo->GetChecked() ? ccbApplyTo->Text() : UnicodeString();
}

void TZOLVATEChangeRegisterDialogForm::UpdateOkState() {
    // The lists fill while the dialog is still being built.
    if (!lvFields || !ccbApplyTo) return;
    bool anyField = false;
    for (Integer i = 0; i < lvFields->GetCount() && !anyField; ++i)
        anyField = lvFields->Items()->GetItem(i)->Checked();
    // Index 0 is "Do not change" and -1 is no selection, so neither counts. With case 0,
    // transliteration 1, one field checked and the tag box ticked over an empty text, mode and
    // anyField are true but tags is false, and OK stays disabled.
    const bool mode = cbCase->ItemIndex() > 0 || cbTranslit->ItemIndex() > 0;
    const bool tags = !cbApplyTo->GetChecked() || !ccbApplyTo->Text().empty();
    btnOK->SetEnabled(mode && anyField && tags);
}

void TZOLVATEChangeRegisterDialogForm::Changed(TObject*) {
    // The tag combo is created last, so once it is set the other controls exist too.
    if (!ccbApplyTo) return;
    ccbApplyTo->SetEnabled(cbApplyTo->GetChecked());
    UpdateOkState();
}

void TZOLVATEChangeRegisterDialogForm::FieldChecked(TObject*, TVUXListViewItem*) {
    UpdateOkState();
}

// False leaves the editor as it was, both on cancel and when it is null, in which case no dialog
// appears.
bool ChangeCaseExecute(TComponent* owner, TQEKCaseEditor* editor) {
    if (!editor) return false;
    std::unique_ptr<TZOLVATEChangeRegisterDialogForm> form(rtl::New<TZOLVATEChangeRegisterDialogForm>(owner));
    form->LoadFrom(editor);
    if (form->ShowModal() != mrOk) return false;
    form->StoreTo(editor);
    return true;
}

bool ChangeCaseOfFiles(TVUXIniFile* ini, TVUXStringList* files, const TQEKToolsProgress& progress,
                       TComponent* owner) {
    TQEKCaseEditor editor;
    if (ini) editor.ConfigLoad(ini, kCaseEditorSection);
    if (!ChangeCaseExecute(owner, &editor)) return false;
    // Saved before the batch starts, so stopping it midway keeps the new settings.
    if (ini) editor.ConfigSave(ini, kCaseEditorSection);
    const Integer count = files ? files->GetCount() : 0;
    for (Integer i = 0; i < count; ++i) {
        editor.Process(files->GetString(i));
        // Asked after the file is processed: with 3 files, false at index 0 leaves files 1 and 2
        // untouched, and the function still returns true.
        if (progress && !progress(i, count)) break;
    }
    return true;
}
