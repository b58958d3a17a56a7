#pragma once
// The playlist-view page of the options dialog: the common playlist settings that every playlist
// following the global ones shows (selection information, zoom, the line and group templates,
// grouping and the view switches).
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"

class TZOLVOptionsFramePlaylistView : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFramePlaylistView, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFramePlaylistView(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFramePlaylistView"; }
    void SaveConfig() override;
    void UpdateStates() override;

    // Zoom from the slider's position (0 … 22: 80 % … 300 %) and back.
    static float ZoomOfPosition(Integer position);
    static Integer PositionOfZoom(float zoom);

    TVUXCategory* C1 = nullptr;
    TVUXCheckBox* CB50 = nullptr;
    TVUXLabel* lbZoom = nullptr;
    TVUXSlider* tbZoom = nullptr;
    TVUXLabel* lbZoomCurrent = nullptr;
    TVUXLabel* L1 = nullptr;
    TVUXEdit* edFormatLine1 = nullptr;
    TVUXLabel* L2 = nullptr;
    TVUXEdit* edFormatLine2 = nullptr;
    TVUXLabel* lbTemplate = nullptr;
    TVUXCheckBox* cbShowNumbers = nullptr;
    TVUXCheckBox* cbAbsoluteNumeration = nullptr;
    TVUXCheckBox* cbShowDuration = nullptr;
    TVUXCheckBox* cbShowSwitches = nullptr;
    TVUXCheckBox* cbShow2ndLine = nullptr;
    TVUXCheckBox* cbShowExpandBtns = nullptr;
    TVUXCheckBox* cbShowMarks = nullptr;
    TVUXCheckBox* cbGroupMode = nullptr;
    TVUXEdit* edGroupTemplate = nullptr;
    TVUXLabel* lbGroupTemplate = nullptr;
    TVUXCheckBox* cbMergeGroups = nullptr;

protected:
    void DoLoadConfig() override;

private:
    Integer loadedZoomPosition_ = -1;
};
