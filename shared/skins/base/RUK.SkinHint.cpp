/*
 * Supplies hint windows with the runtime's style, asked for again at each GetStyle call.
 */
#include "shared/skins/base/RUK.SkinHint.h"

#include "shared/skins/base/RUK.Runtime.h"

ZOLV_CLASS_IMPL(TRUKSkinHint)

TRUKSkinHint::TRUKSkinHint(TComponent* owner) : TVUXHintWindow(owner) {}

TVUXStyleHint* TRUKSkinHint::GetStyle() {
    if (TRUKRuntime* runtime = rukRuntime()) return runtime->RuntimeHintStyle();
    return TVUXHintWindow::GetStyle();
}
