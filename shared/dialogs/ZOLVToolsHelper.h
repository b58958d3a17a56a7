#pragma once
// The companion programs: started from the running program's folder by absolute path (never
// through a shell), or handed a list of files through their main window (WM_COPYDATA 753),
// started first when none is running.
//
// Threading: main thread (SendFilesTo waits for the started program's window).

#include "platform/rtl/Strings.h"

enum TZOLVToolKind { atkTagEditor = 0, atkAudioLibrary = 1, atkAudioConverter = 2 };

class TZOLVTools {
public:
    TZOLVTools() = delete;
    // Starts the program without arguments; true when it started.
    static bool Execute(TZOLVToolKind kind);
    static bool IsInstalled(TZOLVToolKind kind);
    // The lines joined by CR LF as one text to the program's window; false for an empty list,
    // which sends and starts nothing. The list is freed when asked, also when empty.
    static bool SendFilesTo(TZOLVToolKind kind, TStrings* files, bool freeList);

    // "<program folder><executable>" and the class of the window that takes file lists.
    static UnicodeString FileName(TZOLVToolKind kind);
    static UnicodeString WindowClass(TZOLVToolKind kind);
    // The folder the programs are looked for in (with a trailing delimiter); the running
    // program's own folder unless set (tests). An empty folder restores that.
    static void SetProgramFolder(const UnicodeString& folder);
};
