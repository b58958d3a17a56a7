/* A service the file-API test plug-in registers with the core: the host hands it file
 * information and file names, and it works on them through the plug-in API only. */
#ifndef ZOLV_TEST_FILEAPIPROBE_H
#define ZOLV_TEST_FILEAPIPROBE_H

#include "zolv/api.h"

/* Fill sets every property of the table to a value derived from its identifier (texts "p<id>",
 * album art from the given picture bytes); Describe reads every property back as
 * "<id>=<value>;" (objects as texts, missing ones as "-"). EditTitle opens the file's tags
 * through the tag editor service, sets the title of the merged information, applies it to
 * every tag and saves; WorkerEdit tries EditFile from a thread of its own and answers what that
 * call returned. */
#define ZOLV_METHODS_IZOLVFileApiProbe(M, S)                                                                 \
    M(S, HRESULT, Fill, (S * This, IZOLVFileInfo * Info, const void* Picture, int32_t PictureSize))          \
    M(S, HRESULT, Describe, (S * This, IZOLVFileInfo * Info, IZOLVString * *Text))                           \
    M(S, HRESULT, EditTitle, (S * This, IZOLVString * FileName, IZOLVString * Title, int32_t * TagCount))    \
    M(S, HRESULT, WorkerEdit, (S * This, IZOLVString * FileName))
ZOLV_DECLARE_INTERFACE(IZOLVFileApiProbe, IUnknown, "TestFileApi",
                       ('T', 'e', 's', 't', 'F', 'i', 'l', 'e', 'A', 'p', 'i'))

#endif
