#pragma once
// Image lists: images of one size kept as 32-bit premultiplied pixels, whatever their source
// (a masked or colour-keyed bitmap becomes alpha 0 where it was transparent). Drawing blends the
// image onto the canvas; disabled images are drawn grey. Controls that show a list register a
// change link and hear of every change.
//
// Threading: main-thread objects.

#include "platform/comctl/ImageListStyles.h" // DoDraw's styles, the image lists'
#include "platform/rtl/Component.h"
#include "platform/vcl/Bitmap.h"

#include <cstdint>
#include <vector>

class TCustomImageList;

// Ties a control to an image list: the list tells the link on every change, the link takes
// itself out of the list when it goes.
class TChangeLink : public TObject {
    ZOLV_CLASS(TChangeLink, TObject)
public:
    TChangeLink() = default;
    ~TChangeLink() override;
    TCustomImageList* Sender() const { return sender_; }
    void SetSender(TCustomImageList* sender) { sender_ = sender; }
    virtual void Change();
    TNotifyEvent OnChange;

private:
    TCustomImageList* sender_ = nullptr;
};

enum TColorDepth { cdDeviceDependent, cd4Bit, cd8Bit, cd16Bit, cd24Bit, cd32Bit };
enum TDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };
enum TImageType { itImage, itMask };

class TCustomImageList : public TComponent {
    ZOLV_CLASS(TCustomImageList, TComponent)
public:
    explicit TCustomImageList(TComponent* owner);
    TCustomImageList(Integer width, Integer height);
    ~TCustomImageList() override;
    void Assign(TPersistent* source) override;

    Integer Width() const { return width_; }
    Integer Height() const { return height_; }
    // Changing the size clears the list.
    void SetWidth(Integer w) { SetSize(w, height_); }
    void SetHeight(Integer h) { SetSize(width_, h); }
    void SetSize(Integer w, Integer h);
    Integer Count() const { return Integer(images_.size()); }
    TColorDepth ColorDepth() const { return colorDepth_; }
    void SetColorDepth(TColorDepth depth);
    bool Masked() const { return masked_; }
    void SetMasked(bool value);
    TColor BkColor() const { return bkColor_; }
    void SetBkColor(TColor c);
    TColor BlendColor() const { return blendColor_; }
    void SetBlendColor(TColor c) { blendColor_ = c; }
    TDrawingStyle DrawingStyle() const { return drawingStyle_; }
    void SetDrawingStyle(TDrawingStyle s);
    TImageType ImageType() const { return imageType_; }
    void SetImageType(TImageType t) { imageType_ = t; }
    Integer AllocBy() const { return allocBy_; }
    void SetAllocBy(Integer n) { allocBy_ = n; }

    // A bitmap wider than Width adds one image per Width-wide strip; the index of the first
    // added, -1 when nothing was. A 32-bit bitmap with alpha keeps it; otherwise the mask's set
    // (white) pixels are transparent.
    Integer Add(TBitmap* image, TBitmap* mask);
    // The colour's pixels are transparent (clDefault: the bottom-left pixel's colour).
    Integer AddMasked(TBitmap* image, TColor maskColor);
    Integer AddIcon(TIcon* icon);
    void AddImages(TCustomImageList* list);
    void Insert(Integer index, TBitmap* image, TBitmap* mask);
    void InsertIcon(Integer index, TIcon* icon);
    void Replace(Integer index, TBitmap* image, TBitmap* mask);
    void ReplaceIcon(Integer index, TIcon* icon);
    void Delete(Integer index);
    void Move(Integer curIndex, Integer newIndex);
    void Clear();

    void Draw(TCanvas* canvas, Integer x, Integer y, Integer index, bool enabled = true);
    void Draw(TCanvas* canvas, Integer x, Integer y, Integer index, TDrawingStyle style, TImageType type,
              bool enabled = true);
    // The image as a 32-bit bitmap with premultiplied alpha; false for an index out of range.
    bool GetBitmap(Integer index, TBitmap* image);
    bool GetIcon(Integer index, TIcon* icon);
    // The premultiplied pixels of an image (Width x Height, top row first); empty out of range.
    const std::vector<std::uint32_t>& Pixels(Integer index) const;

    void BeginUpdate();
    void EndUpdate();
    void RegisterChanges(TChangeLink* link);
    void UnRegisterChanges(TChangeLink* link);
    TNotifyEvent OnChange;

protected:
    virtual void Change();
    // Draws one image; descendants that draw differently override it.
    virtual void DoDraw(Integer index, TCanvas* canvas, Integer x, Integer y, UINT style, bool enabled);
    void CheckIndex(Integer index) const;

private:
    using Image = std::vector<std::uint32_t>;
    std::vector<Image> Cut(TBitmap* image, TBitmap* mask, bool keyed, TColor key) const;
    void InsertImages(Integer index, std::vector<Image> images);

    Integer width_ = 16, height_ = 16;
    TColorDepth colorDepth_ = cd24Bit;
    bool masked_ = true;
    TColor bkColor_ = clNone;
    TColor blendColor_ = clNone;
    TDrawingStyle drawingStyle_ = dsNormal;
    TImageType imageType_ = itImage;
    Integer allocBy_ = 4;
    std::vector<Image> images_;
    std::vector<TChangeLink*> links_;
    Integer updateCount_ = 0;
    bool changed_ = false;
};

class TImageList : public TCustomImageList {
    ZOLV_CLASS(TImageList, TCustomImageList)
public:
    using TCustomImageList::TCustomImageList;
};
