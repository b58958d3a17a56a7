/*
 * Holds the player's switches, its volume and what is known of the current track, and passes
 * changes on to the stream, the mixer and the player's events. A settings change runs through
 * Changed, which hands the whole set of stream options to the stream and two switches to the
 * mixer. Level, mute and curve changes all end in ApplyVolume, which has the mixer fade to the
 * converted level. The track facts come from Update: it compares the stream's main track with the
 * one remembered here and turns a difference into finish and start events. The hooks for remote
 * streams are optional, so each one is tested before it is called.
 */
#include "shared/sound/JEB.Player.Settings.h"

#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.DataStream.h"
#include "shared/sound/JEB.Mixer.h"
#include "shared/sound/JEB.Player.RadioCapture.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/JEB.Utils.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TJEBPlayerSettings)

// --- Settings ------------------------------------------------------------------------------

TJEBPlayerSettings::TJEBPlayerSettings(TJEBPlayer* player) : player_(player) {
    // Pushes the field defaults out at once, so the player's stream and mixer must exist before
    // its settings are built.
    Changed();
}

void TJEBPlayerSettings::SetAnticlipping(bool value) {
    if (anticlipping_ == value) return;
    anticlipping_ = value;
    Changed();
}

void TJEBPlayerSettings::SetDither(bool value) {
    if (dither_ == value) return;
    dither_ = value;
    Changed();
}

void TJEBPlayerSettings::SetFileCacheSizeInMB(Integer value) {
    // Neither the stream nor the mixer uses this value, so Changed is not called. A value of 300
    // is stored as 250 and -5 as 0.
    fileCacheSizeInMB_ = std::clamp(value, 0, 250);
}

void TJEBPlayerSettings::SetPauseBetweenTracks(bool value) {
    if (pauseBetweenTracks_ == value) return;
    pauseBetweenTracks_ = value;
    Changed();
}

void TJEBPlayerSettings::SetPauseBetweenTracksTime(Integer value) {
    // The limit is applied before the comparison: with 30000 stored, a request for 40000 is no
    // change and announces nothing.
    const Word time = TJEBStreamFadingOptions::CheckFadingTime(value);
    if (pauseBetweenTracksTime_ == time) return;
    pauseBetweenTracksTime_ = time;
    Changed();
}

// A time of 0 counts as no pause even with the switch on. The automatic fading options must be
// enabled with their cross-mixing off, since overlapping tracks leave no gap to lengthen.
bool TJEBPlayerSettings::HasPauseBetweenTrack() const {
    const auto& automatic = Fading(sarAutomatic);
    return pauseBetweenTracks_ && pauseBetweenTracksTime_ > 0 && automatic.Enabled() &&
           !automatic.CrossMixing();
}

// There is no update scope here, so each setter that really changes its value announces on its
// own.
void TJEBPlayerSettings::ResetPauseBetweenTracks() {
    SetPauseBetweenTracks(false);
    SetPauseBetweenTracksTime(1000);
}

void TJEBPlayerSettings::Changed() {
    // The base holds back only its own OnChanged while an update is open. The pushes below run on
    // every call, and once more when the update ends with a change pending.
    TJEBStreamOptions::Changed();
    if (player_ == nullptr) return;
    // The stream copies only the TJEBStreamOptions part. Dither and anticlipping are not in it,
    // which is why they go to the mixer separately.
    player_->Stream().SetOptions(*this);
    player_->Mixer().SetDither(dither_);
    player_->Mixer().SetAnticlipping(anticlipping_);
}

void TJEBPlayerSettings::ConfigLoad(TVUXIniFile& ini) {
    // Holds OnChanged back until every key is read, so listeners get at most one call for the
    // whole load.
    const rtl::UpdateScope update(*this);
    TJEBStreamOptions::ConfigLoad(ini);
    SetAnticlipping(ini.ReadBool(SoundOutSection, u"Anticlipping", true));
    SetDither(ini.ReadBool(SoundOutSection, u"Dither", true));
    SetFadingOnPlayPause(ini.ReadBool(SoundOutSection, u"FadingOnPlayPause", true));
    SetAutoJumpToNextTrack(ini.ReadBool(SoundOutSection, u"AutoJumpToNextTrack", true));
    SetPauseBetweenTracks(ini.ReadBool(SoundOutSection, u"PauseBetweenTracks", false));
    SetFileCacheSizeInMB(ini.ReadInteger(SoundOutSection, u"FileCacheSizeInMB", 0));
    SetPauseBetweenTracksTime(ini.ReadInteger(SoundOutSection, u"PauseBetweenTracksTime", 1000));
}

// The last argument of each write is the default that ConfigLoad uses for the same key. Change the
// two together.
void TJEBPlayerSettings::ConfigSave(TVUXIniFile& ini) const {
    TJEBStreamOptions::ConfigSave(ini);
    ini.WriteBool(SoundOutSection, u"Anticlipping", anticlipping_, true);
    ini.WriteBool(SoundOutSection, u"Dither", dither_, true);
    ini.WriteBool(SoundOutSection, u"FadingOnPlayPause", fadingOnPlayPause_, true);
    ini.WriteBool(SoundOutSection, u"AutoJumpToNextTrack", autoJumpToNextTrack_, true);
    ini.WriteBool(SoundOutSection, u"PauseBetweenTracks", pauseBetweenTracks_, false);
    ini.WriteInteger(SoundOutSection, u"FileCacheSizeInMB", fileCacheSizeInMB_, 0);
    ini.WriteInteger(SoundOutSection, u"PauseBetweenTracksTime", pauseBetweenTracksTime_, 1000);
}

// --- Volume --------------------------------------------------------------------------------

float TJEBPlayerVolumeSettings::ConvertVolume(float x) const {
    // The curve runs from 0 at x = 0 to about 1.0002 at x = 1, which the clamp below brings back
    // to 1. In between it stays low: 0.5 gives about 0.076 and 0.8 about 0.36.
    if (method_ == ovmLogarithmic) x = float((std::exp(5.0 * x) - 1) * 0.006785);
    return std::clamp(x, 0.0f, 1.0f);
}

// The mixer holds the only copy of the balance; nothing is cached here.
float TJEBPlayerVolumeSettings::GetBalance() const {
    return player_->Mixer().Balance();
}

void TJEBPlayerVolumeSettings::SetLevel(float value) {
    value = std::clamp(value, 0.0f, 1.0f);
    // Raising the level ends the mute first, which brings the old level back, and only then is the
    // new value compared. Muted at 0.8, a call with 0.3 unmutes and then moves to 0.3, while a
    // call with 0.8 unmutes and stops there without OnVolumeChanged. A call with 0 leaves the mute
    // on.
    if (mute_ && value > 0) SetMute(false);
    if (value == level_) return;
    level_ = value;
    VolumeChanged();
}

void TJEBPlayerVolumeSettings::SetMute(bool value) {
    if (mute_ == value) return;
    mute_ = value;
    if (mute_) {
        // Muting works by setting the level itself to 0, so Level() reads 0 meanwhile and the old
        // value must be kept for unmuting. Listeners hear of this through OnMuteChanged, not
        // OnVolumeChanged.
        levelBeforeMute_ = level_;
        level_ = 0;
    } else {
        level_ = levelBeforeMute_;
    }
    ApplyVolume();
    if (player_->OnMuteChanged) player_->OnMuteChanged(player_);
}

void TJEBPlayerVolumeSettings::SetMethod(TJEBVolumeMethod value) {
    if (method_ == value) return;
    method_ = value;
    // The level stays as it is, but the curve now maps it to another real level, so the mixer has
    // to be told.
    VolumeChanged();
}

void TJEBPlayerVolumeSettings::SetBalance(float value) {
    value = std::clamp(value, -1.0f, 1.0f);
    if (jebSameValue(value, player_->Mixer().Balance())) return;
    player_->Mixer().SetBalance(value);
    if (player_->OnFilterChanged) player_->OnFilterChanged(player_, 15);
}

void TJEBPlayerVolumeSettings::ApplyVolume() {
    const bool smooth = smoothVolumeChange_ && player_->GetState() != opsStop;
    // The target is worked out here from the level and the curve, so callers must update their
    // fields before they call.
    player_->Mixer().FadeVolume(smooth ? 500 : 0, GetRealLevel());
}

void TJEBPlayerVolumeSettings::VolumeChanged() {
    ApplyVolume();
    if (player_->OnVolumeChanged) player_->OnVolumeChanged(player_);
}

void TJEBPlayerVolumeSettings::ConfigLoad(TVUXIniFile& ini) {
    // Smoothing is off during the load so that the stored level applies at once instead of fading
    // in. The stored switch is therefore read last.
    smoothVolumeChange_ = false;
    // An unknown stored method is forced into range before the cast: 7 becomes 1.
    SetMethod(TJEBVolumeMethod(std::clamp(ini.ReadInteger(SoundOutSection, u"VolumeMethod", 0), 0, 1)));
    SetLevel(float(ini.ReadInteger(SoundOutSection, u"VolumeLevel", 80)) / 100);
    // Must follow SetLevel: a level above 0 would end the mute again, and SetMute has to find the
    // stored level to remember it. With 80 and mute stored, the level ends at 0 with 0.8 kept for
    // unmuting.
    SetMute(ini.ReadBool(SoundOutSection, u"Mute", false));
    SetBalance(float(ini.ReadInteger(SoundOutSection, u"Balance", 0)) / 100);
    smoothVolumeChange_ = ini.ReadBool(SoundOutSection, u"SmoothVolumeChange", true);
}

void TJEBPlayerVolumeSettings::ConfigSave(TVUXIniFile& ini) const {
    ini.WriteBool(SoundOutSection, u"SmoothVolumeChange", smoothVolumeChange_);
    ini.WriteBool(SoundOutSection, u"Mute", mute_);
    // While muted the level is 0, so the remembered one is saved; otherwise the next start would
    // unmute to silence. The value is rounded to whole percent, 0.304 to 30.
    ini.WriteInteger(SoundOutSection, u"VolumeLevel",
                     Integer(std::lround((mute_ ? levelBeforeMute_ : level_) * 100)));
    ini.WriteInteger(SoundOutSection, u"VolumeMethod", Integer(method_));
    // The fraction is dropped toward the centre: -0.256 is saved as -25.
    ini.WriteInteger(SoundOutSection, u"Balance", Integer(std::trunc(GetBalance() * 100)));
}

// --- Stream information --------------------------------------------------------------------

TJEBPlayerStreamInfo::TJEBPlayerStreamInfo(TJEBPlayer* player)
    : TJEBPlayerPersistent(player), stationInfo_(std::make_unique<TNUQFileInfo>()),
      tags_(std::make_unique<TNUQFileInfo>()) {}

TJEBPlayerStreamInfo::~TJEBPlayerStreamInfo() = default;

namespace {
// False for a null decoder and also when no IsRemote hook is set, so without the hook every stream
// is handled as a local one.
bool IsRemote(IZOLVAudioDecoder* decoder) {
    auto& remote = SoundOutRemoteStreams();
    return decoder != nullptr && remote.IsRemote && remote.IsRemote(decoder);
}
} // namespace

void TJEBPlayerStreamInfo::Update() {
    // The event handlers called below may lead back here. The nested call returns at once, so a
    // change is not reported twice.
    if (updating_) return;
    updating_ = true;
    try {
        // This reference keeps the track alive while handlers run; the methods below work with raw
        // pointers taken from it.
        ComPtr<IJEBDataStream> track = player_->Stream().GetMainStream();
        if (!track) {
            CheckStreamChanged(nullptr);
            tags_->Clear();
        } else if (!CheckStreamChanged(track.Get())) {
            UpdateTags(track.Get());
            if (player_->OnStreamTagsChanged)
                player_->OnStreamTagsChanged(player_, tags_.get(), currentUserData_.Get());
            if (currentDecoder_ && currentDecoder_->IsRealTimeStream()) UpdateStationTitle();
        }
    } catch (...) {
        // Without this a handler that throws would leave the flag set and block every later
        // update.
        updating_ = false;
        throw;
    }
    updating_ = false;
}

bool TJEBPlayerStreamInfo::CheckStreamChanged(IJEBDataStream* track) {
    TJEBDataStream* source = track != nullptr ? track->GetSource() : nullptr;
    IZOLVAudioDecoder* decoder = source != nullptr ? source->Decoder() : nullptr;
    const UnicodeString address = source != nullptr ? source->FileURI() : UnicodeString();
    IUnknown* userData = source != nullptr ? source->UserData() : nullptr;
    auto& remote = SoundOutRemoteStreams();

    // With the same decoder there is a change only if the address or the user data differ, as when
    // one file holds several tracks. No decoder before and none now is no change either.
    if (decoder == currentDecoder_.Get()) {
        if (!currentDecoder_ || (userData == currentUserData_.Get() && address == currentAddress_))
            return false;
        // The same file moved on to its next part.
        if (player_->OnStreamFinish) player_->OnStreamFinish(player_, currentUserData_.Get(), true);
        // The finish event above still found the old address and user data here. The tags are
        // refreshed before the start event so that its handler reads the new ones.
        UpdateTags(track);
        currentAddress_ = address;
        currentUserData_ = userData;
        if (player_->OnStreamStart) player_->OnStreamStart(player_, userData);
        return true;
    }
    if (currentDecoder_) {
        // The capture ends while the old stream is still the current one, before anything about it
        // is cleared.
        player_->RadioCapture().StopCapture();
        if (IsRemote(currentDecoder_.Get())) {
            if (remote.SetPlayer) remote.SetPlayer(currentDecoder_.Get(), nullptr);
            if (currentDecoder_->IsRealTimeStream() && player_->OnStoreStationInfo)
                player_->OnStoreStationInfo(player_, stationInfo_.get(), currentUserData_.Get());
        }
        // Keeps the user data alive for the finish event, which is sent after the fields are
        // cleared so that its handler no longer finds a current track. The event's last argument
        // tells whether another stream follows.
        ComPtr<IUnknown> finished = currentUserData_;
        currentDecoder_ = nullptr;
        currentAddress_.clear();
        currentUserData_ = nullptr;
        if (player_->OnStreamFinish) player_->OnStreamFinish(player_, finished.Get(), decoder != nullptr);
    }
    if (decoder != nullptr) {
        currentDecoder_ = decoder;
        currentUserData_ = userData;
        currentAddress_ = address;
        if (IsRemote(decoder)) {
            // The record still holds the station before, so it is emptied before the handler fills
            // it. The restored information reaches the decoder before the decoder is connected to
            // the player.
            stationInfo_->Clear();
            if (player_->OnRestoreStationInfo)
                player_->OnRestoreStationInfo(player_, stationInfo_.get(), currentUserData_.Get());
            if (remote.SetPredefinedInfo) remote.SetPredefinedInfo(decoder, stationInfo_.get());
            if (remote.SetPlayer) remote.SetPlayer(decoder, player_);
        }
        UpdateTags(track);
        if (player_->OnStreamStart) player_->OnStreamStart(player_, userData);
    }
    return true;
}

void TJEBPlayerStreamInfo::UpdateTags(IJEBDataStream* track) {
    TJEBDataStream* source = track != nullptr ? track->GetSource() : nullptr;
    if (source == nullptr) return;
    auto& remote = SoundOutRemoteStreams();
    // A remote stream fills both the tags and the station record through the hook, while a local
    // one gives a copy of its file information. Without a source the old tags stay.
    if (IsRemote(source->Decoder()) && remote.GetInfo) {
        remote.GetInfo(source->Decoder(), *tags_);
        remote.GetInfo(source->Decoder(), *stationInfo_);
        // The capture names and formats its files from its own copy of the station record.
        TJEBStationInfo record;
        remote.GetInfo(source->Decoder(), record);
        player_->RadioCapture().UpdateStationInfo(&record);
    } else {
        tags_->Assign(&source->FileInfo());
    }
}

void TJEBPlayerStreamInfo::DetachRemoteStream() {
    auto& remote = SoundOutRemoteStreams();
    // Only the link is cut. The decoder stays the current one, so a later Update still reports its
    // finish.
    if (IsRemote(currentDecoder_.Get()) && remote.SetPlayer) remote.SetPlayer(currentDecoder_.Get(), nullptr);
}

void TJEBPlayerStreamInfo::UpdateStationTitle() {
    const UnicodeString& title = stationInfo_->GetTitle();
    // The title is replaced only while it is empty, the default name or just the file name; any
    // other title is kept.
    if (!title.empty() && !rtl::SameText(title, u"My Radio") &&
        !rtl::SameText(title, stationInfo_->GetFileName()))
        return;
    auto& remote = SoundOutRemoteStreams();
    if (!currentDecoder_ || !remote.GetStationName) return;
    const UnicodeString name = remote.GetStationName(currentDecoder_.Get());
    if (!name.empty()) stationInfo_->SetTitle(name);
}

bool TJEBPlayerStreamInfo::GetHasAudioStream() const {
    return player_->GetHasAudioStream();
}

bool TJEBPlayerStreamInfo::GetCanSeek() const {
    return GetHasAudioStream() && player_->Stream().GetIsSeekable();
}

bool TJEBPlayerStreamInfo::GetIsRealTimeStream() const {
    // Relies on the decoder remembered by the last Update, unlike GetCanSeek, which asks the
    // stream directly.
    return GetHasAudioStream() && currentDecoder_ && currentDecoder_->IsRealTimeStream();
}

bool TJEBPlayerStreamInfo::GetIsRemoteStream() const {
    return GetHasAudioStream() && IsRemote(currentDecoder_.Get());
}

UnicodeString TJEBPlayerStreamInfo::GetFormatInput() const {
    if (!GetHasAudioStream()) return u"-";
    ComPtr<IJEBDataStream> track = player_->Stream().GetMainStream();
    if (!track || track->GetSource() == nullptr) return u"-";
    return track->GetSource()->InputFormat().ToString();
}

UnicodeString TJEBPlayerStreamInfo::GetFormatOutput() const {
    TJEBDevice* device = player_->Device();
    if (device == nullptr || !device->GetIsOpened()) return u"-";
    return device->Format().ToString();
}

UnicodeString TJEBPlayerStreamInfo::GetRemoteStreamFormat() const {
    auto& remote = SoundOutRemoteStreams();
    if (!IsRemote(currentDecoder_.Get()) || !remote.GetFormatName) return {};
    return remote.GetFormatName(currentDecoder_.Get());
}

UnicodeString TJEBPlayerStreamInfo::GetRemoteStreamServerHeaders() const {
    auto& remote = SoundOutRemoteStreams();
    if (!IsRemote(currentDecoder_.Get()) || !remote.GetServerHeaders) return {};
    return remote.GetServerHeaders(currentDecoder_.Get());
}

float TJEBPlayerStreamInfo::GetReplayGainValue() const {
    if (!GetHasAudioStream()) return 0;
    ComPtr<IJEBDataStream> track = player_->Stream().GetMainStream();
    if (!track || track->GetSource() == nullptr) return 0;
    return track->GetSource()->ReplayGainValue();
}
