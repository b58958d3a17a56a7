#pragma once
// Finding the scene of a control: the nearest window (the control or a parent) that is a scene
// (IRUKScene) paints what the control wants repainted.
//
// Threading: main thread only.

#include "platform/rtl/Types.h"

class TControl;

// Whether the control or one of its parents is a scene.
bool SceneIsUsed(TControl* control);
// Invalidates r (control coordinates) in the scene the control is drawn in; false when there is
// none.
bool SceneInvalidate(TControl* control, const TRect& r, bool now);
bool SceneUpdate(TControl* control);
