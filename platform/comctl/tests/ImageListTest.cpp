// Image lists: colour-keyed and masked images drawn transparent or on the list's background, the
// blend styles' pixel values, the mask style, overlays, icons in and out, strips of several
// images, replacing, removing, copying and the picture GetImageInfo gives; handles that are gone.

#include "platform/comctl/CommCtrl.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds small bitmaps from colour functions, puts them into image lists and draws them on a
// target of known colour, where single pixels tell whether an image was opaque, see-through or
// blended. Picture makes the bitmaps, which belong to the caller, and Target owns the surface that
// is drawn on and read back. The teal is the colour to be masked out, and the green is what shows
// wherever nothing was drawn. Later steps of a test work on the list as the earlier ones left it,
// so indices and counts depend on their order.
constexpr COLORREF kTeal = RGB(0, 128, 128);
constexpr COLORREF kGround = RGB(0, 200, 0);

// A 24-bit picture w x h whose pixel (x, y) is colour(x, y).
HBITMAP Picture(int w, int h, const std::function<COLORREF(int, int)>& colour, int bits = 24) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    // The negative height makes the rows run from the top down, so y = 0 is the top row in memory
    // as well.
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = WORD(bits);
    void* raw = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &raw, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixel(dc, x, y, colour(x, y));
    // The bitmap has to leave this DC before it is returned, since a bitmap can be selected into
    // only one DC at a time.
    SelectObject(dc, old);
    DeleteDC(dc);
    return b;
}

// A 32-bit target filled with one colour.
class Target {
public:
    Target(int w, int h, COLORREF fill = kGround) {
        bmp_ = Picture(
            w, h, [&](int, int) { return fill; }, 32);
        dc_ = CreateCompatibleDC(nullptr);
        old_ = SelectObject(dc_, bmp_);
    }
    ~Target() {
        // The old bitmap goes back first, because a bitmap still selected into a DC cannot be
        // deleted.
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(bmp_);
    }
    HDC dc() const { return dc_; }
    // Keeps only the three colour bytes, so that the result compares equal to an RGB value.
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y) & 0xFFFFFF; }

private:
    HBITMAP bmp_;
    HDC dc_;
    HGDIOBJ old_;
};

// Red with teal in the left column.
COLORREF RedWithTealEdge(int x, int) {
    return x == 0 ? kTeal : RGB(200, 40, 10);
}

} // namespace

TEST(ImageList, AddMaskedDrawsTheMaskColourTransparentOrOnTheBackground) {
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 2, 2);
    ASSERT_NE(list, nullptr);
    // x % 4 starts the pattern again at the second image, which gives both their own teal column.
    HBITMAP strip = Picture(8, 4, [](int x, int y) { return RedWithTealEdge(x % 4, y); });
    EXPECT_EQ(ImageList_AddMasked(list, strip, kTeal), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 2) << "a strip twice the width is two images";
    // The list keeps its own copy of the pixels, so the strip can go before anything is drawn.
    DeleteObject(strip);

    struct Case {
        UINT style;
        COLORREF bk;
        COLORREF edge; // what the teal column shows
    };
    // A background colour fills the masked pixels only with ILD_NORMAL. ILD_TRANSPARENT leaves
    // them open even though the list has one, and with CLR_NONE there is nothing to fill them
    // with.
    const Case cases[] = {
        {ILD_NORMAL, CLR_NONE, kGround},
        {ILD_TRANSPARENT, RGB(0, 0, 255), kGround},
        {ILD_NORMAL, RGB(0, 0, 255), RGB(0, 0, 255)},
    };
    for (const Case& c : cases) {
        ImageList_SetBkColor(list, c.bk);
        Target t(6, 6);
        // The 4 x 4 image at (1, 1) covers 1 to 4 both ways. Column 1 is its teal edge, column 2
        // its red, and a border one pixel wide stays untouched.
        ASSERT_TRUE(ImageList_Draw(list, 1, t.dc(), 1, 1, c.style));
        for (int y = 1; y < 5; ++y) {
            EXPECT_EQ(t.At(1, y), c.edge) << c.style;
            EXPECT_EQ(t.At(2, y), RGB(200, 40, 10));
        }
        EXPECT_EQ(t.At(0, 0), kGround) << "nothing drawn outside";
        EXPECT_EQ(t.At(5, 5), kGround);
    }
    // The background set by the last case is still in force.
    EXPECT_EQ(ImageList_GetBkColor(list), RGB(0, 0, 255));

    // The mask style: black where opaque, white where transparent.
    Target m(4, 4);
    ImageList_Draw(list, 0, m.dc(), 0, 0, ILD_MASK);
    EXPECT_EQ(m.At(0, 2), RGB(255, 255, 255));
    EXPECT_EQ(m.At(3, 2), RGB(0, 0, 0));
    ASSERT_TRUE(ImageList_Destroy(list));
    // The handle is stale from here on: the calls below fail or give 0.
    EXPECT_FALSE(ImageList_Destroy(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    Target t(4, 4);
    EXPECT_FALSE(ImageList_Draw(list, 0, t.dc(), 0, 0, ILD_NORMAL));
}

TEST(ImageList, BlendStylesMixTheForegroundIntoOpaquePixels) {
    HIMAGELIST list = ImageList_Create(2, 2, ILC_COLOR24 | ILC_MASK, 1, 1);
    HBITMAP pic = Picture(2, 2, RedWithTealEdge);
    ImageList_AddMasked(list, pic, kTeal);
    DeleteObject(pic);
    // Read at run time, because CLR_DEFAULT blends with the system's highlight colour, whatever
    // that is.
    const COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
    struct Case {
        UINT style;
        COLORREF fg;
        COLORREF want;
    };
    // The picture's opaque colour is (200, 40, 10). With blue, blue's own channel is (10 + 255) /
    // 2 = 132 at a half and (30 + 255) / 4 = 71 at a quarter, both rounded down. CLR_NONE as the
    // foreground turns blending off, and without a blend style the foreground is ignored.
    const Case cases[] = {
        // (c + f) / 2 and (3c + f) / 4 per channel.
        {ILD_BLEND50, RGB(0, 0, 255), RGB(100, 20, 132)},
        {ILD_BLEND25, RGB(0, 0, 255), RGB(150, 30, 71)},
        {ILD_BLEND50, CLR_DEFAULT,
         RGB((200 + GetRValue(hl)) / 2, (40 + GetGValue(hl)) / 2, (10 + GetBValue(hl)) / 2)},
        {ILD_BLEND50, CLR_NONE, RGB(200, 40, 10)},
        {ILD_NORMAL, RGB(0, 0, 255), RGB(200, 40, 10)},
    };
    for (const Case& c : cases) {
        Target t(2, 2);
        // A width and height of 0 stand for the image's full size.
        ASSERT_TRUE(ImageList_DrawEx(list, 0, t.dc(), 0, 0, 0, 0, CLR_NONE, c.fg, c.style));
        EXPECT_EQ(t.At(1, 1), c.want) << c.style << " " << c.fg;
        EXPECT_EQ(t.At(0, 1), kGround) << "transparent pixels stay transparent";
    }
    ImageList_Destroy(list);
}

TEST(ImageList, MasksIconsOverlaysAndEditing) {
    // A mask bitmap: its white pixels are holes.
    HIMAGELIST list = ImageList_Create(3, 3, ILC_COLOR32 | ILC_MASK, 0, 4);
    // One strip of three images: 0 is red, 1 is blue and 2 is nearly black.
    HBITMAP image = Picture(9, 3, [](int x, int) {
        return x < 3 ? RGB(255, 0, 0) : x < 6 ? RGB(0, 0, 255) : RGB(9, 9, 9);
    });
    // x % 3 == 1 with y == 1 is the centre of each image, so all three have a hole there and are
    // opaque elsewhere.
    HBITMAP mask =
        Picture(9, 3, [](int x, int y) { return x % 3 == 1 && y == 1 ? RGB(255, 255, 255) : RGB(0, 0, 0); });
    EXPECT_EQ(ImageList_Add(list, image, mask), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_EQ(ImageList_Add(list, Picture(2, 3, RedWithTealEdge), nullptr), -1) << "narrower than one image";
    {
        Target t(3, 3);
        ImageList_Draw(list, 1, t.dc(), 0, 0, ILD_TRANSPARENT);
        EXPECT_EQ(t.At(1, 1), kGround);
        EXPECT_EQ(t.At(0, 0), RGB(0, 0, 255));
    }
    // The picture GetImageInfo hands out: the images side by side.
    IMAGEINFO info;
    // Image 2 starts at 2 x 3 = 6 in the shared picture and ends before 9.
    ASSERT_TRUE(ImageList_GetImageInfo(list, 2, &info));
    EXPECT_EQ(info.rcImage.left, 6);
    EXPECT_EQ(info.rcImage.right, 9);
    ASSERT_NE(info.hbmMask, nullptr);
    {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, info.hbmImage);
        EXPECT_EQ(GetPixel(dc, 6, 0) & 0xFFFFFF, RGB(9, 9, 9));
        SelectObject(dc, info.hbmMask);
        // The hole of image 2 lies at x = 6 + 1, y = 1, and is white in the mask.
        EXPECT_EQ(GetPixel(dc, 7, 1) & 0xFFFFFF, RGB(255, 255, 255));
        // Both bitmaps came from the list and are only looked at, so they are deselected but not
        // deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    // Overlay 1 is image 2, drawn over image 0 where it is opaque.
    ASSERT_TRUE(ImageList_SetOverlayImage(list, 2, 1));
    {
        Target t(3, 3);
        // The centre is a hole in both images, so the green shows there; elsewhere the overlay
        // hides the red.
        ImageList_Draw(list, 0, t.dc(), 0, 0, ILD_TRANSPARENT | INDEXTOOVERLAYMASK(1));
        EXPECT_EQ(t.At(0, 0), RGB(9, 9, 9));
        EXPECT_EQ(t.At(1, 1), kGround);
    }
    // An icon in and out, its alpha kept in a 32-bit list: half-transparent white on green.
    HBITMAP argb = Picture(
        3, 3, [](int, int) { return RGB(255, 255, 255); }, 32);
    {
        BITMAP b;
        GetObjectW(argb, sizeof b, &b);
        // The pixels are written directly because SetPixel takes no alpha. At 32 bits a row of
        // three has no padding, so the nine pixels lie one after the other.
        auto* px = static_cast<std::uint32_t*>(b.bmBits);
        for (int i = 0; i < 9; ++i)
            px[i] = 0x80FFFFFFu;
    }
    ICONINFO ii;
    ii.hbmColor = argb;
    HICON icon = CreateIconIndirect(&ii);
    ASSERT_NE(icon, nullptr);
    // Replacing at a valid index keeps the count. AddIcon appends and returns the new index 3, and
    // an index past the end gives -1.
    EXPECT_EQ(ImageList_ReplaceIcon(list, 1, icon), 1);
    EXPECT_EQ(ImageList_AddIcon(list, icon), 3);
    EXPECT_EQ(ImageList_ReplaceIcon(list, 9, icon), -1);
    {
        Target t(3, 3);
        ImageList_Draw(list, 3, t.dc(), 0, 0, ILD_TRANSPARENT);
        const COLORREF c = t.At(1, 1);
        // Alpha 0x80 is about half: red is 0 + 128 and green about 200 / 2 + 128 = 228. The
        // tolerance of 2 allows for rounding.
        EXPECT_NEAR(GetRValue(c), 128, 2);
        EXPECT_NEAR(GetGValue(c), 228, 2);
        // This is a new icon that the caller has to destroy. Drawing it over the same green shows
        // that the alpha survived the way out.
        HICON back = ImageList_GetIcon(list, 3, ILD_NORMAL);
        ASSERT_NE(back, nullptr);
        Target u(3, 3);
        DrawIconEx(u.dc(), 0, 0, back, 3, 3, 0, nullptr, DI_NORMAL);
        EXPECT_NEAR(GetGValue(u.At(1, 1)), 228, 2);
        DestroyIcon(back);
    }
    DestroyIcon(icon);
    DeleteObject(argb);
    // Swap, remove, replace.
    ASSERT_TRUE(ImageList_Copy(list, 0, list, 2, ILCF_SWAP));
    // Tells the images apart by their top left pixel, which lies outside the hole.
    auto colourOf = [&](int index) {
        Target t(3, 3);
        ImageList_Draw(list, index, t.dc(), 0, 0, ILD_TRANSPARENT);
        return t.At(0, 0);
    };
    EXPECT_EQ(colourOf(0), RGB(9, 9, 9));
    EXPECT_EQ(colourOf(2), RGB(255, 0, 0));
    // The images behind the removed one move down by one, so the red image goes from index 2 to 1.
    ASSERT_TRUE(ImageList_Remove(list, 0));
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_EQ(colourOf(1), RGB(255, 0, 0));
    HBITMAP blue = Picture(3, 3, [](int, int) { return RGB(0, 0, 255); });
    ASSERT_TRUE(ImageList_Replace(list, 1, blue, nullptr));
    EXPECT_EQ(colourOf(1), RGB(0, 0, 255));
    EXPECT_FALSE(ImageList_Replace(list, 7, blue, nullptr));
    HIMAGELIST copy = ImageList_Duplicate(list);
    // Emptying the original leaves the duplicate with its three images, so the two share no
    // contents.
    ASSERT_TRUE(ImageList_RemoveAll(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_EQ(ImageList_GetImageCount(copy), 3);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(copy, &cx, &cy));
    EXPECT_EQ(cx, 3);
    DeleteObject(blue);
    DeleteObject(image);
    DeleteObject(mask);
    ImageList_Destroy(copy);
    ImageList_Destroy(list);
    // A width of 0 is refused with a null handle.
    EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 1, 1), nullptr);
}

TEST(ImageList, AKeptListRefusesDestroy) {
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
    comctl::KeepImageList(list);
    // The refusal leaves the list usable, as the calls that follow show.
    EXPECT_FALSE(ImageList_Destroy(list));
    // Raises the count from 0 to 2 without any picture being added.
    EXPECT_TRUE(ImageList_SetImageCount(list, 2));
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
}
