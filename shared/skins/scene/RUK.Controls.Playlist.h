#pragma once
// The skinned playlist view: a control of a skin form that shows the playlist controller's
// active playlist as a flat list of positioned rows (group headers and entries), measures each
// row kind once (every entry shares one item view info, every header one group view info),
// scrolls vertically and paints only the rows in view into an opaque cache layer.
//
// Every shown entry and header has a row object, rebuilt on a full refresh (visible entries,
// layout settings, resources, zoom or skin changed, another playlist shown); painting and hit
// tests look rows up by their Y (rows are sorted top to bottom), so a long playlist costs only
// its visible rows per paint.
//
// Not built yet: keyboard and mouse input, selection, focus moves, drag and drop and the view's
// events beyond OnUpdateStatistics (the navigator holds only the focused row and keeps it over
// a rebuild), and the skin control with its binding pins. The drop target of a row answers
// "none" until then.
//
// Threading: main thread only.

#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"

#include <memory>
#include <vector>

class TVUXCacheLayer;
class TZOLVPlaylistView;
class TZOLVPlaylistPainter;
class TZOLVPlaylistResources;
class TZOLVPlaylistViewItemList;
class TZOLVPlaylistViewItemCustomViewInfo;

enum TZOLVPlaylistViewItemState { visNormal, visPlaying, visSelected, visSelectedPlaying };
enum TZOLVPlaylistViewCalculationStage { vcsSizes, vcsLayout };
using TZOLVPlaylistViewCalculationStages = TSet<TZOLVPlaylistViewCalculationStage>;

// Hit codes of rows: headers 1 (header), 2 (expand button), 3 (switch); entries 10 (entry),
// 11 (marks), 12 (switch); -1 nothing.
constexpr Integer zolvPlaylistHitHeader = 1;
constexpr Integer zolvPlaylistHitHeaderExpandButton = 2;
constexpr Integer zolvPlaylistHitHeaderSwitch = 3;
constexpr Integer zolvPlaylistHitItem = 10;
constexpr Integer zolvPlaylistHitItemMarks = 11;
constexpr Integer zolvPlaylistHitItemSwitch = 12;

// Rows start this far from the client edges.
constexpr Integer zolvPlaylistContentIndent = 4;

// The common base of the view's companions: the owning view and its painter, resources and
// settings (the shown playlist's, else the global ones).
class TZOLVPlaylistPersistent : public TVUXUnknownPersistent {
    ZOLV_CLASS(TZOLVPlaylistPersistent, TVUXUnknownPersistent)
public:
    explicit TZOLVPlaylistPersistent(TZOLVPlaylistView* owner) : owner_(owner) {}
    TZOLVPlaylistView* Owner() const { return owner_; }
    TZOLVPlaylistPainter* Painter() const;
    TZOLVPlaylistResources* Resources() const;
    TZOLVPlaylistSettings* Settings() const;

private:
    TZOLVPlaylistView* owner_;
};

// One positioned row: a group header or an entry.
class TZOLVPlaylistViewItem : public TObject {
    ZOLV_CLASS(TZOLVPlaylistViewItem, TObject)
public:
    TZOLVPlaylistViewItem(TZOLVPlaylistViewItemList* owner, const TPoint& position, TObject* data,
                          TZOLVPlaylistViewItemCustomViewInfo* viewInfo, Integer absoluteIndex,
                          Integer visibleIndex);

    TObject* Data() const { return data_; }
    bool IsItem() const { return isItem_; }
    TZOLVPlaylistItem* Item() const { return isItem_ ? static_cast<TZOLVPlaylistItem*>(data_) : nullptr; }
    TZOLVPlaylistGroup* Group() const { return isItem_ ? nullptr : static_cast<TZOLVPlaylistGroup*>(data_); }
    TZOLVPlaylistViewItemList* Owner() const { return owner_; }
    const TPoint& Position() const { return position_; }
    TZOLVPlaylistViewItemCustomViewInfo* ViewInfo() const { return viewInfo_; }
    // Content coordinates.
    TRect GetBounds() const;
    // The row's place in the playlist and among the visible entries when it was laid out
    // (-1 for headers), so painting needs no search of the playlist.
    Integer AbsoluteIndex() const { return absoluteIndex_; }
    Integer VisibleIndex() const { return visibleIndex_; }
    Integer GetPaintingIndex() const;

    // Content point; -1 when outside.
    Integer HitTest(const TPoint& p) const;
    // Moves the origin to the row and lets its view info draw it when it is in the clip region.
    void Draw(HDC canvas);
    Integer GetIndex() const { return index_; }
    bool GetSelected() const;
    void SetSelected(bool value);
    TZOLVPlaylistViewItemState GetState() const;
    bool GetFocused() const;
    void SyncSetFocus();
    // Seam of the drag and drop: no row is a drop target yet.
    bool GetDropHit() const { return false; }

private:
    friend class TZOLVPlaylistViewItemList;
    TObject* data_;
    bool isItem_;
    TZOLVPlaylistViewItemList* owner_;
    TPoint position_;
    TZOLVPlaylistViewItemCustomViewInfo* viewInfo_;
    Integer absoluteIndex_;
    Integer visibleIndex_;
    Integer index_ = -1;
};

// The rows in order, owned, top to bottom.
class TZOLVPlaylistViewItemList : public TObject {
    ZOLV_CLASS(TZOLVPlaylistViewItemList, TObject)
public:
    explicit TZOLVPlaylistViewItemList(TZOLVPlaylistView* owner) : owner_(owner) {}
    TZOLVPlaylistView* Owner() const { return owner_; }

    TZOLVPlaylistViewItem* Add(const TPoint& position, TObject* data,
                               TZOLVPlaylistViewItemCustomViewInfo* viewInfo, Integer absoluteIndex = -1,
                               Integer visibleIndex = -1);
    void Clear() { items_.clear(); }
    Integer Count() const { return Integer(items_.size()); }
    // Nil outside the range.
    TZOLVPlaylistViewItem* GetItem(Integer index) const;
    TZOLVPlaylistViewItem* Last() const { return GetItem(Count() - 1); }
    // The first row showing the object; nil for nil.
    TZOLVPlaylistViewItem* FindViewItem(TObject* data) const;
    // Content point: the first row's code other than -1, with that row.
    Integer HitTest(const TPoint& p, TZOLVPlaylistViewItem*& row) const;
    // The first row intersecting the rectangle and the last row starting above its bottom
    // (-1 each when there is none).
    void CalculateBounds(const TRect& r, Integer& first, Integer& last) const;
    // Draws the rows from first to last.
    void Draw(HDC canvas, Integer first, Integer last);

private:
    TZOLVPlaylistView* owner_;
    std::vector<std::unique_ptr<TZOLVPlaylistViewItem>> items_;
};

// The size of one row kind and how a row of it splits into areas.
class TZOLVPlaylistViewItemCustomViewInfo : public TZOLVPlaylistPersistent {
    ZOLV_CLASS(TZOLVPlaylistViewItemCustomViewInfo, TZOLVPlaylistPersistent)
public:
    using TZOLVPlaylistPersistent::TZOLVPlaylistPersistent;
    Integer Width = 0;
    Integer Height = 0;
    TRect GetBounds() const { return {0, 0, Width, Height}; }

    virtual Integer GetExpandButtonWidth();
    virtual TRect GetFocusRect() { return GetBounds(); }
    virtual Integer GetSwitchesAreaWidth();
    // Row-relative point.
    virtual Integer HitTest(const TPoint& p, TObject* data) = 0;
    virtual void Calculate(TZOLVPlaylistViewCalculationStages stages) = 0;
    virtual void Draw(HDC canvas, TZOLVPlaylistViewItem* row, TZOLVPlaylistViewItemState state) = 0;
};

class TZOLVPlaylistViewItemGroupViewInfo : public TZOLVPlaylistViewItemCustomViewInfo {
    ZOLV_CLASS(TZOLVPlaylistViewItemGroupViewInfo, TZOLVPlaylistViewItemCustomViewInfo)
public:
    using TZOLVPlaylistViewItemCustomViewInfo::TZOLVPlaylistViewItemCustomViewInfo;
    TRect ContentRect;
    TRect ExpandButtonRect;
    TRect SwitchRect;
    TRect TextRect;

    Integer GetSwitchesAreaWidth() override;
    TRect GetFocusRect() override;
    Integer HitTest(const TPoint& p, TObject* data) override;
    void Calculate(TZOLVPlaylistViewCalculationStages stages) override;
    void Draw(HDC canvas, TZOLVPlaylistViewItem* row, TZOLVPlaylistViewItemState state) override;
};

class TZOLVPlaylistViewItemViewInfo : public TZOLVPlaylistViewItemCustomViewInfo {
    ZOLV_CLASS(TZOLVPlaylistViewItemViewInfo, TZOLVPlaylistViewItemCustomViewInfo)
public:
    using TZOLVPlaylistViewItemCustomViewInfo::TZOLVPlaylistViewItemCustomViewInfo;
    TRect DurationRect;
    TRect MarksRect;
    TRect NumbersRect;
    TRect QueueRect;
    TRect SelectionRect;
    TRect SwitchRect;
    TRect TextRect;
    TRect Text2Rect;

    TRect GetFocusRect() override { return SelectionRect; }
    Integer HitTest(const TPoint& p, TObject* data) override;
    void Calculate(TZOLVPlaylistViewCalculationStages stages) override;
    void Draw(HDC canvas, TZOLVPlaylistViewItem* row, TZOLVPlaylistViewItemState state) override;

    // Area widths of the columns.
    Integer GetDurationAreaWidth();
    Integer GetMarksAreaWidth();
    Integer GetNumbersAreaWidth();
    Integer GetQueueAreaWidth();

protected:
    virtual void CalculateMainLine(TRect r, bool withMarks);
    virtual void CalculateSecondaryLine(TRect r);
    virtual void CalculateSelectionRect();
};

// What part of the rows is in view.
class TZOLVPlaylistContentViewInfo : public TZOLVPlaylistPersistent {
    ZOLV_CLASS(TZOLVPlaylistContentViewInfo, TZOLVPlaylistPersistent)
public:
    using TZOLVPlaylistPersistent::TZOLVPlaylistPersistent;
    Integer FirstVisibleIndex = -1;
    Integer LastVisibleIndex = -1;
    Integer MaxPaintingIndex = 0;
    // The client rectangle in content coordinates.
    TRect VisibleContentRect;

    void Calculate();
    TZOLVPlaylistViewItem* FirstVisibleItem() const;
    TZOLVPlaylistViewItem* LastVisibleItem() const;
    Integer GetPageItemsCount() const;
    Integer GetLineDownOffset() const;
    Integer GetLineUpOffset() const;
    TRect GetOverlayRect() const;
};

// The focused row and the selection anchor, kept as their data over a rebuild of the rows.
// Keyboard and mouse navigation build on this.
struct TZOLVPlaylistViewNavigatorState {
    TObject* FocusedData = nullptr;
    TObject* SelectionAnchorData = nullptr;
};

class TZOLVPlaylistViewNavigator : public TZOLVPlaylistPersistent {
    ZOLV_CLASS(TZOLVPlaylistViewNavigator, TZOLVPlaylistPersistent)
public:
    using TZOLVPlaylistPersistent::TZOLVPlaylistPersistent;
    TZOLVPlaylistViewItem* FocusedViewItem = nullptr;
    TZOLVPlaylistViewItem* SelectionAnchor = nullptr;

    void SaveState();
    void RestoreState();
    // Takes the focused row from the playlist's focused object.
    void FocusSynchronize();

private:
    TZOLVPlaylistViewNavigatorState state_;
};

class TZOLVPlaylistView : public TRUKControl,
                          public IZOLVPlaylistStorageViewer,
                          public IZOLVPlaylistStorageListener,
                          public IZOLVPlaylistSettingsListener,
                          public IZOLVPlaylistControllerListener {
    ZOLV_CLASS(TZOLVPlaylistView, TRUKControl)
    ZOLV_INTERFACES(TRUKControl, IZOLVPlaylistStorageViewer, IZOLVPlaylistStorageListener,
                    IZOLVPlaylistSettingsListener, IZOLVPlaylistControllerListener)
public:
    explicit TZOLVPlaylistView(TComponent* owner);
    ~TZOLVPlaylistView() override;
    void AfterConstruction() override;

    TZOLVPlaylistStorage* Storage() const { return storage_; }
    void SetStorage(TZOLVPlaylistStorage* playlist);
    TZOLVPlaylistResources* Resources() const { return resources_.get(); }
    // Copies the values; the object stays.
    void SetResources(TZOLVPlaylistResources* value);
    TZOLVPlaylistPainter* Painter() const { return painter_.get(); }
    TZOLVPlaylistViewItemList* ViewItems() const { return viewItems_.get(); }
    TZOLVPlaylistContentViewInfo* ContentViewInfo() const { return contentViewInfo_.get(); }
    TZOLVPlaylistViewItemGroupViewInfo* GroupViewInfo() const { return groupViewInfo_.get(); }
    TZOLVPlaylistViewItemViewInfo* ItemViewInfo() const { return itemViewInfo_.get(); }
    TZOLVPlaylistViewNavigator* Navigator() const { return navigator_.get(); }
    TZOLVPlaylistViewerSettings* ViewerSettings() const { return viewerSettings_.get(); }
    const TZOLVPlaylistStorageContentInfoEx& ContentInfo() const { return contentInfo_; }
    TVUXCacheLayer* CacheLayer() const { return cacheLayer_.get(); }
    const TPoint& ViewPort() const { return viewPort_; }

    TNotifyEvent OnUpdateStatistics;

    // --- Queries
    TZOLVPlaylistStorageContentInfo GetContentInfoForDisplaying() const;
    // The selected entries (the caller frees the list); false without a playlist.
    bool GetData(TZOLVPlaylistItems*& list);
    TZOLVPlaylistGroup* GetFocusedGroup() const;
    TZOLVPlaylistQueue* GetQueue() const;
    TZOLVPlaylistSettings* GetSettings() const;
    bool GetStorageContentLocked() const;
    Integer GetViewItemHeight(bool group) const;
    // The loaded skin's version (the layout host's; tests may set their own).
    virtual TRUKSkinVersion GetSkinVersionEx() const;

    TPoint ConvertToContentArea(const TPoint& p) const { return {p.X + viewPort_.X, p.Y + viewPort_.Y}; }
    TRect ConvertToContentArea(const TRect& r) const;
    // Client point; -1 outside the client rectangle.
    Integer HitTest(const TPoint& p, TZOLVPlaylistViewItem*& row) const;

    // --- Layout and scrolling
    void Refresh(bool full);
    void CalculateViewInfo(TZOLVPlaylistViewCalculationStages stages);
    void MakeVisible(TZOLVPlaylistViewItem* row);
    void SetViewPort(const TPoint& p);
    TPoint ValidateViewPort(const TPoint& p) const;
    void CalculateContentScrollInfo(Integer& contentSize, Integer& minimum, Integer& pageSize,
                                    Integer& position) const;

    // --- Notices
    void ControllerChanged(TZOLVPlaylistControllerChanges changes) override;
    void SettingsChanged(TZOLVPlaylistSettingsChanges changes) override;
    void StorageChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes,
                        void* data) override;
    void StorageContentOperation() override;
    void StorageScanning() override {}
    void ContentInfoChanged();

    void BoundsChanged() override;
    void Draw(HDC canvas) override;
    bool CanShowContextMenu(TMouseButton button) override { return button == mbRight; }
    void InvalidateRect(const TRect& r, bool immediately) override;

protected:
    virtual void CalculateLayout();
    virtual std::unique_ptr<TZOLVPlaylistViewItemGroupViewInfo> CreateGroupItemViewInfo();
    virtual std::unique_ptr<TZOLVPlaylistViewItemViewInfo> CreateItemViewInfo();
    virtual std::unique_ptr<TZOLVPlaylistPainter> CreatePainter();
    virtual std::unique_ptr<TZOLVPlaylistResources> CreateResources();
    virtual void UpdateScrollBar();
    virtual void UpdateStatistics();
    virtual void DoPlayingItemChanged();

    void DoBeforeSetStorage();
    void DoAfterSetStorage();
    void RestoreFocusFromStorage();
    void RestoreViewPortFromStorage();

private:
    void ViewerSettingsChangeHandler(TObject* sender);

    std::unique_ptr<TVUXCacheLayer> cacheLayer_;
    TZOLVPlaylistStorageContentInfoEx contentInfo_;
    std::unique_ptr<TZOLVPlaylistContentViewInfo> contentViewInfo_;
    bool constructed_ = false;
    std::unique_ptr<TZOLVPlaylistViewNavigator> navigator_;
    std::unique_ptr<TZOLVPlaylistPainter> painter_;
    std::unique_ptr<TZOLVPlaylistResources> resources_;
    TZOLVPlaylistStorage* storage_ = nullptr;
    std::unique_ptr<TZOLVPlaylistViewItemList> viewItems_;
    TPoint viewPort_;
    std::unique_ptr<TZOLVPlaylistViewerSettings> viewerSettings_;
    std::unique_ptr<TZOLVPlaylistViewItemGroupViewInfo> groupViewInfo_;
    std::unique_ptr<TZOLVPlaylistViewItemViewInfo> itemViewInfo_;
};
