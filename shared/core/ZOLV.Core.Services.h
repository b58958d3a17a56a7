#pragma once
// The core's built-in services, which hand facilities of the foundation library and of the core
// to plug-ins and to the system's own code: the main configuration, the connection settings, the
// HTTP client, the language texts, shut-down and restart, background tasks and calls on the main
// thread, and the version. The core's Initialize creates and registers them in that order.
//
// Threading story: configuration and localization answer only on the main thread
// (E_ACCESSDENIED elsewhere). The HTTP client writes the answer stream on the request's thread
// and calls the events object on the main thread. Tasks run on pool threads. Shutdown may be
// called from any thread: it posts its work to the main thread.

#include "platform/rtl/Interfaces.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "zolv/apiMUI.h"
#include "zolv/apiThreading.h"

#include <functional>

// The main configuration. FlushCache saves it now (with the backup rotation).
class TZOLVCoreServiceConfig : public TZOLVCustomConfigAdapter, public IZOLVServiceConfig {
    ZOLV_CLASS(TZOLVCoreServiceConfig, TZOLVCustomConfigAdapter)
    ZOLV_INTERFACES(TZOLVCustomConfigAdapter, IZOLVServiceConfig)
public:
    ZOLV_CONFIG_ADAPTER_METHODS
    HRESULT FlushCache() noexcept override;

protected:
    TVUXIniFile* GetConfig() override;
    bool CheckAccess(HRESULT& result) override;
};

// The current language file's texts; sends evt::LanguageChanged after every language change. It listens
// to the localization object through a small listener of its own, which it withdraws when it
// goes (the localization object holds its listeners).
class TZOLVCoreServiceMUI : public TInterfacedObject, public IZOLVServiceMUI {
    ZOLV_CLASS(TZOLVCoreServiceMUI, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVServiceMUI)
public:
    explicit TZOLVCoreServiceMUI(TZOLVCore* core);
    ~TZOLVCoreServiceMUI() override;

    HRESULT GetName(IZOLVString** name) noexcept override;
    HRESULT GetValue(IZOLVString* keyPath, IZOLVString** value) noexcept override;
    // Part -1 is the whole text, 0.. a piece cut at "|".
    HRESULT GetValuePart(IZOLVString* keyPath, int32_t part, IZOLVString** value) noexcept override;

    void AfterLangChange();

private:
    class TListener;
    TZOLVCore* core_;
    ComPtr<TListener> listener_;
};

// Background tasks on the task dispatcher and calls on the main thread.
class TZOLVCoreServiceThreading : public TInterfacedObject,
                                  public IZOLVServiceThreadPool,
                                  public IZOLVServiceSynchronizer {
    ZOLV_CLASS(TZOLVCoreServiceThreading, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVServiceThreadPool, IZOLVServiceSynchronizer)
public:
    // Made in the main thread, so that the dispatcher exists there.
    TZOLVCoreServiceThreading();

    HRESULT Cancel(uint32_t taskHandle, int32_t flags) noexcept override;
    HRESULT Execute(IZOLVTask* task, uint32_t* taskHandle) noexcept override;
    HRESULT WaitFor(uint32_t taskHandle) noexcept override;
    HRESULT ExecuteInMainThread(IZOLVTask* task, ZOLV_BOOL wait) noexcept override;

    class TAsyncTask;
    class TSyncTask;
};

class TZOLVCoreServiceVersion : public TInterfacedObject, public IZOLVServiceVersionInfo {
    ZOLV_CLASS(TZOLVCoreServiceVersion, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVServiceVersionInfo)
public:
    HRESULT FormatInfo(IZOLVString** text) noexcept override;
    // year * 65536 + month * 256 + day
    int32_t GetBuildDate() noexcept override;
    // 1 RC, 2 beta, 3 alpha, 0 a release (from the version prefix).
    int32_t GetBuildState() noexcept override;
    int32_t GetBuildNumber() noexcept override;
    int32_t GetVersionID() noexcept override;

    static int32_t BuildStateOf(const UnicodeString& prefix);
};
