// System-wide hot keys (RegisterHotKey → WM_HOTKEY) and media-key captures on one table of the
// keys the process holds: each (modifiers, key) is grabbed once, through the back end or the
// desktop's media-key service, and shared by the hot key and the captures that want it.
//
// Threading story: `grab` serializes taking and giving back keys and is held while the back end
// or the desktop service is called (the back end may wait for its server; the service never
// waits), also when the service's refusal comes (from its thread); `lock` guards the tables
// and is held only for lookups and updates, never across a call out. Key events come from any
// thread (the back end's reader, the service's bus thread) and take only `lock`. Handlers run
// on their capture's thread through its queue; a capture's `run` mutex is held while its
// handler runs, so its destructor waits for a running handler (a handler that ends its own
// capture holds it already: the mutex is recursive).

#include "platform/win/WinMediaKeys.h"
#include "platform/win/WindowTable.h"

#include "platform/win/Clock.h"

#include <algorithm>
#include <utility>

namespace win {

namespace {

using Key = std::pair<UINT, UINT>; // MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN, virtual key

constexpr UINT kModifiers = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

struct CaptureState {
    std::shared_ptr<ThreadQueue> queue;
    MediaKeyHandler handler;
    std::recursive_mutex run;
    bool alive = true; // guarded by `run`
};

struct HotkeyTarget {
    HWND hwnd = nullptr;
    DWORD thread = 0; // for a null window: the registering thread
    int id = 0;
    LPARAM lParam = 0;
    bool noRepeat = false;
};

struct Entry {
    std::uint32_t token = 0; // the back end's grab; 0 when it has none
    bool desktop = false;    // the desktop's service serves the key
    std::shared_ptr<WindowBackend> backend;
    std::optional<HotkeyTarget> hotkey;
    std::vector<std::shared_ptr<CaptureState>> captures;
};

struct HotkeyState {
    std::mutex grab;
    std::mutex lock;
    std::map<Key, Entry> keys;
    std::map<std::uint32_t, Key> byToken;
    std::map<std::pair<HWND, int>, Key> byId;
    std::uint32_t nextToken = 1;
    std::shared_ptr<DesktopMediaKeys> desktop; // installed
    // Guarded by `grab`: the service in use by `desktopUsers` keys, and which request of it.
    std::shared_ptr<DesktopMediaKeys> acquired;
    int desktopUsers = 0;
    std::uint64_t request = 0;
};
HotkeyState& Held() {
    static auto* s = new HotkeyState;
    return *s;
}

void DesktopKey(UINT vk);
void DesktopRefused(std::uint64_t request);

// Takes the key for a first user (grab held, lock not). False when nobody gives it.
bool TakeKey(const Key& key, Entry* out) {
    auto& s = Held();
    std::shared_ptr<DesktopMediaKeys> desktop;
    {
        std::lock_guard<std::mutex> g(s.lock);
        desktop = s.desktop;
    }
    if (key.first == 0 && DesktopServesMediaKey(key.second) && (s.acquired || desktop)) {
        if (!s.acquired) {
            const std::uint64_t request = ++s.request;
            if (desktop->Acquire([](UINT vk) { DesktopKey(vk); }, [request] { DesktopRefused(request); }))
                s.acquired = desktop;
        }
        if (s.acquired) {
            ++s.desktopUsers;
            out->token = 0;
            out->desktop = true;
            return true;
        }
    }
    std::uint32_t token;
    {
        std::lock_guard<std::mutex> g(s.lock);
        token = s.nextToken++;
    }
    auto backend = GetWindowBackend();
    if (!backend->GrabHotkey(token, key.first, key.second)) return false;
    out->token = token;
    out->backend = std::move(backend);
    return true;
}

// Gives the key back when its last user left (grab held, lock not).
void GiveBack(const Entry& e) {
    auto& s = Held();
    if (e.token) {
        e.backend->UngrabHotkey(e.token);
        return;
    }
    if (e.desktop && --s.desktopUsers == 0 && s.acquired) {
        s.acquired->Release();
        s.acquired.reset();
    }
}

// Removes what `drop` says from the key's entry and gives the key back when nobody uses it any
// more (grab held).
void Drop(const Key& key, const std::function<void(Entry&)>& drop) {
    auto& s = Held();
    std::optional<Entry> gone;
    {
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.keys.find(key);
        if (it == s.keys.end()) return;
        drop(it->second);
        if (it->second.hotkey || !it->second.captures.empty()) return;
        gone = std::move(it->second);
        if (gone->token) s.byToken.erase(gone->token);
        s.keys.erase(it);
    }
    GiveBack(*gone);
}

void PostHotkey(const HotkeyTarget& t) {
    if (t.hwnd)
        PostMessageW(t.hwnd, WM_HOTKEY, WPARAM(t.id), t.lParam);
    else
        PostThreadMessageW(t.thread, WM_HOTKEY, WPARAM(t.id), t.lParam);
}

// Offers the key to the captures from `index` on, each on its own thread, then to the hot key.
void Deliver(std::shared_ptr<std::vector<std::shared_ptr<CaptureState>>> chain, std::size_t index,
             MediaKeyEvent e, std::optional<HotkeyTarget> hotkey) {
    if (index == chain->size()) {
        if (hotkey && !e.released && !(e.repeat && hotkey->noRepeat)) PostHotkey(*hotkey);
        return;
    }
    auto c = (*chain)[index];
    auto step = [chain, index, e, hotkey, c] {
        bool swallowed = false;
        {
            std::lock_guard<std::recursive_mutex> g(c->run);
            if (c->alive && c->handler) swallowed = c->handler(e);
        }
        if (!swallowed) Deliver(chain, index + 1, e, hotkey);
    };
    if (!QueueTask(c->queue, step)) Deliver(chain, index + 1, e, hotkey); // that thread ended
}

void Dispatch(const Key& key, MediaKeyEvent e) {
    auto& s = Held();
    auto chain = std::make_shared<std::vector<std::shared_ptr<CaptureState>>>();
    std::optional<HotkeyTarget> hotkey;
    {
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.keys.find(key);
        if (it == s.keys.end()) return;
        *chain = it->second.captures;
        hotkey = it->second.hotkey;
    }
    e.vk = key.second;
    Deliver(std::move(chain), 0, e, hotkey);
}

// The desktop turned down its keys (or went): the back end grabs the keys it was to serve; a
// key nobody gives stays registered, silent.
void DesktopRefused(std::uint64_t request) {
    auto& s = Held();
    std::lock_guard<std::mutex> grab(s.grab);
    if (request != s.request || !s.acquired) return;
    s.acquired.reset();
    s.desktopUsers = 0;
    std::vector<Key> keys;
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (auto& [key, e] : s.keys)
            if (e.desktop) keys.push_back(key);
    }
    auto backend = GetWindowBackend();
    for (const Key& key : keys) {
        std::uint32_t token;
        {
            std::lock_guard<std::mutex> g(s.lock);
            token = s.nextToken++;
        }
        const bool grabbed = backend->GrabHotkey(token, key.first, key.second);
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.keys.find(key);
        if (it == s.keys.end()) continue;
        it->second.desktop = false;
        if (!grabbed) continue;
        it->second.token = token;
        it->second.backend = backend;
        s.byToken[token] = key;
    }
}

// The desktop's service reports presses only: each comes as a press and a release.
void DesktopKey(UINT vk) {
    MediaKeyEvent e;
    e.time = DWORD(GetClock().NowMs());
    Dispatch({0, vk}, e);
    e.released = true;
    Dispatch({0, vk}, e);
}

class Capture final : public MediaKeyCapture {
public:
    Capture(std::shared_ptr<CaptureState> state, std::vector<UINT> keys)
        : state_(std::move(state)), keys_(std::move(keys)) {}
    ~Capture() override {
        {
            std::lock_guard<std::mutex> g(Held().grab);
            for (UINT vk : keys_)
                Drop({0, vk}, [&](Entry& e) { std::erase(e.captures, state_); });
        }
        std::lock_guard<std::recursive_mutex> g(state_->run);
        state_->alive = false;
        state_->handler = nullptr;
    }
    std::vector<UINT> Keys() const override { return keys_; }

private:
    std::shared_ptr<CaptureState> state_;
    std::vector<UINT> keys_;
};

} // namespace

void DispatchHotkeyEvent(const HotkeyEvent& e) {
    Key key;
    {
        std::lock_guard<std::mutex> g(Held().lock);
        auto it = Held().byToken.find(e.token);
        if (it == Held().byToken.end()) return;
        key = it->second;
    }
    MediaKeyEvent m;
    m.released = e.released;
    m.repeat = e.repeat;
    m.modifiers = e.modifiers;
    m.time = e.time;
    Dispatch(key, m);
}

void ForgetWindowHotkeys(HWND hwnd) {
    auto& s = Held();
    std::lock_guard<std::mutex> grab(s.grab);
    std::vector<std::pair<std::pair<HWND, int>, Key>> mine;
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (auto& [id, key] : s.byId)
            if (id.first == hwnd) mine.emplace_back(id, key);
        for (auto& [id, key] : mine)
            s.byId.erase(id);
    }
    for (auto& [id, key] : mine)
        Drop(key, [](Entry& e) { e.hotkey.reset(); });
}

bool DesktopServesMediaKey(UINT vk) {
    return vk == VK_MEDIA_NEXT_TRACK || vk == VK_MEDIA_PREV_TRACK || vk == VK_MEDIA_STOP ||
           vk == VK_MEDIA_PLAY_PAUSE;
}

bool DesktopMediaKeysInstalled() {
    std::lock_guard<std::mutex> g(Held().lock);
    return Held().desktop != nullptr;
}

bool RawInputAvailable() {
    return GetWindowBackend()->HasRawInput();
}

void SetDesktopMediaKeys(std::shared_ptr<DesktopMediaKeys> source) {
    std::shared_ptr<DesktopMediaKeys> old; // may end here: its destructor calls out, so unlocked
    std::lock_guard<std::mutex> g(Held().lock);
    old = std::exchange(Held().desktop, std::move(source));
}

std::unique_ptr<MediaKeyCapture> CaptureMediaKeys(const std::vector<UINT>& keys, MediaKeyHandler handler) {
    auto& s = Held();
    auto state = std::make_shared<CaptureState>();
    state->queue = CurrentQueue();
    state->handler = std::move(handler);
    std::vector<UINT> got;
    std::lock_guard<std::mutex> grab(s.grab);
    for (UINT vk : keys) {
        if (vk < kFirstMediaKey || vk > kLastMediaKey || std::find(got.begin(), got.end(), vk) != got.end())
            continue;
        const Key key{0, vk};
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (auto it = s.keys.find(key); it != s.keys.end()) {
                it->second.captures.push_back(state);
                got.push_back(vk);
                continue;
            }
        }
        Entry e;
        if (!TakeKey(key, &e)) continue;
        e.captures.push_back(state);
        std::lock_guard<std::mutex> g(s.lock);
        if (e.token) s.byToken[e.token] = key;
        s.keys.emplace(key, std::move(e));
        got.push_back(vk);
    }
    if (got.empty()) return nullptr;
    return std::make_unique<Capture>(std::move(state), std::move(got));
}

} // namespace win

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
    if (hwnd) {
        auto w = win::Need(hwnd);
        if (!w) return 0;
        if (!win::IsOwnThread(*w)) return SetLastError(ERROR_WINDOW_OF_OTHER_THREAD), 0;
    }
    if (vk == 0 || vk > 0xFE) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    auto& s = win::Held();
    const win::Key key{modifiers & win::kModifiers, vk};
    win::HotkeyTarget t;
    t.hwnd = hwnd;
    t.thread = GetCurrentThreadId();
    t.id = id;
    t.lParam = MAKELPARAM(WORD(key.first), WORD(vk));
    t.noRepeat = (modifiers & MOD_NOREPEAT) != 0;
    std::lock_guard<std::mutex> grab(s.grab);
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (s.byId.count({hwnd, id})) return SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED), 0;
        if (auto it = s.keys.find(key); it != s.keys.end()) {
            // A capture shares the key; another hot key on it is refused, as another program's is.
            if (it->second.hotkey) return SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED), 0;
            it->second.hotkey = t;
            s.byId[{hwnd, id}] = key;
            return 1;
        }
    }
    win::Entry e;
    if (!win::TakeKey(key, &e)) return SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED), 0;
    e.hotkey = t;
    std::lock_guard<std::mutex> g(s.lock);
    if (e.token) s.byToken[e.token] = key;
    s.keys.emplace(key, std::move(e));
    s.byId[{hwnd, id}] = key;
    return 1;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
    auto& s = win::Held();
    std::lock_guard<std::mutex> grab(s.grab);
    win::Key key;
    {
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.byId.find({hwnd, id});
        if (it == s.byId.end()) return SetLastError(ERROR_HOTKEY_NOT_REGISTERED), 0;
        key = it->second;
        s.byId.erase(it);
    }
    win::Drop(key, [](win::Entry& e) { e.hotkey.reset(); });
    return 1;
}
