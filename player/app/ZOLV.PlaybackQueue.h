#pragma once
// Which playlist entry plays next or before: the play queue first (next only), then the
// plug-ins' playback-queue extensions, then the playlists' own order (shuffle included), moving
// on through the playlists as the playlist controller's playback mode says. The answers are
// queue items that carry the entry, who produced it, and whether it was the last of the queue
// or of its playlist.
//
// Threading: main thread only (it reads the playlist controller).

#include "shared/playlists/ZOLV.Playlists.Adapters.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"

struct IZOLVPlaybackControllerService;

class TZOLVPlaybackQueue : public TObject {
    ZOLV_CLASS(TZOLVPlaybackQueue, TObject)
public:
    // extensions: who asks the plug-ins' queues (the player service); may be nil.
    explicit TZOLVPlaybackQueue(IZOLVPlaybackControllerService* extensions = nullptr);

    // A user's navigation wraps and starts from the active playlist; an automatic one (the end
    // of a track) follows the playback mode.
    bool GetNext(ComPtr<TZOLVPlaybackQueueItem>& item, bool isUserNavigation);
    // The play queue is not asked and the last-of flags are not set.
    bool GetPrev(ComPtr<TZOLVPlaybackQueueItem>& item, bool isUserNavigation);
    // A new item for the entry (no source), its last-in-playlist flag set.
    ComPtr<TZOLVPlaybackQueueItem> WrapItem(TZOLVPlaylistItem* entry);
    // The entry at index (taken as it is), or for -1 the playing entry when it may be played,
    // else the first playable one after the cursor; loads a lazy playlist's content.
    bool GetPlaylistItem(TZOLVPlaylistStorage* playlist, Integer index, TZOLVPlaylistItem*& entry);
    bool IsLastInPlaylist(TZOLVPlaylistItem* entry);

private:
    bool FindInPlaylist(TZOLVPlaylistStorage* playlist, TZOLVPlaylistItem* start, bool forward,
                        TZOLVPlaylistNextTrackSearchMode mode, TZOLVPlaybackQueueItem* item);
    bool FindPlayable(TZOLVPlaylistStorage* playlist, TZOLVPlaylistItem* start, bool forward, bool wrap,
                      TZOLVPlaybackQueueItem* item, TZOLVPlaylistNextTrackSearchMode mode);
    bool FindInPlaylists(TZOLVPlaybackQueueItem* item, bool isUserNavigation, bool forward);
    TZOLVPlaylistStorage* GetStartPlaylist(bool isUserNavigation);
    bool MayWrap(TZOLVPlaylistStorage* playlist, bool isUserNavigation);

    IZOLVPlaybackControllerService* extensions_;
};
