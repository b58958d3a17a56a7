/* Album art: the host's search service and cache (IZOLVServiceAlbumArt, IZOLVServiceAlbumArtCache)
 * and the two kinds of extension a plug-in registers with it: providers, which the search asks
 * for a picture, and catalogs, which open a web search for the user.
 *
 * Providers are called on the host's search threads, several searches at once; catalogs and the
 * service's methods on the main thread. A search's callback runs on the main thread. */
#ifndef ZOLV_API_ALBUMART_H
#define ZOLV_API_ALBUMART_H

#include "apiFileManager.h"

/* Get and Get2 flags. */
#define ZOLV_ALBUMART_FLAGS_NOCACHE 1       /* do not read the cache first */
#define ZOLV_ALBUMART_FLAGS_ORIGINAL_SIZE 2 /* deliver the picture as found, not shrunk */
#define ZOLV_ALBUMART_FLAGS_WAIT 4          /* return after the callback has run (Cancel: wait) */

/* Provider categories (the low four bits of GetCategory). */
#define ZOLV_ALBUMART_CATEGORY_TAGS 0
#define ZOLV_ALBUMART_CATEGORY_FOLDER 1
#define ZOLV_ALBUMART_CATEGORY_INTERNET 2

/* Search options a provider is handed (a property list). */
#define ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER 1         /* int32: 0 or 1 */
#define ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER_MASKS 2   /* IZOLVString: ";"-separated masks */
#define ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER_EXTS 3    /* IZOLVString: "*.jpg;*.png;" */
#define ZOLV_ALBUMART_OPTION_FIND_IN_INTERNET 4       /* int32: 0 or 1 */
#define ZOLV_ALBUMART_OPTION_INTERNET_MAX_FILE_SIZE 5 /* int32: bytes, 0 no limit */

/* Image is present only when the host shrank the picture; Container is NULL when nothing was
 * found. Both belong to the host: AddRef what is kept. */
typedef void (*TZOLVAlbumArtCallback)(IZOLVImage* Image, IZOLVImageContainer* Container, void* UserData);

/* Get needs a callback and either a file URI or both artist and album. TaskID identifies the
 * search for Cancel. */
#define ZOLV_METHODS_IZOLVServiceAlbumArt(M, S)                                                              \
    M(S, HRESULT, Get,                                                                                       \
      (S * This, IZOLVString * FileURI, IZOLVString * Artist, IZOLVString * Album, uint32_t Flags,           \
       TZOLVAlbumArtCallback Callback, void* UserData, uint32_t* TaskID))                                    \
    M(S, HRESULT, Get2,                                                                                      \
      (S * This, IZOLVFileInfo * FileInfo, uint32_t Flags, TZOLVAlbumArtCallback Callback, void* UserData,   \
       uint32_t* TaskID))                                                                                    \
    M(S, HRESULT, Cancel, (S * This, uint32_t TaskID, uint32_t Flags))
ZOLV_DECLARE_INTERFACE(IZOLVServiceAlbumArt, IUnknown, "SrvAlbArt",
                       ('S', 'r', 'v', 'A', 'l', 'b', 'A', 'r', 't'))

/* Flush removes the rows of an album (First) by an artist (Second); Flush2 those of a file. */
#define ZOLV_METHODS_IZOLVServiceAlbumArtCache(M, S)                                                         \
    M(S, HRESULT, Flush, (S * This, IZOLVString * First, IZOLVString * Second))                              \
    M(S, HRESULT, Flush2, (S * This, IZOLVString * FileURI))                                                 \
    M(S, HRESULT, FlushAll, (S * This))
ZOLV_DECLARE_INTERFACE_GUID(IZOLVServiceAlbumArtCache, IUnknown,
                            ZOLV_SPELLED_IID('I', 'Z', 'O', 'L', 'V', 'S', 'r', 'v', 'A', 'l', 'b', 'A', 'r',
                                             't', 'C', 'h'))

/* S_OK ends the search, even without a picture; a failure lets the next provider try. */
#define ZOLV_METHODS_IZOLVExtensionAlbumArtProvider(M, S)                                                    \
    M(S, HRESULT, Get,                                                                                       \
      (S * This, IZOLVString * FileURI, IZOLVString * Artist, IZOLVString * Album,                           \
       IZOLVPropertyList * Options, IZOLVImageContainer * *Image))                                           \
    M(S, int32_t, GetCategory, (S * This))
#define ZOLV_ALL_IZOLVExtensionAlbumArtProvider(M, S)                                                        \
    ZOLV_ALL_IUnknown(M, S) ZOLV_METHODS_IZOLVExtensionAlbumArtProvider(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVExtensionAlbumArtProvider, IUnknown, "ExtAlbArtPrv",
                       ('E', 'x', 't', 'A', 'l', 'b', 'A', 'r', 't', 'P', 'r', 'v'))

#define ZOLV_METHODS_IZOLVExtensionAlbumArtProvider2(M, S)                                                   \
    M(S, HRESULT, Get2,                                                                                      \
      (S * This, IZOLVFileInfo * FileInfo, IZOLVPropertyList * Options, IZOLVImageContainer * *Image))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionAlbumArtProvider2, IZOLVExtensionAlbumArtProvider, "ExAlbArtPrv2",
                       ('E', 'x', 'A', 'l', 'b', 'A', 'r', 't', 'P', 'r', 'v', '2'))

/* Icon receives a platform icon handle the caller destroys. */
#define ZOLV_METHODS_IZOLVExtensionAlbumArtCatalog(M, S)                                                     \
    M(S, HRESULT, GetIcon, (S * This, void** Icon))                                                          \
    M(S, HRESULT, GetName, (S * This, IZOLVString * *Name))                                                  \
    M(S, HRESULT, Show,                                                                                      \
      (S * This, IZOLVString * FileURI, IZOLVString * Artist, IZOLVString * Album,                           \
       IZOLVImageContainer * *Image))
#define ZOLV_ALL_IZOLVExtensionAlbumArtCatalog(M, S)                                                         \
    ZOLV_ALL_IUnknown(M, S) ZOLV_METHODS_IZOLVExtensionAlbumArtCatalog(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVExtensionAlbumArtCatalog, IUnknown, "ExtAlbArtCat",
                       ('E', 'x', 't', 'A', 'l', 'b', 'A', 'r', 't', 'C', 'a', 't'))

#define ZOLV_METHODS_IZOLVExtensionAlbumArtCatalog2(M, S)                                                    \
    M(S, HRESULT, Show2, (S * This, IZOLVFileInfo * FileInfo, IZOLVImageContainer * *Image))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionAlbumArtCatalog2, IZOLVExtensionAlbumArtCatalog, "ExAlbArtCat2",
                       ('E', 'x', 'A', 'l', 'b', 'A', 'r', 't', 'C', 'a', 't', '2'))

#endif /* ZOLV_API_ALBUMART_H */
