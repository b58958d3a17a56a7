#pragma once
// The visualization page of the options dialog: the visuals provider's smooth stretching, its
// automatic switching with the interval, and the monitor of the full-screen visualization.
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"

class TRUKProviderVisual;

class TZOLVOptionsFrameVisual : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFrameVisual, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFrameVisual(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameVisual"; }
    void SaveConfig() override;
    void UpdateStates() override;
    void LangChange() override;

    // The items of the monitor box: the main window's monitor, then one per monitor in the
    // screen's order.
    static std::vector<UnicodeString> MonitorItems();

    TVUXCategory* C1 = nullptr;
    TVUXCheckBox* CB68 = nullptr;
    TVUXCheckBox* CB71 = nullptr;
    TVUXSpinEdit* seVisChangeTime = nullptr;
    TVUXLabel* L1 = nullptr;
    TVUXComboBox* cbVisualDisplay = nullptr;

protected:
    void DoLoadConfig() override;

private:
    static TRUKProviderVisual* Provider();
    void FillMonitors();
};
