#include "runtime/controls/VUX.Dialogs.h"

UnicodeString acLangButtonOK = u"OK";
UnicodeString acLangButtonCancel = u"Cancel";
UnicodeString acLangFolderBrowserCaption = u"Browse Folder";
UnicodeString acLangFolderBrowserRecursive = u"With SubFolders";
