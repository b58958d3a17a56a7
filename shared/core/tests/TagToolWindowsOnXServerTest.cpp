// One real run of the tag editor tools' windows on a private Xvfb: the rename preview paints the
// row whose name changes in its light red and leaves the row that stays in the list's own colour
// (screen pixels at the rows' empty ends), and a real xdotool click on a field's mark in the
// pages window marks that field for writing.

#include "shared/core/QEK.Editor.Tools.PagesDialog.h"
#include "shared/core/QEK.Editor.Tools.RenameDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.TabControl.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tagtoolwindowsxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

// Both tests take the same path: a scoped backend connects the windowing layer to the private X
// server, a form is filled with data, ShowAt places it, and a wait of up to 15 seconds pumps until
// it is showing. After that they look from opposite ends. The preview test reads pixels back from
// the server, while the pages test sends a click in from another process and follows it to the
// editor's fields. The pump is handed to the backend, to ShowAt and to the waits, so the window
// keeps being served while a test waits.
constexpr int kLeft = 60, kTop = 40;

// Fixes the form's screen origin at kLeft, kTop, so rowPoint can turn control positions into
// screen pixels by plain addition. poDesigned makes Show keep the bounds set here, and a border
// would shift the client area away from that origin.
template <class Form> void ShowAt(Form* form, const std::function<void()>& pump) {
    form->SetPosition(poDesigned);
    form->SetBorderStyle(bsNone); // no window manager here to frame it
    form->SetBounds(kLeft, kTop, form->Width(), form->Height());
    form->Show();
    pump();
}

TEST(TagToolWindowsOnXServer, TheRenamePreviewPaintsChangedRows) {
    ZOLV_REQUIRE_XSERVER(server);
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    // With this template the first tag gives "Gamma - Three", which is already its file name, and
    // the second gives "Alpha - One" in place of "track01". Rows follow the order of adding, so
    // row 0 stays and row 1 changes.
    TQEKTag same, changes;
    same.SetFileName(u"/music/Gamma - Three.flac");
    same.SetArtist(u"Gamma");
    same.SetTitle(u"Three");
    changes.SetFileName(u"/music/track01.flac");
    changes.SetArtist(u"Alpha");
    changes.SetTitle(u"One");
    TVUXStringList files;
    files.Add(same.GetFileName(), &same);
    files.Add(changes.GetFileName(), &changes);

    std::unique_ptr<TZOLVATERenameForm> form(rtl::New<TZOLVATERenameForm>(static_cast<TComponent*>(nullptr)));
    form->cbTemplate->SetText(u"%R - %T");
    form->FillPreview(&files);
    ShowAt(form.get(), pump);
    ASSERT_TRUE(XServer::WaitUntil([&] { return form->Showing(); }, 15000, pump));

    TVUXListView* lv = form->lvPreview;
    // Samples 6 pixels in from the row's right edge, at half its height, to miss the text. For a
    // list at Top 10 and a row from 20 to 40, y is 40 + 10 + 30 = 80.
    const auto rowPoint = [&](int row) {
        const TRect r = lv->Items()->GetItem(row)->GetContentBounds();
        return std::make_pair(kLeft + lv->Left() + r.Right - 6, kTop + lv->Top() + (r.Top + r.Bottom) / 2);
    };
    const std::uint32_t red = ScreenRgb(TZOLVATERenameForm::ChangedRowColor);
    const auto [cx, cy] = rowPoint(1);
    const auto [sx, sy] = rowPoint(0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(cx, cy) == red; }, 15000, pump))
        << "the row whose name changes is light red";
    // Read only after the red row has appeared; before the list is painted this check would pass
    // without proving anything.
    EXPECT_NE(server->Pixel(sx, sy), red) << "the row that keeps its name is not";
    form.reset();
}

TEST(TagToolWindowsOnXServer, AClickOnAFieldsMarkMarksIt) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const auto dir = zolv::testing::MakeTempDir("pages-x");
    const auto file = dir / "a.flac";
    // The file holds 0.2 s of mono silence, 1600 samples at 8000 Hz, and is given a title but no
    // artist. The artist row on page 0 therefore starts unmarked.
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t",
                       "0.2", "-metadata", "title=Tune", "-c:a", "flac", file.string()}),
              0);
    TQEKEditor editor;
    ASSERT_TRUE(editor.LoadFromFile(rtl::Utf8ToUtf16(file.string())));
    std::unique_ptr<TQEKEditorPagesForm> form(
        rtl::New<TQEKEditorPagesForm>(static_cast<TComponent*>(nullptr)));
    form->LoadFrom(&editor);
    ShowAt(form.get(), pump);
    ASSERT_TRUE(XServer::WaitUntil([&] { return form->Showing(); }, 15000, pump));
    const TQEKEditorPagesForm::TFieldRow* row = form->FindRow(0, qsArtist);
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->Mark->GetChecked());
    const TPoint p = row->Mark->ClientToScreen(TPoint(8, row->Mark->Height() / 2));
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            // A failed attempt clicks again, so the twenty pumps let this click arrive before the
            // state is read. Reading too early would send a second click, which could clear the
            // mark again.
            RunTool({"xdotool", "mousemove", std::to_string(p.X), std::to_string(p.Y), "click", "1"});
            for (int i = 0; i < 20; ++i)
                pump();
            return row->Mark->GetChecked();
        },
        15000, pump));
    // Nothing was typed into the row, so the mark alone has to bring the artist into the page's
    // fields. This is checked in the editor's memory; the file is not saved.
    form->StoreTo(&editor);
    EXPECT_TRUE(editor.GetPage(0)->Fields.Contains(qsArtist)) << "OK would write the marked field";
    form.reset();
    std::filesystem::remove_all(dir);
}

} // namespace tagtoolwindowsxtest
