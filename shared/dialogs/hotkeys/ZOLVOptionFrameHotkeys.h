#pragma once
// The hotkeys page of the options dialog: every action of the program grouped by topic with its
// local hotkey and two global hotkeys, changed by pressing keys in a cell; the switch that
// suspends all global hotkeys and the button that restores the defaults. Hotkey changes take
// effect at once; only the suspend switch waits for the dialog's save.
//
// Threading: main thread only.

#include "shared/core/ZOLVOptionsDialogClasses.h"
#include "shared/dialogs/hotkeys/ZOLVOptionFrameHotkeysClasses.h"

#include <functional>

class TVUXBevel;
class TVUXButton;
class TVUXCheckBox;

class TZOLVOptionsFrameHotkeys : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TZOLVOptionsFrameHotkeys, TZOLVOptionsDialogCustomFrameWindow)
public:
    // Raises "Hotkeys Manager is not registered" without a hotkeys manager.
    explicit TZOLVOptionsFrameHotkeys(TComponent* owner);
    ~TZOLVOptionsFrameHotkeys() override;

    UnicodeString GetLangSection() override { return u"OptionsFrameHotkeys"; }
    void LangChange() override;
    void LoadConfig() override;
    void SaveConfig() override;

    TZOLVHotkeysPageModel* Model() const { return model_.Get(); }
    TZOLVHotkeyList* List() const { return list_; }

    TVUXBevel* HotKeysListHolder = nullptr;
    TVUXButton* B10 = nullptr;
    TVUXCheckBox* CB64 = nullptr;

    void B10Click(TObject* sender);
    void CB64Click(TObject* sender);

private:
    void ListKeyDown(TObject* sender, Word& key, TShiftState shift);

    ComPtr<TZOLVHotkeysPageModel> model_;
    TZOLVHotkeyList* list_ = nullptr;
};

// Appends the page to the options dialog's pages.
void ZOLVRegisterOptionsFrameHotkeys(TZOLVCustomOptionsDialogFrames* frames);
