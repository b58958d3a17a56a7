// One loaded plug-in and its proxy of the core.

#include "platform/win/Modules.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Plugins.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVPluginPresenter)
ZOLV_CLASS_IMPL(TZOLVPlugin)

namespace {
// One hook shared by all presenters. As a local static it is built on first use, so callers do not
// depend on the order of static initialization.
std::function<void()>& WithdrawHook() {
    static std::function<void()> hook;
    return hook;
}

// Counts a plug-in as busy for a scope.
class TBusyScope {
public:
    // Keeps a reference, so the counter must outlive the scope. Scopes may nest, because it is a
    // count and not a flag.
    explicit TBusyScope(Integer& counter) : counter_(counter) { ++counter_; }
    ~TBusyScope() { --counter_; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    Integer& counter_;
};
} // namespace

// --- Proxy ----------------------------------------------------------------------------------

TZOLVPluginPresenter::TZOLVPluginPresenter(TZOLVPlugin* plugin, TZOLVCore* core)
    : plugin_(plugin), core_(core) {}

TZOLVPluginPresenter::~TZOLVPluginPresenter() {
    // Without this the language file would keep a pointer to a dead listener. listening_ is set
    // only where LoadLanguage added it.
    if (listening_) LangFile()->ListenerRemove(this);
}

void TZOLVPluginPresenter::SetWithdrawHook(std::function<void()> hook) {
    WithdrawHook() = std::move(hook);
}

// Answers for IUnknown and IZOLVCore itself, so a plug-in that asks for the core again still gets
// the proxy and its registrations stay recorded. No reference is added here: the TZOLVPlugin owns
// the presenter through a unique_ptr.
HRESULT TZOLVPluginPresenter::QueryInterface(const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (iid == IUnknown::IID || iid == IZOLVCore::IID) {
        *obj = static_cast<IZOLVCore*>(this);
        return S_OK;
    }
    if (iid == IVUXLocalizationListener::IID) {
        *obj = static_cast<IVUXLocalizationListener*>(this);
        return S_OK;
    }
    return ApiGuardOut(obj, [&] { return core_->QueryInterface(iid, obj); });
}

HRESULT TZOLVPluginPresenter::CreateObject(const TGUID& iid, void** obj) noexcept {
    return ApiGuard([&]() -> HRESULT { return core_->CreateObject(iid, obj); });
}

HRESULT TZOLVPluginPresenter::GetPath(Integer pathID, IZOLVString** value) noexcept {
    return ApiGuard([&]() -> HRESULT { return core_->GetPath(pathID, value); });
}

// Passes the extension to the core and records it for Finalize. Only a registration the core
// answered with S_OK is recorded.
HRESULT TZOLVPluginPresenter::RegisterExtension(const TGUID& serviceIID, IUnknown* extension) noexcept {
    HRESULT result = S_OK;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&]() -> HRESULT {
        TVUXLockGuard guard(lock_);
        result = core_->RegisterExtension(serviceIID, extension);
        if (result == S_OK && extension) {
            auto it = std::find_if(extensions_.begin(), extensions_.end(),
                                   [&](const auto& e) { return SameObject(e.first.Get(), extension); });
            // An object already recorded keeps its one entry, which then holds the service it was
            // last registered for.
            if (it != extensions_.end())
                it->second = serviceIID;
            else
                extensions_.emplace_back(ComPtr<IUnknown>(extension), serviceIID);
        }
        return result;
    });
}

HRESULT TZOLVPluginPresenter::RegisterService(IUnknown* service) noexcept {
    HRESULT result = S_OK;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&]() -> HRESULT {
        TVUXLockGuard guard(lock_);
        // Recorded before the core is asked and whatever it answers, so Finalize also tries to
        // withdraw a service whose registration failed.
        if (service) services_.emplace_back(service);
        return core_->RegisterService(service);
    });
}

HRESULT TZOLVPluginPresenter::UnregisterExtension(IUnknown* extension) noexcept {
    HRESULT result = S_OK;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&]() -> HRESULT {
        // The lock stays held through the core call, and a withdrawal can come back as a
        // notification that takes it again, so it must admit the same thread twice.
        TVUXLockGuard guard(lock_);
        auto it = std::find_if(extensions_.begin(), extensions_.end(),
                               [&](const auto& e) { return SameObject(e.first.Get(), extension); });
        // A plug-in can withdraw only what it registered through this proxy; for anything else the
        // core is not called.
        if (it == extensions_.end()) return E_HANDLE;
        // Copied before the erase, which ends the iterator and may drop the list's last reference
        // to the object.
        const ComPtr<IUnknown> ext = it->first;
        const TGUID serviceIID = it->second;
        // Erased before the core is told, so the returning notification finds nothing left to
        // remove.
        extensions_.erase(it);
        core_->UnregisterExtension(serviceIID, ext.Get());
        return S_OK;
    });
}

// Withdraws what the plug-in registered: the hook runs first, then the extensions go, then the
// services, each list from newest to oldest. Every withdrawal has its own handler, so one failure
// does not stop the rest.
void TZOLVPluginPresenter::Finalize() {
    TVUXLockGuard guard(lock_);
    if (const auto& hook = WithdrawHook()) {
        try {
            hook();
        } catch (...) {
            // The plug-in's registrations go regardless.
        }
    }
    // Moved out first: the withdrawals come back here as notifications.
    auto extensions = std::move(extensions_);
    auto services = std::move(services_);
    // A moved-from vector is valid but its content is unspecified; clearing makes both lists
    // surely empty.
    extensions_.clear();
    services_.clear();
    for (auto it = extensions.rbegin(); it != extensions.rend(); ++it) {
        try {
            core_->UnregisterExtension(it->second, it->first.Get());
        } catch (...) {
            // A service that refuses must not keep the others from being cleaned.
        }
    }
    for (auto it = services.rbegin(); it != services.rend(); ++it) {
        try {
            core_->UnregisterService(it->Get());
        } catch (...) {
            // Likewise for services: the rest are still unregistered.
        }
    }
}

// The first call looks for the language folder and starts listening only if it exists. Later calls
// reuse that answer and just merge the texts again.
void TZOLVPluginPresenter::LoadLanguage() {
    if (langState_ == TLangState::Unknown) {
        // For a library at "plugins/foo/foo.so" this is "plugins/foo/Langs/".
        langPath_ = plugin_->GetWorkPath() + u"Langs/";
        langState_ = WideDirectoryExists(langPath_) ? TLangState::Yes : TLangState::No;
        if (langState_ == TLangState::Yes) {
            LangFile()->ListenerAdd(this);
            listening_ = true;
        }
    }
    if (langState_ != TLangState::Yes) return;
    // Tried in order, and only the first file that exists is merged: the current language, then
    // English, then Russian.
    const UnicodeString candidates[] = {LangFile()->GetShortFileName(), u"English.lng", u"Russian.lng"};
    for (const UnicodeString& name : candidates) {
        if (name.empty() || !WideFileExists(langPath_ + name)) continue;
        TVUXIniFile texts(langPath_ + name);
        LangFile()->Merge(&texts, false);
        return;
    }
}

void TZOLVPluginPresenter::BeforeLangChange() {
    LoadLanguage();
}

void TZOLVPluginPresenter::SystemNotification(Integer id, IUnknown* data) {
    TVUXLockGuard guard(lock_);
    if (id == kSystemNotificationServiceUnregistered) {
        // An object the core has dropped leaves the records too, which releases the reference and
        // keeps Finalize from withdrawing it a second time.
        std::erase_if(services_, [&](const ComPtr<IUnknown>& s) { return SameObject(s.Get(), data); });
    } else if (id == kSystemNotificationExtensionUnregistered) {
        std::erase_if(extensions_, [&](const auto& e) { return SameObject(e.first.Get(), data); });
    }
}

Integer TZOLVPluginPresenter::ServiceCount() {
    TVUXLockGuard guard(lock_);
    return static_cast<Integer>(services_.size());
}

Integer TZOLVPluginPresenter::ExtensionCount() {
    TVUXLockGuard guard(lock_);
    return static_cast<Integer>(extensions_.size());
}

bool TZOLVPluginPresenter::Owns(IUnknown* obj) {
    TVUXLockGuard guard(lock_);
    for (const auto& s : services_)
        if (SameObject(s.Get(), obj)) return true;
    for (const auto& e : extensions_)
        if (SameObject(e.first.Get(), obj)) return true;
    return false;
}

// --- Plug-in --------------------------------------------------------------------------------

TZOLVPlugin::TZOLVPlugin(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager)
    : module_(module), fileName_(fileName), manager_(manager) {}

// The order matters: the plug-in object and the presenter's references lead to code inside the
// library, so they must be released before FreeLibrary unmaps it.
TZOLVPlugin::~TZOLVPlugin() {
    try {
        Finalize();
    } catch (...) {
        // The library goes regardless.
    }
    plugin_ = nullptr;
    presenter_.reset();
    if (module_) FreeLibrary(module_);
}

// Second step of construction, to be called before Initialize. A refusal, a null header and an
// exception all end in the same EZOLVPluginError.
void TZOLVPlugin::Create() {
    bool loaded = false;
    try {
        loaded = LoadPluginHeader();
    } catch (...) {
        loaded = false;
    }
    if (!loaded || !plugin_) {
        plugin_ = nullptr;
        throw EZOLVPluginError(u"Cannot load plugin \"%s\"", {fileName_});
    }
}

bool TZOLVPlugin::IsSupported(HMODULE module) {
    return GetProcAddress(module, ZOLV_PLUGIN_HEADER_EXPORT) != nullptr;
}

bool TZOLVPlugin::LoadPluginHeader() {
    auto getHeader =
        reinterpret_cast<ZOLVPluginGetHeaderProc>(GetProcAddress(module_, ZOLV_PLUGIN_HEADER_EXPORT));
    if (!getHeader) return false;
    IZOLVPlugin* header = nullptr;
    const HRESULT result = getHeader(&header);
    // Attach takes over the reference the library returned, so it is released even when the result
    // is a failure.
    ComPtr<IZOLVPlugin> held = ComPtr<IZOLVPlugin>::Attach(header);
    if (FAILED(result) || !held) return false;
    plugin_ = std::move(held);
    return true;
}

TZOLVPluginPresenter* TZOLVPlugin::Presenter() {
    // Made on first use, since it needs the manager's core.
    if (!presenter_) presenter_ = std::make_unique<TZOLVPluginPresenter>(this, manager_->Core());
    return presenter_.get();
}

void TZOLVPlugin::Initialize() {
    // A second call does nothing, and neither does a call after Finalize, which drops plugin_.
    if (initialized_ || !plugin_) return;
    HRESULT result = E_FAIL;
    bool raised = false;
    {
        // While busy, SystemNotification returns at once, so the plug-in is not told about its own
        // registrations halfway through starting.
        TBusyScope busy(busy_);
        // Comes first, so the plug-in's texts are already merged when its Initialize runs.
        Presenter()->LoadLanguage();
        try {
            result = plugin_->Initialize(Presenter());
        } catch (...) {
            raised = true;
        }
        // Outside the handler: the library's exception object is gone before anything of the
        // library is withdrawn.
        if (raised) {
            Presenter()->Finalize();
        } else {
            initialized_ = SUCCEEDED(result);
            // A plug-in may register some things and then fail; those are withdrawn here.
            if (!initialized_) Presenter()->Finalize();
        }
    }
    if (raised) throw EAbort();
    // Reached after a failure code as well; only an exception skips it.
    SetEnabled(true);
}

void TZOLVPlugin::Finalize() {
    if (initialized_) {
        TBusyScope busy(busy_);
        // Cleared first, so a nested call does not start again. The registrations are withdrawn
        // before the plug-in's own Finalize, while its objects are still in working order.
        initialized_ = false;
        Presenter()->Finalize();
        plugin_->Finalize();
    }
    plugin_ = nullptr;
}

void TZOLVPlugin::SystemNotification(Integer id, IUnknown* data) {
    if (busy_ > 0) return;
    if (presenter_) presenter_->SystemNotification(id, data);
    if (initialized_ && plugin_) plugin_->SystemNotification(id, data);
}

UnicodeString TZOLVPlugin::GetInfo(Integer index) {
    if (!plugin_) return UnicodeString();
    try {
        // The text belongs to the plug-in, so it is copied at once, inside the handler.
        const char16_t* text = plugin_->InfoGet(index);
        return text ? UnicodeString(text) : UnicodeString();
    } catch (...) {
        return UnicodeString();
    }
}

TZOLVPluginCategories TZOLVPlugin::GetCategories() {
    Integer flags = 0;
    if (plugin_) {
        try {
            // If the plug-in throws, it is listed with no category flags.
            flags = plugin_->GetCategories();
        } catch (...) {
            flags = 0;
        }
    }
    return PluginCategoriesFromFlags(flags);
}

// The bare file name is the key of the disabled list, so "a/foo.so" and "b/foo.so" share one
// state.
UnicodeString TZOLVPlugin::GetID() const {
    return WideExtractFileName(fileName_);
}

UnicodeString TZOLVPlugin::GetWorkPath() const {
    return WideExtractFilePath(fileName_);
}

bool TZOLVPlugin::GetEnabled() {
    return !manager_->IsDisabled(GetID());
}

void TZOLVPlugin::SetEnabled(bool value) {
    if (!value) manager_->Cache().Add(fileName_, this);
    manager_->SetDisabled(GetID(), !value);
}

bool TZOLVPlugin::CanShowDialog() {
    if (!initialized_ || !plugin_) return false;
    ComPtr<IZOLVExternalSettingsDialog> dialog;
    return Supports(static_cast<IUnknown*>(plugin_.Get()), dialog);
}

void TZOLVPlugin::ShowDialog(uintptr_t parentWindow) {
    if (!CanShowDialog()) return;
    // The flag carries the failure out of the handler, so the library's exception object is gone
    // before the quarantine can unload the library.
    bool raised = false;
    try {
        ComPtr<IZOLVExternalSettingsDialog> dialog;
        if (Supports(static_cast<IUnknown*>(plugin_.Get()), dialog)) dialog->ShowDialog(parentWindow);
    } catch (...) {
        raised = true;
    }
    // The quarantine frees this object: nothing of it is touched afterwards.
    if (raised) manager_->DoPluginCrashes(UnicodeString(fileName_), this);
}
