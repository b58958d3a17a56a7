#include "platform/win/WindowBackend.h"

#include <atomic>

namespace win {

namespace {
std::mutex g_backendLock;
std::unique_ptr<WindowBackend>& Slot() {
    static auto* slot = new std::unique_ptr<WindowBackend>(std::make_unique<HeadlessBackend>());
    return *slot;
}
} // namespace

bool HeadlessBackend::CreateNative(HWND hwnd, const NativeWindowParams& params) {
    std::lock_guard<std::mutex> g(lock_);
    windows_[hwnd] = State{params, false};
    return true;
}

void HeadlessBackend::DestroyNative(HWND hwnd) {
    std::lock_guard<std::mutex> g(lock_);
    windows_.erase(hwnd);
}

void HeadlessBackend::ShowNative(HWND hwnd, bool visible) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = windows_.find(hwnd);
    if (it != windows_.end()) it->second.visible = visible;
}

void HeadlessBackend::SetNativeTitle(HWND hwnd, const UnicodeString& title) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = windows_.find(hwnd);
    if (it != windows_.end()) it->second.params.title = title;
}

void HeadlessBackend::MoveNative(HWND hwnd, int x, int y, int width, int height) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    it->second.params.x = x;
    it->second.params.y = y;
    it->second.params.width = width;
    it->second.params.height = height;
}

void HeadlessBackend::PresentLayered(HWND hwnd, const LayeredSurface& surface) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = windows_.find(hwnd);
    if (it != windows_.end()) it->second.layered = surface;
}

bool HeadlessBackend::Get(HWND hwnd, State* out) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return false;
    if (out) *out = it->second;
    return true;
}

WindowBackend& GetWindowBackend() {
    std::lock_guard<std::mutex> g(g_backendLock);
    return *Slot();
}

std::unique_ptr<WindowBackend> SetWindowBackend(std::unique_ptr<WindowBackend> backend) {
    std::lock_guard<std::mutex> g(g_backendLock);
    if (!backend) backend = std::make_unique<HeadlessBackend>();
    std::swap(Slot(), backend);
    return backend;
}

} // namespace win
