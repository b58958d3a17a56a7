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
#define ZOLV_FILEINFO_BITRATE 7  /* 32-bit */
#define ZOLV_FILEINFO_BPM 8      /* 32-bit */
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

#define ZOLV_METHODS_IZOLVFileInfo(M, S)                                                                     \
    M(S, HRESULT, Assign, (S * This, IZOLVFileInfo * Source))                                                \
    M(S, HRESULT, Clone, (S * This, IZOLVFileInfo * *Clone))
#define ZOLV_ALL_IZOLVFileInfo(M, S) ZOLV_ALL_IZOLVPropertyList(M, S) ZOLV_METHODS_IZOLVFileInfo(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVFileInfo, IZOLVPropertyList, "FileInfo", ('F', 'i', 'l', 'e', 'I', 'n', 'f', 'o'))

/* A file format: description, "*.ext;" list and flags. */
#define ZOLV_METHODS_IZOLVExtensionFileFormat(M, S)                                                          \
    M(S, HRESULT, GetDescription, (S * This, IZOLVString * *Description))                                    \
    M(S, HRESULT, GetExtList, (S * This, IZOLVString * *ExtList))                                            \
    M(S, HRESULT, GetFlags, (S * This, uint32_t * Flags))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionFileFormat, IUnknown, "ExtFileFmt",
                       ('E', 'x', 't', 'F', 'i', 'l', 'e', 'F', 'm', 't'))

ZOLV_FORWARD(IZOLVVirtualFile)

/* IZOLVVirtualFile properties: 0 the address, 1 the audio source file, 5 the format text (string
 * objects); 2 clip start and 3 clip finish (float, seconds); 4 the index in its set (32-bit, -1
 * unknown). */
#define ZOLV_VIRTUALFILE_ADDRESS 0
#define ZOLV_VIRTUALFILE_AUDIOSOURCE 1
#define ZOLV_VIRTUALFILE_CLIPSTART 2
#define ZOLV_VIRTUALFILE_CLIPFINISH 3
#define ZOLV_VIRTUALFILE_INDEX 4
#define ZOLV_VIRTUALFILE_FORMAT 5

/* One track inside a container file, addressed "<container>:<part>". */
#define ZOLV_METHODS_IZOLVVirtualFile(M, S)                                                                  \
    M(S, HRESULT, CreateStream, (S * This, IZOLVStream * *Stream))                                           \
    M(S, HRESULT, GetFileInfo, (S * This, IZOLVFileInfo * Info))                                             \
    M(S, ZOLV_BOOL, IsExists, (S * This))                                                                    \
    M(S, HRESULT, IsInSameStream, (S * This, IZOLVVirtualFile * Other))                                      \
    M(S, HRESULT, Synchronize, (S * This))
#define ZOLV_ALL_IZOLVVirtualFile(M, S) ZOLV_ALL_IZOLVPropertyList(M, S) ZOLV_METHODS_IZOLVVirtualFile(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVVirtualFile, IZOLVPropertyList, "VirtualFile",
                       ('V', 'i', 'r', 't', 'u', 'a', 'l', 'F', 'i', 'l', 'e'))

/* The identifier under which file expanders and file-information providers are registered. */
#define ZOLV_METHODS_IZOLVServiceFileManager(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVServiceFileManager, IUnknown, "SrvFileMan",
                       ('S', 'r', 'v', 'F', 'i', 'l', 'e', 'M', 'a', 'n'))

/* Flags of the information calls: bit 0 asks the cache, virtual files and providers only, no
 * decoder. */
#define ZOLV_FILEINFO_FLAGS_NO_DECODERS 1
#define ZOLV_METHODS_IZOLVServiceFileInfo(M, S)                                                              \
    M(S, HRESULT, GetFileInfoFromFileURI,                                                                    \
      (S * This, IZOLVString * FileURI, uint32_t Flags, IZOLVFileInfo * Info))                               \
    M(S, HRESULT, GetFileInfoFromStream,                                                                     \
      (S * This, IZOLVStream * Stream, uint32_t Flags, IZOLVFileInfo * Info))                                \
    M(S, HRESULT, GetVirtualFile, (S * This, IZOLVString * FileURI, uint32_t Flags, IZOLVVirtualFile * *File))
ZOLV_DECLARE_INTERFACE(IZOLVServiceFileInfo, IUnknown, "SrvFileInfo",
                       ('S', 'r', 'v', 'F', 'i', 'l', 'e', 'I', 'n', 'f', 'o'))

/* CreateStreamForFile flags: bit 0 create, bit 1 read-write, bit 2 map into memory. An offset of
 * 0 or more with a size above 0 gives a read-only window of the file. */
#define ZOLV_FILESTREAM_CREATE 1
#define ZOLV_FILESTREAM_READWRITE 2
#define ZOLV_FILESTREAM_MAP 4
#define ZOLV_METHODS_IZOLVServiceFileStreaming(M, S)                                                         \
    M(S, HRESULT, CreateStreamForFile,                                                                       \
      (S * This, IZOLVString * FileName, uint32_t Flags, int64_t Offset, int64_t Size,                       \
       IZOLVStream * *Stream))                                                                               \
    M(S, HRESULT, CreateStreamForFileURI,                                                                    \
      (S * This, IZOLVString * FileURI, IZOLVVirtualFile * *File, IZOLVStream * *Stream))
ZOLV_DECLARE_INTERFACE(IZOLVServiceFileStreaming, IUnknown, "SrvFileStrm",
                       ('S', 'r', 'v', 'F', 'i', 'l', 'e', 'S', 't', 'r', 'm'))

/* Format flags (here and in IZOLVExtensionFileFormat): 1 audio, 2 playlist. */
#define ZOLV_FILEFORMAT_AUDIO 1
#define ZOLV_FILEFORMAT_PLAYLIST 2
#define ZOLV_METHODS_IZOLVServiceFileFormats(M, S)                                                           \
    M(S, HRESULT, GetFormats, (S * This, uint32_t Flags, IZOLVString * *ExtList))                            \
    M(S, HRESULT, IsSupported, (S * This, IZOLVString * FileName, uint32_t Flags))
ZOLV_DECLARE_INTERFACE(IZOLVServiceFileFormats, IUnknown, "SrvFileFmts",
                       ('S', 'r', 'v', 'F', 'i', 'l', 'e', 'F', 'm', 't', 's'))

/* Templates over file information: Format over one of the host's own IZOLVFileInfo objects, or
 * over a demonstration record when FileInfo is NULL; Reserved must be 0, Arguments is not used.
 * ShowMacrosLegend (main thread) pops the macro legend up under Rect; the chosen macro goes to
 * the sink's IZOLVActionEvent as an IZOLVString. Flags must be 0. */
#define ZOLV_METHODS_IZOLVServiceFileInfoFormatter(M, S)                                                     \
    M(S, HRESULT, Format,                                                                                    \
      (S * This, IZOLVString * Template, IZOLVFileInfo * FileInfo, int32_t Reserved, IUnknown * Arguments,   \
       IZOLVString * *Result))
ZOLV_DECLARE_INTERFACE(IZOLVServiceFileInfoFormatter, IUnknown, "SrvFlInfFmt",
                       ('S', 'r', 'v', 'F', 'l', 'I', 'n', 'f', 'F', 'm', 't'))
#define ZOLV_METHODS_IZOLVServiceFileInfoFormatterUtils(M, S)                                                \
    M(S, HRESULT, ShowMacrosLegend, (S * This, const ZOLV_RECT* Rect, int32_t Flags, IUnknown* Sink))
ZOLV_DECLARE_INTERFACE(IZOLVServiceFileInfoFormatterUtils, IUnknown, "SrvFlInfFmtU",
                       ('S', 'r', 'v', 'F', 'l', 'I', 'n', 'f', 'F', 'm', 't', 'U'))

/* A container expander: the virtual files (IZOLVVirtualFile) of a container file. Progress may
 * be NULL. */
#define ZOLV_METHODS_IZOLVExtensionFileExpander(M, S)                                                        \
    M(S, HRESULT, Expand,                                                                                    \
      (S * This, IZOLVString * FileName, IZOLVObjectList * *Files, IZOLVProgressCallback * Progress))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionFileExpander, IUnknown, "ExtFileExpdr",
                       ('E', 'x', 't', 'F', 'i', 'l', 'e', 'E', 'x', 'p', 'd', 'r'))

/* File-information providers, by file name and by stream. */
#define ZOLV_METHODS_IZOLVExtensionFileInfoProvider(M, S)                                                    \
    M(S, HRESULT, GetFileInfo, (S * This, IZOLVString * FileName, IZOLVFileInfo * Info))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionFileInfoProvider, IUnknown, "ExtFileInfo",
                       ('E', 'x', 't', 'F', 'i', 'l', 'e', 'I', 'n', 'f', 'o'))
#define ZOLV_METHODS_IZOLVExtensionFileInfoProviderEx(M, S)                                                  \
    M(S, HRESULT, GetFileInfo, (S * This, IZOLVStream * Stream, IZOLVFileInfo * Info))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionFileInfoProviderEx, IUnknown, "ExtFileInfoE",
                       ('E', 'x', 't', 'F', 'i', 'l', 'e', 'I', 'n', 'f', 'o', 'E'))

#endif /* ZOLV_API_FILEMANAGER_H */
