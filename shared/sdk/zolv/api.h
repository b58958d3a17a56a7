/* The whole plug-in API. C and C++: in C each interface is a struct with lpVtbl and its
 * identifier is IID_<name>; in C++ an abstract class with the identifier as <name>::IID. */
#ifndef ZOLV_API_H
#define ZOLV_API_H

#include "apiAlbumArt.h"
#include "apiBase.h"
#include "apiCore.h"
#include "apiDecoders.h"
#include "apiFileManager.h"
#include "apiIdentifiers.h"
#include "apiInternet.h"
#include "apiMUI.h"
#include "apiMessages.h"
#include "apiObjects.h"
#include "apiPlayer.h"
#include "apiPlaylists.h"
#include "apiPlugin.h"
#include "apiTagEditor.h"
#include "apiThreading.h"
#include "apiVisuals.h"

#endif /* ZOLV_API_H */
