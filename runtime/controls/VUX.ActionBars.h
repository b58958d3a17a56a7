#pragma once
// Action clients and action bars: the model and the generic view layer of the menu engine. An
// action manager owns action bars (collection items); each binds a tree of action clients to a
// windowed bar that shows the client's items as windowless item controls. A client item mirrors
// one menu entry (caption, shortcut, image, default flag, visibility, an optional action kept in
// step through its link, and sub-items for its sub-menu). The concrete bars, item controls and
// their drawing come from the menu units above (VUX.MenuBars.h). Main thread only.

#include "platform/rtl/Collections.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ImageList.h"

#include <memory>

class TVUXActionManager;
class TVUXActionBars;
class TVUXActionClients;
class TVUXActionClient;
class TVUXActionClientItem;
class TVUXCustomActionBar;
class TVUXCustomActionControl;

// Messages a bar's window gets, the control in lParam: item selected (sent to every control of a
// bar: each is selected exactly when it is the one named), item clicked and item keyed (posted),
// start the menu loop.
constexpr UINT CM_VUXITEMSELECTED = 2325;
constexpr UINT CM_VUXITEMCLICKED = 2326;
constexpr UINT CM_VUXITEMKEYED = 2327;
constexpr UINT CM_VUXENTERMENULOOP = 2339;

// Whether hints show " (shortcut)" after the text (the bars' HintShortCuts).
inline bool acHintShortCuts = true;

class TVUXActionClientsCollection : public TOwnedCollection {
    ZOLV_CLASS(TVUXActionClientsCollection, TOwnedCollection)
public:
    TVUXActionClientsCollection(TPersistent* owner, TClass itemClass) : TOwnedCollection(owner, itemClass) {}
    // The manager whose classes make sub-items (may be null).
    TVUXActionManager* ActionManager() const;
};

class TVUXActionClient : public TCollectionItem {
    ZOLV_CLASS(TVUXActionClient, TCollectionItem)
public:
    explicit TVUXActionClient(TCollection* collection);
    ~TVUXActionClient() override;

    // The menu window that currently shows this client's items.
    TVUXCustomActionBar* ChildActionBar() const { return childActionBar_; }
    void SetChildActionBar(TVUXCustomActionBar* bar) { childActionBar_ = bar; }
    Integer Tag() const { return tag_; }
    void SetTag(Integer v) { tag_ = v; }
    // The bar that shows this client as a bar.
    TVUXCustomActionBar* ActionBar() const { return actionBar_; }
    virtual void SetActionBar(TVUXCustomActionBar* bar);
    const UnicodeString& Caption() const { return caption_; }
    virtual void SetCaption(const UnicodeString& v) { caption_ = v; }
    // Made on first use with the owning manager's classes.
    TVUXActionClients* Items();
    bool HasItems() const;
    // True when at least one sub-item is visible.
    bool HasVisibleItems() const;
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool v);
    // The parent client (the one whose Items hold this one), or null.
    TVUXActionClient* ParentItem() const;
    TVUXActionManager* ActionManager() const;
    // Tells this client and its sub-items that the manager changed (bars with items re-lay out).
    virtual void Refresh();

protected:
    friend class TVUXCustomActionBar;
    TVUXCustomActionBar* childActionBar_ = nullptr;
    TVUXCustomActionBar* actionBar_ = nullptr;
    Integer tag_ = 0;
    UnicodeString caption_;
    std::unique_ptr<TVUXActionClients> items_;
    bool visible_ = true;
};

class TVUXActionBarItem : public TVUXActionClient {
    ZOLV_CLASS(TVUXActionBarItem, TVUXActionClient)
public:
    explicit TVUXActionBarItem(TCollection* collection) : TVUXActionClient(collection) {}
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v) { autoSize_ = v; }
    // Raises when a parent client already has a bar.
    void SetActionBar(TVUXCustomActionBar* bar) override;
    UnicodeString DisplayName() const override;

private:
    bool autoSize_ = true;
};

class TVUXActionBars : public TVUXActionClientsCollection {
    ZOLV_CLASS(TVUXActionBars, TVUXActionClientsCollection)
public:
    TVUXActionBars(TPersistent* owner, TClass itemClass) : TVUXActionClientsCollection(owner, itemClass) {}
    TVUXActionBarItem* Bars(Integer i) const { return static_cast<TVUXActionBarItem*>(Items(i)); }
    bool ShowHints() const { return showHints_; }
    void SetShowHints(bool v);
    bool HintShortCuts() const { return acHintShortCuts; }
    void SetHintShortCuts(bool v) { acHintShortCuts = v; }

private:
    bool showHints_ = true;
};

class TVUXActionClients : public TVUXActionClientsCollection {
    ZOLV_CLASS(TVUXActionClients, TVUXActionClientsCollection)
public:
    TVUXActionClients(TPersistent* owner, TClass itemClass) : TVUXActionClientsCollection(owner, itemClass) {}
    TVUXActionClientItem* Clients(Integer i) const;
    TVUXActionClientItem* AddItem();
    // The client whose sub-items these are.
    TVUXActionClient* ParentItem() const;

protected:
    void Notify(TCollectionItem* item, TCollectionNotification action) override;
};

class TVUXActionClientLink;

class TVUXActionClientItem : public TVUXActionClient {
    ZOLV_CLASS(TVUXActionClientItem, TVUXActionClient)
public:
    explicit TVUXActionClientItem(TCollection* collection);
    ~TVUXActionClientItem() override;

    TContainedAction* Action() const;
    void SetAction(TContainedAction* action);
    TVUXActionClientLink* ActionLink() const { return link_.get(); }
    // A client without action whose caption is "-" or "|" is a separator.
    void SetCaption(const UnicodeString& v) override;
    bool Default() const { return default_; }
    // One default per menu level: setting it clears the others of the collection.
    void SetDefault(bool v);
    Integer ImageIndex() const { return imageIndex_; }
    void SetImageIndex(Integer v);
    bool Separator() const { return separator_; }
    TShortCut ShortCut() const { return shortCut_; }
    void SetShortCut(TShortCut v);
    const UnicodeString& ShortCutText() const { return shortCutText_; }
    void SetVisible(bool v) override;
    // The control that shows this item (owned by its bar).
    TVUXCustomActionControl* Control() const { return control_; }
    void SetControl(TVUXCustomActionControl* c) { control_ = c; }
    // Whether Caption differs from the action's (ignoring case): only then is it stored.
    bool IsCaptionStored() const;

private:
    friend class TVUXActionClientLink;
    std::unique_ptr<TVUXActionClientLink> link_;
    bool default_ = false;
    Integer imageIndex_ = -1;
    bool separator_ = false;
    TShortCut shortCut_ = 0;
    UnicodeString shortCutText_;
    TVUXCustomActionControl* control_ = nullptr;
};

// Keeps a client item (and its control) in step with its action: a property follows while the
// client still shows the action's value.
class TVUXActionClientLink : public TActionLink {
    ZOLV_CLASS(TVUXActionClientLink, TActionLink)
public:
    explicit TVUXActionClientLink(TVUXActionClientItem* client) : TActionLink(client), item_(client) {}
    bool IsCaptionLinked() override;
    bool IsEnabledLinked() override;
    bool IsHintLinked() override;
    bool IsImageIndexLinked() override;
    bool IsOnExecuteLinked() override;
    bool IsShortCutLinked() override;
    bool IsVisibleLinked() override;
    void SetCaption(const UnicodeString& v) override;
    void SetChecked(bool v) override;
    void SetEnabled(bool v) override;
    void SetHint(const UnicodeString& v) override;
    void SetImageIndex(Integer v) override;
    void SetShortCut(TShortCut v) override;
    void SetVisible(bool v) override;
    // The hint to show: false refuses it. Appends " (shortcut)" when hints show shortcuts.
    bool DoShowHint(UnicodeString& hint);
    TCustomAction* Action_() const { return CustomAction(); }

private:
    TVUXActionClientItem* item_;
};

class TVUXActionManager : public TCustomActionList {
    ZOLV_CLASS(TVUXActionManager, TCustomActionList)
public:
    explicit TVUXActionManager(TComponent* owner);
    ~TVUXActionManager() override;
    TVUXActionBars* ActionBars() const { return bars_.get(); }
    TCustomImageList* Images() const { return images_; }
    // Re-measures every item control of every bar.
    void SetImages(TCustomImageList* images);
    // Notifies every client of every bar.
    void Change();
    void Assign(TPersistent* source) override;

    // The classes the manager makes its collections and items of.
    virtual TClass GetActionBarsCollectionClass() const { return TVUXActionBars::ClassId(); }
    virtual TClass GetActionBarItemClass() const { return TVUXActionBarItem::ClassId(); }
    virtual TClass GetActionClientsCollectionClass() const { return TVUXActionClients::ClassId(); }
    virtual TClass GetActionClientItemClass() const { return TVUXActionClientItem::ClassId(); }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    std::unique_ptr<TVUXActionBars> bars_;
    TCustomImageList* images_ = nullptr;
};

// What GetControlClass gives: a maker of the item control (null: no control).
using TVUXActionControlClass = TVUXCustomActionControl* (*)(TComponent* owner);

class TVUXCustomActionBar : public TCustomControl {
    ZOLV_CLASS(TVUXCustomActionBar, TCustomControl)
public:
    explicit TVUXCustomActionBar(TComponent* owner);
    ~TVUXCustomActionBar() override;

    TVUXActionClient* ActionClient() const { return actionClient_; }
    TVUXActionManager* ActionManager() const { return actionManager_; }
    void SetActionManager(TVUXActionManager* manager);
    Integer Spacing() const { return spacing_; }
    bool ShowAccelerators() const { return showAccelerators_; }

    virtual void AutoSizingChanged() {}
    // Frees every item control (last first) and lets go of the client.
    virtual void Clear();
    virtual void CreateControls();
    virtual TVUXActionClientItem* FindLast();
    virtual TVUXActionClientItem* FindNext(TVUXActionClientItem* item, bool wrap = true);
    virtual TVUXActionClientItem* FindPrevious(TVUXActionClientItem* item, bool wrap = true);
    // Null outside 0 .. ItemCount - 1.
    virtual TVUXCustomActionControl* GetControl(Integer index);
    virtual Integer GetBarHeight();
    virtual Integer GetBarWidth();
    virtual TVUXActionControlClass GetControlClass(TVUXActionClientItem* item) = 0;
    virtual Integer GetItemCount();
    virtual void SetActionClient(TVUXActionClient* client);
    virtual void SetAutoSizing(bool v) { autoSizing_ = v; }
    virtual void SetShowAccelerators(bool v);
    virtual void SetSpacing(Integer n);
    virtual TVUXCustomActionControl* CreateItemControl(TVUXActionClientItem* item);
    virtual TVUXActionClientItem* FindFirst();
    virtual void RecreateControls();

    // Items whose control is visible.
    TVUXActionClientItem* FindFirstVisibleItem();
    TVUXActionClientItem* FindLastVisibleItem();
    TVUXActionClientItem* FindNextVisibleItem(TVUXActionClientItem* item);
    TVUXActionClientItem* FindPreviousVisibleItem(TVUXActionClientItem* item);
    // The first visible item whose caption's accelerator is this key (whose control's parent shows).
    TVUXActionClientItem* FindAccelItem(WideChar accel);
    TVUXActionClientItem* ItemAt(Integer index) const;

    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    void SetEnabled(bool value) override;
    void Dispatch(TMessage& m) override;

protected:
    void Notification(TComponent* component, TOperation operation) override;
    void Paint() override;

    TVUXActionClient* actionClient_ = nullptr;
    TVUXActionManager* actionManager_ = nullptr;
    Integer spacing_ = 0;
    bool showAccelerators_ = false;
    bool autoSizing_ = true;
};

class TVUXCustomActionControl : public TGraphicControl {
    ZOLV_CLASS(TVUXCustomActionControl, TGraphicControl)
public:
    explicit TVUXCustomActionControl(TComponent* owner);
    ~TVUXCustomActionControl() override;

    TVUXActionClientItem* ActionClient() const { return actionClient_; }
    bool Selected() const { return selected_; }
    Integer Spacing() const { return spacing_; }
    void SetSpacing(Integer v) { spacing_ = v; }
    const TRect& TextBounds() const { return textBounds_; }
    TVUXCustomActionBar* ActionBar() const;

    virtual void CalcTextBounds();
    virtual bool GetChecked();
    virtual bool GetGrouped();
    virtual bool GetSeparator();
    virtual bool GetHasShortCut();
    virtual void PositionChanged();
    virtual void SetActionClient(TVUXActionClientItem* client);
    virtual void SetSelected(bool v);
    virtual void CalcBounds();
    // A keyboard choice: posts item keyed to the bar.
    virtual void Keyed();

    void Click() override;
    void Dispatch(TMessage& m) override;

protected:
    // The client item is going away (it clears the control's pointer first).
    friend class TVUXActionClientItem;
    friend class TVUXCustomActionBar;
    TVUXActionClientItem* actionClient_ = nullptr;
    bool selected_ = false;
    Integer spacing_ = 4;
    TRect textBounds_;
};
