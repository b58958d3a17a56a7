// A plug-in that adds a page to the options dialog, written on the class library as such a
// plug-in would be: one edit box whose text it keeps in [SamplePage] Value of the host's
// configuration. It marks the dialog modified as the text changes and offers the keyboard helper,
// so Tab moves into its edit box and on out of the page.
#include "platform/rtl/Interfaces.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WinInput.h"
#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "shared/core/apiOptions.h"
#include "zolv/api.h"

namespace {

// Borrowed, not counted: set in TPlugin::Initialize and cleared in Finalize. Str and Service test
// it, so outside that span they give empty pointers instead of calling into the host.
IZOLVCore* gCore = nullptr;

// Has the host make the string object, then copies the text in by pointer and length. The result
// is empty when there is no core or the creation fails, so a caller that must hand out a string
// tests it first, as GetName does.
ComPtr<IZOLVString> Str(const UnicodeString& text) {
    ComPtr<IZOLVString> s;
    if (gCore && gCore->CreateObject(IZOLVString::IID, reinterpret_cast<void**>(s.Out())) == S_OK && s)
        s->SetData(text.data(), static_cast<int32_t>(text.size()));
    return s;
}

// The call's result code is not looked at: the pointer stays empty when the core does not know the
// interface, and callers test that. The service is asked for at each use, so none is held past the
// host's shutdown.
template <class I> ComPtr<I> Service() {
    ComPtr<I> s;
    if (gCore) gCore->QueryInterface(I::IID, reinterpret_cast<void**>(s.Out()));
    return s;
}

// The page's panel (a child of the host's window only): navigation keys it does not use go to
// that window (the host's page container), whose dialog handling asks the keyboard helper below.
class TPagePanel : public TVUXContainer {
    ZOLV_CLASS(TPagePanel, TVUXContainer)
public:
    explicit TPagePanel(TComponent* owner) : TVUXContainer(owner) {
        SetControlStyle(ControlStyle() + csAcceptsControls);
        SetBorders(0);
    }
    // Tab and Escape are offered to the parent window first. A nonzero answer means the key was
    // used there, so Result becomes 1 and the inherited handling is skipped; with a zero answer,
    // or no parent, the message takes its ordinary way.
    void Dispatch(TMessage& message) override {
        if (message.Msg == CM_DIALOGKEY && (message.WParam == VK_TAB || message.WParam == VK_ESCAPE)) {
            HWND host = ::GetParent(Handle());
            if (host && SendMessageW(host, CN_KEYDOWN, message.WParam, message.LParam) != 0) {
                message.Result = 1;
                return;
            }
        }
        TVUXContainer::Dispatch(message);
    }
};

class TSamplePage : public TInterfacedObject,
                    public IZOLVOptionsDialogFrame,
                    public IZOLVOptionsDialogFrameKeyboardHelper {
    ZOLV_CLASS(TSamplePage, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVOptionsDialogFrame, IZOLVOptionsDialogFrameKeyboardHelper)
public:
    // The panel is made without an owner, so nothing else would free it if the page goes while its
    // frame still exists.
    ~TSamplePage() override { DestroyFrame(); }

    HRESULT GetName(IZOLVString** name) override {
        ComPtr<IZOLVString> s = Str(u"Sample page");
        if (!s) return E_FAIL;
        *name = s.Detach();
        return S_OK;
    }
    // May be called again without a DestroyFrame between: the old panel is deleted first, so there
    // is at most one. The returned handle belongs to the panel, which this page goes on owning.
    HWND CreateFrame(HWND parent) override {
        DestroyFrame();
        form_ = rtl::New<TPagePanel>(static_cast<TComponent*>(nullptr));
        // Hidden before it gets its parent, so it cannot show at a default size; nothing in this
        // class makes it visible again.
        form_->SetVisible(false);
        form_->SetParentWindow(parent);
        // The panel covers the parent's whole client area: one of 400 by 300 gives the bounds 0,
        // 0, 400, 300. The size is taken once, here.
        RECT r{};
        GetClientRect(parent, &r);
        form_->SetBounds(0, 0, r.right - r.left, r.bottom - r.top);
        // Owned by the panel, so deleting the panel frees the edit box as well; edit_ is only a
        // view of it.
        edit_ = rtl::New<TVUXEdit>(static_cast<TComponent*>(form_));
        edit_->SetName(u"SampleValue");
        edit_->SetParent(form_);
        edit_->SetBounds(16, 16, 200, 24);
        edit_->OnChange = TNotifyEvent(this, &TSamplePage::EditChanged);
        return form_->Handle();
    }
    void DestroyFrame() override {
        // Harmless when there is no frame, since deleting null does nothing. Both pointers are
        // cleared because Notification and SelectFirstControl take a null edit_ to mean that there
        // is no frame.
        delete form_;
        form_ = nullptr;
        edit_ = nullptr;
    }
    // Does nothing without a frame or a configuration service. Loading a value that is not there
    // empties the box, so text from an earlier load cannot stay behind; identifiers other than
    // load and save are ignored.
    void Notification(int32_t id) override {
        ComPtr<IZOLVServiceConfig> config = Service<IZOLVServiceConfig>();
        if (!edit_ || !config) return;
        if (id == ZOLV_OPTIONS_NOTIFY_LOAD) {
            ComPtr<IZOLVString> value;
            // Held over both SetText calls so that EditChanged does not take the loaded text for
            // the user's typing and mark the dialog modified.
            loading_ = true;
            if (config->GetValueAsString(Str(u"SamplePage\\Value").Get(), value.Out()) == S_OK && value)
                edit_->SetText(UnicodeString(value->GetData(), std::size_t(value->GetLength())));
            else
                edit_->SetText(UnicodeString());
            loading_ = false;
        } else if (id == ZOLV_OPTIONS_NOTIFY_SAVE) {
            config->SetValueAsString(Str(u"SamplePage\\Value").Get(), Str(edit_->Text()).Get());
        }
    }

    ZOLV_BOOL DialogChar(int32_t, int32_t) override { return 0; }
    ZOLV_BOOL DialogKey(int32_t, int32_t) override { return 0; }
    // Answers -1 for true, and only once the edit box has been given the focus; without a frame,
    // or when the box cannot take the focus, it answers 0.
    ZOLV_BOOL SelectFirstControl() override {
        if (!edit_ || !edit_->CanFocus()) return 0;
        edit_->SetFocus();
        return -1;
    }
    // One control: moving on leaves the page.
    ZOLV_BOOL SelectNextControl(ZOLV_BOOL, ZOLV_BOOL) override { return 0; }

private:
    // Passes the page itself to the dialog service, which tells it whose content changed. Without
    // that service the change is simply not reported.
    void EditChanged(TObject*) {
        if (loading_) return;
        if (ComPtr<IZOLVServiceOptionsDialog> dialog = Service<IZOLVServiceOptionsDialog>())
            dialog->FrameModified(this);
    }

    TPagePanel* form_ = nullptr;
    TVUXEdit* edit_ = nullptr;
    bool loading_ = false;
};

class TPlugin : public TInterfacedObject, public IZOLVPlugin {
    ZOLV_CLASS(TPlugin, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVPlugin)
public:
    const char16_t* InfoGet(int32_t index) override {
        return index == ZOLV_PLUGIN_INFO_NAME ? u"Sample options page" : nullptr;
    }
    int32_t GetCategories() override { return ZOLV_PLUGIN_CATEGORY_ADDON; }
    // The core is stored before the page is registered, so a call into the page during
    // registration, such as GetName, can already make strings.
    HRESULT Initialize(IZOLVCore* core) override {
        gCore = core;
        page_ = rtl::New<TSamplePage>();
        // The page inherits from more than one interface, so the cast settles which of its
        // IUnknown bases is passed.
        return core->RegisterExtension(IID_IZOLVServiceOptionsDialog,
                                       static_cast<IZOLVOptionsDialogFrame*>(page_.Get()));
    }
    // Drops the plug-in's own reference to the page. Should the page outlive this through another
    // reference, the cleared core makes its Str and Service calls come back empty.
    void Finalize() override {
        page_.Reset();
        gCore = nullptr;
    }
    void SystemNotification(int32_t, IUnknown*) override {}

private:
    ComPtr<TSamplePage> page_;
};

} // namespace

ZOLV_CLASS_IMPL(TPagePanel)
ZOLV_CLASS_IMPL(TSamplePage)
ZOLV_CLASS_IMPL(TPlugin)

ZOLV_PLUGIN_EXPORT HRESULT ZOLVPluginGetHeader(IZOLVPlugin** header) {
    if (!header) return E_POINTER;
    // No exception may leave the exported function, as the caller is another module: a failure
    // becomes a null header and an error code.
    try {
        // Detach hands the reference over to the caller, who has to release it.
        ComPtr<TPlugin> plugin = rtl::New<TPlugin>();
        *header = static_cast<IZOLVPlugin*>(plugin.Detach());
        return S_OK;
    } catch (...) {
        *header = nullptr;
        return E_UNEXPECTED;
    }
}
