// The quick search field and the playlist box headless over a playlist of ffmpeg-made tagged
// files: word matching, stepping and wrapping, Escape and clearing, and the box's list.

#include "shared/skins/scene/RUK.Controls.PlaylistExt.h"
#include "shared/skins/scene/tests/PlaylistTestSupport.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/win/WinInput.h"
#include "shared/core/ZOLV.Core.Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace playlisttest;
using scenetest::Surface;

// Records the core messages sent.
class MessageLog : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    // Holds the ids in order of arrival. The Escape test compares the whole list, so a second
    // message of any kind would fail it.
    std::vector<Cardinal> Sent;
    // Only the id is kept. The result is left untouched, so listening does not change what the
    // sender gets back.
    void CoreMessage(Cardinal message, Integer, void*, HRESULT&) override { Sent.push_back(message); }
};

// The tests type into the search field and read the outcome from the active playlist, so field,
// search and playlist cursor are checked together.
class PlaylistSearchTest : public PlaylistViewFixture {
protected:
    void SetUp() override {
        PlaylistViewFixture::SetUp();
        // The expected numbers count on a flat list in the order of AllFiles, where Song n has
        // index n - 1.
        PlaylistCommonSettings()->SetSetting(psbGroupMode, false);
        edit = rtl::New<TRUKSearchEdit>(&owner); // a singleton: layouts only detach it
        edit->PlaceInfo()->SetMargins(TRect(0, 0, 0, 0));
        edit->SetParent(container);
        layout->Resize(TRect(0, 0, 200, 120));
    }
    void TearDown() override {
        // The focus goes while the field and the layout still exist, as the shared controller must
        // not keep a control of a finished test.
        RUKController()->SetFocusedControl(nullptr);
        PlaylistViewFixture::TearDown();
    }
    // The absolute index of the focused entry (-1 for none).
    Integer Cursor() const {
        TZOLVPlaylistStorage* p = PlaylistController()->GetActiveStorage();
        // The cast gives null both when nothing is focused and when the focused object is not an
        // entry, so both read as -1. An active playlist is required.
        auto* entry = dynamic_cast<TZOLVPlaylistItem*>(p->GetFocusedObject());
        return entry ? entry->GetAbsoluteIndex() : -1;
    }
    void Key(Word key) { edit->KeyDown(key, {}); }
    // Destroyed after TearDown has dropped the layout, but before the base fixture's members such
    // as the core.
    TComponent owner{nullptr};
    TRUKSearchEdit* edit = nullptr;
};

// "song 1" has four matches, because the word 1 is also found inside 10, 11 and 12: indexes 0, 9,
// 10 and 11.
TEST_F(PlaylistSearchTest, TypedWordsStepThroughMatchesAndWrapOnce) {
    MakePlaylist(u"Music", AllFiles());
    edit->SetFocused(true);
    ASSERT_TRUE(edit->GetFocused());
    edit->SetText(u"song 1");
    EXPECT_EQ(Cursor(), 0) << "Song 1";
    EXPECT_EQ(edit->LastSearchText(), u"song 1");
    // Song 10, 11, 12, then around to Song 1 again; and back.
    for (Integer expected : {9, 10, 11, 0, 9}) {
        Key(VK_DOWN);
        EXPECT_EQ(Cursor(), expected);
    }
    Key(VK_UP);
    EXPECT_EQ(Cursor(), 0);
    Key(VK_UP);
    EXPECT_EQ(Cursor(), 11) << "backwards past the first match wraps to the last";
    // Entry 9 was visited twice on the way, so a search that added to the selection instead of
    // replacing it would show up here.
    EXPECT_EQ(PlaylistController()->GetActiveStorage()->GetItem(11)->GetSelected(), true);
    EXPECT_EQ(PlaylistController()->GetActiveStorage()->GetItem(9)->GetSelected(), false)
        << "the cursor selects the match only";
}

// Words match in any order and letter case, but one single text has to hold all of them. "t5 band"
// fails although each word occurs somewhere in Song 5's texts.
TEST_F(PlaylistSearchTest, AllWordsMustOccurInOneOfTheTestedTexts) {
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    edit->SetFocused(true);
    struct Case {
        const char16_t* Words;
        Integer Cursor;
    };
    // "t5" is only in the file name, "band" only in the main line ("Band - Song 5").
    for (const Case& c : {Case{u"BAND song 7", 6}, Case{u"7 song", 6}, Case{u"t5 flac", 4},
                          Case{u"t5 band", -1}, Case{u"nothing", -1}}) {
        // No case has entry 2 as its match, so a cursor found at 6 or 4 was moved there by the
        // search and not left over.
        PlaylistController()->SetCursorTo(p->GetItem(2));
        edit->SetText(c.Words);
        EXPECT_EQ(Cursor(), c.Cursor) << rtl::Utf16ToUtf8(c.Words);
        if (c.Cursor < 0) {
            EXPECT_TRUE(p->GetItem(2)->GetSelected()) << "no match: the cursor stays";
        }
    }
}

TEST_F(PlaylistSearchTest, EscapeGivesTheFocusBackAndClearingGoesToThePlayingEntry) {
    TZOLVPlaylistStorage* p = MakePlaylist(u"Music", AllFiles());
    // Entry 7 matches none of the words typed below, so reaching it can only come from clearing
    // the field.
    p->SetPlayingItem(p->GetItem(7));
    ComPtr<MessageLog> log(rtl::New<MessageLog>());
    // Hooked before the field gets the focus, so the check after Escape also proves that focusing,
    // typing and clearing sent nothing.
    ASSERT_EQ(TZOLVCore::Core()->MessageDispatcher()->Hook(log.Get()), S_OK);
    edit->SetFocused(true);
    edit->SetText(u"song 3");
    EXPECT_EQ(Cursor(), 2);
    edit->SetText(u"");
    EXPECT_EQ(Cursor(), 7) << "an empty field goes to the playing entry";
    edit->SetText(u"song 4");
    Key(VK_ESCAPE);
    EXPECT_EQ(log->Sent, std::vector<Cardinal>{RUKMessageSetFocusToPlaylist()});
    // An id of 0 on both sides would satisfy the comparison above without proving anything.
    EXPECT_NE(RUKMessageSetFocusToPlaylist(), 0u);
    // Escape forgets the words as well. Merely losing the focus, tried below, empties the field
    // but keeps them for "search next".
    EXPECT_TRUE(edit->LastSearchText().empty());
    TZOLVCore::Core()->MessageDispatcher()->Unhook(log.Get());

    // "Search next" from elsewhere: the field takes the focus, shows the words again and goes on
    // from the playlist's focused entry.
    edit->SetText(u"song 1");
    EXPECT_EQ(Cursor(), 0);
    edit->SetFocused(false);
    EXPECT_TRUE(edit->Text().empty()) << "losing the focus empties the field";
    PlaylistController()->SetCursorTo(p->GetItem(9));
    // Going forward from entry 9 (Song 10), the next match is Song 11 at index 10. Starting over
    // would have given 0.
    edit->SearchContinue(true);
    EXPECT_TRUE(edit->GetFocused());
    EXPECT_EQ(edit->Text(), u"song 1");
    // All six characters of "song 1" are selected, so further typing replaces them.
    EXPECT_EQ(edit->SelLength(), 6);
    EXPECT_EQ(Cursor(), 10);
}

// Each property is first moved off its starting value, and a link is added, so the checks see a
// real reset.
TEST_F(PlaylistSearchTest, BeforeReadingGivesEverySkinTheSameStart) {
    edit->SetTextAlign(taRightJustify);
    edit->SetColor(clRed);
    edit->Bindings()->LinkAdd(edit, u"Hint", u"Hint");
    edit->BeforeReading();
    EXPECT_EQ(edit->TextAlign(), taLeftJustify);
    EXPECT_EQ(edit->Color(), clBtnFace);
    EXPECT_EQ(edit->SelectionColor(), clHighlight);
    EXPECT_EQ(edit->Bindings()->GetLinkCount(), 0);
    EXPECT_TRUE(edit->Styles().Contains(csSingleton));
}

TEST_F(PlaylistSearchTest, TheBoxListsThePlaylistsAndRepaintsOnRenames) {
    TZOLVPlaylistStorage* a = MakePlaylist(u"Alpha", {});
    TZOLVPlaylistStorage* b = MakePlaylist(u"Beta", {});
    auto* box = rtl::New<TRUKPlaylistBox>(nullptr);
    // Away from the screen's left edge, where the list would be kept on the screen.
    box->PlaceInfo()->SetMargins(TRect(60, 0, 0, 0));
    box->PlaceInfo()->SetAnchors({akLeft, akTop});
    box->PlaceInfo()->SetSize(TSize(120, 18));
    box->SetTextAlign(taCenter);
    box->SetParent(container);
    layout->Resize(TRect(0, 0, 200, 120));
    ASSERT_NE(GetClass(u"TRUKPlaylistBox"), nullptr);

    // Drops the repaints caused by the layout, so that only the rename can satisfy the check.
    host.Invalidated.clear();
    a->SetName(u"First");
    EXPECT_TRUE(host.WasInvalidated(box->BoundsRect())) << "a renamed playlist repaints the box";

    box->CreateDropDownWindow();
    ASSERT_TRUE(box->DropDown() == nullptr) << "made, not open";
    box->MouseDown(mbRight, TShiftState{ssRight}, 5, 5);
    EXPECT_EQ(box->DropDown(), nullptr) << "only the left button opens the list";
    box->MouseDown(mbLeft, TShiftState{ssLeft}, 5, 5);
    TRUKPlaylistBoxDropDownForm* form = box->DropDown();
    ASSERT_NE(form, nullptr);
    // At least 200 pixels wide, centred under a centring box, however narrow the box.
    EXPECT_EQ(form->Width(), 200);
    const TPoint origin = box->ClientToScreen(TPoint(0, 0));
    // A negative left edge would be moved onto the screen and break the next check. The offset is
    // (120 - 200) / 2 = -40, so a box at 60 puts the list at 20.
    ASSERT_GE(origin.X + (box->GetWidth() - 200) / 2, 0);
    EXPECT_EQ(form->Left(), origin.X + (box->GetWidth() - 200) / 2);
    TRUKPlaylistBoxListView* list = form->List();
    ASSERT_EQ(list->Rows.size(), 2u);
    EXPECT_EQ(list->Rows[0].Caption, u"First");
    // MakePlaylist activates what it makes, so the later playlist, at index 1, is the active one.
    EXPECT_EQ(list->Selected, 1) << "the active playlist";
    box->MouseDown(mbLeft, TShiftState{ssLeft}, 5, 5);
    EXPECT_EQ(box->DropDown(), form) << "one list at a time";
    list->OnPick(a);
    EXPECT_EQ(PlaylistController()->GetActiveStorage(), a);
    EXPECT_EQ(box->DropDown(), nullptr) << "picking closes it";
    (void)b;
}

TEST_F(PlaylistSearchTest, TheBoxsEllipsisedNameStaysOffItsArrow) {
    MakePlaylist(u"A playlist with a name far too long for the box", {});
    auto* box = rtl::New<TRUKPlaylistBox>(nullptr);
    box->PlaceInfo()->SetMargins(TRect(0, 0, 0, 0));
    box->PlaceInfo()->SetAnchors({akLeft, akTop});
    box->PlaceInfo()->SetSize(TSize(120, 18));
    box->Font()->SetColor(clWhite);
    box->SetParent(container);
    layout->Resize(TRect(0, 0, 200, 120));
    for (TAlignment align : {taLeftJustify, taCenter}) {
        box->SetTextAlign(align);
        Surface s(120, 18);
        box->Draw(s.DC());
        // Starts as an empty span; each drawn pixel widens it. If nothing is drawn, right stays -1
        // and the assertion below stops the test.
        Integer left = 120, right = -1;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 120; ++x)
                if (s.At(x, y) != 0) left = std::min<Integer>(left, x), right = std::max<Integer>(right, x);
        ASSERT_GE(right, 0) << "the name is drawn";
        // The arrow takes a square as wide as the box is high: 120 - 18 = 102, so the name may
        // reach column 101 at most.
        EXPECT_LT(right, 120 - 18) << "the arrow's square at the right end stays clear";
        if (align == taCenter) {
            // Centring reserves the same 18 pixels on the left, otherwise the long name would be
            // centred in the remaining space and sit off the box's middle.
            EXPECT_GE(left, 18) << "a centred name keeps the middle";
        }
    }
}

} // namespace
