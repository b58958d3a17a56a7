/*
 * Builds the player's main window and joins skins, playback, playlists, tray and settings through
 * a table of replaceable hooks. ZOLVCreateMainForm constructs the form, and SetUp then attaches it
 * to the application and reads the settings the first window needs. Two later messages finish the
 * start: DeferredStartup loads the skin layout and shows the window, then LateStartup loads
 * plug-ins, runs the command line and resumes playback. From then on, core messages, window
 * messages and playlist callbacks drive the form. Changes arm an autosave timer, and FormClose
 * does the last save. The flags started_, lateLoaded_, Closing and hiddenToTray_ decide what may
 * be saved or shown at each stage.
 */
#include "player/mainform/ZOLVMain.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/MessageBox.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "player/app/services/ZOLV.DSPPluginManager.h"
#include "player/mainform/ZOLVDropWheel.h"
#include "player/mainform/ZOLVHotkeysHelper.h"
#include "player/mainform/ZOLVTrayCommands.h"
#include "player/mainform/ZOLVTraySettings.h"
#include "player/shell/ZOLVFileAssociations.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.TrayIcon.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.GlobalData.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Helpers.h"
#include "shared/core/ZOLV.Core.Version.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.Plugins.h"
#include "shared/dialogs/ZOLVApplicationUtils.h"
#include "shared/dialogs/ZOLVSendToDialog.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.h"
#include "shared/playlists/ZOLV.Playlists.Strs.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/skins/binding/RUK.Providers.FileInfo.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "shared/skins/binding/RUK.Providers.Visual.h"
#include "shared/skins/binding/RUK.Providers.h"
#include "shared/skins/scene/RUK.Controls.PlaylistExt.h"
#include "shared/skins/scene/RUK.Scene.Controls.RunningLine.h"
#include "shared/sound/JEB.Player.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

constexpr const char16_t* kMainTitle = u"ZOLV3";
constexpr const char16_t* kDefaultFmtCopyInfo = u"[%E] [%L] %R - %T   </%H/%B/%S/>";
constexpr UINT kCopyDataMessage = 74;   // WM_COPYDATA
constexpr UINT kEndSessionMessage = 22; // WM_ENDSESSION
// Posted to the hand-over window: the next handed-over text runs.
constexpr UINT kRunHandedOverMessage = WM_USER + 7;
// Ten minutes: 600000 ms / 60000. ScheduleAutosave gives this to the timer when something changes,
// so a burst of edits does not cause a burst of writes.
constexpr Cardinal kAutosaveIntervalMs = 600000;
// CoreMessage treats a number below this as a command and looks for properties and events only
// from 4096 on.
constexpr Cardinal kCommandRangeEnd = 4096;

// Set by the constructor and cleared by the destructor, there only if it still points to the form
// being destroyed. Code that runs outside the form's lifetime gets null from ZOLVMainForm() and
// has to test for it, as the visualization part does.
TZOLVMainForm* gMainForm = nullptr;

// The player's own extensions of skin packages.
bool IsSkinPackageName(const UnicodeString& fileName) {
    // The text from the last dot on is compared, so "a.b.tuz3" gives ".tuz3" and matches. A dot in
    // a folder name with none in the file name gives something like ".y\file", which matches
    // nothing.
    const std::size_t dot = fileName.rfind(u'.');
    if (dot == UnicodeString::npos) return false;
    const UnicodeString ext = fileName.substr(dot);
    return WideSameTextEx(ext, {u".zolvskin", u".uiskin", u".tuz3"});
}

// The album-art manager when the process registered one.
ComPtr<IZOLVAlbumArtManager> RegisteredAlbumArtManager() {
    // Null comes back both when there is no core and when the query fails, so callers need only
    // one test. Without a manager its settings are neither read nor written.
    ComPtr<IZOLVAlbumArtManager> manager;
    if (TZOLVCore* core = Core())
        if (FAILED(core->QueryInterface(IZOLVAlbumArtManager::IID, manager.ReleaseAndGetAddressOf())))
            manager = nullptr;
    return manager;
}

// Each lambda here fetches its object when it is called, so filling the table creates none of
// these subsystems. A part left without a proc is passed over by CallPart, which is why a slot can
// stay empty.
void DefaultParts(TZOLVMainFormHooks& hooks) {
    using P = TZOLVMainFormPart;
    // Loading the plug-ins also loads the decoding add-ons: without it only the formats the
    // decoding library knows by itself (WAV, MP3) could be opened.
    hooks.Part(P::PluginManager) = {[](TVUXIniFile* ini) { PluginManager()->ConfigLoad(ini); },
                                    [](TVUXIniFile* ini) { PluginManager()->ConfigSave(ini); }};
    hooks.Part(P::AlbumArtManager) = {[](TVUXIniFile* ini) {
                                          if (ComPtr<IZOLVAlbumArtManager> m = RegisteredAlbumArtManager())
                                              m->ConfigLoad(ini);
                                      },
                                      [](TVUXIniFile* ini) {
                                          if (ComPtr<IZOLVAlbumArtManager> m = RegisteredAlbumArtManager())
                                              m->ConfigSave(ini);
                                      }};
    hooks.Part(P::RunningLine) = {
        [](TVUXIniFile* ini) { RunningLineController()->LoadConfig(ini, u"Skins"); },
        [](TVUXIniFile* ini) { RunningLineController()->SaveConfig(ini, u"Skins"); }};
    hooks.Part(P::PlaybackController) = {[](TVUXIniFile* ini) { PlaybackController()->ConfigLoad(ini); },
                                         [](TVUXIniFile* ini) { PlaybackController()->ConfigSave(ini); }};
    hooks.Part(P::PlaylistController) = {[](TVUXIniFile* ini) { PlaylistController()->ConfigLoad(ini); },
                                         [](TVUXIniFile* ini) { PlaylistController()->ConfigSave(ini); }};
    hooks.Part(P::PlaylistTools) = {[](TVUXIniFile* ini) { PlaylistToolsConfigLoad(ini); },
                                    [](TVUXIniFile* ini) { PlaylistToolsConfigSave(ini); }};
    hooks.Part(P::PlayingFileInfo) = {[](TVUXIniFile* ini) { PlayingFileInfoProvider()->ConfigLoad(ini); },
                                      [](TVUXIniFile* ini) { PlayingFileInfoProvider()->ConfigSave(ini); }};
    // Both procs pass the settings on by reference, so ini must not be null. LateStartup and
    // FormClose test it before they come here.
    hooks.Part(P::Visualization) = {[](TVUXIniFile* ini) {
                                        if (TZOLVMainForm* f = ZOLVMainForm())
                                            f->VisualProvider()->ConfigLoad(*ini);
                                    },
                                    [](TVUXIniFile* ini) {
                                        if (TZOLVMainForm* f = ZOLVMainForm())
                                            f->VisualProvider()->ConfigSave(*ini);
                                    }};
    // Read by the program block before the form exists; the form only writes them back.
    hooks.Part(P::PlayerSettings) = {nullptr, [](TVUXIniFile* ini) { SavePlayerConfigs(ini); }};
    hooks.Part(P::DSPPluginManager) = {
        [](TVUXIniFile* ini) { DSPPluginManager()->ConfigLoad(ini, u"Player"); },
        [](TVUXIniFile* ini) { DSPPluginManager()->ConfigSave(ini, u"Player"); }};
    hooks.Part(P::SendToHistory) = {[](TVUXIniFile* ini) { SendToHistory()->ConfigLoad(ini); },
                                    [](TVUXIniFile* ini) { SendToHistory()->ConfigSave(ini); }};
    ZOLVHotkeysHelperDefaultHooks(hooks);
    ZOLVMainFormDefaultDialogs(hooks);
}

} // namespace

// Built with the defaults on first use and returned by reference: a hook replaced by a caller
// takes effect at the next call that looks it up.
TZOLVMainFormHooks& ZOLVMainFormHooks() {
    static TZOLVMainFormHooks hooks = [] {
        TZOLVMainFormHooks h;
        DefaultParts(h);
        return h;
    }();
    return hooks;
}

// Assigns into the same object, so a reference taken earlier stays valid and sees the defaults.
// Hooks set from outside are lost, as the table is emptied before it is filled again.
void ZOLVMainFormHooksReset() {
    ZOLVMainFormHooks() = TZOLVMainFormHooks();
    DefaultParts(ZOLVMainFormHooks());
}

TZOLVMainForm* ZOLVMainForm() {
    return gMainForm;
}

TForm* ZOLVCreateMainForm() {
    TZOLVMainForm* form = rtl::New<TZOLVMainForm>(static_cast<TComponent*>(Application));
    try {
        // The form takes the main-form role only if nobody has it yet, and before SetUp, because
        // the set-up code and the window's creation may ask the application for its main form.
        if (!Application->MainForm()) Application->SetMainForm(form);
        form->SetUp();
        // The window the start-up message is posted to must exist now. The skin form's first
        // window is remade at once when its border icons follow its main-form role, so ask twice.
        form->HandleNeeded();
        if (!form->HandleAllocated()) form->HandleNeeded();
    } catch (...) {
        // The role is withdrawn before the form is freed, otherwise the application would keep a
        // pointer to a destroyed form. The exception then goes on to the caller, who gets no form.
        if (Application->MainForm() == form) Application->SetMainForm(nullptr);
        rtl::Free(form);
        throw;
    }
    return form;
}

// ---- Construction ----

ZOLV_CLASS_IMPL(TZOLVMainForm)

TZOLVMainForm::TZOLVMainForm(TComponent* owner) : TZOLVCustomMainForm(owner) {
    // Set before anything else is built, so that code called during construction already finds the
    // form. At that point its members are still incomplete.
    gMainForm = this;
    SetName(u"ZOLVMainForm");
    SetCaption(kMainTitle);
    fmtCopyInfoStr_ = kDefaultFmtCopyInfo;
    // The player answers its commands and properties only once the controller exists: made
    // first, so the providers and actions bound below do not start (and stay) unanswered.
    PlaybackController();
    DoCreateComponents();

    // The window procedure captures this, so the window must not outlive the form; the destructor
    // frees it. If it could not be created, HandOver runs each text directly instead of posting to
    // it.
    handoverWindow_ =
        WndCreate([this](TMessage& m) { HandoverWindowProc(m); }, ZOLVHandoverWindowClass, kMainTitle);
    // A second start finds it from its own process.
    if (handoverWindow_) win::PublishWindow(handoverWindow_);
    // hooked_ and registered_ record which of the two steps succeeded, so the destructor undoes
    // only what was really done. The core itself must already exist here, as it is used without a
    // test.
    IZOLVServiceMessageDispatcher* dispatcher = Core()->MessageDispatcher();
    if (dispatcher) {
        dispatcher->Hook(&face_);
        hooked_ = true;
    }
    registered_ = Core()->RegisterService(static_cast<IZOLVMessageHook*>(&face_)) == S_OK;

    // The audio library engine opens in the late start-up: the first window does not need it.
    if (ConfigIsInitialized()) PlaylistController()->SetStoragePath(ConfigGetPath(ZOLV_PATH_PLAYLISTS));
    if (dispatcher) {
        reminderMessage_ = dispatcher->New(u"ZOLV.SchedulerMessage.Reminder");
        isActiveMessage_ = dispatcher->New(u"ZOLV.SchedulerMessage.IsActive");
        setFocusToPlaylistMessage_ = RUKMessageSetFocusToPlaylist();
    }
    ApplySkinThemeToPopups();
    BindActionsToCoreMessages();
    OnClose = TCloseEvent(this, &TZOLVMainForm::FormClose);
}

// The form is the owner of the components made here, so they are released with it. The popups come
// first because later steps look them up by name through FindPopup.
void TZOLVMainForm::DoCreateComponents() {
    actionList_ = new TActionList(this);
    actionList_->SetName(u"ActionList");
    for (const char16_t* name :
         {u"pmMainMenu", u"pmAdd", u"pmDelete", u"pmMisc", u"pmSorting", u"pmManagePlaylist", u"pmTray",
          u"pmDisplay", u"pmEqualizer", u"pmUtilities", u"pmPlaylistTabs", u"pmQuickOptions",
          u"pmPlaylistMain", u"pmStopOptions", u"pmJump", u"pmOpenVariants", u"pmPlaylistList"}) {
        auto* menu = new TVUXPopup(this);
        menu->SetName(name);
        popups_.push_back(menu);
    }
    tmTray_ = new TVUXTimer(this);
    tmTray_->SetName(u"tmTray");
    tmTray_->SetInterval(100);
    tmTray_->SetEnabled(false);
    tmCheckConfigDirty_ = new TVUXTimer(this);
    tmCheckConfigDirty_->SetName(u"tmCheckConfigDirty");
    tmCheckConfigDirty_->SetEnabled(false);
    tmCheckConfigDirty_->SetOnTimer(TNotifyEvent(this, &TZOLVMainForm::CheckConfigDirtyTimer));

    prvPlayerState_ = new TRUKProviderPlayerState(this);
    prvPlayerState_->SetName(u"prvPlayerState");
    prvPlayerState_->SetPositionImmediateChanging(false);
    prvPlayerState_->SetPositionMax(0.1f);
    prvVolume_ = new TRUKProviderVolume(this);
    prvVolume_->SetName(u"prvVolume");
    prvVolume_->SetPositionDefault(-1);
    // This step holds only until ConfigLoad, which replaces it with the VolumeInc setting, 2
    // percent if the key is absent.
    prvVolume_->SetPositionSmallChange(0.05f);
    prvSleepTime_ = new TRUKProviderTime(this);
    prvSleepTime_->SetName(u"prvSleepTime");
    auto* systemTime = new TRUKProviderSystemTime(this);
    systemTime->SetName(u"prvSystemTime");

    trayIcon_ = new TVUXTrayIcon(this);
    trayIcon_->SetName(u"TrayIcon");
    // Works only after the loop above: FindPopup searches popups_ and returns null for a menu that
    // has not been added.
    trayIcon_->SetPopupMenu(FindPopup(u"pmTray"));
    trayIcon_->SetEnabled(false);
    trayIcon_->SetHint(kMainTitle);
    CreateActions();
    CreateMenus();
    CreatePlayerComponents();
}

TZOLVMainForm::~TZOLVMainForm() {
    // face_ is a member, so each pointer to it that was handed out (playlist events, service
    // registration, message hook) has to be withdrawn before the form's memory goes. Controllers
    // are asked for only if they exist, so that tearing down does not create one.
    ZOLVTrayDetach();
    FreePlayerComponents();
    if (gMainForm == this) gMainForm = nullptr;
    if (TZOLVPlaylistController* c = PlaylistControllerIfExists()) c->SetEventsHandler(nullptr);
    if (registered_) Core()->UnregisterService(static_cast<IZOLVMessageHook*>(&face_));
    if (hooked_)
        if (IZOLVServiceMessageDispatcher* dispatcher = Core()->MessageDispatcher())
            dispatcher->Unhook(&face_);
    if (handoverWindow_) WndFree(handoverWindow_);
    handoverWindow_ = nullptr;
    if (appHooked_) {
        Application->UnhookMainWindow(TWindowHook(this, &TZOLVMainForm::AppWindowHook));
        // Cleared only while it is still this form's handler; one installed later by other code is
        // left alone.
        if (Application->OnRestore == TNotifyEvent(this, &TZOLVMainForm::ApplicationRestore))
            Application->OnRestore = nullptr;
    }
    if (ZOLVMainFormHooks().SetDroppedFilesHandler) ZOLVMainFormHooks().SetDroppedFilesHandler(nullptr);
    ZOLVFreeDropWheel();
    ZOLVHotkeysHelperFree();
}

void* TZOLVMainForm::GetInterfaceEntry(const TGUID& iid) {
    // The casts matter: the result is a bare void*, and each interface of face_ can lie at a
    // different address inside it. Returning the address of face_ itself could make the caller use
    // the wrong function table.
    if (iid == IZOLVMessageHook::IID) return static_cast<IZOLVMessageHook*>(&face_);
    if (iid == IZOLVPlaylistControllerEventsHandler::IID)
        return static_cast<IZOLVPlaylistControllerEventsHandler*>(&face_);
    if (iid == IRUKDropTarget::IID) return static_cast<IRUKDropTarget*>(&face_);
    return TZOLVCustomMainForm::GetInterfaceEntry(iid);
}

TPopupMenu* TZOLVMainForm::FindPopup(const UnicodeString& name) const {
    for (TPopupMenu* m : popups_)
        if (WideSameText(m->Name(), name)) return m;
    return nullptr;
}

UnicodeString TZOLVMainForm::SkinLayoutFileName() {
    // DeferredStartup loads from this path, and Autosave and FormClose save to it, so all of them
    // must keep using this one method. The layout is kept apart from the main settings file, in
    // the profile folder.
    return ConfigGetPath(ZOLV_PATH_PROFILE) + u"ZOLV3-SkinLayout.ini";
}

void TZOLVMainForm::ApplySkinThemeToPopups() {
    const auto& apply = ZOLVMainFormHooks().ApplySkinTheme;
    if (!apply) return;
    for (TPopupMenu* menu : popups_)
        if (auto* popup = rtl::As<TVUXPopup>(menu)) apply(popup);
}

// ---- Set-up ----

void TZOLVMainForm::SetUp() {
    // Events, tray and hot-key helper are in place before ConfigLoad reads the settings. The
    // change notice at the end of ConfigLoad refreshes title, tray and taskbar but arms no
    // autosave, since started_ is not set until DeferredStartup. appHooked_ tells the destructor
    // that the application's hooks need removing.
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    if (hooks.SetDroppedFilesHandler)
        hooks.SetDroppedFilesHandler([](TVUXStringList* files) {
            PlaylistController()->AddFiles(files, PlaylistTools().AutoPlayAfterAdd, nullptr, -1, true);
        });
    Application->OnRestore = TNotifyEvent(this, &TZOLVMainForm::ApplicationRestore);
    Application->HookMainWindow(TWindowHook(this, &TZOLVMainForm::AppWindowHook));
    appHooked_ = true;
    PlaylistController()->SetEventsHandler(&face_);
    ZOLVCreateDropWheel();
    ZOLVTrayAttach(this);
    ZOLVHotkeysHelperCreate(actionList_);
    ConfigLoad(GlobalConfig());
    LangApply();
    PlayerDependentActionsChanged();
}

// ---- Settings ----

void TZOLVMainForm::CallPart(TZOLVMainFormPart part, bool save, TVUXIniFile* ini) {
    // An empty proc means there is nothing to do in that direction. PlayerSettings, for example,
    // has no Load, so loading it here does nothing while saving writes it.
    const TZOLVMainFormPartConfig& config = ZOLVMainFormHooks().Part(part);
    const auto& proc = save ? config.Save : config.Load;
    if (proc) proc(ini);
}

void TZOLVMainForm::ConfigLoad(TVUXIniFile* ini) {
    using P = TZOLVMainFormPart;
    // The plug-ins (with the decoding add-ons), the DSP plug-in and decoding settings and the
    // album art load in the late start-up (LateConfigLoad), once the window shows.
    CallPart(P::TrackListExport, false, ini);
    CallPart(P::RunningLine, false, ini);
    CallPart(P::PlayingFileInfo, false, ini);
    // volumeInc_ and seekInc_ only carry the values to the providers. SaveOwnKeys reads the steps
    // back from the providers, so a change has to be made there to be saved.
    volumeInc_ = ini->ReadInteger(u"System", u"VolumeInc", 2);
    prvVolume_->SetPositionSmallChangeAsPercents(volumeInc_);
    seekInc_ = ini->ReadInteger(u"System", u"SeekInc", 5);
    prvPlayerState_->SetPositionSmallChangeAsSeconds(seekInc_);
    CallPart(P::Hotkeys, false, ini);
    CallPart(P::TaskbarThumbnails, false, ini);
    CallPart(P::SendToHistory, false, ini);
    TraySettings().ConfigLoad(ini);
    // Only remembered for now. The window is hidden in DeferredStartup, after the skin layout has
    // been loaded, because that layout can change what is visible.
    loadedHiddenToTray_ = ini->ReadBool(u"System", u"HiddenToTray", false);
    ProcessSetPriority(ini->ReadInteger(u"System", u"Priority", 1));
    backTime_ = ini->ReadBool(u"Player", u"BackTime", false);
    prvPlayerState_->SetReverseTimer(backTime_);
    fmtCopyInfoStr_ = ini->ReadString(u"Player", u"FmtCopyInfoStr", kDefaultFmtCopyInfo);
    IconsLibraryConfigLoad(ini);

    CallPart(P::PlaylistTools, false, ini);
    CallPart(P::PlaybackController, false, ini);
    CallPart(P::PlaylistController, false, ini);
    // Hand-overs that came while the playlists were opening.
    TMessagesHelper::Process(kCopyDataMessage);
    CoreSend(cmEventConfigChanged, 0, nullptr);
}

void TZOLVMainForm::ConfigSave(TVUXIniFile* ini) {
    using P = TZOLVMainFormPart;
    // A save that is triggered from inside another save returns without writing. The guard clears
    // the flag when an exception leaves the method as well; without that, no later save would run
    // for the rest of the session.
    if (SavingSettings) return;
    SavingSettings = true;
    struct Guard {
        ~Guard() { SavingSettings = false; }
    } guard;
    // What the late start-up loads is saved only once loaded: a close before it must not write
    // the parts' empty settings over the user's (the plug-ins they turned off, their hotkeys).
    const bool late = lateLoaded_;
    if (late) CallPart(P::DecodingLibrary, true, ini);
    CallPart(P::PlayerSettings, true, ini);
    IconsLibraryConfigSave(ini);
    if (late) CallPart(P::AlbumArtManager, true, ini);
    CallPart(P::RunningLine, true, ini);
    if (late) CallPart(P::DSPPluginManager, true, ini);
    CallPart(P::PlayingFileInfo, true, ini);
    CallPart(P::PlaybackController, true, ini);
    CallPart(P::PlaylistController, true, ini);
    CallPart(P::PlaylistTools, true, ini);
    CallPart(P::Hotkeys, true, ini);
    if (late) CallPart(P::PluginManager, true, ini);
    SaveOwnKeys(ini);
    TraySettings().ConfigSave(ini);
    CallPart(P::TaskbarThumbnails, true, ini);
    CallPart(P::SendToHistory, true, ini);
    if (late) CallPart(P::Visualization, true, ini);
    CallPart(P::TrackListExport, true, ini);
}

void TZOLVMainForm::SaveOwnKeys(TVUXIniFile* ini) {
    ini->WriteBool(u"Player", u"BackTime", prvPlayerState_->ReverseTimer());
    // Comes back at the next start through loadedHiddenToTray_, so a player closed while hidden to
    // the tray starts hidden again.
    ini->WriteBool(u"System", u"HiddenToTray", hiddenToTray_);
    ini->WriteInteger(u"System", u"Priority", ProcessGetPriority());
    ini->WriteInteger(u"System", u"SeekInc", prvPlayerState_->GetPositionSmallChangeAsSeconds());
    ini->WriteInteger(u"System", u"Version", ZOLVVersionID);
    ini->WriteInteger(u"System", u"VersionBuild", ZOLVVersionBuild);
    ini->WriteInteger(u"System", u"VolumeInc", prvVolume_->GetPositionSmallChangeAsPercents());
    ini->WriteString(u"Player", u"FmtCopyInfoStr", fmtCopyInfoStr_);
}

void TZOLVMainForm::SavePlayerPosition(TVUXIniFile* ini) {
    TJEBPlayer& player = Player();
    const TJEBPlaybackState state = player.GetState();
    // Stored as 2 for playing, 1 for paused and 0 for anything else. These codes differ from the
    // image numbers in TrayIconImageIndex, so the two must not be mixed.
    ini->WriteInteger(u"Player", u"PlayerState", state == opsPlay ? 2 : state == opsPause ? 1 : 0);
    const double position = player.GetPosition();
    // The position is kept in thousandths and cut, not rounded: 12.3456 is written as 12345. Zero,
    // negative, infinite or undefined positions are written as 0, since converting a value that is
    // not finite to an integer has no defined result.
    ini->WriteInteger(u"Player", u"TrackPosition",
                      std::isfinite(position) && position > 0 ? Integer(std::trunc(position * 1000)) : 0);
}

void TZOLVMainForm::ScheduleAutosave() {
    // Before the deferred start-up, changes come from loading and not from the user. During close,
    // FormClose saves by itself and has already switched the timer off, which must not be armed
    // again.
    if (!started_ || Closing) return;
    tmCheckConfigDirty_->SetInterval(kAutosaveIntervalMs);
    tmCheckConfigDirty_->SetEnabled(true);
}

void TZOLVMainForm::CheckConfigDirtyTimer(TObject*) {
    Autosave();
}

void TZOLVMainForm::Autosave() {
    // Switching the timer off first makes it a one-shot: it stays quiet until the next change
    // calls ScheduleAutosave. The skin layout, the player's position and the parts are then put
    // into ini before UpdateFile is called on it.
    tmCheckConfigDirty_->SetEnabled(false);
    TZOLVConfigFile* ini = GlobalConfig();
    if (ZOLVMainFormHooks().SkinSave) ZOLVMainFormHooks().SkinSave(ini, u"Skins", SkinLayoutFileName());
    SavePlayerPosition(ini);
    ConfigSave(ini);
    ini->UpdateFile();
}

void TZOLVMainForm::LangApply() {
    TZOLVCustomMainForm::LangApply();
    LangApplyTo(u"ZOLV", this);
    // A language without the message keeps the text there is.
    auto message = [](Integer number, UnicodeString& text) {
        const UnicodeString value = LangGetMsg(number);
        if (!value.empty()) text = value;
    };
    message(37, LangPlaylistLocked);
    message(36, LangPlaylistDropItemsHere);
    message(126, LangPlaylistLoading);
    // SetUp also calls this method, before the start-up is done. DeferredStartup makes the first
    // shell update itself, so here it is needed only for a language change afterwards.
    if (started_ && ZOLVMainFormHooks().UpdateShellSettings) ZOLVMainFormHooks().UpdateShellSettings();
}

// ---- Close ----

void TZOLVMainForm::FormClose(TObject*, TCloseAction& action) {
    action = caFree;
    // The wait for the player below pumps messages, so a second close request can arrive while the
    // first is still running. It ends here and does not save or stop anything twice.
    if (Closing) return;
    Closing = true;
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    TZOLVConfigFile* ini = ConfigIsInitialized() ? GlobalConfig() : nullptr;
    try {
        tmTray_->SetEnabled(false);
        tmCheckConfigDirty_->SetEnabled(false);
        // The order of these steps matters. The layout is saved while the skin is still loaded,
        // and the position is saved before Stop; after it the state would be written as 0 and the
        // place in the track lost.
        if (ini && hooks.SkinSave) hooks.SkinSave(ini, u"Skins", SkinLayoutFileName());
        if (ini) SavePlayerPosition(ini);
        if (hooks.SkinUnload) hooks.SkinUnload();
        if (TZOLVPlaybackController* controller = PlaybackControllerIfExists()) {
            TJEBPlayer& player = controller->Player();
            // At once: no fade and no drain of what the output holds, the user is leaving.
            player.Stop(true);
            // The player says stopped once its posted notices are handled. A player that never
            // does must not keep the program from saving and ending: 30 s at most.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Pumping messages lets the player's notices through, and the 1 ms sleep keeps the
            // loop from using a whole processor core. The steady clock is not moved by changes to
            // the system time, so the limit stays 30 s.
            while (player.GetState() != opsStop && std::chrono::steady_clock::now() < giveUp) {
                Application->ProcessMessages();
                Sleep(1);
            }
        }
        if (ini) ConfigSave(ini);
    } catch (...) {
        // The same three closing steps as on the normal path below, in the same order. A failed
        // save thus still writes what had been gathered and closes the audio library before the
        // exception goes on. A step added to one path belongs in the other too.
        CoreSend(8211, 0, nullptr);
        if (ini) ini->UpdateFile();
        if (hooks.AudioLibFinalize) hooks.AudioLibFinalize();
        throw;
    }
    CoreSend(8211, 0, nullptr);
    if (ini) ini->UpdateFile();
    if (hooks.AudioLibFinalize) hooks.AudioLibFinalize();
}

void TZOLVMainForm::CloseBySession() {
    // The end-of-session message can arrive through both AppWindowHook and WndProc. The flag is
    // set before Close, so that a second arrival during the close does nothing.
    if (sessionClosing_) return;
    sessionClosing_ = true;
    Close();
}

// ---- Deferred start-up and the window hooks ----

void TZOLVMainForm::DeferredStartup(bool startPaused) {
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    // Set before the rest because other methods read it: UpdateTrayIcon enables the icon by it,
    // and ScheduleAutosave and LangApply hold back until it is true.
    started_ = true;
    TZOLVConfigFile* ini = ConfigIsInitialized() ? GlobalConfig() : nullptr;
    if (hooks.UpdateShellSettings) hooks.UpdateShellSettings();
    if (hooks.SkinLoad && ini) hooks.SkinLoad(ini, u"Skins", SkinLayoutFileName());
    // Either the user's setting or the state saved by the last session is enough. Going through
    // the core property, with -1 for true, takes the same way as any other request to hide, and
    // ends in SetHiddenToTray.
    if (TraySettings().HideToTrayOnStart || loadedHiddenToTray_)
        CorePropertySetValue(zolvPropHiddenToTray, -1);
    // A run hidden to the tray saved the form hidden in the skin layout: unless hidden now, it
    // shows (a toolbar's visibility is its own).
    if (!hiddenToTray_ && !GetVisible() && !(Placement() && Placement()->GetState() == afwsToolbar)) Show();
    if (TZOLVPlaylistStorage* active = PlaylistController()->GetActiveStorage())
        if (TZOLVPlaylistItem* playing = active->GetPlayingItem()) PlaylistController()->SetCursorTo(playing);
    if (setFocusToPlaylistMessage_) CoreSend(setFocusToPlaylistMessage_, 0, nullptr);
    if (!Application->MainFormOnTaskBar() && Application->MainFormHandle())
        SetForegroundWindow(Application->MainFormHandle());
    if (GetVisible()) SwitchToForm();
    UpdateTrayIcon();
    UpdateTaskbarButton();
    // The rest once the windows have been painted (a posted message would go before their paint).
    for (Integer i = 0; i < Screen->CustomFormCount(); ++i)
        if (TCustomForm* f = Screen->CustomForms(i); f->Visible() && f->HandleAllocated()) f->Update();
    // The paused flag travels in LParam as 1 or 0, and AppWindowHook turns it back into a bool.
    // Without a window, or when the post fails, the late part runs at once, so that plug-ins and
    // playback are not left out.
    if (!HandleAllocated() || !PostMessageW(Handle(), WM_ZOLVLATESTARTUP, 0, startPaused ? 1 : 0))
        LateStartup(startPaused);
}

void TZOLVMainForm::LateConfigLoad(TVUXIniFile* ini) {
    using P = TZOLVMainFormPart;
    lateLoaded_ = true;
    CallPart(P::PluginManager, false, ini);
    CallPart(P::DSPPluginManager, false, ini);
    CallPart(P::DecodingLibrary, false, ini);
    CallPart(P::AlbumArtManager, false, ini);
}

void TZOLVMainForm::LateStartup(bool startPaused) {
    // The message can still be waiting when the user closes the player, and FormClose pumps
    // messages while it waits. Loading plug-ins or resuming playback must not begin then.
    if (lateStarted_ || Closing) return;
    lateStarted_ = true;
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    TZOLVConfigFile* ini = ConfigIsInitialized() ? GlobalConfig() : nullptr;
    if (ini && hooks.AudioLibInitialize) hooks.AudioLibInitialize(ConfigGetPath(ZOLV_PATH_AUDIOLIBRARY));
    if (ini) LateConfigLoad(ini);
    // Comes after LateConfigLoad, because a file named on the command line may need a decoding
    // add-on that the plug-ins bring.
    if (hooks.ProcessCommandLine) hooks.ProcessCommandLine(WideExpandCommandLineParameters());
    // The last session is resumed only if no file command is queued; otherwise the old track would
    // start just before the requested one. A missing hook counts as an empty queue. The queued
    // commands themselves run further down, through RunQueuedCommands.
    if (!(hooks.HasQueuedFileCommands && hooks.HasQueuedFileCommands()) && ini)
        PlaybackController()->ResumeLastState(ini, startPaused);
    if (ini) CallPart(TZOLVMainFormPart::Visualization, false, ini);
    if (hooks.RunQueuedCommands) hooks.RunQueuedCommands();
    UpdateToolActions();
    LoadRadioCatalogs();
    UpdateTrayIcon();
    MinimizeMemoryUsage();
    if (Core()->IsInitialized()) Core()->Loaded();
}

bool TZOLVMainForm::AppWindowHook(TMessage& message) {
    switch (message.Msg) {
    case WM_ZOLVDEFERREDSTARTUP:
        DeferredStartup(message.LParam != 0);
        return false;
    case WM_ZOLVLATESTARTUP:
        LateStartup(message.LParam != 0);
        return false;
    case kEndSessionMessage:
        CloseBySession();
        return false;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of this parameter for itself, so they are masked off
        // before comparing: 0xF022 becomes 0xF020, which is SC_MINIMIZE. Returning true keeps the
        // default minimizing from running as well, since MinimizeToTray does that itself.
        if ((message.WParam & 0xFFF0) == SC_MINIMIZE) {
            MinimizeToTray(true);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TZOLVMainForm::HandOver(const TMessage& message) {
    const UnicodeString text = SendDataGetData(message);
    if (text.empty() || !ZOLVMainFormHooks().ProcessCommandLine) return;
    // Taken now, run once the sender has its answer: a command that opens a dialog, shows an
    // error or loads a skin must not hold the second start, which gives up on a copy that does
    // not answer and starts as a player of its own.
    handedOver_.push_back(text);
    // Each post, or each direct call when posting fails, accounts for one queued text.
    // RunHandedOver takes the oldest, so the texts run in the order they came.
    if (!handoverWindow_ || !PostMessageW(handoverWindow_, kRunHandedOverMessage, 0, 0)) RunHandedOver();
}

void TZOLVMainForm::RunHandedOver() {
    if (handedOver_.empty()) return;
    // The text is taken out of the queue before it runs. A command that opens a dialog pumps
    // messages, and a nested call then gets the next text instead of running this one again.
    const UnicodeString text = std::move(handedOver_.front());
    handedOver_.pop_front();
    if (const auto& process = ZOLVMainFormHooks().ProcessCommandLine) process(text);
}

void TZOLVMainForm::HandoverWindowProc(TMessage& message) {
    if (message.Msg == kCopyDataMessage) {
        HandOver(message);
        // Tells the sending process that the text was received. It is set as soon as the text is
        // queued, before the command has run, and says nothing about its outcome.
        message.Result = 1;
        return;
    }
    if (message.Msg == kRunHandedOverMessage) {
        RunHandedOver();
        return;
    }
    WndDefaultProc(handoverWindow_, message);
}

void TZOLVMainForm::WndProc(TMessage& message) {
    // Each case ends in break, so the base class also sees the messages handled here. A return in
    // one of them would take that message away from the base.
    switch (message.Msg) {
    case kEndSessionMessage:
        CloseBySession();
        break;
    case kCopyDataMessage:
        HandOver(message);
        break;
    case WM_ZOLVLANGCHANGED:
        LangApply();
        break;
    case WM_RUKNOTIFY:
        switch (message.WParam) {
        case rukNotifyMainWindowStateChanged:
            UpdateTaskbarButton();
            UpdateTrayIcon();
            MinimizeMemoryUsage();
            break;
        case rukNotifyLoadingEnd:
            UpdateTaskbarButton();
            UpdateTrayIcon();
            UpdateTrayIconImage();
            break;
        case rukNotifyVisibilityChanged:
            UpdateTaskbarButton();
            UpdateTrayIcon();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    TZOLVCustomMainForm::WndProc(message);
}

bool TZOLVMainForm::DoMouseWheel(TShiftState shift, Integer delta, TPoint p) {
    // The base class has the first say. Only a turn it leaves unhandled changes the volume, by one
    // step of the VolumeInc setting, upwards for a positive delta. A delta of 0 has no direction
    // and is reported as unhandled.
    if (TZOLVCustomMainForm::DoMouseWheel(shift, delta, p)) return true;
    if (delta == 0) return false;
    prvVolume_->SmallChange(delta > 0);
    return true;
}

void TZOLVMainForm::StayOnTopChanged() {
    TZOLVCustomMainForm::StayOnTopChanged();
    CorePropertyChangeNotify(zolvPropStayOnTop, Integer(StayOnTop() ? -1 : 0));
}

// ---- Core messages ----

void TZOLVMainForm::Face::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) {
    // For a command or property query the exception becomes E_UNEXPECTED, so the asker sees a
    // failure. An event expects no answer, and its result stays as it was.
    try {
        form_->CoreMessage(message, param1, param2, result);
    } catch (...) {
        // A message answered halfway must not take the dispatcher's walk down.
        if (!CoreIsEventMessage(message)) result = E_UNEXPECTED;
    }
}

bool TZOLVMainForm::HasAudioStream() {
    TZOLVPlaybackController* controller = PlaybackControllerIfExists();
    return controller && controller->Player().GetHasAudioStream();
}

void TZOLVMainForm::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) {
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    auto show = [&](TZOLVMainFormDialog dialog, Integer param) {
        if (hooks.ShowDialog) hooks.ShowDialog(dialog, param);
        result = S_OK;
    };
    // Tested before the command range, so that it is answered whatever its own number is: the
    // command asked about is in param1. A command not listed leaves result untouched, as does an
    // unknown command or message further down.
    if (message == cmCommandGetState) {
        switch (Cardinal(param1)) {
        case zolvCmdQuickFileInfo:
        case zolvCmdQuickTagEditor:
            result = HasAudioStream() ? S_OK : E_FAIL;
            break;
        case zolvCmdAbout:
        case zolvCmdOptions:
        case zolvCmdOptionsPage2:
        case zolvCmdExit:
        case zolvCmdBookmarksManager:
        case zolvCmdBookmarksAdd:
        case zolvCmdAdvancedSearch:
        case zolvCmdDSPManager:
            result = S_OK;
            break;
        default:
            break;
        }
        return;
    }
    if (message < kCommandRangeEnd) {
        switch (message) {
        case zolvCmdQuickFileInfo:
            if (HasAudioStream()) {
                ShowQuickFileInfoByCommand(param1);
                show(TZOLVMainFormDialog::QuickFileInfo, param1);
            }
            result = S_OK;
            break;
        case zolvCmdAbout:
            show(TZOLVMainFormDialog::About, 0);
            break;
        case zolvCmdOptions:
            show(TZOLVMainFormDialog::Options, -1);
            break;
        case zolvCmdOptionsPage2:
            show(TZOLVMainFormDialog::Options, 2);
            break;
        case zolvCmdExit:
            // Posted rather than closed directly, so that the dispatcher and the menu or key that
            // sent the command finish before the form is taken down.
            PostMessageW(Handle(), WM_CLOSE, 0, 0);
            result = S_OK;
            break;
        case zolvCmdBookmarksManager:
            show(TZOLVMainFormDialog::BookmarksManager, 0);
            break;
        case zolvCmdBookmarksAdd:
            show(TZOLVMainFormDialog::BookmarksAddPlaying, 0);
            break;
        case zolvCmdQuickTagEditor:
            // A stream alone is not enough to edit tags: the current track must also be a valid
            // item. If it is not, nothing opens, yet the command still counts as handled.
            if (HasAudioStream() && PlaybackController()->CurrentTrackInfo().IsItemValid())
                show(TZOLVMainFormDialog::QuickTagEditor, 0);
            result = S_OK;
            break;
        case zolvCmdAdvancedSearch:
            show(TZOLVMainFormDialog::AdvancedSearch, 0);
            break;
        case zolvCmdDSPManager:
            show(TZOLVMainFormDialog::DSPManager, param1);
            break;
        default:
            break;
        }
        return;
    }
    switch (message) {
    case cmPropertyMainWindowHandle: {
        HWND window = nullptr;
        if (param1 == 0 || param1 == 1)
            window = Handle(); // the main form owns the taskbar button here
        else if (param1 != 2)
            return; // 2, the tray control, has no window yet
        // Readers take the property as 32 bits (the plug-in API's int32): a whole handle would
        // overrun their buffer. The low half is the window's number in this process.
        result = SafeSetValue(param2, Cardinal(reinterpret_cast<std::uintptr_t>(window) & 0xFFFFFFFFu));
        return;
    }
    case zolvPropStayOnTop: {
        // The form's own wish (kept with its placement, and dropped while a modal dialog runs),
        // not its style: StayOnTopChanged announces the change.
        const Integer current = StayOnTop() ? -1 : 0;
        // param1 of 0 is a read, anything else a write. The helper answers the query and yields
        // the requested value, which is applied only if the answer is S_OK and the value really
        // differs. Booleans travel as -1 and 0.
        const Integer value = cmruProcessPropertyQuery(param1, param2, result, current);
        if (param1 != 0 && result == S_OK && value != current) SetStayOnTop(value != 0);
        return;
    }
    case zolvPropHiddenToTray: {
        if (Placement() && Placement()->GetState() == afwsToolbar) {
            const Integer current = GetVisible() ? -1 : 0;
            const Integer value = cmruProcessPropertyQuery(param1, param2, result, current);
            if (param1 != 0 && result == S_OK) SetVisible(value != 0);
        } else {
            const Integer current = hiddenToTray_ ? -1 : 0;
            const Integer value = cmruProcessPropertyQuery(param1, param2, result, current);
            if (param1 != 0 && result == S_OK) SetHiddenToTray(value != 0);
        }
        return;
    }
    case cmEventConfigChanged:
        ScheduleAutosave();
        UpdateTitleMode();
        trayIcon_->DoubleClickEnabled = TraySettings().CmdDC != 0;
        UpdateTaskbarButton();
        UpdateTrayIcon();
        UpdateTrayIconImage();
        // A non-zero param1 asks for the save now instead of in ten minutes. Autosave also
        // switches off the timer that ScheduleAutosave has just armed, so the same change is not
        // saved twice.
        if (param1 != 0 && started_ && !Closing) Autosave();
        return;
    case zolvEventSkinLoaded:
        // The menus take a copy of the theme's style: a new skin brings a new one.
        ApplySkinThemeToPopups();
        return;
    case zolvEventTrackChanged:
    case zolvEventFileInfoChanged:
    case zolvEventPlayerStateChanged:
        PlayerDependentActionsChanged();
        UpdateTrayIconImage();
        UpdateTrayHint();
        // A hint on screen (the next track, play or restart) says what is true now.
        if (THintManager* hints = vcl::HintManager()) hints->RefreshHint();
        return;
    case cmEventPropertyChanged:
        if (Cardinal(param1) == zolvPropPlayerState) {
            // Whoever shows these two commands is told to ask for their state again. The answer
            // comes from the cmCommandGetState branch above and depends on there being an audio
            // stream.
            CoreCommandStateChanged(zolvCmdQuickFileInfo);
            CoreCommandStateChanged(zolvCmdQuickTagEditor);
        }
        // The capture's switch flashes while it records.
        if (Cardinal(param1) == zolvPropRadioCapture) UpdatePlayerActions();
        return;
    default:
        break;
    }
    // The numbers of this message and the next are obtained while the program runs, so they cannot
    // be case labels. Zero stands for a message that was never registered.
    if (message == setFocusToPlaylistMessage_ && message != 0) {
        FocusPlaylist();
        return;
    }
    if (message == reminderMessage_ && message != 0) {
        if (param2) {
            const float seconds = *static_cast<const float*>(param2);
            if (std::isfinite(seconds)) {
                // The provider takes a fraction of a day, so 5400 seconds become 5400 / 86400 =
                // 0.0625. A missing or non-finite value leaves the display as it was.
                prvSleepTime_->SetValue(seconds / 86400.0);
                prvSleepTime_->SetHideDots(seconds != 0);
            }
        }
        return;
    }
}

// ---- Playlist controller callbacks ----

void TZOLVMainForm::ShowPlaylistWarning() {
    UnicodeString text = LangGetMsg(32);
    if (text.empty()) text = u"The playlist could not be created.";
    if (ZOLVMainFormHooks().ShowWarning)
        ZOLVMainFormHooks().ShowWarning(text);
    else
        Application->MessageBox(text, kMainTitle, MB_OK | MB_ICONWARNING);
}

bool TZOLVMainForm::ConfirmRemoval(TVUXStringList* files) {
    // A hook, when set, decides alone. Otherwise only an explicit Yes allows the removal; No, or a
    // box that could not be shown, keeps the files. A null list is counted as 0 in the question.
    if (ZOLVMainFormHooks().ConfirmRemoval) return ZOLVMainFormHooks().ConfirmRemoval(files);
    // Files leave the disk: without the playlist tools' prompt the user is asked here.
    const UnicodeString text = u"Delete " + IntToStr(files ? files->Count() : 0) + u" file(s) from the disk?";
    return Application->MessageBox(text, kMainTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TZOLVMainForm::Changed() {
    ScheduleAutosave();
}

void TZOLVMainForm::PlayPlaylist(TZOLVPlaylistStorage* playlist, Integer index) {
    PlaybackController()->PlayStorage(playlist, index, 0);
}

void TZOLVMainForm::ItemRemoved(bool physically, bool& continuePlayback, TZOLVPlaylistItem* entry) {
    continuePlayback = false;
    TZOLVPlaybackController* controller = PlaybackController();
    // Removing anything but the current track does not touch playback. The entry is compared by
    // identity, so another entry for the same file does not count as the playing one.
    if (entry == nullptr || entry != controller->CurrentTrackInfo().Item()) return;
    TJEBPlayer& player = controller->Player();
    // Read before Stop, which can take the stream away. If a playing file is deleted with
    // automatic jump on and StopOnRemovePlayingItem off, the player stops and continuePlayback
    // becomes true when the queue has a next item. With StopOnRemovePlayingItem on, the player
    // stops and stays stopped. An entry only taken off the list plays on when that setting is off.
    const bool hadStream = player.GetHasAudioStream();
    const bool stopOnRemove = controller->StopOnRemovePlayingItem;
    if (physically || stopOnRemove) player.Stop();
    if (physically && hadStream && player.Settings().AutoJumpToNextTrack() && !stopOnRemove) {
        ComPtr<TZOLVPlaybackQueueItem> next;
        continuePlayback = controller->Queue().GetNext(next, false);
    }
}

// ---- Drops ----

void TZOLVMainForm::Drop(TVUXDropTarget* sender, const TPoint&) {
    TVUXStringList* files = nullptr;
    if (!sender || !sender->GetFiles(files) || !files) return;
    // The list belongs to this method once GetFiles has delivered it. The holder frees it on
    // return and also when DropFiles throws; DropFiles itself only borrows it.
    std::unique_ptr<TVUXStringList> owned(files);
    DropFiles(files);
}

void TZOLVMainForm::DropFiles(TVUXStringList* files) {
    if (!files || files->Count() == 0) return;
    // The first name decides for the whole drop: if it is a skin package, the entire list goes to
    // the installer, and if not, the entire list goes to the playlist, even when a skin package
    // comes later in it.
    if (IsSkinPackageName(files->First())) {
        if (ZOLVMainFormHooks().InstallSkins) ZOLVMainFormHooks().InstallSkins(files);
        if (ZOLVMainFormHooks().ShowDialog) ZOLVMainFormHooks().ShowDialog(TZOLVMainFormDialog::SkinsPage, 0);
        return;
    }
    TZOLVPlaylistController* c = PlaylistController();
    // Playback after adding is requested outright here, whereas the handler in SetUp follows the
    // AutoPlayAfterAdd setting.
    c->AddFiles(files, true, c->GetStorageDefault(false, false, true), -1, false);
}

// ---- Window states ----

void TZOLVMainForm::NotifySkinForms(WPARAM code) {
    // SendMessageW returns only after the form has handled the notice, so its effects are in place
    // when this method ends. A handler may open or close skin forms meanwhile, which is why the
    // count is read anew on each pass.
    for (Integer i = 0; i < rukForms().Count(); ++i) {
        TRUKForm* form = rukForms().GetItem(i);
        if (form && form->HandleAllocated()) SendMessageW(form->Handle(), WM_RUKNOTIFY, code, 0);
    }
}

bool TZOLVMainForm::TaskbarButtonVisible() {
    // Being hidden to the tray wins over everything. A visible form follows TaskBarShowButton.
    // Failing that, a minimized form that is not a toolbar still gets a button, as the user would
    // otherwise have no window to click to bring it back.
    if (hiddenToTray_) return false;
    if (GetVisible() && TaskBarShowButton) return true;
    const bool toolbar = Placement() && Placement()->GetState() == afwsToolbar;
    return !toolbar && HandleAllocated() && IsIconic(Handle());
}

void TZOLVMainForm::UpdateTaskbarButton() {
    // With the main form on the taskbar its own window is the button and shows with it.
    if (Application->MainFormOnTaskBar() || !HandleAllocated()) return;
    // Otherwise the button follows the player's wish. There is no application window apart from
    // the main form here: the button goes by the window manager's skip-taskbar state (a tool
    // window), never by hiding the window itself.
    const bool visible = TaskbarButtonVisible();
    const LONG_PTR ex = GetWindowLongPtrW(Handle(), GWL_EXSTYLE);
    // Only the tool-window bit (0x80) changes: 0x180 becomes 0x100 to show the button, and 0x100
    // becomes 0x180 to hide it. The style is written only when it differs, which spares the window
    // needless change messages.
    const LONG_PTR wanted = visible ? (ex & ~LONG_PTR(WS_EX_TOOLWINDOW)) : (ex | WS_EX_TOOLWINDOW);
    if (wanted != ex) SetWindowLongPtrW(Handle(), GWL_EXSTYLE, wanted);
}

void TZOLVMainForm::UpdateTrayIcon() {
    const bool toolbar = Placement() && Placement()->GetState() == afwsToolbar;
    // The icon must show whenever the main window does not, or the player would be out of reach. A
    // hidden toolbar is the exception, since its visibility is handled separately. The icon reacts
    // only once started_ is set.
    trayIcon_->SetIconVisible(TraySettings().AlwaysShowIcon || hiddenToTray_ || (!GetVisible() && !toolbar));
    trayIcon_->SetEnabled(started_);
}

Integer TZOLVMainForm::TrayIconImageIndex() {
    // Image 0 is the plain icon, used when status display is off. Otherwise 1 means stopped, 2
    // playing and 3 paused; having no controller yet counts as stopped.
    if (!TraySettings().ShowStatusOnIcon) return 0;
    TZOLVPlaybackController* controller = PlaybackControllerIfExists();
    const TJEBPlaybackState state = controller ? controller->Player().GetState() : opsStop;
    return state == opsPlay ? 2 : state == opsPause ? 3 : 1;
}

void TZOLVMainForm::UpdateTrayIconImage() {
    const auto& source = ZOLVMainFormHooks().TrayIconImage;
    if (!source) return;
    std::unique_ptr<TIcon> icon = std::make_unique<TIcon>();
    if (source(TrayIconImageIndex(), icon.get())) trayIcon_->SetIcon(icon.get());
}

void TZOLVMainForm::UpdateTrayHint() {
    UnicodeString hint = kMainTitle;
    if (HasAudioStream()) {
        // With "A" for %R and "B" for %T this gives "A - B", and with %R empty just "B". A paused
        // track adds the language's word, as in "A - B [Paused]". If the text comes out empty, the
        // program title stays.
        UnicodeString info = PlayingFileInfoProvider()->DataGetAsTextEx(u"%IF(%R,%R - %T,%T)");
        if (!info.empty()) hint = info;
        if (Player().GetState() == opsPause) {
            UnicodeString paused = LangGetMsg(134);
            if (paused.empty()) paused = u"Paused";
            hint += u" [" + paused + u"]";
        }
    }
    trayIcon_->SetHint(hint);
}

void TZOLVMainForm::MinimizeToTray(bool useSetting) {
    if (Placement() && Placement()->GetState() == afwsToolbar) {
        Hide();
        return;
    }
    NotifySkinForms(rukNotifyMainWindowStateChanged);
    // GetKeyState sets the top bit of its signed result while the key is down, so a negative value
    // means that Alt is held.
    const bool altHeld =
        ZOLVMainFormHooks().AltPressed ? ZOLVMainFormHooks().AltPressed() : GetKeyState(VK_MENU) < 0;
    // Alt is ignored when an action does the minimizing, because a shortcut that itself contains
    // Alt would otherwise always reverse the user's setting.
    const bool altCounts = altHeld && !minimizingByAction_;
    const bool setting = TraySettings().MinimizeToTray;
    // Alt reverses the setting: with MinimizeToTray off, minimizing with Alt held goes to the
    // tray, and with it on, to the taskbar. A call with useSetting false asks for the opposite of
    // the setting, whether Alt is held or not.
    const bool toTray = useSetting && !altCounts ? setting : !setting;
    Application->Minimize();
    if (toTray) CorePropertySetValue(zolvPropHiddenToTray, -1);
}

void TZOLVMainForm::SetHiddenToTray(bool value) {
    if (Placement() && Placement()->GetState() == afwsToolbar) value = false;
    // This also ends a recursion: showing the form calls RestoreFromTray, which calls back here
    // with false. By then hiddenToTray_ is already false, so the inner call returns at once.
    if (value == hiddenToTray_) return;
    if (value) {
        // The flag goes first because UpdateTrayIcon decides by it whether the icon must show. The
        // window is hidden only after the icon has proved visible.
        hiddenToTray_ = true;
        UpdateTrayIcon();
        if (!trayIcon_->GetVisible()) {
            // The desktop has no notification area: a hidden window could not be brought back,
            // nor can one that a run hidden to the tray left hidden in the skin layout.
            hiddenToTray_ = false;
            UpdateTrayIcon();
            if (!GetVisible()) Show();
            return;
        }
        NotifySkinForms(rukNotifyMainWindowStateChanged);
        Hide();
        UpdateTrayIcon();
    } else {
        hiddenToTray_ = false;
        // Shown first: the application restores only the forms that show, and a hidden one came
        // back minimized (160 x 28, its shape and input too).
        Show();
        if (HandleAllocated() && IsIconic(Handle())) Application->Restore();
        RestoreFromTray();
    }
    trayIcon_->SetTag(Application->Active() && !(HandleAllocated() && IsIconic(Handle())) ? 1 : 0);
}

void TZOLVMainForm::ApplicationRestore(TObject*) {
    RestoreFromTray();
}

void TZOLVMainForm::RestoreFromTray() {
    // When the form is hidden, this call shows it and runs RestoreFromTray once more from inside.
    // When it is not hidden, as after a plain restore from the taskbar, it does nothing, and the
    // steps below still bring the window forward, focus the playlist and refresh button and icon.
    SetHiddenToTray(false);
    NotifySkinForms(rukNotifyMainWindowStateChanged);
    if (HandleAllocated()) SetForegroundWindow(Handle());
    if (setFocusToPlaylistMessage_) CoreSend(setFocusToPlaylistMessage_, 0, nullptr);
    UpdateTaskbarButton();
    UpdateTrayIcon();
}
