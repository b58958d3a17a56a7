#pragma once
// The running-line page of the options dialog: the playing-file provider's two templates (files
// and internet radio) with the preview of the focused one, and the running-line controller's
// animations and interval.
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"

class TZOLVOptionsFrameRunningLine : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFrameRunningLine, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFrameRunningLine(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameRunningLine"; }
    void SaveConfig() override;
    void UpdateStates() override;

    TVUXCategory* C1 = nullptr;
    TVUXLabel* L1 = nullptr;
    TVUXEdit* edRunStrFmt = nullptr;
    TVUXLabel* L2 = nullptr;
    TVUXEdit* edRunStrRadioFmt = nullptr;
    TVUXLabel* lbTemplate = nullptr;
    TZOLVOptionsRadioGroup* rsShow = nullptr; // none, left, right, top, bottom
    TZOLVOptionsRadioGroup* rsRun = nullptr;  // none, left, right
    TVUXCheckBox* CB75 = nullptr;
    TVUXLabel* L3 = nullptr;
    TVUXSpinEdit* seRunStr = nullptr;

protected:
    void DoLoadConfig() override;
};
