#pragma once
// Visualization libraries of older interfaces hosted as embedded visualizations: Sonique
// modules ("QueryModule"), modules of the player's second ("ZOLV_QueryVisualEx",
// "ZOLV_QueryVisual") and third API ("ZOLV_QueryVisual3"). Each is a wrapped plug-in kind that
// registers itself with the visualizations service when initialized; the service starts, sizes,
// feeds and draws it, and the kind translates the visual data into the record its module reads.
//
// The module is started once, at the visualization's first start, and stopped once, when the
// plug-in goes; stopping and restarting the visualization leaves it running.
//
// Threading: main thread only. The kinds hold no lock: the visualizations service never lets
// their calls overlap.

#include "player/legacy/apiLegacy.h"
#include "runtime/controls/VUX.Graphics.h"
#include "shared/core/ZOLV.Plugins.Wrapped.h"
#include "zolv/apiVisuals.h"

#include <memory>

// The visualization interface under names of its own, so that its Initialize and Finalize stay
// apart from the plug-in's.
class TZOLVEmbeddedVisualizationSlots : public IZOLVExtensionEmbeddedVisualization {
public:
    HRESULT Initialize(int32_t width, int32_t height) override { return VisualInitialize(width, height); }
    void Finalize() override { VisualFinalize(); }

protected:
    ~TZOLVEmbeddedVisualizationSlots() = default;
    virtual HRESULT VisualInitialize(int32_t width, int32_t height) = 0;
    virtual void VisualFinalize() = 0;
};

class TZOLVCustomVisualPlugin : public TZOLVCustomWrappedPlugin, public TZOLVEmbeddedVisualizationSlots {
    ZOLV_CLASS(TZOLVCustomVisualPlugin, TZOLVCustomWrappedPlugin)
    ZOLV_INTERFACES(TZOLVCustomWrappedPlugin, IZOLVExtensionEmbeddedVisualization)
public:
    TZOLVCustomVisualPlugin(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager);
    ~TZOLVCustomVisualPlugin() override;

    // IZOLVPlugin
    int32_t GetCategories() noexcept override { return ZOLV_PLUGIN_CATEGORY_VISUALIZATION; }
    // Registers the visualization with the core's visualizations service.
    HRESULT Initialize(IZOLVCore* core) noexcept override;

    // IZOLVExtensionEmbeddedVisualization: waveform and spectrum, at most 800 x 600.
    int32_t GetFlags() override { return 3; }
    HRESULT GetMaxDisplaySize(int32_t* width, int32_t* height) override;
    HRESULT GetName(IZOLVString** name) override;
    void Click(int32_t, int32_t, int32_t) override {}
    void Draw(void*, const TZOLVVisualData*) override {}
    void Resize(int32_t, int32_t) override {}

    bool ModuleStarted() const { return moduleStarted_; }

protected:
    // The first start starts the module.
    HRESULT VisualInitialize(int32_t width, int32_t height) override;
    // The module keeps running.
    void VisualFinalize() override {}
    virtual void DoInitialize() = 0;
    virtual void DoFinalize() = 0;
    // Withdraws the plug-in and stops a started module; the most derived destructor calls it
    // while its DoFinalize still exists.
    void Shutdown();
    UnicodeString VisualName;

private:
    bool moduleStarted_ = false;
};

class TZOLVSoniqueVisualPlugin : public TZOLVCustomVisualPlugin {
    ZOLV_CLASS(TZOLVSoniqueVisualPlugin, TZOLVCustomVisualPlugin)
public:
    // The module's record, from "QueryModule" or its C++ names.
    TZOLVSoniqueVisualPlugin(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager);
    ~TZOLVSoniqueVisualPlugin() override;

    static Integer InterfaceVersion() { return 0; }
    static bool IsSupported(HMODULE module);

    HRESULT GetMaxDisplaySize(int32_t* width, int32_t* height) override;
    void Click(int32_t x, int32_t y, int32_t buttons) override;
    void Draw(void* dc, const TZOLVVisualData* data) override;
    void Resize(int32_t width, int32_t height) override;

    TVUXAlphaLayer* Layer() const { return layer_.get(); }
    bool RenderFailed() const { return renderFailed_; }

protected:
    HRESULT VisualInitialize(int32_t width, int32_t height) override;
    void VisualFinalize() override;
    void DoInitialize() override;
    void DoFinalize() override;

private:
    void Render();

    bool renderFailed_ = false;
    TSoniqueVisInfo* info_ = nullptr;
    std::unique_ptr<TVUXAlphaLayer> layer_;
    TSoniqueVisData data_{};
};

// The fade of a Sonique picture before the next frame, byte by byte.
void SoniqueFade(Byte* bytes, std::size_t count);
// The data records of a frame (the parts each record's flags ask for).
void SoniqueFillData(TSoniqueVisData& record, const TZOLVVisualData& data, uint32_t required);
void LegacyVisualFillData(TZOLVLegacyVisualData& record, const TZOLVVisualData& data, int32_t flags);

class TZOLVCustomNativeVisualPlugin : public TZOLVCustomVisualPlugin {
    ZOLV_CLASS(TZOLVCustomNativeVisualPlugin, TZOLVCustomVisualPlugin)
public:
    using TZOLVCustomVisualPlugin::TZOLVCustomVisualPlugin;

    // Only the left button reaches the module.
    void Click(int32_t x, int32_t y, int32_t button) override;
    void Draw(void* dc, const TZOLVVisualData* data) override;

protected:
    // The common start, then the module's size, then its data flags (read once).
    HRESULT VisualInitialize(int32_t width, int32_t height) override;
    virtual void ModuleClick(int32_t x, int32_t y) = 0;
    virtual void ModuleRender(void* dc, const TZOLVLegacyVisualData* data) = 0;
    void SetTexts(const char16_t* name, const char16_t* author, const char16_t* description);

private:
    int32_t dataFlags_ = 0;
    TZOLVLegacyVisualData data_{};
};

class TZOLVVisualPlugin2 : public TZOLVCustomNativeVisualPlugin {
    ZOLV_CLASS(TZOLVVisualPlugin2, TZOLVCustomNativeVisualPlugin)
public:
    TZOLVVisualPlugin2(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager);
    ~TZOLVVisualPlugin2() override;

    static Integer InterfaceVersion() { return 2600; }
    static bool IsSupported(HMODULE module);

    // The module's flags, 3 for 0; 0 without a module.
    int32_t GetFlags() override;
    void Resize(int32_t width, int32_t height) override;

protected:
    void DoInitialize() override;
    void DoFinalize() override;
    void ModuleClick(int32_t x, int32_t y) override;
    void ModuleRender(void* dc, const TZOLVLegacyVisualData* data) override;

private:
    ComPtr<IZOLVVisualModule2> module_;
};

class TZOLVVisualPlugin3 : public TZOLVCustomNativeVisualPlugin {
    ZOLV_CLASS(TZOLVVisualPlugin3, TZOLVCustomNativeVisualPlugin)
public:
    TZOLVVisualPlugin3(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager);
    ~TZOLVVisualPlugin3() override;

    static Integer InterfaceVersion() { return 3500; }
    static bool IsSupported(HMODULE module);

    // The module's flags; 0 without a module.
    int32_t GetFlags() override;
    void Resize(int32_t width, int32_t height) override;

protected:
    // Starts the module with the old core unit.
    void DoInitialize() override;
    void DoFinalize() override;
    void ModuleClick(int32_t x, int32_t y) override;
    void ModuleRender(void* dc, const TZOLVLegacyVisualData* data) override;

private:
    ComPtr<IZOLVVisualModule3> module_;
};
