/*
 * Adapts visualization extensions to the host and keeps the lists of them. A wrapper starts,
 * resizes, draws and stops one embedded extension, driven by the size it is given: the first
 * positive size initializes it, an empty one finalizes it. The service sorts extensions by
 * interface at registration, keeps wrappers in name order for lookup and stepping, and draws the
 * custom ones itself. An extension that throws while drawing is reported as crashed only once the
 * drawing code is done with it.
 */
#include "shared/core/ZOLV.Plugins.Visuals.h"

#include "platform/rtl/TextCompare.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Plugins.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TZOLVEmbeddedVisualization)
ZOLV_CLASS_IMPL(TZOLVServiceVisual)

// --- Wrapper ----------------------------------------------------------------------------------

TZOLVEmbeddedVisualization::TZOLVEmbeddedVisualization(IZOLVExtensionEmbeddedVisualization* extension)
    : extension_(extension) {
    // Any result but S_OK with a string, or a null extension, leaves the fallback name.
    ComPtr<IZOLVString> name;
    if (extension_ && extension_->GetName(name.Out()) == S_OK && name)
        name_ = TZOLVStringHelper::GetData(name.Get());
    else
        name_ = u"Noname";
}

Integer TZOLVEmbeddedVisualization::GetFlags() {
    return extension_->GetFlags();
}

bool TZOLVEmbeddedVisualization::GetMaxSize(TSize& size) {
    int32_t width = 0, height = 0;
    if (extension_->GetMaxDisplaySize(&width, &height) != S_OK) return false;
    size = TSize{width, height};
    return true;
}

void TZOLVEmbeddedVisualization::Resize(Integer width, Integer height) {
    // The size outlives Stop, so started_ must be tested too; otherwise returning to the same size
    // after a stop would not start the extension again.
    if (started_ && width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    if (width <= 0 || height <= 0) {
        Stop();
    } else if (!started_) {
        // Set even when Initialize fails, so a failure is not retried at each new size. After a
        // failed 100 x 50, 200 x 50 does nothing; only an empty size resets the state for another
        // try.
        started_ = true;
        initialized_ = extension_->Initialize(width, height) == S_OK;
    } else if (initialized_) {
        extension_->Resize(width, height);
    }
}

void TZOLVEmbeddedVisualization::Stop() {
    if (!started_) return;
    // Both flags are cleared before Finalize, so a nested Draw or Stop returns at once. Finalize
    // is called only after a successful Initialize.
    const bool wasInitialized = initialized_;
    started_ = false;
    initialized_ = false;
    if (wasInitialized) extension_->Finalize();
}

void TZOLVEmbeddedVisualization::Draw(HDC dc, const TZOLVVisualData* data) {
    if (!initialized_) return;
    // Not a reference: the quarantine unloads the plug-in's code, and this wrapper with it.
    IUnknown* const extension = extension_.Get();
    try {
        extension_->Draw(dc, data);
        return;
    } catch (...) {
        // Reported outside the handler, as the last thing done here.
    }
    PluginReportCrash(extension);
}

void TZOLVEmbeddedVisualization::Click(double x, double y, TZOLVVisualButton button) {
    if (!initialized_ || button == TZOLVVisualButton::Right) return;
    // Turns a fraction of the side into a pixel, cutting toward zero: 0.5 of 301 gives 150.
    const auto pixel = [](double relative, Integer side) {
        return static_cast<int32_t>(std::trunc(relative * side));
    };
    extension_->Click(pixel(x, width_), pixel(y, height_),
                      button == TZOLVVisualButton::Left ? ZOLV_VISUAL_BUTTON_LEFT
                                                        : ZOLV_VISUAL_BUTTON_MIDDLE);
}

// --- Service ----------------------------------------------------------------------------------

TZOLVServiceVisual::TZOLVServiceVisual(TZOLVCore* core) : core_(core) {
    core_->RegisterService(static_cast<IZOLVServiceVisualizations*>(this));
}

TZOLVServiceVisual::~TZOLVServiceVisual() {
    core_->UnregisterService(static_cast<IZOLVServiceVisualizations*>(this));
    embedded_.clear();
    custom_.Clear();
}

HRESULT TZOLVServiceVisual::RegisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&]() -> HRESULT {
        if (!extension) return E_INVALIDARG;
        ComPtr<IZOLVExtensionCustomVisualization> custom;
        // An extension offering both interfaces lands in both lists.
        if (Supports(extension, custom)) custom_.Add(custom);
        ComPtr<IZOLVExtensionEmbeddedVisualization> embedded;
        if (Supports(extension, embedded)) {
            embedded_.push_back(std::make_unique<TZOLVEmbeddedVisualization>(embedded.Get()));
            Sort();
        }
        ListChanged();
        return custom || embedded ? S_OK : E_NOINTERFACE;
    });
}

HRESULT TZOLVServiceVisual::UnregisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&]() -> HRESULT {
        custom_.RemoveIf([&](const auto& c) { return SameObject(c.Get(), extension); });
        // Runs backwards so that an erase does not shift entries still to be visited.
        for (std::size_t i = embedded_.size(); i-- > 0;) {
            if (!SameObject(embedded_[i]->Extension(), extension)) continue;
            // Raised while the wrapper still exists, so a listener can let go of its pointer
            // before the erase destroys it.
            if (OnRemoving) OnRemoving(this, embedded_[i].get());
            embedded_.erase(embedded_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        ListChanged();
        return S_OK;
    });
}

TZOLVEmbeddedVisualization* TZOLVServiceVisual::GetEmbeddedVisual(Integer index) const {
    // A negative index becomes a huge unsigned one, so at() throws for it as well.
    return embedded_.at(static_cast<std::size_t>(index)).get();
}

TZOLVEmbeddedVisualization* TZOLVServiceVisual::FindByName(const UnicodeString& name) const {
    for (const auto& v : embedded_)
        if (rtl::CompareText(v->GetName(), name, true) == 0) return v.get();
    return nullptr;
}

TZOLVEmbeddedVisualization* TZOLVServiceVisual::Next(TZOLVEmbeddedVisualization* current,
                                                     bool forward) const {
    const Integer count = GetEmbeddedVisualCount();
    if (count == 0) return nullptr;
    // Position 0 means no visual and 1 to count are the entries, forming a ring of count + 1
    // places. With three entries, forward from the last gives (3 + 1) % 4 = 0, hence null;
    // backward from null gives (0 + 3) % 4 = 3, the last. A pointer not in the list counts as
    // null.
    Integer position = 0;
    for (Integer i = 0; i < count; ++i)
        if (embedded_[static_cast<std::size_t>(i)].get() == current) position = i + 1;
    position = forward ? (position + 1) % (count + 1) : (position + count) % (count + 1);
    return position == 0 ? nullptr : embedded_[static_cast<std::size_t>(position - 1)].get();
}

void TZOLVServiceVisual::DrawExternalVisuals(const TZOLVVisualData* data) {
    std::vector<IUnknown*> raised; // not references: a quarantine unloads their code
    custom_.Notify(
        [&](const ComPtr<IZOLVExtensionCustomVisualization>& custom) {
            try {
                custom->Draw(data);
            } catch (...) {
                // Caught per extension, so the others still draw; reporting waits until the walk
                // over the list has ended.
                raised.push_back(custom.Get());
            }
        },
        TVUXNotifyOrder::Reverse);
    for (IUnknown* extension : raised)
        PluginReportCrash(extension);
}

void TZOLVServiceVisual::Sort() {
    // Stable, so equal names keep their existing order.
    std::stable_sort(embedded_.begin(), embedded_.end(), [](const auto& a, const auto& b) {
        return rtl::CompareText(a->GetName(), b->GetName(), true) < 0;
    });
}

void TZOLVServiceVisual::ListChanged() {
    if (OnListChanged) OnListChanged(this);
}
