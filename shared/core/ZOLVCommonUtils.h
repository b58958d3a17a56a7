#pragma once
// Routines the programs share: removing files from disk in the background (into the desktop's
// Trash) and the captions of the common dialogs from the current language.
//
// Threading story: AsyncPhysicallyRemoveFiles returns at once; its task works on a copy of the
// list on a thread of the task dispatcher, so two calls are two independent tasks. Its file
// notices go out in the main thread. LangLoadCommonDialogs belongs to the main thread.

#include "runtime/foundation/VUX.Threading.h"

class TVUXStringList;

// Every listed file that exists goes to the Trash, later, on a worker thread; the list stays
// the caller's and may change or go as soon as the call returns. The task's handle, for those
// who must know when it is done (TaskDispatcher()->WaitFor). Each file is announced locked
// (file-change notices) before, and unlocked once the task is done (queued to the main thread),
// so every process lets go of it and then hears that it is gone. Call it in the main thread.
TVUXTaskHandle AsyncPhysicallyRemoveFiles(TVUXStringList* list);
// The five captions of section "CommonDialogs" of the language file.
void LangLoadCommonDialogs();
