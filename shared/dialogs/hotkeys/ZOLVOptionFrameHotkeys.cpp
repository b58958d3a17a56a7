/*
 * Builds the options page and ties its list, button and check box to a TZOLVHotkeysPageModel. The
 * model reports back through callbacks: OnPopulated refills the list, AskRestore shows the
 * question and GroupText looks up topic captions. Hotkey edits go from the list through the model
 * to the hotkey items, while the suspend state moves only in LoadConfig and SaveConfig. The
 * destructor has to cut these ties before the page's members go.
 */
#include "shared/dialogs/hotkeys/ZOLVOptionFrameHotkeys.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/MessageBox.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.MUI.h"

ZOLV_CLASS_IMPL(TZOLVOptionsFrameHotkeys)
ZOLV_REGISTER_CLASS(TZOLVOptionsFrameHotkeys)

TZOLVOptionsFrameHotkeys::TZOLVOptionsFrameHotkeys(TComponent* owner)
    : TZOLVOptionsDialogCustomFrameWindow(owner), model_(rtl::New<TZOLVHotkeysPageModel>()) {
    SetName(u"OptionsFrameHotkeys");
    // The options dialog's menu row and header; the language file may replace it.
    SetCaption(u"Hotkeys");
    SetBorderStyle(bsNone);
    SetBounds(0, 0, 500, 420);
    HotKeysListHolder = rtl::New<TVUXBevel>(static_cast<TComponent*>(this));
    HotKeysListHolder->SetName(u"HotKeysListHolder");
    HotKeysListHolder->SetParent(this);
    HotKeysListHolder->SetBounds(8, 8, 484, 366);
    HotKeysListHolder->SetAnchors(TAnchors{akLeft, akTop, akRight, akBottom});
    // Stays hidden: the list below copies its bounds, alignment and anchors.
    HotKeysListHolder->SetVisible(false);
    B10 = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    B10->SetName(u"B10");
    B10->SetParent(this);
    B10->SetBounds(8, 384, 160, 28);
    B10->SetAnchors(TAnchors{akLeft, akBottom});
    B10->SetCaption(u"Restore defaults");
    B10->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameHotkeys::B10Click);
    CB64 = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(this));
    CB64->SetName(u"CB64");
    CB64->SetParent(this);
    CB64->SetBounds(184, 388, 308, 20);
    CB64->SetAnchors(TAnchors{akLeft, akRight, akBottom});
    CB64->SetCaption(u"Suspend global hotkeys");
    CB64->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameHotkeys::CB64Click);

    // The list takes the holder's place.
    list_ = rtl::New<TZOLVHotkeyList>(static_cast<TComponent*>(this));
    list_->SetName(u"HotkeysList");
    list_->SetParent(this);
    list_->SetBoundsRect(HotKeysListHolder->BoundsRect());
    list_->SetAlign(HotKeysListHolder->Align());
    list_->SetAnchors(HotKeysListHolder->Anchors());
    // The list keeps a plain pointer and has to know the model before the first fill, or Populate
    // would add no rows.
    list_->SetModel(model_.Get());
    list_->OnKeyDown = TKeyEvent(this, &TZOLVOptionsFrameHotkeys::ListKeyDown);

    model_->GroupText = [](const UnicodeString& name) {
        // The empty default makes GroupCaption fall back to the group's own name.
        return LangGet(u"HotkeysGroups", name, UnicodeString());
    };
    model_->AskRestore = [this] {
        switch (MessageBoxW(Handle(), LangGetMsg(20).c_str(), u"Default Hotkeys",
                            MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES:
            return TZOLVHotkeysPageModel::TRestoreAnswer::Yes;
        case IDNO:
            return TZOLVHotkeysPageModel::TRestoreAnswer::No;
        // Closing the box with Esc, or a failure to show it, also ends here, and Cancel changes
        // nothing.
        default:
            return TZOLVHotkeysPageModel::TRestoreAnswer::Cancel;
        }
    };
    model_->OnPopulated = [this] {
        if (list_) list_->Populate();
    };
    // Comes last, because the rows reach the list only through OnPopulated, and their captions
    // need GroupText.
    model_->PopulateHotkeyList();
}

TZOLVOptionsFrameHotkeys::~TZOLVOptionsFrameHotkeys() {
    // The manager holds the model while it listens; the list goes with the page's components.
    model_->OnPopulated = nullptr;
    // This callback and OnPopulated capture the page, so neither may outlive it. GroupText
    // captures nothing and can stay.
    model_->AskRestore = nullptr;
    model_->Detach();
    // model_ is released before the base class frees the components, so the list must not keep its
    // pointer until then.
    if (list_) list_->SetModel(nullptr);
}

void TZOLVOptionsFrameHotkeys::LangChange() {
    TZOLVOptionsDialogCustomFrameWindow::LangChange();
    list_->LocalizeColumns(GetLangSection());
    // Without a language file the columns keep their own names.
    static const char16_t* const kCaptions[] = {u"Action", u"Local", u"Global", u"Global 2"};
    // Only empty captions are filled, so texts from the language stay; i < 4 keeps the index
    // inside kCaptions.
    for (Integer i = 0; i < list_->GetColumns()->Count(); ++i)
        if (list_->GetColumns()->GetItem(i)->Caption().empty() && i < 4)
            list_->GetColumns()->GetItem(i)->SetCaption(kCaptions[i]);
    // Refills the rows so that the topic captions are looked up in the new language.
    model_->PopulateHotkeyList();
}

void TZOLVOptionsFrameHotkeys::LoadConfig() {
    model_->LoadConfig();
    CB64->SetChecked(model_->Suspend);
}

void TZOLVOptionsFrameHotkeys::SaveConfig() {
    model_->Suspend = CB64->GetChecked();
    model_->SaveConfig();
}

void TZOLVOptionsFrameHotkeys::CB64Click(TObject*) {
    // Needed for this switch alone: hotkey changes are already in their items and have nothing
    // left to save.
    Modified();
}

void TZOLVOptionsFrameHotkeys::B10Click(TObject*) {
    model_->RestoreDefaults();
}

void TZOLVOptionsFrameHotkeys::ListKeyDown(TObject*, Word& key, TShiftState) {
    if (key != VK_DELETE || !list_->GetSelected()) return;
    TZOLVHotkeyListItem* row = list_->HotkeyItem(list_->ItemIndex());
    // ClearSelected works on the model's own selection, so that is set first. The row is found by
    // its item rather than by the list index; -1 makes ClearSelected do nothing.
    model_->SetSelected(row ? model_->RowOf(row->HotkeyItem) : -1);
    model_->ClearSelected();
    // A repaint is enough, since the list items read their texts from the hotkey items.
    list_->Invalidate();
    // Zero marks the key as handled.
    key = 0;
}

void ZOLVRegisterOptionsFrameHotkeys(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameHotkeys>(), true);
}
