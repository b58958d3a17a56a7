// Real runs of the media grid's windows on a private Xvfb with openbox: a table of 10,000 rows
// filters as xdotool types into a search box (each rebuild timed and reported), selected rows
// dragged onto a GTK program arrive there as text/uri-list of real files, and the header's
// filter button opens the popup whose Apply hides exactly the unchecked value's rows and turns
// the button black; the group tree with its index bar, the grouping combo's drop-down and the
// view editor each show and take a click. Screenshots are kept in the test artefacts folder.

#include "tools/library/mediagrid/ZOLVLibGroupDialog.h"
#include "tools/library/mediagrid/ZOLVMediaGridFilterPopup.h"
#include "tools/library/mediagrid/ZOLVMediaGridTable.h"
#include "tools/library/mediagrid/ZOLVMediaGridTree.h"
#include "tools/library/mediagrid/ZOLVMediaGridUtils.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace gridxtest {
namespace {

using zolv::testing::RunTool;
using zolv::testing::XServer;

// Handles waiting messages, shows what was painted and runs the calls that other threads queued
// for the main thread. The backend and the WaitUntil calls get it as their step, so the windows
// stay alive while a test waits.
void Pump() {
    PumpAndPresent();
    CheckSynchronize();
}

// Writes part of the screen as a binary PPM, into the folder named by the environment or else one
// beside the executable. It is an aid and not a check: folder errors go into an error code, and an
// incomplete capture is left out without failing the test.
void KeepScreenshot(XServer* server, const std::string& name, int x, int y, int width, int height) {
    const char* dir = std::getenv("ZOLV_TEST_ARTIFACTS");
    std::error_code error;
    const std::filesystem::path folder =
        dir && *dir ? std::filesystem::path(dir)
                    : std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "test-artifacts";
    std::filesystem::create_directories(folder, error);
    const std::vector<std::uint32_t> pixels = server->Pixels(x, y, width, height);
    if (pixels.size() != std::size_t(width) * height) return;
    std::ofstream out(folder / (name + ".ppm"), std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    // A pixel is 0xRRGGBB and PPM wants red, green and blue as single bytes, so 0xF5B41C is
    // written as F5, B4, 1C.
    for (std::uint32_t p : pixels)
        out.put(char(p >> 16)).put(char(p >> 8)).put(char(p));
}

// Counts the lines of the peer's status file that begin with the given word. The newline put in
// front lets the first line match too, and ++at steps past the newline found so that the next
// line's one is seen: "READY", "OVER", "OVER" give 2 for OVER.
std::size_t StatusLines(const std::string& file, const std::string& start) {
    const std::string text = "\n" + zolv::testing::ReadFileBytes(file);
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("\n" + start, at)) != std::string::npos; ++at)
        ++n;
    return n;
}

// Sends a real pointer move and press through the X server, in screen coordinates. The window sees
// it later, when messages are pumped, so callers wait for the effect and do not check at once.
bool Click(int x, int y) {
    return RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}) == 0;
}

// Frees the file manager after the tests have ended and not at the end of the one that creates it.
struct TFileManagerEnvironment : ::testing::Environment {
    void TearDown() override { TZOLVFileManager::FreeInstance(); }
};

// The search box of the run: each change rebuilds the table, timed.
struct TSearch {
    TZOLVMediaGridTable* table = nullptr;
    TVUXEdit* edit = nullptr;
    std::vector<double> ms;
    // Handler of the edit's OnChange. It times just the rebuild, so xdotool's typing delay and the
    // painting are not in the figures. Both pointers must be set before the event is connected.
    void Changed(TObject*) {
        const auto start = std::chrono::steady_clock::now();
        table->SetSearchText(edit->Text());
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
};

// The form's place on the screen. Clicks add to it the control's offset in the form and then the
// point within the control, so these numbers and the SetBounds calls have to agree.
constexpr int kLeft = 60, kTop = 60, kWidth = 860, kHeight = 560;
constexpr int kRows = 10000;

TEST(GridOnXServer, TableFiltersAsTypedDragsRealFilesAndFiltersByThePopup) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("python3");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    zolv::testing::ScopedX11Backend x11(server->Display(), Pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    // The static initialiser runs once per process, so a repeated run of the test adds no second
    // environment. GoogleTest takes ownership of the object.
    static const bool once = (::testing::AddGlobalTestEnvironment(new TFileManagerEnvironment), true);
    (void)once;
    TZOLVFileManager::CreateInstance(Core());

    // Three real files; the third row is a part of a cue sheet, whose real file is the sheet.
    const auto dir = zolv::testing::MakeTempDir("gridx");
    // This order is also the order expected from the drop: rows 0 to 2 refer to these files, and
    // the list received is compared with this vector as it stands.
    const std::vector<std::string> real{(dir / "one.flac").string(), (dir / "two words.mp3").string(),
                                        (dir / "album.cue").string()};
    for (const auto& p : real)
        zolv::testing::WriteFileBytes(p, "x");

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    TSearch search;
    // The form is both owner and parent of the controls, so destroying the form frees them; no
    // pointer here is deleted by hand.
    search.edit = rtl::New<TVUXEdit>(static_cast<TComponent*>(form.get()));
    search.edit->SetParent(form.get());
    search.edit->SetBounds(10, 8, 300, 24);
    auto* table = rtl::New<TZOLVMediaGridTable>(static_cast<TComponent*>(form.get()));
    table->SetParent(form.get());
    table->SetBounds(10, 40, kWidth - 20, kHeight - 50);
    search.table = table;
    search.edit->OnChange = TNotifyEvent(&search, &TSearch::Changed);

    TZOLVMediaGridTableDataSource* ds = table->DataSource();
    // The columns and all rows are added inside one update, so the table need not be rebuilt for
    // each of the 10000 rows.
    ds->BeginUpdate();
    ds->AddColumn(u"sTitle", &TZOLVMediaGridDataColumn::Create, true, true);
    ds->AddColumn(u"sArtist", &TZOLVMediaGridDataColumn::Create, true, true);
    ds->AddColumn(u"sAlbum", &TZOLVMediaGridDataColumn::Create, true, true);
    ds->AddColumn(u"iMark", &TZOLVMediaGridDataColumnMark::Create, true, true);
    for (int i = 0; i < kRows; ++i) {
        TZOLVMediaGridTableDataTableRow* row = ds->AddRow();
        row->ID = i;
        // The third row adds ":2" to the sheet's path, the form of a part within a cue sheet. The
        // rows after the third name files that do not exist, so just the first three can be
        // dragged.
        row->FileName = i == 0   ? rtl::Utf8ToUtf16(real[0])
                        : i == 1 ? rtl::Utf8ToUtf16(real[1])
                        : i == 2 ? rtl::Utf8ToUtf16(real[2]) + u":2"
                                 : u"/nowhere/" + IntToStr(i) + u".ogg";
        // Values are interned per column, and a row keeps pointers in the order the columns were
        // added. The titles are all different, while i % 4 leaves four albums with 2500 rows each,
        // which the filter part below relies on.
        row->Values[0] = ds->Columns.GetItem(0)->Values->FindOrAddText(u"Title " + IntToStr(i));
        row->Values[1] = ds->Columns.GetItem(1)->Values->FindOrAddText(u"Artist " + IntToStr(i % 100));
        row->Values[2] = ds->Columns.GetItem(2)->Values->FindOrAddText(u"Album " + IntToStr(i % 4));
        row->Values[3] = ds->Columns.GetItem(3)->Values->FindOrAddInteger(i % 6);
    }
    ds->EndUpdate();
    form->Show();
    Pump();
    SetForegroundWindow(form->Handle());
    // Keys typed by xdotool go to the window that has the focus, so the form must really be in
    // front before any typing.
    ASSERT_TRUE(XServer::WaitUntil([&] { return GetForegroundWindow() == form->Handle(); }, 20000, Pump));

    // Typing into the search box: one rebuild per key, the rows whose title holds both words.
    Click(kLeft + 10 + 150, kTop + 8 + 12);
    // The click went to the middle of the edit, which is 300 by 24 at (10, 8). Typing before the
    // focus arrives would lose the first letters.
    ASSERT_TRUE(XServer::WaitUntil([&] { return search.edit->Focused(); }, 20000, Pump));
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "30", "title 99"}), 0);
    int expected = 0;
    // Counts the numbers below 10000 that contain 99, which are 280. The artist "Artist 99" adds
    // none, because its rows have numbers ending in 99 anyway.
    for (int i = 0; i < kRows; ++i)
        expected += IntToStr(i).find(u"99") != UnicodeString::npos;
    ASSERT_TRUE(XServer::WaitUntil([&] { return table->GetCount() == expected; }, 20000, Pump))
        << table->GetCount() << " rows for " << rtl::Utf16ToUtf8(search.edit->Text());
    double worst = 0;
    for (double ms : search.ms)
        worst = std::max(worst, ms);
    ::testing::Test::RecordProperty("rebuild_10000_rows_worst_ms", std::to_string(worst));
    std::printf("rebuilds of %d rows while typing: %zu, worst %.1f ms\n", kRows, search.ms.size(), worst);
    // Eight characters are typed, the blank included; the bound asks for at least seven rebuilds.
    EXPECT_GE(search.ms.size(), 7u) << "one rebuild per typed key";
    Pump();
    KeepScreenshot(server, "mediagrid-table-search", kLeft, kTop, kWidth, kHeight);

    // Back to every row; the first three selected and dragged onto the GTK program.
    search.edit->SetText(UnicodeString());
    Pump();
    // Emptying the edit passes through the same OnChange handler, so this also shows that a
    // cleared search gives all rows back.
    ASSERT_EQ(table->GetCount(), kRows);
    table->SetFocus();
    for (int i = 0; i < 3; ++i)
        table->Select(table->Row(i), true);
    Pump();
    const std::string taking = (dir / "taking").string();
    // The drop target is a process of its own that reports through the status file, so each step
    // is awaited by counting lines there. It stands at x = 960, right of the form, which ends at
    // 60 + 860 = 920.
    zolv::testing::GtkDndPeer peer(std::string(ZOLV_TEST_SOURCE_DIR) +
                                       "/../../../../platform/x11/tests/data/gtk_dnd_peer.py",
                                   server->Display(), {"target", "960", "100", taking});
    ASSERT_TRUE(peer.Running());
    ASSERT_TRUE(XServer::WaitUntil([&] { return StatusLines(taking, "READY") == 1; }, 20000, Pump));
    const TRect row1 = table->Row(1)->GetContentBounds();
    // Aims at the middle of the second selected row, since the drag has to start on the selection
    // to carry all three rows.
    const int dragX = kLeft + 10 + 60, dragY = kTop + 40 + (row1.Top + row1.Bottom) / 2;
    RunTool({"xdotool", "mousemove", std::to_string(dragX), std::to_string(dragY), "mousedown", "1"});
    int step = 0;
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return StatusLines(taking, "OVER") >= 2; }, 20000,
                           [&] {
                               // Each round of the wait moves the pointer once. Nine short steps,
                               // the last 36 right and 72 down, let the table see a drag begin;
                               // then the pointer jumps onto the target and jitters there by a
                               // pixel or two, so that each round is a true motion the target can
                               // answer with an OVER line.
                               ++step;
                               const int x = step < 10 ? dragX + step * 4 : 1040 + step % 2;
                               const int y = step < 10 ? dragY + step * 8 : 160 + step % 3;
                               RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
                               Pump();
                           }))
        << zolv::testing::ReadFileBytes(taking);
    Pump();
    RunTool({"xdotool", "mouseup", "1"});
    // The file names are read after GOT has appeared, when the target has reported the drop.
    ASSERT_TRUE(XServer::WaitUntil([&] { return StatusLines(taking, "GOT") == 1; }, 20000, Pump))
        << zolv::testing::ReadFileBytes(taking);
    const std::string text = zolv::testing::ReadFileBytes(taking);
    std::vector<std::string> got;
    for (std::size_t at = 0; (at = text.find("\nFILE ", at)) != std::string::npos;) {
        // The marker "\nFILE " is six characters long, so the path starts six further and ends
        // before the next newline. Further lines are found from there.
        at += 6;
        got.push_back(text.substr(at, text.find('\n', at) - at));
    }
    EXPECT_EQ(got, real) << "the cue sheet's part arrives as the sheet itself";
    // The table's side of the drag ends after the target's. The header click below has to wait for
    // it, or it could fall into the running drag.
    ASSERT_TRUE(XServer::WaitUntil([&] { return !table->ViewInfo()->DragHelper()->Active(); }, 20000, Pump));

    // The album column's filter button: the popup, "Album 1" unchecked, Apply.
    auto* bar = static_cast<TZOLVMediaGridTableColumnBarViewInfo*>(table->ColumnsViewInfo());
    TVUXListViewColumnViewInfo* part = nullptr;
    // Index 2 is sAlbum, the third column added.
    ASSERT_TRUE(bar->FindColumnViewInfo(2, part));
    const TRect button = static_cast<TZOLVMediaGridTableColumnViewInfo*>(part)->FilterButtonRect;
    // The point (7, 3) of the button lies on the glyph's widest bar. It is fixed once in screen
    // coordinates and read again after Apply, to see silver turn to black at the same pixel.
    const int bx = kLeft + 10 + button.Left + 7, by = kTop + 40 + button.Top + 3;
    ASSERT_TRUE(XServer::WaitUntil([&] { return server->Pixel(bx, by) == 0xC0C0C0; }, 20000, Pump))
        << "a silver button while every value is checked";
    Click(kLeft + 10 + button.Left + 5, kTop + 40 + button.Top + 5);
    // Popup() may still be null before the first opening, so it is tested before its visibility is
    // asked.
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return bar->Popup() && bar->Popup()->IsPopupVisible(); }, 20000, Pump));
    TZOLVMediaGridDataFilterPopup* popup = bar->Popup();
    TVUXListView* list = popup->List();
    ASSERT_EQ(list->GetCount(), 4);
    // The values are sorted, so item 1 of "Album 0" to "Album 3" is "Album 1".
    const TRect value = list->Items()->GetItem(1)->GetContentBounds();
    const TPoint at = list->ClientToScreen(TPoint(value.Right - 20, (value.Top + value.Bottom) / 2));
    Pump();
    KeepScreenshot(server, "mediagrid-filter-popup", kLeft, kTop, kWidth, kHeight);
    Click(at.X, at.Y);
    ASSERT_TRUE(XServer::WaitUntil([&] { return !list->Items()->GetItem(1)->Checked(); }, 20000, Pump));
    const TPoint apply = popup->ApplyButton()->ClientToScreen(TPoint(20, 10));
    Click(apply.X, apply.Y);
    // One album of four goes: 10000 - 2500 = 7500 rows.
    ASSERT_TRUE(XServer::WaitUntil([&] { return table->GetCount() == kRows - kRows / 4; }, 20000, Pump));
    // Looks at every 97th row, 78 of the 7500; together with the exact count this shows that the
    // right quarter was hidden.
    for (Integer i = 0; i < table->GetCount(); i += 97)
        ASSERT_NE(table->Row(i)->DataRow->ID % 4, 1) << "exactly the rows of Album 1 went";
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(bx, by) == 0x000000; }, 20000, Pump))
        << "the button turns black";
    Pump();
    KeepScreenshot(server, "mediagrid-table-filtered", kLeft, kTop, kWidth, kHeight);
    // The form is destroyed by hand, so that the Pump after it still handles what this leaves in
    // the queue while the X connection is open.
    form.reset();
    Pump();
}

TEST(GridOnXServer, TreeComboAndEditorShowAndTakeClicks) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    zolv::testing::ScopedX11Backend x11(server->Display(), Pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    auto form = BareXForm(kLeft, kTop, 300, 420);
    auto* combo = rtl::New<TZOLVMediaGridGroupCombo>(static_cast<TComponent*>(form.get()));
    combo->SetParent(form.get());
    combo->SetBounds(5, 5, 290, 40);
    combo->SetCaption(u"Grouping");
    // Just the addresses of these three serve, as distinct data pointers for the combo's items;
    // their contents are not read here.
    int views[3];
    for (int i = 0; i < 3; ++i)
        TZOLVMediaGridGroupComboItems::AddItem(combo->Items(), u"View " + IntToStr(i), nullptr, &views[i]);
    combo->SetSelected(combo->Items()->GetItem(0));
    auto* tree = rtl::New<TZOLVMediaGridTree>(static_cast<TComponent*>(form.get()));
    tree->SetParent(form.get());
    tree->SetBounds(5, 50, 290, 365);
    // Pure green reads the same as a TColor and as a screen pixel, although the two store red and
    // blue in opposite order, so one constant serves both.
    tree->StyleAlphaBar()->SetColor(abcItemSelected, TColor(0x00FF00));
    struct TInitial {
        // Supplies the index letter for a node: the first character of its text, or # for an empty
        // one. The object has to live as long as the tree may ask, which the form.reset() at the
        // end takes care of.
        void Char(TObject*, const UnicodeString& text, WideChar& c) { c = text.empty() ? u'#' : text[0]; }
    } initial;
    tree->OnGetGroupChar = TZOLVMediaGridGetGroupCharEvent(&initial, &TInitial::Char);
    tree->DataSource()->BeginUpdate();
    for (const char16_t* artist : {u"Abba", u"Beatles", u"Cream"})
        tree->DataSource()->Root.FindOrAddChild(artist)->ColumnID = u"sArtist";
    tree->DataSource()->EndUpdate();
    form->Show();
    Pump();

    // The index bar: "A" selected at first (green); a click on "B" narrows the tree to it.
    TZOLVMediaGridAlphabetic* bar = tree->AlphaBar();
    const TPoint a = bar->ClientToScreen(bar->Item(0)->Bounds.TopLeft());
    ASSERT_TRUE(XServer::WaitUntil([&] { return server->Pixel(a.X + 2, a.Y + 2) == 0x00FF00; }, 20000, Pump))
        << "the selected cell is painted";
    const TRect cell = bar->Item(1)->Bounds;
    const TPoint b = bar->ClientToScreen(TPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
    Click(b.X, b.Y);
    ASSERT_TRUE(XServer::WaitUntil([&] { return bar->Selected() == bar->Item(1); }, 20000, Pump));
    EXPECT_EQ(tree->TreeView()->GetRoot()->GetCount(), 2) << "(Show All) and Beatles";
    // Reads six pixels above the cell's centre, to meet the background and not the letter drawn in
    // the middle.
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(b.X, b.Y - 6) == 0x00FF00; }, 20000, Pump));

    // The combo's drop-down: three rows; a click on the last picks it.
    const TPoint arrow = combo->ClientToScreen(TPoint(combo->Width() - 8, 20));
    Click(arrow.X, arrow.Y);
    ASSERT_TRUE(XServer::WaitUntil([&] { return combo->DroppedDown(); }, 20000, Pump));
    // The cast relies on DroppedDown having been awaited, as the drop-down window is needed from
    // here on.
    auto* dropDown = static_cast<TZOLVMediaGridGroupComboForm*>(combo->DropDownWindow());
    // The drop-down is as tall as its three rows plus 4 pixels.
    EXPECT_EQ(dropDown->Height(), 3 * dropDown->List()->OptionsContent()->ItemHeight() + 4);
    const TRect last = dropDown->List()->Items()->GetItem(2)->GetContentBounds();
    const TPoint pick = dropDown->List()->ClientToScreen(TPoint(30, (last.Top + last.Bottom) / 2));
    Click(pick.X, pick.Y);
    // The pick and the closing are awaited separately, since the selection may change before the
    // window is gone.
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return combo->Selected() == combo->Items()->GetItem(2); }, 20000, Pump));
    EXPECT_TRUE(XServer::WaitUntil([&] { return !combo->DroppedDown(); }, 20000, Pump));
    KeepScreenshot(server, "mediagrid-tree-combo", kLeft, kTop, 300, 420);

    // The editor: shown non-modally here; a click on an available level and on the include
    // button moves it and names the view.
    std::unique_ptr<TZOLVLibGroupForm> editor(rtl::New<TZOLVLibGroupForm>(static_cast<TComponent*>(nullptr)));
    editor->lvAvailable->Add({u"Artist", u"sArtist"});
    // Each entry is a caption followed by its field name; the caption is what the view's name is
    // checked against below.
    editor->lvAvailable->Add({u"Album", u"sAlbum"});
    editor->Show();
    Pump();
    ASSERT_TRUE(XServer::WaitUntil([&] { return IsWindowVisible(editor->Handle()) != 0; }, 20000, Pump));
    const TRect first = editor->lvAvailable->Items()->GetItem(0)->GetContentBounds();
    const TPoint level = editor->lvAvailable->ClientToScreen(TPoint(40, (first.Top + first.Bottom) / 2));
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            // The click is part of the condition and so is repeated until the button is enabled,
            // because a first click may come before the new window takes input.
            Click(level.X, level.Y);
            Pump();
            return editor->bInclude->Enabled();
        },
        20000, Pump));
    const TPoint include = editor->bInclude->ClientToScreen(TPoint(13, 15));
    Click(include.X, include.Y);
    ASSERT_TRUE(XServer::WaitUntil([&] { return editor->lvGroup->GetCount() == 1; }, 20000, Pump));
    // The name was not typed: including the level filled it in from the caption, and with a level
    // and a name there Apply becomes available.
    EXPECT_EQ(editor->edName->Text(), u"Artist");
    EXPECT_TRUE(editor->bApply->Enabled());
    // The editor was created without an owner, so this pointer alone frees it. Both windows go
    // before the last Pump, while the X connection is still open.
    editor.reset();
    form.reset();
    Pump();
}

} // namespace
} // namespace gridxtest
