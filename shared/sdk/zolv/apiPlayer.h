/* The player as plug-ins see it: what plays next (the queue item), the player service, the
 * playback-queue service and the two extensions a plug-in may register with the player service
 * (a hook that may rewrite a file name before it opens, and a playback queue of its own).
 * The player answers on any thread; its work runs in the main thread. */
#ifndef ZOLV_API_PLAYER_H
#define ZOLV_API_PLAYER_H

#include "apiFileManager.h"
#include "apiObjects.h"
#include "apiPlaylists.h"

/* IZOLVPlaybackQueueItem properties: 0 a caller's own object, 1 the playlist entry
 * (IZOLVPlaylistItem of this system). */
#define ZOLV_QUEUEITEM_ENTRY 1

#define ZOLV_METHODS_IZOLVPlaybackQueueItem(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVPlaybackQueueItem, IZOLVPropertyList, "PlaybackQItm",
                       ('P', 'l', 'a', 'y', 'b', 'a', 'c', 'k', 'Q', 'I', 't', 'm'))

/* Playback states: GetState's result and the value of the player-state property (apiCoreMessages.h). */
#define ZOLV_PLAYER_STATE_STOPPED 0
#define ZOLV_PLAYER_STATE_PAUSED 1
#define ZOLV_PLAYER_STATE_PLAYING 2

/* Play4 flags, tried in this order: 1 play the entry of an open playlist (or the playlist that
 * mirrors the file), 4 open the file directly when it is an address or a known audio format,
 * 2 add it to the playlist of opened files and start it there. 1048576 (with 2): add it before
 * the call returns. */
#define ZOLV_PLAYER_PLAY_FIND_IN_PLAYLISTS 1
#define ZOLV_PLAYER_PLAY_ADD_TO_PLAYLIST 2
#define ZOLV_PLAYER_PLAY_OPEN_DIRECTLY 4
#define ZOLV_PLAYER_PLAY_NO_THREADING 1048576

/* Times are seconds, the volume 0..1; methods that need a track answer E_FAIL without one.
 * GetState answers the state itself, not a result code. */
#define ZOLV_METHODS_IZOLVServicePlayer(M, S)                                                                \
    M(S, HRESULT, Play, (S * This, IZOLVPlaybackQueueItem * Item))                                           \
    M(S, HRESULT, Play2, (S * This, IZOLVPlaylistItem * Item))                                               \
    M(S, HRESULT, Play3, (S * This, IZOLVPlaylist * Playlist))                                               \
    M(S, HRESULT, Play4, (S * This, IZOLVString * FileName, uint32_t Flags))                                 \
    M(S, HRESULT, GoToNext, (S * This))                                                                      \
    M(S, HRESULT, GoToPrev, (S * This))                                                                      \
    M(S, HRESULT, GetDuration, (S * This, double* Value))                                                    \
    M(S, HRESULT, GetPosition, (S * This, double* Value))                                                    \
    M(S, HRESULT, SetPosition, (S * This, double Value))                                                     \
    M(S, HRESULT, GetMute, (S * This, ZOLV_BOOL * Value))                                                    \
    M(S, HRESULT, SetMute, (S * This, ZOLV_BOOL Value))                                                      \
    M(S, HRESULT, GetVolume, (S * This, float* Value))                                                       \
    M(S, HRESULT, SetVolume, (S * This, float Value))                                                        \
    M(S, HRESULT, GetInfo, (S * This, IZOLVFileInfo * *Info))                                                \
    M(S, HRESULT, GetPlaylistItem, (S * This, IZOLVPlaylistItem * *Item))                                    \
    M(S, int32_t, GetState, (S * This))                                                                      \
    M(S, HRESULT, Pause, (S * This))                                                                         \
    M(S, HRESULT, Resume, (S * This))                                                                        \
    M(S, HRESULT, Stop, (S * This))                                                                          \
    M(S, HRESULT, StopAfterTrack, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVServicePlayer, IUnknown, "SrvPlayer",
                       ('S', 'r', 'v', 'P', 'l', 'a', 'y', 'e', 'r'))

/* What the player would take next or before at the end of a track, without starting it. */
#define ZOLV_METHODS_IZOLVServicePlaybackQueue(M, S)                                                         \
    M(S, HRESULT, GetNextTrack, (S * This, IZOLVPlaybackQueueItem * *Item))                                  \
    M(S, HRESULT, GetPrevTrack, (S * This, IZOLVPlaybackQueueItem * *Item))
ZOLV_DECLARE_INTERFACE(IZOLVServicePlaybackQueue, IUnknown, "SrvPlbackQ",
                       ('S', 'r', 'v', 'P', 'l', 'b', 'a', 'c', 'k', 'Q'))

/* May change the name in place before it opens; sets Handled to stop the asking. */
#define ZOLV_METHODS_IZOLVExtensionPlayerHook(M, S)                                                          \
    M(S, HRESULT, ResolveFileName, (S * This, IZOLVString * Name, ZOLV_REF(ZOLV_BOOL) Handled))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionPlayerHook, IUnknown, "ExtPlrHook",
                       ('E', 'x', 't', 'P', 'l', 'r', 'H', 'o', 'o', 'k'))

/* GetNextItem / GetPrevItem flags: which object Current is. */
#define ZOLV_PLAYBACKQUEUE_FROM_NEXT_PLAYLIST 1 /* a further playlist, from its beginning */
#define ZOLV_PLAYBACKQUEUE_FROM_PLAYLIST 2      /* a playlist, from its own position */
#define ZOLV_PLAYBACKQUEUE_FROM_ITEM 3          /* an entry, from that entry */

/* A queue of a plug-in's own: a non-zero answer means the extension put its choice into Item
 * (property ZOLV_QUEUEITEM_ENTRY). ItemSelected tells it what the player took. */
#define ZOLV_METHODS_IZOLVExtensionPlaybackQueue(M, S)                                                       \
    M(S, ZOLV_BOOL, GetNextItem,                                                                             \
      (S * This, IUnknown * Current, int32_t Flags, IZOLVPlaybackQueueItem * Item))                          \
    M(S, ZOLV_BOOL, GetPrevItem,                                                                             \
      (S * This, IUnknown * Current, int32_t Flags, IZOLVPlaybackQueueItem * Item))                          \
    M(S, void, ItemSelected, (S * This, IZOLVPlaylistItem * Entry, IZOLVPlaybackQueueItem * Item))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionPlaybackQueue, IUnknown, "ExtPlaybackQ",
                       ('E', 'x', 't', 'P', 'l', 'a', 'y', 'b', 'a', 'c', 'k', 'Q'))

#endif /* ZOLV_API_PLAYER_H */
