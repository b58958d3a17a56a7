/* Identifiers of the interfaces whose methods their implementing components declare (options
 * dialog, album art, actions, menus, playlists and skins). */
#ifndef ZOLV_API_IDENTIFIERS_H
#define ZOLV_API_IDENTIFIERS_H

#include "apiBase.h"

/* apiOptions */
ZOLV_DECLARE_IID(IZOLVServiceOptionsDialog, "SrvOptDlg", ('S', 'r', 'v', 'O', 'p', 't', 'D', 'l', 'g'))
ZOLV_DECLARE_IID(IZOLVOptionsDialogFrame, "OptDlgFrame",
                 ('O', 'p', 't', 'D', 'l', 'g', 'F', 'r', 'a', 'm', 'e'))
ZOLV_DECLARE_IID(IZOLVOptionsDialogFrameKeyboardHelper, "OptDlgFrmKHp",
                 ('O', 'p', 't', 'D', 'l', 'g', 'F', 'r', 'm', 'K', 'H', 'p'))
/* apiVisuals: declared whole in apiVisuals.h */
/* apiAlbumArt: declared whole in apiAlbumArt.h */
/* apiActions */
ZOLV_DECLARE_IID(IZOLVServiceActionManager, "SrvActionMan",
                 ('S', 'r', 'v', 'A', 'c', 't', 'i', 'o', 'n', 'M', 'a', 'n'))
ZOLV_DECLARE_IID(IZOLVAction, "Action", ('A', 'c', 't', 'i', 'o', 'n'))
ZOLV_DECLARE_IID(IZOLVActionEvent, "ActionEvent", ('A', 'c', 't', 'i', 'o', 'n', 'E', 'v', 'e', 'n', 't'))
/* apiMenu */
ZOLV_DECLARE_IID(IZOLVServiceMenuManager, "SrvMenuMngr",
                 ('S', 'r', 'v', 'M', 'e', 'n', 'u', 'M', 'n', 'g', 'r'))
ZOLV_DECLARE_IID(IZOLVMenuItem, "MenuItem", ('M', 'e', 'n', 'u', 'I', 't', 'e', 'm'))
/* apiPlaylists (the playlist objects are declared whole in apiPlaylists.h) */
ZOLV_DECLARE_IID(IZOLVServicePlaylistManager, "SrvPlsMan", ('S', 'r', 'v', 'P', 'l', 's', 'M', 'a', 'n'))
ZOLV_DECLARE_IID(IZOLVPlaylistQueue, "PlsQueue", ('P', 'l', 's', 'Q', 'u', 'e', 'u', 'e'))
ZOLV_DECLARE_IID(IZOLVExtensionPlaylistManagerListener, "ExtPlsManLtr",
                 ('E', 'x', 't', 'P', 'l', 's', 'M', 'a', 'n', 'L', 't', 'r'))
/* apiPlayer: declared whole in apiPlayer.h */
/* apiSkins */
ZOLV_DECLARE_IID(IZOLVServiceSkinsManager, "SrvSkinsMngr",
                 ('S', 'r', 'v', 'S', 'k', 'i', 'n', 's', 'M', 'n', 'g', 'r'))
ZOLV_DECLARE_IID(IZOLVSkinInfo, "SkinInfo", ('S', 'k', 'i', 'n', 'I', 'n', 'f', 'o'))

#endif /* ZOLV_API_IDENTIFIERS_H */
