/* File information and the file manager's services and extensions. */
#ifndef ZOLV_API_FILEMANAGER_H
#define ZOLV_API_FILEMANAGER_H

#include "apiObjects.h"

ZOLV_FORWARD(IZOLVFileInfo)

/* IZOLVFileInfo properties (a property list): texts are IZOLVString objects. */
#define ZOLV_FILEINFO_ALBUM 1
#define ZOLV_FILEINFO_ALBUMART 2 /* IZOLVImageContainer; an IZOLVImage is taken too */
#define ZOLV_FILEINFO_ALBUMARTIST 3
#define ZOLV_FILEINFO_ALBUMGAIN 4 /* float */
#define ZOLV_FILEINFO_ALBUMPEAK 5 /* float */
#define ZOLV_FILEINFO_ARTIST 6
#define ZOLV_FILEINFO_BITRATE 7 /* 32-bit */
#define ZOLV_FILEINFO_BPM 8     /* 32-bit */
#define ZOLV_FILEINFO_CHANNELS 9 /* 32-bit */
#define ZOLV_FILEINFO_COMMENT 10
#define ZOLV_FILEINFO_COMPOSER 11
#define ZOLV_FILEINFO_COPYRIGHT 12
#define ZOLV_FILEINFO_CUESHEET 13
#define ZOLV_FILEINFO_DATE 14
#define ZOLV_FILEINFO_DISKNUMBER 15
#define ZOLV_FILEINFO_DISKTOTAL 16
#define ZOLV_FILEINFO_DURATION 17 /* float, seconds */
#define ZOLV_FILEINFO_FILENAME 18
#define ZOLV_FILEINFO_FILESIZE 19 /* 64-bit */
#define ZOLV_FILEINFO_GENRE 20
#define ZOLV_FILEINFO_LYRICS 21
#define ZOLV_FILEINFO_MARK 22 /* float: the rating mark kept by the file manager */
#define ZOLV_FILEINFO_PUBLISHER 23
#define ZOLV_FILEINFO_SAMPLERATE 24 /* 32-bit */
#define ZOLV_FILEINFO_TITLE 25
#define ZOLV_FILEINFO_TRACKGAIN 26 /* float */
#define ZOLV_FILEINFO_TRACKNUMBER 27
#define ZOLV_FILEINFO_TRACKPEAK 28 /* float */
#define ZOLV_FILEINFO_TRACKTOTAL 29
#define ZOLV_FILEINFO_WEBADDRESS 30
#define ZOLV_FILEINFO_BITDEPTH 31 /* 32-bit; negative: float samples */
#define ZOLV_FILEINFO_CODEC 32
/* Play statistics, read only: 40, 41 date-times, 42 mark, 44 rating (floats); 43 count. */
#define ZOLV_FILEINFO_STATS_ADDINGDATE 40
#define ZOLV_FILEINFO_STATS_LASTPLAYDATE 41
#define ZOLV_FILEINFO_STATS_MARK 42
#define ZOLV_FILEINFO_STATS_PLAYCOUNT 43
#define ZOLV_FILEINFO_STATS_RATING 44

#define ZOLV_METHODS_IZOLVFileInfo(M, S)                                                              \
    M(S, HRESULT, Assign, (S * This, IZOLVFileInfo * Source))                                       \
    M(S, HRESULT, Clone, (S * This, IZOLVFileInfo * *Clone))
#define ZOLV_ALL_IZOLVFileInfo(M, S) ZOLV_ALL_IZOLVPropertyList(M, S) ZOLV_METHODS_IZOLVFileInfo(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVFileInfo, IZOLVPropertyList, "FileInfo", ('F', 'i', 'l', 'e', 'I', 'n', 'f', 'o'))

/* A file format: description, "*.ext;" list and flags. */
#define ZOLV_METHODS_IZOLVExtensionFileFormat(M, S)                                                   \
    M(S, HRESULT, GetDescription, (S * This, IZOLVString * *Description))                           \
    M(S, HRESULT, GetExtList, (S * This, IZOLVString * *ExtList))                                   \
    M(S, HRESULT, GetFlags, (S * This, uint32_t * Flags))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionFileFormat, IUnknown, "ExtFileFmt",
                       ('E', 'x', 't', 'F', 'i', 'l', 'e', 'F', 'm', 't'))

/* The file manager's own interfaces, whose methods the file manager declares. */
ZOLV_DECLARE_IID(IZOLVVirtualFile, "VirtualFile", ('V', 'i', 'r', 't', 'u', 'a', 'l', 'F', 'i', 'l', 'e'))
ZOLV_DECLARE_IID(IZOLVServiceFileManager, "SrvFileMan", ('S', 'r', 'v', 'F', 'i', 'l', 'e', 'M', 'a', 'n'))
ZOLV_DECLARE_IID(IZOLVServiceFileInfo, "SrvFileInfo", ('S', 'r', 'v', 'F', 'i', 'l', 'e', 'I', 'n', 'f', 'o'))
ZOLV_DECLARE_IID(IZOLVServiceFileStreaming, "SrvFileStrm", ('S', 'r', 'v', 'F', 'i', 'l', 'e', 'S', 't', 'r', 'm'))
ZOLV_DECLARE_IID(IZOLVServiceFileFormats, "SrvFileFmts", ('S', 'r', 'v', 'F', 'i', 'l', 'e', 'F', 'm', 't', 's'))
ZOLV_DECLARE_IID(IZOLVServiceFileInfoFormatter, "SrvFlInfFmt", ('S', 'r', 'v', 'F', 'l', 'I', 'n', 'f', 'F', 'm', 't'))
ZOLV_DECLARE_IID(IZOLVServiceFileInfoFormatterUtils, "SrvFlInfFmtU",
                 ('S', 'r', 'v', 'F', 'l', 'I', 'n', 'f', 'F', 'm', 't', 'U'))
ZOLV_DECLARE_IID(IZOLVExtensionFileExpander, "ExtFileExpdr", ('E', 'x', 't', 'F', 'i', 'l', 'e', 'E', 'x', 'p', 'd', 'r'))
ZOLV_DECLARE_IID(IZOLVExtensionFileInfoProvider, "ExtFileInfo", ('E', 'x', 't', 'F', 'i', 'l', 'e', 'I', 'n', 'f', 'o'))
ZOLV_DECLARE_IID(IZOLVExtensionFileInfoProviderEx, "ExtFileInfoE",
                 ('E', 'x', 't', 'F', 'i', 'l', 'e', 'I', 'n', 'f', 'o', 'E'))

#endif /* ZOLV_API_FILEMANAGER_H */
