// The built-in services of configuration, localization, threading and version.

#include "shared/core/ZOLV.Core.Services.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ModuleInit.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.Version.h"

ZOLV_CLASS_IMPL(TZOLVCoreServiceConfig)
ZOLV_CLASS_IMPL(TZOLVCoreServiceMUI)
ZOLV_CLASS_IMPL(TZOLVCoreServiceThreading)
ZOLV_CLASS_IMPL(TZOLVCoreServiceVersion)

// --- Configuration ------------------------------------------------------------------------

TVUXIniFile* TZOLVCoreServiceConfig::GetConfig() {
    // Looked up on each call, so the service keeps no pointer of its own across ConfigInitialize
    // and ConfigFinalize.
    return GlobalConfig();
}

bool TZOLVCoreServiceConfig::CheckAccess(HRESULT& result) {
    return CheckForMainThread(result);
}

HRESULT TZOLVCoreServiceConfig::FlushCache() noexcept {
    // Left unset on purpose of the check: CheckAccess has to fill it whenever it returns false.
    HRESULT result;
    if (!CheckAccess(result)) return result;
    return ApiGuard([] { return GlobalConfig()->UpdateFile() ? S_OK : E_FAIL; });
}

// --- Localization -------------------------------------------------------------------------

class TZOLVCoreServiceMUI::TListener : public TInterfacedObject, public IVUXLocalizationListener {
    ZOLV_INTERFACES(TInterfacedObject, IVUXLocalizationListener)
public:
    explicit TListener(TZOLVCoreServiceMUI* owner) : owner(owner) {}
    void AfterLangChange() override {
        // The owner is null once the service has gone; a listener still referenced elsewhere then
        // does nothing.
        if (owner) owner->AfterLangChange();
    }
    void BeforeLangChange() override {}
    TZOLVCoreServiceMUI* owner;
};

TZOLVCoreServiceMUI::TZOLVCoreServiceMUI(TZOLVCore* core) : core_(core), listener_(new TListener(this)) {
    LangFile()->ListenerAdd(listener_.Get());
}

TZOLVCoreServiceMUI::~TZOLVCoreServiceMUI() {
    // Cut the link before leaving the list: the listener is reference-counted and may outlive this
    // object, and its owner pointer is a plain one.
    listener_->owner = nullptr;
    LangFile()->ListenerRemove(listener_.Get());
}

HRESULT TZOLVCoreServiceMUI::GetName(IZOLVString** name) noexcept {
    if (!name) return E_INVALIDARG;
    *name = nullptr;
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&] {
        return MakeStringAdapter(WideExtractFileNameWithoutExt(LangFile()->GetShortFileName()), name);
    });
}

HRESULT TZOLVCoreServiceMUI::GetValue(IZOLVString* keyPath, IZOLVString** value) noexcept {
    return GetValuePart(keyPath, -1, value);
}

HRESULT TZOLVCoreServiceMUI::GetValuePart(IZOLVString* keyPath, int32_t part, IZOLVString** value) noexcept {
    if (!value) return E_INVALIDARG;
    *value = nullptr;
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&] {
        UnicodeString section, key;
        // Part -1 is the lowest value allowed, and a path that names a section without a key is
        // refused.
        if (part < -1 || !ParseKeyPath(keyPath, section, key) || key.empty()) return E_INVALIDARG;
        // A missing key reads as an empty text and still succeeds, so the caller cannot tell it
        // from a key whose text is empty. For a text "Open|Close", part -1 returns it whole, part
        // 0 "Open" and part 1 "Close".
        UnicodeString text = LangFile()->ReadString(section, key, UnicodeString());
        if (part >= 0) text = LangExtractPart(text, part);
        return MakeStringAdapter(text, value);
    });
}

void TZOLVCoreServiceMUI::AfterLangChange() {
    if (IZOLVServiceMessageDispatcher* dispatcher = core_->MessageDispatcher())
        dispatcher->Send(evt::LanguageChanged, 0, nullptr);
}

// --- Threading ----------------------------------------------------------------------------

// A caller's task on the dispatcher; its owner interface reports the dispatcher's cancel flag.
class TZOLVCoreServiceThreading::TAsyncTask : public TVUXTask, public IZOLVTaskOwner {
    ZOLV_INTERFACES(TVUXTask, IZOLVTaskOwner)
public:
    // The priority interface is optional and is asked once, here on the caller's thread. A task
    // without it, or with a value other than low or high, runs as atpNormal.
    explicit TAsyncTask(IZOLVTask* task) : task_(task) {
        ComPtr<IZOLVTaskPriority> priority;
        if (Supports(static_cast<IUnknown*>(task), priority)) {
            const int32_t value = priority->GetPriority();
            priority_ = value == ZOLV_TASK_PRIORITY_LOW    ? atpLow
                        : value == ZOLV_TASK_PRIORITY_HIGH ? atpHigh
                                                           : atpNormal;
        }
    }
    // The task gets this object as its owner and can poll IsCanceled through it; cancelling
    // depends on the task looking, as nothing here interrupts it.
    void Execute() override { task_->Execute(this); }
    // The reference goes on the pool thread, after the run.
    void Complete() override { task_ = nullptr; }
    TVUXTaskPriority GetPriority() override { return priority_; }
    ZOLV_BOOL IsCanceled() noexcept override { return GetCanceled() ? ZOLV_TRUE : ZOLV_FALSE; }

private:
    ComPtr<IZOLVTask> task_;
    TVUXTaskPriority priority_ = atpNormal;
};

// A caller's task run once on the main thread; frees itself after the run.
class TZOLVCoreServiceThreading::TSyncTask : public TVUXUnknownObject, public IZOLVTaskOwner {
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVTaskOwner)
public:
    explicit TSyncTask(IZOLVTask* task) : task_(task) {}
    void Run() {
        // Takes ownership before the task runs, so the object is freed even if Execute throws. It
        // must therefore come from new, and Run may be called just once.
        std::unique_ptr<TSyncTask> self(this);
        task_->Execute(this);
    }
    // ExecuteInMainThread gives out no handle, so there is nothing to cancel such a task by.
    ZOLV_BOOL IsCanceled() noexcept override { return ZOLV_FALSE; }

private:
    ComPtr<IZOLVTask> task_;
};

TZOLVCoreServiceThreading::TZOLVCoreServiceThreading() {
    TaskDispatcher();
}

HRESULT TZOLVCoreServiceThreading::Execute(IZOLVTask* task, uint32_t* taskHandle) noexcept {
    // Cleared before the checks, so a failed call leaves 0 wherever there is a place to write it.
    // On success the handle is stored after Add returns, when the task may already be running on a
    // pool thread; the task should not count on finding it there.
    if (taskHandle) *taskHandle = 0;
    if (!task || !taskHandle) return E_INVALIDARG;
    return ApiGuard([&] {
        *taskHandle = TaskDispatcher()->Add(new TAsyncTask(task));
        return S_OK;
    });
}

HRESULT TZOLVCoreServiceThreading::Cancel(uint32_t taskHandle, int32_t flags) noexcept {
    return ApiGuard([&] {
        // Flag bits other than ZOLV_TASK_CANCEL_WAIT are ignored, and a false answer from the
        // dispatcher is reported as a bad handle.
        return TaskDispatcher()->Cancel(taskHandle, (flags & ZOLV_TASK_CANCEL_WAIT) != 0) ? S_OK
                                                                                          : E_INVALIDARG;
    });
}

HRESULT TZOLVCoreServiceThreading::WaitFor(uint32_t taskHandle) noexcept {
    return ApiGuard([&] { return TaskDispatcher()->WaitFor(taskHandle) ? S_OK : E_INVALIDARG; });
}

HRESULT TZOLVCoreServiceThreading::ExecuteInMainThread(IZOLVTask* task, ZOLV_BOOL wait) noexcept {
    if (!task) return E_INVALIDARG;
    return ApiGuard([&] {
        // The lambda carries a bare pointer that Run frees, so it has to run exactly once. S_OK
        // says nothing of how the task itself went, and without wait it may come back before the
        // task has started.
        TSyncTask* sync = new TSyncTask(task);
        RunInMainThread([sync] { sync->Run(); }, wait != 0);
        return S_OK;
    });
}

// --- Version ------------------------------------------------------------------------------

HRESULT TZOLVCoreServiceVersion::FormatInfo(IZOLVString** text) noexcept {
    if (!text) return E_INVALIDARG;
    *text = nullptr;
    return ApiGuard([&] { return MakeStringAdapter(ZOLVVersionFullString(), text); });
}

int32_t TZOLVCoreServiceVersion::GetBuildDate() noexcept {
    Word year = 0, month = 0, day = 0;
    DecodeDate(FileDateToDateTime(ZOLVVersionBuildDate), year, month, day);
    // Month and day each fit in 8 bits, so the fields do not overlap and later dates give larger
    // numbers: 15 December 2026 is 2026 * 65536 + 12 * 256 + 15 = 132779023, or 0x07EA0C0F.
    return year * 65536 + month * 256 + day;
}

int32_t TZOLVCoreServiceVersion::BuildStateOf(const UnicodeString& prefix) {
    // Upper-cased so that "beta" and "Beta" match alike. The marks are found anywhere in the
    // prefix and the first test that fits wins: "Beta RC1" gives 1, not 2.
    const UnicodeString upper = vuxUpperCase(prefix);
    if (upper.find(u"RC") != UnicodeString::npos) return 1;
    if (upper.find(u"BETA") != UnicodeString::npos) return 2;
    if (upper.find(u"ALPHA") != UnicodeString::npos) return 3;
    return 0;
}

int32_t TZOLVCoreServiceVersion::GetBuildState() noexcept {
    try {
        return BuildStateOf(ZOLVVersionPrefix());
    } catch (...) {
        // Building the strings can throw, and nothing may leave a noexcept method; the fallback
        // equals the answer for a release.
        return 0;
    }
}

int32_t TZOLVCoreServiceVersion::GetBuildNumber() noexcept {
    return ZOLVVersionBuild;
}

int32_t TZOLVCoreServiceVersion::GetVersionID() noexcept {
    return ZOLVVersionID;
}

// --- Registration -------------------------------------------------------------------------

namespace {
// Fills slots with makers and creates no service yet. Initialize walks the slots by index, so the
// enumeration, not the order of these calls, decides the order of creation.
void RegisterBuiltInServices() {
    TZOLVCore::SetBuiltInService(TZOLVCoreBuiltInService::Config, [](TZOLVCore*) {
        return ComPtr<IUnknown>(static_cast<IZOLVServiceConfig*>(rtl::New<TZOLVCoreServiceConfig>()));
    });
    TZOLVCore::SetBuiltInService(TZOLVCoreBuiltInService::Localization, [](TZOLVCore* core) {
        return ComPtr<IUnknown>(static_cast<IZOLVServiceMUI*>(rtl::New<TZOLVCoreServiceMUI>(core)));
    });
    // One object serves both threading interfaces; the synchronizer is reached by querying the
    // registered service, so it needs no slot.
    TZOLVCore::SetBuiltInService(TZOLVCoreBuiltInService::Threading, [](TZOLVCore*) {
        return ComPtr<IUnknown>(static_cast<IZOLVServiceThreadPool*>(rtl::New<TZOLVCoreServiceThreading>()));
    });
    TZOLVCore::SetBuiltInService(TZOLVCoreBuiltInService::VersionInfo, [](TZOLVCore*) {
        return ComPtr<IUnknown>(static_cast<IZOLVServiceVersionInfo*>(rtl::New<TZOLVCoreServiceVersion>()));
    });
}

// Installed when the library loads, before any program calls Initialize.
const bool kBuiltInServicesRegistered = (RegisterBuiltInServices(), true);
} // namespace
