/*
 * Provides a small fixed window that shows the playing file's name and drives the player's
 * start-up and shut-down. SetUp connects the form to the hand-over window, the application's
 * messages, the playlist controller and the core's notices, then loads the configuration. A posted
 * message later leads through AppWindowHook to DeferredStartup, which runs the command line and
 * shows the window. DoClose saves the settings and stops the player, and the destructor detaches
 * the hooks.
 */
#include "player/program/ZOLVPlaceholderForm.h"

#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "player/program/ZOLVCmdLineProcessor.h"
#include "player/program/ZOLVHandoverWindow.h"
#include "player/program/ZOLVProgram.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.Plugins.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "zolv/apiMessages.h"

#include <algorithm>

// What the playlist controller asks of the main form: playback of a playlist (a start after
// adding files, the play-on-open rule) and the playing entry's removal.
class TZOLVPlaceholderPlaylistHandler : public TVUXUnknownObject,
                                        public IZOLVPlaylistControllerEventsHandler {
    ZOLV_CLASS(TZOLVPlaceholderPlaylistHandler, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVPlaylistControllerEventsHandler)
public:
    void PlaylistCreateError() override {}
    void PlaylistConfirmPhysicalRemove(TVUXStringList*, bool& allow) override { allow = true; }
    void PlaylistModified() override {}
    void PlaylistStartPlayback(TZOLVPlaylistStorage* playlist, Integer index) override {
        PlaybackController()->PlayStorage(playlist, index, 0);
    }
    void PlaylistDeletePlayingItem(TZOLVPlaylistStorage*, bool physically, TZOLVPlaylistItem* entry,
                                   bool& restart) override {
        restart = false;
        TZOLVPlaybackController* controller = PlaybackController();
        if (entry != controller->CurrentTrackInfo().Item()) return;
        // A physical removal stops playback whatever the setting, since the file itself goes; a
        // removal from the list alone stops it only if StopOnRemovePlayingItem is set.
        if (physically || controller->StopOnRemovePlayingItem) controller->Player().Stop();
    }
    void PlaylistUpdate() override {}
};

// The player's state and track notices retitle the window.
class TZOLVPlaceholderPlayerHook : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    explicit TZOLVPlaceholderPlayerHook(TZOLVPlaceholderForm* form) : form_(form) {}
    void CoreMessage(Cardinal message, Integer, void*, HRESULT&) override {
        if (message == evt::StreamStarted || message == evt::PlayerStateChanged) form_->UpdateCaption();
    }

private:
    // Not owned; the form's destructor unhooks this object before the pointer could dangle.
    TZOLVPlaceholderForm* form_;
};

ZOLV_CLASS_IMPL(TZOLVPlaceholderPlaylistHandler)
ZOLV_CLASS_IMPL(TZOLVPlaceholderForm)

namespace {
constexpr UINT kDeferredStartup = WM_USER + 3;
constexpr UINT kEndSession = 0x0016; // WM_ENDSESSION
} // namespace

TZOLVPlaceholderForm::TZOLVPlaceholderForm(TComponent* owner) : TForm(owner) {
    SetText(u"ZOLV3");
    SetBorderStyle(bsSingle);
    SetBorderIcons({biSystemMenu, biMinimize});
    SetPosition(poScreenCenter);
    SetBounds(0, 0, 360, 120);
}

TZOLVPlaceholderForm::~TZOLVPlaceholderForm() {
    // The message hook and the playlist handler are detached before the members that hold them are
    // destroyed. Each step has its guard, so a form whose SetUp never ran can be destroyed too.
    if (playerHook_) TZOLVCore::Core()->MessageDispatcher()->Unhook(playerHook_.Get());
    if (playlistHandler_) PlaylistController()->SetEventsHandler(nullptr);
    if (hooked_) Application->UnhookMainWindow(TWindowHook(this, &TZOLVPlaceholderForm::AppWindowHook));
    if (TZOLVCommandProcessor* processor = CommandProcessorIfExists()) processor->Reset();
    handover_.reset();
}

void TZOLVPlaceholderForm::SetUp() {
    handover_ = std::make_unique<TZOLVHandoverWindow>();
    Application->HookMainWindow(TWindowHook(this, &TZOLVPlaceholderForm::AppWindowHook));
    hooked_ = true;
    PlaylistController()->SetStoragePath(ConfigGetPath(ZOLV_PATH_PLAYLISTS));
    playlistHandler_ = std::make_unique<TZOLVPlaceholderPlaylistHandler>();
    PlaylistController()->SetEventsHandler(playlistHandler_.get());
    playerHook_ = static_cast<IZOLVMessageHook*>(rtl::New<TZOLVPlaceholderPlayerHook>(this));
    TZOLVCore::Core()->MessageDispatcher()->Hook(playerHook_.Get());
    RegisterCommands();
    // Comes after the storage path, the handler and the hook are set, so that the loading code
    // finds them in place.
    ConfigLoad(GlobalConfig());
}

void TZOLVPlaceholderForm::RegisterCommands() {
    TZOLVBuiltInCommands::RegisterPlayerCommands(CommandProcessor());
    TZOLVBuiltInCommands::RestoreProc() = [this] {
        Show();
        SetForegroundWindow(Handle());
    };
}

void TZOLVPlaceholderForm::UpdateCaption() {
    UnicodeString caption = u"ZOLV3";
    UnicodeString name;
    TZOLVPlaybackController* controller = PlaybackControllerIfExists();
    // With "/music/song.mp3" loaded and the player not stopped, the caption becomes "song.mp3 -
    // ZOLV3"; when stopped, or without a controller or a file name, it stays "ZOLV3".
    if (controller && controller->Player().GetState() != opsStop &&
        controller->CurrentTrackInfo().TryGetFileName(name))
        caption = WideExtractFileName(name) + u" - ZOLV3";
    if (caption != Caption()) SetText(caption);
}

void TZOLVPlaceholderForm::ConfigLoad(TVUXIniFile* ini) {
    PluginManager()->ConfigLoad(ini);
    PlaybackController()->ConfigLoad(ini);
    PlaylistToolsConfigLoad(ini);
    PlaylistController()->ConfigLoad(ini);
    // Sent after all the loads above, so that listeners read the complete new settings.
    CoreSend(evt::ConfigChanged, 0, nullptr);
}

void TZOLVPlaceholderForm::ConfigSave(TVUXIniFile* ini) {
    // A nested call during a running save returns at once. The flag is also cleared when a save
    // throws, or every later save would be skipped.
    if (SavingSettings) return;
    SavingSettings = true;
    try {
        PluginManager()->ConfigSave(ini);
        PlaybackController()->ConfigSave(ini);
        SavePlayerConfigs(ini);
        PlaylistToolsConfigSave(ini);
        PlaylistController()->ConfigSave(ini);
    } catch (...) {
        SavingSettings = false;
        throw;
    }
    SavingSettings = false;
}

bool TZOLVPlaceholderForm::AppWindowHook(TMessage& message) {
    switch (message.Msg) {
    case kDeferredStartup:
        DeferredStartup(message.LParam != 0);
        return true;
    case kEndSession:
        Close();
        return true;
    default:
        return false;
    }
}

void TZOLVPlaceholderForm::DeferredStartup(bool startPaused) {
    started_ = true;
    TZOLVCommandProcessor* processor = CommandProcessor();
    // The processor has not started yet, so the command line is only queued here. That lets the
    // next check see whether a queued command opens files; if one does, the last playback state is
    // not resumed, as those files take its place.
    processor->ProcessCommandLine(ZOLVProgramParameters());
    if (!processor->HasQueuedFileCommands())
        PlaybackController()->ResumeLastState(GlobalConfig(), startPaused);
    Show();
    // Runs after Show, so a command that opens a dialog finds the window already visible.
    processor->RunQueuedCommands();
    TZOLVCore::Core()->Loaded();
}

void TZOLVPlaceholderForm::DoClose(TCloseAction& action) {
    TForm::DoClose(action);
    action = caFree;
    // A second Close during the shut-down, for instance from the end-session message, stops here
    // instead of saving and stopping again.
    if (Closing) return;
    Closing = true;
    try {
        try {
            ZOLVSavePlayerPosition(GlobalConfig());
            TerminateOpenForms();
            ZOLVStopPlayerAndWait();
            ConfigSave(GlobalConfig());
        } catch (...) {
            Application->HandleException(this);
        }
        // Stands outside the inner try, so it still runs when saving or stopping threw; that error
        // has been reported by then.
        ZOLVCloseFinally();
    } catch (...) {
        Application->HandleException(this);
    }
}
