/*
 * Carries out the playlist commands shared by the player's windows, from a question to the user
 * down to calls on the playlist controller. An adding command first collects names through a
 * dialog or the folder chooser, then settles the target playlist, then adds, and a refusal at
 * either of the first two steps ends it with nothing added. The settings, the name prompt, the
 * folder chooser and the one file dialog are function-local statics handed out by reference, so a
 * change made through one caller is seen by the next. Playlist pointers that arrive from outside
 * are checked with the controller's IsValid before they are used.
 */
#include "shared/playlists/ZOLV.Playlists.Tools.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/MessageBox.h"
#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.ShellBrowseDialog.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.FileManager.Extensions.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"
#include "shared/playlists/ZOLV.Playlists.Strs.h"

#include <vector>

namespace {
const UnicodeString kToolsSection = u"Playlist.Manager";

// The text is looked up on each call and not kept here, so a prompt opened after a change of
// language asks for its messages anew. The number is the key within the MSG section.
UnicodeString ToolsMsg(Integer number, const char16_t* fallback) {
    return LangGet(u"MSG", IntToStr(number), fallback);
}

bool InputDialogPrompt(const UnicodeString& caption, UnicodeString& name, TComponent* owner) {
    return WideInputQuery(caption, ToolsMsg(2, u"Playlist name:"), name, owner);
}

TZOLVPlaylistNamePrompt& NamePrompt() {
    // Built on first use and returned by reference, which lets PlaylistToolsSetNamePrompt swap the
    // stored procedure in place.
    static TZOLVPlaylistNamePrompt prompt = InputDialogPrompt;
    return prompt;
}

// The control library's folder browser: several folders, each with its recursion, or a typed
// path.
bool BrowseFolders(const UnicodeString&, const UnicodeString& folder, TVUXShellTreePaths& paths,
                   bool& recursive, HWND ownerWindow) {
    // The start folder and the in-out recursion flag pass straight through. The caption parameter
    // has no name because this browser is not given it; it is part of the signature for the sake
    // of replacement choosers.
    return acShellSelectPath(folder, &paths, recursive, ownerWindow,
                             {ssoRecursive, ssoMultiPath, ssoCustomPath});
}

TZOLVPlaylistFolderChooser& FolderChooser() {
    static TZOLVPlaylistFolderChooser chooser = BrowseFolders;
    return chooser;
}

// The one shared file dialog (main thread).
TVUXFileDialog*& SharedFileDialog() {
    // Null means that no dialog exists. The reference to the pointer lets FileDialogCreate fill
    // the slot and FileDialogFree empty it.
    static TVUXFileDialog* dialog = nullptr;
    return dialog;
}

UnicodeString NewPlaylistCaption() {
    return ToolsMsg(1, u"New playlist");
}

// The folder of the chosen files, with its trailing delimiter.
UnicodeString ChosenFolder(TVUXStringList* files) {
    // The first name decides for the whole selection; an empty list gives an empty folder.
    return files->GetCount() > 0 ? WideExtractFilePath(files->GetString(0)) : UnicodeString();
}

} // namespace

TZOLVPlaylistToolsSettings& PlaylistTools() {
    static TZOLVPlaylistToolsSettings settings;
    return settings;
}

void PlaylistToolsConfigLoad(TVUXIniFile* ini) {
    TZOLVPlaylistToolsSettings& s = PlaylistTools();
    // A freshly built settings object supplies the fallbacks, so a missing key resets its field to
    // the default in the struct instead of keeping the value currently in memory.
    const TZOLVPlaylistToolsSettings d;
    s.ActionOnFilesImport = ini->ReadInteger(kToolsSection, u"ActionOnFilesImport", d.ActionOnFilesImport);
    s.ActionOnFilesOpen = ini->ReadInteger(kToolsSection, u"ActionOnFilesOpen", d.ActionOnFilesOpen);
    s.AutoPlayAfterAdd = ini->ReadBool(kToolsSection, u"AutoPlayAfterAdd", d.AutoPlayAfterAdd);
    s.AutoPlayAfterImport = ini->ReadBool(kToolsSection, u"AutoPlayAfterImport", d.AutoPlayAfterImport);
    s.AutoPlayAfterOpen = ini->ReadBool(kToolsSection, u"AutoPlayAfterOpen", d.AutoPlayAfterOpen);
    s.CloseTabByDblClick = ini->ReadBool(kToolsSection, u"CloseTabByDblClick", d.CloseTabByDblClick);
    s.DragDropDefaultAction =
        ini->ReadInteger(kToolsSection, u"DragDropDefaultAction", d.DragDropDefaultAction);
    s.DragDropShowConfirmation =
        ini->ReadBool(kToolsSection, u"DragDropShowConfirmation", d.DragDropShowConfirmation);
    s.ImportToCurrentWhenSingleFile =
        ini->ReadBool(kToolsSection, u"ImportToCurrentWhenSingleFile", d.ImportToCurrentWhenSingleFile);
    s.OpenBookmarksInSeparatePlaylist =
        ini->ReadBool(kToolsSection, u"OpenBookmarksInSeparatePlaylist", d.OpenBookmarksInSeparatePlaylist);
    // The key says "To" where the field says "For". PlaylistToolsConfigSave uses the same
    // spelling, and changing one side alone would lose the stored choice.
    s.PromptForNewPlaylistName =
        ini->ReadBool(kToolsSection, u"PromptToNewPlaylistName", d.PromptForNewPlaylistName);
    s.SortPatterns = ini->ReadString(kToolsSection, u"SortPatterns", d.SortPatterns);
}

void PlaylistToolsConfigSave(TVUXIniFile* ini) {
    // Each key and its value type must match the read in PlaylistToolsConfigLoad; a new setting
    // needs a line in both functions.
    const TZOLVPlaylistToolsSettings& s = PlaylistTools();
    ini->WriteInteger(kToolsSection, u"ActionOnFilesImport", s.ActionOnFilesImport);
    ini->WriteInteger(kToolsSection, u"ActionOnFilesOpen", s.ActionOnFilesOpen);
    ini->WriteBool(kToolsSection, u"AutoPlayAfterAdd", s.AutoPlayAfterAdd);
    ini->WriteBool(kToolsSection, u"AutoPlayAfterImport", s.AutoPlayAfterImport);
    ini->WriteBool(kToolsSection, u"AutoPlayAfterOpen", s.AutoPlayAfterOpen);
    ini->WriteBool(kToolsSection, u"CloseTabByDblClick", s.CloseTabByDblClick);
    ini->WriteInteger(kToolsSection, u"DragDropDefaultAction", s.DragDropDefaultAction);
    ini->WriteBool(kToolsSection, u"DragDropShowConfirmation", s.DragDropShowConfirmation);
    ini->WriteBool(kToolsSection, u"ImportToCurrentWhenSingleFile", s.ImportToCurrentWhenSingleFile);
    ini->WriteBool(kToolsSection, u"OpenBookmarksInSeparatePlaylist", s.OpenBookmarksInSeparatePlaylist);
    ini->WriteBool(kToolsSection, u"PromptToNewPlaylistName", s.PromptForNewPlaylistName);
    ini->WriteString(kToolsSection, u"SortPatterns", s.SortPatterns);
}

// --- Names ----------------------------------------------------------------------------------

TZOLVPlaylistNamePrompt PlaylistToolsSetNamePrompt(TZOLVPlaylistNamePrompt prompt) {
    // An empty function would throw when called, so it is replaced by the default before it is
    // stored. After the swap the parameter holds the former prompt, which a caller can hand back
    // later to restore it.
    if (!prompt) prompt = InputDialogPrompt;
    std::swap(NamePrompt(), prompt);
    return prompt;
}

bool GetNewPlaylistName(UnicodeString& name, bool prompt, TComponent* owner) {
    // Whatever the caller passed in name is overwritten, and the automatic name stays there even
    // after a cancel, so the result and not the text tells whether to go on.
    name = TZOLVPlaylistStorage::GenerateAutomaticName();
    if (!prompt) return true;
    return NamePrompt()(NewPlaylistCaption(), name, owner);
}

bool StorageCreateNew(TZOLVPlaylistStorage*& playlist, TComponent* owner) {
    // Cleared first, so the caller gets null both on a cancelled name and when the controller
    // makes no playlist.
    playlist = nullptr;
    UnicodeString name;
    if (!GetNewPlaylistName(name, PlaylistTools().PromptForNewPlaylistName, owner)) return false;
    playlist = PlaylistController()->AddStorage(name, true);
    return playlist != nullptr;
}

bool StorageRename(UnicodeString& name, TComponent* owner) {
    return NamePrompt()(ToolsMsg(9, u"Rename playlist"), name, owner);
}

bool StorageRename(TZOLVPlaylistStorage* playlist, TComponent* owner) {
    // The controller is asked before the first dereference, as the pointer may belong to a
    // playlist that has been closed.
    if (!playlist || !PlaylistController()->IsValid(playlist)) return false;
    // The dialog edits this local string, so a cancel leaves the playlist's own name untouched.
    UnicodeString name = playlist->GetName();
    if (!StorageRename(name, owner)) return false;
    playlist->SetName(name);
    return true;
}

// --- Confirmation -------------------------------------------------------------------------

UnicodeString StorageRemovePromptText(const TVUXStringList* items) {
    UnicodeString text = ToolsMsg(4, u"Do you want to continue with these items?");
    const Integer count = items ? items->GetCount() : 0;
    // Positions are shown from 1 while the list counts from 0. The name is that of the audio
    // source behind the entry, without its folder.
    auto line = [&](Integer i) {
        text += u"\n" + IntToStr(Int64(i + 1)) + u". " +
                WideExtractFileName(zolvpls::GetAudioSource(items->GetString(i)));
    };
    // With 4 items the loop writes 1 to 3 and the last line adds 4, with no dots since nothing is
    // left out. With 7 items the text shows 1, 2, 3, the dots and then 7.
    for (Integer i = 0; i < std::min<Integer>(count, 3); ++i)
        line(i);
    if (count > 4) text += u"\n...";
    if (count > 3) line(count - 1);
    return text;
}

bool StorageRemovePrompt(HWND ownerWindow, const TVUXStringList* items) {
    if (!items || items->GetCount() == 0) return false;
    // Zero-filled, so without an owner window the caption is an empty string. A longer window
    // title is cut to 511 characters and the terminator.
    char16_t caption[512] = {};
    if (ownerWindow) GetWindowTextW(ownerWindow, caption, 512);
    const UnicodeString text = StorageRemovePromptText(items);
    const HWND focus = GetFocus();
    // OK and Cancel, information icon, system-modal.
    const int answer =
        MessageBoxW(ownerWindow, text.c_str(), caption, MB_OKCANCEL | MB_ICONINFORMATION | MB_SYSTEMMODAL);
    // The window that had the focus may have been destroyed while the box was open, hence the
    // check.
    if (focus && IsWindow(focus)) SetFocus(focus);
    return answer == IDOK;
}

// --- Menus and sending --------------------------------------------------------------------

void SendFilesToBuildMenu(TMenuItem* menu, TZOLVPlaylistStorage* current, const UnicodeString& newCaption,
                          TNotifyEvent onClick) {
    if (!menu) return;
    // Tags hold raw playlist pointers, so items from an earlier build are dropped before the list
    // is made again from the playlists open now.
    menu->Clear();
    auto add = [&](const UnicodeString& caption, NativeInt tag) {
        auto* item = new TMenuItem(menu);
        item->SetCaption(caption);
        item->SetTag(tag);
        item->OnClick = onClick;
        menu->Add(item);
        return item;
    };
    add(newCaption, 0);
    // The separator shares tag 0 with the "new playlist" item. Taking its handler away keeps it
    // from being handled as a request for a new playlist.
    add(cLineCaption, 0)->OnClick = nullptr;
    TZOLVPlaylistController* controller = PlaylistController();
    for (Integer i = 0; i < controller->GetStorageCount(); ++i) {
        TZOLVPlaylistStorage* playlist = controller->GetStorageItem(i);
        // A null current matches no playlist, so in that case all open ones are listed.
        if (playlist == current) continue;
        UnicodeString caption = playlist->GetName();
        if (playlist->GetReadOnly()) caption += u" [" + LangPlaylistLocked + u"]";
        add(caption, reinterpret_cast<NativeInt>(playlist))->SetEnabled(!playlist->GetReadOnly());
    }
    menu->SetEnabled(menu->Count() > 0);
}

void SendFilesToNewPlaylist(TZOLVPlaylistStorage* playlist, TVUXStringList* files) {
    TZOLVPlaylistController* controller = PlaylistController();
    // A menu tag can outlive its playlist. A closed one is treated like tag 0, and both lead to a
    // playlist of a new name.
    if (!controller->IsValid(playlist)) playlist = nullptr;
    if (!playlist) {
        UnicodeString name;
        if (!GetNewPlaylistName(name, PlaylistTools().PromptForNewPlaylistName)) return;
        playlist = controller->GetStorage(name, false, false, true);
        if (!playlist) return;
    }
    playlist->AddNoExpand(files, 0, -1);
}

// --- Adding -------------------------------------------------------------------------------

bool FileDialogCreate(const UnicodeString& initialFolder, const UnicodeString& filter, bool multiSelect,
                      TVUXFileDialog*& dialog) {
    // A refused caller is left with null and not with the dialog somebody else is using, so a
    // later FileDialogFree on its variable does no harm.
    dialog = nullptr;
    if (SharedFileDialog()) return false;
    dialog = new TVUXFileDialog(nullptr);
    dialog->SetInitialDir(initialFolder);
    dialog->SetFilter(filter);
    TVUXFileDialogOptions options{ofOverwritePrompt, ofHideReadOnly, ofPathMustExist, ofFileMustExist,
                                  ofEnableSizing};
    if (multiSelect) options.Include(ofAllowMultiSelect);
    dialog->SetOptions(options);
    SharedFileDialog() = dialog;
    return true;
}

void FileDialogFree(TVUXFileDialog*& dialog) {
    // The slot is emptied only for the dialog it holds, and before the deletion, so
    // FileDialogExists reports false afterwards and the next FileDialogCreate succeeds.
    if (dialog && dialog == SharedFileDialog()) SharedFileDialog() = nullptr;
    delete dialog;
    dialog = nullptr;
}

bool FileDialogExists() {
    return SharedFileDialog() != nullptr;
}

TZOLVPlaylistStorage* PrepareTargetPlaylist(TZOLVPlaylistStorage* playlist, Integer kind, bool prompt,
                                            TComponent* owner) {
    TZOLVPlaylistController* controller = PlaylistController();
    // The prompt flag and owner matter for a new playlist alone. Callers must expect null, for
    // example after a cancelled name.
    switch (kind) {
    case ptkNewPlaylist: {
        UnicodeString name;
        if (!GetNewPlaylistName(name, prompt, owner)) return nullptr;
        return controller->GetStorage(name, true, true, true);
    }
    case ptkDefaultPlaylist:
        return controller->GetStorageDefault(true, true, true);
    // Kind 1 lands here, and so does a number outside the enum: 7 from a settings file, say, acts
    // like the current playlist.
    default:
        return controller->IsValid(playlist) ? playlist : controller->GetActiveStorage();
    }
}

namespace {

// Runs the shared dialog; the chosen files, or none when it was cancelled or already open.
std::unique_ptr<TVUXStringList> ChooseFiles(const UnicodeString& filter, HWND ownerWindow,
                                            UnicodeString& folder) {
    TVUXFileDialog* dialog = nullptr;
    if (!FileDialogCreate(folder, filter, true, dialog)) return nullptr;
    // Frees the dialog on each return below. It is set up after FileDialogCreate has succeeded, so
    // a refused call does not touch a dialog already open.
    struct Free {
        TVUXFileDialog*& d;
        ~Free() { FileDialogFree(d); }
    } free{dialog};
    if (!dialog->Execute(false, ownerWindow) || dialog->Files()->GetCount() == 0) return nullptr;
    // The names move to a list of their own because the guard deletes the dialog, and its Files
    // list with it, on return. The caller's folder changes only on this successful path.
    auto files = std::make_unique<TVUXStringList>();
    files->Append(dialog->Files());
    folder = ChosenFolder(files.get());
    return files;
}

void AddToTarget(TVUXStringList* files, bool autoPlay, bool activate, Integer targetKind, bool prompt,
                 TZOLVPlaylistStorageAddingOptions options, TZOLVFileManagerExpandAttributes* attributes) {
    TZOLVPlaylistController* controller = PlaylistController();
    TZOLVPlaylistStorage* target = PrepareTargetPlaylist(controller->GetActiveStorage(), targetKind, prompt);
    if (!target) return;
    // Playback is requested through the options of the add itself, so it needs no separate call
    // afterwards.
    if (autoPlay) options |= psaoStartPlayback;
    const bool added =
        attributes ? target->Add(files, options, -1, attributes) : target->Add(files, options, -1);
    // Activation waits for Add to report success; a failed add does not switch to the target here.
    if (added && activate) controller->SetActiveStorage(target);
}

} // namespace

void AddFilesToPlaylist(const UnicodeString& filter, bool autoPlay, bool activate, HWND ownerWindow,
                        UnicodeString& folder, Integer targetKind) {
    // The folder is updated before the target is chosen, so it keeps the new value even if the
    // user then cancels the playlist name.
    std::unique_ptr<TVUXStringList> files = ChooseFiles(filter, ownerWindow, folder);
    if (!files) return;
    AddToTarget(files.get(), autoPlay, activate, targetKind, PlaylistTools().PromptForNewPlaylistName, 0,
                nullptr);
}

TZOLVPlaylistFolderChooser PlaylistToolsSetFolderChooser(TZOLVPlaylistFolderChooser chooser) {
    if (!chooser) chooser = BrowseFolders;
    std::swap(FolderChooser(), chooser);
    return chooser;
}

void AddFoldersToPlaylist(const UnicodeString& caption, bool autoPlay, bool activate, bool prompt,
                          HWND ownerWindow, UnicodeString& folder, Integer targetKind) {
    TVUXShellTreePaths paths;
    bool recursive = true;
    // An accepted dialog with no folder counts as a cancel, which also guarantees that path 0
    // exists for the next line.
    if (!FolderChooser()(caption, folder, paths, recursive, ownerWindow) || paths.GetCount() == 0) return;
    folder = WideIncludeTrailingPathDelimiter(paths.GetPath(0));
    TZOLVFileManagerExpandAttributes attributes;
    attributes.Add(u"SortChildren", Variant(true));
    // Both lists are filled in the same order. Choosing C:\Music with subfolders and D:\Live
    // without gives the pairs (C:\Music, true) and (D:\Live, false) here, and the two bare paths
    // in names. The names are the items to add; the pairs carry each folder's own recursion to the
    // expansion.
    std::vector<std::pair<UnicodeString, bool>> folders;
    TVUXStringList names;
    for (Integer i = 0; i < paths.GetCount(); ++i) {
        folders.emplace_back(paths.GetPath(i), paths.GetRecursive(i));
        names.Add(paths.GetPath(i));
    }
    attributes.Add(folders, recursive, UnicodeString());
    AddToTarget(&names, autoPlay, activate, targetKind, prompt, psaoSortItems, &attributes);
}

void AddFoldersToPlaylist(const UnicodeString& caption, bool autoPlay, bool activate, HWND ownerWindow,
                          UnicodeString& folder, Integer targetKind) {
    AddFoldersToPlaylist(caption, autoPlay, activate, PlaylistTools().PromptForNewPlaylistName, ownerWindow,
                         folder, targetKind);
}

void AddPlaylists(const UnicodeString& filter, bool autoPlay, bool activateFirst, UnicodeString& folder,
                  HWND ownerWindow) {
    std::unique_ptr<TVUXStringList> files = ChooseFiles(filter, ownerWindow, folder);
    if (!files) return;
    TZOLVPlaylistController* controller = PlaylistController();
    TZOLVPlaylistStorage* first = nullptr;
    for (Integer i = 0; i < files->GetCount(); ++i) {
        TZOLVPlaylistStorage* opened =
            controller->AddStorageFromFile(files->GetString(i), activateFirst && i == 0);
        // If the first file fails to open, this is null and nothing is played, even when later
        // files open.
        if (i == 0) first = opened;
    }
    // The playlist the first file opened (a new one, or the one mirroring it, reloaded).
    if (!autoPlay || !controller->IsValid(first)) return;
    // The count is read after this call, and an empty playlist starts nothing because GetItem(0)
    // needs an entry.
    first->ContentNeeded();
    if (first->GetItemsCount() > 0) controller->DoStartPlayback(first->GetItem(0));
}
