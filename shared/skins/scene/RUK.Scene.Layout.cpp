/*
 * Keeps a tree of layout items in place: size constraints are worked out from the leaves upward
 * and rectangles are handed out from the root downward. A change drops the cached states of an
 * item and its ancestors and ends at the root, which tells its listener once no update is open.
 * The root's Resize then fits its rectangle to the constraints and SetBounds recurses through the
 * calculator, so Paint has nothing to draw before that has run. Layouts are read from and written
 * to a node tree, and sibling order within one alignment rests on levels that are renumbered after
 * each load or list change.
 */
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/TextCompare.h"
#include "platform/vcl/Controls.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <algorithm>
#include <vector>

ZOLV_DEFINE_ENUM_TYPE(TRUKLayoutAlignment, laTop, laBottom, laLeft, laRight, laClient)

namespace {

// A depth rather than a flag, because Calculate calls SetBounds on sub-items, which calls
// Calculate again for their own sub-items.
Integer gRUKLayoutCalculating = 0;

// Calls EndUpdate of the root on every way out.
struct RUKLayoutUpdateScope {
    // Both calls look up the root through the parents, so the item must stay in the same tree
    // while the scope lives, or BeginUpdate and EndUpdate would reach different counters.
    explicit RUKLayoutUpdateScope(TRUKLayoutCustomItem* item) : Item(item) { Item->BeginUpdate(); }
    // EndUpdate can run the root's OnChanged, which may throw, hence noexcept(false). While
    // another exception is already unwinding the stack, a second one leaving this destructor would
    // end the program, so it is swallowed.
    ~RUKLayoutUpdateScope() noexcept(false) {
        if (std::uncaught_exceptions() > 0) {
            try {
                Item->EndUpdate();
            } catch (...) {
            }
        } else {
            Item->EndUpdate();
        }
    }
    RUKLayoutUpdateScope(const RUKLayoutUpdateScope&) = delete;
    RUKLayoutUpdateScope& operator=(const RUKLayoutUpdateScope&) = delete;
    TRUKLayoutCustomItem* Item;
};

// The margin rectangle holds four distances, not a position: (10, 10, 110, 60) with margins (5, 2,
// 5, 3) gives (15, 12, 105, 57).
TRect RUKLayoutShrink(const TRect& r, const TRect& m) {
    return TRect(r.Left + m.Left, r.Top + m.Top, r.Right - m.Right, r.Bottom - m.Bottom);
}

// laClient answers true here and in RUKLayoutIsHorizontal, so a client item takes part in both
// groups when constraints are collected.
bool RUKLayoutIsVertical(TRUKLayoutAlignment a) {
    return a == laTop || a == laBottom || a == laClient;
}

bool RUKLayoutIsHorizontal(TRUKLayoutAlignment a) {
    return a == laLeft || a == laRight || a == laClient;
}

// The sub-items of one alignment, ordered by level, ties in list order.
std::vector<TRUKLayoutCustomItem*> RUKLayoutGroup(TRUKLayoutCustomItem* parent, TRUKLayoutAlignment a,
                                                  bool visibleOnly) {
    std::vector<TRUKLayoutCustomItem*> group;
    for (Integer i = 0; i < parent->GetCount(); ++i) {
        TRUKLayoutCustomItem* item = parent->GetItem(i);
        // Placing items asks for visible ones only. Renumbering the levels takes hidden ones too,
        // so that they keep their rank until they are shown again.
        if (item->Alignment() == a && (!visibleOnly || item->Visible())) group.push_back(item);
    }
    std::stable_sort(group.begin(), group.end(), [](TRUKLayoutCustomItem* x, TRUKLayoutCustomItem* y) {
        return x->AlignmentLevel() < y->AlignmentLevel();
    });
    return group;
}

} // namespace

// ---- Item

ZOLV_PUBLISHED(
    TRUKLayoutCustomItem,
    rtl::Prop(u"AllowResizeByHeight", &TRUKLayoutCustomItem::AllowResizeByHeight,
              &TRUKLayoutCustomItem::SetAllowResizeByHeight)
        .Default(1),
    rtl::Prop(u"AllowResizeByWidth", &TRUKLayoutCustomItem::AllowResizeByWidth,
              &TRUKLayoutCustomItem::SetAllowResizeByWidth)
        .Default(1),
    rtl::Prop(u"AutoSize", &TRUKLayoutCustomItem::AutoSize, &TRUKLayoutCustomItem::SetAutoSize).Default(1),
    rtl::Prop(u"SizeMaximal", &TRUKLayoutCustomItem::SizeMaximal, &TRUKLayoutCustomItem::SetSizeMaximal)
        .Stored(&TRUKLayoutCustomItem::IsSizeMaximalStored),
    rtl::Prop(u"SizeMinimal", &TRUKLayoutCustomItem::SizeMinimal, &TRUKLayoutCustomItem::SetSizeMinimal)
        .Stored(&TRUKLayoutCustomItem::IsSizeMinimalStored))

TRUKLayoutCustomItem::TRUKLayoutCustomItem(TComponent* owner) : TRUKComponent(owner) {
    // The qualified call names this class's Reset, since a virtual call from a constructor would
    // not reach an override anyway. The root's constructor calls its own Reset afterwards.
    TRUKLayoutCustomItem::Reset();
}

TRUKLayoutCustomItem::~TRUKLayoutCustomItem() {
    // Set first, so that SubItemsChangeHandler ignores the sub-items leaving the list, and so that
    // they send no change to a parent that is going away.
    itemDestroying_ = true;
    if (TRUKController* c = RUKController(); c && c->HoverLayoutItem() == this)
        c->SetHoverLayoutItem(nullptr);
    // Each sub-item leaves this list in its own destructor.
    while (subItems_ && subItems_->Count() > 0)
        delete subItems_->GetItem(subItems_->Count() - 1);
    // The link is cleared before the parent is told, so nothing called from here climbs from this
    // half-destroyed item into the tree.
    if (TRUKLayoutCustomItem* p = std::exchange(parent_, nullptr)) {
        p->SubItemRemove(this);
        if (!p->itemDestroying_) p->Changed({lcStruct});
    }
    subItems_.reset();
}

// Writes the fields directly instead of using the setters, so no change is reported. The caller
// has to see to that, as the root's LayoutLoad does by resetting inside an update.
void TRUKLayoutCustomItem::Reset() {
    alignment_ = laTop;
    alignmentLevel_ = 0;
    alignmentMargins_ = TRect();
    autoSize_ = true;
    visible_ = true;
    allowResizeByHeight_ = true;
    allowResizeByWidth_ = true;
    sizeMaximal_ = TSize();
    sizeMinimal_ = TSize();
    storedSize_ = TSize();
}

void TRUKLayoutCustomItem::SetAlignment(TRUKLayoutAlignment value) {
    if (value == alignment_) return;
    alignment_ = value;
    // The old level ranked the item among siblings of the old alignment and means nothing in the
    // new group. With 0 it stands beside the item already at level 0, list order deciding between
    // them.
    alignmentLevel_ = 0;
    Changed({lcStruct});
}

void TRUKLayoutCustomItem::SetAlignmentLevel(Integer value) {
    if (value == alignmentLevel_) return;
    // While loading, the siblings are not all present, so the value is kept as read. The parent's
    // Loaded renumbers the group later, for example 0, 5, 9 to 0, 1, 2.
    if (states_.Contains(lisLoading)) {
        alignmentLevel_ = value;
        return;
    }
    TRUKLayoutAlignHelper::SetAlignmentLevel(this, value);
}

void TRUKLayoutCustomItem::SetAlignmentMargins(const TRect& value) {
    if (value == alignmentMargins_) return;
    alignmentMargins_ = value;
    Changed({lcSize});
}

void TRUKLayoutCustomItem::SetAllowResizeByHeight(bool value) {
    if (value == allowResizeByHeight_) return;
    allowResizeByHeight_ = value;
    Changed({lcSize});
}

void TRUKLayoutCustomItem::SetAllowResizeByWidth(bool value) {
    if (value == allowResizeByWidth_) return;
    allowResizeByWidth_ = value;
    Changed({lcSize});
}

void TRUKLayoutCustomItem::SetAutoHide(bool value) {
    if (value == autoHide_) return;
    autoHide_ = value;
    Changed({lcSize});
}

void TRUKLayoutCustomItem::SetAutoHideParentSizeThreshold(Integer value) {
    // Clamped before the comparison, so setting -5 when the threshold is already 0 counts as no
    // change.
    value = std::max<Integer>(value, 0);
    if (value == autoHideParentSizeThreshold_) return;
    autoHideParentSizeThreshold_ = value;
    Changed({lcSize});
}

void TRUKLayoutCustomItem::SetAutoSize(bool value) {
    if (value == autoSize_) return;
    autoSize_ = value;
    Changed({lcSize});
}

void TRUKLayoutCustomItem::SetSizeMaximal(TSize value) {
    if (value == sizeMaximal_) return;
    sizeMaximal_ = value;
    Changed({lcSize});
}

void TRUKLayoutCustomItem::SetSizeMinimal(TSize value) {
    if (value == sizeMinimal_) return;
    sizeMinimal_ = value;
    Changed({lcSize});
}

void TRUKLayoutCustomItem::SetVisible(bool value) {
    if (parent_) parent_->SubItemVisibilityChanging(this, value);
    if (value == visible_) return;
    // Holds the root's notification until the field, the stored size and the parent's reaction are
    // all in place, so the listener hears of the switch once and sees a finished state.
    const RUKLayoutUpdateScope update(this);
    visible_ = value;
    VisibleChanged();
    Changed({lcStruct});
    if (parent_) parent_->SubItemVisibilityChanged(this);
}

// Hiding remembers the present size, and showing asks for it back through lisSizeRestoring.
// Showing from inside a calculation is the auto-hide rule at work: it must not ask for the old
// size, as that would raise the minimum in the middle of the pass.
void TRUKLayoutCustomItem::VisibleChanged() {
    if (!CanSizeStoreRestore()) return;
    if (!visible_)
        StoreSize();
    else if (!TRUKLayoutCalculator::IsRunning())
        states_.Include(lisSizeRestoring);
}

bool TRUKLayoutCustomItem::CanSizeStoreRestore() {
    // The question climbs to the root, which passes it to its host. An item outside any tree
    // answers yes.
    return parent_ ? parent_->CanSizeStoreRestore() : true;
}

void TRUKLayoutCustomItem::StoreSize() {
    // This size is without margins, as boundsRect_ already has them taken off. CalculateMinSize
    // adds them again when the size is restored.
    storedSize_ = TSize(boundsRect_.Width(), boundsRect_.Height());
}

// Refuses the present parent, the item itself and its own descendants, since a cycle would make
// every climb through parent_ endless. Null is accepted when there is a parent to leave: the loop
// has nothing to walk and the item is detached.
bool TRUKLayoutCustomItem::CanChangeParent(TRUKLayoutCustomItem* value) const {
    if (value == parent_ || value == this) return false;
    for (TRUKLayoutCustomItem* p = value; p; p = p->parent_)
        if (p == this) return false;
    return true;
}

// A refused parent is ignored without an error. Otherwise the old parent, if there is one, loses
// the item and reports its change before the new one receives it, so the item is never in two
// lists.
void TRUKLayoutCustomItem::SetParent(TRUKLayoutCustomItem* value) {
    if (!CanChangeParent(value)) return;
    if (TRUKLayoutCustomItem* old = std::exchange(parent_, nullptr)) {
        old->SubItemRemove(this);
        old->Changed({lcStruct});
    }
    parent_ = value;
    if (parent_) parent_->SubItemAdd(this);
    Changed({lcStruct});
}

void TRUKLayoutCustomItem::SubItemAdd(TRUKLayoutCustomItem* item) {
    if (!subItems_) {
        // The list is created with the first sub-item, so leaves carry none and the other methods
        // must allow for a null subItems_.
        subItems_ = std::make_unique<TVUXObjectList>(true);
        subItems_->OnChanged = TNotifyEvent(this, &TRUKLayoutCustomItem::SubItemsChangeHandler);
    }
    subItems_->Add(item);
}

void TRUKLayoutCustomItem::SubItemRemove(TRUKLayoutCustomItem* item) {
    // Runs from the item's own destructor as well as on a move to another parent, so the list may
    // only let go of the item here and must not delete it.
    if (subItems_) subItems_->Extract(item);
}

void TRUKLayoutCustomItem::SubItemsChangeHandler(TObject* sender) {
    (void)sender;
    if (itemDestroying_) return;
    // Skipped while loading, because Loaded renumbers once when the sub-items have been read.
    // Doing it earlier would overwrite levels before all siblings are there to be compared.
    if (!states_.Contains(lisLoading)) TRUKLayoutAlignHelper::Normalize(this);
    Changed({lcStruct});
}

TRUKLayoutCustomItem* TRUKLayoutCustomItem::GetItem(Integer index) const {
    return subItems_ && subItems_->IsValid(index) ? subItems_->Items<TRUKLayoutCustomItem>(index) : nullptr;
}

// Gives -1 without a parent. The published ZOrder is not stored, as LayoutSave writes the
// sub-items in list order and LayoutLoad adds them in the order read.
Integer TRUKLayoutCustomItem::GetZOrder() const {
    return parent_ && parent_->subItems_ ? parent_->subItems_->IndexOf(this) : -1;
}

void TRUKLayoutCustomItem::SetZOrder(Integer index) {
    if (parent_) parent_->SubItemSetZOrder(this, index);
}

void TRUKLayoutCustomItem::SubItemSetZOrder(TRUKLayoutCustomItem* item, Integer index) {
    if (!subItems_) return;
    const Integer from = subItems_->IndexOf(item);
    if (from < 0) return;
    // An index out of range goes to the nearest end: with 5 sub-items, 9 becomes 4 and -1 becomes
    // 0. The list cannot be empty here, since the item was found in it.
    index = std::clamp<Integer>(index, 0, subItems_->Count() - 1);
    if (from == index) return;
    subItems_->ChangePlace(from, index);
    Changed({lcStruct});
}

bool TRUKLayoutCustomItem::IsChild(TRUKLayoutCustomItem* item, bool recursive) {
    for (Integer i = 0; i < GetCount(); ++i) {
        TRUKLayoutCustomItem* sub = GetItem(i);
        if (sub == item || (recursive && sub->IsChild(item, true))) return true;
    }
    return false;
}

// Searches depth first, starting with the item itself, and compares names without regard to case.
// With duplicate names the first match in list order wins.
bool TRUKLayoutCustomItem::Find(const UnicodeString& name, TRUKLayoutCustomItem*& item) {
    if (rtl::SameText(Name(), name)) {
        item = this;
        return true;
    }
    for (Integer i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Find(name, item)) return true;
    // The output is cleared on failure, so a caller's earlier value does not survive an
    // unsuccessful search.
    item = nullptr;
    return false;
}

void TRUKLayoutCustomItem::Clear() {
    if (GetCount() == 0) return;
    // Each deletion reports a change of its own, and the scope turns them into one notification
    // from the root.
    const RUKLayoutUpdateScope update(this);
    while (GetCount() > 0)
        delete GetItem(GetCount() - 1);
    Changed({lcStruct});
}

HWND TRUKLayoutCustomItem::GetContainer() {
    return parent_ ? parent_->GetContainer() : nullptr;
}

TRUKLayout* TRUKLayoutCustomItem::GetRoot() {
    return parent_ ? parent_->GetRoot() : nullptr;
}

void TRUKLayoutCustomItem::BeginUpdate() {
    if (TRUKLayout* root = GetRoot()) root->BeginUpdate();
}

void TRUKLayoutCustomItem::EndUpdate() {
    if (TRUKLayout* root = GetRoot()) root->EndUpdate();
}

// Visible() tells only the item's own flag. This one also needs every ancestor to be visible.
bool TRUKLayoutCustomItem::GetRealVisible() const {
    return visible_ && (!parent_ || parent_->GetRealVisible());
}

void TRUKLayoutCustomItem::Invalidate(const TRect& r, bool immediately) {
    // A hidden item passes nothing up, and a hidden ancestor stops requests from below. The area
    // of an item just hidden is repainted through its parent's own Changed.
    if (visible_ && parent_) parent_->Invalidate(r, immediately);
}

// Works downward through the whole subtree, whereas Changed clears the same states upward. It is
// needed when something outside the tree may have altered the sizes of many items at once.
void TRUKLayoutCustomItem::RefreshStates() {
    states_.Exclude(lisConstraints);
    states_.Exclude(lisCalculated);
    for (Integer i = 0; i < GetCount(); ++i)
        GetItem(i)->RefreshStates();
}

void TRUKLayoutCustomItem::Refresh() {
    RefreshStates();
}

void TRUKLayoutCustomItem::ManualResize() {
    for (Integer i = 0; i < GetCount(); ++i)
        GetItem(i)->ManualResize();
}

void TRUKLayoutCustomItem::Changed(TRUKLayoutChanges changes) {
    states_.Exclude(lisConstraints);
    states_.Exclude(lisCalculated);
    // The parent gets lcSize whatever happened here: its cached sizes are stale too, but its own
    // structure is not what changed, so the design helper is told only about this item. The chain
    // ends at the root, which records the change.
    if (parent_) parent_->Changed({lcSize});
    if (changes.Contains(lcStruct)) TRUKDesignHelper::NotifyStructureChanged(this);
    Invalidate();
}

// Takes the outer rectangle including margins, while boundsRect_ keeps the inner one. Equal bounds
// are skipped only when the layout below is still valid and no stored size waits to be restored.
void TRUKLayoutCustomItem::SetBounds(const TRect& r) {
    const TRect bounds = RUKLayoutShrink(r, alignmentMargins_);
    if (bounds == boundsRect_ && states_.Contains(lisCalculated) && !states_.Contains(lisSizeRestoring))
        return;
    const RUKLayoutUpdateScope update(this);
    // Set before the sub-items are placed, so that a change raised during that work, such as
    // auto-hide switching an item, can clear it again. Setting it afterwards would hide that
    // change.
    states_.Include(lisCalculated);
    boundsRect_ = bounds;
    BoundsChanged();
}

void TRUKLayoutCustomItem::BoundsChanged() {
    TRUKLayoutCalculator::Calculate(this, boundsRect_);
    TRUKDesignHelper::NotifyBoundsChanged(this);
    // The raised minimum from the stored size is meant for one pass only. Once the bounds are set,
    // the state goes and Changed drops the cached constraints, so the item can be made smaller
    // again.
    if (states_.Contains(lisSizeRestoring)) {
        states_.Exclude(lisSizeRestoring);
        Changed({lcSize});
    }
}

// Returns the cache itself, so a kept reference shows new values after a later recalculation. The
// state is set only after the calculation succeeds, and an exception leaves the item due for
// another try.
const TRUKConstraints& TRUKLayoutCustomItem::GetConstraints() {
    if (!states_.Contains(lisConstraints)) {
        CalculateConstraints(constraints_);
        states_.Include(lisConstraints);
    }
    return constraints_;
}

// Tells which band the item lies in. A client item fills what its parent leaves and so inherits
// the parent's direction; the root, having no parent, is Free, and so are clients directly below
// it.
TRUKLayoutCustomItem::TDirection TRUKLayoutCustomItem::GetDirection() const {
    if (!parent_) return TDirection::Free;
    switch (alignment_) {
    case laTop:
    case laBottom:
        return TDirection::HorizontalBand;
    case laLeft:
    case laRight:
        return TDirection::VerticalBand;
    default:
        return parent_->GetDirection();
    }
}

// In the result 0 as a maximum means no limit. Hidden sub-items take no part, and the visible ones
// are asked through GetConstraints, which recurses to the leaves where nothing is cached.
void TRUKLayoutCustomItem::CalculateConstraints(TRUKConstraints& c) {
    c.Reset();
    struct Group {
        bool Present = false;
        bool Bounded = false;
        bool UnboundedClient = false;
    } v, h;
    Integer tbMaxMinWidth = 0, tbMaxMaxWidth = 0, tbSumMinHeight = 0, tbSumMaxHeight = 0;
    Integer lrMaxMinHeight = 0, lrMaxMaxHeight = 0, lrSumMaxWidth = 0, lrSumMinWidth = 0;
    for (Integer i = 0; i < GetCount(); ++i) {
        TRUKLayoutCustomItem* item = GetItem(i);
        if (!item->Visible()) continue;
        const TRUKConstraints own = item->GetConstraints();
        const TRUKLayoutAlignment a = item->Alignment();
        if (RUKLayoutIsVertical(a)) {
            TRUKConstraints ic = own;
            // An auto-hide item must not hold the parent open, or the parent could never shrink
            // below the threshold that hides the item.
            if (item->AutoHide()) ic.MinHeight = 0;
            v.Present = true;
            if (ic.MaxWidth != 0) v.Bounded = true;
            if (a == laClient && ic.MaxHeight == 0) v.UnboundedClient = true;
            // Client items are left out of these sums because the horizontal branch below adds
            // them, and counting them twice would inflate the minimum height.
            if (a != laClient) {
                tbMaxMinWidth = std::max(tbMaxMinWidth, ic.MinWidth);
                tbMaxMaxWidth = std::max(tbMaxMaxWidth, ic.MaxWidth);
                tbSumMinHeight += ic.MinHeight;
                tbSumMaxHeight += ic.MaxHeight;
            }
        }
        if (RUKLayoutIsHorizontal(a)) {
            TRUKConstraints ic = own;
            if (item->AutoHide()) ic.MinWidth = 0;
            h.Present = true;
            if (ic.MaxHeight != 0) h.Bounded = true;
            if (a == laClient && ic.MaxWidth == 0) h.UnboundedClient = true;
            lrMaxMinHeight = std::max(lrMaxMinHeight, ic.MinHeight);
            lrMaxMaxHeight = std::max(lrMaxMaxHeight, ic.MaxHeight);
            lrSumMaxWidth += ic.MaxWidth;
            lrSumMinWidth += ic.MinWidth;
        }
    }
    // Without auto size the content does not cap the item: marking the client as unbounded
    // switches off the limits that come from the summed maxima. The minima stay in force.
    if (!autoSize_) {
        if (RUKLayoutIsVertical(alignment_)) h.UnboundedClient = true;
        if (RUKLayoutIsHorizontal(alignment_)) v.UnboundedClient = true;
    }
    // Bands at top and bottom stack above and below the row of left, right and client items. A top
    // item of 20 and a left item of 50 need 70 in height; left 30 and client 100 beside a top item
    // of 200 need max(130, 200) = 200 in width.
    c.MinHeight = lrMaxMinHeight + tbSumMinHeight;
    c.MinWidth = std::max(lrSumMinWidth, tbMaxMinWidth);

    // The row limits the height only if one of its items has a maximum, and the bands only if no
    // unbounded client can take up the rest. Row 100 and bands 20 give 120, which is then raised
    // to the minimum if that is larger.
    const Integer a = h.Present && h.Bounded ? lrMaxMaxHeight : 0;
    const Integer b = v.Present && !v.UnboundedClient ? tbSumMaxHeight : 0;
    if (a > 0 || b > 0) c.MaxHeight = std::max(a + b, c.MinHeight);

    const Integer x = v.Present && v.Bounded ? tbMaxMaxWidth : 0;
    const Integer y = h.Present && !h.UnboundedClient ? lrSumMaxWidth : 0;
    // Both limits apply to the same width, since bands span it and the row fills it, so the
    // smaller one holds: 300 and 250 give 250. A limit of 0 is absent and must not win the
    // comparison.
    if (x > 0 && y > 0)
        c.MaxWidth = std::min(x, y);
    else if (x > 0)
        c.MaxWidth = x;
    else if (y > 0)
        c.MaxWidth = y;
    if (c.MaxWidth > 0) c.MaxWidth = std::max(c.MaxWidth, c.MinWidth);

    // An item being shown again asks for at least its stored size, but only along a direction in
    // which it can really grow. With a stored height of 80 and vertical margins of 5 and 5, the
    // minimum becomes 90, and SetBounds takes it back to 80.
    if (states_.Contains(lisSizeRestoring)) {
        const TDirection d = GetDirection();
        if (d == TDirection::Free || (d == TDirection::HorizontalBand && v.UnboundedClient))
            c.MinHeight = std::max(c.MinHeight, storedSize_.cy);
        if (d == TDirection::Free || (d == TDirection::VerticalBand && h.UnboundedClient))
            c.MinWidth = std::max(c.MinWidth, storedSize_.cx);
    }
    CalculateMinSize(c);
    CalculateMaxSize(c);
}

// From here on the minimum includes the margins, as Calculate hands out outer rectangles. Content
// of 30, an own minimum of 50 and margins of 4 and 6 give 60.
void TRUKLayoutCustomItem::CalculateMinSize(TRUKConstraints& c) {
    const TSize minimal = GetSizeMinimal();
    c.MinWidth = std::max(c.MinWidth, minimal.cx) + alignmentMargins_.Left + alignmentMargins_.Right;
    c.MinHeight = std::max(c.MinHeight, minimal.cy) + alignmentMargins_.Top + alignmentMargins_.Bottom;
}

void TRUKLayoutCustomItem::CalculateMaxSize(TRUKConstraints& c) {
    // The calculator gives an edge item exactly its minimum thickness, so its maximum in that
    // direction is the same value.
    if (alignment_ == laLeft || alignment_ == laRight) c.MaxWidth = c.MinWidth;
    if (alignment_ == laTop || alignment_ == laBottom) c.MaxHeight = c.MinHeight;
    const TSize maximal = GetSizeMaximal();
    if (c.MaxWidth == 0) c.MaxWidth = maximal.cx;
    if (c.MaxHeight == 0) c.MaxHeight = maximal.cy;
    if (c.MaxWidth > 0)
        c.MaxWidth = std::max(c.MaxWidth, c.MinWidth) + alignmentMargins_.Left + alignmentMargins_.Right;
    if (c.MaxHeight > 0)
        c.MaxHeight = std::max(c.MaxHeight, c.MinHeight) + alignmentMargins_.Top + alignmentMargins_.Bottom;
    if (!allowResizeByHeight_) c.MaxHeight = c.MinHeight;
    if (!allowResizeByWidth_) c.MaxWidth = c.MinWidth;
}

void TRUKLayoutCustomItem::Draw(HDC canvas, TRUKSurfaceDrawingPass pass) {
    // Saving the device context undoes the clip region and whatever a drawing item selects, so the
    // next sibling starts from the same state.
    const int saved = SaveDC(canvas);
    if (clipChildrens_)
        IntersectClipRect(canvas, boundsRect_.Left, boundsRect_.Top, boundsRect_.Right, boundsRect_.Bottom);
    // A skin item that fails to draw (a broken picture) leaves its part unpainted; the others
    // and the window go on.
    vcl::GuardedPaint(this, [&] { DoDraw(canvas, pass); });
    RestoreDC(canvas, saved);
}

void TRUKLayoutCustomItem::DoDraw(HDC canvas, TRUKSurfaceDrawingPass pass) {
    for (Integer i = 0; i < GetCount(); ++i)
        if (TRUKLayoutCustomItem* item = GetItem(i); item->Visible()) item->Draw(canvas, pass);
}

bool TRUKLayoutCustomItem::HitTestIsOurPoint(const TPoint& p) {
    return visible_ && boundsRect_.Contains(p);
}

// HitObject is set to this item first and overwritten by a deeper hit. An item without a mask
// returns only the sub-items' answer, so siblings behind it are still tried. Without clipping,
// sub-items may reach outside the bounds, which is why a miss here need not end the search.
bool TRUKLayoutCustomItem::HitTest(TRUKHitTestInfo& info) {
    const bool own = HitTestIsOurPoint(info.HitPoint);
    if (!visible_ || (!own && clipChildrens_)) return false;
    if (own) info.HitObject = this;
    if (HitTestHasMask()) {
        const bool children = HitTestProcessChildren(info);
        return own || children;
    }
    return HitTestProcessChildren(info);
}

bool TRUKLayoutCustomItem::HitTestProcessChildren(TRUKHitTestInfo& info) {
    // Goes backward because DoDraw paints in list order: the last sub-item lies on top and must be
    // asked first.
    for (Integer i = GetCount() - 1; i >= 0; --i)
        if (GetItem(i)->HitTest(info)) return true;
    return false;
}

void TRUKLayoutCustomItem::Loaded() {
    TRUKComponent::Loaded();
    TRUKLayoutAlignHelper::Normalize(this);
}

void TRUKLayoutCustomItem::LayoutLoad(TVUXXMLNode* node, TRUKSchema* schema) {
    states_.Include(lisLoading);
    // Ends the loading state on every way out and only then calls Loaded, which renumbers the
    // sub-items. It runs during unwinding too, so a partly read item still gets consistent levels.
    struct Done {
        TRUKLayoutCustomItem* Self;
        ~Done() noexcept(false) {
            Self->states_.Exclude(lisLoading);
            if (std::uncaught_exceptions() > 0) {
                try {
                    Self->Loaded();
                } catch (...) {
                }
            } else {
                Self->Loaded();
            }
        }
    } done{this};
    while (GetCount() > 0)
        delete GetItem(GetCount() - 1);
    LayoutLoadProperties(node, schema);
    // The old sub-items are gone by now, so a null node or one without "items" leaves the item
    // empty.
    TVUXXMLNode* items = node ? node->FindNode("items") : nullptr;
    if (!items) return;
    for (Integer i = 0; i < items->GetCount(); ++i) {
        TVUXXMLNode* child = items->GetNode(i);
        TClass cls = nullptr;
        // A node whose class is not found or does not fit is skipped together with everything
        // below it, and the remaining siblings still load.
        if (!SchemaGetClass(child, cls, ClassOf<TRUKLayoutCustomItem>()) || !cls) continue;
        auto* item = rtl::As<TRUKLayoutCustomItem>(cls->NewInstance());
        if (!item) continue;
        // Until SetParent has put the item into the list nobody else would delete it. The
        // recursive load stands outside the block, because the parent owns the item by then.
        try {
            item->states_.Include(lisLoading);
            item->SetName(child->Attributes()->GetValue("name"));
            item->SetParent(this);
        } catch (...) {
            delete item;
            throw;
        }
        item->LayoutLoad(child, schema);
    }
}

void TRUKLayoutCustomItem::LayoutLoadProperties(TVUXXMLNode* node, TRUKSchema* schema) {
    if (schema && node) schema->LoadObject(this, node);
}

void TRUKLayoutCustomItem::LayoutSave(TVUXXMLNode* node, TRUKSchema* schema) {
    LayoutSaveProperties(node, schema);
    if (GetCount() == 0) return;
    TVUXXMLNode* items = node->Add("items");
    for (Integer i = 0; i < GetCount(); ++i)
        GetItem(i)->LayoutSave(items->Add("item"), schema);
}

void TRUKLayoutCustomItem::LayoutSaveProperties(TVUXXMLNode* node, TRUKSchema* schema) {
    // Class and name are written even without a schema, as loading needs them before the other
    // properties: the class to create the item, the name right after.
    node->Attributes()->SetValue("class", SchemaGetClassName(ClassType()));
    node->Attributes()->SetValue("name", Name());
    if (schema) schema->SaveObject(this, node);
}

void TRUKLayoutCustomItem::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    // The sub-items are served even when this item has no name. Each gets the section unchanged,
    // so a parent's name is not part of the key: section "Main" and name "list" give "Main.list"
    // at any depth, and two items of the same name share one section.
    for (Integer i = 0; i < GetCount(); ++i)
        GetItem(i)->ConfigLoad(ini, section);
    if (Name().empty()) return;
    ConfigDoLoad(ini, section + u"." + Name());
    // The values read may change what the bindings show.
    Bindings()->BeginUpdate();
    Bindings()->EndUpdate();
}

void TRUKLayoutCustomItem::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    for (Integer i = 0; i < GetCount(); ++i)
        GetItem(i)->ConfigSave(ini, section);
    if (!Name().empty()) ConfigDoSave(ini, section + u"." + Name());
}

// ---- Concrete item

ZOLV_PUBLISHED(
    TRUKLayoutItem,
    rtl::Prop(u"Alignment", &TRUKLayoutItem::Alignment, &TRUKLayoutItem::SetAlignment).Default(laTop),
    rtl::Prop(u"AlignmentLevel", &TRUKLayoutItem::AlignmentLevel, &TRUKLayoutItem::SetAlignmentLevel)
        .Default(0),
    rtl::Prop(u"AlignmentMargins", &TRUKLayoutItem::AlignmentMargins, &TRUKLayoutItem::SetAlignmentMargins),
    rtl::Prop(u"AutoHide", &TRUKLayoutItem::AutoHide, &TRUKLayoutItem::SetAutoHide).Default(0),
    rtl::Prop(u"AutoHideParentSizeThreshold", &TRUKLayoutItem::AutoHideParentSizeThreshold,
              &TRUKLayoutItem::SetAutoHideParentSizeThreshold)
        .Default(0),
    rtl::Prop(u"ZOrder", &TRUKLayoutItem::GetZOrder, &TRUKLayoutItem::SetZOrder).Stored(false))

// ---- Calculator

bool TRUKLayoutCalculator::IsRunning() {
    return gRUKLayoutCalculating > 0;
}

void TRUKLayoutCalculator::Calculate(TRUKLayoutCustomItem* item, const TRect& r) {
    if (!item || item->GetCount() == 0) return;
    struct Running {
        Running() { ++gRUKLayoutCalculating; }
        ~Running() { --gRUKLayoutCalculating; }
    } running;

    // Visibility is settled first, because the groups and constraints below take in only visible
    // items. With a threshold of 200, a height of 180 hides a top item and 200 shows it. Client
    // items are not switched.
    for (Integer i = 0; i < item->GetCount(); ++i) {
        TRUKLayoutCustomItem* sub = item->GetItem(i);
        if (!sub->AutoHide()) continue;
        const Integer threshold = sub->AutoHideParentSizeThreshold();
        if (sub->Alignment() == laTop || sub->Alignment() == laBottom)
            sub->SetVisible(r.Height() >= threshold);
        else if (sub->Alignment() == laLeft || sub->Alignment() == laRight)
            sub->SetVisible(r.Width() >= threshold);
    }

    // What is still free. Top and bottom go first and get the full width, left and right share the
    // height between them, and clients receive the remainder. Another order would change which
    // items own the corners.
    TRect rest = r;
    for (TRUKLayoutAlignment a : {laTop, laBottom, laLeft, laRight}) {
        for (TRUKLayoutCustomItem* sub : RUKLayoutGroup(item, a, true)) {
            const TRUKConstraints& c = sub->GetConstraints();
            const TRect& m = sub->AlignmentMargins();
            switch (a) {
            case laTop:
                sub->SetBounds(TRect(rest.Left, rest.Top, rest.Right, rest.Top + c.MinHeight));
                // Adding the margin back gives the outer edge: with a minimum height of 30 and
                // margins of 2 and 3, the bounds run from 2 to 27 and the next item starts at 30.
                rest.Top = sub->BoundsRect().Bottom + m.Bottom;
                break;
            case laBottom:
                sub->SetBounds(TRect(rest.Left, rest.Bottom - c.MinHeight, rest.Right, rest.Bottom));
                rest.Bottom = sub->BoundsRect().Top + m.Top;
                break;
            case laLeft:
                sub->SetBounds(TRect(rest.Left, rest.Top, rest.Left + c.MinWidth, rest.Bottom));
                rest.Left = sub->BoundsRect().Right + m.Right;
                break;
            default:
                sub->SetBounds(TRect(rest.Right - c.MinWidth, rest.Top, rest.Right, rest.Bottom));
                rest.Right = sub->BoundsRect().Left + m.Left;
                break;
            }
        }
    }

    // Clients are collected in list order, so their z-order and not their level decides who comes
    // first.
    std::vector<TRUKLayoutCustomItem*> clients;
    for (Integer i = 0; i < item->GetCount(); ++i)
        if (TRUKLayoutCustomItem* sub = item->GetItem(i); sub->Visible() && sub->Alignment() == laClient)
            clients.push_back(sub);
    if (clients.empty()) return;
    // A single client takes the whole remainder without its own limits being asked.
    if (clients.size() == 1) {
        clients.front()->SetBounds(rest);
        return;
    }
    // Clients are stacked downward inside a left or right band and stand side by side everywhere
    // else.
    const bool byHeight = clients.front()->Parent() && clients.front()->Parent()->GetDirection() ==
                                                           TRUKLayoutCustomItem::TDirection::VerticalBand;
    TVUXAutoSizeCalculator calc;
    // The calculator shares this length among the entries by their limits. Entries are added in
    // the order of clients, which the loop below relies on when it reads the sizes by index.
    calc.AvailableSize = byHeight ? rest.Height() : rest.Width();
    for (TRUKLayoutCustomItem* sub : clients) {
        const TRUKConstraints& c = sub->GetConstraints();
        if (byHeight)
            calc.Add(c.MinHeight, c.MaxHeight, sub->AllowResizeByHeight());
        else
            calc.Add(c.MinWidth, c.MaxWidth, sub->AllowResizeByWidth());
    }
    calc.Calculate();
    Integer pos = byHeight ? rest.Top : rest.Left;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const Integer length = calc[Integer(i)].Size;
        if (byHeight)
            clients[i]->SetBounds(TRect(rest.Left, pos, rest.Right, pos + length));
        else
            clients[i]->SetBounds(TRect(pos, rest.Top, pos + length, rest.Bottom));
        pos += length;
    }
}

// ---- Alignment levels

void TRUKLayoutAlignHelper::Normalize(TRUKLayoutCustomItem* parent) {
    // Numbers each alignment on its own from 0 without gaps, hidden items included. Levels 3, 3, 7
    // become 0, 1, 2, the tie going to the earlier item in the list.
    if (!parent) return;
    for (TRUKLayoutAlignment a : {laTop, laBottom, laLeft, laRight, laClient}) {
        Integer level = 0;
        for (TRUKLayoutCustomItem* item : RUKLayoutGroup(parent, a, false))
            item->alignmentLevel_ = level++;
    }
    parent->Changed({lcStruct});
}

void TRUKLayoutAlignHelper::SetAlignmentLevel(TRUKLayoutCustomItem* item, Integer level) {
    TRUKLayoutCustomItem* parent = item->Parent();
    // Without a parent, or with no sibling of the same alignment, the request is dropped and the
    // level stays as it was.
    if (!parent) return;
    std::vector<TRUKLayoutCustomItem*> group = RUKLayoutGroup(parent, item->Alignment(), false);
    if (group.size() < 2) return;
    group.erase(std::find(group.begin(), group.end(), item));
    // The item is already out of the group, so the size is the last place it can take. Moving C to
    // 0 in A, B, C gives C, A, B with levels 0, 1, 2.
    level = std::clamp<Integer>(level, 0, Integer(group.size()));
    group.insert(group.begin() + level, item);
    Integer n = 0;
    for (TRUKLayoutCustomItem* sub : group)
        sub->alignmentLevel_ = n++;
    parent->Changed({lcStruct});
}

// ---- Root

ZOLV_CLASS_IMPL(TRUKLayout)

TRUKLayout::TRUKLayout(TRUKLayoutHost* host) : TRUKLayoutCustomItem(nullptr), host_(host) {
    TRUKLayout::Reset();
}

TRUKLayout::~TRUKLayout() {
    // The base destructor deletes the items after this body. The open update and the cleared host
    // and listener keep anything that happens meanwhile from getting out.
    ++updateCount_;
    host_ = nullptr;
    OnChanged = nullptr;
}

void TRUKLayout::Reset() {
    TRUKLayoutCustomItem::Reset();
    // With an edge alignment, CalculateMaxSize would pin the root's maximum to its minimum in one
    // direction, and Resize could not make it larger.
    SetAlignmentField(laClient);
}

HWND TRUKLayout::GetContainer() {
    return host_ ? host_->LayoutWindow() : nullptr;
}

bool TRUKLayout::CanSizeStoreRestore() {
    return host_ ? host_->LayoutCanSizeStoreRestore() : true;
}

void TRUKLayout::Changed(TRUKLayoutChanges changes) {
    TRUKLayoutCustomItem::Changed(changes);
    changed_ = true;
    ProcessChanges();
}

void TRUKLayout::ProcessChanges() {
    // A blocked change keeps changed_ set and is reported by the EndUpdate that brings the count
    // back to 0.
    if (!changed_ || updateCount_ > 0 || ItemDestroying()) return;
    // Cleared before the call, so a change made by the listener is recorded as a new one and not
    // wiped out afterwards.
    changed_ = false;
    if (OnChanged) OnChanged(this);
}

void TRUKLayout::BeginUpdate() {
    ++updateCount_;
    // The host hears every nested call, not just the outermost, so it has to count the pairs
    // itself.
    if (host_) host_->LayoutUpdating(true);
}

void TRUKLayout::EndUpdate() {
    // A surplus call is ignored, and the host is not told either, which keeps its count in step
    // with this one.
    if (updateCount_ <= 0) return;
    --updateCount_;
    // The scene's own lock ends last, also when processing the changes raises.
    struct TUnlock {
        TRUKLayoutHost* Host;
        ~TUnlock() {
            if (Host) Host->LayoutUpdating(false);
        }
    } unlock{host_};
    ProcessChanges();
}

void TRUKLayout::Refresh() {
    TRUKLayoutCustomItem::Refresh();
    Changed({lcStruct});
}

void TRUKLayout::Invalidate(const TRect& r, bool immediately) {
    // The host may handle the request itself by returning true. Only otherwise is its window
    // invalidated directly, and nothing happens without a window.
    if (!host_ || host_->LayoutInvalidate(r, immediately)) return;
    HWND wnd = host_->LayoutWindow();
    if (!wnd) return;
    const RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    ::InvalidateRect(wnd, &rc, immediately ? 1 : 0);
    if (immediately) ::UpdateWindow(wnd);
}

void TRUKLayout::Resize(const TRect& r) {
    // A resize during an update is dropped, not kept, so it has to be asked for again once the
    // update is over.
    if (updateCount_ > 0) return;
    const TRUKConstraints& c = GetConstraints();
    TRect b = r;
    // A limit of 0 is skipped. The left top corner stays put: a width of 100 with a minimum of 150
    // moves only the right edge. The maximum comes last and therefore has the final word.
    if (c.MinWidth > 0) b.Right = std::max(b.Right, b.Left + c.MinWidth);
    if (c.MinHeight > 0) b.Bottom = std::max(b.Bottom, b.Top + c.MinHeight);
    if (c.MaxWidth > 0) b.Right = std::min(b.Right, b.Left + c.MaxWidth);
    if (c.MaxHeight > 0) b.Bottom = std::min(b.Bottom, b.Top + c.MaxHeight);
    SetBounds(b);
}

void TRUKLayout::Paint(HDC canvas) {
    // Any change clears this state, so nothing is drawn from outdated bounds until the next
    // SetBounds.
    if (!States().Contains(lisCalculated)) return;
    // The whole tree draws its backgrounds before any content, so one item's background cannot
    // cover what another has drawn as content.
    Draw(canvas, dpBackground);
    Draw(canvas, dpContent);
}

void TRUKLayout::LayoutLoad(TVUXXMLNode* node, TRUKSchema* schema) {
    // Reset, deletions and new items all fall into one update, so a successful load is reported to
    // the listener once, after the last item is in place.
    BeginUpdate();
    struct End {
        TRUKLayout* Self;
        ~End() noexcept(false) {
            if (std::uncaught_exceptions() > 0) {
                --Self->updateCount_;
                Self->changed_ = true;
            } else {
                Self->EndUpdate();
            }
        }
    } end{this};
    Reset();
    TRUKLayoutCustomItem::LayoutLoad(node, schema);
}

// The root takes nothing from the node; its values come from the Reset in LayoutLoad.
void TRUKLayout::LayoutLoadProperties(TVUXXMLNode* node, TRUKSchema* schema) {
    (void)node, (void)schema;
}

void TRUKLayout::LayoutSaveProperties(TVUXXMLNode* node, TRUKSchema* schema) {
    (void)node, (void)schema;
}

void TRUKLayout::LoadFromSkin(TRUKSchema* schema) {
    if (!schema || !schema->Resources()) return;
    const UnicodeString name = host_ ? host_->LayoutDocumentName() : UnicodeString();
    std::unique_ptr<TVUXXMLDocument> document = schema->Resources()->LoadSchema(name);
    LayoutLoad(document->GetNode(0), schema);
}

void TRUKLayout::SaveToSkin(TRUKSchema* schema) {
    if (!schema || !schema->Resources()) return;
    TVUXXMLDocument document;
    // LoadFromSkin reads node 0 of the document, so the layout has to be the first node added.
    LayoutSave(document.Add("layout"), schema);
    schema->Resources()->SaveSchema(host_ ? host_->LayoutDocumentName() : UnicodeString(), document);
}

ZOLV_REGISTER_CLASS(TRUKLayoutItem)
