/*
 * Builds the skins page and links its controls, the skin list it owns and the global skin
 * managers. Clicks and changes reach two dispatchers that pick a handler by sender. Handlers alter
 * the list, and the list calls back so that menu and view follow its selection. A change only sets
 * modified_; the skin is loaded in ApplySkin, run directly by a user command or from SaveConfig
 * when the flag is set. LoadConfig raises loading_ so that its own changes do not count as the
 * user's. The list must exist before the view and outlive it.
 */
#include "shared/skins/options/ZOLVOptionFrameSkins.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/ControlMessages.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/core/ZOLVOptionsDialogClassesUI.h"
#include "shared/skins/manager/RUK.Manager.h"

#include <algorithm>

namespace {
// Not among the platform's key names.
constexpr WORD keyF3 = 0x72;
constexpr WORD keyF5 = 0x74;

// A component of the page, owned by it for the language file, placed on `parent`.
template <class T> T* PageControl(TZOLVOptionsFrameSkins* page, TWinControl* parent, const char16_t* name) {
    return vuxNewControl<T>(page, parent, name);
}

// Pure red, as the hue bars start from.
constexpr TColor kHueBase = TColor(0x0000FF);
} // namespace

ZOLV_CLASS_IMPL(TZOLVOptionsFrameSkins)
ZOLV_REGISTER_CLASS(TZOLVOptionsFrameSkins)

TZOLVOptionsFrameSkins::TZOLVOptionsFrameSkins(TComponent* owner)
    : TZOLVOptionsDialogCustomFrameWindow(owner), list_(std::make_unique<TZOLVSkinList>(RUKSkinManager())) {
    // The view created in here keeps a pointer to the list, which is why list_ is already built in
    // the initializer list. The selection callback is attached only afterwards, when the menu
    // items its handler enables exist.
    CreateControls();
    list_->OnSelectionChange = [this] { SelectionChange(); };
    ChooseFile = [](const UnicodeString& filter) {
        TVUXFileDialog dialog(nullptr);
        dialog.SetFilter(filter);
        dialog.SetOptions(dialog.Options() + ofFileMustExist);
        return dialog.Execute(false) ? dialog.FileName() : UnicodeString();
    };
    ConfirmDeletion = [this](const UnicodeString& fileName) {
        return WideFileDeletionQuery(fileName, Handle());
    };
    DeleteFile = [](const UnicodeString& fileName) { return ShellDeleteFile(fileName); };
    ShowFile = [](const UnicodeString& fileName) { WideJumpToFile(fileName); };
}

TZOLVOptionsFrameSkins::~TZOLVOptionsFrameSkins() {
    // From here on a selection change in the list no longer reaches the page, which is being torn
    // down.
    list_->OnSelectionChange = nullptr;
    // The view lets go of the list before the list goes.
    if (lvSkins) rtl::Free(std::exchange(lvSkins, nullptr));
    // The view's destructor clears its own callbacks in the list, so the list has to be alive
    // until that has run. Destroying the list then stops a scan that is still running.
    list_.reset();
}

void TZOLVOptionsFrameSkins::CreateControls() {
    SetCaption(u"Skins");
    // English where the language file has none; LangChange puts the file's texts over these.
    C1 = PageControl<TVUXCategory>(this, this, u"C1");
    C1->SetCaption(u"Skins");
    C1->SetAlign(alClient);

    pnlTop = PageControl<TVUXPanel>(this, C1, u"pnlTop");
    pnlTop->SetAlign(alTop);
    pnlTop->SetHeight(30);
    B2 = PageControl<TVUXButton>(this, pnlTop, u"B2");
    B2->SetCaption(u"Install skin...");
    B2->SetWidth(130);
    B2->SetAlign(alRight);
    B2->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameSkins::ComponentClick);
    edSearch = PageControl<TVUXEdit>(this, pnlTop, u"edSearch");
    edSearch->SetAlign(alClient);
    edSearch->SetTextHint(u"Search");
    TVUXEditButton* clear = edSearch->Buttons()->Add(u"x");
    clear->SetVisible(false);
    clear->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameSkins::ComponentClick);
    edSearch->OnChange = TNotifyEvent(this, &TZOLVOptionsFrameSkins::ComponentChange);

    pnlHue = PageControl<TVUXPanel>(this, C1, u"pnlHue");
    pnlHue->SetAlign(alBottom);
    pnlHue->SetHeight(58);
    // A panel of 420 pixels gives each slider 420 - 108 - 8 = 304 pixels at creation. The same sum
    // on a panel narrower than 116 would be negative.
    if (pnlHue->Width() < 420) pnlHue->SetWidth(420);
    // A caption and a horizontal slider of the range, one row of the panel at `top`.
    auto slider = [this](const char16_t* labelName, const char16_t* caption, const char16_t* name,
                         Integer maximum, Integer top, TVUXLabel*& label) {
        label = PageControl<TVUXLabel>(this, pnlHue, labelName);
        label->SetCaption(caption);
        label->SetBounds(4, top + 4, 100, 16);
        auto* bar = PageControl<TVUXSlider>(this, pnlHue, name);
        bar->SetOrientation(stHorizontal);
        bar->Options()->SetValueMin(0);
        bar->Options()->SetValueMax(maximum);
        bar->Options()->SetPageSize(16);
        // 8 pixels short of the panel's right edge, which the right anchor keeps as the panel
        // follows the page's width (a fixed width ran over the edge).
        bar->SetBounds(108, top, pnlHue->Width() - 108 - 8, 24);
        bar->SetAnchors({akLeft, akTop, akRight});
        bar->OnChange = TNotifyEvent(this, &TZOLVOptionsFrameSkins::ComponentChange);
        return bar;
    };
    HueBar = slider(u"lbHue", u"Hue:", u"HueBar", 255, 4, lbHue);
    HueBar->OnDrawBackground = TVUXCustomDrawEvent(this, &TZOLVOptionsFrameSkins::HueBarDrawBackground);
    HueIntensityBar =
        slider(u"lbHueIntensity", u"Hue intensity:", u"HueIntensityBar", 100, 30, lbHueIntensity);
    HueIntensityBar->Options()->SetValueDefault(100);
    HueIntensityBar->SetPosition(100);
    HueIntensityBar->OnDrawBackground =
        TVUXCustomDrawEvent(this, &TZOLVOptionsFrameSkins::HueIntensityBarDrawBackground);

    pmSkins = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    pmSkins->SetName(u"pmSkins");
    // The menu commands share ComponentClick, which tells them apart by pointer, so a new command
    // also needs a branch there.
    auto item = [this](const char16_t* name, const char16_t* caption) {
        TMenuItem* mi = TMenuItemHelper::AddItem(
            pmSkins->Items(), caption, TNotifyEvent(this, &TZOLVOptionsFrameSkins::ComponentClick), 0);
        mi->SetName(name);
        return mi;
    };
    miApply = item(u"miApply", u"Apply");
    miApply->SetDefault(true);
    miFileFolder = item(u"miFileFolder", u"Show in folder");
    miLine = TMenuItemHelper::AddSeparator(pmSkins->Items());
    miLine->SetName(u"miLine");
    miDelete = item(u"miDelete", u"Delete");

    // The view hooks itself to the list's item and repaint callbacks; the selection callback stays
    // with the page, which passes it on through SyncSelection.
    lvSkins = rtl::New<TZOLVSkinListView>(static_cast<TComponent*>(this), list_.get());
    lvSkins->SetName(u"lvSkins");
    lvSkins->SetParent(C1);
    lvSkins->SetAlign(alClient);
    lvSkins->SetTabOrder(1);
    lvSkins->SetPopupMenu(pmSkins);
    lvSkins->OnKeyDown = TKeyEvent(this, &TZOLVOptionsFrameSkins::ListKeyDown);
    lvSkins->OnDblClick = TNotifyEvent(this, &TZOLVOptionsFrameSkins::ListDblClick);
    // The list is still empty here, so this disables Apply, Delete and Show in folder until
    // something is selected. It also runs Modified, and for that reason the flag is cleared after
    // it and not before.
    SelectionChange();
    modified_ = false;
}

// Changes made while LoadConfig runs or while the frame's modification lock is held are dropped.
// Otherwise merely opening the page would set the flag, and SaveConfig would reload the skin
// without the user having touched anything.
void TZOLVOptionsFrameSkins::Modified() {
    if (loading_ > 0 || ModificationLock() > 0) return;
    modified_ = true;
    TZOLVOptionsDialogCustomFrameWindow::Modified();
}

void TZOLVOptionsFrameSkins::LangChange() {
    TZOLVOptionsDialogCustomFrameWindow::LangChange();
    const UnicodeString hint = LangGetMsg(33);
    edSearch->SetTextHint(hint.empty() ? UnicodeString(u"Search") : hint);
}

// A handled key gets result 1 and stops here; the base class sees the messages that are not taken,
// including child keys other than F3.
void TZOLVOptionsFrameSkins::Dispatch(TMessage& message) {
    // F3 anywhere on the page goes to the search box.
    if (message.Msg == CM_CHILDKEY && PageKeyDown(WORD(message.WParam))) {
        message.Result = 1;
        return;
    }
    TZOLVOptionsDialogCustomFrameWindow::Dispatch(message);
}

// lvSkins is null until CreateControls reaches it and again once the destructor has let go of it,
// so a resize in either phase skips the view.
void TZOLVOptionsFrameSkins::Resize() {
    TZOLVOptionsDialogCustomFrameWindow::Resize();
    if (lvSkins) lvSkins->MakeSelectedVisible();
}

// Shows the manager's current skin and colours. The calls below end in Modified through the
// selection callback and HueBarChange, and loading_ keeps them from marking the page. The guard
// object lowers the counter even when one of them throws.
void TZOLVOptionsFrameSkins::LoadConfig() {
    ++loading_;
    struct TDone {
        Integer& Loading;
        ~TDone() { --Loading; }
    } done{loading_};
    // A list that already has items is kept, with the details read so far; only an empty one is
    // enumerated.
    if (list_->Count() == 0) list_->Reload(edSearch->Text());
    // A skin that is not among the listed items leaves nothing selected.
    list_->SelectSkin(RUKManager()->SkinFileName());
    HueBar->SetPosition(RUKManager()->ColorSchema.Hue);
    HueIntensityBar->SetPosition(RUKManager()->ColorSchema.HueIntensivity);
    // Called directly so that the intensity slider is enabled or disabled even when the hue
    // position did not change.
    HueBarChange();
}

void TZOLVOptionsFrameSkins::SaveConfig() {
    if (modified_) ApplySkin();
}

// Hands the colours and the selected skin to the manager. With nothing selected it returns before
// anything is changed, and modified_ keeps its value.
void TZOLVOptionsFrameSkins::ApplySkin() {
    TZOLVSkinCachedInfo* selected = list_->GetSelected();
    if (!selected) return;
    TZOLVOptionsForm* dialog = OptionsDialog();
    // The dialog must not close under a skin change it started.
    if (dialog) dialog->LockModify(true);
    // The load can take the keyboard focus away from the page's controls. The guard gives it back
    // first and unlocks the dialog second, on a normal return as well as on an exception.
    const HWND focus = acSaveFocus();
    struct TUnlock {
        TZOLVOptionsForm* Dialog;
        HWND Focus;
        ~TUnlock() {
            acRestoreFocus(Focus);
            if (Dialog) Dialog->LockModify(false);
        }
    } unlock{dialog, focus};
    // Cleared before the load, so a change that arrives during the load or the message loop below
    // marks the page again.
    modified_ = false;
    TRUKManager* manager = RUKManager();
    // The new colours are in place before LoadSkin runs, so one load covers both skin and colour.
    // The clamp keeps the cast to a byte from wrapping: 256 would become 0.
    manager->ColorSchema.SetHue(static_cast<Byte>(std::clamp(HueBar->Position(), 0, 255)));
    manager->ColorSchema.SetHueIntensivity(
        static_cast<Byte>(std::clamp(HueIntensityBar->Position(), 0, 255)));
    // The selected file name goes by value: loading may reload the list.
    const UnicodeString fileName = selected->FileName;
    manager->LoadSkin(fileName, true);
    // Handles the messages the skin change has queued while the dialog is still locked. A
    // dispatched message can re-enter the page's handlers and reload the list, so nothing after
    // this point may use `selected`.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// At hue 0 there is nothing to intensify, so the intensity slider is disabled. It is repainted in
// any case, because its track is drawn in the current hue.
void TZOLVOptionsFrameSkins::HueBarChange() {
    HueIntensityBar->SetEnabled(HueBar->Position() > 0);
    HueIntensityBar->Invalidate();
    Modified();
}

void TZOLVOptionsFrameSkins::HueIntensityBarChange() {
    Modified();
}

void TZOLVOptionsFrameSkins::HueBarDrawBackground(TObject*, TCanvas* canvas, const TRect& r, bool& handled) {
    HDC dc = canvas->Handle();
    // Every hue across the track at full intensity; its first 2 pixels black: hue 0 recolours nothing.
    acDrawHueColorBar(dc, r, 100, kHueBase);
    // The std::min keeps the black strip inside a track narrower than 2 pixels.
    acFillRect(dc, TRect(r.Left, r.Top, std::min(r.Left + 2, r.Right), r.Bottom), clBlack);
    handled = true;
}

// Shows the strengths of the chosen hue: pure red is turned to the hue slider's position at full
// intensity and the bar is drawn from that colour. A disabled slider gets an empty white track
// with a grey frame.
void TZOLVOptionsFrameSkins::HueIntensityBarDrawBackground(TObject*, TCanvas* canvas, const TRect& r,
                                                           bool& handled) {
    HDC dc = canvas->Handle();
    if (HueIntensityBar->Enabled()) {
        TColor color = kHueBase;
        TVUXColorHelper::ChangeHue(color, HueBar->Position(), 100);
        acDrawHueIntensityBar(dc, r, color);
    } else {
        acFillRect(dc, r, clWhite);
        acDrawFrame(dc, r, TColor(0xC0C0C0));
    }
    handled = true;
}

// Follows each selection change of the list and sets the menu's first state. The built-in skin has
// an empty file name: it can be applied, but there is no file to delete or show. A new selection
// counts as a modification, so SaveConfig applies it later.
void TZOLVOptionsFrameSkins::SelectionChange() {
    TZOLVSkinCachedInfo* selected = list_->GetSelected();
    miApply->SetEnabled(selected != nullptr);
    const bool hasFile = selected && !selected->FileName.empty();
    miDelete->SetEnabled(hasFile);
    miFileFolder->SetEnabled(hasFile);
    if (lvSkins) lvSkins->SyncSelection();
    Modified();
}

// Button 0 is the clear button, shown only while there is text to clear. The reload keeps the
// selected skin if it still passes the new filter.
void TZOLVOptionsFrameSkins::edSearchChange() {
    edSearch->Buttons()->GetItem(0)->SetVisible(!edSearch->Text().empty());
    list_->Reload(edSearch->Text());
}

// Only the text is emptied here; hiding the button and reloading the list are the work of
// edSearchChange, the edit's change handler.
void TZOLVOptionsFrameSkins::edSearchButtons0Click() {
    if (edSearch->Text().empty()) return;
    edSearch->SetText(UnicodeString());
}

UnicodeString TZOLVOptionsFrameSkins::InstallFilter() const {
    const UnicodeString exts = RUKSkinManager()->GetSupportsExts();
    return u"ZOLV Skins (" + exts + u")|" + exts;
}

// A refused file leaves the list and its selection as they were. An accepted one is added by its
// name without the folder, whatever the search box holds.
bool TZOLVOptionsFrameSkins::InstallSkin(const UnicodeString& fileName) {
    if (!RUKSkinManager()->InstallSkin(fileName)) return false;
    list_->StopScan();
    list_->AddSkin(fileName);
    return true;
}

void TZOLVOptionsFrameSkins::miInstallClick() {
    const UnicodeString fileName = ChooseFile(InstallFilter());
    if (!fileName.empty()) InstallSkin(fileName);
}

// Does nothing without a selection or on the built-in skin. The scan is stopped before the
// question, so that the scan thread is not reading the file when it is deleted.
void TZOLVOptionsFrameSkins::miDeleteClick() {
    if (!list_->GetCanDelete()) return;
    list_->StopScan();
    const UnicodeString fullName = RUKSkinManager()->GetFullFileName(list_->GetSelected()->FileName);
    if (!ConfirmDeletion(fullName)) return;
    // The item goes only with its file, so the list never hides a skin that is still there.
    if (DeleteFile(fullName) || !WideFileExists(fullName)) list_->DeleteSkin();
}

void TZOLVOptionsFrameSkins::miFileFolderClick() {
    TZOLVSkinCachedInfo* selected = list_->GetSelected();
    if (selected && !selected->FileName.empty())
        ShowFile(RUKSkinManager()->GetFullFileName(selected->FileName));
}

// The clear button can report either itself or its sub-control as the sender, so both are
// compared. A sender that matches nothing is ignored.
void TZOLVOptionsFrameSkins::ComponentClick(TObject* sender) {
    if (sender == B2)
        miInstallClick();
    else if (sender == miApply)
        ApplySkin();
    else if (sender == miFileFolder)
        miFileFolderClick();
    else if (sender == miDelete)
        miDeleteClick();
    else if (TVUXEditButton* clear = edSearch ? edSearch->Buttons()->GetItem(0) : nullptr;
             clear && (sender == clear || sender == clear->SubControl()))
        edSearchButtons0Click();
}

// HueBar and HueIntensityBar are assigned only after their slider is fully set up, so a change
// reported during that setup matches no branch.
void TZOLVOptionsFrameSkins::ComponentChange(TObject* sender) {
    if (sender == edSearch)
        edSearchChange();
    else if (sender == HueBar)
        HueBarChange();
    else if (sender == HueIntensityBar)
        HueIntensityBarChange();
}

// Zeroing the key marks it as used, so the list view does not act on it as well.
void TZOLVOptionsFrameSkins::ListKeyDown(TObject*, Word& key, TShiftState) {
    if (lvSkinsKeyDown(key)) key = 0;
}

void TZOLVOptionsFrameSkins::ListDblClick(TObject*) {
    ApplySkin();
}

bool TZOLVOptionsFrameSkins::lvSkinsKeyDown(WORD key) {
    switch (key) {
    case VK_RETURN:
        ApplySkin();
        return true;
    case VK_DELETE:
        miDeleteClick();
        return true;
    // The empty mask lists every skin the manager enumerates, which also picks up files added or
    // removed on disk.
    case keyF5:
        list_->Reload(UnicodeString());
        return true;
    default:
        return false;
    }
}

// F3 counts as handled even when the search box cannot take the focus.
bool TZOLVOptionsFrameSkins::PageKeyDown(WORD key) {
    if (key != keyF3) return false;
    if (edSearch->CanFocus()) edSearch->SetFocus();
    return true;
}

namespace {

// Finds the page only while the dialog is open with this frame selected in its menu. Each missing
// link gives null, and so does the cast when the item has no control yet.
TZOLVOptionsFrameSkins* OpenPage() {
    TZOLVOptionsForm* dialog = OptionsDialog();
    if (!dialog || !dialog->Menu) return nullptr;
    TZOLVOptionsMenuItem* item = dialog->Menu->Selected();
    if (!item || item->FrameID() != TZOLVOptionsFrameSkins::ClassFrameID(TZOLVOptionsFrameSkins::ClassId()))
        return nullptr;
    return dynamic_cast<TZOLVOptionsFrameSkins*>(item->Control());
}

} // namespace

// Installs nothing itself: the file is only looked up by name in the list. The reload uses an
// empty mask so that an old search cannot hide the skin. The result is true once the dialog has
// opened, even if the page or the skin was not found.
bool ExecuteInstallSkin(const UnicodeString& fileName) {
    if (!ExecuteOptions(TZOLVOptionsFrameSkins::ClassFrameID(TZOLVOptionsFrameSkins::ClassId())))
        return false;
    if (TZOLVOptionsFrameSkins* page = OpenPage()) {
        page->SkinList().Reload(UnicodeString());
        page->SkinList().SelectSkin(fileName);
    }
    return true;
}

void ZOLVRegisterOptionsFrameSkins(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameSkins>(), false);
}
