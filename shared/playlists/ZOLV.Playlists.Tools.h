#pragma once
// The user-level playlist commands' options (kept in "Playlist.Manager") and the choice of the
// playlist that files opened by the user go to. The name prompt goes through a replaceable
// procedure: until the class library's input dialog exists, the automatic name is taken as it
// is.
//
// Threading: main thread only.

#include "platform/rtl/System.h"

#include <functional>

class TVUXIniFile;
class TZOLVPlaylistStorage;

// Target kinds of the commands that add files.
enum TZOLVPlaylistTargetKind : Integer { ptkNewPlaylist = 0, ptkCurrentPlaylist = 1, ptkDefaultPlaylist = 2 };

struct TZOLVPlaylistToolsSettings {
    Integer ActionOnFilesImport = 2;
    Integer ActionOnFilesOpen = ptkNewPlaylist;
    bool AutoPlayAfterAdd = false;
    bool AutoPlayAfterImport = true;
    bool AutoPlayAfterOpen = true;
    bool CloseTabByDblClick = false;
    Integer DragDropDefaultAction = 0;
    bool DragDropShowConfirmation = true;
    bool ImportToCurrentWhenSingleFile = false;
    bool OpenBookmarksInSeparatePlaylist = false;
    bool PromptForNewPlaylistName = true;
    UnicodeString SortPatterns = u"<Artist - Title> %R - %T|<Creation Date> %dc|<Track #> %tn|<Mark> %M";
};

// The module's settings.
TZOLVPlaylistToolsSettings& PlaylistTools();
void PlaylistToolsConfigLoad(TVUXIniFile* ini);
// Every key is written.
void PlaylistToolsConfigSave(TVUXIniFile* ini);

// Asks for a playlist name (the text to edit in, the edited text out); false when cancelled.
using TZOLVPlaylistNamePrompt = std::function<bool(UnicodeString& name)>;
// Returns the previous prompt; nil restores the default (which accepts the name as it is).
TZOLVPlaylistNamePrompt PlaylistToolsSetNamePrompt(TZOLVPlaylistNamePrompt prompt);

// The automatic name ("Pls at hh-mm-ss"), edited through the prompt when asked; false when the
// user cancelled.
bool GetNewPlaylistName(UnicodeString& name, bool prompt);
// Kind 0: the playlist of a new name, created when missing, cleared and activated (nil when
// the name was cancelled); 2: "Default", the same way; otherwise the given playlist while it is
// open, else the active one.
TZOLVPlaylistStorage* PrepareTargetPlaylist(TZOLVPlaylistStorage* playlist, Integer kind, bool prompt);
