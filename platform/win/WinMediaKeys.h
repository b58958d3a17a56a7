#pragma once
// The keys of a multimedia keyboard (VK_BROWSER_BACK … VK_LAUNCH_APP2) taken wherever the focus
// is: the platform end of the media-key hook and of global hot keys on these keys.
//
// Two sources, in this order. The desktop's media-key service (installed by the session layer,
// SetDesktopMediaKeys) when it runs: desktops that have one grab play, pause, stop, next and
// previous themselves and hand them to the application that asked last. For every other key,
// or without such a service, the back end grabs the key itself (GrabHotkey); so it does for the
// service's keys when the service turns the request down after the key was taken. RegisterHotKey of
// one of the service's keys without modifiers goes the same way, so WM_HOTKEY comes also where
// the desktop holds the key.
//
// A capture sees a key before the hot key registered for it, as a low-level hook would: its
// handler runs first and, when it answers true, the key is swallowed and no WM_HOTKEY is posted.
//
// Threading: any thread may capture or register. A capture's handler runs on the thread that
// made it, where that thread serves sent messages (its message loop or a message-aware wait),
// never while a lock of the core is held. The desktop source may report keys from any thread.

#include "platform/win/WinTypes.h"

#include <functional>
#include <memory>
#include <vector>

namespace win {

constexpr UINT kFirstMediaKey = 0xA6; // VK_BROWSER_BACK
constexpr UINT kLastMediaKey = 0xB7;  // VK_LAUNCH_APP2

struct MediaKeyEvent {
    UINT vk = 0;
    bool released = false;
    bool repeat = false; // the key is held and repeats
    UINT modifiers = 0;  // MOD_* held when the key went down
    DWORD time = 0;      // the core clock's milliseconds
};

// True: the key is taken (swallowed).
using MediaKeyHandler = std::function<bool(const MediaKeyEvent&)>;

// Ends with its destruction (on any thread): the keys are given back and the handler is never
// called again once the destructor returned.
class MediaKeyCapture {
public:
    virtual ~MediaKeyCapture() = default;
    // The keys that could be had.
    virtual std::vector<UINT> Keys() const = 0;
};

// Captures the media keys `keys` (each in kFirstMediaKey..kLastMediaKey; others are ignored).
// Null when none could be had.
std::unique_ptr<MediaKeyCapture> CaptureMediaKeys(const std::vector<UINT>& keys, MediaKeyHandler handler);

// The desktop's media-key service, as the session layer implements it. Neither call waits for
// the desktop.
class DesktopMediaKeys {
public:
    virtual ~DesktopMediaKeys() = default;
    // Asks the desktop for its media keys. False when the desktop is known to have no such
    // service. True: the keys count as the desktop's from now on, and `pressed` gets each one
    // (its virtual-key code) from any thread until Release; if the desktop then turns the
    // request down, does not answer or its service goes, `refused` runs once (on another
    // thread, never inside Acquire or Release) and the keys are no longer the desktop's.
    virtual bool Acquire(std::function<void(UINT vk)> pressed, std::function<void()> refused) = 0;
    virtual void Release() = 0;
};

// Installs the service (null: none). Keys already taken keep the source they have.
void SetDesktopMediaKeys(std::shared_ptr<DesktopMediaKeys> source);
// Whether a key without modifiers is one the desktop's service hands out.
bool DesktopServesMediaKey(UINT vk);
// Whether a desktop service is installed.
bool DesktopMediaKeysInstalled();
// Whether the back end has raw input, so a low-level keyboard hook observes the keys without
// grabbing them (WinInput.h).
bool RawInputAvailable();

} // namespace win
