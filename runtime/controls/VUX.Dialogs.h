#pragma once
// The texts the library's common dialogs show, process-wide, replaced by the programs'
// localization (the dialogs themselves come with the visual class library).
//
// Threading: main thread only, like the dialogs that read them.

#include "platform/rtl/System.h"

extern UnicodeString acLangButtonOK;               // "OK"
extern UnicodeString acLangButtonCancel;           // "Cancel"
extern UnicodeString acLangFolderBrowserCaption;   // "Browse Folder"
extern UnicodeString acLangFolderBrowserRecursive; // "With SubFolders"
