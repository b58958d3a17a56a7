/*
 * Walks up the parent chain to the nearest control that implements IRUKScene and hands it the
 * repaint request, with the rectangle moved into that scene's coordinates.
 */
#include "shared/skins/base/RUK.SceneFinder.h"

#include "platform/vcl/Controls.h"
#include "runtime/controls/VUX.Geometry.h"
#include "shared/skins/base/RUK.FormsHooks.h"
#include "shared/skins/base/RUK.Types.h"

bool SceneIsUsed(TControl* control) {
    for (TControl* c = control; c; c = c->Parent()) {
        ComPtr<IRUKScene> scene;
        if (Supports(c, scene)) return true;
    }
    return false;
}

bool SceneInvalidate(TControl* control, const TRect& r, bool now) {
    if (!control) return false;
    ComPtr<IRUKScene> scene;
    if (!rukLayeredDrawing() && rtl::As<TWinControl>(control)) {
        // A window of its own paints itself: only a scene window asks its own scene.
        if (!Supports(control, scene)) return false;
        scene->InvalidateRect(r, now);
        return true;
    }
    TPoint offset;
    for (TControl* c = control; c; c = c->Parent()) {
        if (Supports(c, scene)) {
            scene->InvalidateRect(r.IsEmpty() ? r : acRectOffset(r, offset), now);
            return true;
        }
        // Moves from c's coordinates to its parent's: a control at 10,5 in a panel at 20,30 inside
        // the scene ends with an offset of 30,35.
        offset.X += c->Left();
        offset.Y += c->Top();
    }
    return false;
}

bool SceneUpdate(TControl* control) {
    return SceneInvalidate(control, TRect(), true);
}
