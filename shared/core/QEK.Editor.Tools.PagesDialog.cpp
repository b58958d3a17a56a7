/*
 * Shows the pages of a TQEKEditor as tabs of marked fields and puts the edited values back into
 * the engine. LoadFrom builds one tab per engine page and records the controls in pages_; StoreTo
 * walks pages_ by the same index, so the engine must not change its pages in between. Typing sets
 * a field's mark, and the mark decides whether the field belongs to the page's Fields set.
 * TagsEditFiles wraps this in loading and saving, while TagEditorPagesExecute leaves both to its
 * caller.
 */
#include "shared/core/QEK.Editor.Tools.PagesDialog.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/VUX.TabControl.h"
#include "runtime/foundation/VUX.MUI.h"

#include <memory>

ZOLV_CLASS_IMPL(TQEKEditorPagesForm)

namespace {

// Edits are 24 high, which leaves a gap of 2 between rows. The fifteen advanced rows end at 8 + 14
// * 26 + 24 = 396, and the page control is 424 high including its tabs.
constexpr Integer kPagesRowHeight = 26;

// Collects the names of the files a save failed for.
class PagesSaveFailures : public TObject {
public:
    // The list is borrowed and may be null, in which case the failures are not recorded.
    explicit PagesSaveFailures(TVUXStringList* messages) : messages_(messages) {}
    void Failed(TObject*, const UnicodeString& fileName) {
        if (messages_)
            messages_->Add(LangGet(u"MSG", u"29", u"The tags could not be saved:") + u" " + fileName);
    }

private:
    TVUXStringList* messages_;
};

} // namespace

const std::vector<TQEKQuickSetMaskField>& TQEKEditorPagesForm::QuickFields() {
    // The order here is the order of the rows from top to bottom.
    static const std::vector<TQEKQuickSetMaskField> fields{qsTitle, qsArtist,      qsAlbum,  qsYear,
                                                           qsGenre, qsTrackNumber, qsComment};
    return fields;
}

const std::vector<TQEKQuickSetMaskField>& TQEKEditorPagesForm::AdvancedFields() {
    static const std::vector<TQEKQuickSetMaskField> fields{
        qsTitle,    qsArtist,      qsAlbum,      qsAlbumArtist, qsYear,
        qsGenre,    qsTrackNumber, qsTrackTotal, qsDiskNumber,  qsDiskTotal,
        qsComposer, qsPublisher,   qsCopyright,  qsLink,        qsComment};
    return fields;
}

TQEKEditorPagesForm::TQEKEditorPagesForm(TComponent* owner)
    : TQEKToolDialog(owner, u"TagEditorPages", 560, 520) {
    SetCaption(u"Tags");
    lbFile = AddLabel(this, u"lbFile", UnicodeString(), TRect(8, 8, 552, 26));
    lbQuality = AddLabel(this, u"lbQuality", UnicodeString(), TRect(8, 28, 552, 46));
    pcPages = AddControl<TVUXPageControl>(this, u"pcPages", TRect(8, 52, 552, 476));
}

// Marks the row whose edit was changed. Emptying a field marks it too, so a value can be cleared
// on purpose; restoring the old text does not take the mark off again.
void TQEKEditorPagesForm::FieldChanged(TObject* sender) {
    if (loading_) return;
    for (const TEditPage& page : pages_)
        for (const TFieldRow& row : page.Rows)
            if (row.Edit == sender) row.Mark->SetChecked(true);
}

void TQEKEditorPagesForm::MemoChanged(TObject* sender) {
    if (loading_) return;
    // The member pointers tell which memo has changed; a tab that was not built has null ones.
    if (sender == mmLyrics && cbLyrics) cbLyrics->SetChecked(true);
    if (sender == mmCueSheet && cbCueSheet) cbCueSheet->SetChecked(true);
}

// Hands the new controls back through the two references, which LoadFrom binds to the form's
// members. MemoChanged and StoreTo find the controls there.
TVUXPageControlPage* TQEKEditorPagesForm::AddMemoPage(const UnicodeString& caption, TVUXMemo*& memo,
                                                      TVUXCheckBox*& mark, const UnicodeString& text,
                                                      bool marked) {
    TVUXPageControlPage* page = pcPages->AddPage(caption);
    mark = AddCheck(page, UnicodeString(), LangGet(u"TagEditorPages", u"Write", u"Write into the tags"),
                    TRect(8, 8, 400, 30));
    mark->SetChecked(marked);
    memo = AddControl<TVUXMemo>(page, UnicodeString(), TRect(8, 36, page->Width() - 8, page->Height() - 8));
    memo->SetAnchors({akLeft, akTop, akRight, akBottom});
    memo->GetLines()->SetText(text);
    // Hooked up after the text is set, so that filling the memo does not count as an edit.
    memo->OnChange = TNotifyEvent(this, &TQEKEditorPagesForm::MemoChanged);
    return page;
}

// Appends its tabs and rows without clearing earlier ones, so it expects a newly made form and a
// loaded editor.
void TQEKEditorPagesForm::LoadFrom(TQEKEditor* editor) {
    loading_ = true;
    // Resets the flag on every way out, exceptions included; if it stayed set, typing would no
    // longer mark fields.
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{loading_};
    const bool multiple = editor->GetMultipleMode();
    lbFile->SetCaption(editor->GetFileName());
    lbQuality->SetCaption(editor->GetFileFormat() + u", " + editor->GetQualityString());
    const TNotifyEvent changed(this, &TQEKEditorPagesForm::FieldChanged);
    for (Integer i = 0; i < editor->GetPageCount(); ++i) {
        TQEKQuickSetMask* source = editor->GetPage(i);
        // The mixed page of several files gets the full list whatever its attributes say.
        const bool full = multiple || source->Attributes.Contains(atoAdditionalFields);
        TEditPage page{
            pcPages->AddPage(multiple ? LangGet(u"TagEditorPages", u"All", u"All tags") : source->Name), {}};
        Integer top = 8;
        for (TQEKQuickSetMaskField field : full ? AdvancedFields() : QuickFields()) {
            auto* mark =
                AddCheck(page.Page, UnicodeString(), QEKFieldTitle(field), TRect(8, top, 150, top + 22));
            // Marks the engine has already set are shown, so reopening the pages keeps an earlier
            // choice.
            mark->SetChecked(source->Fields.Contains(field));
            auto* edit = AddControl<TVUXEdit>(page.Page, UnicodeString(),
                                              TRect(156, top, page.Page->Width() - 8, top + 24));
            edit->SetAnchors({akLeft, akTop, akRight});
            UnicodeString text;
            QEKGetFieldText(source, field, text);
            edit->SetText(text);
            edit->OnChange = changed;
            page.Rows.push_back({field, mark, edit});
            top += kPagesRowHeight;
        }
        // Position i in pages_ stands for engine page i, which StoreTo relies on.
        pages_.push_back(std::move(page));
    }
    TQEKEditorPageCommon* common = editor->GetPageCommon();
    // Without this tab mmLyrics stays null, and StoreTo then leaves the engine's lyrics and their
    // assign bit alone. The cue sheet below works the same way.
    if (editor->GetCanEdit() && editor->GetHasLyricsProperty())
        tsLyrics = AddMemoPage(LangGet(u"QTEForm", u"T2", u"Lyrics"), mmLyrics, cbLyrics, common->Lyrics,
                               common->Assigns.Contains(ciaLyrics));
    if (editor->GetCanEdit() && editor->GetHasCueSheetProperty())
        tsCueSheet = AddMemoPage(LangGet(u"QTEForm", u"T3", u"Cue sheet"), mmCueSheet, cbCueSheet,
                                 common->CueSheet, common->Assigns.Contains(ciaCueSheet));
    if (pcPages->GetPageCount() > 0) pcPages->SetActivePage(pcPages->GetPages(0));
    // A file that cannot be edited is shown for reading, with Cancel or Escape as the way out.
    btnOK->SetEnabled(editor->GetCanEdit());
}

void TQEKEditorPagesForm::StoreTo(TQEKEditor* editor) const {
    for (Integer i = 0; i < Integer(pages_.size()) && i < editor->GetPageCount(); ++i) {
        TQEKQuickSetMask* target = editor->GetPage(i);
        for (const TFieldRow& row : pages_[std::size_t(i)].Rows) {
            // The text is stored even for an unmarked field. The mark is applied afterwards, so it
            // has the last word on whether the field is in Fields.
            QEKSetFieldText(target, row.Field, row.Edit->Text());
            if (row.Mark->GetChecked())
                target->Fields.Include(row.Field);
            else
                target->Fields.Exclude(row.Field);
        }
    }
    TQEKEditorPageCommon* common = editor->GetPageCommon();
    auto store = [&](TVUXMemo* memo, TVUXCheckBox* mark, UnicodeString& value,
                     TQEKEditorPageCommonAssign bit) {
        if (!memo) return;
        value = memo->GetLines()->GetText();
        if (mark->GetChecked())
            common->Assigns.Include(bit);
        else
            common->Assigns.Exclude(bit);
    };
    store(mmLyrics, cbLyrics, common->Lyrics, ciaLyrics);
    store(mmCueSheet, cbCueSheet, common->CueSheet, ciaCueSheet);
}

const TQEKEditorPagesForm::TFieldRow* TQEKEditorPagesForm::FindRow(Integer page,
                                                                   TQEKQuickSetMaskField field) const {
    // Any index outside the built tabs gives null, unlike EditPage, whose at() throws.
    if (page < 0 || page >= EditPageCount()) return nullptr;
    for (const TFieldRow& row : pages_[std::size_t(page)].Rows)
        if (row.Field == field) return &row;
    return nullptr;
}

bool TagEditorPagesExecute(TQEKEditor* editor, TComponent* owner) {
    if (!editor || !editor->GetIsLoaded()) return false;
    std::unique_ptr<TQEKEditorPagesForm> form(rtl::New<TQEKEditorPagesForm>(owner));
    form->LoadFrom(editor);
    if (form->ShowModal() != mrOk) return false;
    // The controls are still alive after ShowModal, because the form lives until this function
    // returns.
    form->StoreTo(editor);
    return true;
}

bool TagsEditFiles(TVUXStringList* files, TVUXStringList* messages, TComponent* owner) {
    if (!files || files->GetCount() == 0) return false;
    TQEKEditor editor;
    const bool several = files->GetCount() > 1;
    // Set before loading, so the first file is loaded in the mode its pages will be shown in.
    editor.SetMultipleMode(several);
    if (!editor.LoadFromFile(files->GetString(0))) return false;
    if (!TagEditorPagesExecute(&editor, owner)) return false;
    // Lives on the stack through both kinds of save below, as the event refers to it.
    PagesSaveFailures failures(messages);
    editor.OnFileSavingFails = TQEKSavingFailsEvent(&failures, &PagesSaveFailures::Failed);
    if (!several) return editor.SaveTags();
    // The engine gets a list of the names alone, so the caller's list and the objects attached to
    // it stay out of its hands.
    TVUXStringList list;
    for (Integer i = 0; i < files->GetCount(); ++i)
        list.Add(files->GetString(i));
    return editor.SaveTagsToFiles(&list, nullptr);
}
