#pragma once
// The MPRIS2 player object (org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player on
// /org/mpris/MediaPlayer2): what the player service publishes to the desktop's sound menu,
// media-key daemons and playerctl. The service feeds the state (MprisServer's setters, which send
// PropertiesChanged when something changed) and answers the transport requests (MprisPlayer).
//
// Threading: the server is made, fed and destroyed on one thread that runs a message loop (the
// player's main thread); requests from the bus come to MprisPlayer on that thread, property reads
// are answered from the fed state on the bus thread, so a busy main thread never stalls a reader.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace desktopbus {

enum class PlaybackStatus { Stopped, Playing, Paused };

struct MprisMetadata {
    std::string trackId; // an object path of the track; empty: the "no track" path
    std::string title, album, artUrl, url;
    std::vector<std::string> artists;
    std::int64_t lengthUs = 0; // 0: unknown
};

struct MprisCaps {
    bool canPlay = true, canPause = true, canSeek = true, canGoNext = true, canGoPrevious = true;
    bool canRaise = true, canQuit = true;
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
    virtual void Raise() {}
    virtual void Quit() {}
};

class MprisServer {
public:
    // Owns org.mpris.MediaPlayer2.<busSuffix> on the session bus; null when there is none or the
    // name is taken. `player` must outlive the server.
    static std::unique_ptr<MprisServer> Start(const std::string& busSuffix, const std::string& identity,
                                              const std::string& desktopEntry, MprisPlayer* player);
    virtual ~MprisServer() = default;

    virtual void SetStatus(PlaybackStatus status) = 0;
    virtual void SetMetadata(const MprisMetadata& metadata) = 0;
    virtual void SetVolume(double volume) = 0;
    virtual void SetCaps(const MprisCaps& caps) = 0;
    // The playing position, read by clients when they want it (no signal).
    virtual void SetPosition(std::int64_t positionUs) = 0;
    // The position jumped (a seek, a new track): sets it and sends Seeked.
    virtual void Seeked(std::int64_t positionUs) = 0;
};

} // namespace desktopbus
