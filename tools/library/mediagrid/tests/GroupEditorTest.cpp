// The grouping combo and the grouping view editor, headless: the drop-down's height, the combo's
// items and selection, and the editor's levels and automatic names.

#include "tools/library/mediagrid/ZOLVLibGroupDialog.h"
#include "tools/library/mediagrid/ZOLVMediaGridUtils.h"

#include "tools/library/mediagrid/tests/GridTestSupport.h"

namespace gridtest {
namespace {

// The expected height is the smaller of count and 8, times the item height, plus 4. Three items of
// 18 give 3 * 18 + 4 = 58; both 8 and 20 items of 20 give 8 * 20 + 4 = 164, and an empty list
// keeps just the 4.
TEST(MediaGridGroupCombo, DropDownHeightIsEightItemsAtMost) {
    struct {
        Integer count, itemHeight, height;
    } const cases[] = {{0, 20, 4}, {1, 20, 24}, {3, 18, 58}, {8, 20, 164}, {20, 20, 164}};
    for (const auto& c : cases)
        EXPECT_EQ(TZOLVMediaGridGroupComboForm::DropDownHeight(c.count, c.itemHeight), c.height) << c.count;
}

// Puts a combo on the shown form, which owns it. The form has to be visible before a test drops
// the list down and clicks in it.
class GroupCombo : public GridFixture {
protected:
    void SetUp() override {
        GridFixture::SetUp();
        combo_ = rtl::New<TZOLVMediaGridGroupCombo>(static_cast<TComponent*>(form_.get()));
        combo_->SetParent(form_.get());
        combo_->SetBounds(10, 10, 200, 40);
        Show();
    }
    TZOLVMediaGridGroupCombo* combo_ = nullptr;
};

TEST_F(GroupCombo, ItemsSelectionAndThePickedItem) {
    // Just the addresses matter: they serve as the data pointers that tell the views apart, and
    // the integers are never read.
    int views[20];
    TVUXBitmap glyph(32, 32);
    for (int i = 0; i < 20; ++i)
        TZOLVMediaGridGroupComboItems::AddItem(combo_->Items(), u"View " + IntToStr(i), &glyph, &views[i]);
    TZOLVMediaGridGroupComboItem* five =
        TZOLVMediaGridGroupComboItems::FindByData(combo_->Items(), &views[5]);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->Caption(), u"View 5");
    EXPECT_EQ(five->Glyph()->Width(), 32) << "copied";
    EXPECT_EQ(TZOLVMediaGridGroupComboItems::FindByData(combo_->Items(), nullptr), nullptr);
    combo_->SetSelected(five);
    // The drop-down: 8 rows of 20 views, the current one selected; a click picks and closes.
    int changes = 0;
    struct TCount {
        int* n;
        void On(TObject*) { ++*n; }
    } count{&changes};
    // Attached after the first selection, so the count of 1 below comes from the click alone.
    combo_->OnChange = TNotifyEvent(&count, &TCount::On);
    ASSERT_TRUE(combo_->DropDown());
    auto* form = dynamic_cast<TZOLVMediaGridGroupComboForm*>(combo_->DropDownWindow());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Height(), 8 * form->List()->OptionsContent()->ItemHeight() + 4);
    // Two levels of data pointers: a row of the list points to its combo item, and the combo item
    // points to the view.
    EXPECT_EQ(form->List()->GetSelected()->Data, five);
    TVUXListView* list = form->List();
    // Row 6 is "View 6", as the views were added in order, and it lies within the eight rows
    // shown. The click aims at the middle of the row's height, so it holds for whatever item
    // height the list uses.
    const TRect row = list->Items()->GetItem(6)->GetContentBounds();
    Click(list, 20, (row.Top + row.Bottom) / 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(combo_->Selected()->Data, &views[6]);
    EXPECT_FALSE(combo_->DroppedDown());
    // The glyph square left of the text, the text 5 pixels after it.
    EXPECT_EQ(combo_->GlyphRect().Width(), combo_->GlyphRect().Height());
    EXPECT_EQ(combo_->CaptionRect().Left, combo_->GlyphRect().Right + 5);
    // Deleting the selected item clears the selection.
    combo_->Items()->Delete(combo_->Selected()->Index());
    EXPECT_EQ(combo_->Selected(), nullptr);
}

// Gives the editor five columns from a real table, four of which can be grouping levels. The
// editor is a form of its own without an owner, so the unique_ptr deletes it.
class GroupEditor : public GridFixture {
protected:
    void SetUp() override {
        GridFixture::SetUp();
        table_ = rtl::New<TZOLVMediaGridTable>(static_cast<TComponent*>(form_.get()));
        // Set before the columns are added and before FillAvailable, because the editor lists
        // captions and not field names.
        table_->OnColumnGetCaption = TZOLVMediaGridColumnGetCaptionEvent(this, &GroupEditor::Caption);
        TZOLVMediaGridTableDataSource* ds = table_->DataSource();
        ds->BeginUpdate();
        ds->AddColumn(u"sArtist", &TZOLVMediaGridDataColumn::Create, true, true);
        ds->AddColumn(u"sAlbum", &TZOLVMediaGridDataColumn::Create, true, true);
        ds->AddColumn(u"sDate", &TZOLVMediaGridDataColumn::Create, true, true);
        // The one column here that passes false as its third argument, and the one the tests
        // expect to be missing from the available levels.
        ds->AddColumn(u"dRating", &TZOLVMediaGridDataColumnRating::Create, false, true);
        ds->AddColumn(u"iTrack10", &TZOLVMediaGridDataColumnInteger::Create, true, true);
        ds->EndUpdate();
        editor_.reset(rtl::New<TZOLVLibGroupForm>(static_cast<TComponent*>(nullptr)));
        editor_->FillAvailable(table_->GetColumns());
    }
    void TearDown() override {
        // The editor was filled from the table's columns, so it goes before the base class
        // destroys the form that owns the table.
        editor_.reset();
        GridFixture::TearDown();
    }
    // Captions differ from the field names on purpose: sorted by caption, "Track 10" comes third,
    // while its field iTrack10 would come first by name. The last branch takes every field not
    // listed, here iTrack10.
    void Caption(TObject*, const UnicodeString& field, UnicodeString& caption) {
        caption = field == u"sArtist"   ? u"Artist"
                  : field == u"sAlbum"  ? u"Album"
                  : field == u"sDate"   ? u"Year"
                  : field == u"dRating" ? u"Rating"
                                        : u"Track 10";
    }
    static std::vector<std::u16string> Texts(TVUXListView* list) {
        std::vector<std::u16string> out;
        for (Integer i = 0; i < list->GetCount(); ++i)
            out.push_back(list->Items()->GetItem(i)->GetString(0));
        return out;
    }
    // Selects the row with this text as the sole selected one, so that an include or exclude click
    // moves one level. If no row matches, the selection stays as it was and the test fails later
    // on the lists.
    void Pick(TVUXListView* list, const std::u16string& text) {
        for (Integer i = 0; i < list->GetCount(); ++i)
            if (list->Items()->GetItem(i)->GetString(0) == text) {
                list->SelectNone();
                list->SetFocusedItem(list->Items()->GetItem(i), false);
                list->Select(list->Items()->GetItem(i), true);
            }
    }
    TZOLVMediaGridTable* table_ = nullptr;
    std::unique_ptr<TZOLVLibGroupForm> editor_;
};

TEST_F(GroupEditor, AvailableLevelsAreTheGroupingColumnsSortedByCaption) {
    EXPECT_EQ(Texts(editor_->lvAvailable),
              (std::vector<std::u16string>{u"Album", u"Artist", u"Track 10", u"Year"}))
        << "the rating cannot group";
}

TEST_F(GroupEditor, AViewLoadsWithoutLevelsThatCannotGroupOrAreGone) {
    TZOLVMediaGridGroupView view;
    view.Name = u"Artist - Album";
    // One field per case: sArtist in other letter case is still found, dRating exists but cannot
    // group, sGone has no column, and sAlbum is plain. The name equals the joined captions only
    // once the two unusable fields are dropped.
    view.Fields = {u"SARTIST", u"dRating", u"sGone", u"sAlbum"};
    editor_->Load(&view);
    EXPECT_EQ(Texts(editor_->lvGroup), (std::vector<std::u16string>{u"Artist", u"Album"}));
    EXPECT_EQ(Texts(editor_->lvAvailable), (std::vector<std::u16string>{u"Track 10", u"Year"}));
    EXPECT_TRUE(editor_->AutoNameOn()) << "the name is the joined captions";
    // The automatic name follows the levels.
    Pick(editor_->lvAvailable, u"Year");
    // The handlers are called directly, with no sender, so no click has to be injected and the
    // editor need not be shown.
    editor_->bIncludeClick(nullptr);
    EXPECT_EQ(editor_->edName->Text(), u"Artist - Album - Year");
    Pick(editor_->lvGroup, u"Artist");
    editor_->bExcludeClick(nullptr);
    EXPECT_EQ(editor_->edName->Text(), u"Album - Year");
    // Artist returns to its sorted place before "Track 10", not to the end of the list.
    EXPECT_EQ(Texts(editor_->lvAvailable), (std::vector<std::u16string>{u"Artist", u"Track 10"}));
    // Emptied first, so the fields checked below can only come from Store. It writes field names,
    // so the level shown as "Year" is stored as sDate.
    view.Fields.clear();
    editor_->Store(&view);
    EXPECT_EQ(view.Name, u"Album - Year");
    EXPECT_EQ(view.Fields, (std::vector<std::u16string>{u"sAlbum", u"sDate"}));
}

// The automatic name is off after Load because "My albums" is not the joined captions, which would
// be "Album". Adding a level must then leave the text alone.
TEST_F(GroupEditor, AHandTypedNameStaysWhenLevelsChange) {
    TZOLVMediaGridGroupView view;
    view.Name = u"My albums";
    view.Fields = {u"sAlbum"};
    editor_->Load(&view);
    EXPECT_FALSE(editor_->AutoNameOn());
    Pick(editor_->lvAvailable, u"Artist");
    editor_->bIncludeClick(nullptr);
    EXPECT_EQ(editor_->edName->Text(), u"My albums");
    // The AutoName button: the joined captions, and the name follows from then on.
    editor_->AutoNameClick(nullptr);
    EXPECT_EQ(editor_->edName->Text(), u"Album - Artist");
    EXPECT_TRUE(editor_->AutoNameOn());
    // Typing turns it off again.
    editor_->edName->SetText(u"Typed");
    // Called by hand, so the test does not depend on SetText raising the change event.
    editor_->edNameChange(nullptr);
    EXPECT_FALSE(editor_->AutoNameOn());
}

// Starts from a view with neither name nor levels, where Apply is disabled. Including one level
// supplies both, since the empty name is filled automatically; blanking the name then disables
// Apply again although the level is still there.
TEST_F(GroupEditor, ApplyNeedsANameAndALevel) {
    TZOLVMediaGridGroupView view;
    editor_->Load(&view);
    EXPECT_FALSE(editor_->bApply->Enabled());
    EXPECT_FALSE(editor_->bInclude->Enabled());
    Pick(editor_->lvAvailable, u"Artist");
    // Pick changes the selection from code, so the test asks for the button states to be worked
    // out again before it reads them.
    editor_->UpdateButtonsState();
    EXPECT_TRUE(editor_->bInclude->Enabled());
    editor_->bIncludeClick(nullptr);
    EXPECT_EQ(editor_->edName->Text(), u"Artist") << "an empty name is the automatic one";
    EXPECT_TRUE(editor_->bApply->Enabled());
    editor_->edName->SetText(u"   ");
    editor_->edNameChange(nullptr);
    EXPECT_FALSE(editor_->bApply->Enabled()) << "blanks only";
    EXPECT_EQ(editor_->ClientWidth(), 524);
    EXPECT_EQ(editor_->ClientHeight(), 398);
}

} // namespace
} // namespace gridtest
