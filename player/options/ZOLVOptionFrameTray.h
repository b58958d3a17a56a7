#pragma once
// The tray page of the options dialog: hiding to the notification area, the icon, the file
// information on hovering, the skinned tray control and the icon's three click commands.
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"

class TZOLVOptionsFrameTray : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFrameTray, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFrameTray(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameTray"; }
    void SaveConfig() override;
    void UpdateStates() override;
    void LangChange() override;

    TVUXCategory* C1 = nullptr;
    TVUXCheckBox* CB1 = nullptr;
    TVUXCheckBox* CB2 = nullptr;
    TVUXCheckBox* CB3 = nullptr;
    TVUXCheckBox* CB5 = nullptr;
    TVUXCheckBox* CB4 = nullptr;
    TVUXCheckBox* CB13 = nullptr;
    TVUXLabel* L34 = nullptr;
    TVUXSpinEdit* seTrayDelay = nullptr;
    TVUXLabel* L1 = nullptr;
    TVUXComboBox* cbTrayOC = nullptr;
    TVUXLabel* L2 = nullptr;
    TVUXComboBox* cbTrayDC = nullptr;
    TVUXLabel* L3 = nullptr;
    TVUXComboBox* cbTrayMC = nullptr;

protected:
    void DoLoadConfig() override;

private:
    bool trayControlLoaded_ = false;
};
