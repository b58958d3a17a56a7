#pragma once
// The player's main window. It owns the playlist view's place, the tray icon, the player's
// popup menus and providers, the hidden hand-over window other processes send command lines
// to, and the order in which the whole player's settings are loaded and saved. Start-up ends
// on the running message loop: the deferred start-up (WM_USER+3) loads the skin and shows the
// skin forms; then the late start-up (WM_USER+4, posted by it) does what the first window does
// not need: the audio library engine, the plug-ins (with the decoding add-ons), the DSP and
// album-art settings and the global hotkeys; then the command line is taken, the last playback
// resumes, the queued commands run and the core is told the program has loaded. It also decides
// whether the window, its taskbar button and the tray icon show (minimizing to the tray, hiding
// and restoring).
//
// What other units of the program do for the form (the command processor, the skin runtime
// manager, the dialogs, the settings of parts not listed here) goes through
// ZOLVMainFormHooks(); an empty hook is skipped.
//
// Threading: main thread only. Core messages from other threads reach CoreMessage on the main
// thread through the dispatcher.

#include "player/app/ZOLVShutdownGuards.h"
#include "player/mainform/ZOLVMainCustom.h"

#include "shared/core/ZOLV.Core.Instance.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/sdk/zolv/apiVisuals.h"
#include "shared/skins/scene/RUK.Controls.Playlist.h"
#include "shared/skins/scene/RUK.Scene.Controller.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TActionList;
class TBasicAction;
class TCustomAction;
class TIcon;
class TMenuItem;
class TPopupMenu;
class TRUKPlaylist;
class TRUKProviderEqualizer;
class TRUKProviderPlayerState;
class TRUKProviderVisual;
class TRUKSearchEdit;
class TZOLVServicePlaylistManager;
class TRUKProviderTime;
class TRUKProviderVolume;
class TVUXIniFile;
class TVUXStringList;
class TVUXTimer;
class TVUXPopup;
class TVUXTrayIcon;

// ---- Messages ----

constexpr UINT WM_ZOLVDEFERREDSTARTUP = WM_USER + 3;
constexpr UINT WM_ZOLVLATESTARTUP = WM_USER + 4;
constexpr UINT WM_ZOLVLANGCHANGED = WM_USER + 101;
inline constexpr const char16_t* ZOLVHandoverWindowClass = TZOLVCoreInstance::kPlayerWindowClass;

constexpr Cardinal zolvCmdQuickFileInfo = 2;
constexpr Cardinal zolvCmdAbout = 6;
constexpr Cardinal zolvCmdOptions = 7;
constexpr Cardinal zolvCmdOptionsPage2 = 8;
constexpr Cardinal zolvCmdExit = 9;
constexpr Cardinal zolvCmdBookmarksManager = 25;
constexpr Cardinal zolvCmdBookmarksAdd = 26;
constexpr Cardinal zolvCmdQuickTagEditor = 51;
constexpr Cardinal zolvCmdAdvancedSearch = 52;
constexpr Cardinal zolvCmdDSPManager = 53;
constexpr Cardinal zolvPropPlayerState = 4112;
constexpr Cardinal zolvPropPartRepeatState = 4115;
constexpr Cardinal zolvPropStayOnTop = 4119;
constexpr Cardinal zolvPropHiddenToTray = 4121;
constexpr Cardinal zolvPropStopAfterTrack = 4124;
constexpr Cardinal zolvPropRadioCapture = 4125;
constexpr Cardinal zolvEventTrackChanged = 8195;
constexpr Cardinal zolvEventFileInfoChanged = 8196;
constexpr Cardinal zolvEventPlayerStateChanged = 8198;
constexpr Cardinal zolvEventSkinLoaded = 8207;

// ---- What the form asks of the rest of the program ----

// The parts whose settings the main form loads and saves in its fixed order.
enum class TZOLVMainFormPart {
    PluginManager,
    DSPPluginManager, // section "Player"
    DecodingLibrary,
    AlbumArtManager,
    TrackListExport,
    RunningLine, // section "Skins"
    PlayingFileInfo,
    Hotkeys,
    TaskbarThumbnails,
    SendToHistory,
    PlaylistTools,
    PlaybackController,
    PlaylistController,
    PlayerSettings,
    Visualization,
    Count
};

struct TZOLVMainFormPartConfig {
    std::function<void(TVUXIniFile* ini)> Load;
    std::function<void(TVUXIniFile* ini)> Save;
};

// The dialogs the core commands open.
enum class TZOLVMainFormDialog {
    About,
    Options,       // param: the page (-1 the last one)
    QuickFileInfo, // param: the command's parameter
    BookmarksManager,
    BookmarksAddPlaying,
    QuickTagEditor,
    AdvancedSearch,
    DSPManager, // param: the page
    SkinsPage,
    HotkeysPage,
    LanguagesPage,
    SortingPage,
    PlaylistsManager, // param: the page (0 summary, 1 view settings)
    QueueManager,
    SendTo,
    TrackListExport,
    FindNewFiles,
    EqualizerPresetsLoad,
    EqualizerPresetsSave,
};

struct TZOLVMainFormHooks {
    // The command processor: a command line (one parameter a line) to run or queue, whether a
    // queued command opens files, and running the queue once start-up is done.
    std::function<void(const UnicodeString& commandLine)> ProcessCommandLine;
    std::function<bool()> HasQueuedFileCommands;
    std::function<void()> RunQueuedCommands;
    // The skin runtime manager: its settings in the section of the main configuration and its
    // layout file (loading also loads the skin and shows the skin forms).
    std::function<void(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& layoutFile)>
        SkinLoad;
    std::function<void(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& layoutFile)>
        SkinSave;
    std::function<void()> SkinUnload;
    // Where the manager's forms send files dropped on them (the form's own handler).
    std::function<void(std::function<void(TVUXStringList* files)> handler)> SetDroppedFilesHandler;
    // Installs skin packages (a drop of skin files); the skins page opens afterwards.
    std::function<void(TVUXStringList* files)> InstallSkins;
    std::function<void(TZOLVMainFormDialog dialog, Integer param)> ShowDialog;
    // What the default ShowDialog opens, one entry per dialog (ZOLVMain.Dialogs.cpp).
    std::map<TZOLVMainFormDialog, std::function<void(Integer param)>> Dialogs;
    // Whether physically deleting these files is allowed; without a hook the user is asked.
    std::function<bool(TVUXStringList* files)> ConfirmRemoval;
    // The warning of a playlist that could not be made; without a hook a message box.
    std::function<void(const UnicodeString& text)> ShowWarning;
    // The audio library engine opened on its folder, and closed.
    std::function<void(const UnicodeString& folder)> AudioLibInitialize;
    std::function<void()> AudioLibFinalize;
    // The file-manager context-menu settings (rewritten at start-up and on a language change).
    std::function<void()> UpdateShellSettings;
    // The skin theme given to one of the form's popup menus (the runtime manager's theme).
    std::function<void(TVUXPopup* menu)> ApplySkinTheme;
    // The skin theme's tray icon of that index into icon; false when it has none.
    std::function<bool(Integer index, TIcon* icon)> TrayIconImage;
    // Whether Alt is held now (default: the keyboard state).
    std::function<bool()> AltPressed;
    // What the actions ask of units outside the form.
    // Whether the hotkeys manager runs the action for a global hotkey now (default: no).
    std::function<bool()> IsGlobalHotkeyAction;
    // A line of text from the user; false when cancelled (without a hook nothing is asked).
    std::function<bool(const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& value)>
        InputText;
    // A question answered Yes or No (No the default); without a hook a message box.
    std::function<bool(const UnicodeString& text, const UnicodeString& caption)> AskYesNo;
    // Folders chosen by the user, starting at the folder; false when cancelled.
    std::function<bool(const UnicodeString& startFolder, TVUXStringList* folders)> SelectFolders;
    // The quick tag editor for these entries.
    std::function<void(const std::vector<TZOLVPlaylistItem*>& entries)> ShowQuickTagEditor;
    // The bookmarks take these entries.
    std::function<void(const std::vector<TZOLVPlaylistItem*>& entries)> AddToBookmarks;
    // The playing file sent to the last used send-to folder.
    std::function<void(const UnicodeString& fileName)> SendToLastPath;
    // The tray control: whether it shows, and showing or hiding it.
    std::function<bool()> TrayControlVisible;
    std::function<void(bool visible)> SetTrayControlVisible;
    // The volume popup; the quick search of the playlist continued.
    std::function<void()> ShowVolumePopup;
    std::function<void()> QuickSearch;
    // What the radio capture says of itself while it records (the capture's hint).
    std::function<UnicodeString()> RadioCaptureDescription;
    // The hotkeys manager's suspension of the global hotkeys.
    std::function<bool()> GlobalHotkeysSuspended;
    std::function<void(bool suspended)> SetGlobalHotkeysSuspended;
    // The installed skins from the skin package manager (an empty file name is the built-in
    // skin) and loading one.
    struct SkinEntry {
        UnicodeString Name;
        UnicodeString FileName;
        bool Current = false;
    };
    std::function<std::vector<SkinEntry>()> ListSkins;
    std::function<void(const UnicodeString& fileName)> LoadSkin;
    // The quick file information of a playlist entry (the view's info request).
    std::function<void(TZOLVPlaylistItem* entry)> ShowItemInfo;
    // Asks where dropped files go (0 at the point, 1 bottom, 2 top, 3 random), action preset to
    // the tools' default; false when the user cancelled. Without it the default is taken.
    std::function<bool(const TPoint& screenPoint, Integer& action)> ChooseDropAction;
    std::array<TZOLVMainFormPartConfig, std::size_t(TZOLVMainFormPart::Count)> Parts;

    TZOLVMainFormPartConfig& Part(TZOLVMainFormPart part) { return Parts[std::size_t(part)]; }
};
// The hooks, with the parts this program has filled in (the playback and playlist controllers,
// the playlist tools, the playing-file provider, the player settings).
TZOLVMainFormHooks& ZOLVMainFormHooks();
// Back to those defaults.
void ZOLVMainFormHooksReset();
// The default ShowDialog and the player's own dialogs in Dialogs.
void ZOLVMainFormDefaultDialogs(TZOLVMainFormHooks& hooks);
// The defaults of the line-of-text, popup, tray-control, quick-search, send-to and entry-info hooks
// (ZOLVMainFormDefaultDialogs sets them too).
void ZOLVMainFormDefaultHelpers(TZOLVMainFormHooks& hooks);

// The seconds a jump-to-time text names: "h:m:s", "m:s" or "s" (blanks also separate); a part
// that is not a number counts 0.
Integer ZOLVParseJumpToTime(const UnicodeString& text);

// ---- The form ----

class TZOLVMainForm : public TZOLVCustomMainForm {
    ZOLV_CLASS(TZOLVMainForm, TZOLVCustomMainForm)
public:
    explicit TZOLVMainForm(TComponent* owner);
    ~TZOLVMainForm() override;

    // Registrations and the configuration load; called once after construction.
    void SetUp();
    void ConfigLoad(TVUXIniFile* ini);
    // Every setting; a save asked for while one runs does nothing.
    void ConfigSave(TVUXIniFile* ini);
    void SavePlayerPosition(TVUXIniFile* ini);
    void ScheduleAutosave();
    void ApplySkinThemeToPopups();
    void BindActionsToCoreMessages();
    // Enabled, visible and state of the actions that follow the player, the companion programs,
    // the active playlist and its selection.
    void UpdatePlayerActions();
    void UpdateToolActions();
    void UpdatePlaylistStatistics();
    // The action of that name (nil when there is none).
    TCustomAction* FindAction(const UnicodeString& name) const;
    void LangApply() override;
    // The profile root followed by "ZOLV3-SkinLayout.ini".
    static UnicodeString SkinLayoutFileName();

    // The deferred start-up (WM_USER+3); startPaused as its second parameter.
    void DeferredStartup(bool startPaused);
    // The late start-up (WM_USER+4), once the first window shows.
    void LateStartup(bool startPaused);
    // The settings of the late start-up's parts; from then on ConfigSave saves them too.
    void LateConfigLoad(TVUXIniFile* ini);
    bool LateStarted() const { return lateStarted_; }

    // Window states.
    void MinimizeToTray(bool useSetting) override;
    void SetHiddenToTray(bool value);
    void RestoreFromTray();
    void UpdateTaskbarButton();
    bool TaskbarButtonVisible();
    void UpdateTrayIcon();
    void UpdateTrayIconImage();
    // The skin theme's tray icon for the state: 1 stopped, 2 playing, 3 paused; 0 when the icon
    // shows no state.
    Integer TrayIconImageIndex();
    void UpdateTrayHint() override;

    // The close sequence of the program (the form's OnClose).
    void FormClose(TObject* sender, TCloseAction& action);

    bool Started() const { return started_; }
    bool HiddenToTray() const { return hiddenToTray_; }
    bool MinimizingByAction() const { return minimizingByAction_; }
    void SetMinimizingByAction(bool value) { minimizingByAction_ = value; }
    HWND HandoverWindow() const { return handoverWindow_; }
    Cardinal ReminderMessage() const { return reminderMessage_; }
    Cardinal IsActiveMessage() const { return isActiveMessage_; }
    Cardinal SetFocusToPlaylistMessage() const { return setFocusToPlaylistMessage_; }
    Integer VolumeIncPercent() const { return volumeInc_; }
    Integer SeekIncSeconds() const { return seekInc_; }
    bool BackTime() const { return backTime_; }
    const UnicodeString& FmtCopyInfoStr() const { return fmtCopyInfoStr_; }
    void SetFmtCopyInfoStr(const UnicodeString& value) { fmtCopyInfoStr_ = value; }

    TVUXTrayIcon* TrayIcon() const { return trayIcon_; }
    TActionList* ActionList() const { return actionList_; }
    TPopupMenu* FindPopup(const UnicodeString& name) const;
    TVUXTimer* CheckConfigDirtyTimer() const { return tmCheckConfigDirty_; }
    TRUKProviderVolume* VolumeProvider() const { return prvVolume_; }
    TRUKProviderPlayerState* PlayerStateProvider() const { return prvPlayerState_; }
    TRUKProviderTime* SleepTimeProvider() const { return prvSleepTime_; }
    // The playlist window's singletons, the sound providers and the playlist manager service
    // (ZOLVMain.Components.cpp).
    TRUKPlaylist* Playlist() const { return playlist_; }
    TRUKSearchEdit* PlaylistSearch() const { return playlistSearch_; }
    TRUKProviderVisual* VisualProvider() const { return prvVisual_; }
    TRUKProviderEqualizer* EqualizerProvider() const { return prvEqualizer_; }
    TZOLVServicePlaylistManager* PlaylistManagerService() const { return playlistManager_; }
    void PlaylistSearchContinue(bool forward);
    // The active playlist's selected files copied or moved by send-to: into the folder, or, with
    // none, where the send-to dialog says (the folder then goes into the history).
    void SendSelectionTo(const UnicodeString& folder);
    void FocusPlaylist();
    void PlaylistItemDblClick(TObject* sender);
    void PlaylistShowInfo(TObject* sender, TZOLVPlaylistItem* entry);
    void PlaylistGetDropToIndex(TVUXDropTarget* sender, TPoint p, TZOLVPlaylistViewDropToPosition& position,
                                bool& allow);

    // IZOLVMessageHook.
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result);
    // The playlist controller's callbacks.
    void ShowPlaylistWarning();
    bool ConfirmRemoval(TVUXStringList* files);
    void Changed();
    void PlayPlaylist(TZOLVPlaylistStorage* playlist, Integer index);
    void ItemRemoved(bool physically, bool& continuePlayback, TZOLVPlaylistItem* entry);
    void UpdatePlaylistActions();
    // IRUKDropTarget.
    void Drop(TVUXDropTarget* sender, const TPoint& point);
    void DropFiles(TVUXStringList* files);

    void WndProc(TMessage& message) override;

protected:
    void* GetInterfaceEntry(const TGUID& iid) override;
    void StayOnTopChanged() override;
    bool DoMouseWheel(TShiftState shift, Integer delta, TPoint p) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void DblClick() override;

private:
    class Face final : public TVUXUnknownObject,
                       public IZOLVMessageHook,
                       public IZOLVPlaylistControllerEventsHandler,
                       public IRUKDropTarget {
        ZOLV_INTERFACES(TVUXUnknownObject, IZOLVMessageHook, IZOLVPlaylistControllerEventsHandler,
                        IRUKDropTarget)
    public:
        explicit Face(TZOLVMainForm* form) : form_(form) {}
        void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;
        void PlaylistCreateError() override { form_->ShowPlaylistWarning(); }
        void PlaylistConfirmPhysicalRemove(TVUXStringList* files, bool& allow) override {
            allow = form_->ConfirmRemoval(files);
        }
        void PlaylistModified() override { form_->Changed(); }
        void PlaylistStartPlayback(TZOLVPlaylistStorage* playlist, Integer index) override {
            form_->PlayPlaylist(playlist, index);
        }
        void PlaylistDeletePlayingItem(TZOLVPlaylistStorage*, bool physically, TZOLVPlaylistItem* entry,
                                       bool& restart) override {
            form_->ItemRemoved(physically, restart, entry);
        }
        void PlaylistUpdate() override { form_->UpdatePlaylistActions(); }
        void Drop(TVUXDropTarget* sender, const TPoint& point) override { form_->Drop(sender, point); }
        void DropEnter(TVUXDropTarget*) override {}
        void DropLeave(TVUXDropTarget*) override {}
        void DropOver(TVUXDropTarget*, TShiftState, const TPoint&, UnicodeString&, bool& allow,
                      TVUXDropAction&) override {
            allow = true;
        }

    private:
        TZOLVMainForm* form_;
    };

    bool AppWindowHook(TMessage& message);
    void HandoverWindowProc(TMessage& message);
    void HandOver(const TMessage& message);
    void RunHandedOver();
    void CloseBySession();
    void CheckConfigDirtyTimer(TObject* sender);
    void Autosave();
    void SaveOwnKeys(TVUXIniFile* ini);
    void ApplicationRestore(TObject* sender);
    void NotifySkinForms(WPARAM code);
    void PlayerDependentActionsChanged();
    bool HasAudioStream();
    void CallPart(TZOLVMainFormPart part, bool save, TVUXIniFile* ini);
    void DoCreateComponents();
    void CreateActions();
    void CreateMenus();
    void ActionExecute(TObject* sender);
    void ActionGetHint(TObject* sender, UnicodeString& hint);
    // The effect sliders' value and hint: the sound effects' value texts.
    void ProviderGetFormattedValue(TObject* sender, UnicodeString& text, float position);
    void ProviderGetHint(TObject* sender, UnicodeString& text, float position);
    void MenuPopup(TObject* sender);
    void MenuItemClick(TObject* sender);
    // The removable drives and the send-to history's folders in the send-to submenu (tag 2).
    void FillSendToFolders(TMenuItem* sendTo);
    void JumpToTime();
    bool GlobalHotkeyAction();
    TZOLVPlaylistStorage* ActivePlaylist();
    std::vector<TZOLVPlaylistItem*> SelectedEntries(bool ofGlobalHotkey);
    void CreatePlayerComponents();
    void FreePlayerComponents();
    void PlaylistUpdateStatistics(TObject* sender);
    void VisualGetData(TObject* sender, TZOLVVisualData& data);
    void LoadRadioCatalogs();

    Face face_{this};
    HWND handoverWindow_ = nullptr;
    std::deque<UnicodeString> handedOver_; // taken from second starts, not run yet
    Cardinal reminderMessage_ = 0;
    Cardinal isActiveMessage_ = 0;
    Cardinal setFocusToPlaylistMessage_ = 0;
    bool started_ = false;
    bool lateStarted_ = false;
    bool lateLoaded_ = false; // the late parts' settings are loaded, and so saved
    bool hiddenToTray_ = false;
    bool minimizingByAction_ = false;
    bool hooked_ = false;
    bool registered_ = false;
    bool appHooked_ = false;
    bool sessionClosing_ = false;
    bool loadedHiddenToTray_ = false;

    // Settings of the form's own keys.
    bool backTime_ = false;
    Integer seekInc_ = 5;
    Integer volumeInc_ = 2;
    UnicodeString fmtCopyInfoStr_;

    // Components (owned by the form, as the form's resource made them).
    TVUXTrayIcon* trayIcon_ = nullptr;
    TActionList* actionList_ = nullptr;
    TVUXTimer* tmTray_ = nullptr;
    TVUXTimer* tmCheckConfigDirty_ = nullptr;
    TRUKProviderVolume* prvVolume_ = nullptr;
    TRUKProviderPlayerState* prvPlayerState_ = nullptr;
    TRUKProviderTime* prvSleepTime_ = nullptr;
    std::vector<TPopupMenu*> popups_;
    // The handlers of the actions that run the form's own code.
    std::map<TBasicAction*, std::function<void(TCustomAction*)>> handlers_;
    std::map<TObject*, std::function<void()>> menuClicks_;
    TRUKPlaylist* playlist_ = nullptr;
    TRUKSearchEdit* playlistSearch_ = nullptr;
    TRUKProviderVisual* prvVisual_ = nullptr;
    TRUKProviderEqualizer* prvEqualizer_ = nullptr;
    TZOLVServicePlaylistManager* playlistManager_ = nullptr;
};

// Makes the main form and runs its set-up: what the program's start-up calls.
TForm* ZOLVCreateMainForm();
// The main form while it lives (nil before and after).
TZOLVMainForm* ZOLVMainForm();
