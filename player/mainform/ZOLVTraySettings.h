#pragma once
// The tray settings: how the main window hides to the notification area and what clicks on the
// tray icon do. One global record, read and written by the main form with the rest of the
// player's settings (section "TraySettings", HideToTrayOnStart in "System").
//
// Threading: main thread only.

#include "platform/rtl/System.h"

class TVUXIniFile;

struct TZOLVTraySettings {
    bool AlwaysShowIcon = false;
    Integer CmdDC = 1;
    Integer CmdMC = 2;
    Integer CmdOC = 5;
    bool HideToTrayOnStart = false;
    bool MinimizeToTray = true;
    bool ShowFileInfo = true;
    Integer ShowFileInfoDelay = 1500;
    bool ShowStatusOnIcon = true;

    void ConfigLoad(TVUXIniFile* ini);
    // Writes every key, defaults included.
    void ConfigSave(TVUXIniFile* ini) const;
};

TZOLVTraySettings& TraySettings();
