/*
 * Keeps a clipboard of global-memory blocks for this process and trades it with other programs as
 * named selections through the window back end. OpenClipboard records the calling thread, and
 * emptying, setting, reading, enumerating and closing check that record; changes are announced
 * when CloseClipboard offers the names. Outside requests reach OnSelection, which renders bytes
 * from the stored blocks; reads of foreign data go through AskOwner, which waits until OnSelection
 * delivers the answer. The local flag decides which side a call uses. The primary selection is
 * plain text with its own flag.
 */
#include "platform/win/WinClipboard.h"

// Threading: see WinClipboard.h. Lock order: the store's lock, then (inside GlobalAlloc and
// friends) the global-memory table's. Calls down to the back end and waits happen unlocked.

#include "platform/rtl/CodePages.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CaseFold.h"
#include "platform/win/Clock.h"
#include "platform/win/Messages.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace {

using win::SelectionEvent;
using win::SelectionKind;

// A registered format's number is this plus its index in Store::names, so names may grow but must
// never be reordered or shortened.
constexpr UINT kFirstRegistered = 0xC000;
// The limit is for one request; a read that tries several names can wait this long for each.
constexpr DWORD kForeignWaitMs = 10000;
constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

struct Store {
    std::mutex lock;
    // Formats in the order they were set, each with the block the clipboard took.
    std::vector<std::pair<UINT, HGLOBAL>> formats;
    // Blocks made from another program's data, kept until the next change or read.
    std::map<UINT, HGLOBAL> foreign;
    bool local = false; // the store is the desktop's clipboard (set here, not lost since)
    // 0 while the clipboard is closed.
    DWORD openThread = 0;
    // openWindow is the window passed to OpenClipboard; it becomes owner when that thread empties
    // the clipboard or first sets data in it.
    HWND openWindow = nullptr, owner = nullptr;
    // Set by emptying and setting, cleared by closing, so opening just to read announces nothing.
    bool changed = false;
    DWORD sequence = 1;
    std::vector<UnicodeString> names; // registered formats from kFirstRegistered
    UnicodeString primary;
    bool primaryLocal = false;
    bool handlerInstalled = false;
    std::uint32_t nextSerial = 1;
    // One waiting read. The object lives on AskOwner's stack, and the map holds its address until
    // AskOwner erases it under the lock.
    struct Pending {
        HANDLE done = nullptr;
        bool answered = false;
        std::vector<std::uint8_t> data;
    };
    std::map<std::uint32_t, Pending*> pending;
};
Store& S() {
    static Store* s = new Store; // other threads may use it while the process exits
    return *s;
}

// The caller owns the returned block. With n of 0 nothing is copied and p is not read.
HGLOBAL BlockOf(const void* p, std::size_t n) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
    if (!h) return nullptr;
    if (n) std::memcpy(GlobalLock(h), p, n), GlobalUnlock(h);
    return h;
}
// Copies the whole block as GlobalSize reports it, so bytes past the real content can come along;
// the text helpers cut them at the first zero.
std::vector<std::uint8_t> BytesOf(HGLOBAL h) {
    std::vector<std::uint8_t> out(GlobalSize(h));
    if (!out.empty()) {
        std::memcpy(out.data(), GlobalLock(h), out.size());
        GlobalUnlock(h);
    }
    return out;
}

// Text up to its first zero (blocks are often larger than the text).
UnicodeString WideText(const std::vector<std::uint8_t>& b) {
    // An odd last byte is dropped: 5 bytes give 2 units.
    UnicodeString s(b.size() / 2, u'\0');
    if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
    // find returns npos when there is no zero, and min then keeps the full length.
    s.resize(std::min(s.size(), s.find(u'\0')));
    return s;
}
std::string NarrowText(const std::vector<std::uint8_t>& b) {
    std::string s(b.begin(), b.end());
    s.resize(std::min(s.size(), s.find('\0')));
    return s;
}
HGLOBAL WideBlock(const UnicodeString& s) {
    // The terminator is part of the block: "ab" takes 6 bytes.
    UnicodeString z = s;
    z.push_back(u'\0');
    return BlockOf(z.data(), z.size() * 2);
}
HGLOBAL NarrowBlock(const std::string& s) {
    return BlockOf(s.c_str(), s.size() + 1);
}

// Empty for standard formats and for numbers not handed out yet. The caller holds the lock.
UnicodeString NameOf(Store& s, UINT format) {
    if (format >= kFirstRegistered && format - kFirstRegistered < s.names.size())
        return s.names[format - kFirstRegistered];
    return {};
}
UINT HtmlFormat(Store& s);

bool IsText(UINT f) {
    return f == CF_TEXT || f == CF_UNICODETEXT || f == CF_OEMTEXT;
}

// ---- Serving other programs ----------------------------------------------------------------

// The bytes of `name` from the store, or false when the store has nothing that becomes it.
bool Render(Store& s, const UnicodeString& name, std::vector<std::uint8_t>* out) {
    // The handle found still belongs to the store, so it must be used under the lock and not
    // freed.
    auto find = [&](UINT f) -> HGLOBAL {
        for (auto& [g, h] : s.formats)
            if (g == f) return h;
        return nullptr;
    };
    // Unicode text comes first because the code-page forms may have lost characters. A file list
    // serves as text when there is no text format, one path per line.
    auto text = [&]() -> std::optional<std::string> {
        if (HGLOBAL h = find(CF_UNICODETEXT)) return U8(WideText(BytesOf(h)));
        if (HGLOBAL h = find(CF_TEXT)) return U8(rtl::DecodeCodePage(NarrowText(BytesOf(h)), CP_ACP));
        if (HGLOBAL h = find(CF_OEMTEXT)) return U8(rtl::DecodeCodePage(NarrowText(BytesOf(h)), CP_OEMCP));
        if (HGLOBAL h = find(CF_HDROP)) {
            std::string all;
            for (auto& p : win::DropFilePaths(h))
                all += (all.empty() ? "" : "\n") + U8(p);
            return all;
        }
        return std::nullopt;
    };
    auto put = [&](const std::string& b) {
        out->assign(b.begin(), b.end());
        return true;
    };
    if (name == u"UTF8_STRING" || name == u"text/plain;charset=utf-8" || name == u"TEXT" ||
        name == u"COMPOUND_TEXT") {
        if (auto t = text()) return put(*t);
        return false;
    }
    if (name == u"STRING" || name == u"text/plain") {
        // Latin-1, as these names promise; what it cannot hold becomes '?'.
        auto t = text();
        if (!t) return false;
        // Works on UTF-16 units, so a euro sign becomes one '?' and a character above U+FFFF
        // becomes two.
        UnicodeString w = U16(*t);
        std::string l;
        for (char16_t c : w)
            l.push_back(c < 0x100 ? char(c) : '?');
        return put(l);
    }
    if (name == u"text/uri-list" || name == u"x-special/gnome-copied-files") {
        HGLOBAL h = find(CF_HDROP);
        if (!h) return false;
        auto paths = win::DropFilePaths(h);
        if (name == u"text/uri-list") return put(win::UriListFromDropFiles(paths));
        std::string g = "copy";
        std::string list = win::UriListFromDropFiles(paths);
        for (std::size_t i = 0; i < list.size();) {
            // UriListFromDropFiles ends each URI with "\r\n", so this search succeeds for every
            // line, the last one too.
            std::size_t e = list.find("\r\n", i);
            g += "\n" + list.substr(i, e - i);
            i = e + 2;
        }
        return put(g);
    }
    if (name == u"text/html") {
        // HtmlFormat may register the name on this call; no block can be stored under the new
        // number yet, and the request then fails.
        HGLOBAL h = find(HtmlFormat(s));
        if (!h) return false;
        return put(win::HtmlFromClipboardHtml(NarrowText(BytesOf(h))));
    }
    // Any other name must match a registered format, without regard to case, and its block goes
    // out byte for byte.
    for (auto& [f, h] : s.formats)
        if (f >= kFirstRegistered && win::FoldCase(NameOf(s, f)) == win::FoldCase(name)) {
            *out = BytesOf(h);
            return true;
        }
    return false;
}

// Handles three cases: another program wants data, this process lost a selection, or an answer to
// AskOwner came in.
void OnSelection(const SelectionEvent& e) {
    auto& s = S();
    if (e.kind == SelectionEvent::Request) {
        std::vector<std::uint8_t> bytes;
        {
            // The bytes are copied under the lock and sent after it is released, so the back end
            // is not called with the lock held.
            std::lock_guard<std::mutex> g(s.lock);
            if (e.which == SelectionKind::Primary) {
                if (s.primaryLocal) {
                    std::string t = U8(s.primary);
                    bytes.assign(t.begin(), t.end());
                }
            } else if (s.local) {
                Render(s, e.format, &bytes);
            }
        }
        // Answered even with no bytes, so a request that cannot be met is still closed.
        if (auto b = win::GetWindowBackend()) b->AnswerSelection(e.serial, bytes);
    } else if (e.kind == SelectionEvent::Lost) {
        // Handles are collected under the lock and freed after it; by then the store no longer
        // refers to them.
        std::vector<HGLOBAL> dead;
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (e.which == SelectionKind::Primary) {
                // The text stays in the store, but the cleared flag makes PrimarySelectionText ask
                // the new owner.
                s.primaryLocal = false;
                return;
            }
            s.local = false;
            for (auto& [f, h] : s.formats)
                dead.push_back(h);
            s.formats.clear();
            ++s.sequence;
        }
        for (HGLOBAL h : dead)
            GlobalFree(h);
    } else {
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.pending.find(e.serial);
        if (it == s.pending.end()) return; // a late answer: its reader gave up
        // The reader's object is still alive here: AskOwner removes it from the map under this
        // same lock before it returns.
        it->second->data = e.data;
        it->second->answered = true;
        // Must stay under the lock, since AskOwner closes this event soon after erasing the entry.
        SetEvent(it->second->done);
    }
}

void InstallHandler(Store& s) {
    // Called with the lock held; the handler takes it itself when it runs.
    if (s.handlerInstalled) return;
    // Marked first, so later calls return at once and the handler is set a single time.
    s.handlerInstalled = true;
    win::SetSelectionHandler(OnSelection);
}

// Asks the selection's owner for `name`; nullopt when it gives nothing.
std::optional<std::vector<std::uint8_t>> AskOwner(SelectionKind which, const UnicodeString& name) {
    // Must be called without the store's lock: the answer arrives through OnSelection, which takes
    // that lock, and the wait would otherwise run to its limit.
    auto& s = S();
    auto backend = win::GetWindowBackend();
    if (!backend) return std::nullopt;
    Store::Pending p;
    // A manual-reset event stays signalled, so an answer that comes before the wait starts is not
    // missed.
    p.done = CreateEventW(nullptr, 1, 0, nullptr);
    std::uint32_t serial;
    {
        std::lock_guard<std::mutex> g(s.lock);
        InstallHandler(s);
        serial = s.nextSerial++;
        // Entered before the request goes out, because an answer whose serial is not in the map is
        // thrown away.
        s.pending[serial] = &p;
    }
    const bool serve = GetCurrentThreadId() == MainThreadID;
    MSG m;
    if (serve) PeekMessageW(&m, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE); // the queue the answer comes to
    bool asked = backend->RequestSelection(which, nullptr, name, serial);
    // The answer is run on the main thread: there it must be served while we wait.
    const auto start = win::MonotonicMs();
    bool answered = false;
    // When the request could not be sent, the loop is skipped and the result is nullopt.
    while (asked) {
        {
            std::lock_guard<std::mutex> g(s.lock);
            answered = p.answered;
        }
        // The time left is worked out anew on each round, since a wake-up need not be the answer.
        // After 4000 ms the next wait is at most 6000; the check below keeps the subtraction from
        // wrapping.
        DWORD waited = DWORD(win::MonotonicMs() - start);
        if (answered || waited >= kForeignWaitMs) break;
        if (serve) {
            // Wakes for the event or for a sent message. The PeekMessageW after it lets sent
            // messages run and, with PM_NOREMOVE, leaves posted ones in the queue.
            MsgWaitForMultipleObjects(1, &p.done, 0, kForeignWaitMs - waited, QS_SENDMESSAGE);
            PeekMessageW(&m, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE);
        } else {
            WaitForSingleObject(p.done, kForeignWaitMs - waited);
        }
    }
    {
        std::lock_guard<std::mutex> g(s.lock);
        // Once erased, OnSelection can no longer reach p, so the event can be closed and the data
        // moved without the lock. answered is read again for an answer that came after the loop's
        // last look.
        s.pending.erase(serial);
        answered = p.answered;
    }
    CloseHandle(p.done);
    // An empty answer counts as none, so callers go on to their next name.
    if (!answered || p.data.empty()) return std::nullopt;
    return std::move(p.data);
}

// The owner's answer to TARGETS is read as names separated by newlines; empty pieces are skipped,
// and no answer gives an empty list.
std::vector<UnicodeString> ForeignTargets() {
    auto t = AskOwner(SelectionKind::Clipboard, u"TARGETS");
    std::vector<UnicodeString> out;
    if (!t) return out;
    std::string all(t->begin(), t->end());
    for (std::size_t i = 0; i < all.size();) {
        std::size_t e = all.find('\n', i);
        if (e == std::string::npos) e = all.size();
        if (e > i) out.push_back(U16(all.substr(i, e - i)));
        i = e + 1;
    }
    return out;
}

// The other program's names that make `format`, best first.
std::vector<UnicodeString> NamesFor(Store& s, UINT format) {
    // UTF-8 names come before the Latin-1 ones, which cannot hold all characters. GetClipboardData
    // stops at the first name that yields a block.
    if (IsText(format)) return {u"UTF8_STRING", u"text/plain;charset=utf-8", u"STRING", u"text/plain"};
    if (format == CF_HDROP) return {u"text/uri-list", u"x-special/gnome-copied-files"};
    // HtmlFormat reads and may extend the name list, so the caller must hold the lock.
    if (format == HtmlFormat(s)) return {u"text/html"};
    if (format >= kFirstRegistered) return {NameOf(s, format)};
    // Other standard formats have no counterpart here, so reading them from another program gives
    // null without a request.
    return {};
}

// Returns a new block that the caller must store or free, or null when the bytes cannot become the
// format.
HGLOBAL Convert(Store& s, UINT format, const UnicodeString& name, const std::vector<std::uint8_t>& b) {
    std::string raw(b.begin(), b.end());
    if (IsText(format)) {
        UnicodeString w;
        // These names carry Latin-1, where each byte is its own code point: 0xE9 becomes U+00E9.
        if (name == u"STRING" || name == u"text/plain") {
            for (unsigned char c : raw)
                w.push_back(char16_t(c));
        } else {
            w = U16(raw);
        }
        // Text ends at its first zero, as in blocks set by this process; without one, min keeps it
        // all.
        w.resize(std::min(w.size(), w.find(u'\0')));
        if (format == CF_UNICODETEXT) return WideBlock(w);
        return NarrowBlock(rtl::EncodeCodePage(w, format == CF_OEMTEXT ? CP_OEMCP : CP_ACP));
    }
    if (format == CF_HDROP) {
        if (name == u"x-special/gnome-copied-files") {
            // "copy" or "cut", then one URI per line.
            auto nl = raw.find('\n');
            // With no newline there is just the verb, so the list is empty and the conversion
            // fails below.
            raw = nl == std::string::npos ? std::string() : raw.substr(nl + 1);
        }
        auto paths = win::PathsFromUriList(raw);
        // Null rather than an empty list, so the reader can try the next name.
        if (paths.empty()) return nullptr;
        return win::DropFilesBlock(paths);
    }
    if (name == u"text/html") {
        std::string html = raw;
        // Some programs offer UTF-16 with a byte-order mark.
        if (raw.size() >= 2 && (unsigned char)raw[0] == 0xFF && (unsigned char)raw[1] == 0xFE) {
            // The two mark bytes are left out and an odd last byte is dropped: 7 bytes give 2
            // units.
            UnicodeString w((raw.size() - 2) / 2, u'\0');
            if (!w.empty()) std::memcpy(w.data(), raw.data() + 2, w.size() * 2);
            html = U8(w);
        }
        return NarrowBlock(win::ClipboardHtmlFromHtml(html));
    }
    // Private formats pass through unchanged.
    return BlockOf(b.data(), b.size());
}

UINT HtmlFormat(Store& s) {
    // Called with the lock held.
    for (std::size_t i = 0; i < s.names.size(); ++i)
        if (win::FoldCase(s.names[i]) == win::FoldCase(u"HTML Format")) return UINT(kFirstRegistered + i);
    // Registered on first need, so the number depends on how many names came before it and must
    // not be assumed constant.
    s.names.push_back(u"HTML Format");
    return UINT(kFirstRegistered + s.names.size() - 1);
}

// Also fails when the clipboard is closed, since openThread is then 0. The caller holds the lock.
bool OpenHere(Store& s) {
    if (s.openThread != GetCurrentThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return false;
    }
    return true;
}

// Hands the blocks over through dead, for the caller to free after unlocking.
void DropForeign(Store& s, std::vector<HGLOBAL>& dead) {
    for (auto& [f, h] : s.foreign)
        dead.push_back(h);
    s.foreign.clear();
}

} // namespace

BOOL OpenClipboard(HWND owner) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    InstallHandler(s);
    // Another thread is refused at once instead of waiting. The same thread may open again; that
    // replaces the window, and a single CloseClipboard still ends it.
    if (s.openThread && s.openThread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    s.openThread = GetCurrentThreadId();
    s.openWindow = owner;
    return 1;
}

BOOL EmptyClipboard() {
    auto& s = S();
    std::vector<HGLOBAL> dead;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!OpenHere(s)) return 0;
        for (auto& [f, h] : s.formats)
            dead.push_back(h);
        s.formats.clear();
        DropForeign(s, dead);
        s.owner = s.openWindow;
        // This process is the owner from here on, before data is set, so reads now see an empty
        // local store and not the other program's data.
        s.local = true;
        s.changed = true;
        ++s.sequence;
    }
    for (HGLOBAL h : dead)
        GlobalFree(h);
    return 1;
}

// On success the store takes over the block and the caller must no longer free it. On failure it
// stays with the caller.
HANDLE SetClipboardData(UINT format, HANDLE data) {
    auto& s = S();
    // A size of 0 can also mean an empty block, so the last error tells that case from a bad
    // handle.
    if (!data || !format || (GlobalSize(data) == 0 && GetLastError() == ERROR_INVALID_HANDLE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HGLOBAL old = nullptr;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!OpenHere(s)) return nullptr;
        if (!s.local) {
            // Setting without emptying first still makes this process the owner.
            s.local = true;
            s.owner = s.openWindow;
        }
        auto it =
            std::find_if(s.formats.begin(), s.formats.end(), [&](auto& e) { return e.first == format; });
        if (it != s.formats.end()) {
            old = it->second;
            // Replaced in place, so the format keeps its position in the enumeration.
            it->second = data;
        } else {
            s.formats.emplace_back(format, data);
        }
        s.changed = true;
        ++s.sequence;
    }
    // Setting the same handle again must not free the block that is now stored.
    if (old && old != data) GlobalFree(old);
    return data;
}

BOOL CloseClipboard() {
    auto& s = S();
    // Copied so that OfferedNames, which takes the lock itself, can run after it is released.
    std::vector<UINT> formats;
    bool publish = false;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!OpenHere(s)) return 0;
        s.openThread = 0;
        s.openWindow = nullptr;
        publish = s.changed;
        s.changed = false;
        for (auto& [f, h] : s.formats)
            formats.push_back(f);
    }
    if (publish) {
        if (auto b = win::GetWindowBackend()) {
            // Nothing stored means the clipboard was emptied, so the selection is given up rather
            // than offered without names.
            if (formats.empty())
                b->ReleaseSelection(SelectionKind::Clipboard);
            else
                b->OwnSelection(SelectionKind::Clipboard, nullptr, win::OfferedNames(formats));
        }
    }
    return 1;
}

// The returned block belongs to the store: the caller may read it but must not free it, and a
// later change or read can end its life.
HANDLE GetClipboardData(UINT format) {
    auto& s = S();
    std::vector<HGLOBAL> dead;
    std::vector<UnicodeString> names;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!OpenHere(s)) return nullptr;
        if (s.local) {
            for (auto& [f, h] : s.formats)
                if (f == format) return h;
            // The text formats give each other, as on Windows; the made one is kept beside them.
            if (!IsText(format)) return nullptr;
            auto it = s.foreign.find(format);
            if (it != s.foreign.end()) return it->second;
            // The first text format present in this order is the source. With just CF_OEMTEXT
            // stored, a read of CF_TEXT decodes from CP_OEMCP to UTF-16 and encodes to CP_ACP.
            for (UINT other : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT}) {
                auto src = std::find_if(s.formats.begin(), s.formats.end(),
                                        [&](auto& e) { return e.first == other; });
                if (src == s.formats.end()) continue;
                auto b = BytesOf(src->second);
                UnicodeString w =
                    other == CF_UNICODETEXT
                        ? WideText(b)
                        : rtl::DecodeCodePage(NarrowText(b), other == CF_TEXT ? CP_ACP : CP_OEMCP);
                HGLOBAL made =
                    format == CF_UNICODETEXT
                        ? WideBlock(w)
                        : NarrowBlock(rtl::EncodeCodePage(w, format == CF_TEXT ? CP_ACP : CP_OEMCP));
                // Kept so that the block has an owner and the next read returns the same handle.
                if (made) s.foreign[format] = made;
                return made;
            }
            return nullptr;
        }
        names = NamesFor(s, format);
        auto it = s.foreign.find(format);
        if (it != s.foreign.end()) {
            // The other program may have changed its data, so the block made earlier is dropped
            // and a fresh answer is asked for. A handle from the previous read of this format is
            // invalid from here.
            dead.push_back(it->second);
            s.foreign.erase(it);
        }
    }
    for (HGLOBAL h : dead)
        GlobalFree(h);
    // Goes on to the next name both when the owner gives nothing and when its bytes do not
    // convert.
    for (auto& name : names) {
        auto bytes = AskOwner(SelectionKind::Clipboard, name);
        if (!bytes) continue;
        std::lock_guard<std::mutex> g(s.lock);
        HGLOBAL made = Convert(s, format, name, *bytes);
        if (!made) continue;
        // The lock was free during the wait, so another read may have stored this format
        // meanwhile; its block is freed instead of leaked.
        if (auto old = s.foreign.find(format); old != s.foreign.end()) GlobalFree(old->second);
        s.foreign[format] = made;
        return made;
    }
    return nullptr;
}

// Needs no open clipboard. Any stored text format counts for all three, because GetClipboardData
// converts between them.
BOOL IsClipboardFormatAvailable(UINT format) {
    auto& s = S();
    std::vector<UnicodeString> names;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (s.local) {
            for (auto& [f, h] : s.formats)
                if (f == format || (IsText(format) && IsText(f))) return 1;
            return 0;
        }
        names = NamesFor(s, format);
    }
    // Spares a request that could not match anything.
    if (names.empty()) return 0;
    // This asks the owner and can block for up to kForeignWaitMs, so it must stay outside the
    // lock.
    for (auto& t : ForeignTargets())
        if (std::find(names.begin(), names.end(), t) != names.end()) return 1;
    return 0;
}

UINT EnumClipboardFormats(UINT format) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    if (!OpenHere(s)) return 0;
    // 0 is returned both at the end of the list and on failure; a cleared last error marks the
    // end.
    SetLastError(ERROR_SUCCESS);
    std::vector<UINT> all;
    if (s.local) {
        for (auto& [f, h] : s.formats)
            all.push_back(f);
    } else {
        for (auto& [f, h] : s.foreign)
            all.push_back(f);
    }
    // 0 starts the walk and each result is passed back in. With CF_UNICODETEXT and then CF_TEXT
    // stored, the calls give those two and then 0.
    if (format == 0) return all.empty() ? 0 : all.front();
    auto it = std::find(all.begin(), all.end(), format);
    // A format that is not in the list ends the walk too.
    return it == all.end() || it + 1 == all.end() ? 0 : *(it + 1);
}

int CountClipboardFormats() {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    return int(s.local ? s.formats.size() : s.foreign.size());
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    UnicodeString n(name);
    // Goes through HtmlFormat so that the stored spelling is the usual one, whatever case the
    // caller used.
    if (win::FoldCase(n) == win::FoldCase(u"HTML Format")) return HtmlFormat(s);
    // Names that differ in case share a number, and the first spelling is the one kept.
    for (std::size_t i = 0; i < s.names.size(); ++i)
        if (win::FoldCase(s.names[i]) == win::FoldCase(n)) return UINT(kFirstRegistered + i);
    // The last number given out is 0xC000 + 0x3FFE = 0xFFFE.
    if (s.names.size() >= 0x3FFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    s.names.push_back(n);
    return UINT(kFirstRegistered + s.names.size() - 1);
}

int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int maxCount) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    UnicodeString n = NameOf(s, format);
    if (n.empty() || !buffer || maxCount <= 0) return 0;
    // maxCount includes the terminator: a name of 11 units into a buffer of 5 is cut to 4, and 4
    // is returned.
    int k = std::min<int>(int(n.size()), maxCount - 1);
    std::memcpy(buffer, n.data(), std::size_t(k) * 2);
    buffer[k] = 0;
    return k;
}

HWND GetClipboardOwner() {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // Can be null for a local clipboard as well, when it was opened without a window.
    return s.local ? s.owner : nullptr;
}

HWND GetOpenClipboardWindow() {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    return s.openThread ? s.openWindow : nullptr;
}

DWORD GetClipboardSequenceNumber() {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // Rises when the clipboard is emptied, when data is set and when ownership is lost, so a
    // caller can compare two values to notice such a change.
    return s.sequence;
}

namespace win {

// The primary selection needs no open and close; each call replaces the text and announces it at
// once.
void SetPrimarySelectionText(const UnicodeString& text) {
    auto& s = S();
    {
        std::lock_guard<std::mutex> g(s.lock);
        InstallHandler(s);
        s.primary = text;
        s.primaryLocal = true;
    }
    if (auto b = GetWindowBackend())
        b->OwnSelection(SelectionKind::Primary, nullptr, {u"UTF8_STRING", u"text/plain;charset=utf-8"});
}

UnicodeString PrimarySelectionText() {
    auto& s = S();
    {
        std::lock_guard<std::mutex> g(s.lock);
        // Own text is returned directly, without a round trip through the back end.
        if (s.primaryLocal) return s.primary;
    }
    auto b = AskOwner(SelectionKind::Primary, u"UTF8_STRING");
    if (!b) return {};
    return U16(std::string(b->begin(), b->end()));
}

// Renders every offered name now and passes the bytes to the back end. False when the clipboard is
// not local, nothing could be rendered, or the back end is absent or refuses.
bool HandClipboardToManager() {
    auto& s = S();
    std::vector<UINT> formats;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.local) return false;
        for (auto& [f, h] : s.formats)
            formats.push_back(f);
    }
    if (formats.empty()) return false;
    // Falls between two locked sections because OfferedNames locks the store for registered
    // formats, and a std::mutex must not be locked twice by one thread.
    const std::vector<UnicodeString> names = OfferedNames(formats);
    std::vector<std::pair<UnicodeString, std::vector<std::uint8_t>>> data;
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (const UnicodeString& name : names) {
            std::vector<std::uint8_t> bytes;
            // Names that render to nothing are left out of the hand-over.
            if (Render(s, name, &bytes) && !bytes.empty()) data.emplace_back(name, std::move(bytes));
        }
    }
    auto backend = GetWindowBackend();
    return backend && !data.empty() && backend->HandClipboardToManager(data);
}

// Turns format numbers into the names other programs ask for, keeping the order of the formats and
// dropping repeats. Must be called without the store's lock.
std::vector<UnicodeString> OfferedNames(const std::vector<UINT>& formats) {
    auto& s = S();
    std::vector<UnicodeString> out;
    auto add = [&](const UnicodeString& n) {
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    };
    bool text = false;
    for (UINT f : formats)
        text = text || IsText(f);
    for (UINT f : formats) {
        // A file list is offered as text when no real text was set, which matches the order in
        // which Render looks for text.
        if (IsText(f) || (f == CF_HDROP && !text)) {
            for (auto n : {u"UTF8_STRING", u"text/plain;charset=utf-8", u"STRING", u"TEXT", u"text/plain"})
                add(n);
        }
        if (f == CF_HDROP) {
            add(u"text/uri-list");
            add(u"x-special/gnome-copied-files");
        } else if (f >= kFirstRegistered) {
            std::lock_guard<std::mutex> g(s.lock);
            UnicodeString n = NameOf(s, f);
            // Other programs know this format by its MIME name, and Render turns the block back
            // into bare markup for it.
            if (win::FoldCase(n) == win::FoldCase(u"HTML Format"))
                add(u"text/html");
            else if (!n.empty())
                add(n);
        }
    }
    return out;
}

namespace {
// Reads the decimal number right after key: "StartHTML:0000000105" gives 105. -1 means that the
// key is missing or has no digits after it.
long HeaderNumber(const std::string& h, const char* key) {
    auto at = h.find(key);
    if (at == std::string::npos) return -1;
    at += std::strlen(key);
    long v = 0;
    bool any = false;
    // The bound on v stops the loop before another digit could overflow even a 32-bit long.
    while (at < h.size() && h[at] >= '0' && h[at] <= '9' && v < 0x7FFFFFF) {
        v = v * 10 + (h[at++] - '0');
        any = true;
    }
    return any ? v : -1;
}
} // namespace

std::string HtmlFromClipboardHtml(const std::string& cf) {
    // Prefers the marked fragment, falls back to the whole HTML range, and returns the input as it
    // is when neither pair fits.
    long start = HeaderNumber(cf, "StartFragment:"), end = HeaderNumber(cf, "EndFragment:");
    // The order of the tests matters: end is known not to be negative before it is cast to an
    // unsigned type.
    if (start < 0 || end < start || std::size_t(end) > cf.size()) {
        start = HeaderNumber(cf, "StartHTML:");
        end = HeaderNumber(cf, "EndHTML:");
    }
    if (start < 0 || end < start || std::size_t(end) > cf.size()) return cf; // no header: plain markup
    return cf.substr(std::size_t(start), std::size_t(end - start));
}

std::string ClipboardHtmlFromHtml(const std::string& html) {
    // Offsets are written with ten digits, so the header's length is fixed.
    const char* fmt = "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\n"
                      "StartFragment:%010zu\r\nEndFragment:%010zu\r\n";
    const std::string pre = "<html><body>\r\n<!--StartFragment-->",
                      post = "<!--EndFragment-->\r\n</body></html>";
    char probe[256];
    // A trial run with zeros measures the header, which is 105 bytes whatever the offsets. For the
    // markup "<b>x</b>" the fragment then starts at 105 + 34 = 139 and ends at 147, and the whole
    // ends at 181.
    std::size_t headerLen = std::size_t(std::snprintf(probe, sizeof probe, fmt, 0ul, 0ul, 0ul, 0ul));
    // Offsets count bytes from the start of the header, so html must already be in its final
    // encoding.
    std::size_t startHtml = headerLen, startFrag = headerLen + pre.size(), endFrag = startFrag + html.size(),
                endHtml = endFrag + post.size();
    std::snprintf(probe, sizeof probe, fmt, startHtml, endHtml, startFrag, endFrag);
    return std::string(probe) + pre + html + post;
}

// The block holds a DROPFILES header and then zero-terminated names, with an empty name at the
// end. A block that is too short or has a bad offset gives an empty list.
std::vector<UnicodeString> DropFilePaths(HGLOBAL block) {
    const std::vector<std::uint8_t> b = BytesOf(block);
    std::vector<UnicodeString> out;
    if (b.size() < sizeof(DROPFILES)) return out;
    DROPFILES df;
    std::memcpy(&df, b.data(), sizeof df);
    // pFiles is the offset of the names from the start of the block. The upper check keeps the
    // subtraction below from wrapping.
    if (df.pFiles < sizeof(DROPFILES) || df.pFiles > b.size()) return out;
    if (df.fWide) {
        UnicodeString all((b.size() - df.pFiles) / 2, u'\0');
        if (!all.empty()) std::memcpy(all.data(), b.data() + df.pFiles, all.size() * 2);
        // Stops at the empty name; if the block ends without one, the last name runs to the end of
        // the data.
        for (std::size_t i = 0; i < all.size() && all[i];) {
            std::size_t e = all.find(u'\0', i);
            if (e == UnicodeString::npos) e = all.size();
            out.push_back(all.substr(i, e - i));
            i = e + 1;
        }
    } else {
        // Without fWide the names are bytes in the ANSI code page.
        std::string all(b.begin() + df.pFiles, b.end());
        for (std::size_t i = 0; i < all.size() && all[i];) {
            std::size_t e = all.find('\0', i);
            if (e == std::string::npos) e = all.size();
            out.push_back(rtl::DecodeCodePage(all.substr(i, e - i), CP_ACP));
            i = e + 1;
        }
    }
    return out;
}
HGLOBAL DropFilesBlock(const std::vector<UnicodeString>& paths) {
    std::vector<std::uint8_t> b(sizeof(DROPFILES));
    DROPFILES df;
    df.fWide = -1; // all bits, as the control library writes it
    std::memcpy(b.data(), &df, sizeof df);
    for (auto& p : paths) {
        auto at = b.size();
        // Room for the name and its zero, which c_str supplies to the copy below.
        b.resize(at + (p.size() + 1) * 2);
        std::memcpy(b.data() + at, p.c_str(), (p.size() + 1) * 2);
    }
    // resize adds zero bytes, here one empty wide name that ends the list. For the single path
    // "/a" the header is followed by 6 + 2 bytes.
    b.resize(b.size() + 2);
    return BlockOf(b.data(), b.size());
}

std::string UriListFromDropFiles(const std::vector<UnicodeString>& paths) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (auto& p : paths) {
        const std::string path = U8(p);
        // Only absolute names make a file URI.
        if (path.empty() || path[0] != '/') continue;
        out += "file://";
        for (unsigned char c : path) {
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         std::strchr("/-._~!$&'()*+,;=:@", c);
            // strchr also finds the string's terminating zero, so a zero byte would pass as plain
            // without the test of c.
            if (plain && c) {
                out.push_back(char(c));
            } else {
                out.push_back('%');
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            }
        }
        out += "\r\n";
    }
    return out;
}

// The reverse of UriListFromDropFiles. It also accepts bare "\n" line ends and skips comments and
// lines that name no local file.
std::vector<UnicodeString> PathsFromUriList(const std::string& list) {
    std::vector<UnicodeString> out;
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < list.size();) {
        std::size_t e = list.find('\n', i);
        if (e == std::string::npos) e = list.size();
        std::string_view line(list.data() + i, e - i);
        i = e + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#' || line.substr(0, 5) != "file:") continue;
        line.remove_prefix(5);
        // Only local files become paths: "file:///p", "file://localhost/p" or "file:/p".
        if (line.substr(0, 2) == "//") {
            line.remove_prefix(2);
            const std::size_t slash = line.find('/');
            if (slash == std::string_view::npos) continue;
            const std::string_view host = line.substr(0, slash);
            if (!host.empty() && host != "localhost") continue;
            // The slash stays, since it begins the absolute path.
            line.remove_prefix(slash);
        }
        if (line.empty() || line[0] != '/') continue;
        std::string path;
        bool bad = false;
        for (std::size_t k = 0; k < line.size(); ++k) {
            // Decodes when two hex digits follow: "%20" gives a space. Otherwise the percent sign
            // is kept as it stands, so "%zz" comes through unchanged.
            if (line[k] == '%' && k + 2 < line.size() && hexValue(line[k + 1]) >= 0 &&
                hexValue(line[k + 2]) >= 0) {
                char c = char(hexValue(line[k + 1]) * 16 + hexValue(line[k + 2]));
                // A zero inside a path would end the name early in a drop-files block, so the
                // whole line is dropped.
                if (c == 0) bad = true;
                path.push_back(c);
                // Skips the two digits; the loop's own step passes the percent sign.
                k += 2;
            } else {
                path.push_back(line[k]);
            }
        }
        // Bytes are gathered first and converted together, because one character may be spread
        // over several escapes.
        if (!bad) out.push_back(U16(path));
    }
    return out;
}

} // namespace win
