/* Objects the plug-in API passes around: strings, streams, property lists, object lists,
 * configuration, images, error information and progress reports. */
#ifndef ZOLV_API_OBJECTS_H
#define ZOLV_API_OBJECTS_H

#include "apiBase.h"

/* Defines the structs and interfaces through which plug-in and player exchange texts, bytes, keyed
   values, lists, pictures, errors and progress. Each interface is written once as a list macro:
   the parameter M is applied to every method in turn, with S as the object type, so one list can
   yield different code depending on the M passed in. The object is an explicit first argument,
   This. Most methods return an HRESULT and hand results back through pointers, while a few, such
   as GetLength or GetCount, return the value itself. IZOLVString carries file names and key paths
   for the others, and IZOLVStream feeds images and configuration values. */
typedef struct ZOLV_SIZE {
    /* Fixed-width members keep the struct at 8 bytes in both 32-bit and 64-bit builds, the layout
       of the Win32 SIZE. The struct crosses the plug-in boundary by pointer, in IZOLVImage.GetSize
       and IZOLVImageContainer.GetInfo, where the callee writes into memory the caller owns. A
       wider type or an extra member would make a callee built with the new header write past the
       end of a struct allocated by a caller built with the old one. */
    int32_t cx;
    /* Sits at byte offset 4, directly after the first member. Swapping the two would still compile
       everywhere, but binaries built before and after the swap would read each other's values
       exchanged. */
    int32_t cy;
} ZOLV_SIZE;

/* Holds four edges, not a position plus a size. Moving a rectangle therefore means changing both
   edges of an axis: 10 to 110 shifted by 5 becomes 15 to 115, while changing Left alone to 15
   keeps the right edge and shrinks the span from 100 to 95. IZOLVImage.Draw takes it as a pointer
   to const, so an implementation works from the caller's rectangle without adjusting it in place.
   The four 32-bit members make 16 bytes, in the order and widths of the Win32 RECT, and that
   layout is part of the binary interface. */
typedef struct ZOLV_RECT {
    /* The member order matters to positional initializers: {10, 20, 110, 70} sets Left 10, Top 20,
       Right 110 and Bottom 70. Someone who reads the last two numbers as a width and a height
       would write {10, 20, 100, 50} for the same area and get a span of only 90 by 30. */
    int32_t Left;
    /* Comes second, before Right, so the two edges of one axis are not neighbours in memory. Code
       that walks the struct as an array of int32_t finds the vertical pair at elements 1 and 3 and
       the horizontal pair at 0 and 2. */
    int32_t Top;
    /* A coordinate in the same system as Left, so a span has to be added to Left to get it: 100
       units from Left 10 gives 110. The two happen to be equal only when Left is 0, which is why a
       mix-up can go unnoticed until a picture is drawn away from the origin. */
    int32_t Right;
    /* Nothing in the type enforces Top <= Bottom or Left <= Right; the signed members can also
       hold negative coordinates and an inverted rectangle, whose difference comes out negative.
       Take differences in 64 bits when the edges may be extreme: from -2000000000 to 2000000000 is
       4000000000, above the int32_t maximum of 2147483647, and signed overflow is undefined in C
       and C++. */
    int32_t Bottom;
} ZOLV_RECT;

/* Makes the interface names known before the method lists use them, since a list may name its own
   interface, as Add and Clone of IZOLVString do; a pointer parameter needs no complete type. A new
   interface takes a line here, a ZOLV_METHODS_ list and a ZOLV_DECLARE_INTERFACE whose text and
   character list spell the same word. One that others derive from also has a ZOLV_ALL_ list, which
   puts the inherited methods first: ZOLV_ALL_IZOLVStream expands IUnknown's entries, then GetSize
   to Write. Inserting or reordering entries shifts every later one, and callers built against the
   old order would reach the wrong method. */
ZOLV_FORWARD(IZOLVString)
ZOLV_FORWARD(IZOLVStream)
ZOLV_FORWARD(IZOLVFileStream)
ZOLV_FORWARD(IZOLVMemoryStream)
ZOLV_FORWARD(IZOLVPropertyList)
ZOLV_FORWARD(IZOLVObjectList)
ZOLV_FORWARD(IZOLVConfig)
ZOLV_FORWARD(IZOLVHashCode)
ZOLV_FORWARD(IZOLVImage)
ZOLV_FORWARD(IZOLVImageContainer)
ZOLV_FORWARD(IZOLVErrorInfo)
ZOLV_FORWARD(IZOLVProgressCallback)

/* ChangeCase modes. */
#define ZOLV_CASE_LOWER 1
#define ZOLV_CASE_UPPER 2
#define ZOLV_CASE_ALL_WORDS_CAPITAL 3
#define ZOLV_CASE_FIRST_WORD_CAPITAL 4
/* Find and Replace flags. */
#define ZOLV_FIND_IGNORE_CASE 1
#define ZOLV_FIND_WHOLE_WORDS 2
/* Seek modes. */
#define ZOLV_SEEK_BEGIN 0
#define ZOLV_SEEK_CURRENT 1
#define ZOLV_SEEK_END 2
/* Image formats. */
#define ZOLV_IMAGE_FORMAT_UNKNOWN 0
#define ZOLV_IMAGE_FORMAT_BMP 1
#define ZOLV_IMAGE_FORMAT_GIF 2
#define ZOLV_IMAGE_FORMAT_JPEG 3
#define ZOLV_IMAGE_FORMAT_PNG 4

/* Indices are 0-based and counts in characters; a negative count in SetData means a
 * zero-terminated text. GetData's pointer stays valid until the text changes. */
#define ZOLV_METHODS_IZOLVString(M, S)                                                                       \
    M(S, HRESULT, GetChar, (S * This, int32_t Index, char16_t* Char))                                        \
    M(S, char16_t*, GetData, (S * This))                                                                     \
    M(S, int32_t, GetLength, (S * This))                                                                     \
    M(S, int32_t, GetHashCode, (S * This))                                                                   \
    M(S, HRESULT, SetChar, (S * This, int32_t Index, char16_t Char))                                         \
    M(S, HRESULT, SetData, (S * This, const char16_t* Chars, int32_t Count))                                 \
    M(S, HRESULT, Add, (S * This, IZOLVString * Str))                                                        \
    M(S, HRESULT, Add2, (S * This, const char16_t* Chars, int32_t Count))                                    \
    M(S, HRESULT, ChangeCase, (S * This, int32_t Mode))                                                      \
    M(S, HRESULT, Clone, (S * This, IZOLVString * *Str))                                                     \
    M(S, HRESULT, Compare, (S * This, IZOLVString * Str, int32_t * Result, ZOLV_BOOL IgnoreCase))            \
    M(S, HRESULT, Compare2,                                                                                  \
      (S * This, const char16_t* Chars, int32_t Count, int32_t* Result, ZOLV_BOOL IgnoreCase))               \
    M(S, HRESULT, Delete, (S * This, int32_t Index, int32_t Count))                                          \
    M(S, HRESULT, Find, (S * This, IZOLVString * Str, int32_t * Index, int32_t Flags, int32_t StartFrom))    \
    M(S, HRESULT, Find2,                                                                                     \
      (S * This, const char16_t* Chars, int32_t Count, int32_t* Index, int32_t Flags, int32_t StartFrom))    \
    M(S, HRESULT, Insert, (S * This, int32_t Index, IZOLVString * Str))                                      \
    M(S, HRESULT, Insert2, (S * This, int32_t Index, const char16_t* Chars, int32_t Count))                  \
    M(S, HRESULT, Replace, (S * This, IZOLVString * Pattern, IZOLVString * NewText, int32_t Flags))          \
    M(S, HRESULT, Replace2,                                                                                  \
      (S * This, const char16_t* PatternChars, int32_t PatternCount, const char16_t* NewChars,               \
       int32_t NewCount, int32_t Flags))                                                                     \
    M(S, HRESULT, SubString, (S * This, int32_t Index, int32_t Count, IZOLVString * *Str))
ZOLV_DECLARE_INTERFACE(IZOLVString, IUnknown, "String", ('S', 't', 'r', 'i', 'n', 'g'))

/* Read returns the number of bytes read, -1 on failure. */
#define ZOLV_METHODS_IZOLVStream(M, S)                                                                       \
    M(S, int64_t, GetSize, (S * This))                                                                       \
    M(S, HRESULT, SetSize, (S * This, int64_t Value))                                                        \
    M(S, int64_t, GetPosition, (S * This))                                                                   \
    M(S, HRESULT, Seek, (S * This, int64_t Offset, int32_t Mode))                                            \
    M(S, int64_t, Read, (S * This, void* Buffer, int64_t Count))                                             \
    M(S, HRESULT, Write, (S * This, const void* Buffer, int64_t Count, int64_t* Written))
#define ZOLV_ALL_IZOLVStream(M, S) ZOLV_ALL_IUnknown(M, S) ZOLV_METHODS_IZOLVStream(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVStream, IUnknown, "Stream", ('S', 't', 'r', 'e', 'a', 'm'))

#define ZOLV_METHODS_IZOLVFileStream(M, S)                                                                   \
    M(S, HRESULT, GetClipping, (S * This, int64_t * Offset, int64_t * Size))                                 \
    M(S, HRESULT, GetFileName, (S * This, IZOLVString * *FileName))
ZOLV_DECLARE_INTERFACE(IZOLVFileStream, IZOLVStream, "FileStream",
                       ('F', 'i', 'l', 'e', 'S', 't', 'r', 'e', 'a', 'm'))

#define ZOLV_METHODS_IZOLVMemoryStream(M, S) M(S, void*, GetData, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVMemoryStream, IZOLVStream, "MemStream",
                       ('M', 'e', 'm', 'S', 't', 'r', 'e', 'a', 'm'))

/* Property 0 of every property list holds a caller's own object. */
#define ZOLV_METHODS_IZOLVPropertyList(M, S)                                                                 \
    M(S, void, BeginUpdate, (S * This))                                                                      \
    M(S, void, EndUpdate, (S * This))                                                                        \
    M(S, HRESULT, Reset, (S * This))                                                                         \
    M(S, HRESULT, GetValueAsFloat, (S * This, int32_t PropID, double* Value))                                \
    M(S, HRESULT, GetValueAsInt32, (S * This, int32_t PropID, int32_t * Value))                              \
    M(S, HRESULT, GetValueAsInt64, (S * This, int32_t PropID, int64_t * Value))                              \
    M(S, HRESULT, GetValueAsObject, (S * This, int32_t PropID, ZOLV_REFIID IID, void** Obj))                 \
    M(S, HRESULT, SetValueAsFloat, (S * This, int32_t PropID, double Value))                                 \
    M(S, HRESULT, SetValueAsInt32, (S * This, int32_t PropID, int32_t Value))                                \
    M(S, HRESULT, SetValueAsInt64, (S * This, int32_t PropID, int64_t Value))                                \
    M(S, HRESULT, SetValueAsObject, (S * This, int32_t PropID, IUnknown * Obj))
#define ZOLV_ALL_IZOLVPropertyList(M, S) ZOLV_ALL_IUnknown(M, S) ZOLV_METHODS_IZOLVPropertyList(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVPropertyList, IUnknown, "PropList", ('P', 'r', 'o', 'p', 'L', 'i', 's', 't'))

#define ZOLV_METHODS_IZOLVObjectList(M, S)                                                                   \
    M(S, HRESULT, Add, (S * This, IUnknown * Obj))                                                           \
    M(S, HRESULT, Clear, (S * This))                                                                         \
    M(S, HRESULT, Delete, (S * This, int32_t Index))                                                         \
    M(S, HRESULT, Insert, (S * This, int32_t Index, IUnknown * Obj))                                         \
    M(S, int32_t, GetCount, (S * This))                                                                      \
    M(S, HRESULT, GetObject, (S * This, int32_t Index, ZOLV_REFIID IID, void** Obj))                         \
    M(S, HRESULT, SetObject, (S * This, int32_t Index, IUnknown * Obj))
ZOLV_DECLARE_INTERFACE(IZOLVObjectList, IUnknown, "ObjList", ('O', 'b', 'j', 'L', 'i', 's', 't'))

/* Key paths are "Section\Key"; Delete also takes a section alone. */
#define ZOLV_METHODS_IZOLVConfig(M, S)                                                                       \
    M(S, HRESULT, Delete, (S * This, IZOLVString * KeyPath))                                                 \
    M(S, HRESULT, GetValueAsFloat, (S * This, IZOLVString * KeyPath, double* Value))                         \
    M(S, HRESULT, GetValueAsInt32, (S * This, IZOLVString * KeyPath, int32_t * Value))                       \
    M(S, HRESULT, GetValueAsInt64, (S * This, IZOLVString * KeyPath, int64_t * Value))                       \
    M(S, HRESULT, GetValueAsStream, (S * This, IZOLVString * KeyPath, IZOLVStream * *Value))                 \
    M(S, HRESULT, GetValueAsString, (S * This, IZOLVString * KeyPath, IZOLVString * *Value))                 \
    M(S, HRESULT, SetValueAsFloat, (S * This, IZOLVString * KeyPath, double Value))                          \
    M(S, HRESULT, SetValueAsInt32, (S * This, IZOLVString * KeyPath, int32_t Value))                         \
    M(S, HRESULT, SetValueAsInt64, (S * This, IZOLVString * KeyPath, int64_t Value))                         \
    M(S, HRESULT, SetValueAsStream, (S * This, IZOLVString * KeyPath, IZOLVStream * Value))                  \
    M(S, HRESULT, SetValueAsString, (S * This, IZOLVString * KeyPath, IZOLVString * Value))
#define ZOLV_ALL_IZOLVConfig(M, S) ZOLV_ALL_IUnknown(M, S) ZOLV_METHODS_IZOLVConfig(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVConfig, IUnknown, "Config", ('C', 'o', 'n', 'f', 'i', 'g'))

#define ZOLV_METHODS_IZOLVHashCode(M, S)                                                                     \
    M(S, int32_t, GetHashCode, (S * This))                                                                   \
    M(S, void, Recalculate, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVHashCode, IUnknown, "HashCode", ('H', 'a', 's', 'h', 'C', 'o', 'd', 'e'))

/* Draw flags: 1 fill, 2 proportional stretch (else stretch); 4 tile; 8 low, 16 high quality. */
#define ZOLV_METHODS_IZOLVImage(M, S)                                                                        \
    M(S, HRESULT, LoadFromFile, (S * This, IZOLVString * FileName))                                          \
    M(S, HRESULT, LoadFromStream, (S * This, IZOLVStream * Stream))                                          \
    M(S, HRESULT, SaveToFile, (S * This, IZOLVString * FileName, int32_t FormatID))                          \
    M(S, HRESULT, SaveToStream, (S * This, IZOLVStream * Stream, int32_t FormatID))                          \
    M(S, int32_t, GetFormatID, (S * This))                                                                   \
    M(S, HRESULT, GetSize, (S * This, ZOLV_SIZE * Size))                                                     \
    M(S, HRESULT, Clone, (S * This, IZOLVImage * *Image))                                                    \
    M(S, HRESULT, Draw, (S * This, void* DC, const ZOLV_RECT* Rect, int32_t Flags, IUnknown* Attrs))         \
    M(S, HRESULT, Resize, (S * This, int32_t Width, int32_t Height))
ZOLV_DECLARE_INTERFACE(IZOLVImage, IUnknown, "Image", ('I', 'm', 'a', 'g', 'e'))

#define ZOLV_METHODS_IZOLVImageContainer(M, S)                                                               \
    M(S, HRESULT, CreateImage, (S * This, IZOLVImage * *Image))                                              \
    M(S, HRESULT, GetInfo, (S * This, ZOLV_SIZE * Size, int32_t * FormatID))                                 \
    M(S, void*, GetData, (S * This))                                                                         \
    M(S, int64_t, GetDataSize, (S * This))                                                                   \
    M(S, HRESULT, SetDataSize, (S * This, int64_t Size))
ZOLV_DECLARE_INTERFACE(IZOLVImageContainer, IUnknown, "ImageContnr",
                       ('I', 'm', 'a', 'g', 'e', 'C', 'o', 'n', 't', 'n', 'r'))

#define ZOLV_METHODS_IZOLVErrorInfo(M, S)                                                                    \
    M(S, HRESULT, GetInfo, (S * This, int32_t * ErrorCode, IZOLVString * *Message, IZOLVString * *Details))  \
    M(S, HRESULT, GetInfoFormatted, (S * This, IZOLVString * *Text))                                         \
    M(S, HRESULT, SetInfo, (S * This, int32_t ErrorCode, IZOLVString * Message, IZOLVString * Details))
ZOLV_DECLARE_INTERFACE(IZOLVErrorInfo, IUnknown, "ErrInfo", ('E', 'r', 'r', 'I', 'n', 'f', 'o'))

/* Progress is 0..1; setting *Cancel to non-zero asks the caller to stop. */
#define ZOLV_METHODS_IZOLVProgressCallback(M, S)                                                             \
    M(S, HRESULT, Progress, (S * This, double Progress, ZOLV_BOOL* Cancel))
ZOLV_DECLARE_INTERFACE(IZOLVProgressCallback, IUnknown, "ProgressCB",
                       ('P', 'r', 'o', 'g', 'r', 'e', 's', 's', 'C', 'B'))

#endif /* ZOLV_API_OBJECTS_H */
