/* What the player plays next, as a property list. The player's services declare their own
 * methods. */
#ifndef ZOLV_API_PLAYER_H
#define ZOLV_API_PLAYER_H

#include "apiObjects.h"

/* IZOLVPlaybackQueueItem properties: 0 a caller's own object, 1 the playlist entry
 * (IZOLVPlaylistItem of this system). */
#define ZOLV_QUEUEITEM_ENTRY 1

#define ZOLV_METHODS_IZOLVPlaybackQueueItem(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVPlaybackQueueItem, IZOLVPropertyList, "PlaybackQItm",
                       ('P', 'l', 'a', 'y', 'b', 'a', 'c', 'k', 'Q', 'I', 't', 'm'))

#endif /* ZOLV_API_PLAYER_H */
