#pragma once
// The built-in skin: the version-6 package compiled into the program as the raw-data resource
// "SKIN" (link the object library ZOLV.BuiltinSkin into the program itself). The skin manager
// reads it as the skin with the empty name (TRUKSkinManager::CreateSkinStream).

#include "platform/rtl/Resources.h"

// The package's bytes, valid while the program runs; empty when the module holding this code
// carries no "SKIN" resource.
rtl::ResourceData ZOLVBuiltinSkinData();
