#pragma once
// The MPRIS2 player object (org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player on
// /org/mpris/MediaPlayer2): what the player publishes to the desktop's sound menu, media-key
// daemons and playerctl. The player feeds the state (MprisServer's setters, which send
// PropertiesChanged when something changed) and answers the requests (MprisPlayer).
//
// Threading: the server is made, fed and destroyed on one thread that runs a message loop (the
// player's main thread); requests from the bus come to MprisPlayer on that thread. Property reads
// are answered on the bus thread from the fed state, except the position, which is read from
// the player when a client asks for it (on the server's thread, the answer following from there),
// so a busy main thread never stalls other readers and nobody polls.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace desktopbus {

enum class PlaybackStatus { Stopped, Playing, Paused };
enum class LoopStatus { None, Track, Playlist };

struct MprisMetadata {
    std::string trackId; // an object path of the track; empty: the "no track" path
    std::string title, album, artUrl, url;
    std::vector<std::string> artists, albumArtists;
    int trackNumber = 0;       // 0: unknown
    std::int64_t lengthUs = 0; // 0: unknown
    bool operator==(const MprisMetadata&) const = default;
};

struct MprisCaps {
    bool canPlay = true, canPause = true, canSeek = true, canGoNext = true, canGoPrevious = true;
    bool canRaise = true, canQuit = true;
    bool operator==(const MprisCaps&) const = default;
};

// What the root object says of the program.
struct MprisIdentity {
    std::string identity, desktopEntry;
    std::vector<std::string> uriSchemes, mimeTypes;
};

// The player's end. Called on the server's thread.
class MprisPlayer {
public:
    virtual ~MprisPlayer() = default;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void PlayPause() = 0;
    virtual void Stop() = 0;
    virtual void Next() = 0;
    virtual void Previous() = 0;
    // Relative, in microseconds (negative: back).
    virtual void Seek(std::int64_t offsetUs) = 0;
    // Absolute; ignored by contract when trackId is not the current track's.
    virtual void SetPosition(const std::string& trackId, std::int64_t positionUs) = 0;
    // 0 … 1 (larger values are clamped to 1).
    virtual void SetVolume(double volume) = 0;
    virtual void SetLoopStatus(LoopStatus) {}
    virtual void SetShuffle(bool) {}
    // Opens a URI (file:, http: …) as the program's command line would.
    virtual void OpenUri(const std::string&) {}
    // The playing position now, in microseconds.
    virtual std::int64_t Position() { return 0; }
    virtual void Raise() {}
    virtual void Quit() {}
};

class MprisServer {
public:
    // Owns org.mpris.MediaPlayer2.<busSuffix> on the session bus; null when there is none or
    // this process serves that name already. `player` must outlive the server.
    static std::unique_ptr<MprisServer> Start(const std::string& busSuffix, const MprisIdentity& identity,
                                              MprisPlayer* player);
    virtual ~MprisServer() = default;

    virtual void SetStatus(PlaybackStatus status) = 0;
    virtual void SetMetadata(const MprisMetadata& metadata) = 0;
    virtual void SetVolume(double volume) = 0;
    virtual void SetCaps(const MprisCaps& caps) = 0;
    virtual void SetLoopStatus(LoopStatus status) = 0;
    virtual void SetShuffle(bool shuffle) = 0;
    // The position jumped (a seek): clients are told where it is now (Seeked).
    virtual void Seeked(std::int64_t positionUs) = 0;
};

} // namespace desktopbus
