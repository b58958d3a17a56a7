/*
 * Writes track numbers into a batch of files and lets the user pick the numbering rule in a dialog
 * that previews the result. NumerateFilesExecute drives it: the settings are loaded, the tags are
 * read into the preview, and after OK the chosen command goes to QEKNumerateFiles. Preview and
 * batch both take their number and total from NumberOf, so they agree on them. The preview works
 * on tags cached by FillPreview, so a change of format or mode does not read the files again.
 */
#include "shared/core/QEK.Editor.Tools.NumberingDialog.h"

#include "platform/vcl/MessageBox.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/VUX.Editors.DropDown.h"

ZOLV_CLASS_IMPL(TQEKNumberingDialog)

namespace {
const UnicodeString kNumberingSection = u"ATEForm";
// The order has to follow TQEKEditorNumerationFormat from tnX on, because the list index is cast
// straight to that type and back. A text inserted without a matching enum value would shift the
// formats behind it.
const char16_t* const kFormatTexts[] = {u"X", u"XX", u"XX/XX", u"XXX", u"XXX/XXX"};
} // namespace

TQEKNumberingCommand QEKNumberingCommandOf(Integer tag) {
    // Tag 4, for example, gives tnXX_XX without new numbers, while -1 or 7 lies outside the table
    // and gives its first entry.
    static const TQEKNumberingCommand commands[] = {{tnXX, true},      {tnXX_XX, true},  {tnX, false},
                                                    {tnXX, false},     {tnXX_XX, false}, {tnXXX, false},
                                                    {tnXXX_XXX, false}};
    return tag >= 0 && tag < Integer(std::size(commands)) ? commands[tag] : commands[0];
}

namespace {

// The number and total one file of the batch is given (-1: its own).
void NumberOf(const TQEKNumberingCommand& command, Integer index, Integer count, Integer& number,
              Integer& total) {
    // The fifth of twelve files (index 4) gets number 5 and total 12.
    number = command.NumberFiles ? index + 1 : -1;
    total = command.NumberFiles ? count : -1;
}

} // namespace

Integer QEKNumerateFiles(TVUXStringList* files, const TQEKNumberingCommand& command,
                         const TQEKToolsProgress& progress, std::vector<UnicodeString>* tracks) {
    const Integer count = files ? files->GetCount() : 0;
    // Sized before the loop, so the texts stay parallel to the files even when the batch stops
    // early; files not reached keep an empty text.
    if (tracks) tracks->assign(std::size_t(count), UnicodeString());
    Integer written = 0;
    for (Integer i = 0; i < count; ++i) {
        Integer number, total;
        NumberOf(command, i, count, number, total);
        UnicodeString text;
        if (TagsAutoNumerate(files->GetString(i), command.Format, text, number, total)) {
            ++written;
            if (tracks) (*tracks)[std::size_t(i)] = text;
        }
        // Asked after the file was handled, so a stop keeps what has been written and the count
        // includes this file if it was changed.
        if (progress && !progress(i, count)) break;
    }
    return written;
}

TQEKNumberingDialog::TQEKNumberingDialog(TComponent* owner)
    : TQEKToolDialog(owner, u"ATENumberingDialog", 520, 400) {
    SetCaption(u"Track numbers");
    const TNotifyEvent changed(this, &TQEKNumberingDialog::Changed);
    rbNumber = AddCheck<TVUXRadioBox>(this, u"rbNumber", u"Number the files in their order",
                                      TRect(8, 8, 320, 30), changed);
    rbFormat = AddCheck<TVUXRadioBox>(this, u"rbFormat", u"Only change the format of their numbers",
                                      TRect(8, 34, 320, 56), changed);
    AddLabel(this, u"lbFormat", u"Format:", TRect(8, 68, 80, 86));
    cbFormat = AddCombo(this, u"cbFormat", TRect(86, 64, 260, 88), true);
    for (const char16_t* text : kFormatTexts)
        cbFormat->Items()->Add(text);
    cbFormat->OnSelect = changed;
    cbConfirm = AddCheck(this, u"cbConfirm", u"Ask before numbering", TRect(280, 66, 512, 88));
    lvPreview = AddControl<TVUXListView>(this, u"lvPreview", TRect(8, 98, 512, 354));
    lvPreview->AddColumn(u"File name", 300);
    lvPreview->AddColumn(u"Track", 90);
    lvPreview->AddColumn(u"New track", 90);
    // Has to come last: it sets the format list and a radio box and refreshes the preview, so
    // those controls must exist by now.
    SetCommand({});
}

TQEKNumberingCommand TQEKNumberingDialog::GetCommand() const {
    TQEKNumberingCommand command;
    const Integer format = cbFormat->ItemIndex();
    // Without a selection the index is -1, which fails the range check and gives tnXX.
    command.Format = format >= tnX && format <= tnXXX_XXX ? TQEKEditorNumerationFormat(format) : tnXX;
    command.NumberFiles = !rbFormat->GetChecked();
    return command;
}

void TQEKNumberingDialog::SetCommand(const TQEKNumberingCommand& command) {
    cbFormat->SetItemIndex(Integer(command.Format));
    (command.NumberFiles ? rbNumber : rbFormat)->SetChecked(true);
    // Refreshed explicitly, so the preview is right whether or not the setters above raise a
    // change event.
    UpdatePreview();
}

void TQEKNumberingDialog::FillPreview(TVUXStringList* files) {
    // Tags and rows are rebuilt together, since UpdatePreview pairs them by index.
    tags_.clear();
    lvPreview->BeginUpdate();
    lvPreview->Clear();
    for (Integer i = 0; files && i < files->GetCount(); ++i) {
        std::unique_ptr<TQEKTag> tag;
        // An unreadable file still gets an empty tag; skipping it would shift the later tags
        // against their rows and lower the total.
        if (!TagsManager()->GetInfo(files->GetString(i), tag)) tag = std::make_unique<TQEKTag>();
        lvPreview->Add({WideExtractFileName(files->GetString(i)), tag->GetTrack(), UnicodeString()});
        tags_.push_back(std::move(tag));
    }
    lvPreview->EndUpdate();
    UpdatePreview();
}

void TQEKNumberingDialog::UpdatePreview() {
    const TQEKNumberingCommand command = GetCommand();
    const Integer count = Integer(tags_.size());
    lvPreview->BeginUpdate();
    // Before FillPreview has run tags_ is empty, so the refreshes from the constructor and
    // LoadSettings change no row.
    for (Integer i = 0; i < count && i < lvPreview->GetCount(); ++i) {
        // On a copy: the preview writes nothing.
        TQEKTag copy;
        copy.Assign(tags_[std::size_t(i)].get());
        Integer number, total;
        NumberOf(command, i, count, number, total);
        // Starts as the present track, which is what the row shows if the call below leaves the
        // text alone.
        UnicodeString text = copy.GetTrack();
        TagsAutoNumerate(&copy, command.Format, text, number, total);
        lvPreview->Items()->GetItem(i)->SetString(2, text);
    }
    lvPreview->EndUpdate();
    lvPreview->Invalidate();
}

void TQEKNumberingDialog::Changed(TObject*) {
    UpdatePreview();
}

void TQEKNumberingDialog::LoadSettings(TVUXIniFile* ini) {
    cbConfirm->SetChecked(ini->ReadBool(kNumberingSection, u"AutoNumConfirmation", true));
    TQEKNumberingCommand command;
    const Integer format = ini->ReadInteger(kNumberingSection, u"AutoNumFormat", tnXX);
    // A number from the settings file may be out of range, so it is checked before the cast.
    command.Format = format >= tnX && format <= tnXXX_XXX ? TQEKEditorNumerationFormat(format) : tnXX;
    command.NumberFiles = ini->ReadBool(kNumberingSection, u"AutoNumNumberFiles", true);
    SetCommand(command);
}

void TQEKNumberingDialog::SaveSettings(TVUXIniFile* ini) {
    ini->WriteBool(kNumberingSection, u"AutoNumConfirmation", cbConfirm->GetChecked());
    const TQEKNumberingCommand command = GetCommand();
    ini->WriteInteger(kNumberingSection, u"AutoNumFormat", Integer(command.Format));
    ini->WriteBool(kNumberingSection, u"AutoNumNumberFiles", command.NumberFiles);
}

bool NumerateFilesExecute(TVUXIniFile* ini, TVUXStringList* files, const TQEKToolsProgress& progress,
                          TComponent* owner) {
    if (!files || files->GetCount() == 0) return false;
    std::unique_ptr<TQEKNumberingDialog> form(rtl::New<TQEKNumberingDialog>(owner));
    if (ini) form->LoadSettings(ini);
    form->FillPreview(files);
    if (form->ShowModal() != mrOk) return false;
    if (form->cbConfirm->GetChecked()) {
        const UnicodeString text = LangGet(u"MSG", u"26", u"Write the new track numbers into the files?");
        // Cancel is the default button, so pressing Enter by habit does not start the writing.
        if (MessageBoxW(form->Handle(), text.c_str(), form->Caption().c_str(),
                        MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) != IDOK)
            return false;
    }
    // Saved after the question, so declining it leaves the settings as they were.
    if (ini) form->SaveSettings(ini);
    // Copied out before the form is destroyed; the batch then runs with the dialog already gone.
    const TQEKNumberingCommand command = form->GetCommand();
    form.reset();
    QEKNumerateFiles(files, command, progress);
    return true;
}
