// The list view's columns, items and groups, headless: header-click sort transitions, the column
// blob in INI files, draw order, automatic widths, texts and their storage, finding items and rows,
// groups and their order, check states, keeping the focus across deletions, and sorting.

#include "runtime/controls/VUX.ListView.Items.h"

#include "runtime/foundation/VUX.INI.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace listviewmodeltest {

// The list view as the later parts see it: a window, a table 200 wide, cells measured as 7 px
// per character.
class FakeListView : public TVUXListViewModel {
public:
    // Both counters run from construction on, so a test notes the value before a step and compares
    // the difference.
    Integer Refreshes = 0;
    Integer Rebuilds = 0;
    TShiftState Shift;

    void RefreshView() override { ++Refreshes; }
    void RebuildColumnParts() override { ++Rebuilds; }
    bool GetHasView() const override { return true; }
    TShiftState GetColumnClickShiftState() override { return Shift; }
    TRect GetTableContentRect() const override { return TRect(0, 30, 200, 1000); }
    // Width depends on the text length alone, which makes expected widths easy to work out: "abcd"
    // gives 4 * 7 = 28.
    Integer MeasureCellText(TVUXListViewItem* item, Integer column) override {
        return static_cast<Integer>(item->GetString(column).size()) * 7;
    }
    // A 10 px check box at the row's left.
    TRect CalculateItemCheckBoxRect(const TVUXListViewItem*, const TRect& r) const override {
        return TRect(r.Left, r.Top, r.Left + 10, r.Bottom);
    }

    // Headers 100 wide side by side in index order, 20 high; shown widths 10 per column index + 50.
    bool GetColumnHeaderBounds(Integer column, TRect& r) const override {
        // Bounds ignore the stored width and the draw order, so column 1 spans 100 to 200 whatever
        // a test does to the columns. The drag tests rely on these fixed edges.
        r = TRect(column * 100, 0, column * 100 + 100, 20);
        return true;
    }
    bool GetColumnDisplayWidth(Integer column, Integer& width) const override {
        // Columns 0, 1 and 2 are shown 50, 60 and 70 wide. These differ from the stored width of
        // 100 so that a test can tell which of the two a method used.
        width = 50 + 10 * column;
        return true;
    }
    void CreateColumnDragWindows(TVUXListViewColumn*) override { Log += "create;"; }
    void ShowColumnDragWindow() override { Log += "show;"; }
    void MoveColumnDragWindow(const TPoint& p) override { Log += "move " + std::to_string(p.X) + ";"; }
    void FreeColumnDragWindows() override { Log += "free;"; }
    // Drag window calls end up here as text in the order they happen. The drag test hands the same
    // string to its drop targets, so one comparison covers the order between windows and targets.
    std::string Log;
    bool GetIsPointInHeaderBar(const TPoint& p) const override { return p.Y >= 0 && p.Y < 20; }
    void PopupColumnMenu(const std::vector<TVUXListViewColumnMenuEntry>& entries, const TPoint&) override {
        // Keeps a copy of the entries instead of showing a menu, so that a test can inspect them
        // after the popup call has returned.
        Menu = entries;
    }
    std::vector<TVUXListViewColumnMenuEntry> Menu;

    // Rows of 16 px, a group's first row taller by its header.
    void LayOut() {
        Integer top = 0;
        for (Integer i = 0; i < GetCount(); ++i) {
            TVUXListViewItem* item = Items()->GetItem(i);
            item->Top = top;
            item->Height = 16 + item->GetHeaderHeight();
            top += item->Height;
        }
    }
};

// Receives the list view's events. The two flags choose what the handlers answer, and the other
// two fields record what arrived.
class Handlers : public TObject {
public:
    bool TakeClick = false;
    std::vector<Integer> Clicks;
    Integer Checks = 0;
    bool ReturnName = true;

    void ColumnClick(TObject*, Integer index, bool& handled) {
        // Recorded before the answer is given, so a click that the handler takes is listed as
        // well.
        Clicks.push_back(index);
        handled = TakeClick;
    }
    void Check(TObject*, TVUXListViewItem*) { ++Checks; }
    // The second text names the group.
    bool GroupName(TObject*, TVUXListViewItem* item, UnicodeString& name) {
        // The name is filled in even when the answer is false. The grouping test uses this to show
        // that a declined name is not used as a caption.
        name = item->GetString(1);
        return ReturnName;
    }
    Integer ByLength(TVUXListViewItem* a, TVUXListViewItem* b) {
        // Negative when a is the shorter text: "a" against "bb" gives 1 - 2 = -1, which puts "a"
        // first.
        return static_cast<Integer>(a->GetString(0).size()) - static_cast<Integer>(b->GetString(0).size());
    }
};

// Joins the first text of the rows in their current order, such as "a,bb,ccc"; an empty list gives
// an empty string. Characters are narrowed to char, so the texts have to be plain ASCII.
std::string FirstTexts(TVUXListViewModel& lv) {
    std::string out;
    for (Integer i = 0; i < lv.GetCount(); ++i) {
        if (i) out += ",";
        for (char16_t c : lv.Items()->GetItem(i)->GetString(0))
            out += static_cast<char>(c);
    }
    return out;
}

// Writes two parts per column in index order, not draw order: the direction, then the place in the
// sort list or a dot. "d1-.a0" means column 0 descending as second key, column 1 unsorted, column
// 2 ascending as first key.
std::string Directions(TVUXListViewColumns* columns) {
    std::string out;
    for (Integer i = 0; i < columns->Count(); ++i) {
        const Integer at = columns->GetItem(i)->GetSortIndex();
        // The direction serves as an index into the three letters, so this depends on unsorted,
        // ascending and descending having the values 0, 1 and 2.
        out += "-ad"[columns->GetItem(i)->SortDirection];
        out += at < 0 ? std::string(".") : std::to_string(at);
    }
    return out;
}

class ListViewModel : public ::testing::Test {
protected:
    void SetUp() override {
        // decltype takes the event type from the field itself, so the handler binding follows if
        // that type is renamed.
        lv.OnColumnClick = decltype(lv.OnColumnClick)(&h, &Handlers::ColumnClick);
        for (const char16_t* c : {u"A", u"B", u"C"})
            lv.AddColumn(c, 100);
    }
    // Takes the index in the column list; moving a column in the draw order does not change what
    // this returns.
    TVUXListViewColumn* Col(Integer i) { return lv.GetColumns()->GetItem(i); }

    // Declared before lv so that it is destroyed after it: the list view's click event is bound to
    // this object.
    Handlers h;
    FakeListView lv;
};

// ---- Columns ----

TEST_F(ListViewModel, HeaderClicksDriveTheSortState) {
    struct Step {
        TVUXListSortMode mode;
        Integer column;
        bool ctrl;
        const char* directions; // per column: direction, then its place in the sort list
    };
    // The steps build on one another, since the columns are not reset between them. The second
    // click on column 0 expects "d0" because the first one left "a0".
    const Step steps[] = {
        {vlsmSingle, 0, false, "a0-.-."}, {vlsmSingle, 0, false, "d0-.-."},
        {vlsmSingle, 0, false, "a0-.-."}, // never back to unsorted
        {vlsmSingle, 1, true, "-.a0-."},  // Ctrl means nothing in single mode
        {vlsmMulti, 2, true, "-.a0a1"},   // a secondary key
        {vlsmMulti, 1, true, "-.d0a1"},   // toggled in place, keeps its priority
        {vlsmMulti, 0, false, "a0-.-."},  // without Ctrl the only key
    };
    for (const Step& s : steps) {
        // Setting the mode that is already in force has to keep the sort state, otherwise the
        // repeated clicks in the first three steps could not toggle the direction.
        lv.SetSortingMode(s.mode);
        // Picks out the first multi-key step. The extra click still sees the Ctrl state of the
        // step before, which makes no difference while the sort list is empty.
        if (s.mode == vlsmMulti && s.column == 2) {
            // Changing the mode reset everything: make column 1 the first key again.
            Col(1)->Click();
        }
        // Must be set before the click, as the list view asks for the shift state while handling
        // it.
        lv.Shift = s.ctrl ? TShiftState{ssCtrl} : TShiftState();
        Col(s.column)->Click();
        EXPECT_EQ(Directions(lv.GetColumns()), s.directions) << "click on " << s.column;
    }
    EXPECT_FALSE(h.Clicks.empty());
}

TEST_F(ListViewModel, ClicksWithoutSortingOrTakenByTheHandlerChangeNothing) {
    lv.SetSortingMode(vlsmNone);
    Col(0)->Click();
    EXPECT_EQ(Directions(lv.GetColumns()), "-.-.-.");
    // The event is raised even though sorting is off.
    EXPECT_EQ(h.Clicks, std::vector<Integer>{0});

    lv.SetSortingMode(vlsmSingle);
    // With handled set by the handler, the list view leaves its own sorting out.
    h.TakeClick = true;
    Col(1)->Click();
    EXPECT_EQ(Directions(lv.GetColumns()), "-.-.-.");

    h.TakeClick = false;
    // A column without a sort type ignores the click even though the mode allows sorting and the
    // handler lets it pass.
    Col(2)->SetSortType(vlstNone);
    Col(2)->Click();
    EXPECT_EQ(Directions(lv.GetColumns()), "-.-.-.");
}

// The state has to go from two places, the column's direction and the shared sort list; a column
// left in the list would go on serving as a key.
TEST_F(ListViewModel, SortTypeNoneOnTheSortedColumnClearsTheSortState) {
    Col(1)->Click();
    ASSERT_EQ(Col(1)->GetSortIndex(), 0);
    Col(1)->SetSortType(vlstNone);
    EXPECT_EQ(Directions(lv.GetColumns()), "-.-.-.");
    EXPECT_EQ(lv.GetColumns()->SortList()->Count(), 0);
}

TEST_F(ListViewModel, DrawOrderMovesClampsAndForgetsRemovedColumns) {
    TVUXListViewColumns* cols = lv.GetColumns();
    Col(0)->SetDrawIndex(7); // clamped to the last place
    EXPECT_EQ(Col(0)->GetDrawIndex(), 2);
    // Moving A to the end shifts the others forward: A, B, C becomes B, C, A.
    EXPECT_EQ(cols->GetDrawingItem(0), Col(1));
    const Integer rebuilds = lv.Rebuilds;
    Col(0)->SetDrawIndex(2);
    EXPECT_EQ(lv.Rebuilds, rebuilds) << "no move, no report";

    // Puts the column into the sort list first, so the deletion has to remove it from both lists.
    Col(2)->Click();
    // Fetched before the deletion, when the index still finds it. Afterwards the pointer serves as
    // a search value and must not be dereferenced.
    TVUXListViewColumn* gone = Col(2);
    cols->Delete(2);
    EXPECT_EQ(cols->DrawOrder()->IndexOf(gone), -1);
    EXPECT_EQ(cols->SortList()->Count(), 0);
    EXPECT_EQ(cols->DrawOrder()->Count(), 2);
}

TEST_F(ListViewModel, ColumnBlobIsTheStoredFormat) {
    TVUXIniFile ini;
    FakeListView one;
    one.AddColumn(u"X", 100)->Click();
    one.SaveSettings(&ini, u"Win", u"List");
    EXPECT_EQ(ini.ReadString(u"Win", u"List.ColumnsData", u"?"), u"00010000016400");

    // A width beyond 16 bits keeps its low 16 bits; read back unsigned.
    one.GetColumns()->GetItem(0)->SetWidth(70000);
    one.SaveSettings(&ini, u"Win", u"List");
    // A different width is set before loading, so the check below can pass only if the load really
    // writes the column.
    one.GetColumns()->GetItem(0)->SetWidth(5);
    one.LoadSettings(&ini, u"Win", u"List");
    // 70000 - 65536 = 4464.
    EXPECT_EQ(one.GetColumns()->GetItem(0)->Width(), 4464);
}

TEST_F(ListViewModel, ColumnBlobRestoresOrderVisibilityWidthsAndSortKeys) {
    lv.SetSortingMode(vlsmMulti);
    lv.Shift = TShiftState{ssCtrl};
    Col(2)->Click();
    Col(0)->Click();
    // The second click toggles column 0 to descending and leaves it as second key, behind column
    // 2. Together with the draw order C, A, B set below, this gives every column a state of its
    // own to restore.
    Col(0)->Click();
    Col(1)->SetVisible(false);
    Col(1)->SetWidth(33);
    Col(2)->SetDrawIndex(0);
    TVUXIniFile ini;
    lv.GetColumns()->ConfigSave(&ini, u"S", u"K");

    FakeListView other;
    // The columns have to exist before the load, which applies the stored data to them by index
    // and does not restore captions.
    for (const char16_t* c : {u"A", u"B", u"C"})
        other.AddColumn(c, 100);
    other.GetColumns()->ConfigLoad(&ini, u"S", u"K");
    TVUXListViewColumns* cols = other.GetColumns();
    EXPECT_EQ(Directions(cols), "d1-.a0");
    EXPECT_FALSE(cols->GetItem(1)->Visible());
    EXPECT_EQ(cols->GetItem(1)->Width(), 33);
    EXPECT_EQ(cols->GetDrawingItem(0), cols->GetItem(2));
    EXPECT_EQ(cols->GetDrawingItem(1), cols->GetItem(0));
    EXPECT_TRUE(other.PendingChanges().Empty()) << "the sort request was served";
}

TEST_F(ListViewModel, ShortMalformedOrForeignBlobsChangeOnlyWhatTheyDescribe) {
    TVUXIniFile ini;
    // Three records (draw 2,1,0; widths 10,20,30; the third not resizable) for five columns.
    lv.AddColumn(u"D", 100);
    lv.AddColumn(u"E", 100);
    Col(2)->CanResize = false;
    // Moves a column that has no record in the blob to the front, so that the load has to push it
    // back behind the three that do.
    Col(4)->SetDrawIndex(0); // E, A, B, C, D
    ini.WriteString(u"S", u"K",
                    u"02000000010A00"
                    u"01000000011400"
                    u"00000000011E00");
    lv.GetColumns()->ConfigLoad(&ini, u"S", u"K");
    EXPECT_EQ(Col(0)->Width(), 10);
    EXPECT_EQ(Col(1)->Width(), 20);
    EXPECT_EQ(Col(2)->Width(), 100) << "not resizable";
    TVUXListViewColumns* cols = lv.GetColumns();
    // Slots 0..2 name C, B, A; the rest keep their places after that.
    EXPECT_EQ(cols->GetDrawingItem(0), Col(2));
    EXPECT_EQ(cols->GetDrawingItem(1), Col(1));
    EXPECT_EQ(cols->GetDrawingItem(2), Col(0));

    // Odd digits or non-hex: nothing applies, the sort list is emptied, directions stay.
    Col(3)->Click();
    for (const char16_t* bad : {u"0001000", u"00010000016G00", u""}) {
        // Set again on each pass to start from a sorted mark. It writes the direction alone and
        // does not put the column back into the sort list, so the emptying of that list is really
        // tested by the first pass.
        Col(3)->SortDirection = lvsdAlphabetic;
        ini.WriteString(u"S", u"K", bad);
        lv.GetColumns()->ConfigLoad(&ini, u"S", u"K");
        EXPECT_EQ(cols->SortList()->Count(), 0);
        EXPECT_EQ(Col(3)->SortDirection, lvsdAlphabetic);
        EXPECT_EQ(Col(3)->Width(), 100);
    }
    // Out-of-range draw and sort slots are skipped; an unknown direction reads as unsorted.
    ini.WriteString(u"S", u"K", u"09070900010500");
    lv.GetColumns()->ConfigLoad(&ini, u"S", u"K");
    // The width is still taken from a record whose other values are rejected: a bad value costs
    // that value, not the record.
    EXPECT_EQ(Col(0)->Width(), 5);
    EXPECT_EQ(Col(0)->SortDirection, lvsdNone);
    EXPECT_EQ(cols->SortList()->Count(), 0);
    // An update bracket left open by one of the failed loads above would show up here as a count
    // above zero.
    EXPECT_EQ(lv.UpdateCount(), 0);
}

TEST_F(ListViewModel, OptionsClampTheHeaderHeightAndReportLayoutChanges) {
    TVUXListViewColumnsOptions* o = lv.GetOptionsColumns();
    const Integer refreshes = lv.Refreshes;
    o->SetHeight(3);
    EXPECT_EQ(o->Height(), 5);
    // Two changes inside the bracket are reported as a single refresh at EndUpdate, which together
    // with the clamped height before it makes two.
    o->BeginUpdate();
    o->SetAutoWidth(true);
    o->SetHeight(40);
    o->EndUpdate();
    EXPECT_EQ(lv.Refreshes, refreshes + 2) << "one for the height, one for the bracket";
    const Integer rebuilds = lv.Rebuilds;
    // Showing or hiding the header goes through RebuildColumnParts, so the other counter is the
    // one to watch.
    o->SetVisible(false);
    EXPECT_EQ(lv.Rebuilds, rebuilds + 1);
}

TEST(ListViewAutoWidth, SharesTheFreeWidthAmongTheAdjustableColumns) {
    struct Case {
        std::vector<Integer> widths;
        std::vector<bool> adjustable;
        Integer available;
        std::vector<Integer> expected;
    };
    // Pixels that do not divide evenly go to the columns from the left: 5 extra over three columns
    // become +2, +2, +1, and 1 missing over two becomes -1, 0. Columns that are not adjustable
    // keep their width and reduce what the others share, as in (400 - 100) / 2 = 150. With the
    // minimum in force the sum may exceed the available width.
    const Case cases[] = {
        {{100, 100, 100}, {true, true, true}, 300, {100, 100, 100}}, // exact fit
        {{100, 100, 100}, {true, true, true}, 305, {102, 102, 101}},
        {{100, 100, 100}, {true, false, true}, 400, {150, 100, 150}},
        {{100, 100}, {true, true}, 3, {2, 2}}, // never below 2
        {{50, 50}, {true, true}, 99, {49, 50}},
        {{100, 100}, {false, false}, 500, {100, 100}}, // nothing adjustable
    };
    for (const Case& c : cases) {
        // The function changes the widths in place, so it works on a copy and the table stays as
        // written.
        std::vector<Integer> w = c.widths;
        ListViewCalculateAutoWidths(w, c.adjustable, c.available);
        EXPECT_EQ(w, c.expected) << "available " << c.available;
    }
}

TEST_F(ListViewModel, BestFitTakesTheWidestTextOfVisibleResizableColumns) {
    lv.Add({u"ab", u"long text"});
    lv.Add({u"abcd", u"x"});
    Col(0)->BestFit();
    EXPECT_EQ(Col(0)->Width(), 28);
    Col(1)->CanResize = false;
    Col(1)->BestFit();
    // The widest text would give 63, so an unchanged 100 shows that the column was skipped.
    EXPECT_EQ(Col(1)->Width(), 100);
    Col(2)->SetVisible(false);
    Col(2)->BestFit();
    EXPECT_EQ(Col(2)->Width(), 100);
    // The row range is cut to the rows that exist, here 0 and 1, and "long text" measures 9 * 7 =
    // 63.
    EXPECT_EQ(lv.CalculateColumnTextWidth(-5, 99, 1), 63);
}

// A drop target that answers for x below its limit and logs what it hears.
class LoggingTarget : public IVUXListViewColumnDropTarget {
public:
    LoggingTarget(std::string name, Integer limit, std::string& log)
        : name_(std::move(name)), limit_(limit), log_(log) {}
    // Decides by X alone. With limits 250 and 1000, both targets answer at 155 and just the second
    // at 300.
    bool ColumnDragDropOver(Integer X, Integer, TVUXListViewColumn*) override { return X < limit_; }
    void ColumnDragDropDrop(Integer X, Integer, TVUXListViewColumn*) override {
        log_ += name_ + " drop " + std::to_string(X) + ";";
    }
    void ColumnDragDropLeave() override { log_ += name_ + " leave;"; }
    void ColumnDragBegin() override { log_ += name_ + " begin;"; }
    void ColumnDragEnd() override { log_ += name_ + " end;"; }

private:
    std::string name_;
    Integer limit_;
    // A reference, so the string must outlive the target. Sharing one string among targets keeps
    // their calls in order.
    std::string& log_;
};

TEST_F(ListViewModel, MovingAHeaderStartsBeyondTheThresholdAndOtherwiseIsAClick) {
    TVUXListViewColumnDragger dragger(&lv);
    EXPECT_FALSE(dragger.BeginDrag(150, 10, lvcdmDragging, 1)) << "moving is off";
    lv.GetOptionsColumns()->CustomizationPosition = true;
    // Moving from 150 to 153 is 3 and stays below the threshold; 155 is 5 away and starts the
    // drag.
    dragger.DragThreshold = 4;
    LoggingTarget near("near", 250, lv.Log);
    LoggingTarget wide("wide", 1000, lv.Log);
    // The target registered last is asked and notified first, so "near" gets its chance before
    // "wide" although both cover the same points on the left.
    dragger.RegisterDropTarget(&wide);
    dragger.RegisterDropTarget(&near);

    ASSERT_TRUE(dragger.BeginDrag(150, 10, lvcdmDragging, 1));
    dragger.MouseMove(153, 10);
    dragger.MouseMove(150, 90); // vertical movement alone never starts it
    EXPECT_TRUE(dragger.Pending());
    EXPECT_TRUE(dragger.EndDrag(150, 90)) << "a click";
    // The drag windows are created when the button goes down and freed at release, even if the
    // drag never starts. They are not shown and the targets hear nothing.
    EXPECT_EQ(lv.Log, "create;free;");

    lv.Log.clear();
    ASSERT_TRUE(dragger.BeginDrag(150, 10, lvcdmDragging, 1));
    dragger.MouseMove(155, 10);
    EXPECT_TRUE(dragger.GetIsInDragMode(Col(1), lvcdmDragging));
    dragger.MouseMove(300, 12);
    EXPECT_EQ(dragger.DropTarget(), &wide);
    EXPECT_FALSE(dragger.EndDrag(300, 12));
    // The window moves by the pointer's distance from the grab point, starting at the header's
    // left edge: 100 + (155 - 150) = 105, then 100 + (300 - 150) = 250. "near" is left at 300,
    // where it no longer answers, before the window moves on; the drop passes the pointer's own X.
    EXPECT_EQ(lv.Log, "create;show;near begin;wide begin;move 105;near leave;move 250;wide drop 300;near "
                      "end;wide end;free;");
    EXPECT_EQ(dragger.Mode(), lvcdmNone);
    EXPECT_EQ(dragger.DropTarget(), nullptr);
    // The targets are destroyed before the dragger, which was declared first, so they are taken
    // out while they still exist.
    dragger.UnregisterDropTarget(&near);
    dragger.UnregisterDropTarget(&wide);
}

TEST_F(ListViewModel, SizingAColumnStopsAtTwoAndStoresTheShownWidthsAtRelease) {
    TVUXListViewColumnDragger dragger(&lv);
    Col(2)->CanResize = false;
    // Sizing respects CanResize and refuses to start, so no EndDrag is needed here.
    EXPECT_FALSE(dragger.BeginDrag(298, 5, lvcdmResize, 2));
    ASSERT_TRUE(dragger.BeginDrag(198, 5, lvcdmResize, 1));
    EXPECT_TRUE(dragger.Active()) << "no threshold for sizing";
    dragger.MouseMove(140, 5);
    // The width is the pointer's distance from the header's left edge, 140 - 100 = 40. It is not
    // the old width less the distance moved, which would give 42.
    EXPECT_EQ(Col(1)->Width(), 40);
    dragger.MouseMove(50, 5);
    // 50 - 100 is negative and is raised to the minimum of 2.
    EXPECT_EQ(Col(1)->Width(), 2);
    EXPECT_FALSE(dragger.EndDrag(50, 5));
    EXPECT_EQ(Col(0)->Width(), 100) << "without automatic widths only the sized column changes";

    // With automatic widths, sizing one column affects what the others show, so the release stores
    // the shown width of the whole row of columns. The 80 reached by the move to 180 gives way to
    // the shown 60, and even column 2, which cannot be resized by hand, takes its shown 70.
    lv.GetOptionsColumns()->SetAutoWidth(true);
    ASSERT_TRUE(dragger.BeginDrag(198, 5, lvcdmResize, 1));
    dragger.MouseMove(180, 5);
    dragger.EndDrag(180, 5);
    EXPECT_EQ(Col(0)->Width(), 50);
    EXPECT_EQ(Col(1)->Width(), 60);
    EXPECT_EQ(Col(2)->Width(), 70);
    EXPECT_EQ(lv.UpdateCount(), 0);
}

TEST_F(ListViewModel, ColumnMenuListsTheColumnsInDrawOrderAndHidesThem) {
    bool handled = false;
    lv.GetColumns()->DoContextPopup(TPoint(10, 5), handled);
    EXPECT_FALSE(handled) << "customization is off";
    lv.GetOptionsColumns()->Customization = true;
    lv.GetColumns()->DoContextPopup(TPoint(10, 50), handled);
    EXPECT_FALSE(handled) << "not on the header bar";
    // Makes the draw order C, A, B, so that menu positions and column indexes differ.
    Col(2)->SetDrawIndex(0);
    Col(1)->SetVisible(false);
    lv.GetColumns()->DoContextPopup(TPoint(10, 5), handled);
    ASSERT_TRUE(handled);
    ASSERT_EQ(lv.Menu.size(), 3u);
    EXPECT_EQ(lv.Menu[0].Caption, u"C");
    // The tag carries the column index, not the position in the menu, and MenuColumnHide expects
    // that index.
    EXPECT_EQ(lv.Menu[0].Tag, 2);
    EXPECT_FALSE(lv.Menu[2].Checked);
    // The second argument is the visibility wanted, so true shows the column in spite of the
    // method's name.
    lv.GetColumns()->MenuColumnHide(lv.Menu[2].Tag, true);
    // An index without a column is ignored.
    lv.GetColumns()->MenuColumnHide(9, false);
    EXPECT_TRUE(Col(1)->Visible());
}

TEST_F(ListViewModel, CaptionsComeFromTheLanguageSection) {
    TVUXIniFile lang;
    lang.WriteString(u"FormTags", u"c[0]", u"Title");
    lang.WriteString(u"FormTags", u"c[2]", u"Album");
    lv.LocalizeColumns(u"FormTags", &lang);
    EXPECT_EQ(Col(0)->Caption(), u"Title");
    // A missing key empties the caption; the former "B" is not kept.
    EXPECT_EQ(Col(1)->Caption(), u"");
    EXPECT_EQ(Col(2)->Caption(), u"Album");
}

// ---- Items ----

TEST(ListViewStringItem, TextsStorageAndAssign) {
    FakeListView lv;
    TVUXListViewItem* item = lv.Add({u"a", u"b"});
    EXPECT_EQ(item->GetString(2), u"");
    EXPECT_TRUE(lv.PendingChanges().Empty());
    // Inside a bracket recorded changes wait for EndUpdate, so a change noted by mistake would
    // still be visible in the check below.
    lv.BeginUpdate();
    item->SetString(2, u"x");
    EXPECT_TRUE(lv.PendingChanges().Empty()) << "an invalid index records nothing";
    lv.EndUpdate();

    FakeListView big;
    TVUXListViewItem* grow = big.Add();
    std::vector<Integer> capacities;
    for (Integer i = 0; i < 65; ++i) {
        grow->Add(u"t");
        if (i == 0 || i == 16 || i == 64) capacities.push_back(grow->Capacity());
    }
    // The first, 17th and 65th text each force the storage to grow. It grows in steps and does not
    // double, which would give 128 instead of 80 at the end.
    EXPECT_EQ(capacities, (std::vector<Integer>{16, 32, 80}));

    TVUXListViewItem* copy = lv.Add();
    item->SetChecked(true);
    item->SetImageIndex(3);
    item->Tag = 9;
    copy->Assign(item);
    EXPECT_EQ(copy->GetCount(), 2);
    EXPECT_EQ(copy->GetString(1), u"b");
    EXPECT_TRUE(copy->Checked());
    EXPECT_EQ(copy->ImageIndex(), 3);
    // Assign carries over texts, check state and image index, but the tag stays with its own item.
    EXPECT_EQ(copy->Tag, 0);
    // Assigning null empties the texts instead of failing.
    copy->Assign(nullptr);
    EXPECT_EQ(copy->GetCount(), 0);
}

TEST(ListViewItems, FindsItemsByTextDataAndTag) {
    FakeListView lv;
    int marker = 0;
    lv.Add({u"one", u"x"});
    lv.Add({u"two", u"y", u"Deep"});
    lv.Add({u"three", u"z", u"deep"})->Tag = 5;
    lv.Items()->GetItem(1)->Data = &marker;
    TVUXListViewCustomItems* items = lv.Items();
    EXPECT_EQ(lv.FindItem(u"TWO"), items->GetItem(1));
    EXPECT_EQ(lv.FindItem(u"four"), nullptr);
    // Rows 1 and 2 both match when case is ignored; the lower index wins.
    EXPECT_EQ(items->FindItem(u"DEEP", 2), 1);
    EXPECT_EQ(items->FindItem(u"x", 2), -1) << "items with two texts are skipped";
    EXPECT_EQ(items->FindItem(&marker), 1);
    EXPECT_EQ(items->FindItemByTag(5), 2);
    TVUXListViewItem* stale = items->GetItem(0);
    lv.Delete(0);
    // Takes the pointer by reference and sets it to null when the item is no longer in the list.
    // The item is already deleted here, so the pointer may be checked but not used.
    items->ValidateItem(stale);
    EXPECT_EQ(stale, nullptr);
    EXPECT_EQ(items->GetItem(7), nullptr);
}

TEST(ListViewItems, RowsUnderAPointAndHitTests) {
    FakeListView lv;
    Handlers h;
    lv.OnGetItemGroupName = TVUXListViewGetItemGroupNameEvent(&h, &Handlers::GroupName);
    lv.Add({u"a", u"G1"});
    lv.Add({u"b", u"G1"});
    lv.Add({u"c", u"G2"});
    lv.LayOut(); // rows: 0..36 (header 0..20), 36..52, 52..88 (header 52..72)
    TVUXListViewItem* item = nullptr;
    struct Case {
        TPoint p;
        Integer row;
        Integer kind;
        Integer index;
    };
    // The table content starts at y = 30, so the points are written as 30 plus the position within
    // the rows. For a header hit the index is the group's, not the row's: row 2 reports 1. The
    // last three points lie right of, below and above the rows.
    const Case cases[] = {
        {{50, 30 + 35}, 0, lvhtItem, 0},
        {{50, 30 + 36}, 1, lvhtItem, 1}, // the boundary belongs to the lower row
        {{5, 30 + 40}, 1, lvhtItemCheckBox, 1},
        {{50, 30 + 55}, 2, lvhtGroupHeader, 1},
        {{50, 30 + 10}, 0, lvhtGroupHeader, 0},
        {{250, 30 + 40}, -1, lvhtNone, -1},
        {{50, 30 + 88}, -1, lvhtNone, -1},
        {{50, 29}, -1, lvhtNone, -1},
    };
    for (const Case& c : cases) {
        const bool found = lv.Items()->FindItem(c.p, item);
        EXPECT_EQ(found ? item->GetIndex() : -1, c.row) << c.p.X << "," << c.p.Y;
        if (!found) continue;
        TVUXListViewHitTestInfo info;
        info.Point = c.p;
        item->CalculateHitTest(info);
        EXPECT_EQ(info.HitKind, c.kind) << c.p.Y;
        EXPECT_EQ(info.Index, c.index) << c.p.Y;
    }
    EXPECT_EQ(lv.Items()->GetItem(2)->GetHeaderHeight(), 20);
    EXPECT_EQ(lv.Items()->GetItem(2)->GetFooterHeight(), 0);
    // Row 1 belongs to the same group as row 0 but is not its first row, so it carries no header.
    EXPECT_EQ(lv.Items()->GetItem(1)->GetHeaderHeight(), 0);
}

TEST(ListViewGroups, NamesOrderAndContiguousRows) {
    struct Case {
        TVUXListSortMode mode;
        bool returnName;
        const char* rows;
        const char* groups;
    };
    // The list view has no columns here, so the sorting mode affects the order of the groups while
    // rows keep their adding order within a group. In the first case group b collects 1, 3, 5
    // before group a gets 2, 4.
    const Case cases[] = {
        {vlsmNone, true, "1,3,5,2,4", "b|a"},   // order of first appearance
        {vlsmSingle, true, "2,4,1,3,5", "a|b"}, // by caption, case-sensitively
        {vlsmSingle, false, "1,2,3,4,5", ""},   // one group with an empty caption
    };
    for (const Case& c : cases) {
        FakeListView lv;
        Handlers h;
        h.ReturnName = c.returnName;
        lv.SetSortingMode(c.mode);
        lv.OnGetItemGroupName = TVUXListViewGetItemGroupNameEvent(&h, &Handlers::GroupName);
        lv.BeginUpdate();
        // "b" and "B" are one group ignoring case; the first caption names it.
        lv.Add({u"1", u"b"});
        lv.Add({u"2", u"a"});
        lv.Add({u"3", u"b"});
        lv.Add({u"4", u"a"});
        lv.Add({u"5", u"B"});
        lv.EndUpdate();
        EXPECT_EQ(FirstTexts(lv), c.rows) << c.mode;
        std::string groups;
        for (Integer g = 0; g < lv.GroupList()->Count(); ++g) {
            if (g) groups += "|";
            for (char16_t ch : lv.GroupList()->GetItem(g)->Caption())
                groups += char(ch);
        }
        EXPECT_EQ(groups, c.groups) << c.mode;
        for (Integer g = 0; g < lv.GroupList()->Count(); ++g) {
            TVUXListViewGroupInfo* group = lv.GroupList()->GetItem(g);
            // First and last item are stored apart from the group's item list and have to agree
            // with it after regrouping.
            EXPECT_EQ(group->FirstItem, group->Items()->First());
            EXPECT_EQ(group->LastItem, group->Items()->Last());
        }
    }
}

TEST(ListViewGroups, CheckAllAndGroupCheckStates) {
    FakeListView lv;
    Handlers h;
    lv.OnCheck = TVUXListViewSelectItemEvent(&h, &Handlers::Check);
    lv.OnGetItemGroupName = TVUXListViewGetItemGroupNameEvent(&h, &Handlers::GroupName);
    lv.Add({u"1", u"g"});
    // Disabled while still unchecked, so the row stays unchecked and keeps its group from becoming
    // fully checked.
    lv.Add({u"2", u"g"})->SetCheckEnabled(false);
    lv.Add({u"3", u"h"});
    EXPECT_EQ(lv.Items()->GetCheckBoxState(), cbUnchecked);
    lv.Items()->CheckAll(true);
    // The event comes once for each row that really changes, here rows 0 and 2.
    EXPECT_EQ(h.Checks, 2);
    EXPECT_FALSE(lv.Items()->GetItem(1)->Checked());
    EXPECT_EQ(lv.Items()->GetCheckBoxState(), cbGrayed);
    TVUXListViewGroupInfo* g = lv.Items()->GetItem(0)->Group();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetCheckBoxState(), cbGrayed);
    lv.Items()->GetItem(1)->ToggleChecked();
    EXPECT_FALSE(lv.Items()->GetItem(1)->Checked()) << "check disabled";
    // Setting a group to gray unchecks its rows, as the next check shows.
    g->SetCheckBoxState(cbGrayed);
    EXPECT_FALSE(lv.Items()->GetItem(0)->Checked());
    EXPECT_TRUE(lv.Items()->GetItem(2)->Checked()) << "another group";
    EXPECT_EQ(lv.UpdateCount(), 0);

    g->SetSelected(true);
    EXPECT_TRUE(g->GetSelected());
    // Selecting a group includes the row whose check box is disabled; that setting concerns
    // checking alone.
    EXPECT_EQ(lv.SelectionList()->Count(), 2);
    EXPECT_FALSE(lv.Items()->GetItem(2)->GetSelected());
    g->SetSelected(false);
    EXPECT_FALSE(lv.Items()->GetItem(0)->GetSelected());
    EXPECT_EQ(lv.SelectionList()->Count(), 0);
}

TEST(ListViewItems, DeletingKeepsTheFocusOnTheRowThatTookItsPlace) {
    struct Case {
        std::vector<Integer> selected;
        Integer focused;
        const char* rest;
        Integer focusAfter;
    };
    // In the first case rows 1 and 2 go and index 2 now holds "4". In the second, index 4 no
    // longer exists, so the focus falls back to the last row, 2. In the third, row 3 survives and
    // moves up to index 2. With no rows left the index is -1.
    const Case cases[] = {
        {{1, 2}, 2, "0,3,4", 2}, // the row now at its index
        {{3, 4}, 4, "0,1,2", 2}, // or the last row
        {{1}, 3, "0,2,3,4", 2},  // the focused row survived: it stays focused
        {{0, 1, 2, 3, 4}, 0, "", -1},
    };
    for (const Case& c : cases) {
        FakeListView lv;
        for (const char16_t* t : {u"0", u"1", u"2", u"3", u"4"})
            lv.Add({t});
        for (Integer i : c.selected)
            lv.Select(lv.Items()->GetItem(i), true);
        // Passing false leaves the selection alone: in the third case row 3 gets the focus and is
        // still not deleted.
        lv.SetFocusedItem(c.focused, false);
        lv.DeleteSelected();
        EXPECT_EQ(FirstTexts(lv), c.rest);
        EXPECT_EQ(lv.ItemIndex(), c.focusAfter) << c.rest;
        EXPECT_EQ(lv.SelectionList()->Count(), 0);
    }
    FakeListView lv;
    lv.Add({u"0"});
    lv.Add({u"1"});
    lv.SetFocusedItem(0, false);
    lv.Delete(0);
    EXPECT_EQ(lv.ItemIndex(), -1) << "a plain delete does not move the focus on";
    // An index past the end is ignored.
    lv.Delete(5);
    EXPECT_EQ(lv.GetCount(), 1);
}

TEST(ListViewSorting, IntegerTextsReadAsNumbers) {
    struct Case {
        const char16_t* text;
        Integer value;
    };
    // Covers plain decimals, surrounding text, three hexadecimal prefixes and values beyond 32
    // bits, which stop at the nearest limit instead of wrapping. The lowest value is written as a
    // subtraction because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {u"10", 10},
        {u"  -3", -3},
        {u"7 kg", 7},
        {u"-3 kg", 3},
        {u"kg", 0},
        {u"$1F", 31},
        {u"0x1f", 31},
        {u"X10", 16},
        {u"", 0},
        {u"+5", 5},
        {u"99999999999", 2147483647},
        {u"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListViewTextToInteger(c.text), c.value) << std::u16string(c.text).size();
}

TEST(ListViewSorting, ColumnsSortStablyAndTextChangesSortAgain) {
    FakeListView lv;
    lv.SetSortingMode(vlsmMulti);
    // Compared as integers, 9 comes before 10; as text "10" would come first.
    lv.AddColumn(u"N", 50)->SetSortType(vlstInteger);
    lv.AddColumn(u"S", 50);
    lv.BeginUpdate();
    lv.Add({u"10", u"b"});
    lv.Add({u"9", u"a"});
    lv.Add({u"10", u"a"});
    lv.Add({u"9", u"a", u"second"});
    lv.EndUpdate();
    lv.SetFocusedItem(0, false);
    lv.GetColumns()->GetItem(0)->Click();
    EXPECT_EQ(FirstTexts(lv), "9,9,10,10");
    EXPECT_EQ(lv.Items()->GetItem(1)->GetString(2), u"second") << "ties keep their order";
    EXPECT_EQ(lv.Selected()->GetString(1), u"b") << "the focus follows its item";
    // The focused item ("10", "b") started at row 0 and now follows the two nines. The index is
    // updated along with the move.
    EXPECT_EQ(lv.ItemIndex(), 2);
    // Ctrl adds the second column as a further key. Its second click makes it descending, so
    // within the tens "b" precedes "a" and row 3 holds "a".
    lv.Shift = TShiftState{ssCtrl};
    lv.GetColumns()->GetItem(1)->Click();
    lv.GetColumns()->GetItem(1)->Click();
    EXPECT_EQ(lv.Items()->GetItem(3)->GetString(1), u"a");
    // A change in a sort column sorts again; another column's does not.
    lv.Items()->GetItem(0)->SetString(0, u"11");
    // 11 is now the largest number in the first key, so the row moves from the top to the end.
    EXPECT_EQ(lv.Items()->GetItem(3)->GetString(0), u"11");
    lv.Items()->GetItem(0)->SetString(2, u"zzz");
    EXPECT_EQ(lv.Items()->GetItem(0)->GetString(2), u"zzz");
}

TEST(ListViewSorting, ManualAndCallerSortsClearTheSortMarks) {
    FakeListView lv;
    Handlers h;
    // Gives the column an ascending mark, which the manual sorts below have to clear.
    lv.AddColumn(u"T", 50)->Click();
    lv.Add({u"bb"});
    // With fewer than two items there is nothing to sort, and the call returns without touching
    // the column's mark.
    lv.SortManual(0, lvsdAlphabeticInverse, vlstString);
    EXPECT_EQ(lv.GetColumns()->GetItem(0)->SortDirection, lvsdAlphabetic) << "one item: nothing";
    lv.Add({u"a"});
    lv.Add({u"ccc"});
    lv.SortManual(0, lvsdNone, vlstString);
    EXPECT_EQ(FirstTexts(lv), "a,bb,ccc");
    lv.SortManual(0, lvsdAlphabeticInverse, vlstString);
    EXPECT_EQ(FirstTexts(lv), "ccc,bb,a");
    // A manual order does not match the column's mark. Mark and sort list are cleared together,
    // otherwise the next added item would bring the column order back.
    EXPECT_EQ(lv.GetColumns()->GetItem(0)->SortDirection, lvsdNone);
    EXPECT_EQ(lv.GetColumns()->SortList()->Count(), 0);
    lv.Add({u"dddd"});
    EXPECT_EQ(FirstTexts(lv), "ccc,bb,a,dddd") << "no sort column: new items stay put";
    // Sorts by the handler's result, here text length, so no column or sort type takes part.
    lv.SortManualEx(TVUXListViewCompareEvent(&h, &Handlers::ByLength));
    EXPECT_EQ(FirstTexts(lv), "a,bb,ccc,dddd");
    lv.InverseItemsOrder();
    EXPECT_EQ(FirstTexts(lv), "dddd,ccc,bb,a");
    // Moves the item at 3 to place 0 and shifts the others down: a, dddd, ccc, bb. Exchange then
    // swaps places 1 and 2, giving a, ccc, dddd, bb.
    lv.ChangeItemPlace(3, 0);
    lv.Exchange(1, 2);
    EXPECT_EQ(FirstTexts(lv), "a,ccc,dddd,bb");
}

} // namespace listviewmodeltest
