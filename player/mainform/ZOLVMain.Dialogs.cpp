// The windows the main form's commands, actions and menus open by default: ShowDialog finds the
// dialog's entry in the hooks' Dialogs, so each dialog's unit adds one line here.

#include "player/mainform/ZOLVMain.h"

#include "player/app/ZOLV.PlaybackController.h"
#include "player/app/services/ZOLV.Playlists.TagContainers.h"
#include "player/dialogs/ZOLV.Dialogs.Bookmarks.h"
#include "player/dialogs/ZOLVAdvancedSearch.h"
#include "player/dialogs/ZOLVPlaylistsManager.h"
#include "player/dialogs/ZOLVQueueDialog.h"
#include "player/dialogs/ZOLVSearchNewFiles.h"
#include "player/dialogs/ZOLVTrackListExport.h"
#include "player/effects/ZOLV.Dialogs.DSP.h"
#include "player/effects/ZOLV.Dialogs.Equalizer.h"
#include "player/effects/ZOLV.Providers.DSP.h"
#include "player/popups/ZOLVQuickFileInfo.h"
#include "player/popups/ZOLVTrayControl.h"
#include "player/popups/ZOLVVolumePopup.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLVOptionFrameLang.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/dialogs/ZOLVAbout.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/dialogs/ZOLVSendToDialog.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"
#include "shared/skins/manager/RUK.Manager.Theme.h"
#include "shared/skins/manager/RUK.Manager.h"
#include "shared/skins/options/ZOLVOptionFrameSkins.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <utility>

namespace {
// The last skin package a drop installed: the skins page opens on it.
UnicodeString& InstalledSkin() {
    // Built on the first call and returned by reference, so the drop handler that writes the name
    // and the skins page entry that reads it share one string. Empty means that no installed
    // package is waiting to be shown.
    static UnicodeString name;
    return name;
}

// The active playlist's new files, of its focused group when asked.
void ShowSearchNewFilesOfActive(bool ofGroup) {
    TZOLVPlaylistStorage* active = PlaylistController()->GetActiveStorage();
    // Without an active playlist there is nothing to search, so no window opens.
    if (!active) return;
    TZOLVPlaylistStorageFocusedObjectInfo info;
    active->GetFocusedObjectInfo(info);
    // A null group asks for the whole playlist; the focused group is passed only on request.
    ShowSearchNewFiles(active, ofGroup ? info.FocusedGroup : nullptr);
}
} // namespace

// Assigns the default handlers into the given hooks, replacing what those slots held. The handlers
// look up forms, playlists and managers when they run, not here, so filling the hooks does not
// need the main form to exist.
void ZOLVMainFormDefaultDialogs(TZOLVMainFormHooks& hooks) {
    using D = TZOLVMainFormDialog;
    hooks.ShowDialog = [](D dialog, Integer param) {
        // The table is read from the global hooks at each call, not captured from the parameter,
        // so an entry replaced later takes effect at once.
        const auto& dialogs = ZOLVMainFormHooks().Dialogs;
        const auto it = dialogs.find(dialog);
        // A dialog with no entry, or with an empty one, is silently ignored. The value goes
        // through unchanged, and its meaning belongs to the entry: a page for Options, a group
        // flag for FindNewFiles.
        if (it != dialogs.end() && it->second) it->second(param);
    };
    auto& d = hooks.Dialogs;
    d[D::DSPManager] = [](Integer page) { ShowDSPDialog(page); };
    d[D::EqualizerPresetsLoad] = [](Integer) { ShowEqualizerPresets(ZOLVMainForm()); };
    d[D::EqualizerPresetsSave] = [](Integer) { SaveEqualizerPreset(ZOLVMainForm()); };
    d[D::About] = [](Integer) { ShowAboutDialog(); };
    d[D::Options] = [](Integer page) { ExecuteOptions(page); };
    d[D::SkinsPage] = [](Integer) {
        // The exchange empties the stored name before the dialog runs, so one drop is shown once.
        // After a drop that installs A and then B, the first opening gets B and the next one opens
        // the ordinary skins page.
        if (!InstalledSkin().empty())
            ExecuteInstallSkin(std::exchange(InstalledSkin(), UnicodeString()));
        else
            ExecuteOptions(TZOLVOptionsFrameSkins::ClassFrameID(TZOLVOptionsFrameSkins::ClassId()));
    };
    // Dropped skin packages go into the profile's skins folder (the skins page opens afterwards).
    hooks.InstallSkins = [](TVUXStringList* files) {
        // A null list ends the loop before its count is read. A file that fails does not stop the
        // ones after it.
        for (Integer i = 0; files && i < files->Count(); ++i) {
            const UnicodeString name = files->GetString(i);
            // A later success overwrites an earlier name, while a failure leaves it alone. The
            // error appears only for an existing file with a skin extension, so other files in a
            // mixed drop pass without a message.
            if (RUKSkinManager()->InstallSkin(name))
                InstalledSkin() = name;
            else if (WideIsOurFile(RUKSkinManager()->GetSupportsExts(), name) && WideFileExists(name))
                ShowErrorDialog(u"Can't load skin \"" + WideExtractFileName(name) +
                                u"\": Invalid skin format.");
        }
    };
    // The skins menu: what the skins page lists (profile's and program's folders, the built-in
    // skin first), named as the page names them (the name stored in the package, the file's name
    // when it stores none or cannot be read), the runtime manager's current one checked.
    hooks.ListSkins = [] {
        std::vector<TZOLVMainFormHooks::SkinEntry> skins;
        const UnicodeString current = RUKManager()->SkinFileName();
        TRUKSkinManager* manager = RUKSkinManager();
        manager->Enumerate([&](const UnicodeString& fileName) {
            UnicodeString name;
            // An empty file name has no package to read, so its entry keeps an empty name too, and
            // whoever shows the list must supply the caption.
            if (!fileName.empty()) {
                TRUKSkinDetails details;
                // The details are used only when loading succeeds; otherwise the name stays empty
                // and the fallback below fills it.
                if (manager->LoadSkinDetails(manager->GetFullFileName(fileName), &details))
                    name = WideTrim(details.Name);
                // Trimming comes first, so a stored name of blanks counts as none. A file
                // "Dark.abc" without a usable name is then listed as "Dark".
                if (name.empty()) name = WideChangeFileExt(fileName, UnicodeString());
            }
            // The comparison ignores case and uses the enumerated name, not the expanded one that
            // was needed to read the package.
            skins.push_back({name, fileName, WideSameText(fileName, current)});
        });
        return skins;
    };
    hooks.LoadSkin = [](const UnicodeString& fileName) { RUKManager()->LoadSkin(fileName, true); };
    d[D::SendTo] = [](Integer) {
        // The empty folder makes SendSelectionTo ask for the destination.
        if (TZOLVMainForm* form = ZOLVMainForm()) form->SendSelectionTo(UnicodeString());
    };
    d[D::LanguagesPage] = [](Integer) {
        ExecuteOptions(TZOLVOptionsFrameLang::ClassFrameID(TZOLVOptionsFrameLang::ClassId()));
    };
    d[D::BookmarksManager] = [](Integer) { ShowBookmarksManager(); };
    d[D::BookmarksAddPlaying] = [](Integer) { AddBookmark(true); };
    d[D::QuickTagEditor] = [](Integer) { EditEntryTags(PlaybackController()->CurrentTrackInfo().Item()); };
    d[D::AdvancedSearch] = [](Integer) { ShowAdvancedSearch(); };
    d[D::PlaylistsManager] = [](Integer page) { ShowPlaylistsManager(nullptr, page); };
    d[D::QueueManager] = [](Integer) { ShowQueueManager(); };
    d[D::TrackListExport] = [](Integer) { ExportTrackList(PlaylistController()->GetActiveStorage()); };
    // Only 1 limits the search to the focused group; any other value searches the whole playlist.
    d[D::FindNewFiles] = [](Integer ofGroup) { ShowSearchNewFilesOfActive(ofGroup == 1); };
    hooks.ShowQuickTagEditor = [](const std::vector<TZOLVPlaylistItem*>& entries) {
        EditEntriesTags(entries);
    };
    hooks.AddToBookmarks = [](const std::vector<TZOLVPlaylistItem*>& entries) {
        AddEntriesBookmarks(entries);
    };
    hooks.Part(TZOLVMainFormPart::TrackListExport) = {
        [](TVUXIniFile* ini) { TrackListSettingsLoad(TrackListSettings(), ini); },
        [](TVUXIniFile* ini) { TrackListSettingsSave(TrackListSettings(), ini); }};
    // A function is handed over instead of the style itself, so each call gets the menu style of
    // the theme current at that time.
    SetBookmarkPopupStyleSource([]() -> TVUXStyleMenu* { return RUKManager()->Theme().MenuStyle(); });
    // Adapts the folder selection hook, which fills a list, to a caller that wants one folder. If
    // three are chosen, the first is returned. The flag argument is ignored and left as it was.
    SetPlayerFolderChooser([](UnicodeString& folder, bool*) {
        TVUXStringList folders;
        const auto& select = ZOLVMainFormHooks().SelectFolders;
        // A missing hook, a cancelled choice and an empty list all count as no choice; the count
        // test also protects the First call below.
        if (!select || !select(folder, &folders) || folders.Count() == 0) return false;
        folder = folders.First();
        return true;
    });
    ZOLVMainFormDefaultHelpers(hooks);
}

// What the form's actions ask of the units below it: the line of text, the popups, the tray
// control, the quick search, send-to and an entry's quick information.
void ZOLVMainFormDefaultHelpers(TZOLVMainFormHooks& hooks) {
    hooks.InputText = [](const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& value) {
        return WideInputQuery(caption, prompt, value);
    };
    hooks.ShowVolumePopup = [] {
        if (TZOLVMainForm* form = ZOLVMainForm()) ShowVolumePopup(form->VolumeProvider());
    };
    // Without a tray control the answer is false, and the setter below does nothing.
    hooks.TrayControlVisible = [] { return ZOLVTrayControl() && ZOLVTrayControl()->GetVisible(); };
    hooks.SetTrayControlVisible = [](bool visible) {
        if (TZOLVTrayControl* control = ZOLVTrayControl()) control->SetVisible(visible);
    };
    hooks.QuickSearch = [] {
        if (TZOLVMainForm* form = ZOLVMainForm()) form->PlaylistSearchContinue(true);
    };
    hooks.SendToLastPath = [](const UnicodeString& file) {
        TZOLVMainForm* form = ZOLVMainForm();
        // In the VCL, reading Handle creates the window, so it is read only when one exists;
        // otherwise the call gets no owner window.
        SendToLastPath(file, form && form->HandleAllocated() ? form->Handle() : nullptr);
    };
    // Alt+click on an entry: its quick information at the pointer for two seconds.
    hooks.ShowItemInfo = [](TZOLVPlaylistItem* entry) { ShowQuickFileInfo(entry, true, 2000); };
}

// An empty folder opens the dialog, which can also choose to move the files; a given folder skips
// it, and move stays false.
void TZOLVMainForm::SendSelectionTo(const UnicodeString& folder) {
    TZOLVPlaylistStorage* active = ActivePlaylist();
    if (!active) return;
    TZOLVSendToSettings settings;
    // The last settings are copied, so a cancelled dialog or a folder passed in does not change
    // the remembered ones.
    settings.Assign(SendToHistory()->Settings());
    bool move = false;
    if (folder.empty()) {
        if (!SendToDialog(Handle(), settings, &move)) return;
    } else {
        settings.SetPath(folder);
    }
    TVUXStringList list;
    // Collected after the dialog closes, so a cancel costs no file checks.
    active->GetFiles(&list, TZOLVPlaylistGetFilesOptions(gfoCheckExists | gfoCollapseVirtualFiles |
                                                         gfoExcludeURL | gfoSelected));
    std::vector<UnicodeString> files;
    for (Integer i = 0; i < list.Count(); ++i)
        files.push_back(list.GetString(i));
    // The path is tested as well, because the dialog can be accepted without one.
    if (files.empty() || settings.GetPath().empty()) return;
    // Only a destination that worked enters the history.
    if (SendTo(settings, files, move)) SendToHistory()->Add(settings.GetPath());
}
