/*
 * Moves a handful of global settings between their variables and an ini file. Loading reads the
 * keys with the start values of the variables as defaults, and saving writes the current values
 * under the same sections and key names, so the two functions have to stay in step. Two settings
 * live elsewhere: the code page in DefaultCodePage and the desktop-lock flag in the power state
 * helper.
 */
#include "player/app/ZOLVPlayerConfigs.h"

#include "platform/rtl/UnicodeConv.h"
#include "player/app/ZOLVPowerStateHelper.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <cstdlib>

namespace {
const UnicodeString System = u"System";
const UnicodeString Player = u"Player";
// The dialogs start in the user's home folder until the user chose one.
UnicodeString DefaultDir() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives "/", so the dialogs have a start folder in either case.
    return home != nullptr && *home != 0 ? WideIncludeTrailingPathDelimiter(rtl::Utf8ToUtf16(home)) : u"/";
}
} // namespace

Integer AutoPlayOnStartAction = 1;
Integer MiddleClickCommand = 1;
bool TaskBarScrollFileInfo = false;
bool TaskBarShowButton = true;
bool TaskBarShowFileInfo = true;
UnicodeString LastDir = DefaultDir();
UnicodeString LastPlsDir = DefaultDir();

void LoadPlayerConfigs(TVUXIniFile* ini) {
    AutoPlayOnStartAction = ini->ReadInteger(System, u"AutoPlayOnStartAction", 1);
    DefaultCodePage = Cardinal(ini->ReadInteger(System, u"AnsiCodePage", 0));
    MiddleClickCommand = ini->ReadInteger(Player, u"MiddleClickCommand", 1);
    // The setter acts on the value at once. Its first use also builds the helper, which hooks
    // Application, so Application must exist before the settings are loaded.
    PowerStateHelper()->SetBlockDesktopLocking(ini->ReadBool(System, u"BlockDesktopLocking", false));
    TaskBarScrollFileInfo = ini->ReadBool(System, u"TaskBarScrollFileInfo", false);
    TaskBarShowButton = ini->ReadBool(System, u"TaskBarShowButton", true);
    TaskBarShowFileInfo = ini->ReadBool(System, u"TaskBarShowFileInfo", true);
    LastDir = ini->ReadString(System, u"LastDir", DefaultDir());
    LastPlsDir = ini->ReadString(System, u"LastPlsDir", DefaultDir());
}

void SavePlayerConfigs(TVUXIniFile* ini) {
    ini->WriteBool(System, u"TaskBarScrollFileInfo", TaskBarScrollFileInfo);
    ini->WriteBool(System, u"TaskBarShowButton", TaskBarShowButton);
    ini->WriteBool(System, u"TaskBarShowFileInfo", TaskBarShowFileInfo);
    ini->WriteInteger(Player, u"MiddleClickCommand", MiddleClickCommand);
    ini->WriteInteger(System, u"AutoPlayOnStartAction", AutoPlayOnStartAction);
    // The cast undoes the one made on loading, so the value survives a load and a save unchanged.
    ini->WriteInteger(System, u"AnsiCodePage", Integer(DefaultCodePage.load()));
    ini->WriteBool(System, u"BlockDesktopLocking", PowerStateHelper()->BlockDesktopLocking());
    ini->WriteString(System, u"LastDir", LastDir);
    ini->WriteString(System, u"LastPlsDir", LastPlsDir);
}
