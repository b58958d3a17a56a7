// Drop targets of windowed controls, their shared per-window hooks, and the file and text
// helpers of global memory.

#include "runtime/controls/VUX.DropTarget.h"

#include "platform/rtl/CodePages.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include <algorithm>
#include <cstring>
#include <map>

ZOLV_CLASS_IMPL(TVUXDropTarget)
ZOLV_CLASS_IMPL(TVUXDropTargetHook)

namespace {

// WM_VSCROLL requests.
constexpr WPARAM kLineUp = 0, kLineDown = 1;

// Returns a reference to the static pointer, so Register can create the map through it and
// Unregister can delete it and set it back to null. A null pointer means that no control has a
// hook, and every caller tests for it before use.
std::map<TWinControl*, TVUXDropTargetHook*>*& Hooks() {
    static std::map<TWinControl*, TVUXDropTargetHook*>* hooks = nullptr;
    return hooks;
}

TShiftState ShiftFromKeys(DWORD keys) {
    TShiftState s;
    if (keys & MK_SHIFT) s.Include(ssShift);
    if (keys & MK_CONTROL) s.Include(ssCtrl);
    if (keys & MK_ALT) s.Include(ssAlt);
    if (keys & MK_LBUTTON) s.Include(ssLeft);
    if (keys & MK_RBUTTON) s.Include(ssRight);
    if (keys & MK_MBUTTON) s.Include(ssMiddle);
    return s;
}

// The inverse of GetActionFromEffect for single effects. Any action other than move or link
// becomes a copy.
DWORD EffectOf(TVUXDropAction a) {
    return a == daMove ? DROPEFFECT_MOVE : a == daLink ? DROPEFFECT_LINK : DROPEFFECT_COPY;
}

// Asks for the whole content (index -1) in global memory only, so a source that offers the format
// just as a stream or a file is treated as not having it.
FORMATETC FormatRecord(CLIPFORMAT format) {
    FORMATETC f;
    f.cfFormat = format;
    f.ptd = nullptr;
    f.dwAspect = DVASPECT_CONTENT;
    f.lindex = -1;
    f.tymed = TYMED_HGLOBAL;
    return f;
}

// The break goes between entries and never after the last: two names give "a\r\nb", one name gives
// "a", and an empty list gives an empty string.
UnicodeString JoinLines(const std::vector<UnicodeString>& lines) {
    UnicodeString r;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) r += u"\r\n";
        r += lines[i];
    }
    return r;
}

} // namespace

// ---- TVUXDropTarget ----

TVUXDropTarget::TVUXDropTarget(TComponent* owner) : TComponent(owner) {}

// Unregisters from the shared hook, which holds a plain pointer to this object and would otherwise
// call it after it is gone.
TVUXDropTarget::~TVUXDropTarget() {
    SetTarget(nullptr);
}

// Leaves the old control completely before joining the new one. FHook is borrowed from the
// manager: Unregister may release the hook when this was its last target, so the pointer is
// cleared at once and must not be kept elsewhere.
void TVUXDropTarget::SetTarget(TWinControl* value) {
    if (value == FTarget) return;
    if (FTarget) {
        TVUXDropTargetHookManager::Unregister(FTarget, this);
        FTarget->RemoveFreeNotification(this);
        FHook = nullptr;
    }
    FTarget = value;
    if (FTarget) {
        FTarget->FreeNotification(this);
        FHook = TVUXDropTargetHookManager::Register(FTarget, this);
    }
}

void TVUXDropTarget::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // The control is being removed, so the hook has to come off it now, before FTarget and the
    // hook's own control pointer go stale.
    if (operation == opRemove && component == FTarget) SetTarget(nullptr);
}

// A file drop takes precedence over text. When the source delivers CF_HDROP but no name can be
// read from it, the answer is false and the text is not tried. Only a source without CF_HDROP gets
// as far as the address check, which yields a list of one entry.
bool TVUXDropTarget::GetFiles(TVUXStringList*& files) {
    files = nullptr;
    if (!FHook) return false;
    STGMEDIUM m;
    if (FHook->GetData(CF_HDROP, m)) {
        files = new TVUXStringList;
        WideFilesFromHGLOBAL(m.hGlobal, files);
        // The names are read before this, because the call gives up the memory that m.hGlobal
        // refers to.
        ReleaseStgMedium(&m);
        if (files->Count() == 0) {
            delete files;
            files = nullptr;
            return false;
        }
        return true;
    }
    UnicodeString text;
    if (AllowReturnURLAsFiles && GetText(text) && IsUrlFileName(text)) {
        files = new TVUXStringList;
        files->Add(text);
        return true;
    }
    return false;
}

// CF_TEXT is tried only when the source fails to deliver CF_UNICODETEXT. An empty Unicode text
// counts as delivered, so the result can be true with text empty.
bool TVUXDropTarget::GetText(UnicodeString& text) {
    text.clear();
    return FHook && (FHook->GetDataAsString(CF_UNICODETEXT, text) || FHook->GetDataAsString(CF_TEXT, text));
}

// On true the caller owns the medium and has to pass it to ReleaseStgMedium. There is data only
// between the hook's DragEnter and the end of that drag.
bool TVUXDropTarget::GetData(CLIPFORMAT format, STGMEDIUM& medium) {
    return FHook && FHook->GetData(format, medium);
}

bool TVUXDropTarget::GetDataAsString(CLIPFORMAT format, UnicodeString& text) {
    text.clear();
    return FHook && FHook->GetDataAsString(format, text);
}

bool TVUXDropTarget::HasData(CLIPFORMAT format) {
    return FHook && FHook->HasData(format);
}

void TVUXDropTarget::SetData(const UnicodeString& formatName, const UnicodeString& value) {
    if (FHook) FHook->SetData(formatName, value);
}

TRect TVUXDropTarget::GetTargetClientRect() {
    return FTarget ? FTarget->ClientRect() : TRect();
}

TPoint TVUXDropTarget::ScreenToClient(TPoint p) {
    return FTarget ? FTarget->ScreenToClient(p) : p;
}

void TVUXDropTarget::CheckContentScrolling(TPoint clientPoint) {
    const Integer speed = TVUXDropTargetHelper::GetVScrollSpeed(clientPoint, GetTargetClientRect());
    if (speed != 0) DoScroll(speed, clientPoint);
}

// OnScroll gets the first chance and can set handled to replace the default. Otherwise the speed
// is the number of line messages sent: -4 sends four line-up requests, 1 sends a single line-down.
void TVUXDropTarget::DoScroll(Integer speed, TPoint point) {
    bool handled = false;
    if (OnScroll) OnScroll(this, point, speed, handled);
    if (handled || !FTarget) return;
    for (Integer i = 0; i < std::abs(speed); ++i)
        FTarget->Perform(WM_VSCROLL, speed > 0 ? kLineDown : kLineUp, 0);
}

void TVUXDropTarget::DoDrop(TShiftState Shift, TPoint ScreenPoint, TVUXDropAction Action) {
    if (OnDrop) OnDrop(this, Shift, ScreenToClient(ScreenPoint), Action);
}

void TVUXDropTarget::DoEnter() {
    if (OnEnter) OnEnter(this);
}

void TVUXDropTarget::DoLeave() {
    if (OnLeave) OnLeave(this);
}

// Scrolling comes before OnOver, so it happens even if the handler then refuses the drop, and the
// handler sees the content where it now stands.
void TVUXDropTarget::DoOver(TShiftState Shift, TPoint ScreenPoint, UnicodeString& Hint, bool& Allow,
                            TVUXDropAction& Action) {
    const TPoint p = ScreenToClient(ScreenPoint);
    CheckContentScrolling(p);
    if (OnOver) OnOver(this, Shift, p, Hint, Allow, Action);
}

// The right and bottom edges are outside: in a rectangle from 0 to 100, 99 hits and 100 misses.
// The area comes from the virtual GetTargetClientRect, so an override changes both this test and
// the scroll zones of CheckContentScrolling.
bool TVUXDropTarget::IsInTarget(TPoint ScreenPoint) {
    if (!FTarget) return false;
    const TPoint p = ScreenToClient(ScreenPoint);
    const TRect r = GetTargetClientRect();
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

// ---- TVUXDropTargetHook ----

TVUXDropTargetHook::TVUXDropTargetHook(TWinControl* control) : FControl(control) {
    // The previous procedure is saved before it is replaced, because HockedWndProc forwards every
    // message to it. A control without a window yet is registered later, on WM_CREATE or by
    // AddTarget.
    FPrevWndProc = FControl->WindowProc;
    FControl->WindowProc = TWndMethodEvent(this, &TVUXDropTargetHook::HockedWndProc);
    if (FControl->HandleAllocated()) RegisterTarget();
}

TVUXDropTargetHook::~TVUXDropTargetHook() {
    Detach();
}

// Runs once: clearing FControl marks the hook as detached, so the destructor's call after the
// manager's returns at once. The active target hears its leave first, while the data object can
// still be read.
void TVUXDropTargetHook::Detach() {
    if (!FControl) return;
    SetActiveTarget(nullptr);
    FDataObject = nullptr;
    FDragging = false;
    UnregisterTarget();
    // Restored only if this hook is still the current procedure. If something else replaced it
    // afterwards, writing the old one back would cut that out.
    if (FControl->WindowProc.IsBoundTo(this)) FControl->WindowProc = FPrevWndProc;
    HideHint();
    FTargets.clear();
    FControl = nullptr;
}

// The previous procedure runs first, so the control has done its own WM_CREATE work before the
// window is registered. At WM_DESTROY the handle still exists and can be revoked; a re-created
// window then registers anew.
void TVUXDropTargetHook::HockedWndProc(TMessage& message) {
    FPrevWndProc(message);
    if (message.Msg == WM_CREATE)
        RegisterTarget();
    else if (message.Msg == WM_DESTROY)
        UnregisterTarget();
}

// Can be called repeatedly: a window already registered is left alone, since OLE refuses a second
// registration. FRegistered is set only on success, so after a failure a later call tries again.
void TVUXDropTargetHook::RegisterTarget() {
    if (!FControl || !FControl->HandleAllocated()) return;
    HWND h = FControl->Handle();
    if (h == FRegistered) return;
    UnregisterTarget();
    if (SUCCEEDED(RegisterDragDrop(h, this))) FRegistered = h;
}

void TVUXDropTargetHook::UnregisterTarget() {
    if (!FRegistered) return;
    RevokeDragDrop(FRegistered);
    FRegistered = nullptr;
}

void TVUXDropTargetHook::AddTarget(IVUXDropTarget* target) {
    if (std::find(FTargets.begin(), FTargets.end(), target) == FTargets.end()) FTargets.push_back(target);
    // The window may have appeared since the hook was made.
    RegisterTarget();
}

// An active target is forgotten without a DoLeave call, as it may be in the middle of its own
// destruction.
void TVUXDropTargetHook::RemoveTarget(IVUXDropTarget* target) {
    if (FActiveTarget == target) FActiveTarget = nullptr;
    FTargets.erase(std::remove(FTargets.begin(), FTargets.end(), target), FTargets.end());
}

// The medium is reset first, so that a failed call does not leave the caller with stray handles.
bool TVUXDropTargetHook::GetData(CLIPFORMAT format, STGMEDIUM& medium) {
    medium = STGMEDIUM();
    if (!FDataObject) return false;
    FORMATETC f = FormatRecord(format);
    return SUCCEEDED(FDataObject->GetData(&f, &medium));
}

bool TVUXDropTargetHook::HasData(CLIPFORMAT format) {
    if (!FDataObject) return false;
    FORMATETC f = FormatRecord(format);
    // Compared with S_OK itself, because SUCCEEDED would also accept S_FALSE.
    return FDataObject->QueryGetData(&f) == S_OK;
}

// True means that the source delivered the format, not that there is text: a medium other than
// global memory gives true with an empty string. CF_HDROP becomes one name per line, and formats
// other than that and CF_UNICODETEXT are read as 8-bit text.
bool TVUXDropTargetHook::GetDataAsString(CLIPFORMAT format, UnicodeString& text) {
    text.clear();
    STGMEDIUM m;
    if (!GetData(format, m)) return false;
    if (m.tymed == TYMED_HGLOBAL) {
        if (format == CF_UNICODETEXT)
            text = WideTextFromHGLOBAL(m.hGlobal, true);
        else if (format == CF_HDROP)
            text = WideFilesFromHGLOBAL(m.hGlobal);
        else
            text = WideTextFromHGLOBAL(m.hGlobal, false);
    }
    ReleaseStgMedium(&m);
    return true;
}

bool TVUXDropTargetHook::SetData(const UnicodeString& formatName, const UnicodeString& value) {
    if (!FDataObject) return false;
    const UINT format = RegisterClipboardFormatW(formatName.c_str());
    if (!format) return false;
    FORMATETC f = FormatRecord(CLIPFORMAT(format));
    STGMEDIUM m;
    m.tymed = TYMED_HGLOBAL;
    // The size includes the closing zero, so "ab" takes 6 bytes and an empty value still takes 2,
    // which keeps GlobalAllocFromData from refusing it.
    m.hGlobal = GlobalAllocFromData(value.c_str(), (value.size() + 1) * sizeof(WideChar));
    if (!m.hGlobal) return false;
    // The last argument, 0, leaves ownership of the memory here, which is why it is freed below
    // whether or not the source took the data.
    const bool ok = SUCCEEDED(FDataObject->SetData(&f, &m, 0));
    GlobalFree(m.hGlobal);
    return ok;
}

IVUXDropTarget* TVUXDropTargetHook::GetTarget(TPoint screenPoint) {
    for (auto it = FTargets.rbegin(); it != FTargets.rend(); ++it)
        if ((*it)->IsInTarget(screenPoint)) return *it;
    return nullptr;
}

// The old target's leave comes before the new one's enter, and staying on the same target raises
// neither. Passing null only leaves.
void TVUXDropTargetHook::SetActiveTarget(IVUXDropTarget* target) {
    if (target == FActiveTarget) return;
    if (FActiveTarget) FActiveTarget->DoLeave();
    FActiveTarget = target;
    if (FActiveTarget) FActiveTarget->DoEnter();
}

// Matches single effects exactly, so a combination falls through to copy: copy and move together
// (1 | 2 = 3) give daCopy, move alone (2) gives daMove.
TVUXDropAction TVUXDropTargetHook::GetActionFromEffect(DWORD effect) {
    if (effect == DROPEFFECT_MOVE) return daMove;
    if (effect == DROPEFFECT_LINK) return daLink;
    return daCopy;
}

void TVUXDropTargetHook::ShowHint(const UnicodeString& text) {
    // No hint window is drawn yet; the text is kept for whoever shows it.
    FHintText = text;
}

void TVUXDropTargetHook::HideHint() {
    FHintText.clear();
}

HRESULT TVUXDropTargetHook::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    if (!FControl) {
        if (effect) *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    // Kept until DragLeave, so that targets can read the data from their events. No target is
    // entered here; the first DragOver finds one.
    FDataObject = ComPtr<IDataObject>(data);
    FDragging = true;
    return S_OK;
}

// Each call looks up the target under the pointer, switches to it if it changed, and lets it
// adjust the hint, the permission and the action. The effect returned is a single one: an incoming
// 3 (copy or move) starts as daCopy and goes back as 1 unless the target picks another action.
// Without a target or permission it is none and the hint is emptied.
HRESULT TVUXDropTargetHook::DragOver(DWORD keyState, POINTL pt, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    if (!FDataObject) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    TVUXDropAction action = GetActionFromEffect(*effect);
    bool allow = *effect != DROPEFFECT_NONE;
    UnicodeString hint;
    const TPoint p{pt.x, pt.y};
    SetActiveTarget(GetTarget(p));
    if (FActiveTarget) FActiveTarget->DoOver(ShiftFromKeys(keyState), p, hint, allow, action);
    *effect = EffectOf(action);
    if (!allow || !FActiveTarget) {
        *effect = DROPEFFECT_NONE;
        hint.clear();
    }
    ShowHint(hint);
    return S_OK;
}

HRESULT TVUXDropTargetHook::DragLeave() {
    HideHint();
    FDragging = false;
    // The leave event comes before the data object is dropped, so an OnLeave handler can still
    // query it.
    SetActiveTarget(nullptr);
    FDataObject = nullptr;
    return S_OK;
}

// Works with the data object from DragEnter and the target chosen by the last DragOver; the point
// is not looked up again. It ends through DragLeave, so a target that got DoDrop gets DoLeave
// after it.
HRESULT TVUXDropTargetHook::Drop(IDataObject*, DWORD keyState, POINTL pt, DWORD* effect) {
    if (FDataObject && effect && *effect != DROPEFFECT_NONE && FActiveTarget) {
        HideHint();
        FActiveTarget->DoDrop(ShiftFromKeys(keyState), TPoint{pt.x, pt.y}, GetActionFromEffect(*effect));
    }
    return DragLeave();
}

// ---- TVUXDropTargetHookManager ----

TVUXDropTargetHook* TVUXDropTargetHookManager::Register(TWinControl* control, IVUXDropTarget* target) {
    if (!Hooks()) Hooks() = new std::map<TWinControl*, TVUXDropTargetHook*>;
    // A reference into the map: a new control gets a null entry here, which the block below fills
    // in place.
    TVUXDropTargetHook*& hook = (*Hooks())[control];
    if (!hook) {
        hook = new TVUXDropTargetHook(control);
        // This is the manager's own reference, given back by the Release in Unregister.
        hook->AddRef();
    }
    hook->AddTarget(target);
    return hook;
}

void TVUXDropTargetHookManager::Unregister(TWinControl* control, IVUXDropTarget* target) {
    if (!Hooks()) return;
    auto it = Hooks()->find(control);
    if (it == Hooks()->end()) return;
    it->second->RemoveTarget(target);
    if (it->second->TargetCount() == 0) {
        TVUXDropTargetHook* hook = it->second;
        // Taken out of the map before it is detached, so Find and Register can no longer hand out
        // a hook that is being dismantled. Release comes last, as it may destroy the hook.
        Hooks()->erase(it);
        hook->Detach();
        hook->Release();
    }
    if (Hooks()->empty()) {
        delete Hooks();
        Hooks() = nullptr;
    }
}

TVUXDropTargetHook* TVUXDropTargetHookManager::Find(TWinControl* control) {
    if (!Hooks()) return nullptr;
    auto it = Hooks()->find(control);
    return it == Hooks()->end() ? nullptr : it->second;
}

Integer TVUXDropTargetHookManager::HookCount() {
    return Hooks() ? Integer(Hooks()->size()) : 0;
}

// For a rectangle from 0 to 100, Y up to 7 gives -4, 8 to 15 gives -1, 16 to 83 gives 0, 84 to 91
// gives 1, and 92 or more gives 4. The top is tested first, so it wins where the zones overlap in
// a very low rectangle.
Integer TVUXDropTargetHelper::GetVScrollSpeed(TPoint point, TRect rect) {
    if (point.Y < rect.Top + 8) return -4;
    if (point.Y < rect.Top + 16) return -1;
    if (point.Y >= rect.Bottom - 8) return 4;
    if (point.Y >= rect.Bottom - 16) return 1;
    return 0;
}

// ---- Helpers ----

HGLOBAL GlobalAllocFromData(const void* data, SIZE_T size) {
    if (size == 0) return nullptr;
    HGLOBAL h = GlobalAlloc(GHND, size);
    if (!h) return nullptr;
    std::memcpy(GlobalLock(h), data, size);
    GlobalUnlock(h);
    return h;
}

UnicodeString WideClipboardFormatName(UINT format) {
    WideChar buf[66];
    // The count of 66 includes the closing zero. The call returns 0 for predefined formats such as
    // CF_TEXT, which gives an empty name.
    int n = GetClipboardFormatNameW(format, buf, 66);
    return UnicodeString(buf, std::size_t(std::max(0, n)));
}

// Takes over the memory in every case: it is freed here if the clipboard cannot be opened or
// refuses it, so the caller must not use the handle afterwards.
DWORD WideCopyToClipboard(UINT format, HGLOBAL data) {
    if (!OpenClipboard(nullptr)) {
        DWORD e = GetLastError();
        GlobalFree(data);
        return e;
    }
    // Cleared so that an error left by earlier calls is not reported as the result of this copy.
    SetLastError(ERROR_SUCCESS);
    EmptyClipboard();
    if (!SetClipboardData(format, data)) GlobalFree(data);
    DWORD e = GetLastError();
    CloseClipboard();
    return e;
}

HGLOBAL WideMakeDropHandle(TVUXStringList* files) {
    std::vector<UnicodeString> names;
    for (Integer i = 0; files && i < files->Count(); ++i)
        names.push_back(files->GetString(i));
    return win::DropFilesBlock(names);
}

void WideCopyFilesToClipBoard(TVUXStringList* files) {
    // Without a block the clipboard is left as it was, not emptied.
    if (HGLOBAL h = WideMakeDropHandle(files)) WideCopyToClipboard(CF_HDROP, h);
}

void WideCopyFileToClipBoard(const UnicodeString& fileName) {
    if (!WideFileExists(fileName)) return;
    TVUXStringList one;
    one.Add(fileName);
    WideCopyFilesToClipBoard(&one);
}

void WideCopyStringToClipBoard(const UnicodeString& text) {
    if (HGLOBAL h = GlobalAllocFromData(text.c_str(), (text.size() + 1) * 2))
        WideCopyToClipboard(CF_UNICODETEXT, h);
}

// Reads up to the first zero or the end of the block, whichever comes first. GlobalSize may be
// larger than the size asked for, so the zero ends the text; the size bounds the search when there
// is none. Memory that cannot be locked gives an empty string.
UnicodeString WideTextFromHGLOBAL(HGLOBAL data, bool wide) {
    const SIZE_T size = GlobalSize(data);
    auto* p = static_cast<const std::uint8_t*>(GlobalLock(data));
    if (!p) return {};
    UnicodeString out;
    if (wide) {
        auto* w = reinterpret_cast<const WideChar*>(p);
        out.assign(w, std::find(w, w + size / 2, u'\0'));
    } else {
        auto* c = reinterpret_cast<const char*>(p);
        out = rtl::DecodeCodePage(std::string(c, std::find(c, c + size, '\0')), CP_ACP);
    }
    GlobalUnlock(data);
    return out;
}

UnicodeString WideTextFromClipboard(UINT format) {
    if (!OpenClipboard(nullptr)) return {};
    UnicodeString out;
    // The handle still belongs to the clipboard, so it is only read, not freed, and the text is
    // copied out before the clipboard closes.
    if (HGLOBAL h = GetClipboardData(format)) out = WideTextFromHGLOBAL(h, format == CF_UNICODETEXT);
    CloseClipboard();
    return out;
}

bool WideGetFilesFromDrag(HDROP drop, TVUXStringList* list, bool finish) {
    if (!list) return false;
    list->Clear();
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The length returned leaves out the closing zero: the buffer gets one unit more for it,
        // and the resize below cuts it off again.
        const UINT len = DragQueryFileW(drop, i, nullptr, 0);
        UnicodeString name(len + 1, u'\0');
        DragQueryFileW(drop, i, name.data(), len + 1);
        name.resize(len);
        list->Add(name);
    }
    // DragFinish frees the drop memory, so the handle is dead after a successful call with finish
    // set. If no name was read, it stays with the caller.
    if (list->Count() > 0 && finish) DragFinish(drop);
    return list->Count() > 0;
}

// Adds to the list without clearing it, unlike WideGetFilesFromDrag, and the result looks at the
// whole list, so pass an empty one.
bool WideFilesFromHGLOBAL(HGLOBAL mem, TVUXStringList* list) {
    if (!list) return false;
    for (const auto& n : win::DropFilePaths(mem))
        list->Add(n);
    return list->Count() > 0;
}

UnicodeString WideFilesFromHGLOBAL(HGLOBAL mem) {
    return JoinLines(win::DropFilePaths(mem));
}

// CR, LF and CR LF each count as one break. "a\r\n\r\nb" gives "a", an empty line and "b", while a
// break at the very end adds no further line. The lines are appended to what the list already
// holds.
bool WideTextFromHGLOBAL(HGLOBAL mem, bool wide, TVUXStringList* lines) {
    if (!lines) return false;
    const UnicodeString text = WideTextFromHGLOBAL(mem, wide);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of(u"\r\n", at);
        if (end == UnicodeString::npos) end = text.size();
        lines->Add(text.substr(at, end - at));
        at = end;
        if (at < text.size() && text[at] == u'\r') ++at;
        if (at < text.size() && text[at] == u'\n') ++at;
    }
    return lines->Count() > 0;
}
