// A loadable module with resources and units of its own, for the resource and lifetime tests.

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/Resources.h"

namespace {
int initCount = 0;
void Init() {
    ++initCount;
}
void Final() {
    --initCount;
}
} // namespace

RTL_REGISTER_UNIT("rtl.test.module", 10, "Module.Unit", &Init, &Final);

extern "C" __attribute__((visibility("default"))) HINSTANCE ResourceModuleInstance() {
    return HInstance();
}
extern "C" __attribute__((visibility("default"))) int ResourceModuleInitCount() {
    return initCount;
}
