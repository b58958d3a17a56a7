// A loadable module whose resources come from tests/data/every.rc, for the resource calls'
// tests (loaded with LoadLibraryW).

#include "platform/rtl/Resources.h"

extern "C" __attribute__((visibility("default"))) HINSTANCE RcTestModuleInstance() {
    return HInstance();
}
