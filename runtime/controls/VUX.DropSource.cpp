// File drags out of our controls: the drop source (data object and drop source in one), its
// format list and the drag thread.

#include "runtime/controls/VUX.DropSource.h"

#include "runtime/controls/VUX.DropTarget.h"

#include <atomic>

// Runs a file drag on a thread of its own and serves the dragged names to whatever target asks for
// them. DropSourceExecute makes the thread, whose source object enters the system's drag loop;
// that loop calls back into the same object, both to learn whether to go on and to fetch the data.
// The owner is reached only through optional interfaces, so an owner lacking one just skips that
// step. Thread input is attached before the loop and must be detached again, either when the
// button is released or after the loop ends.
ZOLV_CLASS_IMPL(TVUXDropSource)
ZOLV_CLASS_IMPL(TVUXDropFormatEtcList)
ZOLV_CLASS_IMPL(TVUXDropSourceThread)

namespace {

FORMATETC FileFormat() {
    FORMATETC f;
    f.cfFormat = CF_HDROP;
    f.ptd = nullptr;
    f.dwAspect = DVASPECT_CONTENT;
    f.lindex = -1;
    f.tymed = TYMED_HGLOBAL;
    return f;
}

// Reads the keys' state at this moment, not the state as of the last message handled; the high bit
// means the key is down.
TShiftState CurrentShiftState() {
    TShiftState s;
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000) s.Include(ssShift);
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000) s.Include(ssCtrl);
    if (GetAsyncKeyState(VK_MENU) & 0x8000) s.Include(ssAlt);
    return s;
}

} // namespace

// Joins the actions as effect bits: copy (1) and link (4) give 5, and an empty set gives
// DROPEFFECT_NONE.
DWORD vuxDropSourceActionsToEffects(TVUXDropSourceActions actions) {
    DWORD e = 0;
    if (actions.Contains(dsaCopy)) e |= DROPEFFECT_COPY;
    if (actions.Contains(dsaMove)) e |= DROPEFFECT_MOVE;
    if (actions.Contains(dsaLink)) e |= DROPEFFECT_LINK;
    return e;
}

// ---- TVUXDropSource ----

TVUXDropSource::TVUXDropSource(const ComPtr<IUnknown>& owner)
    : AllowedActions{dsaCopy, dsaLink}, FFiles(new TVUXStringList), FOwner(owner) {}

TVUXDropSource::~TVUXDropSource() {
    FOwner = nullptr;
    delete FFiles;
}

void* TVUXDropSource::GetInterfaceEntry(const TGUID& iid) {
    if (iid == IDataObject::IID) return static_cast<IDataObject*>(this);
    if (iid == IDropSource::IID) return static_cast<IDropSource*>(this);
    return TVUXUnknownObject::GetInterfaceEntry(iid);
}

// Our own interfaces win; the owner is asked only for those this object lacks.
HRESULT TVUXDropSource::QueryInterface(const TGUID& iid, void** obj) noexcept {
    HRESULT hr = TVUXUnknownObject::QueryInterface(iid, obj);
    if (FAILED(hr) && FOwner) hr = FOwner->QueryInterface(iid, obj);
    return hr;
}

bool TVUXDropSource::Execute(TVUXStringList* files, TVUXDropSourceActions actions) {
    AllowedActions = actions;
    return Execute(files);
}

// A null list keeps the names already held.
bool TVUXDropSource::Execute(TVUXStringList* files) {
    if (files) FFiles->Assign(files);
    return Execute();
}

bool TVUXDropSource::Execute() {
    RunInMainThread([this](void*) { DoDropStart(); }, nullptr);
    AttachThread();
    // OLE is set up per thread, and DoDragDrop needs it on the calling thread; the matching
    // OleUninitialize follows the loop.
    OleInitialize(nullptr);
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT hr = ::DoDragDrop(static_cast<IDataObject*>(this), static_cast<IDropSource*>(this),
                                    vuxDropSourceActionsToEffects(AllowedActions), &effect);
    // The effect counts only after a real drop. A cancel or an error becomes DROPEFFECT_NONE, so
    // the owner is told 0 and Execute returns false.
    DropEffect = hr == DRAGDROP_S_DROP ? effect : DROPEFFECT_NONE;
    OleUninitialize();
    // Does nothing if QueryContinueDrag has already detached; it is needed when Escape or a
    // failure ends the loop.
    DetachThread();
    RunInMainThread([this](void*) { DoDropFinish(); }, nullptr);
    return DropEffect != 0;
}

HWND TVUXDropSource::GetAttachWindow() {
    // Only a window of ours can be attached to.
    if (HWND w = GetForegroundWindow(); w && win::IsLocalWindowHandle(w)) return w;
    POINT p{};
    GetCursorPos(&p);
    return WindowFromPoint(p);
}

DWORD TVUXDropSource::GetAttachThreadId() {
    if (HWND w = GetAttachWindow()) return GetWindowThreadProcessId(w, nullptr);
    return MainThreadID;
}

void TVUXDropSource::AttachThread() {
    FCurrentThreadId = GetCurrentThreadId();
    const DWORD other = GetAttachThreadId();
    // Sharing input state lets this thread's drag loop see the mouse and keys of the window's
    // thread. The id is kept only on success, so DetachThread undoes nothing that was not done.
    if (other && other != FCurrentThreadId && AttachThreadInput(other, FCurrentThreadId, 1))
        FAttachedThreadId = other;
}

void TVUXDropSource::DetachThread() {
    if (!FAttachedThreadId) return;
    AttachThreadInput(FAttachedThreadId, FCurrentThreadId, 0);
    // Zero marks the input as detached, which makes a second call harmless.
    FAttachedThreadId = 0;
}

// An owner that can supply names late counts as data even while the list is empty, so the format
// is offered before any name is known.
bool TVUXDropSource::HasData() {
    return FFiles->Count() > 0 || FOwner.As<IVUXDropSourceData>();
}

void TVUXDropSource::DoDropStart() {
    if (auto op = FOwner.As<IVUXDropSourceOperation>()) op->DropSourceBegin();
}

void TVUXDropSource::DoDrop(bool& allow) {
    // Taken at the release of the button and kept for DropSourceEnd; a drag cancelled by Escape
    // leaves it unchanged.
    ShiftState = CurrentShiftState();
    if (auto op = FOwner.As<IVUXDropSourceOperation>()) op->DropSourceDrop(allow);
}

void TVUXDropSource::DoDropFinish() {
    if (auto op = FOwner.As<IVUXDropSourceOperation>()) op->DropSourceEnd(Integer(DropEffect), ShiftState);
}

// The owner's names replace the list at every request; without that interface the names given at
// the start stand.
void TVUXDropSource::DoGetData() {
    if (auto data = FOwner.As<IVUXDropSourceData>()) {
        FFiles->Clear();
        data->DropSourceGetFiles(FFiles);
    }
}

HRESULT TVUXDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
    if (escapePressed) return DRAGDROP_S_CANCEL;
    if (keyState & MK_LBUTTON) return S_OK;
    bool allow = true;
    // Input is separated before the owner is asked, so neither its answer nor the target's drop
    // runs with the queues still joined.
    DetachThread();
    DoDrop(allow);
    return allow ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
}

HRESULT TVUXDropSource::GiveFeedback(DWORD) {
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

HRESULT TVUXDropSource::QueryGetData(FORMATETC* f) {
    // The medium is a bit mask, so a request naming several kinds passes if a global handle is
    // among them.
    if (f && HasData() && f->dwAspect == DVASPECT_CONTENT && f->cfFormat == CF_HDROP &&
        (f->tymed & TYMED_HGLOBAL))
        return S_OK;
    return DV_E_FORMATETC;
}

HRESULT TVUXDropSource::GetData(FORMATETC* f, STGMEDIUM* m) {
    if (!m) return E_INVALIDARG;
    *m = STGMEDIUM();
    if (QueryGetData(f) != S_OK) return DV_E_FORMATETC;
    // Names are fetched only once the format is accepted; queries and refused requests never make
    // the owner build them.
    DoGetData();
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = WideMakeDropHandle(FFiles);
    return m->hGlobal ? S_OK : E_OUTOFMEMORY;
}

HRESULT TVUXDropSource::GetDataHere(FORMATETC*, STGMEDIUM*) {
    return DV_E_FORMATETC;
}

HRESULT TVUXDropSource::EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) {
    if (!formats) return E_POINTER;
    *formats = nullptr;
    if (direction != DATADIR_GET || !HasData()) return E_NOTIMPL;
    auto* list = rtl::New<TVUXDropFormatEtcList>(std::vector<FORMATETC>{FileFormat()});
    list->AddRef();
    *formats = list;
    return S_OK;
}

HRESULT TVUXDropSource::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
}

HRESULT TVUXDropSource::SetData(FORMATETC* f, STGMEDIUM* m, BOOL release) {
    HRESULT hr = E_NOTIMPL;
    if (f && m && m->tymed == TYMED_HGLOBAL) {
        if (auto receiver = FOwner.As<IVUXDropSourceDataReceiver>())
            if (receiver->DropSourceSetData(WideClipboardFormatName(f->cfFormat), m->hGlobal)) hr = S_OK;
    }
    // With release set the medium is ours to free, accepted or not, so a receiver must copy
    // whatever it wants to keep.
    if (release && m) ReleaseStgMedium(m);
    return hr;
}

HRESULT TVUXDropSource::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TVUXDropSource::DUnadvise(DWORD) {
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TVUXDropSource::EnumDAdvise(IEnumSTATDATA** advises) {
    if (advises) *advises = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
}

// ---- TVUXDropFormatEtcList ----

HRESULT TVUXDropFormatEtcList::Next(ULONG count, FORMATETC* records, ULONG* fetched) {
    if (!records) return E_POINTER;
    ULONG n = 0;
    // Asking for 3 of 1 remaining record copies 1, reports 1 and returns S_FALSE.
    while (n < count && FIndex < FList.size())
        records[n++] = FList[FIndex++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT TVUXDropFormatEtcList::Skip(ULONG count) {
    const ULONG left = ULONG(FList.size()) - FIndex;
    // Stops at the end: skipping 2 with 1 left moves by 1 and returns S_FALSE.
    FIndex += std::min(count, left);
    return count <= left ? S_OK : S_FALSE;
}

HRESULT TVUXDropFormatEtcList::Reset() {
    FIndex = 0;
    return S_OK;
}

HRESULT TVUXDropFormatEtcList::Clone(IEnumFORMATETC** copy) {
    if (!copy) return E_POINTER;
    // The copy starts at the current position, not at the beginning.
    auto* list = rtl::New<TVUXDropFormatEtcList>(FList, FIndex);
    list->AddRef();
    *copy = list;
    return S_OK;
}

// ---- TVUXDropSourceThread ----

namespace {
std::atomic<int> g_liveDragThreads{0};
} // namespace

TVUXDropSourceThread::TVUXDropSourceThread(TVUXStringList* files, const ComPtr<IUnknown>& owner,
                                           TVUXDropSourceActions actions)
    : TVUXThread(true), FSource(new TVUXDropSource(owner)) {
    ++g_liveDragThreads;
    // The names are copied before the thread starts, so the caller's list may go away as soon as
    // DropSourceExecute returns.
    if (files) FSource->Files()->Assign(files);
    FSource->AllowedActions = actions;
    SetFreeOnTerminate(true);
}

TVUXDropSourceThread::~TVUXDropSourceThread() {
    delete FSource;
    // Lowered after the source is deleted, so a count of zero means the sources are gone too.
    --g_liveDragThreads;
}

int TVUXDropSourceThread::LiveCount() {
    return g_liveDragThreads.load();
}

void TVUXDropSourceThread::Execute() {
    try {
        FSource->Execute();
    } catch (...) {
        // A failed drag ends quietly.
    }
}

void DropSourceExecute(TVUXStringList* files, const ComPtr<IUnknown>& owner, TVUXDropSourceActions actions) {
    if (actions.Empty()) return;
    auto* thread = rtl::New<TVUXDropSourceThread>(files, owner, actions);
    // The thread frees itself when done, so the pointer must not be used after this call.
    thread->Start();
}

void DropSourceExecute(const ComPtr<IUnknown>& owner) {
    // With no list given, the names have to come from the owner's IVUXDropSourceData.
    DropSourceExecute(nullptr, owner, TVUXDropSourceActions{dsaCopy, dsaLink});
}

void DropSourceExecute(const UnicodeString& fileName, const ComPtr<IUnknown>& owner) {
    TVUXStringList list;
    list.Add(fileName);
    DropSourceExecute(&list, owner, TVUXDropSourceActions{dsaCopy, dsaLink});
}
