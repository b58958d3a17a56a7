// Image lists shared between threads, as the shell's system lists are: adding, drawing and
// reading one list from several threads while another list is made and destroyed beside them.

#include "platform/comctl/CommCtrl.h"

#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Four threads share one list: each adds its own solid-coloured 8 by 8 icon fifty times, draws the
// image it has just added, reads it back as an icon, and makes and destroys a small private list
// in between. The shared list starts with no room and grows by 8, so it has to grow again and
// again while other threads draw from it. Failures go into an atomic counter, which is checked
// once the threads have been joined; the final count of 4 * 50 = 200 would expose a lost add.
TEST(ImageListThreads, OneListTakesAddsAndDrawsFromSeveralThreads) {
    HIMAGELIST shared = ImageList_Create(8, 8, ILC_COLOR32 | ILC_MASK, 0, 8);
    ASSERT_NE(shared, nullptr);
    constexpr int kThreads = 4, kEach = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            BITMAPINFO bmi{};
            bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
            bmi.bmiHeader.biWidth = 8;
            bmi.bmiHeader.biHeight = -8;
            bmi.bmiHeader.biPlanes = 1;
            bmi.bmiHeader.biBitCount = 32;
            void* bits = nullptr;
            HBITMAP pic = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
            auto* px = static_cast<std::uint32_t*>(bits);
            for (int i = 0; i < 64; ++i)
                px[i] = 0xFF000000u | std::uint32_t(t * 40 + 1);
            ICONINFO ii;
            ii.hbmColor = pic;
            HICON icon = CreateIconIndirect(&ii);
            HDC dc = CreateCompatibleDC(nullptr);
            HBITMAP target = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
            HGDIOBJ old = SelectObject(dc, target);
            for (int i = 0; i < kEach; ++i) {
                // Nothing removes images, so this index stays valid for the draw and the read
                // below, however many images other threads add meanwhile.
                const int at = ImageList_AddIcon(shared, icon);
                if (at < 0 || !ImageList_Draw(shared, at, dc, 0, 0, ILD_TRANSPARENT)) ++failures;
                HICON back = ImageList_GetIcon(shared, at, 0);
                if (!back) ++failures;
                DestroyIcon(back);
                HIMAGELIST own = ImageList_Create(4, 4, ILC_COLOR24, 1, 1);
                if (!ImageList_Destroy(own)) ++failures;
            }
            // The target has to leave the DC before it can be deleted.
            SelectObject(dc, old);
            DeleteObject(target);
            DeleteDC(dc);
            DestroyIcon(icon);
            DeleteObject(pic);
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ImageList_GetImageCount(shared), kThreads * kEach);
    ImageList_Destroy(shared);
}
