#pragma once
// The program-wide settings the program block reads before the main form exists (keys in the
// main configuration, sections "System" and "Player").
//
// Threading: main thread only.

#include "platform/rtl/System.h"

class TVUXIniFile;

// What start-up resumes: 0 play, 1 the last state, 2 nothing.
extern Integer AutoPlayOnStartAction;
// Middle click on the main window: 1 pause, 2 add files, other nothing.
extern Integer MiddleClickCommand;
extern bool TaskBarScrollFileInfo;
extern bool TaskBarShowButton;
extern bool TaskBarShowFileInfo;
// Start folders of the add-files and playlist-file dialogs (default: the home folder).
extern UnicodeString LastDir;
extern UnicodeString LastPlsDir;

// Reads every key (a missing one gives its default); the code page goes to the foundation's
// DefaultCodePage and "BlockDesktopLocking" to the power state helper.
void LoadPlayerConfigs(TVUXIniFile* ini);
// Writes every key, defaults included.
void SavePlayerConfigs(TVUXIniFile* ini);
