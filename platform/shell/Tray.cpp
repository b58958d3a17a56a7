// Shell_NotifyIconW and SHAppBarMessage over the trays and notifications the session layers
// installed (platform/win/WinTray.h) and the back end's dock windows.

#include "platform/shell/ShellApi.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/WinTray.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace {

// Guards both the icon records and the app bar set. It is held during the calls into the tray,
// notifier and window back end, and it is not recursive, so nothing called there may re-enter
// these functions on the same thread.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}
// What each icon was last told, so NIM_MODIFY changes only the flagged fields.
std::map<std::pair<HWND, UINT>, win::TrayIconData>& Icons() {
    static std::map<std::pair<HWND, UINT>, win::TrayIconData> m;
    return m;
}

// The struct's fixed arrays may be filled to the end without a terminator, so the scan stops at
// cap.
UnicodeString Bounded(const WideChar* s, std::size_t cap) {
    std::size_t n = 0;
    while (n < cap && s[n])
        ++n;
    return UnicodeString(s, n);
}

// Tips show as a menu item would: "&&" is a literal '&', a lone '&' marks a mnemonic.
UnicodeString StripPrefixes(const UnicodeString& s) {
    // "A&&B &C" becomes "A&B C"; a lone '&' at the very end is dropped as well.
    UnicodeString out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != u'&') {
            out += s[i];
        } else if (i + 1 < s.size() && s[i + 1] == u'&') {
            out += u'&';
            ++i;
        }
    }
    return out;
}

// The icon's picture; icons without alpha take it from their mask.
bool IconPixels(HICON icon, win::TrayIconData& out) {
    return comctl::IconPixels(icon, out.width, out.height, out.pixels);
}

// Fields without their flag keep their value, which lets NIM_ADD fill a blank record and
// NIM_MODIFY update a stored one by the same code.
void Apply(const NOTIFYICONDATAW& d, win::TrayIconData& icon) {
    if (d.uFlags & NIF_MESSAGE) icon.callbackMessage = d.uCallbackMessage;
    if (d.uFlags & NIF_TIP) icon.tip = StripPrefixes(Bounded(d.szTip, 128));
    if (d.uFlags & NIF_ICON) {
        // Cleared first so that the previous picture does not remain when the new icon yields no
        // pixels.
        icon.width = icon.height = 0;
        icon.pixels.clear();
        IconPixels(d.hIcon, icon);
    }
}

// Callback message and picture come from the icon's record, not from d, so Apply must have run
// before.
bool Balloon(const NOTIFYICONDATAW& d, const win::TrayIconData& icon) {
    auto n = win::InstalledDesktopNotifier();
    if (!n) return false;
    win::BalloonData b;
    b.hwnd = d.hWnd;
    b.id = d.uID;
    b.callbackMessage = icon.callbackMessage;
    b.width = icon.width;
    b.height = icon.height;
    b.pixels = icon.pixels;
    b.text = Bounded(d.szInfo, 256);
    b.title = Bounded(d.szInfoTitle, 64);
    // The low four bits hold the icon kind and the higher ones are separate flags; an unlisted
    // kind shows no icon.
    const DWORD kind = d.dwInfoFlags & 0x0F;
    b.icon = kind == NIIF_INFO      ? win::BalloonIcon::Info
             : kind == NIIF_WARNING ? win::BalloonIcon::Warning
             : kind == NIIF_ERROR   ? win::BalloonIcon::Error
                                    : win::BalloonIcon::None;
    b.timeoutMs = d.u.uTimeout;
    // An empty text takes the current balloon down and counts as success.
    if (b.text.empty()) {
        n->Hide(d.hWnd, d.uID);
        return true;
    }
    return n->Show(b);
}

} // namespace

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
    if (!data || data->cbSize < offsetof(NOTIFYICONDATAW, dwState)) return 0;
    // The balloon fields lie beyond the oldest layout of the struct, so they are read only when
    // the caller's size covers them.
    const bool hasInfo = data->cbSize >= NOTIFYICONDATAW_V2_SIZE;
    const auto key = std::make_pair(data->hWnd, data->uID);
    std::lock_guard<std::mutex> g(Lock());
    switch (message) {
    case NIM_ADD: {
        // An icon the tray dropped when it restarted may come again.
        if (win::TrayHasIcon(data->hWnd, data->uID)) return 0;
        win::TrayIconData icon;
        icon.hwnd = data->hWnd;
        icon.id = data->uID;
        Apply(*data, icon);
        if (!win::TrayAdd(icon)) return 0;
        // Recorded only once the tray has accepted the icon. The balloon's outcome does not change
        // the result, as the icon is there either way.
        Icons()[key] = icon;
        if (hasInfo && (data->uFlags & NIF_INFO)) Balloon(*data, icon);
        return 1;
    }
    case NIM_MODIFY: {
        auto it = Icons().find(key);
        // A record alone is not enough: if the tray has dropped the icon, the call fails and the
        // program can send NIM_ADD again.
        if (it == Icons().end() || !win::TrayHasIcon(data->hWnd, data->uID)) return 0;
        Apply(*data, it->second);
        bool ok = true;
        if (data->uFlags & (NIF_MESSAGE | NIF_TIP | NIF_ICON)) ok = win::TrayModify(it->second);
        // Balloon stands first in the && so that it is shown even when TrayModify has failed.
        if (hasInfo && (data->uFlags & NIF_INFO)) ok = Balloon(*data, it->second) && ok;
        return ok;
    }
    case NIM_DELETE: {
        // The record decides the result, so deleting an icon twice returns 0 the second time.
        if (!Icons().erase(key)) return 0;
        if (auto n = win::InstalledDesktopNotifier()) n->Hide(data->hWnd, data->uID);
        win::TrayRemove(data->hWnd, data->uID);
        return 1;
    }
    case NIM_SETFOCUS:
    case NIM_SETVERSION:
        return win::TrayHasIcon(data->hWnd, data->uID) ? 1 : 0;
    default:
        return 0;
    }
}

HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* iconLocation) {
    // Only hWnd and uID are used, so a caller whose struct ends before guidItem is accepted.
    if (!identifier || !iconLocation || identifier->cbSize < offsetof(NOTIFYICONIDENTIFIER, guidItem))
        return E_INVALIDARG;
    return win::TrayGeometry(identifier->hWnd, identifier->uID, iconLocation) ? S_OK : E_FAIL;
}

UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data) {
    static std::set<HWND> bars; // under Lock()
    if (!data) return 0;
    std::lock_guard<std::mutex> g(Lock());
    const bool known = bars.count(data->hWnd) != 0;
    switch (message) {
    case ABM_NEW:
        // A window can register once and must exist; the other messages that change a bar rely on
        // this set.
        if (known || !IsWindow(data->hWnd)) return 0;
        bars.insert(data->hWnd);
        win::SetWindowRole(data->hWnd, win::WindowRole::Dock);
        return 1;
    case ABM_REMOVE:
        if (!known) return 0;
        bars.erase(data->hWnd);
        // The empty rectangle replaces the one that ABM_SETPOS reserved.
        win::SetWindowStrut(data->hWnd, RECT{});
        return 1;
    case ABM_QUERYPOS:
        // No other bars to make room for: the asked-for place is granted as it is.
        return known ? 1 : 0;
    case ABM_SETPOS:
        if (!known) return 0;
        win::SetWindowStrut(data->hWnd, data->rc);
        return 1;
    case ABM_ACTIVATE:
    case ABM_WINDOWPOSCHANGED:
        return 1;
    // Zero is a valid answer to the queries too: neither auto-hide nor always-on-top for
    // ABM_GETSTATE, and no such bar for ABM_GETAUTOHIDEBAR.
    case ABM_GETSTATE:
    case ABM_GETAUTOHIDEBAR:
    case ABM_SETAUTOHIDEBAR:
    case ABM_GETTASKBARPOS:
    default:
        return 0;
    }
}
