#pragma once
// The system's file open and save dialog, which Linux lacks as one interface: the desktop
// portal's file chooser when the session bus has one (platform/dbus/FileChooser.h), else a GTK
// dialog run as the program zenity (its arguments an argv list, never a shell's). The owner is
// disabled while the dialog is open and the caller's message loop keeps turning, as under a
// modal dialog.
//
// Threading: main thread only.

#include "platform/win/WinUser.h"

#include <functional>
#include <string>
#include <vector>

namespace shell {

struct FileDialogFilter {
    UnicodeString name;
    std::vector<UnicodeString> patterns; // "*.mp3"
};

enum class FileDialogBackend { Automatic, Portal, Zenity };

struct FileDialogRequest {
    bool save = false;
    bool multiSelect = false;
    bool directory = false;      // open: choose a folder instead of files
    bool overwritePrompt = true; // save: ask before replacing an existing file
    UnicodeString title;
    UnicodeString folder;   // the folder to open in; empty: the dialog's choice
    UnicodeString fileName; // a proposed name (save) or file (open), without folder
    std::vector<FileDialogFilter> filters;
    int filterIndex = -1; // 0-based selected filter, -1: the first
    HWND owner = nullptr;
    FileDialogBackend backend = FileDialogBackend::Automatic;
};

struct FileDialogResult {
    std::vector<UnicodeString> files;
    int filterIndex = -1; // the filter chosen, when the dialog says (the portal does)
};

enum class FileDialogOutcome { Failed, Cancelled, Chosen };

// Runs the dialog. `pump` handles the waiting messages and returns false to give up (the dialog
// is closed, Cancelled); empty: the thread's queue is dispatched. Failed when no dialog could be
// shown (no portal and no zenity).
FileDialogOutcome RunFileDialog(const FileDialogRequest& request, FileDialogResult& result,
                                const std::function<bool()>& pump = {});

// zenity's arguments for the request (program name first); results are separated by newlines.
std::vector<UnicodeString> ZenityArguments(const FileDialogRequest& request);

} // namespace shell
