/*
 * Ties actions to core messages and lets skins bind to them. A nonzero message id hooks an action
 * into the core's dispatcher; incoming events then refresh Checked for property messages or
 * Enabled for commands, and executing sends the toggled value or the command back. The skin action
 * adds a provider of named pins: a change of the action notifies the bound clients, which read the
 * state back through small service objects. The flashing variant adds a pin driven by a timer, and
 * the plug-in variant gets its message id from a name.
 */
#include "shared/skins/binding/RUK.Providers.Actions.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/ShortCuts.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/base/RUK.Types.h"

// What the dispatcher holds: it outlives the action while a message walk still has it.
class TRUKCustomActionHook : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_CLASS(TRUKCustomActionHook, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    explicit TRUKCustomActionHook(TRUKCustomAction* owner) : owner_(owner) {}
    void Detach() { owner_ = nullptr; }
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override {
        if (owner_) owner_->CoreMessage(message, param1, param2, result);
    }

private:
    TRUKCustomAction* owner_;
};

ZOLV_CLASS_IMPL(TRUKCustomActionHook)

// ---- Core-bound action

ZOLV_CLASS_IMPL(TRUKCustomAction)

TRUKCustomAction::TRUKCustomAction(TComponent* owner)
    : TAction(owner), hook_(rtl::New<TRUKCustomActionHook>(this)) {}

TRUKCustomAction::~TRUKCustomAction() {
    SetCoreMsgID(0);
    // A message walk may still hold the hook after it is unhooked; with the pointer cleared, a
    // late call does nothing instead of reaching a freed action.
    hook_->Detach();
}

void TRUKCustomAction::SetCoreMsgID(Cardinal value) {
    if (value == coreMsgID_) return;
    // Going from one id straight to another unhooks first, so the one hook is never registered
    // twice by this action.
    if (coreMsgID_ != 0) {
        if (dispatcher_) dispatcher_->Unhook(hook_.Get());
        dispatcher_ = nullptr;
        coreMsgID_ = 0;
    }
    if (value == 0) return;
    coreMsgID_ = value;
    // The kind of message picks the mode for everything below: with AutoCheck the id is a property
    // mirrored in Checked, without it a command mirrored in Enabled.
    SetAutoCheck(CoreIsPropertyMessage(value));
    dispatcher_ = Core()->MessageDispatcher();
    if (dispatcher_) dispatcher_->Hook(hook_.Get());
    // Events tell only of later changes, so the present state is fetched once here. The id and
    // AutoCheck must be set before this call, which reads both.
    InitiateState(nullptr);
}

void TRUKCustomAction::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT&) {
    // For the two events handled here, param1 carries the id of the property or command concerned;
    // other ids belong to other actions.
    if (coreMsgID_ == 0 || Cardinal(param1) != coreMsgID_) return;
    if ((message == evt::PropertyChanged && AutoCheck()) ||
        (message == evt::CommandStateChanged && !AutoCheck()))
        InitiateState(param2);
}

void TRUKCustomAction::InitiateState(void* state) {
    if (coreMsgID_ == 0) return;
    if (AutoCheck())
        SetChecked(cmruGetDefPropValue(state, coreMsgID_, Integer(Checked() ? 1 : 0)) != 0);
    else
        SetEnabled(CoreCommandGetState(coreMsgID_));
}

bool TRUKCustomAction::Update() {
    // Enabled of a bound action follows the core's events, so the inherited update is left out.
    if (coreMsgID_ != 0) return Enabled();
    return TAction::Update();
}

bool TRUKCustomAction::Execute() {
    if (coreMsgID_ == 0) return TAction::Execute();
    Update();
    if (!Enabled()) return false;
    if (AutoCheck()) return ToggleChecked();
    // Only S_OK counts as executed; any other result, S_FALSE included, gives false.
    return CoreSend(coreMsgID_, 0, nullptr) == S_OK;
}

bool TRUKCustomAction::ToggleChecked() {
    const bool old = Checked();
    // A checked action in a group stays checked, as a radio button does: old true with GroupIndex
    // 2 gives true, old true with GroupIndex 0 gives false, and old false gives true either way.
    const bool value = old && GroupIndex() != 0 ? true : !old;
    SetChecked(value);
    if (coreMsgID_ == 0) return false;
    if (CorePropertySetValue(coreMsgID_, Integer(value ? 1 : 0))) return true;
    // The core keeps its value: without an answer the old state stands.
    SetChecked(old);
    // The core is asked again after the rollback, as its value may differ from the remembered one.
    InitiateState(nullptr);
    return false;
}

// ---- Skin action

ZOLV_PUBLISHED(TRUKAction, rtl::Prop(u"PopupMenu", &TRUKAction::PopupMenu, &TRUKAction::SetPopupMenu),
               rtl::Prop(u"StateIndex", &TRUKAction::StateIndex, &TRUKAction::SetStateIndex).Default(0),
               rtl::Prop(u"OnDblClick", &TRUKAction::GetOnDblClick, &TRUKAction::SetOnDblClick),
               rtl::Prop(u"OnGetHint", &TRUKAction::GetOnGetHint, &TRUKAction::SetOnGetHint))

TRUKAction::TRUKAction(TComponent* owner)
    : TRUKCustomAction(owner), provider_(std::make_unique<TRUKBindingProvider>(this)) {
    provider_->RegisterService(u"Action", this);
    // The provider frees this service with itself, while the action registered above is its owner
    // and is left alone.
    provider_->RegisterService(u"State", new TRUKActionStateService(this));
}

TRUKAction::~TRUKAction() {
    SetPopupMenu(nullptr);
    // Freed here rather than with the members: clients that unlink from now on find provider_
    // null, which ListenerRemove and Change both check.
    provider_.reset();
}

void* TRUKAction::GetInterfaceEntry(const TGUID& iid) {
    // The menu interface exists only while a menu is assigned or in design mode; otherwise the
    // query ends here with nil, without asking the base class.
    if (iid == IRUKBindingServiceMenu::IID)
        return popupMenu_ || TRUKDesignHelper::IsDesigning() ? static_cast<IRUKBindingServiceMenu*>(this)
                                                             : nullptr;
    if (void* p = ::rtl::detail::FindInterface<TRUKAction, IRUKBindingServiceHint,
                                               IRUKBindingServiceActionAccessibility,
                                               IRUKBindingServiceAction, IRUKBindingProvider>(this, iid))
        return p;
    return TRUKCustomAction::GetInterfaceEntry(iid);
}

void TRUKAction::SetPopupMenu(TPopupMenu* value) {
    if (value == popupMenu_) return;
    // The free notifications follow the assigned menu, so that Notification can clear the pointer
    // when the menu is freed before the action.
    if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
    popupMenu_ = value;
    if (popupMenu_) popupMenu_->FreeNotification(this);
}

void TRUKAction::SetStateIndex(Integer value) {
    if (value == stateIndex_) return;
    stateIndex_ = value;
    Change();
}

void TRUKAction::Change() {
    TRUKCustomAction::Change();
    // No pin name means every pin is announced, so clients of State re-read it after any change
    // that comes through here.
    if (provider_) provider_->NotifyPinChanged();
}

void TRUKAction::Notification(TComponent* component, TOperation operation) {
    TRUKCustomAction::Notification(component, operation);
    if (operation == opRemove && component == popupMenu_) popupMenu_ = nullptr;
}

void TRUKAction::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

bool TRUKAction::IsAccessible() {
    return Enabled() && Visible();
}

UnicodeString TRUKAction::GetHint() {
    UnicodeString hint = Hint().empty() ? Caption() : Hint();
    if (OnGetHint) OnGetHint(this, hint);
    // The shortcut is added after the handler has run, so it also follows a text the handler
    // supplied: caption Play with Ctrl+P becomes "Play [Ctrl+P]".
    if (ShortCut() != scNone) {
        const UnicodeString text = ShortCutToText(ShortCut());
        if (!text.empty()) hint += u" [" + text + u"]";
    }
    return hint;
}

bool TRUKAction::MenuCanShow(TMouseButton button) {
    // With a menu but no double-click, execute handler or core id, a click has nothing else to do,
    // so the left button opens the menu. Otherwise the menu moves to the right button; the two
    // never both show it.
    const bool menuOnly = popupMenu_ && !OnDblClick && !OnExecute && CoreMsgID() == 0;
    switch (button) {
    case mbLeft:
        return menuOnly;
    case mbRight:
        return popupMenu_ && !menuOnly;
    default:
        return false;
    }
}

bool TRUKAction::MenuShow(TMouseButton button, const TPoint& screenPoint, const TRect& screenRect) {
    if (!MenuCanShow(button)) return false;
    return rukShowPopup(popupMenu_, button, screenPoint, screenRect, this);
}

bool TRUKAction::GetService(const UnicodeString& pin, const TGUID& iid, void** obj) {
    return provider_->GetService(pin, iid, obj);
}

void TRUKAction::GetPins(std::vector<UnicodeString>& list) {
    provider_->GetPins(list);
}

void TRUKAction::ListenerAdd(IRUKBindingClient* client) {
    provider_->ListenerAdd(client);
}

void TRUKAction::ListenerRemove(IRUKBindingClient* client) {
    // Links let go while the action is being freed.
    if (provider_) provider_->ListenerRemove(client);
}

ZOLV_CLASS_IMPL(TRUKActionStateService)

Integer TRUKActionStateService::DataGetAsInteger() {
    auto* action = static_cast<TRUKAction*>(Owner());
    // A checkable action delivers 1 or 0 from Checked and ignores StateIndex; the others deliver
    // StateIndex unchanged.
    if (action->AutoCheck()) return action->Checked() ? 1 : 0;
    return action->StateIndex();
}

// ---- Flashing action

ZOLV_CLASS_IMPL(TRUKFlashingAction)

TRUKFlashingAction::TRUKFlashingAction(TComponent* owner) : TRUKAction(owner) {
    Provider()->RegisterService(u"Flashing", new TRUKFlashingActionStateService(this));
}

TRUKFlashingAction::~TRUKFlashingAction() = default;

void TRUKFlashingAction::SetFlashing(bool value) {
    if (value == GetFlashing()) return;
    if (value) {
        timer_ = std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKFlashingAction::Tick), 500, true);
        return;
    }
    timer_.reset();
    // Stopping in the middle of a blink would leave clients showing the lit phase, so it is reset
    // before Change makes them re-read the pins.
    phase_ = false;
    Change();
}

void TRUKFlashingAction::Tick(TObject*) {
    phase_ = !phase_;
    // Only this pin is announced, which spares clients of the other pins a re-read on each tick.
    Provider()->NotifyPinChanged(u"Flashing");
}

ZOLV_CLASS_IMPL(TRUKFlashingActionStateService)

bool TRUKFlashingActionStateService::DataGetAsBoolean() {
    return static_cast<TRUKFlashingAction*>(Owner())->Phase();
}

// ---- Plug-in action

ZOLV_PUBLISHED(TRUKPluginAction, rtl::Prop(u"CommandMessageName", &TRUKPluginAction::CommandMessageName,
                                           &TRUKPluginAction::SetCommandMessageName))

void TRUKPluginAction::SetCommandMessageName(const UnicodeString& value) {
    if (value == commandMessageName_) return;
    commandMessageName_ = value;
    if (value.empty()) {
        SetCoreMsgID(0);
        return;
    }
    UnicodeString name = value; // zero-terminated for the dispatcher
    IZOLVServiceMessageDispatcher* dispatcher = Core()->MessageDispatcher();
    // Without a dispatcher the id is 0, which leaves the action unbound, just as an empty name
    // does.
    SetCoreMsgID(dispatcher ? dispatcher->New(name.c_str()) : 0);
}

ZOLV_REGISTER_CLASS(TRUKAction)
ZOLV_REGISTER_CLASS(TRUKFlashingAction)
ZOLV_REGISTER_CLASS(TRUKPluginAction)
