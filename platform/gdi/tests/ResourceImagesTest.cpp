// Bitmaps, icons and cursors from platform/rc/tests/data/every.rc (pictures made by ImageMagick),
// compiled into this program and into rc_test_module.so.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"
#include "platform/rtl/Resources.h"
#include "platform/win/Modules.h"
#include "platform/win/WinDesktop.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rc/tests/data/every.h"

namespace {

// Pictures are loaded from a test module, from the running program and from plain files, and their
// pixels are read back and compared with known colours. LoadedModule keeps the module open for one
// test, Pixels turns any bitmap into top-down 32-bit values, and Picture applies it to an icon's
// or cursor's colour bitmap. Tests that change the system colours hold a SysColorsRestored,
// because those colours outlive a test. The last test skips the loaders and works on the raw
// resource bytes.
const UnicodeString kModulePath = u"" ZOLV_TEST_BINARY_DIR "/rc_test_module.so";

// Resource functions take a small number in place of a name pointer. The step through uintptr_t
// widens the int to pointer size first.
LPCWSTR Id(int id) {
    return reinterpret_cast<LPCWSTR>(std::uintptr_t(id));
}

// The destructor also runs when an ASSERT leaves the test early. A failed load leaves handle null,
// so tests check it before use.
struct LoadedModule {
    HMODULE handle = LoadLibraryW(kModulePath.c_str());
    ~LoadedModule() {
        if (handle) FreeLibrary(handle);
    }
};

// A bitmap's pixels as 0xRRGGBB, top row first.
std::vector<std::uint32_t> Pixels(HBITMAP bmp, int* w = nullptr, int* h = nullptr) {
    BITMAP bm{};
    // A handle that is no bitmap gives an empty vector and leaves w and h as they were, so callers
    // check the size before they index.
    if (!GetObjectW(bmp, sizeof bm, &bm)) return {};
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks for top-down rows, so pixel (x, y) is px[y * width + x]. At 32 bits a
    // row needs no padding.
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biBitCount = 32;
    std::vector<std::uint32_t> px(std::size_t(bm.bmWidth) * std::size_t(bm.bmHeight));
    GetDIBits(nullptr, bmp, 0, UINT(bm.bmHeight), px.data(), &bi, DIB_RGB_COLORS);
    if (w) *w = bm.bmWidth;
    if (h) *h = bm.bmHeight;
    return px;
}

// COLORREF keeps red in the low byte, the pixels keep blue there. RGB(10, 20, 30) is 0x1E140A and
// becomes 0x0A141E.
std::uint32_t Rgb(COLORREF c) {
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// An icon's size, hot spot and colour pixels (blue, green, red, alpha).
struct IconPicture {
    int w = 0, h = 0;
    bool icon = false;
    int hotX = 0, hotY = 0;
    std::vector<std::uint32_t> px;
};
IconPicture Picture(HICON icon) {
    IconPicture p;
    ICONINFO ii;
    // On failure the picture stays at its defaults, with width 0 and no pixels, so a size check on
    // it fails.
    if (!GetIconInfo(icon, &ii)) return p;
    p.icon = ii.fIcon != 0;
    p.hotX = int(ii.xHotspot);
    p.hotY = int(ii.yHotspot);
    p.px = Pixels(ii.hbmColor, &p.w, &p.h);
    // GetIconInfo hands out new bitmaps that belong to the caller; without these calls each
    // Picture would leak two.
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    return p;
}

// Resets the colours at the end of the scope, failed assertions included, so that later tests
// don't see the changed ones.
struct SysColorsRestored {
    ~SysColorsRestored() { gdi::ResetSysColors(); }
};

} // namespace

TEST(ResourceImages, SixteenColourBitmapMapsItsGreysToThe3DColours) {
    LoadedModule m;
    ASSERT_NE(m.handle, nullptr);
    SysColorsRestored restore;
    // The four colours all differ, so a mapped pixel shows which system colour it came from.
    const INT which[] = {COLOR_3DFACE, COLOR_3DSHADOW, COLOR_3DLIGHT, COLOR_WINDOW};
    const COLORREF values[] = {RGB(10, 20, 30), RGB(40, 50, 60), RGB(70, 80, 90), RGB(1, 2, 3)};
    ASSERT_TRUE(SetSysColors(4, which, values));

    // grey16.bmp: 192 grey, 128 in the top-left 4x4, 223 at (6,0), red at (7,7).
    const HBITMAP plain = LoadBitmapW(m.handle, Id(IDB_GREY16));
    ASSERT_NE(plain, nullptr);
    int w = 0, h = 0;
    std::vector<std::uint32_t> px = Pixels(plain, &w, &h);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 8);
    // The plain load keeps the file's greys although the system colours have changed. The mask
    // drops the top byte, which is not part of the colour.
    EXPECT_EQ(px[5 * 8 + 5] & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0x808080u);
    DeleteObject(plain);
    // The program's own copy answers for a null module.
    const HBITMAP own = LoadBitmapW(nullptr, Id(IDB_GREY16));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Pixels(own), px);
    DeleteObject(own);

    struct {
        UINT flags;
        // Expected colours for the 192, 128 and 223 greys and for red; bits is the expected depth,
        // which stays 24 only for the DIB section.
        std::uint32_t face, shadow, light, red;
        int bits;
    } cases[] = {
        {LR_LOADMAP3DCOLORS, Rgb(values[0]), Rgb(values[1]), Rgb(values[2]), 0xFF0000, 32},
        {LR_LOADMAP3DCOLORS | LR_CREATEDIBSECTION, Rgb(values[0]), Rgb(values[1]), Rgb(values[2]), 0xFF0000,
         24},
        // The first pixel of the bits is the bottom-left one: grey 192, so COLOR_WINDOW wins for it.
        {LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT, Rgb(values[3]), Rgb(values[1]), Rgb(values[2]), 0xFF0000,
         32},
        {LR_DEFAULTCOLOR, 0xC0C0C0, 0x808080, 0xDFDFDF, 0xFF0000, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        const auto bmp =
            static_cast<HBITMAP>(LoadImageW(m.handle, Id(IDB_GREY16), IMAGE_BITMAP, 0, 0, c.flags));
        ASSERT_NE(bmp, nullptr);
        px = Pixels(bmp);
        ASSERT_EQ(px.size(), 64u);
        // Index 45 is (5,5), outside the dark 4x4 corner, and 9 is (1,1), inside it. Index 6 is
        // the single light pixel, and 63 the red one, which no mapping may touch.
        EXPECT_EQ(px[5 * 8 + 5] & 0xFFFFFF, c.face);
        EXPECT_EQ(px[1 * 8 + 1] & 0xFFFFFF, c.shadow);
        EXPECT_EQ(px[6] & 0xFFFFFF, c.light);
        EXPECT_EQ(px[7 * 8 + 7] & 0xFFFFFF, c.red);
        BITMAP bm{};
        ASSERT_TRUE(GetObjectW(bmp, sizeof bm, &bm));
        EXPECT_EQ(bm.bmBitsPixel, c.bits);
        // Only a DIB section exposes a pointer to its bits.
        EXPECT_EQ(bm.bmBits != nullptr, (c.flags & LR_CREATEDIBSECTION) != 0);
        DeleteObject(bmp);
    }
}

TEST(ResourceImages, BitmapFileMadeByImageMagickLoadsMapped) {
    ZOLV_REQUIRE_TOOL("convert");
    SysColorsRestored restore;
    const INT which[] = {COLOR_3DFACE};
    const COLORREF values[] = {RGB(10, 20, 30)};
    ASSERT_TRUE(SetSysColors(1, which, values));
    const auto dir = zolv::testing::MakeTempDir("bmp");
    const std::string file = (dir / "grey.bmp").string();
    // The picture is grey 192 with one blue pixel in the last column and row. It is written with a
    // palette and without compression.
    ASSERT_EQ(zolv::testing::RunTool({"convert", "-size", "4x3", "xc:rgb(192,192,192)", "-fill",
                                      "rgb(0,0,255)", "-draw", "point 3,2", "-type", "Palette", "-colors",
                                      "16", "-compress", "none", "BMP3:" + file}),
              0);
    // Widening char by char is right only for an ASCII path.
    const UnicodeString path(file.begin(), file.end());
    const auto bmp = static_cast<HBITMAP>(
        LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_LOADMAP3DCOLORS));
    ASSERT_NE(bmp, nullptr);
    int w = 0, h = 0;
    const std::vector<std::uint32_t> px = Pixels(bmp, &w, &h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 3);
    EXPECT_EQ(px[0] & 0xFFFFFF, Rgb(values[0]));
    // Index 11 is (3,2), the blue pixel: it is none of the mapped greys and keeps its colour.
    EXPECT_EQ(px[2 * 4 + 3] & 0xFFFFFF, 0x0000FFu);
    DeleteObject(bmp);
    EXPECT_EQ(LoadImageW(nullptr, u"/nowhere/grey.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

TEST(ResourceImages, IconsTakeTheGroupsBestSize) {
    LoadedModule m;
    ASSERT_NE(m.handle, nullptr);
    const int small = GetSystemMetrics(SM_CXSMICON), big = GetSystemMetrics(SM_CXICON);
    // The expected choices below rest on these sizes, which match the two images of the group.
    ASSERT_EQ(small, 16);
    ASSERT_EQ(big, 32);

    // two.ico: 16 pixels red, 32 pixels blue, each with a see-through top-left corner.
    const auto smallIcon = static_cast<HICON>(
        LoadImageW(m.handle, Id(IDI_TWO), IMAGE_ICON, small, GetSystemMetrics(SM_CYSMICON), 0));
    ASSERT_NE(smallIcon, nullptr);
    IconPicture p = Picture(smallIcon);
    EXPECT_TRUE(p.icon);
    ASSERT_EQ(p.w, 16);
    ASSERT_EQ(p.h, 16);
    // Alpha FF and red: the 16-pixel image was taken as it is, not scaled down from the blue one.
    EXPECT_EQ(p.px[5 * 16 + 5], 0xFFFF0000u);
    EXPECT_EQ(p.px[0] >> 24, 0u);
    EXPECT_TRUE(DestroyIcon(smallIcon));

    const HICON icon = LoadIconW(m.handle, Id(IDI_TWO));
    ASSERT_NE(icon, nullptr);
    p = Picture(icon);
    ASSERT_EQ(p.w, 32);
    EXPECT_EQ(p.px[5 * 32 + 5], 0xFF0000FFu);
    // Shared: the same handle again, and DestroyIcon leaves it.
    EXPECT_EQ(LoadIconW(m.handle, Id(IDI_TWO)), icon);
    // Success is reported for a shared icon too, yet the handle must still give its picture
    // afterwards.
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_EQ(Picture(icon).w, 32);

    // Sizes between and beyond the group's, by name, and a size of the caller's own.
    struct {
        // The size is always the one asked for; the colour tells which image was scaled. 24 comes
        // from the blue 32, 12 from the red 16, and 48 is the 32 enlarged.
        int ask, got;
        std::uint32_t colour;
    } sizes[] = {{24, 24, 0xFF0000FF}, {12, 12, 0xFFFF0000}, {48, 48, 0xFF0000FF}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.ask);
        const auto i = static_cast<HICON>(LoadImageW(m.handle, u"appicon", IMAGE_ICON, s.ask, s.ask, 0));
        ASSERT_NE(i, nullptr);
        p = Picture(i);
        EXPECT_EQ(p.w, s.got);
        // The centre pixel keeps clear of the see-through corner. For 12 it is index 6 * 12 + 6 =
        // 78.
        EXPECT_EQ(p.px[std::size_t(s.got / 2) * std::size_t(s.got) + std::size_t(s.got / 2)], s.colour);
        DestroyIcon(i);
    }

    // The program's own copy answers for a null module; there are no standard icons.
    const HICON own = LoadIconW(nullptr, Id(IDI_TWO));
    ASSERT_NE(own, nullptr);
    // Sharing goes by module as well as id, so the same id in the program gives another handle.
    EXPECT_NE(own, icon);
    EXPECT_EQ(Picture(own).w, 32);
    EXPECT_EQ(LoadIconW(m.handle, IDI_APPLICATION), nullptr);
    EXPECT_EQ(LoadIconW(m.handle, Id(999)), nullptr);

    // From the file itself.
    const UnicodeString file = u"" ZOLV_SOURCE_DATA "/two.ico";
    const auto fromFile =
        static_cast<HICON>(LoadImageW(nullptr, file.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(Picture(fromFile).px[5 * 16 + 5], 0xFFFF0000u);
    DestroyIcon(fromFile);
}

TEST(ResourceImages, CursorsKeepTheirHotSpots) {
    LoadedModule m;
    ASSERT_NE(m.handle, nullptr);
    ASSERT_EQ(GetSystemMetrics(SM_CXCURSOR), 32);
    const HCURSOR cursor = LoadCursorW(m.handle, Id(IDC_SEEK));
    ASSERT_NE(cursor, nullptr);
    IconPicture p = Picture(cursor);
    // GetIconInfo reports cursors with fIcon false; only for them does the hot spot matter here.
    EXPECT_FALSE(p.icon);
    EXPECT_EQ(p.w, 32);
    EXPECT_EQ((std::pair{p.hotX, p.hotY}), (std::pair{9, 10}));
    EXPECT_EQ(LoadCursorW(m.handle, Id(IDC_SEEK)), cursor);

    const auto small = static_cast<HCURSOR>(LoadImageW(m.handle, Id(IDC_SEEK), IMAGE_CURSOR, 16, 16, 0));
    p = Picture(small);
    EXPECT_EQ(p.w, 16);
    // Each image of the group has its own hot spot: (3,4) here against (9,10) in the 32-pixel one.
    EXPECT_EQ((std::pair{p.hotX, p.hotY}), (std::pair{3, 4}));
    DestroyIcon(small);
    // The 16-pixel image of the file made smaller: the hot spot follows.
    const auto grown = static_cast<HCURSOR>(
        LoadImageW(nullptr, u"" ZOLV_SOURCE_DATA "/two.cur", IMAGE_CURSOR, 12, 12, LR_LOADFROMFILE));
    p = Picture(grown);
    EXPECT_EQ(p.w, 12);
    // The scale is 12/16, so (3,4) becomes (2.25, 3), cut to (2,3).
    EXPECT_EQ((std::pair{p.hotX, p.hotY}), (std::pair{2, 3}));
    DestroyIcon(grown);

    // The standard cursors stay numbers for the window back end.
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), reinterpret_cast<HCURSOR>(std::uintptr_t(32512)));
    EXPECT_EQ(LoadImageW(nullptr, IDC_HAND, IMAGE_CURSOR, 0, 0, LR_SHARED),
              reinterpret_cast<HANDLE>(std::uintptr_t(32649)));
    // The standard numbers count only with a null module; in a real module the id is looked up and
    // not found.
    EXPECT_EQ(LoadCursorW(m.handle, IDC_ARROW), nullptr);
}

TEST(ResourceImages, LookupAndCreateFromTheRawResources) {
    rtl::ResourceData group, image;
    ASSERT_TRUE(rtl::FindResourceData(nullptr, rtl::ResourceId(IDI_TWO), RT_GROUP_ICON, group));
    struct {
        int cx, cy;
        UINT flags;
        // The id of the chosen image resource, not its position. Size 20 goes up to the 32-pixel
        // image, 8 takes the 16-pixel one, and 0 means the default size, 32.
        int id;
    } lookups[] = {{16, 16, 0, 1},
                   {32, 32, 0, 2},
                   {20, 20, 0, 2},
                   {64, 64, 0, 2},
                   {8, 8, 0, 1},
                   {0, 0, 0, 2},
                   {16, 16, LR_MONOCHROME, 1}};
    for (const auto& l : lookups)
        EXPECT_EQ(LookupIconIdFromDirectoryEx(group.data, 1, l.cx, l.cy, l.flags), l.id) << l.cx;
    EXPECT_EQ(LookupIconIdFromDirectory(group.data, 1), 2);
    // The second argument says icon or cursor; a group of the other type gives 0.
    EXPECT_EQ(LookupIconIdFromDirectoryEx(group.data, 0, 16, 16, 0), 0); // not a cursor group
    ASSERT_TRUE(rtl::FindResourceData(nullptr, rtl::ResourceId(IDC_SEEK), RT_GROUP_CURSOR, group));
    EXPECT_EQ(LookupIconIdFromDirectoryEx(group.data, 0, 16, 16, 0), 1);

    // Every cut of an image is refused or read within its bytes (AddressSanitizer watches).
    ASSERT_TRUE(rtl::FindResourceData(nullptr, rtl::ResourceId(1), RT_ICON, image));
    // Zero width and height without LR_DEFAULTSIZE keep the image's own size, 16, instead of the
    // system's 32.
    const HICON whole = CreateIconFromResourceEx(image.data, DWORD(image.size), 1, 0x00030000, 0, 0, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(Picture(whole).w, 16);
    DestroyIcon(whole);
    for (std::size_t n = 0; n < image.size; n += 7) {
        // Each cut is copied into a block of just n bytes, so a read past the end leaves the
        // allocation and is noticed. Steps of 7 make the cuts fall at varied places in the header
        // and the rows.
        std::vector<BYTE> cut(image.data, image.data + n);
        if (HICON i = CreateIconFromResourceEx(cut.data(), DWORD(n), 1, 0x00030000, 0, 0, 0)) DestroyIcon(i);
    }
    // 39 bytes are one short of the 40-byte bitmap header.
    EXPECT_EQ(CreateIconFromResourceEx(image.data, 39, 1, 0x00030000, 0, 0, 0), nullptr);
}
