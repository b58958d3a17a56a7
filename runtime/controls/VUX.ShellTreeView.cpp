#include "runtime/controls/VUX.ShellTreeView.h"

UnicodeString acShellNewFolder = u"New Folder";
