/* The whole plug-in API. C and C++: in C each interface is a struct with lpVtbl and its
 * identifier is IID_<name>; in C++ an abstract class with the identifier as <name>::IID. */
#ifndef ZOLV_API_H
#define ZOLV_API_H

#include "apiBase.h"
#include "apiObjects.h"
#include "apiCore.h"
#include "apiMessages.h"
#include "apiMUI.h"
#include "apiThreading.h"
#include "apiInternet.h"
#include "apiFileManager.h"
#include "apiTagEditor.h"
#include "apiDecoders.h"
#include "apiPlugin.h"
#include "apiVisuals.h"
#include "apiPlaylists.h"
#include "apiPlayer.h"
#include "apiIdentifiers.h"

#endif /* ZOLV_API_H */
