// Image lists: images of one size kept as 32-bit pixels with straight alpha, drawn through a
// premultiplied AlphaBlend so transparent pixels leave the destination as it was.
//
// Threads: handles are keys of one locked table (counted up, never reused), so a destroyed or
// foreign handle fails and is never followed; each list has its own lock, taken after the
// table's is released. The system image lists of the shell are used from several threads.

#include "platform/comctl/CommCtrl.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {
namespace imagelists {

using Pixels = std::vector<std::uint32_t>; // 0xAARRGGBB straight, rows top-down

// Stores images by handle, turns bitmaps and icons into pixels, and turns pixels back into device
// bitmaps for drawing. Bitmaps and icons are read before the list's lock is taken; AddPictures or
// ImageList_ReplaceIcon then fits them to the list's size and alpha rule. A draw copies the pixels
// out under the lock and does its masking, background fill, tint and AlphaBlend on that copy, so
// the list is free meanwhile. Calls that change the images set stripDirty, from which
// ImageList_GetImageInfo knows that its joined bitmaps must be rebuilt.
constexpr int kMaxSide = 4096;

// One image list. Each picture holds exactly cx * cy pixels, so a new size has to drop the
// pictures. The list's lock guards the fields except `kept`, which is read and written under the
// table's lock.
struct List {
    std::mutex lock;
    int cx = 16, cy = 16;
    UINT flags = 0;
    int grow = 4;
    // CLR_NONE means no fill: a draw then leaves transparent pixels to the destination.
    COLORREF bk = CLR_NONE;
    bool kept = false;
    std::vector<Pixels> images;
    // Slots 1 to 15 hold an image index, or -1 for none. Slot 0 stays unused because overlay
    // number 0 in a draw style means no overlay.
    int overlays[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The pictures GetImageInfo hands out, made again after a change.
    HBITMAP strip = nullptr, maskStrip = nullptr;
    // True from the start, so the first ImageList_GetImageInfo builds the bitmaps.
    bool stripDirty = true;
    // The list owns both bitmaps, so they die with it and callers must not delete them.
    ~List() {
        if (strip) DeleteObject(strip);
        if (maskStrip) DeleteObject(maskStrip);
    }
    bool Masked() const { return flags & ILC_MASK; }
    // Compares the colour-depth bits without ILC_MASK, so a masked 32-bit list counts too. For
    // other depths AddPictures drops the source's alpha.
    bool KeepsAlpha() const { return (flags & 0xFE) == ILC_COLOR32; }
};

// Maps handle values to lists. Keys start above zero, so a null handle finds nothing.
struct Table {
    std::mutex lock;
    std::uintptr_t next = 0x1000;
    std::map<std::uintptr_t, std::shared_ptr<List>> lists;
};

// The first call makes the table; C++ does this once even when several threads arrive together.
Table& T() {
    static Table* t = new Table; // lists may be used while other libraries unload
    return *t;
}

// Returns a shared owner, not a bare pointer, so a list destroyed on another thread meanwhile
// stays alive until the caller lets go. An unknown handle gives null.
std::shared_ptr<List> Find(HIMAGELIST h) {
    Table& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.lists.find(reinterpret_cast<std::uintptr_t>(h));
    return it == t.lists.end() ? nullptr : it->second;
}

// Swaps red and blue, since a COLORREF is 0x00BBGGRR: 0x00102030 becomes 0x00302010. The alpha
// byte comes out 0.
std::uint32_t Rgb(COLORREF c) {
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// The bitmap's pixels as 32-bit 0xAARRGGBB, top-down.
bool ReadBitmap(HBITMAP bmp, int& w, int& h, Pixels& out, int maxWidth = 65536, int maxHeight = kMaxSide) {
    BITMAP b{};
    // The size limits are tested first, so the allocation below is bounded and an oversized bitmap
    // fails before its pixels are read.
    if (!bmp || !GetObjectW(bmp, sizeof b, &b) || b.bmWidth <= 0 || b.bmHeight <= 0 || b.bmWidth > maxWidth ||
        b.bmHeight > maxHeight)
        return false;
    w = b.bmWidth, h = b.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height asks for rows from the top down; a positive one would turn the picture
    // over.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    out.assign(std::size_t(w) * std::size_t(h), 0);
    HDC dc = CreateCompatibleDC(nullptr);
    const int lines = GetDIBits(dc, bmp, 0, UINT(h), out.data(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    // A partial read counts as failure, so no half-filled picture gets into a list.
    return lines == h;
}

// Cuts a picture into images of the list's size; `transparent` says which source pixels are holes.
template <class Hole>
int AddPictures(List& l, int at, const Pixels& px, int w, int h, bool srcAlpha, Hole transparent) {
    // Whole images only: a strip 70 pixels wide in a list of 16 pixel images gives 70 / 16 = 4,
    // and the last 6 columns are dropped. A bitmap narrower or lower than one image fails with -1,
    // and rows beyond cy are ignored. The caller holds the list's lock.
    const int count = w / l.cx;
    if (count <= 0 || h < l.cy) return -1;
    // Appending returns the index of the first new image; a replacement returns the index it was
    // given, which ImageList_Replace tests for.
    const int first = at < 0 ? int(l.images.size()) : at;
    for (int n = 0; n < (at < 0 ? count : 1); ++n) { // a replacement takes the first image only
        Pixels img(std::size_t(l.cx) * std::size_t(l.cy));
        for (int y = 0; y < l.cy; ++y)
            for (int x = 0; x < l.cx; ++x) {
                // With w = 64, cx = 16, image n = 2, x = 3 and y = 1 the source index is 1 * 64 +
                // 2 * 16 + 3 = 99.
                const std::size_t si = std::size_t(y) * std::size_t(w) + std::size_t(n * l.cx + x);
                std::uint32_t p = px[si];
                // Holes are cut only in a masked list and become zero, colour included. Other
                // pixels keep their alpha only when both the source and the list carry it; the
                // rest become opaque, because a source without alpha often has 0 in that byte and
                // would otherwise vanish.
                if (l.Masked() && transparent(si))
                    p = 0;
                else if (!(srcAlpha && l.KeepsAlpha()))
                    p = 0xFF000000u | (p & 0xFFFFFF);
                img[std::size_t(y) * std::size_t(l.cx) + std::size_t(x)] = p;
            }
        if (at >= 0)
            l.images[std::size_t(at)] = std::move(img);
        else
            l.images.push_back(std::move(img));
    }
    l.stripDirty = true;
    return first;
}

// When the alpha byte is 0 in each pixel, the picture is taken as having no alpha and not as
// wholly transparent.
bool HasAlpha(const Pixels& px) {
    return std::any_of(px.begin(), px.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
}

// Shared by adding (at = -1) and replacing. The index is tested under the lock and not earlier,
// since another thread can change the count while the bitmaps are read.
int AddWithMask(HIMAGELIST h, int at, HBITMAP image, HBITMAP mask) {
    auto l = Find(h);
    int w = 0, hh = 0, mw = 0, mh = 0;
    Pixels px, mk;
    if (!l || !ReadBitmap(image, w, hh, px)) return -1;
    // A mask that cannot be read or is smaller than the image is ignored as a whole, so the lookup
    // below stays within its pixels.
    const bool hasMask = mask && ReadBitmap(mask, mw, mh, mk) && mw >= w && mh >= hh;
    const bool alpha = HasAlpha(px);
    std::lock_guard<std::mutex> g(l->lock);
    if (at >= int(l->images.size())) return -1;
    return AddPictures(*l, at, px, w, hh, alpha, [&](std::size_t i) {
        // The mask may be wider than the image, so the index is split and rebuilt: with w = 32 and
        // mw = 40, image pixel 70 is x = 6, y = 2 and so mask pixel 86. A mask pixel that is not
        // black marks a hole.
        if (hasMask) {
            const std::size_t y = i / std::size_t(w), x = i % std::size_t(w);
            return (mk[y * std::size_t(mw) + x] & 0xFFFFFF) != 0;
        }
        // Without a mask, alpha 0 marks the holes if the list keeps alpha; otherwise there are
        // none.
        return alpha && l->KeepsAlpha() ? (px[i] >> 24) == 0 : false;
    });
}

// A 32-bit top-down DIB section of the pixels, premultiplied for AlphaBlend or as they are.
HBITMAP MakeDib(const Pixels& px, int w, int h, bool premultiply) {
    // The caller owns the returned bitmap. `px` must hold no more than w * h pixels, as the copy
    // runs over its whole length.
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib || !bits) return nullptr;
    auto* out = static_cast<std::uint32_t*>(bits);
    for (std::size_t i = 0; i < px.size(); ++i) {
        const std::uint32_t p = px[i];
        const unsigned a = p >> 24;
        // Premultiplying by 255 changes nothing, so opaque pixels are copied as they are.
        if (!premultiply || a == 255) {
            out[i] = p;
            continue;
        }
        std::uint32_t v = a << 24;
        // Each channel becomes c * a / 255, rounded: 200 at alpha 128 gives (25600 + 127) / 255 =
        // 100. AlphaBlend adds source colours without multiplying them by their own alpha, so
        // straight colours would come out too bright.
        for (int c = 0; c < 24; c += 8)
            v |= ((p >> c & 0xFF) * a + 127) / 255 << c;
        out[i] = v;
    }
    return dib;
}

// Blends the picture's opaque colours towards the foreground: (3c + f) / 4 or (c + f) / 2.
void Blend(Pixels& px, COLORREF fg, UINT style) {
    if (fg == CLR_NONE || !(style & (ILD_BLEND25 | ILD_BLEND50))) return;
    const std::uint32_t f = Rgb(fg == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : fg);
    // For c = 100 and f = 200, weight 1 gives (300 + 200) / 4 = 125 and weight 2 gives (200 + 400)
    // / 4 = 150. ILD_BLEND50 wins if both bits are set.
    const unsigned weight = (style & ILD_BLEND50) ? 2 : 1; // of 4
    for (std::uint32_t& p : px) {
        // Holes are skipped and the other pixels keep their alpha, so the blend changes colours
        // but not the shape.
        if (!(p >> 24)) continue;
        std::uint32_t v = p & 0xFF000000u;
        for (int c = 0; c < 24; c += 8)
            v |= (((p >> c & 0xFF) * (4 - weight) + (f >> c & 0xFF) * weight) / 4) << c;
        p = v;
    }
}

bool DrawPicture(HDC dc, const Pixels& px, int w, int h, int x, int y, int dx, int dy) {
    HBITMAP dib = MakeDib(px, w, h, true);
    if (!dib) return false;
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, dib);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const BOOL ok = AlphaBlend(dc, x, y, dx, dy, mem, 0, 0, w, h, bf);
    // The bitmap must be selected out before it is deleted, as GDI does not delete one that a DC
    // still holds.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    return ok != 0;
}

} // namespace imagelists
} // namespace

// `initial` only reserves room, for 1024 images at most, and the new list still counts 0. `grow`
// is raised to at least 1 and handed on by ImageList_Duplicate.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
    using namespace imagelists;
    if (cx <= 0 || cy <= 0 || cx > kMaxSide || cy > kMaxSide || initial < 0) return nullptr;
    auto l = std::make_shared<List>();
    l->cx = cx, l->cy = cy, l->flags = flags;
    l->grow = std::max(grow, 1);
    l->images.reserve(std::size_t(std::min(initial, 1024)));
    Table& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    const std::uintptr_t key = t.next;
    t.next += 0x10;
    t.lists.emplace(key, std::move(l));
    return reinterpret_cast<HIMAGELIST>(key);
}

BOOL ImageList_Destroy(HIMAGELIST h) {
    using namespace imagelists;
    // Declared before the lock guard, so it is destroyed after it.
    std::shared_ptr<List> gone;
    Table& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.lists.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == t.lists.end() || it->second->kept) return 0;
    gone = std::move(it->second); // freed once the table's lock is released and the last user gone
    t.lists.erase(it);
    return 1;
}

// Gives the icon's pixels with straight alpha. If the colour bitmap cannot be read, it fails with
// both sizes 0 and no pixels.
bool comctl::IconPixels(HICON icon, int& w, int& h, std::vector<std::uint32_t>& out) {
    using namespace imagelists;
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return false;
    int mw = 0, mh = 0;
    Pixels mask;
    const bool hasColor = ReadBitmap(info.hbmColor, w, h, out, 1024, 2048);
    const bool hasMask = ReadBitmap(info.hbmMask, mw, mh, mask, 1024, 2048);
    // GetIconInfo makes new bitmaps that belong to the caller, so both are deleted whether or not
    // they could be read.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (!hasColor) {
        w = h = 0;
        out.clear();
        return false;
    }
    // An icon without alpha takes its shape from the mask. The same index is used for mask and
    // colours, so the mask needs an equal width and at least as many rows; if it does not fit, the
    // icon becomes wholly opaque.
    if (!HasAlpha(out))
        for (std::size_t i = 0; i < out.size(); ++i) {
            const bool hole = hasMask && mw == w && mh >= h && (mask[i] & 0xFFFFFF) != 0;
            out[i] = hole ? 0 : (0xFF000000u | (out[i] & 0xFFFFFF));
        }
    return true;
}

void comctl::KeepImageList(HIMAGELIST h) {
    using namespace imagelists;
    Table& t = T();
    std::lock_guard<std::mutex> g(t.lock); // read by ImageList_Destroy under this lock
    auto it = t.lists.find(reinterpret_cast<std::uintptr_t>(h));
    if (it != t.lists.end()) it->second->kept = true;
}

int ImageList_GetImageCount(HIMAGELIST h) {
    using namespace imagelists;
    auto l = Find(h);
    if (!l) return 0;
    std::lock_guard<std::mutex> g(l->lock);
    return int(l->images.size());
}

// Shrinking drops images from the end and growing adds fully transparent ones. The limit of
// 1048576 images is tested before anything is allocated.
BOOL ImageList_SetImageCount(HIMAGELIST h, UINT count) {
    using namespace imagelists;
    auto l = Find(h);
    if (!l || count > 1u << 20) return 0;
    std::lock_guard<std::mutex> g(l->lock);
    l->images.resize(count, Pixels(std::size_t(l->cx) * std::size_t(l->cy), 0));
    l->stripDirty = true;
    return 1;
}

BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy) {
    using namespace imagelists;
    auto l = Find(h);
    if (!l || !cx || !cy) return 0;
    std::lock_guard<std::mutex> g(l->lock);
    *cx = l->cx, *cy = l->cy;
    return 1;
}

BOOL ImageList_SetIconSize(HIMAGELIST h, int cx, int cy) {
    using namespace imagelists;
    auto l = Find(h);
    if (!l || cx <= 0 || cy <= 0 || cx > kMaxSide || cy > kMaxSide) return 0;
    std::lock_guard<std::mutex> g(l->lock);
    l->cx = cx, l->cy = cy;
    // Pictures cut for the old size would be read with the wrong row length, so callers have to
    // add them again.
    l->images.clear();
    l->stripDirty = true;
    return 1;
}

int ImageList_Add(HIMAGELIST h, HBITMAP image, HBITMAP mask) {
    using namespace imagelists;
    return AddWithMask(h, -1, image, mask);
}

BOOL ImageList_Replace(HIMAGELIST h, int index, HBITMAP image, HBITMAP mask) {
    using namespace imagelists;
    // Failure is -1, so only an answer equal to the index counts as success.
    return index >= 0 && AddWithMask(h, index, image, mask) == index;
}

int ImageList_AddMasked(HIMAGELIST h, HBITMAP image, COLORREF mask) {
    using namespace imagelists;
    auto l = Find(h);
    int w = 0, hh = 0;
    Pixels px;
    if (!l || !ReadBitmap(image, w, hh, px)) return -1;
    // CLR_DEFAULT takes the key from the top-left pixel, which is px[0] because rows run top-down.
    // ReadBitmap refuses empty bitmaps, so that pixel exists.
    const std::uint32_t key = mask == CLR_DEFAULT ? (px[0] & 0xFFFFFF) : Rgb(mask);
    std::lock_guard<std::mutex> g(l->lock);
    // Colour-keyed, so the source's alpha byte means nothing.
    return AddPictures(*l, -1, px, w, hh, false, [&](std::size_t i) { return (px[i] & 0xFFFFFF) == key; });
}

int ImageList_ReplaceIcon(HIMAGELIST h, int index, HICON icon) {
    using namespace imagelists;
    auto l = Find(h);
    int w = 0, hh = 0;
    Pixels px;
    if (!l || !comctl::IconPixels(icon, w, hh, px)) return -1;
    std::lock_guard<std::mutex> g(l->lock);
    // Index -1 appends and an existing index replaces; the answer is where the icon went.
    if (index < -1 || index >= int(l->images.size())) return -1;
    // The icon scaled to the list's size (nearest pixel), its alpha kept.
    Pixels img(std::size_t(l->cx) * std::size_t(l->cy));
    for (int y = 0; y < l->cy; ++y)
        for (int x = 0; x < l->cx; ++x) {
            // Scaling 32 pixels into 16 maps x = 3 to 3 * 32 / 16 = 6. As x stays below cx, the
            // result stays below w.
            const int sx = int(std::int64_t(x) * w / l->cx), sy = int(std::int64_t(y) * hh / l->cy);
            std::uint32_t p = px[std::size_t(sy) * std::size_t(w) + std::size_t(sx)];
            if (!l->Masked() && !l->KeepsAlpha()) p |= 0xFF000000u;
            img[std::size_t(y) * std::size_t(l->cx) + std::size_t(x)] = p;
        }
    l->stripDirty = true;
    if (index < 0) {
        l->images.push_back(std::move(img));
        return int(l->images.size()) - 1;
    }
    l->images[std::size_t(index)] = std::move(img);
    return index;
}

BOOL ImageList_Remove(HIMAGELIST h, int index) {
    using namespace imagelists;
    auto l = Find(h);
    if (!l) return 0;
    std::lock_guard<std::mutex> g(l->lock);
    if (index == -1) {
        l->images.clear();
    } else {
        if (index < 0 || index >= int(l->images.size())) return 0;
        l->images.erase(l->images.begin() + index);
    }
    // A slot pointing past the new end is cleared: with 3 images and a slot holding 2, removing
    // the last image leaves 2 images, so the slot becomes -1.
    for (int& o : l->overlays)
        if (o >= int(l->images.size())) o = -1;
    l->stripDirty = true;
    return 1;
}

COLORREF ImageList_SetBkColor(HIMAGELIST h, COLORREF colour) {
    using namespace imagelists;
    auto l = Find(h);
    if (!l) return CLR_NONE;
    std::lock_guard<std::mutex> g(l->lock);
    const COLORREF old = l->bk;
    // The top byte is dropped from a real colour, so the stored value is either CLR_NONE or plain
    // RGB.
    l->bk = colour == CLR_NONE ? CLR_NONE : (colour & 0xFFFFFF);
    return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST h) {
    using namespace imagelists;
    auto l = Find(h);
    if (!l) return CLR_NONE;
    std::lock_guard<std::mutex> g(l->lock);
    return l->bk;
}

BOOL ImageList_SetOverlayImage(HIMAGELIST h, int image, int overlay) {
    using namespace imagelists;
    auto l = Find(h);
    if (!l || overlay < 1 || overlay > 15) return 0;
    std::lock_guard<std::mutex> g(l->lock);
    // Image -1 is allowed and empties the slot.
    if (image < -1 || image >= int(l->images.size())) return 0;
    l->overlays[overlay] = image;
    return 1;
}

BOOL ImageList_DrawEx(HIMAGELIST h, int index, HDC dc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg,
                      UINT style) {
    using namespace imagelists;
    auto l = Find(h);
    if (!l || !dc) return 0;
    Pixels px, over;
    int w = 0, hh = 0;
    COLORREF back = CLR_NONE;
    bool masked = false;
    {
        std::lock_guard<std::mutex> g(l->lock);
        if (index < 0 || index >= int(l->images.size())) return 0;
        px = l->images[std::size_t(index)];
        w = l->cx, hh = l->cy;
        masked = l->Masked();
        // CLR_DEFAULT asks for the list's own background, while CLR_NONE from the caller means no
        // fill even if the list has one.
        back = bk == CLR_DEFAULT ? l->bk : bk;
        // The reverse of INDEXTOOVERLAYMASK: style bits 0x0300 give overlay 3.
        const UINT o = (style & ILD_OVERLAYMASK) >> 8;
        if (o && l->overlays[o] >= 0) over = l->images[std::size_t(l->overlays[o])];
    }
    if (dx <= 0) dx = w;
    if (dy <= 0) dy = hh;
    // The mask picture is opaque throughout and is drawn without background, tint or overlay.
    // Alpha 128 or more counts as opaque, and an unmasked list gives solid black.
    if (style & ILD_MASK) {
        // Black where the image is opaque, white where it is transparent.
        for (std::uint32_t& p : px)
            p = (!masked || (p >> 24) >= 128) ? 0xFF000000u : 0xFFFFFFFFu;
        return DrawPicture(dc, px, w, hh, x, y, dx, dy);
    }
    // Filling makes the whole rectangle opaque. A channel of 200 at alpha 128 over a background of
    // 100 gives (25600 + 12700 + 127) / 255 = 150.
    if (!(style & ILD_TRANSPARENT) && back != CLR_NONE) {
        const std::uint32_t b = 0xFF000000u | Rgb(back);
        for (std::uint32_t& p : px) {
            const unsigned a = p >> 24;
            if (a == 255) continue;
            std::uint32_t v = 0xFF000000u;
            for (int c = 0; c < 24; c += 8)
                v |= (((p >> c & 0xFF) * a + (b >> c & 0xFF) * (255 - a) + 127) / 255) << c;
            p = v;
        }
    }
    // Comes after the fill, so a filled background is tinted too; the overlay is drawn later and
    // keeps its own colours.
    Blend(px, fg, style);
    if (!DrawPicture(dc, px, w, hh, x, y, dx, dy)) return 0;
    if (!over.empty()) DrawPicture(dc, over, w, hh, x, y, dx, dy);
    return 1;
}

BOOL ImageList_Draw(HIMAGELIST h, int index, HDC dc, int x, int y, UINT style) {
    using namespace imagelists;
    return ImageList_DrawEx(h, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

HICON ImageList_GetIcon(HIMAGELIST h, int index, UINT) {
    using namespace imagelists;
    auto l = Find(h);
    if (!l) return nullptr;
    Pixels px;
    int w = 0, hh = 0;
    {
        std::lock_guard<std::mutex> g(l->lock);
        if (index < 0 || index >= int(l->images.size())) return nullptr;
        px = l->images[std::size_t(index)];
        w = l->cx, hh = l->cy;
    }
    // Fully opaque pictures still carry alpha 255, so the icon draws them whole.
    HBITMAP dib = MakeDib(px, w, hh, false);
    if (!dib) return nullptr;
    ICONINFO info;
    info.hbmColor = dib;
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies the bitmap, so this one can go.
    DeleteObject(dib);
    return icon;
}

// The bitmaps stay the list's own. After a change to the images the next call deletes and replaces
// them, so a caller must not keep the handles across changes.
BOOL ImageList_GetImageInfo(HIMAGELIST h, int index, IMAGEINFO* info) {
    using namespace imagelists;
    auto l = Find(h);
    if (!l || !info) return 0;
    std::lock_guard<std::mutex> g(l->lock);
    if (index < 0 || index >= int(l->images.size())) return 0;
    if (l->stripDirty || !l->strip) {
        // One row of the images side by side, and the mask (white where transparent) beside it.
        const int n = int(l->images.size());
        Pixels strip(std::size_t(l->cx) * std::size_t(n) * std::size_t(l->cy)),
            mask(strip.size(), 0xFF000000u);
        const std::size_t stride = std::size_t(l->cx) * std::size_t(n);
        for (int i = 0; i < n; ++i)
            for (int y = 0; y < l->cy; ++y)
                for (int x = 0; x < l->cx; ++x) {
                    const std::uint32_t p = l->images[std::size_t(i)][std::size_t(y * l->cx + x)];
                    // Image i starts at column i * cx: with cx = 16 and 4 images the stride is 64,
                    // and image 1, x = 0, y = 2 lands at 128 + 16 = 144.
                    const std::size_t at = std::size_t(y) * stride + std::size_t(i * l->cx + x);
                    strip[at] = p;
                    if (!(p >> 24)) mask[at] = 0xFFFFFFFFu;
                }
        if (l->strip) DeleteObject(l->strip);
        if (l->maskStrip) DeleteObject(l->maskStrip);
        l->strip = MakeDib(strip, l->cx * n, l->cy, false);
        l->maskStrip = l->Masked() ? MakeDib(mask, l->cx * n, l->cy, false) : nullptr;
        l->stripDirty = false;
    }
    info->hbmImage = l->strip;
    info->hbmMask = l->maskStrip;
    info->rcImage = RECT{index * l->cx, 0, (index + 1) * l->cx, l->cy};
    return l->strip != nullptr;
}

BOOL ImageList_Copy(HIMAGELIST dst, int dstIndex, HIMAGELIST src, int srcIndex, UINT flags) {
    using namespace imagelists;
    if (dst != src) return 0; // as the platform: within one list only
    auto l = Find(dst);
    if (!l) return 0;
    std::lock_guard<std::mutex> g(l->lock);
    const int n = int(l->images.size());
    if (dstIndex < 0 || dstIndex >= n || srcIndex < 0 || srcIndex >= n) return 0;
    if (flags & ILCF_SWAP)
        std::swap(l->images[std::size_t(dstIndex)], l->images[std::size_t(srcIndex)]);
    else
        l->images[std::size_t(dstIndex)] = l->images[std::size_t(srcIndex)];
    l->stripDirty = true;
    return 1;
}

// The copy starts without the `kept` mark, so it can be destroyed even when the original cannot.
HIMAGELIST ImageList_Duplicate(HIMAGELIST h) {
    using namespace imagelists;
    auto l = Find(h);
    if (!l) return nullptr;
    std::unique_lock<std::mutex> g(l->lock);
    // Create and Find take the table's lock while this list's lock is held. That cannot deadlock
    // as long as no code takes a list's lock while holding the table's.
    HIMAGELIST copy = ImageList_Create(l->cx, l->cy, l->flags, 0, l->grow);
    auto c = Find(copy);
    if (!c) return nullptr;
    c->images = l->images;
    c->bk = l->bk;
    std::copy(std::begin(l->overlays), std::end(l->overlays), std::begin(c->overlays));
    return copy;
}
