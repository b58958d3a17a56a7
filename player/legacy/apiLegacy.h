/* What the legacy bridge shares with plug-ins written for the player's older interfaces and for
 * Sonique: the old core unit, the old file-information record, the visualization modules of
 * the second and third API and Sonique's records. C and C++; the test plug-ins include it.
 *
 * Binary rules on x86-64 (System V): every calling convention these plug-ins were written for
 * is the one C convention; interfaces are vtables in slot order (apiBase.h). A record without
 * pointers keeps its historic size and offsets exactly; a record with pointers keeps its field
 * order with 8-byte pointers and natural alignment, and its size here is pinned below. */
#ifndef ZOLV_API_LEGACY_H
#define ZOLV_API_LEGACY_H

#include "zolv/apiMessages.h"

/* --- Old core unit ------------------------------------------------------------------------- */

/* 16 bytes on 32-bit systems. */
typedef struct TZOLVCoreUnitVersion {
    uint32_t ID;
    uint32_t Build;
    uint32_t BuildDate; /* DOS date-time */
    const char16_t* Additional;
} TZOLVCoreUnitVersion;

#define ZOLV_METHODS_IZOLVCoreUnit(M, S)                                                                     \
    M(S, HRESULT, GetVersion, (S * This, TZOLVCoreUnitVersion * Version))                                    \
    M(S, HRESULT, Hook, (S * This, IZOLVMessageHook * Hook))                                                 \
    M(S, uint32_t, RegisterMessage, (S * This, const char16_t* Name))                                        \
    M(S, HRESULT, SendMessage, (S * This, uint32_t Message, int32_t Param1, void* Param2))                   \
    M(S, HRESULT, Unhook, (S * This, IZOLVMessageHook * Hook))
ZOLV_DECLARE_INTERFACE_NO_IID(IZOLVCoreUnit, IUnknown)

/* --- Old file-information record ----------------------------------------------------------- */

/* 88 bytes on 32-bit systems; StructSize holds sizeof(TZOLVFileInfo) of the system. Buffers
 * belong to whoever made the record; their sizes count UTF-16 characters. */
typedef struct TZOLVFileInfo {
    uint32_t StructSize;
    int32_t Active; /* 32-bit Boolean */
    int32_t BitRate;
    int32_t Channels;
    int32_t Duration; /* ms */
    int64_t FileSize;
    int32_t Mark;
    int32_t SampleRate;
    int32_t TrackNumber;
    int32_t AlbumBufferSizeInChars;
    int32_t ArtistBufferSizeInChars;
    int32_t DateBufferSizeInChars;
    int32_t FileNameBufferSizeInChars;
    int32_t GenreBufferSizeInChars;
    int32_t TitleBufferSizeInChars;
    char16_t* AlbumBuffer;
    char16_t* ArtistBuffer;
    char16_t* DateBuffer;
    char16_t* FileNameBuffer;
    char16_t* GenreBuffer;
    char16_t* TitleBuffer;
} TZOLVFileInfo;
typedef TZOLVFileInfo* PZOLVFileInfo;

/* --- Visualizations of the second and third API -------------------------------------------- */

/* 1544 bytes, filled by the host for each frame. */
typedef struct TZOLVLegacyVisualData {
    int32_t LevelRight; /* round(right peak * 100) */
    int32_t LevelLeft;
    uint8_t SpectrumLeft[256];
    uint8_t SpectrumRight[256];
    int8_t WaveformLeft[512];
    int8_t WaveformRight[512];
} TZOLVLegacyVisualData;

/* Data flags of a module: bit 0 waveform, bit 1 spectrum. */
#define ZOLV_LEGACY_VISUAL_WAVEFORM 1
#define ZOLV_LEGACY_VISUAL_SPECTRUM 2

/* Version 2: "ZOLV_QueryVisualEx" (1-byte Boolean result) or "ZOLV_QueryVisual" (no result)
 * hand out the module. Version 3: "ZOLV_QueryVisual3" (32-bit Boolean). Texts stay the
 * module's. */
#define ZOLV_METHODS_IZOLVVisualModule2(M, S)                                                                \
    M(S, const char16_t*, GetAuthor, (S * This))                                                             \
    M(S, const char16_t*, GetName, (S * This))                                                               \
    M(S, const char16_t*, GetDescription, (S * This))                                                        \
    M(S, int32_t, GetFlags, (S * This))                                                                      \
    M(S, void, Start, (S * This))                                                                            \
    M(S, void, Stop, (S * This))                                                                             \
    M(S, void, Click, (S * This, int32_t X, int32_t Y))                                                      \
    M(S, void, Render, (S * This, void* DC, const TZOLVLegacyVisualData* Data))                              \
    M(S, void, Resize, (S * This, int32_t Width, int32_t Height))
ZOLV_DECLARE_INTERFACE_NO_IID(IZOLVVisualModule2, IUnknown)

#define ZOLV_METHODS_IZOLVVisualModule3(M, S)                                                                \
    M(S, const char16_t*, GetAuthor, (S * This))                                                             \
    M(S, const char16_t*, GetName, (S * This))                                                               \
    M(S, const char16_t*, GetDescription, (S * This))                                                        \
    M(S, int32_t, GetFlags, (S * This))                                                                      \
    M(S, void, Start, (S * This, IZOLVCoreUnit * Core))                                                      \
    M(S, void, Stop, (S * This))                                                                             \
    M(S, void, Click, (S * This, int32_t X, int32_t Y))                                                      \
    M(S, void, Render, (S * This, void* DC, const TZOLVLegacyVisualData* Data))                              \
    M(S, void, Resize, (S * This, int32_t Width, int32_t Height))
ZOLV_DECLARE_INTERFACE_NO_IID(IZOLVVisualModule3, IUnknown)

typedef uint8_t (*TZOLVQueryVisualExProc)(IZOLVVisualModule2** Module);
typedef void (*TZOLVQueryVisualProc)(IZOLVVisualModule2** Module);
typedef int32_t (*TZOLVQueryVisual3Proc)(IZOLVVisualModule3** Module);

/* --- Sonique visualizations ---------------------------------------------------------------- */

/* 1540 bytes, filled by the host for each frame. */
typedef struct TSoniqueVisData {
    uint32_t MillisecondsSinceLastFrame; /* always 33 */
    int8_t Waveform[2][512];
    uint8_t Spectrum[2][256];
} TSoniqueVisData;

/* Required data: bit 0 waveform, bit 1 spectrum, bit 2 fade the last picture first. */
#define SONIQUE_VIS_WAVEFORM 1
#define SONIQUE_VIS_SPECTRUM 2
#define SONIQUE_VIS_FADE 4

/* Returned by "QueryModule" (or its C++ names); 36 bytes on 32-bit systems. Pixels are 32-bit,
 * Pitch counts pixels. DeInitialize and Clicked exist from version 1. */
typedef struct TSoniqueVisInfo {
    uint32_t Version;
    const char* Name; /* ANSI */
    uint32_t RequiredData;
    void (*Initialize)(void);
    int32_t (*Render)(uint32_t* Pixels, int32_t Width, int32_t Height, int32_t Pitch, TSoniqueVisData* Data);
    void* Reserved[2];
    void (*DeInitialize)(void);
    void (*Clicked)(int32_t X, int32_t Y, int32_t Buttons);
} TSoniqueVisInfo;

typedef TSoniqueVisInfo* (*TSoniqueQueryModuleProc)(void);

#ifdef __cplusplus
#include <cstddef>
#define ZOLV_LEGACY_ASSERT(x, m) static_assert(x, m)
#else
#include <stddef.h>
#define ZOLV_LEGACY_ASSERT(x, m) _Static_assert(x, m)
#endif
ZOLV_LEGACY_ASSERT(sizeof(TZOLVLegacyVisualData) == 1544, "legacy visual data");
ZOLV_LEGACY_ASSERT(offsetof(TZOLVLegacyVisualData, SpectrumRight) == 264, "legacy visual data");
ZOLV_LEGACY_ASSERT(offsetof(TZOLVLegacyVisualData, WaveformLeft) == 520, "legacy visual data");
ZOLV_LEGACY_ASSERT(offsetof(TZOLVLegacyVisualData, WaveformRight) == 1032, "legacy visual data");
ZOLV_LEGACY_ASSERT(sizeof(TSoniqueVisData) == 1540, "Sonique data");
ZOLV_LEGACY_ASSERT(offsetof(TSoniqueVisData, Waveform) == 4, "Sonique data");
ZOLV_LEGACY_ASSERT(offsetof(TSoniqueVisData, Spectrum) == 1028, "Sonique data");
#if UINTPTR_MAX > 0xFFFFFFFFu
/* LP64 sizes of the records with pointers (32-bit: 16, 88 and 36 bytes). */
ZOLV_LEGACY_ASSERT(sizeof(TZOLVCoreUnitVersion) == 24, "core unit version");
ZOLV_LEGACY_ASSERT(sizeof(TZOLVFileInfo) == 120, "file information");
ZOLV_LEGACY_ASSERT(offsetof(TZOLVFileInfo, FileSize) == 24, "file information");
ZOLV_LEGACY_ASSERT(offsetof(TZOLVFileInfo, Mark) == 32, "file information");
ZOLV_LEGACY_ASSERT(offsetof(TZOLVFileInfo, TitleBufferSizeInChars) == 64, "file information");
ZOLV_LEGACY_ASSERT(offsetof(TZOLVFileInfo, AlbumBuffer) == 72, "file information");
ZOLV_LEGACY_ASSERT(offsetof(TZOLVFileInfo, TitleBuffer) == 112, "file information");
ZOLV_LEGACY_ASSERT(sizeof(TSoniqueVisInfo) == 72, "Sonique information");
ZOLV_LEGACY_ASSERT(offsetof(TSoniqueVisInfo, RequiredData) == 16, "Sonique information");
ZOLV_LEGACY_ASSERT(offsetof(TSoniqueVisInfo, DeInitialize) == 56, "Sonique information");
#endif
#undef ZOLV_LEGACY_ASSERT

#endif /* ZOLV_API_LEGACY_H */
