// The extended combo box headless: items of 64 x 48 images over its COMBOBOX child, their
// fields and data, callback texts, the notices of inserts, deletes and the child's selection,
// and the images on the field's and the dropped list's pixels.

#include "platform/comctl/tests/ComCtlFixture.h"

#include "platform/gdi/SysColors.h"
#include "platform/rtl/Resources.h"
#include "platform/user/WinControls.h"
#include "platform/user/WinDialogs.h"

#include <string>
#include <vector>

namespace {

using comctl_test::g_parent;

// Adds a subclass on the parent in front of the fixture's own log. That log keeps bare notice
// codes, whereas these tests also need the item's index and data and the id that a command came
// from.
class ComboEx : public comctl_test::Headless {
protected:
    void SetUp() override {
        Headless::SetUp();
        ASSERT_TRUE(SetWindowSubclass(parent_, &ComboEx::ParentHook, 1, reinterpret_cast<DWORD_PTR>(this)));
    }
    void TearDown() override {
        // Taken off before the base class destroys the parent, so notices from children that die
        // with it do not reach this object's lists.
        RemoveWindowSubclass(parent_, &ComboEx::ParentHook, 1);
        if (images_) ImageList_Destroy(images_);
        Headless::TearDown();
    }
    static LRESULT ParentHook(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
        auto* t = reinterpret_cast<ComboEx*>(self);
        if (msg == WM_NOTIFY) {
            auto* nm = reinterpret_cast<NMCOMBOBOXEXW*>(lp);
            // Index and data are copied out while the notice is being handled; the index is the
            // item's place at that moment, which later inserts may shift.
            if (nm->hdr.code == CBEN_INSERTITEM || nm->hdr.code == CBEN_DELETEITEM)
                t->items_.emplace_back(nm->hdr.code, int(nm->ceItem.iItem), nm->ceItem.lParam);
            if (nm->hdr.code == CBEN_GETDISPINFOW && (nm->ceItem.mask & CBEIF_TEXT)) {
                // Answers a callback text with the last digit of the index: item 1 reads "Called
                // 1". The text and its terminating zero go into the buffer that pszText points to.
                std::u16string s = u"Called ";
                s.push_back(char16_t(u'0' + nm->ceItem.iItem % 10));
                std::copy(s.begin(), s.end(), nm->ceItem.pszText);
                nm->ceItem.pszText[s.size()] = 0;
            }
        }
        // Keeps the low word, the sender's id, while the fixture's log keeps the high word, the
        // code. Both get an entry for the same command because the message is passed on below.
        if (msg == WM_COMMAND) t->commandIds_.push_back(LOWORD(wp));
        return DefSubclassProc(h, msg, wp, lp);
    }

    // Solid 64 x 48 images: red, green, blue.
    void MakeImages() {
        images_ = ImageList_Create(64, 48, ILC_COLOR32, 0, 1);
        for (std::uint32_t argb : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
            // One opaque colour fills the whole image, so a single sampled pixel tells which image
            // was drawn. The list copies the bitmap, which is why it can be deleted right after
            // the add.
            std::vector<std::uint32_t> px(64 * 48, argb);
            HBITMAP bmp = CreateBitmap(64, 48, 1, 32, px.data());
            ImageList_Add(images_, bmp, nullptr);
            DeleteObject(bmp);
        }
    }
    LRESULT Insert(INT_PTR at, int image, const char16_t* text, LPARAM data) {
        COMBOBOXEXITEMW ce;
        // A null text leaves CBEIF_TEXT out, so the item is inserted without one rather than with
        // an empty string.
        ce.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM | (text ? CBEIF_TEXT : 0);
        ce.iItem = at;
        ce.iImage = ce.iSelectedImage = image;
        ce.pszText = const_cast<LPWSTR>(text);
        ce.lParam = data;
        return Send(ex_, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ce));
    }
    std::uint32_t ScreenAt(HWND w, int x, int y) {
        // Pending messages and painting are finished before the pixel is read, or the screen could
        // still show the earlier state.
        Drain();
        UpdateWindow(w);
        MsgWaitForMultipleObjects(0, nullptr, 0, 0, QS_ALLINPUT);
        POINT p{x, y};
        ClientToScreen(w, &p);
        // Composes a single screen pixel and drops its top byte, leaving 0xRRGGBB.
        return headless_->ComposeScreen(RECT{p.x, p.y, p.x + 1, p.y + 1})[0] & 0xFFFFFF;
    }

    static std::uint32_t Rgb(COLORREF c) {
        // COLORREF keeps red in the low byte and the composed screen keeps it in the high one:
        // RGB(255, 0, 0) is 0x0000FF there and 0xFF0000 here.
        return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
    }

    HWND ex_ = nullptr;
    HIMAGELIST images_ = nullptr;
    std::vector<std::tuple<UINT, int, LPARAM>> items_;
    std::vector<WORD> commandIds_;
};

TEST_F(ComboEx, ItemsOfThumbnailsOverTheComboChild) {
    MakeImages();
    ex_ = Child(WC_COMBOBOXEXW, CBS_DROPDOWNLIST | WS_TABSTOP, 10, 10, 160, 250, 1314);
    ASSERT_NE(ex_, nullptr);
    HWND combo = reinterpret_cast<HWND>(Send(ex_, CBEM_GETCOMBOCONTROL));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(GetParent(combo), ex_);
    EXPECT_EQ(Send(ex_, CBEM_GETEDITCONTROL), 0) << "a drop list has no edit";
    EXPECT_EQ(Send(ex_, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_)), 0);
    // 48 for the image plus 2. The height of 56 checked below adds the field's edge, 2 + 1 pixels
    // at top and bottom.
    EXPECT_EQ(Send(ex_, CB_GETITEMHEIGHT), 50) << "the images' height and 2";
    RECT w;
    GetWindowRect(ex_, &w);
    EXPECT_EQ(w.bottom - w.top, 56) << "the control is as high as the combo's field";

    // Inserts: appended with -1 or past the end, placed by index; one notice each.
    EXPECT_EQ(Insert(-1, 0, nullptr, 100), 0);
    // Index 7 is past the end, so the item lands at 1; the next insert at 1 then pushes it to 2.
    EXPECT_EQ(Insert(7, 2, nullptr, 102), 1);
    EXPECT_EQ(Insert(1, 1, nullptr, 101), 1);
    EXPECT_EQ(Insert(-2, 1, nullptr, 0), -1);
    EXPECT_EQ(Send(ex_, CB_GETCOUNT), 3);
    using Notice = std::tuple<UINT, int, LPARAM>;
    // The item with data 102 is reported at 1, where it stood when inserted. The refused insert at
    // -2 leaves no entry.
    EXPECT_EQ(items_, (std::vector<Notice>{
                          {CBEN_INSERTITEM, 0, 100}, {CBEN_INSERTITEM, 1, 102}, {CBEN_INSERTITEM, 1, 101}}));
    // After the insert in the middle, image and data both follow the index: 0, 1, 2 and 100, 101,
    // 102.
    for (int i = 0; i < 3; ++i) {
        COMBOBOXEXITEMW ce;
        ce.mask = CBEIF_IMAGE | CBEIF_LPARAM;
        ce.iItem = i;
        ASSERT_TRUE(Send(ex_, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&ce)));
        EXPECT_EQ(ce.iImage, i);
        EXPECT_EQ(ce.lParam, 100 + i);
        EXPECT_EQ(Send(ex_, CB_GETITEMDATA, WPARAM(i)), 100 + i);
    }

    // The selected item's image shows in the field, the same when selected; no text, no indent.
    EXPECT_EQ(Send(ex_, CB_SETCURSEL, 2), 2);
    // The field: a 2-pixel sunken edge, 1 pixel in, 2 pixels before the image, rows centred.
    EXPECT_EQ(ScreenAt(combo, 5 + 10, 28), 0x0000FFu);
    // The image starts at x = 2 + 1 + 2 = 5 and is centred in 56 rows, so it begins at row 4. This
    // samples its last column at row 5, and the next check lies just past its right side, where
    // the window colour shows.
    EXPECT_EQ(ScreenAt(combo, 5 + 63, 28 - 23), 0x0000FFu);
    EXPECT_EQ(ScreenAt(combo, 5 + 64 + 1, 28), Rgb(GetSysColor(COLOR_WINDOW)));
    COMBOBOXEXITEMW sel;
    sel.mask = CBEIF_LPARAM;
    sel.iItem = -1;
    ASSERT_TRUE(Send(ex_, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&sel)));
    EXPECT_EQ(sel.lParam, 102) << "-1 is the selected item";

    // Dropped, the list shows each row's image; a key moves the selection and the combo's notice
    // reaches the parent as the control's own.
    SetFocus(ex_);
    // Focus given to the outer control ends up on its child, which is why the keys below reach the
    // list.
    EXPECT_EQ(GetFocus(), combo);
    Send(ex_, CB_SHOWDROPDOWN, 1);
    ASSERT_EQ(Send(ex_, CB_GETDROPPEDSTATE), 1);
    // The list drops below the field, inside a border of one pixel.
    RECT field;
    GetWindowRect(combo, &field);
    auto listAt = [&](int x, int y) {
        Drain();
        MsgWaitForMultipleObjects(0, nullptr, 0, 0, QS_ALLINPUT);
        // Adds the one-pixel border, so x and y count from the inside of the list. Rows are 50
        // high: y = 1 * 50 + 25 is the middle of the second row.
        const int sx = field.left + 1 + x, sy = field.bottom + 1 + y;
        return headless_->ComposeScreen(RECT{sx, sy, sx + 1, sy + 1})[0] & 0xFFFFFF;
    };
    EXPECT_EQ(listAt(2 + 30, 0 * 50 + 25), 0xFF0000u);
    EXPECT_EQ(listAt(2 + 30, 1 * 50 + 25), 0x00FF00u);
    EXPECT_EQ(listAt(2 + 30, 2 * 50 + 25), 0x0000FFu);
    // Both logs are emptied so that their first entries below come from the keys.
    g_parent.commands.clear();
    commandIds_.clear();
    // Up moves the selection from 2 to 1, and Return then accepts it.
    Key(VK_UP, true);
    Key(VK_UP, false);
    Key(VK_RETURN, true);
    Key(VK_RETURN, false);
    EXPECT_EQ(Send(ex_, CB_GETCURSEL), 1);
    ASSERT_FALSE(g_parent.commands.empty());
    EXPECT_EQ(g_parent.commands.front(), CBN_SELCHANGE);
    // The id is the one given to the outer control, so a parent need not know about the inner
    // combo.
    EXPECT_EQ(commandIds_.front(), 1314);

    // Changed and deleted items; the rest keep their data.
    COMBOBOXEXITEMW ce;
    ce.mask = CBEIF_LPARAM;
    ce.iItem = 0;
    ce.lParam = 55;
    EXPECT_TRUE(Send(ex_, CBEM_SETITEMW, 0, reinterpret_cast<LPARAM>(&ce)));
    EXPECT_EQ(Send(ex_, CB_GETITEMDATA, 0), 55);
    items_.clear();
    // Returns the number of items left, while an index out of range gives CB_ERR. The item with
    // data 102 moves down from 2 to 1.
    EXPECT_EQ(Send(ex_, CBEM_DELETEITEM, 1), 2);
    EXPECT_EQ(Send(ex_, CBEM_DELETEITEM, 5), CB_ERR);
    EXPECT_EQ(Send(ex_, CB_GETITEMDATA, 1), 102);
    DestroyWindow(ex_);
    // Destroying the control reports its remaining items from last to first, with their current
    // data: 55 is the value set above, not the 100 it was inserted with.
    EXPECT_EQ(items_, (std::vector<Notice>{
                          {CBEN_DELETEITEM, 1, 101}, {CBEN_DELETEITEM, 1, 102}, {CBEN_DELETEITEM, 0, 55}}));
}

TEST_F(ComboEx, TextsFromTheItemOrTheParentAndOnlyTheDropListKind) {
    ex_ = Child(WC_COMBOBOXEXW, CBS_DROPDOWNLIST, 10, 10, 120, 150, 5);
    ASSERT_NE(ex_, nullptr);
    Insert(-1, -1, u"Plain", 1);
    // No text is stored with this item; it is asked of the parent, where ParentHook supplies
    // "Called 1".
    Insert(-1, -1, LPSTR_TEXTCALLBACKW, 2);
    WideChar buf[32] = {};
    EXPECT_EQ(Send(ex_, CB_GETLBTEXTLEN, 0), 5);
    EXPECT_EQ(Send(ex_, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buf)), 8);
    EXPECT_EQ(std::u16string(buf), u"Called 1");
    COMBOBOXEXITEMW ce;
    ce.mask = CBEIF_TEXT;
    ce.iItem = 0;
    ce.pszText = buf;
    // The size includes the terminating zero, so three characters of "Plain" fit.
    ce.cchTextMax = 4;
    ASSERT_TRUE(Send(ex_, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&ce)));
    EXPECT_EQ(std::u16string(buf), u"Pla") << "cut to the caller's buffer";
    // The search ignores case and also finds a text that comes from the parent; -1 starts it at
    // the first item.
    EXPECT_EQ(Send(ex_, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(u"called 1")), 1);
    // A bare string is refused; items go in through CBEM_INSERTITEMW.
    EXPECT_EQ(Send(ex_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x")), CB_ERR);

    // Creation itself fails for the two kinds that have an edit field.
    for (DWORD kind : {CBS_SIMPLE, CBS_DROPDOWN})
        EXPECT_EQ(CreateWindowExW(0, WC_COMBOBOXEXW, u"", WS_CHILD | kind, 0, 0, 50, 100, parent_, nullptr,
                                  nullptr, nullptr),
                  nullptr);
}

// Returning 1 for WM_INITDIALOG leaves the first focus to the dialog manager; the test sets its
// own afterwards.
INT_PTR ImageBoxDlgProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? 1 : 0;
}

TEST_F(ComboEx, TabMovesThroughItInADialog) {
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(603), parent_, &ImageBoxDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    HWND box = GetDlgItem(dlg, 1314);
    ASSERT_NE(box, nullptr);
    HWND combo = reinterpret_cast<HWND>(Send(box, CBEM_GETCOMBOCONTROL));
    // Pumps through IsDialogMessageW, because that is where Tab becomes a focus move. The
    // fixture's Drain would dispatch it as an ordinary key.
    auto press = [&](UINT vk) {
        headless_->InjectKey(vk, true);
        headless_->InjectKey(vk, false);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessageW(dlg, &m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
    };
    SetFocus(GetDlgItem(dlg, 1230));
    press(VK_TAB);
    EXPECT_EQ(GetFocus(), combo) << "the control hands the focus to its combo";
    press(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 1231)) << "and Tab goes on from the control's place";
    // Shift stays down while press handles Tab, so the focus goes back from 1231 to the combo. Its
    // release is merely queued by the next injection, and the press of Shift that follows pumps it
    // out and leaves the key up.
    headless_->InjectKey(VK_SHIFT, true);
    press(VK_TAB);
    headless_->InjectKey(VK_SHIFT, false);
    press(VK_SHIFT);
    EXPECT_EQ(GetFocus(), combo);
    DestroyWindow(dlg);
}

} // namespace
