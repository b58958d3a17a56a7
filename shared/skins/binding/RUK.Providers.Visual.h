#pragma once
// The provider behind every sound display of a skin. About thirty times a second, while anyone
// listens (or custom visualization extensions are registered), it has its owner fill the
// analysis record (OnGetData), lets the active embedded visualization draw its next frame into
// an off-screen buffer and hands the record to the custom extensions and to the visual clients.
// It owns the visualizations service, chooses and switches the active embedded visualization
// (menu, core commands, or at random every few minutes), publishes the channel levels and the
// full-screen switch (core property 4127), and reads and writes its settings in section
// "Player".
//
// Pins: "DisplayValue" (the provider: image and visual service), "ContextMenu" (the menu of
// visualizations), "LevelL" and "LevelR" (peak × 100).
//
// Threading: main thread only (timers, window and core messages); the lock keeps rendering,
// frame building, resizing, switching and clicks apart should a caller come from elsewhere.

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/ZOLV.Plugins.Visuals.h"
#include "shared/core/apiMessages.h"
#include "shared/skins/binding/RUK.Binding.Visuals.h"
#include "shared/skins/binding/RUK.Providers.h"

#include <functional>
#include <memory>
#include <random>
#include <vector>

class TMenuItem;
class TVUXAlphaLayer;
class TVUXPopup;

constexpr Cardinal rukCommandVisualNext = 12;
constexpr Cardinal rukCommandVisualPrev = 13;
constexpr Cardinal rukCommandVisualStart = 57;
constexpr Cardinal rukCommandVisualStop = 58;
constexpr Cardinal rukPropertyFullScreenVisual = 4127;
constexpr Cardinal rukEventVisualsStop = 8211;

using TRUKProviderVisualGetDataEvent = TDelegate<void(TObject* Sender, TZOLVVisualData& Data)>;

class TRUKProviderVisual : public TRUKCustomProvider,
                           public IRUKBindingServiceImage,
                           public IRUKBindingVisualService,
                           public IZOLVMessageHook {
    ZOLV_CLASS(TRUKProviderVisual, TRUKCustomProvider)
    ZOLV_INTERFACES(TRUKCustomProvider, IRUKBindingServiceImage, IRUKBindingVisualService, IZOLVMessageHook)
public:
    static constexpr Cardinal VisualInterval = 33;

    explicit TRUKProviderVisual(TComponent* owner);
    ~TRUKProviderVisual() override;

    TZOLVServiceVisual* Service() const { return service_.get(); }
    TZOLVEmbeddedVisualization* Visualization() const { return visualization_; }
    void SetVisualization(TZOLVEmbeddedVisualization* visualization);
    const UnicodeString& PrevVisualization() const { return prevVisualization_; }

    bool GetAutoSwitch() const;
    void SetAutoSwitch(bool on);
    Integer GetAutoSwitchInterval() const;
    // Minutes, 1 … 60.
    void SetAutoSwitchInterval(Integer minutes);
    bool VisualSmoothStretch() const { return smoothStretch_; }
    void SetVisualSmoothStretch(bool value) { smoothStretch_ = value; }
    Integer FullScreenMonitorNumber() const { return fullScreenMonitor_; }
    void SetFullScreenMonitorNumber(Integer value) { fullScreenMonitor_ = value; }
    bool FullScreen() const { return fullScreen_; }
    TObject* FullScreenDisplay() const { return fullScreenForm_.get(); }
    // On only while a visualization is active; the core is told of a change.
    void SetFullScreenMode(bool on);

    void ConfigLoad(TVUXIniFile& ini);
    void ConfigSave(TVUXIniFile& ini);
    // Entry "none" (tag -1) and one radio entry per embedded visualization (tag = index).
    void BuildMenu(TMenuItem* item);

    const TSize& BufferSize() const { return bufferSize_; }
    void CalculateBufferSize();
    // Draws the buffer into the rectangle (stretched to cover it, centred); black while full
    // screen is on unless forced (the full-screen window's own paint).
    void Render(HDC dc, const TRect& r, bool forced);
    // What the visual timer does on each tick.
    void VisualTimerTick();
    void AutoSwitchTick();
    bool VisualTimerRunning() const;
    // The timer runs again (when there is anyone to tell); it rests at the first tick after which
    // nothing plays (a silent record), no visualization or plug-in visual draws and no display
    // wants records: so it costs nothing while the player is stopped or its windows are hidden.
    void Wake();
    const TZOLVVisualData& Data() const { return data_; }
    Integer VisualClientCount() const { return Integer(clients_.size()); }

    TRUKProviderVisualGetDataEvent OnGetData;
    // Makes the full-screen window: TRUKFullScreenVisualDisplay unless replaced.
    std::function<std::unique_ptr<TObject>(TRUKProviderVisual*)> CreateFullScreenDisplay;

    // IRUKBindingProvider: the visual clients are the listeners that are displays.
    void ListenerAdd(IRUKBindingClient* client) override;
    void ListenerRemove(IRUKBindingClient* client) override;
    void ClientListChanged(bool hasClients) override;
    // IRUKBindingServiceImage
    bool ImageIsAssigned() override { return visualization_ != nullptr; }
    void ImageClientDisplaySizeChanged() override { CalculateBufferSize(); }
    void ImageDraw(HDC dc, const TRect& r) override { Render(dc, r, false); }
    // IRUKBindingVisualService
    void VisualDoubleClick() override;
    void VisualSourceClick(double x, double y, TMouseButton button) override;
    // IZOLVMessageHook
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

private:
    void BuildFrame();
    void FlushVisualBuffer();
    void ReleaseFullScreenDisplay();
    void RebuildClients();
    void SetBufferSize(const TSize& size);
    void UpdateVisualTimerState();
    void SelectVisualPluginHandler(TObject* sender);
    void ServiceListChangeHandler(TObject* sender);
    void ServiceRemoveHandler(TObject* sender, TZOLVEmbeddedVisualization* visual);
    void TimerHandler(TObject* sender);
    void AutoSwitchHandler(TObject* sender);

    std::unique_ptr<TVUXTimer> autoSwitchTimer_;
    std::unique_ptr<TVUXAlphaLayer> buffer_;
    TSize bufferSize_{0, 0};
    std::unique_ptr<TObject> fullScreenForm_;
    bool fullScreen_ = false;
    Integer fullScreenMonitor_ = -1;
    TVUXCriticalSection lock_;
    UnicodeString prevVisualization_;
    std::unique_ptr<TZOLVServiceVisual> service_;
    bool smoothStretch_ = true;
    struct TListener {
        IRUKBindingClient* Client;
        Integer Count;
    };
    std::vector<TListener> listeners_;
    std::vector<ComPtr<IRUKBindingVisualClient>> clients_;
    bool newData_ = false;
    bool drawOnDemand_ = false;
    TZOLVEmbeddedVisualization* visualization_ = nullptr;
    std::unique_ptr<TVUXTimer> visualTimer_;
    TZOLVVisualData data_{};
    TRUKProviderCoreHook hook_;
    std::mt19937 random_{std::random_device{}()};
    bool Resting() const;
};

class TRUKProviderVisualServiceMenu : public TRUKBindingProviderCustomService,
                                      public IRUKBindingServiceHint,
                                      public IRUKBindingServiceMenu {
    ZOLV_CLASS(TRUKProviderVisualServiceMenu, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceHint, IRUKBindingServiceMenu)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    ~TRUKProviderVisualServiceMenu() override;
    UnicodeString GetHint() override;
    bool MenuCanShow(TMouseButton) override { return true; }
    bool MenuShow(TMouseButton button, const TPoint& screenPoint, const TRect& screenRect) override;
    TVUXPopup* Popup() const { return popup_.get(); }

private:
    std::unique_ptr<TVUXPopup> popup_;
};

// A channel's peak × 100.
class TRUKProviderVisualServiceLevel : public TRUKBindingProviderCustomService,
                                       public IRUKBindingServiceDataInteger {
    ZOLV_CLASS(TRUKProviderVisualServiceLevel, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataInteger)
public:
    TRUKProviderVisualServiceLevel(TComponent* owner, Integer channel)
        : TRUKBindingProviderCustomService(owner), channel_(channel) {}
    Integer DataGetAsInteger() override;

private:
    Integer channel_;
};
