// Every control of every form of the built-in skin, and every provider the skin declares, is
// bound to something that exists: each link's source resolves to a real provider class of the
// player or the skin engine, publishes the link's pin, and the control knows the target pin.

#include "platform/gdi/Gdi.h"
#include "platform/rtl/UnicodeConv.h"
#include "resources/skins/tests/BuiltinSkinTestSupport.h"
#include "shared/skins/forms/tests/FormsTestSupport.h"

namespace builtinskintest {

class BuiltinSkinBindings : public RukFormsTest {
protected:
    void TearDown() override {
        forms_.Clear();
        Pump();
        ResetSceneHooks();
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
            ASSERT_TRUE(link->Source()) << "the source is missing";
            ComPtr<IRUKBindingProvider> provider;
            ASSERT_TRUE(Supports(link->Source(), provider))
                << U8(link->Source()->Name()) << " is no provider";
            std::vector<UnicodeString> pins;
            provider->GetPins(pins);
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
};

// Both variants: the light one is the same sources recoloured.
class BuiltinSkinBindingsOfEachVariant : public BuiltinSkinBindings,
                                         public ::testing::WithParamInterface<SkinVariant> {};

TEST_P(BuiltinSkinBindingsOfEachVariant, EveryLinkOfEveryFormReachesAPublishedPin) {
    std::vector<UnicodeString> reports;
    TRUKBindingReportProc previous =
        rukSetBindingReport([&](const UnicodeString& text) { reports.push_back(text); });
    ASSERT_TRUE(forms_.Load(1, GetParam()));
    rukSetBindingReport(previous);

    for (const char16_t* form : {u"ZOLVMainForm", u"PlaylistFrame", u"EqualizerFrame", u"QFI", u"DropWheel",
                                 u"TrayControl", u"TrayInfo"})
        EXPECT_TRUE(forms_.Scene(form)) << U8(form);
    forms_.UseMasters();
    EXPECT_EQ(forms_.Scene(u"PlaylistFrame")->MasterForm(), forms_.Scene(u"ZOLVMainForm"));
    EXPECT_EQ(forms_.Scene(u"TrayInfo")->MasterForm(), forms_.Scene(u"TrayControl"));
    EXPECT_TRUE(forms_.Scene(u"TrayInfo")->Placement()->PinnedToMaster()->Pinned());
    // Nothing the skin names is missing.
    EXPECT_TRUE(forms_.Missing().empty()) << U8(*forms_.Missing().begin());
    for (const UnicodeString& report : reports)
        ADD_FAILURE() << U8(report);

    Walked walked;
    for (const auto& scene : forms_.Scenes()) {
        WalkLinks(scene->Bindings(), scene->Name(), walked);
        WalkItem(scene->Layout(), walked);
    }
    for (const auto& provider : forms_.SkinProviders()) {
        TRUKBindings* bindings = nullptr;
        ASSERT_TRUE(rukGetObjectBindings(provider.get(), bindings)) << U8(provider->Name());
        WalkLinks(bindings, provider->Name(), walked);
    }
    // The main window alone binds its transport, switches, sliders, time, cover, stream
    // information and sound displays; the equalizer its 18 bands and preamp.
    EXPECT_GT(walked.controls, 60);
    EXPECT_GT(walked.links, 70);
}

// The menus a user reaches from the buttons: a plain button opens its menu on a click, one with
// an action on the right button.
TEST_F(BuiltinSkinBindings, TheMenuButtonsOpenThePlayersMenus) {
    ASSERT_TRUE(forms_.Load());
    const struct {
        const char16_t* form;
        const char16_t* control;
        const char16_t* menu;
        const char16_t* action; // or none: the menu is the button's click
    } cases[] = {
        {u"PlaylistFrame", u"PlsManBtn", u"pmManagePlaylist", nullptr},
        {u"PlaylistFrame", u"MiscBtn", u"pmMisc", nullptr},
        {u"PlaylistFrame", u"SortBtn", u"pmSorting", nullptr},
        {u"PlaylistFrame", u"AddBtn", u"pmAdd", u"acMainAddFiles"},
        {u"PlaylistFrame", u"DelBtn", u"pmDelete", u"acPlaylistDeleteSelected"},
        {u"ZOLVMainForm", u"StopBtn", u"pmStopOptions", u"acPlayerStop"},
        {u"ZOLVMainForm", u"MenuBtn", u"pmMainMenu", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.control));
        TRUKScene* scene = forms_.Scene(c.form);
        ASSERT_TRUE(scene);
        TRUKControl* control = FindControl(scene->Layout(), c.control);
        ASSERT_TRUE(control);
        ASSERT_TRUE(control->PopupMenu());
        EXPECT_EQ(control->PopupMenu(), forms_.Provider(c.menu));
        EXPECT_EQ(control->Bindings()->ActionIsAssigned(), c.action != nullptr);
        if (c.action) EXPECT_EQ(control->Bindings()->GetLink(0)->Source(), forms_.Provider(c.action));
    }
}

// At the playlist window's smallest width the totals of a long playlist still fit their label,
// at either scale.
TEST_F(BuiltinSkinBindings, TheTotalsFitTheirLabelAtThePlaylistsMinimumWidth) {
    for (Integer scale : {1, 2}) {
        SCOPED_TRACE(scale);
        forms_.Clear();
        ASSERT_TRUE(forms_.Load(scale));
        TRUKScene* scene = forms_.Scene(u"PlaylistFrame");
        ASSERT_TRUE(scene);
        const TRUKConstraints& minimum = scene->Layout()->GetConstraints();
        ASSERT_GT(minimum.MinWidth, 0);
        scene->Layout()->Resize(TRect(0, 0, minimum.MinWidth, 300 * scale));
        TRUKControl* label = FindControl(scene->Layout(), u"LengthLabel");
        ASSERT_TRUE(label);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, label->Font()->Handle());
        const UnicodeString widest = u"9999 tracks \u00B7 999:59:59";
        SIZE size{};
        GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(widest.c_str()), int(widest.size()), &size);
        SelectObject(dc, old);
        DeleteDC(dc);
        ASSERT_GT(size.cx, 0);
        EXPECT_GE(label->GetWidth(), size.cx) << "the label is " << label->GetWidth() << " px wide";
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, BuiltinSkinBindingsOfEachVariant,
                         ::testing::Values(SkinVariant::Dark, SkinVariant::Light),
                         [](const ::testing::TestParamInfo<SkinVariant>& info) {
                             return info.param == SkinVariant::Light ? "Light" : "Dark";
                         });

} // namespace builtinskintest
