/*
 * Sends files to the Trash in the background and loads dialog captions. A removal has three
 * stages: lock notices in the calling thread, deletion in a task, unlock notices queued to the
 * main thread. The task carries its own copy of the locked names, so the same names are unlocked
 * even if a deletion fails.
 */
#include "shared/core/ZOLVCommonUtils.h"

#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.ShellTreeView.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.Threading.h"

#include <algorithm>
#include <memory>
#include <vector>

TVUXTaskHandle AsyncPhysicallyRemoveFiles(TVUXStringList* list) {
    auto copy = std::make_unique<TVUXStringList>();
    std::vector<UnicodeString> locked;
    if (list)
        for (Integer i = 0; i < list->GetCount(); ++i) {
            const UnicodeString name = list->GetString(i);
            copy->Add(name);
            // A name listed twice is locked once, matching the single unlock: a, a, b gives three
            // names to delete and two locks.
            if (WideFileExists(name) && std::find(locked.begin(), locked.end(), name) == locked.end())
                locked.push_back(name);
        }
    for (const UnicodeString& name : locked)
        FileChangeNotifier()->Lock(name);
    const TVUXTaskHandle handle = TaskDispatcher()->Add(
        [locked](void* data) {
            // The task owns the copy, also when a removal raises.
            std::unique_ptr<TVUXStringList> names(static_cast<TVUXStringList*>(data));
            // The destructor also runs when a removal raises. It copies the names into the queued
            // call, which may run after the task has ended.
            struct Unlock {
                const std::vector<UnicodeString>& names;
                ~Unlock() {
                    RunInMainThread(
                        [names = names] {
                            for (const UnicodeString& name : names)
                                FileChangeNotifier()->Unlock(name);
                        },
                        false);
                }
            } unlock{locked};
            for (Integer i = 0; i < names->GetCount(); ++i) {
                const UnicodeString name = names->GetString(i);
                // Tested again, since the file may have gone meanwhile, perhaps as an earlier
                // duplicate.
                if (WideFileExists(name)) ShellDeleteFile(name);
            }
        },
        copy.get());
    // Given up only after Add has returned, so the copy is still freed if Add raises.
    copy.release();
    return handle;
}

// Each caption is its own fallback, so one missing from the language file keeps its present text.
void LangLoadCommonDialogs() {
    acLangButtonCancel = LangGet(u"CommonDialogs", u"B2", acLangButtonCancel);
    acLangFolderBrowserRecursive = LangGet(u"CommonDialogs", u"L2", acLangFolderBrowserRecursive);
    acLangButtonOK = LangGet(u"CommonDialogs", u"B1", acLangButtonOK);
    acShellNewFolder = LangGet(u"CommonDialogs", u"B3", acShellNewFolder);
    acLangFolderBrowserCaption = LangGet(u"CommonDialogs", u"L1", acLangFolderBrowserCaption);
}
