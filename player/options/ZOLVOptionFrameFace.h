#pragma once
// The interface page of the options dialog: the skin runtime manager's switches (magnets, tab
// scrolling, fading, spectrum and display animations, layered drawing with its animations) and
// the forms' transparency with its behaviour.
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"

class TZOLVOptionsFrameFace : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFrameFace, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFrameFace(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameFace"; }
    void SaveConfig() override;
    void UpdateStates() override;

    TVUXCategory* C1 = nullptr;
    TVUXCheckBox* CB52 = nullptr;
    TVUXCheckBox* CB35 = nullptr;
    TVUXCheckBox* CB30 = nullptr;
    TVUXCheckBox* CB5 = nullptr;
    TVUXCheckBox* CB28 = nullptr;
    TVUXCheckBox* CB1 = nullptr;
    TVUXCheckBox* CB3 = nullptr;
    TVUXCheckBox* CB4 = nullptr;
    TVUXGroupBox* C3 = nullptr;
    TVUXCheckBox* CB42 = nullptr;
    TVUXCheckBox* CB38 = nullptr;
    TVUXCheckBox* CB39 = nullptr;
    TVUXLabel* AlphaBlendLabel = nullptr;
    // The opacity in percent, drawn inverted: to the right is more transparent.
    TVUXSlider* AlphaBlendSlider = nullptr;

protected:
    void DoLoadConfig() override;
};
