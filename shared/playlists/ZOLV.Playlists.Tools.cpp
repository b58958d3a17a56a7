#include "shared/playlists/ZOLV.Playlists.Tools.h"

#include "runtime/foundation/VUX.INI.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"

namespace {
const UnicodeString Section = u"Playlist.Manager";

TZOLVPlaylistNamePrompt& NamePrompt() {
    static TZOLVPlaylistNamePrompt prompt;
    return prompt;
}
} // namespace

TZOLVPlaylistToolsSettings& PlaylistTools() {
    static TZOLVPlaylistToolsSettings settings;
    return settings;
}

void PlaylistToolsConfigLoad(TVUXIniFile* ini) {
    TZOLVPlaylistToolsSettings& s = PlaylistTools();
    const TZOLVPlaylistToolsSettings d;
    s.ActionOnFilesImport = ini->ReadInteger(Section, u"ActionOnFilesImport", d.ActionOnFilesImport);
    s.ActionOnFilesOpen = ini->ReadInteger(Section, u"ActionOnFilesOpen", d.ActionOnFilesOpen);
    s.AutoPlayAfterAdd = ini->ReadBool(Section, u"AutoPlayAfterAdd", d.AutoPlayAfterAdd);
    s.AutoPlayAfterImport = ini->ReadBool(Section, u"AutoPlayAfterImport", d.AutoPlayAfterImport);
    s.AutoPlayAfterOpen = ini->ReadBool(Section, u"AutoPlayAfterOpen", d.AutoPlayAfterOpen);
    s.CloseTabByDblClick = ini->ReadBool(Section, u"CloseTabByDblClick", d.CloseTabByDblClick);
    s.DragDropDefaultAction = ini->ReadInteger(Section, u"DragDropDefaultAction", d.DragDropDefaultAction);
    s.DragDropShowConfirmation =
        ini->ReadBool(Section, u"DragDropShowConfirmation", d.DragDropShowConfirmation);
    s.ImportToCurrentWhenSingleFile =
        ini->ReadBool(Section, u"ImportToCurrentWhenSingleFile", d.ImportToCurrentWhenSingleFile);
    s.OpenBookmarksInSeparatePlaylist =
        ini->ReadBool(Section, u"OpenBookmarksInSeparatePlaylist", d.OpenBookmarksInSeparatePlaylist);
    s.PromptForNewPlaylistName =
        ini->ReadBool(Section, u"PromptToNewPlaylistName", d.PromptForNewPlaylistName);
    s.SortPatterns = ini->ReadString(Section, u"SortPatterns", d.SortPatterns);
}

void PlaylistToolsConfigSave(TVUXIniFile* ini) {
    const TZOLVPlaylistToolsSettings& s = PlaylistTools();
    ini->WriteInteger(Section, u"ActionOnFilesImport", s.ActionOnFilesImport);
    ini->WriteInteger(Section, u"ActionOnFilesOpen", s.ActionOnFilesOpen);
    ini->WriteBool(Section, u"AutoPlayAfterAdd", s.AutoPlayAfterAdd);
    ini->WriteBool(Section, u"AutoPlayAfterImport", s.AutoPlayAfterImport);
    ini->WriteBool(Section, u"AutoPlayAfterOpen", s.AutoPlayAfterOpen);
    ini->WriteBool(Section, u"CloseTabByDblClick", s.CloseTabByDblClick);
    ini->WriteInteger(Section, u"DragDropDefaultAction", s.DragDropDefaultAction);
    ini->WriteBool(Section, u"DragDropShowConfirmation", s.DragDropShowConfirmation);
    ini->WriteBool(Section, u"ImportToCurrentWhenSingleFile", s.ImportToCurrentWhenSingleFile);
    ini->WriteBool(Section, u"OpenBookmarksInSeparatePlaylist", s.OpenBookmarksInSeparatePlaylist);
    ini->WriteBool(Section, u"PromptToNewPlaylistName", s.PromptForNewPlaylistName);
    ini->WriteString(Section, u"SortPatterns", s.SortPatterns);
}

TZOLVPlaylistNamePrompt PlaylistToolsSetNamePrompt(TZOLVPlaylistNamePrompt prompt) {
    std::swap(NamePrompt(), prompt);
    return prompt;
}

bool GetNewPlaylistName(UnicodeString& name, bool prompt) {
    name = TZOLVPlaylistStorage::GenerateAutomaticName();
    if (!prompt || !NamePrompt()) return true;
    return NamePrompt()(name);
}

TZOLVPlaylistStorage* PrepareTargetPlaylist(TZOLVPlaylistStorage* playlist, Integer kind, bool prompt) {
    TZOLVPlaylistController* controller = PlaylistController();
    switch (kind) {
    case ptkNewPlaylist: {
        UnicodeString name;
        if (!GetNewPlaylistName(name, prompt)) return nullptr;
        return controller->GetStorage(name, true, true, true);
    }
    case ptkDefaultPlaylist:
        return controller->GetStorageDefault(true, true, true);
    default:
        return controller->IsValid(playlist) ? playlist : controller->GetActiveStorage();
    }
}
