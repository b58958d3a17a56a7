/*
 * Keeps the player's single hotkeys manager and ties it to the main form. ZOLVHotkeysHelperCreate
 * starts the action manager service and then builds the helper, whose constructor loads the local
 * defaults from a resource and applies them together with the global ones below. The main form's
 * hooks look the instance up again at each call, so they may be installed before the helper exists
 * and stay callable after it is freed. Actions are matched by name, ignoring case, against the
 * manager's items, and a name without a match is skipped.
 */
#include "player/mainform/ZOLVHotkeysHelper.h"

#include "platform/rtl/Resources.h"
#include "platform/vcl/ActnList.h"
#include "player/mainform/ZOLVMain.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/dialogs/hotkeys/ZOLV.Actions.Service.h"

#include <memory>

ZOLV_CLASS_IMPL(TZOLVHotKeysHelper)

namespace {

// One row of the default global keys: an action name and its virtual key code in each mode. A code
// of 0 leaves the action without a global key.
struct GlobalDefault {
    const char16_t* action;
    Cardinal withMediaKeys;
    Cardinal without;
};

// Media Next/Prev/Stop/Play-Pause are VK 176-179; F2, F1 and Scroll Lock without them.
const GlobalDefault kGlobalDefaults[] = {
    {u"acPlayerNextTrack", 176, 113},
    {u"acPlayerPrevTrack", 177, 112},
    {u"acPlayerPlayPause", 179, 145},
    {u"acPlayerStop", 178, 0},
};

// Scans the items in order. An item may have no action, so the pointer is tested before its name
// is read. Null means no match, and both callers then pass over that name.
TAction* FindItemAction(TZOLVHotkeyItems* items, const UnicodeString& name) {
    for (Integer i = 0; i < items->Count(); ++i) {
        TAction* action = items->Items(i)->Action();
        if (action && WideSameText(action->Name(), name)) return action;
    }
    return nullptr;
}

// The function's static is made on first use, so it does not depend on the order in which globals
// are initialised. The reference lets create and free replace what it owns.
std::unique_ptr<TZOLVHotKeysHelper>& Instance() {
    static std::unique_ptr<TZOLVHotKeysHelper> instance;
    return instance;
}

} // namespace

// Built on the first call and shared afterwards, so the returned reference stays valid. The names
// are looked up later, in BuildHotkeysGroups, so a misspelt one raises no error: its action is
// just absent from the group.
const std::vector<TZOLVHotkeysGroupDef>& ZOLVPlayerHotkeysGroups() {
    static const std::vector<TZOLVHotkeysGroupDef> groups = {
        {u"Common",
         {u"acHelp", u"acMainAbout", u"acMainMinimize", u"acFormsToggleTrayControlVisibility",
          u"acMainStayOnTop", u"acMainExit"}},
        {u"Player",
         {u"acPlayerRadioCapture", u"acMainDSPManager", u"acMainDSPManagerEQ",
          u"acMainDSPManagerCrossMixing"}},
        {u"PlayerPlaybackControl",
         {u"acPlayerPlay", u"acPlayerPlayPause", u"acPlayerPause", u"acPlayerStop", u"acPlayerStopAtEnd",
          u"acPlayerVolumeUp", u"acPlayerVolumeDown", u"acPlayerVolumeMute", u"acEqualizerSwitch"}},
        {u"PlayerNavigation",
         {u"acPlayerShuffle", u"acPlayerRepeat", u"acPlayerRepeatPartAB", u"acPlayerJumpToTime",
          u"acPlayerSeekForward", u"acPlayerSeekBackward", u"acPlayerNextTrack", u"acPlayerPrevTrack"}},
        {u"PlayableFile",
         {u"acPlaylistShowPlayable", u"acPlayableFileCopyFileToClipboard",
          u"acPlayableFileCopyInfoToClipboard", u"acPlayableFileShowFileInfo",
          u"acPlayableFileToggleSwitchInPlaylist", u"acPlayableFileDeletePhysically",
          u"acPlayableFileSendToLastPath", u"acPlayableFileSetMark0", u"acPlayableFileSetMark1",
          u"acPlayableFileSetMark2", u"acPlayableFileSetMark3", u"acPlayableFileSetMark4",
          u"acPlayableFileSetMark5"}},
        {u"Playlist",
         {u"acFormsTogglePlaylistVisibility", u"acPlaylistNew", u"acPlaylistClose", u"acPlaylistCloseOthers",
          u"acPlaylistRename", u"acPlaylistSave", u"acPlaylistPlayPrevious", u"acPlaylistManager",
          u"acPlaylistNext", u"acPlaylistPrev", u"acPlaylistReloadTags", u"acPlaylistReloadFromPreimage",
          u"acPlaylistSaveAsTrackList"}},
        {u"PlaylistAddFiles",
         {u"acMainAddFiles", u"acMainAddFolder", u"acMainAddPlaylist", u"acMainAddURL", u"acMainOpenFiles",
          u"acMainOpenFolder", u"acMainOpenPlaylist", u"acPlaylistFindNewFiles"}},
        {u"PlaylistSearch", {u"acSearchQuick", u"acSearchAdvanced"}},
        {u"PlaylistSelectedFiles",
         {u"acPlaylistPlayFocusedItem", u"acPlaylistFocusedItemShowQTE", u"acPlaylistCopySelectedToClipboard",
          u"acPlaylistInsertAfterPlayingItem", u"acPlaylistInsertToQueueBeginning",
          u"acPlaylistOpenFolderWithSelectedFile", u"acPlaylistFileSetMark0", u"acPlaylistFileSetMark1",
          u"acPlaylistFileSetMark2", u"acPlaylistFileSetMark3", u"acPlaylistFileSetMark4",
          u"acPlaylistFileSetMark5", u"acPlaylistSelectAll", u"acPlaylistSelectNone"}},
        {u"PlaylistDeletion",
         {u"acPlaylistDeleteAll", u"acPlaylistDeleteSelected", u"acPlaylistDeleteSelectedPhysically",
          u"acPlaylistDeleteNonSelected", u"acPlaylistDeleteSwitchedOff",
          u"acPlaylistDeleteSwitchedOffPhysically", u"acPlaylistDeleteDuplicates",
          u"acPlaylistDeleteNonExists"}},
        {u"PlaylistSorting",
         {u"acPlaylistSortByArtist", u"acPlaylistSortByDuration", u"acPlaylistSortByFileName",
          u"acPlaylistSortByTitle", u"acPlaylistReverse", u"acPlaylistSortRandomize"}},
        {u"PlaylistSendTo", {u"acSendTo", u"acSendToAudioConverter", u"acSendToTagEditor"}},
        {u"Bookmarks", {u"acPlaylistAddSelectedToBookmarks", u"acMainBookmarksManager"}},
        {u"Queue",
         {u"acPlaylistAddSelectedToQueue", u"acPlaylistRemoveSelectedFromQueue", u"acQueueClear",
          u"acQueueManager"}},
        {u"Visuals", {u"acVisualFullScreen", u"acVisualNormal", u"acVisualNext", u"acVisualPrev"}},
        {u"Options",
         {u"acOptions", u"acOptionHotkeys", u"acOptionSkins", u"acOptionPlugins", u"acOptionLangs"}},
        {u"Utilities",
         {u"acOptionShutdown", u"acUtilsAudioConverter", u"acUtilsAudioLibrary", u"acUtilsTagEditor"}},
    };
    return groups;
}

TZOLVHotKeysHelper::TZOLVHotKeysHelper(TCustomActionList* actionList)
    : TZOLVCustomHotkeysManager(actionList) {
    // Must come before the reset, which applies what is loaded here.
    LoadHotkeysDefaults(rtl::MainInstance(), u"DEFAULT-LOCAL-HOTKEYS");
    // Called from a constructor, so this class's ResetToDefaults runs, even if a class derived
    // from this one overrides it.
    ResetToDefaults(true);
}

void TZOLVHotKeysHelper::ResetToDefaults(bool useMediaKeys) {
    // Lives until the method returns, so the base reset at the end falls inside the batch too.
    TBatch batch(*this);
    for (const GlobalDefault& d : kGlobalDefaults) {
        TAction* action = FindItemAction(Items(), d.action);
        // Goes from name to action and from action to item; if either is missing the row is
        // skipped. Without media keys acPlayerNextTrack gets 113 here instead of 176.
        if (TZOLVHotkeyItem* item = action ? Items()->FindByAction(action) : nullptr)
            item->SetHotkeyGlobal1Default(useMediaKeys ? d.withMediaKeys : d.without);
    }
    // Comes last because the base gives the items their defaults, so the global ones must be set
    // by now.
    TZOLVCustomHotkeysManager::ResetToDefaults(useMediaKeys);
}

void TZOLVHotKeysHelper::BuildHotkeysGroups(TZOLVHotkeysGroups* groups) {
    for (const TZOLVHotkeysGroupDef& def : ZOLVPlayerHotkeysGroups()) {
        // Added before its actions are looked up, so a group with no matching action still reaches
        // the base, empty.
        TZOLVHotkeysGroup* group = groups->Add(def.Name);
        // An action this build has not made is left out rather than listed empty.
        for (const char16_t* name : def.Actions)
            if (TAction* action = FindItemAction(Items(), name)) group->Actions.push_back(action);
    }
    TZOLVCustomHotkeysManager::BuildHotkeysGroups(groups);
}

// The lambdas capture nothing and ask for the helper when they run. With no helper the two queries
// answer false, and suspending, loading and saving do nothing.
void ZOLVHotkeysHelperDefaultHooks(TZOLVMainFormHooks& hooks) {
    hooks.IsGlobalHotkeyAction = [] {
        return ZOLVHotkeysHelper() && ZOLVHotkeysHelper()->GetIsGlobalHotkeyAction();
    };
    hooks.GlobalHotkeysSuspended = [] {
        return ZOLVHotkeysHelper() && ZOLVHotkeysHelper()->GlobalHotkeysSuspended();
    };
    hooks.SetGlobalHotkeysSuspended = [](bool suspended) {
        if (ZOLVHotkeysHelper()) ZOLVHotkeysHelper()->SetGlobalHotkeysSuspended(suspended);
    };
    hooks.Part(TZOLVMainFormPart::Hotkeys) = {[](TVUXIniFile* ini) {
                                                  if (ZOLVHotkeysHelper())
                                                      ZOLVHotkeysHelper()->ConfigLoad(ini);
                                              },
                                              [](TVUXIniFile* ini) {
                                                  if (ZOLVHotkeysHelper())
                                                      ZOLVHotkeysHelper()->ConfigSave(ini);
                                              }};
}

void ZOLVHotkeysHelperCreate(TCustomActionList* actionList) {
    // A second create first drops the old helper, which keeps the service's initialise and
    // finalise calls in pairs.
    ZOLVHotkeysHelperFree();
    ZOLVActionManagerInitialize();
    Instance() = std::make_unique<TZOLVHotKeysHelper>(actionList);
}

void ZOLVHotkeysHelperFree() {
    // Without a helper there is no started service to finalise, so a repeated call does nothing.
    if (!Instance()) return;
    // The helper goes before the service, the reverse of the order in ZOLVHotkeysHelperCreate.
    Instance().reset();
    ZOLVActionManagerFinalize();
}

TZOLVHotKeysHelper* ZOLVHotkeysHelper() {
    return Instance().get();
}
