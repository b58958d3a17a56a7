// A plug-in in C++ on the SDK: the same exchange service as the C plug-in, through the SDK's
// helpers (string objects from the core's factory, property-list reads, the plug-in base).
#include "TestExchange.h"
#include "zolv/ZOLVCustomPlugin.h"

#include <stdexcept>

namespace {
// Counts the plug-in and the exchange objects alike, through their constructors and destructors.
std::atomic<int32_t> liveObjects{0};

class TExchange final : public IZOLVTestExchange {
    ZOLV_SDK_REFCOUNTED
public:
    TExchange() { ++liveObjects; }
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return zolv::sdk::Answer(iid, obj, static_cast<IZOLVTestExchange*>(this));
    }
    HRESULT Describe(IZOLVPropertyList* list, IZOLVString** reply) noexcept override {
        if (!reply) return E_POINTER;
        *reply = nullptr;
        // The method is noexcept, so an exception leaving it would end the process; string
        // building can throw, and the catch turns that into E_UNEXPECTED.
        try {
            if (!list) return E_INVALIDARG;
            int32_t count = 0, fail = 0;
            list->GetValueAsInt32(1, &count);
            list->GetValueAsInt32(3, &fail);
            std::u16string text;
            PropListGetStr(list, 0, text);
            // Holds the new string until Detach passes its reference to the caller; on a throw it
            // releases the string instead.
            TZOLVPtr<IZOLVString> answer = MakeString(u"C++:" + text + u":");
            const std::string digits = std::to_string(count);
            // The digits and sign are ASCII, so widening each char gives valid UTF-16 of the same
            // length: text "ab" and count 21 make "C++:ab:21".
            answer->Add2(std::u16string(digits.begin(), digits.end()).c_str(),
                         static_cast<int32_t>(digits.size()));
            // Thrown before the list is written, so a failed call leaves properties 0 and 1 as
            // they were and reply null.
            if (fail) throw std::runtime_error("asked to fail");
            list->SetValueAsInt32(1, count * 2);
            // The temporary drops its reference at the end of this statement, so the string lives
            // on only through one the list takes.
            list->SetValueAsObject(0, MakeString(u"from C++").Get());
            *reply = answer.Detach();
            return S_OK;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    int32_t LiveObjects() noexcept override { return liveObjects; }

private:
    // Private, so code outside the class can neither delete an exchange nor place one on the
    // stack.
    ~TExchange() { --liveObjects; }
};

class TTestPlugin : public TZOLVCustomPlugin {
public:
    TTestPlugin() { ++liveObjects; }
    const char16_t* InfoGet(int32_t index) noexcept override {
        return index == ZOLV_PLUGIN_INFO_NAME ? u"C++ test plug-in" : u"";
    }
    int32_t GetCategories() noexcept override { return ZOLV_PLUGIN_CATEGORY_ADDON; }
    HRESULT Initialize(IZOLVCore* core) noexcept override {
        // Must come first: the base stores the core that CoreIntf returns below and the string
        // helpers need later.
        const HRESULT hr = TZOLVCustomPlugin::Initialize(core);
        if (FAILED(hr)) return hr;
        try {
            // Holds a reference during registration and drops it on return; from then on the
            // core's reference keeps the service alive.
            TZOLVPtr<IZOLVTestExchange> exchange(new TExchange());
            return CoreIntf()->RegisterService(exchange.Get());
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    ~TTestPlugin() override { --liveObjects; }
};
} // namespace

// Each call makes a new plug-in object with one reference for the caller; an exception from its
// construction comes back as E_UNEXPECTED.
ZOLV_PLUGIN_EXPORT HRESULT ZOLVPluginGetHeader(IZOLVPlugin** header) {
    return ZOLVPluginMakeHeader<TTestPlugin>(header);
}
