#include "shared/core/ZOLVCommonUtils.h"

#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.ShellTreeView.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.Threading.h"

#include <memory>

TVUXTaskHandle AsyncPhysicallyRemoveFiles(TVUXStringList* list) {
    auto copy = std::make_unique<TVUXStringList>();
    if (list)
        for (Integer i = 0; i < list->GetCount(); ++i)
            copy->Add(list->GetString(i));
    const TVUXTaskHandle handle = TaskDispatcher()->Add(
        [](void* data) {
            // The task owns the copy, also when a removal raises.
            std::unique_ptr<TVUXStringList> names(static_cast<TVUXStringList*>(data));
            for (Integer i = 0; i < names->GetCount(); ++i) {
                const UnicodeString name = names->GetString(i);
                if (WideFileExists(name)) ShellDeleteFile(name);
            }
        },
        copy.get());
    copy.release();
    return handle;
}

void LangLoadCommonDialogs() {
    acLangButtonCancel = LangGet(u"CommonDialogs", u"B2", acLangButtonCancel);
    acLangFolderBrowserRecursive = LangGet(u"CommonDialogs", u"L2", acLangFolderBrowserRecursive);
    acLangButtonOK = LangGet(u"CommonDialogs", u"B1", acLangButtonOK);
    acShellNewFolder = LangGet(u"CommonDialogs", u"B3", acShellNewFolder);
    acLangFolderBrowserCaption = LangGet(u"CommonDialogs", u"L1", acLangFolderBrowserCaption);
}
