// One source for the plug-in manager's test plug-ins; ZOLV_TEST_PLUGIN_MODE picks the behaviour
// and ZOLV_TEST_PLUGIN_NAME the name; ZOLV_TEST_PLUGIN_DETAILS adds the file-details export. Each registers a
// probe service and a probe extension and writes what happens to it into the host's journal. The plug-in
// object implements IZOLVPlugin directly, so that its calls may raise (the SDK base declares them noexcept).
#include "TestPlugins.h"
#include "zolv/apiWrappers.h"

#include <stdexcept>
#include <string>

#if ZOLV_TEST_PLUGIN_MODE != ZOLV_TEST_MODE_NO_EXPORT

namespace {
const char16_t kName[] = ZOLV_TEST_PLUGIN_NAME;

void Journal(const std::u16string& what) {
    TZOLVPtr<IZOLVTestJournal> journal = CoreService<IZOLVTestJournal>();
    if (journal) journal->Log((std::u16string(kName) + u":" + what).c_str());
}

class TProbe : public IZOLVTestProbe {
    ZOLV_SDK_REFCOUNTED
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return zolv::sdk::Answer(iid, obj, static_cast<IZOLVTestProbe*>(this));
    }
    const char16_t* Name() noexcept override { return kName; }

private:
    virtual ~TProbe() = default;
};

class TTestPlugin : public IZOLVPlugin, public IZOLVExternalSettingsDialog {
    ZOLV_SDK_REFCOUNTED
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        if (!obj) return E_POINTER;
        *obj = nullptr;
        if (iid == IUnknown::IID) *obj = static_cast<IZOLVPlugin*>(this);
#if ZOLV_TEST_PLUGIN_MODE == ZOLV_TEST_MODE_NOTIFY_THROWS
        else if (iid == IZOLVExternalSettingsDialog::IID)
            *obj = static_cast<IZOLVExternalSettingsDialog*>(this);
#endif
        if (!*obj) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Only the notification-raising kind offers its dialog, which raises too.
    HRESULT ShowDialog(uintptr_t) override {
        throw std::runtime_error("dialog raises");
    }
    const char16_t* InfoGet(int32_t index) noexcept override {
        switch (index) {
        case ZOLV_PLUGIN_INFO_NAME:
            return kName;
        case ZOLV_PLUGIN_INFO_AUTHOR:
            return u"Test\r\nAuthor";
        case ZOLV_PLUGIN_INFO_DESCRIPTION:
            return u"Short | piped";
        case ZOLV_PLUGIN_INFO_FULL_DESCRIPTION:
            return u"Line one\r\nLine two";
        default:
            return nullptr;
        }
    }
    int32_t GetCategories() noexcept override {
        return ZOLV_PLUGIN_CATEGORY_ADDON | ZOLV_PLUGIN_CATEGORY_DSP;
    }
    HRESULT Initialize(IZOLVCore* core) override {
        TZOLVAPIWrappers::Initialize(core);
        Journal(u"initialize");
        TZOLVPtr<IZOLVTestProbe> service(new TProbe());
        TZOLVPtr<IZOLVTestProbe> extension(new TProbe());
        core->RegisterService(service.Get());
        core->RegisterExtension(IID_IZOLVTestExtHost, extension.Get());
#if ZOLV_TEST_PLUGIN_MODE == ZOLV_TEST_MODE_INIT_FAILS
        return E_FAIL;
#elif ZOLV_TEST_PLUGIN_MODE == ZOLV_TEST_MODE_THROWS
        throw std::runtime_error("initialize raises");
#else
        return S_OK;
#endif
    }
    void Finalize() override {
        Journal(u"finalize");
        TZOLVAPIWrappers::Finalize();
    }
    void SystemNotification(int32_t id, IUnknown* data) override {
        Journal(u"notify:" + std::u16string(1, char16_t(u'0' + id)));
#if ZOLV_TEST_PLUGIN_MODE == ZOLV_TEST_MODE_NOTIFY_THROWS
        // Only for a journal coming and for another plug-in's probe going, so that the other
        // plug-ins' registrations pass.
        const TGUID& raisesFor = id == ZOLV_NOTIFICATION_SERVICE_REGISTERED     ? IID_IZOLVTestJournal
                                 : id == ZOLV_NOTIFICATION_SERVICE_UNREGISTERED ? IID_IZOLVTestProbe
                                                                                : IUnknown::IID;
        void* found = nullptr;
        if (data && !(raisesFor == IUnknown::IID) && data->QueryInterface(raisesFor, &found) == S_OK) {
            static_cast<IUnknown*>(found)->Release();
            const bool own = raisesFor == IID_IZOLVTestProbe &&
                             std::u16string(static_cast<IZOLVTestProbe*>(found)->Name()) == kName;
            if (!own) throw std::runtime_error("notification raises");
        }
#else
        (void)data;
#endif
    }

private:
    virtual ~TTestPlugin() = default;
};
} // namespace

ZOLV_PLUGIN_EXPORT HRESULT ZOLVPluginGetHeader(IZOLVPlugin** header) {
    if (!header) return E_POINTER;
    *header = new TTestPlugin();
    (*header)->AddRef();
    return S_OK;
}

#ifdef ZOLV_TEST_PLUGIN_DETAILS
ZOLV_PLUGIN_FILE_DETAILS(u"Test Company", u"A plug-in that behaves")
#endif

#else
// A library without the header export: no plug-in kind accepts it.
extern "C" __attribute__((visibility("default"))) int ZolvNotAPlugin() {
    return 42;
}
#endif
