/* Editing the tags of a file: the tag editor service, the editor of one file's tags and one
 * tag as file information. Every call must come from the main thread (E_ACCESSDENIED). */
#ifndef ZOLV_API_TAGEDITOR_H
#define ZOLV_API_TAGEDITOR_H

#include "apiFileManager.h"

ZOLV_FORWARD(IZOLVFileTagEditor)

/* Tag kinds of EditTag and of IZOLVFileTag's property 101. */
#define ZOLV_TAG_KIND_UNKNOWN 0
#define ZOLV_TAG_KIND_APEV2 1
#define ZOLV_TAG_KIND_ID3V1 2
#define ZOLV_TAG_KIND_ID3V2 3
#define ZOLV_TAG_KIND_MP4 4
#define ZOLV_TAG_KIND_VORBIS 5
#define ZOLV_TAG_KIND_WMA 6

/* IZOLVFileTag properties beside those of IZOLVFileInfo: 101 the tag kind (32-bit, read only),
 * 102 the tag is removed when the file is saved (32-bit, 1 or 0). */
#define ZOLV_FILETAG_KIND 101
#define ZOLV_FILETAG_DELETE_ON_SAVE 102

/* Source: a file name (IZOLVString) or an IZOLVStream. EditFile hands out an IZOLVFileTagEditor
 * that keeps the file open until it is released; EditTag a copy of one tag (IZOLVFileTag). */
#define ZOLV_METHODS_IZOLVServiceFileTagEditor(M, S)                                                         \
    M(S, HRESULT, EditFile, (S * This, IUnknown * Source, ZOLV_REFIID IID, void** Obj))                      \
    M(S, HRESULT, EditTag, (S * This, IUnknown * Source, int32_t TagKind, ZOLV_REFIID IID, void** Obj))
ZOLV_DECLARE_INTERFACE(IZOLVServiceFileTagEditor, IUnknown, "SrvTagEdit",
                       ('S', 'r', 'v', 'T', 'a', 'g', 'E', 'd', 'i', 't'))

/* GetInfo: the merged information of all tags; GetTag: one tag (IZOLVFileTag) by index; SetInfo
 * copies the information into every tag; Save writes the tags into the file. */
#define ZOLV_METHODS_IZOLVFileTagEditor(M, S)                                                                \
    M(S, HRESULT, GetInfo, (S * This, IZOLVFileInfo * *Info))                                                \
    M(S, HRESULT, GetTag, (S * This, int32_t Index, ZOLV_REFIID IID, void** Obj))                            \
    M(S, int32_t, GetTagCount, (S * This))                                                                   \
    M(S, HRESULT, SetInfo, (S * This, IZOLVFileInfo * Info))                                                 \
    M(S, HRESULT, Save, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVFileTagEditor, IUnknown, "FileTagEdit",
                       ('F', 'i', 'l', 'e', 'T', 'a', 'g', 'E', 'd', 'i', 't'))

#define ZOLV_METHODS_IZOLVFileTag(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVFileTag, IZOLVFileInfo, "FileTag", ('F', 'i', 'l', 'e', 'T', 'a', 'g'))

#endif /* ZOLV_API_TAGEDITOR_H */
