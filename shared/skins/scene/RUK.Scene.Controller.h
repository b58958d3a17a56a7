#pragma once
// The scene controller sits between a scene's window and its root layout: the window hands it
// every mouse, keyboard, focus, cursor, scroll, hint and drop message (ProcessMessage), and it
// routes each to the skinned control or layout item under the pointer (or to the focused one).
// The process-wide controller of focus, hover and capture (TRUKController) is the controls' own
// (RUK.Scene.Controls.h).
//
// Threading: main thread only.

#include "platform/rtl/Component.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Hints.h"
#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"

#include <vector>

class TRUKControl;
class TRUKLayout;
class TRUKLayoutCustomItem;
struct TRUKHitTestInfo;

class TRUKSceneController;

// The scene window's drop target: over a control, the target rectangle is that control's.
class TRUKSceneControllerDropTarget : public TVUXDropTarget {
    ZOLV_CLASS(TRUKSceneControllerDropTarget, TVUXDropTarget)
public:
    explicit TRUKSceneControllerDropTarget(TRUKSceneController* owner);

protected:
    TRect GetTargetClientRect() override;

private:
    TRUKSceneController* controller_;
};

class TRUKSceneController : public TComponent, public IVUXMouseTracking {
    ZOLV_CLASS(TRUKSceneController, TComponent)
    ZOLV_INTERFACES(TComponent, IVUXMouseTracking)
public:
    TRUKSceneController(TWinControl* scene, TRUKLayout* layout);
    ~TRUKSceneController() override;

    TWinControl* Scene() const { return scene_; }
    TRUKLayout* Layout() const { return layout_; }
    TRUKSceneControllerDropTarget* DropTarget() const { return dropTarget_; }
    TObject* DropTargetObject() const { return dropTargetObject_; }
    // The cursor position (client) at which the last hint was shown.
    const TPoint& HintPosition() const { return hintPosition_; }

    // Resets the info and hit-tests the root layout at a client point.
    bool HitTest(const TPoint& point, bool includeDisabled, TRUKHitTestInfo& info, bool forHint = false);
    // True when the message was handled and the scene must not process it further.
    bool ProcessMessage(TMessage& message);

    // These act on the global controller; the previously focused control is this scene's.
    TRUKControl* ContextMenuInvoker() const;
    void SetContextMenuInvoker(TRUKControl* value);
    TRUKControl* FocusedControl() const;
    void SetFocusedControl(TRUKControl* value);
    TRUKControl* HoverControl() const;
    void SetHoverControl(TRUKControl* value);
    TRUKControl* MouseCapture() const;
    void SetMouseCapture(TRUKControl* value);
    TRUKControl* TouchControl() const;
    void SetTouchControl(TRUKControl* value);
    TRUKControl* PrevFocusedControl() const { return prevFocusedControl_; }

    // Whether the control's container is shown in this scene.
    bool IsOurControl(TRUKControl* control) const;
    // The controls Tab moves through: depth first, each container's focusable controls in
    // list order before its sub-items.
    void EnumerateFocusableControls(std::vector<TRUKControl*>& list);
    void UpdateMouseTracking(TObject* object);

    // IVUXMouseTracking
    bool IsMouseAtControl() override;
    // A skin form's fade hears of the hover.
    void MouseEnter() override;
    void MouseLeave() override;

    void Notification(TComponent* component, TOperation operation) override;

protected:
    void DoSetFocus();
    void DoKillFocus();
    bool DoSetCursor(TMessage& message);
    bool DoMouseMove(TShiftState shift, const TPoint& point);
    bool DoMouseDown(TMouseButton button, TShiftState shift, const TPoint& point);
    bool DoMouseUp(TMouseButton button, TShiftState shift, const TPoint& point);
    bool DoMouseWheel(TMessage& message);
    bool DoDialogKey(Word key);
    bool DoGetHintInfo(THintInfo& info);
    bool ProcessMouseMove(TShiftState shift, const TRUKHitTestInfo& info);
    bool ProcessMouseDown(TMouseButton button, TShiftState shift, const TRUKHitTestInfo& info);
    void ProcessMouseUp(TMouseButton button, TShiftState shift, const TPoint& point, TRUKControl* capture);
    void CheckHideHint(const TPoint& point);
    void CheckMouseCapture(TShiftState shift);

private:
    friend class TRUKSceneControllerDropTarget;
    void SetPrevFocusedControl(TRUKControl* value);
    void SetDropTarget(TObject* object);
    IRUKDropTarget* DropTargetIntf() const;
    void DropHandler(TObject* sender, TShiftState shift, TPoint point, TVUXDropAction action);
    void DropEnterHandler(TObject* sender);
    void DropLeaveHandler(TObject* sender);
    void DropOverHandler(TObject* sender, TShiftState shift, TPoint point, UnicodeString& hint, bool& allow,
                         TVUXDropAction& action);
    void DropScrollHandler(TObject* sender, TPoint point, Integer speed, bool& accept);
    void EnumerateFocusable(TRUKLayoutCustomItem* item, std::vector<TRUKControl*>& list);

    bool suppressContextMenu_ = false;
    TWinControl* scene_;
    TRUKSceneControllerDropTarget* dropTarget_ = nullptr;
    TObject* dropTargetObject_ = nullptr;
    TPoint hintPosition_;
    TRUKLayout* layout_;
    TRUKControl* prevFocusedControl_ = nullptr;
    TRUKControl* releasing_ = nullptr; // the control a release is being delivered to
};
