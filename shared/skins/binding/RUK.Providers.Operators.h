#pragma once
// Operator providers compute values from other pins without program code: each is a binding
// client (its input pins "Value1", "Value2", ... are fed by links) and a provider of its result.
// A logical commutator evaluates a numeric expression over two inputs, a string concatenator a
// text template over up to five, and a counter keeps a position that cycles modulo its module
// and is saved with the skin layout.
//
// An error of a commutator's expression is not caught here: it goes back to whoever notified
// the input's change (the message loop shows it).
//
// Threading: main thread only.

#include "platform/rtl/Variants.h"
#include "shared/skins/base/RUK.Types.h"
#include "shared/skins/binding/RUK.Binding.h"

#include <memory>

class TRUKCustomOperatorProvider : public TRUKBindingClient, public IRUKBindingProvider {
    ZOLV_CLASS(TRUKCustomOperatorProvider, TRUKBindingClient)
    ZOLV_INTERFACES(TRUKBindingClient, IRUKBindingProvider)
public:
    explicit TRUKCustomOperatorProvider(TComponent* owner);
    ~TRUKCustomOperatorProvider() override;

    TRUKBindingProvider* Provider() const { return provider_.get(); }

    bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj) override;
    void GetPins(std::vector<UnicodeString>& list) override;
    void ListenerAdd(IRUKBindingClient* client) override;
    void ListenerRemove(IRUKBindingClient* client) override;

private:
    std::unique_ptr<TRUKBindingProvider> provider_;
};

class TRUKOperatorProviderCustomCommutator : public TRUKCustomOperatorProvider {
    ZOLV_CLASS(TRUKOperatorProviderCustomCommutator, TRUKCustomOperatorProvider)
public:
    explicit TRUKOperatorProviderCustomCommutator(TComponent* owner);

    const UnicodeString& Expression() const { return expression_; }
    void SetExpression(const UnicodeString& value) { expression_ = value; }
    const Variant& Result() const { return result_; }

    // With no expression the integer of "Value1"; otherwise the expression's value.
    void CalculateResult();
    // Notifies "Result" when the type or the value changes.
    void SetResultValue(const Variant& value);
    // The integer (or text) of an input pin; 0 (empty) when nothing feeds it.
    Integer InputInteger(const UnicodeString& pin);
    UnicodeString InputText(const UnicodeString& pin);

protected:
    std::unique_ptr<TRUKBindings> CreateBindings() override;
    virtual std::unique_ptr<TVUXCustomExpression> CreateExpression();
    // "Value1" and "Value2": the integers of the inputs.
    virtual void PopulateFunctions(TVUXCustomExpression& expression);

private:
    UnicodeString expression_;
    Variant result_;
};

// The result as an integer (pin "Result").
class TRUKLogicalOperatorCommutator : public TRUKOperatorProviderCustomCommutator,
                                      public IRUKBindingServiceDataInteger {
    ZOLV_CLASS(TRUKLogicalOperatorCommutator, TRUKOperatorProviderCustomCommutator)
    ZOLV_INTERFACES(TRUKOperatorProviderCustomCommutator, IRUKBindingServiceDataInteger)
public:
    using TRUKOperatorProviderCustomCommutator::TRUKOperatorProviderCustomCommutator;
    // Truncated; 0 when unassigned or not a number.
    Integer DataGetAsInteger() override;
};

// A text template ("%TextValue1 - %TextValue2") over up to five inputs (pin "Result").
class TRUKStringOperatorConcatenator : public TRUKOperatorProviderCustomCommutator,
                                       public IRUKBindingServiceDataText {
    ZOLV_CLASS(TRUKStringOperatorConcatenator, TRUKOperatorProviderCustomCommutator)
    ZOLV_INTERFACES(TRUKOperatorProviderCustomCommutator, IRUKBindingServiceDataText)
public:
    using TRUKOperatorProviderCustomCommutator::TRUKOperatorProviderCustomCommutator;
    // Empty when unassigned or not convertible.
    UnicodeString DataGetAsText() override;

protected:
    std::unique_ptr<TVUXCustomExpression> CreateExpression() override;
    // The base functions and "TextValue1" to "TextValue5", the texts of "Value1" to "Value5".
    void PopulateFunctions(TVUXCustomExpression& expression) override;
};

// A position in [0, Module) (pin "Position"), stepped by action links and kept in the layout.
class TRUKLogicalOperatorCounter : public TRUKCustomOperatorProvider,
                                   public IRUKBindingServiceActionScroll,
                                   public IRUKBindingServiceDataInteger,
                                   public IRUKConfigurableObject {
    ZOLV_CLASS(TRUKLogicalOperatorCounter, TRUKCustomOperatorProvider)
    ZOLV_INTERFACES(TRUKCustomOperatorProvider, IRUKBindingServiceActionScroll, IRUKBindingServiceDataInteger,
                    IRUKConfigurableObject)
public:
    explicit TRUKLogicalOperatorCounter(TComponent* owner);

    Integer Module() const { return module_; }
    // At least 1; the position wraps into the new range.
    void SetModule(Integer value);
    Integer Position() const { return position_; }
    // Wraps negative values up and large ones down.
    void SetPosition(Integer value);

    Integer DataGetAsInteger() override { return position_; }
    void ScrollInfoGet(Integer& maximum, Integer& minimum, Integer& pageSize, Integer& smallStep,
                       Integer& position) override;
    void ScrollInfoSet(Integer& position) override;
    // Key "Position" of section "<section>.<name>".
    void ConfigLoad(TVUXIniFile* config, const UnicodeString& section) override;
    void ConfigSave(TVUXIniFile* config, const UnicodeString& section) override;

private:
    Integer module_ = 1;
    Integer position_ = 0;
};
