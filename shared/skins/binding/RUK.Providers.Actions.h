#pragma once
// Actions that skin controls bind to. A skin button or menu links its "Action" pin to an action
// of the main window: the action executes, says whether it is accessible, gives its hint with
// the shortcut, may show a popup menu, and publishes a "State" pin (checked state or a state
// index) that switches the control's look.
//
// An action bound to a core message (CoreMsgID) executes by sending it and follows its state by
// hooking the core's message dispatcher: a property message makes it a check box
// that follows "property changed", any other message a command whose enabled state follows
// "command state changed". The dispatcher holds a small hook object, not the action, so a
// message in flight cannot reach an action that is gone.
//
// Threading: main thread only; the dispatcher calls its hooks in the main thread, and the
// flashing timer ticks there.

#include "platform/vcl/ActnList.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/apiMessages.h"
#include "shared/skins/binding/RUK.Binding.h"

#include <memory>

class TRUKCustomActionHook;

class TRUKCustomAction : public TAction, public IZOLVMessageHook {
    ZOLV_CLASS(TRUKCustomAction, TAction)
    ZOLV_INTERFACES(TAction, IZOLVMessageHook)
public:
    explicit TRUKCustomAction(TComponent* owner);
    ~TRUKCustomAction() override;

    Cardinal CoreMsgID() const { return coreMsgID_; }
    // Unhooks from the old identifier; a new one makes the action a check box when it names a
    // property, hooks the dispatcher and takes the core's state at once.
    void SetCoreMsgID(Cardinal value);

    bool Execute() override;
    bool Update() override;
    // Inverts Checked (a checked member of a radio group stays checked) and writes the new
    // value to the core property; a refused write restores the state and reads the core's back.
    // True when the core took the value (false without identifier).
    bool ToggleChecked();

    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

protected:
    // The property's value from `state` (a property notice's value) or from the core; for a
    // command, its enabled state from the core.
    virtual void InitiateState(void* state);

private:
    Cardinal coreMsgID_ = 0;
    ComPtr<TRUKCustomActionHook> hook_;
    ComPtr<IZOLVServiceMessageDispatcher> dispatcher_; // the one hooked, while hooked
};

using TRUKGetHintEvent = TDelegate<void(TObject* Sender, UnicodeString& Hint)>;

class TRUKAction : public TRUKCustomAction,
                   public IRUKBindingServiceMenu,
                   public IRUKBindingServiceHint,
                   public IRUKBindingServiceActionAccessibility,
                   public IRUKBindingServiceAction,
                   public IRUKBindingProvider {
    ZOLV_CLASS(TRUKAction, TRUKCustomAction)
public:
    explicit TRUKAction(TComponent* owner);
    ~TRUKAction() override;

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return TRUKCustomAction::QueryInterface(iid, obj);
    }
    Integer AddRef() noexcept override { return TRUKCustomAction::AddRef(); }
    Integer Release() noexcept override { return TRUKCustomAction::Release(); }

    TRUKBindingProvider* Provider() const { return provider_.get(); }
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* value);
    Integer StateIndex() const { return stateIndex_; }
    void SetStateIndex(Integer value);
    const TNotifyEvent& GetOnDblClick() const { return OnDblClick; }
    void SetOnDblClick(const TNotifyEvent& value) { OnDblClick = value; }
    const TRUKGetHintEvent& GetOnGetHint() const { return OnGetHint; }
    void SetOnGetHint(const TRUKGetHintEvent& value) { OnGetHint = value; }

    void DblClick();
    bool Execute() override { return TRUKCustomAction::Execute(); }

    // IRUKBindingServiceActionAccessibility: enabled and visible.
    bool IsAccessible() override;
    // IRUKBindingServiceHint: the hint (or the caption), OnGetHint's word, then " [shortcut]".
    UnicodeString GetHint() override;
    // IRUKBindingServiceMenu: the left button shows the menu only of an action that does
    // nothing else on a click; the right button shows it otherwise.
    bool MenuCanShow(TMouseButton button) override;
    bool MenuShow(TMouseButton button, const TPoint& screenPoint, const TRect& screenRect) override;

    bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj) override;
    void GetPins(std::vector<UnicodeString>& list) override;
    void ListenerAdd(IRUKBindingClient* client) override;
    void ListenerRemove(IRUKBindingClient* client) override;

    TNotifyEvent OnDblClick;
    TRUKGetHintEvent OnGetHint;

protected:
    // Every pin hears of a change of the action.
    void Change() override;
    void Notification(TComponent* component, TOperation operation) override;
    // The menu service only while there is a menu to show (or a designer asks).
    void* GetInterfaceEntry(const TGUID& iid) override;

private:
    std::unique_ptr<TRUKBindingProvider> provider_;
    TPopupMenu* popupMenu_ = nullptr;
    Integer stateIndex_ = 0;
};

// "State": the checked state (0/1) of a check box action, else the state index.
class TRUKActionStateService : public TRUKBindingProviderCustomService, public IRUKBindingServiceDataInteger {
    ZOLV_CLASS(TRUKActionStateService, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataInteger)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    Integer DataGetAsInteger() override;
};

// An action whose "Flashing" pin toggles every 500 ms while it flashes; the timer exists only
// then.
class TRUKFlashingAction : public TRUKAction {
    ZOLV_CLASS(TRUKFlashingAction, TRUKAction)
public:
    explicit TRUKFlashingAction(TComponent* owner);
    ~TRUKFlashingAction() override;

    bool GetFlashing() const { return timer_ != nullptr; }
    void SetFlashing(bool value);
    bool Phase() const { return phase_; }

private:
    void Tick(TObject* sender);

    bool phase_ = false;
    std::unique_ptr<TVUXTimer> timer_;
};

class TRUKFlashingActionStateService : public TRUKBindingProviderCustomService,
                                       public IRUKBindingServiceDataBoolean {
    ZOLV_CLASS(TRUKFlashingActionStateService, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataBoolean)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    bool DataGetAsBoolean() override;
};

// An action of a plug-in: its command is a message name registered with the dispatcher.
class TRUKPluginAction : public TRUKAction {
    ZOLV_CLASS(TRUKPluginAction, TRUKAction)
public:
    explicit TRUKPluginAction(TComponent* owner) : TRUKAction(owner) {}

    const UnicodeString& CommandMessageName() const { return commandMessageName_; }
    // A name gets its run-time identifier from the dispatcher; an empty one unbinds.
    void SetCommandMessageName(const UnicodeString& value);

private:
    UnicodeString commandMessageName_;
};
