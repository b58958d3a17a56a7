#pragma once
// The core: one object per process through which components find services, create API objects
// and hear of registry changes; it also runs the units' queued start-up and shut-down
// procedures.
//
// Threading story: the registry carries a re-entrant lock held while lookups, broadcasts and the
// withdrawal loop iterate, so a service may register or query from a notification in the same
// thread. Notifications run in the thread that changed the registry. The factory map and the
// dependency lists are used from the main thread only (unit start-up and the program's start).

#include "platform/rtl/Delegates.h"
#include "platform/win/WinTypes.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/apiMessages.h"

#include <functional>
#include <map>
#include <vector>

class TZOLVCoreMessageDispatcher;

// Told of registry changes (an internal interface, not part of the plug-in API).
struct IZOLVCoreSystemNotification : IUnknown {
    ZOLV_INTERFACE(IZOLVCoreSystemNotification, "{72F3D43A-D4BB-45F8-8B62-7EA1290FB762}")
    virtual void SystemNotification(Integer id, IUnknown* data) = 0;

protected:
    ~IZOLVCoreSystemNotification() = default;
};

constexpr Integer kSystemNotificationServiceRegistered = 1;
constexpr Integer kSystemNotificationServiceUnregistered = 2;
constexpr Integer kSystemNotificationExtensionUnregistered = 3;

using TZOLVCoreSimpleProc = TDelegate<void()>;
using TZOLVCoreCreateObjectProc = std::function<ComPtr<IUnknown>()>;

// The built-in services Initialize creates and registers, in this order, before the message
// dispatcher. Their units install a maker for their slot (called with the core being
// initialized); an empty slot is skipped.
enum class TZOLVCoreBuiltInService {
    Config,
    ConnectionSettings,
    HTTPClient,
    Localization,
    Shutdown,
    Threading,
    VersionInfo,
};
constexpr int kZOLVCoreBuiltInServiceCount = 7;
class TZOLVCore;
using TZOLVCoreBuiltInServiceMaker = std::function<ComPtr<IUnknown>(TZOLVCore* core)>;

// Starts a program directly (its argument vector from the parameters, never a shell); false
// when it could not be started. With waitMs it also waits that long for the program to end.
bool CoreStartProgram(const UnicodeString& executable, const UnicodeString& params, DWORD waitMs = 0);

class TZOLVCore : public TVUXUnknownObject, public IZOLVCore, public IZOLVMessageHook {
    ZOLV_CLASS(TZOLVCore, TVUXUnknownObject)
public:
    TZOLVCore();
    ~TZOLVCore() override;

    // The process-wide core, created on first use.
    static TZOLVCore* Core();
    // Finalizes and frees the process-wide core (the package's finalization).
    static void FreeInstance();
    static bool IsMultiUser();
    static void SetBuiltInService(TZOLVCoreBuiltInService slot, TZOLVCoreBuiltInServiceMaker maker);
    bool IsInitialized() const { return initialized_; }
    bool IsLoaded() const { return loaded_; }

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }

    // IZOLVCore
    HRESULT CreateObject(const TGUID& iid, void** obj) noexcept override;
    HRESULT GetPath(Integer pathID, IZOLVString** value) noexcept override;
    HRESULT RegisterExtension(const TGUID& serviceIID, IUnknown* extension) noexcept override;
    HRESULT RegisterService(IUnknown* service) noexcept override;
    HRESULT UnregisterExtension(IUnknown* extension) noexcept override;

    // IZOLVMessageHook: answers the read of prop::Loaded (the program has finished starting).
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

    HRESULT UnregisterService(IUnknown* service);
    HRESULT UnregisterExtension(const TGUID& serviceIID, IUnknown* extension);
    void RegisterObject(const TGUID& iid, TZOLVCoreCreateObjectProc factory);
    void UnregisterObject(const TGUID& iid);
    void RegisterDependency(TZOLVCoreSimpleProc initializeProc, TZOLVCoreSimpleProc finalizeProc);
    void UnregisterDependency(TZOLVCoreSimpleProc finalizeProc);
    void SendSystemNotification(Integer id, IUnknown* data);

    // Claims the single-instance atom, reads the profile mode, opens the profile and the
    // language, registers the built-in services and runs the queued initialize procedures;
    // does nothing the second time.
    void Initialize();
    // The main window is up; raises "Not initialized" before Initialize.
    void Loaded();
    // Runs the finalize procedures from the last queued to the first, saves and frees the main
    // configuration, drops the atom and carries out a requested restart.
    void Finalize();
    // Remembers the parameters and asks the application to end; Finalize starts it again.
    void RestartApplication(const UnicodeString& params);
    bool RestartRequested() const { return restartRequested_; }
    const UnicodeString& RestartParams() const { return restartParams_; }
    // The short name of the language file chosen at start ("" when there is none).
    UnicodeString GetLanguageFile();
    UnicodeString GetLocalProfilePath();
    // How Finalize starts the program again; replaceable for tests.
    using TRestartLauncher = std::function<void(const UnicodeString& params)>;
    void SetRestartLauncher(TRestartLauncher launcher) { restartLauncher_ = std::move(launcher); }

    IZOLVServiceMessageDispatcher* MessageDispatcher() const { return dispatcher_.Get(); }

private:
    void* FindService(const TGUID& iid);

    std::vector<TZOLVCoreSimpleProc> finalizeProcs_;
    std::vector<TZOLVCoreSimpleProc> initializeProcs_;
    std::map<TGUID, TZOLVCoreCreateObjectProc> factories_;
    TVUXCriticalSection servicesLock_;
    std::vector<ComPtr<IUnknown>> services_;
    ComPtr<IZOLVServiceMessageDispatcher> dispatcher_;
    ComPtr<IUnknown> languageListener_;
    TRestartLauncher restartLauncher_;
    UnicodeString restartParams_;

    bool initialized_ = false;
    bool loaded_ = false;
    bool restartRequested_ = false;
};

// The help file of the current language: [File] Help of the language file (default
// "ZOLV3-en.chm") in the help folder.
UnicodeString LangGetHelpFileName();
inline bool IsMultiUser() {
    return TZOLVCore::IsMultiUser();
}

inline TZOLVCore* Core() {
    return TZOLVCore::Core();
}
