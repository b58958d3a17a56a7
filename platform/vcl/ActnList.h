#pragma once
// Actions: commands shared by menu items and controls. An action carries the caption, hint,
// checked and enabled state and the shortcut its clients show; clients follow it through an
// action link (a property a client changed on its own no longer follows). Executing an action
// asks its action list's OnExecute, then the application's hook, then its own OnExecute, then
// the targets: the focused control and its parents (standard actions work on those). Updating
// takes the same path with OnUpdate and UpdateTarget; an action nothing updates and nothing
// executes is disabled (DisableIfNoHandler).
//
// Idle updates (TActionIdleUpdater): on every idle turn of the application the visible actions'
// clients of each form are updated, at once with an update delay of 0, never with -1, else
// once the delay has passed since the idle turn that asked (a window timer on the window clock,
// so fake clocks drive it).
//
// Threading: main thread only.

#include "platform/rtl/Component.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ShortCuts.h"

#include <functional>
#include <vector>

class TBasicAction;
class TCustomActionList;

// A client's end of the bond to an action.
class TBasicActionLink : public TObject {
    ZOLV_CLASS(TBasicActionLink, TObject)
public:
    explicit TBasicActionLink(TObject* client) : client_(client) {}
    ~TBasicActionLink() override;
    TBasicAction* Action() const { return action_; }
    void SetAction(TBasicAction* action);
    TObject* Client() const { return client_; }
    virtual bool Execute(TComponent* target = nullptr);
    virtual bool Update();
    TNotifyEvent OnChange;

protected:
    // The action changed in some way (or went away: Action() is then null).
    virtual void Change();
    virtual void ActionFreed() { Change(); }
    friend class TBasicAction;
    TBasicAction* action_ = nullptr;
    TObject* client_;
};

class TBasicAction : public TComponent {
    ZOLV_CLASS(TBasicAction, TComponent)
public:
    explicit TBasicAction(TComponent* owner) : TComponent(owner) {}
    ~TBasicAction() override;
    // The client that executes the action now (a menu item, a control).
    TComponent* ActionComponent() const { return actionComponent_; }
    void SetActionComponent(TComponent* c) { actionComponent_ = c; }
    virtual bool Execute();
    virtual bool Update();
    virtual bool HandlesTarget(TObject*) { return false; }
    virtual void ExecuteTarget(TObject*) {}
    virtual void UpdateTarget(TObject*) {}
    void RegisterChanges(TBasicActionLink* link);
    void UnRegisterChanges(TBasicActionLink* link);
    Integer ClientCount() const { return Integer(links_.size()); }
    TBasicActionLink* Clients(Integer i) const { return links_.at(std::size_t(i)); }
    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;
    TNotifyEvent OnChange;

protected:
    // Tells every link (and OnChange).
    virtual void Change();
    std::vector<TBasicActionLink*> links_;

private:
    TComponent* actionComponent_ = nullptr;
};

class TContainedAction : public TBasicAction {
    ZOLV_CLASS(TContainedAction, TBasicAction)
public:
    explicit TContainedAction(TComponent* owner) : TBasicAction(owner) {}
    ~TContainedAction() override;
    TCustomActionList* ActionList() const { return actionList_; }
    void SetActionList(TCustomActionList* list);
    const UnicodeString& Category() const { return category_; }
    void SetCategory(const UnicodeString& c) { category_ = c; }
    Integer Index() const;
    bool Execute() override;
    bool Update() override;

private:
    friend class TCustomActionList;
    TCustomActionList* actionList_ = nullptr;
    UnicodeString category_;
};

// The extra shortcuts of an action.
class TShortCutList {
public:
    Integer Count() const { return Integer(list_.size()); }
    TShortCut ShortCuts(Integer i) const { return list_.at(std::size_t(i)); }
    // Adds the shortcut a text names (scNone when it names none, which is not added).
    Integer Add(const UnicodeString& text);
    void AddShortCut(TShortCut s) { list_.push_back(s); }
    Integer IndexOfShortCut(TShortCut s) const;
    void Clear() { list_.clear(); }

private:
    std::vector<TShortCut> list_;
};

using THintEvent = TDelegate<void(UnicodeString& HintStr, bool& CanShow)>;

class TCustomAction : public TContainedAction {
    ZOLV_CLASS(TCustomAction, TContainedAction)
public:
    explicit TCustomAction(TComponent* owner) : TContainedAction(owner) {}
    const UnicodeString& Caption() const { return caption_; }
    void SetCaption(const UnicodeString& v);
    bool Checked() const { return checked_; }
    // Checking one of a group (GroupIndex > 0) unchecks the others of its action list.
    void SetChecked(bool v);
    bool AutoCheck() const { return autoCheck_; }
    void SetAutoCheck(bool v);
    Integer GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(Integer v);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    const UnicodeString& Hint() const { return hint_; }
    void SetHint(const UnicodeString& v);
    Integer ImageIndex() const { return imageIndex_; }
    void SetImageIndex(Integer v);
    TShortCut ShortCut() const { return shortCut_; }
    void SetShortCut(TShortCut v);
    TShortCutList& SecondaryShortCuts() { return secondary_; }
    Integer HelpContext() const { return helpContext_; }
    void SetHelpContext(Integer v);
    bool DisableIfNoHandler() const { return disableIfNoHandler_; }
    void SetDisableIfNoHandler(bool v) { disableIfNoHandler_ = v; }
    // Runs the action for a shortcut: true when it was enabled and ran.
    virtual bool HandleShortCut() { return Execute(); }
    bool Execute() override;
    bool Update() override;
    THintEvent OnHint;
    bool DoHint(UnicodeString& hint);

private:
    UnicodeString caption_, hint_;
    bool checked_ = false, autoCheck_ = false, enabled_ = true, visible_ = true;
    bool disableIfNoHandler_ = true;
    bool updatingGroup_ = false;
    Integer groupIndex_ = 0, imageIndex_ = -1, helpContext_ = 0;
    TShortCut shortCut_ = scNone;
    TShortCutList secondary_;
};

class TAction : public TCustomAction {
    ZOLV_CLASS(TAction, TCustomAction)
public:
    explicit TAction(TComponent* owner) : TCustomAction(owner) {}
    // Published: the language files address the caption and hint.
    UnicodeString GetCaptionProp() const { return Caption(); }
    UnicodeString GetHintProp() const { return Hint(); }
};

using TActionEvent = TDelegate<void(TBasicAction* Action, bool& Handled)>;

enum TActionListState { asNormal, asSuspended, asSuspendedEnabled };

class TCustomActionList : public TComponent {
    ZOLV_CLASS(TCustomActionList, TComponent)
public:
    explicit TCustomActionList(TComponent* owner) : TComponent(owner) {}
    ~TCustomActionList() override;
    Integer ActionCount() const { return Integer(actions_.size()); }
    TContainedAction* Actions(Integer i) const { return actions_.at(std::size_t(i)); }
    // Asks OnExecute / OnUpdate of the list: true when it handled the action.
    virtual bool ExecuteAction(TBasicAction* action);
    virtual bool UpdateAction(TBasicAction* action);
    // Runs the action whose shortcut (or secondary shortcut) this is, when it is enabled.
    virtual bool IsShortCut(TShortCut shortCut);
    // Updates every action (OnUpdate / the targets), as idle updates do.
    void UpdateActions();
    TActionListState State() const { return state_; }
    // Suspended lists neither update nor execute; asSuspendedEnabled also enables every action.
    void SetState(TActionListState s);
    TActionEvent OnExecute;
    TActionEvent OnUpdate;
    TNotifyEvent OnChange;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TContainedAction;
    void AddAction(TContainedAction* a);
    void RemoveAction(TContainedAction* a);
    std::vector<TContainedAction*> actions_;
    TActionListState state_ = asNormal;
};

class TActionList : public TCustomActionList {
    ZOLV_CLASS(TActionList, TCustomActionList)
public:
    explicit TActionList(TComponent* owner) : TCustomActionList(owner) {}
};

// A client's link to a TCustomAction: the setters are what the action tells the client; a
// property is linked while the client's value still equals the action's.
class TActionLink : public TBasicActionLink {
    ZOLV_CLASS(TActionLink, TBasicActionLink)
public:
    using TBasicActionLink::TBasicActionLink;
    virtual bool IsCaptionLinked() { return action_ != nullptr; }
    virtual bool IsCheckedLinked() { return action_ != nullptr; }
    virtual bool IsEnabledLinked() { return action_ != nullptr; }
    virtual bool IsHintLinked() { return action_ != nullptr; }
    virtual bool IsImageIndexLinked() { return action_ != nullptr; }
    virtual bool IsShortCutLinked() { return action_ != nullptr; }
    virtual bool IsVisibleLinked() { return action_ != nullptr; }
    virtual bool IsGroupIndexLinked() { return action_ != nullptr; }
    virtual bool IsOnExecuteLinked() { return action_ != nullptr; }
    virtual void SetCaption(const UnicodeString&) {}
    virtual void SetChecked(bool) {}
    virtual void SetEnabled(bool) {}
    virtual void SetHint(const UnicodeString&) {}
    virtual void SetImageIndex(Integer) {}
    virtual void SetShortCut(TShortCut) {}
    virtual void SetVisible(bool) {}
    virtual void SetGroupIndex(Integer) {}
    virtual void SetAutoCheck(bool) {}
    virtual void SetHelpContext(Integer) {}

protected:
    TCustomAction* CustomAction() const;
};

// The link of a control: caption, enabled, hint, visible and the click follow the action.
class TControlActionLink : public TActionLink {
    ZOLV_CLASS(TControlActionLink, TActionLink)
public:
    explicit TControlActionLink(TControl* client) : TActionLink(client), control_(client) {}
    bool IsCaptionLinked() override;
    bool IsEnabledLinked() override;
    bool IsHintLinked() override;
    bool IsVisibleLinked() override;
    void SetCaption(const UnicodeString& v) override;
    void SetEnabled(bool v) override;
    void SetHint(const UnicodeString& v) override;
    void SetVisible(bool v) override;

private:
    TControl* control_;
};

namespace vcl {

// What the application adds to every action: its OnActionExecute and OnActionUpdate (true:
// handled). The application installs them; none by default.
struct ActionHooks {
    std::function<bool(TBasicAction*)> execute;
    std::function<bool(TBasicAction*)> update;
    // Whether execute has a handler now (actions that disable without one ask); empty: whether
    // execute is set.
    std::function<bool()> hasExecute;
};
void SetActionHooks(ActionHooks hooks);

// Gives the action to the first target that handles it: the control of the focused window,
// then its parents; a focused window without a control of ours is offered as a null target.
bool DispatchActionToTarget(TBasicAction* action, bool execute);

// Updates the actions of a form's clients: the controls' actions (visible controls, children
// first to last) and the actions of the form's action lists.
void UpdateFormActions(TWinControl* form);

} // namespace vcl

// Idle updates with the application's ActionUpdateDelay (ms; 0 at once, -1 never).
class TActionIdleUpdater {
public:
    // `forms` lists the forms to update when it is time.
    explicit TActionIdleUpdater(std::function<std::vector<TWinControl*>()> forms);
    ~TActionIdleUpdater();
    Integer UpdateDelay() const { return delay_; }
    void SetUpdateDelay(Integer ms);
    // The application went idle. Quiet: only timers and painting ran since the last idle turn
    // (an animation's steps, many a second): their effect on actions is seen at most every
    // QuietUpdateMs, an update of all the forms' actions after each step being most of what a
    // playing player's main thread did.
    void Idle(bool quiet = false);
    // A pending delayed update, if any, happens now (the timer's work).
    void TimerFired();
    bool Pending() const { return timerSet_ || quietTimerSet_; }
    // The window of its timers, whose messages are none of the application's own work.
    HWND Window() const { return window_; }
    static constexpr UINT QuietUpdateMs = 250;

private:
    void UpdateNow();
    std::function<std::vector<TWinControl*>()> forms_;
    Integer delay_ = 0;
    HWND window_ = nullptr;
    bool timerSet_ = false;
    bool quietTimerSet_ = false;
    UInt64 lastUpdate_ = 0;
};
