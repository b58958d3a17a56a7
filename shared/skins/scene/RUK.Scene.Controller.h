#pragma once
// The process-wide state of skinned controls: at most one control in the application has the
// focus, the hover, the mouse capture, the touch or an open context menu. Every reference is
// dropped when its component is destroyed, and ValidateState drops those that can no longer be
// active (hidden, disabled or detached controls).
//
// Threading: main thread only.

#include "platform/rtl/Component.h"

class TRUKControl;
class TRUKLayoutCustomItem;

class TRUKController : public TComponent {
    ZOLV_CLASS(TRUKController, TComponent)
public:
    TRUKController();
    ~TRUKController() override;

    // Assigned, enabled and really visible.
    static bool CanActivate(TRUKControl* control);
    // CanActivate and csCanFocus.
    static bool CanFocus(TRUKControl* control);
    static void CheckControlCanBeActive(TRUKControl*& control);

    // The context-menu invoker, else the capture control, else the hover control.
    TRUKControl* GetActiveControl() const;
    TRUKControl* ContextMenuInvoker() const { return contextMenuInvoker_; }
    void SetContextMenuInvoker(TRUKControl* value);
    TRUKControl* FocusedControl() const { return focusedControl_; }
    void SetFocusedControl(TRUKControl* value);
    TRUKControl* HoverControl() const { return hoverControl_; }
    void SetHoverControl(TRUKControl* value);
    TRUKLayoutCustomItem* HoverLayoutItem() const { return hoverLayoutItem_; }
    // Exactly the containers that hold the hover item (itself included) are active.
    void SetHoverLayoutItem(TRUKLayoutCustomItem* value);
    TRUKControl* MouseCapture() const { return mouseCapture_; }
    void SetMouseCapture(TRUKControl* value);
    TRUKControl* TouchControl() const { return touchControl_; }
    void SetTouchControl(TRUKControl* value);

    void ValidateState();

    void Notification(TComponent* component, TOperation operation) override;

private:
    template <class T> void Reference(T*& field, T* value);

    TRUKControl* contextMenuInvoker_ = nullptr;
    TRUKControl* focusedControl_ = nullptr;
    TRUKControl* hoverControl_ = nullptr;
    TRUKLayoutCustomItem* hoverLayoutItem_ = nullptr;
    TRUKControl* mouseCapture_ = nullptr;
    TRUKControl* touchControl_ = nullptr;
};

// The global controller, made on first use and freed at exit.
TRUKController* RUKController();
