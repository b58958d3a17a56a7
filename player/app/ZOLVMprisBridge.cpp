/*
 * Translates between the core and the desktop's bus in both directions. CoreMessage turns core
 * events into calls on server_, while the request methods turn the desktop's calls into commands
 * and property writes. TrackStarted sets fileName_ and metadata_, which the rest leans on:
 * UpdateCover adds the picture to them and SetPosition checks its track against them. A stop seen
 * while a track loads is held back until SettleTick finds the load over. The Update methods use
 * server_ unchecked, so they may run only once it has started.
 */
#include "player/app/ZOLVMprisBridge.h"

#include "player/app/ZOLV.PlaybackController.h"
#include "player/app/services/ZOLV.Services.Player.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Paths.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"
#include "shared/skins/binding/RUK.Providers.FileInfo.h"
#include "zolv/apiObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

ZOLV_CLASS_IMPL(TZOLVMprisBridge)

namespace {

namespace fs = std::filesystem;
using desktopbus::LoopStatus;
using desktopbus::PlaybackStatus;

constexpr std::size_t kKeptCovers = 64;
// The core's times are seconds, the bus's whole microseconds: 1.5 s becomes 1500000.
constexpr double kUs = 1e6;
enum { stateStopped = 0, statePaused = 1, statePlaying = 2 };

std::string Utf8(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// "A; B" and "A / B" name several people in one tag field.
std::vector<std::string> People(const UnicodeString& field) {
    std::vector<std::string> out;
    std::string all = Utf8(field);
    for (std::size_t at = 0; at <= all.size();) {
        std::size_t end = all.find(';', at);
        if (end == std::string::npos) end = all.size();
        std::string one = all.substr(at, end - at);
        // For a piece of blanks only, this erases everything; the next line's npos + 1 then wraps
        // to 0, which is harmless on an empty string. So "A; ;B" gives "A" and "B".
        one.erase(0, one.find_first_not_of(' '));
        one.erase(one.find_last_not_of(' ') + 1);
        if (!one.empty()) out.push_back(one);
        at = end + 1;
    }
    return out;
}

bool IsUrl(const UnicodeString& name) {
    const std::size_t colon = name.find(u"://");
    return colon != UnicodeString::npos && colon > 1;
}

// The cover's file of a track: named by a hash of the track's name, so it is written once.
fs::path CoverFile(const UnicodeString& track) {
    const std::size_t h = std::hash<std::string>()(Utf8(track));
    char name[32];
    std::snprintf(name, sizeof name, "%016zx.png", h);
    return TZOLVMprisBridge::CoverFolder() / name;
}

// The cache keeps the newest covers.
void PruneCovers() {
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    for (const auto& e : fs::directory_iterator(TZOLVMprisBridge::CoverFolder(), ec))
        if (e.is_regular_file(ec) && e.path().extension() == ".png")
            files.emplace_back(e.last_write_time(ec), e.path());
    if (files.size() <= kKeptCovers) return;
    std::sort(files.begin(), files.end());
    // The pairs sort by time, oldest first. With 66 pictures indexes 0 and 1 are removed: 1 + 64 <
    // 66 holds, 2 + 64 < 66 does not.
    for (std::size_t i = 0; i + kKeptCovers < files.size(); ++i)
        fs::remove(files[i].second, ec);
}

} // namespace

TZOLVMprisBridge::TZOLVMprisBridge(const std::string& busSuffix, const desktopbus::MprisIdentity& identity,
                                   TZOLVMprisHooks hooks)
    : hooks_(std::move(hooks)) {
    server_ = desktopbus::MprisServer::Start(busSuffix, identity, this);
    // Without a server neither the timer nor the hook is set up, and the object stays idle.
    if (!server_) return;
    settle_ = std::make_unique<TVUXTimer>(TNotifyEvent(this, &TZOLVMprisBridge::SettleTick), 100, false);
    // The playing track's record and cover come from the playing-file provider: made now, so it
    // hears the first track too.
    PlayingFileInfoProvider();
    hook_.Hook();
    UpdateState();
    UpdateCaps();
    UpdateLoop();
    server_->SetVolume(CoreProperty(prop::Volume, 1.0f));
}

TZOLVMprisBridge::~TZOLVMprisBridge() {
    // The hook goes first, so no core message can reach settle_ after its reset; the timer goes
    // before the server, because its tick writes to server_.
    hook_.Unhook();
    settle_.reset();
    server_.reset(); // its requests still queued are dropped with it
}

fs::path TZOLVMprisBridge::CoverFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_CACHE_HOME counts as unset. With HOME=/home/user the folder is then
    // /home/user/.cache/ZOLV3/covers.
    const fs::path base = cache && *cache ? fs::path(cache) : fs::path(home ? home : "/tmp") / ".cache";
    return base / "ZOLV3" / "covers";
}

void TZOLVMprisBridge::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT&) {
    if (!server_) return;
    switch (message) {
    case evt::StreamStarted:
    case evt::StreamTagsChanged:
        if (param2) TrackStarted(static_cast<TNUQCustomFileInfo*>(param2));
        UpdateCaps();
        break;
    case evt::PlayerStateChanged:
    case evt::CommandStateChanged:
        // Nothing is told yet: the timer asks again until the load has ended, and SettleTick then
        // publishes whatever state is left.
        if (BetweenTracks()) {
            settle_->SetEnabled(true);
            break;
        }
        UpdateState();
        UpdateCaps();
        break;
    case evt::PlayingFileInfoChanged:
        UpdateCover();
        break;
    case evt::PropertyChanged:
        // param1 is the property and param2 points to its new value, whose type depends on the
        // property: float for Volume and Position, Integer for Shuffle.
        switch (Cardinal(param1)) {
        case prop::Volume:
            if (param2) server_->SetVolume(*static_cast<float*>(param2));
            break;
        case prop::Repeat:
            UpdateLoop();
            break;
        case prop::Shuffle:
            if (param2) server_->SetShuffle(*static_cast<Integer*>(param2) != 0);
            break;
        case prop::Position:
            if (param2) server_->Seeked(std::int64_t(std::llround(*static_cast<float*>(param2) * kUs)));
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

std::string TZOLVMprisBridge::TrackId() {
    TZOLVPlaybackController* c = PlaybackControllerIfExists();
    const TZOLVPlaylistItem* entry = c ? c->CurrentTrackInfo().Item() : nullptr;
    if (!entry) return {};
    // One number per entry for the run; an entry made where a gone one was gets a new one.
    auto it = trackIds_.find(entry);
    // The key is only an address, which a new entry may reuse, so the file name must match as
    // well. The first entry gets 1 and keeps it when played again; another name at the same
    // address gets the next free number.
    if (it == trackIds_.end() || trackFiles_[entry] != fileName_) {
        trackIds_[entry] = nextTrackId_++;
        trackFiles_[entry] = fileName_;
        it = trackIds_.find(entry);
    }
    return "/org/zolv3/track/" + std::to_string(it->second);
}

void TZOLVMprisBridge::TrackStarted(TNUQCustomFileInfo* info) {
    // Must be set before TrackId runs, which compares it with the name stored for the entry.
    fileName_ = info->GetFileName();
    desktopbus::MprisMetadata m;
    m.trackId = TrackId();
    m.title = Utf8(info->GetTitle());
    // An untagged "/music/song.mp3" is titled "song"; an untagged stream keeps an empty title.
    if (m.title.empty() && !IsUrl(fileName_)) m.title = fs::path(Utf8(fileName_)).stem().string();
    m.artists = People(info->GetArtist());
    m.album = Utf8(info->GetAlbum());
    m.albumArtists = People(info->GetAlbumArtist());
    // atoi stops at the first character that is no digit, so "3/12" gives 3 and an empty field 0.
    m.trackNumber = std::max(0, std::atoi(Utf8(info->GetTrackNumber()).c_str()));
    m.url = Utf8(IsUrl(fileName_) ? fileName_ : zolvpls::PathToFileUri(fileName_));
    const float duration = CoreProperty(prop::Duration, 0.0f);
    m.lengthUs = std::isfinite(duration) && duration > 0 ? std::int64_t(std::llround(duration * kUs)) : 0;
    // A cover written for this track before is there at once; a new one follows when it comes.
    std::error_code ec;
    const fs::path cover = CoverFile(fileName_);
    // A change of tags comes through here too; for the same URL the cover already told is kept, so
    // it does not vanish from the desktop.
    if (metadata_.url == m.url && !metadata_.artUrl.empty())
        m.artUrl = metadata_.artUrl;
    else if (fs::exists(cover, ec))
        m.artUrl = Utf8(zolvpls::PathToFileUri(rtl::Utf8ToUtf16(cover.string())));
    metadata_ = m;
    server_->SetMetadata(metadata_);
}

void TZOLVMprisBridge::UpdateCover() {
    TRUKProviderPlayingFileInfo* provider = PlayingFileInfoProvider();
    // The provider may still describe another track, whose picture would be saved under this one's
    // name.
    if (!provider || fileName_.empty() || provider->GetFileName() != fileName_) return;
    // While the track's own cover is looked for, the provider still holds the last one.
    if (provider->AlbumArtRequestPending()) return;
    ComPtr<IZOLVImage> image = provider->AlbumArt();
    if (!image) return;
    const fs::path cover = CoverFile(fileName_);
    std::error_code ec;
    if (!fs::exists(cover, ec)) {
        fs::create_directories(cover.parent_path(), ec);
        // Written beside, then renamed: a reader never sees half a picture.
        const fs::path part = cover.string() + ".part";
        ComPtr<IZOLVString> name = MakeStringAdapter(rtl::Utf8ToUtf16(part.string()));
        if (FAILED(image->SaveToFile(name.Get(), ZOLV_IMAGE_FORMAT_PNG))) {
            fs::remove(part, ec);
            return;
        }
        // Until the rename succeeds no URL is told, so the desktop is not pointed at a missing
        // file.
        fs::rename(part, cover, ec);
        if (ec) return;
        PruneCovers();
    }
    const std::string url = Utf8(zolvpls::PathToFileUri(rtl::Utf8ToUtf16(cover.string())));
    // The provider may report several changes for one track; the metadata goes out again only for
    // a new cover.
    if (metadata_.artUrl == url) return;
    metadata_.artUrl = url;
    server_->SetMetadata(metadata_);
}

bool TZOLVMprisBridge::BetweenTracks() {
    TZOLVPlaybackController* c = PlaybackControllerIfExists();
    if (!c || CoreProperty(prop::PlayerState, Integer(stateStopped)) != stateStopped) return false;
    // The published property says stopped, but a busy loader or a player not yet at opsStop means
    // that more is coming.
    return c->Player().GetLoaderActive() || c->Player().GetState() != opsStop;
}

void TZOLVMprisBridge::SettleTick(TObject*) {
    // When a load fails, this turns false with the player still stopped, and the stop is told at
    // last.
    if (BetweenTracks()) return;
    settle_->SetEnabled(false);
    UpdateState();
    UpdateCaps();
}

void TZOLVMprisBridge::UpdateState() {
    switch (CoreProperty(prop::PlayerState, Integer(stateStopped))) {
    case statePlaying:
        server_->SetStatus(PlaybackStatus::Playing);
        break;
    case statePaused:
        server_->SetStatus(PlaybackStatus::Paused);
        break;
    default:
        server_->SetStatus(PlaybackStatus::Stopped);
        break;
    }
}

void TZOLVMprisBridge::UpdateCaps() {
    desktopbus::MprisCaps caps;
    TZOLVPlaybackController* c = PlaybackControllerIfExists();
    TZOLVPlaylistStorage* playlist = PlaylistController()->GetActiveStorage();
    // The playing track's playlist counts before the active one, which the user may have switched
    // meanwhile.
    if (c && c->CurrentTrackInfo().GetStorage()) playlist = c->CurrentTrackInfo().GetStorage();
    // Next and previous wrap round the playlists, as the player's own buttons do.
    const bool entries = playlist && playlist->GetItemsCount() > 0;
    // The player's own state: the published one follows it a message later.
    const bool track = c && c->Player().GetState() != opsStop && c->Player().GetHasAudioStream();
    caps.canGoNext = caps.canGoPrevious = entries;
    caps.canPlay = entries || track;
    caps.canPause = track;
    // A live stream or one of unknown length (duration 0) cannot be sought.
    caps.canSeek =
        track && !c->Player().StreamInfo().GetIsRealTimeStream() && CoreProperty(prop::Duration, 0.0f) > 0;
    server_->SetCaps(caps);
}

void TZOLVMprisBridge::UpdateLoop() {
    if (CoreProperty(prop::Repeat, Integer(0)) != 0)
        server_->SetLoopStatus(LoopStatus::Track);
    else
        server_->SetLoopStatus(PlaylistController()->PlaybackMode == ppmRepeat ? LoopStatus::Playlist
                                                                               : LoopStatus::None);
}

// ---- The desktop's requests ----

void TZOLVMprisBridge::Play() {
    // Playing already: nothing (the player's play would start the entry again).
    if (CoreProperty(prop::PlayerState, Integer(stateStopped)) != statePlaying) CoreSend(cmd::Play);
}

void TZOLVMprisBridge::Pause() {
    // The player's pause goes both ways; the desktop's only pauses.
    if (CoreProperty(prop::PlayerState, Integer(stateStopped)) == statePlaying) CoreSend(cmd::Pause);
}

void TZOLVMprisBridge::PlayPause() {
    CoreSend(cmd::PlayPause);
}

void TZOLVMprisBridge::Stop() {
    CoreSend(cmd::Stop);
}

void TZOLVMprisBridge::Next() {
    CoreSend(cmd::Next);
}

void TZOLVMprisBridge::Previous() {
    CoreSend(cmd::Prev);
}

void TZOLVMprisBridge::Seek(std::int64_t offsetUs) {
    if (CoreProperty(prop::PlayerState, Integer(stateStopped)) == stateStopped) return;
    const double duration = CoreProperty(prop::Duration, 0.0f);
    // The offset is relative and may be negative. At 170 s of 180, +20 s gives 190 and goes to the
    // next track; at 10 s, -15 s gives -5 and lands on 0. With duration 0 the end is not checked.
    const double to = CoreProperty(prop::Position, 0.0f) + double(offsetUs) / kUs;
    // Past the end is the next track; before the start is the start.
    if (duration > 0 && to > duration) return Next();
    SetCoreProperty(prop::Position, float(std::max(0.0, to)));
}

void TZOLVMprisBridge::SetPosition(const std::string& trackId, std::int64_t positionUs) {
    // A request for another track than the one playing now came too late.
    if (trackId.empty() || trackId != metadata_.trackId || positionUs < 0) return;
    const double duration = CoreProperty(prop::Duration, 0.0f);
    const double to = double(positionUs) / kUs;
    // Unlike Seek, a position past the end is ignored and does not skip to the next track.
    if (duration > 0 && to > duration) return;
    SetCoreProperty(prop::Position, float(to));
}

void TZOLVMprisBridge::SetVolume(double volume) {
    SetCoreProperty(prop::Volume, float(std::clamp(volume, 0.0, 1.0)));
}

void TZOLVMprisBridge::SetLoopStatus(LoopStatus status) {
    // Track leaves the playlists' mode alone, so it still applies once the repeat is off. None
    // changes only ppmRepeat, to ppmJumpToNext; another mode already reads as None and is kept.
    if (status != LoopStatus::Track) {
        TZOLVPlaylistController* playlists = PlaylistController();
        if (status == LoopStatus::Playlist)
            playlists->PlaybackMode = ppmRepeat;
        else if (playlists->PlaybackMode == ppmRepeat)
            playlists->PlaybackMode = ppmJumpToNext;
    }
    SetCoreProperty(prop::Repeat, Integer(status == LoopStatus::Track ? 1 : 0));
    UpdateLoop(); // the playlists' mode has no notice of its own
}

void TZOLVMprisBridge::SetShuffle(bool shuffle) {
    SetCoreProperty(prop::Shuffle, Integer(shuffle ? 1 : 0));
}

void TZOLVMprisBridge::OpenUri(const std::string& uri) {
    const UnicodeString text = rtl::Utf8ToUtf16(uri);
    UnicodeString path;
    // Tried first because a file: URL also passes IsUrl and would reach the hook unconverted. Text
    // that is neither is dropped.
    if (zolvpls::FileUriToPath(text, path)) {
        if (hooks_.OpenUri) hooks_.OpenUri(path);
    } else if (IsUrl(text)) {
        if (hooks_.OpenUri) hooks_.OpenUri(text);
    }
}

std::int64_t TZOLVMprisBridge::Position() {
    if (CoreProperty(prop::PlayerState, Integer(stateStopped)) == stateStopped) return 0;
    const float at = CoreProperty(prop::Position, 0.0f);
    // A position that is not finite or not above 0 is told as 0.
    return std::isfinite(at) && at > 0 ? std::int64_t(std::llround(double(at) * kUs)) : 0;
}

void TZOLVMprisBridge::Raise() {
    // An empty std::function throws when called, so a hook left unset is skipped.
    if (hooks_.Raise) hooks_.Raise();
}

void TZOLVMprisBridge::Quit() {
    if (hooks_.Quit) hooks_.Quit();
}
