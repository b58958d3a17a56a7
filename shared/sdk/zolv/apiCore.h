/* The core and the marker interfaces of services. */
#ifndef ZOLV_API_CORE_H
#define ZOLV_API_CORE_H

#include "apiObjects.h"

/* Declares the core, through which a plug-in creates objects, asks for paths and registers
   services and extensions, and the interfaces of several services found by querying it. Each
   method list expands to a vtable struct in C and an abstract class in C++, so the order of its
   entries is the binary slot order and moving one breaks plug-ins already built.
   IZOLVServiceConfig derives from IZOLVConfig, so FlushCache comes after all the slots of that
   base. Packed values combine by addition: shutdown flags 2 + 16 + 32 = 50 power off, close the
   program and skip the countdown. */
ZOLV_FORWARD(IZOLVCore)

/* Standard path identifiers of GetPath. */
#define ZOLV_PATH_ID_PROFILE 0
#define ZOLV_PATH_ID_PLAYLISTS 1
#define ZOLV_PATH_ID_LANGS 2
#define ZOLV_PATH_ID_PROFILE_SKINS 3
#define ZOLV_PATH_ID_PLUGINS 4
#define ZOLV_PATH_ID_ICONS 5
#define ZOLV_PATH_ID_AUDIOLIBRARY 6
#define ZOLV_PATH_ID_ENCODERS 8
#define ZOLV_PATH_ID_HELP 9
#define ZOLV_PATH_ID_SKINS 11
#define ZOLV_PATH_ID_SYSTEM 20
#define ZOLV_PATH_ID_SYSTEM_DATA 21

/* Services are found by QueryInterface on the core. */
#define ZOLV_METHODS_IZOLVCore(M, S)                                                                         \
    M(S, HRESULT, CreateObject, (S * This, ZOLV_REFIID IID, void** Obj))                                     \
    M(S, HRESULT, GetPath, (S * This, int32_t PathID, IZOLVString * *Value))                                 \
    M(S, HRESULT, RegisterExtension, (S * This, ZOLV_REFIID ServiceIID, IUnknown * Extension))               \
    M(S, HRESULT, RegisterService, (S * This, IUnknown * Service))                                           \
    M(S, HRESULT, UnregisterExtension, (S * This, IUnknown * Extension))
ZOLV_DECLARE_INTERFACE(IZOLVCore, IUnknown, "Core", ('C', 'o', 'r', 'e'))

#define ZOLV_METHODS_IZOLVServiceAttrExtendable(M, S)                                                        \
    M(S, HRESULT, RegisterExtension, (S * This, IUnknown * Extension))                                       \
    M(S, HRESULT, UnregisterExtension, (S * This, IUnknown * Extension))
ZOLV_DECLARE_INTERFACE(IZOLVServiceAttrExtendable, IUnknown, "SrvAttrExt",
                       ('S', 'r', 'v', 'A', 't', 't', 'r', 'E', 'x', 't'))

#define ZOLV_METHODS_IZOLVServiceAttrObjects(M, S)                                                           \
    M(S, HRESULT, CreateObject, (S * This, ZOLV_REFIID IID, void** Obj))
ZOLV_DECLARE_INTERFACE(IZOLVServiceAttrObjects, IUnknown, "SrvAttrObjs",
                       ('S', 'r', 'v', 'A', 't', 't', 'r', 'O', 'b', 'j', 's'))

/* The main configuration; FlushCache saves it now. */
#define ZOLV_METHODS_IZOLVServiceConfig(M, S) M(S, HRESULT, FlushCache, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVServiceConfig, IZOLVConfig, "SrvCfg", ('S', 'r', 'v', 'C', 'f', 'g'))

/* Shutdown flags: the low four bits 0 none, 1 hibernate, 2 power off, 3 sleep, 4 restart the
 * computer, 5 log off; 16 also closes the program; 32 acts without the countdown. */
#define ZOLV_METHODS_IZOLVServiceShutdown(M, S)                                                              \
    M(S, HRESULT, Restart, (S * This, IZOLVString * Params))                                                 \
    M(S, HRESULT, Shutdown, (S * This, int32_t Flags))
ZOLV_DECLARE_INTERFACE(IZOLVServiceShutdown, IUnknown, "SrvShutdown",
                       ('S', 'r', 'v', 'S', 'h', 'u', 't', 'd', 'o', 'w', 'n'))

/* GetBuildDate: year * 65536 + month * 256 + day; GetBuildState: 0 release, 1 RC, 2 beta,
 * 3 alpha. */
#define ZOLV_METHODS_IZOLVServiceVersionInfo(M, S)                                                           \
    M(S, HRESULT, FormatInfo, (S * This, IZOLVString * *Text))                                               \
    M(S, int32_t, GetBuildDate, (S * This))                                                                  \
    M(S, int32_t, GetBuildState, (S * This))                                                                 \
    M(S, int32_t, GetBuildNumber, (S * This))                                                                \
    M(S, int32_t, GetVersionID, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVServiceVersionInfo, IUnknown, "SrvVerInfo",
                       ('S', 'r', 'v', 'V', 'e', 'r', 'I', 'n', 'f', 'o'))

#endif /* ZOLV_API_CORE_H */
