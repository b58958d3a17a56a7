/*
 * Lets skin controls be fed by computed values: components here read input pins, derive a value
 * and publish it on an output pin of their own. In the commutators a pin change reaches
 * CalculateResult, which evaluates the expression over the inputs and passes the outcome to
 * SetResultValue; that caches it and notifies the "Result" pin. Readers of that pin get the cached
 * value converted to an integer or text, without a new evaluation. The counter has no expression:
 * it wraps whatever position it is given into 0..module-1 and notifies "Position" when that
 * changes.
 */
#include "shared/skins/binding/RUK.Providers.Operators.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/TypInfo.h"
#include "runtime/foundation/VUX.Expressions.FormatString.h"
#include "runtime/foundation/VUX.INI.h"

#include <cmath>

namespace {

// The commutator's inputs: any pin change recalculates, "Value1" and "Value2" are listed.
class TRUKOperatorProviderCustomCommutatorBindings : public TRUKBindings {
public:
    explicit TRUKOperatorProviderCustomCommutatorBindings(TRUKOperatorProviderCustomCommutator* owner)
        : TRUKBindings(owner), commutator_(owner) {}

    // The pin's name is ignored because the expression may use several inputs, so the whole result
    // is computed again.
    void PinChanged(const UnicodeString& pin) override {
        (void)pin;
        commutator_->CalculateResult();
    }
    void PopulatePins(std::vector<UnicodeString>& pins) override {
        pins.push_back(u"Value1");
        pins.push_back(u"Value2");
    }

private:
    TRUKOperatorProviderCustomCommutator* commutator_;
};

// A function without arguments that reads one input pin.
class TRUKOperatorProviderCustomCommutatorEvalFunction : public TVUXExpressionEvalFunction {
public:
    TRUKOperatorProviderCustomCommutatorEvalFunction(TRUKOperatorProviderCustomCommutator* provider,
                                                     const UnicodeString& name, const UnicodeString& pin,
                                                     bool asText)
        : TVUXExpressionEvalFunction(name, nullptr, 0, false), provider_(provider), pin_(pin),
          asText_(asText) {
        // Bound here because the base constructor runs before this object can be handed out as the
        // callback's target. The callback keeps this address, so the function must stay where it
        // was allocated.
        Proc = TVUXExpressionEvalProc(this, &TRUKOperatorProviderCustomCommutatorEvalFunction::Read);
    }

private:
    Variant Read(const TVUXExpressionElements&) {
        if (asText_) return Variant(provider_->InputText(pin_));
        return Variant(provider_->InputInteger(pin_));
    }

    TRUKOperatorProviderCustomCommutator* provider_;
    UnicodeString pin_;
    bool asText_;
};

} // namespace

// ---- Base

ZOLV_CLASS_IMPL(TRUKCustomOperatorProvider)

TRUKCustomOperatorProvider::TRUKCustomOperatorProvider(TComponent* owner)
    : TRUKBindingClient(owner), provider_(std::make_unique<TRUKBindingProvider>(this)) {}

TRUKCustomOperatorProvider::~TRUKCustomOperatorProvider() = default;

// The component is a client for its inputs and a provider for its output; the provider half is
// delegated to the owned provider_, which keeps the services and listeners.
bool TRUKCustomOperatorProvider::GetService(const UnicodeString& pin, const TGUID& iid, void** obj) {
    return provider_->GetService(pin, iid, obj);
}

void TRUKCustomOperatorProvider::GetPins(std::vector<UnicodeString>& list) {
    provider_->GetPins(list);
}

void TRUKCustomOperatorProvider::ListenerAdd(IRUKBindingClient* client) {
    provider_->ListenerAdd(client);
}

void TRUKCustomOperatorProvider::ListenerRemove(IRUKBindingClient* client) {
    provider_->ListenerRemove(client);
}

// ---- Commutators

ZOLV_PUBLISHED(TRUKOperatorProviderCustomCommutator,
               rtl::Prop(u"Expression", &TRUKOperatorProviderCustomCommutator::Expression,
                         &TRUKOperatorProviderCustomCommutator::SetExpression))

TRUKOperatorProviderCustomCommutator::TRUKOperatorProviderCustomCommutator(TComponent* owner)
    : TRUKCustomOperatorProvider(owner) {
    // The component itself serves the pin, so a descendant's DataGetAsInteger or DataGetAsText
    // answers its readers.
    Provider()->RegisterService(u"Result", this);
}

std::unique_ptr<TRUKBindings> TRUKOperatorProviderCustomCommutator::CreateBindings() {
    return std::make_unique<TRUKOperatorProviderCustomCommutatorBindings>(this);
}

std::unique_ptr<TVUXCustomExpression> TRUKOperatorProviderCustomCommutator::CreateExpression() {
    return std::make_unique<TRUKExpression>();
}

void TRUKOperatorProviderCustomCommutator::PopulateFunctions(TVUXCustomExpression& expression) {
    for (const char16_t* pin : {u"Value1", u"Value2"})
        expression.Functions().Add(
            std::make_unique<TRUKOperatorProviderCustomCommutatorEvalFunction>(this, pin, pin, false));
}

Integer TRUKOperatorProviderCustomCommutator::InputInteger(const UnicodeString& pin) {
    return Bindings()->DataGetAsIntegerDef(pin, 0);
}

// On failure the result is empty, whatever the call left in the local text.
UnicodeString TRUKOperatorProviderCustomCommutator::InputText(const UnicodeString& pin) {
    UnicodeString text;
    return Bindings()->DataGetAsText(pin, text) ? text : UnicodeString();
}

void TRUKOperatorProviderCustomCommutator::CalculateResult() {
    if (expression_.empty()) {
        // Without an expression the first input passes through as an integer, in the concatenator
        // too.
        SetResultValue(Variant(InputInteger(u"Value1")));
        return;
    }
    // Built anew for each calculation, so functions pointing at this component never outlive the
    // call. If Evaluate throws, the former result stays.
    const std::unique_ptr<TVUXCustomExpression> expression = CreateExpression();
    PopulateFunctions(*expression);
    SetResultValue(expression->Evaluate(expression_));
}

void TRUKOperatorProviderCustomCommutator::SetResultValue(const Variant& value) {
    // The type is compared as well, so going from integer 1 to text "1" counts as a change. Equal
    // results stop here and listeners are not woken.
    if (value.VarType() == result_.VarType() && value == result_) return;
    result_ = value;
    Provider()->NotifyPinChanged(u"Result");
}

ZOLV_CLASS_IMPL(TRUKLogicalOperatorCommutator)

Integer TRUKLogicalOperatorCommutator::DataGetAsInteger() {
    const Variant& r = Result();
    if (r.IsEmpty()) return 0;
    try {
        const double value = r.AsDouble();
        // Checked before the cast, which is undefined for values out of range; NaN needs its own
        // test because it fails every comparison. The limit is symmetric, so -2147483648 also
        // gives 0. Fractions are cut toward zero: 2.9 gives 2, -2.9 gives -2.
        if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0) return 0;
        return Integer(Trunc(value));
    } catch (const std::exception&) {
        return 0;
    }
}

ZOLV_CLASS_IMPL(TRUKStringOperatorConcatenator)

std::unique_ptr<TVUXCustomExpression> TRUKStringOperatorConcatenator::CreateExpression() {
    return rtl::Create<TVUXFormatString>();
}

// Adds "TextValue1" to "TextValue5", which read the pins as text, beside the inherited "Value1"
// and "Value2", which read integers. The prefix keeps both readings of one pin apart.
void TRUKStringOperatorConcatenator::PopulateFunctions(TVUXCustomExpression& expression) {
    TRUKOperatorProviderCustomCommutator::PopulateFunctions(expression);
    for (const char16_t* pin : {u"Value1", u"Value2", u"Value3", u"Value4", u"Value5"})
        expression.Functions().Add(std::make_unique<TRUKOperatorProviderCustomCommutatorEvalFunction>(
            this, UnicodeString(u"Text") + pin, pin, true));
}

UnicodeString TRUKStringOperatorConcatenator::DataGetAsText() {
    const Variant& r = Result();
    if (r.IsEmpty()) return UnicodeString();
    try {
        return r.AsString();
    } catch (const std::exception&) {
        return UnicodeString();
    }
}

// ---- Counter

ZOLV_PUBLISHED(TRUKLogicalOperatorCounter, rtl::Prop(u"Module", &TRUKLogicalOperatorCounter::Module,
                                                     &TRUKLogicalOperatorCounter::SetModule)
                                               .Default(1))

TRUKLogicalOperatorCounter::TRUKLogicalOperatorCounter(TComponent* owner)
    : TRUKCustomOperatorProvider(owner) {
    Provider()->RegisterService(u"Position", this);
}

void TRUKLogicalOperatorCounter::SetModule(Integer value) {
    // SetPosition divides by the module, so it may not fall below 1.
    value = std::max<Integer>(value, 1);
    if (value == module_) return;
    module_ = value;
    // Wraps the current position into the new range: 7 under module 10 becomes 2 under module 5.
    SetPosition(position_);
}

void TRUKLogicalOperatorCounter::SetPosition(Integer value) {
    // Adding the module until the value is not negative, then the remainder: computed at once.
    Integer r = value % module_;
    // The C++ remainder keeps the sign of the dividend: with module 5, -1 gives -1 and becomes 4,
    // so stepping down from 0 lands on the last position.
    if (r < 0) r += module_;
    if (r == position_) return;
    position_ = r;
    Provider()->NotifyPinChanged(u"Position");
}

void TRUKLogicalOperatorCounter::ScrollInfoGet(Integer& maximum, Integer& minimum, Integer& pageSize,
                                               Integer& smallStep, Integer& position) {
    // One past the last position; setting it wraps to 0.
    maximum = module_;
    minimum = 0;
    pageSize = 1;
    smallStep = 1;
    position = position_;
}

void TRUKLogicalOperatorCounter::ScrollInfoSet(Integer& position) {
    SetPosition(position);
    // Hands the wrapped value back, so the caller continues from the position really held.
    position = position_;
}

void TRUKLogicalOperatorCounter::ConfigLoad(TVUXIniFile* config, const UnicodeString& section) {
    if (!config) return;
    // The section is the given one plus the component's name, as in "Main.Counter1", so renaming
    // the component loses its stored position. The value is wrapped by the module in force now: a
    // stored 7 loaded under module 5 becomes 2 and stays 2 if the module later grows to 10.
    SetPosition(config->ReadInteger(section + u"." + Name(), u"Position", 0));
}

void TRUKLogicalOperatorCounter::ConfigSave(TVUXIniFile* config, const UnicodeString& section) {
    if (!config) return;
    config->WriteInteger(section + u"." + Name(), u"Position", position_);
}

ZOLV_REGISTER_CLASS(TRUKLogicalOperatorCommutator)
ZOLV_REGISTER_CLASS(TRUKStringOperatorConcatenator)
ZOLV_REGISTER_CLASS(TRUKLogicalOperatorCounter)
