// Menu items, menus, popup menus and the popup list.

#include "platform/vcl/Menus.h"

#include "platform/rtl/TextCompare.h"
#include "platform/rtl/TypInfo.h"

#include <algorithm>
#include <cwctype>
#include <set>

// Models menus as trees of items that handle clicks, shortcuts, linked actions, automatic hot keys
// and separator lines, and leaves the showing to a replaceable engine. Each menu owns one root
// item, and a change anywhere in the tree climbs to that root and reaches the menu's OnChange with
// a flag saying whether the structure changed. Commands and shortcuts are looked up through the
// tree and end in Click, which runs the handler or the linked action. Before a popup menu is
// shown, PrepareShow lets handlers and actions update the items, then sorts out hot keys and
// lines. Command numbers and the list of popup menus are shared by the whole process.
ZOLV_PUBLISHED(TMenuItem, rtl::Prop(u"Caption", &TMenuItem::Caption, &TMenuItem::SetCaption),
               rtl::Prop(u"Hint", &TMenuItem::Hint, &TMenuItem::SetHint),
               rtl::Prop(u"Action", &TMenuItem::Action, &TMenuItem::SetAction))
ZOLV_CLASS_IMPL(TMenuActionLink)
ZOLV_CLASS_IMPL(TMenu)
ZOLV_CLASS_IMPL(TMainMenu)
ZOLV_CLASS_IMPL(TPopupMenu)

namespace {

// Null until an engine is set, and Popup then returns false. The pointer is not owned: nothing
// here deletes it.
IMenuEngine* g_engine = nullptr;

// Commands number the items of the process; freed numbers are used again.
std::set<Word>& UsedCommands() {
    // Every item's constructor gets here, so the set is complete before any static item is, and is
    // destroyed after it.
    static std::set<Word> used;
    return used;
}
Word AllocateCommand() {
    auto& used = UsedCommands();
    // Takes the lowest free number. The counter wraps to 0 after the last one, which ends the
    // loop, so 0 means that all are in use.
    for (Word c = 1; c != 0; ++c)
        if (used.insert(c).second) return c;
    return 0;
}

} // namespace

IMenuEngine* vcl::SetMenuEngine(IMenuEngine* engine) {
    // The previous engine is handed back so that the caller can restore it later.
    IMenuEngine* old = g_engine;
    g_engine = engine;
    return old;
}
IMenuEngine* vcl::MenuEngine() {
    return g_engine;
}

UnicodeString StripHotkey(const UnicodeString& text) {
    UnicodeString out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            // A doubled ampersand stands for a literal one; a single one only marks the hot key
            // and is dropped. "Save && E&xit" becomes "Save & Exit".
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

WideChar GetHotkey(const UnicodeString& text) {
    // The bound leaves out the last character, as an ampersand at the very end marks nothing. In
    // "R&&D &Open" the doubled pair is skipped and the result is O.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return WideChar(std::towupper(wint_t(text[i + 1])));
    }
    return 0;
}

// ---- TMenuItem ----

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), command_(AllocateCommand()) {}

TMenuItem::~TMenuItem() {
    Destroying();
    // Each child's destructor takes it out of items_ through Remove, so the vector shrinks by
    // itself and the loop must fetch the last element anew each time.
    while (!items_.empty())
        delete items_.back();
    if (parent_) parent_->Remove(this);
    actionLink_.reset();
    // Number 0 was never entered in the set, so there is nothing to give back for it.
    if (command_) UsedCommands().erase(command_);
}

// Items at the top level report the menu itself, because the root item above them is internal to
// it. Deeper items report their parent item.
TComponent* TMenuItem::GetParentComponent() const {
    if (parent_ && parent_->menu_) return parent_->menu_;
    return parent_;
}

TMenu* TMenuItem::GetParentMenu() const {
    // Only a root item is given a menu pointer, by the constructor of TMenu, so the climb has to
    // reach the top. A tree not attached to a menu gives null, and its changes are reported to
    // nobody.
    const TMenuItem* m = this;
    while (m->parent_)
        m = m->parent_;
    return m->menu_;
}

void TMenuItem::MenuChanged(bool rebuild) {
    if (TMenu* menu = GetParentMenu()) menu->MenuChanged(this, rebuild);
}

void TMenuItem::SetCaption(const UnicodeString& v) {
    if (v == caption_) return;
    const bool wasLine = IsLine();
    caption_ = v;
    // Turning into a line or back changes the kind of entry, so a rebuild is asked for; other
    // captions need only a refresh.
    MenuChanged(wasLine != IsLine());
}

// A radio group is the radio items under one parent with the same group index. The siblings' flags
// are written directly, and each one that changes is reported.
void TMenuItem::UncheckGroup() {
    if (!parent_) return;
    for (TMenuItem* s : parent_->items_)
        if (s != this && s->radioItem_ && s->groupIndex_ == groupIndex_ && s->checked_) {
            s->checked_ = false;
            s->MenuChanged(false);
        }
}

void TMenuItem::SetChecked(bool v) {
    if (v == checked_) return;
    checked_ = v;
    if (v && radioItem_) UncheckGroup();
    MenuChanged(false);
}

void TMenuItem::SetRadioItem(bool v) {
    if (v == radioItem_) return;
    radioItem_ = v;
    // An item already checked when it becomes a radio item takes over its group, which keeps at
    // most one item checked. SetGroupIndex and Insert do the same for an item that joins a group.
    if (v && checked_) UncheckGroup();
    MenuChanged(false);
}

void TMenuItem::SetGroupIndex(Byte v) {
    if (v == groupIndex_) return;
    groupIndex_ = v;
    if (radioItem_ && checked_) UncheckGroup();
    MenuChanged(false);
}

void TMenuItem::SetDefault(bool v) {
    if (v == default_) return;
    // One parent has at most one default item. The siblings are cleared without notice; the single
    // call below covers them all.
    if (v && parent_)
        for (TMenuItem* s : parent_->items_)
            s->default_ = false;
    default_ = v;
    MenuChanged(false);
}

void TMenuItem::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    MenuChanged(false);
}

void TMenuItem::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    // Showing or hiding asks for a rebuild, as it changes which entries the menu has.
    MenuChanged(true);
}

void TMenuItem::SetImageIndex(Integer v) {
    if (v == imageIndex_) return;
    imageIndex_ = v;
    MenuChanged(false);
}

void TMenuItem::SetShortCut(TShortCut v) {
    if (v == shortCut_) return;
    shortCut_ = v;
    MenuChanged(false);
}

void TMenuItem::SetHint(const UnicodeString& v) {
    hint_ = v;
}

void TMenuItem::SetBreak(bool v) {
    if (v == break_) return;
    break_ = v;
    MenuChanged(true);
}

TBasicAction* TMenuItem::Action() const {
    return actionLink_ ? actionLink_->Action() : nullptr;
}

void TMenuItem::SetAction(TBasicAction* action) {
    if (action == Action()) return;
    // The item asks for a free notification for its action, so the request to the old one is
    // withdrawn before the link moves on.
    if (TBasicAction* old = Action()) old->RemoveFreeNotification(this);
    // Unlinking leaves the caption, state and other values taken from the action as they are.
    if (!action) {
        actionLink_.reset();
        return;
    }
    if (!actionLink_) actionLink_ = std::make_unique<TMenuActionLink>(this);
    actionLink_->SetAction(action);
    action->FreeNotification(this);
    if (auto* a = dynamic_cast<TCustomAction*>(action)) {
        // Copying the values makes the item equal to its action, which is the state the link's
        // IsLinked tests look for before passing on later changes.
        SetCaption(a->Caption());
        SetChecked(a->Checked());
        SetEnabled(a->Enabled());
        SetHint(a->Hint());
        SetImageIndex(a->ImageIndex());
        SetShortCut(a->ShortCut());
        SetVisible(a->Visible());
        SetAutoCheck(a->AutoCheck());
        // An action's group index can be wider than the item's Byte; values outside 0 to 255 are
        // left out rather than cut down to a wrong group.
        if (a->GroupIndex() >= 0 && a->GroupIndex() <= 255) SetGroupIndex(Byte(a->GroupIndex()));
    }
}

void TMenuItem::Notification(TComponent* component, TOperation operation) {
    inherited::Notification(component, operation);
    // The action is going away, so the link to it is dropped before it can dangle.
    if (operation == opRemove && actionLink_ && component == actionLink_->Action()) SetAction(nullptr);
}

void TMenuItem::InitiateAction() {
    if (actionLink_) actionLink_->Update();
}

TMenuItem* TMenuItem::Items(Integer index) const {
    if (index < 0 || index >= Count()) throw EMenuError(u"Menu index out of range");
    return items_[std::size_t(index)];
}

Integer TMenuItem::MenuIndex() const {
    return parent_ ? parent_->IndexOf(this) : -1;
}

void TMenuItem::SetMenuIndex(Integer index) {
    if (!parent_) return;
    TMenuItem* p = parent_;
    const Integer cur = MenuIndex();
    // Out-of-range positions are moved to the nearest end. This item is itself among the parent's
    // items, so the count is at least 1 and the range valid.
    index = std::clamp(index, 0, p->Count() - 1);
    if (index == cur) return;
    // The index counts after the removal, so the item ends up exactly at the position asked for.
    p->items_.erase(p->items_.begin() + cur);
    p->items_.insert(p->items_.begin() + index, this);
    MenuChanged(true);
}

void TMenuItem::Add(TMenuItem* item) {
    Insert(Count(), item);
}

void TMenuItem::Add(const std::vector<TMenuItem*>& items) {
    for (TMenuItem* i : items)
        Add(i);
}

void TMenuItem::Insert(Integer index, TMenuItem* item) {
    if (!item) return;
    if (item->parent_) throw EMenuError(u"Menu inserted twice");
    if (index < 0 || index > Count()) throw EMenuError(u"Menu index out of range");
    // Climbs from this item through its ancestors. Accepting one of them as a child would close a
    // loop, and GetParentMenu would then never end.
    for (const TMenuItem* p = this; p; p = p->parent_)
        if (p == item) throw EMenuError(u"Menu inserted into itself");
    items_.insert(items_.begin() + index, item);
    // The parent has to be set before UncheckGroup, which finds the siblings through it.
    item->parent_ = this;
    if (item->radioItem_ && item->checked_) item->UncheckGroup();
    MenuChanged(true);
}

// Detaches the item without freeing it, so it passes to the caller. Clear and the destructor, in
// contrast, destroy the children.
void TMenuItem::Delete(Integer index) {
    TMenuItem* item = Items(index);
    items_.erase(items_.begin() + index);
    item->parent_ = nullptr;
    MenuChanged(true);
}

void TMenuItem::Remove(TMenuItem* item) {
    const Integer i = IndexOf(item);
    if (i < 0) throw EMenuError(u"Menu item not found");
    Delete(i);
}

void TMenuItem::Clear() {
    while (!items_.empty())
        delete items_.back();
}

Integer TMenuItem::IndexOf(const TMenuItem* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : Integer(it - items_.begin());
}

// Looks at direct children only and ignores hot key marks, so "Open" finds "&Open". With equal
// captions the first one wins.
TMenuItem* TMenuItem::Find(const UnicodeString& caption) const {
    const UnicodeString want = StripHotkey(caption);
    for (TMenuItem* i : items_)
        if (rtl::SameText(StripHotkey(i->caption_), want)) return i;
    return nullptr;
}

TMenuItem* TMenuItem::NewTopLine() {
    // The line has no owner; once inserted, it is freed along with its parent.
    auto* line = NewLine();
    Insert(0, line);
    return line;
}

TMenuItem* TMenuItem::NewBottomLine() {
    auto* line = NewLine();
    Add(line);
    return line;
}

Integer TMenuItem::VisibleCount() const {
    Integer n = 0;
    for (TMenuItem* i : items_)
        if (i->visible_) ++n;
    return n;
}

void TMenuItem::Click() {
    if (!enabled_) return;
    // A checked radio item stays checked: another one of its group unchecks it.
    if (autoCheck_ && !(Action() && dynamic_cast<TCustomAction*>(Action()) &&
                        static_cast<TCustomAction*>(Action())->AutoCheck()))
        if (!(radioItem_ && checked_)) SetChecked(!checked_);
    // A handler of its own takes precedence over the action. If OnClick is just the action's
    // OnExecute, the click goes through the link so that the action itself runs. At design time
    // actions are not executed, and the handler is called directly if there is one.
    TBasicAction* action = Action();
    if (OnClick && (!action || !(OnClick == action->OnExecute)))
        OnClick(this);
    else if (actionLink_ && !ComponentState().Contains(csDesigning))
        actionLink_->Execute(this);
    else if (OnClick)
        OnClick(this);
}

bool TMenuItem::IsAutoHotkeys() const {
    // The nearest ancestor with a setting of its own decides, beginning with this item; if all
    // defer to their parent, the menu does. A tree without a menu counts as automatic.
    for (const TMenuItem* i = this; i; i = i->parent_) {
        if (i->autoHotkeys_ != maParent) return i->autoHotkeys_ == maAutomatic;
        if (i->menu_) return i->menu_->AutoHotkeys() == maAutomatic;
    }
    return true;
}

bool TMenuItem::IsAutoLineReduction() const {
    for (const TMenuItem* i = this; i; i = i->parent_) {
        if (i->autoLineReduction_ != maParent) return i->autoLineReduction_ == maAutomatic;
        if (i->menu_) return i->menu_->AutoLineReduction() == maAutomatic;
    }
    return true;
}

// Shows and hides separator lines so that none stands first, last or next to another. Flags are
// set both ways, so a line hidden by hand returns if it separates something. For Line, Open, Line,
// Line, Exit, Line only the second line ends up shown.
bool TMenuItem::RethinkLines() {
    bool changed = false;
    if (IsAutoLineReduction()) {
        // A line shows only between two shown items that are not lines.
        TMenuItem* pendingLine = nullptr;
        bool seenItem = false;
        for (TMenuItem* i : items_) {
            if (i->IsLine()) {
                // A line needs a shown item before it and no other line since that item.
                const bool show = seenItem && !pendingLine;
                if (i->visible_ != show) {
                    i->visible_ = show;
                    changed = true;
                }
                if (show) pendingLine = i;
                continue;
            }
            if (!i->visible_) continue;
            seenItem = true;
            pendingLine = nullptr;
        }
        // A line still pending had no shown item after it, so it would end the menu.
        if (pendingLine) {
            pendingLine->visible_ = false;
            changed = true;
        }
    }
    // The call stands left of the ||; the other way round, a change already found would keep the
    // remaining submenus from being visited.
    for (TMenuItem* i : items_)
        changed = i->RethinkLines() || changed;
    if (changed) MenuChanged(true);
    return changed;
}

// Gives the items of each level distinct hot keys in two passes: the first records the marks
// already present, the second marks items without one. From "&File", "&Find" and "Format", the
// first keeps F, and the others become "F&ind" and "F&ormat". Hidden items take part too.
bool TMenuItem::RethinkHotkeys() {
    bool changed = false;
    if (IsAutoHotkeys()) {
        std::set<WideChar> used;
        std::vector<TMenuItem*> needing;
        for (TMenuItem* i : items_) {
            if (i->IsLine()) continue;
            const WideChar h = GetHotkey(i->caption_);
            // Keys are compared in upper case, and the first item with a given key keeps it.
            if (h && used.insert(h).second) continue;
            if (h) {
                // A hot key a sibling has already: this one gets another.
                i->caption_ = [&] {
                    // Stripping turns each "&&" into a single ampersand, so literal ones are
                    // doubled again; otherwise they would read as hot key marks.
                    UnicodeString s = StripHotkey(i->caption_), out;
                    for (WideChar c : s) {
                        out += c;
                        if (c == u'&') out += u'&';
                    }
                    return out;
                }();
                changed = true;
            }
            needing.push_back(i);
        }
        for (TMenuItem* i : needing) {
            const UnicodeString& c = i->caption_;
            for (std::size_t k = 0; k < c.size(); ++k) {
                if (c[k] == u'&') {
                    ++k; // an escaped "&&"
                    continue;
                }
                // Only letters and digits are used as new keys. A caption whose letters and digits
                // are all taken stays without one.
                if (!std::iswalnum(wint_t(c[k]))) continue;
                const WideChar up = WideChar(std::towupper(wint_t(c[k])));
                if (!used.insert(up).second) continue;
                // The caption just changed under the loop, so it has to stop here.
                i->caption_.insert(k, 1, u'&');
                changed = true;
                break;
            }
        }
    }
    for (TMenuItem* i : items_)
        changed = i->RethinkHotkeys() || changed;
    if (changed) MenuChanged(false);
    return changed;
}

void TMenuItem::DoDrawItem(TCanvas* canvas, const TRect& rect, TOwnerDrawState state) {
    if (OnAdvancedDrawItem)
        OnAdvancedDrawItem(this, canvas, rect, state);
    else if (OnDrawItem)
        OnDrawItem(this, canvas, rect, state.Contains(odSelected));
}

void TMenuItem::DoMeasureItem(TCanvas* canvas, Integer& width, Integer& height) {
    if (OnMeasureItem) OnMeasureItem(this, canvas, width, height);
}

TMenuItem* NewItem(const UnicodeString& caption, TShortCut shortCut, bool checked, bool enabled,
                   TNotifyEvent onClick, Integer helpContext, const UnicodeString& name) {
    // The item has no owner: it belongs to the caller until it is inserted, and after that its
    // parent frees it.
    auto* item = new TMenuItem(nullptr);
    item->SetName(name);
    item->SetCaption(caption);
    item->SetShortCut(shortCut);
    item->SetChecked(checked);
    item->SetEnabled(enabled);
    item->OnClick = onClick;
    item->SetHelpContext(helpContext);
    return item;
}

TMenuItem* NewLine() {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(cLineCaption);
    return item;
}

// ---- TMenuActionLink ----

namespace {
TCustomAction* AsCustom(TBasicAction* a) {
    // Gives null both for no action and for one that is not a TCustomAction; the IsLinked tests
    // then answer false.
    return dynamic_cast<TCustomAction*>(a);
}
} // namespace

bool TMenuActionLink::IsCaptionLinked() {
    auto* a = AsCustom(action_);
    // Linked means that the item still shows the action's value; an item given its own caption is
    // no longer updated. The setters must therefore run while the action still holds its old
    // value, or the comparison fails. The other properties work alike.
    return a && item_->Caption() == a->Caption();
}
bool TMenuActionLink::IsCheckedLinked() {
    auto* a = AsCustom(action_);
    return a && item_->Checked() == a->Checked();
}
bool TMenuActionLink::IsEnabledLinked() {
    auto* a = AsCustom(action_);
    return a && item_->Enabled() == a->Enabled();
}
bool TMenuActionLink::IsHintLinked() {
    auto* a = AsCustom(action_);
    return a && item_->Hint() == a->Hint();
}
bool TMenuActionLink::IsImageIndexLinked() {
    auto* a = AsCustom(action_);
    return a && item_->ImageIndex() == a->ImageIndex();
}
bool TMenuActionLink::IsShortCutLinked() {
    auto* a = AsCustom(action_);
    return a && item_->ShortCut() == a->ShortCut();
}
bool TMenuActionLink::IsVisibleLinked() {
    auto* a = AsCustom(action_);
    return a && item_->Visible() == a->Visible();
}
bool TMenuActionLink::IsGroupIndexLinked() {
    auto* a = AsCustom(action_);
    return a && item_->GroupIndex() == a->GroupIndex();
}
void TMenuActionLink::SetCaption(const UnicodeString& v) {
    if (IsCaptionLinked()) item_->SetCaption(v);
}
void TMenuActionLink::SetChecked(bool v) {
    if (IsCheckedLinked()) item_->SetChecked(v);
}
void TMenuActionLink::SetEnabled(bool v) {
    if (IsEnabledLinked()) item_->SetEnabled(v);
}
void TMenuActionLink::SetHint(const UnicodeString& v) {
    if (IsHintLinked()) item_->SetHint(v);
}
void TMenuActionLink::SetImageIndex(Integer v) {
    if (IsImageIndexLinked()) item_->SetImageIndex(v);
}
void TMenuActionLink::SetShortCut(TShortCut v) {
    if (IsShortCutLinked()) item_->SetShortCut(v);
}
void TMenuActionLink::SetVisible(bool v) {
    if (IsVisibleLinked()) item_->SetVisible(v);
}
void TMenuActionLink::SetGroupIndex(Integer v) {
    if (IsGroupIndexLinked() && v >= 0 && v <= 255) item_->SetGroupIndex(Byte(v));
}
void TMenuActionLink::SetAutoCheck(bool v) {
    // Needs no comparison, so the action's setting replaces the item's own in every case.
    if (action_) item_->SetAutoCheck(v);
}

// ---- TMenu ----

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(std::make_unique<TMenuItem>(nullptr)) {
    // Marks this item as the root, which is how the items below find their menu.
    items_->menu_ = this;
}

TMenu::~TMenu() {
    // The items' destructors report their removal to this menu, so they are destroyed here, while
    // its members still exist.
    items_.reset();
}

void TMenu::MenuChanged(TMenuItem* source, bool rebuild) {
    if (OnChange && !ComponentState().Contains(csDestroying)) OnChange(this, source, rebuild);
}

namespace {
// Searches depth first, each item before its submenu, so the first match in menu order wins. The
// root itself is not tested.
TMenuItem* FindIn(TMenuItem* item, UINT value, TFindItemKind kind) {
    for (Integer i = 0; i < item->Count(); ++i) {
        TMenuItem* c = item->Items(i);
        if (kind == fkCommand && c->Command() == value) return c;
        if (kind == fkShortCut && c->Visible() && c->ShortCut() != scNone && c->ShortCut() == value) return c;
        // For shortcuts a hidden item hides its whole submenu, while commands are found there too.
        // Disabled items are found either way.
        if (kind != fkShortCut || c->Visible())
            if (TMenuItem* d = FindIn(c, value, kind)) return d;
    }
    return nullptr;
}
} // namespace

TMenuItem* TMenu::FindItem(UINT value, TFindItemKind kind) const {
    // Items are not searched by handle here, so such a search finds nothing.
    if (kind == fkHandle) return nullptr;
    return FindIn(items_.get(), value, kind);
}

bool TMenu::DispatchCommand(Word command) {
    TMenuItem* item = FindItem(command, fkCommand);
    if (!item) return false;
    item->Click();
    // Tells that the command belongs to this menu, even if the item is disabled and Click did
    // nothing.
    return true;
}

bool TMenu::IsShortCut(TShortCut shortCut) {
    if (shortCut == scNone) return false;
    TMenuItem* item = FindItem(shortCut, fkShortCut);
    if (!item) return false;
    // The parents' actions first, as showing the submenus would update them.
    std::vector<TMenuItem*> chain;
    // Climbs from the item but inserts at the front, so the outermost parent comes first. The
    // internal root is left out.
    for (TMenuItem* p = item; p && p != items_.get(); p = p->Parent())
        chain.insert(chain.begin(), p);
    for (TMenuItem* p : chain) {
        // The action's update may enable, disable or hide the item, so it has to come before the
        // test. One disabled or hidden parent is enough to refuse the shortcut, and the result
        // then says it was not handled.
        p->InitiateAction();
        if (!p->Enabled() || !p->Visible()) return false;
    }
    item->Click();
    return true;
}

bool TMenu::IsShortCut(const TMessage& keyMessage) {
    return IsShortCut(::ShortCut(Word(keyMessage.WParam), KeyDataToShiftState(keyMessage.LParam)));
}

// ---- TPopupMenu ----

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {
    PopupList().Add(this);
}

TPopupMenu::~TPopupMenu() {
    PopupList().Remove(this);
}

void TPopupMenu::SetPopupComponent(TComponent* c) {
    if (c == popupComponent_) return;
    // Notifications are requested from the current component only, so that popupComponent_ is
    // cleared when it is destroyed.
    if (popupComponent_) popupComponent_->RemoveFreeNotification(this);
    popupComponent_ = c;
    if (c) c->FreeNotification(this);
}

void TPopupMenu::Notification(TComponent* component, TOperation operation) {
    inherited::Notification(component, operation);
    if (operation == opRemove && component == popupComponent_) popupComponent_ = nullptr;
}

void TPopupMenu::DoPopup(TObject* sender) {
    if (OnPopup) OnPopup(sender);
}

namespace {
void InitiateActions(TMenuItem* item) {
    for (Integer i = 0; i < item->Count(); ++i) {
        item->Items(i)->InitiateAction();
        InitiateActions(item->Items(i));
    }
}
} // namespace

void TPopupMenu::PrepareShow() {
    // The order matters: the handler may add or change items, the actions then set captions and
    // visibility, and hot keys and lines are worked out from the result.
    DoPopup(this);
    InitiateActions(Items());
    Items()->RethinkHotkeys();
    Items()->RethinkLines();
}

bool TPopupMenu::Popup(Integer x, Integer y) {
    IMenuEngine* engine = vcl::MenuEngine();
    // Without an engine nothing runs, not even OnPopup.
    if (!engine) return false;
    // Stored before PrepareShow, so the position is already current when OnPopup runs.
    popupPoint_ = Point(x, y);
    PrepareShow();
    return engine->Popup(this, popupPoint_);
}

void TPopupMenu::CloseMenu() {
    if (IMenuEngine* engine = vcl::MenuEngine()) engine->CloseMenu(this);
}

void TPopupMenu::DoClose() {
    if (OnClose) OnClose(this);
}

// ---- TPopupList ----

void TPopupList::Remove(TPopupMenu* m) {
    menus_.erase(std::remove(menus_.begin(), menus_.end(), m), menus_.end());
}

TMenuItem* TPopupList::FindCommand(Word command) const {
    // Command numbers are unique in the process, so at most one popup menu can hold a given
    // nonzero number.
    for (TPopupMenu* m : menus_)
        if (TMenuItem* i = m->FindItem(command, fkCommand)) return i;
    return nullptr;
}

TPopupList& PopupList() {
    // Each popup menu's constructor calls this, so the list is built before any static menu is
    // complete and outlives it; its destructor can still take it out.
    static TPopupList list;
    return list;
}
