#pragma once
// Album art as a drawable image. A picture travels as the encoded bytes a tag or file holds
// (TNUQImageContainer, NUQ.Images.Container.h) and is decoded into a TNUQImage, over the control
// library's imaging wrapper, only where it is shown or resized. Decoding leaves the image empty
// for a truncated or corrupt picture.
//
// Threading: TNUQImage belongs to the thread that draws it.

#include "platform/rtl/Resources.h"
#include "runtime/audioinfo/NUQ.Images.Container.h"
#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/controls/VUX.Geometry.h"

#include <memory>

// The control library's format code: BMP, PNG, GIF, JPEG in that order.
TNUQImageFormat NUQImageFormatFromGdiplus(TVUXGdiplusImageFormat format);

struct INUQImage : IUnknown {
    ZOLV_INTERFACE(INUQImage, "{4E555149-4D47-4302-9B41-7D2E6C0F5A22}")
    virtual ComPtr<INUQImage> Clone() = 0;
    virtual void Draw(HDC dc, const TRect& r, TVUXFitMode fitMode, TVUXStretchMode stretchMode,
                      TVUXGdiplusInterpolationMode interpolation) = 0;
    virtual bool LoadFromStream(TStream* stream) = 0;
    virtual bool SaveToStream(TStream* stream, TNUQImageFormat format) = 0;
    virtual TNUQImageFormat GetFormat() = 0;
    virtual TSize GetSize() = 0;
    virtual void SetSize(const TSize& size) = 0;
};

class TNUQImage : public TInterfacedObject, public INUQImage {
    ZOLV_CLASS(TNUQImage, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, INUQImage)
public:
    TNUQImage();
    explicit TNUQImage(const TVUXBitmap& bitmap);
    explicit TNUQImage(const UnicodeString& fileName);
    explicit TNUQImage(TStream* stream);
    TNUQImage(HINSTANCE instance, const UnicodeString& resourceName);
    // Takes ownership.
    explicit TNUQImage(std::unique_ptr<TVUXGdiplusImage> image);
    ~TNUQImage() override;

    ComPtr<INUQImage> Clone() override;
    void Draw(HDC dc, const TRect& r, TVUXFitMode fitMode, TVUXStretchMode stretchMode,
              TVUXGdiplusInterpolationMode interpolation) override;
    // False for an undecodable picture, which leaves the image and its format as they were.
    bool LoadFromStream(TStream* stream) override;
    // False for ifUnknown or an empty image.
    bool SaveToStream(TStream* stream, TNUQImageFormat format) override;
    TNUQImageFormat GetFormat() override { return format_; }
    TSize GetSize() override;
    // Resamples with high-quality bicubic interpolation.
    void SetSize(const TSize& size) override;

    TVUXGdiplusImage& Image() { return *image_; }

protected:
    void ImageChanged();

private:
    std::unique_ptr<TVUXGdiplusImage> image_;
    TNUQImageFormat format_ = ifUnknown;
};
