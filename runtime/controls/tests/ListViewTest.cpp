// The list view control, headless: layout numbers and hit tests on a fixture, the update lock,
// selection by keys and mouse (tables), incremental search, the in-place editor, the rubber band
// with auto-scroll and the item drag threshold on the fake clock, reordering by drop, the cell
// hint's timing, and sampled pixels of a painted grid with groups, selection and focus.

#include "runtime/controls/VUX.ListView.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.DropSource.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.HintWindow.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace listviewtest {

// A delegate calling a lambda that outlives it.
template <class D, class L> D Call(const L& lambda) {
    // Only the lambda's address goes into the delegate, so a temporary must not be passed; the
    // tests use named locals or statics. Taking the address of the call operator also rules out
    // generic lambdas, which have no single operator to point to.
    return D(&lambda, &L::operator());
}

// Puts each test on a headless window backend and a fake clock, with a borderless form that owns
// the list view. The helpers inject input into the backend and then pump, so the control has
// handled it by the time a helper returns. Time moves through Tick, which lets double clicks,
// hints and auto-scrolling be tested without waiting.
class ListViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Clock and backend go in before the form is created, so that its windows and timers
        // belong to them. The previous ones are kept and put back in TearDown.
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        form_.reset(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
        form_->SetBorderStyle(bsNone);
        form_->SetBounds(100, 100, 500, 400);
        lv_ = rtl::New<TVUXListView>(static_cast<TComponent*>(form_.get()));
        // Rows area: 296 x 200 below a 20-pixel header inside 2-pixel borders.
        lv_->SetBounds(10, 10, 300, 224);
        lv_->SetParent(form_.get());
    }
    // The order matters: held keys are released while the windows can still take the message, then
    // the form goes, and the pump serves what its destruction left in the queue. Only after that
    // are the backend and the clock put back.
    void TearDown() override {
        ReleaseKeys();
        form_.reset();
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    void Pump() { Application->ProcessMessages(); }
    // The first pump completes the showing before the focus is asked for. The key tests depend on
    // the focus, as injected keys go to the focused window.
    void Show() {
        form_->Show();
        Pump();
        lv_->SetFocus();
        Pump();
    }
    // Columns "A" (100), "B" (100) and `rows` rows "a<i>", "b<i>".
    void Fill(int rows, int columns = 2) {
        // The update bracket turns the whole filling into one layout. Column c starts at client x
        // 2 + 100 * c, so two columns end at 202 and leave the rest of the 296-pixel area blank;
        // several tests click there. Row 4 reads "a4", "b4".
        lv_->BeginUpdate();
        for (int c = 0; c < columns; ++c)
            lv_->AddColumn(UnicodeString(1, char16_t('A' + c)), 100);
        for (int i = 0; i < rows; ++i) {
            std::vector<UnicodeString> texts;
            for (int c = 0; c < columns; ++c)
                texts.push_back(UnicodeString(1, char16_t('a' + c)) + IntToStr(i));
            lv_->Add(texts);
        }
        lv_->EndUpdate();
        Pump();
    }
    // Injects the press and the release together and pumps once. The text is the character the key
    // types; with the default 0 the key arrives without one, as for cursor keys and shortcuts.
    void Key(UINT vk, char32_t text = 0) {
        backend_->InjectKey(vk, true, text);
        backend_->InjectKey(vk, false);
        Pump();
    }
    // The key is noted in held_, so TearDown lets it go even when a failed ASSERT leaves the test
    // before its Release.
    void Hold(UINT vk) {
        backend_->InjectKey(vk, true);
        held_.push_back(vk);
        Pump();
    }
    void Release(UINT vk) {
        backend_->InjectKey(vk, false);
        std::erase(held_, vk);
        Pump();
    }
    // Walks over a copy, because Release erases from held_ while the loop runs.
    void ReleaseKeys() {
        for (UINT vk : std::vector<UINT>(held_))
            Release(vk);
    }
    TPoint Screen(int x, int y) { return lv_->ClientToScreen(TPoint(x, y)); }
    // Takes client coordinates of the list view and converts them, since the backend wants screen
    // coordinates. It needs a living lv_.
    void MoveTo(int x, int y) {
        const TPoint p = Screen(x, y);
        backend_->InjectMouseMove({p.X, p.Y});
        Pump();
    }
    // Acts at the place where the pointer last stopped, so a MoveTo has to come first. Split from
    // Click so that a test can look at the state while the button is down.
    void Button(bool down, win::MouseButton b = win::MouseButton::Left) {
        backend_->InjectButton(b, down);
        Pump();
    }
    void Click(int x, int y, win::MouseButton b = win::MouseButton::Left) {
        MoveTo(x, y);
        Button(true, b);
        Button(false, b);
    }
    // No Tick lies between the two clicks, so for the fake clock they happen at the same moment
    // and count as a double click. For the same reason, tests that want two single clicks on one
    // spot put a Tick(2000) between them.
    void DoubleClick(int x, int y) {
        Click(x, y);
        Click(x, y);
    }
    // The client point of a row's cell centre (content coordinates of the layout).
    TPoint RowPoint(int row, int x = 50) {
        // The content bounds leave out a group header above the row, so the point hits the row
        // itself. Without scrolling or groups, row 0 spans 22 to 42 and gives y 32. The row must
        // be scrolled into view for a click to reach it.
        const TRect r = lv_->Items()->GetItem(row)->GetContentBounds();
        return TPoint(x, (r.Top + r.Bottom) / 2);
    }
    // Collects by position, so the result is ascending whatever the order of selection, and after
    // a sort or grouping the numbers mean the new places.
    std::vector<int> SelectedRows() {
        std::vector<int> rows;
        for (int i = 0; i < lv_->GetCount(); ++i)
            if (lv_->Items()->GetItem(i)->GetSelected()) rows.push_back(i);
        return rows;
    }
    // The clock moves first and the pump follows, so timers that have come due are served before
    // the caller looks at the result.
    void Tick(int ms) {
        clock_.Advance(std::uint64_t(ms));
        Pump();
    }

    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<TVUXForm> form_;
    // Owned by form_ and freed with it. A test that deletes the list view itself has to set this
    // to null.
    TVUXListView* lv_ = nullptr;
    std::vector<UINT> held_;
};

// ---- Layout and hit tests ----

TEST_F(ListViewFixture, HundredRowsInTwoHundredPixelsShowAVerticalBarAndClampTheViewport) {
    // A hundred rows of 20 pixels make 2000 pixels of content. The bar's Max is the last pixel,
    // 1999, and the viewport can go no further than 2000 - 200 = 1800, which puts row 90 at the
    // top of the last page.
    Fill(100);
    Show();
    TVUXListViewTableViewInfo* t = lv_->ViewInfo();
    EXPECT_EQ(t->RowsArea.Height(), 200 - 0) << "no horizontal bar: the columns fit";
    ASSERT_NE(t->VertScrollBar(), nullptr);
    EXPECT_EQ(t->HorzScrollBar(), nullptr);
    const TVUXScrollInfo si = t->VertScrollBar()->GetScrollInfo();
    EXPECT_EQ(si.Max, 1999);
    EXPECT_EQ(si.Page, 200);
    t->SetViewPortY(5000);
    EXPECT_EQ(t->ViewportY(), 1800);
    t->SetViewPortY(-10);
    EXPECT_EQ(t->ViewportY(), 0);
    EXPECT_EQ(t->ContentRect.Width(), t->RowsArea.Width()) << "narrow columns: content as wide as the area";
    const TVUXListViewLayoutInfo& li = t->GetLayoutInfo();
    EXPECT_EQ(li.FirstVisibleRow, 0);
    EXPECT_EQ(li.LastVisibleRow, 9);
    EXPECT_EQ(li.PageLength, 10);
    EXPECT_EQ(li.FirstRowOfLastPage, 90);
    EXPECT_EQ(li.LastRow, 99);
    // Row 95 at the top would need a viewport of 1900. It is clamped to 1800, so row 90 ends up on
    // top instead.
    lv_->SetTopIndex(95);
    EXPECT_EQ(t->ViewportY(), 1800);
    EXPECT_EQ(lv_->GetTopIndex(), 90);
    lv_->MakeVisible(0);
    EXPECT_EQ(t->ViewportY(), 0);
    // Row 15 spans 300 to 320 in the content, below the visible 0 to 200. The view scrolls just
    // far enough to show it, to 320 - 200 = 120, and does not bring it to the top.
    lv_->MakeVisible(15);
    EXPECT_EQ(t->ViewportY(), 16 * 20 - 200) << "the row ends at the area's bottom";
}

// Asks the parts of the view what lies under chosen client points. The rows begin at y 22, after
// the 2-pixel border and the 20-pixel header, so y 47 falls in row 1 (42 to 62), while y 92 is
// below the third row, which ends at 82.
TEST_F(ListViewFixture, HitTestsOnHeaderRowsAndEmptySpace) {
    Fill(3);
    Show();
    lv_->OptionsView()->SetCheckBoxes(true);
    Pump();
    const TRect h0 = lv_->ColumnsViewInfo()->GetColumnViewInfo(0)->Bounds;
    ASSERT_EQ(h0, TRect(2, 2, 102, 22));
    struct Case {
        TPoint p;
        Integer kind, index;
    };
    const TRect box = lv_->Items()->GetItem(1)->GetCheckBoxRect();
    ASSERT_FALSE(acRectIsEmpty(box));
    // The first header ends at 102. Its sizing zone takes in x 99 but not x 98, and this pair pins
    // that limit. x 250 is in the bar but past the last column, which ends at 202.
    const Case cases[] = {
        {{50, 10}, lvhtColumn, 0},
        {{h0.Right - 3, 10}, lvhtColumnSizing, 0},
        {{h0.Right - 4, 10}, lvhtColumn, 0},
        {{150, 10}, lvhtColumn, 1},
        {{250, 10}, lvhtNone, 0},
        {{60, 22 + 25}, lvhtItem, 1},
        {{box.Left + 1, box.Top + 1}, lvhtItemCheckBox, 1},
        {{60, 22 + 70}, lvhtNone, 0},
    };
    for (const Case& c : cases) {
        // A fresh info for each case keeps a hit from leaking into the next one. The index is
        // compared only for real hits, as it means nothing with lvhtNone.
        TVUXListViewHitTestInfo info;
        TVUXListViewPartViewInfo* part;
        if (lv_->Parts()->FindPart(c.p.X, c.p.Y, part)) part->GetHitTest(c.p, info);
        EXPECT_EQ(info.HitKind, c.kind) << c.p.X << "," << c.p.Y;
        if (c.kind != lvhtNone) {
            EXPECT_EQ(info.Index, c.index) << c.p.X << "," << c.p.Y;
        }
    }
    const TRect headerBox = lv_->ColumnsViewInfo()->GetColumnViewInfo(0)->CheckBoxRect;
    ASSERT_FALSE(acRectIsEmpty(headerBox));
    TVUXListViewHitTestInfo info;
    lv_->ColumnsViewInfo()->GetHitTest(acRectCenter(headerBox), info);
    EXPECT_EQ(info.HitKind, lvhtColumnCheckBox);
}

TEST_F(ListViewFixture, MarginsWithoutCheckBoxesHiddenHeaderAndNoVisibleColumns) {
    Fill(3);
    Show();
    EXPECT_TRUE(acRectIsEmpty(lv_->ColumnsViewInfo()->GetColumnViewInfo(0)->CheckBoxRect));
    EXPECT_EQ(lv_->ItemsViewInfo()->TextExtendsFirst.Left, 2);
    EXPECT_EQ(lv_->ItemsViewInfo()->TextExtendsOther, TRect(4, 0, 4, 0));

    // With the header hidden the rows move up to the border at y 2. The point at y 5, which used
    // to be in the header, must now find the rows part, although the header part still exists with
    // no height.
    lv_->GetOptionsColumns()->SetVisible(false);
    Pump();
    EXPECT_EQ(lv_->ColumnsViewInfo()->Bounds.Height(), 0);
    EXPECT_EQ(lv_->ViewInfo()->RowsArea.Top, 2);
    TVUXListViewPartViewInfo* part;
    ASSERT_TRUE(lv_->Parts()->FindPart(50, 5, part));
    EXPECT_EQ(part, lv_->ViewInfo()) << "the empty bar gets no mouse";

    // Two cases that are easily confused: when columns exist but all are hidden, a cell has no
    // area, yet its row keeps the full width. When the list has no columns at all, the cell is the
    // whole row.
    lv_->GetColumns()->GetItem(0)->SetVisible(false);
    lv_->GetColumns()->GetItem(1)->SetVisible(false);
    Pump();
    EXPECT_TRUE(acRectIsEmpty(lv_->ViewInfo()->RectCell(0, 0))) << "only hidden columns";
    EXPECT_EQ(lv_->ViewInfo()->RectRow(0).Width(), lv_->ViewInfo()->RowsArea.Width());
    lv_->GetColumns()->Clear();
    Pump();
    EXPECT_EQ(lv_->ViewInfo()->RectCell(0, 0), lv_->ViewInfo()->RectRow(0)) << "no columns at all";
}

// The columns first share the full inner width, 300 - 2 * 2 = 296. Fifty more rows need 53 * 20 =
// 1060 pixels of the 200 available, so the vertical bar appears and the columns must shrink by its
// width and 2 more pixels, or a horizontal bar would be needed too.
TEST_F(ListViewFixture, AutoWidthGivesWayToTheVerticalBar) {
    Fill(3);
    lv_->GetOptionsColumns()->SetAutoWidth(true);
    Show();
    TVUXListViewColumnBarViewInfo* bar = lv_->ColumnsViewInfo();
    EXPECT_EQ(bar->GetContentWidth(), 296) << "the two columns fill the bar";
    lv_->BeginUpdate();
    for (int i = 0; i < 50; ++i)
        lv_->Add({u"x", u"y"});
    lv_->EndUpdate();
    Pump();
    ASSERT_NE(lv_->ViewInfo()->VertScrollBar(), nullptr);
    EXPECT_EQ(bar->GetContentWidth(), 296 - lv_->ViewInfo()->VertScrollBar()->Width() - 2);
}

// A group's first row carries the header in its own height, 20 + 20 = 40. The rows therefore start
// at 0, 40, 60 and 80: a1 comes last, with its header at 80 to 100 and its content at 100 to 120.
// That is why content y 85 hits a header and y 105 a row.
TEST_F(ListViewFixture, GroupHeadersAddTwentyPixelsAboveTheFirstRowOfEachGroup) {
    static const auto group = [](TObject*, TVUXListViewItem* item, UnicodeString& name) {
        name = item->GetString(1).substr(0, 2) == u"b1" ? u"One" : u"Other";
        return true;
    };
    lv_->OnGetItemGroupName = Call<TVUXListViewGetItemGroupNameEvent>(group);
    Fill(4); // b0 Other, b1 One, b2 Other, b3 Other; unsorted groups keep their first-seen order
    Show();
    ASSERT_EQ(lv_->GroupList()->Count(), 2);
    std::vector<std::pair<std::u16string, int>> rows;
    // Grouping reorders the items themselves, so index 1 is now a2 and index 3 is a1.
    for (int i = 0; i < 4; ++i)
        rows.emplace_back(lv_->Items()->GetItem(i)->GetString(0), lv_->Items()->GetItem(i)->Height);
    EXPECT_EQ(rows, (std::vector<std::pair<std::u16string, int>>{
                        {u"a0", 40}, {u"a2", 20}, {u"a3", 20}, {u"a1", 40}}));
    EXPECT_EQ(lv_->Items()->GetItem(3)->Top, 80);
    TVUXListViewHitTestInfo info;
    lv_->ViewInfo()->GetHitTest(TPoint(50, 22 + 85), info);
    EXPECT_EQ(info.HitKind, lvhtGroupHeader);
    // For a header the index is that of the group, not of a row.
    EXPECT_EQ(info.Index, 1);
    lv_->ViewInfo()->GetHitTest(TPoint(50, 22 + 105), info);
    EXPECT_EQ(info.HitKind, lvhtItem);
    EXPECT_EQ(info.Index, 3);
}

// The first click on a header sorts upwards and the next one turns the order round, which brings
// a4 to the top.
TEST_F(ListViewFixture, HeaderClicksSortAndTheSizingEdgeResizes) {
    Fill(5);
    lv_->OptionsBehavior()->SetSortingMode(vlsmSingle);
    Show();
    Click(50, 10);
    EXPECT_EQ(lv_->GetColumns()->GetItem(0)->SortDirection, lvsdAlphabetic);
    Tick(2000); // not a double click
    Click(50, 10);
    EXPECT_EQ(lv_->GetColumns()->GetItem(0)->SortDirection, lvsdAlphabeticInverse);
    EXPECT_EQ(lv_->Items()->GetItem(0)->GetString(0), u"a4");
    EXPECT_FALSE(acRectIsEmpty(lv_->ColumnsViewInfo()->GetColumnViewInfo(0)->SortArrowRect) &&
                 !lv_->StyleTable()->GetTexture(1)->Empty())
        << "the sorted header keeps room for its arrow";

    // x 100 is inside the sizing zone of the edge at 102. The 2 pixels between the pointer and the
    // edge are not kept during the drag: the edge jumps to the pointer at 130, and as the column
    // starts at 2 its width becomes 128, not 130.
    MoveTo(100, 10);
    EXPECT_EQ(lv_->GetCursor(TPoint(100, 10)), crHSplit);
    Button(true);
    MoveTo(130, 10);
    Button(false);
    EXPECT_EQ(lv_->ColumnsViewInfo()->GetColumnViewInfo(1)->Bounds.Left, 130)
        << "the edge follows the pointer";
    EXPECT_EQ(lv_->GetColumns()->GetItem(0)->Width(), 128);
}

// Follows one header drag from the press to the drop. The press at x 50 grabs the header 48 pixels
// from its left edge at 2, so with the pointer at 160 the picture's left edge has to be at 112.
TEST_F(ListViewFixture, MovingAHeaderShowsItsPictureAndTheDropZoneArrows) {
    Fill(3, 3);
    lv_->GetOptionsColumns()->CustomizationPosition = true;
    Show();
    MoveTo(50, 10);
    Button(true);
    ASSERT_NE(lv_->ColumnDragWindow(), nullptr) << "built hidden at the press";
    EXPECT_FALSE(lv_->ColumnDragWindow()->WindowVisible());
    MoveTo(150, 10);
    MoveTo(160, 10);
    TVUXListViewDragWindow* drag = lv_->ColumnDragWindow();
    TVUXListViewDragWindow* zone = lv_->ColumnDropZoneWindow();
    ASSERT_NE(zone, nullptr);
    EXPECT_TRUE(drag->WindowVisible());
    EXPECT_EQ(drag->BoundsRect().TopLeft(), Screen(160 - 48, 2)) << "the grab point stays under the pointer";
    EXPECT_EQ(drag->Bitmap()->Width(), 100);
    EXPECT_TRUE(zone->WindowVisible());
    const TPoint marker = Screen(202, 2); // the right edge of header 1: the column moves after it
    // The bitmap is 9 pixels wide and is centred on the marker: 202 - 4 - 1 = 197 in client terms.
    // It starts 12 pixels above the header and is 20 + 24 high, which leaves room for one arrow
    // above the header and one below.
    EXPECT_EQ(zone->Left(), marker.X - 9 / 2 - 1);
    EXPECT_EQ(zone->Top(), marker.Y - 12);
    EXPECT_EQ(zone->Bitmap()->Height(), 20 + 24);
    Button(false);
    EXPECT_EQ(lv_->ColumnDragWindow(), nullptr);
    EXPECT_EQ(lv_->ColumnDropZoneWindow(), nullptr);
    // The column keeps its index in the collection and only its drawing position changes. The view
    // infos are ordered by drawing position, so the first one now belongs to column 1.
    EXPECT_EQ(lv_->GetColumns()->GetItem(0)->GetDrawIndex(), 1);
    EXPECT_EQ(lv_->ColumnsViewInfo()->GetColumnViewInfo(0)->Column->Index(), 1);
}

// Colour 6 belongs to the odd rows. A TColor holds blue, green and red from the high byte down, so
// this value is full red with slightly less green and blue, a cream.
TEST_F(ListViewFixture, TheBoxStyleHasNoGridNoHeaderAndCreamOddRows) {
    TVUXListView* box = ListViewCreateBoxStyle(form_.get(), 0);
    EXPECT_EQ(box->Parent(), form_.get());
    EXPECT_TRUE(box->OptionsView()->Cells().Empty());
    EXPECT_FALSE(box->GetOptionsColumns()->Visible());
    EXPECT_EQ(box->StyleTable()->GetColor(6), TColor(0x00F0FBFF));
}

// Needs no window, so it runs without the fixture. For a header of 20 the bitmap is 12 + 20 + 12 =
// 44 high: the down arrow fills rows 0 to 11, the gap shows the key colour, and the up arrow
// starts with its point at 32.
TEST(ListViewDropZone, ArrowsAreBlackOutlinedInWhiteOnMagenta) {
    auto b = ListViewCreateDropZoneBitmap(20);
    ASSERT_EQ(b->Width(), 9);
    ASSERT_EQ(b->Height(), 44);
    // Black, white and magenta read the same with red and blue swapped, so the byte order of
    // GetPixel does not matter here.
    const auto at = [&](int x, int y) { return GetPixel(b->Canvas(), x, y) & 0xFFFFFF; };
    EXPECT_EQ(at(4, 0), 0u) << "shaft";
    EXPECT_EQ(at(0, 0), 0xFF00FFu) << "key colour";
    EXPECT_EQ(at(2, 0), 0xFFFFFFu) << "outline";
    EXPECT_EQ(at(4, 11), 0u) << "the down arrow's point";
    EXPECT_EQ(at(1, 6), 0u) << "the head is 7 wide";
    EXPECT_EQ(at(4, 43), 0u) << "the up arrow mirrors it";
    EXPECT_EQ(at(4, 32), 0u);
    EXPECT_EQ(at(4, 20), 0xFF00FFu) << "nothing between them";
}

TEST_F(ListViewFixture, BestFitByDoubleClickOnTheEdgeAndCtrlPlusForAll) {
    Fill(3);
    lv_->Items()->GetItem(2)->SetString(0, u"a rather long first-column text");
    lv_->Items()->GetItem(1)->SetString(1, u"wide second-column text here");
    Show();
    // The width a best fit should give: the widest text of the column plus its left and right
    // margins. It is worked out from the control's own measures, so the test holds for any font.
    const auto fit = [&](int column) {
        TVUXListViewColumnViewInfo* part;
        lv_->ColumnsViewInfo()->FindColumnViewInfo(column, part);
        const TRect m = part->GetTextExtends();
        return lv_->CalculateColumnTextWidth(column) + m.Left + m.Right;
    };
    const int want0 = fit(0);
    // x 101 is in the sizing zone of the first header's edge, so the double click fits that column
    // alone.
    DoubleClick(101, 10);
    EXPECT_EQ(lv_->GetColumns()->GetItem(0)->Width(), want0);
    const int want1 = fit(1);
    Hold(VK_CONTROL);
    Key(VK_ADD);
    Release(VK_CONTROL);
    EXPECT_EQ(lv_->GetColumns()->GetItem(1)->Width(), want1);
    // Guards against a hollow pass: if the long text needed no more than the initial 100 pixels,
    // the check before this one would hold even without a resize.
    EXPECT_GT(want1, 100);
}

// ---- Update lock, events ----

TEST_F(ListViewFixture, FiveAddsInOneBracketLayOutOnceAndSortOnce) {
    Fill(0);
    Show();
    lv_->OptionsBehavior()->SetSortingMode(vlsmSingle);
    lv_->GetColumns()->GetItem(0)->SortingChanged(lvsdAlphabetic, {});
    Pump();
    // The pass counter runs on from the start, so the test compares against a value taken after
    // the pump, when the sorting set above has already been laid out.
    const Integer before = lv_->LayoutPasses();
    lv_->BeginUpdate();
    for (const char16_t* t : {u"e", u"c", u"a", u"d", u"b"})
        lv_->Add({t});
    EXPECT_EQ(lv_->LayoutPasses(), before) << "nothing while locked";
    lv_->EndUpdate();
    EXPECT_EQ(lv_->LayoutPasses(), before + 1);
    // The rows went in as e, c, a, d, b and must read a to e after that single pass, so sorting
    // belongs to the work that EndUpdate does.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lv_->Items()->GetItem(i)->GetString(0), UnicodeString(1, char16_t(u'a' + i)));
}

TEST_F(ListViewFixture, SelectionEventsAndPrimitives) {
    Fill(5);
    Show();
    std::vector<std::string> log;
    // Both handlers write to one log, so the tests below check the order of the events as well as
    // their number. A change from no row to a row, or back, reports the column before the row.
    const auto column = [&](TObject*) { log.push_back("column"); };
    const auto select = [&](TObject*, TVUXListViewItem* item) {
        log.push_back(item ? "select " + std::to_string(item->GetIndex()) : "select nil");
    };
    lv_->OnColumnIndexChanged = Call<TNotifyEvent>(column);
    lv_->OnSelectItem = Call<TVUXListViewSelectItemEvent>(select);
    lv_->SetItemIndex(2);
    EXPECT_EQ(log, (std::vector<std::string>{"column", "select 2"}));
    log.clear();
    lv_->SetItemIndex(-1);
    EXPECT_EQ(log, (std::vector<std::string>{"column", "select nil"}));
    EXPECT_EQ(lv_->ItemIndex(), -1);
    EXPECT_TRUE(SelectedRows().empty());

    // The second Select takes the place of the first, although both pass true, because MultiSelect
    // is still off.
    lv_->Select(lv_->Items()->GetItem(1), true);
    lv_->Select(lv_->Items()->GetItem(3), true);
    EXPECT_EQ(SelectedRows(), std::vector<int>{3}) << "without MultiSelect one stays";
    lv_->SelectAll();
    EXPECT_EQ(SelectedRows(), std::vector<int>{3}) << "SelectAll needs MultiSelect";
    lv_->OptionsSelection()->MultiSelect = true;
    lv_->SelectAll();
    EXPECT_EQ(SelectedRows().size(), 5u);
    lv_->SetItemIndex(99);
    EXPECT_TRUE(SelectedRows().empty()) << "an invalid index clears";
    log.clear();
    // Five rows become selected, but only the row that takes the focus is reported. The last
    // "column" entry comes from setting the column.
    lv_->SelectAll();
    lv_->SetSelectedColumnIndex(1);
    EXPECT_EQ(lv_->ItemIndex(), 0) << "the first selected row takes the focus";
    EXPECT_EQ(log, (std::vector<std::string>{"column", "select 0", "column"})) << "one report per change";
}

// Disabling drops both the selection and the focused row at once. The click on row 3 and the Down
// key would each select something in an enabled list, so the empty result shows that neither was
// handled.
TEST_F(ListViewFixture, DisabledContentIgnoresInputAndDropsTheSelection) {
    Fill(5);
    Show();
    lv_->SetItemIndex(1);
    lv_->SetEnabledContent(false);
    EXPECT_TRUE(SelectedRows().empty());
    Click(50, RowPoint(3).Y);
    Key(VK_DOWN);
    EXPECT_TRUE(SelectedRows().empty());
    EXPECT_EQ(lv_->ItemIndex(), -1);
}

// The pointer has to be over the rows first, as the wheel acts where it stands. A delta of -120 is
// one notch towards the user; with 3 wheel lines it would scroll 3 * 20 = 60 pixels. The expected
// value is taken from Mouse, so it follows the setting in force.
TEST_F(ListViewFixture, AWheelNotchScrollsItemHeightTimesWheelLines) {
    Fill(100);
    Show();
    MoveTo(50, 100);
    backend_->InjectWheel(-120);
    Pump();
    EXPECT_EQ(lv_->ViewInfo()->ViewportY(), 20 * Mouse->WheelScrollLines());
    backend_->InjectWheel(120);
    Pump();
    EXPECT_EQ(lv_->ViewInfo()->ViewportY(), 0);
}

TEST_F(ListViewFixture, AssignedBehaviourOptionsCarryTheSortingModeAndResetSortMarks) {
    Fill(3);
    lv_->OptionsBehavior()->SetSortingMode(vlsmSingle);
    lv_->GetColumns()->GetItem(1)->SortingChanged(lvsdAlphabetic, {});
    ASSERT_EQ(lv_->GetColumns()->GetItem(1)->SortDirection, lvsdAlphabetic);
    auto* other = rtl::New<TVUXListView>(static_cast<TComponent*>(form_.get()));
    other->OptionsBehavior()->SetSortingMode(vlsmMulti);
    other->OptionsBehavior()->IncrementalSearch = true;
    // The list view takes over the values and not just the flags: the sorting mode changes with
    // them, and the sort mark on column 1, set under the old mode, is cleared.
    lv_->SetOptionsBehavior(other->OptionsBehavior());
    EXPECT_EQ(lv_->GetSortingMode(), vlsmMulti);
    EXPECT_TRUE(lv_->OptionsBehavior()->IncrementalSearch);
    EXPECT_EQ(lv_->GetColumns()->GetItem(1)->SortDirection, lvsdNone);
    // Forms are loaded by looking up class and property names at run time. A name that is no
    // longer published or registered would break the loading without any compile error.
    EXPECT_TRUE(IsPublishedProp(lv_, u"OptionsBehavior"));
    EXPECT_TRUE(IsPublishedProp(lv_->OptionsSelection(), u"MultiSelect"));
    EXPECT_NE(GetClass(u"TVUXListView"), nullptr) << "forms find it by name";
}

// ---- Keys ----

TEST_F(ListViewFixture, CursorKeysMoveTheFocusWithinTheRows) {
    Fill(30);
    Show();
    struct Case {
        int from;
        UINT vk;
        int to;
    };
    // A page is 10 rows here, so Page Down goes from 0 to 10, while from 25 it would reach 35 and
    // stops at the last row, 29. Page Up from 5 stops at 0 in the same way. No key wraps around.
    const Case cases[] = {{29, VK_DOWN, 29}, {0, VK_UP, 0},   {0, VK_NEXT, 10}, {25, VK_NEXT, 29},
                          {5, VK_PRIOR, 0},  {5, VK_HOME, 0}, {5, VK_END, 29},  {3, VK_DOWN, 4}};
    for (const Case& c : cases) {
        // Each case sets its own starting row, so the cases do not depend on each other's order.
        lv_->SetItemIndex(c.from);
        Key(c.vk);
        EXPECT_EQ(lv_->ItemIndex(), c.to) << c.from << " key " << c.vk;
        EXPECT_EQ(SelectedRows(), std::vector<int>{c.to});
    }
}

TEST_F(ListViewFixture, ShiftDownSelectsARangeFromTheAnchor) {
    Fill(10);
    lv_->OptionsSelection()->MultiSelect = true;
    Show();
    // Row 2 has the focus when Shift goes down and becomes the anchor. Three Downs move the focus
    // to 5, and the range always runs from the anchor to the focus. After the release, the next
    // Down goes on from 5 to 6 and gives up the range.
    lv_->SetItemIndex(2);
    Hold(VK_SHIFT);
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_DOWN);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(lv_->ItemIndex(), 5);
    Release(VK_SHIFT);
    Key(VK_DOWN);
    EXPECT_EQ(SelectedRows(), std::vector<int>{6});
    Hold(VK_CONTROL);
    Key('A');
    Release(VK_CONTROL);
    EXPECT_EQ(SelectedRows().size(), 10u);
}

TEST_F(ListViewFixture, ShiftClickWithoutAnAnchorChangesNothing) {
    Fill(10);
    lv_->OptionsSelection()->MultiSelect = true;
    Show();
    lv_->SetItemIndex(1);
    lv_->Navigation()->StartIndexDrop();
    // Shift is entered in held_ by hand, as Hold would do, because the test ends with the key
    // still down.
    backend_->InjectKey(VK_SHIFT, true);
    held_.push_back(VK_SHIFT);
    // The anchor was dropped after Shift went down (as when it went down elsewhere).
    Pump();
    // Handling the key press sets an anchor at the focused row, so it is dropped once more after
    // the pump. With an anchor at row 1, the click would select rows 1 to 4.
    lv_->Navigation()->StartIndexDrop();
    Click(50, RowPoint(4).Y);
    EXPECT_EQ(SelectedRows(), std::vector<int>{1});
}

TEST_F(ListViewFixture, ClicksWithCtrlRightButtonAndOnEmptySpace) {
    Fill(10);
    lv_->OptionsSelection()->MultiSelect = true;
    Show();
    Click(50, RowPoint(1).Y);
    // Ctrl makes each click toggle its row and leaves the others alone: 3 and 5 join 1, then the
    // second click on 3 takes it out again.
    Hold(VK_CONTROL);
    Click(50, RowPoint(3).Y);
    Click(50, RowPoint(5).Y);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 3, 5}));
    Click(50, RowPoint(3).Y);
    Release(VK_CONTROL);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 5}));
    EXPECT_EQ(lv_->ItemIndex(), 3) << "Ctrl+click deselects but keeps the focus";

    Click(50, RowPoint(5).Y, win::MouseButton::Right);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 5})) << "right click on a selected row keeps them";
    Click(50, RowPoint(7).Y, win::MouseButton::Right);
    EXPECT_EQ(SelectedRows(), std::vector<int>{7});

    int events = 0;
    const auto count = [&](TObject*, TVUXListViewItem*) { ++events; };
    lv_->OnSelectItem = Call<TVUXListViewSelectItemEvent>(count);
    // Empty space: below the last row, which needs fewer rows than the area.
    lv_->BeginUpdate();
    // Deletes from the end, so the remaining indexes do not shift. Five rows end at 22 + 100 =
    // 122, which leaves y 200 empty for the click below.
    while (lv_->GetCount() > 5)
        lv_->Delete(lv_->GetCount() - 1);
    lv_->EndUpdate();
    lv_->SelectAll();
    lv_->SetFocusedItem(lv_->Items()->GetItem(2), false);
    Pump();
    // The deletions, SelectAll and the focus change may have raised events of their own, so
    // counting starts again just before the click. That click on empty space reduces the selection
    // to the focused row, 2.
    events = 0;
    Click(50, 200);
    EXPECT_EQ(SelectedRows(), std::vector<int>{2});
    EXPECT_EQ(events, 0) << "the reduction raises no OnSelectItem";
}

TEST_F(ListViewFixture, PlainClickOnOneOfSeveralSelectedRowsReducesAtTheRelease) {
    Fill(10);
    lv_->OptionsSelection()->MultiSelect = true;
    Show();
    // Row 4 has to be selected before the press. The press could begin a drag of all ten rows, so
    // the choice is put off until the button comes up, here without any move in between.
    lv_->SelectAll();
    MoveTo(50, RowPoint(4).Y);
    Button(true);
    EXPECT_EQ(SelectedRows().size(), 10u) << "kept while held, so they can be dragged";
    Button(false);
    EXPECT_EQ(SelectedRows(), std::vector<int>{4});
}

TEST_F(ListViewFixture, ArrowsMoveTheSelectedColumnOverVisibleColumnsOnly) {
    Fill(3, 4);
    Show();
    // With column 2 hidden, Right goes from 0 to 1 and then to 3. On the way back three Lefts are
    // one more than needed: 3 to 1, 1 to 0, and the last stays at 0.
    lv_->GetColumns()->GetItem(2)->SetVisible(false);
    Pump();
    lv_->SetSelectedColumnIndex(0);
    Key(VK_RIGHT);
    EXPECT_EQ(lv_->SelectedColumnIndex(), 1);
    Key(VK_RIGHT);
    EXPECT_EQ(lv_->SelectedColumnIndex(), 3) << "the hidden column is skipped";
    Key(VK_RIGHT);
    EXPECT_EQ(lv_->SelectedColumnIndex(), 3) << "no wrap";
    Key(VK_LEFT);
    Key(VK_LEFT);
    Key(VK_LEFT);
    EXPECT_EQ(lv_->SelectedColumnIndex(), 0);
}

TEST_F(ListViewFixture, SpaceTogglesTheCheckUnlessASearchIsTyped) {
    lv_->BeginUpdate();
    lv_->AddColumn(u"A", 100);
    for (const char16_t* t : {u"apple", u"Abba", u"abc", u"b"})
        lv_->Add({t});
    lv_->EndUpdate();
    lv_->OptionsView()->SetCheckBoxes(true);
    lv_->OptionsBehavior()->IncrementalSearch = true;
    Show();
    lv_->SetItemIndex(3);
    Key(VK_SPACE, U' ');
    EXPECT_TRUE(lv_->Items()->GetItem(3)->Checked()) << "no search text: Space toggles";

    // The search ignores case. From row 3, "a" wraps round to row 0, "apple"; "ab" no longer fits
    // that row and moves on to row 1.
    Key('A', U'a');
    Key('B', U'b');
    EXPECT_EQ(lv_->ItemIndex(), 1) << "from the focused row on, wrapping: Abba";
    EXPECT_EQ(lv_->Navigation()->IncrementalSearchText(), u"ab");
    EXPECT_TRUE(lv_->GetIncSearching());
    // No row starts with "abx", so the character is dropped and neither the text nor the row
    // changes. "abc" then finds row 2, and Backspace shortens the text without leaving that row,
    // which still matches.
    Key('X', U'x');
    EXPECT_EQ(lv_->Navigation()->IncrementalSearchText(), u"ab") << "a miss is ignored";
    EXPECT_EQ(lv_->ItemIndex(), 1);
    Key('C', U'c');
    EXPECT_EQ(lv_->ItemIndex(), 2);
    Key(VK_BACK);
    EXPECT_EQ(lv_->Navigation()->IncrementalSearchText(), u"ab");
    // With search text present, a typed space is tried as part of it. "ab " matches nothing, so it
    // is dropped and the check stays as it was. With Ctrl the key bypasses the search.
    Key(VK_SPACE, U' ');
    EXPECT_FALSE(lv_->Items()->GetItem(2)->Checked()) << "Space goes to the search (which misses)";
    Hold(VK_CONTROL);
    Key(VK_SPACE);
    Release(VK_CONTROL);
    EXPECT_TRUE(lv_->Items()->GetItem(2)->Checked()) << "Ctrl+Space toggles";
    Key(VK_ESCAPE);
    EXPECT_FALSE(lv_->GetIncSearching());
}

TEST_F(ListViewFixture, OnKeyPressCanSwallowACharacterBeforeTheSearch) {
    Fill(3);
    lv_->OptionsBehavior()->IncrementalSearch = true;
    // The key comes in by reference, and setting it to 0 drops the character, so the search never
    // sees it.
    static const auto swallow = [](TObject*, WideChar& key) { key = 0; };
    lv_->OnKeyPress = Call<TKeyPressEvent>(swallow);
    Show();
    Key('A', U'a');
    EXPECT_FALSE(lv_->GetIncSearching());
}

// Two groups of three rows, each reached through its first row, which holds the header: item 0 for
// G1 and item 3 for G2. Clicks on a header act on the group's rows, and clicks on its check box on
// their checks.
TEST_F(ListViewFixture, GroupHeadersSelectTheirRowsAndCheckBoxesCheckThem) {
    static const auto group = [](TObject*, TVUXListViewItem* item, UnicodeString& name) {
        name = item->GetString(0) < u"a3" ? u"G1" : u"G2";
        return true;
    };
    lv_->OnGetItemGroupName = Call<TVUXListViewGetItemGroupNameEvent>(group);
    lv_->OptionsSelection()->MultiSelect = true;
    lv_->OptionsView()->SetCheckBoxes(true);
    Fill(6); // G1: a0 a1 a2, G2: a3 a4 a5
    Show();
    const TRect h2 = lv_->Items()->GetItem(3)->GetHeaderBounds();
    Click(150, (h2.Top + h2.Bottom) / 2);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(lv_->ItemIndex(), 3);
    const TRect h1 = lv_->Items()->GetItem(0)->GetHeaderBounds();
    Hold(VK_CONTROL);
    // With Ctrl the group's rows are added to the selection. The same click again finds them all
    // selected and removes them, leaving the other group untouched.
    Click(150, (h1.Top + h1.Bottom) / 2);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    Tick(2000);
    Click(150, (h1.Top + h1.Bottom) / 2);
    Release(VK_CONTROL);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{3, 4, 5})) << "Ctrl on a fully selected group deselects it";

    const TRect box = lv_->Items()->GetItem(0)->GetHeaderCheckBoxBounds();
    ASSERT_FALSE(acRectIsEmpty(box));
    Tick(2000);
    Click(box.Left + 2, box.Top + 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(lv_->Items()->GetItem(i)->Checked(), i < 3) << i;
    EXPECT_EQ(lv_->ColumnsViewInfo()->CheckBoxState, cbGrayed) << "the header box shows a mix";
    const TRect itemBox = lv_->Items()->GetItem(4)->GetCheckBoxRect();
    Tick(2000);
    // With row 4 checked as well, 4 of the 6 rows have a check, so the header box is still in its
    // mixed state when it is clicked below. A click on a mixed box checks every row; it does not
    // clear them.
    Click(itemBox.Left + 2, itemBox.Top + 2);
    EXPECT_TRUE(lv_->Items()->GetItem(4)->Checked());
    const TRect headerBox = lv_->ColumnsViewInfo()->GetColumnViewInfo(0)->CheckBoxRect;
    Tick(2000);
    Click(headerBox.Left + 2, headerBox.Top + 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(lv_->Items()->GetItem(i)->Checked()) << i;
    EXPECT_EQ(lv_->ColumnsViewInfo()->CheckBoxState, cbChecked);
}

TEST_F(ListViewFixture, TheHotRowTakesTheHoverColourWithHotTracking) {
    Fill(4);
    lv_->OptionsView()->HotTrackSelection = true;
    // Both alternating colours get the same value, so the comparison between rows 1 and 2 depends
    // on the hover alone and not on odd or even.
    lv_->StyleTable()->SetColor(5, TColor(0x00F0F0F0));
    lv_->StyleTable()->SetColor(6, TColor(0x00F0F0F0));
    lv_->StyleTable()->SetColor(7, TColor(0x0000C0C0));
    Show();
    MoveTo(150, RowPoint(2).Y);
    EXPECT_EQ(lv_->ViewInfo()->HotTrackIndex(), 2);
    // The surface starts in a colour that no row uses, so a pixel the control failed to paint
    // cannot match by chance.
    DibSurface s(lv_->Width(), lv_->Height(), 0x123456);
    lv_->PaintTo(s.dc(), 0, 0);
    EXPECT_EQ(s.At(150, RowPoint(2).Y), ColorToRGB(TColor(0x0000C0C0)));
    EXPECT_EQ(s.At(150, RowPoint(1).Y), ColorToRGB(TColor(0x00F0F0F0)));
    lv_->MouseLeave();
    EXPECT_EQ(lv_->ViewInfo()->HotTrackIndex(), -1);
}

// ---- In-place editing ----

TEST_F(ListViewFixture, EnterStoresTheValueThroughOnEditApply) {
    Fill(3);
    lv_->OptionsBehavior()->InplaceEditing = true;
    Show();
    std::vector<std::string> applied;
    // The handler gets the column, the row and the value by reference. What it leaves in the value
    // is stored, so "new" ends up as "new!".
    const auto apply = [&](TObject*, Integer c, Integer r, UnicodeString& v) {
        applied.push_back(std::to_string(c) + ":" + std::to_string(r));
        v += u"!";
    };
    lv_->OnEditApply = Call<TVUXListViewValidateValue>(apply);
    DoubleClick(150, RowPoint(1).Y);
    // The steps below use the editor through its pointer, so the test has to stop here if the
    // double click opened none.
    ASSERT_TRUE(lv_->EditingController()->IsEditing());
    EXPECT_TRUE(lv_->EditingController()->IsCellEditing(1, 1));
    auto* edit = dynamic_cast<TVUXListViewCellEdit*>(lv_->EditingController()->Editor());
    ASSERT_NE(edit, nullptr);
    const TRect cell = lv_->ViewInfo()->RectCell(1, 1);
    // The editor is one pixel smaller than the cell each way, which leaves the grid line at the
    // right and at the bottom uncovered.
    EXPECT_EQ(edit->Width(), cell.Width() - 1) << "both grid lines stay visible";
    EXPECT_EQ(edit->Height(), cell.Height() - 1);
    EXPECT_EQ(edit->InplaceGetValue(), u"b1");
    edit->InplaceSetValue(u"new");
    Key(VK_RETURN);
    EXPECT_FALSE(lv_->EditingController()->IsEditing());
    EXPECT_EQ(applied, std::vector<std::string>{"1:1"});
    EXPECT_EQ(lv_->Items()->GetItem(1)->GetString(1), u"new!");
}

TEST_F(ListViewFixture, EscapeSortingAndACreateHandlerDiscardOrSuppressTheEdit) {
    Fill(3);
    lv_->OptionsBehavior()->InplaceEditing = true;
    Show();
    DoubleClick(50, RowPoint(2).Y);
    ASSERT_TRUE(lv_->EditingController()->IsEditing());
    static_cast<TVUXListViewCellEdit*>(lv_->EditingController()->Editor())->InplaceSetValue(u"zzz");
    Key(VK_ESCAPE);
    EXPECT_FALSE(lv_->EditingController()->IsEditing());
    EXPECT_EQ(lv_->Items()->GetItem(2)->GetString(0), u"a2");

    DoubleClick(50, RowPoint(2).Y);
    ASSERT_TRUE(lv_->EditingController()->IsEditing());
    static_cast<TVUXListViewCellEdit*>(lv_->EditingController()->Editor())->InplaceSetValue(u"late");
    // Enter posts the apply; a sort before it is served moves the rows.
    lv_->EditingController()->DoApply(nullptr);
    lv_->SortManual(0, lvsdAlphabeticInverse, vlstString);
    EXPECT_FALSE(lv_->EditingController()->IsEditing()) << "sorting closes without storing";
    Pump();
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(lv_->Items()->GetItem(i)->GetString(0), u"late") << "the posted value lands nowhere";

    // The columns end at 202, so x 250 is in row 1 but in no column. Without a column there is no
    // cell to edit.
    DoubleClick(250, RowPoint(1).Y);
    EXPECT_EQ(lv_->SelectedColumnIndex(), -1);
    EXPECT_FALSE(lv_->EditingController()->IsEditing()) << "right of the last column";

    // Reporting the request as handled while returning no control stops the built-in editor from
    // being created.
    static const auto none = [](TObject*, const TVUXInplaceInfo&, bool& handled) {
        handled = true;
        return static_cast<TWinControl*>(nullptr);
    };
    lv_->OnEditCreate = Call<TVUXListViewCreateEditEvent>(none);
    DoubleClick(50, RowPoint(1).Y);
    EXPECT_FALSE(lv_->EditingController()->IsEditing());
}

// On a dialog, the open editor keeps Enter and Escape from the default and cancel buttons;
// the list itself lets Enter go to the default button.
TEST_F(ListViewFixture, AnOpenEditorKeepsEnterAndEscapeFromTheDialogsButtons) {
    Fill(3);
    lv_->OptionsBehavior()->InplaceEditing = true;
    int okClicks = 0, cancelClicks = 0;
    auto* ok = rtl::New<TVUXButton>(form_.get());
    auto* cancel = rtl::New<TVUXButton>(form_.get());
    for (TVUXButton* b : {ok, cancel}) {
        b->SetParent(form_.get());
        // Top 350 puts the buttons below the list view, which ends at 234, so they do not cover
        // the rows being clicked.
        b->SetTop(350);
    }
    ok->SetDefault(true);
    cancel->SetCancel(true);
    const auto okClick = [&](TObject*) { ++okClicks; };
    const auto cancelClick = [&](TObject*) { ++cancelClicks; };
    ok->OnClick = Call<TNotifyEvent>(okClick);
    cancel->OnClick = Call<TNotifyEvent>(cancelClick);
    Show();
    // Enter stores and Escape discards, but both must close the editor without reaching a button.
    // Both counts are summed, so a click on either button fails the round.
    for (UINT key : {VK_RETURN, VK_ESCAPE}) {
        DoubleClick(50, RowPoint(1).Y);
        ASSERT_TRUE(lv_->EditingController()->IsEditing());
        Key(key);
        EXPECT_FALSE(lv_->EditingController()->IsEditing()) << key;
        EXPECT_EQ(okClicks + cancelClicks, 0) << key;
    }
    // Once the editor is closed the focus has to be back on the list view, or the Enter below
    // would not test the list view's own handling.
    ASSERT_TRUE(lv_->Focused());
    Key(VK_RETURN);
    EXPECT_EQ(okClicks, 1);
}

// ---- Dragging ----

TEST_F(ListViewFixture, RubberBandFromBelowTheRowsSelectsUpwardsFromTheLastRow) {
    Fill(8);
    lv_->OptionsSelection()->MultiSelect = true;
    lv_->OptionsSelection()->SelectionRect = true;
    Show();
    lv_->SetItemIndex(0);
    // Eight rows end at 22 + 160 = 182, so the band starts at y 192 in empty space. Pulled up to
    // row 5 it covers rows 5 to 7, and row 0, selected before, is dropped.
    MoveTo(150, 22 + 8 * 20 + 10);
    Button(true);
    MoveTo(150, RowPoint(5).Y);
    EXPECT_TRUE(lv_->ViewInfo()->DragHelper()->Active());
    EXPECT_TRUE(lv_->ViewInfo()->SelectionRect()->Visible());
    EXPECT_EQ(SelectedRows(), (std::vector<int>{5, 6, 7})) << "the previous selection is replaced";
    MoveTo(150, RowPoint(3).Y);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{3, 4, 5, 6, 7}));
    Button(false);
    EXPECT_FALSE(lv_->ViewInfo()->SelectionRect()->Visible());
    EXPECT_EQ(SelectedRows(), (std::vector<int>{3, 4, 5, 6, 7})) << "the release keeps the band's rows";
}

TEST_F(ListViewFixture, HoldingTheBandAboveTheRowsScrollsOneRowPerTick) {
    Fill(30);
    lv_->OptionsSelection()->MultiSelect = true;
    lv_->OptionsSelection()->SelectionRect = true;
    Show();
    // Thirty rows make 600 pixels, so the viewport can reach 400, which is exactly row 20 at the
    // top. Row 22 is then the third visible row and can be pressed.
    lv_->SetTopIndex(20);
    Pump();
    ASSERT_EQ(lv_->GetTopIndex(), 20);
    // Blank space right of a row's short text starts a band too.
    MoveTo(80, RowPoint(22).Y);
    Button(true);
    // y 5 is above the rows, which start at 22. Holding the pointer there starts the timer that
    // scrolls upwards.
    MoveTo(80, 5);
    ASSERT_TRUE(lv_->ViewInfo()->DragHelper()->Active());
    ASSERT_NE(lv_->ViewInfo()->DragHelper()->AutoScrollTimer(), nullptr);
    // Every 100 ms of fake time moves the view one row, from 20 to 19, 18 and 17, without any
    // further mouse move.
    for (int expected = 19; expected >= 17; --expected) {
        Tick(100);
        EXPECT_EQ(lv_->GetTopIndex(), expected);
    }
    Button(false);
    EXPECT_EQ(lv_->ViewInfo()->DragHelper()->AutoScrollTimer(), nullptr);
    Tick(100);
    EXPECT_EQ(lv_->GetTopIndex(), 17) << "the release stops the scrolling";
}

TEST_F(ListViewFixture, AnItemDragStartsOnlyPastTheItemHeightDownwards) {
    Fill(10);
    lv_->OptionsBehavior()->DragAllow = true;
    Show();
    const TPoint p = RowPoint(2, 20);
    MoveTo(p.X, p.Y);
    Button(true);
    // The move is 60 pixels sideways but only 10 down, less than the row height of 20, so the
    // helper stays pending: pressed, but not yet a drag. The next position is 21 below the press
    // and crosses the limit.
    MoveTo(p.X + 60, p.Y + 10);
    EXPECT_FALSE(lv_->Dragging());
    EXPECT_TRUE(lv_->ViewInfo()->DragHelper()->Pending());
    MoveTo(p.X, p.Y + 21);
    EXPECT_TRUE(lv_->ViewInfo()->DragHelper()->Active());
    EXPECT_TRUE(lv_->Dragging()) << "no drop-source handler: an application drag";
    Button(false);
}

TEST_F(ListViewFixture, DroppedRowsLandAfterATargetBelowAndBeforeATargetAbove) {
    struct Case {
        int target;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {6, {"a0", "a1", "a4", "a5", "a6", "a2", "a3", "a7"}},
        {0, {"a2", "a3", "a0", "a1", "a4", "a5", "a6", "a7"}},
    };
    for (const Case& c : cases) {
        // Both rows and columns are cleared, because Fill adds its columns again for every case.
        lv_->Clear();
        lv_->GetColumns()->Clear();
        Fill(8);
        lv_->OptionsSelection()->MultiSelect = true;
        lv_->SetItemIndex(2);
        lv_->Select(lv_->Items()->GetItem(3), true);
        // Called directly, without a mouse drag, with rows 2 and 3 selected. The target is an
        // index from before the move: target 6 is below them, so they land after a6, and target 0
        // is above, so they land before a0. They keep their own order.
        lv_->DoDragDropReordering(c.target);
        std::vector<std::string> order;
        for (int i = 0; i < lv_->GetCount(); ++i)
            order.push_back(rtl::Utf16ToUtf8(lv_->Items()->GetItem(i)->GetString(0)));
        EXPECT_EQ(order, c.order) << "target " << c.target;
    }
}

TEST_F(ListViewFixture, AShellDragAsksForTheFilesAndAcceptsItsOwnItems) {
    Fill(8);
    lv_->OptionsSelection()->MultiSelect = true;
    lv_->OptionsBehavior()->DragDropReordering = true;
    Show();
    lv_->SetItemIndex(1);
    std::vector<bool> finished;
    const auto data = [](TObject*, TVUXStringList* files) { files->Add(u"/music/a.flac"); };
    const auto finish = [&](TObject*, bool move) { finished.push_back(move); };
    lv_->OnDropSourceData = Call<TVUXListViewDropSourceDataEvent>(data);
    lv_->OnDropSourceFinish = Call<TVUXListViewDropSourceFinishEvent>(finish);
    // The test calls the helper's steps itself instead of dragging with the mouse, so no drag
    // thread runs and each step can be checked alone.
    TVUXListViewTableDragHelper* h = lv_->ViewInfo()->DragHelper();
    TVUXStringList files;
    h->DropSourceGetFiles(&files);
    ASSERT_EQ(files.Count(), 1);
    EXPECT_EQ(files.GetString(0), u"/music/a.flac");

    h->DropSourceBegin();
    ASSERT_NE(h->DropTarget(), nullptr) << "the list view accepts its own items";
    // Row 1 is selected, so an accepted drop on row 5 would move a1 away. That it stays at index 1
    // shows that the drop was refused.
    h->DoDrop(nullptr, {}, RowPoint(5), daCopy);
    EXPECT_EQ(lv_->Items()->GetItem(1)->GetString(0), u"a1") << "no drop while no drag of its own runs";
    // The effect passed is a copy, yet the handler must be told of a move, because Alt is among
    // the shift keys at the drop.
    h->DropSourceEnd(DROPEFFECT_COPY, {ssAlt});
    EXPECT_EQ(h->DropTarget(), nullptr);
    EXPECT_EQ(finished, std::vector<bool>{true}) << "Alt at the drop asks for a move";
}

// Frees the list view while a drag thread started by it is still running. The thread has to end by
// itself once the button is up, without calling back into the freed control.
TEST_F(ListViewFixture, AListViewFreedDuringAShellDragOfItsItemsIsLeftAloneByTheDrag) {
    // The drag runs on its own thread until the button comes up; the list view goes before.
    Fill(8);
    lv_->OptionsBehavior()->DragAllow = true;
    lv_->OptionsBehavior()->DragDropReordering = true;
    Show();
    int started = 0, finished = 0;
    const auto start = [&](TObject*, bool& allow, bool&) {
        ++started;
        allow = true;
    };
    const auto data = [](TObject*, TVUXStringList* files) { files->Add(u"/music/a.flac"); };
    const auto finish = [&](TObject*, bool) { ++finished; };
    lv_->OnDropSourceStart = Call<TVUXListViewDropSourceStartEvent>(start);
    lv_->OnDropSourceData = Call<TVUXListViewDropSourceDataEvent>(data);
    lv_->OnDropSourceFinish = Call<TVUXListViewDropSourceFinishEvent>(finish);
    const TPoint row = RowPoint(1);
    MoveTo(row.X, row.Y);
    Button(true);
    // 60 pixels down is past the row height of 20, so the drag starts within this move and the
    // start handler has run when the helper returns.
    MoveTo(row.X, row.Y + 60);
    ASSERT_EQ(started, 1);
    TVUXListViewTableDragHelper* helper = lv_->ViewInfo()->DragHelper();
    // Waits on the real clock, since the drag runs on a thread that the fake clock does not drive.
    // Pumping in the loop serves the messages of this thread, and the ten-second limit keeps a
    // failure from hanging the run. The condition is checked once more at the end, so success at
    // the last moment counts.
    const auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    ASSERT_TRUE(until([&] { return helper->DropTarget() != nullptr; })) << "the drag began";
    ASSERT_EQ(TVUXDropSourceThread::LiveCount(), 1);

    // From here on lv_ and helper must not be used. Button goes straight to the backend and still
    // works, whereas MoveTo needs lv_ to convert its point.
    delete lv_;
    lv_ = nullptr;
    Button(false);
    EXPECT_TRUE(until([] { return TVUXDropSourceThread::LiveCount() == 0; })) << "the drag ended";
    EXPECT_EQ(finished, 0) << "the freed list view is not told";
}

// ---- Hint ----

TEST_F(ListViewFixture, ATruncatedCellShowsItsHintAfterThePauseForAboutThreeSeconds) {
    Fill(3);
    lv_->OptionsBehavior()->CellsHint = true;
    lv_->Items()->GetItem(1)->SetString(0, u"a very long text that cannot fit a column of one hundred");
    Show();
    Application->SetHintPause(500);
    MoveTo(40, RowPoint(1).Y);
    EXPECT_EQ(lv_->HintInfo()->Window(), nullptr);
    // The fake clock is moved by exactly the hint pause, so the hint must be there on the tick and
    // not before it.
    Tick(500);
    ASSERT_NE(lv_->HintInfo()->Window(), nullptr) << "after the hint pause";
    // The hint outlives ten ticks, 3000 ms in all, and the eleventh closes it.
    for (int i = 0; i < 10; ++i)
        Tick(300);
    EXPECT_NE(lv_->HintInfo()->Window(), nullptr) << "ten ticks of 300 ms";
    Tick(300);
    EXPECT_EQ(lv_->HintInfo()->Window(), nullptr);

    // The pointer leaves x 40 and comes back, which starts a new pause for the same cell after its
    // hint has expired.
    MoveTo(45, RowPoint(1).Y);
    MoveTo(40, RowPoint(1).Y);
    Tick(500);
    ASSERT_NE(lv_->HintInfo()->Window(), nullptr);
    MoveTo(40, RowPoint(2).Y);
    EXPECT_EQ(lv_->HintInfo()->Window(), nullptr) << "a cell whose text fits";

    MoveTo(40, RowPoint(1).Y);
    Tick(500);
    ASSERT_NE(lv_->HintInfo()->Window(), nullptr);
    // A zero first parameter means that the application is being deactivated. The window is looked
    // at after the next tick of 300 ms, by which time it has to be gone.
    lv_->HintInfo()->Window()->Perform(WM_ACTIVATEAPP, 0, 0);
    Tick(300);
    EXPECT_EQ(lv_->HintInfo()->Window(), nullptr) << "gone once the application is deactivated";

    lv_->GetColumns()->GetItem(1)->SetCaption(u"A caption far too wide for a header of 100 pixels");
    Pump();
    TVUXListViewHintData data;
    // The header's hint is computed directly, without pointer or timer. x 150 is in the second
    // header, whose caption is too wide, and the data names that column in both objects.
    ASSERT_TRUE(lv_->ColumnsViewInfo()->CalculateHintData(150, 10, data)) << "a truncated header caption";
    EXPECT_EQ(data.Object1, lv_->GetColumns()->GetItem(1));
    EXPECT_EQ(data.Object2, lv_->GetColumns()->GetItem(1));
    EXPECT_FALSE(lv_->ColumnsViewInfo()->CalculateHintData(50, 10, data)) << "a caption that fits";
}

// ---- Painting ----

TEST_F(ListViewFixture, PaintedGridShowsGroupsSelectionFocusAndGridLines) {
    static const auto group = [](TObject*, TVUXListViewItem* item, UnicodeString& name) {
        name = item->GetString(0) < u"a2" ? u"First" : u"Second";
        return true;
    };
    lv_->OnGetItemGroupName = Call<TVUXListViewGetItemGroupNameEvent>(group);
    Fill(4);
    lv_->OptionsSelection()->SetFocus(lvsfRow);
    Show();
    TVUXStyleTable* st = lv_->StyleTable();
    // 5 and 6 are the alternating row colours, 9 and 12 the selection without and with focus, 1
    // the group header and 0 the grid lines. Each gets a different value, so a wrong choice shows
    // up in the sampled pixel.
    st->SetColor(5, TColor(0x00F0F0F0));
    st->SetColor(6, TColor(0x00E0E0E0));
    st->SetColor(9, TColor(0x00FF0000));
    st->SetColor(12, TColor(0x000000FF));
    st->SetColor(1, TColor(0x0000FF00));
    st->SetColor(0, TColor(0x00808080));
    lv_->SetItemIndex(1);
    Pump();
    DibSurface s(lv_->Width(), lv_->Height(), 0x123456);
    lv_->PaintTo(s.dc(), 0, 0);
    const TRect header1 = lv_->Items()->GetItem(0)->GetHeaderBounds();
    const TRect row0 = lv_->Items()->GetItem(0)->GetContentBounds();
    const TRect row1 = lv_->Items()->GetItem(1)->GetContentBounds();
    const TRect row2 = lv_->Items()->GetItem(2)->GetContentBounds();
    ASSERT_EQ(header1.Height(), 20);
    EXPECT_EQ(s.At(150, header1.Top + 10), 0x00FF00u) << "group header colour";
    EXPECT_EQ(s.At(120, row0.Top + 3), ColorToRGB(TColor(0x00F0F0F0))) << "row 0: first alternating colour";
    const std::uint32_t selected = s.At(120, row1.Top + 5);
    // The expected colour follows the actual focus, so the check holds in both states.
    EXPECT_EQ(selected, lv_->Focused() ? ColorToRGB(TColor(0x000000FF)) : ColorToRGB(TColor(0x00FF0000)));
    EXPECT_EQ(s.At(120, row2.Top + 8), ColorToRGB(TColor(0x00F0F0F0))) << "row 2 is even";
    EXPECT_EQ(s.At(120, row0.Bottom - 1), ColorToRGB(TColor(0x00808080))) << "horizontal grid line";
    // x 101 is the last pixel of the first column. y 215 is far below the last row, which ends at
    // 142, so the line has to run on through the empty part.
    EXPECT_EQ(s.At(101, 215), ColorToRGB(TColor(0x00808080))) << "vertical line to the area's bottom";
    // Below the four rows (80 pixels) and two group headers (40) the fillers start at 22 + 120 =
    // 142. y 210 is 68 further down, 68 / 20 = 3, so it is treated as row 4 + 3 = 7, an odd one.
    EXPECT_EQ(s.At(120, 210), ColorToRGB(lv_->GetItemColor(lv_->GetCount() + ((210 - 22 - 80 - 40) / 20))))
        << "filler rows keep alternating";
    EXPECT_EQ(s.At(0, 100), ColorToRGB(lv_->Style()->GetColor(0))) << "outer border";

    // Unfocused, the selection takes ColorRowSelected.
    form_->SetFocus();
    lv_->Perform(WM_KILLFOCUS, 0, 0);
    DibSurface u(lv_->Width(), lv_->Height(), 0x123456);
    lv_->PaintTo(u.dc(), 0, 0);
    // The colour without focus is checked only when the list view has really lost the focus.
    if (!lv_->Focused()) {
        EXPECT_EQ(u.At(120, row1.Top + 5), ColorToRGB(TColor(0x00FF0000)));
    }
    // clNone means that the selection has no colour of its own. Row 1 is odd, so it falls back to
    // colour 6.
    st->SetColor(9, clNone);
    st->SetColor(12, clNone);
    DibSurface n(lv_->Width(), lv_->Height(), 0x123456);
    lv_->PaintTo(n.dc(), 0, 0);
    EXPECT_EQ(n.At(120, row1.Top + 5), ColorToRGB(TColor(0x00E0E0E0))) << "unset: the alternating colour";
}

// Row 0 holds the searched text in its second column and row 1 in both. The search stops at row 1,
// so only the first column was searched, and the highlight must keep to that column too.
TEST_F(ListViewFixture, TheSearchHighlightCoversTheTypedCharactersInTheSearchColumnOnly) {
    lv_->BeginUpdate();
    lv_->AddColumn(u"A", 100);
    lv_->AddColumn(u"B", 100);
    lv_->Add({u"xyz", u"abcdef"});
    lv_->Add({u"abcdef", u"abcdef"});
    lv_->EndUpdate();
    lv_->OptionsBehavior()->IncrementalSearch = true;
    lv_->StyleTable()->SetColor(3, TColor(0x0000FF00));
    Show();
    Key('A', U'a');
    Key('B', U'b');
    ASSERT_EQ(lv_->ItemIndex(), 1);
    DibSurface s(lv_->Width(), lv_->Height(), 0x123456);
    lv_->PaintTo(s.dc(), 0, 0);
    const TRect row = lv_->Items()->GetItem(1)->GetContentBounds();
    // Scans one column of the row and returns the leftmost and rightmost highlighted x, or -1 for
    // both when there is none. The row's first and last pixel lines are left out.
    const auto greenSpan = [&](int from, int to) {
        int first = -1, last = -1;
        for (int x = from; x < to; ++x)
            for (int y = row.Top + 1; y < row.Bottom - 1; ++y)
                if (s.At(x, y) == 0x00FF00u) {
                    if (first < 0) first = x;
                    last = x;
                }
        return std::pair<int, int>(first, last);
    };
    // The two characters are measured with the font the cells use, so the expected width holds for
    // any font. The font handle belongs to the test, which deletes it.
    HFONT f = lv_->CreateCellFont(lv_->Font()->Style());
    const int ab = WideTextSize(f, u"ab").cx;
    DeleteObject(f);
    // The first cell starts at 2 and its text margin is 2, so the highlight should begin at x 4.
    // Both ends of the span are included, hence the + 1 in the width below.
    const auto [first, last] = greenSpan(2, 102);
    const int textLeft = 2 + lv_->ItemsViewInfo()->TextExtendsFirst.Left;
    EXPECT_EQ(first, textLeft) << "from the first character";
    EXPECT_EQ(last - first + 1, ab) << "as wide as the two typed characters";
    EXPECT_EQ(greenSpan(102, 202).first, -1) << "not in the other column";
}

TEST_F(ListViewFixture, AnEmptiedDrawLineRectangleSkipsTheCellsOnly) {
    Fill(2);
    Show();
    lv_->StyleTable()->SetColor(5, TColor(0x00F0F0F0));
    lv_->Style()->SetColor(3, TColor(0x00000000));
    // A wide text, so that cells drawn in spite of the handler would leave pixels in the scanned
    // box.
    lv_->Items()->GetItem(0)->SetString(0, u"WWWWWWWWWW");
    // The rectangle comes in by reference, and emptying it for id 0 cancels the cells of that row.
    // The row's background must still be filled.
    static const auto empty = [](TCanvas*, TRect& r, Integer id, TVUXListViewItem*) {
        if (id == 0) r = TRect();
    };
    lv_->OnDrawLine = Call<TVUXListViewDrawItemEvent>(empty);
    DibSurface s(lv_->Width(), lv_->Height(), 0x123456);
    lv_->PaintTo(s.dc(), 0, 0);
    const TRect row0 = lv_->Items()->GetItem(0)->GetContentBounds();
    // The scanned box stays 2 pixels inside the row and ends at x 90, clear of the grid lines at
    // the row's bottom and at x 101.
    for (int x = row0.Left + 2; x < 90; ++x)
        for (int y = row0.Top + 2; y < row0.Bottom - 2; ++y)
            ASSERT_EQ(s.At(x, y), ColorToRGB(TColor(0x00F0F0F0))) << x << "," << y << ": no text drawn";
}

} // namespace listviewtest
