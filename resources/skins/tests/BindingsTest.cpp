// Every control of every form of the built-in skin is bound to something that exists: each
// link's source resolves to a real provider class of the player or the skin engine, publishes
// the link's pin, and the control knows the link's target pin.

#include "platform/rtl/UnicodeConv.h"
#include "resources/skins/tests/BuiltinSkinTestSupport.h"
#include "shared/skins/forms/tests/FormsTestSupport.h"

namespace builtinskintest {

// Sources the skin binds to whose classes are not built yet: the playlist view's own pins
// ("Scrolling", "Duration") and the equalizer provider. Kept exact, so a source that joins
// this list by accident fails and one that starts to exist is noticed.
const std::set<UnicodeString> kPending = {u"Playlist", u"prvEqualizer"};
// Pins of sources whose base class exists and publishes the rest: none left.
const std::set<std::pair<UnicodeString, UnicodeString>> kPendingPins = {};
// Popup menus are the main form's components, which the player sets up.
const std::set<UnicodeString> kPlayerMenus = {u"pmMainMenu", u"pmJump", u"pmSorting", u"pmEqualizer"};

class BuiltinSkinBindings : public RukFormsTest {
protected:
    void TearDown() override {
        forms_.Clear();
        Pump();
        rukSceneHooks() = TRUKSceneHooks();
        RukFormsTest::TearDown();
    }

    struct Walked {
        int links = 0;
        int controls = 0;
    };
    void WalkLinks(TRUKBindings* bindings, const UnicodeString& where, Walked& walked) {
        std::vector<UnicodeString> targets;
        bindings->PopulatePins(targets);
        for (Integer i = 0; i < bindings->GetLinkCount(); ++i) {
            TRUKBindingLink* link = bindings->GetLink(i);
            ++walked.links;
            SCOPED_TRACE(U8(where + u" -> " + link->TargetPin()));
            EXPECT_TRUE(std::any_of(targets.begin(), targets.end(), [&](const UnicodeString& pin) {
                return vuxCompareTokens(pin, link->TargetPin());
            })) << "the control has no such target pin";
            if (!link->Source()) continue; // one of kPending, checked by name
            ComPtr<IRUKBindingProvider> provider;
            ASSERT_TRUE(Supports(link->Source(), provider))
                << U8(link->Source()->Name()) << " is no provider";
            std::vector<UnicodeString> pins;
            provider->GetPins(pins);
            const std::pair<UnicodeString, UnicodeString> pending(link->Source()->Name(),
                                                                  link->EffectiveSourcePin());
            if (kPendingPins.count(pending)) {
                pendingPinsSeen_.insert(pending);
                continue;
            }
            EXPECT_TRUE(std::any_of(
                pins.begin(), pins.end(),
                [&](const UnicodeString& pin) { return vuxCompareTokens(pin, link->EffectiveSourcePin()); }))
                << U8(link->Source()->Name()) << " publishes no " << U8(link->EffectiveSourcePin());
        }
    }
    void WalkItem(TRUKLayoutCustomItem* item, Walked& walked) {
        WalkLinks(item->Bindings(), item->Name(), walked);
        if (auto* container = dynamic_cast<TRUKLayoutContainer*>(item))
            for (Integer i = 0; i < container->GetControlCount(); ++i) {
                TRUKControl* control = container->GetControl(i);
                ++walked.controls;
                WalkLinks(control->Bindings(), control->Name(), walked);
            }
        for (Integer i = 0; i < item->GetCount(); ++i)
            WalkItem(item->GetItem(i), walked);
    }

    BuiltinSkinForms forms_;
    std::set<std::pair<UnicodeString, UnicodeString>> pendingPinsSeen_;
};

TEST_F(BuiltinSkinBindings, EveryLinkOfEveryFormReachesAPublishedPin) {
    std::vector<UnicodeString> reports;
    TRUKBindingReportProc previous =
        rukSetBindingReport([&](const UnicodeString& text) { reports.push_back(text); });
    ASSERT_TRUE(forms_.Load());
    rukSetBindingReport(previous);

    for (const char16_t* form :
         {u"ZOLVMainForm", u"PlaylistFrame", u"EqualizerFrame", u"QFI", u"DropWheel", u"TrayControl"})
        EXPECT_TRUE(forms_.Scene(form)) << U8(form);
    std::set<UnicodeString> missing = forms_.Missing();
    for (const UnicodeString& menu : kPlayerMenus)
        EXPECT_EQ(missing.erase(menu), 1u) << U8(menu);
    EXPECT_EQ(missing, kPending);

    Walked walked;
    for (const auto& scene : forms_.Scenes()) {
        WalkLinks(scene->Bindings(), scene->Name(), walked);
        WalkItem(scene->Layout(), walked);
    }
    // The main window alone binds its transport, switches, sliders, time, cover and stream
    // information; the equalizer its 18 bands and preamp.
    EXPECT_GT(walked.controls, 50);
    EXPECT_GT(walked.links, 50);
    EXPECT_EQ(pendingPinsSeen_, kPendingPins);
    // Only the pending sources and pins are reported missing.
    auto pending = [&](const UnicodeString& report) {
        for (const UnicodeString& name : kPending)
            if (report.find(u"\"" + name + u"\"") != UnicodeString::npos) return true;
        for (const auto& [source, pin] : kPendingPins)
            if (report.find(u"\"" + pin + u"\"") != UnicodeString::npos) return true;
        return false;
    };
    for (const UnicodeString& report : reports)
        EXPECT_TRUE(pending(report)) << U8(report);
}

} // namespace builtinskintest
