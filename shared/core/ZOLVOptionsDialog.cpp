/*
 * Runs the one options dialog, from the registry of its pages to the form that shows them. Both
 * ExecuteOptions overloads make the form on demand and select a page in its menu; FrameShow brings
 * plug-ins the same way. The form hears page changes and registry changes through a core message
 * hook, which enables OK or reloads the menu, and OK sends save and load notifications back
 * through the registry. The registry must exist before a form is constructed and must outlive it,
 * since the form's constructor and destructor both hand it to the menu.
 */
#include "shared/core/ZOLVOptionsDialog.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/win/Threads.h"
#include "platform/win/WinInput.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Messages.h"

#include <memory>

ZOLV_CLASS_IMPL(TZOLVOptionsDialogFrames)
ZOLV_CLASS_IMPL(TZOLVOptionsDialogFrameContainer)
ZOLV_CLASS_IMPL(TZOLVOptionsCustomForm)
ZOLV_CLASS_IMPL(TZOLVOptionsForm)

namespace {
// Owned here from OptionsDialogInitialize to OptionsDialogFinalize; it outlives each dialog, so
// pages stay registered while the dialog is closed.
std::unique_ptr<TZOLVOptionsDialogFrames> gFrames;
// Set by the form's constructor and cleared by its destructor, so the callers of rtl::New below
// can ignore the returned pointer.
TZOLVOptionsForm* gDialog = nullptr;
// Kept outside the form because the form is freed on closing; the next form's constructor reads it
// again.
std::function<void()> FAboutDialogExecuteProc;

// Posted to the form after a language change: the caption follows the (re-read) page name.
const UINT kUpdateCaptionMessage = WM_USER + 0x51;
constexpr Word kVkExecute = 0x2B;

bool IsKeyPressed(int vk) {
    // GetKeyState sets the top bit of its 16-bit result while the key is down, which makes the
    // value negative. The toggle bit alone, as with a lit Caps Lock, leaves it positive.
    return GetKeyState(vk) < 0;
}

bool IsArrow(Word key) {
    return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
}

void InitializeUnit() {
    OptionsDialogInitialize(Core());
}
} // namespace

void OptionsDialogInitialize(TZOLVCore* core) {
    // A second call keeps the existing registry and ignores its core.
    if (!gFrames) gFrames.reset(rtl::New<TZOLVOptionsDialogFrames>(core));
}

void OptionsDialogFinalize() {
    // The dialog goes first: its destructor still passes the registry to the menu. Deleting null
    // is harmless when the dialog is closed.
    delete gDialog;
    gFrames.reset();
}

RTL_REGISTER_UNIT("ZOLV.Shared", 230, "ZOLVOptionsDialog", &InitializeUnit, &OptionsDialogFinalize);

TZOLVOptionsDialogFrames* OptionsFrames() {
    if (!gFrames) throw Exception(u"FOptionsFrames = nil");
    return gFrames.get();
}

TZOLVOptionsForm* OptionsDialog() {
    return gDialog;
}

bool ExecuteOptions(IZOLVOptionsDialogFrame* frame, bool create) {
    // The dialog has to exist before the page can be looked up, because the identifier comes from
    // its menu.
    if (!gDialog && create) rtl::New<TZOLVOptionsForm>(static_cast<TComponent*>(Application));
    if (!gDialog) return false;
    gDialog->ShowPage(gDialog->Menu->FindFrameID(frame));
    return true;
}

bool ExecuteOptions(Integer frameID) {
    if (!gDialog) rtl::New<TZOLVOptionsForm>(static_cast<TComponent*>(Application));
    // For example, -1 reopens the page selected last, while 0 and above are taken as page
    // identifiers.
    gDialog->ShowPage(frameID < 0 ? FLastSelectedFrameID : frameID);
    return true;
}

void SetAboutDialogExecuteProc(std::function<void()> proc) {
    FAboutDialogExecuteProc = std::move(proc);
    // An open dialog follows at once; one made later sets the button in its constructor.
    if (gDialog) gDialog->bAbout->SetEnabled(static_cast<bool>(FAboutDialogExecuteProc));
}

// --- Registry ------------------------------------------------------------------------------------

HRESULT TZOLVOptionsDialogFrames::FrameShow(IZOLVOptionsDialogFrame* frame, ZOLV_BOOL force) {
    // Windows belong to the thread that made them, so a plug-in's call from another thread is
    // refused before it touches the dialog.
    if (GetCurrentThreadId() != MainThreadID) return E_ACCESSDENIED;
    try {
        // The result is not passed on: with force zero and no dialog open nothing is shown, and
        // the caller still gets S_OK. Exceptions become E_UNEXPECTED so that none crosses the
        // interface.
        ExecuteOptions(frame, force != 0);
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// --- Frame container -------------------------------------------------------------------------------

TZOLVOptionsDialogFrameContainer::TZOLVOptionsDialogFrameContainer(TComponent* owner) : TVUXContainer(owner) {
    SetControlStyle(ControlStyle() + csAcceptsControls);
    SetBorders(0);
    SetTransparent(true);
}

// --- Keyboard navigation ---------------------------------------------------------------------------

bool TZOLVOptionsCustomForm::FocusInContainer() {
    TWinControl* container = GetFrameContainer();
    HWND focus = GetFocus();
    // IsChild is false for the container's own window, so focus on the container itself counts as
    // outside. HandleAllocated keeps this question from creating the window.
    return container && focus && container->HandleAllocated() && IsChild(container->Handle(), focus);
}

void TZOLVOptionsCustomForm::Dispatch(TMessage& message) {
    // A character typed inside the page goes to the page's helper alone. The inherited handling is
    // skipped even when the helper declines it, and the result says whether it was taken.
    if (message.Msg == CM_DIALOGCHAR && GetKeyboardHelper() && FocusInContainer()) {
        message.Result = GetKeyboardHelper()->DialogChar(static_cast<int32_t>(message.WParam), 0) ? 1 : 0;
        return;
    }
    if (message.Msg == CM_DIALOGKEY && GetKeyboardHelper()) {
        const Word key = static_cast<Word>(message.WParam);
        if (FocusInContainer()) {
            // A key the focused window asks for is its own: the form does nothing with it.
            const LRESULT code = SendMessageW(GetFocus(), WM_GETDLGCODE, key, 0);
            const bool wants =
                (key == VK_TAB && (code & DLGC_WANTTAB)) || (IsArrow(key) && (code & DLGC_WANTARROWS)) ||
                ((key == VK_RETURN || key == VK_ESCAPE || key == VK_CANCEL || key == kVkExecute) &&
                 (code & DLGC_WANTALLKEYS));
            if (wants) {
                message.Result = 0;
                return;
            }
        }
        if (HandleDialogKey(key)) {
            message.Result = 1;
            return;
        }
    }
    TVUXLocalizableForm::Dispatch(message);
}

bool TZOLVOptionsCustomForm::HandleDialogKey(Word key) {
    // Not checked for null here: Dispatch calls this method only when there is a helper.
    IZOLVOptionsDialogFrameKeyboardHelper* helper = GetKeyboardHelper();
    // With Alt or Ctrl held, Tab and the arrows are no navigation; inside the page such a
    // combination goes to the helper's DialogKey like other keys.
    const bool navigation =
        (key == VK_TAB || IsArrow(key)) && !IsKeyPressed(VK_MENU) && !IsKeyPressed(VK_CONTROL);
    const bool shift = IsKeyPressed(VK_SHIFT);
    if (FocusInContainer()) {
        if (navigation) {
            const bool forward = key == VK_TAB ? !shift : (key == VK_RIGHT || key == VK_DOWN);
            // False means the page has no further control in that direction. Control then falls
            // through to MoveFocus, which leaves the page for the next stop of the form.
            if (helper->SelectNextControl(forward, key == VK_TAB)) return true;
        } else {
            // Escape the page does not take still closes the dialog.
            return helper->DialogKey(key, 0) || key != VK_ESCAPE;
        }
    }
    // With the focus outside the page, keys other than navigation return false and get the
    // inherited handling.
    return navigation && MoveFocus(key, shift);
}

bool TZOLVOptionsCustomForm::MoveFocus(Word key, bool shift) {
    TWinControl* container = GetFrameContainer();
    // While the focus is inside the page, the container stands for it, so the search continues
    // from the page's place in the order.
    TWinControl* start = FocusInContainer() ? container : ActiveControl();
    if (!start) return false;
    const bool forward = key == VK_TAB ? !shift : (key == VK_RIGHT || key == VK_DOWN);
    std::vector<TWinControl*> all, list;
    // Tab walks the whole form, arrows just the controls that share the start's parent.
    if (key == VK_TAB)
        GetTabOrderList(all);
    else if (start->Parent())
        start->Parent()->GetTabOrderList(all);
    // The container is one stop: its own children are left out.
    for (TWinControl* c : all) {
        bool inside = false;
        for (TWinControl* p = c->Parent(); p; p = p->Parent())
            if (p == container) inside = true;
        if (inside) continue;
        // The tab order list can reach into nested controls, so arrows drop those that are not
        // direct siblings.
        if (key != VK_TAB && c->Parent() != start->Parent()) continue;
        list.push_back(c);
    }
    if (list.empty()) return false;
    auto it = std::find(list.begin(), list.end(), start);
    // A start missing from the list gets an index that makes the first step land on an end:
    // forward, -1 + 1 = 0, the first entry; backward, 0 - 1, which wraps to the last.
    std::ptrdiff_t index = it == list.end() ? (forward ? -1 : 0) : it - list.begin();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(list.size());
    for (std::ptrdiff_t step = 1; step <= n; ++step) {
        // Adding n before the second remainder keeps the index from going negative. With n = 5,
        // one step back from 0 gives (-1 % 5 + 5) % 5 = 4.
        TWinControl* c = list[static_cast<std::size_t>(((index + (forward ? step : -step)) % n + n) % n)];
        // The container takes no focus itself: the helper picks a control in the page. If it finds
        // none, the search goes on behind the page.
        if (c == container) {
            if (GetKeyboardHelper()->SelectFirstControl()) return true;
            continue;
        }
        // TabStop matters for Tab alone; arrows may also reach a control that Tab skips.
        if (!c->CanFocus() || (key == VK_TAB && !c->TabStop())) continue;
        c->SetFocus();
        return true;
    }
    return false;
}

// --- Dialog form -------------------------------------------------------------------------------------

class TZOLVOptionsForm::THook : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_CLASS(THook, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    explicit THook(TZOLVOptionsForm* form) : form_(form) {}
    void CoreMessage(uint32_t message, int32_t, void*, HRESULT&) override {
        if (form_) form_->CoreMessage(message);
    }
    // Not owned. The form's destructor sets it to null, so a message arriving through a hook that
    // outlives the form does nothing.
    TZOLVOptionsForm* form_;
};
ZOLV_CLASS_IMPL(TZOLVOptionsForm::THook)

TZOLVOptionsForm::TZOLVOptionsForm(TComponent* owner) : TZOLVOptionsCustomForm(owner) {
    // Set before any control is made, so code that runs during construction already finds this
    // dialog through OptionsDialog().
    gDialog = this;
    // While the count is above zero, CoreMessage does not enable OK; the constructor's own filling
    // of pages is no change by the user.
    ++modificationLock_;
    SetName(u"Options");
    SetCaption(u"Options");
    SetBorderStyle(bsSingle);
    SetBorderIcons(TBorderIcons{biSystemMenu});
    SetPosition(poScreenCenter);
    SetClientWidth(730);
    SetClientHeight(542);

    Background = rtl::New<TZOLVBackground>(static_cast<TComponent*>(this));
    Background->SetName(u"Background");
    Background->SetParent(this);
    Background->SetAlign(alClient);
    Background->SetMenuAreaWidth(241);

    Menu = rtl::New<TZOLVOptionsMenu>(static_cast<TComponent*>(this));
    Menu->SetName(u"Menu");
    Menu->SetParent(Background);
    Menu->SetBounds(8, 60, 225, 418);
    Menu->SetItemHeight(16);
    Menu->OnSelectionChanged = TNotifyEvent(this, &TZOLVOptionsForm::MenuSelectionChanged);

    Container = rtl::New<TZOLVOptionsDialogFrameContainer>(static_cast<TComponent*>(this));
    Container->SetName(u"Container");
    Container->SetParent(Background);
    // Left 249, width 471 and height 430: the page area ends at 720 of 730 across and at 490 down,
    // above the buttons at 509.
    Container->SetBounds(10 + 239, 60, 720 - 249, 490 - 60);
    Container->SetAnchors(TAnchors{akLeft, akTop, akRight, akBottom});

    lbProfile = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    lbProfile->SetName(u"lbProfile");
    lbProfile->SetParent(Background);
    lbProfile->SetBounds(12, 482, 221, 16);
    lbProfile->Font()->SetStyle(TFontStyles{fsUnderline});

    auto button = [this](const char16_t* name, const char16_t* caption, Integer left, TNotifyEvent click) {
        auto* b = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
        b->SetName(name);
        b->SetParent(Background);
        b->SetBounds(left, 509, 115, 25);
        b->SetCaption(caption);
        b->OnClick = click;
        return b;
    };
    bAbout = button(u"bAbout", u"About", 8, TNotifyEvent(this, &TZOLVOptionsForm::AboutClick));
    bLang = button(u"bLang", u"Language", 131, TNotifyEvent(this, &TZOLVOptionsForm::LangClick));
    // OK starts at 484 and Cancel at 607; Cancel ends at 722, which leaves a margin of 8.
    bOk = button(u"bOk", u"OK", 730 - 8 - 115 - 8 - 115, TNotifyEvent(this, &TZOLVOptionsForm::OkClick));
    bCancel =
        button(u"bCancel", u"Cancel", 730 - 8 - 115, TNotifyEvent(this, &TZOLVOptionsForm::CancelClick));
    bOk->SetEnabled(false);

    Menu->SetItemIndex(-1);
    Menu->SetFrameContainer(OptionsFrames(), Container);
    bAbout->SetEnabled(static_cast<bool>(FAboutDialogExecuteProc));
    // The registry skips pages without a window, so this follows the hand-over of the container to
    // the menu.
    OptionsFrames()->SendNotify(ZOLV_OPTIONS_NOTIFY_LOAD);
    hook_ = rtl::New<THook>(this);
    Core()->MessageDispatcher()->Hook(hook_.Get());
    SetActiveControl(Menu);
    UpdateCaption();
    --modificationLock_;
}

TZOLVOptionsForm::~TZOLVOptionsForm() {
    if (hook_) {
        // Cut the link before unhooking, so the hook cannot reach a form that is being destroyed.
        hook_->form_ = nullptr;
        Core()->MessageDispatcher()->Unhook(hook_.Get());
    }
    // The helper is an interface of the selected page, so it is released before the menu lets go
    // of the container.
    helper_.Reset();
    if (Menu && gFrames) Menu->SetFrameContainer(gFrames.get(), nullptr);
    if (gDialog == this) gDialog = nullptr;
}

void TZOLVOptionsForm::CoreMessage(Cardinal message) {
    if (message == evt::OptionsPagesChanged) {
        // The page behind the helper may be the one just removed, so the reference is dropped
        // before the menu rebuilds.
        helper_.Reset();
        Menu->Reload(OptionsFrames());
    } else if (message == evt::OptionsPageModified) {
        if (modificationLock_ == 0) bOk->SetEnabled(true);
    }
}

// The order matters: pages write their settings, the file is updated, pages read back what was
// stored, and then the rest of the program hears of the change.
void TZOLVOptionsForm::SaveChanges() {
    ++closeLock_;
    ++modificationLock_;
    // Both locks are released in a destructor, so an exception from a page cannot leave the dialog
    // unclosable or OK disabled for good.
    struct Unlock {
        TZOLVOptionsForm* f;
        ~Unlock() {
            --f->modificationLock_;
            --f->closeLock_;
        }
    } unlock{this};
    bOk->SetEnabled(false);
    OptionsFrames()->SendNotify(ZOLV_OPTIONS_NOTIFY_SAVE);
    // What the pages wrote reaches the disk now (replacing the file atomically).
    if (ConfigIsInitialized()) GlobalConfig()->UpdateFile();
    OptionsFrames()->SendNotify(ZOLV_OPTIONS_NOTIFY_LOAD);
    CoreSend(evt::ConfigChanged, 1, nullptr);
    bOk->SetEnabled(false);
}

bool TZOLVOptionsForm::CloseQuery() {
    // A page may show a message box while saving; closing then would free the form under the
    // running SaveChanges.
    if (closeLock_ > 0) return false;
    return TZOLVOptionsCustomForm::CloseQuery();
}

void TZOLVOptionsForm::DoClose(TCloseAction& action) {
    TZOLVOptionsCustomForm::DoClose(action);
    // A refused close stays refused; other actions become caFree, so closing destroys the form and
    // the next request builds a new one.
    if (action != caNone) action = caFree;
}

void TZOLVOptionsForm::Dispatch(TMessage& message) {
    if (message.Msg == kUpdateCaptionMessage) {
        UpdateCaption();
        return;
    }
    // Without a helper Escape closes the dialog at once, before the inherited handling sees it.
    if (message.Msg == CM_DIALOGKEY && message.WParam == VK_ESCAPE && !GetKeyboardHelper()) {
        Close();
        message.Result = 1;
        return;
    }
    TZOLVOptionsCustomForm::Dispatch(message);
    // With a helper the page goes first, and an Escape whose result is still 0 closes the dialog.
    if (message.Msg == CM_DIALOGKEY && message.WParam == VK_ESCAPE && message.Result == 0) {
        Close();
        message.Result = 1;
    }
}

void TZOLVOptionsForm::LangChange() {
    TZOLVOptionsCustomForm::LangChange();
    // A language change can arrive before the menu is made or without a registry; there are no
    // pages to tell then.
    if (!gFrames || !Menu) return;
    OptionsFrames()->SendNotify(ZOLV_OPTIONS_NOTIFY_LOCALIZE);
    Menu->LangChanged();
    lbProfile->SetCaption(LangGetMsg(74));
    if (ConfigIsInitialized()) lbProfile->SetUrl(ConfigGetPath(ZOLV_PATH_PROFILE));
    // Posted instead of called, so the caption is read after the current language change has been
    // handled.
    if (HandleAllocated()) PostMessageW(Handle(), kUpdateCaptionMessage, 0, 0);
}

void TZOLVOptionsForm::UpdateCaption() {
    TZOLVOptionsMenuItem* item = Menu ? Menu->Selected() : nullptr;
    // The page name appears on the background; the form's own caption is not touched.
    Background->SetCaption(item ? item->Text() : UnicodeString());
}

IZOLVOptionsDialogFrameKeyboardHelper* TZOLVOptionsForm::GetKeyboardHelper() {
    return helper_.Get();
}

void TZOLVOptionsForm::MenuSelectionChanged(TObject*) {
    // Cleared first, so a selection without a helper, or no selection, leaves null and turns the
    // page keyboard handling off.
    helper_.Reset();
    if (TZOLVOptionsMenuItem* item = Menu->Selected()) Supports(item->Frame(), helper_);
    if (Background) UpdateCaption();
}

void TZOLVOptionsForm::ShowAndActivate() {
    Show();
    if (Menu->CanFocus()) Menu->SetFocus();
}

void TZOLVOptionsForm::ShowPage(Integer frameID) {
    // Selected before showing, so the dialog appears on the requested page.
    Menu->SelectByID(frameID);
    ShowAndActivate();
}

void TZOLVOptionsForm::OkClick(TObject*) {
    SaveChanges();
}

void TZOLVOptionsForm::CancelClick(TObject*) {
    // Pages are not asked to save; the close passes through CloseQuery and DoClose.
    Close();
}

void TZOLVOptionsForm::LangClick(TObject*) {
    Menu->SelectByID(ZOLV_OPTIONS_PAGE_LANGUAGE);
}

void TZOLVOptionsForm::AboutClick(TObject*) {
    if (FAboutDialogExecuteProc) FAboutDialogExecuteProc();
}
