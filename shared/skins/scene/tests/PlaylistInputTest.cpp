// The playlist view's input headless over playlists of ffmpeg-made tagged files: key, click and
// group tables, the wheel, the view's events, the drop-index table, drags inside the view and
// what a drag hands to other programs, and the skin control's pins.

#include "shared/skins/scene/tests/PlaylistTestSupport.h"

#include "platform/vcl/Menus.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"
#include "shared/playlists/ZOLV.Playlists.Queue.h"
#include "shared/skins/forms/RUK.Scene.Forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace playlisttest;

// Records the drags the view starts instead of running the system's drag loop.
struct DragRecorder {
    // Swaps the view's drag starter for one that counts and keeps the owner. The function captures
    // this, so the recorder must stay in place until its destructor puts the previous starter
    // back.
    DragRecorder() {
        previous = PlaylistSetDragStarter([this](const ComPtr<IUnknown>& owner) {
            ++started;
            owner_ = owner;
        });
    }
    ~DragRecorder() { PlaylistSetDragStarter(previous); }
    // The pointer is borrowed: the temporary reference ends with the call, and owner_ keeps the
    // object alive. A later drag replaces owner_, so ask again after each start.
    IVUXDropSourceOperation* Operation() const { return owner_.As<IVUXDropSourceOperation>().Get(); }
    Integer started = 0;
    ComPtr<IUnknown> owner_;
    TZOLVPlaylistDragStarter previous;
};

class PlaylistInputTest : public PlaylistViewFixture {
protected:
    // Group mode is a shared setting, and the row arithmetic below holds without groups. It is
    // switched off after the base has set up the view; tests about groups switch it on themselves.
    void SetUp() override {
        PlaylistViewFixture::SetUp();
        PlaylistCommonSettings()->SetSetting(psbGroupMode, false);
    }

    // Every row of a 12-entry playlist in view, so clicks land where they were aimed.
    void Tall() { layout->Resize(TRect(0, 0, 200, 400)); }
    // Without groups row i spans 4 + 24 i .. 28 + 24 i in content coordinates.
    TPoint RowPoint(Integer row, Integer dy = 12) const {
        // The default dy of 12 aims at the middle of a row. Row 3 of an unscrolled view gives y 4
        // + 72 + 12 = 88. The scroll position is taken off at the time of the call, so compute the
        // point again after scrolling.
        return {100, 4 + 24 * row + dy - view->ViewPort().Y};
    }
    void Click(Integer row, TShiftState shift = {}, TMouseButton button = mbLeft) {
        ClickAt(RowPoint(row), shift, button);
    }
    // The press carries the flag of its own button, the release does not, because the button is
    // already up by then. Both happen at the same point, so no drag can start in between.
    void ClickAt(const TPoint& p, TShiftState shift = {}, TMouseButton button = mbLeft) {
        view->MouseDown(button,
                        shift + (button == mbLeft    ? ssLeft
                                 : button == mbRight ? ssRight
                                                     : ssMiddle),
                        p.X, p.Y);
        view->MouseUp(button, shift, p.X, p.Y);
    }
    // Sends what a real double click sends: a full click, then a second press marked as double,
    // then its release. Code that reacts to both presses therefore acts twice.
    void DoubleClickAt(const TPoint& p) {
        ClickAt(p);
        view->MouseDown(mbLeft, TShiftState{ssLeft, ssDouble}, p.X, p.Y);
        view->MouseUp(mbLeft, {}, p.X, p.Y);
    }
    // Presses and releases one key. When Shift itself is released, the state is empty, since it is
    // no longer held at that moment.
    void Key(Word key, TShiftState shift = {}) {
        view->KeyDown(key, shift);
        Word k = key;
        view->KeyUp(k, key == VK_SHIFT ? TShiftState{} : shift);
    }
    // Shift held down while keys are pressed.
    void ShiftKey(Word key) {
        // Sends the press without a release, so the anchor that Shift fixes lives on from call to
        // call until a test sends the release of VK_SHIFT.
        Word k = key;
        view->KeyDown(k, TShiftState{ssShift});
    }
    // "1,2,5" (absolute indexes).
    std::string Selected() const {
        // Walks the playlist and not the rows of the view, so group headers do not count and
        // entries of a collapsed group do.
        std::string r;
        TZOLVPlaylistStorage* p = view->Storage();
        for (Integer i = 0; i < p->GetItemsCount(); ++i)
            if (p->GetItem(i)->GetSelected()) r += (r.empty() ? "" : ",") + std::to_string(i);
        return r;
    }
    Integer Focused() const {
        // This is an index of rows, with headers counted, and -1 without a focus. With groups it
        // differs from the indexes in Selected: row 1 is entry 0 below the first header.
        TZOLVPlaylistViewItem* row = view->Navigator()->GetFocusedItem();
        return row ? row->GetIndex() : -1;
    }
    // Entry titles in playlist order ("1 2 3" from "Song 1" ...).
    std::string Order() const {
        std::string r;
        TZOLVPlaylistStorage* p = view->Storage();
        for (Integer i = 0; i < p->GetItemsCount(); ++i)
            r += (r.empty() ? "" : " ") + rtl::Utf16ToUtf8(p->GetItem(i)->GetTitle().substr(5));
        return r;
    }
};

// ---- Keyboard

TEST_F(PlaylistInputTest, KeysMoveTheFocusAndShiftExtendsFromTheAnchor) {
    MakePlaylist(u"Empty", {});
    Key(VK_DOWN);
    EXPECT_EQ(Focused(), -1) << "nothing to focus in an empty view";

    MakePlaylist(u"Music", AllFiles());
    ASSERT_EQ(view->ViewItems()->Count(), 12);
    ASSERT_EQ(Focused(), -1);
    // Row 4 starts at 4 + 4 * 24 = 100 and ends at 124, so it is cut off at 120 but still counts
    // towards the page.
    const Integer page = view->ContentViewInfo()->GetPageItemsCount();
    ASSERT_EQ(page, 5) << "rows 0..4 touch the 120 pixels";
    // The steps run on one view, in order: each starts from the focus and selection the step
    // before left behind, so none can be moved or dropped alone.
    struct Step {
        const char* What;
        std::function<void()> Do;
        Integer Focus;
        std::string Selection;
    };
    const std::vector<Step> steps = {
        {"down without focus", [&] { Key(VK_DOWN); }, 0, "0"},
        {"down", [&] { Key(VK_DOWN); }, 1, "1"},
        {"shift fixes the anchor", [&] { ShiftKey(VK_SHIFT); }, 1, "1"},
        {"shift+down", [&] { ShiftKey(VK_DOWN); }, 2, "1,2"},
        {"shift+down", [&] { ShiftKey(VK_DOWN); }, 3, "1,2,3"},
        {"shift+up", [&] { ShiftKey(VK_UP); }, 2, "1,2"},
        {"shift released",
         [&] {
             Word k = VK_SHIFT;
             view->KeyUp(k, {});
         },
         2, "1,2"},
        {"down clears", [&] { Key(VK_DOWN); }, 3, "3"},
        {"page down", [&] { Key(VK_NEXT); }, 3 + page, std::to_string(3 + page)},
        {"page down stops at the end",
         [&] {
             // From row 8 a page leads to 13, which is cut to the last row, 11. The second press
             // has nowhere to go and changes nothing.
             Key(VK_NEXT);
             Key(VK_NEXT);
         },
         11, "11"},
        {"down at the end", [&] { Key(VK_DOWN); }, 11, "11"},
        {"home", [&] { Key(VK_HOME); }, 0, "0"},
        {"page up at the start", [&] { Key(VK_PRIOR); }, 0, "0"},
        {"end", [&] { Key(VK_END); }, 11, "11"},
        {"numpad * inverts", [&] { Key(VK_MULTIPLY); }, 11, "0,1,2,3,4,5,6,7,8,9,10"},
        {"other keys are left alone",
         [&] {
             Key(VK_RETURN);
             Key('A');
         },
         11, "0,1,2,3,4,5,6,7,8,9,10"},
    };
    for (const Step& s : steps) {
        s.Do();
        EXPECT_EQ(Focused(), s.Focus) << s.What;
        EXPECT_EQ(Selected(), s.Selection) << s.What;
    }
    // The focused row follows into the playlist and scrolls into view.
    EXPECT_EQ(view->Storage()->GetFocusedObject(), view->Storage()->GetItem(11));
    // The content is 4 + 12 * 24 + 4 = 296 high, so with 120 pixels in view the last row is
    // reached at the largest scroll position, 176.
    EXPECT_EQ(view->ViewPort().Y, 296 - 120);
}

TEST_F(PlaylistInputTest, ShiftWithNothingFocusedStartsTheRangeWhereTheFocusLands) {
    MakePlaylist(u"Music", AllFiles());
    // There is no focused row that could become the anchor. The first Down lands on row 0 and
    // makes it the anchor, and the next two extend the range to 0..2.
    ShiftKey(VK_SHIFT);
    ShiftKey(VK_DOWN);
    EXPECT_EQ(Selected(), "0");
    ShiftKey(VK_DOWN);
    ShiftKey(VK_DOWN);
    EXPECT_EQ(Selected(), "0,1,2");
}

TEST_F(PlaylistInputTest, GroupKeysMoveBetweenHeadersAndEntriesAndFold) {
    // With groups on, row 0 is header A, rows 1..3 are entries 0..2, row 4 is header B and rows
    // 5..13 are entries 3..11.
    PlaylistCommonSettings()->SetSetting(psbGroupMode, true);
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    // Rows: header A, 3 entries, header B, 9 entries.
    ASSERT_EQ(view->ViewItems()->Count(), 14);
    TZOLVPlaylistGroup* a = p->Groups()->GetItem(0);
    // The first Down focuses the header and the next two reach row 2, which is the second entry of
    // the first group.
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_DOWN);
    ASSERT_EQ(Focused(), 2);
    Key(VK_LEFT);
    EXPECT_EQ(Focused(), 0) << "an entry's Left goes to its header";
    EXPECT_EQ(Selected(), "0,1,2") << "a selected header selects its group";
    Key(VK_LEFT);
    EXPECT_FALSE(a->GetExpanded()) << "Left on a header collapses";
    // Collapsing takes the three entry rows out of the view: 14 - 3 = 11. The header keeps row 0
    // and the focus.
    EXPECT_EQ(view->ViewItems()->Count(), 11);
    EXPECT_EQ(Focused(), 0);
    Key(VK_RIGHT);
    EXPECT_TRUE(a->GetExpanded()) << "Right on a collapsed header expands";
    Key(VK_RIGHT);
    EXPECT_EQ(Focused(), 1) << "Right on an expanded header goes to its first entry";
    EXPECT_EQ(Selected(), "0");
    Key(VK_RIGHT);
    EXPECT_EQ(Focused(), 1) << "Right on an entry does nothing";
}

TEST_F(PlaylistInputTest, NoKeyMovesWhileAPlaylistDragRuns) {
    MakePlaylist(u"Music", AllFiles());
    Key(VK_DOWN);
    // Begins the drag on the helper directly, without mouse input, as the keys depend just on the
    // drag being active. Both keys would otherwise move the focus away from row 0.
    view->Navigator()->DragDrop()->DropSourceBegin();
    Key(VK_DOWN);
    Key(VK_END);
    EXPECT_EQ(Focused(), 0);
    // The drag has to be ended here: its state is asked through a free function and is not a part
    // of this view.
    view->Navigator()->DragDrop()->DropSourceEnd(0, {});
    EXPECT_FALSE(PlaylistDropSourceActive());
    Key(VK_DOWN);
    EXPECT_EQ(Focused(), 1);
}

// ---- Mouse

TEST_F(PlaylistInputTest, ClicksSelectWithCtrlAndShiftAsFileListsDo) {
    // The 296 pixels of content fit into the height of 400, so nothing scrolls between the clicks.
    Tall();
    MakePlaylist(u"Music", AllFiles());
    // Each click builds on the selection before it: 1, then 1 and 3, then 3 after 1 is toggled
    // off. The last one replaces the selection, because no anchor exists.
    struct Step {
        const char* What;
        Integer Row;
        TShiftState Shift;
        std::string Selection;
    };
    // Shift+click without an anchor (Shift went down while the view had no keyboard focus)
    // acts as a plain click.
    for (const Step& s :
         {Step{"click", 1, {}, "1"}, Step{"ctrl adds", 3, {ssCtrl}, "1,3"},
          Step{"ctrl toggles", 1, {ssCtrl}, "3"}, Step{"shift without anchor", 2, {ssShift}, "2"}}) {
        Click(s.Row, s.Shift);
        EXPECT_EQ(Selected(), s.Selection) << s.What;
        EXPECT_EQ(Focused(), s.Row) << s.What;
    }
    // With the anchor at 2: Shift+click selects the range only.
    Click(4, {ssCtrl});
    // The press of Shift takes the focused row as the anchor. The Ctrl+click before it moved the
    // focus to row 4, so the range runs from 4 up to 0.
    ShiftKey(VK_SHIFT);
    ClickAt(RowPoint(0), {ssShift});
    EXPECT_EQ(Selected(), "0,1,2,3,4") << "the range from the anchor (row 4), others cleared";
    Word k = VK_SHIFT;
    view->KeyUp(k, {});
    // Ctrl+Shift+click takes the anchor's state and keeps other entries.
    Click(9);
    // Leaves 7 and 9 selected with the focus on 7, so the anchor fixed by the next key press is a
    // selected entry.
    Click(7, {ssCtrl});
    view->KeyDown(k, TShiftState{ssShift, ssCtrl});
    ClickAt(RowPoint(5), {ssShift, ssCtrl});
    EXPECT_EQ(Selected(), "5,6,7,9") << "anchor 7 is selected: 5..7 selected, 9 kept";
    view->KeyUp(k, {});
    // Toggles 6 off, which leaves 5, 7 and 9. The range 6..9 then takes over the unselected state
    // of its anchor, and 5 lies outside it.
    Click(6, {ssCtrl});
    view->KeyDown(k, TShiftState{ssShift, ssCtrl});
    ClickAt(RowPoint(9), {ssShift, ssCtrl});
    EXPECT_EQ(Selected(), "5") << "anchor 6 is unselected now: 6..9 unselected";
    view->KeyUp(k, {});
    // A click beside or below the rows unselects everything and focuses nothing.
    Click(11);
    // The x of 2 is left of the rows, at the height of row 1.
    ClickAt({2, 50});
    EXPECT_EQ(Selected(), "");
    Click(11);
    // The last row ends at 4 + 12 * 24 = 292, so y 350 hits the empty space below. Row 11 was
    // selected again first, so there is something to clear.
    ClickAt({100, 350});
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(Focused(), -1);
}

TEST_F(PlaylistInputTest, APressInsideAMultiSelectionKeepsItUntilTheRelease) {
    Tall();
    MakePlaylist(u"Music", AllFiles());
    Click(1);
    Click(2, {ssCtrl});
    Click(3, {ssCtrl});
    const TPoint p = RowPoint(2);
    // A press with no release yet: the focus moves to the pressed row at once, while the change of
    // the selection is put off until the button comes up.
    view->MouseDown(mbLeft, TShiftState{ssLeft}, p.X, p.Y);
    EXPECT_TRUE(view->Navigator()->FocusOnMouseUp());
    EXPECT_EQ(Selected(), "1,2,3") << "kept while pressed, so all three can be dragged";
    EXPECT_EQ(Focused(), 2);
    view->MouseUp(mbLeft, {}, p.X, p.Y);
    EXPECT_EQ(Selected(), "2") << "released without a drag: only the pressed one";
    // The right button keeps the selection for the context menu.
    Click(4, {ssCtrl});
    // Row 2 is already part of the selection, so neither the press nor the release of the right
    // button reduces it to one entry.
    Click(2, {}, mbRight);
    EXPECT_EQ(Selected(), "2,4");
}

TEST_F(PlaylistInputTest, HeaderButtonsToggleOncePerPressAndDoubleClicksAct) {
    PlaylistCommonSettings()->SetSetting(psbGroupMode, true);
    TZOLVPlaylistResources* res = view->Resources();
    // The picture gives the expand button its width: 12 pixels, which is the 6..18 that the clicks
    // below aim at.
    FillSkin(*res->HeaderExpandButtons(), 12, 10, 0xFF0000);
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    TZOLVPlaylistGroup* a = p->Groups()->GetItem(0);
    TZOLVPlaylistGroup* b = p->Groups()->GetItem(1);
    // Header A at (4, 4): expand button 6..18, switch 18..28 (client x).
    const TPoint expand{12, 15}, headerSwitch{23, 15}, header{100, 12};
    std::vector<TZOLVPlaylistItem*> clicked;
    struct Sink {
        Integer dbl = 0;
        void Dbl(TObject*) { ++dbl; }
    } sink;
    // Counts the event for double clicks on entries. It must stay at 0 through all the header
    // clicks and reach 1 at the entry.
    view->OnItemDblClick = TNotifyEvent(&sink, &Sink::Dbl);

    ClickAt(expand);
    EXPECT_FALSE(a->GetExpanded());
    ClickAt(expand);
    EXPECT_TRUE(a->GetExpanded());
    DoubleClickAt(expand);
    EXPECT_TRUE(a->GetExpanded()) << "press and double click: two toggles";
    DoubleClickAt(header);
    EXPECT_FALSE(a->GetExpanded()) << "a double click on the header text toggles once";
    // The first group is collapsed at this point, so all groups are expanded. The next Alt+click
    // finds it expanded and collapses them all.
    ClickAt(expand, {ssAlt});
    EXPECT_TRUE(a->GetExpanded() && b->GetExpanded()) << "Alt: every group to the opposite of this one";
    ClickAt(expand, {ssAlt});
    EXPECT_FALSE(a->GetExpanded() || b->GetExpanded());
    // Expands the first group again, as its first entry has to be a visible row for the double
    // click at the end.
    ClickAt(expand);

    const bool on = a->GetSwitchState();
    // Unlike the expand button, the switch ignores the second press, so a double click ends in the
    // opposite state and not in the old one.
    DoubleClickAt(headerSwitch);
    EXPECT_EQ(a->GetSwitchState(), !on) << "the press toggles, the double click does nothing";
    EXPECT_EQ(sink.dbl, 0);

    // A double click on an entry (row 1 at content y 29) raises the event; the entry is the
    // focused one.
    DoubleClickAt({100, 29 + 12});
    EXPECT_EQ(sink.dbl, 1);
    EXPECT_EQ(p->GetFocusedObject(), p->GetItem(0));
}

TEST_F(PlaylistInputTest, AltClickShowsInfoAndTheMiddleButtonQueues) {
    Tall();
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    struct Sink {
        std::vector<TZOLVPlaylistItem*> shown;
        void Show(TObject*, TZOLVPlaylistItem* e) { shown.push_back(e); }
    } sink;
    view->OnShowInfo = TZOLVPlaylistViewShowInfoEvent(&sink, &Sink::Show);
    Click(3);
    EXPECT_TRUE(sink.shown.empty());
    Click(4, {ssAlt});
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0], p->GetItem(4));
    // A press on one row and a release on another shows nothing.
    const TPoint from = RowPoint(1), to = RowPoint(2);
    // Alt is held for both halves, so the different rows are the one reason why no info is shown
    // and the count stays at 1.
    view->MouseDown(mbLeft, TShiftState{ssLeft, ssAlt}, from.X, from.Y);
    view->MouseUp(mbLeft, TShiftState{ssAlt}, to.X, to.Y);
    EXPECT_EQ(sink.shown.size(), 1u);

    TZOLVPlaylistQueue* queue = PlaylistController()->Queue();
    // Rows 2 and 3 are selected, and the middle click on one of them queues both. The count of 2
    // relies on a queue that is empty when the test starts.
    Click(2);
    Click(3, {ssCtrl});
    Click(3, {}, mbMiddle);
    ASSERT_EQ(queue->GetItemCount(), 2) << "a middle click in the selection queues all of it";
    // Row 5 lies outside the selection, so the middle click selects it alone and queues it, for 3
    // places. The second click adds the same entry again, for 4.
    Click(5, {}, mbMiddle);
    EXPECT_EQ(Selected(), "5");
    Click(5, {}, mbMiddle);
    EXPECT_EQ(queue->GetItemCount(), 4) << "queued twice";
    Click(5, {ssAlt}, mbMiddle);
    ASSERT_EQ(queue->GetItemCount(), 2) << "Alt removes every place of the entry";
    EXPECT_EQ(queue->GetItem(0), p->GetItem(2));
    EXPECT_EQ(queue->GetItem(1), p->GetItem(3));
}

TEST_F(PlaylistInputTest, TheWheelAndScrollMessagesStepByRowsTimesTheSpeed) {
    MakePlaylist(u"Music", AllFiles());
    TZOLVPlaylistViewerSettings* s = view->ViewerSettings();
    // Speed 0 applies with Alt, 1 without a modifier and 2 with Ctrl, so one wheel notch moves by
    // 2, 1 or 4 rows here: from 28 to 76, 52 or 124.
    s->SetScrollSpeed(0, 2);
    s->SetScrollSpeed(1, 1);
    s->SetScrollSpeed(2, 4);
    struct Case {
        Integer Delta;
        TShiftState Shift;
        Integer From, To;
    };
    // One line down from 0 is the first row's rest (4 + 24 = 28); from 28 a row of 24.
    for (const Case& c : {Case{-120, {}, 0, 28}, Case{-120, {}, 28, 52}, Case{-120, {ssAlt}, 28, 76},
                          Case{-120, {ssCtrl}, 28, 124}, Case{120, {}, 52, 28},
                          Case{-120, {ssCtrl}, 124, 176}, Case{120, {ssCtrl}, 10, 0}}) {
        // Each case sets its own start, so the cases do not depend on each other. Steps past an
        // end are cut: 124 + 96 = 220 becomes 176, and 10 - 96 becomes 0.
        view->SetViewPort({0, c.From});
        EXPECT_TRUE(view->MouseWheel(c.Shift, c.Delta, 0, 0));
        EXPECT_EQ(view->ViewPort().Y, c.To) << c.From << " delta " << c.Delta;
    }
    view->SetViewPort({0, 28});
    TMessage m{};
    m.Msg = WM_VSCROLL;
    m.WParam = SB_LINEDOWN;
    // Starts with a value that is not 0, so the check below proves that the handler wrote the
    // result.
    m.Result = 7;
    view->Dispatch(m);
    EXPECT_EQ(view->ViewPort().Y, 52);
    EXPECT_EQ(m.Result, 0);
    m.WParam = SB_PAGEDOWN;
    view->Dispatch(m);
    EXPECT_EQ(view->ViewPort().Y, 52) << "other codes are ignored";
    m.WParam = SB_LINEUP;
    view->Dispatch(m);
    EXPECT_EQ(view->ViewPort().Y, 28);
}

TEST_F(PlaylistInputTest, PinchZoomsTheViewsOwnSettingsAndPanScrolls) {
    MakePlaylist(u"Music", AllFiles());
    TZOLVPlaylistViewNavigator* n = view->Navigator();
    // Diagonal of 200 x 120: 233.24; 100 pixels of spread: +1.63.
    n->GestureZoom(true, 50);
    n->GestureZoom(false, 150);
    EXPECT_NEAR(view->ViewerSettings()->GetZoom(), 1.0f + 100 * 3.8f / 233.238f, 1e-3);
    EXPECT_FLOAT_EQ(PlaylistCommonSettings()->ViewerSettings()->GetZoom(), 1.0f);
    // A shrinking distance would give a zoom far below the allowed range, which is cut to the
    // minimum.
    n->GestureZoom(false, -5000);
    EXPECT_FLOAT_EQ(view->ViewerSettings()->GetZoom(), TZOLVPlaylistViewerSettings::ZoomMin);
    // Back to normal zoom, so the pan is measured over rows of the usual height.
    view->ViewerSettings()->SetZoom(1.0f);
    // Dragging from y 100 up to 60 moves the content up with the finger, which scrolls the view
    // down by 40.
    n->GesturePan(true, {50, 100});
    n->GesturePan(false, {50, 60});
    EXPECT_EQ(view->ViewPort().Y, 40);
}

// ---- Drops and drags

class PlaylistDragTest : public PlaylistInputTest {
protected:
    // The view expects screen coordinates, so the client point is converted first. The answer
    // starts as refused, so allowed becomes true when the view says so itself. The hint and the
    // action are not kept.
    void Over(const TPoint& client) {
        UnicodeString hint;
        bool allow = false;
        TVUXDropAction action = daCopy;
        view->DropOver(&target, {}, view->ClientToScreen(client), hint, allow, action);
        allowed = allow;
    }
    // "index/position" of the drop ("-1/0" when none).
    std::string DropInfo() const {
        // The index is the place to insert at. The position tells which side of an entry was hit:
        // 1 before it, 2 after it. So "1/2" and "1/1" insert at the same place, but the first
        // draws its line below entry 0 and the second above entry 1.
        TZOLVPlaylistDragDropHelper* d = view->Navigator()->DragDrop();
        return std::to_string(d->DropIndex()) + "/" + std::to_string(Integer(d->DropPosition()));
    }
    TVUXDropTarget target{nullptr};
    bool allowed = false;
};

TEST_F(PlaylistDragTest, TheDropIndexFollowsTheRowHalvesAndTheSpaceBelow) {
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    view->DropEnter(&target);
    EXPECT_TRUE(view->Navigator()->DropTargetActive());
    struct Case {
        TPoint Point;
        std::string Info;
    };
    // Nothing is dragged from this view: every row half counts.
    for (const Case& c :
         {Case{RowPoint(0, 2), "0/1"}, Case{RowPoint(0, 20), "1/2"}, Case{RowPoint(3, 11), "3/1"},
          Case{RowPoint(3, 13), "4/2"}, Case{{100, 2}, "-1/0"}}) {
        Over(c.Point);
        EXPECT_TRUE(allowed);
        EXPECT_EQ(DropInfo(), c.Info) << c.Point.Y;
    }
    // Below the last row: after the last entry; beside the rows (outside them): none.
    view->SetViewPort({0, 1000});
    Over({100, 118});
    EXPECT_EQ(DropInfo(), "12/2");
    // The drop object is the entry the line belongs to, not the one at the insert index; 12 is one
    // past the last entry.
    EXPECT_EQ(view->Navigator()->DragDrop()->DropObject(), p->GetItem(11));
    Over({1, 100});
    EXPECT_EQ(DropInfo(), "-1/0");
    // The drop line is drawn on the row of the drop object.
    Over(RowPoint(11, 20));
    EXPECT_TRUE(view->ViewItems()->GetItem(11)->GetDropHit());
    EXPECT_FALSE(view->ViewItems()->GetItem(10)->GetDropHit());
    view->DropLeave(&target);
    EXPECT_EQ(DropInfo(), "-1/0");
    EXPECT_FALSE(view->Navigator()->DropTargetActive());
    // A read-only playlist refuses while hovering.
    p->SetReadOnly(true);
    // Entering again is needed after DropLeave. This time the view refuses the drop and shows no
    // place for it.
    view->DropEnter(&target);
    Over(RowPoint(2));
    EXPECT_FALSE(allowed);
    EXPECT_EQ(DropInfo(), "-1/0");
}

TEST_F(PlaylistDragTest, CollapsedHeadersTakeDropsAtTheirGroupsEnds) {
    PlaylistCommonSettings()->SetSetting(psbGroupMode, true);
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    // Collapsed before the points are chosen, since this moves header B up to 29.
    p->Groups()->GetItem(0)->SetExpanded(false);
    // Rows: header A (4..29, collapsed), header B (29..54), entries of B from 54.
    view->DropEnter(&target);
    Over({100, 8});
    EXPECT_EQ(DropInfo(), "0/1");
    // The lower half of a collapsed header stands for the end of its group: after entry 2, so
    // insert at 3. The upper half of header B also gives 3, but before its first entry, so the
    // position keeps the two groups apart.
    Over({100, 26});
    EXPECT_EQ(DropInfo(), "3/2");
    EXPECT_TRUE(view->ViewItems()->GetItem(0)->GetDropHit()) << "its header shows the line of its last entry";
    Over({100, 33});
    EXPECT_EQ(DropInfo(), "3/1") << "an expanded header: before its first entry";
    // Row 2 is the first entry of the second group, behind the two headers; the line is drawn
    // there and not on the header that was hit.
    EXPECT_TRUE(view->ViewItems()->GetItem(2)->GetDropHit());
}

TEST_F(PlaylistDragTest, DraggingSelectedEntriesMovesThemAndShowsNoLineNextToThemselves) {
    Tall();
    // Stands in for the system's drag loop, so the calls that loop would make on the source and
    // the view are made by hand below, in the same order: begin, enter, over, drop, end.
    DragRecorder drags;
    MakePlaylist(u"Music", AllFiles());
    Click(2);
    Click(3, {ssCtrl});
    // Press on a selected entry, move within it (no drag), then onto another row.
    const TPoint p = RowPoint(2);
    view->MouseDown(mbLeft, TShiftState{ssLeft}, p.X, p.Y);
    EXPECT_EQ(view->Navigator()->DragDrop()->DragState(), mpndsPressed);
    // From the middle of the row, 3 pixels down is still inside it. Leaving the row by 24 pixels
    // is what starts the drag.
    view->MouseMove(TShiftState{ssLeft}, p.X + 5, p.Y + 3);
    EXPECT_EQ(drags.started, 0);
    view->MouseMove(TShiftState{ssLeft}, p.X, p.Y + 24);
    ASSERT_EQ(drags.started, 1);
    EXPECT_EQ(view->Navigator()->DragDrop()->DragState(), mpndsDragging);
    view->MouseMove(TShiftState{ssLeft}, p.X, p.Y + 48);
    EXPECT_EQ(drags.started, 1) << "one drag at a time";

    IVUXDropSourceOperation* op = drags.Operation();
    ASSERT_TRUE(op);
    op->DropSourceBegin();
    EXPECT_TRUE(PlaylistDropSourceActive());
    EXPECT_EQ(PlaylistDropSource(), view->Storage());
    view->DropEnter(&target);
    // The dragged entry is 2: the lower half of 1 and the upper half of 3 mean "no change".
    for (const TPoint& q : {RowPoint(1, 20), RowPoint(2, 5), RowPoint(3, 4)}) {
        Over(q);
        EXPECT_EQ(DropInfo(), "-1/0") << q.Y;
    }
    // The lower half of row 6 means insert at 7, counted before the dragged entries are taken out.
    Over(RowPoint(6, 20));
    EXPECT_EQ(DropInfo(), "7/2");
    bool allow = true;
    // Songs 3 and 4 leave indexes 2 and 3, which moves the target from 7 to 5; there they become
    // entries 5 and 6, in their old order.
    op->DropSourceDrop(allow);
    EXPECT_FALSE(allow) << "the system's drop is cancelled; the view moved the entries";
    EXPECT_EQ(Order(), "1 2 5 6 7 3 4 8 9 10 11 12");
    EXPECT_EQ(Selected(), "5,6") << "the moved entries stay selected";
    op->DropSourceEnd(0, {});
    EXPECT_FALSE(PlaylistDropSourceActive());
    EXPECT_EQ(PlaylistDropSource(), nullptr);
    // The release comes after the drag has ended and must not act as a click: the state just
    // returns to none.
    view->MouseUp(mbLeft, {}, p.X, p.Y);
    EXPECT_EQ(view->Navigator()->DragDrop()->DragState(), mpndsNone);
}

TEST_F(PlaylistDragTest, WithMergedGroupsAnEntryStaysInItsGroupAndAGroupMovesWhole) {
    Tall();
    DragRecorder drags;
    PlaylistCommonSettings()->SetSetting(psbGroupMode, true);
    PlaylistCommonSettings()->SetSetting(psbMergeGroups, true);
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    ASSERT_TRUE(p->Settings()->GetGroupSettings(psbMergeGroups));
    // Rows: header A at 4, entries 29, 53, 77; header B at 101, entries from 126 (24 each).
    const TPoint entry5{100, 126 + 2 * 24 + 12};
    view->MouseDown(mbLeft, TShiftState{ssLeft}, entry5.X, entry5.Y);
    view->MouseMove(TShiftState{ssLeft}, entry5.X, 40);
    ASSERT_EQ(drags.started, 1);
    drags.Operation()->DropSourceBegin();
    view->DropEnter(&target);
    view->SetViewPort({0, 0});
    // This is over the second entry of group A. Group B holds entries 3..11, so its near end is
    // before entry 3.
    Over({100, 60});
    EXPECT_EQ(DropInfo(), "3/1") << "over group A: the nearest end of its own group B";
    EXPECT_EQ(view->Navigator()->DragDrop()->DropObject(), p->GetItem(3));
    // Ends without a drop, so the order is unchanged for the second half of the test.
    drags.Operation()->DropSourceEnd(0, {});
    view->MouseUp(mbLeft, {}, 100, 60);

    // A header dragged onto the first half of the other group goes before it, whole.
    view->SetViewPort({0, 0});
    const TPoint headerB{100, 101 + 12};
    view->MouseDown(mbLeft, TShiftState{ssLeft}, headerB.X, headerB.Y);
    view->MouseMove(TShiftState{ssLeft}, 100, 40);
    ASSERT_EQ(drags.started, 2);
    drags.Operation()->DropSourceBegin();
    view->DropEnter(&target);
    // Group A covers 4..101 with its entries, so y 40 is in its first half and the place is before
    // the whole group. The drop object is the group itself, not the entry under the pointer.
    Over({100, 40});
    EXPECT_EQ(DropInfo(), "0/1");
    EXPECT_EQ(view->Navigator()->DragDrop()->DropObject(), p->Groups()->GetItem(0));
    bool allow = true;
    // The recorder holds the second drag by now. All nine entries of group B go to index 0 in
    // their old order, ahead of the three of group A.
    drags.Operation()->DropSourceDrop(allow);
    EXPECT_EQ(Order(), "4 5 6 7 8 9 10 11 12 1 2 3");
    drags.Operation()->DropSourceEnd(0, {});
}

TEST_F(PlaylistDragTest, OtherProgramsGetExistingFilesOnlyAndShiftAtTheDropMoves) {
    DragRecorder drags;
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    // Two entries without a file on disk join the twelve real ones: a stream address and a name in
    // the test folder. They make up indexes 12 and 13.
    p->InternalAddItem(u"http://radio.example/stream", nullptr, -1);
    p->InternalAddItem(PlU(dir / "gone.flac"), nullptr, -1);
    view->Refresh(true);
    p->Select(mpsmSelect);
    // Ctrl+click takes the first entry out of the full selection: 13 of 14 entries stay selected,
    // 11 of them real files.
    Click(0, {ssCtrl});
    TZOLVPlaylistDragDropHelper* helper = view->Navigator()->DragDrop();
    helper->DropSourceBegin();
    TVUXStringList files;
    helper->DropSourceGetFiles(&files);
    EXPECT_EQ(files.Count(), 11) << "no address, no missing file, not the unselected entry";
    // Another playlist view of the program asks for the names as they are.
    const UnicodeString one = u"1";
    HGLOBAL asIs = GlobalAllocFromData(one.c_str(), (one.size() + 1) * sizeof(WideChar));
    // The format name decides: this one is accepted and changes the answer of the next file
    // request, while any other is refused. The memory stays with the test, which frees it after
    // both calls.
    EXPECT_TRUE(helper->DropSourceSetData(u"ZOLV:AllowVirtualFiles", asIs));
    EXPECT_FALSE(helper->DropSourceSetData(u"Other", asIs));
    GlobalFree(asIs);
    EXPECT_EQ(helper->GetFilesOptions(), gfoSelected);
    // The same list is passed again and holds 13 names afterwards, not 11 + 13, so its old content
    // is replaced. The address follows the 11 files at index 11.
    helper->DropSourceGetFiles(&files);
    EXPECT_EQ(files.Count(), 13);
    EXPECT_EQ(files.GetString(11), u"http://radio.example/stream");
    // A drop elsewhere with Shift held moves: the selection leaves the playlist.
    helper->DropSourceEnd(1, TShiftState{ssShift});
    EXPECT_EQ(p->GetItemsCount(), 1);
    EXPECT_FALSE(PlaylistDropSourceActive());
}

// ---- The skin control

class SkinPlaylistTest : public PlaylistViewFixture {
protected:
    // Puts the skin control in place of the plain view, so the base fixture builds its playlists
    // around it. The owner component it is created with lives in this fixture.
    TZOLVPlaylistView* MakeView() override { return rtl::New<TRUKPlaylist>(&owner); }
    // The cast is sound because MakeView above creates no other type.
    TRUKPlaylist* Control() const { return static_cast<TRUKPlaylist*>(view); }
    // One pin name can serve several interfaces, such as a number and a text, so the wanted type
    // is part of the question. The result starts as null and stays empty if nothing is delivered,
    // which the tests assert against.
    template <class I> ComPtr<I> Pin(const char16_t* pin) {
        I* obj = nullptr;
        Control()->GetService(pin, I::IID, reinterpret_cast<void**>(&obj));
        return ComPtr<I>(obj);
    }
    TComponent owner{nullptr};
};

TEST_F(SkinPlaylistTest, PinsGiveTheSelectedTotalsOnlyForSeveralSelectedEntries) {
    std::vector<UnicodeString> pins;
    Control()->GetPins(pins);
    EXPECT_EQ(pins.size(), 4u);
    EXPECT_TRUE(Control()->Styles().Contains(csSingleton));
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    auto count = Pin<IRUKBindingServiceDataInteger>(u"Count");
    auto size = Pin<IRUKBindingServiceDataInteger>(u"Size");
    auto sizeText = Pin<IRUKBindingServiceDataText>(u"Size");
    auto duration = Pin<IRUKBindingServiceDataText>(u"Duration");
    auto seconds = Pin<IRUKBindingServiceDataInteger>(u"Duration");
    ASSERT_TRUE(count && size && sizeText && duration && seconds);
    EXPECT_EQ(count->DataGetAsInteger(), 12);
    EXPECT_EQ(seconds->DataGetAsInteger(), 78) << "1 + 2 + ... + 12 seconds";
    EXPECT_EQ(duration->DataGetAsText(), u"00:00:01:18");
    // The number counts whole MiB and is rounded down to 0 here, while the text of the same pin
    // picks a smaller unit.
    EXPECT_EQ(size->DataGetAsInteger(), 0) << "a few KiB are 0 MiB";
    EXPECT_NE(sizeText->DataGetAsText().find(u"KB"), UnicodeString::npos)
        << rtl::Utf16ToUtf8(sizeText->DataGetAsText());

    p->GetItem(0)->SetSelected(true);
    EXPECT_EQ(count->DataGetAsInteger(), 12) << "one selected entry: the whole playlist";
    // The first and the last entry are selected, of 1 and 12 seconds, so the totals change to 2
    // entries and 13 seconds.
    p->GetItem(11)->SetSelected(true);
    EXPECT_EQ(count->DataGetAsInteger(), 2);
    EXPECT_EQ(seconds->DataGetAsInteger(), 13);

    // While a scan runs, the duration text shows its progress, padded to two digits, in place of
    // the time. Ending the scan brings back the total of the two selected entries.
    p->ScanBegin();
    p->ScanProgress(42.0f);
    EXPECT_EQ(duration->DataGetAsText(), u"42% Ready");
    p->ScanProgress(5.0f);
    EXPECT_EQ(duration->DataGetAsText(), u"05% Ready");
    p->ScanEnd(false);
    EXPECT_EQ(duration->DataGetAsText(), u"00:00:00:13");

    auto scrolling = Pin<IRUKBindingServiceActionScroll>(u"Scrolling");
    ASSERT_TRUE(scrolling);
    // Headers would add to the height. Without them the content is 4 + 12 * 24 + 4 = 296.
    PlaylistCommonSettings()->SetSetting(psbGroupMode, false);
    // The position starts at -1, so the 0 checked below has to come from the call.
    Integer max = 0, min = -1, page = 0, line = 0, pos = -1;
    scrolling->ScrollInfoGet(max, min, page, line, pos);
    EXPECT_EQ(max, 296);
    EXPECT_EQ(page, 120);
    EXPECT_EQ(line, view->Painter()->LineHeight());
    EXPECT_EQ(pos, 0);
    // Passed by reference: the value beyond the end comes back as 296 - 120 = 176.
    Integer to = 1000;
    scrolling->ScrollInfoSet(to);
    EXPECT_EQ(to, 176) << "the position comes back validated";
}

TEST_F(SkinPlaylistTest, BeforeReadingResetsToTheSkinDefaultsAndFindsTheMenu) {
    // Moves each of these settings away from its default first, so the checks show that
    // BeforeReading reset them.
    Control()->SetVisible(false);
    view->Resources()->SetHeaderExpandButtonPosition(ebpRight);
    Control()->Bindings()->LinkAdd(Control(), u"Count", u"Hint");
    Control()->BeforeReading();
    EXPECT_TRUE(Control()->Visible());
    EXPECT_EQ(Control()->PopupMenu(), nullptr) << "no pmPlaylistMain: no context menu";
    EXPECT_EQ(Control()->Bindings()->GetLinkCount(), 0);
    EXPECT_EQ(view->Resources()->HeaderExpandButtonPosition(), ebpLeft);

    // The menu belongs to the same owner as the control and is found by its name. The lookup is
    // part of BeforeReading, so it has to run again before the menu is seen.
    auto* menu = new TPopupMenu(&owner);
    menu->SetName(u"pmPlaylistMain");
    Control()->BeforeReading();
    EXPECT_EQ(Control()->PopupMenu(), menu);
}

TEST_F(SkinPlaylistTest, TheGapsBesideTheColumnsGrowWithTheSkinsScale) {
    PlaylistCommonSettings()->SetSetting(psbGroupMode, false);
    PlaylistCommonSettings()->SetSetting(psbShowNumbers, true);
    MakePlaylist(u"Music", AllFiles());
    TZOLVPlaylistViewItemViewInfo* info = view->ItemViewInfo();
    // Reads the rectangles afresh at each call, so the same function serves before and after a
    // change of scale. The three gaps are switch to number, number to title, and duration to the
    // right edge of the row.
    const auto gaps = [&] {
        return std::vector<Integer>{info->NumbersRect.Left - info->SwitchRect.Right,
                                    info->TextRect.Left - info->NumbersRect.Right,
                                    info->Width - 2 - info->DurationRect.Right};
    };
    EXPECT_EQ(gaps(), (std::vector<Integer>{3, 3, 3}));
    // The scale is a global hook. It is put back right after BeforeReading, which copies it into
    // the view, so the view stays at 2 and later tests see the old value.
    const Integer previous = rukFormsHooks().SkinScale;
    rukFormsHooks().SkinScale = 2;
    Control()->BeforeReading();
    rukFormsHooks().SkinScale = previous;
    EXPECT_EQ(view->Scale(), 2);
    EXPECT_EQ(gaps(), (std::vector<Integer>{6, 6, 6})) << "a 2x skin keeps the number off the title";
    // Reading again under the restored scale brings the old gaps back, so nothing is added up from
    // one reading to the next.
    Control()->BeforeReading();
    EXPECT_EQ(gaps(), (std::vector<Integer>{3, 3, 3}));
}

} // namespace
