/*
 * Shows the plug-ins as rows with a check box, an expand button, a package picture, three lines of
 * text, category badges and an optional settings button. The items layout sets the column
 * positions shared by all rows, and the table layout stacks the rows and adds the measured
 * description to expanded ones. Painter and mouse handling take their rectangles from the same
 * item methods, so what is drawn is what can be hit. A button's bounds must be calculated before
 * the text rectangle is read, because the text ends where the button starts. A click travels from
 * the button through its item to the view's OnButtonClick.
 */
#include "shared/core/ZOLV.Plugins.Viewer.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Resources.h"
#include "runtime/controls/VUX.Graphics.h"
#include "shared/core/ZOLV.UI.FontScope.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVPluginTableButtonSubControl)
ZOLV_CLASS_IMPL(TZOLVPluginTableViewItem)
ZOLV_CLASS_IMPL(TZOLVPluginTableViewItemsViewInfo)
ZOLV_CLASS_IMPL(TZOLVPluginTableViewTableViewInfo)
ZOLV_CLASS_IMPL(TZOLVPluginTableViewNavigator)
ZOLV_CLASS_IMPL(TZOLVPluginTableViewPainter)
ZOLV_CLASS_IMPL(TZOLVPluginTableView)

namespace {

constexpr Integer kSettingsButtonSize = 22;
constexpr Integer kExpandButtonWidth = 11;
// DT_NOPREFIX keeps an ampersand in a plug-in's name from turning into an underline.
constexpr UINT kOneLine = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
// Used both to measure and to draw the description. The two must agree, or the text would not fit
// the height reserved for it.
constexpr UINT kWrapped = DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX;

// A memory DC for measuring text.
class TZOLVPluginsMeasureDC {
public:
    // A memory DC made from a null DC matches the screen, and measuring text needs no bitmap in
    // it.
    TZOLVPluginsMeasureDC() : dc_(CreateCompatibleDC(nullptr)) {}
    ~TZOLVPluginsMeasureDC() { DeleteDC(dc_); }
    TZOLVPluginsMeasureDC(const TZOLVPluginsMeasureDC&) = delete;
    TZOLVPluginsMeasureDC& operator=(const TZOLVPluginsMeasureDC&) = delete;
    HDC Get() const { return dc_; }

private:
    HDC dc_;
};

void PluginsDrawText(HDC dc, const UnicodeString& text, const TRect& r, UINT flags) {
    // DrawTextW takes a writable rectangle, so it gets a copy.
    RECT rc = ToRECT(r);
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(text.c_str()), int(text.size()), &rc, flags);
}

} // namespace

// --- Settings button -----------------------------------------------------------------------------

TZOLVPluginTableButtonSubControl::TZOLVPluginTableButtonSubControl(TZOLVPluginTableViewItem* item)
    : TVUXButtonSubControl(static_cast<IVUXButtonOwner*>(item)), item_(item) {}

void TZOLVPluginTableButtonSubControl::DrawBackground(HDC dc, const TRect& r) {
    // An idle button shows only its picture; the frame appears when it is active or pressed.
    if (Flags.Contains(bsfActive) || Flags.Contains(bsfPressed)) TVUXButtonSubControl::DrawBackground(dc, r);
}

void TZOLVPluginTableButtonSubControl::DrawContent(HDC dc) {
    TVUXSkinImage* picture = item_->View()->SettingsPicture();
    if (picture->GetEmpty() || acRectIsEmpty(Bounds)) return;
    const TSize s = picture->GetFrameSize();
    // Centres the picture at its own size: one 16 pixels wide in a button of 22 starts 3 pixels
    // in.
    const TRect r(Bounds.Left + (Bounds.Width() - s.cx) / 2, Bounds.Top + (Bounds.Height() - s.cy) / 2, 0, 0);
    picture->Draw(dc, TRect(r.Left, r.Top, r.Left + s.cx, r.Top + s.cy), 0, Byte(255));
}

void TZOLVPluginTableButtonSubControl::DoClick() {
    item_->DoButtonClick();
}

// --- Item ----------------------------------------------------------------------------------------

TZOLVPluginTableViewItem::TZOLVPluginTableViewItem(TVUXListViewModel* listView)
    : TVUXListViewStringItem(listView), button_(std::make_unique<TZOLVPluginTableButtonSubControl>(this)) {}

TZOLVPluginTableViewItem::~TZOLVPluginTableViewItem() {
    // Released while the item is still whole, because the button keeps pointers back to it.
    button_.reset();
}

TZOLVPluginTableView* TZOLVPluginTableViewItem::View() const {
    // The casts are unchecked, so these items may live only in a TZOLVPluginTableView.
    return static_cast<TZOLVPluginTableView*>(static_cast<TVUXCustomListView*>(ListView()));
}

void TZOLVPluginTableViewItem::SetCategories(Byte value) {
    // An unchanged value returns early, which spares a full refresh when many rows are filled in.
    if (value == categories_) return;
    categories_ = value;
    View()->FullRefresh();
}

void TZOLVPluginTableViewItem::SetExpanded(bool value) {
    if (value == expanded_) return;
    expanded_ = value;
    // Expanding changes the row's height, so the content is marked as changed before the refresh.
    View()->Changed({lvsContent});
    View()->FullRefresh();
}

void TZOLVPluginTableViewItem::SetStateIndex(Integer value) {
    if (value == stateIndex_) return;
    stateIndex_ = value;
    View()->FullRefresh();
}

TRect TZOLVPluginTableViewItem::GetExpandButtonRect() const {
    TZOLVPluginTableViewItemsViewInfo* info = View()->GetItemsViewInfo();
    // An empty rectangle means no button: the painter skips it and no point hits it.
    if (!CanExpand() || info->ExpandWidth == 0) return TRect();
    // The width is passed as the height too, so the button is a square of 11 pixels.
    return info->ColumnRect(GetContentBounds(), info->ExpandLeft, info->ExpandWidth, info->ExpandWidth);
}

TRect TZOLVPluginTableViewItem::GetPackageRect() const {
    TZOLVPluginTableViewItemsViewInfo* info = View()->GetItemsViewInfo();
    return info->ColumnRect(GetContentBounds(), info->PackageLeft, info->PackageWidth, info->PackageWidth);
}

TRect TZOLVPluginTableViewItem::GetTextRect() const {
    TRect r = GetContentBounds();
    r.Left += View()->GetItemsViewInfo()->TextLeft;
    // The text stops at the button, so CalculateButtonPosition must have run for this row. A
    // hidden button has empty bounds, and then the text runs to 4 pixels before the row's edge.
    r.Right = button_->Bounds.Left;
    if (acRectIsEmpty(button_->Bounds)) r.Right = GetContentBounds().Right - 4;
    return r;
}

void TZOLVPluginTableViewItem::CalculateButtonPosition() {
    const TRect b = GetContentBounds();
    // In a row 400 pixels wide with its top at 0, the button spans 374 to 396 across and 6 to 28
    // down.
    TRect r(b.Right - kSettingsButtonSize - 4, b.Top + 6, b.Right - 4, b.Top + 6 + kSettingsButtonSize);
    const bool shown = GetHasSettingsDialog();
    // Zero width is how a button is hidden: the picture and the text rectangle both check for
    // empty bounds.
    if (!shown) r.Left = r.Right;
    button_->Calculate(r, shown && View()->Enabled());
}

void TZOLVPluginTableViewItem::DoButtonClick() {
    if (GetHasSettingsDialog()) View()->DoButtonClick(this);
}

void TZOLVPluginTableViewItem::InvalidateRect(const TRect& r) {
    View()->InvalidateRect(r);
}

void TZOLVPluginTableViewItem::Update() {
    View()->Update();
}

TFont* TZOLVPluginTableViewItem::ButtonOwnerGetFont() {
    return View()->Font();
}

TVUXStyleButton* TZOLVPluginTableViewItem::ButtonOwnerGetStyle() {
    return View()->StyleButton();
}

void TZOLVPluginTableViewItem::FullRefresh() {
    View()->FullRefresh();
}

// --- Items layout --------------------------------------------------------------------------------

TZOLVPluginTableViewItemsViewInfo::TZOLVPluginTableViewItemsViewInfo(TZOLVPluginTableView* view)
    : TVUXListViewItemsViewInfo(view), view_(view) {}

// Places the columns from left to right, starting at 8 and with a gap of 8 after each. A column of
// zero width takes neither space nor gap. With a check box of 16, no expand button and a package
// of 32, the lefts are 8, 32 and 32, and the text starts at 72.
void TZOLVPluginTableViewItemsViewInfo::Calculate() {
    TVUXListViewItemsViewInfo::Calculate();
    Integer x = 8;
    auto column = [&x](Integer& left, Integer width) {
        left = x;
        if (width > 0) x += width + 8;
    };
    CheckBoxWidth = view_->OptionsView()->CheckBoxes() ? view_->CheckBoxSize().cx : 0;
    column(CheckBoxLeft, CheckBoxWidth);
    // One row that can expand opens this column for the whole list, which keeps the rows aligned.
    ExpandWidth = view_->AnyCanExpand() ? kExpandButtonWidth : 0;
    column(ExpandLeft, ExpandWidth);
    column(PackageLeft, PackageWidth);
    TextLeft = x;
}

TRect TZOLVPluginTableViewItemsViewInfo::ColumnRect(const TRect& rowRect, Integer left, Integer width,
                                                    Integer height) const {
    // Centred in the primary height and not in the whole row, so the pictures stay in place when
    // the row expands. With a primary height of 60, a box of 11 starts 24 below the row's top.
    const Integer top = rowRect.Top + (PrimaryHeight() - height) / 2;
    return TRect(rowRect.Left + left, top, rowRect.Left + left + width, top + height);
}

TRect TZOLVPluginTableViewItemsViewInfo::GetCheckBoxRect(const TRect& rowRect) const {
    // Without check boxes the rectangle is empty, and no point falls on it.
    if (CheckBoxWidth == 0) return TRect();
    const TSize s = view_->CheckBoxSize();
    return ColumnRect(rowRect, CheckBoxLeft, s.cx, s.cy);
}

// --- Table ---------------------------------------------------------------------------------------

TZOLVPluginTableViewTableViewInfo::TZOLVPluginTableViewTableViewInfo(TZOLVPluginTableView* view)
    : TVUXListViewTableViewInfo(view), view_(view) {}

Integer TZOLVPluginTableViewTableViewInfo::GetDefaultItemHeight() const {
    return view_->GetItemsViewInfo()->PrimaryHeight();
}

Integer TZOLVPluginTableViewTableViewInfo::DoMeasureItemHeight(TVUXListViewItem* item,
                                                               Integer defaultHeight) {
    auto* row = static_cast<TZOLVPluginTableViewItem*>(item);
    Integer h = TVUXListViewTableViewInfo::DoMeasureItemHeight(item, defaultHeight);
    // The description adds height only while the row is expanded and has something to show, so an
    // expanded flag on a plain row has no effect here.
    if (row->Expanded() && row->CanExpand()) h += view_->MeasureDescription(row);
    return h;
}

// Stacks the rows from 0 without gaps: heights of 60 and 100 give tops of 0 and 60, and the next
// row would start at 160.
void TZOLVPluginTableViewTableViewInfo::CalculateItemBounds() {
    Integer top = 0;
    const Integer def = GetDefaultItemHeight();
    TVUXListViewItems* items = view_->Items();
    for (Integer i = 0; i < items->Count(); ++i) {
        TVUXListViewItem* item = items->GetItem(i);
        item->Top = top;
        // Cleared before measuring, so the height of the previous layout cannot enter the new one.
        item->Height = 0;
        item->Height = DoMeasureItemHeight(item, def) + item->GetHeaderHeight() + item->GetFooterHeight();
        top += item->Height;
    }
}

void TZOLVPluginTableViewTableViewInfo::CalculateContentRect() {
    TVUXListViewItem* last = view_->Items()->Last();
    // The last row's bottom is the height of the content, so CalculateItemBounds has to run first.
    // An empty list gives 0.
    ContentRect = TRect(0, 0, RowsArea.Width(), last ? last->Top + last->Height : 0);
}

TZOLVPluginTableViewItem* TZOLVPluginTableViewTableViewInfo::ItemAt(Integer X, Integer Y) const {
    const Integer index = ItemIndexAtPoint(X, Y);
    // A point on no row gives null, which the callers check before they use the item.
    return index >= 0 ? view_->GetItem(index) : nullptr;
}

// Brings each row's button to its current position and then passes it to the call. All buttons get
// the event and not just the one under the mouse, so one that the mouse has left can reset its
// state.
template <class F> void TZOLVPluginTableViewTableViewInfo::ToButtons(F&& call) {
    for (Integer i = 0; i < view_->GetCount(); ++i) {
        TZOLVPluginTableViewItem* item = view_->GetItem(i);
        item->CalculateButtonPosition();
        call(item->Button());
    }
}

void TZOLVPluginTableViewTableViewInfo::MouseDown(TMouseButton button, TShiftState shift, Integer X,
                                                  Integer Y) {
    TZOLVPluginTableViewItem* item = ItemAt(X, Y);
    // A left press on the expand button toggles the row and leaves the selection alone.
    if (button == mbLeft && item && item->GetExpandButtonRect().Contains(TPoint(X, Y))) {
        item->ToggleExpanded();
    } else if (!(item && item->GetHasSettingsDialog() && item->Button()->Bounds.Contains(TPoint(X, Y)))) {
        // A press on the settings button is the button's, not a row selection.
        TVUXListViewTableViewInfo::MouseDown(button, shift, X, Y);
    }
    // Comes last, because toggling a row above may have moved the buttons; ToButtons places them
    // again.
    ToButtons([&](TZOLVPluginTableButtonSubControl* b) { b->MouseDown(button, TPoint(X, Y)); });
}

void TZOLVPluginTableViewTableViewInfo::MouseMove(TShiftState shift, Integer X, Integer Y) {
    TVUXListViewTableViewInfo::MouseMove(shift, X, Y);
    ToButtons([&](TZOLVPluginTableButtonSubControl* b) { b->MouseMove(TPoint(X, Y)); });
}

void TZOLVPluginTableViewTableViewInfo::MouseUp(TMouseButton button, TShiftState shift, Integer X,
                                                Integer Y) {
    TVUXListViewTableViewInfo::MouseUp(button, shift, X, Y);
    // A click handler may change the rows: the buttons are walked from a copy of the list.
    std::vector<TZOLVPluginTableButtonSubControl*> buttons;
    ToButtons([&](TZOLVPluginTableButtonSubControl* b) { buttons.push_back(b); });
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // The stored pointer is only compared here, not followed, because an earlier click may
        // have destroyed the button. The walk ends at the first row that is gone or now owns
        // another button.
        if (i >= std::size_t(view_->GetCount()) || view_->GetItem(Integer(i))->Button() != buttons[i]) break;
        buttons[i]->MouseUp(button, TPoint(X, Y));
    }
}

void TZOLVPluginTableViewTableViewInfo::MouseLeave() {
    TVUXListViewTableViewInfo::MouseLeave();
    // The point lies outside the buttons, so a highlighted one goes back to idle.
    ToButtons([](TZOLVPluginTableButtonSubControl* b) { b->MouseMove(TPoint(-1, -1)); });
}

TCursor TZOLVPluginTableViewTableViewInfo::CalculateCursor(Integer X, Integer Y) {
    if (TZOLVPluginTableViewItem* item = ItemAt(X, Y)) {
        const TPoint p(X, Y);
        // The hand appears over the same two areas that MouseDown treats as buttons.
        if (item->GetExpandButtonRect().Contains(p)) return crHandPoint;
        if (item->GetHasSettingsDialog() && item->Button()->Bounds.Contains(p)) return crHandPoint;
    }
    return TVUXListViewTableViewInfo::CalculateCursor(X, Y);
}

void TZOLVPluginTableViewTableViewInfo::DoMouseDoubleClick(Integer X, Integer Y,
                                                           const TVUXListViewHitTestInfo& info) {
    TZOLVPluginTableViewItem* item = ItemAt(X, Y);
    // A double click on a row opens its settings, except on the expand button and the check box,
    // where two quick clicks are meant as two toggles.
    if (item && item->GetHasSettingsDialog() && !item->GetExpandButtonRect().Contains(TPoint(X, Y)) &&
        !item->GetCheckBoxRect().Contains(TPoint(X, Y))) {
        item->DoButtonClick();
        return;
    }
    TVUXListViewTableViewInfo::DoMouseDoubleClick(X, Y, info);
}

// --- Navigation ----------------------------------------------------------------------------------

TZOLVPluginTableViewNavigator::TZOLVPluginTableViewNavigator(TZOLVPluginTableView* view)
    : TVUXListViewNavigation(view), view_(view) {}

void TZOLVPluginTableViewNavigator::KeyDown(Word key, TShiftState shift) {
    auto* item = static_cast<TZOLVPluginTableViewItem*>(view_->FocusedItem());
    // Right expands the focused row and Left collapses it. Both keys stop here; without a focused
    // row they go on to the base class.
    if (item && (key == VK_LEFT || key == VK_RIGHT)) {
        item->SetExpanded(key == VK_RIGHT);
        return;
    }
    TVUXListViewNavigation::KeyDown(key, shift);
}

// --- Painter -------------------------------------------------------------------------------------

TZOLVPluginTableViewPainter::TZOLVPluginTableViewPainter(TZOLVPluginTableView* view)
    : TVUXListViewPainter(view), view_(view) {
    const HINSTANCE module = HInstance();
    // If the resource is missing the image stays empty, and DrawLine leaves that step out.
    if (package_.LoadFromBitmapResource(module, u"PLUGINSVIEW_PACKAGE")) {
        package_.SetLayout(mbslVertical);
        // Frame 0 is the package itself; frames 1 and 2 are overlays picked by the item's
        // StateIndex.
        package_.SetFrameCount(3);
    }
    if (badges_.LoadFromBitmapResource(module, u"PLUGINSVIEW_CATEGORIES")) {
        badges_.SetLayout(mbslVertical);
        // One frame for each category bit, so the bit number is also the frame number.
        badges_.SetFrameCount(ZOLV_PLUGIN_CATEGORY_BITS);
    }
}

void TZOLVPluginTableViewPainter::DrawLine(HDC dc, const TRect& r, Integer row) {
    TZOLVPluginTableViewItem* item = view_->GetItem(row);
    if (!item) return;
    TZOLVPluginTableViewItemsViewInfo* info = view_->GetItemsViewInfo();
    const bool checked = item->Checked();
    // Has to come before the drawing, since the button, and later the text rectangle, depend on
    // these bounds.
    item->CalculateButtonPosition();
    // 1. The settings button, with the view's font.
    if (item->GetHasSettingsDialog()) item->Button()->Draw(dc);
    // 2. The check box.
    DrawCheckBox(dc, item->GetCheckBoxRect(), checked, view_->Enabled());
    // 3. The expand button.
    const TRect expand = item->GetExpandButtonRect();
    if (!acRectIsEmpty(expand))
        acDrawExpandButton(dc, expand, view_->StyleTable()->GetColor(0), TColor(RGB(64, 64, 64)),
                           item->Expanded());
    // 4. The package, the state's overlay over it.
    if (!package_.GetEmpty()) {
        const TRect p = item->GetPackageRect();
        package_.Draw(dc, p, 0, checked, Byte(255));
        // State 0 means no overlay. With three frames, 1 and 2 are drawn, and a larger index is
        // ignored instead of reading past the image.
        if (item->StateIndex() > 0 && item->StateIndex() < package_.FrameCount())
            package_.Draw(dc, p, item->StateIndex(), true, Byte(255));
    }
    // 5. The category badges, from the right edge leftwards in bit order.
    if (!badges_.GetEmpty()) {
        const TSize s = badges_.GetFrameSize();
        // Tied to the row's bottom, so the badges move down when the row expands. With a right
        // edge of 400 and badges 16 wide, the first spans 378 to 394 and the next 360 to 376.
        TRect b(r.Right - 6 - s.cx, r.Bottom - 7 - s.cy, r.Right - 6, r.Bottom - 7);
        for (Integer bit = 0; bit < ZOLV_PLUGIN_CATEGORY_BITS; ++bit) {
            // A bit that is not set leaves no gap, because the rectangle moves only after a badge
            // is drawn.
            if (!(item->Categories() & (1 << bit))) continue;
            badges_.Draw(dc, b, bit, checked, Byte(255));
            b = acRectOffset(b, -(s.cx + 2), 0);
        }
    }
    // 6. The texts: black when checked, grey otherwise.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, checked ? RGB(0, 0, 0) : RGB(128, 128, 128));
    const TRect text = item->GetTextRect();
    const Integer L = info->LineHeight;
    // The first of three stacked lines: with a line height of 15 they start 6, 21 and 36 below the
    // row's top.
    TRect line(text.Left, r.Top + 6, text.Right, r.Top + 6 + L);
    {
        // The inner block ends the bold font's scope before the regular font is selected.
        TZOLVFontScope bold(dc, view_->CreateCellFont(TFontStyles{fsBold}), true);
        PluginsDrawText(dc, item->GetString(0), line, kOneLine);
    }
    TZOLVFontScope regular(dc, view_->Font()->Handle(), false);
    for (Integer i = 1; i <= 2; ++i) {
        line = acRectOffset(line, 0, L);
        PluginsDrawText(dc, item->GetString(i), line, kOneLine);
    }
    // Takes what is left of the row under the third line, which is the space MeasureDescription
    // added. In a collapsed row the text is not drawn.
    const TRect description(text.Left, line.Bottom + 6, text.Right, r.Bottom);
    if (item->Expanded() && !acRectIsEmpty(description))
        PluginsDrawText(dc, item->GetString(3), description, kWrapped);
}

// --- View ----------------------------------------------------------------------------------------

TZOLVPluginTableView::TZOLVPluginTableView(TComponent* owner) : TVUXCustomListView(owner) {
    // Makes the list create its rows as TZOLVPluginTableViewItem, so it must be in place before
    // the first row is added.
    OnGetClass = TVUXListViewOnGetItemClass(this, &TZOLVPluginTableView::GetItemClass);
    TControlStyle style = ControlStyle();
    style.Exclude(csDoubleClicks);
    SetControlStyle(style);
    settings_.LoadFromBitmapResource(HInstance(), u"PLUGINSVIEW_SETTINGS");
}

TZOLVPluginTableView::~TZOLVPluginTableView() = default;

void TZOLVPluginTableView::AfterConstruction() {
    TVUXCustomListView::AfterConstruction();
    styleButton_.reset(rtl::New<TVUXStyleButton>(this));
    GetOptionsColumns()->SetVisible(false);
    OptionsView()->SetCheckBoxes(true);
    OptionsView()->SetCells({vlcHorz});
    // Comes last, because it writes the measured height into the layout and refreshes the view
    // with the options set above.
    UpdateLineHeight();
}

void TZOLVPluginTableView::GetItemClass(TObject*, TVUXListViewItemClass& itemClass) {
    // The casts from the base item type elsewhere in this code hold because every row is created
    // with this class.
    itemClass = &ListViewCreateItem<TZOLVPluginTableViewItem>;
}

// This factory and the ones after it put the plug-in list's own layout, key handling and painter
// in place of the standard ones.
std::unique_ptr<TVUXListViewTableViewInfo> TZOLVPluginTableView::CreateTableViewInfo() {
    return std::unique_ptr<TVUXListViewTableViewInfo>(rtl::New<TZOLVPluginTableViewTableViewInfo>(this));
}

std::unique_ptr<TVUXListViewItemsViewInfo> TZOLVPluginTableView::CreateItemsViewInfo() {
    return std::make_unique<TZOLVPluginTableViewItemsViewInfo>(this);
}

std::unique_ptr<TVUXListViewNavigation> TZOLVPluginTableView::CreateNavigation() {
    return std::make_unique<TZOLVPluginTableViewNavigator>(this);
}

TVUXListViewPainterClass TZOLVPluginTableView::GetDefaultPainterClass() const {
    return [](TVUXCustomListView* lv) -> TVUXListViewPainter* {
        return new TZOLVPluginTableViewPainter(static_cast<TZOLVPluginTableView*>(lv));
    };
}

// Searches from the top and returns the first match, or null when no row has the identifier.
TZOLVPluginTableViewItem* TZOLVPluginTableView::GetItemByID(const UnicodeString& identifier) const {
    for (Integer i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Identifier == identifier) return GetItem(i);
    return nullptr;
}

bool TZOLVPluginTableView::AnyCanExpand() const {
    for (Integer i = 0; i < GetCount(); ++i)
        if (GetItem(i)->CanExpand()) return true;
    return false;
}

Integer TZOLVPluginTableView::MeasureDescription(TZOLVPluginTableViewItem* item) {
    const UnicodeString& text = item->GetString(3);
    TRect r = item->GetTextRect();
    // Before the first layout the button may have no position, which can leave the text without
    // width. The client width less the text's left edge stands in, and at least 1, so that
    // wrapping has a width to work with.
    if (r.Width() <= 0) r.Right = r.Left + std::max<Integer>(ClientWidth() - GetItemsViewInfo()->TextLeft, 1);
    TZOLVPluginsMeasureDC dc;
    TZOLVFontScope font(dc.Get(), Font()->Handle(), false);
    RECT rc{0, 0, LONG(r.Width()), 0};
    // With DT_CALCRECT nothing is drawn: the width stays as given and the bottom moves down to fit
    // the wrapped lines.
    DrawTextW(dc.Get(), reinterpret_cast<LPCWSTR>(text.c_str()), int(text.size()), &rc,
              kWrapped | DT_CALCRECT);
    // The extra 8 covers the gap of 6 the painter leaves above the description: text 45 high adds
    // 53 to the row.
    return Integer(rc.bottom - rc.top) + 8;
}

void TZOLVPluginTableView::UpdateLineHeight() {
    TZOLVPluginsMeasureDC dc;
    TZOLVFontScope font(dc.Get(), Font()->Handle(), false);
    SIZE s{0, 0};
    // The height of the extent comes from the font, so two letters are enough.
    GetTextExtentPoint32W(dc.Get(), reinterpret_cast<LPCWSTR>(u"Qq"), 2, &s);
    TZOLVPluginTableViewItemsViewInfo* info = GetItemsViewInfo();
    // An unchanged line height returns here, so a skin change that keeps the font size costs no
    // new layout.
    if (!info || info->LineHeight == Integer(s.cy)) return;
    info->LineHeight = Integer(s.cy);
    // PrimaryHeight is read after LineHeight is stored, so the item height follows the new font.
    OptionsContent()->SetItemHeight(info->PrimaryHeight());
    Changed({lvsContent});
    FullRefresh();
}

void TZOLVPluginTableView::SkinDataChanged() {
    TVUXCustomListView::SkinDataChanged();
    // A new skin can bring another font height. During destruction the layout is left alone.
    if (!GetIsDestroying()) UpdateLineHeight();
}

void TZOLVPluginTableView::DoButtonClick(TZOLVPluginTableViewItem* item) {
    if (OnButtonClick) OnButtonClick(this, item);
}

void TZOLVPluginTableView::DoChecked(TVUXListViewItem* item) {
    TVUXCustomListView::DoChecked(item);
    // The check mark also decides the text colour and how the pictures are drawn, so the whole row
    // needs repainting, not just its box.
    Changed({lvsContent});
    FullRefresh();
}

void TZOLVPluginTableView::DoCalculated() {
    TVUXCustomListView::DoCalculated();
    for (Integer i = 0; i < GetCount(); ++i) {
        TZOLVPluginTableViewItem* item = GetItem(i);
        item->CalculateButtonPosition();
        // A release outside the button ends a press without a click, so a new layout leaves no
        // button stuck down.
        item->Button()->MouseUp(mbLeft, TPoint(-1, -1));
    }
}
