// A visualization plug-in on the SDK: registers "Meter", which is both an embedded and a custom
// visualization, and the embedded "aurora", and writes what the host asks of them into the
// host's journal. Built with ZOLV_TEST_VISUAL_RAISES, both kinds of drawing raise.
#include "TestPlugins.h"
#include "zolv/ZOLVCustomPlugin.h"

#include <stdexcept>
#include <string>

namespace {
// Widening char by char is enough, because the decimal text holds nothing but ASCII digits and
// perhaps a minus sign.
std::u16string Num(long long v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// Without a registered journal the line is dropped, so the visualizations also work in a host that
// keeps none.
void Journal(const std::u16string& what) {
    TZOLVPtr<IZOLVTestJournal> journal = CoreService<IZOLVTestJournal>();
    if (journal) journal->Log(what.c_str());
}

// One class serves both registered visualizations; custom_ decides whether the custom interface is
// admitted to. The two Draw overloads belong to different interfaces and are told apart by their
// parameters.
class TVisual : public IZOLVExtensionEmbeddedVisualization, public IZOLVExtensionCustomVisualization {
public:
    explicit TVisual(std::u16string name, bool custom) : name_(std::move(name)), custom_(custom) {}
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        if (!obj) return E_POINTER;
        *obj = nullptr;
        // IUnknown is answered through the embedded base each time, so the object has a single
        // identity pointer, as COM requires. The cast is needed because both bases bring an
        // IUnknown of their own.
        if (iid == IUnknown::IID || iid == IZOLVExtensionEmbeddedVisualization::IID)
            *obj = static_cast<IZOLVExtensionEmbeddedVisualization*>(this);
        else if (custom_ && iid == IZOLVExtensionCustomVisualization::IID)
            *obj = static_cast<IZOLVExtensionCustomVisualization*>(this);
        if (!*obj) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    int32_t AddRef() noexcept override { return ++refs_; }
    // The count is kept in a local, since refs_ is gone once the object has deleted itself.
    int32_t Release() noexcept override {
        const int32_t r = --refs_;
        if (r == 0) delete this;
        return r;
    }
    int32_t GetFlags() noexcept override { return 3; }
    HRESULT GetMaxDisplaySize(int32_t* width, int32_t* height) noexcept override {
        *width = 800;
        *height = 600;
        return S_OK;
    }
    HRESULT GetName(IZOLVString** name) noexcept override { return MakeString(name_, name); }
    HRESULT Initialize(int32_t width, int32_t height) noexcept override {
        Journal(name_ + u":init:" + Num(width) + u"x" + Num(height));
        return S_OK;
    }
    void Finalize() noexcept override { Journal(name_ + u":finalize"); }
    void Click(int32_t x, int32_t y, int32_t button) noexcept override {
        Journal(name_ + u":click:" + Num(x) + u"," + Num(y) + u"," + Num(button));
    }
    // Unlike the other calls this one is not noexcept, so that the raising build's exception can
    // reach the host. The line is journalled before the throw and so is recorded in both builds.
    // The first peak is written in thousandths, cut towards zero: 0.25 gives "250".
    void Draw(void*, const TZOLVVisualData* data) override {
        Journal(name_ + u":draw:" + Num(static_cast<long long>(data->Peaks[0] * 1000)));
#ifdef ZOLV_TEST_VISUAL_RAISES
        throw std::runtime_error("draw raises");
#endif
    }
    void Draw(const TZOLVVisualData* data) override {
        // Takes the sample at index 511 of the waveform's second row, so the journal shows whether
        // data arrived that far in; -0.5 is written as "-500".
        Journal(name_ + u":custom:" + Num(static_cast<long long>(data->Waveform[1][511] * 1000)));
#ifdef ZOLV_TEST_VISUAL_RAISES
        throw std::runtime_error("custom draw raises");
#endif
    }
    void Resize(int32_t width, int32_t height) noexcept override {
        Journal(name_ + u":resize:" + Num(width) + u"x" + Num(height));
    }

private:
    // Private, so that outside code cannot delete the object or put it on the stack; Release is
    // the way it ends.
    virtual ~TVisual() = default;
    std::u16string name_;
    bool custom_;
    // Starts at zero: the first holder's AddRef makes it one, and a new object that is never put
    // in a counting pointer is never freed.
    std::atomic<int32_t> refs_{0};
};

class TVisualPlugin : public TZOLVCustomPlugin {
public:
    const char16_t* InfoGet(int32_t index) noexcept override { return index == 0 ? u"Visual test" : nullptr; }
    int32_t GetCategories() noexcept override { return ZOLV_PLUGIN_CATEGORY_VISUALIZATION; }
    HRESULT Initialize(IZOLVCore* core) noexcept override {
        TZOLVCustomPlugin::Initialize(core);
        // These local pointers let go when the method returns, so the visualizations live on only
        // by references taken during registration.
        TZOLVPtr<IZOLVExtensionEmbeddedVisualization> meter(new TVisual(u"Meter", true));
        TZOLVPtr<IZOLVExtensionEmbeddedVisualization> aurora(new TVisual(u"aurora", false));
        core->RegisterExtension(IID_IZOLVServiceVisualizations, meter.Get());
        core->RegisterExtension(IID_IZOLVServiceVisualizations, aurora.Get());
        return S_OK;
    }
};
} // namespace

ZOLV_PLUGIN_EXPORT HRESULT ZOLVPluginGetHeader(IZOLVPlugin** header) {
    return ZOLVPluginMakeHeader<TVisualPlugin>(header);
}
