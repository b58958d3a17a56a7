// One real run of the quick tag editor on a private Xvfb, opened the way the player opens it for
// a playlist's selection: the dialog lays out at 1000 x 800 and at its smallest size, a value is
// typed with xdotool, Ctrl+S from xdotool saves the file (read back by mutagen) and moves on, the
// playlist's entry takes the saved tags; one screenshot of the dialog is checked by regions.

#include "player/app/ZOLVQuickTagEditorConnection.h"
#include "player/app/services/ZOLV.Playlists.TagContainers.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Dialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.TabControl.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "shared/dialogs/tests/DialogLayoutSupport.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace qtextest {

namespace fs = std::filesystem;
using zolv::testing::RunTool;
using zolv::testing::XServer;

const std::string kFields =
    ZOLV_TEST_SOURCE_DIR "/../../../runtime/audioinfo/tests/helpers/mutagen_fields.py";

std::string Field(const fs::path& f, const std::string& key) {
    std::string out;
    RunTool({"/usr/bin/python3", kFields, "dump", f.string()}, &out);
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        if (line.rfind(key + "\t", 0) == 0) return line.substr(key.size() + 1);
        at = end + 1;
    }
    return "<none>";
}

TEST(QuickTagEditorOnXServer, OpensForAPlaylistSelectionLaysOutAndSavesWithCtrlS) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("ffmpeg");
    if (RunTool({"/usr/bin/python3", "-c", "import mutagen"}) != 0) {
        if (zolv::testing::UnderCI()) FAIL() << "mutagen missing under CI";
        GTEST_SKIP() << "mutagen not installed";
    }
    auto pump = [] {
        Application->ProcessMessages();
        gdi::PresentThreadWindows();
    };
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    const fs::path dir = zolv::testing::MakeTempDir("qte-x");
    const fs::path a = dir / "first.flac", b = dir / "second.mp3";
    for (const auto& [file, codec] : {std::pair{a, "flac"}, std::pair{b, "libmp3lame"}})
        ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.3", "-c:a",
                           codec, "-metadata", "title=Kept", "-metadata", "artist=Old", file.string()}),
                  0);

    // A playlist with both files, both selected, as the playlist view hands them over.
    TZOLVPlaylistStorage* playlist = PlaylistController()->AddStorage(u"Quick tag editor", true);
    ASSERT_NE(playlist, nullptr);
    std::vector<TZOLVPlaylistItem*> selection;
    for (const fs::path& f : {a, b}) {
        TZOLVPlaylistItem* entry = playlist->InternalAddItem(rtl::Utf8ToUtf16(f.string()), nullptr, -1);
        entry->SetSelected(true);
        selection.push_back(entry);
    }
    // The playlist's launcher opens the shared dialog, one file after the other.
    ZOLVConnectQuickTagEditorDialog();
    EditEntriesTags(selection);
    TZOLVQTEFrame* d = QuickTagEditorDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Controller()->Files()->GetCount(), 2);
    EXPECT_EQ(d->Controller()->GetFileIndex(), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return d->Showing(); }, 15000, pump));
    // The first file's tag page.
    for (Integer i = 0; i < d->Controller()->GetPageCount(); ++i)
        if (dynamic_cast<TZOLVQuickTagEditorEditPage*>(d->Controller()->GetPages(i))) d->SelectTab(i);
    ASSERT_TRUE(d->pnlTagInfo->Visible());

    // 1000 x 800, then the smallest size: everything inside, the rows apart.
    const TSize smallest(d->Constraints()->MinWidth(), d->Constraints()->MinHeight());
    for (const TSize size : {TSize(1000, 800), smallest}) {
        d->SetBounds(40, 30, size.cx, size.cy);
        ASSERT_TRUE(
            XServer::WaitUntil([&] { return d->Width() == size.cx && d->Height() == size.cy; }, 15000, pump))
            << size.cx << "x" << size.cy << " is " << d->Width() << "x" << d->Height();
        dialoglayout::ExpectInside(d, d);
        dialoglayout::ExpectNoOverlap(d->pnlTagFields, d);
        dialoglayout::ExpectNoOverlap(d->pnlButtons, d);
    }

    // The artist is replaced with real keys; Ctrl+S saves.
    auto* artist = dynamic_cast<TVUXEdit*>(d->FieldControl(qsArtist));
    ASSERT_NE(artist, nullptr);
    EXPECT_EQ(artist->Text(), u"Old");
    // Relative to the native window, which holds the form's frame.
    const TPoint at = artist->ClientOrigin();
    const std::string x = std::to_string(at.X - d->Left() + 10),
                      y = std::to_string(at.Y - d->Top() + artist->Height() / 2);
    const std::string id = std::to_string(x11->WindowId(d->Handle()));
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            RunTool({"xdotool", "mousemove", "--window", id, x, y, "click", "1"});
            for (int i = 0; i < 20; ++i)
                pump();
            return artist->IsEditorFocused();
        },
        15000, pump));
    EXPECT_EQ(RunTool({"xdotool", "key", "ctrl+a", "BackSpace"}), 0);
    EXPECT_EQ(RunTool({"xdotool", "type", "--delay", "20", "Typed Artist"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return artist->Text() == u"Typed Artist"; }, 15000, pump));

    // The screenshot, of the whole client area, checked by regions.
    const TPoint origin = d->ClientOrigin();
    const Integer width = d->ClientWidth(), height = d->ClientHeight();
    std::vector<std::uint32_t> shot;
    auto region = [&](TControl* c) {
        const TPoint o = c->ClientOrigin();
        return TRect(o.X - origin.X, o.Y - origin.Y, o.X - origin.X + c->Width(),
                     o.Y - origin.Y + c->Height());
    };
    auto pixel = [&](Integer x, Integer y) { return shot[std::size_t(y * width + x)]; };
    auto colours = [&](const TRect& r) {
        std::set<std::uint32_t> seen;
        for (Integer y = r.Top; y < r.Bottom; ++y)
            for (Integer x = r.Left; x < r.Right; ++x)
                seen.insert(pixel(x, y));
        return seen;
    };
    auto darkIn = [&](const TRect& r) {
        Integer n = 0;
        for (Integer y = r.Top; y < r.Bottom; ++y)
            for (Integer x = r.Left; x < r.Right; ++x)
                n += (pixel(x, y) & 0xFF) < 0x60 ? 1 : 0;
        return n;
    };
    const TRect typed = region(artist);
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            shot = server->Pixels(origin.X, origin.Y, width, height);
            return darkIn(TRect(typed.Left + 3, typed.Top + 3, typed.Right - 3, typed.Bottom - 3)) > 20;
        },
        15000, pump))
        << "the typed artist shows in its box";
    ASSERT_EQ(shot.size(), std::size_t(width * height));
    // The button row as the panel paints itself: its background reached the screen.
    const TRect row = region(d->pnlButtons);
    DibSurface painted(d->pnlButtons->Width(), d->pnlButtons->Height(), 0x123456);
    d->pnlButtons->PaintTo(painted.dc(), 0, 0);
    EXPECT_EQ(pixel(row.Left + 4, row.Top + 4), ScreenRgb(TColor(painted.At(4, 4))));
    const TRect save = region(d->bSave);
    EXPECT_GE(colours(TRect(save.Left + 2, save.Top + 2, save.Right - 2, save.Bottom - 2)).size(), 2u)
        << "a face and its caption";
    EXPECT_GT(darkIn(region(d->TabControl)), 20) << "the tabs' captions";

    // Ctrl+S saves the first file and moves to the second, which has no edits: the second
    // Ctrl+S leaves it as it was and closes the dialog.
    EXPECT_EQ(RunTool({"xdotool", "key", "ctrl+s"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return d->Controller()->GetFileIndex() == 1; }, 30000, pump));
    EXPECT_EQ(RunTool({"xdotool", "key", "ctrl+s"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return QuickTagEditorDialog() == nullptr; }, 30000, pump));
    EXPECT_EQ(Field(a, "vc:artist"), "Typed Artist");
    EXPECT_EQ(Field(a, "vc:title"), "Kept");
    EXPECT_EQ(Field(b, "id3:TPE1"), "Old");
    EXPECT_EQ(Field(b, "id3:TIT2"), "Kept");
    // The owner wrote the saved tags into the playlist's entry.
    EXPECT_EQ(selection[0]->GetArtist(), u"Typed Artist");
    EXPECT_EQ(selection[0]->GetFileName(), rtl::Utf8ToUtf16(a.string()));

    SetQuickTagEditorLauncher(nullptr);
    PlaylistController()->CloseStorage(playlist, cmRemove);
    pump();
    fs::remove_all(dir);
}

} // namespace qtextest
