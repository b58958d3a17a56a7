#pragma once
// The base component of skin data providers, and the clock providers of time displays.
// TRUKCustomProvider answers IRUKBindingProvider through the binding provider it owns and tells
// its subclass when the first client starts listening and when the last one stops, so that a
// provider works only while someone shows its data.
//
// Threading: main thread only; the system-time provider ticks on a main-thread timer.

#include "platform/rtl/DateUtils.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/apiMessages.h"
#include "shared/skins/binding/RUK.Binding.h"

#include <memory>

class TRUKCustomProvider;

class TRUKCustomProviderBinding : public TRUKBindingProvider {
    ZOLV_CLASS(TRUKCustomProviderBinding, TRUKBindingProvider)
public:
    explicit TRUKCustomProviderBinding(TRUKCustomProvider* owner);

protected:
    void ClientListChanged() override;

private:
    TRUKCustomProvider* provider_;
};

class TRUKCustomProvider : public TComponent, public IRUKBindingProvider {
    ZOLV_CLASS(TRUKCustomProvider, TComponent)
    ZOLV_INTERFACES(TComponent, IRUKBindingProvider)
public:
    explicit TRUKCustomProvider(TComponent* owner);
    ~TRUKCustomProvider() override;

    TRUKCustomProviderBinding* Binding() const { return binding_.get(); }

    bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj) override;
    void GetPins(std::vector<UnicodeString>& list) override;
    void ListenerAdd(IRUKBindingClient* client) override;
    void ListenerRemove(IRUKBindingClient* client) override;

    // The first client came (true) or the last one left (false).
    virtual void ClientListChanged(bool hasClients) { (void)hasClients; }

private:
    std::unique_ptr<TRUKCustomProviderBinding> binding_;
};

class TRUKProviderCoreHookObject;

// A provider's place among the core's message hooks. The dispatcher holds a small forwarding
// object, not the provider, so a message in flight cannot reach a provider that is gone.
class TRUKProviderCoreHook {
public:
    explicit TRUKProviderCoreHook(IZOLVMessageHook* target);
    ~TRUKProviderCoreHook();
    TRUKProviderCoreHook(const TRUKProviderCoreHook&) = delete;
    TRUKProviderCoreHook& operator=(const TRUKProviderCoreHook&) = delete;

    // Hooks the dispatcher of the core of the moment; nothing when hooked already.
    void Hook();
    // Unhooks from the dispatcher that was hooked (not whatever the core has then).
    void Unhook();
    bool Hooked() const { return dispatcher_ != nullptr; }

private:
    ComPtr<TRUKProviderCoreHookObject> object_;
    ComPtr<IZOLVServiceMessageDispatcher> dispatcher_;
};

// A time of day: pin "Time" (integer seconds, text by a time format) and pin "Flashing" (the
// separators' phase).
class TRUKProviderTime : public TRUKCustomProvider, public IRUKBindingServiceDataBoolean {
    ZOLV_CLASS(TRUKProviderTime, TRUKCustomProvider)
    ZOLV_INTERFACES(TRUKCustomProvider, IRUKBindingServiceDataBoolean)
public:
    explicit TRUKProviderTime(TComponent* owner);

    TDateTime Value() const { return value_; }
    // Notifies "Time" when the value differs beyond the floating tolerance.
    void SetValue(TDateTime value);
    bool HideDots() const { return hideDots_; }
    void SetHideDots(bool value);

    bool DataGetAsBoolean() override { return hideDots_; }

private:
    TDateTime value_ = 0;
    bool hideDots_ = false;
};

class TRUKProviderTimeCustomService : public TRUKBindingProviderCustomService,
                                      public IRUKBindingServiceDataTextEx,
                                      public IRUKBindingServiceDataText,
                                      public IRUKBindingServiceDataInteger {
    ZOLV_CLASS(TRUKProviderTimeCustomService, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataTextEx,
                    IRUKBindingServiceDataText, IRUKBindingServiceDataInteger)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;

    // The time format of the foundation ("HMS" when empty).
    virtual UnicodeString FormatData(const UnicodeString& format);
    // Seconds.
    virtual double GetValue() = 0;

    // Whole seconds.
    Integer DataGetAsInteger() override;
    UnicodeString DataGetAsText() override;
    // "<prefix>%time(<format>)<suffix>" formats the time; otherwise "%v" stands for the text.
    UnicodeString DataGetAsTextEx(const UnicodeString& textTemplate) override;
};

// The owner's value as seconds since midnight.
class TRUKProviderTimeService : public TRUKProviderTimeCustomService {
    ZOLV_CLASS(TRUKProviderTimeService, TRUKProviderTimeCustomService)
public:
    using TRUKProviderTimeCustomService::TRUKProviderTimeCustomService;
    double GetValue() override;
};

// The local time, every 500 ms while a client listens; each tick toggles the separators.
class TRUKProviderSystemTime : public TRUKProviderTime {
    ZOLV_CLASS(TRUKProviderSystemTime, TRUKProviderTime)
public:
    explicit TRUKProviderSystemTime(TComponent* owner);
    ~TRUKProviderSystemTime() override;

    void ClientListChanged(bool hasClients) override;
    bool Ticking() const { return timer_->GetEnabled(); }

private:
    void Tick(TObject* sender);

    std::unique_ptr<TVUXTimer> timer_;
};
