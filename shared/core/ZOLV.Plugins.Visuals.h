#pragma once
// The visualizations service: plug-ins register embedded visualizations (drawn into an area of
// the player's window that the owner sizes and feeds) and custom ones (handed the visual data
// of every frame). Embedded ones are wrapped in a host object that manages their start, size
// and stop, kept sorted by name for navigation.
//
// Threading story: main thread only. Registrations reach the service through the core (plug-ins'
// proxies refuse other threads); drawing happens in the window's paint cycle. What an extension
// raises passes to the caller, which may quarantine its plug-in.

#include "platform/gdi/GdiTypes.h"
#include "platform/rtl/Delegates.h"
#include "platform/rtl/Types.h"
#include "runtime/foundation/VUX.Classes.Observers.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/ZOLV.Core.h"
#include "zolv/apiVisuals.h"

#include <memory>
#include <vector>

// The mouse button of a click on a visualization.
enum class TZOLVVisualButton { Left, Right, Middle };

class TZOLVEmbeddedVisualization : public TObject {
    ZOLV_CLASS(TZOLVEmbeddedVisualization, TObject)
public:
    // Asks the extension for its name once ("Noname" when that fails).
    explicit TZOLVEmbeddedVisualization(IZOLVExtensionEmbeddedVisualization* extension);

    const UnicodeString& GetName() const { return name_; }
    Integer GetFlags();
    // The largest area the visualization wants; false when it names none.
    bool GetMaxSize(TSize& size);

    void Start(Integer width, Integer height) { Resize(width, height); }
    // An empty area stops it; a first non-empty one initializes it; later sizes resize it.
    void Resize(Integer width, Integer height);
    void Stop();
    // A visualization that raises while it draws is reported to the plug-in manager, whose
    // quarantine may free this wrapper before the call returns.
    void Draw(HDC dc, const TZOLVVisualData* data);
    // x and y are relative (0..1) positions in the area; the right button is not passed on.
    void Click(double x, double y, TZOLVVisualButton button);

    bool GetStarted() const { return started_; }
    bool GetInitialized() const { return initialized_; }
    Integer Width() const { return width_; }
    Integer Height() const { return height_; }
    IZOLVExtensionEmbeddedVisualization* Extension() const { return extension_.Get(); }

private:
    Integer height_ = 0;
    Integer width_ = 0;
    bool started_ = false;
    ComPtr<IZOLVExtensionEmbeddedVisualization> extension_;
    bool initialized_ = false;
    UnicodeString name_;
};

using TZOLVVisualRemovingEvent = TDelegate<void(TObject* sender, TZOLVEmbeddedVisualization* visual)>;

class TZOLVServiceVisual : public TVUXUnknownObject,
                           public IZOLVServiceVisualizations,
                           public IZOLVServiceAttrExtendable {
    ZOLV_CLASS(TZOLVServiceVisual, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVServiceVisualizations, IZOLVServiceAttrExtendable)
public:
    // Registers itself with the core.
    explicit TZOLVServiceVisual(TZOLVCore* core);
    // Leaves the core and frees the wrappers (without finalizing their extensions).
    ~TZOLVServiceVisual() override;

    // An object may be both kinds and then lands in both lists.
    HRESULT RegisterExtension(IUnknown* extension) noexcept override;
    HRESULT UnregisterExtension(IUnknown* extension) noexcept override;

    Integer GetEmbeddedVisualCount() const { return static_cast<Integer>(embedded_.size()); }
    TZOLVEmbeddedVisualization* GetEmbeddedVisual(Integer index) const;
    Integer GetCustomVisualCount() const { return custom_.Count(); }
    // The first whose name equals name ignoring case.
    TZOLVEmbeddedVisualization* FindByName(const UnicodeString& name) const;
    // Cycles through "none" followed by the list; null stands for none.
    TZOLVEmbeddedVisualization* Next(TZOLVEmbeddedVisualization* current, bool forward) const;
    // Every custom visualization, the last registered first (one withdrawn meanwhile is
    // skipped); those that raise are reported to the plug-in manager afterwards.
    void DrawExternalVisuals(const TZOLVVisualData* data);

    TNotifyEvent OnListChanged;
    // Before a wrapper is deleted: the owner stops showing it.
    TZOLVVisualRemovingEvent OnRemoving;

private:
    void Sort();
    void ListChanged();

    std::vector<std::unique_ptr<TZOLVEmbeddedVisualization>> embedded_;
    TVUXObserverList<ComPtr<IZOLVExtensionCustomVisualization>> custom_;
    TZOLVCore* core_;
};
