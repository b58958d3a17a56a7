/*
 * Keeps the tab strip's state in one control and leaves geometry, appearance and sliding to three
 * helper objects it owns, each built around a plain pointer back to it. Controller, playlist,
 * mouse and drop events arrive at the control, which reports their effects as sets of changes, and
 * the view info holds the resulting tab rectangles. Hit tests and drag targets are answered from
 * those same rectangles, so they are only as current as the last layout. Tabs are owned in one
 * place, and the other references to them are borrowed pointers that must be dropped before a tab
 * is destroyed.
 */
#pragma once
// The playlist tabs: one tab per open playlist in the controller's order, horizontal or
// vertical. A click activates, the middle button closes, a drag reorders, files dropped onto a
// tab go into its playlist and between tabs into a new one; a strip longer than the control
// scrolls (animated) and publishes ScrollDown, ScrollUp and Scrolling.
//
// Threading: main thread only.

#include "shared/skins/base/RUK.Scene.Graphics.h"
#include "shared/skins/binding/RUK.Binding.h"
#include "shared/skins/binding/RUK.Providers.h"
#include "shared/skins/scene/RUK.Controls.Playlist.h"

#include <memory>
#include <vector>

// Passed as a set, so a single Changed call can carry several kinds at once, for example a layout
// change together with a state change.
enum TRUKPlaylistTabsChange { tccAnimation, tccBounds, tccLayout, tccState };
using TRUKPlaylistTabsChanges = TSet<TRUKPlaylistTabsChange>;
// Also combined as a set, because a tab can be active and playing at the same time.
enum TRUKPlaylistTabsTabButtonState { cbsFocused, cbsPlaying, cbsActive };
using TRUKPlaylistTabsTabButtonStates = TSet<TRUKPlaylistTabsTabButtonState>;
enum TRUKPlaylistTabsTabsZOrder { tctzFromLeftAndRightToMain, tctzFromLeftToRight, tctzFromRightToLeft };
ZOLV_DECLARE_ENUM_TYPE(TRUKPlaylistTabsTabsZOrder);

// Declared ahead because the helper classes below hold pointers to the control, while the
// control's own class comes last and owns them.
class TRUKPlaylistTabs;

// Appearance settings of the strip. The font and skin getters return the objects owned here, not
// copies, so callers may hold them only while the options live and must never delete them.
class TRUKPlaylistTabsOptions : public TPersistent {
    ZOLV_CLASS(TRUKPlaylistTabsOptions, TPersistent)
public:
    explicit TRUKPlaylistTabsOptions(TRUKPlaylistTabs* owner);
    ~TRUKPlaylistTabsOptions() override;

    TRUKFont* Font() const { return fonts_[0].get(); }
    void SetFont(TRUKFont* v) { SetFontAt(0, v); }
    TRUKFont* FontActive() const { return fonts_[1].get(); }
    void SetFontActive(TRUKFont* v) { SetFontAt(1, v); }
    TRUKFont* FontPlaying() const { return fonts_[2].get(); }
    void SetFontPlaying(TRUKFont* v) { SetFontAt(2, v); }
    TRUKFont* FontPlayingActive() const { return fonts_[3].get(); }
    void SetFontPlayingActive(TRUKFont* v) { SetFontAt(3, v); }
    TRUKFont* GetFont(TRUKPlaylistTabsTabButtonStates states) const;

    Integer IndentBetweenTabs() const { return indentBetweenTabs_; }
    void SetIndentBetweenTabs(Integer value);
    // There is no matching setter: the image is owned here and can only be altered in place
    // through this pointer.
    TVUXSkinImage* Skin() const { return skin_.get(); }
    TAlignment TextAlignment() const { return textAlignment_; }
    void SetTextAlignment(TAlignment value);
    const TRect& TextOffsets() const { return textOffsets_; }
    void SetTextOffsets(const TRect& value);
    const TRect& TextOffsetsActive() const { return textOffsetsActive_; }
    void SetTextOffsetsActive(const TRect& value);
    TRUKPlaylistTabsTabsZOrder ZOrderSorting() const { return zOrderSorting_; }
    void SetZOrderSorting(TRUKPlaylistTabsTabsZOrder value);

private:
    void SetFontAt(Integer index, TRUKFont* value);
    void FontChanged(TObject* sender);

    TRUKPlaylistTabs* owner_;
    // The slot number is 1 for active plus 2 for playing: 0 is a plain tab, 1 active, 2 playing,
    // and 3 both. The named accessors above rely on this numbering, so slots cannot be reordered
    // on their own.
    std::array<std::unique_ptr<TRUKFont>, 4> fonts_;
    Integer indentBetweenTabs_ = 0;
    std::unique_ptr<TVUXSkinImage> skin_;
    TAlignment textAlignment_ = taCenter;
    TRect textOffsets_;
    TRect textOffsetsActive_;
    TRUKPlaylistTabsTabsZOrder zOrderSorting_ = tctzFromLeftAndRightToMain;
};

struct TRUKPlaylistTabsTabButton {
    // Borrowed, not owned: deleting a tab leaves the playlist alone, and the tab must not be used
    // once its playlist is gone.
    TZOLVPlaylistStorage* Storage = nullptr;
    // Scrolling moves the view point rather than each tab. With a view point of (-120, 0), a tab
    // whose left edge is 150 here appears at 30 in the control.
    TRect Bounds; // strip coordinates
};

struct TRUKPlaylistTabsDragDropHitTestInfo {
    TRect Indicator;
    // Points into the view info's tab list; null together with dipNone is the initial state,
    // meaning no target.
    TRUKPlaylistTabsTabButton* Target = nullptr;
    TZOLVPlaylistDropItemPosition Position = dipNone;
    bool TabDragging = false;
    // TabDragging is left out, so two results that differ only in that flag count as equal.
    // Targets are compared by address, not by playlist.
    bool Compare(const TRUKPlaylistTabsDragDropHitTestInfo& o) const {
        return Target == o.Target && Position == o.Position && Indicator == o.Indicator;
    }
};

class TRUKPlaylistTabsViewInfo {
public:
    explicit TRUKPlaylistTabsViewInfo(TRUKPlaylistTabs* owner) : owner_(owner) {}

    TRect ViewRect;
    bool VerticalLayout = false;
    // Where strip coordinate (0, 0) lies in the control.
    TPoint ViewPoint;
    // Each tab is allocated separately, so its address survives growth and reordering of the
    // vector. That is what allows other code to keep raw tab pointers; erasing an entry destroys
    // the tab and invalidates them.
    std::vector<std::unique_ptr<TRUKPlaylistTabsTabButton>> Tabs;
    // Borrowed pointers to the same tabs in another order; an entry left here after its tab is
    // erased would dangle.
    std::vector<TRUKPlaylistTabsTabButton*> ZOrder;

    Integer Count() const { return Integer(Tabs.size()); }
    // Any index outside the list gives null, so the -1 of a failed search can be passed straight
    // in. With three tabs, both Tab(-1) and Tab(3) are null.
    TRUKPlaylistTabsTabButton* Tab(Integer i) const {
        return i >= 0 && i < Count() ? Tabs[size_t(i)].get() : nullptr;
    }
    Integer IndexOf(const TRUKPlaylistTabsTabButton* tab) const;
    // From the end; -1 when none.
    Integer FindButtonWithStorage(TZOLVPlaylistStorage* playlist) const;
    // The tab's rectangle in control coordinates.
    TRect TabRect(const TRUKPlaylistTabsTabButton* tab) const;
    bool IsFullyVisible(const TRUKPlaylistTabsTabButton* tab) const;
    // Control point; nil outside the view rectangle.
    TRUKPlaylistTabsTabButton* HitTest(const TPoint& p) const;

    Integer GetFirstVisibleTabIndexFor(Integer index) const;
    Integer GetLastVisibleTabIndexFor(Integer first) const;
    void CalculateLayout();
    void CalculateZOrder(Integer activeIndex);
    // Unlike the drop variant below, this one is told which tab is being moved. Both write their
    // answer into the caller's structure.
    void CalculateDragInfo(const TPoint& p, TRUKPlaylistTabsDragDropHitTestInfo& info,
                           TRUKPlaylistTabsTabButton* dragged);
    void CalculateDropInfo(const TPoint& p, TRUKPlaylistTabsDragDropHitTestInfo& info);
    void CalculateDragDropIndicator(TRUKPlaylistTabsDragDropHitTestInfo& info);

private:
    // Leading edge and length of a tab along the layout axis.
    Integer Lead(const TRect& r) const { return VerticalLayout ? r.Top : r.Left; }
    // For a rectangle with left 10, top 40, right 110 and bottom 60, the lead and trail are 10 and
    // 110 in a horizontal strip, but 40 and 60 in a vertical one. Going through these helpers lets
    // one calculation serve both directions.
    Integer Trail(const TRect& r) const { return VerticalLayout ? r.Bottom : r.Right; }
    Integer ViewLength() const { return VerticalLayout ? ViewRect.Height() : ViewRect.Width(); }

    TRUKPlaylistTabs* owner_;
};

class TRUKPlaylistTabsAnimationController {
public:
    explicit TRUKPlaylistTabsAnimationController(TRUKPlaylistTabs* owner) : owner_(owner) {}
    ~TRUKPlaylistTabsAnimationController();

    bool Enabled() const { return enabled_; }
    // Also how a caller puts back what Suspend returned; if that step is skipped, animation stays
    // off.
    void SetEnabled(bool value);
    bool Animating() const { return animating_; }
    double Offset() const { return offset_; }
    Integer StepsLeft() const { return stepsLeft_; }
    void Start(Integer target);
    void Stop();
    // Reports and clears the enabled flag; callers restore it.
    bool Suspend();
    // One timer tick (public so that a test can step it).
    void Tick();

private:
    void TimerHandler(TObject*) { Tick(); }
    void Finish();

    TRUKPlaylistTabs* owner_;
    Integer stepsLeft_ = 0;
    // Fractional, like the offset, so a distance that does not divide evenly can still be carried
    // exactly: 100 pixels in 8 steps is 12.5 each.
    double step_ = 0;
    double offset_ = 0;
    bool enabled_ = false;
    bool animating_ = false;
    Integer target_ = -1;
    std::unique_ptr<TVUXTimer> timer_;
};

class TRUKPlaylistTabs : public TRUKControl,
                         public IZOLVPlaylistControllerListener,
                         public IZOLVPlaylistStorageContainerListener,
                         public IRUKBindingProvider,
                         public IRUKDropTarget,
                         public IZOLVMessageHook {
    ZOLV_CLASS(TRUKPlaylistTabs, TRUKControl)
    ZOLV_INTERFACES(TRUKControl, IZOLVPlaylistControllerListener, IZOLVPlaylistStorageContainerListener,
                    IRUKBindingProvider, IRUKDropTarget, IZOLVMessageHook)
public:
    explicit TRUKPlaylistTabs(TComponent* owner);
    ~TRUKPlaylistTabs() override;

    // Whether switching the first visible tab slides (the skin manager's option).
    static bool& AnimateScrolling();

    TRUKPlaylistTabsOptions* TabsOptions() const { return options_.get(); }
    TRUKPlaylistTabsViewInfo* ViewInfo() const { return viewInfo_.get(); }
    TRUKPlaylistTabsAnimationController* Animation() const { return animation_.get(); }
    TRUKBindingProvider* Provider() const { return provider_.get(); }
    const TRUKPlaylistTabsDragDropHitTestInfo& DragDropInfo() const { return dragDropInfo_; }
    TColor DragDropIndicator() const { return dragDropIndicator_; }
    // Only stores the colour and asks for no repaint, so a caller that needs it on screen at once
    // must request one.
    void SetDragDropIndicator(TColor value) { dragDropIndicator_ = value; }
    TColor DragDropIndicatorBorder() const { return dragDropIndicatorBorder_; }
    void SetDragDropIndicatorBorder(TColor value) { dragDropIndicatorBorder_ = value; }
    const TRect& TabsOffset() const { return tabsOffset_; }
    void SetTabsOffset(const TRect& value);
    // The direction is stored only in the view info, so this cannot be called before that object
    // exists.
    bool VerticalLayout() const { return viewInfo_->VerticalLayout; }
    void SetVerticalLayout(bool value);
    Integer FirstVisibleTabIndex() const { return firstVisibleTabIndex_; }
    void SetFirstVisibleTabIndex(Integer index);
    TRUKPlaylistTabsTabButton* ActiveTab() const { return activeTab_; }
    TRUKPlaylistTabsTabButton* HotTab() const { return hotTab_; }
    TRUKPlaylistTabsTabButton* PlayingTab() const { return playingTab_; }
    TRUKPlaylistTabsTabButton* PressedTab() const { return pressedTab_; }
    TRUKPlaylistTabsTabButtonStates TabStates(const TRUKPlaylistTabsTabButton* tab) const;

    // Calls nest by counting, so each needs its own EndUpdate: after two begins and one end the
    // count is still 1.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    void Changed(TRUKPlaylistTabsChanges changes);
    void FullRefresh();
    void MakeVisible(TRUKPlaylistTabsTabButton* tab);
    void NavigateScroll(bool toEnd);
    Integer GetMaxFirstVisibleTabIndex() const;
    void ValidateViewPoint();
    // Takes control coordinates, and callers must handle null, which is the answer for a point
    // outside the view rectangle even where a scrolled tab extends there.
    TRUKPlaylistTabsTabButton* GetButtonAtPos(const TPoint& p) const { return viewInfo_->HitTest(p); }
    UnicodeString GetTabHint(const TRUKPlaylistTabsTabButton* tab) const;
    void DoTabActivate(TRUKPlaylistTabsTabButton* tab);
    void DoTabClose(TRUKPlaylistTabsTabButton* tab);
    // Client point: the target of a tab drag or a drop.
    void CalculateDragDropInfo(const TPoint& p);
    void DragDropDone();
    // While something is dragged over the strip, every 200 ms: a drag point in the 10 pixels at
    // either end of the view rectangle scrolls one tab that way.
    bool AutoScrolling() const { return autoScrollTimer_ && autoScrollTimer_->GetEnabled(); }
    // In a view 300 pixels long, a drag point 5 pixels from the start scrolls towards the start,
    // while one at 150 does nothing.
    void AutoScrollTick();
    Integer SkinDrawingIndex() const { return skinDrawingIndex_; }
    void SetSkinDrawingIndex(Integer value);

    // The core event the skin runtime manager sends once a skin is loaded: the active tab is
    // brought into view at once.
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

    // --- Listeners
    void ControllerChanged(TZOLVPlaylistControllerChanges changes) override;
    void StorageAdded(TZOLVPlaylistStorage* playlist) override;
    void StorageChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes,
                        void* data) override;
    void StoragePositionChanged(TZOLVPlaylistStorage* playlist, Integer index) override;
    void StorageRemoved(TZOLVPlaylistStorage* playlist) override;
    // --- IRUKBindingProvider
    bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj) override;
    void GetPins(std::vector<UnicodeString>& list) override;
    void ListenerAdd(IRUKBindingClient* client) override;
    void ListenerRemove(IRUKBindingClient* client) override;
    // --- IRUKDropTarget
    void Drop(TVUXDropTarget* sender, const TPoint& point) override;
    void DropEnter(TVUXDropTarget* sender) override;
    void DropLeave(TVUXDropTarget* sender) override;
    // The point is in screen coordinates, whereas CalculateDragDropInfo expects a client point, so
    // it has to be converted first. With the control's corner at screen (400, 100), the point
    // (450, 110) becomes (50, 10).
    void DropOver(TVUXDropTarget* sender, TShiftState shift, const TPoint& screenPoint, UnicodeString& hint,
                  bool& allow, TVUXDropAction& action) override;

    // --- Control
    void BoundsChanged() override;
    bool CanShowContextMenu(TMouseButton button) override;
    void DblClick() override;
    void Draw(HDC canvas) override;
    UnicodeString GetHint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseLeave() override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    bool MouseWheel(TShiftState shift, Integer delta, Integer x, Integer y) override;

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;

private:
    // Of the helpers, only the animation controller may reach the private members; the options and
    // view info are limited to the public interface.
    friend class TRUKPlaylistTabsAnimationController;
    void StartAutoScroll();
    void StopAutoScroll();
    void AutoScrollHandler(TObject*) { AutoScrollTick(); }
    void SetTabActive(TRUKPlaylistTabsTabButton* tab);
    void SetTabHot(TRUKPlaylistTabsTabButton* tab);
    void SetTabPlaying(TRUKPlaylistTabsTabButton* tab);
    void ValidateTabsState();
    void CheckNavigateButtonsState();
    void AddTab(TZOLVPlaylistStorage* playlist);
    TRUKPlaylistTabsTabButton* TabOf(TZOLVPlaylistStorage* playlist) const;

    // Members are destroyed in reverse order, so unless it is reset earlier this object outlives
    // the view info and the options, and its destructor must not rely on them.
    std::unique_ptr<TRUKPlaylistTabsAnimationController> animation_;
    std::unique_ptr<TRUKBindingProvider> provider_;
    // Being a set, it keeps each kind once however often it is reported.
    TRUKPlaylistTabsChanges pendingChanges_;
    TColor dragDropIndicator_ = clHighlight;
    TColor dragDropIndicatorBorder_ = clHighlight;
    TRUKPlaylistTabsDragDropHitTestInfo dragDropInfo_;
    // This, the active, hot and playing tabs, and the drag target are all borrowed from the view
    // info. Removing a tab must clear whichever of them refer to it.
    TRUKPlaylistTabsTabButton* pressedTab_ = nullptr;
    // Starts at -1, which is no valid tab index and for which the view info's Tab returns null.
    Integer firstVisibleTabIndex_ = -1;
    TRUKPlaylistTabsTabButton* activeTab_ = nullptr;
    TRUKPlaylistTabsTabButton* hotTab_ = nullptr;
    TRUKPlaylistTabsTabButton* playingTab_ = nullptr;
    TRect tabsOffset_;
    std::unique_ptr<TRUKPlaylistTabsOptions> options_;
    Integer updateCount_ = 0;
    std::unique_ptr<TRUKPlaylistTabsViewInfo> viewInfo_;
    std::unique_ptr<TVUXTimer> autoScrollTimer_;
    // Remembered because the auto-scroll tick receives no point of its own, and scrolling has to
    // continue while the pointer rests. It starts at (-1, -1).
    TPoint lastDragPoint_{-1, -1};
    Integer skinDrawingIndex_ = 0;
    // Declared last and therefore destroyed first, while the other members still exist.
    TRUKProviderCoreHook coreHook_;
};
