#include "shared/core/ZOLV.Plugins.Visuals.h"

#include "platform/rtl/TextCompare.h"
#include "shared/core/ZOLV.Core.Adapters.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TZOLVEmbeddedVisualization)
ZOLV_CLASS_IMPL(TZOLVServiceVisual)

// --- Wrapper ----------------------------------------------------------------------------------

TZOLVEmbeddedVisualization::TZOLVEmbeddedVisualization(IZOLVExtensionEmbeddedVisualization* extension)
    : extension_(extension) {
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
    if (started_ && width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    if (width <= 0 || height <= 0) {
        Stop();
    } else if (!started_) {
        started_ = true;
        initialized_ = extension_->Initialize(width, height) == S_OK;
    } else if (initialized_) {
        extension_->Resize(width, height);
    }
}

void TZOLVEmbeddedVisualization::Stop() {
    if (!started_) return;
    const bool wasInitialized = initialized_;
    started_ = false;
    initialized_ = false;
    if (wasInitialized) extension_->Finalize();
}

void TZOLVEmbeddedVisualization::Draw(HDC dc, const TZOLVVisualData* data) {
    if (initialized_) extension_->Draw(dc, data);
}

void TZOLVEmbeddedVisualization::Click(double x, double y, TZOLVVisualButton button) {
    if (!initialized_ || button == TZOLVVisualButton::Right) return;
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
    custom_.clear();
}

HRESULT TZOLVServiceVisual::RegisterExtension(IUnknown* extension) noexcept {
    try {
        if (!extension) return E_INVALIDARG;
        ComPtr<IZOLVExtensionCustomVisualization> custom;
        if (Supports(extension, custom)) custom_.push_back(custom);
        ComPtr<IZOLVExtensionEmbeddedVisualization> embedded;
        if (Supports(extension, embedded)) {
            embedded_.push_back(std::make_unique<TZOLVEmbeddedVisualization>(embedded.Get()));
            Sort();
        }
        ListChanged();
        return custom || embedded ? S_OK : E_NOINTERFACE;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT TZOLVServiceVisual::UnregisterExtension(IUnknown* extension) noexcept {
    try {
        std::erase_if(custom_, [&](const auto& c) { return SameObject(c.Get(), extension); });
        for (std::size_t i = embedded_.size(); i-- > 0;) {
            if (!SameObject(embedded_[i]->Extension(), extension)) continue;
            if (OnRemoving) OnRemoving(this, embedded_[i].get());
            embedded_.erase(embedded_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        ListChanged();
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

TZOLVEmbeddedVisualization* TZOLVServiceVisual::GetEmbeddedVisual(Integer index) const {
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
    Integer position = 0;
    for (Integer i = 0; i < count; ++i)
        if (embedded_[static_cast<std::size_t>(i)].get() == current) position = i + 1;
    position = forward ? (position + 1) % (count + 1) : (position + count) % (count + 1);
    return position == 0 ? nullptr : embedded_[static_cast<std::size_t>(position - 1)].get();
}

void TZOLVServiceVisual::DrawExternalVisuals(const TZOLVVisualData* data) {
    // A copy: a visualization may be withdrawn while the others draw.
    const std::vector<ComPtr<IZOLVExtensionCustomVisualization>> custom = custom_;
    for (auto it = custom.rbegin(); it != custom.rend(); ++it)
        (*it)->Draw(data);
}

void TZOLVServiceVisual::Sort() {
    std::stable_sort(embedded_.begin(), embedded_.end(), [](const auto& a, const auto& b) {
        return rtl::CompareText(a->GetName(), b->GetName(), true) < 0;
    });
}

void TZOLVServiceVisual::ListChanged() {
    if (OnListChanged) OnListChanged(this);
}
