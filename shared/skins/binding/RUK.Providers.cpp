/*
 * Answers pin requests through a binding provider that each component owns, keeps a place among
 * the core's message hooks through a detachable forwarder, and publishes a time of day. A changed
 * time or separator phase is stored first and then announced by pin name, and clients read it back
 * through the services registered in the constructor, which work out seconds or text from the
 * stored value on demand. The system clock feeds the same two setters from a timer that is enabled
 * only while the binding has clients.
 */
#include "shared/skins/binding/RUK.Providers.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/TextCompare.h"
#include "shared/core/ZOLV.Core.h"

#include <algorithm>
#include <cmath>

namespace {

// The platform's default tolerance of a floating comparison of doubles.
bool SameValue(double a, double b) {
    // The tolerance is relative to the smaller magnitude and never below 1e-12. For a date value
    // near 45000 it is 4.5e-8 days, about 4 ms.
    const double epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    return a > b ? a - b <= epsilon : b - a <= epsilon;
}

std::size_t FindIgnoringCase(const UnicodeString& text, UnicodeStringView what) {
    if (what.size() > text.size()) return UnicodeString::npos;
    // The bound is written as a sum so that no unsigned subtraction can wrap, and it keeps text[i
    // + k] inside the text. An empty search string matches at 0.
    for (std::size_t i = 0; i + what.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < what.size() && rukFoldAscii(text[i + k]) == rukFoldAscii(what[k]))
            ++k;
        if (k == what.size()) return i;
    }
    return UnicodeString::npos;
}

} // namespace

// ---- Base

ZOLV_CLASS_IMPL(TRUKCustomProviderBinding)

TRUKCustomProviderBinding::TRUKCustomProviderBinding(TRUKCustomProvider* owner)
    : TRUKBindingProvider(owner), provider_(owner) {}

void TRUKCustomProviderBinding::ClientListChanged() {
    provider_->ClientListChanged(HasClients());
}

ZOLV_CLASS_IMPL(TRUKCustomProvider)

TRUKCustomProvider::TRUKCustomProvider(TComponent* owner)
    : TComponent(owner), binding_(std::make_unique<TRUKCustomProviderBinding>(this)) {}

TRUKCustomProvider::~TRUKCustomProvider() {
    // The clients hear of the end only from the component's destructor, and a client bound by
    // several links reads the others while the first is dropped: by then there is no pin left.
    binding_.reset();
}

bool TRUKCustomProvider::GetService(const UnicodeString& pin, const TGUID& iid, void** obj) {
    // Cleared before the binding is tried, so a call that arrives while the binding is being torn
    // down returns false with a null pointer.
    if (obj) *obj = nullptr;
    return binding_ && binding_->GetService(pin, iid, obj);
}

void TRUKCustomProvider::GetPins(std::vector<UnicodeString>& list) {
    if (binding_) binding_->GetPins(list);
}

void TRUKCustomProvider::ListenerAdd(IRUKBindingClient* client) {
    if (binding_) binding_->ListenerAdd(client);
}

void TRUKCustomProvider::ListenerRemove(IRUKBindingClient* client) {
    if (binding_) binding_->ListenerRemove(client);
}

// ---- Core hook

class TRUKProviderCoreHookObject : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_CLASS(TRUKProviderCoreHookObject, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    explicit TRUKProviderCoreHookObject(IZOLVMessageHook* target) : target_(target) {}
    void Detach() { target_ = nullptr; }
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override {
        if (target_) target_->CoreMessage(message, param1, param2, result);
    }

private:
    // Not owned. Detach clears it, and messages that still reach this object are then dropped
    // without touching the result.
    IZOLVMessageHook* target_;
};

ZOLV_CLASS_IMPL(TRUKProviderCoreHookObject)

TRUKProviderCoreHook::TRUKProviderCoreHook(IZOLVMessageHook* target)
    : object_(rtl::New<TRUKProviderCoreHookObject>(target)) {}

TRUKProviderCoreHook::~TRUKProviderCoreHook() {
    Unhook();
    // Follows Unhook because a reference to the object may outlive this hook; without a target it
    // forwards nothing.
    object_->Detach();
}

void TRUKProviderCoreHook::Hook() {
    if (dispatcher_) return;
    dispatcher_ = Core()->MessageDispatcher();
    // Without a dispatcher the pointer stays null, so Hooked() reports false and a later Hook()
    // tries again.
    if (dispatcher_) dispatcher_->Hook(object_.Get());
}

void TRUKProviderCoreHook::Unhook() {
    if (!dispatcher_) return;
    dispatcher_->Unhook(object_.Get());
    dispatcher_ = nullptr;
}

// ---- Time

ZOLV_CLASS_IMPL(TRUKProviderTime)

TRUKProviderTime::TRUKProviderTime(TComponent* owner) : TRUKCustomProvider(owner) {
    // The component itself answers this pin with its boolean, while the time needs a separate
    // object that reads the value back from its owner.
    Binding()->RegisterService(u"Flashing", this);
    Binding()->RegisterService(u"Time", new TRUKProviderTimeService(this));
}

void TRUKProviderTime::SetValue(TDateTime value) {
    if (SameValue(value, value_)) return;
    // Stored before the notice, since a client that is told may read the pin at once.
    value_ = value;
    Binding()->NotifyPinChanged(u"Time");
}

void TRUKProviderTime::SetHideDots(bool value) {
    if (hideDots_ == value) return;
    hideDots_ = value;
    Binding()->NotifyPinChanged(u"Flashing");
}

ZOLV_CLASS_IMPL(TRUKProviderTimeCustomService)

UnicodeString TRUKProviderTimeCustomService::FormatData(const UnicodeString& format) {
    return TVUXTimeFormat::FormatEx(float(GetValue()), format.empty() ? UnicodeString(u"HMS") : format);
}

Integer TRUKProviderTimeCustomService::DataGetAsInteger() {
    const double seconds = GetValue();
    // Converting a double outside the Integer range is undefined, so NaN, infinities and
    // magnitudes from 2^31 up read as 0.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 2147483648.0) return 0;
    return Integer(Trunc(seconds));
}

UnicodeString TRUKProviderTimeCustomService::DataGetAsText() {
    return FormatData(UnicodeString());
}

// Cuts the template around the first "%time(" in any letter case: "At %TIME(HMS)!" becomes "At ",
// the time formatted by "HMS", and "!". The text on both sides is copied as it stands, so a "%v"
// there is not replaced.
UnicodeString TRUKProviderTimeCustomService::DataGetAsTextEx(const UnicodeString& textTemplate) {
    constexpr UnicodeStringView opener = u"%time(";
    const std::size_t start = FindIgnoringCase(textTemplate, opener);
    if (start != UnicodeString::npos) {
        const std::size_t argument = start + opener.size();
        const std::size_t close = textTemplate.find(u')', argument);
        // An empty argument or a missing parenthesis falls through to the plain marker
        // replacement.
        if (close != UnicodeString::npos && close > argument)
            return textTemplate.substr(0, start) +
                   FormatData(textTemplate.substr(argument, close - argument)) +
                   textTemplate.substr(close + 1);
    }
    return rukFormatValue(textTemplate, DataGetAsText());
}

ZOLV_CLASS_IMPL(TRUKProviderTimeService)

double TRUKProviderTimeService::GetValue() {
    Word h = 0, m = 0, s = 0, ms = 0;
    // The cast relies on the service being created with a TRUKProviderTime as owner. Decoding
    // drops the date part: 1.75 is 18:00 and gives 64800 seconds.
    DecodeTime(static_cast<TRUKProviderTime*>(Owner())->Value(), h, m, s, ms);
    return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

// ---- System time

ZOLV_CLASS_IMPL(TRUKProviderSystemTime)

TRUKProviderSystemTime::TRUKProviderSystemTime(TComponent* owner)
    : TRUKProviderTime(owner),
      timer_(std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKProviderSystemTime::Tick), 500, false)) {}

// The timer is gone before the base destructor drops the binding; a client-list change at that
// point reaches the base's empty method, as virtual calls no longer arrive here.
TRUKProviderSystemTime::~TRUKProviderSystemTime() = default;

void TRUKProviderSystemTime::ClientListChanged(bool hasClients) {
    timer_->SetEnabled(hasClients);
}

void TRUKProviderSystemTime::Tick(TObject*) {
    // One flip for each tick makes a full blink two ticks, or one second.
    SetHideDots(!HideDots());
    SetValue(Now());
}

ZOLV_REGISTER_CLASS(TRUKProviderTime)
ZOLV_REGISTER_CLASS(TRUKProviderSystemTime)
