#pragma once
// The player program's start-up and shut-down: the start-up check that may end a second start
// before any window exists, the program block up to the message loop, the shut-down signals, and
// the steps of the main form's close that belong to no form.
//
// Start-up: the registration switches first; then the running-copy check (a running copy gets
// this command line and the process ends, unless "DEBUG" is given); the core, the player
// settings, the main form (ZOLVMainFormSeam.h) and the deferred start-up message; the loop.
// Shut-down: the main form's close (the window's, "/EXIT", WM_ENDSESSION, SIGTERM, SIGINT or
// SIGHUP all close it the same way) saves and stops everything once; the program frees the form;
// the units finalize, the core last (configuration saved with its ".bak", atom dropped).
//
// Threading: everything runs on the main thread, except the signal thread, which only posts a
// message to a hidden window of the main thread (or ends the process before anything is there
// to save).

#include "platform/rtl/System.h"
#include "player/app/ZOLVShutdownGuards.h"

#include <functional>
#include <memory>
#include <vector>

class TVUXIniFile;
class TZOLVMprisBridge;

// Whether an argument of the process is the switch "/name" or "-name" (also with "=value"),
// without case. Whole arguments only: a folder of that name in a path is no switch.
bool ZOLVHasSwitch(const UnicodeString& name);
// The same over an argument vector (the program's name first).
bool ZOLVHasSwitch(const std::vector<UnicodeString>& args, const UnicodeString& name);
// The process's parameters one a line (CR LF between); names of existing files and folders
// relative to the current folder are made absolute, since the running copy that may receive
// them has a current folder of its own.
UnicodeString ZOLVProgramParameters();
UnicodeString ZOLVProgramParameters(const std::vector<UnicodeString>& args, const UnicodeString& currentDir);
// The running-copy check with those parameters ("/RESTORE " when there are none): true when a
// running copy took them; when none answers, this process takes the running-copy marker over.
bool ZOLVCheckForRunningCopy();

// The registration switches ("/REG=…", "SHOWREGUI"): true when one was given and handled. The
// work is done by the shell-integration unit's handler; without one the switch is reported as
// not available and still ends the process.
bool HandleRegistrationSwitch();
using TZOLVRegistrationHandler = std::function<void(const UnicodeString& commandLine)>;
void ZOLVSetRegistrationHandler(TZOLVRegistrationHandler handler);
// True when the process must end before the core initializes: a registration switch was
// handled, or a running copy took this command line (and "DEBUG" is not given).
bool ShouldExitAtStartup();

// The program block; the exit code.
int ZOLVProgramRun();
// The player on the desktop's media-player interface (org.mpris.MediaPlayer2.ZOLV3, the program's
// identity, its desktop entry's MIME types; requests to open, raise and quit go through the
// command processor); null without a session bus. The program block makes it with the main form.
std::unique_ptr<TZOLVMprisBridge> ZOLVCreateMprisBridge();

// Blocks the shut-down signals for every thread the process will have and starts the thread that
// waits for them. Call first in main, before any thread starts. Until the main form exists a
// signal ends the process at once (there is nothing to save yet).
void ZOLVShutdownSignalsInstall();

// --- Steps of the main form's close ---------------------------------------------------------

// "[Player] PlayerState" (0 stopped, 1 paused, 2 playing) and "TrackPosition" (ms).
void ZOLVSavePlayerPosition(TVUXIniFile* ini);
// Stops the player and turns the message loop until it reports stopped.
void ZOLVStopPlayerAndWait();
// The "before exit" event and the configuration flushed, then the plug-ins finalized, each
// whatever the one before raised.
void ZOLVCloseFinally();
