// The main form's playlist window singletons, its sound providers and the playlist manager
// service, headless on the paced device.

#include "platform/vcl/Menus.h"
#include "player/app/services/ZOLV.Services.Playlists.h"
#include "player/mainform/tests/MainFormTestSupport.h"
#include "shared/skins/binding/RUK.Providers.Equalizer.h"
#include "shared/skins/binding/RUK.Providers.Visual.h"
#include "shared/skins/forms/RUK.Scene.h"
#include "shared/skins/scene/RUK.Controls.PlaylistExt.h"

namespace {

using namespace mainformtest;

class MainFormComponentsTest : public MainFormFixture {};

TEST_F(MainFormComponentsTest, TheSkinFindsTheSingletonsAndProvidersByTheirNames) {
    MakeForm();
    ASSERT_NE(form->Playlist(), nullptr);
    EXPECT_EQ(form->FindComponent(u"Playlist"), form->Playlist());
    EXPECT_EQ(form->FindComponent(u"PlaylistSearch"), form->PlaylistSearch());
    EXPECT_EQ(form->FindComponent(u"prvVisual"), form->VisualProvider());
    EXPECT_EQ(form->FindComponent(u"prvEqualizer"), form->EqualizerProvider());
    EXPECT_TRUE(form->Playlist()->Styles().Contains(csSingleton));
    EXPECT_TRUE(form->PlaylistSearch()->Styles().Contains(csSingleton));

    // A layout of another scene reaches them through the forms' hook; without one it finds none.
    auto* scene = rtl::New<TRUKScene>(static_cast<TComponent*>(Application));
    EXPECT_EQ(scene->LayoutFindControlSingleton(u"Playlist"), nullptr);
    rukFormsHooks().FindControlSingleton = [&](TRUKForm* f, const UnicodeString& name) -> TRUKControl* {
        EXPECT_EQ(f, scene);
        return rtl::As<TRUKControl>(form->FindComponent(name));
    };
    EXPECT_EQ(scene->LayoutFindControlSingleton(u"Playlist"), form->Playlist());
    rtl::Free(scene);

    // The visual provider's settings go with the player's (once the late start-up loaded them).
    Start();
    form->VisualProvider()->SetAutoSwitch(true);
    form->ConfigSave(Ini());
    EXPECT_TRUE(Ini()->ReadBool(u"Player", u"VisualAutoSwitch", false));
    form->VisualProvider()->SetAutoSwitch(false);
    ZOLVMainFormHooks().Part(TZOLVMainFormPart::Visualization).Load(Ini());
    EXPECT_TRUE(form->VisualProvider()->GetAutoSwitch());
    // The end of start-up fills the radio catalogs menu, shown only with catalogs in it.
    auto* catalogs = rtl::As<TMenuItem>(form->FindComponent(u"miRadioCatalogs"));
    ASSERT_NE(catalogs, nullptr);
    EXPECT_EQ(catalogs->Parent(), form->FindPopup(u"pmAdd")->Items());
    EXPECT_EQ(catalogs->Visible(), catalogs->Count() > 0);
}

TEST_F(MainFormComponentsTest, ADoubleClickPlaysTheFocusedEntryAndTheVisualDataFollowsThePlayer) {
    const auto a = playertest::MakeTone(dir, "a.wav", 3), b = playertest::MakeTone(dir, "b.wav", 3, 660);
    MakeForm();
    UsePacedDevice();
    TZOLVPlaylistStorage* list = AddPlaylist("D", {a, b});
    PlaylistController()->SetActiveStorage(list);
    ASSERT_EQ(form->Playlist()->Storage(), list);
    PumpAll();
    // The folder's group header and one row per entry (a view made without its
    // AfterConstruction shows none).
    EXPECT_EQ(form->Playlist()->ViewItems()->Count(), 3);
    list->SetFocusedObject(list->GetItem(1));

    TZOLVVisualData data{};
    form->VisualProvider()->OnGetData(form->VisualProvider(), data);
    EXPECT_EQ(data.Peaks[0], 0.0f); // nothing plays: an empty record

    form->Playlist()->DoItemDblClick(list->GetItem(1));
    ASSERT_TRUE(PumpUntil([&] { return Plays("b.wav"); }));
    EXPECT_EQ(controller->CurrentTrackInfo().Item(), list->GetItem(1));
    // The spectrum's provider takes the sound that plays on its ticks.
    TRUKProviderVisual* visual = form->VisualProvider();
    EXPECT_TRUE(PumpUntil([&] {
        visual->VisualTimerTick();
        return visual->Data().Peaks[0] > 0.1f && visual->Data().Peaks[1] > 0.1f;
    }));

    // With no focused entry a double click does nothing.
    list->SetFocusedObject(nullptr);
    form->Playlist()->DoItemDblClick(nullptr);
    PumpAll();
    EXPECT_TRUE(Plays("b.wav"));
}

TEST_F(MainFormComponentsTest, TheDropPositionFollowsTheToolsAndTheUsersChoice) {
    MakeForm();
    TZOLVPlaylistToolsSettings saved = PlaylistTools();
    struct Case {
        bool confirm;
        bool hook;
        bool userChooses;
        Integer chosen;
        bool allow;
        TZOLVPlaylistViewDropToPosition position;
    };
    PlaylistTools().DragDropDefaultAction = 2;
    for (const Case& k :
         {Case{false, true, false, 0, true, dtpTop}, Case{true, false, false, 0, true, dtpTop},
          Case{true, true, true, 0, true, dtpCurrent}, Case{true, true, true, 3, true, dtpRandomize},
          Case{true, true, true, 1, true, dtpBottom}, Case{true, true, false, 0, false, dtpBottom}}) {
        SCOPED_TRACE(testing::Message() << k.confirm << k.hook << k.userChooses << k.chosen);
        PlaylistTools().DragDropShowConfirmation = k.confirm;
        Integer preset = -1;
        ZOLVMainFormHooks().ChooseDropAction = nullptr;
        if (k.hook)
            ZOLVMainFormHooks().ChooseDropAction = [&](const TPoint&, Integer& action) {
                preset = action;
                if (k.userChooses) action = k.chosen;
                return k.userChooses;
            };
        TZOLVPlaylistViewDropToPosition position = dtpBottom;
        bool allow = false;
        form->PlaylistGetDropToIndex(nullptr, TPoint{5, 5}, position, allow);
        EXPECT_EQ(allow, k.allow);
        EXPECT_EQ(position, k.position);
        if (k.confirm && k.hook) {
            EXPECT_EQ(preset, 2);
        }
    }
    PlaylistTools() = saved;
}

TEST_F(MainFormComponentsTest, ThePlaylistManagerServiceLivesWithTheFormAndTakesTheViewsSummary) {
    const auto a = playertest::MakeTone(dir, "a.wav", 1);
    MakeForm();
    TZOLVServicePlaylistManager* service = form->PlaylistManagerService();
    ASSERT_NE(service, nullptr);
    TZOLVPlaylistStorage* list = AddPlaylist("S", {a, a});
    PlaylistController()->SetActiveStorage(list);
    list->GetItem(0)->SetSelected(true);
    PumpAll();
    EXPECT_EQ(service->Summary().Count, 2);
    EXPECT_EQ(service->Summary().SelectedCount, 1);
    // It unhooks from the controller as the form goes: the controller's later changes reach no
    // freed listener.
    FreeForm();
    AddPlaylist("T", {a});
}

} // namespace
