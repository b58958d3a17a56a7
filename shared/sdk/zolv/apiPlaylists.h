/* Playlists, their entries and groups as plug-ins see them, and the listener of a playlist. The
 * playlist manager and queue services (player program) declare their own methods. Every method
 * of these objects answers E_ACCESSDENIED outside the main thread and E_HANDLE once the object
 * behind it is gone. */
#ifndef ZOLV_API_PLAYLISTS_H
#define ZOLV_API_PLAYLISTS_H

#include "apiFileManager.h"
#include "apiObjects.h"

ZOLV_FORWARD(IZOLVPlaylist)
ZOLV_FORWARD(IZOLVPlaylistItem)
ZOLV_FORWARD(IZOLVPlaylistGroup)

/* IZOLVPlaylistItem properties. */
#define ZOLV_PLITEM_TITLE 1          /* string, read only: the main display line */
#define ZOLV_PLITEM_FILEINFO 2       /* IZOLVFileInfo, read only: a live view of the entry */
#define ZOLV_PLITEM_FILENAME 3       /* string */
#define ZOLV_PLITEM_GROUP 4          /* IZOLVPlaylistGroup, read only; nil without group */
#define ZOLV_PLITEM_INDEX 5          /* 32-bit: the absolute index; setting moves the entry */
#define ZOLV_PLITEM_MARK 6           /* float 0..5 */
#define ZOLV_PLITEM_SWITCH 7         /* 32-bit: 1 on, 0 off */
#define ZOLV_PLITEM_PLAYLIST 8       /* IZOLVPlaylist; setting another playlist moves the entry */
#define ZOLV_PLITEM_SELECTED 9       /* 32-bit */
#define ZOLV_PLITEM_PLAYBACKINDEX 10 /* 32-bit, read only: the place in the playback order */

/* IZOLVPlaylistGroup properties. */
#define ZOLV_PLGROUP_TITLE 1    /* string, read only */
#define ZOLV_PLGROUP_EXPANDED 2 /* 32-bit */
#define ZOLV_PLGROUP_DURATION 3 /* float, seconds, read only */
#define ZOLV_PLGROUP_INDEX 4    /* 32-bit, read only */
#define ZOLV_PLGROUP_SELECTED 5 /* 32-bit: all its entries */

/* IZOLVPlaylist properties, read through the object's IZOLVPropertyList (the setting bits write the
 * playlist's own settings; reading gives the value in effect). */
#define ZOLV_PL_NAME 1
#define ZOLV_PL_READONLY 2
#define ZOLV_PL_FOCUSEDOBJECT 3 /* a group or an entry object, nil for none */
#define ZOLV_PL_ID 4            /* string, read only */
#define ZOLV_PL_GROUPING 10
#define ZOLV_PL_GROUPING_OVERRIDE 11
#define ZOLV_PL_GROUPING_TEMPLATE 12
#define ZOLV_PL_GROUPING_MERGE 13
#define ZOLV_PL_LINES_OVERRIDE 20
#define ZOLV_PL_LINE1_TEMPLATE 21
#define ZOLV_PL_LINE2_TEMPLATE 22
#define ZOLV_PL_LAYOUT_OVERRIDE 30
#define ZOLV_PL_SHOW_DURATION 31
#define ZOLV_PL_SHOW_EXPANDBUTTONS 32
#define ZOLV_PL_SHOW_MARKS 33
#define ZOLV_PL_SHOW_NUMBERS 34
#define ZOLV_PL_ABSOLUTE_NUMERATION 35
#define ZOLV_PL_SHOW_SECONDLINE 36
#define ZOLV_PL_SHOW_SWITCHES 37
#define ZOLV_PL_FOCUSEDINDEX 50 /* -1 for none */
#define ZOLV_PL_PLAYBACKCURSOR 51
#define ZOLV_PL_PLAYINGINDEX 52
#define ZOLV_PL_TOTALSIZE 53     /* 64-bit, read only: bytes */
#define ZOLV_PL_TOTALDURATION 54 /* float, read only: seconds */
#define ZOLV_PL_PREIMAGE 60

/* AddObject / AddObjects flags. */
#define ZOLV_PL_ADD_NOCHECKEXT 1 /* take files of any extension */
#define ZOLV_PL_ADD_NOEXPANDCONTAINERS 2
#define ZOLV_PL_ADD_NOTHREADING 4 /* the files are there when the call returns */
#define ZOLV_PL_ADD_FILEINFO 8    /* the objects are file-information objects */

/* SortByMode modes. */
#define ZOLV_PL_SORT_ARTIST 1
#define ZOLV_PL_SORT_FILENAME 2
#define ZOLV_PL_SORT_DURATION 3
#define ZOLV_PL_SORT_TITLE 4
#define ZOLV_PL_SORT_INVERT 5
#define ZOLV_PL_SORT_RANDOM 6

/* Close modes: anything else closes as the settings say. */
#define ZOLV_PL_CLOSE_REMOVE 1 /* the playlist's file goes too */
#define ZOLV_PL_CLOSE_UNLOAD 2

/* GetFiles flags. */
#define ZOLV_PL_FILES_SELECTED 1
#define ZOLV_PL_FILES_VISIBLE 2
#define ZOLV_PL_FILES_COLLAPSE_VIRTUAL 4 /* a container's tracks as the container file, once */

/* IZOLVPlaylistListener.Changed flags. */
#define ZOLV_PL_CHANGE_NAME 1
#define ZOLV_PL_CHANGE_SELECTION 2
#define ZOLV_PL_CHANGE_PLAYBACKCURSOR 4
#define ZOLV_PL_CHANGE_READONLY 8
#define ZOLV_PL_CHANGE_FOCUS 16
#define ZOLV_PL_CHANGE_VISIBLEITEMS 32
#define ZOLV_PL_CHANGE_TRACKINFO 64
#define ZOLV_PL_CHANGE_STATISTIC 128
#define ZOLV_PL_CHANGE_SWITCH 256
#define ZOLV_PL_CHANGE_PREIMAGE 512

/* The caller's filter of DeleteByFilter: true deletes the entry. */
typedef ZOLV_BOOL (*TZOLVPlaylistFilterProc)(IZOLVPlaylistItem* Item, void* Data);
/* The caller's order of SortByCompare: negative, 0 or positive. */
typedef int32_t (*TZOLVPlaylistCompareProc)(IZOLVPlaylistItem* Item1, IZOLVPlaylistItem* Item2, void* Data);

#define ZOLV_METHODS_IZOLVPlaylistItem(M, S) M(S, HRESULT, RereadFileInfo, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVPlaylistItem, IZOLVPropertyList, "PlsItem", ('P', 'l', 's', 'I', 't', 'e', 'm'))

#define ZOLV_METHODS_IZOLVPlaylistGroup(M, S)                                                                \
    M(S, HRESULT, GetItem, (S * This, int32_t Index, ZOLV_REFIID IID, void** Obj))                           \
    M(S, int32_t, GetItemCount, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVPlaylistGroup, IZOLVPropertyList, "PlsGroup",
                       ('P', 'l', 's', 'G', 'r', 'o', 'u', 'p'))

#define ZOLV_METHODS_IZOLVPlaylistListener(M, S)                                                             \
    M(S, HRESULT, Activated, (S * This))                                                                     \
    M(S, HRESULT, Changed, (S * This, uint32_t Flags))                                                       \
    M(S, HRESULT, Removed, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVPlaylistListener, IUnknown, "PlsLstnr", ('P', 'l', 's', 'L', 's', 't', 'n', 'r'))

#define ZOLV_METHODS_IZOLVPlaylist(M, S)                                                                     \
    M(S, HRESULT, AddObject, (S * This, IUnknown * Obj, uint32_t Flags, int32_t Index))                      \
    M(S, HRESULT, AddObjects, (S * This, IZOLVObjectList * List, uint32_t Flags, int32_t Index))             \
    M(S, HRESULT, DeleteItem, (S * This, IZOLVPlaylistItem * Item))                                          \
    M(S, HRESULT, DeleteByIndex, (S * This, int32_t Index))                                                  \
    M(S, HRESULT, DeleteByFilter,                                                                            \
      (S * This, ZOLV_BOOL Physically, TZOLVPlaylistFilterProc Filter, void* Data))                          \
    M(S, HRESULT, DeleteAll, (S * This))                                                                     \
    M(S, HRESULT, SortByMode, (S * This, int32_t Mode))                                                      \
    M(S, HRESULT, SortByTemplate, (S * This, IZOLVString * Template))                                        \
    M(S, HRESULT, SortByCompare, (S * This, TZOLVPlaylistCompareProc Compare, void* Data))                   \
    M(S, HRESULT, BeginUpdate, (S * This))                                                                   \
    M(S, HRESULT, EndUpdate, (S * This))                                                                     \
    M(S, HRESULT, Close, (S * This, int32_t Mode))                                                           \
    M(S, HRESULT, GetFiles, (S * This, uint32_t Flags, IZOLVObjectList * *List))                             \
    M(S, HRESULT, MergeGroup, (S * This, IZOLVPlaylistGroup * Group))                                        \
    M(S, HRESULT, ReloadFromPreimage, (S * This))                                                            \
    M(S, HRESULT, RescanInfo, (S * This, ZOLV_BOOL All))                                                     \
    M(S, HRESULT, GetItem, (S * This, int32_t Index, ZOLV_REFIID IID, void** Obj))                           \
    M(S, int32_t, GetItemCount, (S * This))                                                                  \
    M(S, HRESULT, GetGroup, (S * This, int32_t Index, ZOLV_REFIID IID, void** Obj))                          \
    M(S, int32_t, GetGroupCount, (S * This))                                                                 \
    M(S, HRESULT, ListenerAdd, (S * This, IZOLVPlaylistListener * Listener))                                 \
    M(S, HRESULT, ListenerRemove, (S * This, IZOLVPlaylistListener * Listener))
ZOLV_DECLARE_INTERFACE(IZOLVPlaylist, IUnknown, "Pls", ('P', 'l', 's'))

#endif /* ZOLV_API_PLAYLISTS_H */
