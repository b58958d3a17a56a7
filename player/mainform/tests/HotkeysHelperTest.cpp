// The player's hotkeys manager in the main form: made by the form's set-up over its actions,
// the default global hotkeys with and without media keys, the groups of the hotkeys page, and
// the form's hooks and settings reaching it.

#include "player/mainform/ZOLVHotkeysHelper.h"
#include "player/mainform/tests/MainFormTestSupport.h"
#include "runtime/foundation/VUX.INI.h"

namespace {

using mainformtest::MainFormFixture;
using mainformtest::S;

class HotkeysHelperTest : public MainFormFixture {
protected:
    // The lookup takes two steps, from the name to the form's action and from that action to its
    // item in the manager, so it needs a form made by MakeForm().
    TZOLVHotkeyItem* Item(const char16_t* name) {
        TCustomAction* action = form->FindAction(name);
        EXPECT_NE(action, nullptr) << S(name);
        return ZOLVHotkeysHelper()->Items()->FindByAction(action);
    }
    // The order here, next, previous, play/pause, stop, is the order of the numbers in the
    // expected vectors below.
    std::vector<Cardinal> Globals() {
        std::vector<Cardinal> out;
        for (const char16_t* name :
             {u"acPlayerNextTrack", u"acPlayerPrevTrack", u"acPlayerPlayPause", u"acPlayerStop"})
            out.push_back(Item(name)->HotkeyGlobal1());
        return out;
    }
};

TEST_F(HotkeysHelperTest, AFreshProfileHasMediaKeysAndTheResourcesLocalHotkeys) {
    MakeForm();
    ASSERT_NE(ZOLVHotkeysHelper(), nullptr);
    EXPECT_EQ(FindHotkeysManager(), ZOLVHotkeysHelper()) << "registered with the core";
    EXPECT_EQ(ZOLVHotkeysHelper()->ActionList(), form->ActionList());
    // Read in the order of Globals(): 179 belongs to play/pause and 178 to stop, hence the step
    // down at the end.
    EXPECT_EQ(Globals(), (std::vector<Cardinal>{176, 177, 179, 178}));
    EXPECT_EQ(Item(u"acPlayerNextTrack")->HotkeyLocal(), 113u) << "F2 from DEFAULT-LOCAL-HOTKEYS";
    EXPECT_EQ(Item(u"acPlayerPlayPause")->HotkeyLocal(), 32u);

    ZOLVHotkeysHelper()->ResetToDefaults(false);
    // Without media keys stop gets no global hotkey at all, which shows as 0; resetting with true
    // brings back the numbers of a fresh profile.
    EXPECT_EQ(Globals(), (std::vector<Cardinal>{113, 112, 145, 0})) << "F2, F1, Scroll Lock, none";
    ZOLVHotkeysHelper()->ResetToDefaults(true);
    EXPECT_EQ(Globals(), (std::vector<Cardinal>{176, 177, 179, 178}));

    FreeForm();
    EXPECT_EQ(ZOLVHotkeysHelper(), nullptr);
    EXPECT_EQ(FindHotkeysManager(), nullptr);
}

TEST_F(HotkeysHelperTest, GroupsComeInThePlayersOrderWithEveryActionOfTheForm) {
    MakeForm();
    TZOLVHotkeysGroups* groups = ZOLVHotkeysHelper()->GetGroups();
    const auto& defs = ZOLVPlayerHotkeysGroups();
    // Guards the loop below, which reads a group from the manager for each index of the player's
    // table.
    ASSERT_GE(groups->Count(), Integer(defs.size()));
    for (std::size_t g = 0; g < defs.size(); ++g) {
        TZOLVHotkeysGroup* group = groups->Items(Integer(g));
        EXPECT_EQ(S(group->Name), S(defs[g].Name));
        std::vector<std::string> want, got;
        for (const char16_t* name : defs[g].Actions)
            want.push_back(S(name));
        for (TAction* action : group->Actions)
            got.push_back(S(action->Name()));
        EXPECT_EQ(got, want) << S(defs[g].Name);
    }
    // A plug-in's action with a group name joins after the player's groups.
    auto* plugin = new TAction(form);
    plugin->SetName(u"acPluginThing");
    TZOLVHotkeyItem* item = ZOLVHotkeysHelper()->CustomActionRegister(plugin);
    item->SetGroupName(u"Plugins");
    // The group name is set after the registration, so the groups are built again and fetched anew
    // before they are counted.
    ZOLVHotkeysHelper()->Regroup();
    groups = ZOLVHotkeysHelper()->GetGroups();
    ASSERT_EQ(groups->Count(), Integer(defs.size()) + 1);
    EXPECT_EQ(S(groups->Items(groups->Count() - 1)->Name), "Plugins");
    // The manager lets go of the action before it is deleted, so no item is left for a dead
    // action.
    ZOLVHotkeysHelper()->CustomActionUnregister(plugin);
    rtl::Free(plugin);
}

TEST_F(HotkeysHelperTest, TheFormsHooksAndSettingsReachTheManager) {
    MakeForm();
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    ASSERT_TRUE(hooks.GlobalHotkeysSuspended && hooks.SetGlobalHotkeysSuspended &&
                hooks.IsGlobalHotkeyAction);
    EXPECT_FALSE(hooks.GlobalHotkeysSuspended());
    // Written through the hook and read back both from the manager and through the hook, which
    // shows that the two share one state.
    hooks.SetGlobalHotkeysSuspended(true);
    EXPECT_TRUE(ZOLVHotkeysHelper()->GlobalHotkeysSuspended());
    EXPECT_TRUE(hooks.GlobalHotkeysSuspended());
    hooks.SetGlobalHotkeysSuspended(false);
    EXPECT_FALSE(hooks.IsGlobalHotkeyAction()) << "no global hotkey runs now";

    // The user's hotkey goes out with the form's settings and comes back with them.
    TVUXIniFile ini;
    Item(u"acPlayerStop")->SetHotkeyLocal(16467 + 1);
    form->ConfigSave(&ini);
    // Clearing the hotkey between saving and loading makes the check count: 16468 is saved, 0
    // replaces it, and only the load can bring 16468 back.
    Item(u"acPlayerStop")->SetHotkeyLocal(0);
    form->ConfigLoad(&ini);
    EXPECT_EQ(Item(u"acPlayerStop")->HotkeyLocal(), 16468u);
}

} // namespace
