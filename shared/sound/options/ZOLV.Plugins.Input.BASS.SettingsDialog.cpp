/*
 * Shows a modal window over a plug-in state object and moves text between the two. The constructor
 * lays out the controls and fills them from the state; choosing a file updates the state first and
 * then the edit box and labels. Only a window closed with mrOk reaches Apply, which passes the
 * edit text on to the state. During static initialisation the execute function is stored in
 * BASSMIDIPluginDialogProc, so the window is reached through that pointer.
 */
#include "shared/sound/options/ZOLV.Plugins.Input.BASS.SettingsDialog.h"

#include "platform/vcl/Colors.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/foundation/VUX.MUI.h"

#include <memory>

TZOLVBASSMIDIPluginSettingsForm::TZOLVBASSMIDIPluginSettingsForm(HWND parentWindow,
                                                                 TZOLVBASSMIDIPlugin* plugin)
    : TVUXLocalizableForm(parentWindow, true), state_(plugin) {
    jebopt::PrepareDialog(this, u"BASSMIDISettings");
    SetStayOnTop(true);
    SetShowHint(true);
    SetCaption(TZOLVBASSMIDIPluginSettingsDialog::Caption());
    SetBounds(Left(), Top(), 300, 400);
    const Integer w = ClientWidth(), h = ClientHeight();

    // The bottom edge lands at h - 38, which leaves 7 pixels above the OK button at h - 31 and 8
    // below it.
    Category = jebopt::Make<TVUXCategory>(this, this, u"Category", 8, 8, w - 16, h - 8 - 38);
    UnicodeString caption = TZOLVBASSMIDIPluginSettingsDialog::CategoryCaption();
    // Searching backwards from position 0 can only match at the start, so " (abc)" becomes "Sound
    // font (abc)" and any other caption stays as it is.
    if (caption.rfind(u" (", 0) == 0) caption = u"Sound font" + caption; // no language file
    Category->SetCaption(caption);
    const TRect content = Category->ContentBounds();
    const Integer x = content.Left, width = content.Width();
    Integer y = content.Top;
    lbFontName = jebopt::Label(this, Category, u"lbFontName", UnicodeString(), x, y, width);
    lbFontName->Font()->SetStyle({fsBold});
    y += 20;
    lbFileName = jebopt::Label(this, Category, u"lbFileName", UnicodeString(), x, y, width);
    lbFileName->Font()->SetColor(clGray);
    lbFileName->SetShowHint(true);
    y += 22;
    edFont = jebopt::Make<TVUXEdit>(this, Category, u"edFont", x, y, width, 22);
    edFont->SetText(state_.EditText);
    TVUXEditButton* browse = edFont->Buttons()->Add(u"...");
    browse->SetWidth(21);
    browse->OnClick = TNotifyEvent(this, &TZOLVBASSMIDIPluginSettingsForm::BrowseClick);
    y += 30;
    lbDescription =
        jebopt::Make<TVUXLabel>(this, Category, u"lbDescription", x, y, width, content.Bottom - y);
    lbDescription->Style()->SetWordWrap(true);

    const UnicodeString ok = LangGet(u"MSG", u"69", acLangButtonOK);
    btnOk = jebopt::Button(this, this, u"btnOk", ok, (w - 110) / 2, h - 8 - 23, 110, 23, mrOk);
    btnOk->SetDefault(true);
    RefreshLabels();
}

void TZOLVBASSMIDIPluginSettingsForm::Dispatch(TMessage& message) {
    if (!jebopt::OkOnReturn(message, btnOk)) TVUXLocalizableForm::Dispatch(message);
}

void TZOLVBASSMIDIPluginSettingsForm::RefreshLabels() {
    // Both branches set style and colour, because the same label is reused: a readable font chosen
    // after an unreadable one must lose the grey again.
    if (state_.FontNameGrey) {
        lbFontName->SetCaption(state_.FontNameLabel.empty() ? u"The sound font cannot be read"
                                                            : state_.FontNameLabel);
        lbFontName->Font()->SetStyle({});
        lbFontName->Font()->SetColor(clGray);
    } else {
        lbFontName->SetCaption(state_.FontNameLabel);
        lbFontName->Font()->SetStyle({fsBold});
        lbFontName->Font()->SetColor(clBlack);
    }
    lbFileName->SetCaption(state_.FileNameLabel);
    lbFileName->SetHint(state_.FileNameLabel);
    lbDescription->SetCaption(state_.DescriptionLabel);
}

void TZOLVBASSMIDIPluginSettingsForm::ChooseFile() {
    // Typed text goes into the state before the dialog asks it for a folder. Cancelling keeps that
    // text in the state and leaves the labels unchanged.
    state_.EditText = edFont->Text();
    TVUXFileDialog dialog(nullptr);
    // The filter names its masks once more as the patterns the dialog filters by.
    dialog.SetFilter(TZOLVBASSMIDIPluginSettingsDialog::FileDialogFilter() + u"*.sf2;*.sfz");
    dialog.SetInitialDir(state_.FileDialogFolder());
    if (!dialog.Execute(false, Handle())) return;
    // FileChosen must run before the edit box and labels are refreshed, since both are read back
    // from the state.
    state_.FileChosen(dialog.FileName());
    edFont->SetText(state_.EditText);
    RefreshLabels();
}

void TZOLVBASSMIDIPluginSettingsForm::Apply() {
    state_.EditText = edFont->Text();
    state_.Ok();
}

bool BASSMIDIPluginSettingsExecute(TZOLVBASSMIDIPlugin* plugin, HWND parentWindow) {
    std::unique_ptr<TZOLVBASSMIDIPluginSettingsForm> form(
        rtl::New<TZOLVBASSMIDIPluginSettingsForm>(parentWindow, plugin));
    if (form->ShowModal() != mrOk) return false;
    // The form is still alive after ShowModal because the unique_ptr owns it, so Apply can read
    // the edit box.
    form->Apply();
    return true;
}

namespace {
// The plug-in's dialog call opens this window from the library's start on.
const bool kBassMidiSettingsWindowSet = [] {
    BASSMIDIPluginDialogProc() = &BASSMIDIPluginSettingsExecute;
    return true;
}();
} // namespace

ZOLV_CLASS_IMPL(TZOLVBASSMIDIPluginSettingsForm)
