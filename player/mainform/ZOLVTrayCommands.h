#pragma once
// What the tray icon's clicks and hovering do, and the main form's small windows beside it: the
// tray control, the quick file-information popup and the volume popup. ZOLVTrayAttach wires the
// form's tray icon and hover timer and makes the popups; ZOLVTrayDetach frees them before the
// form goes.
//
// Threading: main thread only.

#include "platform/rtl/System.h"

class TZOLVAeroPeekHelper;
class TZOLVMainForm;

// Tray commands (the values of CmdOC, CmdDC and CmdMC).
enum TZOLVTrayCommand : Integer {
    tcMinimizeOrRestore = 1,
    tcRestore = 2,
    tcQuickFileInfo = 3,
    tcVolume = 4,
    tcPlayPause = 5,
    tcAddFiles = 6,
    tcNextTrack = 7,
    tcPreviousTrack = 8,
};

// Any other value does nothing. Every command first stops the hover timer.
void RunTrayCommand(TZOLVMainForm* form, Integer command);
// Core command 2's parameter: the high word set shows at the cursor; the low word is the display
// time in ms (0: 2000).
void ShowQuickFileInfoByCommand(Integer param1);

void ZOLVTrayAttach(TZOLVMainForm* form);
// The taskbar helper the tray's attachment made (nil before and after).
TZOLVAeroPeekHelper* ZOLVAeroPeekHelper();
void ZOLVTrayDetach();
