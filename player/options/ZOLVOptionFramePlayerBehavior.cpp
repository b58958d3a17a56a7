/*
 * Edits what playback does at start-up, at the end of a track or playlist, and when entries are
 * removed or changed. Most values are read from and written to the playback controller, its player
 * settings and the playlist controller; the start-up action is a global variable. Radio groups
 * carry their setting as the index of the checked box, so the order of the captions must match the
 * stored values.
 */
#include "player/options/ZOLVOptionFramePlayerBehavior.h"

#include "player/app/ZOLV.PlaybackController.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/sound/JEB.Player.h"

ZOLV_CLASS_IMPL(TZOLVOptionsFramePlayerBehavior)

TZOLVOptionsFramePlayerBehavior::TZOLVOptionsFramePlayerBehavior(TComponent* owner)
    : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"Playback");
    C1 = AddCategory(u"C1", u"Playback", 420);
    RG1 = AddRadio(C1, u"RG1", u"When the player starts", TRect(12, 30, 228, 116),
                   {u"Start playing", u"Resume the last state", u"Do nothing"});
    RG3 = AddRadio(C1, u"RG3", u"Order", TRect(240, 30, 458, 116), {u"Play in order", u"Repeat", u"Shuffle"});
    CB58 = AddCheck(C1, u"CB58", u"Jump to the next track at the end of a track", 12, 124);
    RG2 = AddRadio(C1, u"RG2", u"At the end of a playlist", TRect(12, 150, 458, 236),
                   {u"Go on with the next playlist", u"Repeat the playlist", u"Stop"});
    CB7 = AddCheck(C1, u"CB7", u"Repeat playlists of a single file", 24, 242);
    CB32 = AddCheck(C1, u"CB32", u"Load equalizer presets by file automatically", 12, 272);
    CB48 = AddCheck(C1, u"CB48", u"Keep the player state when moving to another track", 12, 296);
    CB22 = AddCheck(C1, u"CB22", u"Stop when the playing entry is removed", 12, 320);
}

void TZOLVOptionsFramePlayerBehavior::DoLoadConfig() {
    TZOLVPlaybackController* c = PlaybackController();
    RG1->SetItemIndex(AutoPlayOnStartAction);
    // Two flags become one index, and repeat is tested first: if both were on, the group would
    // show 1.
    RG3->SetItemIndex(c->GetRepeatMode() ? 1 : c->GetShuffleMode() ? 2 : 0);
    CB58->SetChecked(c->Player().Settings().AutoJumpToNextTrack());
    RG2->SetItemIndex(Integer(PlaylistController()->PlaybackMode));
    CB7->SetChecked(PlaylistController()->RepeatSingleFilePlaylists);
    CB32->SetChecked(c->EqualizerInfo().AutoLoad);
    CB48->SetChecked(c->SavePlayerStateWhenNavigate);
    CB22->SetChecked(c->StopOnRemovePlayingItem);
}

void TZOLVOptionsFramePlayerBehavior::UpdateStates() {
    // CB7 matters only with "Repeat the playlist", index 1. Disabling it leaves its check mark, so
    // SaveConfig still stores the user's choice.
    CB7->SetEnabled(RG2->ItemIndex() == 1);
}

void TZOLVOptionsFramePlayerBehavior::SaveConfig() {
    TZOLVPlaybackController* c = PlaybackController();
    AutoPlayOnStartAction = IndexOr(RG1->ItemIndex(), AutoPlayOnStartAction);
    // One index sets both flags, so at most one is passed as true: 1 gives shuffle off and repeat
    // on, 2 the reverse, 0 turns both off.
    c->SetShuffleMode(RG3->ItemIndex() == 2);
    c->SetRepeatMode(RG3->ItemIndex() == 1);
    c->Player().Settings().SetAutoJumpToNextTrack(CB58->GetChecked());
    // With no box checked the index is -1, which must not be cast to the mode; the controller then
    // keeps the mode it has.
    if (RG2->ItemIndex() >= 0)
        PlaylistController()->PlaybackMode = TZOLVPlaylistPlaybackMode(RG2->ItemIndex());
    PlaylistController()->RepeatSingleFilePlaylists = CB7->GetChecked();
    c->EqualizerInfo().AutoLoad = CB32->GetChecked();
    c->SavePlayerStateWhenNavigate = CB48->GetChecked();
    c->StopOnRemovePlayingItem = CB22->GetChecked();
}
