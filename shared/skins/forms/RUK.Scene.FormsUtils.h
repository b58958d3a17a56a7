#pragma once
// Window-manager helpers of the skin forms: magnets (snapping within 6 pixels), keeping a
// rectangle on its monitor, toolbar strips along screen edges, the layered style and alpha mask
// of a form's window, sizing a form by its edges, the drag and sizing outlines, the float arrow of
// hidden screen-edge toolbars and the toolbar context menu.
//
// Threading: main thread only.

#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "shared/skins/forms/RUK.Scene.Forms.h"

#include <cstdint>
#include <memory>
#include <vector>

enum TRUKFormMagnetType { mtNone, mtLeft, mtTop, mtRight, mtBottom };

class TRUKMagnet {
public:
    // Less than this many pixels apart snaps.
    static constexpr Integer SnapDistance = 7;
    // Moves r flush against a side of t when it comes near (the first of below, above, right
    // of, left of), aligning the other axis's edges when they are near too.
    static TRUKFormMagnetType MagnetToRect(TRect& r, const TRect& t);
    static TRUKFormMagnetType MagnetToRect(TPoint& topLeft, const TRect& sizeRect, const TRect& t);
    static void MagnetToEdges(TPoint& p, Integer width, Integer height, const TRect& bounds);
    // Every monitor's bounds, then its work area.
    static void MagnetToScreenEdges(TPoint& p, const TRect& r);
};

// Forms touching a form, found depth first, each with the side it touches.
class TRUKGluedForms {
public:
    struct Item {
        TRUKForm* Form;
        TRUKForm* MasterForm;
        TRUKFormMagnetType MagnetType; // the side of Form against MasterForm
    };
    void Add(TRUKFormMagnetType type, TRUKForm* form, TRUKForm* masterForm);
    Integer Count() const { return Integer(items_.size()); }
    const Item& GetItem(Integer index) const { return items_[std::size_t(index)]; }
    void Clear() { items_.clear(); }
    // The form is glued or the master of a glued form.
    bool Exists(TRUKForm* form) const;
    void MoveForms(const TPoint& delta);
    void Populate(TRUKForm* form);
    // Puts each floating glued form back flush against its master.
    void RecalculateBounds();

private:
    std::vector<Item> items_;
};

class TRUKScreenHelper {
public:
    // Keeps the size; moves r into the work area (widened by the margins) of the monitor at its
    // centre, or into the given area.
    static void MakeFullyVisible(TRect& r, const TRect& margins);
    static void MakeFullyVisible(TRect& r, const TRect& margins, const TRect& area);
    static bool CanStartDragging(const TPoint& p, const TPoint& start);
    static bool GetAnimation();
    static void SetAnimation(bool on);
};

class TRUKToolbarHelper {
public:
    // The zone's strip, `size` thick: the monitor's bounds when wholeMonitor (a registered dock
    // window), else its work area widened by the margins.
    static TRect CalculateBounds(const TRUKToolbarZone& zone, const TRect& margins, TSize size,
                                 bool wholeMonitor);
    // True when the point lies outside the work area shrunk by the margin; the zone is then that
    // edge of the monitor at the point.
    static bool DetectZone(const TPoint& p, Integer margin, TRUKToolbarZone& zone);
    static bool DetectZone(const TPoint& p, TRUKToolbarZone& zone) { return DetectZone(p, 5, zone); }
    // Where the float arrow of a toolbar in the zone stands for the cursor: in the zone's strip of
    // the arrow's thickness, beside the cursor.
    static TRect CalculateFloatArrowBounds(const TPoint& cursor, const TRUKToolbarZone& zone,
                                           TSize arrowSize);
};

class TRUKWindowHelper {
public:
    // WS_EX_LAYERED exactly while layered drawing is on.
    static void CheckStyle(HWND wnd);
    // Without layered drawing the window is cut to the layer's pixels of alpha 128 and more.
    static void CheckMask(HWND wnd, TVUXAlphaLayer* layer);
};

// The outline of where a dragged form would go (translucent) or of a form being sized (an opaque
// ring): a topmost tool window over the owner's window that never erases its background. It hides
// when it or the application loses the activation.
class TRUKDragImage : public TForm {
    ZOLV_CLASS(TRUKDragImage, TForm)
public:
    static constexpr Integer BorderWidth = 4;
    TRUKDragImage(HWND ownerWindow, bool translucent);
    bool Translucent() const { return translucent_; }
    // Shown at the screen rectangle (moved there when shown already); empty hides it.
    void ShowAt(const TRect& screenRect);
    // The outline's keys (Esc ends a drag).
    using TWinControl::OnKeyPress;

    void WndProc(TMessage& message) override;

protected:
    void CreateParams(TCreateParams& params) override;
    HWND OwnerWindow() override { return ownerWindow_; }
    void PaintWindow(HDC dc) override;

private:
    void UpdateRegion();

    HWND ownerWindow_;
    bool translucent_;
    TSize regionSize_;
};

// The arrow at a screen edge that brings back the hidden toolbar form living there: clicked, or
// dragged over, it shows the form. With DockEngineShowFloatArrow off it stays hidden and the form
// comes back by itself once the pointer rested in the zone for a second (the 100 ms timer).
class TRUKFloatArrow : public TCustomForm {
    ZOLV_CLASS(TRUKFloatArrow, TCustomForm)
public:
    static constexpr Cardinal RestTime = 1000;
    explicit TRUKFloatArrow(TComponent* owner = nullptr);
    ~TRUKFloatArrow() override;

    TRUKForm* Form() const { return form_; }
    void ShowAtForm(TRUKForm* form);
    // Brings the form back (SwitchToForm).
    void Click() override;
    TVUXTimer* Timer() const { return timer_.get(); }
    TVUXDropTarget* DropTarget() const { return dropTarget_; }
    // What is dropped on the arrow goes here.
    TVUXDropTargetDropEvent OnDropHandler;

    void WndProc(TMessage& message) override;
    void Notification(TComponent* component, TOperation operation) override;

protected:
    void CreateParams(TCreateParams& params) override;
    // No owner: the arrow stands over every window.
    HWND OwnerWindow() override { return nullptr; }

private:
    void TimerTick(TObject* sender);
    void DropEnter(TObject* sender);
    void Drop(TObject* sender, TShiftState shift, TPoint point, TVUXDropAction action);
    // The image's frame into a layer put on the screen at full opacity.
    void PaintLayer();

    TRUKForm* form_ = nullptr;
    bool vertical_ = false;
    Integer frame_ = 0;
    std::uint64_t shownAt_ = 0;
    std::unique_ptr<TVUXTimer> timer_;
    TVUXDropTarget* dropTarget_ = nullptr; // owned as a component
};

// The context menu of a form that can stand at a screen edge: dock to an edge, pin (a fixed
// toolbar), maximize, undock (float). Built anew for each popup; texts from section "Actions",
// keys "Form.<key>", with English where the language file has none.
class TRUKFormToolBarPopup : public TVUXPopup {
    ZOLV_CLASS(TRUKFormToolBarPopup, TVUXPopup)
public:
    explicit TRUKFormToolBarPopup(TComponent* owner = nullptr);
    TRUKForm* Form() const { return form_; }
    // The items for the form (tests look at them before a run).
    void Build(TRUKForm* form);
    // Builds and runs the menu at the screen point; returns when it closed.
    void PopupForm(TRUKForm* form, const TPoint& screenPoint);
    void Notification(TComponent* component, TOperation operation) override;

private:
    void PositionClick(TObject* sender);
    void PinClick(TObject* sender);
    void MaximizeClick(TObject* sender);
    void UndockClick(TObject* sender);
    void SetForm(TRUKForm* form);

    TRUKForm* form_ = nullptr;
};
// The process's toolbar popup, made on first use.
TRUKFormToolBarPopup* ToolBarPopupMenu();

// Sizing a form by an edge: the new bounds follow the cursor within the form's constraints and
// are applied when the sizing ends; an opaque outline shows them meanwhile.
class TRUKFormResizeHelper {
public:
    void SizingBegin(TRUKForm* form, TRUKSizingHitTest hitTest);
    void Sizing();
    void SizingFinish(TRUKForm* form);
    TRUKForm* Form() const { return form_; }
    const TRect& NewBounds() const { return newBounds_; }
    TRUKDragImage* Outline() const { return outline_.get(); }

private:
    Integer ConstrainDelta(Integer delta, Integer size, Integer minSize, Integer maxSize, bool growsWithDelta,
                           Integer edge, Integer screenEdge);

    TRUKForm* form_ = nullptr;
    TRUKForm* realForm_ = nullptr;
    TRUKSizingHitTest hitTest_ = stNone;
    TPoint last_;
    TSize minSize_, maxSize_;
    TRect newBounds_, screenRect_;
    std::unique_ptr<TRUKDragImage> outline_;
};
TRUKFormResizeHelper* SizeHelper();
