// The headless back end (everything as state, input and desktop changes scripted by tests) and
// the installed back end's slot. Threading story: see WindowBackend.h.

#include "platform/win/WindowBackend.h"

#include "platform/win/Clock.h"
#include "platform/win/WindowTable.h"

#include <algorithm>

namespace win {

namespace {
// Guards only which back end sits in the slot. Each HeadlessBackend protects its own state with
// its own lock_, so this one is held just long enough to copy or swap the shared_ptr.
std::mutex g_backendLock;
// Callers hold g_backendLock, because the reference returned is to the shared slot itself. The
// first call fills it with a headless back end already attached to CoreEvents(). The pointer is
// allocated and not deleted, so no static destructor tears the back end down at exit while other
// code may still use it.
std::shared_ptr<WindowBackend>& Slot() {
    static auto* slot = new std::shared_ptr<WindowBackend>([] {
        auto b = std::make_shared<HeadlessBackend>();
        b->Attach(CoreEvents());
        return b;
    }());
    return *slot;
}

// Runs f on the window's record, or does nothing if hwnd has none, so setters called before
// EnsureNative or after DestroyNative are ignored. The caller must hold lock_, since f writes
// straight into the map entry.
template <class F> void Update(std::map<HWND, HeadlessBackend::State>& m, HWND hwnd, F&& f) {
    auto it = m.find(hwnd);
    if (it != m.end()) f(it->second);
}

} // namespace

// Lets mouse buttons share the keys_ map with keyboard keys: InjectButton stores under this code
// and KeyPressed reads it back. A value outside the five buttons gives 0.
UINT ButtonVk(MouseButton b) {
    switch (b) {
    case MouseButton::Left:
        return VK_LBUTTON;
    case MouseButton::Right:
        return VK_RBUTTON;
    case MouseButton::Middle:
        return VK_MBUTTON;
    case MouseButton::X1:
        return VK_XBUTTON1;
    case MouseButton::X2:
        return VK_XBUTTON2;
    default:
        return 0;
    }
}

// Starts with one primary monitor whose work area is 40 pixels shorter than its bounds (1080 -
// 1040), so code that mixes up the two rectangles gets visibly different results.
HeadlessBackend::HeadlessBackend() {
    MonitorDesc m;
    m.bounds = RECT{0, 0, 1920, 1080};
    m.work = RECT{0, 0, 1920, 1040};
    m.primary = true;
    m.name = u"\\\\.\\DISPLAY1";
    monitors_.push_back(m);
}

// Calling this again for a known hwnd starts over: the State is replaced, which drops pixels,
// present count, visibility and the rest, and the window moves to the top of the stack.
bool HeadlessBackend::EnsureNative(HWND hwnd, const NativeWindowParams& params) {
    std::lock_guard<std::mutex> g(lock_);
    auto& s = windows_[hwnd];
    s = State{};
    s.params = params;
    // Erasing first keeps each hwnd in stacking_ at most once. The front of the vector is the top
    // of the stack.
    std::erase(stacking_, hwnd);
    stacking_.insert(stacking_.begin(), hwnd);
    return true;
}

void HeadlessBackend::DestroyNative(HWND hwnd) {
    std::lock_guard<std::mutex> g(lock_);
    windows_.erase(hwnd);
    std::erase(stacking_, hwnd);
    // A grab must not outlive its window, so Grabbed reports null once the holder is destroyed.
    if (pointerGrab_ == hwnd) pointerGrab_ = nullptr;
    if (keyboardGrab_ == hwnd) keyboardGrab_ = nullptr;
}

void HeadlessBackend::Reparent(HWND hwnd, std::uintptr_t foreignParent) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) { s.foreignParent = foreignParent; });
}

// Overwrites the creation parameters in place, so a later Get shows the current style and owner,
// not those passed to EnsureNative.
void HeadlessBackend::SetStyle(HWND hwnd, DWORD style, DWORD exStyle, UINT classStyle, HWND owner) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) {
        s.params.style = style;
        s.params.exStyle = exStyle;
        s.params.classStyle = classStyle;
        s.params.owner = owner;
    });
}

void HeadlessBackend::SetRole(HWND hwnd, WindowRole role) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) { s.role = role; });
}

void HeadlessBackend::SetTitle(HWND hwnd, const UnicodeString& title) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) { s.params.title = title; });
}

void HeadlessBackend::Show(HWND hwnd, NativeShow cmd) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) {
        s.lastShow = cmd;
        // Every command except Hide counts as visible; lastShow keeps the exact command for
        // callers that need to tell them apart.
        s.visible = cmd != NativeShow::Hide;
    });
}

// Stores the rectangle as position plus size: {10, 20, 110, 70} becomes x 10, y 20, width 100,
// height 50. Then it restacks the window unless place is Keep, in which case both the last
// recorded place and the stacking order stay as they were.
void HeadlessBackend::Configure(HWND hwnd, const RECT& r, const StackPlace& place) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) {
        s.params.x = r.left;
        s.params.y = r.top;
        s.params.width = r.right - r.left;
        s.params.height = r.bottom - r.top;
        if (place.kind != StackPlace::Keep) s.place = place;
    });
    // Update skips unknown windows by itself, but the stacking code below does not, so without the
    // count check an hwnd with no record would enter stacking_.
    if (place.kind == StackPlace::Keep || !windows_.count(hwnd)) return;
    // The window is taken out before the insertion point is looked up, because erasing from a
    // vector invalidates iterators at and after the removed element.
    std::erase(stacking_, hwnd);
    auto at = stacking_.begin();
    if (place.kind == StackPlace::Bottom) {
        at = stacking_.end();
    } else if (place.kind == StackPlace::Below) {
        at = std::find(stacking_.begin(), stacking_.end(), place.sibling);
        // Below means one slot after the sibling: with A, B, C from top to bottom, placing C below
        // A first leaves A, B and then gives A, C, B. If the sibling is not in the stack, the
        // window goes to the top.
        at = at == stacking_.end() ? stacking_.begin() : at + 1;
    }
    stacking_.insert(at, hwnd);
}

void HeadlessBackend::SetModal(HWND hwnd, bool modal) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) { s.modal = modal; });
}

void HeadlessBackend::SetStrut(HWND hwnd, const RECT& reserved) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) { s.strut = reserved; });
}

// Keeps a tightly packed copy of the window's pixels and refreshes only the dirty rectangles, so
// an area that changed but was not listed as dirty keeps its old content here.
void HeadlessBackend::Present(HWND hwnd, const PixelView& v, const std::vector<RECT>& dirty) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) {
        // A size change discards the old picture and starts from zeros; only what dirty covers is
        // then filled in. At an unchanged size, pixels from earlier presents survive.
        if (s.pixelsWidth != v.width || s.pixelsHeight != v.height) {
            s.pixelsWidth = v.width;
            s.pixelsHeight = v.height;
            s.pixels.assign(std::size_t(v.width) * std::size_t(std::max(0, v.height)), 0);
        }
        s.picture = State::Picture::Buffer;
        s.lastCopiedBytes = 0;
        for (const RECT& d : dirty) {
            // Clips the rectangle to the view so neither buffer is indexed out of range. Source
            // rows advance by v.stride and destination rows by v.width, as the copy has no row
            // padding.
            const int l = std::max(0, int(d.left)), t = std::max(0, int(d.top));
            const int r = std::min(v.width, int(d.right)), b = std::min(v.height, int(d.bottom));
            for (int y = t; y < b; ++y)
                std::copy_n(v.pixels + std::size_t(y) * v.stride + l, std::max(0, r - l),
                            s.pixels.data() + std::size_t(y) * v.width + l);
            // Counts four bytes per pixel after clipping: {10, 10, 30, 20} inside a larger view
            // adds 20 * 10 * 4 = 800. Overlapping rectangles are counted once each, and empty ones
            // add nothing.
            if (r > l && b > t) s.lastCopiedBytes += std::size_t(r - l) * std::size_t(b - t) * 4;
        }
        ++s.presents;
    });
}

// Takes the whole surface along with a new position and size, so lastCopiedBytes is always the
// full surface here. UpdateLayered is the incremental counterpart.
void HeadlessBackend::PresentLayered(HWND hwnd, POINT at, const LayeredSurface& surface) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) {
        s.params.x = at.x;
        s.params.y = at.y;
        s.params.width = surface.width;
        s.params.height = surface.height;
        s.layered = surface;
        s.picture = State::Picture::Layered;
        s.lastCopiedBytes = surface.pixels.size() * 4;
        ++s.presents;
    });
}

void HeadlessBackend::UpdateLayered(HWND hwnd, POINT at, const LayeredSurface& surface,
                                    const std::vector<RECT>& dirty) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) {
        s.params.x = at.x;
        s.params.y = at.y;
        s.params.width = surface.width;
        s.params.height = surface.height;
        s.picture = State::Picture::Layered;
        // Counted before the early return below, so a full copy and a partial one each add one
        // present.
        ++s.presents;
        // Dirty rectangles only make sense against a stored surface of the same shape. If the
        // dimensions or pixel count differ, the whole surface is copied and dirty is ignored; the
        // return leaves only the lambda.
        if (s.layered.width != surface.width || s.layered.height != surface.height ||
            s.layered.pixels.size() != surface.pixels.size()) {
            s.layered = surface;
            s.lastCopiedBytes = surface.pixels.size() * 4;
            return;
        }
        // These apply to the whole surface and are refreshed even when dirty is empty, so a pure
        // alpha change costs zero copied bytes.
        s.layered.alpha = surface.alpha;
        s.layered.colorKey = surface.colorKey;
        s.layered.perPixelAlpha = surface.perPixelAlpha;
        s.lastCopiedBytes = 0;
        for (const RECT& d : dirty) {
            const int l = std::max(0, int(d.left)), t = std::max(0, int(d.top));
            const int r = std::min(surface.width, int(d.right)), b = std::min(surface.height, int(d.bottom));
            if (r <= l || b <= t) continue;
            for (int y = t; y < b; ++y)
                std::copy_n(surface.pixels.data() + std::size_t(y) * surface.width + l, r - l,
                            s.layered.pixels.data() + std::size_t(y) * surface.width + l);
            s.lastCopiedBytes += std::size_t(r - l) * std::size_t(b - t) * 4;
        }
    });
}

// Stored apart from the alpha and colour key inside s.layered, which only the layered present
// calls set; neither pair overwrites the other.
void HeadlessBackend::SetOpacity(HWND hwnd, std::uint8_t alpha, std::optional<std::uint32_t> colorKey) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) {
        s.opacity = alpha;
        s.colorKey = colorKey;
    });
}

void HeadlessBackend::SetShape(HWND hwnd, const WindowShape& bounding, const WindowShape& input) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) {
        s.bounding = bounding;
        s.input = input;
    });
}

void HeadlessBackend::SetCursor(HWND hwnd, const CursorImage& cursor) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) { s.cursor = cursor; });
}

// The latest caller takes the grab from any earlier holder, and the request is always granted. The
// hwnd is not checked against windows_.
bool HeadlessBackend::Grab(HWND hwnd, GrabKind kind) {
    std::lock_guard<std::mutex> g(lock_);
    (kind == GrabKind::Pointer ? pointerGrab_ : keyboardGrab_) = hwnd;
    return true;
}

void HeadlessBackend::Ungrab(GrabKind kind) {
    std::lock_guard<std::mutex> g(lock_);
    (kind == GrabKind::Pointer ? pointerGrab_ : keyboardGrab_) = nullptr;
}

void HeadlessBackend::Activate(HWND hwnd, DWORD) {
    std::lock_guard<std::mutex> g(lock_);
    activated_ = hwnd;
}

void HeadlessBackend::BeginMoveResize(HWND hwnd, MoveResize how, POINT) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) { s.moveResize = how; });
}

// Moves the recorded pointer silently. InjectMouseMove is the one that also sends an input event.
void HeadlessBackend::SetPointerPosition(POINT screen) {
    std::lock_guard<std::mutex> g(lock_);
    pointer_ = screen;
}

std::vector<MonitorDesc> HeadlessBackend::Monitors() const {
    std::lock_guard<std::mutex> g(lock_);
    return monitors_;
}

DesktopSettings HeadlessBackend::Settings() const {
    std::lock_guard<std::mutex> g(lock_);
    return settings_;
}

POINT HeadlessBackend::PointerPosition() const {
    std::lock_guard<std::mutex> g(lock_);
    return pointer_;
}

// Covers mouse buttons as well as keys, since both kinds of injection write to keys_. A code that
// was never injected reads as not pressed, and find avoids adding an entry for it.
bool HeadlessBackend::KeyPressed(UINT vk) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = keys_.find(vk);
    return it != keys_.end() && it->second;
}

// Each selection has one owner and the newest claim replaces the previous one. The list of strings
// is not kept.
bool HeadlessBackend::OwnSelection(SelectionKind which, HWND owner, const std::vector<UnicodeString>&) {
    std::lock_guard<std::mutex> g(lock_);
    selectionOwners_[which] = owner;
    return true;
}

void HeadlessBackend::ReleaseSelection(SelectionKind which) {
    std::lock_guard<std::mutex> g(lock_);
    selectionOwners_.erase(which);
}

void HeadlessBackend::SetDropTarget(HWND hwnd, bool accepts) {
    std::lock_guard<std::mutex> g(lock_);
    Update(windows_, hwnd, [&](State& s) { s.dropTarget = accepts; });
}

// Refuses a combination that is marked as held elsewhere or already grabbed under any token, the
// same token included. A token granted a different combination drops its former one, since
// hotkeys_ holds one pair per token.
bool HeadlessBackend::GrabHotkey(std::uint32_t token, UINT modifiers, UINT vk) {
    std::lock_guard<std::mutex> g(lock_);
    // Counted before the checks, so HotkeyGrabCalls includes refused attempts.
    ++hotkeyGrabCalls_;
    const std::pair<UINT, UINT> key{modifiers, vk};
    if (std::find(heldElsewhere_.begin(), heldElsewhere_.end(), key) != heldElsewhere_.end()) return false;
    for (auto& [t, k] : hotkeys_)
        if (k == key) return false;
    hotkeys_[token] = key;
    return true;
}

void HeadlessBackend::UngrabHotkey(std::uint32_t token) {
    std::lock_guard<std::mutex> g(lock_);
    hotkeys_.erase(token);
}

// Hands out a copy taken under the lock, so the caller can inspect it while other threads go on
// changing the window. Passing null for out just asks whether the window exists.
bool HeadlessBackend::Get(HWND hwnd, State* out) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return false;
    if (out) *out = it->second;
    return true;
}

// Reads the one figure without copying the whole State, pixel buffers included, as Get would. An
// unknown window gives 0, the same as a present that copied nothing.
std::size_t HeadlessBackend::LastCopiedBytes(HWND hwnd) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? 0 : it->second.lastCopiedBytes;
}

std::size_t HeadlessBackend::NativeCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return windows_.size();
}

HWND HeadlessBackend::Grabbed(GrabKind kind) const {
    std::lock_guard<std::mutex> g(lock_);
    return kind == GrabKind::Pointer ? pointerGrab_ : keyboardGrab_;
}

// The hwnd last passed to Activate, whether or not a record exists for it.
HWND HeadlessBackend::LastActivated() const {
    std::lock_guard<std::mutex> g(lock_);
    return activated_;
}

// The new list is stored first and the event sent after the inner block releases lock_. A handler
// that calls Monitors() therefore sees the new list; were the lock still held, it would deadlock,
// as std::mutex is not recursive. The other setters and injectors that send events keep to the
// same order.
void HeadlessBackend::SetMonitors(std::vector<MonitorDesc> monitors) {
    {
        std::lock_guard<std::mutex> g(lock_);
        monitors_ = std::move(monitors);
    }
    if (auto* e = Events()) e->MonitorsChanged();
}

void HeadlessBackend::SetSettings(const DesktopSettings& settings) {
    {
        std::lock_guard<std::mutex> g(lock_);
        settings_ = settings;
    }
    if (auto* e = Events()) e->SettingsChanged();
}

// Affects later GrabHotkey calls only; a grab already granted for the same combination stays in
// place.
void HeadlessBackend::HoldHotkeyElsewhere(UINT modifiers, UINT vk) {
    std::lock_guard<std::mutex> g(lock_);
    heldElsewhere_.emplace_back(modifiers, vk);
}

// Looks only at grabs granted through this back end, so a combination marked by
// HoldHotkeyElsewhere is not reported.
bool HeadlessBackend::HotkeyGrabbed(UINT modifiers, UINT vk) const {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& [t, k] : hotkeys_)
        if (k == std::pair{modifiers, vk}) return true;
    return false;
}

std::size_t HeadlessBackend::HotkeyGrabCalls() const {
    std::lock_guard<std::mutex> g(lock_);
    return hotkeyGrabCalls_;
}

// Fills the fields common to the input events. It reads pointer_ without locking, so the caller
// must already hold lock_; taking it here would deadlock. The time is cut to 32 bits, so a
// millisecond count wraps after about 49.7 days.
InputEvent HeadlessBackend::Stamp(InputKind kind) const {
    InputEvent e;
    e.kind = kind;
    e.screen = pointer_;
    e.time = DWORD(GetClock().NowMs());
    return e;
}

void HeadlessBackend::InjectMouseMove(POINT screen) {
    InputEvent e;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Must come before Stamp, which copies pointer_ into the event; otherwise the event would
        // carry the previous position.
        pointer_ = screen;
        e = Stamp(InputKind::MouseMove);
    }
    if (auto* ev = Events()) ev->Input(e);
}

void HeadlessBackend::InjectButton(MouseButton button, bool down) {
    InputEvent e;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Updated before the event goes out, so a handler asking KeyPressed gets the state after
        // this press or release.
        keys_[ButtonVk(button)] = down;
        e = Stamp(down ? InputKind::ButtonDown : InputKind::ButtonUp);
        e.button = button;
    }
    if (auto* ev = Events()) ev->Input(e);
}

void HeadlessBackend::InjectWheel(int delta, bool horizontal) {
    InputEvent e;
    {
        std::lock_guard<std::mutex> g(lock_);
        e = Stamp(horizontal ? InputKind::HWheel : InputKind::Wheel);
        e.wheelDelta = delta;
    }
    if (auto* ev = Events()) ev->Input(e);
}

void HeadlessBackend::InjectKey(UINT vk, bool down, char32_t text, bool dead, UINT scanCode, HWND at) {
    InputEvent e;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Read before the new state overwrites it, because repeat depends on it: down, down, up
        // gives repeat false, true, false. A key seen for the first time counts as up.
        const bool wasDown = keys_[vk];
        keys_[vk] = down;
        e = Stamp(down ? InputKind::KeyDown : InputKind::KeyUp);
        e.vk = vk;
        e.hwnd = at;
        e.scanCode = scanCode;
        e.repeat = down && wasDown;
        e.text = text;
        e.dead = dead;
    }
    if (auto* ev = Events()) ev->Input(e);
}

void HeadlessBackend::InjectPointerLeft() {
    InputEvent e;
    {
        std::lock_guard<std::mutex> g(lock_);
        e = Stamp(InputKind::PointerLeft);
    }
    if (auto* ev = Events()) ev->Input(e);
}

// Plays a move or resize coming from the desktop: the recorded geometry changes first, then
// Configured is sent. Unlike Configure, it leaves the stacking order and the recorded place alone.
// The event goes out even if hwnd has no record.
void HeadlessBackend::InjectConfigured(HWND hwnd, const RECT& r) {
    {
        std::lock_guard<std::mutex> g(lock_);
        Update(windows_, hwnd, [&](State& s) {
            s.params.x = r.left;
            s.params.y = r.top;
            s.params.width = r.right - r.left;
            s.params.height = r.bottom - r.top;
        });
    }
    if (auto* ev = Events()) ev->Configured(hwnd, r);
}

// Only sends the notification; the window's State, including visible, is not touched.
void HeadlessBackend::InjectState(HWND hwnd, NativeState state) {
    if (auto* ev = Events()) ev->State(hwnd, state);
}

void HeadlessBackend::InjectMoveSize(HWND hwnd, bool begin, MoveResize how) {
    if (auto* ev = Events()) ev->MoveSize(hwnd, begin, how);
}

void HeadlessBackend::InjectClose(HWND hwnd) {
    if (auto* ev = Events()) ev->CloseRequested(hwnd);
}

void HeadlessBackend::InjectFocus(HWND hwnd, bool gained) {
    if (auto* ev = Events()) ev->Focus(hwnd, gained, DWORD(GetClock().NowMs()));
}

// Maps the combination back to the token it was grabbed with and stays silent if nobody grabbed
// it. Because 0 marks "not found", a grab made with token 0 is never reported, so tokens need to
// be nonzero.
void HeadlessBackend::InjectHotkey(UINT modifiers, UINT vk, bool released, bool repeat) {
    std::uint32_t token = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& [t, k] : hotkeys_)
            if (k == std::pair{modifiers, vk}) token = t;
    }
    if (!token) return;
    HotkeyEvent e;
    e.token = token;
    e.released = released;
    e.repeat = repeat;
    e.modifiers = modifiers;
    e.time = DWORD(GetClock().NowMs());
    if (auto* ev = Events()) ev->Hotkey(e);
}

void HeadlessBackend::InjectExposed(HWND hwnd, const RECT& area) {
    if (auto* ev = Events()) ev->Exposed(hwnd, area);
}

void HeadlessBackend::InjectSelection(const SelectionEvent& e) {
    if (auto* ev = Events()) ev->Selection(e);
}

void HeadlessBackend::InjectDnd(const DndEvent& e) {
    if (auto* ev = Events()) ev->Dnd(e);
}

// Returns a shared copy, so the caller's back end stays alive even if SetWindowBackend replaces it
// meanwhile.
std::shared_ptr<WindowBackend> GetWindowBackend() {
    std::lock_guard<std::mutex> g(g_backendLock);
    return Slot();
}

// Installs a back end and returns the previous one, so the caller can put it back later. Null
// installs a fresh headless back end, which keeps the slot from ever being empty.
std::shared_ptr<WindowBackend> SetWindowBackend(std::shared_ptr<WindowBackend> backend) {
    if (!backend) backend = std::make_shared<HeadlessBackend>();
    // Attached before it is published, so a thread that fetches it from the slot does not find it
    // without its event sink.
    backend->Attach(CoreEvents());
    std::shared_ptr<WindowBackend> old;
    {
        std::lock_guard<std::mutex> g(g_backendLock);
        old = std::exchange(Slot(), std::move(backend));
    }
    // A new desktop: monitor handles from before name nothing now, windows hear of the change.
    CoreEvents()->MonitorsChanged();
    return old;
}

// Null when the installed back end is of another type, so callers must check before scripting it.
std::shared_ptr<HeadlessBackend> GetHeadlessBackend() {
    return std::dynamic_pointer_cast<HeadlessBackend>(GetWindowBackend());
}

} // namespace win

namespace win {

// Succeeds exactly when SetRawInputAvailable last allowed it. A failed start also clears an
// earlier started state.
bool HeadlessBackend::StartRawInput() {
    std::lock_guard<std::mutex> g(lock_);
    rawStarted_ = rawAvailable_;
    return rawStarted_;
}

void HeadlessBackend::StopRawInput() {
    std::lock_guard<std::mutex> g(lock_);
    rawStarted_ = false;
}

// Replaces the whole set of foreign windows at once and sends no event; readers see the change on
// their next query.
void HeadlessBackend::SetForeignWindows(std::map<std::uint32_t, ForeignWindowDesc> windows,
                                        std::uint32_t active) {
    std::lock_guard<std::mutex> g(lock_);
    foreign_ = std::move(windows);
    foreignActive_ = active;
}

std::uint32_t HeadlessBackend::ForeignActiveWindow() {
    std::lock_guard<std::mutex> g(lock_);
    // An active id that is not in the map is reported as 0, so a nonzero result can be looked up
    // with ForeignWindow as long as the set has not been replaced in between.
    return foreign_.count(foreignActive_) ? foreignActive_ : 0;
}

bool HeadlessBackend::ForeignWindow(std::uint32_t id, ForeignWindowDesc* out) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = foreign_.find(id);
    if (it == foreign_.end()) return false;
    if (out) *out = it->second;
    return true;
}

bool HeadlessBackend::HasRawInput() const {
    std::lock_guard<std::mutex> g(lock_);
    return rawAvailable_;
}

// Decides the outcome of the next StartRawInput; raw input that is already running keeps running.
void HeadlessBackend::SetRawInputAvailable(bool available) {
    std::lock_guard<std::mutex> g(lock_);
    rawAvailable_ = available;
}

bool HeadlessBackend::RawInputStarted() const {
    std::lock_guard<std::mutex> g(lock_);
    return rawStarted_;
}

// Dropped unless raw input was started. It leaves keys_ alone, so KeyPressed does not change and a
// test wanting both effects must call InjectKey too. RawInputStarted takes and releases lock_
// itself, so the lock must not be held here.
void HeadlessBackend::InjectRawKey(UINT vk, bool down) {
    if (!RawInputStarted() || !Events()) return;
    RawInputEvent e;
    e.kind = down ? RawInputEvent::KeyDown : RawInputEvent::KeyUp;
    e.vk = vk;
    e.time = DWORD(GetClock().NowMs());
    Events()->Raw(e);
}

// Carries a button number with no up or down state, and follows the same started check as
// InjectRawKey.
void HeadlessBackend::InjectRawButton(int button) {
    if (!RawInputStarted() || !Events()) return;
    RawInputEvent e;
    e.kind = RawInputEvent::Button;
    e.button = button;
    e.time = DWORD(GetClock().NowMs());
    Events()->Raw(e);
}

} // namespace win
