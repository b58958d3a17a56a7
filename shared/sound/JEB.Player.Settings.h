#pragma once
// The player's companions: its settings (the stream options plus its own switches), the volume
// (level with a linear or logarithmic curve, mute, balance, smooth changes) and the facts about
// the current track (which one it is, its tags, and the start and finish events when it changes).
//
// Threading story: main thread only, like the player that owns them.

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "shared/sound/JEB.Player.Stream.h"

#include <memory>

class TJEBPlayer;
class TVUXIniFile;

class TJEBPlayerPersistent {
public:
    explicit TJEBPlayerPersistent(TJEBPlayer* player) : player_(player) {}
    virtual ~TJEBPlayerPersistent() = default;
    TJEBPlayer* Player() const { return player_; }

protected:
    TJEBPlayer* player_;
};

class TJEBPlayerSettings : public TJEBStreamOptions {
    ZOLV_CLASS(TJEBPlayerSettings, TJEBStreamOptions)
public:
    explicit TJEBPlayerSettings(TJEBPlayer* player);

    bool Anticlipping() const { return anticlipping_; }
    bool AutoJumpToNextTrack() const { return autoJumpToNextTrack_; }
    bool Dither() const { return dither_; }
    bool FadingOnPlayPause() const { return fadingOnPlayPause_; }
    Integer FileCacheSizeInMB() const { return fileCacheSizeInMB_; }
    bool PauseBetweenTracks() const { return pauseBetweenTracks_; }
    Word PauseBetweenTracksTime() const { return pauseBetweenTracksTime_; }
    // Set by the player program for the current track; never saved.
    bool StopAfterCurrentTrack = false;

    void SetAnticlipping(bool value);
    void SetAutoJumpToNextTrack(bool value) { autoJumpToNextTrack_ = value; }
    void SetDither(bool value);
    void SetFadingOnPlayPause(bool value) { fadingOnPlayPause_ = value; }
    // 0..250; the next load uses it.
    void SetFileCacheSizeInMB(Integer value);
    void SetPauseBetweenTracks(bool value);
    // Milliseconds, 0..30000.
    void SetPauseBetweenTracksTime(Integer value);

    // The pause applies only to automatic changes without cross-mixing.
    bool HasPauseBetweenTrack() const;
    // 200 ms with fading on play and pause, else 0.
    Integer GetFadingOnPlayPauseTime() const { return fadingOnPlayPause_ ? 200 : 0; }
    void ResetPauseBetweenTracks();

    void ConfigLoad(TVUXIniFile& ini);
    void ConfigSave(TVUXIniFile& ini) const;

protected:
    void Changed() override;

private:
    TJEBPlayer* player_;
    bool anticlipping_ = true;
    bool autoJumpToNextTrack_ = true;
    bool dither_ = true;
    bool fadingOnPlayPause_ = true;
    Integer fileCacheSizeInMB_ = 0;
    bool pauseBetweenTracks_ = false;
    Word pauseBetweenTracksTime_ = 1000;
};

class TJEBPlayerVolumeSettings : public TJEBPlayerPersistent {
public:
    using TJEBPlayerPersistent::TJEBPlayerPersistent;

    float Level() const { return level_; }
    TJEBVolumeMethod Method() const { return method_; }
    bool Mute() const { return mute_; }
    bool SmoothVolumeChange() const { return smoothVolumeChange_; }
    void SetSmoothVolumeChange(bool value) { smoothVolumeChange_ = value; }

    float ConvertVolume(float x) const;
    float GetRealLevel() const { return ConvertVolume(level_); }
    float GetBalance() const;
    void SetLevel(float value);
    void SetMute(bool value);
    void SetMethod(TJEBVolumeMethod value);
    void SetBalance(float value);
    // The mixer fades to the real level: over 500 ms with smooth changes while not stopped.
    void ApplyVolume();

    void ConfigLoad(TVUXIniFile& ini);
    void ConfigSave(TVUXIniFile& ini) const;

private:
    void VolumeChanged();

    float level_ = 0.8f;
    TJEBVolumeMethod method_ = ovmLinear;
    bool mute_ = false;
    bool smoothVolumeChange_ = true;
    float levelBeforeMute_ = 0.8f;
};

class TJEBPlayerStreamInfo : public TJEBPlayerPersistent {
public:
    explicit TJEBPlayerStreamInfo(TJEBPlayer* player);
    ~TJEBPlayerStreamInfo() override;

    // Fires stream finish, start and tags events as the current track changed.
    void Update();
    // Cuts the current radio stream's way back to the player (before the player goes).
    void DetachRemoteStream();

    IZOLVAudioDecoder* CurrentDecoder() const { return currentDecoder_.Get(); }
    const UnicodeString& CurrentAddress() const { return currentAddress_; }
    IUnknown* CurrentUserData() const { return currentUserData_.Get(); }
    TNUQFileInfo& Tags() { return *tags_; }
    TNUQFileInfo& StationInfo() { return *stationInfo_; }

    bool GetHasAudioStream() const;
    bool GetCanSeek() const;
    bool GetIsRealTimeStream() const;
    bool GetIsRemoteStream() const;
    // "44100 Hz / 16 Bit / Stereo", "-" without an audio stream (device).
    UnicodeString GetFormatInput() const;
    UnicodeString GetFormatOutput() const;
    UnicodeString GetRemoteStreamFormat() const;
    UnicodeString GetRemoteStreamServerHeaders() const;
    // dB, 0 without an audio stream.
    float GetReplayGainValue() const;

private:
    // True when the current track changed; fires the events.
    bool CheckStreamChanged(IJEBDataStream* track);
    void UpdateTags(IJEBDataStream* track);
    void UpdateStationTitle();

    bool updating_ = false;
    ComPtr<IZOLVAudioDecoder> currentDecoder_;
    UnicodeString currentAddress_;
    std::unique_ptr<TNUQFileInfo> stationInfo_;
    std::unique_ptr<TNUQFileInfo> tags_;
    ComPtr<IUnknown> currentUserData_;
};
