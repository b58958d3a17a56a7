// What the probe plug-ins share: ASCII text conversion and a plug-in that starts one probe and
// registers it as a service for the tests to reach.
#pragma once

#include "zolv/ZOLVCustomPlugin.h"

#include <string>

namespace zolv::testplugin {

inline std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

inline std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? char(c) : '?';
    return out;
}

// Probe needs Start() and Stop(); Service is the interface it is registered under.
template <class Probe, class Service> class TProbePlugin : public TZOLVCustomPlugin {
public:
    int32_t GetCategories() noexcept override { return ZOLV_PLUGIN_CATEGORY_ADDON; }
    HRESULT Initialize(IZOLVCore* core) noexcept override {
        const HRESULT hr = TZOLVCustomPlugin::Initialize(core);
        if (FAILED(hr)) return hr;
        try {
            probe_ = TZOLVPtr<Probe>(new Probe());
            if (!probe_->Start()) return E_FAIL;
            return CoreIntf()->RegisterService(static_cast<Service*>(probe_.Get()));
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    void Finalize() noexcept override {
        if (probe_) probe_->Stop();
        probe_.Reset();
        TZOLVCustomPlugin::Finalize();
    }

protected:
    ~TProbePlugin() override = default;

private:
    TZOLVPtr<Probe> probe_;
};

} // namespace zolv::testplugin
