#pragma once
// The playlist's quick tag editor opens the shared dialog: the launcher of the playlist-entry tag
// containers goes to QuickTagEditorExecute, and what the dialog saves or renames goes to the
// playlist owner, which writes it into the entries still in a playlist.
//
// Threading: main thread only.

// Sets the launcher (again: nothing changes); the program calls it at start-up.
void ZOLVConnectQuickTagEditorDialog();
