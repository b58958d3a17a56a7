/*
 * Keeps the registry of option pages and implements the built-in ones. The registry holds one
 * entry per added page, and the entry owns the life of the page's window: notifications pass from
 * registry to entry to page object to window, and stop at an entry without a window. A built-in
 * page object makes its window from a window class description, and the window loads its settings
 * either on the load notification or when first shown. Changes travel the other way as core
 * messages, which the dialog listens to.
 */
#include "shared/core/ZOLVOptionsDialogClasses.h"

#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/MessageBox.h"
#include "platform/win/Threads.h"
#include "runtime/controls/VUX.Graphics.Background.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.ApiGuard.h"
#include "shared/core/ZOLV.Core.Messages.h"

ZOLV_CLASS_IMPL(TZOLVOptionsDialogCustomFrameWindow)
ZOLV_CLASS_IMPL(TZOLVCustomOptionsDialogFrame)
ZOLV_CLASS_IMPL(TZOLVOptionsDialogFrame)
ZOLV_CLASS_IMPL(TZOLVOptionsDialogFrameInfo)
ZOLV_CLASS_IMPL(TZOLVCustomOptionsDialogFrames)

namespace {
bool InMainThread() {
    return GetCurrentThreadId() == MainThreadID;
}
} // namespace

// --- Page window ------------------------------------------------------------------------------

void TZOLVOptionsDialogCustomFrameWindow::Modified() {
    // The message does not say which page changed. While the lock is held nothing is sent, so
    // controls filled by LoadConfig do not count as edits.
    if (modificationLock_ == 0) CoreSend(evt::OptionsPageModified, 0, nullptr);
}

Integer TZOLVOptionsDialogCustomFrameWindow::ClassFrameID(TClass cls) {
    // The default identifier comes from the upper-cased class name: it is the same on each run,
    // but renaming the class changes it.
    return static_cast<Integer>(ElfHash(vuxUpperCase(cls->ClassName()), true));
}

void TZOLVOptionsDialogCustomFrameWindow::InternalLoadConfig() {
    LockModified(true);
    // Releases the lock even when LoadConfig throws; otherwise later edits on this page would go
    // unreported.
    struct Unlock {
        TZOLVOptionsDialogCustomFrameWindow* w;
        ~Unlock() { w->LockModified(false); }
    } unlock{this};
    // Set before loading, so a show message that arrives during LoadConfig does not start a second
    // load.
    loaded_ = true;
    LoadConfig();
}

void TZOLVOptionsDialogCustomFrameWindow::Dispatch(TMessage& message) {
    // Inherited first, so Showing() below sees the new state.
    TVUXLocalizableForm::Dispatch(message);
    // The class library shows child windows by position changes, not always by 'show window':
    // both count, once per change to visible.
    if (message.Msg == WM_SHOWWINDOW || message.Msg == CM_SHOWINGCHANGED) {
        const bool showing = message.Msg == WM_SHOWWINDOW ? message.WParam != 0 : Showing();
        // One showing can bring both messages: the first sets shown_ and prepares the data, the
        // second finds it set and does nothing. Hiding clears it, so the next showing prepares
        // again.
        if (showing && !shown_) {
            shown_ = true;
            // Pages marked to load on show get their settings here, once; PrepareData follows, so
            // it can rely on them.
            if (!loaded_) InternalLoadConfig();
            PrepareData();
        } else if (!showing) {
            shown_ = false;
        }
    }
}

void TZOLVOptionsDialogCustomFrameWindow::PaintWindow(HDC dc) {
    acDrawTransparentControlBackground(this, dc, ClientRect(), false);
    TVUXLocalizableForm::PaintWindow(dc);
}

bool TZOLVOptionsDialogCustomFrameWindow::WideFileDeletionQuery(const UnicodeString& fileName,
                                                                HWND ownerWindow) {
    const UnicodeString text = LangGetMsg(4) + u"\r\n\r\n[" + fileName + u"]";
    // Closing the box counts as a refusal, since anything but OK gives false.
    return ShowMessage(text, MB_OKCANCEL | MB_ICONQUESTION, ownerWindow) == IDOK;
}

TZOLVOptionsDialogCustomFrameWindow::TMessageProc& TZOLVOptionsDialogCustomFrameWindow::MessageProc() {
    // One handler shared by the page windows; while it is empty, ShowMessage uses the system
    // message box.
    static TMessageProc proc;
    return proc;
}

Integer TZOLVOptionsDialogCustomFrameWindow::ShowMessage(const UnicodeString& text, UINT type,
                                                         HWND ownerWindow) {
    // Without a given owner the page's own window is used, but only if it exists already: asking
    // for Handle() would create it.
    if (!ownerWindow && HandleAllocated()) ownerWindow = Handle();
    const UnicodeString caption = Caption();
    if (MessageProc()) return MessageProc()(ownerWindow, text, caption, type);
    return MessageBoxW(ownerWindow, reinterpret_cast<LPCWSTR>(text.c_str()),
                       reinterpret_cast<LPCWSTR>(caption.c_str()), type);
}

// --- Built-in page object ------------------------------------------------------------------------

TZOLVCustomOptionsDialogFrame::TZOLVCustomOptionsDialogFrame(
    const TZOLVOptionsDialogFrameWindowClass& frameClass)
    : frameClass_(frameClass) {}

TZOLVCustomOptionsDialogFrame::~TZOLVCustomOptionsDialogFrame() {
    frameWindow_.reset();
}

HRESULT TZOLVCustomOptionsDialogFrame::GetName(IZOLVString** name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    // The name is the window's caption, so it is available only between CreateFrame and
    // DestroyFrame. The output is already null when this fails.
    if (!frameWindow_) return E_FAIL;
    ComPtr<IZOLVString> s = MakeStringAdapter(frameWindow_->Caption());
    *name = s.Detach();
    return S_OK;
}

HWND TZOLVCustomOptionsDialogFrame::CreateFrame(HWND parent) {
    try {
        // A second call replaces the earlier window, so the page object has one at most.
        DestroyFrame();
        if (!frameClass_.Create) return nullptr;
        frameWindow_.reset(frameClass_.Create());
        TZOLVOptionsDialogCustomFrameWindow* w = frameWindow_.get();
        w->SetBorderStyle(bsNone);
        // A parent known to the class library becomes a real parent, which lets alClient follow
        // its size; a foreign window is attached by handle.
        if (TWinControl* owner = FindControl(parent))
            w->SetParent(owner);
        else
            w->SetParentWindow(parent);
        w->SetAlign(alClient);
        w->SetDoubleBuffered(true);
        // Asking for the handle creates the window, so the border style and parent are set before
        // it.
        return w->Handle();
    } catch (...) {
        // A half-built window is dropped and null reported, which the registry entry takes as not
        // created.
        frameWindow_.reset();
        return nullptr;
    }
}

void TZOLVCustomOptionsDialogFrame::DestroyFrame() {
    frameWindow_.reset();
}

void TZOLVCustomOptionsDialogFrame::Notification(int32_t id) {
    TZOLVOptionsDialogCustomFrameWindow* w = frameWindow_.get();
    if (!w) return;
    switch (id) {
    case ZOLV_OPTIONS_NOTIFY_LOAD:
        // A page that loads on show skips this even if it is already loaded; its first load comes
        // from the window's Dispatch.
        if (!(frameClass_.Attributes & ZOLV_OPTIONS_PAGE_LOAD_ON_SHOW)) w->InternalLoadConfig();
        break;
    case ZOLV_OPTIONS_NOTIFY_SAVE:
        // The controls of a page that was not loaded do not hold the stored settings, and saving
        // them would overwrite those.
        if (w->Loaded()) w->SaveConfig();
        break;
    default: // built-in pages follow language changes by themselves
        break;
    }
}

// --- Registry entry --------------------------------------------------------------------------------

TZOLVOptionsDialogFrameInfo::~TZOLVOptionsDialogFrameInfo() {
    FreeHandle();
}

void TZOLVOptionsDialogFrameInfo::CreateHandle(HWND parent) {
    // An existing window is kept but still gets both notifications. A failed creation leaves null,
    // so a later InitializeFrames tries again.
    if (!handle_) handle_ = frame_->CreateFrame(parent);
    if (!handle_) return;
    // Texts come before settings, so a page fills its controls when its language is in place.
    frame_->Notification(ZOLV_OPTIONS_NOTIFY_LOCALIZE);
    frame_->Notification(ZOLV_OPTIONS_NOTIFY_LOAD);
}

void TZOLVOptionsDialogFrameInfo::FreeHandle() {
    if (!handle_) return;
    // Cleared before the destruction, so a notification or a nested FreeHandle caused by it finds
    // no window and stops.
    handle_ = nullptr;
    frame_->DestroyFrame();
}

void TZOLVOptionsDialogFrameInfo::Notification(int32_t id) {
    if (handle_) frame_->Notification(id);
}

// --- Registry ------------------------------------------------------------------------------------

TZOLVCustomOptionsDialogFrames::TZOLVCustomOptionsDialogFrames(TZOLVCore* core) : core_(core) {
    core_->RegisterService(static_cast<IZOLVServiceOptionsDialog*>(this));
}

TZOLVCustomOptionsDialogFrames::~TZOLVCustomOptionsDialogFrames() {
    // Withdrawn first, so the service can no longer be found while the entries and their windows
    // are freed.
    core_->UnregisterService(static_cast<IZOLVServiceOptionsDialog*>(this));
    frames_.clear();
}

void TZOLVCustomOptionsDialogFrames::AddFrame(IZOLVOptionsDialogFrame* frame) {
    if (!frame) return;
    // Adding the same page twice makes two entries. No window is made here; InitializeFrames does
    // that.
    frames_.push_back(std::make_unique<TZOLVOptionsDialogFrameInfo>(frame));
    CoreSend(evt::OptionsPagesChanged, 0, nullptr);
}

void TZOLVCustomOptionsDialogFrames::AddFrame(const TZOLVOptionsDialogFrameWindowClass& frameClass,
                                              bool isChild) {
    // The local reference holds the new object during registration and is released on return.
    ComPtr<IZOLVOptionsDialogFrame> frame(
        static_cast<IZOLVOptionsDialogFrame*>(rtl::New<TZOLVOptionsDialogFrame>(frameClass, isChild)));
    AddFrame(frame.Get());
}

void TZOLVCustomOptionsDialogFrames::RemoveFrame(IZOLVOptionsDialogFrame* frame) {
    for (auto it = frames_.begin(); it != frames_.end(); ++it) {
        // Pages are matched by interface pointer, and the first match ends the search; an unknown
        // page changes nothing and sends no message.
        if ((*it)->Frame() != frame) continue;
        // Out of the list first: destroying the window may reach the menu, which reads the list.
        std::unique_ptr<TZOLVOptionsDialogFrameInfo> info = std::move(*it);
        frames_.erase(it);
        info->FreeHandle();
        // The entry is gone before the message goes out, so listeners see a registry without this
        // page.
        info.reset();
        CoreSend(evt::OptionsPagesChanged, 0, nullptr);
        return;
    }
}

void TZOLVCustomOptionsDialogFrames::InitializeFrames(HWND parent) {
    active_ = true;
    // Creating a page may add another one. The index and the size read on each round stay valid
    // when the vector grows, where an iterator would not.
    for (std::size_t i = 0; i < frames_.size(); ++i)
        if (!frames_[i]->Handle()) frames_[i]->CreateHandle(parent);
}

void TZOLVCustomOptionsDialogFrames::FinalizeFrames() {
    active_ = false;
    // The entries stay registered, so the next InitializeFrames can make their windows again.
    for (auto& info : frames_)
        info->FreeHandle();
}

void TZOLVCustomOptionsDialogFrames::SendNotify(int32_t id) {
    // By index for the same reason as in InitializeFrames: a page may add pages while it handles
    // the notification.
    for (std::size_t i = 0; i < frames_.size(); ++i)
        frames_[i]->Notification(id);
}

HRESULT TZOLVCustomOptionsDialogFrames::FrameModified(IZOLVOptionsDialogFrame*) {
    if (!InMainThread()) return E_ACCESSDENIED;
    CoreSend(evt::OptionsPageModified, 0, nullptr);
    return S_OK;
}

HRESULT TZOLVCustomOptionsDialogFrames::FrameShow(IZOLVOptionsDialogFrame*, ZOLV_BOOL) {
    // This base has no dialog to show; the dialog's own registry overrides it.
    return E_NOTIMPL;
}

HRESULT TZOLVCustomOptionsDialogFrames::RegisterExtension(IUnknown* extension) noexcept {
    // The method is noexcept, so an exception that left it would end the process; the work
    // therefore runs inside ApiGuard.
    return ApiGuard([&]() -> HRESULT {
        ComPtr<IZOLVOptionsDialogFrame> frame;
        // An extension that is null or is no options page is ignored, and the call still succeeds.
        if (extension && Supports(extension, frame)) AddFrame(frame.Get());
        return S_OK;
    });
}

HRESULT TZOLVCustomOptionsDialogFrames::UnregisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&]() -> HRESULT {
        ComPtr<IZOLVOptionsDialogFrame> frame;
        // Asks for the same interface as the registration did, because RemoveFrame compares the
        // pointers.
        if (extension && Supports(extension, frame)) RemoveFrame(frame.Get());
        return S_OK;
    });
}
