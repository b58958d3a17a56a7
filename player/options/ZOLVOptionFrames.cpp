/*
 * Hands the page classes to the options dialog, grouped into small functions so that the caller
 * can put other pages between the groups. The flag of AddFrame is false for a page at the top
 * level of the menu and true for one below it. Pages are added in the order of the calls, so both
 * the lines within a function and the sequence of the functions matter.
 */
#include "player/options/ZOLVOptionFrames.h"

#include "player/options/ZOLVOptionFrameAddFiles.h"
#include "player/options/ZOLVOptionFrameAlbumArtManager.h"
#include "player/options/ZOLVOptionFrameAssociations.h"
#include "player/options/ZOLVOptionFrameFace.h"
#include "player/options/ZOLVOptionFramePlayer.h"
#include "player/options/ZOLVOptionFramePlayerBehavior.h"
#include "player/options/ZOLVOptionFramePlaylistBehavior.h"
#include "player/options/ZOLVOptionFramePlaylistView.h"
#include "player/options/ZOLVOptionFrameRunningLine.h"
#include "player/options/ZOLVOptionFrameSortTemplates.h"
#include "player/options/ZOLVOptionFrameSystem.h"
#include "player/options/ZOLVOptionFrameTray.h"
#include "player/options/ZOLVOptionFrameVisual.h"

void ZOLVRegisterOptionsFramesPlayer(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFramePlayer>(), false);
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFramePlayerBehavior>(), true);
}

// Adds a nested page and no top-level one, so it has to be called after the group it belongs
// under.
void ZOLVRegisterOptionsFrameAlbumArtManager(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameAlbumArtManager>(), true);
}

void ZOLVRegisterOptionsFramesPlaylists(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFramePlaylistBehavior>(), false);
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameAddFiles>(), true);
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFramePlaylistView>(), true);
}

// Kept apart from the playlist group so that a page can be registered between the playlist view
// and this one.
void ZOLVRegisterOptionsFrameSort(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameSort>(), true);
}

void ZOLVRegisterOptionsFramesSystem(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameSystem>(), false);
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameAssociations>(), true);
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameTray>(), true);
}

void ZOLVRegisterOptionsFrameVisual(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameVisual>(), true);
}

void ZOLVRegisterOptionsFramesInterface(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameFace>(), false);
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameRunningLine>(), true);
}
