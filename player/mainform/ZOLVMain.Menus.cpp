// The main form's popup menus: their contents, one table checked once when the form is made (a
// name that is not there fails at once), and what each menu brings up to date as it opens.

#include "player/mainform/ZOLVMain.h"
#include "player/mainform/ZOLVMain.Texts.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Menus.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "player/app/ZOLV.PlaybackQueue.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/dialogs/ZOLV.DeviceManager.h"
#include "shared/dialogs/ZOLVApplicationUtils.h"
#include "shared/dialogs/ZOLVSendToDialog.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/skins/binding/RUK.Providers.Actions.h"
#include "shared/skins/binding/RUK.Providers.Visual.h"
#include "shared/skins/forms/RUK.Scene.Forms.h"
#include "shared/skins/scene/RUK.Scene.Controls.Visuals.h"
#include "shared/sound/JEB.Filters.Equalizer.h"
#include "shared/sound/JEB.Player.h"

#include <cmath>

using zolvpls::FileManagerHasStatistics;

namespace {

// The dialogs are reached through a hook that another part of the program sets. While it is unset,
// the menu item stays clickable and does nothing.
void ShowDialogOf(TZOLVMainFormDialog dialog, Integer param) {
    if (ZOLVMainFormHooks().ShowDialog) ZOLVMainFormHooks().ShowDialog(dialog, param);
}

// Dialog and parameter are baked in as template arguments, so each instance has the plain (form,
// item) shape the table's click field takes and needs no captured state.
// DialogItem<TZOLVMainFormDialog::SortingPage, 0>, for example, is itself the handler of the
// Pattern Options row.
template <TZOLVMainFormDialog D, Integer Param> void DialogItem(TZOLVMainForm&, TMenuItem*) {
    ShowDialogOf(D, Param);
}

// One item serves both sides: it flips the default horizontal port, so dhpLeft becomes dhpRight
// and whatever is not dhpLeft becomes dhpLeft. PopupEqualizer shows the item only while the
// equalizer form is pinned and checks it for dhpLeft, so the two must agree on which side counts
// as checked.
void SetEqualizerPosition(TZOLVMainForm&, TMenuItem*) {
    TRUKForm* eq = rukForms().Find(u"EqualizerFrame");
    if (!eq || !eq->Placement()) return;
    TRUKFormPlacementPinnedToMaster* pinned = eq->Placement()->PinnedToMaster();
    pinned->SetPortDefaultHorz(pinned->PortDefaultHorz() == dhpLeft ? dhpRight : dhpLeft);
}

// The mode travels in the item's tag, filled from the last field of the table row.
// PopupQuickOptions compares the same tag with the controller's mode to place the radio mark, so
// one number serves both setting and showing.
void SetPlaybackMode(TZOLVMainForm&, TMenuItem* item) {
    PlaylistController()->PlaybackMode = TZOLVPlaylistPlaybackMode(item->Tag());
}

// The tag holds the core command to send. PopupPlaylistMain asks the core for the state of the
// same tag, so changing the tag in the table changes both what is sent and when the item is shown.
void SendCommandOfTag(TZOLVMainForm&, TMenuItem* item) {
    CoreSend(Cardinal(item->Tag()), 0, nullptr);
}

} // namespace

// A row reads, by position: name, caption, click, parent item, action, radio group, tag.
// CreateMenus treats a lone "-" as a separator, a name starting with "ac" as an action to look up,
// and other names as new items of the form. A parent must stand in an earlier row than its
// children, because it is looked up by name while the rows are being built. The table is static,
// so the returned span stays valid.
std::span<const TZOLVMainForm::MenuContents> TZOLVMainForm::MenuTable() {
    using F = TZOLVMainForm;
    using I = TMenuItem;
    // A missing visibility hook counts as hidden, so the toggle then asks for the control to be
    // shown. Without the setter the click does nothing.
    static constexpr auto toggleTrayControl = [](F&, I*) {
        TZOLVMainFormHooks& h = ZOLVMainFormHooks();
        if (h.SetTrayControlVisible)
            h.SetTrayControlVisible(!(h.TrayControlVisible && h.TrayControlVisible()));
    };
    // Shared front of the group items: it finds the active playlist and its focused object at the
    // moment of the click, not when the menu opened. The callback gets null when the focus is not
    // on a group or the playlist no longer knows that group, so callbacks that use the group must
    // test it. Being static, it can be named inside the table's lambdas without a capture.
    static constexpr auto group = [](F& f, I*, void (*run)(TZOLVPlaylistStorage*, TZOLVPlaylistGroup*)) {
        TZOLVPlaylistStorage* active = f.ActivePlaylist();
        if (!active) return;
        auto* g = rtl::As<TZOLVPlaylistGroup>(active->GetFocusedObject());
        run(active, g && active->IsValid(g) ? g : nullptr);
    };
    // clang-format off
    static const MenuContents table[] = {
        {u"pmUtilities", {{u"acUtilsTagEditor"}, {u"acUtilsAudioLibrary"}, {u"acUtilsAudioConverter"}}},
        {u"pmAdd", {{u"acMainAddFiles"}, {u"acMainAddFolder"}, {u"acMainAddPlaylist"}, {u"acMainAddURL"}}},
        {u"pmDelete", {
            {u"acPlaylistDeleteSelected"}, {u"acPlaylistDeleteNonSelected"}, {u"acPlaylistDeleteAll"}, {u"-"},
            {u"acPlaylistDeleteNonExists"}, {u"acPlaylistDeleteDuplicates"}, {u"acPlaylistDeleteSwitchedOff"},
            {u"-"}, {u"acPlaylistDeleteSelectedPhysically"}, {u"acPlaylistDeleteSwitchedOffPhysically"}}},
        {u"pmSorting", {
            {u"-"}, {u"acPlaylistSortByArtist"}, {u"acPlaylistSortByTitle"}, {u"acPlaylistSortByFileName"},
            {u"acPlaylistSortByDuration"}, {u"-"}, {u"acPlaylistSortRandomize"}, {u"acPlaylistReverse"},
            {u"miSortingOptions", u"Pattern Options...", DialogItem<TZOLVMainFormDialog::SortingPage, 0>}}},
        {u"pmMisc", {
            {u"acPlaylistSelectAll"}, {u"acPlaylistSelectNone"}, {u"-"}, {u"acPlaylistCopySelectedToClipboard"},
            {u"acSearchQuick"}, {u"acSearchAdvanced"}, {u"-"}, {u"acPlaylistSaveAsTrackList"}}},
        {u"pmManagePlaylist", {
            {u"acPlaylistNew"}, {u"acPlaylistRename"}, {u"acPlaylistClose"}, {u"acPlaylistCloseOthers"}, {u"-"},
            {u"acPlaylistSave"}, {u"acMainOpenPlaylist"}, {u"-"}, {u"acPlaylistManager"}}},
        {u"pmMainMenu", {
            {u"acMainOpenFiles"}, {u"acMainOpenFolder"}, {u"acMainOpenFolderInNewPlaylist"}, {u"acMainAddURL"},
            {u"-"}, {u"miMainUtilities", u"Utilities"}, {u"acOptions"}, {u"acOptionSkins"}, {u"acOptionLangs"},
            {u"acOptionHotkeys"}, {u"acOptionPlugins"}, {u"-"}, {u"acMainBookmarksManager"}, {u"acQueueManager"},
            {u"acMainStayOnTop"}, {u"-"}, {u"acHelp"}, {u"acMainAbout"}, {u"-"}, {u"acMainExit"}}},
        {u"pmTray", {
            {u"acPlayerPlay"}, {u"acPlayerPause"}, {u"acPlayerStop"}, {u"acPlayerPrevTrack"},
            {u"acPlayerNextTrack"}, {u"-"}, {u"acPlayerRepeat"}, {u"acPlayerShuffle"}, {u"acPlayerVolumeMute"},
            {u"-"},
            {u"miTrayShowHide", u"Hide",
             [](F&, I*) {
                 // The property is written as -1 or 0 but read as zero or not zero, so any nonzero
                 // value counts as hidden and the next click brings the form back.
                 SetCoreProperty(prop::HiddenToTray, CoreProperty(prop::HiddenToTray) != 0 ? 0 : -1);
             }},
            {u"miTrayControl", u"Tray Control", toggleTrayControl},
            {u"miTraySuspendHotkeys", u"Suspend Global Hotkeys",
             [](F&, I*) {
                 // A missing getter counts as "not suspended", so the click then asks for
                 // suspension. PopupTray hides this item altogether when the setter is absent.
                 TZOLVMainFormHooks& h = ZOLVMainFormHooks();
                 if (h.SetGlobalHotkeysSuspended)
                     h.SetGlobalHotkeysSuspended(!(h.GlobalHotkeysSuspended && h.GlobalHotkeysSuspended()));
             }},
            {u"N98", u"Volume...",
             [](F&, I*) {
                 if (ZOLVMainFormHooks().ShowVolumePopup) ZOLVMainFormHooks().ShowVolumePopup();
             }},
            {u"miTrayUtilities", u"Utilities"}, {u"-"}, {u"acOptions"}, {u"acMainExit"}}},
        // Over a visual display: the embedded visualizations and how they show.
        {u"pmDisplay", {
            {u"miDisplayVisualization", u"Visualization"}, {u"miDisplayVisualMode", u"Visualization Mode"},
            {u"acVisualNormal", nullptr, nullptr, u"miDisplayVisualMode"},
            {u"acVisualFullScreen", nullptr, nullptr, u"miDisplayVisualMode"},
            {u"acVisualNext", nullptr, nullptr, u"miDisplayVisualMode"},
            {u"acVisualPrev", nullptr, nullptr, u"miDisplayVisualMode"}, {u"miDisplaySkins", u"Skins"}}},
        {u"pmEqualizer", {
            {u"acEqualizerSwitch"}, {u"acMainDSPManagerEQ"},
            {u"miEqualizerAutoPresets", u"Automatic Presets",
             [](F&, I*) {
                 // Taken by reference, so the flip lands in the controller's own settings; a copy
                 // would lose it.
                 TZOLVPlaybackControllerEqualizerInfo& eq = PlaybackController()->EqualizerInfo();
                 eq.AutoLoad = !eq.AutoLoad;
             }},
            {u"miEqualizerLoad", u"Load Preset...", DialogItem<TZOLVMainFormDialog::EqualizerPresetsLoad, 0>},
            {u"miEqualizerSave", u"Save Preset...", DialogItem<TZOLVMainFormDialog::EqualizerPresetsSave, 0>},
            {u"miEqualizerPosition", u"Equalizer on the Left", SetEqualizerPosition},
            {u"N83", u"Reset All Effects", [](F&, I*) { PlaybackController()->Player().ResetEffects(); }},
            {u"N84", u"Reset Equalizer",
             [](F&, I*) {
                 // The bands are reset first and announced second, so that BandsChanged runs with
                 // the new values already in place.
                 PlaybackController()->Player().DSPManager().Equalizer()->ResetBands();
                 PlaybackController()->EqualizerInfo().BandsChanged();
             }}}},
        {u"pmQuickOptions", {
            {u"miModeNextPlaylist", u"Go to the Next Playlist", SetPlaybackMode, nullptr, nullptr, 1, ppmJumpToNext},
            {u"miModeRepeatPlaylist", u"Repeat the Playlist", SetPlaybackMode, nullptr, nullptr, 1, ppmRepeat},
            {u"miModeStopAtEnd", u"Stop at the End", SetPlaybackMode, nullptr, nullptr, 1, ppmStopOnEnd},
            {u"miRepeatSingleFile", u"Repeat a Playlist of One File",
             [](F&, I*) {
                 // Written as 1 or 0 and read as nonzero, the same test PopupQuickOptions uses for
                 // the check mark.
                 SetCoreProperty(prop::RepeatSingleFilePlaylists,
                                 CoreProperty(prop::RepeatSingleFilePlaylists) != 0 ? 0 : 1);
             }},
            {u"miAutoJumpToNextTrack", u"Jump to the Next Track",
             [](F&, I*) {
                 TJEBPlayerSettings& s = PlaybackController()->Player().Settings();
                 s.SetAutoJumpToNextTrack(!s.AutoJumpToNextTrack());
             }},
            {u"-"}, {u"miTrackRepeat", u"", nullptr, nullptr, u"acPlayerRepeat"}}},
        {u"pmPlaylistTabs", {
            {u"acPlaylistNew"}, {u"acPlaylistRename"}, {u"acPlaylistCloseOthers"}, {u"acPlaylistSave"},
            {u"acPlaylistClose"},
            {u"miPlaylistPersonalSettings", u"Personal Settings...",
             DialogItem<TZOLVMainFormDialog::PlaylistsManager, 1>},
            {u"miPlaylistReadOnly", u"Read Only",
             [](F& f, I*) {
                 if (TZOLVPlaylistStorage* active = f.ActivePlaylist()) active->SetReadOnly(!active->GetReadOnly());
             }},
            {u"miPlaylistList", u"Playlists"}}},
        {u"pmPlaylistMain", {
            // Shown over a group instead of the entry items.
            {u"miGroup", u"Group"},
            {u"miGroupDelete", u"Delete Group",
             [](F& f, I* i) {
                 // Needs both a group under the focus and a playlist that may be changed. The
                 // read-only test is made here too, although UpdateGroupItems already disables the
                 // item, because it reads the state as it is at the click.
                 group(f, i, [](TZOLVPlaylistStorage* p, TZOLVPlaylistGroup* g) {
                     if (g && !p->GetReadOnly()) g->Delete();
                 });
             }, u"miGroup"},
            {u"miGroupFindNewFiles", u"Find New Files in Group",
             DialogItem<TZOLVMainFormDialog::FindNewFiles, 1>, u"miGroup"},
            {u"miGroupMerge", u"Merge Group",
             [](F& f, I* i) {
                 group(f, i, [](TZOLVPlaylistStorage* p, TZOLVPlaylistGroup* g) {
                     if (g && !p->GetReadOnly()) p->MergeGroup(g);
                 });
             }, u"miGroup"},
            {u"miGroupMergeAll", u"Merge All Groups",
             [](F& f, I* i) {
                 // The focused group is ignored: passing null to MergeGroup is how this item asks
                 // for the whole playlist, where Merge Group passes one group.
                 group(f, i, [](TZOLVPlaylistStorage* p, TZOLVPlaylistGroup*) {
                     if (!p->GetReadOnly()) p->MergeGroup(nullptr);
                 });
             }, u"miGroup"},
            {u"miGroupExpandAll", u"Expand All",
             [](F& f, I* i) {
                 // Works on the whole playlist, so it runs even when the group handed over is
                 // null.
                 group(f, i, [](TZOLVPlaylistStorage* p, TZOLVPlaylistGroup*) { p->ExpandCollapseAll(true); });
             }, u"miGroup"},
            {u"miGroupCollapseAll", u"Collapse All",
             [](F& f, I* i) {
                 group(f, i, [](TZOLVPlaylistStorage* p, TZOLVPlaylistGroup*) { p->ExpandCollapseAll(false); });
             }, u"miGroup"},
            {u"miGroupSwitchOn", u"Switch On",
             [](F& f, I* i) {
                 group(f, i, [](TZOLVPlaylistStorage*, TZOLVPlaylistGroup* g) {
                     if (g) g->SetSwitchState(true);
                 });
             }, u"miGroup"},
            {u"miGroupSwitchOff", u"Switch Off",
             [](F& f, I* i) {
                 group(f, i, [](TZOLVPlaylistStorage*, TZOLVPlaylistGroup* g) {
                     if (g) g->SetSwitchState(false);
                 });
             }, u"miGroup"},
            {u"acPlaylistPlayFocusedItem"}, {u"acPlaylistFocusedItemShowQTE"},
            {u"acPlaylistOpenFolderWithSelectedFile"}, {u"acPlaylistInsertAfterPlayingItem"}, {u"-"},
            {u"acPlaylistAddSelectedToQueue"}, {u"acPlaylistRemoveSelectedFromQueue"},
            {u"acPlaylistInsertToQueueBeginning"}, {u"-"}, {u"acPlaylistCopySelectedToClipboard"},
            // Send to: the dialog, then the removable drives and the recent folders (rebuilt on
            // every opening), then the companion programs.
            {u"miSendTo", u"Send To"},
            {u"acSendTo", nullptr, nullptr, u"miSendTo"},
            {u"miSendToFolders", u"-", nullptr, u"miSendTo"},
            {u"acSendToTagEditor", nullptr, nullptr, u"miSendTo"},
            {u"acSendToAudioConverter", nullptr, nullptr, u"miSendTo"},
            {u"-"}, {u"acPlaylistAddSelectedToBookmarks"}, {u"acPlaylistReloadTags"}, {u"-"},
            // The switches of the selected entries: the command in the tag.
            {u"miSwitchOnSelected", u"Switch On", SendCommandOfTag, nullptr, nullptr, 0, cmd::PlaylistSwitchOn},
            {u"miSwitchOffSelected", u"Switch Off", SendCommandOfTag, nullptr, nullptr, 0, cmd::PlaylistSwitchOff},
            {u"acPlaylistDeleteSelected"}, {u"miSendToPlaylist", u"Send to Playlist"},
            {u"miPlaylistMark", u"Mark"},
            {u"acPlaylistFileSetMark0", nullptr, nullptr, u"miPlaylistMark", nullptr, 2},
            {u"acPlaylistFileSetMark1", nullptr, nullptr, u"miPlaylistMark", nullptr, 2},
            {u"acPlaylistFileSetMark2", nullptr, nullptr, u"miPlaylistMark", nullptr, 2},
            {u"acPlaylistFileSetMark3", nullptr, nullptr, u"miPlaylistMark", nullptr, 2},
            {u"acPlaylistFileSetMark4", nullptr, nullptr, u"miPlaylistMark", nullptr, 2},
            {u"acPlaylistFileSetMark5", nullptr, nullptr, u"miPlaylistMark", nullptr, 2}}},
        {u"pmPlaylistList", {}},
        {u"pmStopOptions", {{u"acPlayerStopAtEnd"}}},
        {u"pmJump", {{u"acPlayerJumpToTime"}, {u"acPlayerSeekForward"}, {u"acPlayerSeekBackward"}}},
        {u"pmOpenVariants", {{u"acMainOpenFiles"}, {u"acMainOpenFolder"}, {u"acMainOpenFolderInNewPlaylist"}}},
    };
    // clang-format on
    return table;
}

// Links a menu's name to the method that refreshes it on opening. Menus left out, such as pmAdd or
// pmJump, open as CreateMenus built them. pmPlaylistList has an empty row list in the table and
// depends on its handler for its contents.
std::span<const TZOLVMainForm::MenuPopupHandler> TZOLVMainForm::PopupHandlers() {
    static constexpr MenuPopupHandler table[] = {
        {u"pmMainMenu", &TZOLVMainForm::PopupMainMenu},
        {u"pmTray", &TZOLVMainForm::PopupTray},
        {u"pmDisplay", &TZOLVMainForm::PopupDisplay},
        {u"pmEqualizer", &TZOLVMainForm::PopupEqualizer},
        {u"pmSorting", &TZOLVMainForm::PopupSorting},
        {u"pmQuickOptions", &TZOLVMainForm::PopupQuickOptions},
        {u"pmPlaylistTabs", &TZOLVMainForm::PopupPlaylistTabs},
        {u"pmPlaylistList", &TZOLVMainForm::PopupPlaylistList},
        {u"pmPlaylistMain", &TZOLVMainForm::PopupPlaylistMain},
    };
    return table;
}

namespace {

// The item is owned by its parent item and gets no name, so RequireItem cannot find it. Code that
// needs such an item later must walk the menu and compare Action(), as PopupPlaylistTabs and
// PopupPlaylistMain do.
TMenuItem* AddActionItem(TMenuItem* parent, TCustomAction* action) {
    auto* item = new TMenuItem(parent);
    item->SetAction(action);
    parent->Add(item);
    return item;
}

// CreateMenus passes the form as owner, which is what lets RequireItem find the item through the
// form's FindComponent. A name must therefore be unique on the form, not just within its menu.
TMenuItem* AddNamedItem(TComponent* owner, TMenuItem* parent, const UnicodeString& name,
                        const UnicodeString& caption) {
    auto* item = new TMenuItem(owner);
    item->SetName(name);
    item->SetCaption(caption);
    parent->Add(item);
    return item;
}

// The second character is read only when the first is 'a', so an empty or one-character name is
// not read past its terminator. "acOptions" is an action, while "miTrayControl" and "N98" are not;
// a plain item must not be given a name starting with "ac".
bool IsActionName(const char16_t* name) {
    return name[0] == u'a' && name[1] == u'c';
}

} // namespace

// For menus the code cannot do without: throws with the missing name in the message instead of
// handing back null, so callers use the result without a test.
TPopupMenu* TZOLVMainForm::RequirePopup(const UnicodeString& name) const {
    if (TPopupMenu* menu = FindPopup(name)) return menu;
    throw Exception(u"The main form has no popup menu \"" + name + u"\"");
}

// A component of another class under that name counts as missing. Only named items are found this
// way, not those made by AddActionItem.
TMenuItem* TZOLVMainForm::RequireItem(const UnicodeString& name) const {
    if (auto* item = rtl::As<TMenuItem>(FindComponent(name))) return item;
    throw Exception(u"The main form has no menu item \"" + name + u"\"");
}

// Needs the popup menus and the actions to exist on the form already: both are looked up by name,
// and a missing one throws and stops the build. Items are added in table order, which is also
// their order on screen.
void TZOLVMainForm::CreateMenus() {
    // One event serves the clickable items; MenuItemClick tells them apart by the sender's address
    // in menuClicks_.
    const TNotifyEvent click(this, &TZOLVMainForm::MenuItemClick);
    for (const MenuContents& contents : MenuTable()) {
        TPopupMenu* menu = RequirePopup(contents.menu);
        for (const MenuEntry& e : contents.entries) {
            // The parent is searched on the whole form and must already have been created.
            // miDisplayVisualMode, for instance, comes before the four acVisual rows that hang
            // under it.
            TMenuItem* parent = e.parent ? RequireItem(e.parent) : menu->Items();
            // Only the bare name "-" makes an anonymous separator. miSendToFolders instead has "-"
            // as its caption: it also draws as a line, but keeps a name so that FillSendToFolders
            // can find, move and hide it.
            if (e.name[0] == u'-' && e.name[1] == 0) {
                TMenuItemHelper::AddSeparator(parent);
                continue;
            }
            TMenuItem* item = nullptr;
            if (IsActionName(e.name)) {
                // The caption field of the row is not used on this path; the item is shown through
                // its action.
                item = AddActionItem(parent, RequireAction(e.name));
            } else {
                item = AddNamedItem(this, parent, e.name, e.caption ? e.caption : u"");
                if (e.action) item->SetAction(RequireAction(e.action));
            }
            // Group 0 means an ordinary item. Items sharing a nonzero group index in one menu
            // exclude each other, as the three playback modes do with group 1 and the marks with
            // group 2.
            if (e.group > 0) {
                item->SetRadioItem(true);
                item->SetGroupIndex(Byte(e.group));
            }
            // Zero needs no write, since a new component's tag is already 0. A row whose tag value
            // happens to be 0 therefore still reads back correctly.
            if (e.tag != 0) item->SetTag(e.tag);
            if (e.click) {
                // The handler is copied into the closure and gets the item itself, which is how
                // SetPlaybackMode and SendCommandOfTag reach the tag. The key is the item's
                // address, so whoever deletes such an item must erase its entry too.
                menuClicks_[item] = [this, item, run = e.click] { run(*this, item); };
                item->OnClick = click;
            }
        }
        // The menus share one opening event, and MenuPopup picks the refresh method by the menu's
        // name.
        menu->OnPopup = TNotifyEvent(this, &TZOLVMainForm::MenuPopup);
    }
    // The results are dropped on purpose: the loop is there for the exception. A misspelled name
    // in PopupHandlers would otherwise just mean a menu that is not refreshed.
    for (const MenuPopupHandler& handler : PopupHandlers())
        RequirePopup(handler.menu);
    // Gives the repeat action the quick options as its own menu. PopupQuickOptions recognises that
    // way of opening by finding this action as the PopupComponent, and changes what it shows.
    static_cast<TRUKAction*>(RequireAction(u"acPlayerRepeat"))->SetPopupMenu(RequirePopup(u"pmQuickOptions"));
}

// Rebuilds only the folder part of the submenu. Items made here carry folderTag, so the next
// opening can remove them and leave the fixed dialog, line and program items alone.
void TZOLVMainForm::FillSendToFolders(TMenuItem* sendTo) {
    constexpr NativeInt folderTag = 2;
    // Runs from the end because deleting an item takes it out of its parent and shifts the later
    // ones down; counting up would skip a neighbour.
    for (Integer i = sendTo->Count() - 1; i >= 0; --i)
        if (sendTo->Items(i)->Tag() == folderTag) {
            // The click entry goes before the item. A stale key would stay in the map, and a later
            // item allocated at the same address could be found under it.
            menuClicks_.erase(sendTo->Items(i));
            delete sendTo->Items(i);
        }
    TMenuItem* line = RequireItem(u"miSendToFolders");
    // Must be read after the old folders are gone. Folders are inserted at the line's own position
    // and push it down: with the dialog at 0 and the line at 1, two folders take 1 and 2, the line
    // moves to 3, and "at" ends as 3.
    const Integer first = line->MenuIndex();
    Integer at = first;
    auto add = [&](const UnicodeString& caption, const UnicodeString& folder) {
        auto* item = new TMenuItem(sendTo);
        item->SetCaption(caption);
        item->SetHint(folder);
        item->SetTag(folderTag);
        // The folder is captured by value, since the strings passed in belong to loops that are
        // over by the time of the click.
        menuClicks_[item] = [this, folder] { SendSelectionTo(folder); };
        item->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        sendTo->Insert(at++, item);
    };
    for (const shell::MountedVolume& volume : DeviceManager()->RemovableVolumes()) {
        const UnicodeString mount = rtl::Utf8ToUtf16(volume.mountPoint);
        // The caption shows the last part of the path and then the whole of it: /media/usb becomes
        // "usb (/media/usb)", which keeps two drives with equal folder names apart.
        add(WideExtractFileName(mount) + u" (" + mount + u")", mount);
    }
    // The history hands over its entries through the callback. The tag and event it passes along
    // are ignored, because "add" sets its own, so drives and recent folders are clicked and
    // removed in the same way.
    SendToHistory()->BuildMenu([&](const UnicodeString& caption, const UnicodeString& folder, NativeInt,
                                   const TNotifyEvent&) { add(caption, folder); },
                               folderTag, TNotifyEvent());
    // Between the dialog and the programs only when folders stand there.
    line->SetVisible(at > first);
}

// Common end of the clicks registered in menuClicks_. A sender without an entry is ignored.
void TZOLVMainForm::MenuItemClick(TObject* sender) {
    auto it = menuClicks_.find(sender);
    if (it != menuClicks_.end()) it->second();
}

// Empties a submenu before it is refilled, dropping each click entry before its item is deleted.
// Only the direct children's entries are erased, which suits the flat lists built here; a nested
// submenu with its own clicks would need its entries erased as well.
void TZOLVMainForm::ClearMenuItems(TMenuItem* root) {
    for (Integer i = root->Count() - 1; i >= 0; --i) {
        menuClicks_.erase(root->Items(i));
        delete root->Items(i);
    }
}

// The playlists as radio items of the menu (tag 1000 + index), each activating its playlist.
void TZOLVMainForm::FillPlaylistList(TMenuItem* root) {
    // The root is either the pmPlaylistList menu itself or the miPlaylistList submenu of the tabs
    // menu. Everything under it is replaced, so fixed items cannot be kept there.
    ClearMenuItems(root);
    std::vector<TZOLVPlaylistMenuItem> entries;
    TZOLVPlaylistControllerHelper::BuildPlaylistListMenu(entries);
    for (const TZOLVPlaylistMenuItem& e : entries) {
        auto* item = new TMenuItem(root);
        item->SetCaption(e.Caption);
        item->SetRadioItem(true);
        item->SetChecked(e.Checked);
        item->SetDefault(e.Default);
        item->SetTag(e.Tag);
        const Integer index = e.Tag;
        menuClicks_[item] = [index] {
            TZOLVPlaylistController* c = PlaylistController();
            if (c->IsValid(index)) c->SetActiveStorage(c->GetStorageItem(index));
        };
        item->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        root->Add(item);
    }
}

// Runs before the menu appears, which lets the handlers add, delete and hide items. Names are
// compared without regard to case, the first match is the one that runs, and a menu with no
// handler opens unchanged.
void TZOLVMainForm::MenuPopup(TObject* sender) {
    auto* menu = rtl::As<TPopupMenu>(static_cast<TComponent*>(sender));
    if (!menu) return;
    for (const MenuPopupHandler& handler : PopupHandlers())
        if (WideSameText(menu->Name(), handler.menu)) {
            (this->*handler.popup)(menu);
            return;
        }
}

void TZOLVMainForm::PopupMainMenu(TPopupMenu*) {
    // Tested on each opening because the path depends on the language and the file may come or go;
    // without a help file the item is hidden.
    FindAction(u"acHelp")->SetVisible(WideFileExists(LangGetHelpFileName()));
    // The utilities are listed once, in pmUtilities, and copied from there into this menu and the
    // tray menu. A new tool is added in that one row of the table.
    CopySubMenu(RequireItem(u"miMainUtilities"), RequirePopup(u"pmUtilities")->Items());
}

void TZOLVMainForm::PopupTray(TPopupMenu*) {
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    // In the toolbar state, showing and hiding through the tray is switched off, so the item is
    // greyed while its caption still follows hiddenToTray_.
    const bool toolbar = Placement() && Placement()->GetState() == afwsToolbar;
    TMenuItem* showHide = RequireItem(u"miTrayShowHide");
    showHide->SetCaption(hiddenToTray_ ? zolvmain::Msg(8, u"Show") : zolvmain::Msg(7, u"Hide"));
    showHide->SetEnabled(!toolbar);
    RequireItem(u"miTrayControl")->SetChecked(hooks.TrayControlVisible && hooks.TrayControlVisible());
    TMenuItem* suspend = RequireItem(u"miTraySuspendHotkeys");
    suspend->SetChecked(hooks.GlobalHotkeysSuspended && hooks.GlobalHotkeysSuspended());
    // The item disappears when nobody has provided a way to suspend the hotkeys, as its click
    // would have no effect.
    suspend->SetVisible(bool(hooks.SetGlobalHotkeysSuspended));
    CopySubMenu(RequireItem(u"miTrayUtilities"), RequirePopup(u"pmUtilities")->Items());
}

void TZOLVMainForm::PopupDisplay(TPopupMenu* menu) {
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    // What the menu was opened over decides its contents: the two visualization submenus belong to
    // a visual display, and over anything else only the skins remain.
    const bool overVisual = rtl::As<TRUKVisualDisplay>(menu->PopupComponent()) != nullptr;
    RequireItem(u"miDisplayVisualization")->SetVisible(overVisual);
    RequireItem(u"miDisplayVisualMode")->SetVisible(overVisual);
    if (overVisual) prvVisual_->BuildMenu(RequireItem(u"miDisplayVisualization"));
    // One property drives both actions, so exactly one of normal and full screen is checked.
    const bool fullScreen = CoreProperty(prop::FullScreenVisual) != 0;
    FindAction(u"acVisualFullScreen")->SetChecked(fullScreen);
    FindAction(u"acVisualNormal")->SetChecked(!fullScreen);
    TMenuItem* skins = RequireItem(u"miDisplaySkins");
    ClearMenuItems(skins);
    // Without the hook the list stays empty, and the count test after the loop then hides the
    // whole submenu.
    if (hooks.ListSkins)
        for (const TZOLVMainFormHooks::SkinEntry& skin : hooks.ListSkins()) {
            auto* item = new TMenuItem(skins);
            // An empty file name marks the built-in skin, which takes its caption from the
            // messages; the others show their own name.
            item->SetCaption(skin.FileName.empty() ? zolvmain::Msg(43, u"Built-in skin") : skin.Name);
            item->SetRadioItem(true);
            item->SetChecked(skin.Current);
            item->SetDefault(skin.Current);
            // Copied for the closure, because the list returned by the hook is gone once the loop
            // ends. The load hook itself is looked up again at the click.
            const UnicodeString file = skin.FileName;
            menuClicks_[item] = [file] {
                if (ZOLVMainFormHooks().LoadSkin) ZOLVMainFormHooks().LoadSkin(file);
            };
            item->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
            skins->Add(item);
        }
    skins->SetVisible(skins->Count() > 0);
}

void TZOLVMainForm::PopupEqualizer(TPopupMenu*) {
    // The controller may not exist yet; automatic presets then show as unchecked.
    TZOLVPlaybackController* c = PlaybackControllerIfExists();
    RequireItem(u"miEqualizerAutoPresets")->SetChecked(c && c->EqualizerInfo().AutoLoad);
    TRUKForm* eq = rukForms().Find(u"EqualizerFrame");
    TRUKFormPlacementPinnedToMaster* pinned =
        eq && eq->Placement() ? eq->Placement()->PinnedToMaster() : nullptr;
    TMenuItem* position = RequireItem(u"miEqualizerPosition");
    // SetEqualizerPosition works on the pinned placement without testing for it, so the item must
    // stay hidden when there is none. Keep this condition in step with that handler.
    position->SetVisible(pinned && pinned->Pinned());
    position->SetChecked(pinned && pinned->PortDefaultHorz() == dhpLeft);
}

// Puts the user's sort patterns above the fixed items, whose first row is a separator for that
// reason. The pattern items are recognised by their tag and rebuilt on each opening, so a changed
// pattern list shows up the next time.
void TZOLVMainForm::PopupSorting(TPopupMenu* menu) {
    TMenuItem* root = menu->Items();
    for (Integer i = root->Count() - 1; i >= 0; --i)
        if (root->Items(i)->Tag() == zolvmain::kSortPatternTag) {
            menuClicks_.erase(root->Items(i));
            delete root->Items(i);
        }
    TZOLVPlaylistStorage* active = ActivePlaylist();
    // With no playlist, or a read-only one, the patterns are still listed but greyed.
    const bool editable = active && !active->GetReadOnly();
    Integer at = 0;
    UnicodeString patterns = PlaylistTools().SortPatterns;
    while (!patterns.empty()) {
        // Cuts the list at each bar. When none is left, npos makes substr take the whole rest and
        // the list becomes empty, which ends the loop. Blank pieces are skipped: "<Year>abc||def"
        // gives two items, from "<Year>abc" and "def".
        const std::size_t bar = patterns.find(u'|');
        UnicodeString pattern = WideTrim(patterns.substr(0, bar));
        patterns = bar == UnicodeString::npos ? UnicodeString() : patterns.substr(bar + 1);
        if (pattern.empty()) continue;
        UnicodeString caption = pattern;
        // Text between the first "<" and the first ">" becomes the caption. In "<Year>abc" they
        // stand at 0 and 5, so four characters from 1 give "Year". Requiring close > open keeps
        // the unsigned length from wrapping; a piece such as "a>b<c" is shown whole.
        const std::size_t open = pattern.find(u'<'), close = pattern.find(u'>');
        if (open != UnicodeString::npos && close != UnicodeString::npos && close > open)
            caption = pattern.substr(open + 1, close - open - 1);
        auto* item = new TMenuItem(root);
        item->SetCaption(caption);
        item->SetHint(pattern);
        item->SetTag(zolvmain::kSortPatternTag);
        item->SetEnabled(editable);
        // The full pattern, brackets included, goes to the sort, not the shortened caption. The
        // active playlist and its read-only state are read again at the click, as they may differ
        // from those seen on opening.
        menuClicks_[item] = [this, pattern] {
            if (TZOLVPlaylistStorage* a = ActivePlaylist())
                if (!a->GetReadOnly()) a->SortByTemplate(pattern);
        };
        item->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        // Counting up from 0 keeps the patterns in their written order and ahead of the fixed
        // items.
        root->Insert(at++, item);
    }
}

void TZOLVMainForm::PopupQuickOptions(TPopupMenu* menu) {
    TZOLVPlaylistController* c = PlaylistController();
    TMenuItem* trackRepeat = RequireItem(u"miTrackRepeat");
    // True when the menu was opened from the repeat action that CreateMenus tied to it. Only then
    // is the track repeat item shown, and the jump item is hidden in exchange.
    const bool fromRepeat = menu->PopupComponent() == FindAction(u"acPlayerRepeat");
    trackRepeat->SetVisible(fromRepeat);
    // While the track repeats, the end of the playlist is not reached, so its modes are greyed.
    // This applies only to an opening from the repeat action; elsewhere they stay enabled even
    // with repeat on.
    const bool repeatOn = fromRepeat && FindAction(u"acPlayerRepeat")->Checked();
    for (const char16_t* n : {u"miModeNextPlaylist", u"miModeRepeatPlaylist", u"miModeStopAtEnd"}) {
        TMenuItem* item = RequireItem(n);
        item->SetEnabled(!repeatOn);
        item->SetChecked(item->Tag() == Integer(c->PlaybackMode));
    }
    TMenuItem* single = RequireItem(u"miRepeatSingleFile");
    // Repeating a one-file playlist matters only when playlists repeat at all, so the item needs
    // ppmRepeat as the current mode.
    single->SetEnabled(!repeatOn && c->PlaybackMode == ppmRepeat);
    single->SetChecked(CoreProperty(prop::RepeatSingleFilePlaylists) != 0);
    TMenuItem* jump = RequireItem(u"miAutoJumpToNextTrack");
    jump->SetVisible(!fromRepeat);
    jump->SetChecked(Player().Settings().AutoJumpToNextTrack());
}

void TZOLVMainForm::PopupPlaylistTabs(TPopupMenu* menu) {
    // No popup component means the menu was opened for the tabs themselves. With one set, the
    // items acting on the current playlist are hidden, leaving the new-playlist item and the list
    // of playlists.
    const bool plain = menu->PopupComponent() == nullptr;
    for (const char16_t* n :
         {u"acPlaylistRename", u"acPlaylistCloseOthers", u"acPlaylistSave", u"acPlaylistClose"})
        for (Integer i = 0; i < menu->Items()->Count(); ++i)
            if (menu->Items()->Items(i)->Action() == FindAction(n))
                menu->Items()->Items(i)->SetVisible(plain);
    RequireItem(u"miPlaylistPersonalSettings")->SetVisible(plain);
    TMenuItem* readOnly = RequireItem(u"miPlaylistReadOnly");
    readOnly->SetVisible(plain);
    TZOLVPlaylistStorage* active = ActivePlaylist();
    readOnly->SetChecked(active && active->GetReadOnly());
    FillPlaylistList(RequireItem(u"miPlaylistList"));
}

void TZOLVMainForm::PopupPlaylistList(TPopupMenu* menu) {
    FillPlaylistList(menu->Items());
}

void TZOLVMainForm::PopupPlaylistMain(TPopupMenu* menu) {
    UpdatePlaylistStatistics();
    TZOLVPlaylistStorage* active = ActivePlaylist();
    TZOLVPlaylistStorageFocusedObjectInfo focus;
    if (active) active->GetFocusedObjectInfo(focus);
    // Without a focused entry the mark counts as 0.
    const float mark = focus.FocusedItem ? focus.FocusedItem->GetMark() : 0;
    TMenuItem* marks = RequireItem(u"miPlaylistMark");
    // Marks are offered only where the file manager keeps statistics.
    marks->SetVisible(FileManagerHasStatistics());
    for (Integer i = 0; i < marks->Count(); ++i)
        marks->Items(i)->SetChecked(Integer(std::lround(mark)) == marks->Items(i)->Tag());
    const bool editable = active && !active->GetReadOnly();
    // Both conditions are needed: the core's state for the command and a playlist that may be
    // changed. Setting it on the action affects every control tied to that action, not only this
    // menu's item.
    FindAction(u"acPlaylistDeleteSelected")
        ->SetEnabled(editable && CoreCommandGetState(cmd::PlaylistDeleteSelected));
    // Over a group: its submenu instead of the entry's folder and insert-after-current.
    auto* group = active ? rtl::As<TZOLVPlaylistGroup>(active->GetFocusedObject()) : nullptr;
    // The focused object is checked against the playlist before it is used, and a group the
    // playlist does not know is treated as no group. UpdateGroupItems can then rely on a valid
    // one.
    if (group && !active->IsValid(group)) group = nullptr;
    RequireItem(u"miGroup")->SetVisible(group != nullptr);
    for (Integer i = 0; i < menu->Items()->Count(); ++i) {
        TMenuItem* item = menu->Items()->Items(i);
        if (item->Action() == FindAction(u"acPlaylistOpenFolderWithSelectedFile") ||
            item->Action() == FindAction(u"acPlaylistInsertAfterPlayingItem"))
            item->SetVisible(group == nullptr);
    }
    if (group) UpdateGroupItems(active, group, editable);
    // The items' tags are the commands they send, so the core is asked about exactly the command
    // the click would carry out, and an item it does not currently allow is hidden.
    for (const char16_t* n : {u"miSwitchOnSelected", u"miSwitchOffSelected"})
        RequireItem(n)->SetVisible(CoreCommandGetState(Cardinal(RequireItem(n)->Tag())));
    FillSendToFolders(RequireItem(u"miSendTo"));
    FillSendToPlaylist(active);
}

// Called only with a playlist and a group already checked by PopupPlaylistMain; neither is tested
// again here.
void TZOLVMainForm::UpdateGroupItems(TZOLVPlaylistStorage* active, TZOLVPlaylistGroup* group, bool editable) {
    RequireItem(u"miGroupDelete")->SetEnabled(editable);
    RequireItem(u"miGroupFindNewFiles")->SetEnabled(editable);
    // Expand All is offered if at least one group is collapsed, Collapse All if at least one is
    // expanded. Of three groups with one expanded, both are shown; with all three expanded, only
    // Collapse All remains.
    bool anyExpanded = false, anyCollapsed = false;
    for (Integer i = 0; i < active->Groups()->Count(); ++i) {
        const bool expanded = active->Groups()->GetItem(i)->GetExpanded();
        anyExpanded = anyExpanded || expanded;
        anyCollapsed = anyCollapsed || !expanded;
    }
    RequireItem(u"miGroupExpandAll")->SetVisible(anyCollapsed);
    RequireItem(u"miGroupCollapseAll")->SetVisible(anyExpanded);
    // Merging joins groups of one key that stand apart: nothing to do where the playlist merges
    // them itself or has no groups.
    TZOLVPlaylistSettings* settings = active->Settings();
    // Needs settings, grouping switched on and automatic merging switched off; a playlist without
    // settings counts as not merging.
    const bool merging =
        settings && settings->GetGroupSettings(psbGroupMode) && !settings->GetGroupSettings(psbMergeGroups);
    RequireItem(u"miGroupMerge")->SetVisible(merging);
    RequireItem(u"miGroupMerge")->SetEnabled(editable);
    RequireItem(u"miGroupMergeAll")->SetEnabled(editable);
    // A fully checked group offers only Switch Off and an unchecked one only Switch On. Any other
    // state passes both tests, so both items are shown.
    const TZOLVPlaylistGroupSwitchState state = group->GetSwitchStateEx();
    RequireItem(u"miGroupSwitchOn")->SetVisible(state != gssChecked);
    RequireItem(u"miGroupSwitchOff")->SetVisible(state != gssUnchecked);
}

// Send to playlist: a new one, then every other open playlist.
void TZOLVMainForm::FillSendToPlaylist(TZOLVPlaylistStorage* active) {
    TMenuItem* sendTo = RequireItem(u"miSendToPlaylist");
    ClearMenuItems(sendTo);
    TZOLVPlaylistStorageContentInfoEx content;
    if (active) active->GetContentInfo(content);
    // With nothing selected there is nothing to send, so the submenu is greyed; in single playlist
    // mode it is hidden, since there is no other playlist to send to.
    sendTo->SetEnabled(content.Selected.Count > 0);
    sendTo->SetVisible(!PlaylistController()->GetSinglePlaylistMode());
    // A null target stands for a new playlist. The closure holds only the form and is copied into
    // each item's handler, so it outlives this method; the source is whichever playlist is active
    // at the click.
    auto send = [this](TZOLVPlaylistStorage* target) {
        TZOLVPlaylistStorage* source = ActivePlaylist();
        if (!source) return;
        if (!target) {
            UnicodeString name;
            // The name is settled before the playlist is made, so backing out here leaves no empty
            // playlist behind.
            if (!GetNewPlaylistName(name, PlaylistTools().PromptForNewPlaylistName)) return;
            target = PlaylistController()->AddStorage(name, false);
        }
        // The target was captured as a bare pointer when the menu opened, so it is checked with
        // the controller before use. The second test stops a playlist from receiving its own
        // entries if it has become the active one since.
        if (!PlaylistController()->IsValid(target) || target == source) return;
        TVUXStringList files;
        // gfoSelected limits the list to the selected entries, and gfoFileInfo asks for their file
        // information to go along with the names.
        source->GetFiles(&files, TZOLVPlaylistGetFilesOptions(gfoFileInfo | gfoSelected));
        target->AddNoExpand(&files, 0, -1);
    };
    const TNotifyEvent click(this, &TZOLVMainForm::MenuItemClick);
    // A language file without this text gives an empty string, and the English caption takes its
    // place.
    const UnicodeString newCaption = LangGet(u"ZOLV", u"SentToNewPLS");
    auto* fresh = new TMenuItem(sendTo);
    fresh->SetCaption(newCaption.empty() ? UnicodeString(u"New Playlist") : newCaption);
    menuClicks_[fresh] = [send] { send(nullptr); };
    fresh->OnClick = click;
    sendTo->Add(fresh);
    TMenuItemHelper::AddSeparator(sendTo);
    TZOLVPlaylistController* c = PlaylistController();
    for (Integer i = 0; i < c->GetStorageCount(); ++i) {
        TZOLVPlaylistStorage* target = c->GetStorageItem(i);
        // The active playlist is the source, so it is not offered as a target. With only that one
        // open, the submenu holds just the new-playlist item and the separator.
        if (target == active) continue;
        auto* item = new TMenuItem(sendTo);
        item->SetCaption(target->GetName());
        menuClicks_[item] = [send, target] { send(target); };
        item->OnClick = click;
        sendTo->Add(item);
    }
}
