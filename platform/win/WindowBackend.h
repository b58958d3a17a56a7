#pragma once
// The back end that gives top-level windows a presence on screen. Child windows and message-only
// windows never reach it: they exist only in the window table. The headless back end (the
// default, used by every test) keeps what it is told; the X11 back end maps each top-level
// window to an X window and feeds input to the owner thread as posted messages.
//
// Threading: every call is made on the owner thread of the window concerned, with no lock held.

#include "platform/win/WinTypes.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace win {

struct NativeWindowParams {
    UnicodeString className;
    UnicodeString title;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    HWND owner = nullptr;
};

// The picture of a layered window: premultiplied blue, green, red, alpha pixels, top-down, and
// the constant alpha they are shown with.
struct LayeredSurface {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint8_t alpha = 255;
};

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // False when the native window cannot be made (CreateWindowExW then fails).
    virtual bool CreateNative(HWND hwnd, const NativeWindowParams& params) = 0;
    virtual void DestroyNative(HWND hwnd) = 0;
    virtual void ShowNative(HWND hwnd, bool visible) = 0;
    virtual void SetNativeTitle(HWND hwnd, const UnicodeString& title) = 0;
    virtual void MoveNative(HWND hwnd, int x, int y, int width, int height) {}
    virtual void PresentLayered(HWND hwnd, const LayeredSurface& surface) {}
};

// Moves and sizes a layered (WS_EX_LAYERED) window to the surface and hands the surface to the
// back end; false for other windows. The graphics layer's UpdateLayeredWindow calls it.
bool PresentLayeredWindow(HWND hwnd, int x, int y, const LayeredSurface& surface);

// What the headless back end was told, for tests.
class HeadlessBackend final : public WindowBackend {
public:
    struct State {
        NativeWindowParams params;
        bool visible = false;
        LayeredSurface layered; // the last picture presented
    };
    bool CreateNative(HWND hwnd, const NativeWindowParams& params) override;
    void DestroyNative(HWND hwnd) override;
    void ShowNative(HWND hwnd, bool visible) override;
    void SetNativeTitle(HWND hwnd, const UnicodeString& title) override;
    void MoveNative(HWND hwnd, int x, int y, int width, int height) override;
    void PresentLayered(HWND hwnd, const LayeredSurface& surface) override;
    // False when the window has no native window.
    bool Get(HWND hwnd, State* out) const;

private:
    mutable std::mutex lock_;
    std::map<HWND, State> windows_;
};

WindowBackend& GetWindowBackend();
// Installs a back end before any top-level window exists; returns the previous one.
std::unique_ptr<WindowBackend> SetWindowBackend(std::unique_ptr<WindowBackend> backend);

} // namespace win
