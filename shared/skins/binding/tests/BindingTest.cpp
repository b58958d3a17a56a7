// The binding model: pins read through links with expressions and templates, notifications,
// wildcard links, updates, missing sources and pins, and the XML form of bindings.

#include "BindingTestSupport.h"

#include "platform/rtl/UnicodeConv.h"

#include "shared/skins/binding/RUK.Providers.Operators.h"

#include <gtest/gtest.h>

using namespace bindingtest;

// Evaluates expressions directly, without links, for integers, booleans and scroll positions.
TEST(BindingExpression, RoundsHalvesToEvenAndFallsBackOnErrors) {
    struct Case {
        const char16_t* expression;
        Integer value, expected;
    };
    // The halves 2.5 and 3.5 round to 2 and 4. A syntax error, a division by zero, an unknown
    // function and a result of 1e10, beyond the Integer range, each return the input unchanged.
    for (const Case& c :
         {Case{u"", 3, 3}, Case{u"Value*2", 3, 6}, Case{u"Value/2", 5, 2}, Case{u"Value/2", 7, 4},
          Case{u"value+1", 1, 2}, Case{u"Max (Value, 10)", 3, 10}, Case{u"Value*", 3, 3},
          Case{u"Value/0", 3, 3}, Case{u"Nothing(1)", 3, 3}, Case{u"Value*100000000", 100, 100}}) {
        EXPECT_EQ(TRUKBindingExpression::Evaluate(c.expression, c.value), c.expected)
            << rtl::Utf16ToUtf8(c.expression) << " on " << c.value;
    }
    // A boolean enters as 1 or 0 and comes back as nonzero: 1*2 is true, 1-1 is false.
    EXPECT_TRUE(TRUKBindingExpression::Evaluate(u"Value*2", true));
    EXPECT_FALSE(TRUKBindingExpression::Evaluate(u"Value-1", true));
    // Scroll expressions stay floating, so 42.5 is not rounded. A malformed one returns the
    // current value.
    EXPECT_DOUBLE_EQ(TRUKBindingExpression::EvaluateScroll(u"Value+ScrollDelta", 40, 2.5), 42.5);
    EXPECT_DOUBLE_EQ(TRUKBindingExpression::EvaluateScroll(u"Value-", 40, 2.5), 40);
}

TEST(Binding, ReadsEveryKindThroughTheLinkPaths) {
    TestProvider source;
    source.IntValue = 42;
    source.BoolValue = true;
    source.TextValue = u"Hello";
    LogBindings client;

    client.LinkAdd(&source, u"Int", u"Number");
    // Subtracting 1 turns the source's true into 0, so the checks below can tell whether the
    // expression was applied.
    client.LinkAdd(&source, u"Bool", u"Flag")->SetExpression(u"Value-1");
    client.LinkAdd(&source, u"Text", u"Caption");
    client.LinkAdd(&source, u"TextEx", u"Fancy")->SetTextFormat(u"link");

    UnicodeString text;
    // Each marker in the template is replaced, not just the first.
    ASSERT_TRUE(client.DataGetAsText(u"Number", u"[%v] %v", text));
    EXPECT_EQ(text, u"[42] 42");
    // The target pin is found in another letter case, and without a template the value comes as
    // plain text.
    ASSERT_TRUE(client.DataGetAsText(u"number", text));
    EXPECT_EQ(text, u"42");
    ASSERT_TRUE(client.DataGetAsText(u"Caption", u"<%v>", text));
    EXPECT_EQ(text, u"<Hello>");
    // A text-ex source gets the caller's template, else the link's; nothing is put into it.
    ASSERT_TRUE(client.DataGetAsText(u"Fancy", u"mine %v", text));
    EXPECT_EQ(text, u"<mine %v>");
    ASSERT_TRUE(client.DataGetAsText(u"Fancy", text));
    EXPECT_EQ(text, u"<link>");

    // Boolean true through "Value-1" is false; as a number it is 0 and as text "0".
    EXPECT_FALSE(client.DataGetAsBooleanDef(u"Flag", true));
    EXPECT_EQ(client.DataGetAsIntegerDef(u"Flag", 7), 0);
    ASSERT_TRUE(client.DataGetAsText(u"Flag", text));
    EXPECT_EQ(text, u"0");
    // Text read as a number or a boolean is its length.
    EXPECT_EQ(client.DataGetAsIntegerDef(u"Caption", -1), 5);
    EXPECT_TRUE(client.DataGetAsBooleanDef(u"Caption", false));
    // Read as a boolean, 42 is true because it is nonzero.
    EXPECT_TRUE(client.DataGetAsBooleanDef(u"Number", false));

    // A pin that no link feeds delivers nothing.
    Integer value = 9;
    EXPECT_FALSE(client.DataGetAsInteger(u"Other", value));
    // A failed read leaves the caller's variable as it was.
    EXPECT_EQ(value, 9);
    EXPECT_EQ(client.DataGetAsIntegerDef(u"Other", -3), -3);
}

TEST(Binding, ExpressionsOfIntegerLinks) {
    TestProvider source;
    LogBindings client;
    // One link serves the whole loop, so a new expression has to take effect at the next read
    // without relinking.
    TRUKBindingLink* link = client.LinkAdd(&source, u"Int", u"N");
    struct Case {
        const char16_t* expression;
        Integer value, expected;
    };
    // The malformed "Value +" returns the source's 8 unchanged, and 8 mod 3 leaves 2.
    for (const Case& c : {Case{u"Value*2", 3, 6}, Case{u"Value/2", 5, 2}, Case{u"Value/2", 7, 4},
                          Case{u"Value +", 8, 8}, Case{u"Value mod 3", 8, 2}}) {
        link->SetExpression(c.expression);
        source.IntValue = c.value;
        EXPECT_EQ(client.DataGetAsIntegerDef(u"N", -1), c.expected) << rtl::Utf16ToUtf8(c.expression);
    }
}

TEST(Binding, EmptySourcePinAsksForTheTargetPinAndPinsIgnoreCase) {
    TestProvider source;
    source.IntValue = 5;
    LogBindings client;
    // With no source pin the link asks the source for "int", which finds its "Int"; the client is
    // then read as "INT".
    client.LinkAdd(&source, u"", u"int");
    EXPECT_EQ(client.DataGetAsIntegerDef(u"INT", 0), 5);

    // "Time" then "time": the first stays, the second is freed (the sanitizer sees a leak).
    TRUKBindingProvider provider(nullptr);
    // Different values, so the number read below tells which of the two services was kept.
    Integer a = 1, b = 2;
    auto* first = new IntService(nullptr, &a);
    provider.RegisterService(u"Time", first);
    provider.RegisterService(u"time", new IntService(nullptr, &b));
    // A service without a pin name is not registered either, as the list of pins below shows.
    provider.RegisterService(u"", new IntService(nullptr, &b));
    std::vector<UnicodeString> pins;
    provider.GetPins(pins);
    EXPECT_EQ(pins, std::vector<UnicodeString>{u"Time"});
    EXPECT_EQ(provider.PinByService(first), u"Time");
    ComPtr<IRUKBindingServiceDataInteger> service;
    ASSERT_TRUE(
        provider.GetService(u"TIME", IRUKBindingServiceDataInteger::IID, service.ReleaseAndGetAddressOf()));
    EXPECT_EQ(service->DataGetAsInteger(), 1);
    // The pin exists, but its service has no text interface, and that alone makes the request
    // fail.
    EXPECT_FALSE(
        provider.GetService(u"TIME", IRUKBindingServiceDataText::IID, service.ReleaseAndGetAddressOf()));
    // Here the interface is the one the service has, but no such pin is registered.
    EXPECT_FALSE(
        provider.GetService(u"Date", IRUKBindingServiceDataInteger::IID, service.ReleaseAndGetAddressOf()));
}

TEST(Binding, NotificationsReachLinksOfThatSourceAndPinOnly) {
    TestProvider source, other;
    LogBindings client;
    client.LinkAdd(&source, u"Int", u"A");
    client.LinkAdd(&source, u"Text", u"B");
    client.LinkAdd(&source, u"int", u"C");
    // Each of the three links brought its own report, although they belong to one client and one
    // source.
    EXPECT_EQ(source.ClientStates, (std::vector<bool>{true, true, true}));

    source.SetInt(3);
    // The pin "Int" reaches both links that read it, whatever the letter case, and passes over the
    // one on "Text".
    EXPECT_EQ(client.Changed, (std::vector<UnicodeString>{u"A", u"C"}));
    client.Changed.clear();
    // A notice with a matching pin name but from another provider must not reach links of this
    // one.
    client.ProviderPinChanged(&other, u"Int");
    EXPECT_TRUE(client.Changed.empty());
    // Without a pin every pin is told, in sorted order.
    source.Binding()->NotifyPinChanged();
    // "Int" comes before "Text", so its two links are told first and B last, though B was linked
    // between them.
    EXPECT_EQ(client.Changed, (std::vector<UnicodeString>{u"A", u"C", u"B"}));

    client.LinksClear();
    EXPECT_EQ(client.GetLinkCount(), 0);
    EXPECT_FALSE(source.Binding()->HasClients());
    // Dropping the last link reports false, the signal on which a provider can stop working.
    EXPECT_EQ(source.ClientStates.back(), false);
}

// A client that leaves when it is told, taking the next one with it.
class LeavingBindings : public LogBindings {
public:
    using LogBindings::LogBindings;
    // Logs first and then drops its own links and those of Next, which changes the provider's
    // client list while the provider is still going through it.
    void PinChanged(const UnicodeString& pin) override {
        LogBindings::PinChanged(pin);
        LinksClear();
        if (Next) Next->LinksClear();
    }
    // May be null, in which case only this client leaves.
    LogBindings* Next = nullptr;
};

TEST(Binding, ClientsMayLeaveWhileTheyAreTold) {
    TestProvider source;
    LeavingBindings first;
    LogBindings second, third;
    first.Next = &second;
    // Clients are told in the order they were linked, so this one runs before the two it might
    // disturb.
    first.LinkAdd(&source, u"Int", u"X");
    second.LinkAdd(&source, u"Int", u"X");
    third.LinkAdd(&source, u"Int", u"X");
    source.SetInt(1);
    EXPECT_EQ(first.Changed.size(), 1u);
    // Removed before its turn came, so it must not be called any more.
    EXPECT_TRUE(second.Changed.empty());
    // Still told exactly once, although two entries ahead of it vanished during the same notice.
    EXPECT_EQ(third.Changed.size(), 1u);
    third.LinksClear();
    EXPECT_FALSE(source.Binding()->HasClients());
}

TEST(Binding, WildcardLinkBindsTheSharedPinsByName) {
    TestProvider source;
    // The source has no "Visible", so that pin should get no link.
    LogBindings client(nullptr, {u"Text", u"Visible", u"Bool"});
    TRUKBindingLink* wildcard = client.LinkAdd();
    wildcard->SetSourcePin(u"!");
    wildcard->SetTargetPin(u"!");
    // The source is set last, when both pins already carry the wildcard mark, and this is what
    // expands the link.
    wildcard->SetSource(&source);
    // The wildcard itself is replaced: two links remain, for "Text" and "Bool", in the order of
    // the client's pins.
    ASSERT_EQ(client.GetLinkCount(), 2);
    EXPECT_EQ(client.GetLink(0)->TargetPin(), u"Text");
    EXPECT_EQ(client.GetLink(0)->SourcePin(), u"Text");
    EXPECT_EQ(client.GetLink(1)->TargetPin(), u"Bool");
    EXPECT_EQ(client.GetLink(1)->Source(), &source);
}

TEST(Binding, NestedUpdatesRefreshOnce) {
    TestProvider source;
    LogBindings client(nullptr, {u"A", u"B"});
    client.BeginUpdate();
    client.BeginUpdate();
    client.LinkAdd(&source, u"Int", u"A");
    client.EndUpdate();
    // The inner end only lowers the nesting; the refresh waits for the outer one.
    EXPECT_EQ(client.Refreshes, 0);
    client.EndUpdate();
    EXPECT_EQ(client.Refreshes, 1);
    // The refresh tells each pin the client has, including B, which has no link.
    EXPECT_EQ(client.Changed, (std::vector<UnicodeString>{u"A", u"B"}));
    client.EndUpdate(); // unbalanced: nothing
    EXPECT_EQ(client.Refreshes, 1);
}

TEST(Binding, MissingSourcesAndPinsAreReportedOnceAndReadAsNothing) {
    ReportLog log;
    TestProvider source(nullptr, u"Clock");
    // A component without the provider interface, for the third kind of report.
    TComponent plain(nullptr);
    plain.SetName(u"Plain");
    TRUKBindingClient control(nullptr);
    control.SetName(u"Display");
    TRUKBindings* client = control.Bindings();

    TRUKBindingLink* ghost = client->LinkAdd(u"NoSuchProvider", u"Int", u"A");
    EXPECT_EQ(ghost->Source(), nullptr);
    TRUKBindingLink* byName = client->LinkAdd(u"clock", u"Missing", u"B");
    // Components are found by name without regard to letter case, so "clock" gives "Clock". The
    // missing pin does not clear the source.
    EXPECT_EQ(byName->Source(), &source);
    client->LinkAdd(&plain, u"Int", u"C");
    ASSERT_EQ(log.Lines.size(), 3u);
    EXPECT_EQ(log.Lines[0], u"Display: no component \"NoSuchProvider\" to bind to");
    EXPECT_EQ(log.Lines[1], u"Display: \"Clock\" has no pin \"Missing\"");
    EXPECT_EQ(log.Lines[2], u"Display: \"Plain\" provides no data");

    for (const char16_t* pin : {u"A", u"B", u"C"}) {
        // Each of the three broken links hands back the caller's default.
        EXPECT_EQ(client->DataGetAsIntegerDef(pin, -1), -1);
        EXPECT_TRUE(client->DataGetAsBooleanDef(pin, true));
        UnicodeString text = u"kept";
        EXPECT_FALSE(client->DataGetAsText(pin, text));
        // Executing an action through a broken link must do nothing and must not crash.
        client->ActionExecute(pin);
    }
    source.Binding()->NotifyPinChanged();
    // Neither the reads, the executions nor the notice repeat a report that was already made.
    EXPECT_EQ(log.Lines.size(), 3u);
    // A new pin is checked anew.
    byName->SetSourcePin(u"Int");
    // "Int" exists and stays quiet, so the one new line comes from "Gone".
    byName->SetSourcePin(u"Gone");
    EXPECT_EQ(log.Lines.size(), 4u);
}

TEST(Binding, ASourceFreedWhileLinkedLeavesTheLinkWithoutSource) {
    LogBindings client;
    auto* source = new TestProvider(nullptr, u"Shortlived");
    source->IntValue = 4;
    // A second source of another class, freed through rtl::Free rather than delete, so both ways
    // of ending are covered.
    auto* counter = new TRUKLogicalOperatorCounter(nullptr);
    TRUKBindingLink* link = client.LinkAdd(source, u"Int", u"A");
    TRUKBindingLink* second = client.LinkAdd(counter, u"Position", u"P");
    EXPECT_EQ(client.DataGetAsIntegerDef(u"A", 0), 4);
    delete source;
    rtl::Free(counter);
    // The links outlive their sources and clear their pointers, so later reads fall back to the
    // default instead of touching freed memory.
    EXPECT_EQ(link->Source(), nullptr);
    EXPECT_EQ(second->Source(), nullptr);
    EXPECT_EQ(client.GetLinkCount(), 2);
    EXPECT_EQ(client.DataGetAsIntegerDef(u"A", -1), -1);
    // The name is taken out of the registry as well, so a later lookup cannot find the freed
    // component.
    EXPECT_EQ(rukBindingComponents()->Find(u"Shortlived"), nullptr);
}

TEST(Binding, ClientFreedWhileListeningUnhooks) {
    TestProvider source;
    auto* control = new TRUKBindingClient(nullptr);
    control->AfterConstruction();
    control->Bindings()->LinkAdd(&source, u"Int", u"A");
    EXPECT_TRUE(source.Binding()->HasClients());
    delete control;
    // The client has to take itself off the provider's list when it is destroyed, without an
    // explicit LinksClear.
    EXPECT_FALSE(source.Binding()->HasClients());
    // A notice after the client's end, which would reach freed memory if its entry were still
    // there.
    source.SetInt(2);
}

// Steps like a slider of 0 ... 100.
class SliderService : public TRUKBindingProviderCustomService, public IRUKBindingServiceActionSlider {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceActionSlider)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    bool GetImmediatePositionChanging() override { return true; }
    float GetProgress() override { return Progress; }
    // False says that the slider has no default, and the output argument is left alone.
    bool GetProgressDefault(float&) override { return false; }
    // The step that expressions see as ScrollDelta.
    float GetProgressSmallChange() override { return 2.5f; }
    void Moving(TVUXSliderMovingState, const TRect&, float) override {}
    void SetProgress(float value) override { Progress = value; }
    float Progress = 50;
};

TEST(Binding, ActionLinksStepSlidersAndCounters) {
    TRUKLogicalOperatorCounter counter(nullptr);
    // Positions run through 0, 1 and 2 and then wrap.
    counter.SetModule(3);
    TRUKCustomProvider holder(nullptr);
    holder.Binding()->RegisterService(u"Volume", new SliderService(nullptr));

    LogBindings client;
    client.LinkAdd(&counter, u"Position", u"Action")->SetExpression(u"Value+ScrollDelta");
    client.LinkAdd(&holder, u"Volume", u"Down")->SetExpression(u"Value-ScrollDelta");
    EXPECT_TRUE(client.ActionIsAssigned());
    std::vector<Integer> positions;
    // Four steps, one more than the module, so the wrap and the restart both appear: 1, 2, 0, 1.
    for (int i = 0; i < 4; ++i) {
        client.ActionExecute(u"Action");
        positions.push_back(counter.Position());
    }
    EXPECT_EQ(positions, (std::vector<Integer>{1, 2, 0, 1}));

    client.ActionExecute(u"Down");
    ComPtr<IRUKBindingServiceActionSlider> s;
    ASSERT_TRUE(client.GetService(u"Down", s));
    // The start of 50 less the small change of 2.5, set through the slider service by the link's
    // expression.
    EXPECT_FLOAT_EQ(s->GetProgress(), 47.5f);
    EXPECT_FALSE(client.HasServiceAction(u"Nothing"));
    bool accessible = true;
    // Neither the counter nor the slider answers the accessibility question, so the call fails
    // even though actions are linked.
    EXPECT_FALSE(client.GetAccessibility(accessible));
}

TEST(Binding, XmlFormLoadsResolvesAndSavesLinks) {
    ReportLog log;
    TestProvider source(nullptr, u"Player");
    TRUKBindingClient control(nullptr);
    control.SetName(u"Label");
    TRUKBindings* b = control.Bindings();

    TVUXXMLDocument doc;
    // More nodes are added beside the first root below, which a single-root document would not
    // allow.
    doc.SingleRoot = false;
    doc.LoadFromString(
        "<property name=\"Bindings\">"
        "<link Source=\"Player\" SourcePin=\"Int\" TargetPin=\"Value\" Expression=\"Value*2\"/>"
        "<link TargetPin=\"Orphan\"/>"
        "<link Source=\"Missing\" TargetPin=\"Text\"/></property>");
    ASSERT_EQ(doc.GetCount(), 1);
    TVUXXMLNode* node = doc.GetNode(0);
    TRUKSchema schema(nullptr);
    b->Load(node, &schema);
    ASSERT_EQ(b->GetLinkCount(), 3);
    // Only the two links that name a source wait for it; the one with just a target pin has
    // nothing to resolve.
    EXPECT_EQ(schema.PendingReferenceCount(), 2);
    // Names are resolved in a second step after loading, so a link may refer to a component that
    // appears later.
    schema.FixupReferences([](const UnicodeString& name) { return rukBindingComponents()->Find(name); });
    EXPECT_EQ(b->GetLink(0)->Source(), &source);
    EXPECT_EQ(b->GetLink(2)->Source(), nullptr);
    // A link without a source does not take over its other attributes either, so "Orphan" never
    // shows up.
    EXPECT_TRUE(b->GetLink(1)->TargetPin().empty());
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0], u"Label: no component \"Missing\" to bind to");
    source.IntValue = 21;
    // 21 doubled by the expression that came from the XML.
    EXPECT_EQ(b->DataGetAsIntegerDef(u"Value", 0), 42);

    TVUXXMLNode* out = doc.Add("saved");
    ASSERT_TRUE(b->IsStored());
    b->Save(out, &schema);
    // Of the three links only the one with a resolved source is written out.
    ASSERT_EQ(out->GetCount(), 1);
    TVUXXMLAttributes* a = out->GetNode(0)->Attributes();
    EXPECT_EQ(out->GetNode(0)->NodeName, "link");
    EXPECT_EQ(a->GetValue("Source"), u"Player");
    EXPECT_EQ(a->GetValue("SourcePin"), u"Int");
    EXPECT_EQ(a->GetValue("TargetPin"), u"Value");
    EXPECT_EQ(a->GetValue("Expression"), u"Value*2");
    UnicodeString none;
    // An attribute that was never set is not saved, not even as an empty one.
    EXPECT_FALSE(a->GetValue("TextFormat", none));

    // A node with neither pin becomes the wildcard link once its source is there.
    TVUXXMLNode* wild = doc.Add("wild");
    wild->Add("link")->Attributes()->Add("Source", UnicodeString(u"Player"));
    TRUKBindings* labelBindings = control.Bindings();
    labelBindings->Load(wild, &schema);
    // Link 0 is now the one from the second load. Its source is still waiting to be resolved, so
    // the wildcard mark has not been expanded.
    EXPECT_EQ(labelBindings->GetLink(0)->SourcePin(), u"!");
    TRUKBindings* found = nullptr;
    ASSERT_TRUE(rukGetObjectBindings(&control, found));
    EXPECT_EQ(found, b);
    // A provider has no bindings of its own, so the lookup fails for it.
    EXPECT_FALSE(rukGetObjectBindings(&source, found));
}

TEST(Binding, LoadedLinkWithoutPinsExpandsOnceItsSourceResolves) {
    TestProvider source(nullptr, u"Player");
    LogBindings client(nullptr, {u"Text", u"Nope", u"Int"});
    TVUXXMLDocument doc;
    doc.LoadFromString("<property name=\"Bindings\"><link Source=\"Player\"/></property>");
    TRUKSchema schema(nullptr);
    client.Load(doc.GetNode(0), &schema);
    ASSERT_EQ(client.GetLinkCount(), 1);
    // Before the source is known there is nothing to match the pins against, so the link stays
    // whole.
    EXPECT_EQ(client.GetLink(0)->TargetPin(), u"!");
    schema.FixupReferences([](const UnicodeString& name) { return rukBindingComponents()->Find(name); });
    // Resolving the source splits the link into "Text" and "Int"; "Nope" has no counterpart and is
    // left out without a link.
    ASSERT_EQ(client.GetLinkCount(), 2);
    EXPECT_EQ(client.GetLink(0)->TargetPin(), u"Text");
    EXPECT_EQ(client.GetLink(1)->TargetPin(), u"Int");
    // The links made by the expansion listen like those added by hand.
    source.SetInt(3);
    EXPECT_EQ(client.Changed.back(), u"Int");
}

TEST(Binding, FormatValueReplacesEveryMarker) {
    // An empty template stands for the bare value.
    EXPECT_EQ(rukFormatValue(u"", u"x"), u"x");
    // The marker is case-sensitive, so "%V" stays in the text.
    EXPECT_EQ(rukFormatValue(u"%v-%v%V", u"x"), u"x-x%V");
    // A template without a marker is returned as it is, and the value does not appear.
    EXPECT_EQ(rukFormatValue(u"none", u"x"), u"none");
}
