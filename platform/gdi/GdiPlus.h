#pragma once
// The flat imaging interface of the graphics stand-in: graphics over DCs and bitmaps, brushes,
// pens with caps, paths (with text outlines), regions, text with measurable character ranges,
// cached bitmaps, and images decoded from BMP, PNG, GIF, JPEG and TIFF and encoded to the first
// four. Status codes, pixel formats, format identifiers and encoder identifiers have their Windows
// values.
//
// Threads: objects are used by one thread at a time; the start count is process-wide (atomic).

#include "platform/gdi/GdiTypes.h"
#include "platform/rtl/Guid.h"

#include <cstdint>
#include <memory>
#include <vector>

using GUID = TGUID;
using ULONG_PTR = std::uintptr_t;
using UINT32 = std::uint32_t;
using UINT16 = std::uint16_t;
using CLSID = TGUID;

enum GpStatus : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};
using Status = GpStatus;

using ARGB = std::uint32_t; // 0xAARRGGBB, not premultiplied
using REAL = float;
using PixelFormat = std::int32_t;
constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
constexpr PixelFormat PixelFormat4bppIndexed = 0x00030402;
constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
constexpr PixelFormat PixelFormat48bppRGB = 0x0010300C;
constexpr PixelFormat PixelFormat64bppARGB = 0x0034400D;

struct GpPointF {
    REAL X = 0, Y = 0;
};
struct GpPoint {
    INT X = 0, Y = 0;
};
struct GpRectF {
    REAL X = 0, Y = 0, Width = 0, Height = 0;
};
struct GpRect {
    INT X = 0, Y = 0, Width = 0, Height = 0;
};
struct GpSizeF {
    REAL Width = 0, Height = 0;
};

enum GpUnit : int {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6
};
enum CompositingMode : int { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum CompositingQuality : int {
    CompositingQualityDefault = 0,
    CompositingQualityHighSpeed = 1,
    CompositingQualityHighQuality = 2,
    CompositingQualityGammaCorrected = 3,
    CompositingQualityAssumeLinear = 4
};
enum SmoothingMode : int {
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
    SmoothingModeAntiAlias8x8 = 5
};
enum InterpolationMode : int {
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7
};
enum PixelOffsetMode : int {
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4
};
enum TextRenderingHint : int {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5
};
enum LinearGradientMode : int {
    LinearGradientModeHorizontal = 0,
    LinearGradientModeVertical = 1,
    LinearGradientModeForwardDiagonal = 2,
    LinearGradientModeBackwardDiagonal = 3
};
enum GpWrapMode : int {
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4
};
enum GpDashStyle : int {
    DashStyleSolid = 0,
    DashStyleDash = 1,
    DashStyleDot = 2,
    DashStyleDashDot = 3,
    DashStyleDashDotDot = 4,
    DashStyleCustom = 5
};
enum GpLineJoin : int { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
enum GpLineCap : int {
    LineCapFlat = 0,
    LineCapSquare = 1,
    LineCapRound = 2,
    LineCapTriangle = 3,
    LineCapNoAnchor = 0x10,
    LineCapSquareAnchor = 0x11,
    LineCapRoundAnchor = 0x12,
    LineCapDiamondAnchor = 0x13,
    LineCapArrowAnchor = 0x14,
    LineCapCustom = 0xFF,
    LineCapAnchorMask = 0xF0
};
enum GpDashCap : int { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
enum GpFillMode : int { FillModeAlternate = 0, FillModeWinding = 1 };
enum CombineMode : int {
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
    CombineModeComplement = 5
};
enum StringAlignment : int { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum MatrixOrder : int { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum ColorAdjustType : int { ColorAdjustTypeDefault = 0, ColorAdjustTypeBitmap = 1 };
enum ColorMatrixFlags : int { ColorMatrixFlagsDefault = 0 };
enum FontStyle : int {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8
};
constexpr REAL FlatnessDefault = 0.25f;
// A run of UTF-16 units of a string; a negative length runs back from First.
struct CharacterRange {
    INT First = 0;
    INT Length = 0;
};
constexpr int StringFormatFlagsNoWrap = 0x00001000;
constexpr int StringFormatFlagsNoClip = 0x00004000;
constexpr int StringFormatFlagsLineLimit = 0x00002000;
constexpr UINT ImageLockModeRead = 1;
constexpr UINT ImageLockModeWrite = 2;
constexpr UINT ImageLockModeUserInputBuf = 4;

struct ColorMatrix {
    REAL m[5][5];
};

struct BitmapData {
    UINT Width = 0, Height = 0;
    INT Stride = 0;
    ::PixelFormat PixelFormat = 0;
    void* Scan0 = nullptr;
    std::uintptr_t Reserved = 0;
};

struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const WCHAR* CodecName = nullptr;
    const WCHAR* DllName = nullptr;
    const WCHAR* FormatDescription = nullptr;
    const WCHAR* FilenameExtension = nullptr;
    const WCHAR* MimeType = nullptr;
    DWORD Flags = 0;
    DWORD Version = 1;
    DWORD SigCount = 0;
    DWORD SigSize = 0;
    const BYTE* SigPattern = nullptr;
    const BYTE* SigMask = nullptr;
};

struct EncoderParameter {
    GUID Guid;
    ULONG NumberOfValues = 0;
    ULONG Type = 0;
    void* Value = nullptr;
};
struct EncoderParameters {
    UINT Count = 0;
    EncoderParameter Parameter[1];
};
constexpr ULONG EncoderParameterValueTypeLong = 4;

// Raw formats and encoders.
constexpr GUID ImageFormatMemoryBMP = MakeGUID("{b96b3caa-0728-11d3-9d7b-0000f81ef32e}");
constexpr GUID ImageFormatBMP = MakeGUID("{b96b3cab-0728-11d3-9d7b-0000f81ef32e}");
constexpr GUID ImageFormatEMF = MakeGUID("{b96b3cac-0728-11d3-9d7b-0000f81ef32e}");
constexpr GUID ImageFormatWMF = MakeGUID("{b96b3cad-0728-11d3-9d7b-0000f81ef32e}");
constexpr GUID ImageFormatJPEG = MakeGUID("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");
constexpr GUID ImageFormatPNG = MakeGUID("{b96b3caf-0728-11d3-9d7b-0000f81ef32e}");
constexpr GUID ImageFormatGIF = MakeGUID("{b96b3cb0-0728-11d3-9d7b-0000f81ef32e}");
constexpr GUID ImageFormatTIFF = MakeGUID("{b96b3cb1-0728-11d3-9d7b-0000f81ef32e}");
constexpr GUID ImageFormatIcon = MakeGUID("{b96b3cb5-0728-11d3-9d7b-0000f81ef32e}");
constexpr CLSID EncoderBmpClsid = MakeGUID("{557cf400-1a04-11d3-9a73-0000f81ef32e}");
constexpr CLSID EncoderJpegClsid = MakeGUID("{557cf401-1a04-11d3-9a73-0000f81ef32e}");
constexpr CLSID EncoderGifClsid = MakeGUID("{557cf402-1a04-11d3-9a73-0000f81ef32e}");
constexpr CLSID EncoderPngClsid = MakeGUID("{557cf406-1a04-11d3-9a73-0000f81ef32e}");
constexpr GUID EncoderQuality = MakeGUID("{1d5be4b5-fa4a-452d-9cdd-5db35105e7eb}");

// The byte stream images are read from and written to: a minimal COM-stream-like interface.
class IGpStream {
public:
    virtual ~IGpStream() = default;
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
    // origin: 0 from the start, 1 from the current position, 2 from the end.
    virtual HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPosition) = 0;
};

namespace gdi {
// A stream over bytes in memory (grows when written).
class MemoryGpStream : public IGpStream {
public:
    MemoryGpStream() = default;
    explicit MemoryGpStream(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPosition) override;
    std::vector<std::uint8_t> data;
    std::size_t pos = 0;
};
} // namespace gdi

struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = 0;
    BOOL SuppressExternalCodecs = 0;
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

// Opaque objects.
struct GpGraphics;
struct GpImage;
using GpBitmap = GpImage;
struct GpBrush;
using GpSolidFill = GpBrush;
using GpLineGradient = GpBrush;
using GpTexture = GpBrush;
struct GpPen;
struct GpPath;
struct GpRegion;
struct GpMatrix;
struct GpFont;
struct GpFontFamily;
struct GpFontCollection;
struct GpStringFormat;
struct GpImageAttributes;
struct GpCustomLineCap;
using GpAdjustableArrowCap = GpCustomLineCap;
struct GpCachedBitmap;

// Start and stop (counted).
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);
void* GdipAlloc(std::size_t size);
void GdipFree(void* p);

// Graphics.
Status GdipCreateFromHDC(HDC dc, GpGraphics** g);
Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** g);
Status GdipDeleteGraphics(GpGraphics* g);
Status GdipFlush(GpGraphics* g, int intention);
Status GdipSetCompositingMode(GpGraphics* g, CompositingMode m);
Status GdipGetCompositingMode(GpGraphics* g, CompositingMode* m);
Status GdipSetCompositingQuality(GpGraphics* g, CompositingQuality q);
Status GdipSetSmoothingMode(GpGraphics* g, SmoothingMode m);
Status GdipGetSmoothingMode(GpGraphics* g, SmoothingMode* m);
Status GdipSetInterpolationMode(GpGraphics* g, InterpolationMode m);
Status GdipGetInterpolationMode(GpGraphics* g, InterpolationMode* m);
Status GdipSetPixelOffsetMode(GpGraphics* g, PixelOffsetMode m);
Status GdipSetTextRenderingHint(GpGraphics* g, TextRenderingHint h);
Status GdipGraphicsClear(GpGraphics* g, ARGB color);
Status GdipSetClipRect(GpGraphics* g, REAL x, REAL y, REAL w, REAL h, CombineMode mode);
Status GdipSetClipRectI(GpGraphics* g, INT x, INT y, INT w, INT h, CombineMode mode);
Status GdipSetClipRegion(GpGraphics* g, GpRegion* r, CombineMode mode);
Status GdipResetClip(GpGraphics* g);
Status GdipIsVisibleRect(GpGraphics* g, REAL x, REAL y, REAL w, REAL h, BOOL* result);
Status GdipIsVisibleRectI(GpGraphics* g, INT x, INT y, INT w, INT h, BOOL* result);
Status GdipTranslateWorldTransform(GpGraphics* g, REAL dx, REAL dy, MatrixOrder order);
Status GdipScaleWorldTransform(GpGraphics* g, REAL sx, REAL sy, MatrixOrder order);
Status GdipResetWorldTransform(GpGraphics* g);

// Brushes and pens.
Status GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
Status GdipSetSolidFillColor(GpSolidFill* brush, ARGB color);
Status GdipCreateLineBrushFromRect(const GpRectF* rect, ARGB c1, ARGB c2, LinearGradientMode mode,
                                   GpWrapMode wrap, GpLineGradient** brush);
Status GdipCreateLineBrushFromRectI(const GpRect* rect, ARGB c1, ARGB c2, LinearGradientMode mode,
                                    GpWrapMode wrap, GpLineGradient** brush);
Status GdipCreateLineBrush(const GpPointF* p1, const GpPointF* p2, ARGB c1, ARGB c2, GpWrapMode wrap,
                           GpLineGradient** brush);
Status GdipSetLineWrapMode(GpLineGradient* brush, GpWrapMode wrap);
Status GdipSetLinePresetBlend(GpLineGradient* brush, const ARGB* colors, const REAL* positions, INT count);
Status GdipSetLineGammaCorrection(GpLineGradient* brush, BOOL on);
Status GdipCreateTexture(GpImage* image, GpWrapMode wrap, GpTexture** brush);
Status GdipCreateTexture2(GpImage* image, GpWrapMode wrap, REAL x, REAL y, REAL w, REAL h, GpTexture** brush);
Status GdipSetTextureTransform(GpTexture* brush, const GpMatrix* m);
Status GdipResetTextureTransform(GpTexture* brush);
Status GdipScaleTextureTransform(GpTexture* brush, REAL sx, REAL sy, MatrixOrder order);
Status GdipTranslateTextureTransform(GpTexture* brush, REAL dx, REAL dy, MatrixOrder order);
Status GdipSetTextureWrapMode(GpTexture* brush, GpWrapMode wrap);
Status GdipDeleteBrush(GpBrush* brush);
Status GdipCreateMatrix(GpMatrix** m);
Status GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** m);
Status GdipDeleteMatrix(GpMatrix* m);
Status GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
Status GdipCreatePen2(GpBrush* brush, REAL width, GpUnit unit, GpPen** pen);
Status GdipSetPenDashStyle(GpPen* pen, GpDashStyle style);
Status GdipSetPenWidth(GpPen* pen, REAL width);
Status GdipSetPenColor(GpPen* pen, ARGB color);
Status GdipSetPenLineJoin(GpPen* pen, GpLineJoin join);
Status GdipDeletePen(GpPen* pen);

// Line caps, at the start and end of each open figure a pen strokes (closed figures have none).
// Flat, square, round and triangle caps are the pen's width across (square and triangle reach
// half the width past the end). Anchor caps are centred on the end and scale with the pen, at
// least as for a 2-unit pen: a square and a diamond 2 widths across, a circle 2 widths wide, and
// the arrow a filled triangle whose point is the end and whose base is 2 widths wide, 2 widths
// back along the line (4 by 4 pixels for 1- and 2-pixel pens). A custom cap (GdipSetPenCustom*Cap;
// the cap setters with LineCapCustom alone draw flat ends) is its path in cap space, scaled by
// the pen's width and its width scale; the line is shortened by its base inset. The pen keeps a
// copy of a custom cap.
Status GdipSetPenStartCap(GpPen* pen, GpLineCap cap);
Status GdipSetPenEndCap(GpPen* pen, GpLineCap cap);
Status GdipSetPenLineCap197819(GpPen* pen, GpLineCap start, GpLineCap end, GpDashCap dash);
Status GdipGetPenStartCap(GpPen* pen, GpLineCap* cap);
Status GdipGetPenEndCap(GpPen* pen, GpLineCap* cap);
Status GdipSetPenCustomStartCap(GpPen* pen, GpCustomLineCap* cap);
Status GdipSetPenCustomEndCap(GpPen* pen, GpCustomLineCap* cap);
// Cap space: the origin at the line's end, y pointing on along the line away from it. With both
// paths the stroke path is used; the base cap is what the line gets where it meets the cap.
Status GdipCreateCustomLineCap(GpPath* fillPath, GpPath* strokePath, GpLineCap baseCap, REAL baseInset,
                               GpCustomLineCap** cap);
Status GdipCloneCustomLineCap(GpCustomLineCap* cap, GpCustomLineCap** clone);
Status GdipDeleteCustomLineCap(GpCustomLineCap* cap);
Status GdipSetCustomLineCapBaseInset(GpCustomLineCap* cap, REAL inset);
Status GdipSetCustomLineCapWidthScale(GpCustomLineCap* cap, REAL scale);
// An arrow with its point on the end, `height` long and `width` wide at its base (pen widths);
// a middle inset moves the base's middle towards the point; filled or only outlined. A filled
// arrow shortens the line to its base.
Status GdipCreateAdjustableArrowCap(REAL height, REAL width, BOOL filled, GpAdjustableArrowCap** cap);
Status GdipSetAdjustableArrowCapHeight(GpAdjustableArrowCap* cap, REAL height);
Status GdipGetAdjustableArrowCapHeight(GpAdjustableArrowCap* cap, REAL* height);
Status GdipSetAdjustableArrowCapWidth(GpAdjustableArrowCap* cap, REAL width);
Status GdipGetAdjustableArrowCapWidth(GpAdjustableArrowCap* cap, REAL* width);
Status GdipSetAdjustableArrowCapMiddleInset(GpAdjustableArrowCap* cap, REAL inset);
Status GdipSetAdjustableArrowCapFillState(GpAdjustableArrowCap* cap, BOOL filled);

// Shapes.
Status GdipFillRectangle(GpGraphics* g, GpBrush* b, REAL x, REAL y, REAL w, REAL h);
Status GdipFillRectangleI(GpGraphics* g, GpBrush* b, INT x, INT y, INT w, INT h);
Status GdipDrawRectangle(GpGraphics* g, GpPen* p, REAL x, REAL y, REAL w, REAL h);
Status GdipDrawRectangleI(GpGraphics* g, GpPen* p, INT x, INT y, INT w, INT h);
Status GdipFillEllipse(GpGraphics* g, GpBrush* b, REAL x, REAL y, REAL w, REAL h);
Status GdipFillEllipseI(GpGraphics* g, GpBrush* b, INT x, INT y, INT w, INT h);
Status GdipDrawEllipse(GpGraphics* g, GpPen* p, REAL x, REAL y, REAL w, REAL h);
Status GdipDrawLine(GpGraphics* g, GpPen* p, REAL x1, REAL y1, REAL x2, REAL y2);
Status GdipDrawLineI(GpGraphics* g, GpPen* p, INT x1, INT y1, INT x2, INT y2);
Status GdipFillPolygon(GpGraphics* g, GpBrush* b, const GpPointF* pts, INT count, GpFillMode mode);
Status GdipFillPolygonI(GpGraphics* g, GpBrush* b, const GpPoint* pts, INT count, GpFillMode mode);
Status GdipDrawPolygon(GpGraphics* g, GpPen* p, const GpPointF* pts, INT count);
Status GdipDrawPolygonI(GpGraphics* g, GpPen* p, const GpPoint* pts, INT count);
Status GdipDrawCurve2(GpGraphics* g, GpPen* p, const GpPointF* pts, INT count, REAL tension);
Status GdipDrawCurve2I(GpGraphics* g, GpPen* p, const GpPoint* pts, INT count, REAL tension);
Status GdipFillPath(GpGraphics* g, GpBrush* b, GpPath* path);
Status GdipDrawPath(GpGraphics* g, GpPen* p, GpPath* path);
Status GdipFillRegion(GpGraphics* g, GpBrush* b, GpRegion* r);

// Paths.
Status GdipCreatePath(GpFillMode mode, GpPath** path);
Status GdipDeletePath(GpPath* path);
Status GdipResetPath(GpPath* path);
Status GdipStartPathFigure(GpPath* path);
Status GdipClosePathFigure(GpPath* path);
Status GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2);
Status GdipAddPathLineI(GpPath* path, INT x1, INT y1, INT x2, INT y2);
Status GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep);
Status GdipAddPathArcI(GpPath* path, INT x, INT y, INT w, INT h, REAL start, REAL sweep);
Status GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4,
                         REAL y4);
Status GdipAddPathCurve(GpPath* path, const GpPointF* pts, INT count);
Status GdipAddPathCurve2(GpPath* path, const GpPointF* pts, INT count, REAL tension);
Status GdipAddPathRectangle(GpPath* path, REAL x, REAL y, REAL w, REAL h);
Status GdipAddPathEllipse(GpPath* path, REAL x, REAL y, REAL w, REAL h);
Status GdipAddPathPolygon(GpPath* path, const GpPointF* pts, INT count);
Status GdipGetPointCount(GpPath* path, INT* count);
// count must be the path's point count.
Status GdipGetPathPoints(GpPath* path, GpPointF* points, INT count);
Status GdipGetPathTypes(GpPath* path, BYTE* types, INT count);
// The text's glyph outlines, laid out as GdipDrawString would draw the string in the rectangle
// with a font of the family and style whose em is emSize path units (alignment, wrapping and the
// default format's padding of a sixth of the em on each side; none in typographic formats).
// Outlines are unhinted; figures are closed.
Status GdipAddPathString(GpPath* path, const WCHAR* text, INT length, const GpFontFamily* family, INT style,
                         REAL emSize, const GpRectF* layout, const GpStringFormat* format);
Status GdipAddPathStringI(GpPath* path, const WCHAR* text, INT length, const GpFontFamily* family, INT style,
                          REAL emSize, const GpRect* layout, const GpStringFormat* format);
// Curves become lines within `flatness` (matrix applied first when given).
Status GdipFlattenPath(GpPath* path, GpMatrix* matrix, REAL flatness);
// Replaces the path by the outline of what it fills with the winding rule (flattened within
// `flatness`, matrix applied first): closed figures that do not overlap, holes running the other
// way round.
Status GdipWindingModeOutline(GpPath* path, GpMatrix* matrix, REAL flatness);

// Regions.
Status GdipCreateRegionRect(const GpRectF* rect, GpRegion** region);
Status GdipCreateRegionRectI(const GpRect* rect, GpRegion** region);
Status GdipCreateRegionHrgn(HRGN rgn, GpRegion** region);
Status GdipCreateRegionPath(GpPath* path, GpRegion** region);
// An infinite region (bounds -4194304, -4194304, 8388608, 8388608).
Status GdipCreateRegion(GpRegion** region);
Status GdipSetInfinite(GpRegion* region);
Status GdipSetEmpty(GpRegion* region);
Status GdipIsEmptyRegion(GpRegion* region, GpGraphics* g, BOOL* empty);
Status GdipIsInfiniteRegion(GpRegion* region, GpGraphics* g, BOOL* infinite);
// The smallest rectangle holding the region, world coordinates.
Status GdipGetRegionBounds(GpRegion* region, GpGraphics* g, GpRectF* rect);
Status GdipDeleteRegion(GpRegion* region);

// Text.
Status GdipCreateFontFamilyFromName(const WCHAR* name, GpFontCollection* collection, GpFontFamily** family);
Status GdipGetGenericFontFamilySansSerif(GpFontFamily** family);
Status GdipGetGenericFontFamilySerif(GpFontFamily** family);
Status GdipGetGenericFontFamilyMonospace(GpFontFamily** family);
Status GdipDeleteFontFamily(GpFontFamily* family);
Status GdipGetFamilyName(const GpFontFamily* family, WCHAR name[32], WORD language);
Status GdipIsStyleAvailable(const GpFontFamily* family, INT style, BOOL* available);
Status GdipGetEmHeight(const GpFontFamily* family, INT style, UINT16* em);
Status GdipGetLineSpacing(const GpFontFamily* family, INT style, UINT16* spacing);
Status GdipCreateFont(const GpFontFamily* family, REAL size, INT style, GpUnit unit, GpFont** font);
Status GdipCreateFontFromLogfontW(HDC dc, const LOGFONTW* lf, GpFont** font);
Status GdipCreateFontFromDC(HDC dc, GpFont** font);
Status GdipGetFontSize(GpFont* font, REAL* size);
Status GdipDeleteFont(GpFont* font);
Status GdipCreateStringFormat(INT flags, WORD language, GpStringFormat** format);
Status GdipStringFormatGetGenericDefault(GpStringFormat** format);
Status GdipStringFormatGetGenericTypographic(GpStringFormat** format);
Status GdipCloneStringFormat(const GpStringFormat* format, GpStringFormat** clone);
Status GdipSetStringFormatAlign(GpStringFormat* format, StringAlignment align);
Status GdipSetStringFormatLineAlign(GpStringFormat* format, StringAlignment align);
Status GdipSetStringFormatFlags(GpStringFormat* format, INT flags);
Status GdipDeleteStringFormat(GpStringFormat* format);
Status GdipDrawString(GpGraphics* g, const WCHAR* text, INT length, const GpFont* font, const GpRectF* layout,
                      const GpStringFormat* format, const GpBrush* brush);
Status GdipMeasureString(GpGraphics* g, const WCHAR* text, INT length, const GpFont* font,
                         const GpRectF* layout, const GpStringFormat* format, GpRectF* bounds, INT* fitted,
                         INT* lines);
// Up to 32 ranges (ValueOverflow above, nothing changed); they are copied.
Status GdipSetStringFormatMeasurableCharacterRanges(GpStringFormat* format, INT count,
                                                    const CharacterRange* ranges);
Status GdipGetStringFormatMeasurableCharacterRangeCount(const GpStringFormat* format, INT* count);
// One region for each of the format's ranges (count must be theirs), as the text is laid out in
// the rectangle by GdipDrawString: the boxes of its characters on each line they take, a line's
// height high. Ranges are UTF-16 units, widened so that no surrogate pair is split; one that
// reaches past the text is InvalidParameter. An empty range gives an empty region.
Status GdipMeasureCharacterRanges(GpGraphics* g, const WCHAR* text, INT length, const GpFont* font,
                                  const GpRectF* layout, const GpStringFormat* format, INT count,
                                  GpRegion** regions);

// Images.
Status GdipLoadImageFromStream(IGpStream* stream, GpImage** image);
Status GdipLoadImageFromFile(const WCHAR* file, GpImage** image);
Status GdipCreateBitmapFromStream(IGpStream* stream, GpBitmap** bitmap);
Status GdipCreateBitmapFromFile(const WCHAR* file, GpBitmap** bitmap);
Status GdipCreateBitmapFromScan0(INT w, INT h, INT stride, PixelFormat format, BYTE* scan0,
                                 GpBitmap** bitmap);
Status GdipCreateBitmapFromHBITMAP(HBITMAP bmp, HPALETTE palette, GpBitmap** bitmap);
Status GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* bmp, ARGB background);
Status GdipCloneImage(GpImage* image, GpImage** clone);
Status GdipDisposeImage(GpImage* image);
Status GdipGetImageWidth(GpImage* image, UINT* w);
Status GdipGetImageHeight(GpImage* image, UINT* h);
Status GdipGetImageDimension(GpImage* image, REAL* w, REAL* h);
Status GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);
Status GdipGetImageRawFormat(GpImage* image, GUID* format);
Status GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                          BitmapData* data);
Status GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data);
Status GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color);
Status GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color);
Status GdipGetImageEncodersSize(UINT* count, UINT* size);
Status GdipGetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders);
Status GdipSaveImageToStream(GpImage* image, IGpStream* stream, const CLSID* encoder,
                             const EncoderParameters* params);
Status GdipSaveImageToFile(GpImage* image, const WCHAR* file, const CLSID* encoder,
                           const EncoderParameters* params);
Status GdipCreateImageAttributes(GpImageAttributes** attrs);
Status GdipSetImageAttributesColorMatrix(GpImageAttributes* attrs, ColorAdjustType type, BOOL enable,
                                         const ColorMatrix* colors, const ColorMatrix* grays,
                                         ColorMatrixFlags flags);
Status GdipDisposeImageAttributes(GpImageAttributes* attrs);
// A cached bitmap: a premultiplied copy of the bitmap made for drawing at whole pixels. Drawn
// at (x, y) moved by the world transform's translation (rounded); any other transform is
// WrongState. The clip and compositing mode apply.
Status GdipCreateCachedBitmap(GpBitmap* bitmap, GpGraphics* g, GpCachedBitmap** cached);
Status GdipDeleteCachedBitmap(GpCachedBitmap* cached);
Status GdipDrawCachedBitmap(GpGraphics* g, GpCachedBitmap* cached, INT x, INT y);
Status GdipDrawImage(GpGraphics* g, GpImage* image, REAL x, REAL y);
Status GdipDrawImageI(GpGraphics* g, GpImage* image, INT x, INT y);
Status GdipDrawImageRect(GpGraphics* g, GpImage* image, REAL x, REAL y, REAL w, REAL h);
Status GdipDrawImageRectI(GpGraphics* g, GpImage* image, INT x, INT y, INT w, INT h);
Status GdipDrawImageRectRect(GpGraphics* g, GpImage* image, REAL dx, REAL dy, REAL dw, REAL dh, REAL sx,
                             REAL sy, REAL sw, REAL sh, GpUnit unit, const GpImageAttributes* attrs,
                             void* callback, void* data);
Status GdipDrawImageRectRectI(GpGraphics* g, GpImage* image, INT dx, INT dy, INT dw, INT dh, INT sx, INT sy,
                              INT sw, INT sh, GpUnit unit, const GpImageAttributes* attrs, void* callback,
                              void* data);
