/*
 * Draws a strip of equally sized tabs, one for each playlist storage, and keeps it in step with
 * the playlist controller through listener calls. Tabs are laid out in content coordinates, and
 * ViewPoint shifts them into the control, so scrolling moves one offset and leaves their bounds
 * alone. Setters and listeners report what they altered to Changed, which gathers the flags while
 * an update is open and then recomputes view rectangle, layout, drawing order, scroll position and
 * view point in that order. Clicks ask the controller to switch or close a playlist, and the
 * active and playing marks are set when the controller reports back. Tab pointers held outside the
 * Tabs vector are plain references and must be cleared before their tab is erased.
 */
#include "shared/skins/scene/RUK.Controls.PlaylistTabs.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Hints.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/controls/VUX.Graphics.h"
#include "shared/playlists/ZOLV.Playlists.Strs.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/skins/binding/RUK.Localizations.h"

#include <algorithm>
#include <cmath>

ZOLV_DEFINE_ENUM_TYPE(TRUKPlaylistTabsTabsZOrder, tctzFromLeftAndRightToMain, tctzFromLeftToRight,
                      tctzFromRightToLeft)
// What a skin sets of the tabs: their fonts by state, their picture, gap, caption placement and
// drawing order.
ZOLV_PUBLISHED(TRUKPlaylistTabsOptions,
               rtl::Prop(u"Font", &TRUKPlaylistTabsOptions::Font, &TRUKPlaylistTabsOptions::SetFont),
               rtl::Prop(u"FontActive", &TRUKPlaylistTabsOptions::FontActive,
                         &TRUKPlaylistTabsOptions::SetFontActive),
               rtl::Prop(u"FontPlaying", &TRUKPlaylistTabsOptions::FontPlaying,
                         &TRUKPlaylistTabsOptions::SetFontPlaying),
               rtl::Prop(u"FontPlayingActive", &TRUKPlaylistTabsOptions::FontPlayingActive,
                         &TRUKPlaylistTabsOptions::SetFontPlayingActive),
               rtl::Prop(u"IndentBetweenTabs", &TRUKPlaylistTabsOptions::IndentBetweenTabs,
                         &TRUKPlaylistTabsOptions::SetIndentBetweenTabs)
                   .Default(Integer(0)),
               rtl::Prop(u"Skin", &TRUKPlaylistTabsOptions::Skin),
               rtl::Prop(u"TextAlignment", &TRUKPlaylistTabsOptions::TextAlignment,
                         &TRUKPlaylistTabsOptions::SetTextAlignment)
                   .Default(taCenter),
               rtl::Prop(u"TextOffsets", &TRUKPlaylistTabsOptions::TextOffsets,
                         &TRUKPlaylistTabsOptions::SetTextOffsets),
               rtl::Prop(u"TextOffsetsActive", &TRUKPlaylistTabsOptions::TextOffsetsActive,
                         &TRUKPlaylistTabsOptions::SetTextOffsetsActive),
               rtl::Prop(u"ZOrderSorting", &TRUKPlaylistTabsOptions::ZOrderSorting,
                         &TRUKPlaylistTabsOptions::SetZOrderSorting)
                   .Default(tctzFromLeftAndRightToMain))
ZOLV_PUBLISHED(TRUKPlaylistTabs,
               rtl::Prop(u"DragDropIndicator", &TRUKPlaylistTabs::DragDropIndicator,
                         &TRUKPlaylistTabs::SetDragDropIndicator),
               rtl::Prop(u"DragDropIndicatorBorder", &TRUKPlaylistTabs::DragDropIndicatorBorder,
                         &TRUKPlaylistTabs::SetDragDropIndicatorBorder),
               rtl::Prop(u"TabsOffset", &TRUKPlaylistTabs::TabsOffset, &TRUKPlaylistTabs::SetTabsOffset),
               rtl::Prop(u"TabsOptions", &TRUKPlaylistTabs::TabsOptions),
               rtl::Prop(u"VerticalLayout", &TRUKPlaylistTabs::VerticalLayout,
                         &TRUKPlaylistTabs::SetVerticalLayout)
                   .Default(false))
ZOLV_REGISTER_CLASS(TRUKPlaylistTabs)

namespace ruk_playlist_tabs {

constexpr const char16_t* kTabsAllowVirtualFiles = u"ZOLV:AllowVirtualFiles";

// The scroll buttons' pins: direction 0 towards the start, 1 towards the end.
class TabsServiceAction : public TRUKBindingProviderCustomService,
                          public IRUKBindingServiceAction,
                          public IRUKBindingServiceActionAccessibility,
                          public IRUKBindingServiceHint {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceAction,
                    IRUKBindingServiceActionAccessibility, IRUKBindingServiceHint)
public:
    TabsServiceAction(TRUKPlaylistTabs* owner, Integer direction)
        : TRUKBindingProviderCustomService(owner), tabs_(owner), direction_(direction) {}
    bool Execute() override {
        // Direction 0 lowers the first visible index by one and direction 1 raises it by one.
        // SetFirstVisibleTabIndex clamps the result, so a click at either end does nothing.
        tabs_->NavigateScroll(direction_ == 1);
        return true;
    }
    bool IsAccessible() override {
        TRUKPlaylistTabsViewInfo* v = tabs_->ViewInfo();
        TRUKPlaylistTabsTabButton* tab = direction_ == 0 ? v->Tab(0) : v->Tab(v->Count() - 1);
        // The button is usable while the outermost tab on its side is not completely in view. An
        // empty strip has no such tab, so both buttons are then inaccessible.
        return tab && !v->IsFullyVisible(tab);
    }
    UnicodeString GetHint() override {
        return LangGetActionHint(direction_ == 0 ? u"Tabs.ScrollDown" : u"Tabs.ScrollUp");
    }

private:
    TRUKPlaylistTabs* tabs_;
    Integer direction_;
};

class TabsServiceScrolling : public TRUKBindingProviderCustomService, public IRUKBindingServiceActionScroll {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceActionScroll)
public:
    explicit TabsServiceScrolling(TRUKPlaylistTabs* owner)
        : TRUKBindingProviderCustomService(owner), tabs_(owner) {}
    // Scroll units are tabs, not pixels. With ten tabs of which 2 to 5 are in view, this reports
    // maximum 10, position 2 and page size 5 - 2 + 1 = 4.
    void ScrollInfoGet(Integer& maximum, Integer& minimum, Integer& pageSize, Integer& smallStep,
                       Integer& position) override {
        TRUKPlaylistTabsViewInfo* v = tabs_->ViewInfo();
        const Integer first = std::max(0, tabs_->FirstVisibleTabIndex());
        maximum = v->Count();
        minimum = 0;
        pageSize = v->GetLastVisibleTabIndexFor(first) - first + 1;
        smallStep = 1;
        position = first;
    }
    // Animation is suspended so the strip follows the scroll bar at once instead of sliding after
    // it. The index is read back afterwards because it may have been clamped, and the caller must
    // see the position really taken.
    void ScrollInfoSet(Integer& position) override {
        const bool enabled = tabs_->Animation()->Suspend();
        tabs_->SetFirstVisibleTabIndex(position);
        tabs_->Animation()->SetEnabled(enabled);
        position = tabs_->FirstVisibleTabIndex();
    }

private:
    TRUKPlaylistTabs* tabs_;
};

// Pin "SkinDrawingState" after the standard ones: the frame of the control's own image.
class TabsBindings : public TRUKControlBindings {
public:
    explicit TabsBindings(TRUKPlaylistTabs* owner) : TRUKControlBindings(owner), tabs_(owner) {}
    // The inherited pins go in first, so the extra pin extends the list without shifting the
    // standard ones.
    void PopulatePins(std::vector<UnicodeString>& pins) override {
        TRUKControlBindings::PopulatePins(pins);
        pins.push_back(u"SkinDrawingState");
    }
    void PinChanged(const UnicodeString& pin) override {
        TRUKControlBindings::PinChanged(pin);
        Integer value = 0;
        if (vuxCompareTokens(pin, u"SkinDrawingState") && DataGetAsInteger(u"SkinDrawingState", value))
            tabs_->SetSkinDrawingIndex(value);
    }

private:
    TRUKPlaylistTabs* tabs_;
};

// Half-open test: the left and top edges belong to the rectangle, the right and bottom ones do
// not. Two tabs that touch therefore never both claim the pixel column or row between them.
bool TabsPointIn(const TRect& r, const TPoint& p) {
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

} // namespace ruk_playlist_tabs

using namespace ruk_playlist_tabs;

// ---- Options

TRUKPlaylistTabsOptions::TRUKPlaylistTabsOptions(TRUKPlaylistTabs* owner)
    : owner_(owner),
      skin_(std::make_unique<TVUXSkinImage>(
          [this](TVUXSkinImage*) { owner_->Changed(TRUKPlaylistTabsChanges{tccLayout}); }, icmDefault)) {
    // The hook is attached to font objects that live as long as the options. Setters assign into
    // these objects and do not replace them, which keeps the notification connected.
    for (auto& f : fonts_) {
        f = std::make_unique<TRUKFont>();
        f->OnChange = TNotifyEvent(this, &TRUKPlaylistTabsOptions::FontChanged);
    }
}

TRUKPlaylistTabsOptions::~TRUKPlaylistTabsOptions() = default;

// A font does not influence the size of a tab, which comes from the skin frame, so a repaint is
// enough. A change of the skin image asks for a new layout instead.
void TRUKPlaylistTabsOptions::FontChanged(TObject*) {
    owner_->Invalidate();
}

// Copies into the existing font so that its OnChange handler stays in place. A null value is
// ignored and leaves the font as it was.
void TRUKPlaylistTabsOptions::SetFontAt(Integer index, TRUKFont* value) {
    if (value) fonts_[size_t(index)]->Assign(value);
}

// Being active and being played choose among four fonts. The hot state has no font of its own and
// shows in the picture frame only.
TRUKFont* TRUKPlaylistTabsOptions::GetFont(TRUKPlaylistTabsTabButtonStates states) const {
    const bool active = states.Contains(cbsActive), playing = states.Contains(cbsPlaying);
    if (active && playing) return FontPlayingActive();
    if (active) return FontActive();
    if (playing) return FontPlaying();
    return Font();
}

// The gap enters every tab position after the first, and with it how many tabs fit, so layout and
// scroll limits are both recomputed. A negative gap makes neighbouring tabs overlap.
void TRUKPlaylistTabsOptions::SetIndentBetweenTabs(Integer value) {
    if (value == indentBetweenTabs_) return;
    indentBetweenTabs_ = value;
    owner_->FullRefresh();
}

void TRUKPlaylistTabsOptions::SetTextAlignment(TAlignment value) {
    if (value == textAlignment_) return;
    textAlignment_ = value;
    owner_->Invalidate();
}

void TRUKPlaylistTabsOptions::SetTextOffsets(const TRect& value) {
    if (value == textOffsets_) return;
    textOffsets_ = value;
    owner_->Invalidate();
}

void TRUKPlaylistTabsOptions::SetTextOffsetsActive(const TRect& value) {
    if (value == textOffsetsActive_) return;
    textOffsetsActive_ = value;
    owner_->Invalidate();
}

// The drawing order is a stored list rebuilt during layout, so a plain repaint would still use the
// old one.
void TRUKPlaylistTabsOptions::SetZOrderSorting(TRUKPlaylistTabsTabsZOrder value) {
    if (value == zOrderSorting_) return;
    zOrderSorting_ = value;
    owner_->FullRefresh();
}

// ---- View info

Integer TRUKPlaylistTabsViewInfo::IndexOf(const TRUKPlaylistTabsTabButton* tab) const {
    for (Integer i = 0; i < Count(); ++i)
        if (Tabs[size_t(i)].get() == tab) return i;
    return -1;
}

// Returns the last match, or -1 when no tab shows the playlist. TabOf passes that -1 on to the
// index lookup and expects null from it.
Integer TRUKPlaylistTabsViewInfo::FindButtonWithStorage(TZOLVPlaylistStorage* playlist) const {
    for (Integer i = Count() - 1; i >= 0; --i)
        if (Tabs[size_t(i)]->Storage == playlist) return i;
    return -1;
}

// Converts content coordinates to control coordinates. With ViewPoint.X at -180, a tab with bounds
// from 200 to 300 appears from 20 to 120.
TRect TRUKPlaylistTabsViewInfo::TabRect(const TRUKPlaylistTabsTabButton* tab) const {
    const TRect& b = tab->Bounds;
    return {b.Left + ViewPoint.X, b.Top + ViewPoint.Y, b.Right + ViewPoint.X, b.Bottom + ViewPoint.Y};
}

// Compares along the layout axis only. Edges that coincide with the view's edges still count as
// visible, so a tab that fits exactly is not scrolled away.
bool TRUKPlaylistTabsViewInfo::IsFullyVisible(const TRUKPlaylistTabsTabButton* tab) const {
    const TRect r = TabRect(tab);
    return Lead(r) >= Lead(ViewRect) && Trail(r) <= Trail(ViewRect);
}

TRUKPlaylistTabsTabButton* TRUKPlaylistTabsViewInfo::HitTest(const TPoint& p) const {
    // The view rectangle is tested first so that the part of a tab reaching beyond it, where
    // drawing is clipped, does not react to the mouse.
    if (!TabsPointIn(ViewRect, p)) return nullptr;
    for (const auto& tab : Tabs)
        if (TabsPointIn(TabRect(tab.get()), p)) return tab.get();
    return nullptr;
}

// Finds the smallest first index with which the tab at index still fits completely at the far end.
// With tabs 100 wide, no gap and a view of 250, index 4 ends at 500: starting at 2 needs 300,
// starting at 3 needs 200, so the result is 3. A tab longer than the view yields its own index,
// and a missing tab yields 0.
Integer TRUKPlaylistTabsViewInfo::GetFirstVisibleTabIndexFor(Integer index) const {
    TRUKPlaylistTabsTabButton* last = Tab(index);
    if (!last) return 0;
    for (Integer first = 0; first < index; ++first)
        if (Trail(last->Bounds) - Lead(Tabs[size_t(first)]->Bounds) <= ViewLength()) return first;
    return index;
}

// Inverse of GetFirstVisibleTabIndexFor, found by trying each tab. With tabs 100 wide, no gap and
// a view of 250, tabs 0 and 1 both map to 0 and tab 2 maps to 1, so the last visible tab for 0 is
// 1. When no tab maps to the given index the result is 0.
Integer TRUKPlaylistTabsViewInfo::GetLastVisibleTabIndexFor(Integer first) const {
    Integer result = 0;
    for (Integer i = 0; i < Count(); ++i)
        if (GetFirstVisibleTabIndexFor(i) == first) result = i;
    return result;
}

// Each tab takes the size of one skin frame, whatever its caption, so names never alter the
// layout. With a frame 100 wide and a gap of -10 the tabs start at 0, 90 and 180. Positions start
// from 0 because scrolling is added later by TabRect.
void TRUKPlaylistTabsViewInfo::CalculateLayout() {
    const TVUXSkinImage* skin = owner_->TabsOptions()->Skin();
    const Integer w = skin->GetFrameWidth(), h = skin->GetFrameHeight();
    const Integer indent = owner_->TabsOptions()->IndentBetweenTabs();
    Integer pos = 0;
    for (const auto& tab : Tabs) {
        tab->Bounds = VerticalLayout ? TRect(0, pos, w, pos + h) : TRect(pos, 0, pos + w, h);
        pos += (VerticalLayout ? h : w) + indent;
    }
}

// Lists the tabs in painting order, with later ones covering earlier ones where they overlap. For
// five tabs and active index 2, the left-and-right-to-main order is 0, 1, 4, 3, 2. Without an
// active tab a is -1, and each of the three orders still contains every tab once.
void TRUKPlaylistTabsViewInfo::CalculateZOrder(Integer a) {
    ZOrder.clear();
    const Integer last = Count() - 1;
    switch (owner_->TabsOptions()->ZOrderSorting()) {
    case tctzFromLeftAndRightToMain:
        for (Integer i = 0; i < a; ++i)
            ZOrder.push_back(Tab(i));
        for (Integer i = last; i > a; --i)
            ZOrder.push_back(Tab(i));
        break;
    case tctzFromLeftToRight:
        for (Integer i = 0; i <= last; ++i)
            if (i != a) ZOrder.push_back(Tab(i));
        break;
    case tctzFromRightToLeft:
        for (Integer i = last; i > a; --i)
            ZOrder.push_back(Tab(i));
        for (Integer i = a - 1; i >= 0; --i)
            ZOrder.push_back(Tab(i));
        break;
    }
    // The active tab is drawn last, on top.
    if (Tab(a)) ZOrder.push_back(Tab(a));
}

void TRUKPlaylistTabsViewInfo::CalculateDragInfo(const TPoint& p, TRUKPlaylistTabsDragDropHitTestInfo& info,
                                                 TRUKPlaylistTabsTabButton* dragged) {
    TRUKPlaylistTabsTabButton* target = HitTest(p);
    // Over the dragged tab itself, or over no tab, there is no target, and releasing the button
    // there moves nothing.
    if (!target || target == dragged) return;
    info.Target = target;
    // The dragged tab will take the target's index. Moving towards the start puts it before the
    // target, and moving towards the end puts it after, because the tabs in between close up.
    // Dragging A onto C in A B C D gives B C A D, so the mark belongs on the far edge of C.
    info.Position = IndexOf(target) < IndexOf(dragged) ? dipBefore : dipAfter;
}

// For files dragged over the strip, a tab has three zones along the layout axis. On a tab from 0
// to 100, positions 0 to 19 mean before it, 20 to 79 mean into its playlist, and 80 to 99 mean
// after it.
void TRUKPlaylistTabsViewInfo::CalculateDropInfo(const TPoint& p, TRUKPlaylistTabsDragDropHitTestInfo& info) {
    TRUKPlaylistTabsTabButton* target = HitTest(p);
    if (!target) return;
    info.Target = target;
    const TRect r = TabRect(target);
    const Integer dx = r.Width() / 5, dy = r.Height() / 5;
    const TRect inner(r.Left + dx, r.Top + dy, r.Right - dx, r.Bottom - dy);
    const Integer at = VerticalLayout ? p.Y : p.X;
    if (at < Lead(inner))
        info.Position = dipBefore;
    else if (at >= Trail(inner))
        info.Position = dipAfter;
    else
        info.Position = dipNone;
}

// With a target, the mark is a band on one of its edges, or the whole tab when the drop goes into
// it. Without a target it shows where an appended playlist would go: at the end of the last tab if
// that is in view, otherwise along the far end of the view.
void TRUKPlaylistTabsViewInfo::CalculateDragDropIndicator(TRUKPlaylistTabsDragDropHitTestInfo& info) {
    // A band 6 pixels across the layout axis, centred on an edge.
    auto band = [&](const TRect& r, Integer edge) {
        return VerticalLayout ? TRect(r.Left, edge - 3, r.Right, edge + 3)
                              : TRect(edge - 3, r.Top, edge + 3, r.Bottom);
    };
    if (info.Target) {
        const TRect r = TabRect(info.Target);
        if (info.Position == dipBefore)
            info.Indicator = band(r, Lead(r));
        else if (info.Position == dipAfter)
            info.Indicator = band(r, Trail(r));
        else
            info.Indicator = r;
        return;
    }
    TRUKPlaylistTabsTabButton* last = Tab(Count() - 1);
    if (last && IsFullyVisible(last)) {
        const TRect r = TabRect(last);
        info.Indicator = band(r, Trail(r));
    } else {
        info.Indicator = VerticalLayout
                             ? TRect(ViewRect.Left, ViewRect.Bottom - 6, ViewRect.Right, ViewRect.Bottom)
                             : TRect(ViewRect.Right - 6, ViewRect.Top, ViewRect.Right, ViewRect.Bottom);
    }
}

// ---- Animation

TRUKPlaylistTabsAnimationController::~TRUKPlaylistTabsAnimationController() = default;

void TRUKPlaylistTabsAnimationController::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    // Stopping drops the slide where it is without calling Finish. The target index was already
    // stored by SetFirstVisibleTabIndex, so the next ValidateViewPoint places the strip at its end
    // position.
    if (!value) Stop();
}

// Returns the previous state for the caller to hand back to SetEnabled. This lets suspensions
// nest: an inner one gets false, restores false, and leaves the outer one in force.
bool TRUKPlaylistTabsAnimationController::Suspend() {
    const bool was = enabled_;
    SetEnabled(false);
    return was;
}

void TRUKPlaylistTabsAnimationController::Stop() {
    stepsLeft_ = 0;
    if (timer_) timer_->SetEnabled(false);
    animating_ = false;
}

// Slides from the current first tab to the target, or jumps straight to Finish when animation is
// off or either end is missing. It must run before the owner stores the new index, since the
// starting offset is taken from the old one.
void TRUKPlaylistTabsAnimationController::Start(Integer target) {
    target_ = target;
    TRUKPlaylistTabsViewInfo* v = owner_->ViewInfo();
    const Integer current = owner_->FirstVisibleTabIndex();
    TRUKPlaylistTabsTabButton* to = v->Tab(target);
    if (!enabled_ || !TRUKPlaylistTabs::AnimateScrolling() || current < 0 || !to) {
        Finish();
        return;
    }
    auto lead = [&](const TRUKPlaylistTabsTabButton* t) {
        return v->VerticalLayout ? t->Bounds.Top : t->Bounds.Left;
    };
    // If a slide is already running, the offset it has reached is kept as the new start, so a
    // second scroll bends the movement instead of jumping back to a tab edge.
    if (!animating_) {
        TRUKPlaylistTabsTabButton* from = v->Tab(current);
        offset_ = from ? lead(from) : 0;
        if (!timer_)
            timer_ = std::make_unique<TVUXTimer>(
                TNotifyEvent(this, &TRUKPlaylistTabsAnimationController::TimerHandler), 10, false);
        animating_ = true;
    }
    // Ten steps at 10 ms each. From a tab at 0 to one at 200 the step is 20.0, and it stays
    // fractional so that short distances do not lose their remainder on the way.
    stepsLeft_ = 10;
    step_ = (lead(to) - offset_) / 10.0;
    timer_->SetEnabled(true);
}

void TRUKPlaylistTabsAnimationController::Tick() {
    if (!animating_) return;
    // Ten ticks move the strip, and the one after them ends the slide. The animation flag used
    // here moves the view point without the bounds branch of Changed, which would stop the
    // animation on its first step.
    if (stepsLeft_ > 0) {
        offset_ += step_;
        --stepsLeft_;
        owner_->Changed(TRUKPlaylistTabsChanges{tccAnimation});
        return;
    }
    // The timer stays (a handler must not free its own timer), only stopped.
    timer_->SetEnabled(false);
    // The flag must be down before Finish, because the view point is then taken from the target
    // tab and no longer from the accumulated offset.
    animating_ = false;
    Finish();
}

void TRUKPlaylistTabsAnimationController::Finish() {
    // The index is stored before Changed runs, since ValidateViewPoint reads it there.
    owner_->firstVisibleTabIndex_ = target_;
    owner_->Changed(TRUKPlaylistTabsChanges{tccBounds});
}

// ---- The control

bool& TRUKPlaylistTabs::AnimateScrolling() {
    // One switch shared by all instances of the control. The returned reference lets callers set
    // it as well as read it.
    static bool value = true;
    return value;
}

TRUKPlaylistTabs::TRUKPlaylistTabs(TComponent* owner)
    : TRUKControl(owner), animation_(std::make_unique<TRUKPlaylistTabsAnimationController>(this)),
      provider_(std::make_unique<TRUKBindingProvider>(this)),
      options_(std::make_unique<TRUKPlaylistTabsOptions>(this)),
      viewInfo_(std::make_unique<TRUKPlaylistTabsViewInfo>(this)),
      coreHook_(static_cast<IZOLVMessageHook*>(this)) {
    // The hook and the controller listener are both undone in the destructor, so anything
    // registered here needs its counterpart there.
    coreHook_.Hook();
    SetMouseActions({acmaLeftClick, acmaRightClick, acmaMiddleClick, acmaDoubleClick});
    animation_->SetEnabled(true);
    PlaylistController()->ListenerAdd(static_cast<IZOLVPlaylistControllerListener*>(this));
    // The names follow the index: ScrollDown goes towards the first tab, ScrollUp towards the
    // last.
    provider_->RegisterService(u"ScrollDown", new TabsServiceAction(this, 0));
    provider_->RegisterService(u"ScrollUp", new TabsServiceAction(this, 1));
    provider_->RegisterService(u"Scrolling", new TabsServiceScrolling(this));
    // One update spans the whole filling, so the recalculation is done once by EndUpdate. The tabs
    // have to exist before ControllerChanged runs, because it looks up the active and the playing
    // tab among them.
    BeginUpdate();
    TZOLVPlaylistController* c = PlaylistController();
    for (Integer i = 0; i < c->GetStorageCount(); ++i)
        AddTab(c->GetStorageItem(i));
    ControllerChanged(pccActiveStorage | pccPlayingItem);
    EndUpdate();
}

TRUKPlaylistTabs::~TRUKPlaylistTabs() {
    // Timer, hook and listener are shut off first, so that none of them calls into the control
    // while its parts are being taken down. The controller is fetched with a lookup that may
    // return null, and in that case there is nothing to unregister from.
    StopAutoScroll();
    coreHook_.Unhook();
    if (TZOLVPlaylistController* c = PlaylistControllerIfExists())
        c->ListenerRemove(static_cast<IZOLVPlaylistControllerListener*>(this));
    animation_->SetEnabled(false);
    activeTab_ = hotTab_ = playingTab_ = pressedTab_ = nullptr;
    dragDropInfo_ = {};
    // The links hear of the end only from the component's destructor, and a client bound by
    // several links reads the others while the first is dropped: by then there is no pin left.
    provider_.reset();
}

void TRUKPlaylistTabs::AddTab(TZOLVPlaylistStorage* playlist) {
    auto tab = std::make_unique<TRUKPlaylistTabsTabButton>();
    tab->Storage = playlist;
    viewInfo_->Tabs.push_back(std::move(tab));
    FullRefresh();
}

TRUKPlaylistTabsTabButton* TRUKPlaylistTabs::TabOf(TZOLVPlaylistStorage* playlist) const {
    return playlist ? viewInfo_->Tab(viewInfo_->FindButtonWithStorage(playlist)) : nullptr;
}

// Hot, active and playing are independent marks, so one tab can carry all three. They are derived
// from the three pointers on demand, which leaves no per-tab state to keep in step.
TRUKPlaylistTabsTabButtonStates TRUKPlaylistTabs::TabStates(const TRUKPlaylistTabsTabButton* tab) const {
    TRUKPlaylistTabsTabButtonStates s;
    if (tab == hotTab_) s += cbsFocused;
    if (tab == activeTab_) s += cbsActive;
    if (tab == playingTab_) s += cbsPlaying;
    return s;
}

void TRUKPlaylistTabs::EndUpdate() {
    // The empty set adds nothing new but lets Changed apply whatever was gathered while the update
    // was open. Each BeginUpdate needs exactly one EndUpdate, or the control stops refreshing.
    if (--updateCount_ == 0) Changed({});
}

// All visible changes pass through here. State changes need just a repaint, an animation step
// moves the view point as well, and bounds or layout also recompute geometry and scroll limits.
void TRUKPlaylistTabs::Changed(TRUKPlaylistTabsChanges changes) {
    pendingChanges_ += changes;
    if (pendingChanges_.Empty() || updateCount_ > 0) return;
    // Changes made while these are applied are applied by the closing EndUpdate.
    const TRUKPlaylistTabsChanges c = pendingChanges_;
    pendingChanges_ = {};
    BeginUpdate();
    // Runs first because the steps below use the active tab as the base of the drawing order.
    ValidateTabsState();
    const bool bounds = c.Contains(tccBounds), layout = c.Contains(tccLayout);
    if (bounds) {
        const TRect r = GetClientRect();
        viewInfo_->ViewRect = TRect(r.Left + tabsOffset_.Left, r.Top + tabsOffset_.Top,
                                    r.Right - tabsOffset_.Right, r.Bottom - tabsOffset_.Bottom);
    }
    if (layout) {
        viewInfo_->CalculateLayout();
        viewInfo_->CalculateZOrder(viewInfo_->IndexOf(activeTab_));
    }
    // The view rectangle and the tab bounds must both be current here, since the highest allowed
    // first index is measured from them. With five tabs of 100 and no gap, growing the view from
    // 250 to 450 lowers that limit from 3 to 1, and a strip standing at 3 moves back to fill the
    // space.
    if (bounds || layout) {
        animation_->Stop();
        SetFirstVisibleTabIndex(firstVisibleTabIndex_);
    }
    if (c.Contains(tccAnimation) || bounds || layout) ValidateViewPoint();
    if (bounds || layout) CheckNavigateButtonsState();
    Invalidate();
    EndUpdate();
}

// Rebuilds everything with animation suspended, so a resize or a changed option does not set the
// tabs sliding.
void TRUKPlaylistTabs::FullRefresh() {
    const bool enabled = animation_->Suspend();
    Changed(TRUKPlaylistTabsChanges{tccBounds, tccLayout});
    SetFirstVisibleTabIndex(firstVisibleTabIndex_);
    animation_->SetEnabled(enabled);
}

void TRUKPlaylistTabs::BoundsChanged() {
    TRUKControl::BoundsChanged();
    FullRefresh();
}

void TRUKPlaylistTabs::SetTabsOffset(const TRect& value) {
    if (value == tabsOffset_) return;
    tabsOffset_ = value;
    FullRefresh();
}

void TRUKPlaylistTabs::SetVerticalLayout(bool value) {
    if (value == viewInfo_->VerticalLayout) return;
    viewInfo_->VerticalLayout = value;
    // The background image has to be tiled along the same axis as the tabs run.
    Skin()->SetTilePointMode(value ? tpmVertical : tpmHorizontal);
    FullRefresh();
}

Integer TRUKPlaylistTabs::GetMaxFirstVisibleTabIndex() const {
    return viewInfo_->GetFirstVisibleTabIndexFor(viewInfo_->Count() - 1);
}

void TRUKPlaylistTabs::SetFirstVisibleTabIndex(Integer index) {
    // The upper limit keeps the end of the strip from being scrolled further than needed to show
    // the last tab. The second clamp covers an empty strip, where it yields 0.
    index = std::min(std::max(index, 0), GetMaxFirstVisibleTabIndex());
    index = std::max(0, std::min(index, viewInfo_->Count() - 1));
    if (index == firstVisibleTabIndex_) return;
    animation_->Start(index);
    // Stored after Start, which needs the old index as its origin. While a slide runs, the index
    // therefore already names the target and only the view point lags behind.
    firstVisibleTabIndex_ = index;
}

// During a slide the view point follows the animation's offset, truncated to whole pixels. At rest
// it puts the first visible tab exactly at the strip's offset, which removes any rounding left
// over from the steps.
void TRUKPlaylistTabs::ValidateViewPoint() {
    TRUKPlaylistTabsViewInfo* v = viewInfo_.get();
    if (animation_->Animating()) {
        const Integer offset = Integer(std::trunc(animation_->Offset()));
        v->ViewPoint = v->VerticalLayout ? TPoint(v->ViewRect.Left, v->ViewRect.Top - offset)
                                         : TPoint(v->ViewRect.Left - offset, v->ViewRect.Top);
        return;
    }
    TRUKPlaylistTabsTabButton* first = v->Tab(firstVisibleTabIndex_);
    v->ViewPoint = first ? TPoint(tabsOffset_.Left - first->Bounds.Left, tabsOffset_.Top - first->Bounds.Top)
                         : TPoint(tabsOffset_.Left, tabsOffset_.Top);
}

// Compares addresses only and does not read through the pointers, so it also works for a pointer
// whose tab no longer exists.
void TRUKPlaylistTabs::ValidateTabsState() {
    auto valid = [&](TRUKPlaylistTabsTabButton*& tab) {
        if (tab && viewInfo_->IndexOf(tab) < 0) tab = nullptr;
    };
    valid(activeTab_);
    valid(hotTab_);
    valid(playingTab_);
    valid(pressedTab_);
}

void TRUKPlaylistTabs::CheckNavigateButtonsState() {
    // The provider has to be told because what these pins report, position, page size and
    // accessibility, is computed on request from the current layout.
    provider_->NotifyPinChanged(u"Scrolling");
    provider_->NotifyPinChanged(u"ScrollDown");
    provider_->NotifyPinChanged(u"ScrollUp");
}

void TRUKPlaylistTabs::MakeVisible(TRUKPlaylistTabsTabButton* tab) {
    if (!tab || viewInfo_->IsFullyVisible(tab)) return;
    const Integer index = viewInfo_->IndexOf(tab);
    // Scrolls no further than necessary: a tab beyond the end becomes the last one in view, and a
    // tab before the start becomes the first.
    if (index > firstVisibleTabIndex_)
        SetFirstVisibleTabIndex(viewInfo_->GetFirstVisibleTabIndexFor(index));
    else
        SetFirstVisibleTabIndex(index);
}

void TRUKPlaylistTabs::NavigateScroll(bool toEnd) {
    SetFirstVisibleTabIndex(firstVisibleTabIndex_ + (toEnd ? 1 : -1));
}

void TRUKPlaylistTabs::SetTabActive(TRUKPlaylistTabsTabButton* tab) {
    if (tab == activeTab_) return;
    activeTab_ = tab;
    // A switch of the active playlist ends a drag in progress and forgets the pressed tab.
    DragDropDone();
    // Layout is requested along with state because the active tab is painted last, so the drawing
    // order depends on it. The tab is scrolled into view after that.
    Changed(TRUKPlaylistTabsChanges{tccLayout, tccState});
    MakeVisible(tab);
}

void TRUKPlaylistTabs::SetTabHot(TRUKPlaylistTabsTabButton* tab) {
    if (tab == hotTab_) return;
    hotTab_ = tab;
    // The hint on screen describes the previous hot tab, so it is withdrawn when the hot tab
    // changes.
    if (Application) Application->CancelHint();
    Changed(TRUKPlaylistTabsChanges{tccState});
}

void TRUKPlaylistTabs::SetTabPlaying(TRUKPlaylistTabsTabButton* tab) {
    if (tab == playingTab_) return;
    playingTab_ = tab;
    Changed(TRUKPlaylistTabsChanges{tccState});
}

void TRUKPlaylistTabs::DoTabActivate(TRUKPlaylistTabsTabButton* tab) {
    // Only asks the controller. The mark itself moves in SetTabActive, once ControllerChanged
    // reports the new active playlist.
    if (tab) PlaylistController()->SetActiveStorage(tab->Storage);
}

void TRUKPlaylistTabs::DoTabClose(TRUKPlaylistTabsTabButton* tab) {
    if (tab) PlaylistController()->CloseStorage(tab->Storage, cmDefault);
}

UnicodeString TRUKPlaylistTabs::GetTabHint(const TRUKPlaylistTabsTabButton* tab) const {
    if (!tab) return {};
    TZOLVPlaylistStorage* p = tab->Storage;
    UnicodeString hint = p->GetName();
    if (p->GetReadOnly()) hint += u" [" + LangPlaylistLocked + u"]";
    TZOLVPlaylistStorageContentInfoEx info;
    p->GetContentInfo(info);
    return hint + u"\r\n" + info.All.Summary();
}

UnicodeString TRUKPlaylistTabs::GetHint() {
    return GetTabHint(hotTab_);
}

// ---- Listeners

void TRUKPlaylistTabs::ControllerChanged(TZOLVPlaylistControllerChanges changes) {
    TZOLVPlaylistController* c = PlaylistController();
    // The flags are tested separately, since one notification can carry both. If there is no such
    // playlist, TabOf gives null and the mark is removed.
    if (changes & pccActiveStorage) SetTabActive(TabOf(c->GetActiveStorage()));
    if (changes & pccPlayingItem) SetTabPlaying(TabOf(c->GetPlayingStorage()));
}

void TRUKPlaylistTabs::StorageAdded(TZOLVPlaylistStorage* playlist) {
    AddTab(playlist);
}

void TRUKPlaylistTabs::StorageRemoved(TZOLVPlaylistStorage* playlist) {
    // The update stays open until the list is consistent again, so nothing is recalculated while a
    // tab is being erased.
    BeginUpdate();
    auto& tabs = viewInfo_->Tabs;
    for (auto it = tabs.begin(); it != tabs.end();) {
        if ((*it)->Storage != playlist) {
            ++it;
            continue;
        }
        TRUKPlaylistTabsTabButton* gone = it->get();
        // Every pointer to the tab is cleared before erase destroys it. A new member that
        // remembers a tab has to be added to this list.
        for (TRUKPlaylistTabsTabButton** ref : {&activeTab_, &hotTab_, &playingTab_, &pressedTab_})
            if (*ref == gone) *ref = nullptr;
        if (dragDropInfo_.Target == gone) dragDropInfo_ = {};
        it = tabs.erase(it);
    }
    // The drawing order holds plain pointers too. It is emptied now and rebuilt when the layout is
    // recalculated.
    viewInfo_->ZOrder.clear();
    FullRefresh();
    EndUpdate();
}

void TRUKPlaylistTabs::StoragePositionChanged(TZOLVPlaylistStorage* playlist, Integer index) {
    auto& tabs = viewInfo_->Tabs;
    const Integer from = viewInfo_->FindButtonWithStorage(playlist);
    if (from < 0) return;
    // The index is the final position, counted after the tab has been taken out. Moving A to 2 in
    // A B C D first leaves B C D, and inserting at 2 gives B C A D. The clamp needs at least one
    // tab, which the check for a negative index above guarantees.
    index = std::clamp(index, 0, Integer(tabs.size()) - 1);
    auto tab = std::move(tabs[size_t(from)]);
    tabs.erase(tabs.begin() + from);
    tabs.insert(tabs.begin() + index, std::move(tab));
    Changed(TRUKPlaylistTabsChanges{tccLayout});
}

void TRUKPlaylistTabs::StorageChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes,
                                      void* data) {
    (void)playlist, (void)data;
    // Name and lock are both part of the caption, but tabs have a fixed size, so a repaint covers
    // them.
    if (changes & (pscName | pscReadOnly)) Invalidate();
}

bool TRUKPlaylistTabs::GetService(const UnicodeString& pin, const TGUID& iid, void** obj) {
    // The result is nulled first, so a failed request leaves no stale pointer with the caller. The
    // provider is tested here and in the three methods below because bindings can still call after
    // the destructor has released it.
    if (obj) *obj = nullptr;
    return provider_ && provider_->GetService(pin, iid, obj);
}

void TRUKPlaylistTabs::GetPins(std::vector<UnicodeString>& list) {
    if (provider_) provider_->GetPins(list);
}

void TRUKPlaylistTabs::ListenerAdd(IRUKBindingClient* client) {
    if (provider_) provider_->ListenerAdd(client);
}

void TRUKPlaylistTabs::ListenerRemove(IRUKBindingClient* client) {
    if (provider_) provider_->ListenerRemove(client);
}

// ---- Drawing

void TRUKPlaylistTabs::Draw(HDC canvas) {
    Skin()->Draw(canvas, GetClientRect(), skinDrawingIndex_, Byte(255));
    TRUKPlaylistTabsViewInfo* v = viewInfo_.get();
    TVUXSkinImage* skin = options_->Skin();
    const int saved = SaveDC(canvas);
    // Tabs are clipped to the view while the background above fills the whole control. The saved
    // state is restored before the drop mark is painted, so the mark may extend beyond the view.
    IntersectClipRect(canvas, v->ViewRect.Left, v->ViewRect.Top, v->ViewRect.Right, v->ViewRect.Bottom);
    for (TRUKPlaylistTabsTabButton* tab : v->ZOrder) {
        // At rest, tabs that do not fit completely are left out. During a slide they are drawn and
        // clipped, otherwise tabs would pop in and out at the edges.
        if (!animation_->Animating() && !v->IsFullyVisible(tab)) continue;
        const TRect r = v->TabRect(tab);
        const TRUKPlaylistTabsTabButtonStates states = TabStates(tab);
        const Integer active = states.Contains(cbsActive) ? 1 : 0;
        // Frames are 0 normal, 1 active, 2 hot and 3 hot active. The hot ones are optional: with
        // three frames a hot inactive tab uses 2, while a hot active tab falls back to 1.
        const Integer frame =
            states.Contains(cbsFocused) && skin->FrameCount() > 2 + active ? 2 + active : active;
        skin->Draw(canvas, r, frame);
        const TRect& off = active ? options_->TextOffsetsActive() : options_->TextOffsets();
        const UnicodeString caption = (tab->Storage->GetReadOnly() ? u"*" : u"") + tab->Storage->GetName();
        rukTextDraw(canvas,
                    TRect(r.Left + off.Left, r.Top + off.Top, r.Right - off.Right, r.Bottom - off.Bottom),
                    caption, *options_->GetFont(states), options_->TextAlignment(), taVerticalCenter, true,
                    clDefault);
    }
    RestoreDC(canvas, saved);
    TRect ind = dragDropInfo_.Indicator;
    if (!ind.IsEmpty()) {
        ind.Right -= 1;
        ind.Bottom -= 1;
        GpFillRect(canvas, ind, dragDropIndicator_, 50);
        GpFrame(canvas, ind, dragDropIndicatorBorder_, 255);
    }
}

// ---- Mouse

void TRUKPlaylistTabs::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseDown(button, shift, x, y);
    // Pressing only remembers the tab. Whether it becomes a click or a drag is decided by
    // MouseMove and MouseUp.
    pressedTab_ = GetButtonAtPos({x, y});
}

void TRUKPlaylistTabs::MouseMove(TShiftState shift, Integer x, Integer y) {
    const TPoint p{x, y};
    if (!dragDropInfo_.TabDragging && pressedTab_ && GetMouseCapture() && shift.Contains(ssLeft)) {
        TRUKPlaylistTabsTabButton* over = GetButtonAtPos(p);
        // A drag begins when the pointer reaches a different tab, so small movements inside the
        // pressed one still count as a click.
        if (over && over != pressedTab_) {
            dragDropInfo_.TabDragging = true;
            StartAutoScroll();
        }
    }
    if (dragDropInfo_.TabDragging) {
        if (GetMouseCapture()) {
            CalculateDragDropInfo(p);
            SetCursor(dragDropInfo_.Target ? crDrag : crNoDrop);
        } else {
            // Capture lost in the middle of a drag cancels it without moving anything.
            DragDropDone();
        }
        return;
    }
    TRUKPlaylistTabsTabButton* tab = GetButtonAtPos(p);
    SetTabHot(tab);
    SetCursor(tab && tab != activeTab_ ? crHandPoint : crDefault);
}

void TRUKPlaylistTabs::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseUp(button, shift, x, y);
    if (dragDropInfo_.TabDragging) {
        // The playlist itself is asked to move, and the tab follows when StoragePositionChanged
        // arrives. A drag that ends without a target changes nothing.
        if (dragDropInfo_.Target && pressedTab_)
            pressedTab_->Storage->SetIndex(viewInfo_->IndexOf(dragDropInfo_.Target));
        DragDropDone();
        return;
    }
    TRUKPlaylistTabsTabButton* tab = GetButtonAtPos({x, y});
    if (tab) {
        // Acts on the tab under the release point. The middle button closes it, and any other
        // button activates it, so a right click also makes its tab the active one.
        if (button == mbMiddle)
            DoTabClose(tab);
        else
            DoTabActivate(tab);
    }
    pressedTab_ = nullptr;
}

bool TRUKPlaylistTabs::CanShowContextMenu(TMouseButton button) {
    // The menu shows for the right button once it was released (MouseUp of the scene).
    return TRUKControl::CanShowContextMenu(button);
}

void TRUKPlaylistTabs::MouseLeave() {
    SetTabHot(nullptr);
}

bool TRUKPlaylistTabs::MouseWheel(TShiftState shift, Integer delta, Integer x, Integer y) {
    (void)x, (void)y;
    const Integer count = viewInfo_->Count();
    if (count <= 1 || delta == 0) return true;
    // With Ctrl the wheel scrolls the strip and leaves the active playlist alone. Without it,
    // turning up activates the previous tab and turning down the next, stopping at both ends
    // without wrapping round.
    if (shift.Contains(ssCtrl)) {
        NavigateScroll(delta < 0);
        return true;
    }
    const Integer i = std::max(0, viewInfo_->IndexOf(activeTab_));
    if (delta > 0 && i > 0) DoTabActivate(viewInfo_->Tab(i - 1));
    if (delta < 0 && i < count - 1) DoTabActivate(viewInfo_->Tab(i + 1));
    return true;
}

void TRUKPlaylistTabs::DblClick() {
    const TPoint p = MouseDownPos();
    if (TRUKPlaylistTabsTabButton* tab = GetButtonAtPos(p)) {
        if (PlaylistTools().CloseTabByDblClick && tab == activeTab_)
            DoTabClose(tab);
        else
            DoTabActivate(tab);
        return;
    }
    // A double click beside the tabs creates a playlist. If no name is obtained, nothing is added.
    UnicodeString name;
    if (GetNewPlaylistName(name, PlaylistTools().PromptForNewPlaylistName))
        PlaylistController()->AddStorage(name, true);
}

// ---- Drag and drop

void TRUKPlaylistTabs::CalculateDragDropInfo(const TPoint& p) {
    // The previous state is kept for the comparison at the end, which saves a repaint for mouse
    // moves that alter nothing. The dragging flag is carried over because the result is built from
    // scratch.
    const TRUKPlaylistTabsDragDropHitTestInfo previous = dragDropInfo_;
    lastDragPoint_ = p;
    TRUKPlaylistTabsDragDropHitTestInfo info;
    info.TabDragging = previous.TabDragging;
    const TRect client = GetClientRect();
    const TRect inner(client.Left + 4, client.Top + 4, client.Right - 4, client.Bottom - 4);
    if (TabsPointIn(inner, p)) {
        if (info.TabDragging)
            viewInfo_->CalculateDragInfo(p, info, pressedTab_);
        else
            viewInfo_->CalculateDropInfo(p, info);
    }
    // Files dropped outside every tab still have a meaning, a new playlist, so a mark is shown for
    // them. A dragged tab without a target has none, and its mark stays empty.
    if (!info.TabDragging || info.Target) viewInfo_->CalculateDragDropIndicator(info);
    dragDropInfo_ = info;
    if (!info.Compare(previous)) Invalidate();
}

std::unique_ptr<TRUKBindings> TRUKPlaylistTabs::CreateBindings() {
    return std::make_unique<TabsBindings>(this);
}

void TRUKPlaylistTabs::SetSkinDrawingIndex(Integer value) {
    if (value == skinDrawingIndex_) return;
    skinDrawingIndex_ = value;
    Invalidate();
}

void TRUKPlaylistTabs::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) {
    (void)param1, (void)param2, (void)result;
    if (message != evt::SkinLoaded) return;
    // The new skin may have moved the active tab out of view. It is brought back without a slide,
    // as part of the skin change.
    const bool enabled = animation_->Suspend();
    MakeVisible(activeTab_);
    animation_->SetEnabled(enabled);
}

void TRUKPlaylistTabs::StartAutoScroll() {
    if (!autoScrollTimer_)
        autoScrollTimer_ =
            std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKPlaylistTabs::AutoScrollHandler), 200, false);
    autoScrollTimer_->SetEnabled(true);
}

void TRUKPlaylistTabs::StopAutoScroll() {
    // Stopped, not freed: this may run inside the timer's own tick.
    if (autoScrollTimer_) autoScrollTimer_->SetEnabled(false);
    // Forgetting the point keeps a later drag from scrolling on an old position before its first
    // move arrives.
    lastDragPoint_ = {-1, -1};
}

void TRUKPlaylistTabs::AutoScrollTick() {
    // Every 200 ms during a drag, a pointer within 10 pixels of either end of the view scrolls the
    // strip by one tab.
    const TRect& v = viewInfo_->ViewRect;
    const bool vertical = viewInfo_->VerticalLayout;
    const TRect start =
        vertical ? TRect(v.Left, v.Top, v.Right, v.Top + 10) : TRect(v.Left, v.Top, v.Left + 10, v.Bottom);
    const TRect end = vertical ? TRect(v.Left, v.Bottom - 10, v.Right, v.Bottom)
                               : TRect(v.Right - 10, v.Top, v.Right, v.Bottom);
    const TPoint p = lastDragPoint_;
    if (TabsPointIn(start, p))
        NavigateScroll(false);
    else if (TabsPointIn(end, p))
        NavigateScroll(true);
    else
        return;
    // Scrolling brings other tabs under a pointer that may not be moving, so the target and the
    // mark are worked out again without waiting for a mouse event.
    CalculateDragDropInfo(p);
}

// Common end of both kinds of drag, whether completed or cancelled. Callers that still need the
// target must copy the drag information first, as Drop does.
void TRUKPlaylistTabs::DragDropDone() {
    StopAutoScroll();
    dragDropInfo_ = {};
    pressedTab_ = nullptr;
    Invalidate();
}

void TRUKPlaylistTabs::DropEnter(TVUXDropTarget* sender) {
    if (sender) sender->SetData(kTabsAllowVirtualFiles, u"1");
    StartAutoScroll();
}

void TRUKPlaylistTabs::DropLeave(TVUXDropTarget* sender) {
    if (sender) sender->SetData(kTabsAllowVirtualFiles, u"0");
    DragDropDone();
}

void TRUKPlaylistTabs::DropOver(TVUXDropTarget* sender, TShiftState shift, const TPoint& screenPoint,
                                UnicodeString& hint, bool& allow, TVUXDropAction& action) {
    (void)sender, (void)shift, (void)hint, (void)action;
    CalculateDragDropInfo(ScreenToClient(screenPoint));
    // Onto a tab: its playlist must take entries; between tabs a new playlist always does.
    if (dragDropInfo_.Target && dragDropInfo_.Position == dipNone)
        allow = !dragDropInfo_.Target->Storage->GetReadOnly();
}

void TRUKPlaylistTabs::Drop(TVUXDropTarget* sender, const TPoint& point) {
    (void)point;
    TVUXStringList* files = nullptr;
    if (!sender || !sender->GetFiles(files) || !files) {
        DragDropDone();
        return;
    }
    // The returned list belongs to this method from here on and is released on every way out.
    std::unique_ptr<TVUXStringList> list(files);
    // The target found by the last DropOver decides, not the point passed in. It is copied because
    // DragDropDone clears it.
    const TRUKPlaylistTabsDragDropHitTestInfo info = dragDropInfo_;
    DragDropDone();
    if (list->Count() == 0) return;
    TZOLVPlaylistController* c = PlaylistController();
    TZOLVPlaylistStorage* target = info.Target ? info.Target->Storage : nullptr;
    bool created = false;
    if (!target || info.Position != dipNone) {
        // A drop on an edge places the new playlist beside the target: after the playlist at index
        // 2 it goes to 3, before it to 2. Without a target the value is -1 and the playlist stays
        // where AddStorage put it.
        const Integer at = target ? target->GetIndex() + (info.Position == dipAfter ? 1 : 0) : -1;
        target = c->AddStorage(TZOLVPlaylistStorage::GeneratePlaylistName(list->GetString(0)), false);
        if (!target) return;
        if (at >= 0) target->SetIndex(at);
        created = true;
    }
    // Playback after adding is requested only for a playlist created by this drop, and only if the
    // option is on. Files dropped into an existing playlist do not ask for it.
    c->AddFiles(list.get(), created && PlaylistTools().AutoPlayAfterAdd, target, -1,
                !PlaylistDropSourceActive());
}
