#pragma once
// The player page of the options dialog: the middle click on the main window, the seek and
// volume steps of the main window's providers, and the template of "copy track information to
// the clipboard" with its preview.
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"

class TZOLVOptionsFramePlayer : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFramePlayer, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFramePlayer(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFramePlayer"; }
    void SaveConfig() override;
    void UpdateStates() override;

    TVUXCategory* C1 = nullptr;
    TVUXLabel* L1 = nullptr;
    TVUXComboBox* moBox = nullptr; // 0 nothing, 1 pause, 2 add files
    TVUXLabel* L2 = nullptr;
    TVUXSpinEdit* seSeekInc = nullptr;
    TVUXLabel* L3 = nullptr;
    TVUXSpinEdit* seVolumeInc = nullptr;
    TVUXLabel* L4 = nullptr;
    TVUXEdit* edCpyInfoFmt = nullptr;
    TVUXLabel* lbCpyInfoFmt = nullptr;

protected:
    void DoLoadConfig() override;
};
