/*
 * Previews and saves tags derived from file names through a template. Fill loads one row per file
 * with its present tags, and Rebuild applies the template to copies and shows them in the second
 * list. Save hands the ticked files to a TQEKEditor together with the same autoTag_ object, so the
 * preview copies are never written themselves. ATEAutoTagExecute drives the sequence: load the
 * template, ask for one if it is empty, fill, show, store the template. Entries in rows_ and items
 * in both lists share one index.
 */
#include "tools/tageditor/zATEAutoTag.h"

#include "runtime/audioinfo/QEK.Core.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.AutoTagDialog.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Core.h"

ZOLV_CLASS_IMPL(TZOLVATEAutoTag)

namespace {

constexpr Integer kColumns = 7;

// Column numbers here must match the captions in the constructor and the table in ColumnField. The
// default branch serves column 6, the year.
UnicodeString Cell(TQEKTag* tag, Integer column) {
    switch (column) {
    case 0:
        return WideExtractFileName(tag->GetFileName());
    case 1:
        return tag->GetAlbum();
    case 2:
        return tag->GetArtist();
    case 3:
        return tag->GetGenre();
    case 4:
        return tag->GetTitle();
    case 5:
        return tag->GetTrackNumber();
    default:
        return tag->GetDate();
    }
}

// The field a column shows (column 0, the name, has none).
TQEKQuickSetMaskField ColumnField(Integer column) {
    // The first entry only fills the slot of column 0; Rebuild starts asking at column 1. The
    // index is not checked, so column must stay within 0 to 6.
    static const TQEKQuickSetMaskField fields[kColumns] = {qsAlbum, qsAlbum,       qsArtist, qsGenre,
                                                           qsTitle, qsTrackNumber, qsYear};
    return fields[column];
}

} // namespace

TZOLVATEAutoTag::TZOLVATEAutoTag(TComponent* owner)
    : TQEKToolDialog(owner, u"ATEAutoTagForm", 760, 470), autoTag_(std::make_unique<TQEKAutoTag>()) {
    SetCaption(u"Tags from file names");
    const char16_t* captions[kColumns] = {u"File name", u"Album", u"Artist", u"Genre",
                                          u"Title",     u"Track", u"Year"};
    lvBefore = AddControl<TVUXListView>(this, u"lvBefore", TRect(8, 8, 376, 390));
    // Only the left list has check boxes, and Save reads the choice of files from there.
    lvBefore->OptionsView()->SetCheckBoxes(true);
    lvAfter = AddControl<TVUXListView>(this, u"lvAfter", TRect(384, 8, 752, 390));
    for (Integer c = 0; c < kColumns; ++c) {
        lvBefore->AddColumn(captions[c], c == 0 ? 120 : 70);
        lvAfter->AddColumn(captions[c], c == 0 ? 120 : 70);
    }
    btnSettings = AddControl<TVUXButton>(this, u"btnSettings", TRect(8, 434, 120, 460));
    btnSettings->SetCaption(u"Settings...");
    btnSettings->OnClick = TNotifyEvent(this, &TZOLVATEAutoTag::SettingsClick);
    cbApplyTo = AddCheck(this, u"cbApplyTo", u"Only these tags:", TRect(8, 400, 180, 424),
                         TNotifyEvent(this, &TZOLVATEAutoTag::ApplyToClick));
    ccbApplyTo = AddControl<TVUXCheckComboBox>(this, u"ccbApplyTo", TRect(184, 398, 500, 424));
    PopulateKnownTags(ccbApplyTo);
    ccbApplyTo->SetEnabled(false);
    btnOK->SetCaption(u"Save");
    // With mrNone the button does not close the dialog by itself; SaveClick sets mrOk once saving
    // has finished.
    btnOK->SetModalResult(mrNone);
    btnOK->OnClick = TNotifyEvent(this, &TZOLVATEAutoTag::SaveClick);
}

TZOLVATEAutoTag::~TZOLVATEAutoTag() = default;

void TZOLVATEAutoTag::LoadSettings(TVUXIniFile* ini) {
    if (ini) autoTag_->Template = ini->ReadString(u"ATEAutoTagForm", u"AutoTagTemplate", UnicodeString());
}

void TZOLVATEAutoTag::SaveSettings(TVUXIniFile* ini) {
    if (ini) ini->WriteString(u"ATEAutoTagForm", u"AutoTagTemplate", autoTag_->Template);
}

void TZOLVATEAutoTag::Fill(TVUXStringList* files) {
    rows_.clear();
    lvBefore->BeginUpdate();
    lvBefore->Clear();
    for (Integer i = 0; i < files->GetCount(); ++i) {
        auto row = std::make_unique<TRow>();
        row->FileName = files->GetString(i);
        // A tag object attached to the list entry is borrowed, not owned, and must stay alive as
        // long as Rebuild can run. Without one, the row reads the file and keeps the result in
        // Own, with Record pointing at it.
        row->Record = dynamic_cast<TQEKTag*>(files->GetObject(i));
        if (!row->Record) {
            // A file whose tags can't be read gets an empty record, so it still has a row and can
            // receive tags.
            if (!TagsManager()->GetInfo(row->FileName, row->Own)) row->Own = std::make_unique<TQEKTag>();
            row->Own->SetFileName(row->FileName);
            row->Record = row->Own.get();
        }
        std::vector<UnicodeString> texts;
        for (Integer c = 0; c < kColumns; ++c)
            texts.push_back(Cell(row->Record, c));
        lvBefore->Add(texts)->SetChecked(true);
        rows_.push_back(std::move(row));
    }
    lvBefore->EndUpdate();
    Rebuild();
}

void TZOLVATEAutoTag::Rebuild() {
    lvAfter->BeginUpdate();
    lvAfter->Clear();
    TQEKQuickSetMaskFields fields;
    for (const auto& row : rows_) {
        // Each pass starts from a fresh copy of Record, so values from an earlier template don't
        // linger after the settings change.
        row->After = std::make_unique<TQEKTag>();
        row->After->Assign(row->Record);
        row->After->SetFileName(row->FileName);
        // When Prepare returns false the copy stays as it is, and the row shows the present tags
        // in both lists.
        if (autoTag_->Prepare(row->FileName)) {
            autoTag_->Mask->Apply(row->After.get());
            // Collects the union over all rows, so a column appears if the mask of at least one
            // row sets it. If the masks set only artist and title, columns 2 and 4 stay visible
            // beside the file name, in both lists.
            fields = fields + autoTag_->Mask->Fields;
        }
        std::vector<UnicodeString> texts;
        for (Integer c = 0; c < kColumns; ++c)
            texts.push_back(Cell(row->After.get(), c));
        lvAfter->Add(texts);
    }
    lvAfter->EndUpdate();
    for (Integer c = 1; c < kColumns; ++c) {
        const bool visible = fields.Contains(ColumnField(c));
        lvBefore->GetColumns()->GetItem(c)->SetVisible(visible);
        lvAfter->GetColumns()->GetItem(c)->SetVisible(visible);
    }
}

UnicodeString TZOLVATEAutoTag::BeforeText(Integer row, Integer column) const {
    return lvBefore->Items()->GetItem(row)->GetString(column);
}

UnicodeString TZOLVATEAutoTag::AfterText(Integer row, Integer column) const {
    return lvAfter->Items()->GetItem(row)->GetString(column);
}

bool TZOLVATEAutoTag::ColumnVisible(Integer column) const {
    return lvAfter->GetColumns()->GetItem(column)->Visible();
}

Integer TZOLVATEAutoTag::Save() {
    TVUXStringList list;
    // Relies on list item i belonging to rows_[i], the order in which Fill added them.
    for (Integer i = 0; i < Integer(rows_.size()); ++i)
        if (lvBefore->Items()->GetItem(i)->Checked()) list.Add(rows_[std::size_t(i)]->FileName, nullptr);
    if (list.GetCount() == 0) return 0;
    TQEKEditor editor;
    editor.SetMultipleMode(true);
    editor.SetAllowChangeTags(cbApplyTo->GetChecked() ? ccbApplyTo->Text() : UnicodeString());
    // Both settings follow the same check box: unticked, the editor gets no tag list and no limit.
    editor.LimitChangedTags = cbApplyTo->GetChecked();
    // The editor's callbacks work through members: FileSaved counts in saved_, and SavingProgress
    // reads progress_. Both must be set before SaveTagsToFiles runs.
    saved_ = 0;
    progress_ = QEKProgressOf(Progress);
    editor.OnFileSavingDone = TNotifyEvent(this, &TZOLVATEAutoTag::FileSaved);
    editor.OnSavingProgress = TQEKSavingProgressEvent(this, &TZOLVATEAutoTag::SavingProgress);
    editor.SaveTagsToFiles(&list, nullptr, autoTag_.get());
    progress_ = nullptr;
    return saved_;
}

void TZOLVATEAutoTag::FileSaved(TObject*) {
    ++saved_;
}

void TZOLVATEAutoTag::SavingProgress(TObject* sender, float, bool& goOn) {
    auto* editor = static_cast<TQEKEditor*>(sender);
    // Without a progress callback saving goes on; otherwise its result decides. The position is
    // passed one lower than the editor's, so current 1 of 5 is reported as 0 of 5.
    goOn = !progress_ || progress_(editor->GetSavingCurrent() - 1, editor->GetSavingTotal());
}

void TZOLVATEAutoTag::SaveClick(TObject*) {
    saving_ = true;
    // Takes the dialog off the screen while the files are written. mrOk follows whatever count
    // Save returns, even 0 when nothing is ticked.
    Hide();
    Save();
    saving_ = false;
    SetModalResult(mrOk);
}

void TZOLVATEAutoTag::SettingsClick(TObject*) {
    // Only a confirmed change rebuilds the preview; the left list and its ticks are left alone.
    if (AutoTagDialogExecute(Handle(), autoTag_.get())) Rebuild();
}

void TZOLVATEAutoTag::ApplyToClick(TObject*) {
    ccbApplyTo->SetEnabled(cbApplyTo->GetChecked());
}

bool ATEAutoTagExecute(TComponent* owner, TVUXStringList* files, TVUXProgressBox* progress,
                       TVUXIniFile* ini) {
    auto* dialog = rtl::New<TZOLVATEAutoTag>(owner);
    dialog->Progress = progress;
    dialog->LoadSettings(ini);
    bool ok = false;
    auto* form = dynamic_cast<TCustomForm*>(owner);
    // With no stored template the settings dialog comes first. The template is then tested again,
    // so leaving it empty skips the preview and returns false.
    if (dialog->AutoTag()->Template.empty())
        AutoTagDialogExecute(form ? form->Handle() : nullptr, dialog->AutoTag());
    if (!dialog->AutoTag()->Template.empty()) {
        dialog->Fill(files);
        ok = dialog->ShowModal() == mrOk;
    }
    // Runs on every path, so a template changed in the settings is kept even if the preview is
    // cancelled.
    dialog->SaveSettings(ini);
    rtl::Free(dialog);
    return ok;
}
