// One real run of the quick tag editor's edit menus on a private Xvfb, driven by xdotool: a
// right click in the title edit shows the fields' menu and its Cut takes the title out; Paste
// from the same menu in the artist edit puts it there; the file-name edit, which has no menu of
// its own, shows the edit's own menu, whose Copy (its key) puts the name on the clipboard. The
// menus' steps run from their loops' idle turns.

#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Dialog.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Forms.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Components.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Controller.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Menus.h"
#include "shared/dialogs/qte/tests/QteTestSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace qtextest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

void PumpShown() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

// While a menu's loop runs: its paint goes on screen each idle turn, and once it has been up for
// a few turns the step runs, once. A step that never comes to run closes the menu at the deadline.
struct MenuStep {
    std::function<void()> step;
    int turns = 0;
    bool ran = false;
    std::chrono::steady_clock::time_point deadline;
    void Idle(TObject*, bool& done) {
        done = true;
        gdi::PresentThreadWindows();
        if (!acMenusHasActivePopup()) return;
        if (!ran && ++turns >= 3) {
            ran = true;
            step();
        } else if (std::chrono::steady_clock::now() > deadline) {
            RunTool({"xdotool", "key", "Escape"});
        }
    }
};

// Clicks the shown item of the popup with this caption (hot-key marks aside).
void ClickItem(TVUXPopup* popup, const UnicodeString& caption) {
    TVUXMenuPopupWindow* w = popup->PopupWindow();
    ASSERT_NE(w, nullptr);
    for (Integer i = 0; i < w->GetItemCount(); ++i) {
        TVUXCustomActionControl* c = w->GetControl(i);
        if (!c || !c->ActionClient()) continue;
        UnicodeString text = c->ActionClient()->Caption();
        text.erase(std::remove(text.begin(), text.end(), u'&'), text.end());
        if (text != caption) continue;
        const TPoint o = c->ClientOrigin();
        EXPECT_EQ(RunTool({"xdotool", "mousemove", std::to_string(o.X + 20),
                           std::to_string(o.Y + c->Height() / 2), "click", "1"}),
                  0);
        return;
    }
    ADD_FAILURE() << "no item " << rtl::Utf16ToUtf8(caption);
}

TEST(QuickTagEditorOnXServer, TheFieldsMenuCutsAndPastesAndAnEditWithoutOneHasItsOwn) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_EDITOR_TOOLS();
    zolv::testing::ScopedX11Backend x11(server->Display(), PumpShown);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    const auto dir = zolv::testing::MakeTempDir("qte-x");
    qtetest::MakeCovers(dir);
    const auto file = qtetest::MakeTagged(dir, qtetest::Formats()[0]);

    TVUXStringList list;
    list.Add(rtl::Utf8ToUtf16(file.string()));
    QuickTagEditorExecute(&list, nullptr, false, 0);
    PumpShown();
    TZOLVQTEFrame* d = QuickTagEditorDialog();
    ASSERT_NE(d, nullptr);
    for (Integer i = 0; i < d->Controller()->GetPageCount(); ++i)
        if (auto* p = dynamic_cast<TZOLVQuickTagEditorEditPage*>(d->Controller()->GetPages(i));
            p && p->GetMask()->Name == u"ID3v2")
            d->SelectTab(i);
    auto* title = dynamic_cast<TVUXCustomTextEdit*>(d->FieldControl(qsTitle));
    auto* artist = dynamic_cast<TVUXCustomTextEdit*>(d->FieldControl(qsArtist));
    ASSERT_TRUE(title && artist);
    title->SetText(u"Moved title");
    artist->SetText(u"Old artist");
    ASSERT_TRUE(XServer::WaitUntil(
        [&] { return x11->WindowId(d->Handle()) != 0 && IsWindowVisible(d->Handle()); }, 15000, PumpShown));

    MenuStep session;
    const TIdleEvent previousIdle = Application->OnIdle;
    Application->OnIdle = TIdleEvent(&session, &MenuStep::Idle);
    SetTimer(d->Handle(), 1, 30, nullptr); // idle turns while a menu's loop waits for X
    auto menuIn = [&](TVUXCustomEdit* edit, std::function<void()> step) {
        session =
            MenuStep{std::move(step), 0, false, std::chrono::steady_clock::now() + std::chrono::seconds(30)};
        const TPoint at = edit->ClientToScreen(TPoint(edit->Width() / 3, edit->Height() / 2));
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(at.X), std::to_string(at.Y), "click", "3"}),
                  0);
        ASSERT_TRUE(
            XServer::WaitUntil([&] { return session.ran && !acMenusHasActivePopup(); }, 60000, PumpShown))
            << "a menu came and went";
        PumpShown(); // the chosen item runs after the menu's loop
    };
    TVUXPopup* fields = d->Controller()->EditFieldMenu();
    menuIn(title, [&] { ClickItem(fields, u"Cut"); });
    EXPECT_TRUE(XServer::WaitUntil([&] { return title->Text().empty(); }, 15000, PumpShown)) << "cut";
    menuIn(artist, [&] { ClickItem(fields, u"Paste"); });
    EXPECT_TRUE(XServer::WaitUntil([&] { return artist->Text() == u"Moved title"; }, 15000, PumpShown))
        << rtl::Utf16ToUtf8(artist->Text());
    ASSERT_EQ(d->edFileName->PopupMenu(), nullptr);
    menuIn(d->edFileName, [] { EXPECT_EQ(RunTool({"xdotool", "key", "c"}), 0); });
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return Clipboard()->AsText() == d->edFileName->Text(); }, 15000, PumpShown));
    EXPECT_FALSE(d->edFileName->Text().empty());

    KillTimer(d->Handle(), 1);
    Application->OnIdle = previousIdle;
    QuickTagEditorExecute(nullptr, nullptr, false, 0);
    PumpShown();
    std::filesystem::remove_all(dir);
}

} // namespace qtextest
