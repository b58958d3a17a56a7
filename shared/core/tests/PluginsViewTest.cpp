// The plug-ins table headless: row layout and height, the expand column that exists only when a
// row can expand, the settings button that shows only for checked rows with a dialog, the
// category badges drawn right to left in bit order, and lookups by identifier.

#include "shared/core/ZOLV.Plugins.Viewer.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <cstdint>
#include <memory>

namespace pluginsviewtest {

// The point to click in a rectangle. Integer division drops the half: edges 10 and 33 give 21.
TPoint Middle(const TRect& r) {
    return TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

// Puts one table of 500 by 400 into a headless root window. The root owns the table, so view is a
// plain pointer that nobody here deletes.
class PluginsView : public HeadlessRootTest<BareRoot> {
protected:
    void SetUp() override {
        HeadlessRootTest::SetUp();
        root_->SetBounds(0, 0, 500, 400);
        view = rtl::New<TZOLVPluginTableView>(static_cast<TComponent*>(root_.get()));
        view->SetParent(root_.get());
        view->SetBounds(0, 0, 500, 400);
        Show();
    }
    // Adds a row as the page would. The update bracket holds the layout back until all fields are
    // set. By default a row is ticked, has no dialog and has an empty long description, which
    // means it can't expand.
    TZOLVPluginTableViewItem* Row(const char16_t* id, Byte categories, const char16_t* full = u"",
                                  bool checked = true, bool dialog = false) {
        view->BeginUpdate();
        TZOLVPluginTableViewItem* item = view->Add();
        item->Identifier = id;
        item->SetCategories(categories);
        // The order gives the column numbers: name, author and short description are 0 to 2, and
        // the long description added next is 3.
        for (const char16_t* text : {id, u"Author", u"Short description"})
            item->Add(text);
        item->Add(full);
        item->SetChecked(checked);
        item->HasSettingsDialog = dialog;
        view->EndUpdate();
        return item;
    }
    TZOLVPluginTableView* view = nullptr;
};

TEST_F(PluginsView, RowsAreThreeLinesHighAndTheExpandColumnExistsOnlyWhenARowCanExpand) {
    TZOLVPluginTableViewItem* a = Row(u"a.so", 1);
    TZOLVPluginTableViewItemsViewInfo* info = view->GetItemsViewInfo();
    const Integer L = info->LineHeight;
    ASSERT_GT(L, 0);
    // With a line height of 15, for instance, a row is 3 * 15 + 12 = 57 high.
    EXPECT_EQ(a->GetBounds().Height(), 3 * L + 12);
    EXPECT_EQ(info->ExpandWidth, 0);
    EXPECT_TRUE(acRectIsEmpty(a->GetExpandButtonRect()));
    // The distance from the row's left edge, kept so that the shift caused by the expand column
    // can be measured against it.
    const Integer packageWithout = a->GetPackageRect().Left - a->GetContentBounds().Left;
    EXPECT_EQ(packageWithout, 8 + view->CheckBoxSize().cx + 8);

    // The expand column belongs to the whole list, so adding this row also changes the layout of
    // the first one, whose content moves right by the column's width and a gap of 8.
    TZOLVPluginTableViewItem* b =
        Row(u"b.so", 1, u"A long description that wraps over several lines of the row.");
    EXPECT_GT(info->ExpandWidth, 0);
    EXPECT_EQ(a->GetPackageRect().Left - a->GetContentBounds().Left, packageWithout + info->ExpandWidth + 8)
        << "the package moves right";
    EXPECT_TRUE(acRectIsEmpty(a->GetExpandButtonRect())) << "a row without a description has no button";

    // Expanding adds the description's height; Left and Right fold and unfold the focused row.
    const Integer collapsed = b->GetBounds().Height();
    const TPoint expand = Middle(b->GetExpandButtonRect());
    SendMessageW(view->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(expand.X, expand.Y));
    SendMessageW(view->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(expand.X, expand.Y));
    EXPECT_TRUE(b->Expanded());
    EXPECT_EQ(b->GetBounds().Height(), collapsed + view->MeasureDescription(b));
    // Without this the height check above would also hold for a description measured as nothing.
    EXPECT_GT(view->MeasureDescription(b), 8);
    // The arrow keys act on the focused row, so it has to be focused first.
    view->SetItemIndex(b->GetIndex());
    SendMessageW(view->Handle(), WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_FALSE(b->Expanded());
    EXPECT_EQ(b->GetBounds().Height(), collapsed);
    SendMessageW(view->Handle(), WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_TRUE(b->Expanded());

    // A larger font: three of its lines plus 12.
    view->Font()->SetSize(view->Font()->Size() * 2);
    EXPECT_GT(info->LineHeight, L);
    EXPECT_EQ(a->GetBounds().Height(), 3 * info->LineHeight + 12);
}

TEST_F(PluginsView, TheSettingsButtonShowsOnlyForCheckedRowsWithADialogAndClicksReachTheView) {
    TZOLVPluginTableViewItem* item = Row(u"a.so", 1, u"", true, true);
    TZOLVPluginTableViewItem* plain = Row(u"b.so", 1);
    std::vector<TZOLVPluginTableViewItem*> clicked;
    // The event holds an object together with one of its methods, so a small object is needed to
    // collect the clicks. It has to live as long as clicks are sent.
    struct Sink {
        std::vector<TZOLVPluginTableViewItem*>* out;
        void Click(TObject*, TZOLVPluginTableViewItem* i) { out->push_back(i); }
    } sink{&clicked};
    view->OnButtonClick = TZOLVPluginTableViewButtonClickEvent(&sink, &Sink::Click);
    // Bounds are valid only after this call. The button is 22 wide, 4 in from the row's right edge
    // and 6 below its top; for a row without a dialog the width comes out as 0.
    item->CalculateButtonPosition();
    const TRect button = item->Button()->Bounds;
    EXPECT_EQ(button.Width(), 22);
    EXPECT_EQ(button.Right, item->GetBounds().Right - 4);
    EXPECT_EQ(button.Top, item->GetBounds().Top + 6);
    plain->CalculateButtonPosition();
    EXPECT_EQ(plain->Button()->Bounds.Width(), 0);

    const TPoint p = Middle(button);
    SendMessageW(view->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(p.X, p.Y));
    SendMessageW(view->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.X, p.Y));
    SendMessageW(view->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(p.X, p.Y));
    EXPECT_EQ(clicked, std::vector<TZOLVPluginTableViewItem*>{item});
    // A double click on the row acts as the button.
    const TPoint middle = Middle(item->GetTextRect());
    SendMessageW(view->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(middle.X, middle.Y));
    EXPECT_EQ(clicked.size(), 2u);

    // Unchecked, the button goes (and a double click does nothing).
    item->SetChecked(false);
    EXPECT_FALSE(item->GetHasSettingsDialog());
    EXPECT_EQ(item->Button()->Bounds.Width(), 0);
    SendMessageW(view->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(middle.X, middle.Y));
    EXPECT_EQ(clicked.size(), 2u);
}

TEST_F(PluginsView, BadgesAreDrawnFromTheRightInBitOrder) {
    // The categories are a bit mask: 15 sets bits 0 to 3, 0 sets none, and 4 sets bit 2 alone.
    TZOLVPluginTableViewItem* all = Row(u"all.so", 15);
    TZOLVPluginTableViewItem* none = Row(u"none.so", 0);
    TZOLVPluginTableViewItem* third = Row(u"third.so", 4);
    const TRect row = all->GetContentBounds();
    DibSurface surface(row.Right, row.Height() * 3, RGB(255, 255, 255));
    auto draw = [&](TZOLVPluginTableViewItem* item, Integer top) {
        // A row paints at its own place in the list. The shifted origin moves its top to the
        // wanted height, so the three rows land one below the other on the surface, and the origin
        // is put back for the next one.
        SetViewportOrgEx(surface.dc(), 0, top - item->GetContentBounds().Top, nullptr);
        view->GetPainter()->DrawLine(surface.dc(), item->GetContentBounds(), item->GetIndex());
        SetViewportOrgEx(surface.dc(), 0, 0, nullptr);
    };
    draw(all, 0);
    draw(none, row.Height());
    draw(third, 2 * row.Height());
    // The badge centres, from the right edge: bit 0 (blue), 1 (green), 2 (violet), 3 (orange).
    auto badge = [&](Integer n, Integer top) {
        // Each place is 17 wide with a gap of 2, so places are 19 apart. For n = 2 the right edge
        // is row.Right - 44 and the pixel read is at row.Right - 59, two pixels inside the badge's
        // left edge.
        const Integer right = row.Right - 6 - n * (17 + 2);
        return surface.At(right - 17 + 2, top + row.Height() - 7 - 5);
    };
    // The colours are tested as ranges, so shading within a badge doesn't matter.
    auto blue = [](std::uint32_t c) { return GetBValue(c) > 180 && GetRValue(c) < 120; };
    auto green = [](std::uint32_t c) {
        return GetGValue(c) > 120 && GetRValue(c) < 100 && GetBValue(c) < 120;
    };
    auto violet = [](std::uint32_t c) {
        return GetRValue(c) > 110 && GetBValue(c) > 160 && GetGValue(c) < 110;
    };
    auto orange = [](std::uint32_t c) {
        return GetRValue(c) > 200 && GetGValue(c) < 160 && GetBValue(c) < 80;
    };
    // With no badge image all the pixels would stay white and the colour checks would fail without
    // saying why.
    ASSERT_FALSE(view->GetPainter()->Badges()->GetEmpty());
    EXPECT_TRUE(blue(badge(0, 0)));
    EXPECT_TRUE(green(badge(1, 0)));
    EXPECT_TRUE(violet(badge(2, 0)));
    EXPECT_TRUE(orange(badge(3, 0)));
    EXPECT_EQ(badge(0, row.Height()), RGB(255, 255, 255)) << "no bits, no badges";
    // Places are handed out to set bits only: unset bits leave no gap, so bit 2 is found at place
    // 0 here and at place 2 in the row with all four.
    EXPECT_TRUE(violet(badge(0, 2 * row.Height()))) << "a lone bit 2 takes the first place";
}

TEST_F(PluginsView, IdentifiersCompareExactly) {
    Row(u"foo.dll", 1);
    EXPECT_NE(view->GetItemByID(u"foo.dll"), nullptr);
    // The case differs in one letter and must not match.
    EXPECT_EQ(view->GetItemByID(u"Foo.dll"), nullptr);
}

} // namespace pluginsviewtest
