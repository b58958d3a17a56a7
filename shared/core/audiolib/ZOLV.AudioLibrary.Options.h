#pragma once
// The engine's page of the options dialog: the folder of the database ([AudioLibrary]
// DataBaseFolder; empty is the profile's "AudioLibrary/", a change takes effect at the next
// start), the database file in use with the number of files it holds, and a command that clears
// the play statistics (the rating marks stay). Language section "OptionsFrameAudioLibrary".
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Statics.h"
#include "shared/core/ZOLVOptionsDialogClasses.h"

class TZOLVAudioLibraryOptionsFrame : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TZOLVAudioLibraryOptionsFrame, TZOLVOptionsDialogCustomFrameWindow)
public:
    explicit TZOLVAudioLibraryOptionsFrame(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameAudioLibrary"; }
    void LoadConfig() override;
    void SaveConfig() override;
    void PrepareData() override { UpdateInfo(); }
    void LangChange() override;

    // Asks, then clears the statistics of the open library.
    void btnClearClick(TObject* sender);
    void UpdateInfo();

    TVUXLabel* L1 = nullptr;
    TVUXEdit* edFolder = nullptr;
    TVUXLabel* L2 = nullptr;
    TVUXLabel* lbFile = nullptr;
    TVUXLabel* lbCount = nullptr;
    TVUXButton* btnClear = nullptr;

private:
    void FolderChange(TObject*) { Modified(); }
};
