#pragma once
// The layout of a skin form: a tree of items, each taking a band (top, bottom, left, right) or
// the rest (client) of its parent's rectangle. Every item computes its size constraints from
// its visible children; the calculator turns a rectangle into the children's rectangles. The
// root (TRUKLayout) belongs to a scene and reaches it only through TRUKLayoutHost. Textures
// paint a skin image as background; containers also hold, paint and hit-test controls.
//
// The tree is read from and written to the skin's XML (one document per form) and the item
// state to the layout INI ("<section>.<item name>": "Visible", "SizeStored").
//
// Threading: main thread only; the calculation-running counter is process-wide.

#include "runtime/foundation/VUX.INI.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"

#include <memory>

enum TRUKLayoutAlignment { laTop, laBottom, laLeft, laRight, laClient };
ZOLV_DECLARE_ENUM_TYPE(TRUKLayoutAlignment);

enum TRUKLayoutChange { lcContent, lcSize, lcStruct };
using TRUKLayoutChanges = TSet<TRUKLayoutChange>;

enum TRUKLayoutItemState { lisConstraints, lisCalculated, lisSizeRestoring, lisLoading };
using TRUKLayoutItemStates = TSet<TRUKLayoutItemState>;

enum TRUKSurfaceDrawingPass { dpBackground, dpContent };

class TRUKLayout;
class TRUKLayoutContainer;

// What the root layout needs of the scene that shows it and of the skin manager. The scene
// (and, until it exists, a test) implements it; every answer has a harmless default.
class TRUKLayoutHost {
public:
    virtual ~TRUKLayoutHost() = default;
    // The window the layout is painted in (nil: none yet).
    virtual HWND LayoutWindow() { return nullptr; }
    // True when the scene takes the invalidation itself (then the window is not touched).
    virtual bool LayoutInvalidate(const TRect& r, bool immediately) {
        (void)r, (void)immediately;
        return false;
    }
    // False while the window is minimised or maximised: sizes are neither stored nor restored.
    virtual bool LayoutCanSizeStoreRestore() { return true; }
    // The version of the loaded skin.
    virtual Integer LayoutSkinVersion() { return 0; }
    // The name of the skin's XML document that holds this layout (the form's name).
    virtual UnicodeString LayoutDocumentName() { return UnicodeString(); }
    // The owner component of controls created while the layout is read (the skin manager).
    virtual TComponent* LayoutControlOwner() { return nullptr; }
    // The layout's updates begin (true) and end (false), nested: the scene holds its own
    // updates meanwhile.
    virtual void LayoutUpdating(bool begin) { (void)begin; }
    // A singleton control of the skin manager by name, or nil.
    virtual TRUKControl* LayoutFindControlSingleton(const UnicodeString& name) {
        (void)name;
        return nullptr;
    }
};

class TRUKLayoutCustomItem : public TRUKComponent {
    ZOLV_CLASS(TRUKLayoutCustomItem, TRUKComponent)
public:
    explicit TRUKLayoutCustomItem(TComponent* owner);
    ~TRUKLayoutCustomItem() override;

    TRUKLayoutAlignment Alignment() const { return alignment_; }
    void SetAlignment(TRUKLayoutAlignment value);
    Integer AlignmentLevel() const { return alignmentLevel_; }
    void SetAlignmentLevel(Integer value);
    const TRect& AlignmentMargins() const { return alignmentMargins_; }
    void SetAlignmentMargins(const TRect& value);
    bool AllowResizeByHeight() const { return allowResizeByHeight_; }
    void SetAllowResizeByHeight(bool value);
    bool AllowResizeByWidth() const { return allowResizeByWidth_; }
    void SetAllowResizeByWidth(bool value);
    bool AutoHide() const { return autoHide_; }
    void SetAutoHide(bool value);
    Integer AutoHideParentSizeThreshold() const { return autoHideParentSizeThreshold_; }
    void SetAutoHideParentSizeThreshold(Integer value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    bool ClipChildrens() const { return clipChildrens_; }
    void SetClipChildrens(bool value) { clipChildrens_ = value; }
    TSize SizeMaximal() const { return sizeMaximal_; }
    void SetSizeMaximal(TSize value);
    TSize SizeMinimal() const { return sizeMinimal_; }
    void SetSizeMinimal(TSize value);
    const TSize& StoredSize() const { return storedSize_; }
    void SetStoredSize(const TSize& value) { storedSize_ = value; }
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    TRUKLayoutItemStates States() const { return states_; }
    const TRect& BoundsRect() const { return boundsRect_; }
    // The rectangle shrunk by AlignmentMargins becomes the bounds; lays the children out.
    void SetBounds(const TRect& r);

    TRUKLayoutCustomItem* Parent() const { return parent_; }
    // Refused for the current parent, the item itself and its descendants.
    void SetParent(TRUKLayoutCustomItem* value);
    bool CanChangeParent(TRUKLayoutCustomItem* value) const;
    Integer GetCount() const { return subItems_ ? subItems_->Count() : 0; }
    TRUKLayoutCustomItem* GetItem(Integer index) const;
    Integer GetZOrder() const;
    void SetZOrder(Integer index);
    // Case-insensitive; the item itself, then depth first.
    bool Find(const UnicodeString& name, TRUKLayoutCustomItem*& item);
    void Clear();
    bool GetRealVisible() const;
    const TRUKConstraints& GetConstraints();
    void BeginUpdate();
    void EndUpdate();
    void Invalidate() { Invalidate(boundsRect_, false); }
    void Draw(HDC canvas, TRUKSurfaceDrawingPass pass);
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section);
    void Loaded() override;

    // The scene window, asked of the root.
    virtual HWND GetContainer();
    virtual TRUKLayout* GetRoot();
    virtual void Changed(TRUKLayoutChanges changes);
    virtual void Reset();
    virtual bool CanSizeStoreRestore();
    virtual TSize GetSizeMaximal() { return sizeMaximal_; }
    virtual TSize GetSizeMinimal() { return sizeMinimal_; }
    virtual bool IsSizeMinimalStored() { return sizeMinimal_.cx != 0 || sizeMinimal_.cy != 0; }
    bool IsSizeMaximalStored() { return sizeMaximal_.cx != 0 || sizeMaximal_.cy != 0; }
    virtual void CalculateConstraints(TRUKConstraints& c);
    virtual void CalculateMaxSize(TRUKConstraints& c);
    virtual void CalculateMinSize(TRUKConstraints& c);
    virtual void StoreSize();
    virtual void BoundsChanged();
    virtual void ManualResize();
    virtual void VisibleChanged();
    virtual void DoDraw(HDC canvas, TRUKSurfaceDrawingPass pass);
    virtual bool HitTestHasMask() { return false; }
    virtual bool HitTestIsOurPoint(const TPoint& p);
    virtual bool HitTestProcessChildren(TRUKHitTestInfo& info);
    virtual void ConfigDoLoad(TVUXIniFile* ini, const UnicodeString& section) { (void)ini, (void)section; }
    virtual void ConfigDoSave(TVUXIniFile* ini, const UnicodeString& section) { (void)ini, (void)section; }
    virtual void LayoutLoad(TVUXXMLNode* node, TRUKSchema* schema);
    virtual void LayoutLoadProperties(TVUXXMLNode* node, TRUKSchema* schema);
    virtual void LayoutSave(TVUXXMLNode* node, TRUKSchema* schema);
    virtual void LayoutSaveProperties(TVUXXMLNode* node, TRUKSchema* schema);
    virtual void SubItemAdd(TRUKLayoutCustomItem* item);
    virtual void SubItemRemove(TRUKLayoutCustomItem* item);
    virtual void SubItemVisibilityChanged(TRUKLayoutCustomItem* item) { (void)item; }
    virtual void SubItemVisibilityChanging(TRUKLayoutCustomItem* item, bool& visible) {
        (void)item, (void)visible;
    }
    virtual bool IsChild(TRUKLayoutCustomItem* item, bool recursive);
    virtual void Refresh();
    virtual bool HitTest(TRUKHitTestInfo& info);
    virtual void Invalidate(const TRect& r, bool immediately);

protected:
    friend class TRUKLayoutCalculator;
    friend class TRUKLayoutAlignHelper;
    void SubItemSetZOrder(TRUKLayoutCustomItem* item, Integer index);
    bool ItemDestroying() const { return itemDestroying_; }
    void SetVisibleField(bool value) { visible_ = value; }
    void SetAlignmentField(TRUKLayoutAlignment value) { alignment_ = value; }

private:
    enum class TDirection { Free, HorizontalBand, VerticalBand };
    TDirection GetDirection() const;
    void SubItemsChangeHandler(TObject* sender);
    void RefreshStates();

    TRUKLayoutAlignment alignment_ = laTop;
    Integer alignmentLevel_ = 0;
    TRect alignmentMargins_;
    bool allowResizeByHeight_ = true;
    bool allowResizeByWidth_ = true;
    bool autoHide_ = false;
    Integer autoHideParentSizeThreshold_ = 0;
    bool autoSize_ = true;
    bool clipChildrens_ = true;
    TRUKConstraints constraints_;
    TRUKLayoutCustomItem* parent_ = nullptr;
    std::unique_ptr<TVUXObjectList> subItems_;
    TRect boundsRect_;
    TSize sizeMaximal_;
    TSize sizeMinimal_;
    TSize storedSize_;
    TRUKLayoutItemStates states_;
    bool visible_ = true;
    bool itemDestroying_ = false;
};

// The base of every concrete item: publishes the alignment properties.
class TRUKLayoutItem : public TRUKLayoutCustomItem {
    ZOLV_CLASS(TRUKLayoutItem, TRUKLayoutCustomItem)
public:
    using TRUKLayoutCustomItem::TRUKLayoutCustomItem;
};

class TRUKLayoutCalculator {
public:
    TRUKLayoutCalculator() = delete;
    // Lays the item's sub-items out in the rectangle.
    static void Calculate(TRUKLayoutCustomItem* item, const TRect& r);
    // Whether a calculation runs anywhere in the process.
    static bool IsRunning();
};

// Alignment levels are kept 0, 1, 2 … within each alignment of one parent.
class TRUKLayoutAlignHelper {
public:
    TRUKLayoutAlignHelper() = delete;
    static void Normalize(TRUKLayoutCustomItem* parent);
    static void SetAlignmentLevel(TRUKLayoutCustomItem* item, Integer level);
};

// The root of a scene's layout: laClient, no parent. Changes are collected while updates run and
// reported once through OnChanged, which the scene answers by recalculating (Resize).
class TRUKLayout : public TRUKLayoutCustomItem {
    ZOLV_CLASS(TRUKLayout, TRUKLayoutCustomItem)
public:
    explicit TRUKLayout(TRUKLayoutHost* host);
    ~TRUKLayout() override;

    TRUKLayoutHost* Host() const { return host_; }
    void SetHost(TRUKLayoutHost* value) { host_ = value; }
    TNotifyEvent OnChanged;
    Integer UpdateCount() const { return updateCount_; }

    void BeginUpdate();
    void EndUpdate();
    // Clamps the rectangle by the constraints and lays the tree out; ignored inside updates.
    void Resize(const TRect& r);
    // Backgrounds of the whole tree first, then contents; nothing before the first calculation.
    void Paint(HDC canvas);
    // The document named after the form (the host's document name).
    void LoadFromSkin(TRUKSchema* schema);
    void SaveToSkin(TRUKSchema* schema);

    HWND GetContainer() override;
    TRUKLayout* GetRoot() override { return this; }
    void Changed(TRUKLayoutChanges changes) override;
    void Reset() override;
    bool CanSizeStoreRestore() override;
    void Refresh() override;
    using TRUKLayoutCustomItem::Invalidate;
    void Invalidate(const TRect& r, bool immediately) override;
    void LayoutLoad(TVUXXMLNode* node, TRUKSchema* schema) override;
    void LayoutLoadProperties(TVUXXMLNode* node, TRUKSchema* schema) override;
    void LayoutSaveProperties(TVUXXMLNode* node, TRUKSchema* schema) override;

private:
    void ProcessChanges();

    TRUKLayoutHost* host_;
    Integer updateCount_ = 0;
    bool changed_ = false;
};

// Paints a frame of a skin image into its bounds as background.
class TRUKLayoutTexture : public TRUKLayoutItem {
    ZOLV_CLASS(TRUKLayoutTexture, TRUKLayoutItem)
public:
    explicit TRUKLayoutTexture(TComponent* owner);
    ~TRUKLayoutTexture() override;

    TVUXSkinImage* Texture() const { return texture_.get(); }
    Integer TextureDrawingState() const { return textureDrawingState_; }
    void SetTextureDrawingState(Integer value);

    void DoDraw(HDC canvas, TRUKSurfaceDrawingPass pass) override;
    bool HitTestHasMask() override;
    bool HitTestIsOurPoint(const TPoint& p) override;
    TSize GetSizeMinimal() override;
    bool IsSizeMinimalStored() override;

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;

private:
    void TextureChangeHandler(TVUXSkinImage* sender);

    std::unique_ptr<TVUXSkinImage> texture_;
    Integer textureDrawingState_ = 0;
};

// A texture that holds skinned controls. It publishes "IsActive" (the mouse is over it or one of
// its items) and "Visibility" to the controls' bindings.
class TRUKLayoutContainer : public TRUKLayoutTexture,
                            public IRUKBindingProvider,
                            public IRUKBindingServiceDataBoolean {
    ZOLV_CLASS(TRUKLayoutContainer, TRUKLayoutTexture)
    ZOLV_INTERFACES(TRUKLayoutTexture, IRUKBindingProvider, IRUKBindingServiceDataBoolean)
public:
    explicit TRUKLayoutContainer(TComponent* owner);
    ~TRUKLayoutContainer() override;

    bool InitialVisible() const { return initialVisible_; }
    void SetInitialVisible(bool value) { initialVisible_ = value; }
    bool IsActive() const { return isActive_; }
    void SetIsActive(bool value);
    // Auto-hidden containers, and (when asked) pages of a tabbed group, keep no visibility in
    // the layout INI.
    bool IsAutoVisible(bool checkParent) const;

    // A control of the class, owned by the host's control owner, with this container as parent.
    TRUKControl* AddControl(TClass cls);
    void ControlAdd(TRUKControl* control);
    void ControlRemove(TRUKControl* control);
    TRUKControl* GetControl(Integer index) const;
    Integer GetControlCount() const { return controls_ ? controls_->Count() : 0; }
    // Frees the controls (singletons are only detached).
    void ControlsClear();
    // Moves a control in the z-order.
    void ControlSetZOrder(TRUKControl* control, Integer index);
    Integer ControlGetZOrder(const TRUKControl* control) const;

    bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj) override;
    void GetPins(std::vector<UnicodeString>& list) override;
    void ListenerAdd(IRUKBindingClient* client) override;
    void ListenerRemove(IRUKBindingClient* client) override;
    bool DataGetAsBoolean() override { return isActive_; }

    void BoundsChanged() override;
    void DoDraw(HDC canvas, TRUKSurfaceDrawingPass pass) override;
    bool HitTestProcessChildren(TRUKHitTestInfo& info) override;
    void VisibleChanged() override;
    void ConfigDoLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigDoSave(TVUXIniFile* ini, const UnicodeString& section) override;
    void LayoutLoad(TVUXXMLNode* node, TRUKSchema* schema) override;
    void LayoutSave(TVUXXMLNode* node, TRUKSchema* schema) override;

    TRUKBindingProvider* Provider() const { return provider_.get(); }

private:
    bool initialVisible_ = true;
    bool isActive_ = false;
    std::unique_ptr<TRUKBindingProvider> provider_;
    std::unique_ptr<TRUKControls> controls_;
};

// Shows one of its container pages at a time. The pages are the sub-items that are containers,
// in the order they were added; "ActivePage" gives the page index, the page's name and a scroll
// position over the pages. Hiding the active page is refused; showing another page activates it.
class TRUKLayoutTabbedGroup : public TRUKLayoutItem,
                              public IRUKBindingProvider,
                              public IRUKBindingServiceDataText,
                              public IRUKBindingServiceDataInteger,
                              public IRUKBindingServiceActionScroll {
    ZOLV_CLASS(TRUKLayoutTabbedGroup, TRUKLayoutItem)
    ZOLV_INTERFACES(TRUKLayoutItem, IRUKBindingProvider, IRUKBindingServiceDataText,
                    IRUKBindingServiceDataInteger, IRUKBindingServiceActionScroll)
public:
    explicit TRUKLayoutTabbedGroup(TComponent* owner);
    ~TRUKLayoutTabbedGroup() override;

    // -1 without pages.
    Integer PageIndex() const { return pageIndex_; }
    // Clamped to the pages.
    void SetPageIndex(Integer index);
    TRUKLayoutContainer* GetPage(Integer index) const;
    // Case-insensitive; -1 when absent.
    Integer GetPageByName(const UnicodeString& name) const;
    Integer GetPageCount() const { return Integer(pages_.size()); }
    TRUKLayoutContainer* ActivePage() const { return GetPage(pageIndex_); }

    void SubItemAdd(TRUKLayoutCustomItem* item) override;
    void SubItemRemove(TRUKLayoutCustomItem* item) override;
    void SubItemVisibilityChanging(TRUKLayoutCustomItem* item, bool& visible) override;
    void SubItemVisibilityChanged(TRUKLayoutCustomItem* item) override;
    void ManualResize() override;
    void ConfigDoLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigDoSave(TVUXIniFile* ini, const UnicodeString& section) override;

    bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj) override;
    void GetPins(std::vector<UnicodeString>& list) override;
    void ListenerAdd(IRUKBindingClient* client) override;
    void ListenerRemove(IRUKBindingClient* client) override;
    UnicodeString DataGetAsText() override;
    Integer DataGetAsInteger() override { return pageIndex_; }
    void ScrollInfoGet(Integer& maximum, Integer& minimum, Integer& pageSize, Integer& smallStep,
                       Integer& position) override;
    void ScrollInfoSet(Integer& position) override;

    TRUKBindingProvider* Provider() const { return provider_.get(); }

private:
    void UpdatePagesVisibility();

    std::vector<TRUKLayoutContainer*> pages_; // not owned
    Integer pageIndex_ = -1;
    std::unique_ptr<TRUKBindingProvider> provider_;
    bool groupDestroying_ = false;
};

class TRUKForm;

// What the docking of skin forms asks of a place that takes a docked form.
struct IRUKDockSite : IUnknown {
    ZOLV_INTERFACE(IRUKDockSite, "{8D5B1F36-4C07-4E9A-A2D3-61F0B7C94E25}")
    virtual void Dock(TRUKForm* form) = 0;
    // Screen coordinates.
    virtual TRect DockSiteGetBounds() = 0;
    // A form is dragged over the site, or away from it.
    virtual void DockSiteHover() = 0;
    virtual void DockSiteLeave() = 0;
    // The layout of the scene docked here, while it is docked (nil otherwise): its controls
    // take their turn in the focus order where the site stands.
    virtual TRUKLayout* DockSiteDockedLayout() = 0;
};
