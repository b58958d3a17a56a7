#pragma once
// The user-level playlist commands the player's windows share: creating and renaming playlists
// with a name prompt (the skinned input dialog), the confirmation box that lists items, the
// "send to playlist" menu, adding files, folders and playlist files through the system's
// dialogs, and the commands' options (kept in "Playlist.Manager").
//
// The name prompt and the folder chooser are replaceable procedures (the input dialog and the
// folder browser by default), so that callers which must not block can answer them.
//
// Threading: main thread only.

#include "platform/rtl/Delegates.h"
#include "platform/rtl/System.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <memory>

class TComponent;
class TMenuItem;
class TObject;
class TVUXFileDialog;
class TVUXIniFile;
class TVUXShellTreePaths;
class TVUXStringList;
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

// --- Names ----------------------------------------------------------------------------------

// Asks for a playlist name (the text to edit in, the edited text out); false when cancelled.
using TZOLVPlaylistNamePrompt =
    std::function<bool(const UnicodeString& caption, UnicodeString& name, TComponent* owner)>;
// The input dialog by default; returns the previous prompt, nil restores the default.
TZOLVPlaylistNamePrompt PlaylistToolsSetNamePrompt(TZOLVPlaylistNamePrompt prompt);

// The automatic name ("Pls at hh-mm-ss"), edited in the input dialog when asked (title message
// 1, prompt message 2); false when the user cancelled.
bool GetNewPlaylistName(UnicodeString& name, bool prompt, TComponent* owner = nullptr);
// Asks for the name (PromptForNewPlaylistName) and makes and activates a playlist of it.
bool StorageCreateNew(TZOLVPlaylistStorage*& playlist, TComponent* owner = nullptr);
// The input dialog (title message 9) over the playlist's name; on OK the playlist takes it.
bool StorageRename(TZOLVPlaylistStorage* playlist, TComponent* owner = nullptr);
// The dialog alone, over the given name.
bool StorageRename(UnicodeString& name, TComponent* owner = nullptr);

// --- Confirmation -------------------------------------------------------------------------

// The box's text: message 4, then "<position>. <name>" per item (the file-name part of its real
// file): the first three, "..." when there are more than four, and the last one when there are
// more than three.
UnicodeString StorageRemovePromptText(const TVUXStringList* items);
// OK and Cancel, captioned with the owner window's text; the focus is put back afterwards.
// False at once for an empty list; true when OK was pressed.
bool StorageRemovePrompt(HWND ownerWindow, const TVUXStringList* items);

// --- Menus and sending --------------------------------------------------------------------

// The menu item's children: "new playlist" (tag 0), a separator, then one item per open
// playlist other than the current one, tagged with the playlist; read-only ones are disabled
// and marked. The item is enabled when it has children.
void SendFilesToBuildMenu(TMenuItem* menu, TZOLVPlaylistStorage* current, const UnicodeString& newCaption,
                          TNotifyEvent onClick);
// The files go, as given, to the playlist while it is open, else to a playlist of a new name
// (found or made, not activated).
void SendFilesToNewPlaylist(TZOLVPlaylistStorage* playlist, TVUXStringList* files);

// --- Adding -------------------------------------------------------------------------------

// The one shared file dialog: false while one exists.
bool FileDialogCreate(const UnicodeString& initialFolder, const UnicodeString& filter, bool multiSelect,
                      TVUXFileDialog*& dialog);
void FileDialogFree(TVUXFileDialog*& dialog);
bool FileDialogExists();

// Kind 0: the playlist of a new name, created when missing, cleared and activated (nil when
// the name was cancelled); 2: "Default", the same way; otherwise the given playlist while it is
// open, else the active one.
TZOLVPlaylistStorage* PrepareTargetPlaylist(TZOLVPlaylistStorage* playlist, Integer kind, bool prompt,
                                            TComponent* owner = nullptr);

// The chosen files go to the target; the folder becomes theirs.
void AddFilesToPlaylist(const UnicodeString& filter, bool autoPlay, bool activate, HWND ownerWindow,
                        UnicodeString& folder, Integer targetKind);

// The folder chooser: the folders chosen (each with its recursion) from the start folder, and
// the recursive check (it comes in checked); false when cancelled.
using TZOLVPlaylistFolderChooser =
    std::function<bool(const UnicodeString& caption, const UnicodeString& folder, TVUXShellTreePaths& paths,
                       bool& recursive, HWND ownerWindow)>;
// The folder browser by default; returns the previous chooser, nil restores the default.
TZOLVPlaylistFolderChooser PlaylistToolsSetFolderChooser(TZOLVPlaylistFolderChooser chooser);
// The chosen folders, sorted, go to the target with their recursion and the known audio and
// compact-disk extensions; the folder becomes the first chosen one.
void AddFoldersToPlaylist(const UnicodeString& caption, bool autoPlay, bool activate, bool prompt,
                          HWND ownerWindow, UnicodeString& folder, Integer targetKind);
void AddFoldersToPlaylist(const UnicodeString& caption, bool autoPlay, bool activate, HWND ownerWindow,
                          UnicodeString& folder, Integer targetKind);

// Each chosen playlist file is opened (only the first activated, when asked); with auto play a
// playlist mirroring the first file starts at its first entry.
void AddPlaylists(const UnicodeString& filter, bool autoPlay, bool activateFirst, UnicodeString& folder,
                  HWND ownerWindow);
