/* The services of the player program whose identifiers the API declares: the playlist manager,
 * its play queue and listener, and the skins manager. Plug-ins include this header beside the
 * API. Unless a method says otherwise, they answer E_ACCESSDENIED outside the main thread. */
#ifndef ZOLV_API_PLAYER_SERVICES_H
#define ZOLV_API_PLAYER_SERVICES_H

#include "zolv/apiIdentifiers.h"
#include "zolv/apiObjects.h"
#include "zolv/apiPlaylists.h"

/* An interface whose identifier apiIdentifiers.h declares. */
#ifdef __cplusplus
#define ZOLV_DECLARE_PLAYER_INTERFACE_(I, Base)                                                              \
    struct I : Base {                                                                                        \
        static constexpr TGUID IID = IID_##I;                                                                \
        using ZolvInterfaceType = I;                                                                         \
        ZOLV_METHODS_##I(ZOLV_CXX_METHOD, I) protected : ~I() = default;                                     \
    };
#else
#define ZOLV_DECLARE_PLAYER_INTERFACE_(I, Base) ZOLV_DECLARE_INTERFACE_BODY_(I, Base)
#endif

/* --- Playlists --------------------------------------------------------------------------- */

/* A nil or non-string name on NewPlaylist takes the automatic name "Pls at hh-mm-ss".
 * PlaylistCount also answers outside the main thread. */
#define ZOLV_METHODS_IZOLVServicePlaylistManager(M, S)                                                       \
    M(S, HRESULT, NewPlaylist,                                                                               \
      (S * This, IZOLVString * Name, ZOLV_BOOL Activate, IZOLVPlaylist * *Playlist))                         \
    M(S, HRESULT, OpenPlaylistFile,                                                                          \
      (S * This, IZOLVString * FileName, ZOLV_BOOL Activate, IZOLVPlaylist * *Playlist))                     \
    M(S, HRESULT, ActivePlaylist, (S * This, IZOLVPlaylist * *Playlist))                                     \
    M(S, HRESULT, ActivatePlaylist, (S * This, IZOLVPlaylist * Playlist))                                    \
    M(S, HRESULT, PlayingPlaylist, (S * This, IZOLVPlaylist * *Playlist))                                    \
    M(S, HRESULT, PlaylistByIndex, (S * This, int32_t Index, IZOLVPlaylist * *Playlist))                     \
    M(S, HRESULT, PlaylistByName, (S * This, IZOLVString * Name, IZOLVPlaylist * *Playlist))                 \
    M(S, int32_t, PlaylistCount, (S * This))                                                                 \
    M(S, HRESULT, PlaylistByID, (S * This, IZOLVString * ID, IZOLVPlaylist * *Playlist))
ZOLV_DECLARE_PLAYER_INTERFACE_(IZOLVServicePlaylistManager, IUnknown)

/* Registered through the manager's IZOLVServiceAttrExtendable. */
#define ZOLV_METHODS_IZOLVExtensionPlaylistManagerListener(M, S)                                             \
    M(S, HRESULT, ActivePlaylistChanged, (S * This, IZOLVPlaylist * Playlist))                               \
    M(S, HRESULT, PlaylistCreated, (S * This, IZOLVPlaylist * Playlist))                                     \
    M(S, HRESULT, PlaylistClosed, (S * This, IZOLVPlaylist * Playlist))
ZOLV_DECLARE_PLAYER_INTERFACE_(IZOLVExtensionPlaylistManagerListener, IUnknown)

/* The play queue, found on the playlist manager. Its IZOLVPropertyList has property 1: queue
 * suspended (32-bit, 1 when switched off). */
#define ZOLV_PLQUEUE_SUSPENDED 1
#define ZOLV_METHODS_IZOLVPlaylistQueue(M, S)                                                                \
    M(S, HRESULT, Enqueue, (S * This, IZOLVPlaylistItem * Item, ZOLV_BOOL AtBeginning))                      \
    M(S, HRESULT, EnqueueList, (S * This, IZOLVObjectList * Items, ZOLV_BOOL AtBeginning))                   \
    M(S, HRESULT, RemoveItem, (S * This, IZOLVPlaylistItem * Item))                                          \
    M(S, HRESULT, RemovePlaylist, (S * This, IZOLVPlaylist * Playlist))                                      \
    M(S, HRESULT, MoveItem, (S * This, IZOLVPlaylistItem * Item, int32_t NewIndex))                          \
    M(S, HRESULT, MoveIndex, (S * This, int32_t OldIndex, int32_t NewIndex))                                 \
    M(S, HRESULT, ItemAt, (S * This, int32_t Index, ZOLV_REFIID IID, void** Obj))                            \
    M(S, int32_t, ItemCount, (S * This))
ZOLV_DECLARE_PLAYER_INTERFACE_(IZOLVPlaylistQueue, IUnknown)

/* --- Skins ------------------------------------------------------------------------------- */

/* The skins manager's IZOLVPropertyList: 1 the file name of the skin in use (string, empty for
 * the built-in skin, read only), 2 the hue and 3 the hue intensity (32-bit, 0..255). */
#define ZOLV_SKINS_CURRENT_FILENAME 1
#define ZOLV_SKINS_HUE 2
#define ZOLV_SKINS_HUE_INTENSITY 3
/* InstallSkin flags. */
#define ZOLV_SKINS_INSTALL_FOR_ALL_USERS 1 /* the program's skins folder, not the profile's */

/* ApplySkin, InstallSkin and RemoveSkin answer only in the main thread; the others anywhere. */
#define ZOLV_METHODS_IZOLVServiceSkinsManager(M, S)                                                          \
    M(S, HRESULT, EnumSkins, (S * This, IZOLVObjectList * *List))                                            \
    M(S, HRESULT, ReadSkinInfo, (S * This, IZOLVString * FileName, IZOLVSkinInfo * *Info))                   \
    M(S, HRESULT, ApplySkin, (S * This, IZOLVString * FileName))                                             \
    M(S, HRESULT, InstallSkin, (S * This, IZOLVString * FileName, uint32_t Flags))                           \
    M(S, HRESULT, RemoveSkin, (S * This, IZOLVString * FileName))                                            \
    M(S, HRESULT, ColorFromHSL,                                                                              \
      (S * This, uint8_t H, uint8_t S_, uint8_t L, uint8_t * R, uint8_t * G, uint8_t * B))                   \
    M(S, HRESULT, ColorToHSL,                                                                                \
      (S * This, uint8_t R, uint8_t G, uint8_t B, uint8_t * H, uint8_t * S_, uint8_t * L))
ZOLV_FORWARD(IZOLVSkinInfo)

/* Properties, all objects: 1 name, 2 author, 3 description (strings), 4 preview (IZOLVImage, nil
 * without one). */
#define ZOLV_SKININFO_NAME 1
#define ZOLV_SKININFO_AUTHOR 2
#define ZOLV_SKININFO_DESCRIPTION 3
#define ZOLV_SKININFO_PREVIEW 4
#define ZOLV_METHODS_IZOLVSkinInfo(M, S)
ZOLV_DECLARE_PLAYER_INTERFACE_(IZOLVSkinInfo, IZOLVPropertyList)
ZOLV_DECLARE_PLAYER_INTERFACE_(IZOLVServiceSkinsManager, IUnknown)

#endif /* ZOLV_API_PLAYER_SERVICES_H */
