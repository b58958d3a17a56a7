/*
 * Recognizes old plug-in libraries by their exported entry points and offers each test to the
 * plug-in manager as a kind. Each unit start builds its kinds with PendingKind and registers them,
 * and the matching unit end withdraws them by name, so the names in both must agree. Apart from
 * the Winamp DSP test, which also calls into the library, the tests only look up an export.
 */
#include "player/legacy/ZOLV.Plugins.Legacy.Kinds.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/win/Modules.h"

#include <cstdint>

namespace legacy {

namespace {
bool Exports(HMODULE module, const char* name) {
    return module && GetProcAddress(module, name) != nullptr;
}

using TWinampDSPGetHeader = const void* (*)();

void RegisterKind(const TZOLVPluginKind& kind) {
    PluginRegisterDefaultKind(kind);
}

// The units of the bridge, in their order of the module "ZOLV3"; their ends withdraw the kinds.
void WinampDSPUnitInit() {
    RegisterKind(PendingKind(u"TWinampDSPPlugin", kWinampKindVersion, &IsWinampDSPLibrary));
}
void WinampDSPUnitFinal() {
    PluginUnregisterDefaultKind(u"TWinampDSPPlugin");
}
void OldAddonsUnitInit() {
    // One library may export several of these entry points and so pass more than one test; the
    // version numbers are what sets the kinds apart then.
    RegisterKind(PendingKind(u"TZOLVOldAddonPlugin2500", 2500, &IsOldAddon2500Library));
    RegisterKind(PendingKind(u"TZOLVOldAddonPlugin2600", 2600, &IsOldAddon2600Library));
    RegisterKind(PendingKind(u"TZOLVOldAddonPlugin3000", 3000, &IsOldAddon3000Library));
}
void OldAddonsUnitFinal() {
    PluginUnregisterDefaultKind(u"TZOLVOldAddonPlugin2500");
    PluginUnregisterDefaultKind(u"TZOLVOldAddonPlugin2600");
    PluginUnregisterDefaultKind(u"TZOLVOldAddonPlugin3000");
}
void WinampGeneralUnitInit() {
    RegisterKind(PendingKind(u"TZOLVPluginWinampGeneral", kWinampKindVersion, &IsWinampGeneralLibrary));
}
void WinampGeneralUnitFinal() {
    PluginUnregisterDefaultKind(u"TZOLVPluginWinampGeneral");
}
} // namespace

bool IsWinampDSPLibrary(HMODULE module) {
    if (!module) return false;
    const auto getHeader =
        reinterpret_cast<TWinampDSPGetHeader>(GetProcAddress(module, "winampDSPGetHeader2"));
    if (!getHeader) return false;
    // Finding the export is not enough here: the library's own code runs to deliver the header,
    // and a null header means the library is not taken.
    const void* header = getHeader();
    if (!header) return false;
    // The first four bytes of the header are read as its version. 0x20 and 0x21 pass; a header
    // with 0x22 is refused although the export is there.
    const std::int32_t version = *static_cast<const std::int32_t*>(header);
    return version == 0x20 || version == 0x21;
}

bool IsOldAddon2500Library(HMODULE module) {
    return Exports(module, "ZOLV_QueryAddon");
}

bool IsOldAddon2600Library(HMODULE module) {
    return Exports(module, "ZOLV_QueryAddonEx");
}

bool IsOldAddon3000Library(HMODULE module) {
    return Exports(module, "ZOLV_QueryAddonEx3");
}

bool IsWinampGeneralLibrary(HMODULE module) {
    return Exports(module, "winampGetGeneralPurposePlugin");
}

TZOLVPluginKind PendingKind(const UnicodeString& name, Integer version, bool (*isSupported)(HMODULE)) {
    TZOLVPluginKind kind;
    kind.name = name;
    kind.interfaceVersion = version;
    kind.isSupported = isSupported;
    // An empty pointer is how the kind refuses a library it has recognized; the arguments are not
    // used.
    kind.create = [](HMODULE, const UnicodeString&, TZOLVPluginManager*) {
        return std::unique_ptr<TZOLVPlugin>();
    };
    return kind;
}

} // namespace legacy

// The remote-control unit's place (210) is taken by the program, which starts the service once
// the core is up (ZOLVProgram); the old core unit is 230, the add-on API's 240
// (ZOLV.Plugins.Addons), the visualizations' 260.
RTL_REGISTER_UNIT("ZOLV3", 200, "ZOLV.Plugins.WinampDSP", &legacy::WinampDSPUnitInit,
                  &legacy::WinampDSPUnitFinal);
RTL_REGISTER_UNIT("ZOLV3", 220, "ZOLV.Plugins.OldAddons", &legacy::OldAddonsUnitInit,
                  &legacy::OldAddonsUnitFinal);
RTL_REGISTER_UNIT("ZOLV3", 250, "ZOLV.Plugins.WinampGeneral", &legacy::WinampGeneralUnitInit,
                  &legacy::WinampGeneralUnitFinal);
