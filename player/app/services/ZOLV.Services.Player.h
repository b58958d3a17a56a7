#pragma once
// The playback controller's face to the rest of the system. One object per controller, made by
// the controller and living as long as it, that
// - is a core service: plug-ins find the player and playback-queue services and the player's
//   accessibility on it, and register player hooks and playback-queue extensions with it;
// - is a hook of the core's message dispatcher: it runs the player's commands, answers their
//   states and reads and writes the player's properties;
// - is the controller's listener: every change of the controller or its sound player becomes
//   core events and property-change notices (for skins, the main window and plug-ins);
// - runs the one-second position tick while a track plays or pauses.
//
// Threading story: the player is a main-thread object. Plug-ins may call the services from any
// thread: such a call runs in the main thread while the caller waits (core messages from other
// threads are run there by the dispatcher). The hook list and the queue-extension list each have
// a re-entrant lock of their own, held while an extension is added, removed or asked (a
// player hook is asked from the loader thread).

#include "platform/rtl/SourceLocation.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/playlists/ZOLV.Playlists.Adapters.h"
#include "shared/sound/JEB.Player.Accessibility.h"
#include "shared/sound/JEB.Player.h"
#include "zolv/apiCore.h"
#include "zolv/apiMessages.h"
#include "zolv/apiPlayer.h"

#include <memory>
#include <vector>

class TZOLVPlaybackController;

// What the playback controller tells its listener (main thread).
struct IZOLVPlaybackControllerService : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaybackControllerService, "{8F1D27C4-5B3E-4A69-9C0E-2D7A41B6E35F}")
    // The player hooks may change the name (loader thread).
    virtual void HookFileName(UnicodeString& name) = 0;
    virtual void ControllerDestroying() = 0;
    // Asks the playback-queue extensions for the next (or previous) item; true when one chose.
    virtual bool ExtensionGetItem(TZOLVPlaylistStorage* playlist, TZOLVPlaylistItem* entry, bool forward,
                                  TZOLVPlaylistNextTrackSearchMode startMode,
                                  TZOLVPlaybackQueueItem* item) = 0;
    virtual void EqualizerPresetChanged() = 0;
    virtual void FilterChanged(Integer kind) = 0;
    virtual void MuteChanged() = 0;
    virtual void PartRepeatStateChanged(TJEBPartRepeatState state) = 0;
    virtual void PlayableItemChanged(IZOLVPlaybackQueueItemEx* item) = 0;
    virtual void PlayingPlaylistChanged() = 0;
    virtual void RadioCaptureChanged() = 0;
    virtual void StateChanged() = 0;
    virtual void StopAfterTrackChanged() = 0;
    virtual void StreamFinished(IUnknown* item, bool anotherFollows) = 0;
    // kind 0: a new stream started; 1: the tags of an internet radio stream changed.
    virtual void StreamStarted(TNUQCustomFileInfo* info, Integer kind) = 0;
    virtual void TagsUpdated(TNUQCustomFileInfo* info, Integer index) = 0;
    virtual void RepeatChanged() = 0;
    virtual void ShuffleChanged() = 0;
    virtual void VolumeChanged() = 0;
    virtual void PublishState() = 0;

protected:
    ~IZOLVPlaybackControllerService() = default;
};

// The playing track's information for plug-ins, read only: a copy of the player's record of the
// current stream, made for each request.
class TZOLVPlayableFileInfoAdapter : public TZOLVFileInfoAdapter {
    ZOLV_CLASS(TZOLVPlayableFileInfoAdapter, TZOLVFileInfoAdapter)
public:
    explicit TZOLVPlayableFileInfoAdapter(const TNUQCustomFileInfo& info);

protected:
    HRESULT DoSetValueAsFloat(Integer propID, double value) override;
    HRESULT DoSetValueAsInt32(Integer propID, Integer value) override;
    HRESULT DoSetValueAsInt64(Integer propID, Int64 value) override;
    HRESULT DoSetValueAsObject(Integer propID, IUnknown* obj) override;
};

class TZOLVPlaybackControllerService : public TVUXInterfacedObject,
                                       public IJEBPlayerAccessibility,
                                       public IZOLVPlaybackControllerService,
                                       public IZOLVServicePlaybackQueue,
                                       public IZOLVServicePlayer,
                                       public IZOLVServiceAttrExtendable,
                                       public IZOLVMessageHook {
    ZOLV_CLASS(TZOLVPlaybackControllerService, TVUXInterfacedObject)
    ZOLV_INTERFACES(TVUXInterfacedObject, IJEBPlayerAccessibility, IZOLVPlaybackControllerService,
                    IZOLVServicePlaybackQueue, IZOLVServicePlayer, IZOLVServiceAttrExtendable,
                    IZOLVMessageHook)
public:
    // Registers with the core, hooks its dispatcher and registers the three message names.
    explicit TZOLVPlaybackControllerService(TZOLVPlaybackController* controller);
    ~TZOLVPlaybackControllerService() override;

    // IJEBPlayerAccessibility
    TJEBPlayer* GetPlayer() override;

    // IZOLVPlaybackControllerService
    void HookFileName(UnicodeString& name) override;
    void ControllerDestroying() override;
    bool ExtensionGetItem(TZOLVPlaylistStorage* playlist, TZOLVPlaylistItem* entry, bool forward,
                          TZOLVPlaylistNextTrackSearchMode startMode, TZOLVPlaybackQueueItem* item) override;
    void EqualizerPresetChanged() override;
    void FilterChanged(Integer kind) override;
    void MuteChanged() override;
    void PartRepeatStateChanged(TJEBPartRepeatState state) override;
    void PlayableItemChanged(IZOLVPlaybackQueueItemEx* item) override;
    void PlayingPlaylistChanged() override;
    void RadioCaptureChanged() override;
    void StateChanged() override;
    void StopAfterTrackChanged() override;
    void StreamFinished(IUnknown* item, bool anotherFollows) override;
    void StreamStarted(TNUQCustomFileInfo* info, Integer kind) override;
    void TagsUpdated(TNUQCustomFileInfo* info, Integer index) override;
    void RepeatChanged() override;
    void ShuffleChanged() override;
    void VolumeChanged() override;
    void PublishState() override;

    // IZOLVServicePlaybackQueue
    HRESULT GetNextTrack(IZOLVPlaybackQueueItem** item) noexcept override;
    HRESULT GetPrevTrack(IZOLVPlaybackQueueItem** item) noexcept override;

    // IZOLVServicePlayer
    HRESULT Play(IZOLVPlaybackQueueItem* item) noexcept override;
    HRESULT Play2(IZOLVPlaylistItem* item) noexcept override;
    HRESULT Play3(IZOLVPlaylist* playlist) noexcept override;
    HRESULT Play4(IZOLVString* fileName, uint32_t flags) noexcept override;
    HRESULT GoToNext() noexcept override;
    HRESULT GoToPrev() noexcept override;
    HRESULT GetDuration(double* value) noexcept override;
    HRESULT GetPosition(double* value) noexcept override;
    HRESULT SetPosition(double value) noexcept override;
    HRESULT GetMute(ZOLV_BOOL* value) noexcept override;
    HRESULT SetMute(ZOLV_BOOL value) noexcept override;
    HRESULT GetVolume(float* value) noexcept override;
    HRESULT SetVolume(float value) noexcept override;
    HRESULT GetInfo(IZOLVFileInfo** info) noexcept override;
    HRESULT GetPlaylistItem(IZOLVPlaylistItem** item) noexcept override;
    int32_t GetState() noexcept override;
    HRESULT Pause() noexcept override;
    HRESULT Resume() noexcept override;
    HRESULT Stop() noexcept override;
    HRESULT StopAfterTrack() noexcept override;

    // IZOLVServiceAttrExtendable: an object may be both kinds; one registered twice counts once.
    HRESULT RegisterExtension(IUnknown* extension) noexcept override;
    HRESULT UnregisterExtension(IUnknown* extension) noexcept override;

    // IZOLVMessageHook
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

    bool HasTrack() const { return hasTrack_; }
    TJEBPlaybackState PublishedState() const { return TJEBPlaybackState(publishedState_); }
    TVUXTimer& PositionTimer() const { return *timer_; }
    Cardinal PresetNameMessage() const { return presetNameMessage_; }
    Cardinal SuspendMessage() const { return suspendMessage_; }
    Cardinal UpdateTagsMessage() const { return updateTagsMessage_; }

private:
    // Runs work in the main thread (the caller waits there when it is elsewhere) and turns an
    // escaping exception into E_UNEXPECTED.
    template <class Work>
    HRESULT InMain(Work work, const rtl::SourceLocation& where = rtl::SourceLocation::current()) noexcept;
    bool CommandEnabled(Cardinal command);
    void RunCommand(Cardinal command, HRESULT& result);
    void ProcessProperty(Cardinal property, Integer param1, void* param2, HRESULT& result);
    // Starts or stops radio capture; only while an internet radio stream plays.
    HRESULT SetRadioCapture(bool on);
    HRESULT PlayFileName(const UnicodeString& fileName, uint32_t flags);
    HRESULT GetQueueTrack(IZOLVPlaybackQueueItem** item, bool forward);
    void PositionTick(TObject* sender);
    // Starts the tick anew so that it comes just after the next whole second of the track.
    void AlignPositionTick();

    TZOLVPlaybackController* controller_;
    TVUXCriticalSection hooksLock_;
    std::vector<ComPtr<IZOLVExtensionPlayerHook>> hooks_; // under hooksLock_
    TVUXCriticalSection queueLock_;
    std::vector<ComPtr<IZOLVExtensionPlaybackQueue>> queueExtensions_; // under queueLock_
    Cardinal presetNameMessage_ = 0;
    Cardinal suspendMessage_ = 0;
    Cardinal updateTagsMessage_ = 0;
    Byte publishedState_ = opsStop;
    bool hasTrack_ = false;
    bool registered_ = false;
    std::unique_ptr<TVUXTimer> timer_;
};
