#include "shared/skins/scene/RUK.Scene.Controller.h"

#include "platform/win/WinInput.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <memory>

ZOLV_CLASS_IMPL(TRUKController)

namespace {

struct RUKControllerHolder {
    std::unique_ptr<TRUKController> Instance;
    bool Finalized = false;
    ~RUKControllerHolder() {
        Instance.reset();
        Finalized = true;
    }
};

RUKControllerHolder& RUKControllerStorage() {
    static RUKControllerHolder holder;
    return holder;
}

// The containers from the item up to (not including) the stop item.
void RUKControllerSetActive(TRUKLayoutCustomItem* item, TRUKLayoutCustomItem* stop, bool active) {
    for (; item && item != stop; item = item->Parent())
        if (auto* container = rtl::As<TRUKLayoutContainer>(item)) container->SetIsActive(active);
}

// Walking up from the start: the first item that is the other item or holds it (the start looks
// at all its descendants, its ancestors only at their own sub-items).
TRUKLayoutCustomItem* RUKControllerMeeting(TRUKLayoutCustomItem* start, TRUKLayoutCustomItem* other) {
    if (!start || !other) return nullptr;
    if (start == other || start->IsChild(other, true)) return start;
    for (TRUKLayoutCustomItem* item = start->Parent(); item; item = item->Parent())
        if (item == other || item->IsChild(other, false)) return item;
    return nullptr;
}

} // namespace

TRUKController* RUKController() {
    RUKControllerHolder& holder = RUKControllerStorage();
    if (!holder.Instance && !holder.Finalized) holder.Instance = std::make_unique<TRUKController>();
    return holder.Instance.get();
}

TRUKController::TRUKController() : TComponent(nullptr) {}

TRUKController::~TRUKController() {
    SetFocusedControl(nullptr);
    SetHoverLayoutItem(nullptr);
    SetHoverControl(nullptr);
    SetMouseCapture(nullptr);
    SetTouchControl(nullptr);
    SetContextMenuInvoker(nullptr);
}

template <class T> void TRUKController::Reference(T*& field, T* value) {
    if (field == value) return;
    TComponent* old = field;
    field = value;
    // Another field may still hold the old component: keep its notification then.
    auto holds = [this](TComponent* c) {
        return c == contextMenuInvoker_ || c == focusedControl_ || c == hoverControl_ ||
               c == hoverLayoutItem_ || c == mouseCapture_ || c == touchControl_;
    };
    if (old && !holds(old)) old->RemoveFreeNotification(this);
    if (value) value->FreeNotification(this);
}

void TRUKController::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == contextMenuInvoker_) contextMenuInvoker_ = nullptr;
    if (component == focusedControl_) focusedControl_ = nullptr;
    if (component == hoverControl_) hoverControl_ = nullptr;
    if (component == hoverLayoutItem_) hoverLayoutItem_ = nullptr;
    if (component == mouseCapture_) mouseCapture_ = nullptr;
    if (component == touchControl_) touchControl_ = nullptr;
}

bool TRUKController::CanActivate(TRUKControl* control) {
    return control && !control->ControlDestroying() && control->Enabled() && control->GetRealVisible() &&
           control->Parent() != nullptr;
}

bool TRUKController::CanFocus(TRUKControl* control) {
    return CanActivate(control) && control->Styles().Contains(csCanFocus);
}

void TRUKController::CheckControlCanBeActive(TRUKControl*& control) {
    if (!CanActivate(control)) control = nullptr;
}

TRUKControl* TRUKController::GetActiveControl() const {
    if (contextMenuInvoker_) return contextMenuInvoker_;
    if (mouseCapture_) return mouseCapture_;
    return hoverControl_;
}

void TRUKController::SetContextMenuInvoker(TRUKControl* value) {
    Reference(contextMenuInvoker_, value);
}

void TRUKController::SetFocusedControl(TRUKControl* value) {
    CheckControlCanBeActive(value);
    if (value == focusedControl_) return;
    if (TRUKControl* old = focusedControl_) {
        Reference(focusedControl_, static_cast<TRUKControl*>(nullptr));
        old->Changed({sobFocus});
    }
    if (CanFocus(value)) {
        if (HWND wnd = value->GetSceneWindow()) ::SetFocus(wnd);
        Reference(focusedControl_, value);
        value->Changed({sobFocus});
    }
}

void TRUKController::SetHoverControl(TRUKControl* value) {
    CheckControlCanBeActive(value);
    if (value == hoverControl_) return;
    if (TRUKControl* old = hoverControl_) {
        Reference(hoverControl_, static_cast<TRUKControl*>(nullptr));
        old->MouseLeave();
    }
    if (value) {
        Reference(hoverControl_, value);
        value->MouseEnter();
    }
}

void TRUKController::SetMouseCapture(TRUKControl* value) {
    CheckControlCanBeActive(value);
    if (value == mouseCapture_) return;
    if (mouseCapture_) {
        const bool system =
            mouseCapture_->GetSceneWindow() && ::GetCapture() == mouseCapture_->GetSceneWindow();
        Reference(mouseCapture_, static_cast<TRUKControl*>(nullptr));
        if (system) ::ReleaseCapture();
    }
    if (value) {
        if (HWND wnd = value->GetSceneWindow()) ::SetCapture(wnd);
        if (value->Styles().Contains(csCanFocus)) SetFocusedControl(value);
        Reference(mouseCapture_, value);
    }
}

void TRUKController::SetTouchControl(TRUKControl* value) {
    Reference(touchControl_, value);
}

void TRUKController::SetHoverLayoutItem(TRUKLayoutCustomItem* value) {
    if (value == hoverLayoutItem_) return;
    TRUKLayoutCustomItem* old = hoverLayoutItem_;
    TRUKLayoutCustomItem* meeting = RUKControllerMeeting(old, value);
    if (!meeting) meeting = RUKControllerMeeting(value, old);
    Reference(hoverLayoutItem_, value);
    RUKControllerSetActive(old, meeting, false);
    RUKControllerSetActive(value, meeting, true);
}

void TRUKController::ValidateState() {
    SetMouseCapture(mouseCapture_);
    SetHoverControl(hoverControl_);
    SetFocusedControl(focusedControl_);
}
