#pragma once
// The shell folder tree's texts (the tree itself comes with the visual class library).
//
// Threading: main thread only.

#include "platform/rtl/System.h"

// The default name and the caption of a new folder: "New Folder".
extern UnicodeString acShellNewFolder;
