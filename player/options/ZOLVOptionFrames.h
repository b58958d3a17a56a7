#pragma once
// The player's option pages, registered with the options dialog at their places in its menu. The
// program calls these in the menu's order, with the other units' pages in between: the sound
// output pages first; the network, radio capture and hotkeys pages after the playback page; the
// track-list page after the playlist view; the plug-ins page before visualization; the skins and
// language pages last.

class TZOLVCustomOptionsDialogFrames;

// Player (top level), playback behaviour.
void ZOLVRegisterOptionsFramesPlayer(TZOLVCustomOptionsDialogFrames* frames);
void ZOLVRegisterOptionsFrameAlbumArtManager(TZOLVCustomOptionsDialogFrames* frames);
// Playlist behaviour (top level), adding files, playlist view.
void ZOLVRegisterOptionsFramesPlaylists(TZOLVCustomOptionsDialogFrames* frames);
void ZOLVRegisterOptionsFrameSort(TZOLVCustomOptionsDialogFrames* frames);
// System (top level), file types, tray.
void ZOLVRegisterOptionsFramesSystem(TZOLVCustomOptionsDialogFrames* frames);
void ZOLVRegisterOptionsFrameVisual(TZOLVCustomOptionsDialogFrames* frames);
// Interface (top level), running line.
void ZOLVRegisterOptionsFramesInterface(TZOLVCustomOptionsDialogFrames* frames);
