// The library's start (every class registers itself as its unit loads) and window subclassing.
//
// Threads: a window's subclass chain is used on the window's thread only.

#include "platform/comctl/ComCtlInternal.h"

#include <algorithm>
#include <memory>
#include <vector>

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    return init && init->dwSize == sizeof(INITCOMMONCONTROLSEX);
}

void InitCommonControls() {}

HFONT comctl_detail::ControlFont(HFONT set) {
    return set ? set : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

namespace {
namespace subclass {

constexpr const WideChar* kChainProp = u"ZolvSubclassChain";

struct Entry {
    SUBCLASSPROC proc;
    UINT_PTR id;
    DWORD_PTR ref;
};

struct Chain {
    WNDPROC original = nullptr;
    std::vector<Entry> entries; // called from the back
};

// The call in progress on this thread: which chain and how far down it.
struct Frame {
    HWND hwnd;
    std::shared_ptr<Chain> chain;
    std::size_t next; // entries below this one are still to run
};
thread_local std::vector<Frame> t_frames;

std::shared_ptr<Chain>* ChainOf(HWND h) {
    return static_cast<std::shared_ptr<Chain>*>(GetPropW(h, kChainProp));
}

LRESULT Run(HWND h, const std::shared_ptr<Chain>& chain, std::size_t below, UINT msg, WPARAM wp, LPARAM lp) {
    if (below == 0) return CallWindowProcW(chain->original, h, msg, wp, lp);
    const Entry e = chain->entries[below - 1];
    t_frames.push_back(Frame{h, chain, below - 1});
    const LRESULT r = e.proc(h, msg, wp, lp, e.id, e.ref);
    t_frames.pop_back();
    return r;
}

void Uninstall(HWND h) {
    auto* held = ChainOf(h);
    if (!held) return;
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>((*held)->original));
    RemovePropW(h, kChainProp);
    delete held;
}

LRESULT SubclassedProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* held = ChainOf(h);
    if (!held) return DefWindowProcW(h, msg, wp, lp);
    std::shared_ptr<Chain> chain = *held; // stays while its procedures run, even if removed
    const LRESULT r = Run(h, chain, chain->entries.size(), msg, wp, lp);
    if (msg == WM_NCDESTROY) Uninstall(h);
    return r;
}

} // namespace subclass
} // namespace

BOOL SetWindowSubclass(HWND h, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR ref) {
    using namespace subclass;
    if (!IsWindow(h) || !proc) return 0;
    auto* held = ChainOf(h);
    if (!held) {
        auto chain = std::make_shared<Chain>();
        chain->original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC));
        held = new std::shared_ptr<Chain>(chain);
        if (!SetPropW(h, kChainProp, held)) {
            delete held;
            return 0;
        }
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassedProc));
    }
    auto& entries = (*held)->entries;
    for (Entry& e : entries)
        if (e.proc == proc && e.id == id) {
            e.ref = ref;
            return 1;
        }
    // A new vector, so a call running down the old one is not disturbed.
    auto next = std::make_shared<Chain>(**held);
    next->entries.push_back(Entry{proc, id, ref});
    *held = next;
    return 1;
}

BOOL GetWindowSubclass(HWND h, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* ref) {
    auto* held = subclass::ChainOf(h);
    if (held)
        for (const auto& e : (*held)->entries)
            if (e.proc == proc && e.id == id) {
                if (ref) *ref = e.ref;
                return 1;
            }
    if (ref) *ref = 0;
    return 0;
}

BOOL RemoveWindowSubclass(HWND h, SUBCLASSPROC proc, UINT_PTR id) {
    using namespace subclass;
    auto* held = ChainOf(h);
    if (!held) return 0;
    auto next = std::make_shared<Chain>(**held);
    auto& entries = next->entries;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.proc == proc && e.id == id; });
    if (it == entries.end()) return 0;
    entries.erase(it);
    *held = next;
    // The window's own procedure comes back once nothing is subclassing and no call runs.
    if (entries.empty() &&
        std::none_of(t_frames.begin(), t_frames.end(), [&](const Frame& f) { return f.hwnd == h; }))
        Uninstall(h);
    return 1;
}

LRESULT DefSubclassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    using namespace subclass;
    for (auto it = t_frames.rbegin(); it != t_frames.rend(); ++it)
        if (it->hwnd == h) {
            const std::shared_ptr<Chain> chain = it->chain;
            return Run(h, chain, it->next, msg, wp, lp);
        }
    return DefWindowProcW(h, msg, wp, lp);
}
