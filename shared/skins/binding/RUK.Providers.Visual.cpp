/*
 * Runs the path from sound record to screen. Each visual timer tick fills data_, lets the active
 * visualization draw into buffer_, hands the record to extensions and clients and announces the
 * level pins; Render later copies buffer_ to whatever display is painting. The listener list
 * decides the buffer size, the set of visual clients and whether the timer runs, so a change to it
 * recomputes all three. Menu, core commands, random switching and plug-in removal change the
 * active visualization through SetVisualization, which keeps clients, buffer and full-screen state
 * in step. The timer stops itself when nothing needs frames and then depends on Wake or a list
 * change to start again.
 */
#include "shared/skins/binding/RUK.Providers.Visual.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/Menus.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/base/RUK.Runtime.h"
#include "shared/skins/binding/RUK.Localizations.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "shared/skins/binding/RUK.Providers.Visual.FullScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char16_t* RUKVisualSection = u"Player";
// The player's event through the core that a stream started (the state's is the sliders').

// Holds the provider's lock for a scope.
class RUKVisualLock {
public:
    // The provider nests these scopes, for instance a tick holds the lock while BuildFrame takes
    // it again, so the section has to allow re-entry by the same thread.
    explicit RUKVisualLock(TVUXCriticalSection& lock) : lock_(lock) { lock_.Enter(); }
    ~RUKVisualLock() { lock_.Leave(); }
    RUKVisualLock(const RUKVisualLock&) = delete;
    RUKVisualLock& operator=(const RUKVisualLock&) = delete;

private:
    TVUXCriticalSection& lock_;
};

TZOLVVisualButton RUKVisualButton(TMouseButton button) {
    return button == mbRight    ? TZOLVVisualButton::Right
           : button == mbMiddle ? TZOLVVisualButton::Middle
                                : TZOLVVisualButton::Left;
}

// The providers alive, for displays that paint again and may want records (main thread).
std::vector<TRUKProviderVisual*>& RUKVisualProviders() {
    static std::vector<TRUKProviderVisual*> providers;
    return providers;
}

// A record with nothing in it: what the player gives while nothing plays.
bool RUKVisualSilent(const TZOLVVisualData& data) {
    // Compares raw bytes, so a single nonzero byte anywhere in the record counts as sound.
    static const TZOLVVisualData silence{};
    return std::memcmp(&data, &silence, sizeof data) == 0;
}

} // namespace

void rukVisualProvidersWake() {
    for (TRUKProviderVisual* p : RUKVisualProviders())
        p->Wake();
}

ZOLV_PUBLISHED(TRUKProviderVisual, rtl::Prop(u"OnGetData", &TRUKProviderVisual::OnGetData))

TRUKProviderVisual::TRUKProviderVisual(TComponent* owner)
    : TRUKCustomProvider(owner),
      autoSwitchTimer_(std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKProviderVisual::AutoSwitchHandler),
                                                   10 * 60000, false)),
      service_(std::make_unique<TZOLVServiceVisual>(Core())),
      visualTimer_(std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKProviderVisual::TimerHandler),
                                               VisualInterval, false)),
      hook_(static_cast<IZOLVMessageHook*>(this)) {
    // The service reports list changes and removals through these two events; the destructor
    // clears them before the provider goes away.
    service_->OnListChanged = TNotifyEvent(this, &TRUKProviderVisual::ServiceListChangeHandler);
    service_->OnRemoving = TZOLVVisualRemovingEvent(this, &TRUKProviderVisual::ServiceRemoveHandler);
    hook_.Hook();
    Binding()->RegisterService(u"DisplayValue", this);
    Binding()->RegisterService(u"ContextMenu", new TRUKProviderVisualServiceMenu(this));
    // The second argument is the index into the record's Peaks: 0 for the left pin, 1 for the
    // right.
    Binding()->RegisterService(u"LevelL", new TRUKProviderVisualServiceLevel(this, 0));
    Binding()->RegisterService(u"LevelR", new TRUKProviderVisualServiceLevel(this, 1));
    // Only sets the default factory. CreateFullScreenDisplay is public and can be replaced before
    // full screen is first turned on.
    rukInstallFullScreenVisualDisplay(this);
    RUKVisualProviders().push_back(this);
}

TRUKProviderVisual::~TRUKProviderVisual() {
    // Leaves the list first, so that rukVisualProvidersWake cannot restart the timer of a provider
    // being destroyed.
    std::erase(RUKVisualProviders(), this);
    autoSwitchTimer_->SetEnabled(false);
    visualTimer_->SetEnabled(false);
    // Done while the service and the listener list still exist, because it stops the
    // visualization, tells the clients and may end full screen.
    SetVisualization(nullptr);
    // Still needed after the line above, which returns early when no visualization is active, as
    // after BeforeExit. Detaching the window calls ListenerRemove, so this comes before the lists
    // are cleared.
    ReleaseFullScreenDisplay();
    service_->OnListChanged = nullptr;
    service_->OnRemoving = nullptr;
    hook_.Unhook();
    clients_.clear();
    listeners_.clear();
    FlushVisualBuffer();
}

// ---- Settings

bool TRUKProviderVisual::GetAutoSwitch() const {
    return autoSwitchTimer_->GetEnabled();
}

void TRUKProviderVisual::SetAutoSwitch(bool on) {
    autoSwitchTimer_->SetEnabled(on);
}

Integer TRUKProviderVisual::GetAutoSwitchInterval() const {
    return Integer(autoSwitchTimer_->GetInterval() / 60000);
}

void TRUKProviderVisual::SetAutoSwitchInterval(Integer minutes) {
    // The timer counts milliseconds. 0 becomes 1 minute (60000) and 90 becomes 60 minutes
    // (3600000); the getter divides by the same 60000.
    autoSwitchTimer_->SetInterval(Cardinal(std::clamp<Integer>(minutes, 1, 60)) * 60000);
}

void TRUKProviderVisual::ConfigLoad(TVUXIniFile& ini) {
    SetAutoSwitch(ini.ReadBool(RUKVisualSection, u"VisualAutoSwitch", false));
    SetAutoSwitchInterval(ini.ReadInteger(RUKVisualSection, u"VisualAutoSwitchInterval", 10));
    const UnicodeString name = ini.ReadString(RUKVisualSection, u"Visualization", UnicodeString());
    // An empty name means that no visualization was active when the settings were saved.
    SetVisualization(name.empty() ? nullptr : service_->FindByName(name));
    smoothStretch_ = ini.ReadBool(RUKVisualSection, u"VisualSmoothStretch", true);
    fullScreenMonitor_ = ini.ReadInteger(RUKVisualSection, u"FullScreenMonitorNumber", -1);
    prevVisualization_ = ini.ReadString(RUKVisualSection, u"PrevVisualization", UnicodeString());
}

void TRUKProviderVisual::ConfigSave(TVUXIniFile& ini) {
    ini.WriteBool(RUKVisualSection, u"VisualAutoSwitch", GetAutoSwitch());
    ini.WriteBool(RUKVisualSection, u"VisualSmoothStretch", smoothStretch_);
    ini.WriteInteger(RUKVisualSection, u"FullScreenMonitorNumber", fullScreenMonitor_);
    ini.WriteInteger(RUKVisualSection, u"VisualAutoSwitchInterval", GetAutoSwitchInterval());
    // At most one of the two names is kept. An active visualization is stored as "Visualization";
    // otherwise the last stopped one is stored as "PrevVisualization", so that VisualStart can
    // bring it back in a later session.
    if (visualization_) {
        ini.WriteString(RUKVisualSection, u"Visualization", visualization_->GetName());
        ini.DeleteKey(RUKVisualSection, u"PrevVisualization");
    } else {
        if (prevVisualization_.empty())
            ini.DeleteKey(RUKVisualSection, u"PrevVisualization");
        else
            ini.WriteString(RUKVisualSection, u"PrevVisualization", prevVisualization_);
        ini.DeleteKey(RUKVisualSection, u"Visualization");
    }
}

// ---- Menu

void TRUKProviderVisual::BuildMenu(TMenuItem* item) {
    if (!item) return;
    // The menu is rebuilt from scratch on each call, so the entries and the check mark match the
    // current list.
    item->Clear();
    auto add = [&](const UnicodeString& caption, Integer tag, bool checked) {
        auto* entry = new TMenuItem(item);
        entry->SetCaption(caption);
        entry->SetTag(tag);
        entry->SetRadioItem(true);
        entry->SetChecked(checked);
        entry->SetDefault(checked);
        entry->OnClick = TNotifyEvent(this, &TRUKProviderVisual::SelectVisualPluginHandler);
        item->Add(entry);
    };
    add(LangGetMsg(5), -1, visualization_ == nullptr);
    for (Integer i = 0; i < service_->GetEmbeddedVisualCount(); ++i) {
        TZOLVEmbeddedVisualization* v = service_->GetEmbeddedVisual(i);
        add(v->GetName(), i, v == visualization_);
    }
}

void TRUKProviderVisual::SelectVisualPluginHandler(TObject* sender) {
    auto* item = rtl::As<TMenuItem>(sender);
    if (!item) return;
    const NativeInt tag = item->Tag();
    // The "none" entry has tag -1 and fails the range test, which gives null and switches the
    // visualization off. The upper bound covers a list that has become shorter since the menu was
    // built.
    SetVisualization(tag >= 0 && tag < service_->GetEmbeddedVisualCount()
                         ? service_->GetEmbeddedVisual(Integer(tag))
                         : nullptr);
}

// ---- Clients

void TRUKProviderVisual::ListenerAdd(IRUKBindingClient* client) {
    if (!client) return;
    // One client may be added several times, so each entry counts its additions. A client added
    // twice and removed once stays with Count 1 and keeps receiving frames.
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [client](const TListener& l) { return l.Client == client; });
    if (it == listeners_.end())
        listeners_.push_back({client, 1});
    else
        ++it->Count;
    // The base class is called last, because ClientListChanged reads listeners_ and must find the
    // new entry there.
    TRUKCustomProvider::ListenerAdd(client);
}

void TRUKProviderVisual::ListenerRemove(IRUKBindingClient* client) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [client](const TListener& l) { return l.Client == client; });
    // The entry goes only with the last matching removal. A client that was never added changes
    // nothing here, but the call is still passed to the base class.
    if (it != listeners_.end() && --it->Count <= 0) listeners_.erase(it);
    TRUKCustomProvider::ListenerRemove(client);
}

void TRUKProviderVisual::ClientListChanged(bool hasClients) {
    TRUKCustomProvider::ClientListChanged(hasClients);
    // The clients are collected before the timer state is set, so that the first tick finds the
    // new list.
    RebuildClients();
    CalculateBufferSize();
    UpdateVisualTimerState();
}

void TRUKProviderVisual::RebuildClients() {
    // listeners_ holds plain pointers, while clients_ holds counted references to those listeners
    // that answer for the visual client interface. Listeners without it still count for the timer
    // and possibly for the buffer size.
    RUKVisualLock guard(lock_);
    clients_.clear();
    for (const TListener& l : listeners_) {
        ComPtr<IRUKBindingVisualClient> visual;
        if (SUCCEEDED(l.Client->QueryInterface(IRUKBindingVisualClient::IID,
                                               reinterpret_cast<void**>(visual.ReleaseAndGetAddressOf()))))
            clients_.push_back(visual);
    }
}

bool TRUKProviderVisual::VisualTimerRunning() const {
    return visualTimer_->GetEnabled();
}

void TRUKProviderVisual::UpdateVisualTimerState() {
    // Sound is not considered here. A timer started during silence runs one tick, and Resting then
    // decides whether it may go on.
    visualTimer_->SetEnabled(!listeners_.empty() || service_->GetCustomVisualCount() > 0);
}

void TRUKProviderVisual::Wake() {
    if (!visualTimer_->GetEnabled()) UpdateVisualTimerState();
}

bool TRUKProviderVisual::Resting() const {
    // An active visualization, full screen or a custom extension keeps the timer going even in
    // silence, since these draw on every tick.
    if (visualization_ || fullScreen_ || service_->GetCustomVisualCount() > 0) return false;
    // Each client is told whether the record is silent and decides for itself; a single one that
    // wants frames keeps the timer running.
    const bool silent = RUKVisualSilent(data_);
    for (const auto& client : clients_)
        if (client->VisualWantsFrames(silent)) return false;
    // Level displays hear the silent record's zeros on the tick that lets the timer rest.
    return true;
}

void TRUKProviderVisual::ServiceListChangeHandler(TObject*) {
    UpdateVisualTimerState();
}

void TRUKProviderVisual::ServiceRemoveHandler(TObject*, TZOLVEmbeddedVisualization* visual) {
    if (visual != visualization_) return;
    TZOLVEmbeddedVisualization* next = service_->Next(visual, true);
    // When the removed visualization is the only one, the search can come back to it. Null is used
    // then, so that no pointer to a removed object stays active.
    if (next == visual) next = nullptr;
    SetVisualization(next);
}

// ---- Frames

void TRUKProviderVisual::TimerHandler(TObject*) {
    VisualTimerTick();
}

void TRUKProviderVisual::VisualTimerTick() {
    {
        RUKVisualLock guard(lock_);
        if (OnGetData) OnGetData(this, data_);
        // Has to be set before BuildFrame, which returns at once without new data.
        newData_ = true;
        // With drawOnDemand_ the drawing waits for the next Render, so ticks that nobody paints
        // cost no frame.
        if (!drawOnDemand_) BuildFrame();
        service_->DrawExternalVisuals(&data_);
        // A copy: a client may leave (and the list change) while it is told.
        const std::vector<ComPtr<IRUKBindingVisualClient>> clients = clients_;
        for (const auto& client : clients)
            client->VisualDataChanged(data_);
    }
    // Announced after the lock is released, when data_ and the frame are complete. The full-screen
    // window repaints on these notices.
    Binding()->NotifyPinChanged(u"LevelL");
    Binding()->NotifyPinChanged(u"LevelR");
    // Checked last, so that clients and level pins have already received the final record when the
    // timer stops.
    if (Resting()) visualTimer_->SetEnabled(false);
}

void TRUKProviderVisual::BuildFrame() {
    RUKVisualLock guard(lock_);
    // Without new data the old picture stays, so several paints between two ticks do not advance
    // the animation more than once.
    if (!visualization_ || !buffer_ || buffer_->GetEmpty() || !newData_) return;
    HDC dc = buffer_->Handle();
    // Saving and restoring the device context undoes any pen, font, clipping or mode the
    // visualization leaves selected, so the next frame starts from the same state.
    const int saved = SaveDC(dc);
    // A visualization that raises is reported to the plug-in manager by the wrapper.
    visualization_->Draw(dc, &data_);
    RestoreDC(dc, saved);
    newData_ = false;
}

void TRUKProviderVisual::FlushVisualBuffer() {
    RUKVisualLock guard(lock_);
    // Only drops the picture. The next Render creates a buffer of the current bufferSize_.
    buffer_.reset();
}

void TRUKProviderVisual::CalculateBufferSize() {
    TSize size{0, 0};
    {
        RUKVisualLock guard(lock_);
        for (const TListener& l : listeners_) {
            ComPtr<IRUKBindingClientDisplay> display;
            if (FAILED(l.Client->QueryInterface(IRUKBindingClientDisplay::IID,
                                                reinterpret_cast<void**>(display.ReleaseAndGetAddressOf()))))
                continue;
            const TSize s = display->DisplayGetSize();
            // Width and height are maximised separately: displays of 300 x 200 and 200 x 400 give
            // a buffer of 300 x 400. Without any display the size stays 0 x 0 and Render creates
            // no buffer.
            size.cx = std::max(size.cx, s.cx);
            size.cy = std::max(size.cy, s.cy);
        }
        TSize maxSize;
        // A limit counts only when both its sides are above zero; the size is then fitted to it,
        // and Render stretches the smaller picture.
        if (visualization_ && visualization_->GetMaxSize(maxSize) && maxSize.cx > 0 && maxSize.cy > 0)
            size = acFitSize(size, maxSize, afmFit);
    }
    SetBufferSize(size);
}

void TRUKProviderVisual::SetBufferSize(const TSize& size) {
    RUKVisualLock guard(lock_);
    // An unchanged size keeps the buffer, so repeated calls do not blank the picture.
    if (size.cx == bufferSize_.cx && size.cy == bufferSize_.cy) return;
    bufferSize_ = size;
    // The visualization learns the new size before the old buffer is dropped, so its next Draw
    // already matches the new buffer.
    if (visualization_) visualization_->Resize(size.cx, size.cy);
    FlushVisualBuffer();
}

void TRUKProviderVisual::Render(HDC dc, const TRect& r, bool forced) {
    // While full screen is on, the displays in the skin show plain black; only the full-screen
    // window passes forced.
    if (fullScreen_ && !forced) {
        HBRUSH brush = CreateSolidBrush(COLORREF(0));
        RECT rc{r.Left, r.Top, r.Right, r.Bottom};
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        return;
    }
    RUKVisualLock guard(lock_);
    // The buffer is created at the first paint that needs it, not when the size changes.
    if (!buffer_ && bufferSize_.cx > 0 && bufferSize_.cy > 0) {
        buffer_ = std::make_unique<TVUXAlphaLayer>(bufferSize_.cx, bufferSize_.cy);
        // A new buffer is blank: it shows the last record at once, not after the next tick.
        newData_ = true;
        BuildFrame();
    } else if (drawOnDemand_) {
        BuildFrame();
    }
    if (!buffer_ || buffer_->GetEmpty()) return;
    // With equal sizes the pixels are copied unscaled; any difference goes through the slower
    // stretch below.
    if (buffer_->Width() == r.Width() && buffer_->Height() == r.Height()) {
        buffer_->Draw(dc, TPoint(r.Left, r.Top));
        return;
    }
    // Covers the whole target keeping the proportions; the caller's clip cuts the overhang.
    const TRect target = acFitRect(r, buffer_->Width(), buffer_->Height(), afmFill, true);
    // HALFTONE averages pixels for a smoother picture, COLORONCOLOR drops them and is faster. The
    // earlier mode is put back because the device context belongs to the caller.
    const int mode = SetStretchBltMode(dc, smoothStretch_ ? HALFTONE : COLORONCOLOR);
    buffer_->Draw(dc, target);
    SetStretchBltMode(dc, mode);
}

// ---- Switching

void TRUKProviderVisual::SetVisualization(TZOLVEmbeddedVisualization* visualization) {
    if (visualization == visualization_) return;
    // Kept so that the old visualization can be stopped after the new one is in place.
    TZOLVEmbeddedVisualization* old = visualization_;
    {
        RUKVisualLock guard(lock_);
        // Works on a copy, since a client may leave the list while it is being told.
        const std::vector<ComPtr<IRUKBindingVisualClient>> clients = clients_;
        for (const auto& client : clients) {
            // Clients hear true when going from none to one, false when going from one to none,
            // and a plain change between two visualizations.
            if (!old)
                client->VisualSourceSwitched(true);
            else if (!visualization)
                client->VisualSourceSwitched(false);
            else
                client->VisualSourceChanging();
        }
        visualization_ = visualization;
        // Runs after the assignment, because the size limit comes from the visualization that is
        // now active, and before Start, which receives the resulting size.
        CalculateBufferSize();
        if (visualization_) {
            visualization_->Start(bufferSize_.cx, bufferSize_.cy);
            // The bit with value 4 selects drawing on every tick. Flags of 5 give 5 & 4 = 4, so
            // drawOnDemand_ is false; flags of 3 give 0, so frames are drawn only in Render.
            drawOnDemand_ = (visualization_->GetFlags() & 4) == 0;
        }
    }
    CoreSendMessage(evt::EmbeddedVisualChanged);
    if (old) old->Stop();
    // Removes the old visualization's last picture, so the new one starts on a blank buffer.
    FlushVisualBuffer();
    // Full screen cannot outlive the last visualization. If it is already off, the call returns
    // without effect.
    if (!visualization_) SetFullScreenMode(false);
}

void TRUKProviderVisual::AutoSwitchHandler(TObject*) {
    AutoSwitchTick();
}

void TRUKProviderVisual::AutoSwitchTick() {
    const Integer count = service_->GetEmbeddedVisualCount();
    // If the user has chosen no visualization, the timer does not start one.
    if (!visualization_ || count == 0) return;
    // Both ends are included, hence count - 1: four visualizations give 0 to 3. Drawing the
    // current one again changes nothing, because SetVisualization returns early.
    std::uniform_int_distribution<Integer> pick(0, count - 1);
    SetVisualization(service_->GetEmbeddedVisual(pick(random_)));
}

void TRUKProviderVisual::SetFullScreenMode(bool on) {
    // A request to turn on without an active visualization is treated as off.
    on = on && visualization_ != nullptr;
    if (on == fullScreen_) return;
    ReleaseFullScreenDisplay();
    // Set before the window is made, so that the other displays already paint black when it
    // appears.
    fullScreen_ = on;
    if (on && CreateFullScreenDisplay) fullScreenForm_ = CreateFullScreenDisplay(this);
    // The window's listener reports the monitor's size, so the buffer has to be measured again on
    // entering and on leaving.
    CalculateBufferSize();
    // Sent last, so that whoever reacts finds the window and the buffer size settled.
    CorePropertyNotify(prop::FullScreenVisual, Integer(on ? 1 : 0));
}

void TRUKProviderVisual::ReleaseFullScreenDisplay() {
    // Moved into a local first, so a nested call during Detach finds no form and does nothing. A
    // form of another class, from a replaced factory, is deleted when the local goes out of scope.
    std::unique_ptr<TObject> form = std::move(fullScreenForm_);
    if (auto* display = rtl::As<TRUKFullScreenVisualDisplay>(form.get())) {
        display->Detach();
        // Freed from the message loop: its own key or click may have ended full screen.
        form.release();
        display->Release();
    }
}

void TRUKProviderVisual::VisualDoubleClick() {
    CorePropertyToggle(prop::FullScreenVisual);
}

void TRUKProviderVisual::VisualSourceClick(double x, double y, TMouseButton button) {
    RUKVisualLock guard(lock_);
    // The position arrives as a fraction of the display, not in pixels, so it fits whatever size
    // the buffer has.
    if (visualization_) visualization_->Click(x, y, RUKVisualButton(button));
}

void TRUKProviderVisual::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) {
    switch (message) {
    case evt::PlayerStateChanged:
    case evt::StreamStarted:
        // Sound may come: the displays get their records again.
        Wake();
        break;
    case cmd::GetState:
        // Answers that these four commands are supported; for other commands the result is left as
        // it was.
        if (param1 == Integer(cmd::VisualNext) || param1 == Integer(cmd::VisualPrev) ||
            param1 == Integer(cmd::VisualStart) || param1 == Integer(cmd::VisualStop))
            result = S_OK;
        break;
    case cmd::VisualNext:
    case cmd::VisualPrev:
        SetVisualization(service_->Next(visualization_, message == cmd::VisualNext));
        result = S_OK;
        break;
    case cmd::VisualStart:
        if (!visualization_) {
            TZOLVEmbeddedVisualization* v =
                prevVisualization_.empty() ? nullptr : service_->FindByName(prevVisualization_);
            // Tries the visualization stopped last, then the first in the list if that name is
            // empty or no longer found. With an empty list v stays null and nothing starts.
            if (!v && service_->GetEmbeddedVisualCount() > 0) v = service_->GetEmbeddedVisual(0);
            SetVisualization(v);
        }
        result = S_OK;
        break;
    case cmd::VisualStop:
        if (visualization_) {
            // The name has to be read before the switch, which clears visualization_. VisualStart
            // and ConfigSave use it later.
            prevVisualization_ = visualization_->GetName();
            SetVisualization(nullptr);
        }
        result = S_OK;
        break;
    case prop::FullScreenVisual: {
        const Integer value = cmruProcessPropertyQuery(param1, param2, result, Integer(fullScreen_ ? 1 : 0));
        // Only a nonzero param1 changes the mode; with zero the full-screen state stays as it is.
        if (param1 != 0) SetFullScreenMode(value != 0);
        break;
    }
    case evt::BeforeExit: {
        RUKVisualLock guard(lock_);
        if (visualization_) {
            // Goes past SetVisualization, so no client or core message follows during shutdown.
            // The pointer is cleared before Stop, so a later tick or paint finds nothing to draw.
            TZOLVEmbeddedVisualization* v = visualization_;
            visualization_ = nullptr;
            v->Stop();
        }
        buffer_.reset();
        break;
    }
    default:
        break;
    }
}

// ---- Services

ZOLV_CLASS_IMPL(TRUKProviderVisualServiceMenu)

TRUKProviderVisualServiceMenu::~TRUKProviderVisualServiceMenu() = default;

UnicodeString TRUKProviderVisualServiceMenu::GetHint() {
    return LangGetActionHint(u"Visuals", u"VisualMenu");
}

bool TRUKProviderVisualServiceMenu::MenuShow(TMouseButton button, const TPoint& screenPoint,
                                             const TRect& screenRect) {
    // The popup is created and styled on first use and then reused; only its entries are rebuilt
    // on each showing.
    if (!popup_) {
        popup_ = std::make_unique<TVUXPopup>(nullptr);
        if (TRUKRuntime* runtime = rukRuntime()) runtime->RuntimeStylePopup(popup_.get());
    }
    static_cast<TRUKProviderVisual*>(Owner())->BuildMenu(popup_->Items());
    return rukShowPopup(popup_.get(), button, screenPoint, screenRect, Owner());
}

ZOLV_CLASS_IMPL(TRUKProviderVisualServiceLevel)

Integer TRUKProviderVisualServiceLevel::DataGetAsInteger() {
    const float peak = static_cast<TRUKProviderVisual*>(Owner())->Data().Peaks[channel_];
    // A peak of 0.5 gives 50, and 0.256 rounds to 26. Infinity and NaN give 0 and are tested
    // first, because clamp lets NaN through. The limit of 1e6 keeps the product at 100000000,
    // within a 32-bit integer.
    return std::isfinite(peak) ? Integer(std::lround(std::clamp(peak, -1e6f, 1e6f) * 100)) : 0;
}

ZOLV_REGISTER_CLASS(TRUKProviderVisual)
