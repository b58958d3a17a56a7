// Skin images: pixel preparation, frame analysis, the shared renderer, drawing, hit tests and
// the stream format.

#include "runtime/controls/VUX.SkinImage.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/win/AtomicFile.h"
#include "runtime/foundation/VUX.Threading.h"

#include <algorithm>
#include <cstring>
#include <mutex>

ZOLV_CLASS_IMPL(TVUXSkinImage)

TVUXSkinImageCompatibilityMode SkinImageDefaultCompatibilityMode = icmDraw;
// Indexed by a TVUXSkinImageStretch value, so the entries must follow the order of that
// enumeration; the next table is the way back. Drawing indexes without a check, which is why
// LoadFromStream refuses stretch bytes above mbsCenter.
const TVUXStretchMode StretchModeToBmp32[3] = {smStretch, smTile, smCenter};
const TVUXSkinImageStretch Bmp32ToStretchMode[3] = {mbsStretch, mbsTile, mbsCenter};
const TVUXSkinImageTilePointMode TileModeMap[2] = {tpmHorizontal, tpmVertical};

namespace {

// Eight characters without a closing zero, compared with memcmp. Four bytes of version follow,
// which makes the 12 bytes read first.
constexpr char kMagic[8] = {'R', 'U', 'K', 'I', 'M', 'G', '3', '2'};
// Streams with this mark count the stretch mode from one and carry no frame states.
constexpr char kOldMagic[8] = {'V', 'i', 'n', 'd', 'l', 'I', 'm', 'g'};
// The last field, hHeight, starts at 54 and takes 4 bytes: 54 + 4 = 58. A new field changes this
// size and with it the format.
constexpr std::size_t kHeaderDataSize = 58;
// Streams come from skin packages: sides and geometry values beyond these are refused.
constexpr Integer kMaxImageSide = 16384;
// 1,048,576, applied by InRange in both directions.
constexpr Integer kMaxGeometryValue = 1 << 20;

// Margins and tile parts come from skin files: what lies beyond the frame is cut off, so that a
// picture of a few pixels cannot ask for parts millions of pixels wide.
TRect FitMargins(const TRect& m, Integer fw, Integer fh) {
    TRect r;
    r.Left = std::clamp(m.Left, 0, fw);
    // The left and top margins win: in a frame 10 wide, margins of 8 and 5 become 8 and 2. As Left
    // is at most fw, the upper bound cannot drop below 0, which std::clamp requires.
    r.Right = std::clamp(m.Right, 0, fw - r.Left);
    r.Top = std::clamp(m.Top, 0, fh);
    r.Bottom = std::clamp(m.Bottom, 0, fh - r.Top);
    return r;
}
// Positions are cut first, then each length to what is left behind its position: with a length of
// 10, a tile at 7 of length 5 is cut to 3.
TVUXSkinImageTilePoint FitTilePoint(const TVUXSkinImageTilePoint& t, Integer length) {
    TVUXSkinImageTilePoint r;
    r.Tile1Position = std::clamp(t.Tile1Position, 0, length);
    r.Tile1Length = std::clamp(t.Tile1Length, 0, length - r.Tile1Position);
    r.Tile2Position = std::clamp(t.Tile2Position, 0, length);
    r.Tile2Length = std::clamp(t.Tile2Length, 0, length - r.Tile2Position);
    return r;
}

// ---- The shared renderer ----

class SkinRenderer {
public:
    Byte Alpha = 255;
    TRect TargetRect;
    HDC TargetDC = nullptr;
    // AC_SRC_ALPHA expects colours already multiplied by their alpha; CheckBitmapBits brings the
    // pixels into that form.
    BLENDFUNCTION BlendFunction{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Set whenever pixels may have been changed directly in memory. The next Begin then flushes
    // pending GDI work once before it uses the bitmap.
    bool NeedFlush = true;
    // Held from Begin to End, because all images share this one MemoryDC and the target fields.
    TVUXCriticalSection Lock;
    HDC MemoryDC = nullptr;
    HGDIOBJ OldBitmap = nullptr;
    // Chosen by MainDraw when the frame is fully opaque and the alpha is 255: a plain copy then
    // gives the same picture as blending.
    bool Opaque = false;

    ~SkinRenderer() {
        if (MemoryDC) DeleteDC(MemoryDC);
    }

    // Returns with the lock held, so every Begin needs its End; RenderScope pairs them.
    void Begin(HDC dc, const TRect& r, Byte alpha, HBITMAP bits, bool opaque) {
        Lock.Enter();
        Alpha = alpha;
        TargetRect = r;
        TargetDC = dc;
        BlendFunction.SourceConstantAlpha = alpha;
        if (NeedFlush) {
            GdiFlush();
            NeedFlush = false;
        }
        // Made at the first draw and kept for later ones until the renderer is deleted.
        if (!MemoryDC) MemoryDC = CreateCompatibleDC(nullptr);
        OldBitmap = SelectObject(MemoryDC, bits);
        Opaque = opaque;
    }

    void End() {
        // A bitmap cannot be deleted while it is selected into a device context, so the image's
        // bitmap is taken out after each draw.
        SelectObject(MemoryDC, OldBitmap);
        OldBitmap = nullptr;
        TargetDC = nullptr;
        Lock.Leave();
    }

    // AlphaBlend scales by itself when the two rectangles differ in size.
    void Blend(const TRect& d, const TRect& s) {
        AlphaBlend(TargetDC, d.Left, d.Top, acRectWidth(d), acRectHeight(d), MemoryDC, s.Left, s.Top,
                   acRectWidth(s), acRectHeight(s), BlendFunction);
    }

    void DrawPart(const TRect& d, const TRect& s, TVUXSkinImageStretch mode) {
        // Also keeps sw and sh above zero for the tile count below.
        if (acRectIsEmpty(d) || acRectIsEmpty(s)) return;
        if (Opaque) return acStretchDraw(TargetDC, MemoryDC, d, s, StretchModeToBmp32[mode]);
        // Only tiling needs the loop; the other modes become one scaled blend.
        if (mode != mbsTile) return Blend(d, s);
        const int saved = SaveDC(TargetDC);
        // The last column and row may reach past the part. In a part 25 wide with tiles of 10, a
        // third tile covers 20 to 30 and is cut off at 25.
        IntersectClipRect(TargetDC, d.Left, d.Top, d.Right, d.Bottom);
        const Integer sw = acRectWidth(s), sh = acRectHeight(s);
        const Integer cols = acCalcPatternCount(acRectWidth(d), sw),
                      rows = acCalcPatternCount(acRectHeight(d), sh);
        for (Integer row = 0; row < rows; ++row)
            for (Integer col = 0; col < cols; ++col) {
                const Integer x = d.Left + col * sw, y = d.Top + row * sh;
                Blend(TRect(x, y, x + sw, y + sh), s);
            }
        RestoreDC(TargetDC, saved);
    }
};

// Guards the pointer and the count only; drawing is guarded by the renderer's own Lock.
std::mutex gSkinRendererLock;
SkinRenderer* gSkinRenderer = nullptr;
// One reference for each living TVUXSkinImage, taken in its constructor and given back in its
// destructor.
int gSkinRendererRefs = 0;

void AcquireRenderer() {
    std::lock_guard<std::mutex> g(gSkinRendererLock);
    if (gSkinRendererRefs++ == 0) gSkinRenderer = new SkinRenderer;
}
void ReleaseRenderer() {
    std::lock_guard<std::mutex> g(gSkinRendererLock);
    // The last image to go takes the renderer and its device context along; a later image makes a
    // new one.
    if (--gSkinRendererRefs == 0) {
        delete gSkinRenderer;
        gSkinRenderer = nullptr;
    }
}
// There is no null check: call it only while at least one image exists, as the image methods do.
SkinRenderer& R() {
    return *gSkinRenderer;
}

// Ends a renderer draw also on failure.
struct RenderScope {
    RenderScope(HDC dc, const TRect& r, Byte alpha, HBITMAP bits, bool opaque) {
        R().Begin(dc, r, alpha, bits, opaque);
    }
    ~RenderScope() { R().End(); }
};

// Little-endian header fields.
Integer GetI32(const Byte* p) {
    return Integer(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                   std::uint32_t(p[3]) << 24);
}
void PutI32(Byte* p, Integer v) {
    const auto u = std::uint32_t(v);
    p[0] = Byte(u);
    p[1] = Byte(u >> 8);
    p[2] = Byte(u >> 16);
    p[3] = Byte(u >> 24);
}
// Order on disk: left, top, right, bottom. The tile point travels in the same shape, as position
// and length of the first tile, then of the second.
TRect GetRect(const Byte* p) {
    return {GetI32(p), GetI32(p + 4), GetI32(p + 8), GetI32(p + 12)};
}
void PutRect(Byte* p, const TRect& r) {
    PutI32(p, r.Left);
    PutI32(p + 4, r.Top);
    PutI32(p + 8, r.Right);
    PutI32(p + 12, r.Bottom);
}

// Header data offsets (after the 12 bytes of magic and version).
enum : std::size_t {
    // The fields are packed without padding: the frame count covers bytes 6 to 9 and the hit test
    // mask 11 to 14. That is why they are read by offset and not through a struct.
    hPixelSize = 0,
    hPremultiplied = 4,
    hHasAlpha = 5,
    hFrameCount = 6,
    hHitTestMode = 10,
    hHitTestMask = 11,
    hLayout = 15,
    hMargins = 16,
    hStretch = 32,
    hTilePoint = 33,
    hTileMode = 49,
    hWidth = 50,
    hHeight = 54
};

[[noreturn]] void BadStream() {
    throw EVUXSkinImageException(u"Invalid skin image stream");
}

bool InRange(Integer v) {
    return v >= -kMaxGeometryValue && v <= kMaxGeometryValue;
}
bool InRange(const TRect& r) {
    return InRange(r.Left) && InRange(r.Top) && InRange(r.Right) && InRange(r.Bottom);
}

// Swaps the two axes; done twice it gives the original again, which SplitTileParts uses to go
// there and back.
TRect Transposed(const TRect& r) {
    return {r.Top, r.Left, r.Bottom, r.Right};
}

// Linear mapping of a point from part d into part s.
void MapLinear(const TRect& d, const TRect& s, Integer& x, Integer& y) {
    // With d from 0 to 100 and s from 20 to 70, x = 50 gives 50 * 50 / 100 + 20 = 45. MulDiv
    // rounds to the nearest, so x = 99 gives 70, just outside s; HitTest checks the result against
    // the frame for that reason. d must not be empty.
    x = MulDiv(x - d.Left, acRectWidth(s), acRectWidth(d)) + s.Left;
    y = MulDiv(y - d.Top, acRectHeight(s), acRectHeight(d)) + s.Top;
}

} // namespace

TVUXSkinImageBitsState TVUXSkinImageAnalyzer::Flags::State() const {
    // Pixels of alpha 0 next to pixels of 255 also count as semi-transparent. With only zeros, or
    // no pixels at all, the state is sibsNull.
    if (between || (zero && full)) return sibsSemiTransparent;
    if (full) return sibsOpaque;
    return sibsNull;
}

// Adds to the flags it is given instead of starting afresh, so a frame can be fed in row by row.
// The loop ends as soon as further pixels cannot change the outcome.
void TVUXSkinImageAnalyzer::Analyze(const TRGBQuad* p, Integer count, Flags& f) {
    for (Integer i = 0; i < count && !f.Decided(); ++i) {
        const Byte a = p[i].rgbReserved;
        if (a == 0)
            f.zero = true;
        else if (a == 255)
            f.full = true;
        else
            f.between = true;
    }
}

TVUXSkinImageBitsState TVUXSkinImageAnalyzer::Analyze(const TRGBQuad* p, Integer count) {
    Flags f;
    Analyze(p, count, f);
    return f.State();
}

// ---- Lifetime ----

TVUXSkinImage::TVUXSkinImage(TVUXSkinImageCompatibilityMode mode) {
    if (mode == icmDefault) mode = SkinImageDefaultCompatibilityMode;
    // The global default may itself be icmDefault, in which case icmDraw is used;
    // compatibilityMode_ thus holds a definite mode.
    compatibilityMode_ = mode == icmDefault ? icmDraw : mode;
    // Balanced by ReleaseRenderer in the destructor. The other constructor delegates to this one,
    // so the reference is taken once.
    AcquireRenderer();
}
TVUXSkinImage::TVUXSkinImage(std::function<void(TVUXSkinImage*)> onChange,
                             TVUXSkinImageCompatibilityMode mode)
    : TVUXSkinImage(mode) {
    OnChange = std::move(onChange);
}
TVUXSkinImage::~TVUXSkinImage() {
    FreeBits();
    ReleaseRenderer();
}

// Changed runs at the end of nested updates too: it raises the serial and drops the frame states,
// but OnChange waits until the count is back at 0.
void TVUXSkinImage::EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
    Changed();
}

// The serial is what TVUXSkinImageCache compares to notice that its drawn frame is out of date.
// The frame states are worked out again when next asked for.
void TVUXSkinImage::Changed() {
    ++serial_;
    R().NeedFlush = true;
    framesInfoValid_ = false;
    if (updateCount_ == 0 && OnChange) OnChange(this);
}

void TVUXSkinImage::Clear() {
    if (GetEmpty()) return;
    ClearData();
    Changed();
}

// Works without a notification, unlike Clear; the loaders call it inside an update. With both
// sides at 0, ReallocBits only frees.
void TVUXSkinImage::ClearData() {
    width_ = height_ = 0;
    bitsPrepared_ = alphaKnown_ = framesInfoValid_ = false;
    ReallocBits();
}

// Negative sides become 0, which makes the image empty. The flags for prepared pixels and known
// alpha are not touched: ScaleBy depends on that, other callers set them themselves.
void TVUXSkinImage::InitializeBitmap(Integer width, Integer height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    ReallocBits();
}

void TVUXSkinImage::FreeBits() {
    originalBits_.clear();
    originalBits_.shrink_to_fit();
    // bits_ points into memory that belongs to the bitmap handle, so both are dropped together.
    if (bitsHandle_) DeleteObject(bitsHandle_);
    bitsHandle_ = nullptr;
    bits_ = nullptr;
}

void TVUXSkinImage::ReallocBits() {
    FreeBits();
    // Reset before the early return and the throw, so the count agrees with the freed pixels in
    // either case.
    pixelCount_ = 0;
    if (width_ <= 0 || height_ <= 0) return;
    BITMAPINFO info{};
    acFillBitmapInfoHeader(info.bmiHeader, width_, height_);
    void* bits = nullptr;
    bitsHandle_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitsHandle_ || !bits) {
        // Kept for the message, as the members are set to 0 before the throw to leave a consistent
        // empty image.
        const Integer w = width_, h = height_;
        if (bitsHandle_) DeleteObject(bitsHandle_);
        bitsHandle_ = nullptr;
        width_ = height_ = 0;
        throw EVUXSkinImageException(u"Cannot create image handle (%d x %d)", {w, h});
    }
    bits_ = static_cast<TRGBQuad*>(bits);
    pixelCount_ = width_ * height_;
    // Whether originalBits_ holds anything is how the other methods tell that the image can be
    // edited.
    if (compatibilityMode_ == icmDrawAndEdit) originalBits_.assign(std::size_t(pixelCount_), NullRGBQuad);
}

// ---- Properties ----

void TVUXSkinImage::SetLayout(TVUXSkinImageLayout v) {
    if (v == layout_) return;
    layout_ = v;
    Changed();
}
void TVUXSkinImage::SetFrameCount(Integer v) {
    // The limit depends on layout and size, so both must be set before the count; Assign and
    // LoadFromStream keep that order. The lower bound of 1 matters because GetFrameWidth and
    // GetFrameHeight divide by the count.
    const Integer limit = (layout_ == mbslHorizontal ? width_ : height_) + 1;
    v = std::clamp(v, 1, std::max(1, limit));
    if (v == frameCount_) return;
    frameCount_ = v;
    Changed();
}
void TVUXSkinImage::SetMargins(const TRect& v) {
    if (v == margins_) return;
    margins_ = v;
    Changed();
}
void TVUXSkinImage::SetStretchMode(TVUXSkinImageStretch v) {
    if (v == stretchMode_) return;
    stretchMode_ = v;
    Changed();
}
void TVUXSkinImage::SetTilePoint(const TVUXSkinImageTilePoint& v) {
    if (v.Compare(tilePoint_)) return;
    tilePoint_ = v;
    Changed();
}
void TVUXSkinImage::SetTilePointMode(TVUXSkinImageTilePointMode v) {
    if (v == tilePointMode_) return;
    tilePointMode_ = v;
    Changed();
}
void TVUXSkinImage::SetContentOffsets(const TRect& v) {
    if (v == contentOffsets_) return;
    contentOffsets_ = v;
    Changed();
}

// The division drops the remainder: 100 pixels in 3 frames give frames of 33, and the last column
// belongs to none.
Integer TVUXSkinImage::GetFrameWidth() const {
    return layout_ == mbslVertical ? width_ : width_ / frameCount_;
}
Integer TVUXSkinImage::GetFrameHeight() const {
    return layout_ == mbslVertical ? height_ / frameCount_ : height_;
}

TRect TVUXSkinImage::GetFrameRect(Integer index) const {
    CheckFrameIndex(index);
    if (layout_ == mbslHorizontal) {
        const Integer fw = GetFrameWidth();
        return {index * fw, 0, index * fw + fw, height_};
    }
    const Integer fh = GetFrameHeight();
    return {0, index * fh, width_, index * fh + fh};
}

// Changes the caller's index in place: anything out of range becomes the first frame. GetFrameInfo
// is stricter and throws.
void TVUXSkinImage::CheckFrameIndex(Integer& index) const {
    if (index < 0 || index >= frameCount_) index = 0;
}

TVUXSkinImageBitsState TVUXSkinImage::GetFrameInfo(Integer index) {
    if (!framesInfoValid_) CheckFramesInfo();
    if (index < 0 || std::size_t(index) >= framesInfo_.size())
        throw EVUXSkinImageException(u"Invalid FrameInfo Index");
    return framesInfo_[std::size_t(index)];
}

bool TVUXSkinImage::GetHasAlpha() {
    CheckBitmapBits();
    return hasAlpha_;
}

bool TVUXSkinImage::GetPixel(Integer x, Integer y, TRGBQuad& pixel) {
    CheckBitmapBits();
    // Computed in 64 bits so that a far-off y cannot overflow. x is checked separately, since in
    // an image 10 wide the point (-1, 1) would give index 9, the end of the row above. The pixel
    // returned is the prepared one, with its colours multiplied by alpha.
    const Int64 i = Int64(y) * width_ + x;
    if (x < 0 || x >= width_ || i < 0 || i >= pixelCount_) return false;
    pixel = bits_[i];
    return true;
}

// ---- Preparation and analysis ----

void TVUXSkinImage::CheckBitmapBits() {
    // Runs once for each set of pixels, when they are first needed. A second run would multiply
    // the colours by their alpha again and darken them.
    if (bitsPrepared_) return;
    bitsPrepared_ = true;
    if (!alphaKnown_) {
        // Only a real mix counts as alpha. Pixels that are all 0, as from bitmaps without an alpha
        // channel, or all 255 go to the branch that looks for the transparent colour.
        hasAlpha_ = TVUXSkinImageAnalyzer::Analyze(bits_, pixelCount_) == sibsSemiTransparent;
        alphaKnown_ = true;
    }
    const bool edit = !originalBits_.empty();
    if (hasAlpha_) {
        // Copied before the multiplication, which loses colour precision that editing and
        // SaveToBitmap need.
        if (edit) std::copy_n(bits_, pixelCount_, originalBits_.begin());
        PixelPreMultify(bits_, pixelCount_);
    } else {
        for (Integer i = 0; i < pixelCount_; ++i) {
            // A pixel of the transparent colour becomes all zero and the others fully opaque; a
            // single such pixel is enough to make the image one with alpha.
            if (PixelFilterIsTransparent(bits_[i])) {
                bits_[i] = NullRGBQuad;
                hasAlpha_ = true;
            } else {
                bits_[i].rgbReserved = 255;
            }
        }
        // Here the copy comes last, so the originals already carry the alpha just found.
        if (edit) std::copy_n(bits_, pixelCount_, originalBits_.begin());
    }
    // The pixels were written directly in memory, so the next draw has to flush first.
    if (gSkinRenderer) R().NeedFlush = true;
}

void TVUXSkinImage::CheckFramesInfo() {
    CheckBitmapBits();
    framesInfo_.assign(std::size_t(frameCount_), sibsNull);
    for (Integer i = 0; i < frameCount_; ++i) {
        // Without alpha every pixel is 255, so no frame needs scanning.
        if (!hasAlpha_) {
            framesInfo_[std::size_t(i)] = sibsOpaque;
            continue;
        }
        const TRect f = GetFrameRect(i);
        // A frame without area keeps sibsNull, and MainDraw skips it.
        if (acRectIsEmpty(f)) continue;
        TVUXSkinImageAnalyzer::Flags flags;
        for (Integer y = f.Top; y < f.Bottom && !flags.Decided(); ++y)
            TVUXSkinImageAnalyzer::Analyze(bits_ + std::size_t(y) * width_ + f.Left, acRectWidth(f), flags);
        framesInfo_[std::size_t(i)] = flags.State();
    }
    framesInfoValid_ = true;
}

// A stream with premultiplied pixels no longer holds the original colours, so an image meant for
// editing cannot be built from it. Empty images pass.
void TVUXSkinImage::CheckForCompatibility(const Byte* header) {
    if (compatibilityMode_ == icmDrawAndEdit && GetI32(header + hPixelSize) > 0 && header[hPremultiplied])
        throw EVUXSkinImageException(u"OriginalBits not found in this file");
}

void TVUXSkinImage::CheckForOriginalBits() const {
    if (!GetEmpty() && originalBits_.empty()) throw EVUXSkinImageException(u"FOriginalBits = nil");
}

// ---- Drawing ----

void TVUXSkinImage::SplitTileParts(const TRect& q0, const TVUXSkinImageTilePoint& tp,
                                   TVUXSkinImageTilePointMode mode, Integer fw, TRect parts[5]) {
    // The split is written for the horizontal case only; a vertical one is turned on its side here
    // and turned back at the end.
    const bool vertical = mode == tpmVertical;
    const TRect q = vertical ? Transposed(q0) : q0;
    TRect p0 = q, p4 = q;
    // The outer parts keep their size from the frame. With a frame of 100, tiles at 20 and 70 of
    // length 10 each, and a target from 0 to 200, p0 is 0 to 20 and p4 starts at 200 + 70 + 10 -
    // 100 = 180.
    p0.Right = q.Left + tp.Tile1Position;
    p4.Left = q.Right + tp.Tile2Position + tp.Tile2Length - fw;
    // Width of the piece between the tiles, 70 - 20 - 10 = 40 in that example. With two tiles it
    // is centred between 30 and 170, so it covers 80 to 120 and each tile gets 60 pixels. Without
    // a first tile it sticks to p0, without a second one to p4, and the remaining tile takes all
    // the spare room.
    const Integer c = tp.Tile2Position - tp.Tile1Position - tp.Tile1Length;
    TRect p2(p0.Right, q.Top, p4.Left, q.Bottom);
    if (tp.Tile1Length <= 0)
        p2.Right = p0.Right + c;
    else if (tp.Tile2Length > 0)
        p2 = acRectCenter(TRect(p0.Right + tp.Tile1Length, q.Top, p4.Left - tp.Tile2Length, q.Bottom), c,
                          acRectHeight(q));
    else
        p2.Left = p4.Left - c;
    const TRect p1(p0.Right, q.Top, p2.Left, q.Bottom), p3(p2.Right, q.Top, p4.Left, q.Bottom);
    const TRect all[5] = {p0, p1, p2, p3, p4};
    for (int i = 0; i < 5; ++i)
        parts[i] = vertical ? Transposed(all[i]) : all[i];
}

void TVUXSkinImage::MainDraw(HDC dc, const TRect& r, Integer frameIndex, Byte alpha) {
    if (GetEmpty() || acRectIsEmpty(r)) return;
    const RECT rr = ToRECT(r);
    // Saves the analysis and the blending when nothing of the rectangle would show.
    if (!RectVisible(dc, &rr)) return;
    CheckFrameIndex(frameIndex);
    // Also prepares the pixels, so it must come before the bitmap is drawn. The index was
    // corrected just before, since GetFrameInfo throws on a bad one.
    const TVUXSkinImageBitsState state = GetFrameInfo(frameIndex);
    const TRect f = GetFrameRect(frameIndex);
    if (state == sibsNull) return;
    RenderScope scope(dc, r, alpha, bitsHandle_, state == sibsOpaque && alpha == 255);
    if (tilePoint_.IsEmpty()) {
        const TRect margins = FitMargins(margins_, acRectWidth(f), acRectHeight(f));
        // At the frame's own size the nine zones would add up to the same picture, so one part is
        // enough.
        if (acMarginIsEmpty(margins) || acRectIsEqualSizes(r, f)) return R().DrawPart(r, f, stretchMode_);
        TVUXBitmapMarginZones dz, sz;
        const TVUXStretchMode mode = StretchModeToBmp32[stretchMode_];
        // Target and frame are cut by the same margins, so zone z of one is drawn from zone z of
        // the other.
        acMarginCalculateRects(r, margins, f, dz, mode);
        acMarginCalculateRects(f, margins, f, sz, mode);
        for (int z = 0; z < 9; ++z) {
            // Fixed zones keep their size: drawn as a plain (stretch-free) part.
            R().DrawPart(dz[z], sz[z],
                         acMarginIsZoneFixed(TVUXBitmapMarginZone(z), mode) ? mbsStretch : stretchMode_);
        }
        return;
    }
    // Length of the frame along the axis on which the tiles lie.
    const Integer fl = tilePointMode_ == tpmVertical ? acRectHeight(f) : acRectWidth(f);
    const TVUXSkinImageTilePoint tile = FitTilePoint(tilePoint_, fl);
    TRect dp[5], sp[5];
    SplitTileParts(r, tile, tilePointMode_, fl, dp);
    SplitTileParts(f, tile, tilePointMode_, fl, sp);
    // Parts 1 and 3 are the tiles and follow the stretch mode; the other three have the same
    // length in target and frame.
    for (int i = 0; i < 5; ++i)
        R().DrawPart(dp[i], sp[i], (i == 1 || i == 3) ? stretchMode_ : mbsStretch);
}

void TVUXSkinImage::Draw(HDC dc, const TRect& r, Integer frameIndex, Byte alpha) {
    MainDraw(dc, r, frameIndex, alpha);
}

void TVUXSkinImage::Draw(HDC dc, const TRect& r, Integer frameIndex, bool enabled, Byte alpha) {
    if (enabled) return MainDraw(dc, r, frameIndex, alpha);
    if (GetEmpty() || acRectIsEmpty(r)) return;
    TVUXAlphaLayer layer(r);
    if (layer.GetEmpty()) return;
    // Drawn at full alpha; the caller's alpha is applied once, when the layer is blended onto dc.
    MainDraw(layer.Handle(), layer.GetClientRect(), frameIndex, 255);
    layer.MakeDisabled();
    layer.DrawAlphaBlend(dc, r, alpha);
}

void TVUXSkinImage::Draw(HDC dc, const TRect& r, Integer fromFrame, Integer toFrame, Byte progress) {
    if (GetEmpty() || acRectIsEmpty(r)) return;
    TVUXAlphaLayer from(r), to(r);
    if (from.GetEmpty() || to.GetEmpty()) return;
    MainDraw(from.Handle(), from.GetClientRect(), fromFrame, 255);
    MainDraw(to.Handle(), to.GetClientRect(), toFrame, 255);
    // The layers' pixels are read directly below, so the drawing must have reached memory first.
    GdiFlush();
    TRGBQuad* a = from.Colors();
    const TRGBQuad* b = to.Colors();
    // The weights add up to 255 while the shift divides by 256. For progress 128, values of 200
    // and 100 give (200 * 127 + 100 * 128) >> 8 = 149. At 255 the sum would turn 255 into 254, so
    // the last step copies the target frame exactly.
    const unsigned p = progress, q = 255 - p;
    for (Integer i = 0, n = from.GetPixels(); i < n; ++i) {
        if (p == 255) {
            a[i] = b[i];
            continue;
        }
        a[i].rgbBlue = Byte((a[i].rgbBlue * q + b[i].rgbBlue * p) >> 8);
        a[i].rgbGreen = Byte((a[i].rgbGreen * q + b[i].rgbGreen * p) >> 8);
        a[i].rgbRed = Byte((a[i].rgbRed * q + b[i].rgbRed * p) >> 8);
        a[i].rgbReserved = Byte((a[i].rgbReserved * q + b[i].rgbReserved * p) >> 8);
    }
    from.DrawAlphaBlend(dc, r.TopLeft());
}

void TVUXSkinImage::DrawClipped(HDC dc, const TRect& clipRect, const TRect& r, Integer frameIndex,
                                Byte alpha) {
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clipRect.Left, clipRect.Top, clipRect.Right, clipRect.Bottom);
    // Gives the caller's clipping back even if drawing throws.
    const rtl::ScopeExit cleanUp([&] { RestoreDC(dc, saved); });
    MainDraw(dc, r, frameIndex, alpha);
}

void TVUXSkinImage::ChangeHue(Integer hue, Integer intensity) {
    if (hue == 0) return;
    // Hue is scaled from 255 and intensity from 100 to fractions: 51 and 50 are passed on as 0.2
    // and 0.5.
    for (Integer i = 0; i < pixelCount_; ++i)
        PixelFilterChangeHue(bits_[i], hue / 255.0f, intensity / 100.0f);
    Changed();
}

void TVUXSkinImage::ScaleBy(Integer factor) {
    if (factor <= 1 || GetEmpty()) return;
    // Dividing the limit avoids an overflow that multiplying the side could cause. With factor 3
    // the longest side allowed is 5461; a larger image is left as it is.
    if (width_ > kMaxImageSide / factor || height_ > kMaxImageSide / factor) return;
    const Integer w = width_, h = height_;
    // Both pixel sets are copied, because InitializeBitmap frees them.
    const std::vector<TRGBQuad> bits(bits_, bits_ + pixelCount_);
    const std::vector<TRGBQuad> original = originalBits_;
    const rtl::UpdateScope update(*this);
    // The pixels keep their state (prepared or not, the alpha found): only their number grows.
    InitializeBitmap(w * factor, h * factor);
    // Each pixel becomes a block of factor by factor: with factor 2, columns 6 and 7 both read
    // column 3. No colours are mixed, so prepared pixels stay valid.
    auto enlarge = [&](const std::vector<TRGBQuad>& from, TRGBQuad* to) {
        for (Integer y = 0; y < height_; ++y)
            for (Integer x = 0; x < width_; ++x)
                to[std::size_t(y) * width_ + x] = from[std::size_t(y / factor) * w + x / factor];
    };
    enlarge(bits, bits_);
    if (!original.empty() && !originalBits_.empty()) enlarge(original, originalBits_.data());
    auto scaled = [factor](const TRect& r) {
        return TRect(r.Left * factor, r.Top * factor, r.Right * factor, r.Bottom * factor);
    };
    // Margins, offsets and tile points are in pixels and must grow along. Each setter may report a
    // change; the update scope above turns these into one OnChange at the end.
    SetMargins(scaled(margins_));
    SetContentOffsets(scaled(contentOffsets_));
    SetTilePoint({tilePoint_.Tile1Position * factor, tilePoint_.Tile1Length * factor,
                  tilePoint_.Tile2Position * factor, tilePoint_.Tile2Length * factor});
}

// ---- Hit tests ----

bool TVUXSkinImage::MapPoint(const TRect& r, const TRect& f, Integer& x, Integer& y) const {
    const TPoint p(x, y);
    // Repeats the split used by MainDraw, so that a point is looked up in the part of the frame
    // drawn there. A change to one of them needs the same change in the other.
    if (!tilePoint_.IsEmpty()) {
        const Integer fl = tilePointMode_ == tpmVertical ? acRectHeight(f) : acRectWidth(f);
        const TVUXSkinImageTilePoint tile = FitTilePoint(tilePoint_, fl);
        TRect dp[5], sp[5];
        SplitTileParts(r, tile, tilePointMode_, fl, dp);
        SplitTileParts(f, tile, tilePointMode_, fl, sp);
        for (int i = 0; i < 5; ++i)
            if (acPointInRect(dp[i], p)) return MapLinear(dp[i], sp[i], x, y), true;
        return false;
    }
    const TRect margins = FitMargins(margins_, acRectWidth(f), acRectHeight(f));
    if (acMarginIsEmpty(margins)) return MapLinear(r, f, x, y), true;
    TVUXBitmapMarginZones dz, sz;
    acMarginCalculateRects(r, margins, f, dz, StretchModeToBmp32[stretchMode_]);
    acMarginCalculateRects(f, margins, f, sz, StretchModeToBmp32[stretchMode_]);
    for (int z = 0; z < 9; ++z)
        if (acPointInRect(dz[z], p)) return MapLinear(dz[z], sz[z], x, y), true;
    return false;
}

bool TVUXSkinImage::HitTest(const TRect& r, Integer x, Integer y) {
    if (HitTestMode == htmOpaque) return true;
    if (HitTestMode == htmTransparent) return false;
    // An image without pixels counts as hit over its whole area.
    if (GetEmpty()) return true;
    const TRect f = GetFrameRect(HitTestMaskFrameIndex);
    if (acRectIsEmpty(r)) return false;
    if (!MapPoint(r, f, x, y)) return false;
    TRGBQuad px;
    // From alpha 128 upwards a pixel counts as solid. The frame test comes first, as rounding in
    // MapLinear can land in the neighbouring frame.
    return acPointInRect(f, TPoint(x, y)) && GetPixel(x, y, px) && px.rgbReserved >= 128;
}

bool TVUXSkinImage::HitTestMaskIsOpaque() {
    CheckBitmapBits();
    const TRect f = GetFrameRect(HitTestMaskFrameIndex);
    // Uses the same limit of 128 as HitTest and stops at the first pixel below it. A frame without
    // area gives true.
    for (Integer y = f.Top; y < f.Bottom; ++y)
        for (Integer x = f.Left; x < f.Right; ++x)
            if (bits_[std::size_t(y) * width_ + x].rgbReserved < 128) return false;
    return true;
}

// ---- Copying ----

void TVUXSkinImage::Assign(TPersistent* source) {
    auto* other = dynamic_cast<TVUXSkinImage*>(source);
    if (!other) return;
    const rtl::UpdateScope update(*this);
    ClearData();
    // Throws if this image is for editing and the source has no original pixels; this image has
    // been emptied by then.
    if (compatibilityMode_ == icmDrawAndEdit) other->CheckForOriginalBits();
    InitializeBitmap(other->width_, other->height_);
    if (pixelCount_ > 0) {
        std::copy_n(other->bits_, pixelCount_, bits_);
        if (!originalBits_.empty() && !other->originalBits_.empty()) originalBits_ = other->originalBits_;
    }
    // Taken over together with the pixels; prepared pixels would otherwise be multiplied by their
    // alpha a second time.
    bitsPrepared_ = other->bitsPrepared_;
    hasAlpha_ = other->hasAlpha_;
    alphaKnown_ = other->alphaKnown_;
    compatibilityMode_ = other->compatibilityMode_;
    // The buffers were allocated under this image's former mode. If it was draw-only and now
    // becomes editable, the original pixels are still missing and are copied here.
    if (compatibilityMode_ == icmDrawAndEdit && originalBits_.empty() && pixelCount_ > 0)
        originalBits_ = other->originalBits_;
    HitTestMode = other->HitTestMode;
    HitTestMaskFrameIndex = other->HitTestMaskFrameIndex;
    // The layout comes before the frame count, whose limit depends on it. OnChange is not copied.
    SetLayout(other->layout_);
    SetMargins(other->margins_);
    SetStretchMode(other->stretchMode_);
    SetTilePoint(other->tilePoint_);
    SetTilePointMode(other->tilePointMode_);
    SetContentOffsets(other->contentOffsets_);
    SetFrameCount(other->frameCount_);
}

// ---- Streams ----

void TVUXSkinImage::LoadFromStream(TStream& stream) {
    const rtl::UpdateScope update(*this);
    try {
        Clear();
        Byte head[12];
        // A stream too short or of an unknown kind leaves the image empty without an exception;
        // only a damaged stream of our own format throws.
        if (stream.Read(head, 12) != 12) return;
        const Integer version = GetI32(head + 8);
        const bool current = std::memcmp(head, kMagic, 8) == 0 && version == 1;
        const bool older = std::memcmp(head, kOldMagic, 8) == 0 && version == 1;
        if (!current && !older) {
            if (head[0] == 'B' && head[1] == 'M') {
                // The bitmap loader needs the file from its first byte, so the 12 bytes already
                // read are given back.
                stream.Seek(-12, soCurrent);
                LoadFromBitmapStream(stream);
            }
            return;
        }
        Byte h[kHeaderDataSize];
        if (stream.Read(h, Int64(kHeaderDataSize)) != Int64(kHeaderDataSize)) BadStream();
        // Maps 1, 2, 3 to 0, 1, 2; a 0 stays 0.
        if (older) h[hStretch] = h[hStretch] > 0 ? Byte(h[hStretch] - 1) : 0;
        CheckForCompatibility(h);

        // Everything the stream says is checked before anything is allocated.
        const Integer w = GetI32(h + hWidth), hh = GetI32(h + hHeight);
        const Integer pixelSize = GetI32(h + hPixelSize);
        if (w < 0 || hh < 0 || w > kMaxImageSide || hh > kMaxImageSide) BadStream();
        // At the largest size, 16384 by 16384, this gives 1,073,741,824 bytes, which still fits
        // the signed 32-bit size field.
        const Int64 expected = Int64(w) * Int64(hh) * 4;
        if (Int64(pixelSize) != expected) BadStream();
        // The pixels must really be in the stream, so that a short one with a large size in its
        // header allocates nothing.
        if (expected > stream.Size() - stream.Position()) BadStream();
        if (h[hHitTestMode] > htmTransparent || h[hLayout] > mbslVertical || h[hStretch] > mbsCenter ||
            h[hTileMode] > tpmVertical || h[hPremultiplied] > 1 || h[hHasAlpha] > 1)
            BadStream();
        // Tile values may be negative here, as FitTilePoint cuts them when drawing; negative
        // margins are refused.
        const TRect margins = GetRect(h + hMargins), tile = GetRect(h + hTilePoint);
        if (!InRange(margins) || !InRange(tile) || margins.Left < 0 || margins.Top < 0 || margins.Right < 0 ||
            margins.Bottom < 0)
            BadStream();

        InitializeBitmap(w, hh);
        if (expected > 0) stream.ReadBuffer(bits_, expected);
        // Needs the new size and layout in place before the frame count is limited by them.
        SetLayout(TVUXSkinImageLayout(h[hLayout]));
        SetFrameCount(GetI32(h + hFrameCount));
        SetTilePoint({tile.Left, tile.Top, tile.Right, tile.Bottom});
        SetTilePointMode(TVUXSkinImageTilePointMode(h[hTileMode]));
        SetMargins(margins);
        HitTestMaskFrameIndex = GetI32(h + hHitTestMask);
        HitTestMode = TVUXSkinImageHitTestMode(h[hHitTestMode]);
        // The header's word replaces the analysis: with alphaKnown_ set, CheckBitmapBits does not
        // look for alpha again, and premultiplied pixels are used as they are.
        hasAlpha_ = h[hHasAlpha] != 0;
        bitsPrepared_ = h[hPremultiplied] != 0;
        SetStretchMode(TVUXSkinImageStretch(h[hStretch]));
        alphaKnown_ = true;
        if (current) {
            // One byte for each frame, counted after SetFrameCount has limited the number.
            if (Int64(frameCount_) > stream.Size() - stream.Position()) BadStream();
            framesInfo_.assign(std::size_t(frameCount_), sibsNull);
            stream.ReadBuffer(framesInfo_.data(), frameCount_);
            // Bytes above the known states are lowered to sibsSemiTransparent, which draws
            // correctly for any pixels.
            for (auto& s : framesInfo_)
                s = TVUXSkinImageBitsState(std::min<Byte>(s, sibsSemiTransparent));
            framesInfoValid_ = true;
        }
        Byte offsets[16];
        // The offsets close the stream and may be missing; they are then all 0.
        contentOffsets_ = stream.Read(offsets, 16) == 16 ? GetRect(offsets) : TRect();
    } catch (const EReadError&) {
        // Whatever fails, no half-loaded image is left behind. Read errors are reported as an
        // invalid stream, others go on unchanged.
        ClearData();
        BadStream();
    } catch (...) {
        ClearData();
        throw;
    }
}

void TVUXSkinImage::SaveToStream(TStream& stream, TVUXSkinImageCompatibilityMode mode) {
    // The alpha flag and the pixels written below are right only after preparation.
    CheckBitmapBits();
    if (mode == icmDefault) mode = compatibilityMode_;
    if (mode == icmDrawAndEdit) CheckForOriginalBits();
    Byte head[12 + kHeaderDataSize] = {};
    std::memcpy(head, kMagic, 8);
    PutI32(head + 8, 1);
    Byte* h = head + 12;
    PutI32(h + hPixelSize, pixelCount_ * 4);
    // Draw mode writes the multiplied pixels, edit mode the originals, and this byte tells the
    // reader which. A file saved for drawing cannot be loaded for editing later, see
    // CheckForCompatibility.
    h[hPremultiplied] = mode == icmDraw ? 1 : 0;
    h[hHasAlpha] = hasAlpha_ ? 1 : 0;
    PutI32(h + hFrameCount, frameCount_);
    h[hHitTestMode] = HitTestMode;
    PutI32(h + hHitTestMask, HitTestMaskFrameIndex);
    h[hLayout] = layout_;
    PutRect(h + hMargins, margins_);
    h[hStretch] = stretchMode_;
    PutRect(h + hTilePoint, {tilePoint_.Tile1Position, tilePoint_.Tile1Length, tilePoint_.Tile2Position,
                             tilePoint_.Tile2Length});
    h[hTileMode] = tilePointMode_;
    PutI32(h + hWidth, width_);
    PutI32(h + hHeight, height_);
    stream.WriteBuffer(head, sizeof(head));
    if (pixelCount_ > 0)
        stream.WriteBuffer(mode == icmDrawAndEdit ? originalBits_.data() : bits_, Int64(pixelCount_) * 4);
    // Brings the states up to date, so that exactly one byte per frame is written.
    CheckFramesInfo();
    stream.WriteBuffer(framesInfo_.data(), Int64(framesInfo_.size()));
    Byte offsets[16];
    PutRect(offsets, contentOffsets_);
    stream.WriteBuffer(offsets, 16);
}

bool TVUXSkinImage::SaveToFile(const UnicodeString& fileName, TVUXSkinImageCompatibilityMode mode) {
    // The whole stream is built in memory first, so an exception from SaveToStream comes before
    // the file is touched.
    TBytesStream bytes;
    SaveToStream(bytes, mode);
    win::AtomicFileWriter out(fileName);
    return out.IsOpen() && out.Write(bytes.Bytes().data(), bytes.Bytes().size()) && out.Commit();
}

void TVUXSkinImage::LoadFromBitmap(const TVUXBitmap& bitmap) {
    const rtl::UpdateScope update(*this);
    ClearData();
    InitializeBitmap(bitmap.Width(), bitmap.Height());
    if (pixelCount_ > 0) {
        // Read as a 32-bit top-down DIB: pixels of smaller formats arrive with alpha 0.
        BITMAPINFO info{};
        acFillBitmapInfoHeader(info.bmiHeader, width_, height_);
        const TVUXScreenCanvasScope screen;
        GetDIBits(screen.Handle(), bitmap.Handle(), 0, UINT(height_), bits_, &info, DIB_RGB_COLORS);
        // Provisional: CheckBitmapBits writes the originals again once the alpha is known.
        if (!originalBits_.empty()) std::copy_n(bits_, pixelCount_, originalBits_.begin());
    }
}

void TVUXSkinImage::LoadFromBitmapStream(TStream& stream) {
    TVUXBitmap bitmap;
    if (bitmap.LoadFromStream(stream))
        LoadFromBitmap(bitmap);
    else
        Clear();
}

bool TVUXSkinImage::LoadFromBitmapResource(HINSTANCE module, const UnicodeString& resourceName) {
    try {
        TResourceStream rs(module, resourceName, RT_BITMAP);
        TMemoryStream file;
        // A bitmap resource lacks the file header that the stream loader expects, so one is put in
        // front.
        acBitmapFileFromDib(rs, file);
        LoadFromBitmapStream(file);
        // False for a bitmap that could not be read as well as for a missing resource.
        return !GetEmpty();
    } catch (const EResNotFound&) {
        return false;
    }
}

void TVUXSkinImage::LoadFromBitmapFile(const UnicodeString& fileName) {
    try {
        TFileStream fs(fileName, fmOpenRead | fmShareDenyNone);
        LoadFromBitmapStream(fs);
    } catch (const EStreamError&) {
        // A file that cannot be opened leaves the image empty instead of throwing.
        Clear();
    }
}

void TVUXSkinImage::SaveToBitmap(TVUXBitmap& bitmap) {
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(width_, height_);
    if (GetEmpty()) return;
    CheckBitmapBits();
    // Throws for a draw-only image, whose colours exist only multiplied by alpha.
    CheckForOriginalBits();
    TRGBColors colors(originalBits_.begin(), originalBits_.end());
    acSetBitmapBits(bitmap, colors);
    // Without alpha the fourth byte says nothing, so the bitmap is reduced to 24 bits.
    if (!hasAlpha_) bitmap.SetPixelFormat(pf24bit);
}

bool TVUXSkinImage::SaveToBitmapFile(const UnicodeString& fileName) {
    TVUXBitmap bitmap;
    SaveToBitmap(bitmap);
    return bitmap.SaveToFile(fileName);
}

// ---- Cache of a drawn frame ----

TVUXSkinImageCache::TVUXSkinImageCache() = default;
TVUXSkinImageCache::~TVUXSkinImageCache() = default;

void TVUXSkinImageCache::Clear() {
    layer_.reset();
    image_ = nullptr;
    frame_ = -1;
}

bool TVUXSkinImageCache::Prepare(TVUXSkinImage& image, const TRect& r, Integer frameIndex) {
    if (image.GetEmpty() || acRectIsEmpty(r)) return false;
    // Redrawn when the image, its serial, the frame or the size differs. The position is not
    // compared, so moving the rectangle reuses the layer.
    if (!layer_ || image_ != &image || serial_ != image.Serial() || frame_ != frameIndex ||
        layer_->Width() != acRectWidth(r) || layer_->Height() != acRectHeight(r)) {
        if (!layer_) layer_ = std::make_unique<TVUXAlphaLayer>(acRectWidth(r), acRectHeight(r));
        layer_->Resize(r);
        // The old content has to go first, as the frame is blended over what is there.
        layer_->Reset();
        // The cast selects the overload with an alpha and not the one with the enabled flag. The
        // layer is kept at full alpha, so one layer serves every alpha that Draw is given.
        image.Draw(layer_->Handle(), layer_->GetClientRect(), frameIndex, Byte(255));
        image_ = &image;
        serial_ = image.Serial();
        frame_ = frameIndex;
    }
    return !layer_->GetEmpty();
}

void TVUXSkinImageCache::Draw(TVUXSkinImage& image, HDC dc, const TRect& r, Integer frameIndex, Byte alpha) {
    const RECT rr = ToRECT(r);
    if (!RectVisible(dc, &rr) || !Prepare(image, r, frameIndex)) return;
    if (alpha == 255)
        layer_->DrawAlphaBlend(dc, r.TopLeft());
    else
        layer_->DrawAlphaBlend(dc, r, alpha);
}

void TVUXSkinImageCache::DrawClipped(TVUXSkinImage& image, HDC dc, const TRect& clip, const TRect& r,
                                     Integer frameIndex, Byte alpha) {
    // The overlap is computed here and the layer still holds all of r, so a changing clip does not
    // cause a new drawing. With r starting at 10 and the clip at 25, copying starts at 15 in the
    // layer.
    const TRect d(std::max(clip.Left, r.Left), std::max(clip.Top, r.Top), std::min(clip.Right, r.Right),
                  std::min(clip.Bottom, r.Bottom));
    if (d.Right <= d.Left || d.Bottom <= d.Top) return;
    const RECT dr = ToRECT(d);
    if (!RectVisible(dc, &dr) || !Prepare(image, r, frameIndex)) return;
    const BLENDFUNCTION bf{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    AlphaBlend(dc, d.Left, d.Top, d.Width(), d.Height(), layer_->Handle(), d.Left - r.Left, d.Top - r.Top,
               d.Width(), d.Height(), bf);
}
