// Image lists over premultiplied 32-bit images.

#include "platform/vcl/ImageList.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps a set of equally sized pictures as premultiplied pixel arrays, takes new ones from bitmaps
// and icons, and blends them onto canvases. Bitmaps pass through Cut, which turns a mask, a key
// colour or an alpha channel into premultiplied pixels; icons are drawn onto a layer first. Every
// stored array holds width_ x height_ pixels, which is why a size change drops them all. Edits to
// the pictures end in Change, which tells the registered links and then OnChange, or waits while
// an update is open. Drawing works on a temporary layer, so the stored pixels stay as they are.
std::uint32_t Premultiply(std::uint32_t p) {
    const unsigned a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    // Adding 127 before the division rounds to nearest: alpha 128 and channel 200 give (25600 +
    // 127) / 255 = 100.
    std::uint32_t out = a << 24;
    for (int s = 0; s < 24; s += 8)
        out |= ((((p >> s) & 0xFF) * a + 127) / 255) << s;
    return out;
}

// The colour of pixel (x, y) of a bitmap of any stored format, opaque.
std::uint32_t ReadPixel(const TBitmap& b, int x, int y) {
    const Byte* row = static_cast<const Byte*>(b.ScanLine(y));
    switch (b.PixelFormat()) {
    case pf1bit:
        // The leftmost pixel is the high bit: x = 10 reads byte 1 with mask 0x20. A set bit is
        // taken as white and a clear one as black; no colour table is consulted.
        return (row[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFFFF : 0xFF000000;
    case pf32bit: {
        // The stored alpha byte comes along here, so Cut overwrites it with 255 when the bitmap's
        // alpha does not count.
        std::uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        return v;
    }
    default:
        // Bytes lie blue, green, red. Any format other than the two above is read as three bytes a
        // pixel.
        return 0xFF000000 | row[x * 3] | (row[x * 3 + 1] << 8) | (std::uint32_t(row[x * 3 + 2]) << 16);
    }
}

} // namespace

ZOLV_CLASS_IMPL(TChangeLink)
ZOLV_CLASS_IMPL(TCustomImageList)
ZOLV_CLASS_IMPL(TImageList)

TChangeLink::~TChangeLink() {
    // The list still holds a raw pointer to this link; without this its next Change would call a
    // destroyed object.
    if (sender_) sender_->UnRegisterChanges(this);
}

void TChangeLink::Change() {
    if (OnChange) OnChange(sender_);
}

TCustomImageList::TCustomImageList(TComponent* owner) : TComponent(owner) {}

TCustomImageList::TCustomImageList(Integer width, Integer height) : TComponent(nullptr) {
    // Cut divides by the width, so neither dimension may drop below 1; SetSize clamps the same
    // way.
    width_ = std::max(1, width);
    height_ = std::max(1, height);
}

TCustomImageList::~TCustomImageList() {
    // Links may outlive the list. Clearing their sender keeps their destructors from calling back
    // into it.
    for (TChangeLink* l : links_)
        l->SetSender(nullptr);
}

// Copies the pictures with the settings they were made under and notifies once. Registered links,
// OnChange and the update count stay those of this list. A source that is no image list goes to
// the inherited method.
void TCustomImageList::Assign(TPersistent* source) {
    if (auto* l = dynamic_cast<TCustomImageList*>(source)) {
        width_ = l->width_;
        height_ = l->height_;
        colorDepth_ = l->colorDepth_;
        masked_ = l->masked_;
        bkColor_ = l->bkColor_;
        blendColor_ = l->blendColor_;
        drawingStyle_ = l->drawingStyle_;
        imageType_ = l->imageType_;
        images_ = l->images_;
        Change();
        return;
    }
    inherited::Assign(source);
}

void TCustomImageList::Change() {
    if (updateCount_ > 0) {
        // Only the fact of a change is kept, so several changes inside an update give one
        // notification when it ends.
        changed_ = true;
        return;
    }
    changed_ = false;
    // Handlers may register or unregister links while this runs. The loop walks a copy, and looks
    // each link up in the live list before the call, so one removed by an earlier handler is
    // skipped.
    const auto links = links_;
    for (TChangeLink* l : links)
        if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->Change();
    if (OnChange) OnChange(this);
}

void TCustomImageList::BeginUpdate() {
    ++updateCount_;
}
void TCustomImageList::EndUpdate() {
    // Updates nest: only the outermost end notifies, and only if something changed. A call without
    // a matching BeginUpdate is ignored.
    if (updateCount_ > 0 && --updateCount_ == 0 && changed_) Change();
}

void TCustomImageList::RegisterChanges(TChangeLink* link) {
    if (!link) return;
    link->SetSender(this);
    // Registering twice keeps one entry, so a link hears of each change once.
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}
void TCustomImageList::UnRegisterChanges(TChangeLink* link) {
    if (!link) return;
    std::erase(links_, link);
    // The link may meanwhile belong to another list; then its sender is left alone.
    if (link->Sender() == this) link->SetSender(nullptr);
}

void TCustomImageList::SetSize(Integer w, Integer h) {
    w = std::max(1, w);
    h = std::max(1, h);
    if (w == width_ && h == height_) return;
    width_ = w;
    height_ = h;
    // The stored pixels are indexed by the current width and height, so arrays of the old size
    // cannot stay.
    images_.clear();
    Change();
}

// Stored pictures are not converted. The depth matters to later calls of Cut, where cd32Bit makes
// a 32-bit bitmap keep its alpha even if its alpha format says to ignore it.
void TCustomImageList::SetColorDepth(TColorDepth depth) {
    if (depth == colorDepth_) return;
    colorDepth_ = depth;
    Change();
}
void TCustomImageList::SetMasked(bool value) {
    if (value == masked_) return;
    masked_ = value;
    Change();
}
void TCustomImageList::SetBkColor(TColor c) {
    if (c == bkColor_) return;
    bkColor_ = c;
    Change();
}
void TCustomImageList::SetDrawingStyle(TDrawingStyle s) {
    if (s == drawingStyle_) return;
    drawingStyle_ = s;
    Change();
}

void TCustomImageList::CheckIndex(Integer index) const {
    if (index < 0 || index >= Count()) throw EInvalidOperation(u"Invalid ImageList Index");
}

// Splits a bitmap into pictures of the list's size and works out each pixel's transparency from
// one source: the key colour if keyed, else the mask if given, else the bitmap's own alpha. A null
// or empty bitmap gives no pictures, which Add and AddMasked report as -1.
std::vector<TCustomImageList::Image> TCustomImageList::Cut(TBitmap* image, TBitmap* mask, bool keyed,
                                                           TColor key) const {
    std::vector<Image> out;
    if (!image || image->Empty()) return out;
    const bool alpha = image->PixelFormat() == pf32bit && !keyed && !mask &&
                       (image->AlphaFormat() != afIgnored || colorDepth_ == cd32Bit);
    const bool premultiplied = image->AlphaFormat() == afPremultiplied;
    const COLORREF keyRgb = keyed ? ColorToRGB(key == clDefault ? image->TransparentColor() : key) : 0;
    // With width_ 16, a bitmap 40 wide gives two pictures and its last 8 columns are dropped; one
    // 10 wide still gives a picture, with 6 transparent columns on the right.
    const int strips = std::max(1, image->Width() / width_);
    for (int s = 0; s < strips; ++s) {
        // Starting from zero leaves whatever the bitmap does not cover transparent. Rows beyond
        // height_ are cut off.
        Image img(std::size_t(width_) * height_, 0);
        for (int y = 0; y < std::min(height_, image->Height()); ++y)
            for (int x = 0; x < width_ && s * width_ + x < image->Width(); ++x) {
                const int sx = s * width_ + x;
                std::uint32_t p = ReadPixel(*image, sx, y);
                if (alpha) {
                    if (!premultiplied) p = Premultiply(p);
                } else {
                    p |= 0xFF000000;
                    // A COLORREF has red in its low byte while the pixel has blue there, so the
                    // channels are swapped before comparing with the key.
                    const COLORREF rgb = RGB(Byte(p >> 16), Byte(p >> 8), Byte(p));
                    // Any mask pixel that is not black makes its pixel transparent. Pixels beyond
                    // the mask's edges stay opaque.
                    const bool transparent = keyed ? rgb == keyRgb
                                                   : mask && sx < mask->Width() && y < mask->Height() &&
                                                         (ReadPixel(*mask, sx, y) & 0xFFFFFF) != 0;
                    // Colour must go together with alpha: a premultiplied pixel of alpha 0 with
                    // colour left in it would still add light when blended.
                    if (transparent) p = 0;
                }
                img[std::size_t(y) * width_ + x] = p;
            }
        out.push_back(std::move(img));
    }
    return out;
}

// The index must lie in 0 to Count, which callers ensure beforehand. An empty set inserts nothing
// but still notifies.
void TCustomImageList::InsertImages(Integer index, std::vector<Image> images) {
    images_.insert(images_.begin() + index, std::make_move_iterator(images.begin()),
                   std::make_move_iterator(images.end()));
    Change();
}

Integer TCustomImageList::Add(TBitmap* image, TBitmap* mask) {
    auto imgs = Cut(image, mask, false, clNone);
    if (imgs.empty()) return -1;
    // Taken before inserting, since the old count is the index of the first new picture.
    const Integer first = Count();
    InsertImages(first, std::move(imgs));
    return first;
}

Integer TCustomImageList::AddMasked(TBitmap* image, TColor maskColor) {
    auto imgs = Cut(image, nullptr, true, maskColor);
    if (imgs.empty()) return -1;
    const Integer first = Count();
    InsertImages(first, std::move(imgs));
    return first;
}

Integer TCustomImageList::AddIcon(TIcon* icon) {
    if (!icon || icon->Empty()) return -1;
    const Integer index = Count();
    InsertIcon(index, icon);
    return index;
}

void TCustomImageList::InsertIcon(Integer index, TIcon* icon) {
    if (index < 0 || index > Count()) throw EInvalidOperation(u"Invalid ImageList Index");
    if (!icon || icon->Empty()) return;
    // The icon drawn at the list's size on a cleared 32-bit layer keeps its alpha.
    TBitmap layer(width_, height_, pf32bit);
    // Clears all rows in one go, which relies on ScanLine(0) being the lowest address with the
    // other rows following it.
    std::memset(layer.ScanLine(0), 0, std::size_t(layer.Stride()) * height_);
    icon->Draw(layer.Canvas(), Rect(0, 0, width_, height_));
    // GDI may batch its drawing; the batch has to be finished before the pixels are read straight
    // from memory.
    GdiFlush();
    layer.SetAlphaFormat(afDefined);
    Image img(std::size_t(width_) * height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            img[std::size_t(y) * width_ + x] = ReadPixel(layer, x, y);
    // The layer's alpha is what the icon's straight blend left on a transparent start, so the
    // colour channels are already premultiplied.
    images_.insert(images_.begin() + index, std::move(img));
    Change();
}

void TCustomImageList::AddImages(TCustomImageList* list) {
    // Lists of another size are ignored without an error. The list itself is refused too, as
    // inserting a vector's own range into it is not allowed.
    if (!list || list == this || list->width_ != width_ || list->height_ != height_) return;
    images_.insert(images_.end(), list->images_.begin(), list->images_.end());
    Change();
}

void TCustomImageList::Insert(Integer index, TBitmap* image, TBitmap* mask) {
    if (index < 0 || index > Count()) throw EInvalidOperation(u"Invalid ImageList Index");
    InsertImages(index, Cut(image, mask, false, clNone));
}

void TCustomImageList::Replace(Integer index, TBitmap* image, TBitmap* mask) {
    CheckIndex(index);
    auto imgs = Cut(image, mask, false, clNone);
    if (imgs.empty()) return;
    // Only the first strip is used, however wide the bitmap is. If nothing could be cut, the old
    // picture stays.
    images_[std::size_t(index)] = std::move(imgs[0]);
    Change();
}

void TCustomImageList::ReplaceIcon(Integer index, TIcon* icon) {
    CheckIndex(index);
    InsertIcon(index, icon);
    images_.erase(images_.begin() + index + 1);
    Change();
}

void TCustomImageList::Delete(Integer index) {
    CheckIndex(index);
    images_.erase(images_.begin() + index);
    Change();
}

void TCustomImageList::Move(Integer curIndex, Integer newIndex) {
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    if (curIndex == newIndex) return;
    // newIndex is the final position, counted after the removal: in A B C D, moving 0 to 2 gives B
    // C A D.
    Image img = std::move(images_[std::size_t(curIndex)]);
    images_.erase(images_.begin() + curIndex);
    images_.insert(images_.begin() + newIndex, std::move(img));
    Change();
}

void TCustomImageList::Clear() {
    if (images_.empty()) return;
    images_.clear();
    Change();
}

const std::vector<std::uint32_t>& TCustomImageList::Pixels(Integer index) const {
    // The static empty picture gives an out-of-range call something to refer to. A reference to a
    // real picture holds only until the list is next changed.
    static const Image kEmpty;
    return index >= 0 && index < Count() ? images_[std::size_t(index)] : kEmpty;
}

bool TCustomImageList::GetBitmap(Integer index, TBitmap* image) {
    if (!image || index < 0 || index >= Count()) return false;
    image->SetPixelFormat(pf32bit);
    image->SetSize(width_, height_);
    image->SetAlphaFormat(afIgnored);
    for (int y = 0; y < height_; ++y)
        std::memcpy(image->ScanLine(y), images_[std::size_t(index)].data() + std::size_t(y) * width_,
                    std::size_t(width_) * 4);
    image->SetAlphaFormat(afPremultiplied);
    // SetAlphaFormat from afIgnored leaves the pixels as they are: they already are premultiplied.
    return true;
}

bool TCustomImageList::GetIcon(Integer index, TIcon* icon) {
    if (!icon || index < 0 || index >= Count()) return false;
    TBitmap bmp;
    GetBitmap(index, &bmp);
    bmp.SetAlphaFormat(afDefined);
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = width_;
    // A negative height makes the section top-down, so its rows run in the same order as the
    // ScanLine numbers.
    bi.bmiHeader.biHeight = -height_;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!color) return false;
    for (int y = 0; y < height_; ++y)
        std::memcpy(static_cast<Byte*>(bits) + std::size_t(y) * width_ * 4, bmp.ScanLine(y),
                    std::size_t(width_) * 4);
    ICONINFO ii;
    ii.hbmColor = color;
    HICON h = CreateIconIndirect(&ii);
    DeleteObject(color);
    if (!h) return false;
    icon->SetHandle(h);
    return true;
}

void TCustomImageList::Draw(TCanvas* canvas, Integer x, Integer y, Integer index, bool enabled) {
    // Fills in the list's own drawing style and image type, then goes the way of the full
    // overload.
    Draw(canvas, x, y, index, drawingStyle_, imageType_, enabled);
}

void TCustomImageList::Draw(TCanvas* canvas, Integer x, Integer y, Integer index, TDrawingStyle style,
                            TImageType type, bool enabled) {
    if (!canvas || index < 0 || index >= Count()) return;
    // Focus and selected do not include the transparent flag, so with a background colour set
    // DoDraw fills behind those pictures as well.
    UINT flags = style == dsFocus         ? ILD_FOCUS
                 : style == dsSelected    ? ILD_SELECTED
                 : style == dsTransparent ? ILD_TRANSPARENT
                                          : ILD_NORMAL;
    if (type == itMask) flags |= ILD_MASK;
    DoDraw(index, canvas, x, y, flags, enabled);
}

void TCustomImageList::DoDraw(Integer index, TCanvas* canvas, Integer x, Integer y, UINT style,
                              bool enabled) {
    // Descendants can call this directly, past the checks in Draw, so the index is tested again.
    if (width_ <= 0 || height_ <= 0 || index < 0 || index >= Count()) return;
    TBitmap layer(width_, height_, pf32bit);
    const Image& img = images_[std::size_t(index)];
    const COLORREF blend =
        ColorToRGB(blendColor_ == clNone || blendColor_ == clDefault ? clHighlight : blendColor_);
    // The highlight's part out of 256: half for selected, a quarter for focus. Selected wins if
    // both flags are set.
    const unsigned share = (style & ILD_SELECTED) ? 128 : (style & ILD_FOCUS) ? 64 : 0;
    for (int row = 0; row < height_; ++row) {
        auto* dst = static_cast<std::uint32_t*>(layer.ScanLine(row));
        for (int col = 0; col < width_; ++col) {
            std::uint32_t p = img[std::size_t(row) * width_ + col];
            const unsigned a = p >> 24;
            if (style & ILD_MASK) {
                // Shown pixels become black and transparent ones white, both opaque, so the mask
                // covers the whole rectangle.
                p = a ? 0xFF000000 : 0xFFFFFFFF;
            } else if (!enabled && a) {
                // Grey by luminance; premultiplied channels give a premultiplied grey.
                const unsigned g = (((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 151 + (p & 0xFF) * 28) >> 8;
                p = (a << 24) | (g << 16) | (g << 8) | g;
            } else if (share && a) {
                std::uint32_t out = a << 24;
                // Blue first, matching the shift of 8 * c, which starts at the pixel's lowest
                // byte.
                const Byte bc[3] = {GetBValue(blend), GetGValue(blend), GetRValue(blend)};
                for (int c = 0; c < 3; ++c) {
                    // The highlight is scaled by the pixel's alpha so that both sides of the mix
                    // are premultiplied. At alpha 255 and share 128, channel 100 and highlight 200
                    // give (12800 + 25600) >> 8 = 150.
                    const unsigned v = (p >> (8 * c)) & 0xFF, t = bc[c] * a / 255;
                    out |= ((v * (256 - share) + t * share) >> 8) << (8 * c);
                }
                p = out;
            }
            dst[col] = p;
        }
    }
    // The fill has to come before the blend, which lets it show through the transparent parts.
    if (!(style & ILD_TRANSPARENT) && !(style & ILD_MASK) && bkColor_ != clNone) {
        canvas->Brush()->SetColor(bkColor_);
        canvas->FillRect(Bounds(x, y, width_, height_));
    }
    // A constant alpha of 255 leaves the blending to each pixel's own alpha; AC_SRC_ALPHA expects
    // the premultiplied form the layer holds.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(canvas->Handle(), x, y, width_, height_, layer.Canvas()->Handle(), 0, 0, width_, height_, bf);
}
