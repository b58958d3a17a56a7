// The icon table of the notification area: which host holds which icon.

#include "platform/win/WinTray.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace win {
namespace {

// A registered host and its place in the asking order: the list is kept sorted by rank, lowest
// first, so TrayAdd offers an icon to the lowest rank before the others.
struct Ranked {
    std::shared_ptr<TrayHost> host;
    int rank;
};

// Records which host accepted an icon, keyed by window and id together. Later calls for that icon
// go straight to this host and ignore the ranks.
struct Placed {
    HWND hwnd;
    UINT id;
    std::shared_ptr<TrayHost> host;
};

struct TrayState {
    std::mutex lock;
    std::vector<Ranked> hosts;
    std::vector<Placed> icons;
    std::shared_ptr<DesktopNotifier> notifier;
    std::shared_ptr<TaskbarProgressSink> progress;
};

// The state is created on first use and never deleted, so no static destructor can take it from a
// thread still running at exit.
TrayState& Trays() {
    static auto* s = new TrayState; // reached from host threads until the process ends
    return *s;
}

// Takes the non-recursive lock itself, so a caller must not hold it. The returned copy keeps the
// host alive once the lock is released, even if RemoveTrayHost drops it meanwhile.
std::shared_ptr<TrayHost> HolderOf(HWND hwnd, UINT id) {
    std::lock_guard<std::mutex> g(Trays().lock);
    for (auto& p : Trays().icons)
        if (p.hwnd == hwnd && p.id == id) return p.host;
    return nullptr;
}

} // namespace

void AddTrayHost(std::shared_ptr<TrayHost> host, int rank) {
    if (!host) return;
    std::lock_guard<std::mutex> g(Trays().lock);
    auto& h = Trays().hosts;
    h.push_back({std::move(host), rank});
    // The stable sort keeps registration order among equal ranks: a host added with rank 1 after
    // two of rank 5 moves to the front, and the two keep their order.
    std::stable_sort(h.begin(), h.end(), [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
}

void RemoveTrayHost(const std::shared_ptr<TrayHost>& host) {
    std::vector<Ranked> dropped; // released unlocked, like the notifier below
    std::lock_guard<std::mutex> g(Trays().lock);
    auto& h = Trays().hosts;
    for (auto& r : h)
        if (r.host == host) dropped.push_back(r);
    h.erase(std::remove_if(h.begin(), h.end(), [&](const Ranked& r) { return r.host == host; }), h.end());
    auto& i = Trays().icons;
    // The host's icons are only forgotten, not offered to another host; TrayModify then returns
    // false for them until they are added again.
    i.erase(std::remove_if(i.begin(), i.end(), [&](const Placed& p) { return p.host == host; }), i.end());
}

// The replaced objects go after the lock is given back: their destructors wait for their bus
// threads, which may be reporting into this table.
void SetDesktopNotifier(std::shared_ptr<DesktopNotifier> notifier) {
    std::unique_lock<std::mutex> g(Trays().lock);
    // The parameter now holds the previous notifier and releases it after the unlock. Passing null
    // uninstalls.
    std::swap(Trays().notifier, notifier);
    g.unlock();
}

std::shared_ptr<DesktopNotifier> InstalledDesktopNotifier() {
    std::lock_guard<std::mutex> g(Trays().lock);
    return Trays().notifier;
}

void SetTaskbarProgressSink(std::shared_ptr<TaskbarProgressSink> sink) {
    std::unique_lock<std::mutex> g(Trays().lock);
    std::swap(Trays().progress, sink);
    g.unlock();
}

std::shared_ptr<TaskbarProgressSink> InstalledTaskbarProgressSink() {
    std::lock_guard<std::mutex> g(Trays().lock);
    return Trays().progress;
}

bool TrayAdd(const TrayIconData& icon) {
    if (HolderOf(icon.hwnd, icon.id)) return false;
    std::vector<Ranked> hosts;
    {
        std::lock_guard<std::mutex> g(Trays().lock);
        hosts = Trays().hosts;
    }
    // Hosts are asked without the lock: they talk to the desktop.
    for (auto& r : hosts) {
        // A host that is unavailable or refuses the icon passes it on to the next rank.
        if (!r.host->Available() || !r.host->Add(icon)) continue;
        std::lock_guard<std::mutex> g(Trays().lock);
        Trays().icons.push_back({icon.hwnd, icon.id, r.host});
        return true;
    }
    return false;
}

bool TrayModify(const TrayIconData& icon) {
    auto h = HolderOf(icon.hwnd, icon.id);
    return h && h->Modify(icon);
}

bool TrayRemove(HWND hwnd, UINT id) {
    std::shared_ptr<TrayHost> h;
    {
        std::lock_guard<std::mutex> g(Trays().lock);
        auto& i = Trays().icons;
        auto it =
            std::find_if(i.begin(), i.end(), [&](const Placed& p) { return p.hwnd == hwnd && p.id == id; });
        if (it == i.end()) return false;
        h = it->host;
        // The entry goes first, under the lock; the copy in h then lets the host be called without
        // it.
        i.erase(it);
    }
    h->Remove(hwnd, id);
    return true;
}

bool TrayGeometry(HWND hwnd, UINT id, RECT* out) {
    auto h = HolderOf(hwnd, id);
    return h && out && h->Geometry(hwnd, id, out);
}

bool TrayHasIcon(HWND hwnd, UINT id) {
    return HolderOf(hwnd, id) != nullptr;
}

bool TraySetMenu(HWND hwnd, UINT id, const TrayMenu& menu) {
    auto h = HolderOf(hwnd, id);
    return h && h->SetMenu(hwnd, id, menu);
}

void PostTrayCallback(HWND hwnd, UINT callbackMessage, UINT id, UINT mouseMessage, short delta) {
    if (!callbackMessage) return;
    // Message in the low word, wheel delta in the high word: 0x020A with -120 (0xFF88) gives
    // 0xFF88020A. The uint16_t cast stops the sign from spreading into higher bits.
    const LPARAM l = LPARAM(mouseMessage & 0xFFFF) | (LPARAM(std::uint16_t(delta)) << 16);
    PostMessageW(hwnd, callbackMessage, WPARAM(id), l);
}

void TrayRestarted(TrayHost* host) {
    {
        std::lock_guard<std::mutex> g(Trays().lock);
        auto& i = Trays().icons;
        // Entries must go before the broadcast: windows that answer it by adding their icons again
        // would otherwise be refused by TrayAdd as duplicates.
        i.erase(std::remove_if(i.begin(), i.end(), [&](const Placed& p) { return p.host.get() == host; }),
                i.end());
    }
    static const UINT created = RegisterWindowMessageW(u"TaskbarCreated");
    PostMessageW(HWND_BROADCAST, created, 0, 0);
}

} // namespace win
