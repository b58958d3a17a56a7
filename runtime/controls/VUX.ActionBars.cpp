/*
 * Keeps a tree of action clients, the bars that show them and the controls on those bars in step.
 * A manager owns the top-level bar items, and a client creates a collection of child items on
 * first use. Binding a bar to a client builds controls for the client's child items; a click on
 * one runs the action held by the item's link, and changes of the action travel back through the
 * link to item and control. Items, controls and bars refer to each other by plain pointers, so
 * teardown clears both sides before it deletes. Pointers to controls therefore last only until the
 * next rebuild.
 */
#include "runtime/controls/VUX.ActionBars.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/ShortCuts.h"
#include "platform/win/WinUser.h"

ZOLV_CLASS_IMPL(TVUXActionClientsCollection)
ZOLV_CLASS_IMPL(TVUXActionClient)
ZOLV_CLASS_IMPL(TVUXActionBarItem)
ZOLV_CLASS_IMPL(TVUXActionBars)
ZOLV_CLASS_IMPL(TVUXActionClients)
ZOLV_CLASS_IMPL(TVUXActionClientItem)
ZOLV_CLASS_IMPL(TVUXActionClientLink)
ZOLV_CLASS_IMPL(TVUXActionManager)
ZOLV_CLASS_IMPL(TVUXCustomActionBar)
ZOLV_CLASS_IMPL(TVUXCustomActionControl)

// ---- Collections and clients ----

TVUXActionManager* TVUXActionClientsCollection::ActionManager() const {
    // Climbs the tree: a collection owned by a client asks that client, which asks its own
    // collection, until a manager is the owner. Any other owner ends the climb with null.
    TPersistent* owner = GetOwner();
    if (auto* m = dynamic_cast<TVUXActionManager*>(owner)) return m;
    if (auto* c = dynamic_cast<TVUXActionClient*>(owner)) return c->ActionManager();
    return nullptr;
}

TVUXActionClient::TVUXActionClient(TCollection* collection) : TCollectionItem(collection) {}

TVUXActionClient::~TVUXActionClient() {
    // The bars showing this client let go of it before it goes.
    if (childActionBar_ && childActionBar_->ActionClient() == this) childActionBar_->SetActionClient(nullptr);
    if (actionBar_ && actionBar_->ActionClient() == this) actionBar_->SetActionClient(nullptr);
    // The items go last because Clear, run by the calls above, walks them to find the controls it
    // must delete. If one bar held both roles, the first call has already cleared both pointers.
    items_.reset();
}

// Binds client and bar on both sides. The check for ancestors comes before any change, so a throw
// leaves the old binding as it was.
void TVUXActionClient::SetActionBar(TVUXCustomActionBar* bar) {
    if (bar == actionBar_) return;
    // A sub-menu cannot also be a bar of its own while an ancestor shows on one.
    if (bar)
        for (TVUXActionClient* p = ParentItem(); p; p = p->ParentItem())
            if (p->ActionBar())
                throw Exception(u"Cannot assign a subitem to an actionbar when one of it's parent's is "
                                u"already assigned to an actionbar");
    TVUXCustomActionBar* old = actionBar_;
    // The new bar is stored before the old one is released: releasing runs Clear on the old bar,
    // which resets actionBar_ only while it still points to that bar, so the new value survives.
    actionBar_ = bar;
    if (old && old->ActionClient() == this) old->SetActionClient(nullptr);
    if (bar) bar->SetActionClient(this);
}

// Creates the collection on first use and fixes its item class then; a client without a manager
// gets the default class. Use HasItems to ask about children without creating the collection.
TVUXActionClients* TVUXActionClient::Items() {
    if (!items_) {
        TVUXActionManager* m = ActionManager();
        items_ = std::make_unique<TVUXActionClients>(this, m ? m->GetActionClientItemClass()
                                                             : TVUXActionClientItem::ClassId());
    }
    return items_.get();
}

bool TVUXActionClient::HasItems() const {
    return items_ && items_->Count() > 0;
}

bool TVUXActionClient::HasVisibleItems() const {
    if (!items_) return false;
    for (Integer i = 0; i < items_->Count(); ++i)
        if (items_->Clients(i)->Visible()) return true;
    return false;
}

void TVUXActionClient::SetVisible(bool v) {
    visible_ = v;
}

// Null when the client does not sit in a TVUXActionClients collection; this is what ends the walk
// over ancestors in SetActionBar.
TVUXActionClient* TVUXActionClient::ParentItem() const {
    auto* c = dynamic_cast<TVUXActionClients*>(Collection());
    return c ? c->ParentItem() : nullptr;
}

TVUXActionManager* TVUXActionClient::ActionManager() const {
    auto* c = dynamic_cast<TVUXActionClientsCollection*>(Collection());
    return c ? c->ActionManager() : nullptr;
}

// Works from the leaves up, so bars of sub-items are rebuilt before the bar of this client. A bar
// without a window is left alone, and the child bar is preferred when both are set.
void TVUXActionClient::Refresh() {
    if (items_)
        for (Integer i = 0; i < items_->Count(); ++i)
            items_->Clients(i)->Refresh();
    TVUXCustomActionBar* bar = childActionBar_ ? childActionBar_ : actionBar_;
    if (bar && HasItems() && bar->HandleAllocated()) bar->RecreateControls();
}

void TVUXActionBarItem::SetActionBar(TVUXCustomActionBar* bar) {
    TVUXActionClient::SetActionBar(bar);
}

UnicodeString TVUXActionBarItem::DisplayName() const {
    return UnicodeString(u"ActionBar -> ") + (actionBar_ ? actionBar_->Name() : UnicodeString());
}

void TVUXActionBars::SetShowHints(bool v) {
    showHints_ = v;
    for (Integer i = 0; i < Count(); ++i)
        if (TVUXCustomActionBar* bar = Bars(i)->ActionBar()) bar->SetShowHint(v);
}

// The unchecked cast relies on the collection having been created with an item class derived from
// TVUXActionClientItem.
TVUXActionClientItem* TVUXActionClients::Clients(Integer i) const {
    return static_cast<TVUXActionClientItem*>(Items(i));
}

TVUXActionClientItem* TVUXActionClients::AddItem() {
    return static_cast<TVUXActionClientItem*>(Add());
}

TVUXActionClient* TVUXActionClients::ParentItem() const {
    return dynamic_cast<TVUXActionClient*>(GetOwner());
}

void TVUXActionClients::Notify(TCollectionItem* item, TCollectionNotification action) {
    TVUXActionClient* parent = ParentItem();
    TVUXCustomActionBar* bar = nullptr;
    if (parent) bar = parent->ChildActionBar() ? parent->ChildActionBar() : parent->ActionBar();
    // Only a bar that has a window and really shows this parent needs to follow the change.
    if (!bar || !bar->HandleAllocated() || bar->ActionClient() != parent) return;
    if (action == cnAdded) {
        // While an update is open no control is made for the added item.
        if (UpdateCount() == 0)
            if (auto* ci = dynamic_cast<TVUXActionClientItem*>(item)) bar->CreateItemControl(ci);
    } else {
        // Posted rather than sent, so the bar lays itself out from the message loop, after this
        // notification has returned.
        PostMessageW(bar->Handle(), WM_SIZE, 0, 0);
    }
}

// ---- Client items ----

TVUXActionClientItem::TVUXActionClientItem(TCollection* collection) : TVUXActionClient(collection) {}

TVUXActionClientItem::~TVUXActionClientItem() {
    // The link goes first so that the action can no longer reach the item. Both pointers are then
    // cleared before the delete, or the control's destructor would call back into an item that is
    // half gone.
    link_.reset();
    if (control_) {
        TVUXCustomActionControl* c = control_;
        control_ = nullptr;
        c->actionClient_ = nullptr;
        delete c;
    }
}

TContainedAction* TVUXActionClientItem::Action() const {
    return link_ ? static_cast<TContainedAction*>(link_->Action()) : nullptr;
}

// Attaches the item to an action and copies its properties. Passing null drops the link but keeps
// the caption, image and shortcut copied earlier.
void TVUXActionClientItem::SetAction(TContainedAction* action) {
    if (action == Action()) return;
    if (!action) {
        link_.reset();
        return;
    }
    if (!link_) link_ = std::make_unique<TVUXActionClientLink>(this);
    link_->SetAction(action);
    // The copies also start the linking: the link passes a change on only while the item's value
    // equals the action's. The fields are written directly because the control is rebuilt below
    // when a bar shows the item.
    if (auto* a = dynamic_cast<TCustomAction*>(action)) {
        separator_ = false;
        caption_ = a->Caption();
        imageIndex_ = a->ImageIndex();
        shortCut_ = a->ShortCut();
        shortCutText_ = shortCut_ ? ShortCutToText(shortCut_) : UnicodeString();
        visible_ = a->Visible();
    }
    // Has the action tell the manager when it is destroyed.
    if (TVUXActionManager* m = ActionManager()) action->FreeNotification(m);
    auto* coll = dynamic_cast<TVUXActionClients*>(Collection());
    TVUXActionClient* parent = coll ? coll->ParentItem() : nullptr;
    TVUXCustomActionBar* bar =
        parent ? (parent->ChildActionBar() ? parent->ChildActionBar() : parent->ActionBar()) : nullptr;
    // Replaces a control the item already has, so the new one picks up the action's enabled state
    // and hint.
    if (bar && bar->ActionClient() == parent && bar->HandleAllocated()) bar->CreateItemControl(this);
}

void TVUXActionClientItem::SetCaption(const UnicodeString& v) {
    caption_ = v;
    // A lone "-" or "|" makes a separator only without an action. Setting "-" and then "Open"
    // turns the item into a separator and back, but the shortcut cleared on the way is not
    // restored.
    const bool line = !Action() && (v == u"-" || v == u"|");
    if (line) {
        separator_ = true;
        link_.reset();
        shortCut_ = 0;
        shortCutText_.clear();
    } else if (separator_) {
        separator_ = false;
    }
    if (control_) control_->SetText(v);
}

// Keeps at most one default item per collection. The others are reset through the field, since
// calling the setter on them would add nothing but another pass.
void TVUXActionClientItem::SetDefault(bool v) {
    if (v == default_) return;
    default_ = v;
    if (v && Collection())
        for (Integer i = 0; i < Collection()->Count(); ++i) {
            auto* other = static_cast<TVUXActionClientItem*>(Collection()->Items(i));
            if (other != this && other->default_) {
                other->default_ = false;
                if (other->control_) other->control_->Invalidate();
            }
        }
    if (control_) {
        control_->CalcBounds();
        control_->Invalidate();
    }
}

void TVUXActionClientItem::SetImageIndex(Integer v) {
    if (v == imageIndex_) return;
    imageIndex_ = v;
    if (control_) {
        control_->CalcBounds();
        control_->Invalidate();
    }
}

// The text form is stored beside the code so both always change together; zero means no shortcut
// and an empty text.
void TVUXActionClientItem::SetShortCut(TShortCut v) {
    shortCut_ = v;
    shortCutText_ = v ? ShortCutToText(v) : UnicodeString();
    if (control_) control_->CalcBounds();
}

void TVUXActionClientItem::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    if (control_) {
        control_->SetVisible(v);
        // Showing or hiding one item moves its neighbours, so the whole bar is laid out again.
        if (TVUXCustomActionBar* bar = control_->ActionBar()) bar->Realign();
    }
}

// The caption needs storing only when it differs from the action's, and case is ignored: "open"
// over an action named "Open" is not stored.
bool TVUXActionClientItem::IsCaptionStored() const {
    auto* a = link_ ? dynamic_cast<TCustomAction*>(link_->Action()) : nullptr;
    return !a || !rtl::SameText(caption_, a->Caption());
}

// ---- The client link ----

bool TVUXActionClientLink::IsCaptionLinked() {
    TCustomAction* a = CustomAction();
    return TActionLink::IsCaptionLinked() && a && item_->Caption() == a->Caption();
}

bool TVUXActionClientLink::IsEnabledLinked() {
    TCustomAction* a = CustomAction();
    // Enabled state and hint live in the control, not in the item, so without a control there is
    // nothing that could differ and the property counts as linked.
    return TActionLink::IsEnabledLinked() && a &&
           (!item_->Control() || item_->Control()->Enabled() == a->Enabled());
}

bool TVUXActionClientLink::IsHintLinked() {
    TCustomAction* a = CustomAction();
    return TActionLink::IsHintLinked() && a && (!item_->Control() || item_->Control()->Hint() == a->Hint());
}

bool TVUXActionClientLink::IsImageIndexLinked() {
    TCustomAction* a = CustomAction();
    return TActionLink::IsImageIndexLinked() && a && item_->ImageIndex() == a->ImageIndex();
}

bool TVUXActionClientLink::IsOnExecuteLinked() {
    return TActionLink::IsOnExecuteLinked();
}

bool TVUXActionClientLink::IsShortCutLinked() {
    TCustomAction* a = CustomAction();
    return TActionLink::IsShortCutLinked() && a && item_->ShortCut() == a->ShortCut();
}

bool TVUXActionClientLink::IsVisibleLinked() {
    TCustomAction* a = CustomAction();
    return TActionLink::IsVisibleLinked() && a && item_->Visible() == a->Visible();
}

void TVUXActionClientLink::SetCaption(const UnicodeString& v) {
    // The check compares with the action's current caption, so it works only if the action calls
    // this before it takes over the new value. The same holds for the other guarded setters.
    if (IsCaptionLinked()) item_->SetCaption(v);
}

void TVUXActionClientLink::SetChecked(bool) {
    // Nothing is stored: the control reads the checked state from the action in GetChecked, so a
    // repaint is enough.
    if (item_->Control()) item_->Control()->Invalidate();
}

void TVUXActionClientLink::SetEnabled(bool v) {
    if (IsEnabledLinked() && item_->Control()) item_->Control()->SetEnabled(v);
}

void TVUXActionClientLink::SetHint(const UnicodeString& v) {
    if (IsHintLinked() && item_->Control()) item_->Control()->SetHint(v);
}

void TVUXActionClientLink::SetImageIndex(Integer v) {
    if (IsImageIndexLinked()) item_->SetImageIndex(v);
}

void TVUXActionClientLink::SetShortCut(TShortCut v) {
    if (IsShortCutLinked()) item_->SetShortCut(v);
}

void TVUXActionClientLink::SetVisible(bool v) {
    if (IsVisibleLinked()) item_->SetVisible(v);
}

// Lets the action edit or refuse the hint, then appends the action's shortcut when acHintShortCuts
// is on: "Open" with Ctrl+O becomes "Open (Ctrl+O)". Without an action the hint is shown
// unchanged.
bool TVUXActionClientLink::DoShowHint(UnicodeString& hint) {
    TCustomAction* a = CustomAction();
    if (!a) return true;
    const bool show = a->DoHint(hint);
    if (show && acHintShortCuts && a->ShortCut() != 0)
        hint = Format(u"%s (%s)", {hint, ShortCutToText(a->ShortCut())});
    return show;
}

// ---- The manager ----

TVUXActionManager::TVUXActionManager(TComponent* owner) : TCustomActionList(owner) {
    bars_ = std::make_unique<TVUXActionBars>(this, GetActionBarItemClass());
}

TVUXActionManager::~TVUXActionManager() {
    // Set before the bars go, so that code run during their teardown sees IsDestroying, as
    // SetImages does before it touches bars_.
    IncludeState(csDestroying);
    bars_.reset();
}

void TVUXActionManager::SetImages(TCustomImageList* images) {
    if (images == images_) return;
    if (images_) images_->RemoveFreeNotification(this);
    images_ = images;
    // The manager does not own the list; the free notification lets Notification drop the pointer
    // when the list is destroyed.
    if (images_) images_->FreeNotification(this);
    if (IsDestroying()) return;
    for (Integer b = 0; b < bars_->Count(); ++b)
        if (TVUXCustomActionBar* bar = bars_->Bars(b)->ActionBar())
            for (Integer i = 0; i < bar->GetItemCount(); ++i)
                if (TVUXCustomActionControl* c = bar->GetControl(i)) {
                    c->CalcBounds();
                    c->Invalidate();
                }
}

// Rebuilds instead of updating: Refresh ends in RecreateControls for bars with a window, so
// control pointers taken before this call must not be used after it.
void TVUXActionManager::Change() {
    for (Integer b = 0; b < bars_->Count(); ++b)
        bars_->Bars(b)->Refresh();
}

void TVUXActionManager::Assign(TPersistent* source) {
    if (auto* other = dynamic_cast<TVUXActionManager*>(source)) {
        bars_->Assign(other->bars_.get());
        // The image list is shared with the source manager, not copied.
        SetImages(other->images_);
        return;
    }
    TCustomActionList::Assign(source);
}

void TVUXActionManager::Notification(TComponent* component, TOperation operation) {
    TCustomActionList::Notification(component, operation);
    if (operation == opRemove && component == images_) images_ = nullptr;
}

// ---- Bars ----

TVUXCustomActionBar::TVUXCustomActionBar(TComponent* owner) : TCustomControl(owner) {
    // csOpaque promises that the bar covers its whole area, which Paint keeps by filling the
    // client rectangle.
    controlStyle_ = TControlStyle{csClickEvents, csSetCaption, csOpaque, csDoubleClicks};
    SetBounds(0, 0, 150, 50);
    SetDoubleBuffered(true);
}

TVUXCustomActionBar::~TVUXCustomActionBar() {
    // The controls are found through the client, so they are deleted while that binding still
    // exists; the next call then withdraws the bar from the manager's notifications.
    Clear();
    SetActionManager(nullptr);
}

void TVUXCustomActionBar::SetActionManager(TVUXActionManager* manager) {
    if (manager == actionManager_) return;
    if (actionManager_) actionManager_->RemoveFreeNotification(this);
    actionManager_ = manager;
    if (actionManager_) actionManager_->FreeNotification(this);
}

void TVUXCustomActionBar::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    // The manager is going away, so the controls go too and the pointer is reset directly, without
    // asking the manager to remove a notification.
    if (operation == opRemove && component == actionManager_) {
        Clear();
        actionManager_ = nullptr;
    }
}

// Sets the bar's side of the binding; SetActionBar stores the client's side before it calls this.
// The early return stops the two from calling each other forever.
void TVUXCustomActionBar::SetActionClient(TVUXActionClient* client) {
    if (client == actionClient_) return;
    // Must come before the assignment: Clear works on the old client and ends by setting
    // actionClient_ to null.
    Clear();
    actionClient_ = client;
    if (client) {
        SetActionManager(client->ActionManager());
        AutoSizingChanged();
        CreateControls();
    } else {
        Invalidate();
    }
}

// Deletes the item controls and unbinds the bar on both sides. The items themselves stay with
// their client.
void TVUXCustomActionBar::Clear() {
    if (actionClient_ && actionClient_->HasItems())
        for (Integer i = actionClient_->Items()->Count() - 1; i >= 0; --i) {
            TVUXActionClientItem* item = actionClient_->Items()->Clients(i);
            if (TVUXCustomActionControl* c = item->Control()) {
                // With both pointers cleared, the control's destructor finds no item to call back.
                item->SetControl(nullptr);
                c->actionClient_ = nullptr;
                delete c;
            }
        }
    if (actionClient_) {
        if (actionClient_->ChildActionBar() == this) actionClient_->SetChildActionBar(nullptr);
        // Written directly because SetActionBar(nullptr) would call SetActionClient and so enter
        // Clear a second time.
        if (actionClient_->actionBar_ == this) actionClient_->actionBar_ = nullptr;
    }
    actionClient_ = nullptr;
}

void TVUXCustomActionBar::CreateControls() {
    for (Integer i = 0; i < GetItemCount(); ++i)
        CreateItemControl(ItemAt(i));
}

// Deletes all old controls before making the first new one, so the bar never lays out a mix of
// both.
void TVUXCustomActionBar::RecreateControls() {
    for (Integer i = 0; i < GetItemCount(); ++i)
        if (TVUXCustomActionControl* c = ItemAt(i)->Control()) {
            ItemAt(i)->SetControl(nullptr);
            c->actionClient_ = nullptr;
            delete c;
        }
    CreateControls();
}

// Gives the item a fresh control and deletes the one it had, so an item has at most one. When
// GetControlClass yields nothing, the item is left without a control and the result is null.
TVUXCustomActionControl* TVUXCustomActionBar::CreateItemControl(TVUXActionClientItem* item) {
    if (TVUXCustomActionControl* old = item->Control()) {
        item->SetControl(nullptr);
        old->actionClient_ = nullptr;
        delete old;
    }
    TVUXActionControlClass make = GetControlClass(item);
    if (!make) return nullptr;
    TVUXCustomActionControl* c = make(this);
    c->SetAlign(alCustom);
    // ActionBar() finds the bar through Parent(), so the parent has to be set before
    // SetActionClient fills in text and size.
    c->SetParent(this);
    c->SetActionClient(item);
    item->SetControl(c);
    c->RequestAlign();
    return c;
}

Integer TVUXCustomActionBar::GetItemCount() {
    // HasItems is asked first because Items() would create an empty collection.
    return actionClient_ && actionClient_->HasItems() ? actionClient_->Items()->Count() : 0;
}

// Any index out of range gives null. FindLast depends on this: on an empty bar it asks for index
// -1.
TVUXActionClientItem* TVUXCustomActionBar::ItemAt(Integer index) const {
    if (!actionClient_ || !actionClient_->HasItems() || index < 0 || index >= actionClient_->Items()->Count())
        return nullptr;
    return actionClient_->Items()->Clients(index);
}

TVUXCustomActionControl* TVUXCustomActionBar::GetControl(Integer index) {
    TVUXActionClientItem* item = ItemAt(index);
    return item ? item->Control() : nullptr;
}

TVUXActionClientItem* TVUXCustomActionBar::FindFirst() {
    return ItemAt(0);
}

TVUXActionClientItem* TVUXCustomActionBar::FindLast() {
    return ItemAt(GetItemCount() - 1);
}

// With three items and wrap on, the item after index 2 is index 0. A single item never wraps to
// itself, so the result is then null; a null item starts at the first one when wrapping.
TVUXActionClientItem* TVUXCustomActionBar::FindNext(TVUXActionClientItem* item, bool wrap) {
    const Integer n = GetItemCount();
    if (!item) return wrap ? FindFirst() : nullptr;
    const Integer i = item->Index();
    if (i + 1 < n) return ItemAt(i + 1);
    return wrap && n >= 2 ? FindFirst() : nullptr;
}

TVUXActionClientItem* TVUXCustomActionBar::FindPrevious(TVUXActionClientItem* item, bool wrap) {
    const Integer n = GetItemCount();
    if (!item) return wrap ? FindLast() : nullptr;
    const Integer i = item->Index();
    if (i > 0) return ItemAt(i - 1);
    return wrap && n >= 2 ? FindLast() : nullptr;
}

// Judged by the control rather than the item, so an item that has no control counts as hidden.
static bool acActionItemShown(TVUXActionClientItem* item) {
    return item && item->Control() && item->Control()->Visible();
}

TVUXActionClientItem* TVUXCustomActionBar::FindFirstVisibleItem() {
    for (Integer i = 0; i < GetItemCount(); ++i)
        if (acActionItemShown(ItemAt(i))) return ItemAt(i);
    return nullptr;
}

TVUXActionClientItem* TVUXCustomActionBar::FindLastVisibleItem() {
    for (Integer i = GetItemCount() - 1; i >= 0; --i)
        if (acActionItemShown(ItemAt(i))) return ItemAt(i);
    return nullptr;
}

// Starts behind the given item, or at the first one for null, and does not wrap.
TVUXActionClientItem* TVUXCustomActionBar::FindNextVisibleItem(TVUXActionClientItem* item) {
    for (Integer i = item ? item->Index() + 1 : 0; i < GetItemCount(); ++i)
        if (acActionItemShown(ItemAt(i))) return ItemAt(i);
    return nullptr;
}

// Mirror of the search above: null starts at the last item, and index 0 has nothing before it.
TVUXActionClientItem* TVUXCustomActionBar::FindPreviousVisibleItem(TVUXActionClientItem* item) {
    for (Integer i = item ? item->Index() - 1 : GetItemCount() - 1; i >= 0; --i)
        if (acActionItemShown(ItemAt(i))) return ItemAt(i);
    return nullptr;
}

// The typed character is upper-cased and must equal what GetHotkey returns for the caption, so 'f'
// finds a caption whose hotkey comes back as 'F'. Hidden items and those on a parent that is not
// showing are skipped; on duplicates the first wins.
TVUXActionClientItem* TVUXCustomActionBar::FindAccelItem(WideChar accel) {
    const UnicodeString key = rtl::UpperCase(UnicodeString(1, accel));
    for (Integer i = 0; i < GetItemCount(); ++i) {
        TVUXActionClientItem* item = ItemAt(i);
        if (!acActionItemShown(item) || !item->Control()->Parent() || !item->Control()->Parent()->Showing())
            continue;
        const WideChar hot = GetHotkey(item->Caption());
        if (hot && !key.empty() && hot == key[0]) return item;
    }
    return nullptr;
}

Integer TVUXCustomActionBar::GetBarHeight() {
    return Height();
}

Integer TVUXCustomActionBar::GetBarWidth() {
    return Width();
}

void TVUXCustomActionBar::SetShowAccelerators(bool v) {
    if (v == showAccelerators_) return;
    showAccelerators_ = v;
    Invalidate();
}

void TVUXCustomActionBar::SetSpacing(Integer n) {
    if (n == spacing_) return;
    spacing_ = n;
    Realign();
}

void TVUXCustomActionBar::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    // Only a bar bound to a top-level bar item fixes its own thickness, and only across the edge
    // it is aligned to. With GetBarHeight as defined here, a top-aligned bar 50 high that is asked
    // for 80 stays at 50.
    if (dynamic_cast<TVUXActionBarItem*>(actionClient_) && autoSizing_) {
        if (Align() == alTop || Align() == alBottom) height = GetBarHeight();
        if (Align() == alLeft || Align() == alRight) width = GetBarWidth();
    }
    TCustomControl::SetBounds(left, top, width, height);
}

void TVUXCustomActionBar::SetEnabled(bool value) {
    TCustomControl::SetEnabled(value);
    for (Integer i = 0; i < GetItemCount(); ++i)
        if (TVUXCustomActionControl* c = GetControl(i)) c->SetEnabled(value);
}

void TVUXCustomActionBar::Dispatch(TMessage& m) {
    // Passes the selection on to every item control, the sender included; LParam carries the
    // selected control so that it can recognise itself. The message ends here and does not reach
    // the base class.
    if (m.Msg == CM_VUXITEMSELECTED) {
        for (Integer i = 0; i < ControlCount(); ++i)
            if (auto* c = dynamic_cast<TVUXCustomActionControl*>(Controls(i)))
                c->Perform(CM_VUXITEMSELECTED, 0, m.LParam);
        return;
    }
    TCustomControl::Dispatch(m);
}

void TVUXCustomActionBar::Paint() {
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(ClientRect());
}

// ---- Item controls ----

TVUXCustomActionControl::TVUXCustomActionControl(TComponent* owner) : TGraphicControl(owner) {
    SetBounds(0, 0, 22, 22);
}

TVUXCustomActionControl::~TVUXCustomActionControl() {
    // Covers a control deleted from elsewhere. The bar and the item clear actionClient_ before
    // they delete, so this does nothing for them.
    if (actionClient_ && actionClient_->Control() == this) actionClient_->SetControl(nullptr);
}

TVUXCustomActionBar* TVUXCustomActionControl::ActionBar() const {
    return dynamic_cast<TVUXCustomActionBar*>(Parent());
}

void TVUXCustomActionControl::CalcTextBounds() {
    // A memory DC allows measuring before the bar has a window.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font()->Handle());
    RECT r{0, 0, 0, 0};
    const UnicodeString text = actionClient_ ? actionClient_->Caption() : UnicodeString();
    // DT_CALCRECT only fills the rectangle and draws nothing. Prefix handling is left on, so
    // "&File" is measured without the ampersand.
    DrawTextW(dc, text.c_str(), Integer(text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
    // The old font goes back first, since the control's font must not stay selected in a DC being
    // deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    textBounds_ = Rect(r.left, r.top, r.right, r.bottom);
}

bool TVUXCustomActionControl::GetChecked() {
    auto* a = actionClient_ ? dynamic_cast<TCustomAction*>(actionClient_->Action()) : nullptr;
    return a && a->Checked();
}

bool TVUXCustomActionControl::GetGrouped() {
    auto* a = actionClient_ ? dynamic_cast<TCustomAction*>(actionClient_->Action()) : nullptr;
    return a && a->GroupIndex() > 0;
}

bool TVUXCustomActionControl::GetSeparator() {
    return actionClient_ && actionClient_->Separator();
}

bool TVUXCustomActionControl::GetHasShortCut() {
    return actionClient_ && actionClient_->ShortCut() != 0;
}

void TVUXCustomActionControl::PositionChanged() {
    RequestAlign();
}

// Fills the control from its item; CreateItemControl sets the item's pointer back. Enabled state
// and hint come from the action because the item has none, while visibility and text come from the
// item so that its own values win.
void TVUXCustomActionControl::SetActionClient(TVUXActionClientItem* client) {
    actionClient_ = client;
    if (!client) return;
    if (auto* a = dynamic_cast<TCustomAction*>(client->Action())) {
        SetEnabled(a->Enabled());
        SetHint(a->Hint());
    }
    SetVisible(client->Visible());
    SetText(client->Caption());
    CalcBounds();
}

void TVUXCustomActionControl::SetSelected(bool v) {
    if (v == selected_) return;
    selected_ = v;
    // Only selecting is announced. The bar relays it, the other controls deselect themselves, and
    // as deselecting sends nothing the exchange ends there.
    if (v)
        if (TVUXCustomActionBar* bar = ActionBar()) bar->Perform(CM_VUXITEMSELECTED, 0, LPARAM(this));
    Invalidate();
}

void TVUXCustomActionControl::CalcBounds() {
    CalcTextBounds();
}

void TVUXCustomActionControl::Keyed() {
    TVUXCustomActionBar* bar = ActionBar();
    // Posted, so the bar reacts after the key handling has returned. The message carries a plain
    // pointer, which is valid only as long as this control lives.
    if (bar && bar->HandleAllocated()) PostMessageW(bar->Handle(), CM_VUXITEMKEYED, 0, LPARAM(this));
}

void TVUXCustomActionControl::Click() {
    if (actionClient_ && actionClient_->ActionLink() && actionClient_->ActionLink()->Action()) {
        // The repaint is requested before Execute, and nothing of the control is touched
        // afterwards: the action may change the manager, which rebuilds the bars and deletes this
        // control. The base Click is skipped when an action runs.
        Invalidate();
        actionClient_->ActionLink()->Execute(this);
        return;
    }
    TGraphicControl::Click();
}

void TVUXCustomActionControl::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case CM_VUXITEMSELECTED:
        // The sender finds its own address in LParam and stays selected.
        if (LPARAM(this) != m.LParam && selected_) SetSelected(false);
        return;
    case CM_TEXTCHANGED:
        TGraphicControl::Dispatch(m);
        // A new caption can change the width, so the bar is laid out again after the base class
        // has handled the change.
        if (TVUXCustomActionBar* bar = ActionBar()) bar->Realign();
        return;
    default:
        TGraphicControl::Dispatch(m);
    }
}
