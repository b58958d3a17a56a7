// The dialog manager headless: layout from templates in dialog units, bad templates, the modal
// loop (owner disabled, modal and transient hints, a responder), and key scripts through
// IsDialogMessageW. Modal loops never wait: keys are queued before the loop, and the owner ends
// the dialog when the loop runs out of input (WM_ENTERIDLE).

#include "platform/user/WinControls.h"
#include "platform/user/WinDialogs.h"

#include "platform/gdi/EditControl.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"
#include "platform/gdi/Painting.h"
#include "platform/rc/ResourceTemplates.h"
#include "platform/rtl/Resources.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinResources.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Resource ids of the dialog templates these tests load from the program's own resources (null
// module). The control ids in use are 1001 and up in the key dialog, 2001 and 2002 in the page,
// and 3001 and up in the third.
constexpr int kKeysDialog = 501, kPageDialog = 502, kEveryDialog = 503;
// Differs from the other results expected here (IDOK, IDCANCEL, 7 and -1), so a test can tell a
// dialog ended by the idle owner from one ended by a button, a responder or a failure.
constexpr INT_PTR kDialogRanDry = 99; // the loop ran out of input before the dialog ended

// Shared by the dialog and owner procedures, which fill it, and the tests, which read it once the
// modal call has returned. The vectors are only appended to, so assign a fresh DialogLog before
// each modal run or the results of the last one stay in.
struct DialogLog {
    std::vector<int> commands; // WM_COMMAND ids with BN_CLICKED
    HWND page = nullptr;
    bool createPage = false;
    int idles = 0;
    win::HeadlessBackend* backend = nullptr; // set: the idle owner records the dialog's hints
    win::HeadlessBackend::State idleState;
    bool ownerEnabledAtIdle = true;
    // What the dialog looked like when its loop ran out of input.
    int focusAtIdle = 0;
    std::vector<int> checkedAtIdle; // of 1003 ... 1006
    std::u16string memoAtIdle;      // the multi-line edit 1007
    int defIdAtIdle = 0;
    // Runs before the page is created, so it sees the dialog with its template's controls alone.
    std::function<void(HWND)> atInit; // called at WM_INITDIALOG of the key dialog
} g_dlgLog;

INT_PTR PageDlgProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG;
}

// Logs each click in order and ends the dialog only for IDOK and IDCANCEL, with that id as the
// result. Any other button leaves the loop running until the owner's idle branch ends it with
// kDialogRanDry.
INT_PTR KeysDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        if (g_dlgLog.atInit) g_dlgLog.atInit(dlg);
        // Created inside WM_INITDIALOG so that the page's controls are already there when the loop
        // takes the first queued key.
        if (g_dlgLog.createPage)
            g_dlgLog.page = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kPageDialog), dlg, &PageDlgProc, 0);
        return 1;
    case WM_COMMAND:
        if (HIWORD(wp) != BN_CLICKED) return 0;
        g_dlgLog.commands.push_back(LOWORD(wp));
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
        return 1;
    default:
        return 0;
    }
}

// Takes the snapshot of the dialog when the modal loop has used up its queued input. lp carries
// the dialog's handle. All readings come before EndDialog, so they show the dialog and its
// disabled owner as the loop left them.
LRESULT DialogOwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_ENTERIDLE && wp == MSGF_DIALOGBOX) {
        ++g_dlgLog.idles;
        if (g_dlgLog.backend) g_dlgLog.backend->Get(reinterpret_cast<HWND>(lp), &g_dlgLog.idleState);
        g_dlgLog.ownerEnabledAtIdle = IsWindowEnabled(h);
        HWND dlg = reinterpret_cast<HWND>(lp);
        // Only the id of the focused window is kept, whatever its parent, so a control of the
        // nested page shows up as 2001 or 2002 just like one of the dialog itself.
        g_dlgLog.focusAtIdle = GetDlgCtrlID(GetFocus());
        for (int id = 1003; id <= 1006; ++id)
            if (IsDlgButtonChecked(dlg, id)) g_dlgLog.checkedAtIdle.push_back(id);
        char16_t memo[64];
        GetDlgItemTextW(dlg, 1007, memo, 64);
        g_dlgLog.memoAtIdle = memo;
        // DM_GETDEFID answers with the id in the low word and a flag in the high word; LOWORD
        // drops the flag.
        g_dlgLog.defIdAtIdle = LOWORD(SendMessageW(dlg, DM_GETDEFID, 0, 0));
        // No further input will come, so without this the modal loop would go on waiting and the
        // test would hang.
        EndDialog(reinterpret_cast<HWND>(lp), kDialogRanDry);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// Gives the raw template and its length. The pointer refers to the loaded resource itself: callers
// neither free nor write to it, and copy the bytes when they want a damaged template.
const void* DialogBytes(int id, std::size_t* size) {
    HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_DIALOG);
    *size = SizeofResource(nullptr, r);
    return LockResource(LoadResource(nullptr, r));
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Window classes outlive a single test, and registering the same name twice fails, so this
        // is done once per process.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc;
            wc.lpfnWndProc = &DialogOwnerProc;
            wc.lpszClassName = u"ZolvDialogOwner";
            RegisterClassW(&wc);
            registered = true;
        }
        // Clock and backend are in place before the first window is created, so the owner lives on
        // the headless backend. The former ones are kept for TearDown.
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        g_dlgLog = DialogLog{};
        owner_ = CreateWindowExW(0, u"ZolvDialogOwner", u"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        SetFocus(owner_);
        Drain();
    }
    // The responder goes first, since it may hold references to locals of the finished test. The
    // owner is destroyed while its backend is still installed, and the log, which may hold a raw
    // pointer to that backend, is cleared before the fixture lets go of it.
    void TearDown() override {
        user::SetDialogResponder(nullptr);
        DestroyWindow(owner_);
        Drain();
        g_dlgLog = DialogLog{};
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    static void Drain() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    // Queues a press, carrying the character it types if there is one, and a release. Nothing
    // reacts until a modal loop or Drain takes the messages.
    void Key(UINT vk, char32_t text = 0) {
        headless_->InjectKey(vk, true, text);
        headless_->InjectKey(vk, false);
    }

    // Installed by address, so it has to be replaced in TearDown before the fixture is destroyed.
    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    HWND owner_ = nullptr;
};

} // namespace

TEST_F(Dialogs, ControlsSitWhereTheTemplateUnitsMapForTheFontsBaseUnits) {
    std::size_t size = 0;
    // The same bytes go to the template reader and to the dialog manager, so the parsed items
    // serve as the expectation for the windows created.
    const void* data = DialogBytes(kEveryDialog, &size);
    ASSERT_NE(data, nullptr);
    rc::DialogTemplate t;
    ASSERT_TRUE(rc::ReadDialogTemplate(data, size, t));
    HWND dlg = CreateDialogIndirectParamW(nullptr, data, owner_, &PageDlgProc, 0);
    ASSERT_NE(dlg, nullptr);

    // The base units are those of the template's font: the average letter width and the cell
    // height of "MS Shell Dlg" 8 as the drawing stand-in substitutes it.
    const SIZE base = user::DialogBaseUnits(dlg);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    SIZE letters{};
    GetTextExtentPoint32W(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    DeleteDC(dc);
    EXPECT_EQ(base.cy, tm.tmHeight);
    // The 52 letters divided by 26 give twice the average width, and adding 1 before halving
    // rounds it to nearest. For a width of 290: 290 / 26 = 11, (11 + 1) / 2 = 6, where the true
    // average is about 5.6.
    EXPECT_EQ(base.cx, (letters.cx / 26 + 1) / 2);
    EXPECT_GE(base.cx, 4);
    EXPECT_LE(base.cx, 9);

    RECT client;
    GetClientRect(dlg, &client);
    // The template's size is that of the client area, without the frame. MapDialogRect scales x by
    // base.cx / 4 and y by base.cy / 8: with base units of 6 by 12, 40 by 16 dialog units become
    // 60 by 24 pixels.
    RECT want{0, 0, t.cx, t.cy};
    MapDialogRect(dlg, &want);
    EXPECT_EQ(client.right, want.right);
    EXPECT_EQ(client.bottom, want.bottom);

    std::size_t i = 0;
    // Relies on the children being chained in template order, so i names the item each one came
    // from. The assertion inside stops an extra child from indexing past the items; the count
    // after the loop catches a missing one.
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT), ++i) {
        ASSERT_LT(i, t.items.size());
        const rc::DialogItem& item = t.items[i];
        SCOPED_TRACE(i);
        // The right and bottom edges are mapped as sums, not as a mapped width added to a mapped
        // left, because the two can differ by a pixel of rounding.
        RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(dlg, &r);
        RECT got;
        GetWindowRect(c, &got);
        // A RECT is passed as two POINTs, turning both corners from screen into dialog client
        // coordinates.
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&got), 2);
        EXPECT_EQ(got.left, r.left);
        EXPECT_EQ(got.top, r.top);
        EXPECT_EQ(got.right, r.right);
        EXPECT_EQ(got.bottom, r.bottom);
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)), font);
    }
    EXPECT_EQ(i, t.items.size());
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dlg, 3005)), 3005);
    EXPECT_TRUE(DestroyWindow(dlg));
}

TEST_F(Dialogs, BadTemplatesFailWithAResult) {
    std::size_t size = 0;
    const auto* good = static_cast<const std::uint8_t*>(DialogBytes(kEveryDialog, &size));
    ASSERT_NE(good, nullptr);
    // A control class nobody registered, and a template off its DWORD boundary. (Templates cut
    // short are the reader's tests: a template given by address alone is read to its end marks.)
    std::vector<std::uint8_t> unknown(good, good + size);
    const char16_t edit[] = u"Left text";
    // The search is over bytes because the copy is a byte vector: nine UTF-16 characters make 18
    // bytes, the terminator left out.
    auto at = std::search(unknown.begin(), unknown.end(), reinterpret_cast<const std::uint8_t*>(edit),
                          reinterpret_cast<const std::uint8_t*>(edit) + 18);
    ASSERT_NE(at, unknown.end());
    // The class field before the text is the ordinal 0xFFFF 0x0082: make it the class "Q".
    at[-4] = 'Q';
    at[-3] = 0;
    at[-2] = 0;
    at[-1] = 0;
    // Storage of 32-bit words starts on a DWORD boundary, so two bytes further in is always off
    // it. The two extra words leave room for the shift and for a size that isn't a multiple of 4.
    std::vector<std::uint32_t> unaligned(size / 4 + 2);
    std::memcpy(reinterpret_cast<std::uint8_t*>(unaligned.data()) + 2, good, size);

    // Compared again at the end: a dialog that fails while its controls are being created must
    // leave no native window behind.
    const std::size_t before = headless_->NativeCount();
    struct Case {
        const char* what;
        const void* data;
    } cases[] = {{"null", nullptr},
                 {"unknown class", unknown.data()},
                 {"unaligned", reinterpret_cast<std::uint8_t*>(unaligned.data()) + 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CreateDialogIndirectParamW(nullptr, c.data, owner_, &PageDlgProc, 0), nullptr);
        // The modal form reports failure as -1 and must leave the owner enabled, or the user would
        // be locked out of a window with no dialog to close.
        EXPECT_EQ(DialogBoxIndirectParamW(nullptr, c.data, owner_, &PageDlgProc, 0), -1);
        EXPECT_TRUE(IsWindowEnabled(owner_));
    }
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(4242), owner_, &PageDlgProc, 0), -1);
    Drain();
    EXPECT_EQ(headless_->NativeCount(), before);
}

TEST_F(Dialogs, AModalDialogDisablesItsOwnerAndAResponderEndsItBeforeTheLoop) {
    bool ownerDisabled = false;
    HWND seen = nullptr;
    // Called with the finished dialog in place of user input. As it calls EndDialog itself, the
    // loop has nothing to wait for, and 7 comes back as the result of DialogBoxParamW.
    user::SetDialogResponder([&](HWND dlg) {
        seen = dlg;
        ownerDisabled = !IsWindowEnabled(owner_);
        SetDlgItemTextW(dlg, 1001, u"  -42 ");
        // BM_CLICK acts like a real click and reaches the dialog procedure as a command, whereas
        // CheckRadioButton only sets the marks. That is why 1006 is the one command logged.
        SendDlgItemMessageW(dlg, 1006, BM_CLICK, 0, 0);
        CheckRadioButton(dlg, 1003, 1005, 1004);
        BOOL ok = 0;
        EXPECT_EQ(int(GetDlgItemInt(dlg, 1001, &ok, 1)), -42);
        EXPECT_TRUE(ok);
        // Read as unsigned, the minus sign makes the text invalid: the value is 0 and ok, still
        // true from the call before, has to be cleared.
        EXPECT_EQ(GetDlgItemInt(dlg, 1001, &ok, 0), 0u);
        EXPECT_FALSE(ok);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 1006), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 1004), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 1003), BST_UNCHECKED);
        EndDialog(dlg, 7);
    });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kKeysDialog), owner_, &KeysDlgProc, 0), 7);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_EQ(g_dlgLog.idles, 0); // it never waited for input
    EXPECT_EQ(g_dlgLog.commands, std::vector<int>{1006});

    // Without a responder it shows, modal and transient for its owner, until the loop ends it.
    user::SetDialogResponder(nullptr);
    g_dlgLog = DialogLog{};
    g_dlgLog.backend = headless_.get();
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kKeysDialog), owner_, &KeysDlgProc, 0),
              kDialogRanDry);
    EXPECT_EQ(g_dlgLog.idles, 1);
    EXPECT_TRUE(g_dlgLog.idleState.modal);
    EXPECT_TRUE(g_dlgLog.idleState.visible);
    EXPECT_EQ(g_dlgLog.idleState.params.owner, owner_);
    EXPECT_FALSE(g_dlgLog.ownerEnabledAtIdle);
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(Dialogs, KeysMoveTheFocusCheckRadiosAndPressButtons) {
    using Keys = std::vector<std::pair<UINT, char32_t>>;
    // Virtual keys fit in the low 16 bits, so the modifiers sit above them: Shift+Tab is 0x10009,
    // and masking with 0xFFFF gives back VK_TAB.
    constexpr UINT kShift = 0x10000, kAlt = 0x20000; // held around the key
    struct Case {
        const char* what;
        // Key with its modifier bits, then the character typed. Focus starts on 1001 and the Tab
        // cycle has nine stops, the page's two being the last: seven Tabs end on 2001, nine are
        // back on 1001, and one Shift+Tab goes straight to 2002.
        Keys keys;
        // With the default moved, Return logs 1008 rather than IDOK; that id doesn't end the
        // dialog, so the loop runs dry.
        bool moveDefault; // DM_SETDEFID 1008 at WM_INITDIALOG
        INT_PTR result;
        // In click order. Tab to 1003 and two Downs log 1004 and 1005, yet only 1005 stays
        // checked, since an auto radio button clears the others of its group.
        std::vector<int> commands;
        int focus; // at idle (when the dialog ran dry)
        std::vector<int> checked;
    } cases[] = {
        {"tab crosses the group box into the nested page",
         Keys(7, {VK_TAB, 0}),
         false,
         kDialogRanDry,
         {},
         2001,
         {}},
        {"shift+tab wraps back into the page", {{VK_TAB | kShift, 0}}, false, kDialogRanDry, {}, 2002, {}},
        {"a tab stop of the page then out of it", Keys(9, {VK_TAB, 0}), false, kDialogRanDry, {}, 1001, {}},
        {"arrows move within the group and check auto radios",
         {{VK_TAB, 0}, {VK_DOWN, 0}, {VK_DOWN, 0}},
         false,
         kDialogRanDry,
         {1004, 1005},
         1005,
         {1005}},
        {"arrows wrap within the group",
         {{VK_TAB, 0}, {VK_UP, 0}},
         false,
         kDialogRanDry,
         {1005},
         1005,
         {1005}},
        {"enter presses the default button", {{VK_RETURN, 0}}, false, IDOK, {IDOK}, 0, {}},
        {"enter on a push button presses it",
         {{VK_TAB | kShift, 0}, {VK_TAB | kShift, 0}, {VK_TAB | kShift, 0}, {VK_RETURN, 0}},
         false,
         kDialogRanDry,
         {1008},
         1008,
         {}},
        {"DM_SETDEFID moves the default", {{VK_RETURN, 0}}, true, kDialogRanDry, {1008}, 1001, {}},
        {"escape gives IDCANCEL", {{VK_ESCAPE, 0}}, false, IDCANCEL, {IDCANCEL}, 0, {}},
        {"alt and a mnemonic click the button", {{'A' | kAlt, U'a'}}, false, kDialogRanDry, {1008}, 1001, {}},
        {"alt and a check box's mnemonic toggle it",
         {{'L' | kAlt, U'l'}},
         false,
         kDialogRanDry,
         {1006},
         1006,
         {1006}},
        {"a mnemonic without alt where no control takes characters",
         {{VK_TAB, 0}, {VK_TAB, 0}, {'F', U'f'}},
         false,
         kDialogRanDry,
         {1003},
         1003,
         {1003}},
        {"a label's mnemonic focuses the control after it",
         {{VK_TAB, 0}, {'N' | kAlt, U'n'}},
         false,
         kDialogRanDry,
         {},
         1001,
         {}},
        {"an edit that keeps return takes it",
         {{VK_TAB, 0}, {VK_TAB, 0}, {VK_TAB, 0}, {'X', U'x'}, {VK_RETURN, U'\r'}},
         false,
         kDialogRanDry,
         {},
         1007,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_dlgLog = DialogLog{};
        g_dlgLog.createPage = true;
        if (c.moveDefault) g_dlgLog.atInit = [](HWND dlg) { SendMessageW(dlg, DM_SETDEFID, 1008, 0); };
        // The whole script is queued before the dialog exists. Each modifier's press goes in ahead
        // of its key and its release after it, so it is held while the loop handles that key.
        for (const auto& [key, text] : c.keys) {
            const UINT vk = key & 0xFFFF;
            if (key & kShift) headless_->InjectKey(VK_SHIFT, true);
            if (key & kAlt) headless_->InjectKey(VK_MENU, true);
            Key(vk, text);
            if (key & kAlt) headless_->InjectKey(VK_MENU, false);
            if (key & kShift) headless_->InjectKey(VK_SHIFT, false);
        }
        EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kKeysDialog), owner_, &KeysDlgProc, 0), c.result);
        EXPECT_EQ(g_dlgLog.commands, c.commands);
        // Focus and checks are recorded only by the idle owner; when a button ended the dialog
        // they still have their defaults and say nothing.
        if (c.result == kDialogRanDry) {
            EXPECT_EQ(g_dlgLog.focusAtIdle, c.focus);
            EXPECT_EQ(g_dlgLog.checkedAtIdle, c.checked);
        }
        if (c.moveDefault) {
            EXPECT_EQ(g_dlgLog.defIdAtIdle, 1008);
        }
        // A press that closes the dialog can leave its own release in the queue, which would
        // otherwise run into the next case.
        Drain();
    }
    // The edit kept Return as a new line instead of pressing OK.
    EXPECT_EQ(g_dlgLog.memoAtIdle, u"x\r\n");
}

// The picture of the dialog with every control kind against the one reviewed once
// (tests/data/every-dialog.png; ZOLV_WRITE_DIALOG_PICTURES=1 writes it anew for review).
TEST_F(Dialogs, TheDialogOfEveryControlLooksAsReviewed) {
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kEveryDialog), owner_, &PageDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    SetWindowPos(dlg, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    CheckRadioButton(dlg, 3003, 3004, 3003);
    CheckDlgButton(dlg, 3005, BST_CHECKED);
    CheckDlgButton(dlg, 3006, BST_INDETERMINATE);
    SetDlgItemTextW(dlg, 3001, u"Edit text");
    ShowWindow(dlg, SW_SHOWNORMAL);
    SetFocus(GetDlgItem(dlg, 3005));
    // Dispatching the pending messages lets the windows paint; presenting then hands the picture
    // to the backend, where Get finds it.
    Drain();
    gdi::PresentThreadWindows();
    win::HeadlessBackend::State st;
    ASSERT_TRUE(headless_->Get(dlg, &st));
    ASSERT_GT(st.pixelsWidth, 100);
    ASSERT_EQ(st.pixels.size(), std::size_t(st.pixelsWidth) * st.pixelsHeight);
    std::vector<std::uint32_t> got = st.pixels;
    // Makes every pixel opaque for the PNG that may be written. The comparison below leaves alpha
    // out.
    for (std::uint32_t& v : got)
        v |= 0xFF000000u;

    const std::u16string path =
        (std::filesystem::path(ZOLV_TEST_SOURCE_DIR) / "data" / "every-dialog.png").u16string();
    // The variable only has to be set, whatever its value. In this mode the picture is written and
    // nothing is compared.
    if (std::getenv("ZOLV_WRITE_DIALOG_PICTURES")) {
        GpBitmap* bmp = nullptr;
        // The bitmap uses the memory of got instead of copying it, so got must live until the
        // image is disposed.
        ASSERT_EQ(GdipCreateBitmapFromScan0(st.pixelsWidth, st.pixelsHeight, st.pixelsWidth * 4,
                                            PixelFormat32bppARGB, reinterpret_cast<BYTE*>(got.data()), &bmp),
                  Ok);
        EXPECT_EQ(GdipSaveImageToFile(bmp, path.c_str(), &EncoderPngClsid, nullptr), Ok);
        GdipDisposeImage(bmp);
    } else {
        GpBitmap* ref = nullptr;
        ASSERT_EQ(GdipCreateBitmapFromFile(path.c_str(), &ref), Ok);
        UINT w = 0, h = 0;
        GdipGetImageWidth(ref, &w);
        GdipGetImageHeight(ref, &h);
        // Sizes have to match before the loop, which indexes got with the reference picture's
        // width.
        ASSERT_EQ(int(w), st.pixelsWidth);
        ASSERT_EQ(int(h), st.pixelsHeight);
        GpRect r{0, 0, INT(w), INT(h)};
        BitmapData d;
        ASSERT_EQ(GdipBitmapLockBits(ref, &r, ImageLockModeRead, PixelFormat32bppARGB, &d), Ok);
        int worst = 0;
        std::size_t differing = 0;
        // Each pixel counts by its largest difference in blue, green or red, and up to 2 is
        // tolerated: 200 against 202 passes, 200 against 203 is a differing pixel. Reference rows
        // are found through Stride, which need not equal the width times 4.
        for (UINT y = 0; y < h; ++y) {
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(static_cast<std::uint8_t*>(d.Scan0) + y * d.Stride);
            for (UINT x = 0; x < w; ++x) {
                const std::uint32_t a = got[y * w + x], b = row[x];
                int diff = 0;
                for (int sh = 0; sh < 24; sh += 8)
                    diff = std::max(diff, std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)));
                worst = std::max(worst, diff);
                differing += diff > 2;
            }
        }
        GdipBitmapUnlockBits(ref, &d);
        GdipDisposeImage(ref);
        EXPECT_EQ(differing, 0u) << "worst channel difference " << worst;
    }
    DestroyWindow(dlg);
}
