#pragma once
// Routines the programs share: removing files from disk in the background (into the desktop's
// Trash) and the captions of the common dialogs from the current language.
//
// Threading story: AsyncPhysicallyRemoveFiles returns at once; its task works on a copy of the
// list on a thread of the task dispatcher, so two calls are two independent tasks.
// LangLoadCommonDialogs belongs to the main thread.

#include "runtime/foundation/VUX.Threading.h"

class TVUXStringList;

// Every listed file that exists goes to the Trash, later, on a worker thread; the list stays
// the caller's and may change or go as soon as the call returns. The task's handle, for those
// who must know when it is done (TaskDispatcher()->WaitFor).
TVUXTaskHandle AsyncPhysicallyRemoveFiles(TVUXStringList* list);
// The five captions of section "CommonDialogs" of the language file.
void LangLoadCommonDialogs();
