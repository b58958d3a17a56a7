// The drop wheel headless: the main form's set-up makes it, a generated skin face places its
// buttons, and clicks posted to its window (the scene's own mouse handling) choose, confirm or
// cancel while it runs modally.

#include "player/mainform/ZOLVDropWheel.h"
#include "player/mainform/tests/MainFormTestSupport.h"

#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/packages/RUK.Skins.h"

namespace mainformtest {

class DropWheelTest : public MainFormFixture {
protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        // The scene's own mouse handling, as the program has it.
        rukSceneHooks().CreateController = &rukCreateSceneController;
    }
    void LoadFace() {
        wheel = ZOLVDropWheel();
        ASSERT_NE(wheel, nullptr) << "the set-up made the wheel";
        resources.Files().AddFromFile(u"" ZOLV_TEST_SOURCE_DIR "/data/DropWheel.xml");
        TVUXSkinImage image;
        image.InitializeBitmap(4, 4);
        image.Changed();
        resources.SaveImage(u"Back", image);
        schema = std::make_unique<TRUKSchema>(&resources);
        wheel->Layout()->LoadFromSkin(schema.get());
        schema->FixupReferences([](const UnicodeString&) -> TComponent* { return nullptr; });
        wheel->HandleNeeded();
        wheel->SetBounds(0, 0, 90, 60);
    }
    // A click on the button of that id, delivered once the wheel's modal loop runs.
    void PostClick(Integer id) {
        const TPoint p((id % 3) * 30 + 15, (id / 3) * 30 + 15);
        const LPARAM at = MAKELPARAM(p.X, p.Y);
        PostMessageW(wheel->Handle(), WM_MOUSEMOVE, 0, at);
        PostMessageW(wheel->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(wheel->Handle(), WM_LBUTTONUP, 0, at);
        // A click that went nowhere ends the loop too (as a cancel) instead of hanging it.
        PostMessageW(wheel->Handle(), WM_CLOSE, 0, 0);
    }
    bool Run(Integer& action) {
        const bool chosen = wheel->Execute(TPoint(300, 200), action);
        TMessagesHelper::Remove(WM_CLOSE, wheel->Handle());
        return chosen;
    }

    TZOLVDropWheel* wheel = nullptr;
    TRUKSkinResources resources;
    std::unique_ptr<TRUKSchema> schema;
};

TEST_F(DropWheelTest, TheButtonsChooseConfirmOrCancelTheDrop) {
    MakeForm();
    LoadFace();
    EXPECT_EQ(S(wheel->Name()), "DropWheel");
    for (Integer id = 0; id < TZOLVDropWheel::ButtonCount; ++id) {
        ASSERT_NE(wheel->Button(id), nullptr);
        EXPECT_EQ(S(wheel->Button(id)->Name()), S(TZOLVDropWheel::ButtonName(id)));
        EXPECT_EQ(wheel->FindComponent(TZOLVDropWheel::ButtonName(id)), wheel->Button(id));
    }
    EXPECT_FALSE(wheel->GetRealVisible()) << "visible only while modal";

    struct Case {
        Integer preset;
        Integer click;
        bool chosen;
        Integer action;
    };
    for (const Case& c :
         {Case{2, TZOLVDropWheel::ActionOK, true, 2}, Case{2, 0, true, 0}, Case{0, 1, true, 1},
          Case{1, 3, true, 3}, Case{1, TZOLVDropWheel::ActionCancel, false, 1}}) {
        Integer action = c.preset;
        PostClick(c.click);
        EXPECT_EQ(Run(action), c.chosen) << c.preset << " " << c.click;
        EXPECT_EQ(action, c.action) << c.preset << " " << c.click;
        EXPECT_FALSE(wheel->GetRealVisible());
        EXPECT_EQ(wheel->BoundsRect(), TRect(255, 170, 345, 230)) << "centred on the point, its size kept";
    }
    // The OK button's hint is the hint of the action chosen when it opened.
    EXPECT_EQ(S(wheel->Button(TZOLVDropWheel::ActionOK)->HintText()), S(wheel->Button(1)->HintText()));
    EXPECT_FALSE(wheel->Button(5)->HintText().empty());
}

TEST_F(DropWheelTest, ADropAsksTheWheelOnlyWhenThePlaylistToolsWantConfirmation) {
    MakeForm();
    LoadFace();
    PlaylistTools().DragDropDefaultAction = 2;
    PlaylistTools().DragDropShowConfirmation = false;
    Integer action = -1;
    EXPECT_TRUE(ZOLVChooseDropAction(action));
    EXPECT_EQ(action, 2) << "the default, without the wheel";

    PlaylistTools().DragDropShowConfirmation = true;
    PostClick(TZOLVDropWheel::ActionOK);
    EXPECT_TRUE(ZOLVChooseDropAction(action));
    TMessagesHelper::Remove(WM_CLOSE, wheel->Handle());
    EXPECT_EQ(action, 2);
    PostClick(TZOLVDropWheel::ActionCancel);
    EXPECT_FALSE(ZOLVChooseDropAction(action)) << "cancel refuses the drop";
    TMessagesHelper::Remove(WM_CLOSE, wheel->Handle());
    PlaylistTools() = TZOLVPlaylistToolsSettings();

    FreeForm();
    EXPECT_EQ(ZOLVDropWheel(), nullptr) << "freed with the form";
    Integer none = 0;
    EXPECT_FALSE(ShowDropWheel(none));
}

} // namespace mainformtest
