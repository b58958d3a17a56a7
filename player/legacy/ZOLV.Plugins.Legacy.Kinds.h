#pragma once
// The plug-in kinds of the legacy bridge: each kind's test for a library (an export, and for
// Winamp DSP libraries the header's version) and its interface version, so that the plug-in
// manager picks among them by version (the native kind keeps a library a kind of its own version
// would take too). Kinds whose wrapper does not exist yet refuse the library they win: it is
// listed as not loaded rather than taken by a kind of a lower version.
//
// Threading: the tests run wherever the manager loads (the main thread); they keep nothing.

#include "shared/core/ZOLV.Plugins.h"

namespace legacy {

constexpr Integer kWinampKindVersion = 3600;

bool IsWinampDSPLibrary(HMODULE module);
bool IsOldAddon2500Library(HMODULE module);
bool IsOldAddon2600Library(HMODULE module);
bool IsOldAddon3000Library(HMODULE module);
bool IsWinampGeneralLibrary(HMODULE module);

// A kind of that name, version and test whose wrapper is not built: it takes no library.
TZOLVPluginKind PendingKind(const UnicodeString& name, Integer version, bool (*isSupported)(HMODULE));

} // namespace legacy
