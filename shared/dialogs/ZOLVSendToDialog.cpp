/*
 * Gathers the target folder and options for sending files, remembers them between uses, and hands
 * the work to TZOLVSendTo::Run. SendToDialog fills the form from the shared history, runs it
 * modally and, on OK, writes the controls back to the caller's settings and, on request, to the
 * history's defaults. SendToLastPath goes without the form as long as the remembered folder exists
 * or can be made. The history and the procedure that can replace the form are static objects
 * behind accessor functions, so a change to either is seen by later calls.
 */
#include "shared/dialogs/ZOLVSendToDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/MessageBox.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.ShellBrowseDialog.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/dialogs/ZOLVMacrosMenu.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

ZOLV_CLASS_IMPL(TZOLVSendToDialogForm)

namespace {
// Returns the owning pointer by reference, so that SendToHistory can both test it and fill it.
std::unique_ptr<TZOLVSendToHistory>& HistoryHolder() {
    static std::unique_ptr<TZOLVSendToHistory> history;
    return history;
}

TZOLVSendToDialogProc& DialogProc() {
    static TZOLVSendToDialogProc proc;
    return proc;
}

// True when the folder exists afterwards, whether or not it had to be made. create_directories
// returns false for a folder that is already there, so its result is ignored and stat decides; a
// plain file of that name fails the S_ISDIR test.
bool MakeFolder(const UnicodeString& folder) {
    if (folder.empty()) return false;
    const std::string path = rtl::Utf16ToUtf8(folder);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

TZOLVSendToHistory::TZOLVSendToHistory()
    : TZOLVRecentPathList(10), RenameTemplates(kSendToDefaultRenameTemplates),
      settings_(std::make_unique<TZOLVSendToSettings>()) {}

TZOLVSendToHistory::~TZOLVSendToHistory() = default;

void TZOLVSendToHistory::ConfigLoad(TVUXIniFile* ini) {
    TZOLVRecentPathList::ConfigLoad(ini, u"SentToHistory");
    settings_->ConfigLoad(ini, u"SentToHistorySettings");
    RenameTemplates = ini->GetSectionData(u"SentToHistoryRenameTemplates");
    // Line breaks at the end are cut first, so a section made only of blank lines counts as empty
    // and gets the built-in templates.
    while (!RenameTemplates.empty() && (RenameTemplates.back() == u'\n' || RenameTemplates.back() == u'\r'))
        RenameTemplates.pop_back();
    if (RenameTemplates.empty()) RenameTemplates = kSendToDefaultRenameTemplates;
}

// The three section names must stay the same as in ConfigLoad, or saved values are not found
// again.
void TZOLVSendToHistory::ConfigSave(TVUXIniFile* ini) const {
    TZOLVRecentPathList::ConfigSave(ini, u"SentToHistory");
    settings_->ConfigSave(ini, u"SentToHistorySettings");
    ini->SetSectionData(u"SentToHistoryRenameTemplates", RenameTemplates);
}

// Creates the history on the first call. The holder keeps ownership, so callers must not delete
// the pointer.
TZOLVSendToHistory* SendToHistory() {
    if (!HistoryHolder()) HistoryHolder() = std::make_unique<TZOLVSendToHistory>();
    return HistoryHolder().get();
}

bool SendTo(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files, bool move) {
    return TZOLVSendTo::Run(settings, files, Application ? Application->MainFormHandle() : nullptr, move);
}

// --- The settings dialog -------------------------------------------------------------------

TZOLVSendToDialogForm::TZOLVSendToDialogForm(HWND ownerWindow) : TVUXLocalizableForm(ownerWindow, true) {
    SetName(u"SendToDialog");
    SetCaption(u"Send to");
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    HandleNeeded(); // the client size needs the frame's
    SetClientSize(440, 292);
    auto* lbPaths = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    lbPaths->SetName(u"lbPaths");
    lbPaths->SetParent(this);
    lbPaths->SetBounds(8, 8, 424, 16);
    lbPaths->SetCaption(u"Target folder:");
    cbPaths = rtl::New<TVUXComboBox>(static_cast<TComponent*>(this));
    cbPaths->SetName(u"cbPaths");
    cbPaths->SetParent(this);
    cbPaths->SetBounds(8, 26, 424, 24);
    cbPaths->SetAutoComplete(false);
    TVUXEditButton* browse = cbPaths->Buttons()->Add(u"...");
    browse->SetHint(u"Browse");
    browse->OnClick = TNotifyEvent(this, &TZOLVSendToDialogForm::BrowseClick);
    cbPaths->OnChange = TNotifyEvent(this, &TZOLVSendToDialogForm::PathsChange);
    // Why Send stays off: the folder typed is not there.
    lbPathHint = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    lbPathHint->SetName(u"lbPathHint");
    lbPathHint->SetParent(this);
    lbPathHint->SetBounds(8, 52, 424, 16);
    lbPathHint->SetCaption(u"This folder does not exist: choose one with \"...\".");
    lbPathHint->Font()->SetColor(TColor(RGB(192, 0, 0)));
    lbPathHint->SetVisible(false);

    // The boxes are stacked by hand with 8 pixels between them: gbRename runs from 72 to 132,
    // gbAdditionals from 140 to 222, and cbMove starts at 230. A taller box means moving
    // everything below it and raising the client height of 292. The check box state of each box
    // carries a setting, Rename or AdditionalFiles.
    auto group = [this](const char16_t* name, const char16_t* caption, int top, int height) {
        auto* box = rtl::New<TVUXGroupBox>(static_cast<TComponent*>(this));
        box->SetName(name);
        box->SetParent(this);
        box->SetBounds(8, top, 424, height);
        box->SetCaption(caption);
        box->SetCheckBoxMode(msgcbToggleEnableState);
        return box;
    };
    gbRename = group(u"gbRename", u"Rename files by template", 72, 60);
    cbTemplates = rtl::New<TVUXComboBox>(static_cast<TComponent*>(this));
    cbTemplates->SetName(u"cbTemplates");
    cbTemplates->SetParent(gbRename);
    cbTemplates->SetBounds(10, 24, 404, 24);
    cbTemplates->SetAutoComplete(false);
    TVUXEditButton* edit = cbTemplates->Buttons()->Add(u"...");
    edit->SetHint(u"Edit the list");
    edit->OnClick = TNotifyEvent(this, &TZOLVSendToDialogForm::EditTemplatesClick);
    TVUXEditButton* macros = cbTemplates->Buttons()->Add(u"%");
    macros->SetHint(u"Macros");
    macros->OnClick = TNotifyEvent(this, &TZOLVSendToDialogForm::MacrosClick);
    // Needs cbTemplates to exist, as the menu is bound to that edit here. The same menu is later
    // passed to the template list editor.
    pmMacros = rtl::New<TZOLVMacrosMenu>(static_cast<TComponent*>(this),
                                         static_cast<TVUXCustomTextEdit*>(cbTemplates));
    cbTemplates->SetPopupMenu(pmMacros);

    gbAdditionals = group(u"gbAdditionals", u"Copy additional files", 140, 82);
    lbAdditionals = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    lbAdditionals->SetName(u"lbAdditionals");
    lbAdditionals->SetParent(gbAdditionals);
    lbAdditionals->SetAutoSize(false);
    lbAdditionals->Style()->SetWordWrap(true);
    lbAdditionals->SetBounds(10, 22, 404, 28);
    lbAdditionals->SetCaption(u"Files beside each source that match these masks (separated by \";\"):");
    edAdditionals = rtl::New<TVUXEdit>(static_cast<TComponent*>(this));
    edAdditionals->SetName(u"edAdditionals");
    edAdditionals->SetParent(gbAdditionals);
    edAdditionals->SetBounds(10, 50, 404, 24);

    cbMove = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(this));
    cbMove->SetName(u"cbMove");
    cbMove->SetParent(this);
    cbMove->SetBounds(8, 230, 424, 20);
    cbMove->SetCaption(u"Move the files instead of copying them");
    cbDefault = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(this));
    cbDefault->SetName(u"cbDefault");
    cbDefault->SetParent(this);
    cbDefault->SetBounds(8, 260, 232, 20);
    cbDefault->SetCaption(u"Use as default");
    // The modal result set here ends ShowModal, and SendToDialog stores values only for mrOk. Two
    // buttons of 88 at 248 and 344 end at 432, the right edge of the other controls.
    auto button = [this](const char16_t* name, const UnicodeString& caption, int left, TModalResult result) {
        auto* b = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
        b->SetName(name);
        b->SetParent(this);
        b->SetBounds(left, 256, 88, 28);
        b->SetCaption(caption);
        b->SetModalResult(result);
        return b;
    };
    bSend = button(u"bSend", u"Send", 248, mrOk);
    bSend->SetDefault(true);
    bCancel = button(u"bCancel", acLangButtonCancel, 344, mrCancel);

    // Both choosers are replaceable members, so the click handlers can run without a real dialog.
    // This one also swaps the argument order for acShellSelectPath.
    BrowseFolder = [](HWND ownerWindow, UnicodeString& folder) {
        return acShellSelectPath(folder, ownerWindow);
    };
    // Captures the form and reads pmMacros and Handle only when called, so it must not outlive the
    // form.
    EditTemplateList = [this](TStrings* lines) {
        return WideMemoEditBox(LangGet(u"SendToDialog", u"Templates", u"Rename templates"), acLangButtonOK,
                               acLangButtonCancel, lines, pmMacros, Handle());
    };
    UpdateSendState();
}

// Only the folder comes from the caller; the check boxes, the mask and the template show the
// history's defaults. The template list is rebuilt before the template text is set, so the rebuild
// cannot disturb that text.
void TZOLVSendToDialogForm::LoadSettings(TZOLVSendToHistory* history, const UnicodeString& folder) {
    const TZOLVSendToSettings& defaults = history->Settings();
    cbPaths->Items()->Clear();
    for (Integer i = 0; i < history->Items().GetCount(); ++i)
        cbPaths->AddItem(history->Items().GetString(i));
    SetTemplates(history->RenameTemplates);
    cbTemplates->SetText(defaults.RenameTemplate);
    gbRename->SetCheckBoxState(defaults.Rename);
    gbAdditionals->SetCheckBoxState(defaults.AdditionalFiles);
    edAdditionals->SetText(defaults.AdditionalFilesMask);
    pmMacros->SetFormatterLegend();
    if (!folder.empty())
        cbPaths->SetText(WideIncludeTrailingPathDelimiter(folder));
    else if (defaults.GetPath().empty() && history->Items().GetCount() > 0)
        cbPaths->SetText(history->Items().GetString(0));
    else
        cbPaths->SetText(defaults.GetPath());
    // Brings the button and the hint in line with the loaded path without relying on a change
    // event from the combo box.
    UpdateSendState();
}

void TZOLVSendToDialogForm::StoreSettings(TZOLVSendToSettings& settings) const {
    settings.SetPath(cbPaths->Text());
    settings.Rename = gbRename->GetCheckBoxState();
    settings.RenameTemplate = cbTemplates->Text();
    settings.AdditionalFiles = gbAdditionals->GetCheckBoxState();
    settings.AdditionalFilesMask = edAdditionals->Text();
}

// The break goes before each line but the first, so "a" and "b" give "a\r\nb" with none at the
// end. SetTemplates splits the same form again.
UnicodeString TZOLVSendToDialogForm::GetTemplates() const {
    UnicodeString text;
    for (Integer i = 0; i < cbTemplates->Items()->GetCount(); ++i)
        text += (i ? u"\r\n" : u"") + cbTemplates->Items()->Strings(i);
    return text;
}

// Replaces the whole list. Lines that are blank after trimming are dropped, the others are added
// untrimmed. When nothing is left the method calls itself with the built-in templates; that ends
// after one step because those lines are not blank, so the constant must keep at least one such
// line.
void TZOLVSendToDialogForm::SetTemplates(const UnicodeString& lines) {
    TStringList list;
    list.SetText(lines);
    cbTemplates->Items()->Clear();
    for (Integer i = 0; i < list.GetCount(); ++i)
        if (!WideTrim(list.Strings(i)).empty()) cbTemplates->AddItem(list.Strings(i));
    // An emptied list gets the built-in templates back.
    if (cbTemplates->Items()->GetCount() == 0) SetTemplates(kSendToDefaultRenameTemplates);
}

// Three cases: an empty text turns Send off without a hint, a missing folder turns it off with the
// hint, an existing folder turns it on. The pointers are tested because cbPaths gets its change
// handler in the constructor before lbPathHint and bSend are created.
void TZOLVSendToDialogForm::UpdateSendState() {
    const UnicodeString folder = cbPaths ? cbPaths->Text() : UnicodeString();
    const bool exists = !folder.empty() && WideDirectoryExists(folder);
    if (bSend) bSend->SetEnabled(exists);
    if (lbPathHint) lbPathHint->SetVisible(!folder.empty() && !exists);
}

void TZOLVSendToDialogForm::PathsChange(TObject*) {
    UpdateSendState();
}

void TZOLVSendToDialogForm::BrowseClick(TObject*) {
    UnicodeString folder = cbPaths->Text();
    // The chooser works on a local copy, so cancelling leaves the combo box as it was.
    if (!BrowseFolder || !BrowseFolder(Handle(), folder)) return;
    // The delimiter is added before the lookup, so "/music" is searched and stored as "/music/"
    // and choosing it again adds no second entry.
    folder = WideIncludeTrailingPathDelimiter(folder);
    if (cbPaths->IndexOf(folder) < 0) cbPaths->AddItem(folder);
    cbPaths->SetText(folder);
    UpdateSendState();
}

void TZOLVSendToDialogForm::EditTemplatesClick(TObject*) {
    TStringList lines;
    lines.SetText(GetTemplates());
    if (!EditTemplateList || !EditTemplateList(&lines)) return;
    // SetTemplates clears the items, so the template in use is saved and put back, even when the
    // edited list no longer contains it.
    const UnicodeString text = cbTemplates->Text();
    SetTemplates(lines.GetText());
    cbTemplates->SetText(text);
}

void TZOLVSendToDialogForm::MacrosClick(TObject*) {
    // The point (0, Height) is the lower left corner of the combo box, so the menu opens just
    // below it.
    const TPoint p = cbTemplates->ClientToScreen(TPoint(0, cbTemplates->Height()));
    pmMacros->Popup(p.X, p.Y);
}

// --- Free routines -------------------------------------------------------------------------

TZOLVSendToDialogProc SetSendToDialogProc(TZOLVSendToDialogProc proc) {
    // DialogProc returns a reference, so the swap installs the new procedure and leaves the
    // previous one in the parameter, ready to be returned.
    std::swap(DialogProc(), proc);
    return proc;
}

bool SendToDialog(HWND owner, TZOLVSendToSettings& settings, bool* move) {
    TZOLVSendToHistory* history = SendToHistory();
    history->Validate();
    // Cleared up front, so a cancelled dialog or a replacement procedure, which is not given this
    // pointer, leaves it false.
    if (move) *move = false;
    // A replacement answers alone: no form is built, and neither the template list nor the
    // defaults are stored here.
    if (DialogProc()) return DialogProc()(owner, settings);
    std::unique_ptr<TZOLVSendToDialogForm> form(rtl::New<TZOLVSendToDialogForm>(owner));
    form->LoadSettings(history, settings.GetPath());
    // Moving is chosen for one send at a time.
    form->cbMove->SetVisible(move != nullptr);
    if (form->ShowModal() != mrOk) return false;
    if (move) *move = form->cbMove->GetChecked();
    form->StoreSettings(settings);
    // The edited list is kept on every OK, with or without "use as default", but only in memory
    // until ConfigSave runs. After a cancel it is lost with the form.
    history->RenameTemplates = form->GetTemplates();
    if (form->cbDefault->GetChecked()) {
        TZOLVSendToSettings& defaults = history->Settings();
        // The form has no control for SaveSubPathStruct, so the default's own value is held across
        // the store and put back.
        const bool keepSubPaths = defaults.SaveSubPathStruct;
        form->StoreSettings(defaults);
        defaults.SaveSubPathStruct = keepSubPaths;
    }
    return true;
}

bool SendToLastPath(const UnicodeString& file, HWND owner) {
    TZOLVSendToHistory* history = SendToHistory();
    TZOLVSendToSettings settings;
    // Works on a copy, so neither the last folder nor a choice in the dialog changes the history's
    // defaults by way of this object.
    settings.Assign(history->Settings());
    const UnicodeString last = history->GetLastAdded();
    if (!last.empty()) settings.SetPath(last);
    // The dialog opens only when MakeFolder fails, which includes an empty path; a remembered
    // folder that was deleted is made again without asking. No move pointer is passed, which hides
    // cbMove and matches the false given to Run.
    if (!MakeFolder(settings.GetPath()) && !SendToDialog(owner, settings)) return false;
    return TZOLVSendTo::Run(settings, std::vector<UnicodeString>{file}, owner, false);
}

// Without a window the box has no owner and an empty title. MB_DEFBUTTON2 puts the default on
// Cancel, so pressing Enter at once does not confirm.
bool CloseThreadsConfirmation(TCustomForm* window) {
    const UnicodeString title = window ? window->Caption() : UnicodeString();
    return MessageBoxW(window ? window->Handle() : nullptr, LangGetMsg(62).c_str(), title.c_str(),
                       MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK;
}
