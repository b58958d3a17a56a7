#pragma once
// The system page of the options dialog: the process priority, keeping the desktop from locking
// while playing, starting with the session, the program by name on the user's PATH, and the main
// window's taskbar button with the file text and the progress on the launcher entry. The desktop
// has no file-manager context menu of ours and no AutoPlay handlers, so the page offers neither;
// the taskbar button's overlay icon and progress colour have no counterpart either.
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"

class TZOLVOptionsFrameSystem : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFrameSystem, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFrameSystem(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameSystem"; }
    void SaveConfig() override;
    void UpdateStates() override;

    TVUXCategory* C1 = nullptr;
    TVUXLabel* L1 = nullptr;
    // 0 high, 1 normal, 2 idle; drawn inverted over a white-to-orange gradient.
    TVUXSlider* tsPriority = nullptr;
    TVUXLabel* L2 = nullptr;
    TVUXLabel* L3 = nullptr;
    TVUXCheckBox* CB18 = nullptr;
    TVUXCheckBox* CB60 = nullptr;
    TVUXCheckBox* CB40 = nullptr;
    TVUXGroupBox* GB2 = nullptr;
    TVUXCheckBox* CB2 = nullptr;
    TVUXCheckBox* CB3 = nullptr;
    TVUXCheckBox* CB4 = nullptr;
    TVUXCheckBox* CB7 = nullptr;
    TVUXValidationLabel* L4 = nullptr;

protected:
    void DoLoadConfig() override;

private:
    void PriorityDrawBackground(TObject* sender, TCanvas* canvas, const TRect& r, bool& handled);
    Integer loadedPriority_ = 1;
};
