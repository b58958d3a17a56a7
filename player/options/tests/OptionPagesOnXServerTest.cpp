// One real run of every page of the player in the options dialog on a private Xvfb: each page
// shows when its menu row is chosen, a click of xdotool on one of its check boxes changes the box
// and the pixels of its mark and marks the page modified; the system page's priority track is
// drawn white to orange, and the file-types page shows the icon library's pictures.

#include "player/options/ZOLVOptionFrames.h"

#include "platform/vcl/Forms.h"
#include "player/mainform/tests/MainFormXServerSupport.h"
#include "player/options/ZOLVOptionFrameAssociations.h"
#include "player/options/ZOLVOptionFrameSystem.h"
#include "runtime/controls/VUX.Buttons.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/core/ZOLVOptionsDialogClassesUI.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.Service.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <string>

namespace optionpagesxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

using OptionPagesOnXServer = mainformtest::MainFormOnXServerFixture;

// Takes one byte of a 0xRRGGBB pixel: for 0xFF8000 a shift of 16 gives 255 (red), 8 gives 128
// (green) and 0 gives 0 (blue).
std::uint32_t Channel(std::uint32_t rgb, int shift) {
    return (rgb >> shift) & 0xFF;
}

// Runs as one long test because the pages share a single dialog: it registers the pages, clicks
// through them by way of the menu, then checks the drawing of two of them more closely and takes
// everything down again.
TEST_F(OptionPagesOnXServer, EveryPageShowsAndTakesAClick) {
    ConfigSetProgramPath(u"" ZOLV_DIST_DIR "/");
    ComPtr<IZOLVAlbumArtManager> registered;
    ComPtr<TZOLVAlbumArtManager> albumArt;
    // The service is created only if the core has none yet. albumArt stays null otherwise, which
    // later tells the clean-up whether there is anything of this test's own to unregister.
    if (FAILED(Core()->QueryInterface(IZOLVAlbumArtManager::IID, registered.ReleaseAndGetAddressOf())))
        albumArt = ComPtr<TZOLVAlbumArtManager>(new TZOLVAlbumArtManager(Core(), UnicodeString()));
    // The main form has to exist before the pages load, as the visualization page gets its
    // provider from it.
    TForm* form = ZOLVCreateMainForm();
    ASSERT_NE(form, nullptr);
    OptionsDialogInitialize(Core());
    TZOLVOptionsDialogFrames* frames = OptionsFrames();
    ZOLVRegisterOptionsFramesPlayer(frames);
    ZOLVRegisterOptionsFrameAlbumArtManager(frames);
    ZOLVRegisterOptionsFramesPlaylists(frames);
    ZOLVRegisterOptionsFrameSort(frames);
    ZOLVRegisterOptionsFramesSystem(frames);
    ZOLVRegisterOptionsFrameVisual(frames);
    ZOLVRegisterOptionsFramesInterface(frames);

    // The page class's name and the check box clicked on it.
    struct PageCase {
        const char16_t* page;
        const char16_t* box;
    };
    // A null box marks a page that is only shown; its click and the checks on the mark are
    // skipped.
    const PageCase pages[] = {
        {u"TZOLVOptionsFramePlayer", nullptr},
        {u"TZOLVOptionsFramePlayerBehavior", u"CB58"},
        {u"TZOLVOptionsFrameAlbumArtManager", nullptr},
        {u"TZOLVOptionsFramePlaylistBehavior", u"CB4"},
        {u"TZOLVOptionsFrameAddFiles", u"CB9"},
        {u"TZOLVOptionsFramePlaylistView", u"CB50"},
        {u"TZOLVOptionsFrameSort", nullptr},
        {u"TZOLVOptionsFrameSystem", u"CB18"},
        {u"TZOLVOptionsFrameAssociations", nullptr},
        {u"TZOLVOptionsFrameTray", u"CB5"},
        {u"TZOLVOptionsFrameVisual", u"CB68"},
        {u"TZOLVOptionsFrameFace", u"CB52"},
        {u"TZOLVOptionsFrameRunningLine", u"CB75"},
    };
    ASSERT_TRUE(ExecuteOptions(-1));
    TZOLVOptionsForm* dialog = OptionsDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->ShowAndActivate();
    // The waits run PumpAndPresent between their checks, so that the application handles its
    // events and draws while the test waits on the same thread.
    ASSERT_TRUE(XServer::WaitUntil([&] { return dialog->Showing(); }, 15000, PumpAndPresent));
    // One row for each page registered above, 2 + 1 + 3 + 1 + 3 + 1 + 2, which also matches the
    // table of cases.
    ASSERT_EQ(dialog->Menu->Count(), 13);

    // Takes screen coordinates. The button is pressed only after the moved pointer has been seen
    // at its target, so the click cannot land at the old place. A failed ASSERT leaves just this
    // lambda, not the test, so the checks after each call still run.
    auto click = [&](const TPoint& p) {
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(p.X), std::to_string(p.Y)}), 0);
        ASSERT_TRUE(XServer::WaitUntil([&] { return MouseCursorPos() == p; }, 15000, PumpAndPresent));
        ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    };
    for (const PageCase& c : pages) {
        // Adds the page's name to the message of a failure inside the loop.
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.page));
        // The page's row of the menu, clicked.
        Integer row = -1;
        // The row is found by the class name of its page, so the test does not depend on the order
        // of the menu; -1 is left when no row matches.
        for (Integer i = 0; i < dialog->Menu->Count(); ++i)
            if (TControl* page = dialog->Menu->Item(i)->Control(); page && page->ClassName() == c.page)
                row = i;
        ASSERT_GE(row, 0);
        // The middle of the row: with a height of 20, row 2 gives 2 * 20 + 10 = 50.
        const TPoint rowPoint = dialog->Menu->ClientToScreen(
            TPoint(60, row * dialog->Menu->ItemHeight() + dialog->Menu->ItemHeight() / 2));
        click(rowPoint);
        auto* page = dynamic_cast<TZOLVPlayerOptionsFrame*>(dialog->Menu->Item(row)->Control());
        ASSERT_NE(page, nullptr);
        // Both are needed: the page must be visible and the menu must have moved its selection to
        // the clicked row.
        ASSERT_TRUE(XServer::WaitUntil([&] { return page->Showing() && dialog->Menu->ItemIndex() == row; },
                                       15000, PumpAndPresent));
        // The page's category strip is drawn at its top: its header is not the page's background.
        auto* category = static_cast<TControl*>(page->FindComponent(u"C1"));
        ASSERT_NE(category, nullptr);
        // The header is sampled 4 pixels below the category's top edge and the background 4 pixels
        // inside the page's lower right corner, where the category is not expected to reach.
        const TPoint header = category->ClientToScreen(TPoint(category->Width() / 2, 4));
        const TPoint body = page->ClientToScreen(TPoint(page->Width() - 4, page->Height() - 4));
        EXPECT_TRUE(XServer::WaitUntil(
            [&] { return server->Pixel(header.X, header.Y) != server->Pixel(body.X, body.Y); }, 15000,
            PumpAndPresent));
        if (!c.box) continue;
        auto* box = static_cast<TVUXCheckBox*>(page->FindComponent(c.box));
        ASSERT_NE(box, nullptr);
        const TPoint mark = box->ClientToScreen(TPoint(0, 0));
        // Taken before the click, as the later comparison needs the old picture. The 18 columns
        // from the box's left edge take in the mark.
        const std::vector<std::uint32_t> before = server->Pixels(mark.X, mark.Y, 18, box->Height());
        const bool checked = box->GetChecked();
        click(box->ClientToScreen(TPoint(8, box->Height() / 2)));
        // The box may start in either state, so the test asks for a change and not for a fixed
        // value.
        EXPECT_TRUE(XServer::WaitUntil([&] { return box->GetChecked() != checked; }, 15000, PumpAndPresent));
        EXPECT_TRUE(
            XServer::WaitUntil([&] { return server->Pixels(mark.X, mark.Y, 18, box->Height()) != before; },
                               15000, PumpAndPresent))
            << "the mark is drawn anew";
        EXPECT_TRUE(XServer::WaitUntil([&] { return dialog->bOk->Enabled(); }, 15000, PumpAndPresent))
            << "the page counts as modified";
    }

    // The system page's priority track: white at its left end, orange at its right end.
    auto* system = dynamic_cast<TZOLVOptionsFrameSystem*>(
        dialog->Menu
            ->Item(dialog->Menu->FindFrame(
                TZOLVOptionsFrameSystem::ClassFrameID(TZOLVOptionsFrameSystem::ClassId())))
            ->Control());
    ASSERT_NE(system, nullptr);
    // Opens the page directly; choosing it by its menu row was tested in the loop.
    dialog->ShowPage(TZOLVOptionsFrameSystem::ClassFrameID(TZOLVOptionsFrameSystem::ClassId()));
    ASSERT_TRUE(XServer::WaitUntil([&] { return system->Showing(); }, 15000, PumpAndPresent));
    const TRect track = system->tsPriority->CalculateTrackBarRect();
    // Both points are the third pixel from their end, as the right edge is exclusive, which keeps
    // them clear of the black frame around the gradient.
    const TPoint left =
        system->tsPriority->ClientToScreen(TPoint(track.Left + 2, (track.Top + track.Bottom) / 2));
    const TPoint right =
        system->tsPriority->ClientToScreen(TPoint(track.Right - 3, (track.Top + track.Bottom) / 2));
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            const std::uint32_t l = server->Pixel(left.X, left.Y), r = server->Pixel(right.X, right.Y);
            // The left end needs high blue and green to pass as white. The right end is the
            // gradient's 0xFF8000 with some room, as the sample is not at the very edge: red above
            // 230, blue below 60 and green, nominally 128, between 90 and 170.
            return Channel(l, 0) > 200 && Channel(l, 8) > 200 && Channel(r, 16) > 230 && Channel(r, 0) < 60 &&
                   Channel(r, 8) > 90 && Channel(r, 8) < 170;
        },
        15000, PumpAndPresent))
        << std::hex << server->Pixel(left.X, left.Y) << " " << server->Pixel(right.X, right.Y);

    // The file-types page: the first row's picture (WAV is later; AAC is an audio type).
    const Integer assocId =
        TZOLVOptionsFrameAssociations::ClassFrameID(TZOLVOptionsFrameAssociations::ClassId());
    auto* assoc = dynamic_cast<TZOLVOptionsFrameAssociations*>(
        dialog->Menu->Item(dialog->Menu->FindFrame(assocId))->Control());
    ASSERT_NE(assoc, nullptr);
    dialog->ShowPage(assocId);
    ASSERT_TRUE(XServer::WaitUntil([&] { return assoc->Showing(); }, 15000, PumpAndPresent));
    TVUXListViewItem* first = assoc->lvFileTypes->Items()->GetItem(0);
    // An index below zero would mean that the row has no picture, and the position worked out next
    // would say nothing.
    ASSERT_GE(first->ImageIndex(), 0);
    const TRect image = assoc->lvFileTypes->CalculateItemImageRect(first, first->GetContentBounds());
    ASSERT_FALSE(image.IsEmpty());
    const TPoint icon = assoc->lvFileTypes->ClientToScreen(image.TopLeft());
    // Looks at a strip 32 pixels wide and 10 high, starting 20 below the picture's top. One pixel
    // with red below 96 and blue from 81 to 127 is enough, so the exact shade and the lettering do
    // not matter.
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            // The label band of the picture (the audio kind's dark blue) is there.
            for (std::uint32_t p : server->Pixels(icon.X, icon.Y + 20, 32, 10))
                if (Channel(p, 16) < 0x60 && Channel(p, 0) > 0x50 && Channel(p, 0) < 0x80) return true;
            return false;
        },
        15000, PumpAndPresent));

    // The dialog goes before the main form that its pages read from, and the form is detached from
    // Application before it is freed, so that no pointer to it stays behind.
    OptionsDialogFinalize();
    PumpAndPresent();
    Application->SetMainForm(nullptr);
    rtl::Free(form);
    PumpAndPresent();
    if (albumArt) albumArt->Unregister();
    // The program path is global and was set at the start, so it is emptied for the tests that run
    // after this one in the same process.
    ConfigSetProgramPath(UnicodeString());
}

} // namespace optionpagesxtest
