/*
 * Keeps the single tray settings record and moves it to and from the INI file. Event handlers read
 * the record at the moment of each event, so a changed value takes effect without attaching the
 * tray again.
 */
#include "player/mainform/ZOLVTraySettings.h"

#include "runtime/foundation/VUX.INI.h"

namespace {
constexpr const char16_t* kTraySection = u"TraySettings";
} // namespace

TZOLVTraySettings& TraySettings() {
    // Built with its defaults on first use, so it can be read before ConfigLoad has run.
    static TZOLVTraySettings settings;
    return settings;
}

void TZOLVTraySettings::ConfigLoad(TVUXIniFile* ini) {
    // A fresh record supplies the fallbacks, so a missing key resets its field instead of keeping
    // the current value: CmdOC set to 3 returns to 5. Numbers are stored unchecked; the tray code
    // bounds the delay and ignores unknown commands.
    const TZOLVTraySettings d;
    HideToTrayOnStart = ini->ReadBool(u"System", u"HideToTrayOnStart", d.HideToTrayOnStart);
    MinimizeToTray = ini->ReadBool(kTraySection, u"MinimizeToTray", d.MinimizeToTray);
    AlwaysShowIcon = ini->ReadBool(kTraySection, u"AlwaysShowIcon", d.AlwaysShowIcon);
    ShowFileInfo = ini->ReadBool(kTraySection, u"ShowFileInfo", d.ShowFileInfo);
    ShowFileInfoDelay = ini->ReadInteger(kTraySection, u"ShowFileInfoDelay", d.ShowFileInfoDelay);
    ShowStatusOnIcon = ini->ReadBool(kTraySection, u"ShowStatusOnIcon", d.ShowStatusOnIcon);
    CmdOC = ini->ReadInteger(kTraySection, u"CmdOC", d.CmdOC);
    CmdDC = ini->ReadInteger(kTraySection, u"CmdDC", d.CmdDC);
    CmdMC = ini->ReadInteger(kTraySection, u"CmdMC", d.CmdMC);
}

void TZOLVTraySettings::ConfigSave(TVUXIniFile* ini) const {
    ini->WriteBool(u"System", u"HideToTrayOnStart", HideToTrayOnStart);
    ini->WriteInteger(kTraySection, u"CmdDC", CmdDC);
    ini->WriteInteger(kTraySection, u"CmdMC", CmdMC);
    ini->WriteInteger(kTraySection, u"CmdOC", CmdOC);
    ini->WriteBool(kTraySection, u"AlwaysShowIcon", AlwaysShowIcon);
    ini->WriteBool(kTraySection, u"MinimizeToTray", MinimizeToTray);
    ini->WriteBool(kTraySection, u"ShowFileInfo", ShowFileInfo);
    ini->WriteBool(kTraySection, u"ShowStatusOnIcon", ShowStatusOnIcon);
    ini->WriteInteger(kTraySection, u"ShowFileInfoDelay", ShowFileInfoDelay);
}
