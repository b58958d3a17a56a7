// Drags with other programs: incoming drags over our registered windows become calls of their
// targets with a data object of what the other program offers; outgoing drags hand our data to
// the back end in the desktop's types. The back end's events arrive on the main thread (or the
// owner thread of the window they name).

#include "platform/com/OleExternal.h"

#include "platform/com/OleInternal.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

namespace com {

namespace {

// Translates drags between OLE data objects and the desktop's named types, in both directions. For
// incoming drags, OnDnd wraps the offered types in an IncomingData on Enter, drives the target
// under the pointer through Incoming, and fills in the bytes at Drop. For outgoing drags,
// ExternalDrag offers the data at the first Move and publishes its State in g_out, where OnDnd
// files the other program's answers by serial number. Registered tells the back end which
// top-level windows take drops.
constexpr const char16_t* kUriList = u"text/uri-list";
constexpr const char16_t* kUtf8 = u"UTF8_STRING";
constexpr const char16_t* kTextUtf8 = u"text/plain;charset=utf-8";
constexpr const char16_t* kTextPlain = u"text/plain";
constexpr const char16_t* kHtml = u"text/html";
constexpr const char16_t* kHtmlFormat = u"HTML Format";

// The caller owns the returned block. GHND makes it movable, so its bytes can be reached only
// between lock and unlock.
HGLOBAL GlobalFromBytes(const void* bytes, std::size_t size) {
    HGLOBAL h = GlobalAlloc(GHND, size);
    if (!h) return nullptr;
    if (size) std::memcpy(GlobalLock(h), bytes, size), GlobalUnlock(h);
    return h;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// ---- Incoming drags ----

// What another program offers: the formats are known from the enter on, the bytes only once it
// dropped (the desktop hands them over then).
class IncomingData final : public TInterfacedObject, public IDataObject {
    ZOLV_CLASS(IncomingData, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IDataObject)
public:
    explicit IncomingData(const std::vector<UnicodeString>& types) : types_(types) {}
    // Types and items are paired by index up to the shorter list, and a repeated type keeps its
    // last item. Formats still reports what was announced at the enter.
    void SetItems(const std::vector<UnicodeString>& types,
                  const std::vector<std::vector<std::uint8_t>>& items) {
        for (std::size_t i = 0; i < types.size() && i < items.size(); ++i)
            bytes_[types[i]] = std::string(items[i].begin(), items[i].end());
    }

    // Before the drop, a format can pass QueryGetData and still fail here, because its bytes have
    // not arrived. Success gives a new block that the caller releases with ReleaseStgMedium.
    HRESULT GetData(FORMATETC* f, STGMEDIUM* m) override {
        if (!f || !m) return E_INVALIDARG;
        *m = STGMEDIUM();
        const HRESULT q = QueryGetData(f);
        if (q != S_OK) return q;
        HGLOBAL h = nullptr;
        if (f->cfFormat == CF_HDROP) {
            const auto it = bytes_.find(kUriList);
            if (it == bytes_.end()) return DV_E_FORMATETC;
            const auto names = win::PathsFromUriList(it->second);
            if (!names.empty()) h = win::DropFilesBlock(names);
        } else if (f->cfFormat == CF_UNICODETEXT || f->cfFormat == CF_TEXT) {
            const std::string* text = Text();
            if (!text) return DV_E_FORMATETC;
            if (f->cfFormat == CF_UNICODETEXT) {
                UnicodeString w = rtl::Utf8ToUtf16(*text);
                // The terminating zero is part of the block: "hi" takes (2 + 1) * 2 = 6 bytes.
                h = GlobalFromBytes(w.c_str(), (w.size() + 1) * sizeof(WideChar));
            } else {
                h = GlobalFromBytes(text->c_str(), text->size() + 1);
            }
        } else if (f->cfFormat == RegisterClipboardFormatW(kHtmlFormat)) {
            const auto it = bytes_.find(kHtml);
            if (it == bytes_.end()) return DV_E_FORMATETC;
            const std::string cf = win::ClipboardHtmlFromHtml(it->second);
            h = GlobalFromBytes(cf.c_str(), cf.size() + 1);
        }
        // Also reached when the path list was empty or the allocation failed.
        if (!h) return DV_E_FORMATETC;
        m->tymed = TYMED_HGLOBAL;
        m->hGlobal = h;
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    // Answers from the announced types alone, so a target can decide in DragEnter, before there
    // are bytes. tymed is a bit mask: a request that lists other media besides TYMED_HGLOBAL is
    // accepted.
    HRESULT QueryGetData(FORMATETC* f) override {
        if (!f) return E_INVALIDARG;
        if (f->dwAspect != DVASPECT_CONTENT || !(f->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
        for (CLIPFORMAT c : Formats())
            if (c == f->cfFormat) return S_OK;
        return DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    // Other programs get nothing written back.
    HRESULT SetData(FORMATETC*, STGMEDIUM* m, BOOL release) override {
        if (release) ReleaseStgMedium(m);
        return E_NOTIMPL;
    }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA** out) override {
        if (out) *out = nullptr;
        return OLE_E_ADVISENOTSUPPORTED;
    }

    // Maps type names, compared exactly, to clipboard formats. The three text names collapse into
    // one pair: text/plain with text/html gives CF_UNICODETEXT, CF_TEXT and the registered HTML
    // format.
    std::vector<CLIPFORMAT> Formats() const {
        std::vector<CLIPFORMAT> r;
        auto has = [&](const char16_t* t) {
            for (const auto& x : types_)
                if (x == t) return true;
            return false;
        };
        if (has(kUriList)) r.push_back(CF_HDROP);
        if (has(kUtf8) || has(kTextUtf8) || has(kTextPlain)) {
            r.push_back(CF_UNICODETEXT);
            r.push_back(CF_TEXT);
        }
        if (has(kHtml)) r.push_back(CLIPFORMAT(RegisterClipboardFormatW(kHtmlFormat)));
        return r;
    }

private:
    // Tries the names that state UTF-8 before plain text. The pointer leads into bytes_, so it
    // must not outlive this object.
    const std::string* Text() const {
        for (const char16_t* t : {kUtf8, kTextUtf8, kTextPlain}) {
            const auto it = bytes_.find(t);
            if (it != bytes_.end()) return &it->second;
        }
        return nullptr;
    }
    std::vector<UnicodeString> types_;
    std::map<UnicodeString, std::string> bytes_;
};
ZOLV_CLASS_IMPL(IncomingData)

class FormatList final : public TInterfacedObject, public IEnumFORMATETC {
    ZOLV_CLASS(FormatList, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IEnumFORMATETC)
public:
    FormatList(std::vector<FORMATETC> records, std::size_t at) : records_(std::move(records)), at_(at) {}
    // S_FALSE means fewer records than asked for: with three records, Next(2) gives two and S_OK,
    // and a second Next(2) gives one and S_FALSE.
    HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        ULONG n = 0;
        while (n < count && at_ < records_.size())
            out[n++] = records_[at_++];
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    // Stops at the end: at position 2 of 3, Skip(5) moves to 3 and returns S_FALSE.
    HRESULT Skip(ULONG count) override {
        const std::size_t left = records_.size() - at_;
        at_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override { return at_ = 0, S_OK; }
    // The copy starts at the current position and then moves on its own; AddRef provides the
    // caller's reference.
    HRESULT Clone(IEnumFORMATETC** out) override {
        if (!out) return E_POINTER;
        *out = new FormatList(records_, at_);
        (*out)->AddRef();
        return S_OK;
    }

private:
    std::vector<FORMATETC> records_;
    std::size_t at_;
};
ZOLV_CLASS_IMPL(FormatList)

HRESULT IncomingData::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> records;
    for (CLIPFORMAT c : Formats()) {
        FORMATETC f;
        f.cfFormat = c;
        records.push_back(f);
    }
    *out = new FormatList(std::move(records), 0);
    (*out)->AddRef();
    return S_OK;
}

// Reads the keys as they are now, not as of the last message handled; bit 0x8000 means held down.
// Left button with Ctrl gives MK_LBUTTON|MK_CONTROL, 1|8 = 9.
DWORD KeyState() {
    DWORD k = 0;
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) k |= MK_LBUTTON;
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000) k |= MK_SHIFT;
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000) k |= MK_CONTROL;
    if (GetAsyncKeyState(VK_MENU) & 0x8000) k |= MK_ALT;
    return k;
}

// The drag of another program over our windows (one at a time; the main thread's).
struct Incoming {
    ComPtr<IncomingData> data;
    // The window last entered; null while the pointer is over nothing that takes drops.
    HWND window = nullptr;
    ComPtr<IDropTarget> target;
    DWORD thread = 0;
    HWND relay = nullptr;
    DWORD effect = DROPEFFECT_NONE;

    // The target is moved out before the call, so an event handled during DragLeave finds none and
    // cannot leave it twice.
    void Leave() {
        if (target) {
            ComPtr<IDropTarget> t = std::move(target);
            CallTarget(thread, relay, [&] { t->DragLeave(); });
        }
        window = nullptr;
        effect = DROPEFFECT_NONE;
    }
    // Enters or moves over the target under the point; the effect it takes.
    DWORD Over(POINT pt, DWORD allowed) {
        HWND w = nullptr;
        ComPtr<IDropTarget> t;
        DWORD th = 0;
        HWND r = nullptr;
        FindRegisteredTarget(pt, &w, &t, &th, &r);
        const DWORD keys = KeyState();
        const POINTL p{pt.x, pt.y};
        // Windows are compared, not targets: FindRegisteredTarget makes a new FileDropTarget at
        // each call, and only the one that got DragEnter knows whether there are files.
        if (w != window) {
            Leave();
            if (!t) return DROPEFFECT_NONE;
            window = w, target = t, thread = th, relay = r;
            DWORD e = allowed;
            ComPtr<IDataObject> d(data.Get());
            // A failed call counts as a refusal. The target's answer is then cut to what the
            // source allows: move (2) against allowed copy (1) gives 0.
            if (FAILED(CallTarget(thread, relay, [&] { t->DragEnter(d.Get(), keys, p, &e); }))) e = 0;
            effect = e & allowed;
        } else if (target) {
            // The effect parameter goes in as the allowed set and comes out as the choice, so it
            // starts from `allowed` again at each move.
            DWORD e = allowed;
            ComPtr<IDropTarget> held = target;
            if (FAILED(CallTarget(thread, relay, [&] { held->DragOver(keys, p, &e); }))) e = 0;
            effect = e & allowed;
        }
        return effect;
    }
};
// Like the registry of targets, this is not destroyed at exit. OnDnd is its only user, and it has
// no lock of its own.
Incoming& In() {
    static auto* in = new Incoming;
    return *in;
}

// ---- Outgoing drags ----

std::mutex g_outLock;
ExternalDrag::State* g_out = nullptr; // the drag being offered, guarded by g_outLock
// Numbers start at 1; a State keeps 0 until its drag is offered.
std::atomic<std::uint32_t> g_serial{1};

} // namespace

// What the dragging thread shares with OnDnd. `lock` guards status, result and finished; tried and
// started belong to the thread that runs the drag. Where both locks are needed, g_outLock is taken
// first.
struct ExternalDrag::State {
    std::mutex lock;
    std::condition_variable changed;
    ComPtr<IDataObject> data;
    DWORD ok = 0;
    std::uint32_t serial = 0;
    // `tried` stays set after a failed start, so a drag is offered at most once; `started` means
    // that the back end still has to be told of its end.
    bool tried = false, started = false, finished = false;
    // `status` is the latest answer while moving, `result` the final one after the drop.
    DWORD status = DROPEFFECT_NONE, result = DROPEFFECT_NONE;
};

namespace {

// The back end's events for both directions. Enter, Over, Leave and Drop concern another program's
// drag over us; Status and Finished answer our own.
void OnDnd(const win::DndEvent& e) {
    switch (e.kind) {
    case win::DndEvent::Enter:
        // Clears a drag whose leave did not arrive before the new one began.
        In().Leave();
        In().data = ComPtr<IncomingData>(new IncomingData(e.formats));
        break;
    case win::DndEvent::Over: {
        DWORD effect = In().data ? In().Over(e.screen, e.effects) : DROPEFFECT_NONE;
        // The scroll flag is a hint between target and source here, not an effect, so it is not
        // passed on.
        win::GetWindowBackend()->AnswerDrag(e.serial, effect & ~DROPEFFECT_SCROLL);
        break;
    }
    case win::DndEvent::Leave:
        In().Leave();
        In().data = nullptr;
        break;
    case win::DndEvent::Drop: {
        DWORD effect = DROPEFFECT_NONE;
        if (In().data) {
            // The bytes go in before Over, since the drop point may lie in a window not yet
            // entered, whose DragEnter can then already read them. Over also refreshes the effect
            // that decides whether to drop.
            In().data->SetItems(e.formats, e.items);
            In().Over(e.screen, e.effects);
            if (In().target && In().effect) {
                // Taking the target out ensures that it gets Drop without a DragLeave after it.
                ComPtr<IDropTarget> t = std::move(In().target);
                ComPtr<IDataObject> d(In().data.Get());
                DWORD eff = In().effect;
                const POINTL p{e.screen.x, e.screen.y};
                const DWORD keys = KeyState();
                if (FAILED(CallTarget(In().thread, In().relay, [&] { t->Drop(d.Get(), keys, p, &eff); })))
                    eff = 0;
                effect = eff & e.effects;
                In().window = nullptr;
            } else {
                // A target that refused the drop still has to hear that the drag is over.
                In().Leave();
            }
        }
        In().data = nullptr;
        win::GetWindowBackend()->AnswerDrag(e.serial, effect);
        break;
    }
    case win::DndEvent::Status:
    case win::DndEvent::Finished: {
        std::lock_guard<std::mutex> g(g_outLock);
        // Answers to a drag that has ended, or to an earlier one, carry another serial and are
        // dropped.
        if (!g_out || g_out->serial != e.serial) break;
        std::lock_guard<std::mutex> g2(g_out->lock);
        if (e.kind == win::DndEvent::Status)
            g_out->status = e.effects;
        else
            g_out->finished = true, g_out->result = e.effects;
        // Wakes ExternalDrag::Drop, which goes on waiting if this was only a status.
        g_out->changed.notify_all();
        break;
    }
    }
}

// Called from both directions, by Registered and by the first Move, so either can come first.
void EnsureHandler() {
    static std::once_flag once;
    std::call_once(once, [] { win::SetDndHandler(OnDnd); });
}

// For each top-level window, how many registrations lie in it. A count of zero is erased, not
// stored; g_rootLock guards the map.
std::map<HWND, int>& RootCounts() {
    static auto* m = new std::map<HWND, int>;
    return *m;
}
std::mutex g_rootLock;

// Reads up to the first zero or the end of the block, whichever comes first, as a block may be
// larger than its text and need not be terminated. The result is UTF-8 for wide text and the bytes
// as they stand otherwise.
std::string ReadGlobal(HGLOBAL h, bool wide) {
    std::string r;
    const SIZE_T size = GlobalSize(h);
    const auto* p = static_cast<const char*>(GlobalLock(h));
    if (!p) return r;
    if (wide) {
        UnicodeString w;
        // An odd last byte is ignored: a block of 5 bytes yields the characters at 0 and 2.
        for (SIZE_T i = 0; i + 1 < size; i += 2) {
            WideChar c;
            std::memcpy(&c, p + i, 2);
            if (!c) break;
            w.push_back(c);
        }
        r = rtl::Utf16ToUtf8(w);
    } else {
        r.assign(p, strnlen(p, size));
    }
    GlobalUnlock(h);
    return r;
}

// After true, the caller must release the medium.
bool Fetch(IDataObject* data, CLIPFORMAT format, STGMEDIUM* m) {
    FORMATETC f;
    f.cfFormat = format;
    return data->QueryGetData(&f) == S_OK && SUCCEEDED(data->GetData(&f, m)) && m->tymed == TYMED_HGLOBAL;
}

// The data object's contents in the desktop's types.
void Offers(IDataObject* data, std::vector<UnicodeString>& types,
            std::vector<std::vector<std::uint8_t>>& items) {
    STGMEDIUM m;
    if (Fetch(data, CF_HDROP, &m)) {
        const auto names = win::DropFilePaths(m.hGlobal);
        ReleaseStgMedium(&m);
        if (!names.empty())
            types.push_back(kUriList), items.push_back(Bytes(win::UriListFromDropFiles(names)));
    }
    // The wide form is preferred and CF_TEXT is the fallback. The same bytes then go out under all
    // three text names, so a receiver may ask for whichever it knows.
    std::string text;
    bool haveText = false;
    if (Fetch(data, CF_UNICODETEXT, &m)) {
        text = ReadGlobal(m.hGlobal, true), haveText = true;
        ReleaseStgMedium(&m);
    } else if (Fetch(data, CF_TEXT, &m)) {
        text = ReadGlobal(m.hGlobal, false), haveText = true;
        ReleaseStgMedium(&m);
    }
    if (haveText)
        for (const char16_t* t : {kUtf8, kTextUtf8, kTextPlain})
            types.push_back(t), items.push_back(Bytes(text));
    if (Fetch(data, CLIPFORMAT(RegisterClipboardFormatW(kHtmlFormat)), &m)) {
        std::string html = ReadGlobal(m.hGlobal, false);
        ReleaseStgMedium(&m);
        // The clipboard form starts with a header of offsets; the desktop's is the markup itself.
        html = win::HtmlFromClipboardHtml(html);
        types.push_back(kHtml), items.push_back(Bytes(html));
    }
}

} // namespace

namespace detail {

// Drops are switched on and off per top-level window, though registrations are made for any window
// inside it. The back end therefore hears only of the first registration and of the last removal.
void Registered(HWND hwnd, bool registered) {
    EnsureHandler();
    HWND root = GetAncestor(hwnd, GA_ROOT);
    if (!root) root = hwnd;
    bool changed = false, accepts = false;
    {
        std::lock_guard<std::mutex> g(g_rootLock);
        auto& counts = RootCounts();
        const int before = counts.count(root) ? counts[root] : 0;
        // Going from 0 to 1 switches drops on, 1 to 2 changes nothing, and 1 to 0 switches them
        // off. A surplus removal stays at 0.
        const int after = std::max(0, before + (registered ? 1 : -1));
        if (after)
            counts[root] = after;
        else
            counts.erase(root);
        accepts = after > 0;
        changed = (before > 0) != accepts;
    }
    // Called after the lock is released, so the back end does not run under g_rootLock.
    if (changed) win::GetWindowBackend()->SetDropTarget(root, accepts);
}

} // namespace detail

// Shares the count with RegisterDragDrop, so calls must be balanced: accepting twice needs two
// withdrawals.
void AcceptExternalDrops(HWND hwnd, bool accept) {
    detail::Registered(hwnd, accept);
}

// Nothing is offered yet; a drag that stays over our own windows does not reach the back end.
ExternalDrag::ExternalDrag(IDataObject* data, DWORD okEffects) : state_(std::make_shared<State>()) {
    state_->data = ComPtr<IDataObject>(data);
    state_->ok = okEffects;
}

// g_out is a plain pointer to the State, so it has to be cleared before the State is freed.
ExternalDrag::~ExternalDrag() {
    Cancel();
}

// Offers the drag on the first call and reports the pointer on each call once started. The
// returned effect is the latest answer received, which may belong to an earlier position.
DWORD ExternalDrag::Move(POINT screen, DWORD) {
    State& s = *state_;
    if (!s.tried) {
        s.tried = true;
        std::vector<UnicodeString> types;
        std::vector<std::vector<std::uint8_t>> items;
        Offers(s.data.Get(), types, items);
        // The back end gets one of our windows as the source; when another program is in front,
        // the calling thread's active window stands in.
        HWND source = GetForegroundWindow();
        if (!win::IsLocalWindowHandle(source)) source = GetActiveWindow();
        if (types.empty() || !source) return DROPEFFECT_NONE;
        EnsureHandler();
        s.serial = g_serial.fetch_add(1);
        {
            // Published before BeginDrag, so an answer that arrives while it runs already finds
            // the drag.
            std::lock_guard<std::mutex> g(g_outLock);
            g_out = &s;
        }
        s.started = win::GetWindowBackend()->BeginDrag(source, types, items, s.ok, s.serial);
        if (!s.started) {
            std::lock_guard<std::mutex> g(g_outLock);
            g_out = nullptr;
        }
    }
    if (!s.started) return DROPEFFECT_NONE;
    win::GetWindowBackend()->DragMotion(s.serial, screen, true, s.ok);
    std::lock_guard<std::mutex> g(s.lock);
    return s.status & s.ok;
}

// Tells the other side that the pointer is no longer over it and forgets its answer, so Over is
// false until a new one arrives.
void ExternalDrag::Away() {
    State& s = *state_;
    if (!s.started) return;
    win::GetWindowBackend()->DragMotion(s.serial, POINT{}, false, s.ok);
    std::lock_guard<std::mutex> g(s.lock);
    s.status = DROPEFFECT_NONE;
}

// Decides whether releasing the button here is a drop or a cancel.
bool ExternalDrag::Over() const {
    State& s = *state_;
    if (!s.started) return false;
    std::lock_guard<std::mutex> g(s.lock);
    return (s.status & s.ok) != 0;
}

// Blocks until the other program reports its result, for about ten seconds at most; with no answer
// the effect is none.
DWORD ExternalDrag::Drop() {
    State& s = *state_;
    if (!s.started) return DROPEFFECT_NONE;
    win::GetWindowBackend()->EndDrag(s.serial, true);
    // The other program answers through the main thread's messages; a drag on the main thread
    // serves them here. A program that never answers is given up on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    DWORD result = DROPEFFECT_NONE;
    for (;;) {
        {
            std::unique_lock<std::mutex> g(s.lock);
            // Short waits alternate with serving messages, because the awaited event may be
            // delivered on this very thread. The lock is free while messages run, which OnDnd
            // needs to store the result.
            if (s.changed.wait_for(g, std::chrono::milliseconds(10), [&] { return s.finished; })) {
                result = s.result & s.ok;
                break;
            }
        }
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (std::chrono::steady_clock::now() > until) break;
    }
    // Keeps the Cancel in the destructor from ending the same drag a second time.
    s.started = false;
    std::lock_guard<std::mutex> g(g_outLock);
    if (g_out == &s) g_out = nullptr;
    return result;
}

// May be called repeatedly, and also after Drop: the back end is told once, and g_out is cleared
// only if it still points at this drag.
void ExternalDrag::Cancel() {
    State& s = *state_;
    if (s.started) {
        s.started = false;
        win::GetWindowBackend()->EndDrag(s.serial, false);
    }
    std::lock_guard<std::mutex> g(g_outLock);
    if (g_out == &s) g_out = nullptr;
}

} // namespace com
