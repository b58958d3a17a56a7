/*
 * Keeps the one core object and its registry of services, object factories and start and end
 * procedures. A query for an interface the core lacks goes on to the registered services in order,
 * so callers reach them through the core itself. Changes to the service list happen under
 * servicesLock_ and are then announced to those services that listen for system notifications.
 * Core() makes the object on first use; FreeInstance takes it out of its slot and runs Finalize
 * before destroying it.
 */
#include "shared/core/ZOLV.Core.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/SysUtils.h"
#include "shared/core/ZOLV.Core.Helpers.h"
#include "shared/core/ZOLV.Core.Messages.h"

#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"

#include <algorithm>
#include <memory>
#include <mutex>

ZOLV_CLASS_IMPL(TZOLVCore)

namespace {
// Freed by the package's finalization, or at process exit.
std::unique_ptr<TZOLVCore>& CoreSlot() {
    static std::unique_ptr<TZOLVCore> instance;
    return instance;
}

std::mutex& InstanceLock() {
    static std::mutex lock;
    return lock;
}

// The out pointer of a query, for answering with an interface.
template <class I> void* As(I* p) {
    // The typed parameter makes the compiler adjust the address to the wanted base; casting "this"
    // straight to void* would lose that step.
    return static_cast<void*>(p);
}
} // namespace

TZOLVCore* TZOLVCore::Core() {
    // Held through the construction, so two threads cannot make two cores. The mutex is not
    // recursive: nothing the constructor calls may call Core(), and the adapters are given the
    // pointer instead.
    std::lock_guard<std::mutex> guard(InstanceLock());
    if (!CoreSlot()) CoreSlot() = std::make_unique<TZOLVCore>();
    return CoreSlot().get();
}

void TZOLVCore::FreeInstance() {
    // Declared outside the locked block, so Finalize and the destructor run with the mutex free
    // and may reach code that takes it.
    std::unique_ptr<TZOLVCore> core;
    {
        std::lock_guard<std::mutex> guard(InstanceLock());
        core = std::move(CoreSlot());
    }
    if (core) core->Finalize();
}

TZOLVCore::TZOLVCore() {
    dispatcher_ = rtl::New<TZOLVCoreMessageDispatcher>();
    dispatcher_->Hook(this);
    ZOLVCoreAdaptersRegister(this);
    ZOLVCoreAdaptersImagesRegister(this);
    ZOLVFileInfoAdapterRegister(this);
}

TZOLVCore::~TZOLVCore() {
    // The dispatcher is reference-counted and may outlive the core, so it must not keep this hook.
    if (dispatcher_) dispatcher_->Unhook(this);
}

void* TZOLVCore::FindService(const TGUID& iid) {
    // The first service registered for an interface wins. The pointer returned carries the
    // reference QueryInterface added, which the caller has to release or attach.
    TVUXLockGuard guard(servicesLock_);
    for (std::size_t i = 0; i < services_.size(); ++i) {
        void* obj = nullptr;
        ComPtr<IUnknown> service = services_[i];
        if (service->QueryInterface(iid, &obj) == S_OK) return obj;
    }
    return nullptr;
}

HRESULT TZOLVCore::QueryInterface(const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    return ApiGuard([&]() -> HRESULT {
        // The core's own interfaces come first, so no service can stand in for them. No reference
        // is added: CoreSlot decides how long the core lives.
        if (iid == IUnknown::IID || iid == IZOLVCore::IID) {
            *obj = As<IZOLVCore>(this);
            return S_OK;
        }
        if (iid == IZOLVMessageHook::IID) {
            *obj = As<IZOLVMessageHook>(this);
            return S_OK;
        }
        *obj = FindService(iid);
        return *obj ? S_OK : E_NOINTERFACE;
    });
}

HRESULT TZOLVCore::CreateObject(const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_INVALIDARG;
    *obj = nullptr;
    return ApiGuardOut(obj, [&]() -> HRESULT {
        // A factory registered for exactly this interface settles the matter, even when it makes
        // nothing; the services are asked only if there is none. If they all fail, the result is
        // that of the last one asked.
        auto f = factories_.find(iid);
        if (f != factories_.end()) {
            ComPtr<IUnknown> made = f->second();
            return made ? made->QueryInterface(iid, obj) : E_NOINTERFACE;
        }
        HRESULT result = E_NOINTERFACE;
        TVUXLockGuard guard(servicesLock_);
        for (std::size_t i = 0; i < services_.size(); ++i) {
            ComPtr<IZOLVServiceAttrObjects> maker;
            if (!Supports(services_[i], maker)) continue;
            result = maker->CreateObject(iid, obj);
            if (SUCCEEDED(result)) break;
        }
        return result;
    });
}

HRESULT TZOLVCore::GetPath(Integer pathID, IZOLVString** value) noexcept {
    if (!value) return E_INVALIDARG;
    *value = nullptr;
    return ApiGuard([&]() -> HRESULT {
        const UnicodeString path = ConfigGetPath(pathID);
        return path.empty() ? E_INVALIDARG : MakeStringAdapter(path, value);
    });
}

HRESULT TZOLVCore::RegisterExtension(const TGUID& serviceIID, IUnknown* extension) noexcept {
    return ApiGuard([&]() -> HRESULT {
        // Attach takes over the reference FindService returned; an ordinary ComPtr would add a
        // second one that nobody releases.
        ComPtr<IUnknown> service = ComPtr<IUnknown>::Attach(static_cast<IUnknown*>(FindService(serviceIID)));
        ComPtr<IZOLVServiceAttrExtendable> extendable;
        if (!service || !Supports(service, extendable)) return E_NOINTERFACE;
        extendable->RegisterExtension(extension);
        return S_OK;
    });
}

HRESULT TZOLVCore::RegisterService(IUnknown* service) noexcept {
    return ApiGuard([&]() -> HRESULT {
        if (!service) return E_INVALIDARG;
        {
            // The lock ends before the notification, and the service is already listed, so it
            // hears of its own registration. Duplicates are not checked: a service registered
            // twice must be unregistered twice.
            TVUXLockGuard guard(servicesLock_);
            services_.emplace_back(service);
        }
        SendSystemNotification(kSystemNotificationServiceRegistered, service);
        return S_OK;
    });
}

HRESULT TZOLVCore::UnregisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&]() -> HRESULT {
        // SendSystemNotification takes this lock again on the same thread, so it has to be
        // re-entrant. The notification goes out once per extendable service, also after a refusal:
        // three such services mean three notifications.
        TVUXLockGuard guard(servicesLock_);
        for (std::size_t i = 0; i < services_.size(); ++i) {
            ComPtr<IZOLVServiceAttrExtendable> extendable;
            if (!Supports(services_[i], extendable)) continue;
            try {
                extendable->UnregisterExtension(extension);
            } catch (...) {
                // One refusing service must not keep the others holding the extension.
            }
            SendSystemNotification(kSystemNotificationExtensionUnregistered, extension);
        }
        return S_OK;
    });
}

HRESULT TZOLVCore::UnregisterService(IUnknown* service) {
    ComPtr<IUnknown> removed; // keeps it alive through the notification
    {
        TVUXLockGuard guard(servicesLock_);
        // Compares bare pointers, so pass the same IUnknown that was registered. Being erased
        // first, the service gets no notice of its own removal.
        auto it = std::find_if(services_.begin(), services_.end(),
                               [&](const auto& s) { return s.Get() == service; });
        if (it == services_.end()) return E_HANDLE;
        removed = std::move(*it);
        services_.erase(it);
    }
    SendSystemNotification(kSystemNotificationServiceUnregistered, removed.Get());
    return S_OK;
}

HRESULT TZOLVCore::UnregisterExtension(const TGUID& serviceIID, IUnknown* extension) {
    ComPtr<IUnknown> service = ComPtr<IUnknown>::Attach(static_cast<IUnknown*>(FindService(serviceIID)));
    // An absent service gives E_NOINTERFACE, one that takes no extensions E_HANDLE. Unlike the
    // form above, exceptions reach the caller.
    if (!service) return E_NOINTERFACE;
    ComPtr<IZOLVServiceAttrExtendable> extendable;
    if (!Supports(service, extendable)) return E_HANDLE;
    extendable->UnregisterExtension(extension);
    SendSystemNotification(kSystemNotificationExtensionUnregistered, extension);
    return S_OK;
}

void TZOLVCore::RegisterObject(const TGUID& iid, TZOLVCoreCreateObjectProc factory) {
    factories_[iid] = std::move(factory);
}

void TZOLVCore::UnregisterObject(const TGUID& iid) {
    factories_.erase(iid);
}

void TZOLVCore::RegisterDependency(TZOLVCoreSimpleProc initializeProc, TZOLVCoreSimpleProc finalizeProc) {
    if (initializeProc) {
        // Initialize sets initialized_ after its queue has run, so a procedure registered by
        // another one during that run is queued and still reached. Finalize procedures run in
        // reverse order of registration.
        if (initialized_)
            initializeProc();
        else
            initializeProcs_.push_back(initializeProc);
    }
    if (finalizeProc) finalizeProcs_.push_back(finalizeProc);
}

void TZOLVCore::UnregisterDependency(TZOLVCoreSimpleProc finalizeProc) {
    auto it = std::find(finalizeProcs_.begin(), finalizeProcs_.end(), finalizeProc);
    if (it == finalizeProcs_.end()) return;
    finalizeProcs_.erase(it);
    // Once off the list, Finalize will not run it, so an initialized core runs it now.
    if (initialized_) finalizeProc();
}

void TZOLVCore::SendSystemNotification(Integer id, IUnknown* data) {
    TVUXLockGuard guard(servicesLock_);
    for (std::size_t i = 0; i < services_.size(); ++i) {
        ComPtr<IZOLVCoreSystemNotification> listener;
        if (Supports(services_[i], listener)) listener->SystemNotification(id, data);
    }
}

void TZOLVCore::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) {
    // Answers just the reading of prop::Loaded, with -1 for true as in Loaded(); otherwise result
    // stays as it came.
    if (message != prop::Loaded || param1 != 0) return;
    SafeSetValue(param2, Integer(loaded_ ? -1 : 0));
    result = S_OK;
}

RTL_REGISTER_UNIT("ZOLV.Shared", 100, "ZOLV.Core", nullptr, &TZOLVCore::FreeInstance);
