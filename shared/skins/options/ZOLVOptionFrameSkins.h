#pragma once
// The skins page of the options dialog: the list of installed skins with their details, a
// search box, hue and hue-intensity sliders that recolour the skin, and the commands to apply,
// install, delete and show a skin file. Applying hands the skin to the runtime skin manager.
//
// The page reaches the user through replaceable procedures (file dialog, deletion query,
// showing a file), so that its logic runs without a screen.
//
// Threading story: main thread; the list's scan thread is described with the list.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.Slider.h"
#include "runtime/controls/VUX.Statics.h"
#include "shared/core/ZOLVOptionsDialogClasses.h"
#include "shared/skins/options/ZOLVOptionFrameSkinsClasses.h"

#include <functional>
#include <memory>

class TZOLVOptionsFrameSkins : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TZOLVOptionsFrameSkins, TZOLVOptionsDialogCustomFrameWindow)
public:
    explicit TZOLVOptionsFrameSkins(TComponent* owner);
    ~TZOLVOptionsFrameSkins() override;

    UnicodeString GetLangSection() override { return u"OptionsFrameSkins"; }
    void LoadConfig() override;
    void SaveConfig() override;
    void Modified() override;
    void LangChange() override;
    void Dispatch(TMessage& message) override;

    TZOLVSkinList& SkinList() { return *list_; }

    // Handlers of the page's components.
    void ApplySkin();
    void HueBarChange();
    void HueIntensityBarChange();
    void edSearchChange();
    void edSearchButtons0Click();
    void miInstallClick();
    void miDeleteClick();
    void miFileFolderClick();
    // Enter, Delete and F5 on the list; F3 on the page.
    bool lvSkinsKeyDown(WORD key);
    bool PageKeyDown(WORD key);
    // Installs the file and selects it (no reload); false when the manager refused it.
    bool InstallSkin(const UnicodeString& fileName);

    // "ZOLV Skins (*.tuz3;*.tuz2;)|*.tuz3;*.tuz2;".
    UnicodeString InstallFilter() const;
    bool PageModified() const { return modified_; }

    // The page's components (owned by the page, named for the language file's section).
    TVUXCategory* C1 = nullptr;
    TVUXPanel* pnlTop = nullptr;
    TVUXEdit* edSearch = nullptr;
    TVUXButton* B2 = nullptr;
    TZOLVSkinListView* lvSkins = nullptr;
    TVUXPanel* pnlHue = nullptr;
    TVUXLabel* lbHue = nullptr;
    TVUXSlider* HueBar = nullptr; // 0..255, page size 16
    TVUXLabel* lbHueIntensity = nullptr;
    TVUXSlider* HueIntensityBar = nullptr; // 0..100, default 100, page size 16
    TVUXPopup* pmSkins = nullptr;
    TMenuItem* miApply = nullptr;
    TMenuItem* miFileFolder = nullptr;
    TMenuItem* miLine = nullptr;
    TMenuItem* miDelete = nullptr;

    // How the page reaches the user: the file dialog (filter in, chosen file out, empty when
    // cancelled), the deletion query, moving a file to the trash and showing a file.
    std::function<UnicodeString(const UnicodeString& filter)> ChooseFile;
    std::function<bool(const UnicodeString& fileName)> ConfirmDeletion;
    std::function<bool(const UnicodeString& fileName)> DeleteFile;
    std::function<void(const UnicodeString& fileName)> ShowFile;

protected:
    void Resize() override;

private:
    void CreateControls();
    void SelectionChange();
    void HueBarDrawBackground(TObject* sender, TCanvas* canvas, const TRect& r, bool& handled);
    void HueIntensityBarDrawBackground(TObject* sender, TCanvas* canvas, const TRect& r, bool& handled);
    // The components' clicks and changes, by sender.
    void ComponentClick(TObject* sender);
    void ComponentChange(TObject* sender);
    void ListKeyDown(TObject* sender, Word& key, TShiftState shift);
    void ListDblClick(TObject* sender);

    std::unique_ptr<TZOLVSkinList> list_;
    bool modified_ = false;
    Integer loading_ = 0;
};

// Opens the options dialog on the skins page; when it is open on that page, the list is
// reloaded and the skin of the file name (folder ignored) selected. Whether the dialog opened.
bool ExecuteInstallSkin(const UnicodeString& fileName);
// Registers the page with the options dialog's registry.
void ZOLVRegisterOptionsFrameSkins(TZOLVCustomOptionsDialogFrames* frames);
