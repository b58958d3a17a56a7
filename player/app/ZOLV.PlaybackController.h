#pragma once
// The playback controller sits between the playlists and the sound player: it owns the player,
// starts an entry or a playlist, moves to the next or previous entry through the queue adapter,
// handles every notification the player raises, keeps the current track and the playlist that
// played before it, chooses equalizer presets per file, resumes the last playback state at
// start-up and stops while another program locks the playing file. Its listener is the player
// service, which turns its notices into core messages. Playback is started only through it.
//
// Threading story: main thread only; the player raises its notifications in the main thread,
// except the file-name check of a load, which the player service guards.

#include "player/app/ZOLV.PlaybackQueue.h"
#include "player/app/services/ZOLV.EqualizerPresets.h"
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/sound/JEB.Player.h"
#include "zolv/apiVisuals.h"

#include <memory>

class TJEBCustomEqualizer;
class TVUXIniFile;
class TZOLVErrorDialog;
class TZOLVPlaybackController;
struct IZOLVPlaybackControllerService;

// The tag of a queue item that the automatic resume at start-up plays: its errors are not shown.
constexpr Integer PlaybackResumeTag = -434567;

class TZOLVPlaybackControllerPersistent : public TVUXUnknownObject {
    ZOLV_CLASS(TZOLVPlaybackControllerPersistent, TVUXUnknownObject)
public:
    explicit TZOLVPlaybackControllerPersistent(TZOLVPlaybackController* owner) : owner_(owner) {}
    TZOLVPlaybackController* Owner() const { return owner_; }

protected:
    TZOLVPlaybackController* owner_;
};

// The current track's entry (it may dangle: every use checks it with the playlist controller)
// and the playlist that played before the current one ("[Playlist.Manager] LastPlaying").
class TZOLVPlaybackControllerCurrentTrackInfo : public TZOLVPlaybackControllerPersistent,
                                                public IZOLVPlaylistStorageContainerListener {
    ZOLV_CLASS(TZOLVPlaybackControllerCurrentTrackInfo, TZOLVPlaybackControllerPersistent)
    ZOLV_INTERFACES(TZOLVPlaybackControllerPersistent, IZOLVPlaylistStorageContainerListener)
public:
    // Listens to the playlist controller.
    explicit TZOLVPlaybackControllerCurrentTrackInfo(TZOLVPlaybackController* owner);
    ~TZOLVPlaybackControllerCurrentTrackInfo() override;

    TZOLVPlaylistItem* Item() const { return item_; }
    TZOLVPlaylistStorage* LastPlaying() const { return lastPlaying_; }
    bool IsItemValid() const;
    // Empty when the entry is gone.
    UnicodeString GetFileName() const;
    bool TryGetFileName(UnicodeString& name) const;
    TZOLVPlaylistStorage* GetStorage() const;
    // A valid entry of another playlist makes the current entry's playlist the last playing one;
    // the entry's file-not-found flag is cleared.
    void SetItem(TZOLVPlaylistItem* entry);

    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);

    // IZOLVPlaylistStorageContainerListener
    void StorageAdded(TZOLVPlaylistStorage*) override {}
    void StorageChanged(TZOLVPlaylistStorage*, TZOLVPlaylistStorageChanges, void*) override {}
    void StoragePositionChanged(TZOLVPlaylistStorage*, Integer) override {}
    void StorageRemoved(TZOLVPlaylistStorage* playlist) override;

private:
    void SetLastPlaying(TZOLVPlaylistStorage* playlist);

    TZOLVPlaylistItem* item_ = nullptr;
    TZOLVPlaylistStorage* lastPlaying_ = nullptr;
};

// The equalizer presets per file: the library, the user's own setting ("Player.CustomEqPreset"),
// the preset applied automatically for the current track and the name of the preset the current
// bands match.
class TZOLVPlaybackControllerEqualizerInfo : public TZOLVPlaybackControllerPersistent {
    ZOLV_CLASS(TZOLVPlaybackControllerEqualizerInfo, TZOLVPlaybackControllerPersistent)
public:
    static constexpr const char16_t* CustomPresetName = u"Player.CustomEqPreset";

    explicit TZOLVPlaybackControllerEqualizerInfo(TZOLVPlaybackController* owner);

    bool AutoLoad = false;
    TZOLVEqualizerPresetsLibrary& Library() { return library_; }
    TZOLVEqualizerPreset& CustomPreset() { return custom_; }
    const TZOLVEqualizerPreset& AppliedPreset() const { return applied_; }
    const UnicodeString& PresetName() const { return presetName_; }
    // The library file in the profile folder.
    static UnicodeString LibraryFileName();

    // With AutoLoad: the library's preset for the file, else the user's setting, goes to the
    // equalizer.
    void ApplyPresetForFile(TNUQCustomFileInfo* info);
    // The equalizer's bands changed: the matching preset's name is announced when it changed,
    // and the user's setting follows the bands unless they are the automatic preset's.
    void BandsChanged();
    void SelectPreset(const UnicodeString& name);
    void LoadPreset(const UnicodeString& name);

    // Converts the presets older versions kept in the main configuration when the library file
    // holds none, and loads the default set when there are still none.
    void ConfigLoad(TVUXIniFile* ini);
    // False when the library file could not be written.
    bool ConfigSave(TVUXIniFile* ini);
    // Writes the library file now (a preset saved or deleted must not wait for the exit);
    // false when it could not be written.
    bool SaveLibrary();

private:
    void SetPresetName(const UnicodeString& name);

    TZOLVEqualizerPresetsLibrary library_;
    TZOLVEqualizerPreset custom_{CustomPresetName};
    TZOLVEqualizerPreset applied_;
    UnicodeString presetName_;
};

// Stops playback while another program locks the playing file (to rewrite its tags) and plays it
// again, at the same place and in the same state, when the file is unlocked.
class TZOLVPlaybackControllerSuspendHelper : public TZOLVPlaybackControllerPersistent,
                                             public INUQFileChangeNotification {
    ZOLV_CLASS(TZOLVPlaybackControllerSuspendHelper, TZOLVPlaybackControllerPersistent)
    ZOLV_INTERFACES(TZOLVPlaybackControllerPersistent, INUQFileChangeNotification)
public:
    // Listens to the process's file-change notifier.
    explicit TZOLVPlaybackControllerSuspendHelper(TZOLVPlaybackController* owner);
    ~TZOLVPlaybackControllerSuspendHelper() override;

    bool Suspended() const { return suspended_; }
    const UnicodeString& FileName() const { return fileName_; }

    void FileLocked(const UnicodeString& fileName) override;
    void FileRenamed(const UnicodeString& oldFileName, const UnicodeString& newFileName) override;
    void FileUnlocked(const UnicodeString& fileName) override;

private:
    bool suspended_ = false;
    UnicodeString fileName_;
    double position_ = 0;
    TJEBPlaybackState state_ = opsStop;
    TZOLVPlaylistItem* entry_ = nullptr;
};

class TZOLVPlaybackController : public TComponent {
    ZOLV_CLASS(TZOLVPlaybackController, TComponent)
public:
    // Creates the player, the player service (the listener) and the helpers, and attaches every
    // notification of the player.
    TZOLVPlaybackController();
    ~TZOLVPlaybackController() override;

    TJEBPlayer& Player() const { return *player_; }
    TZOLVPlaybackQueue& Queue() const { return *queue_; }
    IZOLVPlaybackControllerService* Listener() const { return listener_.Get(); }
    TZOLVPlaybackControllerCurrentTrackInfo& CurrentTrackInfo() const { return *currentTrackInfo_; }
    TZOLVPlaybackControllerEqualizerInfo& EqualizerInfo() const { return *equalizerInfo_; }
    TZOLVPlaybackControllerSuspendHelper& SuspendHelper() const { return *suspendHelper_; }
    // Made on the first error; nil before.
    TZOLVErrorDialog* ErrorDialog() const { return errorDialog_.get(); }

    bool SavePlayerStateWhenNavigate = true;
    bool ShowErrorDialog = true;
    bool StopOnRemovePlayingItem = false;

    // state: the player state to reach (stopped: the entry becomes the current one without
    // opening); backward: when the file cannot be opened, go on with the previous entry.
    // False for no entry or one that belongs to no playlist.
    bool PlayItem(TZOLVPlaylistItem* entry, TJEBPlaybackState state, bool backward, Integer startMs,
                  bool isUserAction);
    // index -1: the playlist's playing entry, else its first playable one after the cursor.
    bool PlayStorage(TZOLVPlaylistStorage* playlist, Integer index, Integer startMs);
    bool PlayStorageEx(TZOLVPlaylistStorage* playlist, Integer index, TJEBPlaybackState state, bool backward,
                       Integer startMs, bool isUserAction);
    bool PlayQueueItem(IZOLVPlaybackQueueItemEx* item, TJEBPlaybackState state, bool backward,
                       Integer startMs, bool isUserAction);

    void Next();
    void Prev();
    // Resumes a paused or playing player, else plays the active playlist.
    void Play();
    void GoToPreviousPlaylist();
    // What start-up resumes ("[System] AutoPlayOnStartAction"): the last entry of the playing
    // playlist at the saved position and state ("[Player] PlayerState", "TrackPosition"), or
    // the playing (else active) playlist from its start.
    void ResumeLastState(TVUXIniFile* ini, bool startPaused);

    // Zeroes while not playing.
    void GetVisualData(TZOLVVisualData& data);
    // "[m:ss]" or "[m:ss - m:ss]" while a part repeat is set, else empty.
    UnicodeString GetPartRepeatText();
    bool GetStopAfterTrack() const;
    void SetStopAfterTrack(bool value);
    bool GetRepeatMode() const { return repeatMode_; }
    void SetRepeatMode(bool value);
    bool GetShuffleMode() const;
    void SetShuffleMode(bool value);
    TJEBCustomEqualizer* GetEqualizer() const;

    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);

    // Adds the text to the error report and shows it (nothing with ShowErrorDialog off).
    void ReportError(const UnicodeString& text);

private:
    TJEBPlaybackState GetStartState();
    void TrackChanged(IUnknown* queueItem);
    void AnnounceNext();
    void UpdateFileInfo(IUnknown* queueItem, TNUQCustomFileInfo* info);
    // The valid entry behind a player's user data; nil otherwise.
    TZOLVPlaylistItem* EntryOf(IUnknown* queueItem) const;

    void AttachNotifications();
    void DetachNotifications();
    void DoError(TObject* sender, TJEBErrorLog* log, const UnicodeString& fileName, IUnknown* userData);
    void DoGetNextFile(TObject* sender, bool backward, UnicodeString& fileName, ComPtr<IUnknown>& userData,
                       bool& handled);
    void DoFileLoaded(TObject* sender, const UnicodeString& fileName, IUnknown* userData,
                      IZOLVAudioDecoder* decoder);
    void DoFileLoading(TObject* sender, const UnicodeString& fileName, IUnknown* userData);
    void DoFileLoadingStatus(TObject* sender, TJEBPlayerLoadingStatus status);
    void DoFilterChanged(TObject* sender, Integer kind);
    void DoMuteChanged(TObject* sender);
    void DoPartRepeatStateChanged(TObject* sender, TJEBPartRepeatState state);
    void DoRipperStateChanged(TObject* sender);
    void DoStopAfterTrack(TObject* sender);
    void DoStateChanged(TObject* sender);
    void DoStreamFinish(TObject* sender, IUnknown* userData, bool hasNext);
    void DoStreamRestart(TObject* sender, IUnknown* userData);
    void DoStreamStart(TObject* sender, IUnknown* userData);
    void DoStreamTagsChanged(TObject* sender, TNUQFileInfo* tags, IUnknown* userData);
    void DoStoreStationInfo(TObject* sender, TNUQFileInfo* info, IUnknown* userData);
    void DoRestoreStationInfo(TObject* sender, TNUQFileInfo* info, IUnknown* userData);
    void DoVolumeChanged(TObject* sender);
    void DoWaitForReconnection(TObject* sender, Integer secondsLeft);

    std::unique_ptr<TJEBPlayer> player_;
    ComPtr<IZOLVPlaybackControllerService> listener_;
    std::unique_ptr<TZOLVPlaybackControllerSuspendHelper> suspendHelper_;
    std::unique_ptr<TZOLVPlaybackControllerCurrentTrackInfo> currentTrackInfo_;
    std::unique_ptr<TZOLVPlaybackControllerEqualizerInfo> equalizerInfo_;
    std::unique_ptr<TZOLVPlaybackQueue> queue_;
    std::unique_ptr<TZOLVErrorDialog> errorDialog_;
    bool repeatMode_ = false;
};

// The process's controller, made on first use and freed when the program's units finalize.
TZOLVPlaybackController* PlaybackController();
TZOLVPlaybackController* PlaybackControllerIfExists();
void PlaybackControllerFree();

// Slider percentages (0..100) of the sound effects dialog and the effect values, both ways.
float PercentToEnhancer(float p);
float EnhancerToPercent(float v);
float PercentToBalance(float p);
float BalanceToPercent(float v);
float PercentToSpeed(float p);
float SpeedToPercent(float v);
float PercentToTrueBass(float p);
float TrueBassToPercent(float v);
float PercentToTempo(float p);
float TempoToPercent(float v);
float PercentToPitch(float p);
float PitchToPercent(float v);
