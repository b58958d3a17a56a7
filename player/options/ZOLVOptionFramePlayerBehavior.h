#pragma once
// The playback-behaviour page of the options dialog: what start-up does, repeat or shuffle, the
// jump to the next track, the playlists' playback mode, equalizer presets by file, the player
// state when navigating and stopping when the playing entry is removed.
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"

class TZOLVOptionsFramePlayerBehavior : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFramePlayerBehavior, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFramePlayerBehavior(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFramePlayerBehavior"; }
    void SaveConfig() override;
    void UpdateStates() override;

    TVUXCategory* C1 = nullptr;
    TZOLVOptionsRadioGroup* RG1 = nullptr; // on start: 0 play, 1 the last state, 2 nothing
    TZOLVOptionsRadioGroup* RG3 = nullptr; // 0 neither, 1 repeat, 2 shuffle
    TVUXCheckBox* CB58 = nullptr;
    TZOLVOptionsRadioGroup* RG2 = nullptr; // the playlists' playback mode
    TVUXCheckBox* CB7 = nullptr;
    TVUXCheckBox* CB32 = nullptr;
    TVUXCheckBox* CB48 = nullptr;
    TVUXCheckBox* CB22 = nullptr;

protected:
    void DoLoadConfig() override;
};
