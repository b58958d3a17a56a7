// Window properties (SetPropW and its kin): per-window named handles, dropped with the window.
// Threading story: see WindowTable.h; a property list is guarded by the table lock.

#include "platform/win/WindowTable.h"

#include <algorithm>

namespace win {
namespace {

// Folds ASCII letters only: 'a' (0x61) less 32 gives 'A' (0x41), and other characters pass
// unchanged. SetPropW stores folded names and Matches folds the name sought, so both sides depend
// on this one rule.
UnicodeString FoldName(LPCWSTR name) {
    UnicodeString r(name);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return r;
}

bool Matches(const Window::Prop& p, LPCWSTR name) {
    // An atom is a small number carried in the pointer, so it is sorted out before FoldName would
    // read it as text. Atom and text properties never match each other.
    if (IS_INTRESOURCE(name)) return p.atom != 0 && p.atom == ATOM(reinterpret_cast<std::uintptr_t>(name));
    return p.atom == 0 && p.name == FoldName(name);
}

} // namespace

void DropProperties(Window& w) {
    w.props.clear();
}

} // namespace win

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    auto w = win::Need(hwnd);
    if (!w) return 0;
    if (!name || (!IS_INTRESOURCE(name) && !*name) ||
        (IS_INTRESOURCE(name) && !reinterpret_cast<std::uintptr_t>(name)))
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    std::lock_guard<std::mutex> g(win::T().lock);
    // Setting a name again replaces only the handle; the entry keeps its place and its first
    // spelling.
    for (auto& p : w->props)
        if (win::Matches(p, name)) {
            p.data = data;
            return 1;
        }
    win::Window::Prop p;
    if (IS_INTRESOURCE(name)) {
        p.atom = ATOM(reinterpret_cast<std::uintptr_t>(name));
    } else {
        p.name = win::FoldName(name);
        // EnumPropsExW reports this spelling: after setting "Icon", `name` holds "ICON" and
        // `shown` holds "Icon".
        p.shown = name;
    }
    p.data = data;
    w->props.push_back(std::move(p));
    return 1;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    auto w = win::FindWindowRecord(hwnd);
    if (!w || !name) return nullptr;
    std::lock_guard<std::mutex> g(win::T().lock);
    for (auto& p : w->props)
        if (win::Matches(p, name)) return p.data;
    return nullptr;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    auto w = win::Need(hwnd);
    if (!w || !name) return nullptr;
    std::lock_guard<std::mutex> g(win::T().lock);
    auto it = std::find_if(w->props.begin(), w->props.end(),
                           [&](const win::Window::Prop& p) { return win::Matches(p, name); });
    if (it == w->props.end()) return nullptr;
    // Read before the erase, which invalidates the iterator. The handle goes back to the caller
    // unclosed.
    HANDLE d = it->data;
    w->props.erase(it);
    return d;
}

int EnumPropsExW(HWND hwnd, PROPENUMPROCEXW proc, LPARAM lParam) {
    auto w = win::Need(hwnd);
    if (!w || !proc) return -1;
    std::vector<win::Window::Prop> props;
    {
        std::lock_guard<std::mutex> g(win::T().lock);
        // Reversed, so the property added last is reported first.
        props.assign(w->props.rbegin(), w->props.rend());
    }
    // The callback runs unlocked on a copy: it may remove properties as it goes.
    int r = -1;
    // With no properties the result stays -1; otherwise it is what the last callback returned, and
    // zero ends the walk.
    for (auto& p : props) {
        LPWSTR name = p.atom ? reinterpret_cast<LPWSTR>(std::uintptr_t(p.atom)) : p.shown.data();
        r = proc(hwnd, name, p.data, ULONG_PTR(lParam));
        if (!r) break;
    }
    return r;
}
