#pragma once
// The player's open, add and save dialogs on the class library's file dialog and folder browser.

#include "platform/rtl/System.h"

#include <vector>

// The playlist manager's open/add dialog: multi-select, existing files only. folder is the
// remembered start folder in, the first chosen file's folder out. False when cancelled.
bool ZOLVExecuteOpenFilesDialog(const UnicodeString& filter, UnicodeString& folder,
                                std::vector<UnicodeString>& files);

// The playlist manager's open/add folder dialog: the class library's folder browser. folder is
// the remembered start folder in, the chosen folder (without trailing delimiter) out.
bool ZOLVExecuteChooseFolderDialog(UnicodeString& folder);

// Installs the file dialogs for the playlist manager's commands and the playlist save dialog;
// the manager's other dialogs stay as they are.
void ZOLVConnectFileDialogs();
