#pragma once
// The player on the desktop's media-player interface (MPRIS2, org.mpris.MediaPlayer2.<name>):
// the Linux form of the taskbar's thumbnail buttons, read by sound menus, media-key daemons and
// playerctl. It follows the core's events (a track starting, its tags, the state, the volume,
// repeat and shuffle, a seek, the commands' states, the playing file's information and cover)
// and feeds them to the bus's server; the desktop's requests run as the player's own commands
// and properties.
//
// - Metadata: mpris:trackid is /org/zolv3/track/<n>, one number per playlist entry for the run
//   (the same entry keeps it); mpris:length, xesam:title (the file's name without its extension
//   when the tags have none), artist, album, albumArtist, trackNumber, url, and mpris:artUrl, a
//   file: URL of the cover written once per track as PNG into the cache
//   ($XDG_CACHE_HOME/ZOLV3/covers, the oldest files dropped beyond 64).
// - LoopStatus: Track while the player repeats the track, else Playlist when playlists start
//   again at their end, else None; setting it sets the repeat and, for Playlist and None, the
//   playlists' mode at their end. Shuffle is the player's shuffle. Volume is the player's.
// - Position is read from the player when a client asks; a seek is told as Seeked.
// - Between two tracks the player reads stopped while the next one loads: that is no stop for the
//   desktop (sound menus drop a stopped player), so the state and abilities are told once the
//   load has ended.
// - OpenUri, Raise and Quit go to the program's hooks.
//
// Threading: main thread only (the core's messages and the server's requests come there).

#include "platform/dbus/Mpris.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/skins/binding/RUK.Providers.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

class TZOLVPlaylistItem;
class TNUQCustomFileInfo;

struct TZOLVMprisHooks {
    // A file name or URL to open as the command line would.
    std::function<void(const UnicodeString&)> OpenUri;
    std::function<void()> Raise, Quit;
};

class TZOLVMprisBridge : public TVUXUnknownObject, public IZOLVMessageHook, public desktopbus::MprisPlayer {
    ZOLV_CLASS(TZOLVMprisBridge, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVMessageHook)
public:
    // Publishes org.mpris.MediaPlayer2.<busSuffix> (nothing without a session bus).
    TZOLVMprisBridge(const std::string& busSuffix, const desktopbus::MprisIdentity& identity,
                     TZOLVMprisHooks hooks);
    ~TZOLVMprisBridge() override;
    bool Published() const { return server_ != nullptr; }
    // The folder the covers are written to.
    static std::filesystem::path CoverFolder();

    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

    // desktopbus::MprisPlayer
    void Play() override;
    void Pause() override;
    void PlayPause() override;
    void Stop() override;
    void Next() override;
    void Previous() override;
    void Seek(std::int64_t offsetUs) override;
    void SetPosition(const std::string& trackId, std::int64_t positionUs) override;
    void SetVolume(double volume) override;
    void SetLoopStatus(desktopbus::LoopStatus status) override;
    void SetShuffle(bool shuffle) override;
    void OpenUri(const std::string& uri) override;
    std::int64_t Position() override;
    void Raise() override;
    void Quit() override;

private:
    void TrackStarted(TNUQCustomFileInfo* info);
    void UpdateCover();
    void UpdateState();
    void UpdateCaps();
    // The player reads stopped between two tracks while the next one loads.
    bool BetweenTracks();
    void SettleTick(TObject* sender);
    void UpdateLoop();
    void Publish();
    std::string TrackId();

    std::unique_ptr<desktopbus::MprisServer> server_;
    TZOLVMprisHooks hooks_;
    TRUKProviderCoreHook hook_{this};
    desktopbus::MprisMetadata metadata_;
    UnicodeString fileName_;                           // the playing track's
    std::map<const TZOLVPlaylistItem*, int> trackIds_; // the entries' numbers of this run
    std::map<const TZOLVPlaylistItem*, UnicodeString> trackFiles_;
    int nextTrackId_ = 1;
    // Runs while a stop between tracks waits to be told (a load that ends in nothing is one).
    std::unique_ptr<TVUXTimer> settle_;
};
