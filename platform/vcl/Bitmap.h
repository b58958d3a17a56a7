#pragma once
// Pictures: TGraphic, the DIB-backed TBitmap, TIcon and TPicture, the holder that picks the
// class by file extension or signature.
//
// A TBitmap is always a DIB section, top-down, so ScanLine(y) is row y from the top and the
// pixels can be written directly (call Modified after). Stored pixel formats are 1, 24 and 32
// bits; pfDevice is 32 bits and the other formats are kept as 24 bits. 32-bit pixels are
// blue, green, red, alpha; AlphaFormat says how alpha is meant when the bitmap is drawn.
//
// Threading: main-thread objects; a bitmap's canvas may be locked for a worker (Canvas.h).

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/ControlTypes.h"

#include <memory>

class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};
class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};
class EOutOfResources : public EOutOfMemory {
public:
    using EOutOfMemory::EOutOfMemory;
};

class TGraphic : public TPersistent {
    ZOLV_CLASS(TGraphic, TPersistent)
public:
    virtual bool Empty() const = 0;
    virtual Integer Width() const = 0;
    virtual Integer Height() const = 0;
    virtual void SetWidth(Integer w) { SetSize(w, Height()); }
    virtual void SetHeight(Integer h) { SetSize(Width(), h); }
    virtual void SetSize(Integer w, Integer h) = 0;
    virtual bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool value);
    // Raise EInvalidGraphic for data that is not a picture of the class.
    virtual void LoadFromStream(TStream* stream) = 0;
    virtual void SaveToStream(TStream* stream) = 0;
    void LoadFromFile(const UnicodeString& fileName);
    // Written whole to a temporary file first, then renamed over the old one.
    void SaveToFile(const UnicodeString& fileName);
    virtual bool SupportsPartialTransparency() const { return false; }

    // Draws the picture stretched into r (the canvas calls this).
    virtual void Draw(TCanvas* canvas, const TRect& r) = 0;
    // Draws with a constant opacity; the base draws into a copy of the target and blends it.
    virtual void DrawTransparent(TCanvas* canvas, const TRect& r, Byte opacity);

    bool Modified() const { return modified_; }
    void SetModified(bool value);
    TNotifyEvent OnChange;

protected:
    virtual void Changed(TObject* sender);

private:
    bool transparent_ = false;
    bool modified_ = false;
};
using TGraphicClass = TClass;

enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };
enum TTransparentMode { tmAuto, tmFixed };
enum TBitmapHandleType { bmDIB, bmDDB };

class TBitmap : public TGraphic {
    ZOLV_CLASS(TBitmap, TGraphic)
public:
    TBitmap();
    TBitmap(Integer width, Integer height, TPixelFormat format = pf32bit);
    ~TBitmap() override;
    void Assign(TPersistent* source) override;

    bool Empty() const override { return !handle_; }
    Integer Width() const override { return width_; }
    Integer Height() const override { return height_; }
    // New pixels are zero; the old ones are kept where the sizes overlap.
    void SetSize(Integer w, Integer h) override;

    HBITMAP Handle() const { return handle_; }
    // Takes the bitmap over (its pixels are copied into a DIB when it is not one).
    void SetHandle(HBITMAP bmp);
    // Gives the bitmap away; the object is empty afterwards.
    HBITMAP ReleaseHandle();
    TBitmapHandleType HandleType() const { return bmDIB; }
    void SetHandleType(TBitmapHandleType) {}
    TPixelFormat PixelFormat() const { return format_; }
    // Converts the pixels (24 to 32 bits gives alpha 0).
    void SetPixelFormat(TPixelFormat format);
    bool Monochrome() const { return format_ == pf1bit; }
    void SetMonochrome(bool value) { SetPixelFormat(value ? pf1bit : pf24bit); }
    TAlphaFormat AlphaFormat() const { return alphaFormat_; }
    // To and from afPremultiplied the 32-bit pixels are multiplied or divided by their alpha.
    void SetAlphaFormat(TAlphaFormat value);
    // Row y from the top; null when y is outside the bitmap.
    void* ScanLine(Integer y) const;
    Integer Stride() const { return stride_; }

    // The bitmap's own canvas over a memory DC holding it.
    TCanvas* Canvas();
    bool HandleAllocated() const { return handle_ != nullptr; }

    // tmAuto: the colour of the bottom-left pixel.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color);
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode mode);
    bool SupportsPartialTransparency() const override;

    // BMP files of any depth (read through the imaging codecs), written as 24 or 32 bits.
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;
    // A BITMAP resource (stored without the file header).
    void LoadFromResourceName(HINSTANCE instance, const UnicodeString& name);
    void LoadFromResourceID(HINSTANCE instance, Integer id);

    void Dormant() {}
    void FreeImage() {}
    void Draw(TCanvas* canvas, const TRect& r) override;

protected:
    void Changed(TObject* sender) override;

private:
    friend class TBitmapCanvas;
    void Allocate(Integer w, Integer h, TPixelFormat format, bool keep);
    HDC MemoryDC();
    void FreeDC();
    void LoadFromDIB(const Byte* data, std::size_t size, bool hasFileHeader);

    HBITMAP handle_ = nullptr;
    Byte* bits_ = nullptr;
    Integer width_ = 0, height_ = 0, stride_ = 0;
    TPixelFormat format_ = pfDevice;
    TAlphaFormat alphaFormat_ = afIgnored;
    TTransparentMode transparentMode_ = tmAuto;
    TColor transparentColor_ = clDefault;
    HDC dc_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    std::unique_ptr<TCanvas> canvas_;
};

class TIcon : public TGraphic {
    ZOLV_CLASS(TIcon, TGraphic)
public:
    TIcon() = default;
    ~TIcon() override;
    void Assign(TPersistent* source) override;

    bool Empty() const override { return !handle_; }
    Integer Width() const override { return width_; }
    Integer Height() const override { return height_; }
    // The size of the image taken from a file with several (the one closest to it).
    void SetSize(Integer w, Integer h) override;

    HICON Handle() const { return handle_; }
    // Takes the icon over.
    void SetHandle(HICON icon);
    HICON ReleaseHandle();

    // ICO files: the entry closest to the requested size (else the largest), BMP or PNG coded.
    void LoadFromStream(TStream* stream) override;
    // One 32-bit entry.
    void SaveToStream(TStream* stream) override;
    // An ICON resource (the icon file as it was built in).
    void LoadFromResourceName(HINSTANCE instance, const UnicodeString& name);
    void LoadFromResourceID(HINSTANCE instance, Integer id);
    bool SupportsPartialTransparency() const override { return true; }
    void Draw(TCanvas* canvas, const TRect& r) override;

private:
    void Measure();
    HICON handle_ = nullptr;
    Integer width_ = 0, height_ = 0;
    Integer requestedWidth_ = 0, requestedHeight_ = 0;
};

class TPicture : public TPersistent {
    ZOLV_CLASS(TPicture, TPersistent)
public:
    TPicture();
    ~TPicture() override;
    void Assign(TPersistent* source) override;

    TGraphic* Graphic() const { return graphic_.get(); }
    // Keeps a copy of the graphic (a new object of its class assigned from it); null clears.
    void SetGraphic(TGraphic* graphic);
    // The graphic as a bitmap (an empty one replaces another kind).
    TBitmap* Bitmap();
    TIcon* Icon();
    Integer Width() const { return graphic_ ? graphic_->Width() : 0; }
    Integer Height() const { return graphic_ ? graphic_->Height() : 0; }

    // The class by the file's extension (EInvalidGraphic "Unknown picture file extension (.x)").
    void LoadFromFile(const UnicodeString& fileName);
    void SaveToFile(const UnicodeString& fileName);
    // The class by the data's signature (EInvalidGraphic when none knows it).
    void LoadFromStream(TStream* stream);
    void SaveToStream(TStream* stream);

    // Further picture kinds (extension without the dot, ignoring case). The signature test may be
    // null (then only files of the extension load).
    using TSignatureTest = bool (*)(const Byte* head, std::size_t size);
    static void RegisterFileFormat(const UnicodeString& extension, const UnicodeString& description,
                                   TGraphicClass graphicClass, TSignatureTest signature = nullptr);
    static void UnregisterGraphicClass(TGraphicClass graphicClass);

    TNotifyEvent OnChange;

private:
    void Changed(TObject* sender);
    void Replace(std::unique_ptr<TGraphic> graphic);
    std::unique_ptr<TGraphic> graphic_;
};
