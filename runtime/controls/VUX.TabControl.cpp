/*
 * Lays out, paints and runs a strip of tabs above a framed content area, and builds on it a
 * control that shows one page per tab. Changes to tabs, options, bounds or skin end in
 * FullRefresh, which settles the active index, rebuilds the view items, aligns the children and
 * repaints. Painting and hit testing then read those view items and not the tabs' own order. Index
 * changes pass through ChangeActiveIndex, which raises the events and moves the focus. A page and
 * its tab point at each other through tab_ and Data, so both links have to be set and cleared
 * together.
 */
#include "runtime/controls/VUX.TabControl.h"

#include "runtime/controls/VUX.Graphics.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/win/WinInput.h"

#include <algorithm>

// In the property tables below, Default only tells streaming which value can be left out on
// saving. It sets nothing, so it has to agree with the value the field starts with.
ZOLV_DEFINE_ENUM_TYPE(TVUXTabsStyle, tsTab, tsHeader)
ZOLV_PUBLISHED(TVUXTab, rtl::Prop(u"Caption", &TVUXTab::Caption, &TVUXTab::SetCaption),
               rtl::Prop(u"Visible", &TVUXTab::Visible, &TVUXTab::SetVisible).Default(true))
ZOLV_CLASS_IMPL(TVUXTabsList)
ZOLV_CLASS_IMPL(TVUXTabViewItem)
ZOLV_CLASS_IMPL(TVUXTabViewItemList)
ZOLV_PUBLISHED(
    TVUXTabsOptionsView,
    rtl::Prop(u"ContentOffset", &TVUXTabsOptionsView::ContentOffset, &TVUXTabsOptionsView::SetContentOffset)
        .Default(8),
    rtl::Prop(u"Style", &TVUXTabsOptionsView::Style, &TVUXTabsOptionsView::SetStyle).Default(tsTab),
    rtl::Prop(u"TabIndent", &TVUXTabsOptionsView::TabIndent, &TVUXTabsOptionsView::SetTabIndent).Default(2),
    rtl::Prop(u"TabWidth", &TVUXTabsOptionsView::TabWidth, &TVUXTabsOptionsView::SetTabWidth).Default(-1))
ZOLV_PUBLISHED(TVUXCustomTabControl,
               rtl::Prop(u"ActiveIndex", &TVUXCustomTabControl::ActiveIndex,
                         &TVUXCustomTabControl::SetActiveIndex)
                   .Default(0),
               rtl::Prop(u"OptionsView", &TVUXCustomTabControl::OptionsView,
                         &TVUXCustomTabControl::SetOptionsView),
               rtl::Prop(u"Style", &TVUXCustomTabControl::Style, &TVUXCustomTabControl::SetStyle))
ZOLV_CLASS_IMPL(TVUXTabControl)
ZOLV_PUBLISHED(TVUXPageControlPage,
               rtl::Prop(u"Caption", &TVUXPageControlPage::GetCaption, &TVUXPageControlPage::SetPageCaption),
               rtl::Prop(u"PageIndex", &TVUXPageControlPage::GetPageIndex, &TVUXPageControlPage::SetPageIndex)
                   .Stored(false),
               rtl::Prop(u"PageVisible", &TVUXPageControlPage::PageVisible,
                         &TVUXPageControlPage::SetPageVisible)
                   .Default(true))
ZOLV_CLASS_IMPL(TVUXPageControl)
// Pages are read from form streams by their class name.
ZOLV_REGISTER_CLASS(TVUXPageControlPage);

namespace {

// A style font selected into a DC for a scope, with its colour.
class TabControlFontScope {
public:
    // The text colour is not put back by the destructor. DrawItemText relies on its own SaveDC and
    // RestoreDC pair for that.
    TabControlFontScope(HDC dc, TVUXFont* font) : dc_(dc), font_(font->CreateHandle()) {
        old_ = SelectObject(dc, font_);
        SetTextColor(dc, ColorToRGB(font->GetColor()));
    }
    // A font must be out of the DC before it is deleted, hence the order.
    ~TabControlFontScope() {
        SelectObject(dc_, old_);
        DeleteObject(font_);
    }
    // A copy would delete the same font handle a second time.
    TabControlFontScope(const TabControlFontScope&) = delete;
    TabControlFontScope& operator=(const TabControlFontScope&) = delete;

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ old_ = nullptr;
};

TSize TabControlTextSize(TVUXFont* font, const UnicodeString& text) {
    HFONT handle = font->CreateHandle();
    const TSize size = WideTextSize(handle, text);
    DeleteObject(handle);
    return size;
}

} // namespace

// ---- Tab ----

void TVUXTab::Assign(TPersistent* source) {
    // Data is not copied, so a tab assigned from another does not end up pointing at the other's
    // page.
    if (auto* tab = dynamic_cast<TVUXTab*>(source)) {
        caption_ = tab->caption_;
        visible_ = tab->visible_;
        Changed(true);
        return;
    }
    TCollectionItem::Assign(source);
}

void TVUXTab::SetCaption(const UnicodeString& value) {
    if (value == caption_) return;
    caption_ = value;
    Changed(false);
}

void TVUXTab::SetVisible(bool value) {
    if (value == visible_) return;
    visible_ = value;
    Changed(false);
}

// ---- Tabs list ----

TVUXTabsList::TVUXTabsList(TVUXCustomTabControl* control)
    : TCollection(TVUXTab::ClassId()), control_(control) {}

TVUXTab* TVUXTabsList::Add(const UnicodeString& caption, void* data) {
    TVUXTab* tab = nullptr;
    {
        // The scope holds back the collection's update until caption and Data are both set. The
        // refresh at its end can reach AlignControls, which finds the page through Data.
        const rtl::UpdateScope update(*this);
        tab = Add();
        tab->SetCaption(caption);
        tab->Data = data;
    }
    return tab;
}

TPersistent* TVUXTabsList::GetOwner() const {
    return control_;
}

// The changed item is ignored: one caption can move the tabs after it, so the whole strip is laid
// out again.
void TVUXTabsList::Update(TCollectionItem*) {
    if (control_) control_->FullRefresh();
}

void TVUXTabsList::Notify(TCollectionItem* item, TCollectionNotification action) {
    // A hovered tab that leaves the list is forgotten here, so hoverTab_ is not left pointing at
    // it.
    if (action != cnAdded && control_ && control_->HoverTab() == item) control_->SetHoverTab(nullptr);
}

// ---- Options ----

void TVUXTabsOptionsView::Assign(TPersistent* source) {
    // The fields are written directly and not through the setters, which gives one refresh for the
    // four values.
    if (auto* o = dynamic_cast<TVUXTabsOptionsView*>(source)) {
        contentOffset_ = o->contentOffset_;
        style_ = o->style_;
        tabIndent_ = o->tabIndent_;
        tabWidth_ = o->tabWidth_;
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

void TVUXTabsOptionsView::SetContentOffset(Integer value) {
    if (value == contentOffset_) return;
    contentOffset_ = value;
    Changed();
}

void TVUXTabsOptionsView::SetStyle(TVUXTabsStyle value) {
    if (value == style_) return;
    style_ = value;
    Changed();
}

void TVUXTabsOptionsView::SetTabIndent(Integer value) {
    if (value == tabIndent_) return;
    tabIndent_ = value;
    Changed();
}

void TVUXTabsOptionsView::SetTabWidth(Integer value) {
    if (value == tabWidth_) return;
    tabWidth_ = value;
    Changed();
}

void TVUXTabsOptionsView::Changed() {
    if (control_) control_->FullRefresh();
}

// ---- Custom tab control ----

TVUXCustomTabControl::TVUXCustomTabControl(TComponent* owner)
    : TVUXCustomControl(owner), optionsView_(std::make_unique<TVUXTabsOptionsView>(this)),
      style_(rtl::New<TVUXStyleTabControl>(this)), viewItems_(std::make_unique<TVUXTabViewItemList>()),
      tabs_(std::make_unique<TVUXTabsList>(this)) {
    SetControlStyle(ControlStyle() + csAcceptsControls);
    SetTabStop(true);
    // This runs the SetBounds override and with it FullRefresh, which reads tabs_ even without a
    // window. The members must therefore exist by now, as the initializer list ensures.
    SetBounds(Left(), Top(), 400, 300);
}

TVUXCustomTabControl::~TVUXCustomTabControl() {
    // The view items hold plain pointers to tabs, so they are emptied while the tabs still exist.
    hoverTab_ = nullptr;
    viewItems_->Clear();
    // The collection may report its items leaving; nothing is left to refresh.
    tabs_->DetachControl();
}

// Takes any index, including the -1 that stands for no active tab, and answers false when it is
// out of range.
bool TVUXCustomTabControl::IsTabVisible(Integer index) const {
    return index >= 0 && index < tabs_->Count() && tabs_->GetItem(index)->Visible();
}

void TVUXCustomTabControl::SetActiveIndex(Integer index) {
    // The tabs may not have been read yet, and clamping against an empty list would turn a stored
    // 3 into -1. Loaded applies the saved index later.
    if (GetIsLoading()) {
        loadedActiveIndex_ = index;
        return;
    }
    // With three tabs, 7 becomes 2 and -1 becomes 0. The result is -1 only when there are no tabs.
    ChangeActiveIndex(tabs_->Count() == 0 ? -1 : std::clamp<Integer>(index, 0, tabs_->Count() - 1));
}

// The changing event runs while activeIndex_ still has the old value, the changed event after it
// has the new one. The index may belong to a hidden tab: if 1 is hidden and 2 is visible, the
// FullRefresh at the end moves on to 2 through JumpToNextPage, and the events run again for that
// step.
void TVUXCustomTabControl::ChangeActiveIndex(Integer index) {
    if (index == activeIndex_) return;
    DoActiveIndexChanging(index);
    activeIndex_ = index;
    DoActiveIndexChanged();
    FullRefresh();
}

void TVUXCustomTabControl::UserSetActiveIndex(Integer index) {
    // While the flag is set, ValidateFocus leaves the focus where it is, so a click or arrow key
    // on the strip does not throw it into the content. The scope guard clears the flag even if an
    // event handler throws.
    UserAction = true;
    const rtl::ScopeExit cleanUp([&] { UserAction = false; });
    SetActiveIndex(index);
}

void TVUXCustomTabControl::DoActiveIndexChanging(Integer newIndex) {
    if (!GetIsDesigning() && OnTabChanging) OnTabChanging(this, newIndex);
}

void TVUXCustomTabControl::DoActiveIndexChanged() {
    // At design time the change only marks the form as modified: no event is raised and no focus
    // is moved.
    if (GetIsDesigning()) {
        acDesignerSetModified(this);
        return;
    }
    if (OnTabChanged) OnTabChanged(this, activeIndex_);
    ValidateFocus();
}

// Walks round the tabs in a circle until it meets a visible one. With four tabs, forward from 3
// gives (3 + 1 + 4) % 4 = 0 and backward from 0 gives (0 - 1 + 4) % 4 = 3. Adding count keeps the
// left side of % from going negative.
void TVUXCustomTabControl::JumpToNextPage(bool forward) {
    const Integer count = tabs_->Count();
    if (count == 0) {
        ChangeActiveIndex(-1);
        return;
    }
    Integer start = activeIndex_;
    // An index out of range starts one step before the end to be tried first: forward begins its
    // search at 0, backward at count - 1.
    if (start < 0 || start >= count) start = forward ? count - 1 : 0;
    Integer i = start;
    do {
        i = (i + (forward ? 1 : -1) + count) % count;
    } while (i != start && !IsTabVisible(i));
    // After a full circle i is back at start, which may be the only visible tab and then stays
    // active. If it is hidden too, no tab is active.
    ChangeActiveIndex(IsTabVisible(i) ? i : -1);
}

// Also covers an index left behind by a deletion. If tab 3 of four was active and is deleted, 3 is
// out of range for the remaining three, and the search tries tab 0 first.
void TVUXCustomTabControl::ValidateActiveTab() {
    if (!IsTabVisible(activeIndex_)) JumpToNextPage(true);
}

void TVUXCustomTabControl::ValidateFocus() {
    if (UserAction || !HandleAllocated()) return;
    // Tab stops are preferred, then any child that can be found, then the tab control itself.
    // TVUXPageControl narrows the candidates to the active page through GetTabOrderList.
    TWinControl* target = FindNextControl(nullptr, true, true, false);
    if (!target) target = FindNextControl(nullptr, true, false, false);
    if (!target) target = this;
    TWinControl* root = RootControl();
    if (target != root && target->CanFocus()) root->SetActiveControl(target);
}

void TVUXCustomTabControl::FullRefresh() {
    // ValidateActiveTab can come back here through ChangeActiveIndex. The inner call can be
    // dropped because the outer one has its layout still to do and will use the new index.
    if (GetIsDestroying() || refreshing_) return;
    refreshing_ = true;
    const rtl::ScopeExit cleanUp([&] { refreshing_ = false; });
    // Runs without a window too, so the active index is kept valid before anything can be laid
    // out.
    ValidateActiveTab();
    if (HandleAllocated()) {
        // Calculate has to come before Realign, because AdjustClientRect hands out the content
        // frame computed here.
        Calculate();
        Realign();
        Invalidate();
    }
}

// Takes the larger size of the two header fonts, so a tab keeps its width and the strip its height
// when the active tab changes.
TSize TVUXCustomTabControl::CalculateTextSize(const UnicodeString& text) {
    const TSize a = TabControlTextSize(style_->HeaderFont(), text);
    const TSize b = TabControlTextSize(style_->HeaderFontActive(), text);
    return TSize(std::max(a.cx, b.cx), std::max(a.cy, b.cy));
}

// Scales both header fonts by m / d: a height of 12 at 144 / 96 becomes 18. A zero divisor or an
// equal pair leaves them alone.
void TVUXCustomTabControl::ChangeScale(Integer m, Integer d) {
    if (m != d && d != 0)
        for (TVUXFont* font : {style_->HeaderFont(), style_->HeaderFontActive()})
            font->SetHeight(MulDiv(font->GetHeight(), m, d));
    TVUXCustomControl::ChangeScale(m, d);
}

// The height comes from a fixed sample text, so it does not depend on the captions. In header
// style the extra is the gap below the tabs, which CalculateTabPlace takes off again. In tab style
// it is the 2 pixels by which inactive tabs are lower. Without tabs the strip has no height and
// the content frame fills the client area.
Integer TVUXCustomTabControl::GetTabHeight() {
    if (tabs_->Count() == 0) return 0;
    const TRect m = GetTabMargins();
    const Integer extra = optionsView_->Style() == tsHeader ? optionsView_->TabIndent() : 2;
    return CalculateTextSize(u"Wg").cy + m.Top + m.Bottom + extra;
}

void TVUXCustomTabControl::CalculateTabArea() {
    const TRect client = ClientRect();
    tabArea_ = TRect(client.Left, client.Top, client.Right, client.Top + GetTabHeight());
    contentFrame_ = TRect(client.Left, tabArea_.Bottom, client.Right, client.Bottom);
}

Integer TVUXCustomTabControl::CalculateTabWidth(TVUXTabViewItem* item) {
    const TRect m = GetTabMargins();
    return CalculateTextSize(item->Tab->Caption()).cx + m.Left + m.Right;
}

// The rectangle holds four outward margins, not a position: positive values grow the tab, negative
// ones shrink it. For a tab at 50..100 in a strip 0..24 high, the active one becomes 48..102 by
// 0..26, overlapping its neighbours and the frame, and an inactive one keeps its width and spans
// 2..24.
void TVUXCustomTabControl::CalculateTabPlaceIndents(TVUXTabViewItem* item, TRect& indents) {
    if (optionsView_->Style() != tsTab) return;
    if (item->Active)
        indents = TRect(2, 0, 2, 2);
    else
        indents = TRect(0, -2, 0, 0);
}

// x is the left edge for this tab and is moved on for the next, so the items must be placed in
// order and all be in viewItems_ first.
void TVUXCustomTabControl::CalculateTabPlace(TVUXTabViewItem* item, const TRect& tabArea, Integer& x) {
    const Integer indent = optionsView_->TabIndent();
    if (optionsView_->Style() == tsHeader) {
        const Integer count = viewItems_->Count();
        // The extra indent pairs each tab with a gap, though there is one gap fewer than tabs. For
        // 300 pixels, three tabs and an indent of 2, the width is 302 / 3 - 2 = 98. The tabs take
        // 0..98 and 100..198, and the last runs from 200 to the edge at 300, taking up the
        // rounding remainder.
        const Integer width = (tabArea.Right + indent - tabArea.Left) / count - indent;
        const bool last = viewItems_->IndexOf(item) == count - 1;
        item->Bounds =
            TRect(x, tabArea.Top, last ? tabArea.Right : x + width, tabArea.Top + tabArea.Height() - indent);
        x = item->Bounds.Right + indent;
    } else {
        // A TabWidth of zero or less, such as the default -1, means that the caption decides the
        // width.
        const Integer width =
            optionsView_->TabWidth() > 0 ? optionsView_->TabWidth() : CalculateTabWidth(item);
        item->Bounds = TRect(x, tabArea.Top, x + width, tabArea.Bottom);
        // An indent of 0 makes neighbours share one pixel column. With an indent of 2, a tab at
        // 2..52 puts the next at 53. x is taken before the active tab is grown, so activating a
        // tab does not push the others along.
        x = item->Bounds.Right - 1 + indent;
    }
    TRect indents(0, 0, 0, 0);
    CalculateTabPlaceIndents(item, indents);
    item->Bounds = TRect(item->Bounds.Left - indents.Left, item->Bounds.Top - indents.Top,
                         item->Bounds.Right + indents.Right, item->Bounds.Bottom + indents.Bottom);
}

// Kept apart from the layout so that SetHoverTab can update the flags without placing the tabs
// again.
void TVUXCustomTabControl::CalculateTabStates() {
    for (Integer i = 0; i < viewItems_->Count(); ++i) {
        TVUXTabViewItem* item = viewItems_->Item(i);
        item->Active = item->Tab->Index() == activeIndex_;
        item->Hover = item->Tab == hoverTab_;
    }
}

void TVUXCustomTabControl::Calculate() {
    if (!HandleAllocated()) return;
    // Only visible tabs get a view item, so a position in this list is not a tab index. Code that
    // needs the index asks item->Tab->Index().
    viewItems_->Clear();
    for (Integer i = 0; i < tabs_->Count(); ++i)
        if (TVUXTab* tab = tabs_->GetItem(i); tab->Visible()) viewItems_->Add(new TVUXTabViewItem(tab));
    CalculateTabArea();
    // The states come before the placing, since CalculateTabPlaceIndents reads Active.
    CalculateTabStates();
    // In tab style the first tab starts 2 pixels in, leaving room for the 2 pixels it grows to the
    // left when active.
    Integer x = optionsView_->Style() == tsHeader ? 0 : tabArea_.Left + 2;
    for (Integer i = 0; i < viewItems_->Count(); ++i)
        CalculateTabPlace(viewItems_->Item(i), tabArea_, x);
}

// The rectangle passed in is replaced, not narrowed: the result comes from the frame of the last
// Calculate. The added 1 is the frame's border, so an offset of 8 leaves 9 pixels on each side.
void TVUXCustomTabControl::AdjustClientRect(TRect& rect) {
    const Integer d = optionsView_->ContentOffset() + 1;
    rect = TRect(contentFrame_.Left + d, contentFrame_.Top + d, contentFrame_.Right - d,
                 contentFrame_.Bottom - d);
}

void TVUXCustomTabControl::CreateWnd() {
    TVUXCustomControl::CreateWnd();
    // Earlier refreshes skipped the layout for want of a window, so the first one is made here.
    FullRefresh();
}

void TVUXCustomTabControl::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    TVUXCustomControl::SetBounds(left, top, width, height);
    FullRefresh();
}

void TVUXCustomTabControl::Loaded() {
    TVUXCustomControl::Loaded();
    // -2 means that no index was stored while loading, as -1 is a value that can be stored. The
    // base Loaded has to run first: while the control still counts as loading, SetActiveIndex
    // would only store the index again.
    if (loadedActiveIndex_ != -2) {
        const Integer index = loadedActiveIndex_;
        loadedActiveIndex_ = -2;
        SetActiveIndex(index);
    }
    // Needed even after SetActiveIndex, which does not refresh when the index stays the same.
    FullRefresh();
}

void TVUXCustomTabControl::SkinDataChanged() {
    TVUXCustomControl::SkinDataChanged();
    FullRefresh();
}

void TVUXCustomTabControl::Paint() {
    TCanvas* canvas = Canvas();
    DrawContentAreaBackground(canvas);
    DrawItems(canvas);
}

void TVUXCustomTabControl::DrawContentAreaBackground(TCanvas* canvas) {
    if (contentFrame_.IsEmpty()) return;
    HDC dc = canvas->Handle();
    const RECT r = ToRECT(contentFrame_);
    // The fill goes first because it covers the whole rectangle, including the pixels FrameRect
    // then draws on. Pages fill themselves with the same colour 1.
    HBRUSH content = CreateSolidBrush(ColorToRGB(style_->GetColor(1)));
    FillRect(dc, &r, content);
    DeleteObject(content);
    HBRUSH border = CreateSolidBrush(ColorToRGB(style_->GetColor(0)));
    FrameRect(dc, &r, border);
    DeleteObject(border);
}

void TVUXCustomTabControl::DrawItems(TCanvas* canvas) {
    TVUXTabViewItem* active = nullptr;
    for (Integer i = 0; i < viewItems_->Count(); ++i) {
        TVUXTabViewItem* item = viewItems_->Item(i);
        if (item->Active)
            active = item;
        else
            DrawItem(canvas, item);
    }
    // Last, so it lies on the others and on the frame's top border.
    if (active) DrawItem(canvas, active);
}

void TVUXCustomTabControl::DrawItem(TCanvas* canvas, TVUXTabViewItem* item) {
    HDC dc = canvas->Handle();
    style_->Draw(dc, item->Bounds, item->Active, optionsView_->Style());
    if (item->Active && Focused()) {
        const TRect focus = acRectContent(item->Bounds, style_->GetTexture(0)->ContentOffset());
        if (!focus.IsEmpty()) {
            acDrawFocusRect(dc, focus, style_->HeaderFontActive()->GetColor());
        }
    }
    DrawItemText(canvas, item);
}

void TVUXCustomTabControl::DrawItemText(TCanvas* canvas, TVUXTabViewItem* item) {
    const TRect r = acRectContent(item->Bounds, GetTabMargins());
    if (r.IsEmpty() || item->Tab->Caption().empty()) return;
    HDC dc = canvas->Handle();
    // RestoreDC undoes the background mode, clip region, font and colour together. It puts the old
    // font back before the font scope ends and deletes its own.
    const int saved = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    TabControlFontScope font(dc, item->Active ? style_->HeaderFontActive() : style_->HeaderFont());
    const TSize size = WideTextSize(dc, item->Tab->Caption());
    // Centres the caption, then trims it to the available area. A 60 pixel caption in a 40 pixel
    // area would start 10 pixels too far left; trimming both sides leaves exactly the area, and
    // DrawTextW shortens the text with an ellipsis.
    TRect text(r.Left + (r.Width() - size.cx) / 2, r.Top + (r.Height() - size.cy) / 2, 0, 0);
    text.Right = text.Left + size.cx;
    text.Bottom = text.Top + size.cy;
    text = TRect(std::max(text.Left, r.Left), std::max(text.Top, r.Top), std::min(text.Right, r.Right),
                 std::min(text.Bottom, r.Bottom));
    IntersectClipRect(dc, text.Left, text.Top, text.Right, text.Bottom);
    RECT box = ToRECT(text);
    DrawTextW(dc, item->Tab->Caption().c_str(), Integer(item->Tab->Caption().size()), &box,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    RestoreDC(dc, saved);
}

bool TVUXCustomTabControl::HitTest(Integer x, Integer y, TVUXTabViewItem*& item) const {
    for (Integer i = 0; i < viewItems_->Count(); ++i) {
        if (viewItems_->Item(i)->Bounds.Contains(TPoint(x, y))) {
            item = viewItems_->Item(i);
            return true;
        }
    }
    item = nullptr;
    return false;
}

// Hover does not affect the bounds, so new flags and a repaint are enough.
void TVUXCustomTabControl::SetHoverTab(TVUXTab* tab) {
    if (tab == hoverTab_) return;
    hoverTab_ = tab;
    CalculateTabStates();
    Invalidate();
}

TCursor TVUXCustomTabControl::GetCursor(const TPoint& p) {
    TVUXTabViewItem* item = nullptr;
    if (HitTest(p.X, p.Y, item) && !item->Active) return crHandPoint;
    return TVUXCustomControl::GetCursor(p);
}

void TVUXCustomTabControl::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomControl::MouseDown(button, shift, x, y);
    TVUXTabViewItem* item = nullptr;
    if (!HitTest(x, y, item)) return;
    // Changing the index can rebuild the view items, so item must not be used after this call.
    UserSetActiveIndex(item->Tab->Index());
    if (CanFocus()) SetFocus();
}

void TVUXCustomTabControl::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXCustomControl::MouseMove(shift, x, y);
    TVUXTabViewItem* item = nullptr;
    SetHoverTab(HitTest(x, y, item) ? item->Tab : nullptr);
}

void TVUXCustomTabControl::MouseLeave() {
    TVUXCustomControl::MouseLeave();
    SetHoverTab(nullptr);
}

void TVUXCustomTabControl::KeyDown(Word& key, TShiftState shift) {
    TVUXCustomControl::KeyDown(key, shift);
    if (key != VK_LEFT && key != VK_RIGHT) return;
    // The nearest visible tab that way: a hidden neighbour would give way to the next one to the
    // right again, and Left could never pass it.
    const Integer step = key == VK_LEFT ? -1 : 1;
    // Unlike JumpToNextPage, this stops at either end and does not wrap round.
    for (Integer i = activeIndex_ + step; i >= 0 && i < tabs_->Count(); i += step)
        if (IsTabVisible(i)) {
            UserSetActiveIndex(i);
            return;
        }
}

// Ctrl+Tab and Ctrl+Page Down go forward, Ctrl+Shift+Tab and Ctrl+Page Up go back; any combination
// with Alt is refused. UserAction is left unset on purpose of the flow: the key came from a child,
// so ValidateFocus has to move the focus on to the new page.
bool TVUXCustomTabControl::ChildKey(Word key, TShiftState shift) {
    if (!shift.Contains(ssCtrl) || shift.Contains(ssAlt)) return false;
    bool forward;
    if (key == VK_TAB)
        forward = !shift.Contains(ssShift);
    else if ((key == VK_NEXT || key == VK_PRIOR) && !shift.Contains(ssShift))
        forward = key == VK_NEXT;
    else
        return false;
    JumpToNextPage(forward);
    return true;
}

void TVUXCustomTabControl::Dispatch(TMessage& message) {
    switch (message.Msg) {
    case CM_CHILDKEY:
        if (ChildKey(Word(message.WParam), KeyboardStateToShiftState())) {
            message.Result = 1;
            return;
        }
        break;
    case CM_DESIGNHITTEST: {
        TVUXTabViewItem* item = nullptr;
        // A nonzero result makes the designer pass the mouse to the control, so tabs can be
        // switched at design time. Elsewhere the base class decides.
        message.Result = HitTest(GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam), item) ? 1 : 0;
        if (message.Result) return;
        break;
    }
    case WM_GETDLGCODE:
        // Without this, dialog navigation would take the arrow keys before KeyDown sees them.
        message.Result = DLGC_WANTARROWS;
        return;
    default:
        break;
    }
    TVUXCustomControl::Dispatch(message);
}

// ---- Tab control ----

TVUXTab* TVUXTabControl::GetActiveTab() const {
    const Integer index = ActiveIndex();
    return index >= 0 && index < Tabs()->Count() ? Tabs()->GetItem(index) : nullptr;
}

// ---- Page ----

TVUXPageControlPage::TVUXPageControlPage(TComponent* owner) : TVUXCustomControl(owner) {
    SetControlStyle(ControlStyle() + csAcceptsControls);
}

TVUXPageControlPage::~TVUXPageControlPage() {
    // A page control that goes first lets go of its pages' tabs itself.
    if (tab_)
        if (auto* control = dynamic_cast<TVUXPageControl*>(Parent())) control->PageRemoving(this);
}

bool TVUXPageControlPage::GetActive() const {
    auto* control = dynamic_cast<TVUXPageControl*>(Parent());
    return control && control->GetActivePage() == this;
}

// Gives null for a page without a parent but throws for a parent of another kind, where GetActive
// just answers false.
TVUXPageControl* TVUXPageControlPage::GetPageControl() const {
    if (!Parent()) return nullptr;
    auto* control = dynamic_cast<TVUXPageControl*>(Parent());
    if (!control) throw EInvalidCast();
    return control;
}

void TVUXPageControlPage::SetPageControl(TVUXPageControl* control) {
    SetParent(control);
}

void TVUXPageControlPage::SetPageIndex(Integer index) {
    // The page keeps no index of its own; its place is that of its tab, and without a tab the call
    // does nothing.
    if (tab_) tab_->SetIndex(index);
}

void TVUXPageControlPage::SetPageVisible(bool value) {
    if (value == pageVisible_) return;
    pageVisible_ = value;
    UpdateTab();
}

// The tab mirrors the page's caption and visibility. Calling this too often does no harm, since
// the tab's setters ignore values that have not changed.
void TVUXPageControlPage::UpdateTab() {
    if (!tab_) return;
    tab_->SetCaption(Caption());
    tab_->SetVisible(pageVisible_);
}

void TVUXPageControlPage::SetParent(TWinControl* parent) {
    if (parent == Parent()) return;
    // The kind of parent is checked before anything changes, so a refused call leaves the page and
    // its tab as they were. A null parent is accepted and just detaches the page.
    auto* control = dynamic_cast<TVUXPageControl*>(parent);
    if (parent && !control)
        throw EInvalidOperation(
            Format(u"%s should be placed on %s", {ClassName(), TVUXPageControl::ClassId()->ClassName()}));
    // The old tab goes while the page still has its old parent, and the new one is made once the
    // new parent is set. PageAdded creates it with an empty caption, which UpdateTab then fills
    // in.
    if (auto* old = dynamic_cast<TVUXPageControl*>(Parent()); old && tab_) old->PageRemoving(this);
    TVUXCustomControl::SetParent(parent);
    if (control) control->PageAdded(this);
    UpdateTab();
}

void TVUXPageControlPage::DrawOpaqueBackground(TCanvas* canvas, const TRect& r) {
    auto* control = dynamic_cast<TVUXPageControl*>(Parent());
    if (!control) {
        TVUXCustomControl::DrawOpaqueBackground(canvas, r);
        return;
    }
    const RECT box = ToRECT(r);
    HBRUSH brush = CreateSolidBrush(ColorToRGB(control->Style()->GetColor(1)));
    FillRect(canvas->Handle(), &box, brush);
    DeleteObject(brush);
}

void TVUXPageControlPage::Dispatch(TMessage& message) {
    TVUXCustomControl::Dispatch(message);
    // Caption changes reach the tab through this message, whichever way the text was set.
    if (message.Msg == CM_TEXTCHANGED) UpdateTab();
}

// ---- Page control ----

TVUXPageControl::~TVUXPageControl() {
    // The pages may outlive this part of the control (the base frees its children later).
    for (Integer i = 0; i < Tabs()->Count(); ++i)
        if (auto* page = static_cast<TVUXPageControlPage*>(Tabs()->GetItem(i)->Data)) page->tab_ = nullptr;
}

TVUXPageControlPage* TVUXPageControl::AddPage(const UnicodeString& caption) {
    // The page is owned by the control's owner but parented to the control. The caption is set
    // before the parent, so it is ready when SetParent copies it to the new tab.
    auto* page = rtl::New<TVUXPageControlPage>(Owner());
    try {
        page->SetName(CreateUniqueName(page, u"Page", u""));
        page->SetCaption(caption);
        page->SetParent(this);
    } catch (...) {
        // If the page already has its tab, its destructor takes that off the control as well.
        delete page;
        throw;
    }
    return page;
}

// Does not check the index itself, and gives null for a tab that was added without a page.
TVUXPageControlPage* TVUXPageControl::GetPages(Integer index) const {
    return static_cast<TVUXPageControlPage*>(Tabs()->GetItem(index)->Data);
}

TVUXPageControlPage* TVUXPageControl::GetActivePage() const {
    const Integer index = ActiveIndex();
    return index >= 0 && index < Tabs()->Count() ? GetPages(index) : nullptr;
}

void TVUXPageControl::SetActivePage(TVUXPageControlPage* page) {
    // A page that is null, has no tab or sits on another control gives -1, which SetActiveIndex
    // clamps like any other index.
    SetActiveIndex(page && page->tab_ && page->Parent() == this ? page->GetPageIndex() : -1);
}

// The pages come in tab order, with those whose tabs are hidden included.
std::vector<TVUXPageControlPage*> TVUXPageControl::GetChildren() const {
    std::vector<TVUXPageControlPage*> pages;
    for (Integer i = 0; i < Tabs()->Count(); ++i)
        pages.push_back(GetPages(i));
    return pages;
}

void TVUXPageControl::PageAdded(TVUXPageControlPage* page) {
    // Add already refreshes before tab_ is assigned; during that time the page can be found only
    // through Data. The second refresh runs with both links in place.
    page->tab_ = Tabs()->Add(u"", page);
    FullRefresh();
    UpdateActivePageZOrder();
}

void TVUXPageControl::PageRemoving(TVUXPageControlPage* page) {
    TVUXTab* tab = page->tab_;
    // Cleared first, because deleting the tab sets off a refresh and perhaps events, and the page
    // must not refer to a dying tab meanwhile. It also keeps the page's destructor from removing
    // the tab again.
    page->tab_ = nullptr;
    delete tab;
}

// Pages are not hidden when another becomes active. They share one rectangle, and the one in front
// covers the rest.
void TVUXPageControl::UpdateActivePageZOrder() {
    if (TVUXPageControlPage* page = GetActivePage()) page->BringToFront();
}

// Each page gets the same rectangle whatever its own alignment, since the base alignment is not
// called.
void TVUXPageControl::AlignControls(TControl*, TRect& rect) {
    AdjustClientRect(rect);
    for (Integer i = 0; i < Tabs()->Count(); ++i)
        if (TVUXPageControlPage* page = GetPages(i)) page->SetBoundsRect(rect);
    UpdateActivePageZOrder();
}

void TVUXPageControl::GetTabOrderList(std::vector<TWinControl*>& list) {
    // The covered pages are still there as child windows, so their controls are kept out of the
    // tab order here.
    if (TVUXPageControlPage* page = GetActivePage()) page->GetTabOrderList(list);
}

void TVUXPageControl::ValidateFocus() {
    // Comes before the base call, which returns early for user actions: a click must still bring
    // the page to the front, though it moves no focus.
    UpdateActivePageZOrder();
    TVUXCustomTabControl::ValidateFocus();
}

void TVUXPageControl::DoActiveIndexChanged() {
    // At design time the base returns before it reaches ValidateFocus, so the page is brought
    // forward here.
    if (GetIsDesigning()) UpdateActivePageZOrder();
    TVUXCustomTabControl::DoActiveIndexChanged();
}

// The counterpart of the check in TVUXPageControlPage::SetParent: that one limits where a page may
// go, this one what the control accepts. A null control is refused too.
void TVUXPageControl::ValidateInsert(TControl* control) {
    if (!dynamic_cast<TVUXPageControlPage*>(control))
        throw EInvalidOperation(Format(u"Only %s can be placed on %s",
                                       {TVUXPageControlPage::ClassId()->ClassName(), ClassName()}));
}
