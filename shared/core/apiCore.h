#pragma once
// The plug-in API's core interfaces, as the system's own code sees them (the SDK headers in the
// host's form, over the platform's IUnknown and TGUID).

#include "zolv/apiCore.h"
