#pragma once
// What a slider reports while it is dragged; apart from the slider so that the skin bindings can
// name it without the control headers.

enum TVUXSliderMovingState { smaStart, smaMoving, smaStop };
