#include "shared/playlists/ZOLV.Playlists.Tools.h"

#include "runtime/foundation/VUX.INI.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"

namespace {
const UnicodeString kToolsSection = u"Playlist.Manager";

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
    s.PromptForNewPlaylistName =
        ini->ReadBool(kToolsSection, u"PromptToNewPlaylistName", d.PromptForNewPlaylistName);
    s.SortPatterns = ini->ReadString(kToolsSection, u"SortPatterns", d.SortPatterns);
}

void PlaylistToolsConfigSave(TVUXIniFile* ini) {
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
