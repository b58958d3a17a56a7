#pragma once
// TVUXSkinImage: the picture of every skinned control. A 32-bit image that is a strip of equally
// sized frames, drawn into any rectangle by nine-zone margins or a five-part tile split,
// stretched, tiled or centred, with a constant alpha, disabled, or as a cross-fade between two
// frames; hit tests by alpha, hue change, and its own stream format ("RUKIMG32", the older
// "VindlImg", BMP import).
//
// Threading: an image is used by one thread at a time. All images share one renderer (a memory
// DC) whose lock is held from the start to the end of every draw, so images may be drawn from
// several threads.

#include "platform/rtl/Persistent.h"
#include "platform/rtl/SysUtils.h"
#include "runtime/controls/VUX.Graphics.h"

#include <functional>
#include <memory>
#include <vector>

enum TVUXSkinImageCompatibilityMode : Byte { icmDraw, icmDrawAndEdit, icmDefault };
enum TVUXSkinImageLayout : Byte { mbslHorizontal, mbslVertical };
enum TVUXSkinImageStretch : Byte { mbsStretch, mbsTile, mbsCenter };
enum TVUXSkinImageHitTestMode : Byte { htmOpaque, htmMask, htmTransparent };
enum TVUXSkinImageBitsState : Byte { sibsNull, sibsOpaque, sibsSemiTransparent };
enum TVUXSkinImageTilePointMode : Byte { tpmHorizontal, tpmVertical };

struct TVUXSkinImageTilePoint {
    Integer Tile1Position = 0;
    Integer Tile1Length = 0;
    Integer Tile2Position = 0;
    Integer Tile2Length = 0;
    bool IsEmpty() const { return Tile1Length == 0 && Tile2Length == 0; }
    bool Compare(const TVUXSkinImageTilePoint& o) const {
        return Tile1Position == o.Tile1Position && Tile1Length == o.Tile1Length &&
               Tile2Position == o.Tile2Position && Tile2Length == o.Tile2Length;
    }
};

extern TVUXSkinImageCompatibilityMode SkinImageDefaultCompatibilityMode;
extern const TVUXStretchMode StretchModeToBmp32[3];
extern const TVUXSkinImageStretch Bmp32ToStretchMode[3];
extern const TVUXSkinImageTilePointMode TileModeMap[2];

class EVUXSkinImageException : public Exception {
public:
    using Exception::Exception;
};

// Which pixels of a run are transparent.
class TVUXSkinImageAnalyzer {
public:
    struct Flags {
        bool zero = false, full = false, between = false;
        bool Decided() const { return between || (zero && full); }
        TVUXSkinImageBitsState State() const;
    };
    static void Analyze(const TRGBQuad* pixels, Integer count, Flags& flags);
    static TVUXSkinImageBitsState Analyze(const TRGBQuad* pixels, Integer count);
};

class TVUXSkinImage : public TPersistent {
    ZOLV_CLASS(TVUXSkinImage, TPersistent)
public:
    TVUXSkinImageHitTestMode HitTestMode = htmOpaque;
    Integer HitTestMaskFrameIndex = 0;
    std::function<void(TVUXSkinImage*)> OnChange;

    explicit TVUXSkinImage(TVUXSkinImageCompatibilityMode mode = icmDefault);
    TVUXSkinImage(std::function<void(TVUXSkinImage*)> onChange, TVUXSkinImageCompatibilityMode mode);
    ~TVUXSkinImage() override;
    TVUXSkinImage(const TVUXSkinImage&) = delete;
    TVUXSkinImage& operator=(const TVUXSkinImage&) = delete;

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    void Changed();
    // Counts the changes: what a picture drawn from it earlier was drawn from.
    Cardinal Serial() const { return serial_; }
    void Clear();
    void ClearData();
    void InitializeBitmap(Integer width, Integer height);
    void Assign(TPersistent* source) override;
    void Assign(const TVUXBitmap& bitmap) { LoadFromBitmap(bitmap); }

    TVUXSkinImageCompatibilityMode CompatibilityMode() const { return compatibilityMode_; }
    TVUXSkinImageLayout Layout() const { return layout_; }
    void SetLayout(TVUXSkinImageLayout v);
    Integer FrameCount() const { return frameCount_; }
    void SetFrameCount(Integer v);
    const TRect& Margins() const { return margins_; }
    void SetMargins(const TRect& v);
    TVUXSkinImageStretch StretchMode() const { return stretchMode_; }
    void SetStretchMode(TVUXSkinImageStretch v);
    const TVUXSkinImageTilePoint& TilePoint() const { return tilePoint_; }
    void SetTilePoint(const TVUXSkinImageTilePoint& v);
    TVUXSkinImageTilePointMode TilePointMode() const { return tilePointMode_; }
    void SetTilePointMode(TVUXSkinImageTilePointMode v);
    const TRect& ContentOffsets() const { return contentOffsets_; }
    void SetContentOffsets(const TRect& v);

    Integer Width() const { return width_; }
    Integer Height() const { return height_; }
    Integer PixelCount() const { return pixelCount_; }
    // The pixels (premultiplied once prepared when the image has alpha).
    TRGBQuad* Bits() const { return bits_; }
    bool BitsPrepared() const { return bitsPrepared_; }
    bool GetEmpty() const { return pixelCount_ == 0; }
    TRect GetClientRect() const { return {0, 0, width_, height_}; }
    Integer GetFrameWidth() const;
    Integer GetFrameHeight() const;
    TSize GetFrameSize() const { return {GetFrameWidth(), GetFrameHeight()}; }
    TRect GetFrameRect(Integer index) const;
    // Raises for an index outside the frame states.
    TVUXSkinImageBitsState GetFrameInfo(Integer index);
    bool GetHasAlpha();
    bool GetPixel(Integer x, Integer y, TRGBQuad& pixel);

    void Draw(HDC dc, const TRect& r, Integer frameIndex = 0, Byte alpha = 255);
    void Draw(HDC dc, const TRect& r, Integer frameIndex, bool enabled, Byte alpha);
    void Draw(HDC dc, const TRect& r, Integer fromFrameIndex, Integer toFrameIndex, Byte progress);
    void DrawClipped(HDC dc, const TRect& clipRect, const TRect& r, Integer frameIndex, Byte alpha);
    void ChangeHue(Integer hue, Integer intensity);
    // Enlarges the picture by a whole factor, each pixel becoming factor x factor pixels, with
    // its margins, tile points and content offsets: what stands in for a picture drawn for a
    // skin laid out at that scale when the skin has none. A result wider or higher than a
    // stream may be is refused (the image stays as it was).
    void ScaleBy(Integer factor);

    bool HitTest(const TRect& r, Integer x, Integer y);
    bool HitTestMaskIsOpaque();

    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream, TVUXSkinImageCompatibilityMode mode = icmDefault);
    // Replaces the file atomically; false when it cannot be written.
    bool SaveToFile(const UnicodeString& fileName, TVUXSkinImageCompatibilityMode mode = icmDefault);
    void LoadFromBitmap(const TVUXBitmap& bitmap);
    virtual void LoadFromBitmapStream(TStream& stream);
    bool LoadFromBitmapResource(HINSTANCE module, const UnicodeString& resourceName);
    void LoadFromBitmapFile(const UnicodeString& fileName);
    void SaveToBitmap(TVUXBitmap& bitmap);
    bool SaveToBitmapFile(const UnicodeString& fileName);

    // The five-part split of q along the tile direction (used by drawing and hit tests).
    static void SplitTileParts(const TRect& q, const TVUXSkinImageTilePoint& tp,
                               TVUXSkinImageTilePointMode mode, Integer frameLength, TRect parts[5]);

protected:
    virtual void CheckForCompatibility(const Byte* headerData);
    void CheckForOriginalBits() const;
    void CheckBitmapBits();
    void CheckFramesInfo();
    void CheckFrameIndex(Integer& index) const;

private:
    void ReallocBits();
    void FreeBits();
    void MainDraw(HDC dc, const TRect& r, Integer frameIndex, Byte alpha);
    bool MapPoint(const TRect& r, const TRect& f, Integer& x, Integer& y) const;

    TRGBQuad* bits_ = nullptr;
    HBITMAP bitsHandle_ = nullptr;
    std::vector<TRGBQuad> originalBits_;
    bool alphaKnown_ = false;
    Integer pixelCount_ = 0;
    bool bitsPrepared_ = false;
    TVUXSkinImageCompatibilityMode compatibilityMode_ = icmDraw;
    TRect contentOffsets_;
    Integer frameCount_ = 1;
    std::vector<TVUXSkinImageBitsState> framesInfo_;
    bool framesInfoValid_ = false;
    bool hasAlpha_ = false;
    Integer height_ = 0;
    TVUXSkinImageLayout layout_ = mbslHorizontal;
    TRect margins_;
    TVUXSkinImageStretch stretchMode_ = mbsStretch;
    TVUXSkinImageTilePoint tilePoint_;
    TVUXSkinImageTilePointMode tilePointMode_ = tpmHorizontal;
    Integer updateCount_ = 0;
    Cardinal serial_ = 0;
    Integer width_ = 0;
};

// One frame of a skin picture drawn at one size and kept, for a control that draws the same frame
// at the same size again and again (the animated ones, many times a second): a plain blend of the
// kept picture instead of a stretch each time. Drawn anew when the picture changed (its serial),
// or the frame or size asked for is another.
class TVUXSkinImageCache {
public:
    TVUXSkinImageCache();
    ~TVUXSkinImageCache();
    TVUXSkinImageCache(const TVUXSkinImageCache&) = delete;
    TVUXSkinImageCache& operator=(const TVUXSkinImageCache&) = delete;
    // As image.Draw(dc, r, frameIndex, alpha).
    void Draw(TVUXSkinImage& image, HDC dc, const TRect& r, Integer frameIndex, Byte alpha = 255);
    // As image.DrawClipped(dc, clip, r, frameIndex, alpha): only the part inside clip.
    void DrawClipped(TVUXSkinImage& image, HDC dc, const TRect& clip, const TRect& r, Integer frameIndex,
                     Byte alpha = 255);
    void Clear();

private:
    bool Prepare(TVUXSkinImage& image, const TRect& r, Integer frameIndex);

    std::unique_ptr<TVUXAlphaLayer> layer_;
    const TVUXSkinImage* image_ = nullptr;
    Cardinal serial_ = 0;
    Integer frame_ = -1;
};
