#pragma once
// One running copy per user: the marker of a running copy (the user's global atom named after
// the upper-cased executable file name) and the hand-over of a second start's command line to
// the running copy's window as WM_COPYDATA (identifier 753, UTF-16 without terminator). The
// receiving window belongs to the program. Only processes of the same user can find the window
// and reach it (the platform's cross-process windows check the peer).
//
// Threading story: main thread, during start-up before the message loop; the waits between the
// looks for the window block only the starting process.

#include "platform/rtl/System.h"
#include "platform/win/WinTypes.h"

#include <functional>

// The running-copy marker; the process that added (or adopted) it holds it and drops it at the
// core's finalization.
class TZOLVCoreAtom {
public:
    TZOLVCoreAtom() = delete;

    // The executable's file name without folder, upper-cased ("ZOLV3" for the player).
    static UnicodeString Name();
    static bool Exists();
    static bool Held();
    // Adds the atom when no copy holds it yet (the core's Initialize); true when held afterwards.
    static bool Claim();
    // Takes the existing atom over as this process's own (the running copy seems gone).
    static void Adopt();
    // Drops this process's hold.
    static void Release();
};

class TZOLVCoreInstance {
public:
    TZOLVCoreInstance() = delete;

    // The player's hidden window.
    static constexpr const char16_t* kPlayerWindowClass = u"TZOLV2Player";
    static constexpr const char16_t* kPlayerWindowTitle = u"ZOLV3";
    static constexpr ULONG_PTR kCopyDataID = 753;
    static constexpr int kLooks = 30;
    static constexpr DWORD kLookInterval = 100;

    // True when another copy runs and has received this process's parameters (one per line,
    // CR LF between, "/RESTORE " when there are none); the caller then ends. False when no copy
    // runs, or when the running copy did not take them (it is then taken for gone: this process
    // adopts the atom); the caller goes on as the running copy.
    static bool CheckForRunningCopy();
    // Looks for the player's window (again every 100 ms while the atom exists, 30 looks in all)
    // and sends it the text; true when delivered.
    static bool SendParamsToToolHelper(const UnicodeString& text);
    // Sends this process's parameters to a top-level window of the class, at once; false when
    // there is none or it was not delivered.
    static bool SendParamsToWindow(const UnicodeString& className);

    // Why the last hand-over was refused ("" when it was not refused).
    static const UnicodeString& RefusedReason();
    // How the looks wait (Sleep unless a test counts them instead); returns the previous one.
    using TWaitProc = std::function<void(DWORD ms)>;
    static TWaitProc SetWaitProc(TWaitProc proc);

private:
    static bool Send(HWND window, const UnicodeString& text);
};
