// The column filter popup, headless: the header's filter button and its two glyphs, the popup
// opened by a press on it, its size limits and sizing strips, Apply disabled with every value
// unchecked, and Apply hiding exactly the rows of the unchecked value.

#include "tools/library/mediagrid/ZOLVMediaGridFilterPopup.h"

#include "platform/win/WinUser.h"
#include "tools/library/mediagrid/tests/GridTestSupport.h"

namespace gridtest {
namespace {

// Paints the glyph onto a white surface and turns the pixels into text, so a failure prints the
// shape itself. The comparison is exact, since a blended edge pixel would show as a question mark.
TEST(MediaGridFilterGlyph, BlackWhenActiveSilverOtherwise) {
    for (const bool active : {false, true}) {
        DibSurface s(14, 14, 0xFFFFFF);
        MediaGridDrawFilterGlyph(s.dc(), TRect(0, 0, 14, 14), active);
        const std::uint32_t ink = active ? RGB(0, 0, 0) : RGB(192, 192, 192);
        // The 10 x 10 square starts at (2, 2): bars on rows 1..3 narrowing by a pixel a side.
        std::string picture;
        // A 10 pixel square centred in a 14 pixel button leaves a margin of 2, hence the range 2
        // to 11. The widest bar covers columns 2 to 7 of the square, and the stem its columns 4
        // and 5.
        for (int y = 2; y < 12; ++y) {
            for (int x = 2; x < 12; ++x)
                picture += s.At(x, y) == ink ? '#' : s.At(x, y) == RGB(0xFF, 0xFF, 0xFF) ? '.' : '?';
            picture += '\n';
        }
        EXPECT_EQ(picture, "..........\n"
                           "..######..\n"
                           "...####...\n"
                           "....##....\n"
                           "....##....\n"
                           "....##....\n"
                           "....##....\n"
                           "....##....\n"
                           "..........\n"
                           "..........\n")
            << (active ? "active" : "inactive");
    }
}

// Gives each test a shown table of three rows in which the columns used here have two values each:
// artists Blue and Red, albums X and Y, marks 2 and 4.
class FilterPopup : public GridFixture {
protected:
    void SetUp() override {
        GridFixture::SetUp();
        table_ = MakeTable();
        Load(table_, {{u"/1", u"Red", u"a", u"X", 1, 1, 4, 1},
                      {u"/2", u"Blue", u"b", u"Y", 1, 1, 4, 2},
                      {u"/3", u"Red", u"c", u"Y", 1, 1, 2, 3}});
        Show();
        bar_ = static_cast<TZOLVMediaGridTableColumnBarViewInfo*>(table_->ColumnsViewInfo());
    }
    TZOLVMediaGridTableColumnViewInfo* Part(const char16_t* field) {
        TVUXListViewColumnViewInfo* part = nullptr;
        // EXPECT and not ASSERT, because an ASSERT macro returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(bar_->FindColumnViewInfo(table_->FindTableColumn(field)->Index(), part));
        return static_cast<TZOLVMediaGridTableColumnViewInfo*>(part);
    }
    // The button's glyph colour as painted in the header: row 1 of the square, in the middle.
    std::uint32_t GlyphColour(const char16_t* field) {
        // Paints the table afresh on each call, so the colour is that of the filter's present
        // state and not of an earlier picture.
        DibSurface s(table_->Width(), table_->Height(), 0);
        table_->PaintTo(s.dc(), 0, 0);
        const TRect b = Part(field)->FilterButtonRect;
        // The offset (7, 3) lies on the glyph's widest bar: less the margin of 2 it is column 5 of
        // row 1 in the 10 pixel square.
        return s.At(b.Left + 7, b.Top + 3);
    }
    TZOLVMediaGridTable* table_ = nullptr;
    TZOLVMediaGridTableColumnBarViewInfo* bar_ = nullptr;
};

TEST_F(FilterPopup, HeaderButtonSitsTopRightOfFilteringColumnsOnly) {
    TZOLVMediaGridTableColumnViewInfo* artist = Part(u"sArtist");
    const TRect content = acRectInflate(artist->Bounds, -2);
    EXPECT_EQ(artist->FilterButtonRect,
              TRect(content.Right - 14, content.Top, content.Right, content.Top + 14));
    // The text may reach two pixels into the button, which is just the glyph's blank margin, so it
    // does not touch the drawn part.
    EXPECT_LE(artist->TextRect.Right, artist->FilterButtonRect.Left + 2);
    EXPECT_TRUE(Part(u"iSize")->FilterButtonRect.IsEmpty()) << "a column that cannot filter";
    TVUXListViewHitTestInfo info;
    bar_->GetHitTest(TPoint(artist->FilterButtonRect.Left + 3, artist->FilterButtonRect.Top + 3), info);
    EXPECT_EQ(info.HitKind, lvhtColumnFilterButton);
    EXPECT_EQ(bar_->CalculateCursor(artist->FilterButtonRect.Left + 3, artist->FilterButtonRect.Top + 3),
              crHandPoint);
}

TEST_F(FilterPopup, UncheckingAValueAndApplyHidesItsRowsAndTurnsTheButtonBlack) {
    EXPECT_EQ(GlyphColour(u"sArtist"), RGB(192, 192, 192));
    TZOLVMediaGridTableColumnViewInfo* artist = Part(u"sArtist");
    // Every popup check below starts from this real press on the header, so the hit test and the
    // opening are covered as well.
    Click(table_, artist->FilterButtonRect.Left + 5, artist->FilterButtonRect.Top + 5);
    TZOLVMediaGridDataFilterPopup* popup = bar_->Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->IsPopupVisible());
    // The popup stands under its column: left edges aligned, its top one pixel below the header.
    // The comparison is in screen coordinates, as the popup is a window of its own.
    EXPECT_EQ(popup->Left(), table_->ClientToScreen(artist->Bounds.TopLeft()).X);
    EXPECT_EQ(popup->Top(), table_->ClientToScreen(TPoint(0, artist->Bounds.Bottom)).Y + 1);
    TVUXListView* list = popup->List();
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->Items()->GetItem(0)->GetString(0), u"Blue");
    EXPECT_EQ(popup->ApplyButton()->Caption(), u"Apply");
    EXPECT_EQ(popup->CancelButton()->Caption(), u"Cancel");
    // A click on the row (not its check box) toggles it; Cancel changes nothing.
    const TRect row = list->Items()->GetItem(1)->GetContentBounds();
    Click(list, row.Right - 10, (row.Top + row.Bottom) / 2);
    EXPECT_FALSE(list->Items()->GetItem(1)->Checked());
    // Cancel must drop the change made just above. The values' own flags stay as they were, so the
    // second opening shows Red checked again.
    popup->CancelClick(nullptr);
    EXPECT_EQ(table_->GetCount(), 3);
    // Again: uncheck "Red", Apply.
    Click(table_, artist->FilterButtonRect.Left + 5, artist->FilterButtonRect.Top + 5);
    // The list taken at the first opening is used again here, which relies on the bar keeping one
    // popup and filling it anew.
    EXPECT_TRUE(list->Items()->GetItem(1)->Checked()) << "the values' flags, not the last popup";
    list->Items()->GetItem(1)->SetChecked(false);
    popup->ApplyClick(nullptr);
    EXPECT_FALSE(popup->IsPopupVisible());
    // Rows 1 and 3 have the artist Red, so the second row alone remains.
    EXPECT_EQ(Files(table_), (std::vector<std::u16string>{u"/2"}));
    EXPECT_EQ(GlyphColour(u"sArtist"), RGB(0, 0, 0));
    // The filter belongs to one column, so the album's button has to stay silver.
    EXPECT_EQ(GlyphColour(u"sAlbum"), RGB(192, 192, 192));
}

TEST_F(FilterPopup, ApplyIsDisabledWithEveryValueUnchecked) {
    bar_->ShowPopup(Part(u"sAlbum"));
    TZOLVMediaGridDataFilterPopup* popup = bar_->Popup();
    TVUXListView* list = popup->List();
    EXPECT_TRUE(popup->ApplyButton()->Enabled());
    list->Items()->GetItem(0)->SetChecked(false);
    // Messages are pumped after each change of a check, before the button's state is read.
    Pump();
    EXPECT_TRUE(popup->ApplyButton()->Enabled());
    // With both values unchecked a filter would hold no value and hide the whole table, so Apply
    // has to wait until one is checked again.
    list->Items()->GetItem(1)->SetChecked(false);
    Pump();
    EXPECT_FALSE(popup->ApplyButton()->Enabled());
    list->Items()->GetItem(1)->SetChecked(true);
    Pump();
    EXPECT_TRUE(popup->ApplyButton()->Enabled());
}

TEST_F(FilterPopup, SizeLimitsLayoutAndSizingStrips) {
    bar_->ShowPopup(Part(u"sAlbum"));
    TZOLVMediaGridDataFilterPopup* popup = bar_->Popup();
    EXPECT_EQ(popup->Width(), 200);
    EXPECT_EQ(popup->Height(), 200);
    EXPECT_EQ(popup->Constraints()->MinWidth(), 138);
    // The limits follow from the layout checked below. The width is two buttons of 65 with a gap
    // of 4 each, 2 * 69 = 138. The list loses 4 pixels above and 28 below, so at a client height
    // of 112 it keeps 80, four rows of 20.
    EXPECT_EQ(popup->Constraints()->MinHeight(), 4 * 20 + 32);
    popup->SetBounds(popup->Left(), popup->Top(), 50, 50);
    EXPECT_EQ(popup->Width(), 138);
    EXPECT_EQ(popup->Height(), 112);
    popup->SetBounds(popup->Left(), popup->Top(), 300, 250);
    const Integer w = popup->ClientWidth(), h = popup->ClientHeight();
    EXPECT_EQ(popup->List()->BoundsRect(), TRect(4, 4, w - 4, h - 28));
    EXPECT_EQ(popup->CancelButton()->BoundsRect(), TRect(w - 69, h - 24, w - 4, h - 4));
    EXPECT_EQ(popup->ApplyButton()->BoundsRect(), TRect(w - 138, h - 24, w - 73, h - 4));
    EXPECT_EQ(popup->SizingHitTest(TPoint(w - 1, h - 1)), HTBOTTOMRIGHT);
    // The strips are 4 pixels wide: w - 4 is the first column that sizes, and w - 5 still belongs
    // to the content and gives 0.
    EXPECT_EQ(popup->SizingHitTest(TPoint(w - 4, 50)), HTRIGHT);
    EXPECT_EQ(popup->SizingHitTest(TPoint(50, h - 2)), HTBOTTOM);
    EXPECT_EQ(popup->SizingHitTest(TPoint(w - 5, h - 5)), 0);
    // The hit test the window manager-less core asks.
    const TPoint corner = popup->ClientToScreen(TPoint(w - 2, h - 2));
    // WM_NCHITTEST carries screen coordinates packed into one number, hence the conversion above.
    // The WORD casts keep each coordinate to its own 16 bits, so a negative one cannot spill into
    // the other half.
    EXPECT_EQ(SendMessageW(popup->Handle(), WM_NCHITTEST, 0, MAKELPARAM(WORD(corner.X), WORD(corner.Y))),
              HTBOTTOMRIGHT);
}

TEST_F(FilterPopup, MarkColumnListsStars) {
    bar_->ShowPopup(Part(u"iMark"));
    TZOLVMediaGridDataFilterPopup* popup = bar_->Popup();
    TVUXListView* list = popup->List();
    ASSERT_EQ(list->GetCount(), 2);
    // The list is painted into a memory bitmap and its pixels are counted, since the stars have no
    // text to compare.
    DibSurface s(list->Width(), list->Height(), 0);
    list->PaintTo(s.dc(), 0, 0);
    int gold = 0;
    for (int y = 0; y < list->Height(); ++y)
        for (int x = 0; x < list->Width(); ++x)
            gold += s.At(x, y) == RGB(0xF5, 0xB4, 0x1C);
    // The marks 2 and 4 give six stars. Pixels of the exact gold alone count, without blended
    // edges, so 20 a star is a low bar that two or three stars are unlikely to reach.
    EXPECT_GT(gold, 6 * 20) << "six full stars (marks 2 and 4) drawn in the list";
}

} // namespace
} // namespace gridtest
