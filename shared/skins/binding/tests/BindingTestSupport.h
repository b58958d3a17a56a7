/*
 * Supplies both ends of a binding. The provider's value services hold pointers to its public
 * fields, so a test assigns a field and the next read returns it, while telling clients is a
 * separate step. The client appends its own pin names when asked and records each notice in
 * arrival order. The report log replaces the global report procedure for its own lifetime and puts
 * the former one back.
 */
#pragma once
// A provider with a pin of each data kind and a client that logs what it is told, for the
// binding and provider tests and the binding benchmark.

#include "shared/skins/binding/RUK.Binding.h"
#include "shared/skins/binding/RUK.Providers.h"

#include <vector>

namespace bindingtest {

class TestProvider;

// Reads through the pointer on each call and keeps no copy, so the value must outlive the service.
// BoolService and TextService work the same way.
class IntService : public TRUKBindingProviderCustomService, public IRUKBindingServiceDataInteger {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataInteger)
public:
    IntService(TComponent* owner, Integer* value) : TRUKBindingProviderCustomService(owner), value_(value) {}
    Integer DataGetAsInteger() override { return *value_; }

private:
    Integer* value_;
};

class BoolService : public TRUKBindingProviderCustomService, public IRUKBindingServiceDataBoolean {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataBoolean)
public:
    BoolService(TComponent* owner, bool* value) : TRUKBindingProviderCustomService(owner), value_(value) {}
    bool DataGetAsBoolean() override { return *value_; }

private:
    bool* value_;
};

class TextService : public TRUKBindingProviderCustomService, public IRUKBindingServiceDataText {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataText)
public:
    TextService(TComponent* owner, UnicodeString* value)
        : TRUKBindingProviderCustomService(owner), value_(value) {}
    UnicodeString DataGetAsText() override { return *value_; }

private:
    UnicodeString* value_;
};

// Answers the template it was given, to show which one reached it.
class TextExService : public TRUKBindingProviderCustomService, public IRUKBindingServiceDataTextEx {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataTextEx)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    UnicodeString DataGetAsTextEx(const UnicodeString& t) override { return u"<" + t + u">"; }
};

// Pins "Int", "Bool", "Text", "TextEx".
class TestProvider : public TRUKCustomProvider {
public:
    // An empty name leaves the component without a SetName call. The services may take the
    // addresses of fields declared further down, because members are constructed before the
    // constructor body runs.
    explicit TestProvider(TComponent* owner = nullptr, const UnicodeString& name = UnicodeString())
        : TRUKCustomProvider(owner) {
        if (!name.empty()) SetName(name);
        Binding()->RegisterService(u"Int", new IntService(this, &IntValue));
        Binding()->RegisterService(u"Bool", new BoolService(this, &BoolValue));
        Binding()->RegisterService(u"Text", new TextService(this, &TextValue));
        Binding()->RegisterService(u"TextEx", new TextExService(this));
    }
    void ClientListChanged(bool hasClients) override { ClientStates.push_back(hasClients); }
    // Stores before notifying, so a client that reads the pin from inside its notice gets the new
    // value. Assigning the other fields directly tells nobody.
    void SetInt(Integer v) {
        IntValue = v;
        Binding()->NotifyPinChanged(u"Int");
    }

    Integer IntValue = 0;
    bool BoolValue = false;
    UnicodeString TextValue;
    std::vector<bool> ClientStates;
};

// Own pins as given; logs every PinChanged and every full refresh.
class LogBindings : public TRUKBindings {
public:
    explicit LogBindings(TObject* owner = nullptr, std::vector<UnicodeString> pins = {})
        : TRUKBindings(owner), Pins(std::move(pins)) {}
    void PinChanged(const UnicodeString& pin) override { Changed.push_back(pin); }
    // Appends, so names already in the list stay.
    void PopulatePins(std::vector<UnicodeString>& pins) override {
        pins.insert(pins.end(), Pins.begin(), Pins.end());
    }
    void ServicesFinalize() override { ++Refreshes; }

    std::vector<UnicodeString> Pins;
    std::vector<UnicodeString> Changed;
    int Refreshes = 0;
};

// Collects the binding reports while it lives.
class ReportLog {
public:
    // The procedure captures this, so the log must stay at its address until destroyed. Nested
    // logs must end in reverse order, since each restores the procedure it found.
    ReportLog() {
        previous_ = rukSetBindingReport([this](const UnicodeString& t) { Lines.push_back(t); });
    }
    ~ReportLog() { rukSetBindingReport(std::move(previous_)); }
    std::vector<UnicodeString> Lines;

private:
    TRUKBindingReportProc previous_;
};

} // namespace bindingtest
