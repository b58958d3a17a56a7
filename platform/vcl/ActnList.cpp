// Actions, action lists, action links and idle updates.

#include "platform/vcl/ActnList.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/Ticks.h"
#include "platform/rtl/TypInfo.h"
#include "platform/win/ObjectInstance.h"

#include <algorithm>

// Carries commands from actions to the controls that show them, and keeps those controls' state
// current. An action pushes each property change through its registered links and then calls
// Change; a control link follows only while its control still matches the action. Execution and
// update requests pass along a chain of list, global hooks, the action's own handler and the
// focused controls, ending at the first that handles them. Action and link point at each other, as
// do action and list, so both sides are always changed together. The idle updater decides when the
// forms' actions are refreshed.
ZOLV_CLASS_IMPL(TBasicActionLink)
ZOLV_CLASS_IMPL(TBasicAction)
ZOLV_CLASS_IMPL(TContainedAction)
ZOLV_CLASS_IMPL(TCustomAction)
ZOLV_PUBLISHED(TAction, rtl::Prop(u"Caption", &TAction::GetCaptionProp, &TCustomAction::SetCaption),
               rtl::Prop(u"Hint", &TAction::GetHintProp, &TCustomAction::SetHint))
ZOLV_CLASS_IMPL(TCustomActionList)
ZOLV_CLASS_IMPL(TActionList)
ZOLV_CLASS_IMPL(TActionLink)
ZOLV_CLASS_IMPL(TControlActionLink)

namespace {
// Built on first use, so a call made during another file's static initialisation finds it ready.
vcl::ActionHooks& Hooks() {
    static vcl::ActionHooks hooks;
    return hooks;
}
} // namespace

void vcl::SetActionHooks(ActionHooks hooks) {
    Hooks() = std::move(hooks);
}

// ---- TBasicActionLink ----

TBasicActionLink::~TBasicActionLink() {
    // Otherwise the action would keep a dangling pointer and call it at its next Change.
    if (action_) action_->UnRegisterChanges(this);
}

void TBasicActionLink::SetAction(TBasicAction* action) {
    if (action == action_) return;
    if (action_) action_->UnRegisterChanges(this);
    if (action) action->RegisterChanges(this);
    // Runs after the switch, so OnChange receives the new action, or null when the link was
    // cleared.
    Change();
}

bool TBasicActionLink::Execute(TComponent* target) {
    if (!action_) return false;
    action_->SetActionComponent(target);
    // Captured by value: the handler may relink or free this link, and the component must still be
    // cleared on the action that was run.
    const rtl::ScopeExit reset([a = action_] {
        if (a) a->SetActionComponent(nullptr);
    });
    return action_->Execute();
}

bool TBasicActionLink::Update() {
    return action_ && action_->Update();
}

void TBasicActionLink::Change() {
    if (OnChange) OnChange(action_);
}

// ---- TBasicAction ----

TBasicAction::~TBasicAction() {
    // Takes links from the back instead of iterating, since ActionFreed may destroy links and so
    // change links_. Clearing action_ first keeps such a link from unregistering with the dying
    // action.
    while (!links_.empty()) {
        TBasicActionLink* link = links_.back();
        links_.pop_back();
        link->action_ = nullptr;
        link->ActionFreed();
    }
}

// The result tells whether a handler exists, not what it did; false lets TContainedAction try the
// next stage.
bool TBasicAction::Execute() {
    if (!OnExecute) return false;
    OnExecute(this);
    return true;
}

bool TBasicAction::Update() {
    if (!OnUpdate) return false;
    OnUpdate(this);
    return true;
}

// A link belongs to one action at a time and stands in links_ once; the early return prevents a
// second entry.
void TBasicAction::RegisterChanges(TBasicActionLink* link) {
    if (link->action_ == this) return;
    if (link->action_) link->action_->UnRegisterChanges(link);
    link->action_ = this;
    links_.push_back(link);
}

void TBasicAction::UnRegisterChanges(TBasicActionLink* link) {
    auto it = std::find(links_.begin(), links_.end(), link);
    if (it == links_.end()) return;
    links_.erase(it);
    link->action_ = nullptr;
}

void TBasicAction::Change() {
    // A client may drop its link while hearing of the change.
    const auto links = links_;
    // Only the pointer's value is looked up, so a link destroyed by an earlier one is skipped
    // without being touched. Links registered during the loop wait for the next change.
    for (TBasicActionLink* l : links)
        if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->Change();
    if (OnChange) OnChange(this);
}

// ---- TContainedAction ----

TContainedAction::~TContainedAction() {
    SetActionList(nullptr);
}

// The way to move an action between lists: AddAction does not look for a previous list, so the
// action has to leave that one first.
void TContainedAction::SetActionList(TCustomActionList* list) {
    if (list == actionList_) return;
    if (actionList_) actionList_->RemoveAction(this);
    if (list) list->AddAction(this);
}

Integer TContainedAction::Index() const {
    if (!actionList_) return -1;
    auto& v = actionList_->actions_;
    return Integer(std::find(v.begin(), v.end(), this) - v.begin());
}

// Stages run in order until one reports handled: if the list's OnExecute sets handled, the
// action's own OnExecute never runs. In any state but asNormal nothing runs, asSuspendedEnabled
// included.
bool TContainedAction::Execute() {
    if (actionList_ && actionList_->State() != asNormal) return false;
    if (actionList_ && actionList_->ExecuteAction(this)) return true;
    if (Hooks().execute && Hooks().execute(this)) return true;
    if (TBasicAction::Execute()) return true;
    return vcl::DispatchActionToTarget(this, true);
}

bool TContainedAction::Update() {
    if (actionList_ && actionList_->State() != asNormal) return false;
    if (actionList_ && actionList_->UpdateAction(this)) return true;
    if (Hooks().update && Hooks().update(this)) return true;
    if (TBasicAction::Update()) return true;
    return vcl::DispatchActionToTarget(this, false);
}

// ---- TShortCutList ----

Integer TShortCutList::Add(const UnicodeString& text) {
    const TShortCut s = TextToShortCut(text);
    if (s == scNone) return -1;
    list_.push_back(s);
    return Integer(list_.size()) - 1;
}

Integer TShortCutList::IndexOfShortCut(TShortCut s) const {
    auto it = std::find(list_.begin(), list_.end(), s);
    return it == list_.end() ? -1 : Integer(it - list_.begin());
}

// ---- TCustomAction ----

namespace {
// Each link of the action hears of a property change before the action takes the new value,
// so a link compares its client with the old one.
template <class F> void ForLinks(std::vector<TBasicActionLink*> links, F f) {
    for (TBasicActionLink* l : links)
        if (auto* al = dynamic_cast<TActionLink*>(l)) f(al);
}
} // namespace

// The pattern of the setters below: tell the links, store, then Change. Going from "Open" to
// "Save", a button still captioned "Open" follows, while one captioned "Load" keeps its text;
// storing first would make the "Open" button look unlinked.
void TCustomAction::SetCaption(const UnicodeString& v) {
    if (v == caption_) return;
    ForLinks(links_, [&](TActionLink* l) { l->SetCaption(v); });
    caption_ = v;
    Change();
}

// The guard drops calls that come back to this action, say from a control echoing its new state,
// until the group is settled. If B of group 1 is checked and A gets checked, B is unchecked and
// reports its change before A does. Unchecking never walks the group, so it does not spread, and
// group 0 has no exclusion.
void TCustomAction::SetChecked(bool v) {
    if (v == checked_ || updatingGroup_) return;
    updatingGroup_ = true;
    ForLinks(links_, [&](TActionLink* l) { l->SetChecked(v); });
    checked_ = v;
    if (v && groupIndex_ > 0 && ActionList()) {
        for (Integer i = 0; i < ActionList()->ActionCount(); ++i) {
            auto* other = dynamic_cast<TCustomAction*>(ActionList()->Actions(i));
            if (other && other != this && other->groupIndex_ == groupIndex_) other->SetChecked(false);
        }
    }
    updatingGroup_ = false;
    Change();
}

void TCustomAction::SetAutoCheck(bool v) {
    if (v == autoCheck_) return;
    ForLinks(links_, [&](TActionLink* l) { l->SetAutoCheck(v); });
    autoCheck_ = v;
    Change();
}

void TCustomAction::SetGroupIndex(Integer v) {
    if (v == groupIndex_) return;
    ForLinks(links_, [&](TActionLink* l) { l->SetGroupIndex(v); });
    groupIndex_ = v;
    Change();
}

void TCustomAction::SetEnabled(bool v) {
    if (v == enabled_) return;
    // While the list is in this state, a request to disable is turned into enabled for links and
    // action alike.
    if (ActionList() && ActionList()->State() == asSuspendedEnabled) v = true;
    ForLinks(links_, [&](TActionLink* l) { l->SetEnabled(v); });
    enabled_ = v;
    Change();
}

void TCustomAction::SetVisible(bool v) {
    if (v == visible_) return;
    ForLinks(links_, [&](TActionLink* l) { l->SetVisible(v); });
    visible_ = v;
    Change();
}

void TCustomAction::SetHint(const UnicodeString& v) {
    if (v == hint_) return;
    ForLinks(links_, [&](TActionLink* l) { l->SetHint(v); });
    hint_ = v;
    Change();
}

void TCustomAction::SetImageIndex(Integer v) {
    if (v == imageIndex_) return;
    ForLinks(links_, [&](TActionLink* l) { l->SetImageIndex(v); });
    imageIndex_ = v;
    Change();
}

void TCustomAction::SetShortCut(TShortCut v) {
    if (v == shortCut_) return;
    ForLinks(links_, [&](TActionLink* l) { l->SetShortCut(v); });
    shortCut_ = v;
    Change();
}

void TCustomAction::SetHelpContext(Integer v) {
    if (v == helpContext_) return;
    ForLinks(links_, [&](TActionLink* l) { l->SetHelpContext(v); });
    helpContext_ = v;
    Change();
}

bool TCustomAction::Execute() {
    // Gives the update handlers a chance to set Enabled before it is tested.
    Update();
    if (!enabled_) return false;
    // A checked member of a group stays checked: another member's execution unchecks it.
    if (autoCheck_ && (!checked_ || groupIndex_ == 0)) SetChecked(!checked_);
    return TContainedAction::Execute();
}

// Disables an action that nothing could execute: no update stage handled it, and neither it, its
// list nor the hooks offer an execute handler. A hasExecute hook, when set, answers in place of
// the mere presence of execute. Nothing here enables the action again.
bool TCustomAction::Update() {
    const bool handled = TContainedAction::Update();
    if (!handled && disableIfNoHandler_ && !OnExecute && !(ActionList() && ActionList()->OnExecute) &&
        !(Hooks().hasExecute ? Hooks().hasExecute() : bool(Hooks().execute)))
        SetEnabled(false);
    return handled;
}

// The handler may rewrite the hint in place or veto it through canShow; without a handler it is
// shown.
bool TCustomAction::DoHint(UnicodeString& hint) {
    bool canShow = true;
    if (OnHint) OnHint(hint, canShow);
    return canShow;
}

// ---- TCustomActionList ----

TCustomActionList::~TCustomActionList() {
    // Each call ends in RemoveAction, which shrinks actions_ and so ends the loop. The actions are
    // detached, not deleted.
    while (!actions_.empty())
        actions_.back()->SetActionList(nullptr);
}

void TCustomActionList::AddAction(TContainedAction* a) {
    actions_.push_back(a);
    a->actionList_ = this;
    // Asks to hear of the action's destruction, which reaches Notification below.
    a->FreeNotification(this);
    if (OnChange) OnChange(this);
}

void TCustomActionList::RemoveAction(TContainedAction* a) {
    auto it = std::find(actions_.begin(), actions_.end(), a);
    // An action already gone is ignored, so Notification and the action's own destructor may both
    // come here.
    if (it == actions_.end()) return;
    actions_.erase(it);
    a->actionList_ = nullptr;
    a->RemoveFreeNotification(this);
    if (OnChange) OnChange(this);
}

void TCustomActionList::Notification(TComponent* component, TOperation operation) {
    inherited::Notification(component, operation);
    if (operation == opRemove)
        if (auto* a = dynamic_cast<TContainedAction*>(component)) RemoveAction(a);
}

bool TCustomActionList::ExecuteAction(TBasicAction* action) {
    bool handled = false;
    if (OnExecute) OnExecute(action, handled);
    return handled;
}

bool TCustomActionList::UpdateAction(TBasicAction* action) {
    bool handled = false;
    if (OnUpdate) OnUpdate(action, handled);
    return handled;
}

bool TCustomActionList::IsShortCut(TShortCut shortCut) {
    // Without the scNone test, an action that has no shortcut would match a key that has none.
    if (shortCut == scNone || state_ != asNormal) return false;
    for (TContainedAction* a : std::vector<TContainedAction*>(actions_)) {
        auto* ca = dynamic_cast<TCustomAction*>(a);
        if (!ca) continue;
        // The first match in list order decides: its result is returned even when false, and later
        // actions with the same shortcut are not tried.
        if (ca->ShortCut() == shortCut || ca->SecondaryShortCuts().IndexOfShortCut(shortCut) >= 0)
            return ca->HandleShortCut();
    }
    return false;
}

void TCustomActionList::UpdateActions() {
    if (state_ != asNormal) return;
    // Iterates over a copy because an update handler may add or remove actions.
    for (TContainedAction* a : std::vector<TContainedAction*>(actions_))
        a->Update();
}

void TCustomActionList::SetState(TActionListState s) {
    if (s == state_) return;
    state_ = s;
    // The previous Enabled values are not saved, so leaving this state does not bring them back;
    // later updates or SetEnabled calls must.
    if (s == asSuspendedEnabled)
        for (TContainedAction* a : actions_)
            if (auto* ca = dynamic_cast<TCustomAction*>(a)) ca->SetEnabled(true);
}

// ---- TActionLink, TControlActionLink ----

TCustomAction* TActionLink::CustomAction() const {
    return dynamic_cast<TCustomAction*>(action_);
}

// Linkage is decided by comparing values, not by a stored flag: a control given its own caption
// stops following, and follows again once the texts match.
bool TControlActionLink::IsCaptionLinked() {
    auto* a = CustomAction();
    return a && control_->Caption() == a->Caption();
}
bool TControlActionLink::IsEnabledLinked() {
    auto* a = CustomAction();
    return a && control_->Enabled() == a->Enabled();
}
bool TControlActionLink::IsHintLinked() {
    auto* a = CustomAction();
    return a && control_->Hint() == a->Hint();
}
bool TControlActionLink::IsVisibleLinked() {
    auto* a = CustomAction();
    return a && control_->Visible() == a->Visible();
}
void TControlActionLink::SetCaption(const UnicodeString& v) {
    if (IsCaptionLinked()) control_->SetCaption(v);
}
void TControlActionLink::SetEnabled(bool v) {
    if (IsEnabledLinked()) control_->SetEnabled(v);
}
void TControlActionLink::SetHint(const UnicodeString& v) {
    if (IsHintLinked()) control_->SetHint(v);
}
void TControlActionLink::SetVisible(bool v) {
    if (IsVisibleLinked()) control_->SetVisible(v);
}

// ---- Dispatch to targets ----

bool vcl::DispatchActionToTarget(TBasicAction* action, bool execute) {
    HWND focus = GetFocus();
    bool anyControl = false;
    for (HWND wnd = focus; wnd; wnd = GetParent(wnd)) {
        TWinControl* c = FindControl(wnd);
        if (!c) continue;
        anyControl = true;
        if (action->HandlesTarget(c)) {
            execute ? action->ExecuteTarget(c) : action->UpdateTarget(c);
            return true;
        }
    }
    // A null target is offered only when some window has the focus but neither it nor a parent
    // belongs to a control.
    if (focus && !anyControl && action->HandlesTarget(nullptr)) {
        execute ? action->ExecuteTarget(nullptr) : action->UpdateTarget(nullptr);
        return true;
    }
    return false;
}

namespace {
void UpdateClients(TWinControl* parent) {
    for (Integer i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        // Skips the whole subtree, so controls inside a hidden panel are not refreshed.
        if (!c->Visible()) continue;
        c->InitiateAction();
        if (auto* w = dynamic_cast<TWinControl*>(c)) UpdateClients(w);
    }
}
void UpdateLists(TComponent* owner) {
    for (Integer i = 0; i < owner->ComponentCount(); ++i)
        if (auto* list = dynamic_cast<TCustomActionList*>(owner->Components(i))) list->UpdateActions();
}
} // namespace

void vcl::UpdateFormActions(TWinControl* form) {
    if (!form || form->IsDesigning() || !form->Showing()) return;
    form->InitiateAction();
    UpdateClients(form);
    UpdateLists(form);
}

// ---- TActionIdleUpdater ----

namespace {
// Both timers share one window, so their ids must differ for its procedure to tell them apart.
constexpr UINT_PTR kIdleTimer = 1;
constexpr UINT_PTR kQuietTimer = 2;
} // namespace

TActionIdleUpdater::TActionIdleUpdater(std::function<std::vector<TWinControl*>()> forms)
    : forms_(std::move(forms)) {
    // The callback holds this, so the object must stay at its address until the destructor
    // releases the window.
    window_ = AllocateHWnd([this](TMessage& m) {
        if (m.Msg == WM_TIMER && m.WParam == kIdleTimer) {
            TimerFired();
            m.Result = 0;
            return;
        }
        if (m.Msg == WM_TIMER && m.WParam == kQuietTimer) {
            UpdateNow();
            m.Result = 0;
            return;
        }
        m.Result = DefWindowProcW(window_, m.Msg, m.WParam, m.LParam);
    });
}

TActionIdleUpdater::~TActionIdleUpdater() {
    if (timerSet_) KillTimer(window_, kIdleTimer);
    if (quietTimerSet_) KillTimer(window_, kQuietTimer);
    DeallocateHWnd(window_);
}

void TActionIdleUpdater::SetUpdateDelay(Integer ms) {
    delay_ = ms;
    // A pending timer would otherwise still update after delays were switched off. Changing one
    // positive delay to another leaves a running timer at its old interval until it fires.
    if (delay_ <= 0 && timerSet_) {
        KillTimer(window_, kIdleTimer);
        timerSet_ = false;
    }
}

// A negative delay turns updating off, zero updates at once, and a positive one waits on the
// timer. Quiet calls are throttled only at zero delay: with a QuietUpdateMs of 100 and an update
// 30 ms ago, the timer is set for the remaining 70. A timer already running is not restarted, so
// frequent calls cannot keep postponing the update.
void TActionIdleUpdater::Idle(bool quiet) {
    if (delay_ < 0) return;
    if (quiet && delay_ == 0) {
        const UInt64 since = GetTickCount64() - lastUpdate_;
        if (since >= QuietUpdateMs) return UpdateNow();
        if (!quietTimerSet_)
            quietTimerSet_ = SetTimer(window_, kQuietTimer, UINT(QuietUpdateMs - since), nullptr) != 0;
        return;
    }
    if (delay_ == 0) return UpdateNow();
    if (!timerSet_) timerSet_ = SetTimer(window_, kIdleTimer, UINT(delay_), nullptr) != 0;
}

void TActionIdleUpdater::TimerFired() {
    // KillTimer does not remove a WM_TIMER already posted; the flag drops such a late one. Killing
    // the timer below makes it fire once, as window timers repeat.
    if (!timerSet_) return;
    KillTimer(window_, kIdleTimer);
    timerSet_ = false;
    UpdateNow();
}

void TActionIdleUpdater::UpdateNow() {
    // Any update also satisfies a waiting quiet one.
    if (quietTimerSet_) {
        KillTimer(window_, kQuietTimer);
        quietTimerSet_ = false;
    }
    // Stamped before the work, so the quiet interval counts from the start of an update, however
    // long its handlers take.
    lastUpdate_ = GetTickCount64();
    for (TWinControl* f : forms_())
        vcl::UpdateFormActions(f);
}
