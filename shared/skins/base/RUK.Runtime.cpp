/*
 * Keeps one registered accessor and calls it on each request, so no pointer to the runtime is
 * cached here.
 */
#include "shared/skins/base/RUK.Runtime.h"

namespace {

TRUKRuntimeAccessor& RuntimeAccessor() {
    static TRUKRuntimeAccessor accessor = nullptr;
    return accessor;
}

} // namespace

void rukRegisterRuntime(TRUKRuntimeAccessor accessor) {
    RuntimeAccessor() = accessor;
}

TRUKRuntime* rukRuntime() {
    TRUKRuntimeAccessor accessor = RuntimeAccessor();
    return accessor ? accessor() : nullptr;
}
