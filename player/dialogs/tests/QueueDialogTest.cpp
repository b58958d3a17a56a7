// The queue manager headless with injected keys and pointer: the rows and the total follow the
// play queue; Ctrl+Up and Ctrl+Down and a drag of rows reorder the queue itself; removing renumbers
// and keeps the focused row's place; only entries dragged from the player's lists are taken;
// pausing switches the queue; the queue is saved as a playlist file.

#include "player/dialogs/ZOLVQueueDialog.h"

#include "player/app/ZOLV.Dialogs.Playlists.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "player/dialogs/tests/DialogsTestSupport.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Statics.h"

using namespace dialogstest;

namespace {

class QueueDialogTest : public DialogsFixture {
protected:
    // Only the first three of the five records are queued, so a test can still add the other two.
    // The focus goes to the list because the injected keys reach whatever has it.
    void SetUp() override {
        DialogsFixture::SetUp();
        list = Records(u"list", 5);
        for (Integer i : {0, 1, 2})
            Queue()->Add(list->GetItem(i));
        form = ShowQueueManager();
        form->SetBounds(50, 50, 600, 400);
        Pump();
        form->ListView->SetFocus();
        Pump();
    }
    // The pump lets the closed window finish freeing itself before the check and the base
    // teardown. The save runner is cleared because the lambda set by a test captures that test's
    // locals by reference.
    void TearDown() override {
        if (QueueManager()) QueueManager()->Close();
        Pump();
        EXPECT_EQ(QueueManager(), nullptr) << "closing frees the window";
        TZOLVPlaylistSaveDialog::SetRunner(nullptr);
        DialogsFixture::TearDown();
    }
    TZOLVPlaylistQueue* Queue() { return PlaylistController()->Queue(); }
    // Reads the titles from the queue and not from the rows, so a test that moves rows proves that
    // the queue itself changed.
    std::vector<UnicodeString> QueueTitles() {
        std::vector<UnicodeString> out;
        for (Integer i = 0; i < Queue()->GetItemCount(); ++i)
            out.push_back(Queue()->GetItem(i)->GetTitle());
        return out;
    }
    TZOLVQueueListView* Table() { return form->ListView; }

    TZOLVPlaylistStorage* list = nullptr;
    TZOLVQueueManagerForm* form = nullptr;
};

using Texts = std::vector<UnicodeString>;

TEST_F(QueueDialogTest, RowsAndTotalFollowTheQueue) {
    EXPECT_EQ(Column(Table(), 0), (Texts{u"1", u"2", u"3"}));
    EXPECT_EQ(Column(Table(), 1), (Texts{u"Artist 0 - Song 0", u"Artist 1 - Song 1", u"Artist 0 - Song 2"}));
    EXPECT_EQ(Column(Table(), 2), (Texts{u"list", u"list", u"list"}));
    EXPECT_EQ(Column(Table(), 3), (Texts{u"01:00", u"01:01", u"01:02"}));
    // The three lengths make 60 + 61 + 62 = 183 seconds, which is 03:03.
    EXPECT_EQ(form->lbTotal->Caption(), u"Total: 03:03");
    Queue()->Add(list->GetItem(4));
    ASSERT_EQ(Table()->GetCount(), 4);
    EXPECT_EQ(Column(Table(), 1)[3], u"Artist 0 - Song 4");
    EXPECT_TRUE(form->B1->Enabled() && form->B3->Enabled() && form->CB1->Enabled());
    EXPECT_FALSE(form->B2->Enabled()) << "nothing selected";

    Queue()->Clear();
    EXPECT_EQ(Table()->GetCount(), 0);
    EXPECT_EQ(form->lbTotal->Caption(), u"Total: 00:00");
    EXPECT_FALSE(form->B1->Enabled() || form->B3->Enabled() || form->CB1->Enabled());
}

TEST_F(QueueDialogTest, CtrlArrowsMoveTheSelectionAndTheQueue) {
    // Row 2 has room to move up, yet nothing moves: a selected first row holds back the whole
    // selection.
    SelectRows(Table(), {0, 2});
    Chord(VK_CONTROL, VK_UP);
    EXPECT_EQ(QueueTitles(), (Texts{u"Song 0", u"Song 1", u"Song 2"})) << "the first row is selected";
    // Rows 1 and 2 move up as a block and Song 0 falls behind them. The selection travels to
    // places 0 and 1, so the Ctrl+Down further on carries the same two songs back.
    SelectRows(Table(), {1, 2});
    Chord(VK_CONTROL, VK_UP);
    EXPECT_EQ(QueueTitles(), (Texts{u"Song 1", u"Song 2", u"Song 0"}));
    EXPECT_EQ(Column(Table(), 0), (Texts{u"1", u"2", u"3"}));
    EXPECT_TRUE(Table()->Items()->GetItem(0)->GetSelected() && Table()->Items()->GetItem(1)->GetSelected());
    Chord(VK_CONTROL, VK_DOWN);
    EXPECT_EQ(QueueTitles(), (Texts{u"Song 0", u"Song 1", u"Song 2"}));
    Chord(VK_CONTROL, VK_DOWN);
    EXPECT_EQ(QueueTitles(), (Texts{u"Song 0", u"Song 1", u"Song 2"})) << "the last row is selected";
}

TEST_F(QueueDialogTest, DraggingRowsReordersTheQueue) {
    // A press on the first row selects it and, moved past a row's height, drags it.
    MoveTo(Table(), RowPoint(Table(), 0));
    Button(true);
    ASSERT_TRUE(Table()->Items()->GetItem(0)->GetSelected());
    for (Integer y = RowPoint(Table(), 0).Y; y <= RowPoint(Table(), 2).Y; y += 4)
        MoveTo(Table(), TPoint(RowPoint(Table(), 0).X, y));
    Button(false);
    EXPECT_EQ(QueueTitles(), (Texts{u"Song 1", u"Song 2", u"Song 0"}));
    EXPECT_EQ(Column(Table(), 1)[2], u"Artist 0 - Song 0");
}

TEST_F(QueueDialogTest, RemovingRenumbersAndKeepsTheFocusedPlace) {
    SelectRows(Table(), {1});
    Key(VK_DELETE);
    EXPECT_EQ(QueueTitles(), (Texts{u"Song 0", u"Song 2"}));
    EXPECT_EQ(Column(Table(), 0), (Texts{u"1", u"2"}));
    // Song 2 has moved up into the removed row's place, and the focus stays at index 1, now on
    // that song.
    EXPECT_EQ(Table()->ItemIndex(), 1);
    // The middle button removes too, as does B2; Ctrl+A takes all.
    Chord(VK_CONTROL, 'A');
    EXPECT_TRUE(form->B2->Enabled());
    Click(Table(), RowPoint(Table(), 0), win::MouseButton::Middle);
    EXPECT_EQ(Queue()->GetItemCount(), 0);
}

TEST_F(QueueDialogTest, OnlyDraggedEntriesOfThePlayerAreTaken) {
    TZOLVPlaylistStorage* other = Records(u"other", 2, u"Other ");
    UnicodeString hint;
    // This starts as true so that the first check passes only if the handler refuses by itself. It
    // is then false when the second call has to turn it on.
    bool allow = true;
    TVUXDropAction action = daMove;
    form->DropFileTarget->OnOver(nullptr, {}, TPoint(), hint, allow, action);
    EXPECT_FALSE(allow) << "files from outside";
    // The source must be set before OnOver and OnDrop, since both calls pass no object and no
    // files. The entries are given as 1, 0 and join the end of the queue in that order.
    PlayerDragSourceSet(form, {other->GetItem(1), other->GetItem(0)});
    form->DropFileTarget->OnOver(nullptr, {}, TPoint(), hint, allow, action);
    EXPECT_TRUE(allow);
    form->DropFileTarget->OnDrop(nullptr, {}, TPoint(), daCopy);
    PlayerDragSourceClear(form);
    EXPECT_EQ(QueueTitles(), (Texts{u"Song 0", u"Song 1", u"Song 2", u"Other 1", u"Other 0"}));
    EXPECT_EQ(Column(Table(), 2)[3], u"other");
}

TEST_F(QueueDialogTest, PausingAndSaving) {
    Click(form->CB1, TPoint(6, form->CB1->Height() / 2));
    EXPECT_FALSE(Queue()->GetEnabled());
    // The box means paused, so it is checked when GetEnabled is false. Enabling the queue directly
    // further on shows that box and colour follow without a click.
    EXPECT_TRUE(form->CB1->GetChecked());
    EXPECT_EQ(Table()->GetItemColorText(0), TColor(clBtnShadow));
    Queue()->SetEnabled(true);
    EXPECT_FALSE(form->CB1->GetChecked());
    EXPECT_EQ(Table()->GetItemColorText(0), TColor(clWindowText));

    const fs::path saved = dir / "queue.m3u8";
    UnicodeString startedIn;
    TZOLVPlaylistSaveDialog::SetRunner([&](TZOLVPlaylistSaveDialog& d) {
        startedIn = d.InitialDir;
        d.FileName = U(saved);
        d.CheckBoxState = true;
        return true;
    });
    LastPlsDir = U(dir / "lists") + u"/";
    Click(form->B3, TPoint(10, 10));
    EXPECT_EQ(startedIn, U(dir / "lists") + u"/");
    const std::string text = zolv::testing::ReadFileBytes(saved);
    const auto a = text.find("/music/list/0.mp3"), b = text.find("/music/list/1.mp3"),
               c = text.find("/music/list/2.mp3");
    ASSERT_NE(a, std::string::npos) << text;
    // A missing path gives npos, the largest value. A missing b already fails b < c, but a missing
    // c would pass it, so c is checked separately.
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << text;
    EXPECT_EQ(LastPlsDir, U(dir) + u"/");
}

} // namespace
