// The skinned playlist view headless: rows, groups, columns and scrolling over playlists of
// ffmpeg-made tagged files, and its painting checked on the pixels of a 32-bit surface.

#include "shared/skins/scene/tests/PlaylistTestSupport.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"
#include "shared/playlists/ZOLV.Playlists.Queue.h"
#include "shared/skins/scene/tests/SceneTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace playlisttest;
using scenetest::Surface;

// A view of a skin made for an older version of the engine.
class OldSkinPlaylistView : public TZOLVPlaylistView {
public:
    using TZOLVPlaylistView::TZOLVPlaylistView;
    TRUKSkinVersion GetSkinVersionEx() const override { return TRUKSkinVersion::Create(300, 0); }
};

using PlaylistViewTest = PlaylistViewFixture;

// ---- Rows, groups and measuring

TEST_F(PlaylistViewTest, RowsStackHeadersAndEntriesAndCollapsedGroupsShowTheirHeaderOnly) {
    TZOLVPlaylistStorage* empty = MakePlaylist(u"Empty", {});
    EXPECT_EQ(view->Storage(), empty) << "the view follows the active playlist";
    EXPECT_EQ(view->ViewItems()->Count(), 0);
    Integer size, minimum, page, position;
    view->CalculateContentScrollInfo(size, minimum, page, position);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(view->ViewPort(), TPoint(0, 0));

    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    ASSERT_EQ(view->Storage(), p);
    ASSERT_EQ(p->GetItemsCount(), 12);
    EXPECT_EQ(view->GetViewItemHeight(false), 24);
    EXPECT_EQ(view->GetViewItemHeight(true), 25);
    EXPECT_EQ(view->ItemViewInfo()->Width, 192) << "client width less both indents";
    const std::vector<std::string> top = {"g@4", "e@29", "e@53", "e@77", "g@101", "e@126"};
    std::vector<std::string> rows = Rows();
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 6), top);
    EXPECT_EQ(view->ViewItems()->Count(), 14);
    EXPECT_EQ(view->ViewItems()->GetItem(0)->Position().X, 4);

    p->Groups()->GetItem(0)->SetExpanded(false);
    rows = Rows();
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
              (std::vector<std::string>{"g@4", "g@29", "e@54"}));
    EXPECT_EQ(view->ViewItems()->Count(), 11);

    // The title comes from the file's tags.
    TZOLVPlaylistViewItem* row = view->ViewItems()->GetItem(2);
    ASSERT_TRUE(row->IsItem());
    EXPECT_EQ(row->Item()->GetTitle(), u"Song 4");
}

TEST_F(PlaylistViewTest, HeaderAreasAndEntryIndentsFollowTheExpandButtonSide) {
    TZOLVPlaylistResources* res = view->Resources();
    FillSkin(*res->HeaderExpandButtons(), 12, 10, 0xFF0000);
    MakePlaylist(u"Music", AllFiles());
    TZOLVPlaylistViewItemGroupViewInfo* g = view->GroupViewInfo();
    TZOLVPlaylistViewItemViewInfo* e = view->ItemViewInfo();
    // Header 192 x 25: content (2, 2, 190, 20), switches 16 high, expand buttons 10 high.
    struct Case {
        TZOLVPlaylistHeaderExpandButtonPosition Side;
        TRect Expand, Switch, Text;
        Integer EntryLeft, EntryDurationRight;
    };
    for (const Case& c :
         {Case{ebpLeft, {2, 6, 14, 16}, {14, 3, 24, 19}, {27, 2, 187, 20}, 14, 192 - 2 - 3},
          Case{ebpRight, {178, 6, 190, 16}, {2, 3, 12, 19}, {15, 2, 175, 20}, 2, 192 - 14 - 3}}) {
        res->SetHeaderExpandButtonPosition(c.Side);
        EXPECT_EQ(g->ExpandButtonRect, c.Expand) << c.Side;
        EXPECT_EQ(g->SwitchRect, c.Switch) << c.Side;
        EXPECT_EQ(g->TextRect, c.Text) << c.Side;
        EXPECT_EQ(g->GetFocusRect(), TRect(c.Switch.Right, 0, 192, 22)) << c.Side;
        // Entries line up under their header's title.
        EXPECT_EQ(e->SwitchRect.Left, c.EntryLeft) << c.Side;
        EXPECT_EQ(e->DurationRect.Right, c.EntryDurationRight) << c.Side;
    }
    res->SetHeaderExpandButtonPosition(ebpLeft);
    struct Hit {
        TPoint Point;
        Integer Code;
    };
    // The header row sits at (4, 4).
    for (const Hit& h :
         {Hit{{12, 15}, zolvPlaylistHitHeaderExpandButton}, Hit{{23, 15}, zolvPlaylistHitHeaderSwitch},
          Hit{{100, 12}, zolvPlaylistHitHeader}, Hit{{100, 30}, zolvPlaylistHitItem}}) {
        TZOLVPlaylistViewItem* row = nullptr;
        EXPECT_EQ(view->HitTest(h.Point, row), h.Code) << h.Point.X << "," << h.Point.Y;
    }
}

TEST_F(PlaylistViewTest, ScrollingIsClampedAndFindsTheRowUnderAPoint) {
    PlaylistCommonSettings()->SetSetting(psbGroupMode, false);
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    ASSERT_EQ(view->ViewItems()->Count(), 12);
    // 12 rows of 24 from y 4: the last ends at 292, content 296, client 120.
    Integer size, minimum, page, position;
    view->CalculateContentScrollInfo(size, minimum, page, position);
    EXPECT_EQ(size, 296);
    EXPECT_EQ(page, 120);
    struct Case {
        Integer Asked, Expected, First, Last;
    };
    for (const Case& c :
         {Case{-50, 0, 0, 4}, Case{30, 30, 1, 6}, Case{176, 176, 7, 11}, Case{500, 176, 7, 11}}) {
        view->SetViewPort({0, c.Asked});
        EXPECT_EQ(view->ViewPort().Y, c.Expected) << c.Asked;
        EXPECT_EQ(view->ContentViewInfo()->FirstVisibleIndex, c.First) << c.Asked;
        EXPECT_EQ(view->ContentViewInfo()->LastVisibleIndex, c.Last) << c.Asked;
    }

    view->SetViewPort({0, 30});
    struct Hit {
        TPoint Point;
        Integer Code, Row;
    };
    // Client y 10 is content 40: row 1 (28..52). The switch column is off, so no switch hits.
    for (const Hit& h : {Hit{{50, 10}, zolvPlaylistHitItem, 1}, Hit{{50, 119}, zolvPlaylistHitItem, 6},
                         Hit{{1, 10}, -1, -1}, Hit{{50, 130}, -1, -1}, Hit{{-1, 10}, -1, -1}}) {
        TZOLVPlaylistViewItem* row = nullptr;
        EXPECT_EQ(view->HitTest(h.Point, row), h.Code) << h.Point.X << "," << h.Point.Y;
        EXPECT_EQ(row ? row->GetIndex() : -1, h.Row) << h.Point.X << "," << h.Point.Y;
    }

    // One entry height stays visible around a row made visible.
    view->MakeVisible(view->ViewItems()->GetItem(0));
    EXPECT_EQ(view->ViewPort().Y, 0);
    view->MakeVisible(view->ViewItems()->GetItem(8)); // 196..220; visible bottom 120 - 24
    EXPECT_EQ(view->ViewPort().Y, 220 - 96);
    view->MakeVisible(view->ViewItems()->GetItem(7)); // already in view
    EXPECT_EQ(view->ViewPort().Y, 124);

    // A taller client than the content cannot scroll; a shrunk playlist clamps the viewport.
    p->DeleteAll();
    EXPECT_EQ(view->ViewPort().Y, 0);
    p->Add(PlaylistFiles::Get().A[0], psaoNoThreading);
    view->SetViewPort({0, 10});
    EXPECT_EQ(view->ViewPort().Y, 0);
}

TEST_F(PlaylistViewTest, APlaylistShownFirstFocusesAndRevealsItsPlayingEntry) {
    PlaylistCommonSettings()->SetSetting(psbGroupMode, false);
    MakePlaylist(u"First", AllFiles());
    TZOLVPlaylistStorage* second = MakePlaylist(u"Second", AllFiles(), false);
    second->SetPlayingItem(second->GetItem(10));
    PlaylistController()->SetActiveStorage(second);
    ASSERT_EQ(view->Storage(), second);
    ASSERT_TRUE(view->Navigator()->FocusedViewItem);
    EXPECT_EQ(view->Navigator()->FocusedViewItem->Data(), second->GetItem(10));
    // Row 10 spans 244..268; one entry of margin stays below it in the 120 pixels.
    EXPECT_EQ(view->ViewPort().Y, 268 - 96);
    // The playlist's focus moves the focused row.
    second->SetFocusedObject(second->GetItem(3));
    EXPECT_EQ(view->Navigator()->FocusedViewItem, view->ViewItems()->GetItem(3));
    // ... and scrolls it into view (the quick search and the list following playback move the
    // cursor so): row 3 spans 76..100, one entry of margin above it.
    EXPECT_EQ(view->ViewPort().Y, 76 - 24);
    PlaylistController()->SetCursorTo(second->GetItem(9));
    EXPECT_EQ(view->ViewPort().Y, 244 - 96);
}

TEST_F(PlaylistViewTest, SwitchingPlaylistsRestoresEachScrollPosition) {
    TZOLVPlaylistStorage* first = MakePlaylist(u"First", AllFiles());
    view->SetViewPort({0, 100});
    TZOLVPlaylistStorage* second = MakePlaylist(u"Second", AllFiles());
    EXPECT_EQ(view->Storage(), second);
    EXPECT_EQ(view->ViewPort().Y, 0);
    view->SetViewPort({0, 40});
    PlaylistController()->SetActiveStorage(first);
    EXPECT_EQ(view->ViewPort().Y, 100);
    PlaylistController()->SetActiveStorage(second);
    EXPECT_EQ(view->ViewPort().Y, 40);
}

TEST_F(PlaylistViewTest, AViewOutlivingTheControllerLetsItsFreedPlaylistBe) {
    MakePlaylist(u"Music", AllFiles());
    PlaylistControllerFree();
    layout.reset(); // frees the view, which must not reach into the freed playlist
    SUCCEED();
}

TEST_F(PlaylistViewTest, RowsRedoneForWhatANoticeChangedEqualAWholeLayout) {
    // Appended blocks and tags arriving in place redo only their rows; the rows, the focus,
    // the anchor and the scroll position are those of a view that lays out every row again,
    // whatever comes in between (collapsed groups, removals, sorting, several changes in one
    // bracket).
    TZOLVPlaylistStorage* p = MakePlaylist(u"Random", {});
    p->Settings()->SetSetting(psbFollowGlobalGrouping, false);
    p->Settings()->SetSetting(psbMergeGroups, false);
    p->Settings()->SetGroupFormatLine(u"%A");
    p->Settings()->SetSetting(psbGroupMode, true);
    auto* whole = rtl::New<TZOLVPlaylistView>(nullptr);
    whole->PlaceInfo()->SetAnchors({akLeft, akTop, akRight, akBottom});
    whole->SetParent(container);
    FillSkin(*whole->Resources()->SkinMarks(), 10, 20, 0x00FF00);
    FillSkin(*whole->Resources()->HeaderSwitches(), 10, 16, 0x0000FF);
    layout->Resize(TRect(0, 0, 200, 121));
    layout->Resize(TRect(0, 0, 200, 120));
    ASSERT_EQ(whole->Storage(), p);
    ASSERT_EQ(whole->BoundsRect(), view->BoundsRect());
    struct Row {
        TObject* data;
        Integer y, absolute, visible, index;
        bool operator==(const Row&) const = default;
    };
    struct Snapshot {
        std::vector<Row> rows;
        TObject* focused = nullptr;
        TObject* anchor = nullptr;
        TPoint viewport;
        Integer first = -1, last = -1, maxPainting = 0;
        bool operator==(const Snapshot&) const = default;
    };
    const auto take = [](TZOLVPlaylistView* v) {
        Snapshot s;
        TZOLVPlaylistViewItemList* rows = v->ViewItems();
        for (Integer i = 0; i < rows->Count(); ++i) {
            TZOLVPlaylistViewItem* r = rows->GetItem(i);
            s.rows.push_back(
                {r->Data(), r->Position().Y, r->AbsoluteIndex(), r->VisibleIndex(), r->GetIndex()});
        }
        const auto held = [&](TZOLVPlaylistViewItem* r) -> TObject* {
            if (!r) return nullptr;
            // A row the navigator holds must be one of the list's.
            return rows->GetItem(r->GetIndex()) == r ? r->Data() : reinterpret_cast<TObject*>(1);
        };
        s.focused = held(v->Navigator()->FocusedViewItem);
        s.anchor = held(v->Navigator()->SelectionAnchor);
        s.viewport = v->ViewPort();
        s.first = v->ContentViewInfo()->FirstVisibleIndex;
        s.last = v->ContentViewInfo()->LastVisibleIndex;
        s.maxPainting = v->ContentViewInfo()->MaxPaintingIndex;
        return s;
    };
    const char16_t* albums[] = {u"A", u"a", u"B", u"C", u""};
    std::mt19937 random(11);
    const auto pick = [&](Integer n) { return Integer(random() % std::uint32_t(n)); };
    const auto setAlbums = [&](Integer from, Integer to) {
        p->UpdateInPlace(from, to, [&] {
            for (Integer i = from; i < to; ++i)
                p->GetItem(i)->SetAlbum(albums[random() % 5]);
        });
    };
    int next = 0;
    const auto append = [&] {
        const Integer count = p->GetItemsCount();
        const int n = 1 + int(random() % 6);
        TVUXStringList files;
        for (int i = 0; i < n; ++i)
            files.Add(u"/n/" + IntToStr(next++) + u".mp3");
        ASSERT_TRUE(p->AddNoExpand(&files, 0, -1));
        if (random() % 4) setAlbums(count, count + n);
    };
    int kept = 0;
    for (int step = 0; step < 400; ++step) {
        TZOLVPlaylistViewItem* firstRow = view->ViewItems()->GetItem(0);
        const Integer count = p->GetItemsCount();
        const unsigned op = count < 3 ? 0 : random() % 10;
        if (op <= 2) {
            append();
        } else if (op <= 4) {
            const Integer from = pick(count);
            setAlbums(from, std::min(count, from + 1 + pick(5)));
        } else if (op == 5 && p->Groups()->Count() > 0) {
            p->Groups()->GetItem(pick(p->Groups()->Count()))->ToggleExpand();
        } else if (op == 6) {
            if (random() % 8 == 0)
                p->SortInvert();
            else
                p->DeleteItem(p->GetItem(pick(count)), false);
        } else if (op == 7) {
            // Several changes in one bracket make one notice.
            p->ContentLock();
            append();
            setAlbums(pick(count), count);
            append();
            p->ContentUnlock();
        } else {
            // The focus, the anchor and the scroll position move (the same in both views).
            TZOLVPlaylistViewItem* row =
                view->ViewItems()->GetItem(pick(std::max<Integer>(1, view->ViewItems()->Count())));
            if (row) {
                p->SetFocusedObject(row->Data());
                view->Navigator()->SelectionAnchor = row;
                whole->Navigator()->SelectionAnchor = whole->ViewItems()->GetItem(row->GetIndex());
            }
            const TPoint to{0, pick(2000)};
            view->SetViewPort(to);
            whole->SetViewPort(to);
        }
        if (firstRow && view->ViewItems()->GetItem(0) == firstRow) ++kept;
        whole->Refresh(true);
        const Snapshot a = take(view), b = take(whole);
        ASSERT_TRUE(a == b) << "step " << step << " op " << op << " rows " << a.rows.size() << "/"
                            << b.rows.size() << " equal " << (a.rows == b.rows) << " focus "
                            << (a.focused == b.focused) << " anchor " << (a.anchor == b.anchor)
                            << " viewport " << a.viewport.Y << "/" << b.viewport.Y;
    }
    EXPECT_GT(p->Groups()->Count(), 10);
    // Most notices kept the rows they did not touch.
    EXPECT_GT(kept, 200);
}

TEST_F(PlaylistViewTest, ColumnsUseTheWidestDigitAndFollowWhatIsInView) {
    PlaylistCommonSettings()->SetSetting(psbGroupMode, false);
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    TZOLVPlaylistPainter* painter = view->Painter();
    TZOLVPlaylistViewItemViewInfo* info = view->ItemViewInfo();
    const Integer digit = painter->WidestDigitWidth();
    ASSERT_GT(digit, 0);
    // Rows 0..4 in view: numbers up to "5."; scrolled to the end, "12.".
    EXPECT_EQ(info->NumbersRect.Width(), digit + painter->GetTextWidth(u"."));
    view->SetViewPort({0, 1000});
    EXPECT_EQ(info->NumbersRect.Width(), 2 * digit + painter->GetTextWidth(u"."));
    // The longest entry (12 s, read from its tags) sizes the column, each digit as the widest.
    const Integer duration =
        std::max(painter->GetTextWidth(u"Radio"),
                 painter->GetDigitsWidth(TVUXTimeFormat::Format(12000, {ftpSeconds, ftpMinutes})));
    EXPECT_EQ(info->DurationRect.Width(), duration);
    EXPECT_EQ(info->DurationRect.Right, info->Width - 2 - 3);
    EXPECT_EQ(info->QueueRect.Width(), 0);
    EXPECT_EQ(info->MarksRect.Width(), 5 * 10) << "five mark frames while the file manager keeps marks";

    // Only radio entries: the duration column is exactly as wide as "Radio".
    p->DeleteAll();
    p->AddURL(u"http://radio.example/a", u"A");
    EXPECT_EQ(info->DurationRect.Width(), painter->GetTextWidth(u"Radio"));

    // The queue column takes its marker's width once the queue holds an entry of this playlist.
    PlaylistController()->Queue()->Add(p->GetItem(0));
    EXPECT_EQ(info->QueueRect.Width(),
              painter->GetDigitsWidth(TZOLVPlaylistQueue::FormatMarker(0, false)) + 3);
}

TEST_F(PlaylistViewTest, TheMaximalItemFontAndZoomScaleFontsButNotFrames) {
    TZOLVPlaylistResources* res = view->Resources();
    const Integer heights[] = {-13, -15, -12, -11};
    const TZOLVPlaylistViewItemState states[] = {visNormal, visPlaying, visSelected, visSelectedPlaying};
    for (int i = 0; i < 4; ++i)
        res->ItemFont(1, states[i])->SetHeight(heights[i]);
    res->ItemFont(1, visSelected)->SetStyle(TFontStyles{fsItalic});
    EXPECT_EQ(view->Painter()->MaximalItemFont()->Height(), -15);
    EXPECT_TRUE(view->Painter()->MaximalItemFont()->Style().Contains(fsItalic));

    res->SkinMarks()->Clear();
    const Integer lineHeight = view->Painter()->LineHeight();
    view->ViewerSettings()->SetZoom(1.5f);
    EXPECT_EQ(view->Painter()->MaximalItemFont()->Height(), -22);
    EXPECT_EQ(view->Painter()->ItemDrawFont(1, visPlaying)->Height(), -22);
    EXPECT_EQ(res->ItemFont(1, visPlaying)->Height(), -15) << "the skin's font keeps its size";
    EXPECT_GT(view->Painter()->LineHeight(), lineHeight);
    // A frame taller than the zoomed font still sets the line height unscaled.
    FillSkin(*res->SkinMarks(), 10, 60, 0x00FF00);
    EXPECT_EQ(view->Painter()->LineHeight(), 60);
}

// ---- Painting

class PlaylistPaintTest : public PlaylistViewTest {
protected:
    void Paint(Surface& s) {
        view->Invalidate();
        view->Paint(s.DC());
    }
};

TEST_F(PlaylistPaintTest, BackgroundsShowStatesAndOddRowsInTheSkinsColours) {
    PlaylistCommonSettings()->SetSetting(psbGroupMode, false);
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    TZOLVPlaylistResources* res = view->Resources();
    res->SetItemBackgroundColor2(0xFF102030u);
    res->SetItemHighlightColorSelected(0xFF405060u);
    res->SetItemHighlightColorPlaying(0xFF708090u);
    res->SetItemHighlightColorSelectedPlaying(0xFFA0B0C0u);
    p->GetItem(2)->SetSelected(true);
    p->GetItem(3)->SetSelected(true);
    p->SetPlayingItem(p->GetItem(3));
    Surface s(200, 120);
    Paint(s);
    // Rows start at 4, 28, 52, 76; the selection starts right of the (empty) switch column.
    EXPECT_EQ(s.At(100, 1), 0xAAAAAAu) << "plain background colour without a Skin image";
    EXPECT_EQ(s.At(180, 6), 0xAAAAAAu) << "row 0: visNormal draws nothing";
    EXPECT_EQ(s.At(180, 30), 0x102030u) << "row 1: odd";
    EXPECT_EQ(s.At(180, 54), 0x405060u) << "row 2 selected";
    EXPECT_EQ(s.At(180, 78), 0xA0B0C0u) << "row 3 selected and playing";
    EXPECT_EQ(view->ViewItems()->GetItem(3)->GetState(), visSelectedPlaying);
    EXPECT_EQ(view->ViewItems()->GetItem(2)->GetState(), visSelected);
    p->SetPlayingItem(p->GetItem(1));
    Surface playing(200, 120);
    Paint(playing);
    EXPECT_EQ(playing.At(180, 30), 0x708090u) << "row 1 playing wins over odd";
    EXPECT_EQ(playing.At(180, 78), 0x405060u) << "row 3 only selected now";

    // With a Skin image its frame 0 is the background and the overlay lies over the rows' area
    // (the client less the indents, grown by 2).
    FillSkin(*res->Skin(), 4, 4, 0x000000);
    Surface skinned(200, 120);
    Paint(skinned);
    EXPECT_EQ(skinned.At(100, 1), 0x000000u);
    const std::uint32_t overlay = skinned.At(100, 3);
    EXPECT_NEAR(double(overlay & 0xFF), 0xA0, 2) << "white at alpha 160 over black";
    EXPECT_EQ(overlay >> 16, overlay & 0xFF);

    // A locked playlist shows only the background; a Skin of two frames is a glass over all.
    FillFrames(*res->Skin(), 4, 4, {0x111111, 0x222222});
    p->ContentLock();
    Surface locked(200, 120);
    Paint(locked);
    EXPECT_EQ(locked.At(180, 30), 0x222222u);
    p->ContentUnlock();
}

TEST_F(PlaylistPaintTest, HeadersDrawASeparatorOnlyWhenExpandedAndDeadEntriesTheirColour) {
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    TZOLVPlaylistResources* res = view->Resources();
    res->HeaderFont()->SetColor(0x0000FF); // red in 0xBBGGRR
    res->SetItemTextColorDead(0x00FF00);
    p->GetItem(0)->SetFlag(pifNotFound, true);
    p->GetItem(0)->SetSelected(true);
    res->SetItemHighlightColorSelected(0xFF000000u);
    Surface s(200, 120);
    Paint(s);
    // Header 0 spans 4..29; separator area 26..29, line at 27.
    EXPECT_EQ(s.At(100, 4 + 23), 0xFF0000u);
    EXPECT_EQ(s.At(100, 4 + 22), 0xAAAAAAu);
    // The selected dead entry's text is in the dead colour: some pixel of its text is pure green.
    const TRect text = view->ItemViewInfo()->TextRect;
    bool green = false;
    for (Integer y = 29 + text.Top; y < 29 + text.Bottom; ++y)
        for (Integer x = 4 + text.Left; x < 4 + text.Left + 40; ++x)
            if (const std::uint32_t c = s.At(x, y);
                (c & 0xFF) < 0x40 && (c >> 16) < 0x40 && ((c >> 8) & 0xFF) > 0xC0)
                green = true;
    EXPECT_TRUE(green);

    p->Groups()->GetItem(0)->SetExpanded(false);
    Surface collapsed(200, 120);
    Paint(collapsed);
    EXPECT_EQ(collapsed.At(100, 4 + 23), 0xAAAAAAu) << "a collapsed header has no separator";
}

TEST_F(PlaylistPaintTest, OlderSkinsDrawAutomaticMarksAsSetAndIgnoreTheSwitchHeight) {
    MakePlaylist(u"Music", {});
    std::unique_ptr<OldSkinPlaylistView> old(rtl::New<OldSkinPlaylistView>(nullptr));
    for (TZOLVPlaylistView* v : {view, static_cast<TZOLVPlaylistView*>(old.get())}) {
        FillFrames(*v->Resources()->SkinMarks(), 6, 8, {0x0000FF, 0xFF0000, 0x00FF00});
        FillSkin(*v->Resources()->SkinSwitches(), 10, 40, 0xFFFFFF);
    }
    EXPECT_EQ(view->Painter()->LineHeight(), 40) << "350: switches count for the line height";
    EXPECT_LT(old->Painter()->LineHeight(), 40);
    Surface s(40, 10);
    old->Painter()->ItemDrawMark(s.DC(), TRect(0, 0, 30, 10), 5, true);
    EXPECT_EQ(s.At(28, 5), 0xFF0000u) << "frame 1, as a mark set by hand";
}

TEST_F(PlaylistPaintTest, TheFocusedRowHasADottedFrameInTheFocusColour) {
    PlaylistCommonSettings()->SetSetting(psbGroupMode, false);
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    view->Resources()->SetFocusRectColor(0xFFFF0000u);
    p->SetFocusedObject(p->GetItem(1));
    Surface s(200, 120);
    Paint(s);
    // Row 1 spans 28..52 from x 4 to 196; its frame is dotted along the top and left edges.
    int top = 0, inside = 0;
    for (int x = 4; x < 196; ++x) {
        top += s.At(x, 28) == 0xFF0000u;
        inside += s.At(x, 40) == 0xFF0000u;
    }
    EXPECT_GT(top, 40);
    EXPECT_LE(inside, 2) << "only the frame";
    Surface unfocused(200, 120);
    p->SetFocusedObject(p->GetItem(2));
    Paint(unfocused);
    EXPECT_NE(unfocused.At(4, 28), 0xFF0000u);
}

TEST_F(PlaylistPaintTest, ResourcesResetToTheDefaultsAndAreCopiedIntoTheView) {
    MakePlaylist(u"Music", AllFiles());
    TZOLVPlaylistResources* res = view->Resources();
    EXPECT_EQ(res->OverlayColor(), 0xA0FFFFFFu);
    EXPECT_EQ(res->ItemHighlightColorSelected(), 0xFFA6CAF0u);
    EXPECT_EQ(res->ItemBackgroundColor(), 0u);
    EXPECT_EQ(res->HeaderFont()->Color(), clMaroon);
    EXPECT_TRUE(res->HeaderFont()->Style().Contains(fsBold));
    EXPECT_EQ(res->ItemIndents(), TRect(2, 2, 2, 2));

    // A skin's resources are copied: the view keeps its own object and measures again.
    TZOLVPlaylistResources other(view);
    other.SetItemIndents(TRect(2, 6, 2, 6));
    other.SetBackgroundColor(0x123456);
    FillSkin(*other.SkinMarks(), 10, 30, 0x00FF00);
    other.ItemFont(1, visNormal)->SetHeight(-14);
    view->SetResources(&other);
    EXPECT_EQ(view->Resources(), res);
    EXPECT_EQ(res->BackgroundColor(), TColor(0x123456));
    EXPECT_EQ(res->ItemFont(1, visNormal)->Height(), -14);
    EXPECT_EQ(view->GetViewItemHeight(false), 6 + 6 + 30);
    EXPECT_EQ(view->ViewItems()->GetItem(2)->Position().Y, 4 + 25 + 42);

    // Reset keeps the entries' fonts and the images other than the header background.
    res->Reset();
    EXPECT_EQ(res->BackgroundColor(), TColor(0xAAAAAA));
    EXPECT_EQ(res->ItemFont(1, visNormal)->Height(), -14);
    EXPECT_EQ(view->GetViewItemHeight(false), 4 + 30);
}

TEST_F(PlaylistPaintTest, MarksFillTheirShareOfFiveFrames) {
    MakePlaylist(u"Music", {});
    TZOLVPlaylistResources* res = view->Resources();
    // Frames: empty blue, set red, automatic green.
    FillFrames(*res->SkinMarks(), 6, 8, {0x0000FF, 0xFF0000, 0x00FF00});
    struct Case {
        float Mark;
        bool Automatic;
        std::uint32_t Left, Right; // pixel colours at x 1 and x 28
        Integer SplitColourAt16;   // colour at x 16: 1 set, 0 empty
    };
    for (const Case& c :
         {Case{0, false, 0x0000FF, 0x0000FF, 0}, Case{5, false, 0xFF0000, 0xFF0000, 1},
          Case{3.5f, false, 0xFF0000, 0x0000FF, 1}, Case{2.5f, true, 0xFF0000, 0x0000FF, 0}}) {
        Surface s(40, 10);
        // The layout host reports skin version 350: automatic marks take frame 2 ...
        view->Painter()->ItemDrawMark(s.DC(), TRect(0, 0, 30, 10), c.Mark, c.Automatic);
        const std::uint32_t set = c.Automatic ? 0x00FF00u : 0xFF0000u;
        EXPECT_EQ(s.At(1, 5), c.Left == 0xFF0000u ? set : c.Left) << c.Mark;
        EXPECT_EQ(s.At(28, 5), c.Right == 0xFF0000u ? set : c.Right) << c.Mark;
        EXPECT_EQ(s.At(16, 5), c.SplitColourAt16 ? set : 0x0000FFu) << c.Mark;
        EXPECT_EQ(s.At(1, 0), 0u) << "centred vertically: 8 of 10 rows";
    }
}

} // namespace
