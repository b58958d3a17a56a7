#pragma once
// A hint window that follows the loaded skin's hint style.
//
// Threading: main thread only.

#include "runtime/controls/VUX.HintWindow.h"

class TRUKSkinHint : public TVUXHintWindow {
    ZOLV_CLASS(TRUKSkinHint, TVUXHintWindow)
public:
    explicit TRUKSkinHint(TComponent* owner);

protected:
    // The runtime's hint style, else the hint window's own.
    TVUXStyleHint* GetStyle() override;
};
